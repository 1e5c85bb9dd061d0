// Smartphone dialogs and their soft-key menu bars (SHInitDialog, SHCreateMenuBar).
//
// Models:
//  - SHInitDialog with SHIDIF_SIZEDLGFULLSCREEN (or SHIDIF_SIZEDLG) sizes the dialog to the
//    work area less the soft-key bar, kBarPixels high at the bottom of the screen;
//    SHIDIF_FULLSCREENNOMENUBAR to the whole work area. SHIDIF_SIPDOWN is recorded (there
//    is no input panel). Each call is traced.
//  - SHCreateMenuBar with SHCMBF_HMENU makes a bar window (system class "menu_worker") for
//    the parent, on the calling thread, owned by the parent and never shown or activated
//    itself: its soft keys are the top-level items of the menu resource nToolBarId of
//    hInstRes, the first on the left ('&' marks no mnemonic on the screen). SHCMBF_EMPTYBAR
//    makes a bar without keys; SHCMBF_HIDDEN one whose keys are not shown.
//  - The foreground window's bar is the newest live bar whose parent is that window or
//    owns it. Pressing key 1 (left) or 2 (right) posts WM_COMMAND (the item's id in the
//    low word of wParam, the bar in lParam) to the bar's parent. A greyed key or one that
//    opens a pop-up menu cannot be pressed.
//  - Destroying the bar (or its parent, which destroys what it owns) takes the keys away.
//  - A bar that cannot be made fails with the last error set: a record of the wrong size
//    or with unknown flags (ERROR_INVALID_PARAMETER), no parent (ERROR_INVALID_PARAMETER)
//    or one that is gone (ERROR_INVALID_WINDOW_HANDLE), no such menu (the resource
//    loader's error), a toolbar resource rather than a menu (ERROR_NOT_SUPPORTED).
// Leaves out: pop-up menus under a soft key, bitmaps, toolbar resources, keys added to an
// empty bar later, the input panel button, the Pocket PC's Done button.
#pragma once

#include <aygshell.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "device.h"

namespace sim {

struct BarKey {
  std::u16string label;  // as the screen shows it
  UINT command = 0;
  bool enabled = true;
  bool popup = false;  // it would open a menu
};

class MenuBars {
 public:
  static constexpr LONG kBarPixels = 26;
  static constexpr size_t kMaxBars = 256;  // live at once, as a bound on the table

  explicit MenuBars(Device& device);

  BOOL Create(SHMENUBARINFO* info, DWORD* error);
  BOOL InitDialog(SHINITDLGINFO* info, DWORD* error);
  // The keys of the bar that the window (or the window it belongs to) shows; empty if none.
  std::vector<BarKey> KeysOf(HWND hwnd) const;
  // The bar those keys belong to, or null.
  HWND BarOf(HWND hwnd) const;
  // The driver's press of key 1 (left) or 2 (right) of the foreground window's bar.
  bool Press(int key, std::string* why);
  // The bar window's end (WM_DESTROY).
  void Forget(HWND bar);

 private:
  struct Bar {
    HWND parent = nullptr;
    std::vector<BarKey> keys;
    bool hidden = false;
    uint64_t seq = 0;
  };
  void Prune();

  Device& device_;
  std::map<HWND, Bar> bars_;
  uint64_t next_seq_ = 0;
};

}  // namespace sim
