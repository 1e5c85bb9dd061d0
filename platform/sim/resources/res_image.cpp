#include "resources/res_image.h"

#include "util/utf.h"

namespace sim {

namespace {

constexpr size_t kFixedHeaderTail = 16;  // data version .. characteristics
constexpr WORD kStringType = 6;
constexpr size_t kStringsPerBlock = 16;

size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// An ordinal (0xFFFF, then the id) or a terminated string, inside [*pos, end).
bool ReadName(const uint8_t* base, size_t end, size_t* pos, ResName* name, std::string* why) {
  if (end - *pos < 2) {
    *why = "name runs past its header at offset " + std::to_string(*pos);
    return false;
  }
  if (ReadWord(base + *pos) == 0xFFFF) {
    if (end - *pos < 4) {
      *why = "ordinal runs past its header at offset " + std::to_string(*pos);
      return false;
    }
    *name = ResName::Ordinal(ReadWord(base + *pos + 2));
    *pos += 4;
    return true;
  }
  std::u16string text;
  for (;;) {
    if (end - *pos < 2) {
      *why = "unterminated name at offset " + std::to_string(*pos);
      return false;
    }
    char16_t c = ReadWord(base + *pos);
    *pos += 2;
    if (c == 0) break;
    if (text.size() >= ResourceImage::kMaxNameChars) {
      *why = "name longer than " + std::to_string(ResourceImage::kMaxNameChars) + " characters";
      return false;
    }
    text += c;
  }
  *name = ResName::Text(std::move(text));
  return true;
}

}  // namespace

bool ResName::FromApi(LPCWSTR name, ResName* out) {
  auto value = reinterpret_cast<uintptr_t>(name);
  if ((value >> 16) == 0) {
    *out = Ordinal(static_cast<WORD>(value));
    return true;
  }
  std::u16string text;
  for (size_t i = 0; name[i]; ++i) {
    if (i >= ResourceImage::kMaxNameChars) return false;
    text += name[i];
  }
  // "#123" names ordinal 123.
  if (text.size() >= 2 && text.size() <= 6 && text[0] == u'#') {
    DWORD n = 0;
    bool digits = true;
    for (size_t i = 1; i < text.size() && digits; ++i) {
      digits = text[i] >= u'0' && text[i] <= u'9';
      n = n * 10 + (text[i] - u'0');
    }
    if (digits && n <= 0xFFFF) {
      *out = Ordinal(static_cast<WORD>(n));
      return true;
    }
  }
  *out = Text(std::move(text));
  return true;
}

bool ResName::Matches(const ResName& other) const {
  if (is_ordinal != other.is_ordinal) return false;
  return is_ordinal ? ordinal == other.ordinal : EqualsNoCase(text, other.text);
}

std::string ResName::Describe() const { return is_ordinal ? "#" + std::to_string(ordinal) : ToUtf8(text); }

bool ResourceImage::Parse(const uint8_t* data, size_t size, ResourceImage* image, std::string* why) {
  ResourceImage out;
  out.begin_ = data;
  out.size_ = size;
  if (size > kMaxImageBytes) {
    *why = "image larger than " + std::to_string(kMaxImageBytes) + " bytes";
    return false;
  }
  if (size && (!data || reinterpret_cast<uintptr_t>(data) % 4 != 0)) {
    *why = "image is not DWORD-aligned";
    return false;
  }
  size_t off = 0;
  while (off < size) {
    const std::string at = " at offset " + std::to_string(off);
    if (size - off < 8) {
      *why = "truncated entry" + at;
      return false;
    }
    DWORD data_size = ReadDword(data + off);
    DWORD header_size = ReadDword(data + off + 4);
    if (header_size < 8 + 4 + 4 + kFixedHeaderTail || header_size % 4 != 0 || header_size > size - off) {
      *why = "bad header size " + std::to_string(header_size) + at;
      return false;
    }
    const size_t header_end = off + header_size;
    ResEntry e;
    size_t pos = off + 8;
    if (!ReadName(data, header_end, &pos, &e.type, why) || !ReadName(data, header_end, &pos, &e.name, why)) return false;
    pos = Align4(pos);
    if (pos > header_end || header_end - pos < kFixedHeaderTail) {
      *why = "header too short for its names" + at;
      return false;
    }
    e.data_version = ReadDword(data + pos);
    e.memory_flags = ReadWord(data + pos + 4);
    e.language = ReadWord(data + pos + 6);
    e.version = ReadDword(data + pos + 8);
    e.characteristics = ReadDword(data + pos + 12);
    if (data_size > size - header_end) {
      *why = "data of " + std::to_string(data_size) + " bytes runs past the image" + at;
      return false;
    }
    e.header = data + off;
    e.data = data + header_end;
    e.size = data_size;
    off = Align4(header_end + data_size);
    // The compiler's leading empty entry marks the file format; it is no resource.
    if (e.header == data && e.type.is_ordinal && e.type.ordinal == 0 && data_size == 0) continue;
    if (out.entries_.size() >= kMaxEntries) {
      *why = "more than " + std::to_string(kMaxEntries) + " entries";
      return false;
    }
    out.entries_.push_back(std::move(e));
  }
  *image = std::move(out);
  return true;
}

const ResEntry* ResourceImage::Find(const ResName& type, const ResName& name, DWORD* error) const {
  bool type_seen = false;
  for (const auto& e : entries_) {
    if (!e.type.Matches(type)) continue;
    type_seen = true;
    if (e.name.Matches(name)) return &e;
  }
  *error = type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

const ResEntry* ResourceImage::ByHeader(const void* header) const {
  for (const auto& e : entries_)
    if (e.header == header) return &e;
  return nullptr;
}

bool ResourceImage::String(UINT id, std::u16string_view* text, DWORD* error) const {
  // Block n holds ids (n - 1) * 16 to n * 16 - 1.
  const UINT block = (id >> 4) + 1;
  const ResName type = ResName::Ordinal(kStringType);
  if (block > 0xFFFF) {
    Find(type, ResName::Text(u""), error);  // only the kind of failure is wanted
    return false;
  }
  const ResEntry* e = Find(type, ResName::Ordinal(static_cast<WORD>(block)), error);
  if (!e) return false;
  *text = {};
  size_t pos = 0;
  for (size_t slot = 0; slot < kStringsPerBlock; ++slot) {
    // A block cut short leaves its later slots empty.
    if (e->size - pos < 2) return true;
    size_t chars = ReadWord(e->data + pos);
    pos += 2;
    if (chars > (e->size - pos) / 2) return true;
    if (slot == (id & 15)) {
      *text = std::u16string_view(reinterpret_cast<const char16_t*>(e->data + pos), chars);
      return true;
    }
    pos += 2 * chars;
  }
  return true;
}

}  // namespace sim
