// HAL_CRIL_VYX: the radio client with the decoding of the radio maker's device-specific
// notifications (class 0x80000000) into handlers of their own.
//
// How to use it: derive from it as from HAL_CRIL and override the handlers needed. A code
// reaches its handler only with data of at least its minimum size; a value handler gets
// the first 32-bit value and the size, a data handler the data and the size. Codes not
// listed here are ignored. What the codes stand for is the maker's: the handlers carry
// their codes' numbers, and a meaning only where the service acts on it.
#pragma once

#include <windows.h>

#include "hal_ril.h"

class HAL_CRIL_VYX : public HAL_CRIL {
 public:
  static constexpr DWORD kNotify07D1 = 0x800007D1;
  static constexpr DWORD kNotify07D2 = 0x800007D2;
  static constexpr DWORD kNotify07D3 = 0x800007D3;
  static constexpr DWORD kNotify07D4 = 0x800007D4;
  static constexpr DWORD kNotify07E1 = 0x800007E1;  // the same handler as 0x800007D4, larger
  static constexpr DWORD kNotify07D5 = 0x800007D5;
  static constexpr DWORD kNotify07D6 = 0x800007D6;
  static constexpr DWORD kNotify07E2 = 0x800007E2;
  static constexpr DWORD kNotify07D9 = 0x800007D9;
  static constexpr DWORD kNotifyMipError = 0x800007E4;    // a Mobile-IP data call failed
  static constexpr DWORD kNotifySignalFade = 0x800007E5;  // a call was lost as the signal faded

  virtual void OnDevSpecific(DWORD dwCode, const void* lpData, DWORD cbData);

  virtual void On07D1(DWORD dwValue, DWORD cbData);             // 4 bytes at least
  virtual void On07D2(DWORD dwValue, DWORD cbData);             // 4
  virtual void On07D3(DWORD dwValue, DWORD cbData);             // 4
  virtual void On07D4(const void* lpData, DWORD cbData);        // 516 for 0x800007D4, 520 for 0x800007E1
  virtual void On07D5(DWORD dwValue, DWORD cbData);             // 4
  virtual void On07D6(DWORD dwValue, DWORD cbData);             // 4
  virtual void On07E2(const void* lpData, DWORD cbData);        // 552
  virtual void On07D9(DWORD dwValue, DWORD cbData);             // 4
  virtual void OnMipError(const void* lpData, DWORD cbData);    // 8: the second value is the error code
  virtual void OnSignalFade(const void* lpData, DWORD cbData);  // 4: the first value is the reason

  struct DEVSPECIFIC;  // one row of the decoding table
};
