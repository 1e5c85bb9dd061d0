// The handset's screen as a web page a person can look at: one self-contained HTML page,
// inline CSS and SVG, no script and nothing fetched, at the handset's size in pixels.
//
// What is drawn is the screen model and nothing else: the top bar with the foreground's
// title, the tray's icons and the clock; the foreground dialog with its controls at their
// rectangles, in their fonts and colours; the bubble in front with its body as the shell
// lays out its HTML (the parsed runs, rules and buttons: never the body's own markup); the
// soft-key bar. Every text is escaped.
//
// Soft keys and body buttons are <button> elements whose data attributes name what a
// `press` would press (data-softkey="1", data-button="Yes"), so a live page can serve
// ScreenMarkup() and wire them up; ScreenPage() is that markup with its style, whole.
#pragma once

#include <string>
#include <string_view>

#include "windows/screen.h"

namespace scenario {

// A text made safe for HTML content and for a double- or single-quoted attribute.
std::string HtmlEscaped(std::u16string_view text);

// The CSS every page of the screen shares.
std::string ScreenStyle();
// The handset's <div>, sized to its screen.
std::string ScreenMarkup(const sim::Screen& screen);
// A whole page: the style, then the markup, on a page exactly the handset's size.
std::string ScreenPage(const sim::Screen& screen);

}  // namespace scenario
