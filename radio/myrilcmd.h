// The radio client's own command kinds: network time (which sets the clock), roaming mode
// (which decides the home-only notice), the authentication key, and the equipment state
// handed to the client's handler.
//
// How to use them: as every HAL_CRILCmd (Execute with a time-out); CRIL_GetAKey through
// Issue, which builds its request record. Their successful replies act on the callback
// thread: the clock setting sleeps a second there.
#pragma once

#include <windows.h>

#include "hal_rilcmd.h"

// Network time. A reply of at least 16 bytes is a SYSTEMTIME (UTC): the clock is set to it
// with its milliseconds cleared and, a second later, set again to that time plus the time
// the second took (by the tick count), so that it keeps the network's time to the second.
class CRil_GetSystemTime : public HAL_CRILCmd {
 public:
  static constexpr DWORD kSecondSetDelayMs = 1000;
  static constexpr ULONGLONG kFileTimeUnitsPerMs = 10000;  // of 100 ns

  virtual void OnOK(const void* lpData, DWORD cbData);
  virtual HRESULT Execute(DWORD dwTimeout);
};

// Roaming mode: two 32-bit values (a, b). a = 1 with b neither 1 nor 2 means the phone may
// use its home system only: the home-only notice is to be raised. The notice is connected
// with SetHomeOnlyNotice; without one the decision is taken and nothing is shown.
class CRil_GetRoamingMode : public HAL_CRILCmd {
 public:
  typedef void (*PFN_HOMEONLY)(LPVOID pvContext);
  static constexpr DWORD kHomeOnlyFirst = 1;

  CRil_GetRoamingMode();
  virtual void OnOK(const void* lpData, DWORD cbData);
  virtual HRESULT Execute(DWORD dwTimeout);

  // Set once at start-up, before the radio client registers (read on the callback thread).
  void SetHomeOnlyNotice(PFN_HOMEONLY pfnShow, LPVOID pvContext);
  // The decision for one reply; true when the notice is to be raised.
  static bool IsHomeOnly(const void* lpData, DWORD cbData);

 private:
  PFN_HOMEONLY m_pfnHomeOnly;
  LPVOID m_pvHomeOnly;
};

// The authentication key with its checksum: device-specific request 3046 with argument 1.
// The reply is a 32-bit byte count followed by that many bytes of narrow text.
class CRIL_GetAKey : public HAL_CRIL_DevSpecific {
 public:
  static constexpr DWORD kRequestAKey = 3046;
  static constexpr DWORD kArgumentAKey = 1;
  static constexpr DWORD kMaxKeyBytes = 512;
  static constexpr DWORD kKeyChars = kMaxKeyBytes + 1;  // with the terminator

  virtual HRESULT Issue(DWORD dwTimeout);
  virtual const BYTE* GetData();
  virtual DWORD GetDataSize();

  // The kept reply's key as wide text (code page CP_ACP): the bytes after the count, as
  // many as it says but at most 512 and no more than came, ending at a NUL. FALSE, with
  // an empty text, when no reply of 4 bytes or more is kept or pszKey is too small
  // (kKeyChars always suffices).
  BOOL GetKeyText(LPWSTR pszKey, DWORD cchKey);
};

// The equipment state, whose successful reply goes to the process-wide client's
// OnEquipmentStateChanged like a notification of it.
class CRil_GetEquipmentState : public HAL_CRIL_GetEquipmentState {
 public:
  virtual void OnState(const void* pData);
};
