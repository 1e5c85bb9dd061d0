// The record the SMS program hands the store control code, as the device program lays it
// out: identifier, error class, cause code (32 bits each, least significant byte first),
// then the 2756-byte radio message.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "radio/sms_message.h"

namespace scenario {

constexpr size_t kSmsRetryRecordSize = 12 + sim::kSmsMessageSize;  // 2768

// An 8-bit message carries its text in code page 1252, each character 1252 lacks as "?":
// a note line naming them, or empty when the text is 16-bit or 1252 holds all of it. The
// type a script names stays the type sent, so the text is never widened on its own.
std::string Cp1252Note(const sim::SmsMessageSpec& message);

std::vector<uint8_t> SmsRetryRecordBytes(DWORD id, DWORD error_class, DWORD cause, const sim::SmsMessageSpec& message);

}  // namespace scenario
