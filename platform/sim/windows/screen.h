// The screen model: what a person sees on the handset now.
//
// Models: the foreground window; for a dialog its caption and each control with its text,
// font and colours as they were last painted (painting asks the dialog procedure with
// WM_CTLCOLORSTATIC on the dialog's thread, when that thread next reads its queue after a
// change, as the platform's painting does), and the dialog's own font; the local time the
// title bar shows. Soft keys and bubbles are filled in by the areas that own them
// (Windows::AddScreenFiller).
// Leaves out: windows behind the foreground one, drawing positions beyond the controls'
// rectangles.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "device.h"

namespace sim {

// The handset's screen: 240 x 320 for a Pocket PC, 176 x 220 for a Smartphone (the common
// sizes of each); a 26-pixel bar at the top is not part of the work area.
inline SIZE ScreenSize(PlatformType platform) {
  return platform == PlatformType::Smartphone ? SIZE{176, 220} : SIZE{240, 320};
}
constexpr LONG kTopBarPixels = 26;

// SPI_GETWORKAREA: the screen below the top bar.
inline RECT WorkArea(PlatformType platform) {
  const SIZE screen = ScreenSize(platform);
  return RECT{0, kTopBarPixels, screen.cx, screen.cy};
}

struct ScreenControl {
  HWND hwnd = nullptr;
  int id = 0;
  std::u16string class_name;  // "Static", "Button", "Edit", ...
  DWORD style = 0;            // the window style: how a static aligns and wraps its text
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
  // A dialog's own font, the one its template named (or the system font): what its
  // dialog units were measured in and what its caption is drawn with.
  LONG font_height = 0;
  LONG font_weight = 0;
  std::u16string font_face;
  std::vector<ScreenControl> controls;  // a dialog's, in template order
};

struct ScreenBubble {
  DWORD id = 0;
  std::u16string title;
  std::u16string html;                     // the body as the notice gave it
  std::u16string text;                     // the body as a person reads it (lines split by '\n')
  std::vector<std::u16string> buttons;     // the body's buttons, by label
  std::vector<std::u16string> soft_keys;   // the keys that have a title, left first
  std::vector<std::u16string> key_places;  // left, then right: a key's title where it sits, or empty
  bool icon = false;                       // it has an icon
  bool critical = false;                   // SHNF_CRITICAL
  bool up = true;                          // popped up; false: only its tray icon is left
  bool front = false;                      // the one the user's presses reach
};

struct Screen {
  PlatformType platform = PlatformType::PocketPC;
  SYSTEMTIME local_time = {};  // the clock the title bar shows
  std::optional<ScreenWindow> foreground;  // none: the home screen
  // From the shell: the soft keys of the foreground window's bar, and the tray's
  // bubbles (up and iconic) in order of addition.
  std::vector<std::u16string> soft_keys;
  std::vector<ScreenBubble> bubbles;
  // The bubble in front, if one is up.
  const ScreenBubble* FrontBubble() const;

  // One control of the foreground dialog by id, if there is one.
  const ScreenControl* Control(int id) const;
  // The readable form the device program's `screen` command prints.
  std::string Text() const;
};

Screen ReadScreen(Device& dev);

// "#0000ff" for RGB(0, 0, 255).
std::string ColorText(COLORREF color);

}  // namespace sim
