// A handset for the network notices' tests: Talvorin.dll loaded for its resources, the
// service's window made on a thread of its own that sets the three notices up there and
// then serves the window's messages (as start-up leaves them), the shell booted, and a
// thread on which a notice is shown the way the radio's callback thread shows it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bb_notification.h"
#include "module_fixture.h"
#include "myservice.h"
#include "noticedialog.h"
#include "ntymsg_home_only.h"
#include "ntymsg_mip_error.h"
#include "ntymsg_signal_fade.h"
#include "shell/shell.h"
#include "util/utf.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace nettest {

using svctest::Utf16Bytes;

inline const char16_t kDataFailKey[] = u"Services\\Talvorin\\DataFailCode";
inline const char16_t kFadeKey[] = u"Services\\Talvorin\\SignalFadeAlert";
inline const char16_t kStateKey[] = u"Software\\State\\Talvorin";

inline std::string Terminated(std::u16string_view text) { return Utf16Bytes(text) + std::string(2, '\0'); }
inline std::string DwordBytes(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

// The service as start-up leaves it for the notices, without start-up's waits: its window
// made on the initialisation thread, the notices set up there, then the loop.
class WindowedService : public CMyService {
 public:
  DWORD v_InitThread() override {
    Create(NULL, NULL);
    if (on_window) on_window();
    MsgLoop();
    BB_CNotificationCallBack::DestroySink();
    Destroy();
    return 1;
  }
  std::function<void()> on_window;
};

class NetNoticeTest : public svctest::ModuleTest {
 protected:
  explicit NetNoticeTest(sim::PlatformType platform = sim::PlatformType::PocketPC)
      : ModuleTest(OnPlatform(platform)) {}

  void TearDown() override {
    NoticeDialogsStop();
    if (started_) {
      service_.Deinit(0);
      dev_.Settle();
    }
  }

  // Settings are read here: write them to Services\Talvorin before.
  void StartService(bool setup_notices = true) {
    sim::ShellOf(dev_).desktop.Boot();
    Load();
    if (HasFatalFailure()) return;
    service_.SetModule(svc_.module);
    service_.ReadSettings();
    service_.on_window = [this, setup_notices] {
      if (!setup_notices) return;
      mip_.Setup();
      fade_.Setup();
      home_.Setup();
    };
    NoticeDialogsAllow();
    service_.Init(0);
    started_ = true;
    dev_.Settle();
    ASSERT_NE(service_.GetWnd(), nullptr);
  }

  // Runs fn on a thread of its own, as the radio's callback thread would; Shown() once it
  // returned. One at a time.
  void ShowOnThread(std::function<void()> fn) {
    shown_ = false;
    HANDLE h = dev_.Spawn("radio callback", [this, fn] {
      fn();
      shown_ = true;
      return DWORD{0};
    });
    CloseHandle(h);
    dev_.Settle();
  }
  bool Shown() const { return shown_; }

  // ---- what the user sees
  sim::Screen Screen() { return sim::ReadScreen(dev_); }
  const sim::Bubble* FrontBubble() { return sim::ShellOf(dev_).tray.Front(); }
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
  std::u16string ForegroundClass() {
    sim::Screen s = Screen();
    return s.foreground ? s.foreground->class_name : u"<home screen>";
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

  WindowedService service_;
  CNtyMsg_MIP_Error mip_{&service_};
  CNtyMsg_Signal_Fade fade_{&service_};
  CNtyMsg_Home_Only home_{&service_};

 private:
  static sim::DeviceOptions OnPlatform(sim::PlatformType platform) {
    sim::DeviceOptions options;
    options.platform = platform;
    return options;
  }

  bool started_ = false;
  bool shown_ = false;
};

}  // namespace nettest
