// The network notices on the notices' handset (notify_fixture.h): the three set up on
// the service window's thread with the settings read from the registry, and a thread on
// which a notice is shown the way the radio's callback thread shows it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "notify_fixture.h"
#include "ntymsg_home_only.h"
#include "ntymsg_mip_error.h"
#include "ntymsg_signal_fade.h"
#include "util/utf.h"

namespace nettest {

using svctest::Utf16Bytes;

inline const char16_t kDataFailKey[] = u"Services\\Talvorin\\DataFailCode";
inline const char16_t kFadeKey[] = u"Services\\Talvorin\\SignalFadeAlert";
inline const char16_t kStateKey[] = u"Software\\State\\Talvorin";

inline std::string Terminated(std::u16string_view text) { return Utf16Bytes(text) + std::string(2, '\0'); }
// What a status bubble's body is framed by.
inline const std::u16string kStatusHead = u"<html><body><form method=\"POST\" action=>";
inline const std::u16string kStatusTail = u"</body></html>";

inline std::string DwordBytes(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

class NetNoticeTest : public notifytest::NotifyTest {
 protected:
  explicit NetNoticeTest(sim::PlatformType platform = sim::PlatformType::PocketPC)
      : NotifyTest(notifytest::On(platform)) {}
  explicit NetNoticeTest(sim::DeviceOptions options) : NotifyTest(std::move(options)) {}

  void TearDown() override {
    // A dialog a failed check left up holds its thread; the stop ends it, as the service's does.
    NoticeDialogsStop();
    dev_.Settle();
    NotifyTest::TearDown();
  }

  // Settings are read here: write them to Services\Talvorin before.
  void StartService(bool setup_notices = true) {
    service_.ReadSettings();
    StartLoop([this, setup_notices] {
      if (!setup_notices) return;
      mip_.Setup();
      fade_.Setup();
      home_.Setup();
    });
    ASSERT_NE(service_.GetWnd(), nullptr);
  }

  // Runs fn on a thread of its own, as the radio's callback thread would; Shown() once it
  // returned. One at a time.
  void ShowOnThread(std::function<void()> fn) {
    showing_ = Worker(std::move(fn));
    dev_.Settle();
  }
  bool Shown() { return showing_ != nullptr && Ended(showing_); }

  // ---- what the user sees
  // The foreground dialog's caption, or nothing when no dialog is in front.
  std::optional<std::u16string> DialogCaption() {
    sim::Screen s = Screen();
    if (!s.foreground || !s.foreground->dialog) return std::nullopt;
    return s.foreground->title;
  }
  std::u16string ControlText(int id) {
    sim::Screen s = Screen();
    const sim::ScreenControl* c = s.Control(id);
    return c ? c->text : u"<no control>";
  }
  size_t QuestionSounds() {
    size_t n = 0;
    for (const sim::TraceEvent* e : dev_.trace().Find("windows", "beep")) {
      const std::string* sound = e->Field("sound");
      if (sound && *sound == "question") ++n;
    }
    return n;
  }

  // The stored type and bytes of a value, as another component reading it would see them.
  std::pair<DWORD, std::string> Stored(const char16_t* key, const char16_t* name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return {REG_NONE, "no key"};
    BYTE data[1024];
    DWORD type = REG_NONE, size = sizeof data;
    const LONG result = RegQueryValueExW(h, name, nullptr, &type, data, &size);
    RegCloseKey(h);
    if (result != ERROR_SUCCESS) return {REG_NONE, "no value"};
    return {type, std::string(reinterpret_cast<const char*>(data), size)};
  }

  CNtyMsg_MIP_Error mip_{&service_};
  CNtyMsg_Signal_Fade fade_{&service_};
  CNtyMsg_Home_Only home_{&service_};

 private:
  HANDLE showing_ = nullptr;
};

}  // namespace nettest
