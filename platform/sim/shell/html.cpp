// The body of a bubble as a person reads it: gumbo builds the tree a browser would build
// from whatever it is given, and a walk over that tree lays out the lines.
#include "shell/html.h"

#include <gumbo.h>

#include <cstring>
#include <vector>

#include "util/utf.h"

namespace sim {

namespace {

struct Look {
  bool coloured = false;
  COLORREF colour = 0;
  bool bold = false;
  bool italic = false;
  int size = kHtmlDefaultSize;

  bool operator==(const Look& o) const {
    return coloured == o.coloured && (!coloured || colour == o.colour) && bold == o.bold && italic == o.italic &&
           size == o.size;
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" (the '#' may be missing, as browsers forgive); anything else keeps the colour.
bool ParseColour(const char* value, COLORREF* out) {
  if (*value == '#') ++value;
  if (std::strlen(value) != 6) return false;
  int v[6];
  for (int i = 0; i < 6; ++i)
    if ((v[i] = HexDigit(value[i])) < 0) return false;
  *out = RGB(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  return true;
}

// size=N, or +N / -N from the default, as browsers read it; clamped to 1..7. False for
// anything that is not such a number, which keeps the size.
bool ParseFontSize(const char* value, int* out) {
  int sign = 0;
  if (*value == '+' || *value == '-') sign = *value++ == '+' ? 1 : -1;
  if (*value < '0' || *value > '9') return false;
  int n = 0;
  for (; *value >= '0' && *value <= '9'; ++value)
    if (n < 100) n = n * 10 + (*value - '0');
  if (*value) return false;
  n = sign ? kHtmlDefaultSize + sign * n : n;
  *out = n < 1 ? 1 : n > 7 ? 7 : n;
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool IsBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
      return true;
    default:
      return false;
  }
}

// Elements whose content is never drawn.
bool IsHidden(GumboTag tag) {
  return tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TITLE ||
         tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_NOSCRIPT;
}

const char* Attribute(const GumboElement& e, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
  return a ? a->value : nullptr;
}

// Lays out text as a browser flows it: blanks collapse to one space, none at the start or
// end of a line; a hard break (<br>) always ends a line, a soft one (a block's edge) only
// a line that has something on it.
class Layout {
 public:
  void Text(const std::u16string& text, const Look& look) {
    for (char16_t c : text) {
      if (c == u'\xA0') c = u' ';  // &nbsp; reads as a plain space
      if (IsBlank(c)) {
        if (line_chars_ > 0 && !pending_space_) {
          pending_space_ = true;
          space_look_ = look;
        }
        continue;
      }
      if (pending_space_) Put(u' ', space_look_);
      pending_space_ = false;
      Put(c, look);
    }
  }
  void HardBreak() {
    pending_space_ = false;
    Put(u'\n', Look{});
    line_chars_ = 0;
  }
  void SoftBreak() {
    if (line_chars_ > 0) HardBreak();
    pending_space_ = false;
  }
  void Rule(const Look& look) {
    SoftBreak();
    new_run_ = true;  // two rules in a row are two
    for (const char16_t* p = kHtmlRule; *p; ++p) Put(*p, look, true);
    SoftBreak();
  }
  // The last line ends without a '\n': a break that closed it leaves no empty line after.
  void Finish(HtmlView* view) {
    if (line_chars_ == 0 && !view_.text.empty() && view_.text.back() == u'\n') {
      view_.text.pop_back();
      HtmlRun& last = view_.runs.back();
      last.text.pop_back();
      if (last.text.empty()) view_.runs.pop_back();
    }
    view->text = std::move(view_.text);
    view->runs = std::move(view_.runs);
  }

 private:
  void Put(char16_t c, const Look& look, bool rule = false) {
    view_.text += c;
    if (c != u'\n') ++line_chars_;
    // A line break has no look of its own: it joins the run before it.
    if (view_.runs.empty() || (c != u'\n' && (new_run_ || !(run_look_ == look) || run_rule_ != rule))) {
      new_run_ = false;
      HtmlRun run;
      run.coloured = look.coloured;
      run.colour = look.coloured ? look.colour : 0;
      run.bold = look.bold;
      run.italic = look.italic;
      run.size = look.size;
      run.rule = rule;
      view_.runs.push_back(std::move(run));
      run_look_ = look;
      run_rule_ = rule;
    }
    view_.runs.back().text += c;
  }

  HtmlView view_;
  size_t line_chars_ = 0;
  bool pending_space_ = false;
  Look space_look_;
  Look run_look_;
  bool run_rule_ = false;
  bool new_run_ = false;
};

// One element being walked: its children are visited in order, then its end is laid out.
struct Frame {
  const GumboNode* node;
  unsigned next_child;
  Look look;  // the look inside it
};

// The walk keeps its own stack: a body of nested tags as deep as its length must not
// exhaust the thread's stack.
void Walk(const GumboNode* root, Layout* layout, std::vector<HtmlButton>* buttons) {
  std::vector<Frame> stack;
  stack.push_back({root, 0, Look{}});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector& children =
        top.node->type == GUMBO_NODE_DOCUMENT ? top.node->v.document.children : top.node->v.element.children;
    if (top.next_child >= children.length) {
      if (top.node->type != GUMBO_NODE_DOCUMENT && IsBlock(top.node->v.element.tag)) layout->SoftBreak();
      stack.pop_back();
      continue;
    }
    const GumboNode* child = static_cast<const GumboNode*>(children.data[top.next_child++]);
    const Look look = top.look;
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        layout->Text(FromUtf8(child->v.text.text), look);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = child->v.element;
        if (IsHidden(e.tag)) break;
        if (e.tag == GUMBO_TAG_BR) {
          layout->HardBreak();
          break;
        }
        if (e.tag == GUMBO_TAG_HR) {
          layout->Rule(look);
          break;
        }
        if (e.tag == GUMBO_TAG_INPUT) {
          const char* type = Attribute(e, "type");
          if (type && EqualsNoCase(FromUtf8(type), u"button")) {
            const char* value = Attribute(e, "value");
            const char* name = Attribute(e, "name");
            buttons->push_back({value ? FromUtf8(value) : std::u16string(), name ? FromUtf8(name) : std::u16string()});
          }
          break;
        }
        Look inner = look;
        if (e.tag == GUMBO_TAG_FONT) {
          if (const char* colour = Attribute(e, "color")) {
            COLORREF c = 0;
            if (ParseColour(colour, &c)) {
              inner.coloured = true;
              inner.colour = c;
            }
          }
          if (const char* size = Attribute(e, "size")) ParseFontSize(size, &inner.size);
        } else if (e.tag == GUMBO_TAG_B || e.tag == GUMBO_TAG_STRONG) {
          inner.bold = true;
        } else if (e.tag == GUMBO_TAG_I || e.tag == GUMBO_TAG_EM) {
          inner.italic = true;
        }
        if (IsBlock(e.tag)) layout->SoftBreak();
        stack.push_back({child, 0, inner});  // top is not used after this
        break;
      }
      default:  // comments, and the document node never appears as a child
        break;
    }
  }
}

}  // namespace

HtmlView ParseHtml(std::u16string_view html) {
  if (html.size() > kMaxHtmlChars) html = html.substr(0, kMaxHtmlChars);
  const std::string utf8 = ToUtf8(html);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 64;  // the errors are not read; a broken body should not fill memory with them
  GumboOutput* output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
  HtmlView view;
  if (!output) return view;
  Layout layout;
  Walk(output->document, &layout, &view.buttons);
  layout.Finish(&view);
  gumbo_destroy_output(&options, output);
  return view;
}

bool ButtonCommand(std::u16string_view name, UINT* command) {
  constexpr std::u16string_view kPrefix = u"cmd:";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  uint64_t n = 0;
  for (char16_t c : name.substr(kPrefix.size())) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + static_cast<uint64_t>(c - u'0');
    if (n > UINT32_MAX) return false;
  }
  *command = static_cast<UINT>(n);
  return true;
}

}  // namespace sim
