#include "radio/sms_message.h"

#include <algorithm>
#include <cstring>

#include "text/codepage.h"
#include "util/utf.h"

namespace sim {

namespace {

struct LayoutRow {
  DWORD type;
  SmsLayout layout;
  size_t recipient_end;  // the type's first field after the recipient
};

constexpr LayoutRow kLayouts[] = {
    {0x20001, {1132, 1392, true}, 1132}, {0x20002, {1084, 1088, true}, 1084}, {0x20004, {544, 548, false}, 0},
    {0x20008, {2236, 2240, true}, 2232}, {0x20010, {1620, 1624, true}, 1620},
};

const LayoutRow* RowOf(DWORD type) {
  for (const auto& row : kLayouts)
    if (row.type == type) return &row;
  return nullptr;
}

bool SixteenBit(DWORD type, DWORD encoding) { return type == 0x20008 && encoding == kSmsEncoding16Bit; }

void PutU32(uint8_t* m, size_t at, DWORD value) {
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes past the end of a short buffer read as zeros.
uint8_t ByteAt(const uint8_t* data, size_t size, size_t at) { return at < size ? data[at] : 0; }

DWORD U32At(const uint8_t* data, size_t size, size_t at) {
  DWORD value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(ByteAt(data, size, at + i)) << (8 * i);
  return value;
}

}  // namespace

std::optional<SmsLayout> SmsLayoutOf(DWORD type) {
  const LayoutRow* row = RowOf(type);
  if (!row) return std::nullopt;
  return row->layout;
}

size_t SmsTextRoom(DWORD type, DWORD encoding) {
  const LayoutRow* row = RowOf(type);
  if (!row) return 0;
  const size_t bytes = kSmsMessageSize - row->layout.text_at;
  return SixteenBit(type, encoding) ? bytes / 2 : bytes;
}

size_t SmsRecipientRoom(DWORD type) {
  const LayoutRow* row = RowOf(type);
  if (!row || !row->layout.has_recipient) return 0;
  return (row->recipient_end - kSmsRecipientAt) / 2;
}

std::vector<uint8_t> BuildSmsBytes(const SmsMessageSpec& spec) {
  std::vector<uint8_t> out(kSmsMessageSize, 0);
  uint8_t* m = out.data();
  PutU32(m, kSmsTypeAt, spec.type);
  const LayoutRow* row = RowOf(spec.type);
  if (!row) return out;

  if (row->layout.has_recipient) {
    if (spec.recipient == SmsRecipient::Unterminated) {
      // Nonzero units all the way, so the length field and text cannot sneak a zero in.
      const std::u16string fill = spec.to.empty() ? std::u16string(u"5") : spec.to;
      size_t i = 0;
      for (size_t at = kSmsRecipientAt; at + 1 < kSmsMessageSize; at += 2, ++i) {
        char16_t c = fill[i % fill.size()];
        if (c == 0) c = u'5';
        m[at] = static_cast<uint8_t>(c);
        m[at + 1] = static_cast<uint8_t>(c >> 8);
      }
      return out;
    }
    if (spec.recipient == SmsRecipient::Terminated) {
      // The last unit of the message is kept for the terminator.
      const size_t most = (kSmsMessageSize - kSmsRecipientAt) / 2 - 1;
      const size_t n = std::min(spec.to.size(), most);
      for (size_t i = 0; i < n; ++i) {
        m[kSmsRecipientAt + 2 * i] = static_cast<uint8_t>(spec.to[i]);
        m[kSmsRecipientAt + 2 * i + 1] = static_cast<uint8_t>(spec.to[i] >> 8);
      }
    }
  }
  if (spec.type == 0x20008) PutU32(m, kSmsEncodingAt, spec.encoding);

  const size_t at = row->layout.text_at;
  const size_t room_bytes = kSmsMessageSize - at;
  DWORD written = 0;
  if (spec.text_bytes) {
    const size_t n = std::min(spec.text_bytes->size(), room_bytes);
    std::memcpy(m + at, spec.text_bytes->data(), n);
    written = static_cast<DWORD>(SixteenBit(spec.type, spec.encoding) ? n / 2 : n);
  } else if (SixteenBit(spec.type, spec.encoding)) {
    const size_t n = std::min(spec.text.size(), room_bytes / 2);
    for (size_t i = 0; i < n; ++i) {
      m[at + 2 * i] = static_cast<uint8_t>(spec.text[i] >> 8);
      m[at + 2 * i + 1] = static_cast<uint8_t>(spec.text[i]);
    }
    written = static_cast<DWORD>(n);
  } else {
    const size_t n = std::min(spec.text.size(), room_bytes);
    for (size_t i = 0; i < n; ++i) {
      unsigned char byte = '?';
      text::WideToCp1252(spec.text[i], &byte);
      m[at + i] = byte;
    }
    written = static_cast<DWORD>(n);
  }
  PutU32(m, row->layout.length_at, spec.length ? *spec.length : written);
  return out;
}

RILMESSAGE BuildSmsMessage(const SmsMessageSpec& spec) {
  RILMESSAGE message;
  const std::vector<uint8_t> bytes = BuildSmsBytes(spec);
  std::memcpy(message.rgbData, bytes.data(), sizeof message.rgbData);
  return message;
}

SmsDecoded DecodeSmsMessage(const uint8_t* data, size_t size) {
  if (!data) size = 0;
  // Whatever lies past the message is not the message's.
  size = std::min(size, kSmsMessageSize);
  SmsDecoded d;
  d.type = U32At(data, size, kSmsTypeAt);
  const LayoutRow* row = RowOf(d.type);
  if (!row) return d;

  if (row->layout.has_recipient) {
    d.has_recipient = true;
    for (size_t at = kSmsRecipientAt; at + 1 < size; at += 2) {
      const char16_t c = static_cast<char16_t>(data[at] | data[at + 1] << 8);
      if (c == 0) {
        d.to_terminated = true;
        break;
      }
      d.to += c;
    }
  }

  d.has_text = true;
  d.sixteen_bit = SixteenBit(d.type, U32At(data, size, kSmsEncodingAt));
  d.length = U32At(data, size, row->layout.length_at);
  const size_t at = row->layout.text_at;
  const size_t room = at < size ? (d.sixteen_bit ? (size - at) / 2 : size - at) : 0;
  d.length_cut = d.length > room;
  const size_t n = std::min<size_t>(d.length, room);
  for (size_t i = 0; i < n; ++i) {
    char16_t c;
    if (d.sixteen_bit)
      c = static_cast<char16_t>(data[at + 2 * i] << 8 | data[at + 2 * i + 1]);
    else
      c = data[at + i] ? text::Cp1252ToWide(data[at + i]) : 0;
    if (c == 0) break;
    d.text += c;
  }
  return d;
}

std::string SmsSummary(const SmsDecoded& message) {
  std::string out;
  if (message.has_recipient) out += "to=" + Quoted(message.to);
  if (message.has_text) out += std::string(out.empty() ? "" : " ") + "text=" + Quoted(message.text);
  return out;
}

}  // namespace sim
