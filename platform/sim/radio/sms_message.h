// Radio text messages (RILMESSAGE, 2756 bytes) as the handset's SMS layer lays them out:
// a builder for tests and the device program, and a decoder for the radio's trace.
// Neither is part of the service, which reads the same bytes on its own.
//
// Layout (32-bit numbers little-endian): the type at 536; for types 0x20001, 0x20002,
// 0x20008 and 0x20010 the recipient at 560 as UTF-16 ending in a zero character; the
// text's length (in characters) and the text where the type's row says (SmsLayoutOf).
// Text is 8-bit, code page 1252 (the device's ANSI code page), except for 0x20008 whose
// encoding field at 2232 holds 3: then 16-bit big-endian units. Any other type carries
// neither text nor recipient.
//
// Use:
//   RILMESSAGE m = sim::BuildSmsMessage({0x20001, u"5551234", u"Running late"});
//   sim::SmsMessageSpec spec(0x20008, u"555", u"AB", 3);   // encoding 3: 16-bit text
//   spec.length = 5000;                               // a length field past the message's end
//   spec.recipient = sim::SmsRecipient::Unterminated; // no zero character before the end
//   sim::SmsDecoded d = sim::DecodeSmsMessage(m.rgbData, sizeof m.rgbData);
//   d.to, d.text (UTF-16); sim::SmsSummary(d) -> to="5551234" text="Running late"
//
// The decoder reads only inside the bytes it is given (a short buffer reads as zeros past
// its end): a recipient without its terminator ends at the end; a length field past the
// end is cut there; 8-bit text stops at a zero byte and 16-bit text at a zero unit, as
// the service's conversions do. It does not cut to the service's work text of 259.
#pragma once

#include <ril.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr size_t kSmsMessageSize = RILMESSAGE_SIZE;  // 2756
constexpr size_t kSmsTypeAt = 536;
constexpr size_t kSmsRecipientAt = 560;
constexpr size_t kSmsEncodingAt = 2232;  // 0x20008 only
constexpr DWORD kSmsEncoding16Bit = 3;

// Where a type keeps its text; nullopt for a type that carries none.
struct SmsLayout {
  size_t length_at = 0;
  size_t text_at = 0;
  bool has_recipient = false;
};
std::optional<SmsLayout> SmsLayoutOf(DWORD type);

enum class SmsRecipient {
  Terminated,    // the recipient, then a zero character
  Unterminated,  // the recipient's characters repeated from 560 to the message's end, no zero
                 // anywhere there: the length field and text of the type are overwritten
  None,          // nothing written at 560 (zeros): an empty recipient
};

struct SmsMessageSpec {
  SmsMessageSpec() = default;
  SmsMessageSpec(DWORD type_, std::u16string to_, std::u16string text_, DWORD encoding_ = 0)
      : type(type_), to(std::move(to_)), text(std::move(text_)), encoding(encoding_) {}

  DWORD type = 0x20001;
  std::u16string to;    // ignored for a type without a recipient
  std::u16string text;  // 8-bit: each character as its 1252 byte, '?' for one without
  DWORD encoding = 0;   // written at 2232 for 0x20008 only; 3 makes the text 16-bit big-endian
  // The length field as written; by default the characters written. A text that does not
  // fit before the message's end is cut there.
  std::optional<DWORD> length;
  // Exact bytes to put at the text's place instead of text (cut at the message's end).
  std::optional<std::vector<uint8_t>> text_bytes;
  SmsRecipient recipient = SmsRecipient::Terminated;
};

RILMESSAGE BuildSmsMessage(const SmsMessageSpec& spec);
std::vector<uint8_t> BuildSmsBytes(const SmsMessageSpec& spec);  // the same, 2756 bytes

// Characters of text that fit between the type's text place and the message's end.
size_t SmsTextRoom(DWORD type, DWORD encoding = 0);
// Characters of recipient that fit before the type's first other field, its terminator
// included: what a well-formed message can carry.
size_t SmsRecipientRoom(DWORD type);

struct SmsDecoded {
  DWORD type = 0;
  bool has_recipient = false;  // the type carries one
  bool has_text = false;       // the type carries one
  bool sixteen_bit = false;    // 0x20008 with encoding 3
  std::u16string to;
  bool to_terminated = false;  // a zero character ended it inside the message
  DWORD length = 0;            // the length field as stored
  bool length_cut = false;     // the length field reached past the message's end
  std::u16string text;
};

SmsDecoded DecodeSmsMessage(const uint8_t* data, size_t size);

// to="..." text="..." as the trace and the device program print a message: the fields
// the type carries, quoted as a scenario writes text; empty for a type with neither.
std::string SmsSummary(const SmsDecoded& message);

}  // namespace sim
