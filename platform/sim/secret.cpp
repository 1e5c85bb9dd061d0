#include "secret.h"

#include <cstdio>

#include "radio/radio.h"
#include "registry/reg_key.h"
#include "util/utf.h"

namespace sim {

namespace {

// A key and, below it, every key and value; or one value of one key.
struct SecretPlace {
  std::u16string_view parts[3];
  std::u16string_view value;  // empty: every value, also of the keys below
};
constexpr SecretPlace kSecretPlaces[] = {
    {{u"Software", u"VYX", u"NV_Item"}, u""},
    {{u"Software", u"Kestrane", u""}, u"ESN"},
};
constexpr unsigned kDigestBits = 12;

// The finaliser of SplitMix64: every input bit moves about half the output bits, so
// the 12 bits kept are as good as any 12.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

bool IsSecretValue(std::u16string_view key_path, std::u16string_view value_name) {
  RegPath path;
  std::string why;
  if (!ParseRegPath(key_path, &path, &why) || path.root != RegKey::kMachine) return false;
  for (const SecretPlace& place : kSecretPlaces) {
    size_t depth = 0;
    while (depth < std::size(place.parts) && !place.parts[depth].empty()) ++depth;
    if (path.parts.size() < depth || (!place.value.empty() && path.parts.size() != depth)) continue;
    bool match = place.value.empty() || EqualsNoCase(value_name, place.value);
    for (size_t i = 0; i < depth && match; ++i) match = EqualsNoCase(path.parts[i], place.parts[i]);
    if (match) return true;
  }
  return false;
}

bool IsSecretReply(DWORD code) { return code == kDevSpecificAKey; }

std::string Redacted(const uint8_t* data, size_t size) {
  uint64_t h = Mix(size + 0x9E3779B97F4A7C15ull);
  for (size_t i = 0; i < size; ++i) h = Mix(h ^ data[i]);
  char buf[64];
  std::snprintf(buf, sizeof buf, "<secret %zu byte%s #%03x>", size, size == 1 ? "" : "s",
                static_cast<unsigned>(h >> (64 - kDigestBits)));
  return buf;
}

std::string RedactedValue(DWORD type, const uint8_t* data, size_t size) {
  if (type == REG_SZ || type == REG_EXPAND_SZ)
    while (size >= 2 && data[size - 1] == 0 && data[size - 2] == 0) size -= 2;
  return Redacted(data, size);
}

}  // namespace sim
