// The screen model drawn as HTML: boxes at the model's pixel rectangles, texts in the
// model's fonts and colours, and the bubble's body laid out from its parsed runs.
#include "screen_page.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/html.h"
#include "shell/menubar.h"
#include "util/utf.h"
#include "windows/window_system.h"

namespace scenario {

namespace {

// Static control styles, as the platform documents them.
constexpr DWORD kSsTypeMask = 0x1F;
constexpr DWORD kSsCenter = 0x01;
constexpr DWORD kSsRight = 0x02;
constexpr DWORD kSsLeftNoWordWrap = 0x0C;
constexpr DWORD kSsNoPrefix = 0x80;

// The size of <font size=N> in pixels, 1 to 7, for a body whose text is 12 pixels: the
// steps browsers take, scaled to the handset's text.
constexpr int kBodyFontPixels[8] = {0, 8, 10, 12, 14, 18, 24, 36};

constexpr COLORREF kGrayText = RGB(0x80, 0x80, 0x80);  // disabled text and a rule of no colour

constexpr const char* kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

std::string Px(long v) { return std::to_string(v) + "px"; }
// A rectangle's extent: a window may be placed anywhere, so its edges' difference can
// pass what a LONG holds.
long Extent(LONG from, LONG to) { return static_cast<long>(to) - static_cast<long>(from); }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// A face name goes into a CSS string inside an attribute: only the letters of a font name.
std::string FaceName(std::u16string_view face) {
  std::string out;
  for (char16_t c : face)
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'-')
      out += static_cast<char>(c);
  return out;
}

// A LOGFONT as CSS. A negative height is the characters' own (the em); a positive one is
// the cell, leading included, which is about a fifth more. "System" is the handset's
// system font, Tahoma; DejaVu Sans stands in where Tahoma is not installed.
std::string FontCss(LONG height, LONG weight, std::u16string_view face) {
  long px = height < 0 ? -static_cast<long>(height) : (static_cast<long>(height) * 5 + 3) / 6;
  if (px == 0) px = 11;
  std::string family = FaceName(face);
  std::string css =
      "font-size:" + Px(px) + ";font-weight:" + std::to_string(weight > 0 ? weight : 400) + ";font-family:";
  if (!family.empty() && family != "System") css += "'" + family + "',";
  return css + "Tahoma,'DejaVu Sans',sans-serif;";
}

std::string Attr(const char* name, std::u16string_view value) {
  return std::string(" ") + name + "=\"" + HtmlEscaped(value) + "\"";
}
std::string Attr(const char* name, const std::string& value) { return Attr(name, sim::FromUtf8(value)); }

// A static's text as the platform draws it: without SS_NOPREFIX, "&x" underlines x and
// "&&" is one ampersand.
std::string StaticText(std::u16string_view text, DWORD style) {
  std::u16string plain;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) plain += text[i];
  if (style & kSsNoPrefix) return HtmlEscaped(plain);
  std::string out;
  std::u16string run;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != u'&') {
      run += plain[i];
      continue;
    }
    if (i + 1 >= plain.size()) break;  // a lone '&' at the end draws nothing
    if (plain[i + 1] == u'&') {
      run += u'&';
    } else {
      out += HtmlEscaped(run);
      run.clear();
      out += "<u>" + HtmlEscaped(plain.substr(i + 1, 1)) + "</u>";
    }
    ++i;
  }
  return out + HtmlEscaped(run);
}

std::string ClockText(const SYSTEMTIME& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(t.wHour % 24),
                static_cast<unsigned>(t.wMinute % 60));
  return text;
}

std::string DateText(const SYSTEMTIME& t) {
  if (t.wMonth < 1 || t.wMonth > 12) return "";
  return std::string(kDays[t.wDayOfWeek % 7]) + ", " + kMonths[t.wMonth - 1] + " " + std::to_string(t.wDay) + ", " +
         std::to_string(t.wYear);
}

// ---------------------------------------------------------------- the parts

const char kStartFlag[] =
    "<svg class=\"flag\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" aria-label=\"Start\">"
    "<path d=\"M1 3l6-1v5.5H1z\" fill=\"#f35325\"/><path d=\"M8 1.8l7-1.3v7H8z\" fill=\"#81bc06\"/>"
    "<path d=\"M1 8.5h6V14l-6-1z\" fill=\"#05a6f0\"/><path d=\"M8 8.5h7v7l-7-1.3z\" fill=\"#ffba08\"/></svg>";

std::string TrayIcon(const sim::ScreenBubble& b) {
  return "<svg class=\"tray-icon\" width=\"16\" height=\"12\" viewBox=\"0 0 16 12\"" +
         Attr("data-bubble", std::to_string(b.id)) + "><title>" + HtmlEscaped(b.title) +
         "</title><rect x=\"0.5\" y=\"0.5\" width=\"15\" height=\"11\" rx=\"1\" fill=\"#fff\" stroke=\"#9ab\"/>"
         "<path d=\"M1 1l7 6 7-6\" fill=\"none\" stroke=\"#36c\" stroke-width=\"1.5\"/></svg>";
}

std::string TopBar(const sim::Screen& s, const std::u16string& title) {
  std::string out = "<div class=\"topbar\">";
  if (s.platform == sim::PlatformType::PocketPC) out += kStartFlag;
  out += "<span class=\"title\">" + HtmlEscaped(title) + "</span><span class=\"tray\">";
  for (const sim::ScreenBubble& b : s.bubbles)
    if (b.icon) out += TrayIcon(b);
  out += "</span><span class=\"clock\">" + ClockText(s.local_time) + "</span></div>";
  return out;
}

std::string SoftKeys(const std::vector<std::u16string>& keys) {
  std::string out = "<div class=\"softkeys\"" + Attr("style", "height:" + Px(sim::MenuBars::kBarPixels)) + ">";
  // The bar has two places, left and right; a key with no title leaves its place empty.
  for (int i = 0; i < 2; ++i) {
    const char* side = i == 0 ? "left" : "right";
    if (static_cast<size_t>(i) < keys.size() && !keys[i].empty()) {
      out += "<button type=\"button\" class=\"softkey " + std::string(side) + "\"" +
             Attr("data-softkey", std::to_string(i + 1)) + ">" + HtmlEscaped(keys[i]) + "</button>";
    } else {
      out += "<span class=\"softkey " + std::string(side) + "\"></span>";
    }
  }
  return out + "</div>";
}

std::string Control(const sim::ScreenControl& c) {
  const long w = Extent(c.rect.left, c.rect.right), h = Extent(c.rect.top, c.rect.bottom);
  std::string style = "left:" + Px(c.rect.left) + ";top:" + Px(c.rect.top) + ";width:" + Px(w) + ";height:" + Px(h) +
                      ";" + FontCss(c.font_height, c.font_weight, c.font_face) +
                      "color:" + sim::ColorText(c.enabled ? c.text_color : kGrayText) + ";";
  const std::string id = Attr("data-control", std::to_string(c.id));
  if (SameNoCase(c.class_name, u"Button"))
    return "<button type=\"button\" class=\"control button\"" + id + Attr("style", style) + ">" +
           StaticText(c.text, 0) + "</button>";
  if (SameNoCase(c.class_name, u"Edit"))
    return "<div class=\"control edit\"" + id + Attr("style", style) + ">" + HtmlEscaped(c.text) + "</div>";
  const DWORD type = c.style & kSsTypeMask;
  style += "background:" + sim::ColorText(c.bk_color) + ";";
  if (type == kSsCenter) style += "text-align:center;";
  if (type == kSsRight) style += "text-align:right;";
  if (type == kSsLeftNoWordWrap) style += "white-space:pre;";
  return "<div class=\"control static\"" + id + Attr("style", style) + ">" + StaticText(c.text, c.style) + "</div>";
}

std::string Dialog(const sim::ScreenWindow& d) {
  const long w = Extent(d.rect.left, d.rect.right), h = Extent(d.rect.top, d.rect.bottom);
  std::string out = "<div class=\"dialog\"" + Attr("data-hwnd", sim::HwndText(d.hwnd)) +
                    Attr("style", "left:" + Px(d.rect.left) + ";top:" + Px(d.rect.top) + ";width:" + Px(w) +
                                      ";height:" + Px(h) + ";" + FontCss(d.font_height, d.font_weight, d.font_face)) +
                    ">";
  for (const sim::ScreenControl& c : d.controls)
    if (c.visible) out += Control(c);
  return out + "</div>";
}

// The body in lines, as the parser laid it out: each line of its text a line here, empty
// ones too, with its runs; a rule takes the line it is on.
std::string BubbleBody(const sim::HtmlView& view) {
  std::string out = "<div class=\"body\">";
  std::string line;
  bool started = true;  // a line is begun, perhaps still empty
  auto close_line = [&] {
    out += "<div class=\"line\">" + line + "</div>";
    line.clear();
  };
  for (const sim::HtmlRun& run : view.runs) {
    if (run.rule) {
      if (!line.empty()) close_line();
      line.clear();
      out += "<hr class=\"rule\"" +
             Attr("style", "border-top-color:" + sim::ColorText(run.coloured ? run.colour : kGrayText)) + ">";
      started = false;  // the rule's line break ends its own line
      continue;
    }
    std::string style;
    if (run.coloured) style += "color:" + sim::ColorText(run.colour) + ";";
    if (run.bold) style += "font-weight:bold;";
    if (run.italic) style += "font-style:italic;";
    if (run.size != sim::kHtmlDefaultSize && run.size >= 1 && run.size <= 7)
      style += "font-size:" + Px(kBodyFontPixels[run.size]) + ";";
    size_t start = 0;
    while (start <= run.text.size()) {
      size_t end = run.text.find(u'\n', start);
      const bool broken = end != std::u16string::npos;
      if (!broken) end = run.text.size();
      if (end > start || broken) started = true;
      if (end > start)
        line += "<span class=\"run\"" + (style.empty() ? std::string() : Attr("style", style)) + ">" +
                HtmlEscaped(std::u16string_view(run.text).substr(start, end - start)) + "</span>";
      if (!broken) break;
      close_line();
      start = end + 1;
    }
  }
  if (started) close_line();
  out += "</div>";
  if (!view.buttons.empty()) {
    out += "<div class=\"buttons\">";
    for (const sim::HtmlButton& b : view.buttons)
      out += "<button type=\"button\" class=\"body-button\"" + Attr("data-button", b.label) +
             Attr("data-name", b.name) + ">" + HtmlEscaped(b.label) + "</button>";
    out += "</div>";
  }
  return out;
}

std::string Bubble(const sim::Screen& s, const sim::ScreenBubble& b) {
  const SIZE size = sim::ScreenSize(s.platform);
  const LONG bar = sim::MenuBars::kBarPixels;
  // It hangs from the top centre, under the top bar, and never covers the soft keys.
  const long top = sim::kTopBarPixels + 7;
  std::string out = "<svg class=\"pointer\" width=\"14\" height=\"8\" viewBox=\"0 0 14 8\"" +
                    Attr("style", "left:" + Px(size.cx / 2 - 7) + ";top:" + Px(top - 7)) +
                    "><path d=\"M0 8.5L7 1 14 8.5\" fill=\"#fff\" stroke=\"#36c\"/></svg>";
  out += "<div class=\"bubble\"" + Attr("data-bubble", std::to_string(b.id)) +
         Attr("style", "top:" + Px(top) + ";max-height:" + Px(size.cy - bar - 4 - top)) + ">";
  out += "<div class=\"bubble-title\">" + HtmlEscaped(b.title) + "</div>";
  out += BubbleBody(sim::ParseHtml(b.html));
  return out + "</div>";
}

std::string Home(const sim::Screen& s) {
  if (s.platform == sim::PlatformType::Smartphone)
    return "<div class=\"home\"><div class=\"big-clock\">" + ClockText(s.local_time) + "</div><div class=\"date\">" +
           DateText(s.local_time) + "</div></div>";
  return "<div class=\"home\"><div class=\"date\">" + DateText(s.local_time) + "</div></div>";
}

}  // namespace

std::string HtmlEscaped(std::u16string_view text) {
  std::string out;
  for (char c : sim::ToUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters draw nothing on the handset and are not allowed in a page.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') break;
        out += c;
    }
  }
  return out;
}

std::string ScreenStyle() {
  return R"(html,body{margin:0;padding:0;background:#fff}
.handset{position:relative;overflow:hidden;background:#fff;color:#000;font:12px Tahoma,'DejaVu Sans',sans-serif}
.handset *{box-sizing:border-box}
.handset button{font:inherit;color:inherit;margin:0}
.topbar{position:absolute;left:0;top:0;right:0;height:26px;display:flex;align-items:center;gap:4px;padding:0 4px;
  color:#fff;background:linear-gradient(#3b6fd6,#0c2f87);font-weight:bold}
.smartphone .topbar{background:linear-gradient(#5a5a5a,#151515)}
.topbar .title{flex:1;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.topbar .tray{display:flex;gap:2px}
.topbar .clock{font-weight:normal}
.work{position:absolute;left:0;right:0;background:#fff;overflow:hidden}
.home .date{padding:4px 6px;background:linear-gradient(90deg,#dfe8f8,#fff);border-bottom:1px solid #b8c8e8;
  font-weight:bold}
.smartphone .home{text-align:center;padding-top:30px}
.smartphone .home .date{background:none;border:0;font-weight:normal}
.smartphone .home .big-clock{font-size:36px}
.window{position:absolute;inset:0;display:flex;align-items:center;justify-content:center;color:#aaa;font-size:14px}
.dialog{position:absolute;overflow:hidden;background:#fff}
.control{position:absolute;margin:0;padding:0;overflow:hidden;white-space:pre-wrap;line-height:1.2}
.control.button{border:1px solid #555;border-radius:2px;background:#eee;text-align:center}
.control.edit{border:1px solid #7f9db9;padding:1px 2px;white-space:pre}
.pointer{position:absolute;z-index:2}
.bubble{position:absolute;left:4px;right:4px;z-index:1;overflow:hidden;background:#fff;border:1px solid #36c;
  border-radius:6px;box-shadow:1px 2px 4px rgba(0,0,0,.35)}
.bubble-title{padding:3px 6px;font-weight:bold;color:#fff;background:linear-gradient(#5b8be6,#2450b5);
  white-space:nowrap;overflow:hidden}
.bubble .body{padding:4px 6px}
.bubble .line{min-height:14px;white-space:pre-wrap;overflow-wrap:break-word;line-height:1.2}
.bubble hr.rule{border:0;border-top:1px solid;margin:4px 0;height:0}
.bubble .buttons{display:flex;justify-content:flex-end;gap:6px;padding:0 6px 6px}
.bubble .body-button{padding:2px 10px;border:1px solid #7f9db9;border-radius:3px;background:#f4f4f4}
.softkeys{position:absolute;left:0;right:0;bottom:0;display:flex;align-items:stretch;
  background:linear-gradient(#3b6fd6,#0c2f87)}
.smartphone .softkeys{background:linear-gradient(#5a5a5a,#151515)}
.softkey{flex:1;border:0;padding:0 8px;background:none;color:#fff;font-weight:bold;white-space:nowrap;overflow:hidden}
.softkey.left{text-align:left}
.softkey.right{text-align:right}
button.softkey{cursor:pointer}
)";
}

std::string ScreenMarkup(const sim::Screen& s) {
  const SIZE size = sim::ScreenSize(s.platform);
  const RECT work = sim::WorkArea(s.platform);
  const LONG bar = sim::MenuBars::kBarPixels;
  const bool smartphone = s.platform == sim::PlatformType::Smartphone;
  const sim::ScreenBubble* front = s.FrontBubble();
  if (front && !front->up) front = nullptr;

  const bool home = !s.foreground || SameNoCase(s.foreground->class_name, u"DesktopExplorerWindow");
  std::u16string title = home ? (smartphone ? u"" : u"Start") : s.foreground->title;

  std::string out = "<div class=\"handset " + std::string(smartphone ? "smartphone" : "pocketpc") + "\"" +
                    Attr("data-platform", smartphone ? "smartphone" : "pocketpc") +
                    Attr("style", "width:" + Px(size.cx) + ";height:" + Px(size.cy)) + ">";
  out += TopBar(s, title);
  out += "<div class=\"work\"" + Attr("style", "top:" + Px(work.top) + ";height:" + Px(work.bottom - work.top - bar)) +
         ">";
  if (home) {
    out += Home(s);
  } else if (!s.foreground->dialog) {
    out += "<div class=\"window\"" + Attr("data-class", s.foreground->class_name) + ">" +
           HtmlEscaped(s.foreground->title) + "</div>";
  }
  out += "</div>";
  // A dialog's rectangle is the screen's: it is drawn over the work area, not in it.
  if (s.foreground && s.foreground->dialog) out += Dialog(*s.foreground);
  if (front) out += Bubble(s, *front);
  // The keys of the bubble in front, as a press reaches them; else the foreground's bar.
  out += SoftKeys(front ? front->key_places : s.soft_keys);
  return out + "</div>";
}

std::string ScreenPage(const sim::Screen& s) {
  const bool smartphone = s.platform == sim::PlatformType::Smartphone;
  return std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
         "<title>Talvorin handset: " + (smartphone ? "Smartphone" : "Pocket PC") + "</title>\n<style>\n" +
         ScreenStyle() + "</style></head>\n<body>\n" + ScreenMarkup(s) + "\n</body></html>\n";
}

}  // namespace scenario
