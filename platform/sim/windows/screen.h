// The screen model: what a person sees on the handset now.
//
// Models: the foreground window; for a dialog its caption and each control with its text,
// font and colours as they were last painted (painting asks the dialog procedure with
// WM_CTLCOLORSTATIC on the dialog's thread, when that thread next reads its queue after a
// change, as the platform's painting does). Soft keys and bubbles are filled in by the
// areas that own them (Windows::AddScreenFiller).
// Leaves out: windows behind the foreground one, drawing positions beyond the controls'
// rectangles.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "device.h"

namespace sim {

struct ScreenControl {
  HWND hwnd = nullptr;
  int id = 0;
  std::u16string class_name;  // "Static", "Button", "Edit", ...
  std::u16string text;
  bool visible = false;
  bool enabled = true;
  RECT rect = {};        // in pixels, within the dialog
  bool painted = false;  // false: never painted yet; font and colours are then the current ones
  LONG font_height = 0;
  LONG font_weight = 0;
  std::u16string font_face;
  COLORREF text_color = 0;
  COLORREF bk_color = 0;
};

struct ScreenWindow {
  HWND hwnd = nullptr;
  std::u16string class_name;
  std::u16string title;  // a dialog's caption
  DWORD thread = 0;
  bool dialog = false;
  RECT rect = {};
  std::vector<ScreenControl> controls;  // a dialog's, in template order
};

struct ScreenBubble {
  std::u16string title;
  std::u16string html;
  std::vector<std::u16string> soft_keys;
};

struct Screen {
  PlatformType platform = PlatformType::PocketPC;
  std::optional<ScreenWindow> foreground;  // none: the home screen
  // From the shell (later areas): the soft keys of the foreground window and the bubbles up.
  std::vector<std::u16string> soft_keys;
  std::vector<ScreenBubble> bubbles;

  // One control of the foreground dialog by id, if there is one.
  const ScreenControl* Control(int id) const;
  // The readable form the device program's `screen` command prints.
  std::string Text() const;
};

Screen ReadScreen(Device& dev);

// "#0000ff" for RGB(0, 0, 255).
std::string ColorText(COLORREF color);

}  // namespace sim
