// Stand-ins for the shell and the applications that the notices look for.
//
// Models: the shell's own thread ("explorer", a message loop for the device's life) owns
// the desktop window (class "DesktopExplorerWindow", title "Desktop", in front once Boot
// returns) and the stand-in windows that a driver brings up: "Inbox.MainWnd" (the message
// list), "TMAIL.FormWnd" (a message being written) and another application
// ("TalvorinOtherApp"). Open makes a stand-in window when it is missing, on the explorer
// thread, and brings it to the front with SetForegroundWindow. A stand-in closes on
// WM_CLOSE and is made afresh by the next Open; the desktop window does not close.
// Device teardown unwinds the explorer thread with every other thread.
// Leaves out: what the applications would draw or do, the Today screen's items.
#pragma once

#include <windows.h>

#include <string>

#include "device.h"

namespace sim {

enum class App { Desktop, Inbox, Form, Other };

// The class name of each stand-in window.
const char16_t* AppClass(App app);

class Desktop {
 public:
  explicit Desktop(Device& device);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Starts the shell's thread and returns once the desktop is in front; once per device
  // (later calls do nothing). From a sim thread, as every driver's call.
  void Boot();
  bool booted() const;
  // Brings the app's window to the front, making it when missing (booting first if need
  // be); its handle, or null once the explorer thread is gone (device teardown).
  HWND Open(App app);
  // The stand-in window of the app, if it is there now.
  HWND WindowOf(App app) const;

 private:
  struct State;
  Device& device_;
  State* state_;
};

}  // namespace sim
