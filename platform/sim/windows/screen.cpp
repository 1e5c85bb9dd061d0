/*
 * Takes a snapshot of what the handset shows and turns it into text. ReadScreen copies the
 * foreground window, and for a dialog its controls, out of the window manager by value, then hands
 * the Screen to the registered fillers for the parts that other areas own. The lookups and Text
 * read that finished copy, so they see nothing that changes on the device afterwards.
 */
#include "windows/screen.h"

#include <cstdio>

#include "kernel/timeconv.h"
#include "util/utf.h"
#include "windows/internal.h"
#include "windows/window_system.h"

namespace sim {

// A COLORREF holds red in its lowest byte, so printing it as one hex number would swap red and
// blue; RGB(255, 128, 0) must come out as "#ff8000".
std::string ColorText(COLORREF color) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
  return text;
}

// Gives the first control with the id, in the dialog's child order, so later controls that share
// an id can't be reached here. A foreground window that is no dialog has an empty control list and
// ends at null too. The pointer goes into this Screen and lasts no longer than it.
const ScreenControl* Screen::Control(int id) const {
  if (!foreground) return nullptr;
  for (const ScreenControl& c : foreground->controls)
    if (c.id == id) return &c;
  return nullptr;
}

const ScreenBubble* Screen::FrontBubble() const {
  for (const ScreenBubble& b : bubbles)
    if (b.front) return &b;
  return nullptr;
}

Screen ReadScreen(Device& dev) {
  Windows& win = WindowsOf(dev);
  Screen s;
  s.platform = dev.platform();
  TicksToSystemTime(dev.LocalNow(), &s.local_time);
  // With no window behind the foreground handle the optional stays empty, which Text prints as the
  // home screen.
  if (const Window* w = win.Find(win.foreground())) {
    ScreenWindow f;
    f.hwnd = w->hwnd;
    f.class_name = w->cls->name;
    f.title = w->title;
    f.thread = w->thread;
    f.dialog = w->dialog != nullptr;
    f.rect = w->rect;
    if (f.dialog) {
      const LOGFONTW& font = win.gdi().FontOrSystem(w->font);
      f.font_height = font.lfHeight;
      f.font_weight = font.lfWeight;
      f.font_face = font.lfFaceName;
      for (HWND h : w->children) {
        const Window* c = win.Find(h);
        // A handle in the child list that no longer resolves is left out rather than shown as an
        // empty control.
        if (!c) continue;
        ScreenControl sc;
        sc.hwnd = h;
        sc.id = static_cast<int>(c->id);
        sc.class_name = c->cls->name;
        sc.style = c->style;
        sc.visible = c->visible();
        sc.enabled = c->enabled();
        sc.rect = c->rect;
        // This one flag picks the source of text, font and colours together. While it is set, a
        // title changed since the last painting does not show up here yet.
        sc.painted = c->painted.painted;
        // What was drawn: the text and font of the last painting.
        const LOGFONTW& font = sc.painted ? c->painted.font : win.gdi().FontOrSystem(c->font);
        sc.text = sc.painted ? c->painted.text : c->title;
        sc.font_height = font.lfHeight;
        sc.font_weight = font.lfWeight;
        sc.font_face = font.lfFaceName;
        // Black on white stands in until the first painting, the same pair DefWindowProcW sets for
        // the colour messages.
        sc.text_color = sc.painted ? c->painted.text_color : RGB(0, 0, 0);
        sc.bk_color = sc.painted ? c->painted.bk_color : RGB(255, 255, 255);
        f.controls.push_back(std::move(sc));
      }
    }
    s.foreground = std::move(f);
  }
  // The fillers run last, when the foreground is already in place for them to read.
  for (const auto& filler : win.screen_fillers()) filler(s);
  return s;
}

std::string Screen::Text() const {
  const SIZE size = ScreenSize(platform);
  std::string out = std::string("screen: ") + (platform == PlatformType::Smartphone ? "Smartphone" : "PocketPC") +
                    ", " + std::to_string(size.cx) + " x " + std::to_string(size.cy) + "\n";
  if (!foreground) {
    out += "foreground: none (the home screen)\n";
  } else if (!foreground->dialog) {
    out += "foreground: window " + HwndText(foreground->hwnd) + " " + Quoted(foreground->title) + " (class " +
           Quoted(foreground->class_name) + ")\n";
  } else {
    out += "foreground: dialog " + HwndText(foreground->hwnd) + "\n";
    out += "  caption " + Quoted(foreground->title) + "\n";
    for (const ScreenControl& c : foreground->controls) {
      std::string kind = ToUtf8(c.class_name);
      for (char& ch : kind)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      // The id is what expect dialog's text N= and colour N= name.
      out += "  " + kind + " id " + std::to_string(c.id) + " " + Quoted(c.text);
      if (!c.visible) {
        out += " (hidden)\n";
        continue;
      }
      out += ", font " + std::to_string(c.font_height) + "/" + std::to_string(c.font_weight) + " " +
             Quoted(c.font_face) + ", colour " + ColorText(c.text_color);
      if (!c.painted) out += " (not painted yet)";
      if (!c.enabled) out += " (disabled)";
      out += "\n";
    }
  }
  if (!soft_keys.empty()) {
    out += "soft keys:";
    for (size_t i = 0; i < soft_keys.size(); ++i) out += (i ? " | " : " ") + Quoted(soft_keys[i]);
    out += "\n";
  }
  for (const ScreenBubble& b : bubbles) {
    out += "bubble " + std::to_string(b.id) + " " + Quoted(b.title) + ": " + (b.up ? "up" : "tray icon only");
    if (b.front) out += ", in front";
    if (b.critical) out += ", critical";
    if (b.icon) out += ", with icon";
    out += "\n";
    if (!b.up) continue;
    // One line of the body as it reads, then what can be pressed.
    size_t start = 0;
    // Both ends count: "a\nb" gives "a" (0 to 1), then "b" (2 to 3), and start 4 ends the loop. A
    // trailing newline gives a last empty line, since start may equal the size. The empty test
    // keeps an empty body from printing one such line.
    while (start <= b.text.size() && !b.text.empty()) {
      size_t end = b.text.find(u'\n', start);
      if (end == std::u16string::npos) end = b.text.size();
      out += "  text " + Quoted(std::u16string_view(b.text).substr(start, end - start)) + "\n";
      start = end + 1;
    }
    if (!b.buttons.empty()) {
      out += "  buttons:";
      for (size_t i = 0; i < b.buttons.size(); ++i) out += (i ? " | " : " ") + Quoted(b.buttons[i]);
      out += "\n";
    }
    if (!b.soft_keys.empty()) {
      out += "  soft keys:";
      for (size_t i = 0; i < b.soft_keys.size(); ++i) out += (i ? " | " : " ") + Quoted(b.soft_keys[i]);
      out += "\n";
    }
  }
  return out;
}

}  // namespace sim
