// Smartphone dialogs and their soft-key menu bars (SHInitDialog, SHCreateMenuBar).
//
// Models:
//  - SHInitDialog with SHIDIF_SIZEDLGFULLSCREEN sizes the dialog to the work area less
//    the soft-key bar; SHIDIF_SIPDOWN is recorded (there is no input panel).
//  - SHCreateMenuBar with SHCMBF_HMENU makes a bar window for the parent, on the calling
//    thread, owned by the parent and never shown or activated itself: its soft keys are
//    the top-level items of the menu resource nToolBarId of hInstRes, the first on the
//    left. Pressing one sends WM_COMMAND with the item's id to the bar's parent.
//    Destroying the bar (or its parent, which destroys what it owns) takes the keys away.
//  - A bar that cannot be made (no such menu, no parent) fails with the last error set.
// Leaves out: pop-up menus under a soft key, bitmaps, SHCMBF_EMPTYBAR bars with keys
// added later, the input panel button.
#pragma once

#include <aygshell.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "device.h"

namespace sim {

struct BarKey {
  std::u16string label;
  UINT command = 0;
};

class MenuBars {
 public:
  explicit MenuBars(Device& device);

  BOOL Create(SHMENUBARINFO* info, DWORD* error);
  // The keys of the bar that the window (or the window it belongs to) shows; empty if none.
  std::vector<BarKey> KeysOf(HWND hwnd) const;
  // The driver's press of key 1 (left) or 2 (right) of the foreground window's bar.
  bool Press(int key, std::string* why);

 private:
  Device& device_;
  std::map<HWND, std::pair<HWND, std::vector<BarKey>>> bars_;  // bar -> (parent, keys)
};

}  // namespace sim
