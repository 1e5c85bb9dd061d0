// The radio's words for drivers: request kinds, named states, payload bytes.
#include <cctype>
#include <cstdio>

#include "radio.h"

namespace sim {

namespace {

struct KindEntry {
  RadioRequest kind;
  const char* name;
};

constexpr KindEntry kKindNames[kRadioRequestKinds] = {
    {RadioRequest::Initialize, "initialize"},
    {RadioRequest::Presence, "presence"},
    {RadioRequest::Send, "send"},
    {RadioRequest::Equipment, "equipment"},
    {RadioRequest::Time, "time"},
    {RadioRequest::Roaming, "roaming"},
    {RadioRequest::DevSpecific, "devspecific"},
};

struct NamedValue {
  const char* name;
  DWORD value;
};

constexpr NamedValue kRegistrationNames[] = {{"home", RIL_REGSTAT_HOME},
                                             {"roaming", RIL_REGSTAT_ROAMING},
                                             {"none", RIL_REGSTAT_UNREGISTERED},
                                             {"unregistered", RIL_REGSTAT_UNREGISTERED}};

constexpr NamedValue kEquipmentNames[] = {
    {"full", RIL_EQSTATE_FULL}, {"off", RIL_EQSTATE_MINIMUM}, {"minimum", RIL_EQSTATE_MINIMUM}};

// A 32-bit number, decimal or 0x-hex, the whole text.
std::optional<DWORD> ParseU32(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<DWORD>(value);
}

template <size_t N>
std::optional<DWORD> Lookup(const NamedValue (&table)[N], std::string_view name) {
  for (const auto& entry : table)
    if (name == entry.name) return entry.value;
  return ParseU32(name);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<uint8_t>> Failed(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return std::nullopt;
}

}  // namespace

std::optional<RadioRequest> Radio::KindFromName(std::string_view name) {
  for (const auto& entry : kKindNames)
    if (name == entry.name) return entry.kind;
  return std::nullopt;
}

const char* Radio::KindName(RadioRequest kind) { return kKindNames[static_cast<size_t>(kind)].name; }

std::optional<DWORD> Radio::RegistrationFromName(std::string_view name) { return Lookup(kRegistrationNames, name); }

std::optional<DWORD> Radio::EquipmentFromName(std::string_view name) { return Lookup(kEquipmentNames, name); }

std::optional<std::vector<uint8_t>> Radio::ParseBytes(std::string_view text, std::string* error) {
  std::vector<uint8_t> out;
  if (text.substr(0, 4) == "hex:") {
    text.remove_prefix(4);
    int high = -1;
    for (char c : text) {
      if (c == ' ' || c == '\t') {
        if (high >= 0) return Failed(error, "hex bytes are pairs of digits");
        continue;
      }
      int digit = HexDigit(c);
      if (digit < 0) return Failed(error, std::string("not a hex digit: '") + c + "'");
      if (high < 0) {
        high = digit;
      } else {
        out.push_back(static_cast<uint8_t>(high << 4 | digit));
        high = -1;
      }
      if (out.size() > kMaxPayload) return Failed(error, "too many bytes");
    }
    if (high >= 0) return Failed(error, "hex bytes are pairs of digits");
    return out;
  }
  if (text.substr(0, 4) == "u32:") {
    text.remove_prefix(4);
    while (!text.empty()) {
      size_t start = text.find_first_not_of(" \t,");
      if (start == std::string_view::npos) break;
      text.remove_prefix(start);
      size_t end = text.find_first_of(" \t,");
      std::string_view token = text.substr(0, end);
      auto value = ParseU32(token);
      if (!value) return Failed(error, "not a 32-bit number: " + std::string(token));
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(*value >> (8 * i)));
      if (out.size() > kMaxPayload) return Failed(error, "too many bytes");
      text.remove_prefix(token.size());
    }
    return out;
  }
  return Failed(error, "bytes are hex:... or u32:...");
}

std::string Radio::FormatBytes(const uint8_t* data, size_t size, size_t limit) {
  std::string out;
  const size_t shown = size < limit ? size : limit;
  for (size_t i = 0; i < shown; ++i) {
    if (i && i % 4 == 0) out += ' ';
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
  }
  if (shown < size) out += " ...";
  return out;
}

}  // namespace sim
