// SmsRetryRecord: one failed text message as the program that sent it reports it to the
// store control code: identifier, CDMA error class and cause code, then the radio
// message exactly as it was handed to RIL_SendMsg. 2768 bytes, little-endian.
//
// The caller's buffer need not be aligned: readers copy it whole before looking inside.
#pragma once

#include <ril.h>
#include <stddef.h>
#include <windows.h>

struct SmsRetryRecord {
  DWORD dwMsgId;         // the key that every later report names
  DWORD dwErrorClass;    // of the last reported failure
  DWORD dwCauseCode;     // of the last reported failure
  RILMESSAGE rmMessage;  // kept as an opaque blob and sent again unchanged
};

static_assert(sizeof(RILMESSAGE) == 2756, "the radio message is 2756 bytes");
static_assert(offsetof(SmsRetryRecord, dwMsgId) == 0, "identifier at 0");
static_assert(offsetof(SmsRetryRecord, dwErrorClass) == 4, "error class at 4");
static_assert(offsetof(SmsRetryRecord, dwCauseCode) == 8, "cause code at 8");
static_assert(offsetof(SmsRetryRecord, rmMessage) == 12, "radio message at 12");
static_assert(sizeof(SmsRetryRecord) == 2768, "an SmsRetryRecord is 2768 bytes");

// Error classes of CDMA text messaging, and the one cause code the store gives meaning to.
constexpr DWORD kSmsClassNone = 0;
constexpr DWORD kSmsClassReserved = 1;
constexpr DWORD kSmsClassTemporary = 2;
constexpr DWORD kSmsClassPermanent = 3;
constexpr DWORD kSmsCauseOk = 0x8000;  // with class 0: the message went out (a success report)

inline bool IsSmsSuccessReport(DWORD dwErrorClass, DWORD dwCauseCode) {
  return dwErrorClass == kSmsClassNone && dwCauseCode == kSmsCauseOk;
}
