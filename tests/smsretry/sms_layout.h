// Radio messages laid out by hand for the passes' tests: the type, the recipient and the
// text at the places each type keeps them.
#pragma once

#include <ril.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace passtest {

constexpr DWORD kTypeAt = 536;
constexpr DWORD kRecipientAt = 560;
constexpr DWORD kEncodingAt = 2232;

struct TextPlace {
  DWORD type;
  DWORD length_at;
  DWORD text_at;
};
constexpr TextPlace kPlaces[] = {
    {0x20001, 1132, 1392}, {0x20002, 1084, 1088}, {0x20004, 544, 548}, {0x20008, 2236, 2240}, {0x20010, 1620, 1624},
};

inline void Put32(RILMESSAGE* m, DWORD at, DWORD v) {
  for (int i = 0; i < 4; ++i) m->rgbData[at + i] = static_cast<BYTE>(v >> (8 * i));
}
// The recipient as the device's UTF-16, with its terminator.
inline void PutRecipient(RILMESSAGE* m, const std::u16string& to) {
  std::memcpy(m->rgbData + kRecipientAt, to.c_str(), (to.size() + 1) * 2);
}

// A message of the type with its 8-bit text (its length field the text's length unless
// given) and, for types that carry one, the recipient.
inline RILMESSAGE Sms(DWORD type, const std::u16string& to, const std::string& text, DWORD length = 0xFFFFFFFF) {
  RILMESSAGE m;
  std::memset(&m, 0, sizeof m);
  Put32(&m, kTypeAt, type);
  if (!to.empty()) PutRecipient(&m, to);
  for (const TextPlace& p : kPlaces) {
    if (p.type != type) continue;
    Put32(&m, p.length_at, length != 0xFFFFFFFF ? length : static_cast<DWORD>(text.size()));
    std::memcpy(m.rgbData + p.text_at, text.data(), text.size());
  }
  return m;
}

}  // namespace passtest
