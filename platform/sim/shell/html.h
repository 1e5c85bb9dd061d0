// A notification body as a person reads it: the HTML is parsed by a real HTML parser,
// and what is kept is what shows: the text (entities decoded, <br> and <p> as line
// breaks, <hr> as a rule), the buttons of the body's form, and runs of text that share
// one look (colour, bold, italic).
//
// Malformed HTML is never an error: the view is whatever the parser made of it.
// &nbsp; reads as a plain space. Blocks (p, div, headings, lists, tables' rows) begin and
// end on lines of their own; a run's line breaks belong to the run before them, so the
// runs put together are the text.
// Leaves out: font faces, alignment, <pre> (its blanks collapse too), images,
// links, named colours, form controls other than <input type=button>.
// Bounds: kMaxHtmlChars of input are read; longer bodies are cut there.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr size_t kMaxHtmlChars = 65535;
// The rule that <hr> draws, on a line of its own.
inline constexpr char16_t kHtmlRule[] = u"----------";
// <font size=N> runs from 1 to 7; text outside any <font size> is 3.
constexpr int kHtmlDefaultSize = 3;

struct HtmlButton {
  std::u16string label;  // value=
  std::u16string name;   // name=, "cmd:N" for a button that sends command N
};

struct HtmlRun {
  std::u16string text;
  bool coloured = false;  // false: the default colour
  COLORREF colour = 0;
  bool bold = false;
  bool italic = false;
  int size = kHtmlDefaultSize;  // <font size=N>: 1 to 7
  bool rule = false;            // an <hr>: its text is kHtmlRule, a run of its own
};

struct HtmlView {
  std::u16string text;  // lines separated by '\n'; blanks collapsed as a browser does
  std::vector<HtmlButton> buttons;
  std::vector<HtmlRun> runs;  // text in document order, split where the look changes
};

HtmlView ParseHtml(std::u16string_view html);

// The command N of a button named "cmd:N" (decimal); false for any other name.
bool ButtonCommand(std::u16string_view name, UINT* command);

}  // namespace sim
