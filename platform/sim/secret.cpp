#include "secret.h"

#include <cstdio>

#include "radio/radio.h"
#include "registry/reg_key.h"
#include "util/utf.h"

namespace sim {

namespace {

// Below HKEY_LOCAL_MACHINE: the service's copy, and the ESN the provisioning sibling answers.
constexpr std::u16string_view kIdentityKey[] = {u"Software", u"VYX", u"NV_Item"};
constexpr std::u16string_view kSiblingKey[] = {u"Software", u"Kestrane"};
struct SecretKey {
  const std::u16string_view* parts;
  size_t count;
};
constexpr SecretKey kSecretKeys[] = {{kIdentityKey, std::size(kIdentityKey)}, {kSiblingKey, std::size(kSiblingKey)}};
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

bool IsSecretValue(std::u16string_view key_path, std::u16string_view /*value_name: every value is*/) {
  RegPath path;
  std::string why;
  if (!ParseRegPath(key_path, &path, &why) || path.root != RegKey::kMachine) return false;
  for (const SecretKey& key : kSecretKeys) {
    if (path.parts.size() < key.count) continue;
    size_t i = 0;
    while (i < key.count && EqualsNoCase(path.parts[i], key.parts[i])) ++i;
    if (i == key.count) return true;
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
