#include "resources/res_formats.h"

namespace sim {

namespace {

// A bounded reader over one template; every read checks the bound first.
class Reader {
 public:
  Reader(const void* data, size_t size, std::string* why)
      : base_(static_cast<const uint8_t*>(data)), size_(data ? size : 0), why_(why) {}

  bool Fail(const std::string& what) {
    *why_ = what + " at offset " + std::to_string(pos_);
    return false;
  }
  bool Need(size_t n, const char* what) { return size_ - pos_ >= n ? true : Fail(std::string("truncated ") + what); }
  bool Word(WORD* w, const char* what) {
    if (!Need(2, what)) return false;
    *w = ReadWord(base_ + pos_);
    pos_ += 2;
    return true;
  }
  bool Dword(DWORD* d, const char* what) {
    if (!Need(4, what)) return false;
    *d = ReadDword(base_ + pos_);
    pos_ += 4;
    return true;
  }
  bool Short(short* s, const char* what) {
    WORD w = 0;
    if (!Word(&w, what)) return false;
    *s = static_cast<short>(w);
    return true;
  }
  bool Byte(BYTE* b, const char* what) {
    if (!Need(1, what)) return false;
    *b = base_[pos_++];
    return true;
  }
  bool Bytes(size_t n, std::vector<uint8_t>* out, const char* what) {
    if (!Need(n, what)) return false;
    out->assign(base_ + pos_, base_ + pos_ + n);
    pos_ += n;
    return true;
  }
  // A terminated string of at most kMaxNameChars characters.
  bool String(std::u16string* text, const char* what) {
    text->clear();
    for (;;) {
      WORD c = 0;
      if (!Word(&c, what)) return false;
      if (c == 0) return true;
      if (text->size() >= ResourceImage::kMaxNameChars) return Fail(std::string("overlong ") + what);
      *text += static_cast<char16_t>(c);
    }
  }
  // 0xFFFF and an ordinal, or a string; a lone 0x0000 is `none`.
  bool StringOrOrdinal(ResName* name, const ResName& none, const char* what) {
    if (!Need(2, what)) return false;
    WORD first = ReadWord(base_ + pos_);
    if (first == 0xFFFF) {
      pos_ += 2;
      WORD id = 0;
      if (!Word(&id, what)) return false;
      *name = ResName::Ordinal(id);
      return true;
    }
    if (first == 0) {
      pos_ += 2;
      *name = none;
      return true;
    }
    std::u16string text;
    if (!String(&text, what)) return false;
    *name = ResName::Text(std::move(text));
    return true;
  }
  bool AlignDword(const char* what) {
    size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > size_) return Fail(std::string("truncated ") + what);
    pos_ = aligned;
    return true;
  }
  size_t pos() const { return pos_; }
  size_t left() const { return size_ - pos_; }

 private:
  const uint8_t* base_;
  size_t size_;
  size_t pos_ = 0;
  std::string* why_;
};

bool ParseDialogItem(Reader& r, bool extended, DialogItemTemplate* item) {
  if (!r.AlignDword("control")) return false;
  if (extended) {
    if (!r.Dword(&item->help_id, "control") || !r.Dword(&item->ex_style, "control") ||
        !r.Dword(&item->style, "control"))
      return false;
  } else {
    if (!r.Dword(&item->style, "control") || !r.Dword(&item->ex_style, "control")) return false;
  }
  if (!r.Short(&item->x, "control") || !r.Short(&item->y, "control") || !r.Short(&item->cx, "control") ||
      !r.Short(&item->cy, "control"))
    return false;
  if (extended) {
    if (!r.Dword(&item->id, "control id")) return false;
  } else {
    WORD id = 0;
    if (!r.Word(&id, "control id")) return false;
    item->id = id;
  }
  if (!r.StringOrOrdinal(&item->window_class, ResName::Text(u""), "control class") ||
      !r.StringOrOrdinal(&item->text, ResName::Text(u""), "control text"))
    return false;
  WORD extra = 0;
  if (!r.Word(&extra, "creation data")) return false;
  return r.Bytes(extra, &item->creation_data, "creation data");
}

bool ParseMenuLevel(Reader& r, size_t depth, size_t* count, std::vector<MenuItemTemplate>* items) {
  if (depth > kMaxMenuDepth) return r.Fail("menu nested deeper than " + std::to_string(kMaxMenuDepth));
  for (;;) {
    if (++*count > kMaxMenuItems) return r.Fail("more than " + std::to_string(kMaxMenuItems) + " menu items");
    MenuItemTemplate item;
    if (!r.Word(&item.flags, "menu item")) return false;
    if (!(item.flags & kMenuFlagPopup) && !r.Word(&item.id, "menu item id")) return false;
    if (!r.String(&item.text, "menu item text")) return false;
    if ((item.flags & kMenuFlagPopup) && !ParseMenuLevel(r, depth + 1, count, &item.popup)) return false;
    const bool last = (item.flags & kMenuFlagEnd) != 0;
    items->push_back(std::move(item));
    if (last) return true;
  }
}

}  // namespace

std::u16string DialogItemTemplate::ClassName() const {
  static const char16_t* const kAtoms[] = {u"Button", u"Edit", u"Static", u"ListBox", u"ScrollBar", u"ComboBox"};
  if (!window_class.is_ordinal) return window_class.text;
  if (window_class.ordinal >= 0x80 && window_class.ordinal <= 0x85) return kAtoms[window_class.ordinal - 0x80];
  return {};
}

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out, std::string* why) {
  Reader r(data, size, why);
  DialogTemplate t;
  WORD count = 0;
  WORD version = 0, signature = 0;
  if (!r.Word(&version, "dialog header") || !r.Word(&signature, "dialog header")) return false;
  t.extended = version == 1 && signature == 0xFFFF;
  if (t.extended) {
    if (!r.Dword(&t.help_id, "dialog header") || !r.Dword(&t.ex_style, "dialog header") ||
        !r.Dword(&t.style, "dialog header"))
      return false;
  } else {
    t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
    if (!r.Dword(&t.ex_style, "dialog header")) return false;
  }
  if (!r.Word(&count, "dialog header") || !r.Short(&t.x, "dialog header") || !r.Short(&t.y, "dialog header") ||
      !r.Short(&t.cx, "dialog header") || !r.Short(&t.cy, "dialog header"))
    return false;
  if (count > kMaxDialogItems) return r.Fail("more than " + std::to_string(kMaxDialogItems) + " controls");
  if (!r.StringOrOrdinal(&t.menu, ResName::Ordinal(0), "dialog menu") ||
      !r.StringOrOrdinal(&t.window_class, ResName::Ordinal(0), "dialog class") || !r.String(&t.title, "dialog title"))
    return false;
  if (t.style & kDialogStyleSetFont) {
    t.has_font = true;
    if (!r.Word(&t.point_size, "dialog font")) return false;
    if (t.extended &&
        (!r.Word(&t.weight, "dialog font") || !r.Byte(&t.italic, "dialog font") || !r.Byte(&t.charset, "dialog font")))
      return false;
    if (!r.String(&t.font, "dialog font name")) return false;
  }
  for (WORD i = 0; i < count; ++i) {
    DialogItemTemplate item;
    if (!ParseDialogItem(r, t.extended, &item)) return false;
    t.items.push_back(std::move(item));
  }
  *out = std::move(t);
  return true;
}

bool ParseMenuTemplate(const void* data, size_t size, std::vector<MenuItemTemplate>* items, std::string* why) {
  Reader r(data, size, why);
  WORD version = 0, header_size = 0;
  if (!r.Word(&version, "menu header") || !r.Word(&header_size, "menu header")) return false;
  if (version != 0) return r.Fail("menu template version " + std::to_string(version) + " is not modelled");
  if (header_size > r.left()) return r.Fail("menu header runs past the template");
  std::vector<uint8_t> skipped;
  if (!r.Bytes(header_size, &skipped, "menu header")) return false;
  std::vector<MenuItemTemplate> out;
  size_t count = 0;
  // An empty menu is a header alone.
  if (r.left() > 0 && !ParseMenuLevel(r, 0, &count, &out)) return false;
  *items = std::move(out);
  return true;
}

bool ParseGroupIcon(const void* data, size_t size, std::vector<GroupIconEntry>* entries, std::string* why) {
  Reader r(data, size, why);
  WORD reserved = 0, type = 0, count = 0;
  if (!r.Word(&reserved, "icon directory") || !r.Word(&type, "icon directory") || !r.Word(&count, "icon directory"))
    return false;
  if (reserved != 0 || type != 1) return r.Fail("not an icon directory");
  if (count == 0 || count > kMaxGroupIconEntries) return r.Fail("icon directory of " + std::to_string(count) + " images");
  std::vector<GroupIconEntry> out;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry e;
    BYTE unused = 0;
    if (!r.Byte(&e.width, "icon entry") || !r.Byte(&e.height, "icon entry") || !r.Byte(&e.color_count, "icon entry") ||
        !r.Byte(&unused, "icon entry") || !r.Word(&e.planes, "icon entry") || !r.Word(&e.bit_count, "icon entry") ||
        !r.Dword(&e.bytes, "icon entry") || !r.Word(&e.id, "icon entry"))
      return false;
    out.push_back(e);
  }
  *entries = std::move(out);
  return true;
}

bool ParseIconImage(const void* data, size_t size, IconImage* image, std::string* why) {
  Reader r(data, size, why);
  DWORD header_size = 0, width = 0, height = 0;
  WORD planes = 0, bit_count = 0;
  if (!r.Dword(&header_size, "bitmap header")) return false;
  if (header_size < 40) return r.Fail("not a bitmap image (header of " + std::to_string(header_size) + " bytes)");
  if (!r.Dword(&width, "bitmap header") || !r.Dword(&height, "bitmap header") || !r.Word(&planes, "bitmap header") ||
      !r.Word(&bit_count, "bitmap header"))
    return false;
  const auto w = static_cast<LONG>(width), h = static_cast<LONG>(height);
  if (w <= 0 || w > 256 || h <= 0 || h > 512 || h % 2 != 0) return r.Fail("icon bitmap of bad size");
  if (planes != 1 || (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
                      bit_count != 32))
    return r.Fail("icon bitmap of bad depth");
  image->width = w;
  image->height = h / 2;
  image->bit_count = bit_count;
  return true;
}

}  // namespace sim
