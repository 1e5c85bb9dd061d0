// The record the SMS program hands the store control code, as the device program lays it
// out: identifier, error class, cause code (32 bits each, least significant byte first),
// then the 2756-byte radio message.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "radio/sms_message.h"

namespace scenario {

constexpr size_t kSmsRetryRecordSize = 12 + sim::kSmsMessageSize;  // 2768

std::vector<uint8_t> SmsRetryRecordBytes(DWORD id, DWORD error_class, DWORD cause, const sim::SmsMessageSpec& message);

}  // namespace scenario
