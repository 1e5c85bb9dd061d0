// The Windows Mobile shell of the handset: the tray, the soft-key bars, the desktop and
// its stand-in applications, and what the user presses.
//
// How to use it (drivers):
//  1) ShellOf(dev) gives the device's shell (made at first use).
//  2) shell.desktop.Boot() once the device is up: the desktop comes to the front.
//  3) PressSoftKey(1 or 2): the soft key of what is in front: the bubble that is up,
//     else the foreground window's bar. tray.PressButton for a bubble's body button.
#pragma once

#include <string>

#include "device.h"
#include "shell/desktop.h"
#include "shell/menubar.h"
#include "shell/tray.h"

namespace sim {

struct Shell {
  explicit Shell(Device& device) : tray(device), bars(device), desktop(device) {}
  Tray tray;
  MenuBars bars;
  Desktop desktop;

  bool PressSoftKey(int key, std::string* why);
};

Shell& ShellOf(Device& dev);

}  // namespace sim
