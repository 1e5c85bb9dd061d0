#include "myril.h"

#include <oleauto.h>

CMyRil::CMyRil()
    : m_bRadioOn(FALSE),
      m_dRadioOnTime(0),
      m_bRegistered(FALSE),
      m_hRetryThread(NULL),
      m_hProvisionThread(NULL),
      m_bInService(FALSE),
      m_dwLastRetryTick(0),
      m_dwLastRegStatus(0),
      m_pService(NULL),
      m_pMipError(NULL),
      m_pSignalFade(NULL),
      m_bStopping(FALSE) {
  InitializeCriticalSection(&m_csRuns);
  SYSTEMTIME st;
  GetLocalTime(&st);
  // A date the conversion refuses leaves 0: the radio then counts as on since long ago.
  SystemTimeToVariantTime(&st, &m_dRadioOnTime);
}

CMyRil::~CMyRil() {
  Stop();
  DeleteCriticalSection(&m_csRuns);
}

HRESULT CMyRil::Initialize(DWORD dwNotificationClasses) {
  // Under the runs' lock, so that a stop either sees this registration and undoes it, or
  // comes first and this one is refused.
  EnterCriticalSection(&m_csRuns);
  const HRESULT hr = m_bStopping ? E_FAIL : HAL_CRIL_VYX::Initialize(dwNotificationClasses);
  LeaveCriticalSection(&m_csRuns);
  return hr;
}

void CMyRil::Stop() {
  EnterCriticalSection(&m_csRuns);
  m_bStopping = TRUE;
  LeaveCriticalSection(&m_csRuns);
  // Before any member goes: once this returns no callback runs, so none can be handling a
  // registration or a reply on a command destroyed below, nor start another run. Only when
  // registered: the process-wide registration may be another client's.
  if (m_hRil != NULL) Deinitialize();
  // A run waiting for a result would wait out its time-out, and none can come now.
  HAL_CRILCmd* const rgCommands[] = {&m_cmdSendMsg,           &m_cmdSendMsgRetry, &m_cmdGetSystemTime,
                                     &m_cmdGetEquipmentState, &m_cmdGetAKey,      &m_cmdGetRoamingMode};
  for (DWORD i = 0; i < ARRAYSIZE(rgCommands); ++i) rgCommands[i]->Abandon();
  StopRun(&m_hProvisionThread);
  StopRun(&m_hRetryThread);
}

void CMyRil::Restart() {
  EnterCriticalSection(&m_csRuns);
  m_bStopping = FALSE;
  LeaveCriticalSection(&m_csRuns);
}

void CMyRil::EndRun(HANDLE* phRun) {
  HANDLE hRun = NULL;
  EnterCriticalSection(&m_csRuns);
  if (!m_bStopping) {
    hRun = *phRun;
    *phRun = NULL;
  }
  LeaveCriticalSection(&m_csRuns);
  if (hRun != NULL) CloseHandle(hRun);
}

void CMyRil::StopRun(HANDLE* phRun) {
  EnterCriticalSection(&m_csRuns);
  const HANDLE hRun = *phRun;
  *phRun = NULL;
  LeaveCriticalSection(&m_csRuns);
  if (hRun == NULL) return;
  // Bounded: a run that cannot end must not hold the unload for ever. A run told to stop
  // and woken from its wait ends within a step.
  WaitForSingleObject(hRun, kRunStopWaitMs);
  CloseHandle(hRun);
}

void CMyRil::SetHomeOnlyNotice(CRil_GetRoamingMode::PFN_HOMEONLY pfnShow, LPVOID pvContext) {
  m_cmdGetRoamingMode.SetHomeOnlyNotice(pfnShow, pvContext);
}

void CMyRil::SetLinks(CMyService* pService, CNtyMsg_MIP_Error* pMipError, CNtyMsg_Signal_Fade* pSignalFade) {
  m_pService = pService;
  m_pMipError = pMipError;
  m_pSignalFade = pSignalFade;
}
