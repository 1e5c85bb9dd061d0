// The standard compiled-resource format (.res), as llvm-rc writes it and a module
// carries it: a sequence of entries, each a header (data size, header size, type and
// name as an ordinal or a string, data version, memory flags, language, version,
// characteristics, DWORD-aligned) followed by its data, DWORD-aligned.
//
// Models: lookup by type and name the way FindResourceW does it (an ordinal, "#123" for
// an ordinal, or a name compared without case), the string tables' blocks of 16 counted
// strings, and the headers' addresses as the handles (HRSRC) that name one entry.
// Leaves out: choosing among languages (the first entry of a type and name wins).
//
// How to use it:
//  1) Parse() an image kept DWORD-aligned in memory (a module's, or a .res file read in).
//  2) Find() an entry, or String() a string id. Entries point into the image: keep the
//     image's bytes alive as long as the entries are used.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A resource type or name: an ordinal, or a string (stored upper-cased by the compiler).
struct ResName {
  bool is_ordinal = true;
  WORD ordinal = 0;
  std::u16string text;

  static ResName Ordinal(WORD id) { return ResName{true, id, {}}; }
  static ResName Text(std::u16string name) { return ResName{false, 0, std::move(name)}; }
  // The platform's spelling in a call: MAKEINTRESOURCE(n), "#n", or a name. False when
  // a string name runs past the bound without its terminator.
  static bool FromApi(LPCWSTR name, ResName* out);
  bool Matches(const ResName& other) const;
  // "#102" or the name, for trace lines.
  std::string Describe() const;
};

struct ResEntry {
  ResName type;
  ResName name;
  DWORD data_version = 0;
  WORD memory_flags = 0;
  WORD language = 0;
  DWORD version = 0;
  DWORD characteristics = 0;
  const uint8_t* header = nullptr;  // where the entry begins: what an HRSRC names
  const uint8_t* data = nullptr;
  DWORD size = 0;
};

class ResourceImage {
 public:
  static constexpr size_t kMaxEntries = 4096;
  static constexpr size_t kMaxNameChars = 256;  // a type or name string, without its terminator
  static constexpr size_t kMaxImageBytes = 64u << 20;

  // Takes the whole image or nothing: false, with the first fault in *why, when any
  // entry is malformed. The leading empty entry of a .res file is skipped.
  static bool Parse(const uint8_t* data, size_t size, ResourceImage* image, std::string* why);

  const std::vector<ResEntry>& entries() const { return entries_; }
  const uint8_t* begin() const { return begin_; }
  size_t size() const { return size_; }

  // The first entry of that type and name, or null with ERROR_RESOURCE_TYPE_NOT_FOUND
  // (no entry of the type at all) or ERROR_RESOURCE_NAME_NOT_FOUND in *error.
  const ResEntry* Find(const ResName& type, const ResName& name, DWORD* error) const;
  // The entry whose header is at that address, or null.
  const ResEntry* ByHeader(const void* header) const;
  // String id's text, a view into its block (not terminated). False with *error as for
  // Find() when its block is absent; an empty slot gives true and an empty view.
  bool String(UINT id, std::u16string_view* text, DWORD* error) const;

 private:
  const uint8_t* begin_ = nullptr;
  size_t size_ = 0;
  std::vector<ResEntry> entries_;
};

// Little-endian reads that need no alignment.
inline WORD ReadWord(const uint8_t* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD ReadDword(const uint8_t* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

}  // namespace sim
