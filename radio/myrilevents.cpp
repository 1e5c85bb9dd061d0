// The phone event logic: registration, equipment state, radio presence and the maker's
// notifications, all on the layer's callback thread. Nothing here waits for the radio:
// commands go out with time-out 0 and lengthy work goes to threads of its own.
#include <windows.h>
// after windows.h, which declares the types it builds on
#include <oleauto.h>

#include "myril.h"
#include "myservice.h"
#include "ntymsg_mip_error.h"
#include "ntymsg_signal_fade.h"
#include "regkey.h"
#include "settings.h"

namespace {

constexpr DWORD kRegUnregistered = 1;
constexpr DWORD kRegHome = 2;
constexpr DWORD kRegRoaming = 5;

constexpr DWORD kPhoneStatusUnregistered = 1;
constexpr DWORD kPhoneStatus07D2 = 2;
constexpr DWORD kPhoneStatus07D9On = 3;
constexpr DWORD kPhoneStatus07D9Off = 0;

constexpr DWORD kEquipmentBytes = 3 * sizeof(DWORD);  // size, mask, state
constexpr DWORD kPresent = 1;

// The local time as an automation date; FALSE when the clock's date cannot be converted.
BOOL LocalNow(double* pdNow) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return SystemTimeToVariantTime(&st, pdNow) != 0;
}

}  // namespace

// Read at each registration, so that the user's switch counts from the next one on.
BOOL CMyRil::IsSyncSystemTimeOn() {
  CRegKey key;
  if (key.Open(kszRegUserKey, HKEY_CURRENT_USER) != ERROR_SUCCESS) return FALSE;
  DWORD dwSync = 0;
  return key.QueryDword(kszRegSyncSystemTime, &dwSync) && dwSync != 0;
}

void CMyRil::OnRegStatusChanged(DWORD dwStatus, DWORD /*cbData*/) {
  if (dwStatus == m_dwLastRegStatus) return;
  const BOOL bRegistered = dwStatus == kRegHome || dwStatus == kRegRoaming;
  if (!bRegistered) {
    m_bRegistered = FALSE;
    m_bInService = FALSE;
  }
  m_dwLastRegStatus = dwStatus;
  if (bRegistered) {
    m_bInService = TRUE;
    if (IsSyncSystemTimeOn()) m_cmdGetSystemTime.Execute(0);
    m_bRegistered = TRUE;
    const DWORD dwInterval_ms = m_pService != NULL ? m_pService->GetSMSRetryInterval() : 0;
    const DWORD dwTick = GetTickCount();
    // Unsigned difference: a tick count that wrapped since the last pass still measures right.
    if (m_hRetryThread == NULL && dwTick - m_dwLastRetryTick >= dwInterval_ms) {
      m_dwLastRetryTick = dwTick;
      StartRetryPass();
    }
  }
  if (m_bRadioOn && dwStatus == kRegUnregistered && m_pService != NULL) {
    double dNow = 0;
    if (LocalNow(&dNow) && IsRadioSettled(dNow - m_dRadioOnTime)) m_pService->SetStatus(kPhoneStatusUnregistered);
  }
}

void CMyRil::OnEquipmentStateChanged(const void* lpData, DWORD cbData) {
  if (lpData == NULL || cbData < kEquipmentBytes) return;
  if ((RilValue(lpData, 1) & RIL_PARAM_EQUIPMENTSTATE_EQSTATE) == 0) return;
  if (RilValue(lpData, 2) != RIL_EQSTATE_FULL) {
    m_bRadioOn = FALSE;
    m_bInService = FALSE;
    return;
  }
  m_bRadioOn = TRUE;
  double dNow = 0;
  // A date the conversion refuses keeps the last one.
  if (LocalNow(&dNow)) m_dRadioOnTime = dNow;
  // Every full-functionality report, not only the first after the radio was off.
  if (m_hProvisionThread == NULL) StartProvisioning();
}

void CMyRil::OnRadioPresenceChanged(DWORD dwPresence, DWORD /*cbData*/) {
  if (dwPresence == kPresent) return;
  m_bRadioOn = FALSE;
  m_bInService = FALSE;
}

void CMyRil::On07D2(DWORD /*dwValue*/, DWORD /*cbData*/) {
  if (m_pService != NULL) m_pService->SetStatus(kPhoneStatus07D2);
}

void CMyRil::On07D9(DWORD dwValue, DWORD /*cbData*/) {
  if (m_pService != NULL) m_pService->SetStatus(dwValue == 1 ? kPhoneStatus07D9On : kPhoneStatus07D9Off);
}

// The notice records a configured code even when HiddenMIPError keeps it from showing,
// and even before its set-up: the code is a fact about the radio for other components,
// and with HiddenMIPError set the set-up never runs at all. Shown only once set up: an
// event of the start-up describes a moment already past, and is dropped.
void CMyRil::OnMipError(const void* lpData, DWORD /*cbData*/) {
  if (m_pMipError == NULL) return;
  BOOL bShow = m_pService == NULL || m_pService->GetHiddenMIPError() == 0;
  const DWORD dwError = RilValue(lpData, 1);
  if (bShow && !m_pMipError->IsSetUp()) {
    bShow = FALSE;
    if (m_pService != NULL)
      m_pService->GetLog()->Printf(TEXT("CMyRil::OnMipError(), notice not set up, dwCode=0x%x, dwError=%d."),
                                   kNotifyMipError, static_cast<int>(dwError));
  }
  m_pMipError->Show(bShow, dwError);
}

void CMyRil::OnSignalFade(const void* lpData, DWORD /*cbData*/) {
  if (m_pSignalFade == NULL || m_pService == NULL || m_pService->GetShowSignalFade() == 0) return;
  const DWORD dwReason = RilValue(lpData, 0);
  if (!m_pSignalFade->IsSetUp()) {
    m_pService->GetLog()->Printf(TEXT("CMyRil::OnSignalFade(), notice not set up, dwCode=0x%x, dwReason=%d."),
                                 kNotifySignalFade, static_cast<int>(dwReason));
    return;
  }
  m_pSignalFade->Show(dwReason);
}

// ---------------------------------------------------------------- the runs' threads

// Suspended until the handle is in its member: a run that ends at once clears the member
// itself, and storing the handle after that would leave a closed handle behind, blocking
// every later run.
void CMyRil::StartRetryPass() {
  if (IsStopping()) return;
  const HANDLE hThread = CreateThread(NULL, 0, RetryPassThread, this, CREATE_SUSPENDED, NULL);
  if (hThread == NULL) return;
  m_hRetryThread = hThread;
  ResumeThread(hThread);
}

void CMyRil::StartProvisioning() {
  if (IsStopping()) return;
  const HANDLE hThread = CreateThread(NULL, 0, ProvisionThread, this, CREATE_SUSPENDED, NULL);
  if (hThread == NULL) return;
  m_hProvisionThread = hThread;
  ResumeThread(hThread);
}

DWORD WINAPI CMyRil::ProvisionThread(LPVOID pvRil) {
  static_cast<CMyRil*>(pvRil)->RunProvisioning();
  return 0;
}
