// Stand-ins for the shell and the applications that the notices look for.
//
// Models: the shell's own thread ("explorer", for the device's life) owns the desktop
// window (class "DesktopExplorerWindow", in front after boot) and the stand-in windows
// that a driver brings up: "Inbox.MainWnd" (the message list), "TMAIL.FormWnd" (a
// message being written) and another application ("TalvorinOtherApp"). The same thread
// serves the tray's time-outs. A stand-in window comes to the front when asked and is
// made when missing.
// Leaves out: what the applications would draw or do.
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

  // Starts the shell's thread and brings the desktop to the front; once per device.
  void Boot();
  bool booted() const;
  // Brings the app's window to the front, making it when missing; its handle.
  HWND Open(App app);
  // The tray has a new earliest time-out: the shell's thread wakes for it.
  void TimeoutsChanged();

 private:
  struct State;
  Device& device_;
  State* state_;
};

}  // namespace sim
