// A device with a window class whose procedure records every message it gets, and a
// builder for binary dialog templates.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace wintest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  DWORD thread;
  DWORD tick;
};

// The running test's record; one sim thread runs at a time, so no lock is needed.
inline std::vector<Seen>* g_seen = nullptr;
// What the recording procedure answers for a message, when set.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> g_answer;

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_seen) g_seen->push_back({hwnd, msg, wp, lp, GetCurrentThreadId(), GetTickCount()});
  LRESULT answer = 0;
  if (g_answer && g_answer(hwnd, msg, wp, lp, &answer)) return answer;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

constexpr const char16_t* kClass = u"Recorder";
inline HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(0x10000); }

// A window of the recording class, on the calling thread.
inline HWND Make(DWORD style = 0, HWND parent = nullptr, const char16_t* title = u"w", UINT_PTR id = 0,
                 void* param = nullptr) {
  return CreateWindowExW(0, kClass, title, style, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(id), Instance(), param);
}

class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(sim::PlatformType platform = sim::PlatformType::PocketPC) : dev_(Options(platform)) {
    g_seen = &seen_;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.cbWndExtra = 16;
    wc.hInstance = Instance();
    wc.lpszClassName = kClass;
    EXPECT_NE(RegisterClassW(&wc), 0);
  }
  ~WindowTest() override {
    g_seen = nullptr;
    g_answer = nullptr;
  }

  static sim::DeviceOptions Options(sim::PlatformType platform) {
    sim::DeviceOptions o;
    o.platform = platform;
    return o;
  }

  // A sim thread that makes a window (with make, on itself) and then serves its queue until
  // the quit request; *made receives the window.
  HANDLE StartPump(
      HWND* made, std::function<HWND()> make = [] { return Make(); }, HWND filter = nullptr,
      const char* name = "pump") {
    return dev_.Spawn(name, [made, make, filter] {
      *made = make();
      MSG msg;
      while (GetMessageW(&msg, filter, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      return static_cast<DWORD>(msg.wParam);
    });
  }

  // The messages a window got, in order, among those of interest.
  std::vector<UINT> MessagesOf(HWND hwnd, const std::vector<UINT>& of_interest) const {
    std::vector<UINT> out;
    for (const Seen& s : seen_)
      if (s.hwnd == hwnd && std::find(of_interest.begin(), of_interest.end(), s.msg) != of_interest.end())
        out.push_back(s.msg);
    return out;
  }
  std::vector<Seen> SeenOf(UINT msg) const {
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.msg == msg) out.push_back(s);
    return out;
  }

  std::vector<Seen> seen_;  // before the device: it outlives the device's threads
  sim::Device dev_;
};

// Builds a DLGTEMPLATE (the standard form) as a resource compiler lays it out.
class TemplateBuilder {
 public:
  TemplateBuilder(DWORD style, const std::u16string& caption, short cx, short cy) {
    Dword(style);
    Dword(0);
    count_at_ = bytes_.size();
    Word(0);
    Word(0);  // x
    Word(0);  // y
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    style_ = style;
  }
  TemplateBuilder& Font(WORD points, const std::u16string& face) {
    EXPECT_TRUE(style_ & DS_SETFONT);
    Word(points);
    Text(face);
    return *this;
  }
  // atom 0x0080 button, 0x0081 edit, 0x0082 static.
  TemplateBuilder& Control(WORD atom, WORD id, const std::u16string& text, short x, short y, short cx, short cy,
                           DWORD style = WS_CHILD | WS_VISIBLE | WS_GROUP) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    Dword(style);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);  // no creation data
    ++count_;
    bytes_[count_at_] = static_cast<BYTE>(count_);
    return *this;
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }
  const std::vector<BYTE>& bytes() const { return bytes_; }

 private:
  void Word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w & 0xFF));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d & 0xFFFF));
    Word(static_cast<WORD>(d >> 16));
  }
  void Text(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  std::vector<BYTE> bytes_;
  size_t count_at_ = 0;
  int count_ = 0;
  DWORD style_ = 0;
};

inline std::u16string TextOf(HWND hwnd) {
  WCHAR buf[128] = {};
  GetWindowTextW(hwnd, buf, 128);
  return buf;
}

}  // namespace wintest
