// The notices as the service runs them: a CMyService whose module is the loaded
// Talvorin.dll (its strings, icons, dialogs and menus), whose window lives on a thread
// of its own that sets the notices up and then serves its message loop, and a desktop
// that has booted. The notices are shown from worker threads, as the retry passes do.
#pragma once

#include <aygshell.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "bb_notification.h"
#include "module_fixture.h"
#include "myservice.h"
#include "noticedialog.h"
#include "shell/shell.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace notifytest {

inline sim::DeviceOptions On(sim::PlatformType platform) {
  sim::DeviceOptions options;
  options.platform = platform;
  return options;
}

class NotifyTest : public svctest::ModuleTest {
 protected:
  explicit NotifyTest(sim::DeviceOptions options = {}) : ModuleTest(std::move(options)) {}

  void SetUp() override {
    Load();
    if (HasFatalFailure()) return;
    service_.SetModule(svc_.module);
    NoticeDialogsAllow();
    dev_.InstallProgram(u"\\Windows\\Pellicar.exe", [](const std::u16string&) { return DWORD{0}; });
    sim::ShellOf(dev_).desktop.Boot();
    dev_.Settle();
  }
  void TearDown() override { StopLoop(); }

  // The service window's thread: the window, then setup (start-up's set-ups), then the loop.
  void StartLoop(std::function<void()> setup) {
    loop_ = dev_.Spawn("service", [this, setup] {
      loop_tid_ = GetCurrentThreadId();
      service_.Create(nullptr, nullptr);
      if (setup) setup();
      service_.MsgLoop();
      service_.Destroy();
      return DWORD{0};
    });
    dev_.Settle();
  }
  // Ends the loop; its thread destroys the windows it made, as the service's stop does.
  void StopLoop() {
    if (loop_ == nullptr) return;
    PostThreadMessageW(loop_tid_, WM_QUIT, 0, 0);
    dev_.Settle();
    EXPECT_TRUE(Ended(loop_)) << "the service window's thread is still running";
    CloseHandle(loop_);
    loop_ = nullptr;
  }

  // A retry worker: runs body on a thread of its own.
  HANDLE Worker(std::function<void()> body) {
    HANDLE h = dev_.Spawn("worker", [body] {
      body();
      return DWORD{0};
    });
    workers_.push_back(h);
    return h;
  }
  bool Ended(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

  // What a person sees.
  sim::Screen Screen() { return sim::ReadScreen(dev_); }
  const sim::Bubble* FrontBubble() { return sim::ShellOf(dev_).tray.Front(); }
  bool PressSoftKey(int key) {
    std::string why;
    const bool pressed = sim::ShellOf(dev_).PressSoftKey(key, &why);
    dev_.Settle();
    return pressed;
  }
  std::u16string ForegroundClass() {
    sim::Screen screen = Screen();
    return screen.foreground ? screen.foreground->class_name : u"";
  }
  size_t Launches(const std::string& image) {
    size_t n = 0;
    for (const sim::TraceEvent* e : dev_.trace().Find("process", "process.start")) {
      const std::string* field = e->Field("image");
      if (field != nullptr && *field == image) ++n;
    }
    return n;
  }

  CMyService service_;
  HANDLE loop_ = nullptr;
  DWORD loop_tid_ = 0;
  std::vector<HANDLE> workers_;
};

}  // namespace notifytest
