#include "myservice.h"

#include <kfuncs.h>
#include <stddef.h>
#include <string.h>

#include "bb_notification.h"
#include "myril.h"
#include "ntymsg_home_only.h"
#include "ntymsg_mip_error.h"
#include "ntymsg_signal_fade.h"
#include "ntymsg_sms_unablesend.h"
#include "ntymsg_sms_useroption.h"
#include "regkey.h"
#include "smsretry.h"
#include "smsretryrecord.h"

namespace {

// A client's buffer need not be aligned: its words are read and written a byte at a time.
DWORD ReadDword(const BYTE* pb) {
  return static_cast<DWORD>(pb[0]) | (static_cast<DWORD>(pb[1]) << 8) | (static_cast<DWORD>(pb[2]) << 16) |
         (static_cast<DWORD>(pb[3]) << 24);
}

void WriteDword(BYTE* pb, DWORD dwValue) {
  for (int i = 0; i < 4; ++i) pb[i] = static_cast<BYTE>(dwValue >> (8 * i));
}

BOOL InvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

#define TALVORIN_SETTING_ROW(name, dflt, meaning) {kszReg##name, &CMyService::m_dw##name},
const CMyService::SETTING CMyService::s_rgSettings[kSettings] = {TALVORIN_SETTINGS(TALVORIN_SETTING_ROW)};
#undef TALVORIN_SETTING_ROW

// The members follow the table's order, so the defaults can come from it.
#define TALVORIN_SETTING_DEFAULT(name, dflt, meaning) m_dw##name(dflt),

CMyService::CMyService()
    : HAL_CServiceWnd(TEXT("Talvorin")),
      TALVORIN_SETTINGS(TALVORIN_SETTING_DEFAULT)
      m_hSendFailThread(NULL),
      m_hSendFailEvent(NULL),
      m_hUnableSendThread(NULL),
      m_hUnableSendEvent(NULL),
      m_dwResendMsgId(0),
      m_hNoticesReady(NULL),
      m_pRil(NULL),
      m_pRetry(NULL),
      m_pUserOption(NULL),
      m_pUnableSend(NULL),
      m_pMipError(NULL),
      m_pSignalFade(NULL),
      m_pHomeOnly(NULL) {
  m_dwInitDelay = kInitDelayMs;
  memset(m_rgContexts, 0, sizeof(m_rgContexts));
  memset(m_rgdwStatus, 0, sizeof(m_rgdwStatus));
  InitializeCriticalSection(&m_csContexts);
  InitializeCriticalSection(&m_csWorkers);
}
#undef TALVORIN_SETTING_DEFAULT

CMyService::~CMyService() {
  // Without a Deinit before, the workers and the initialisation thread may still run this
  // object's code.
  RequestStop();
  EndWorkers();
  EndLoop();
  if (m_hSendFailEvent != NULL) CloseHandle(m_hSendFailEvent);
  if (m_hUnableSendEvent != NULL) CloseHandle(m_hUnableSendEvent);
  if (m_hNoticesReady != NULL) CloseHandle(m_hNoticesReady);
  DeleteCriticalSection(&m_csWorkers);
  DeleteCriticalSection(&m_csContexts);
}

void CMyService::SetLinks(CMyRil* pRil, CSmsRetry* pRetry, CNtyMsg_SMS_UserOption* pUserOption,
                          CNtyMsg_SMS_UnableSend* pUnableSend, CNtyMsg_MIP_Error* pMipError,
                          CNtyMsg_Signal_Fade* pSignalFade, CNtyMsg_Home_Only* pHomeOnly) {
  m_pRil = pRil;
  m_pRetry = pRetry;
  m_pUserOption = pUserOption;
  m_pUnableSend = pUnableSend;
  m_pMipError = pMipError;
  m_pSignalFade = pSignalFade;
  m_pHomeOnly = pHomeOnly;
}

BOOL CMyService::WaitForSystem() {
  int i = 1;
  while (!IsAPIReady(SH_SERVICES)) {
    if (!Pause(kReadyCheckIntervalMs)) return FALSE;
    if (++i > kReadyChecks) break;  // start up without them rather than never
  }
  // Set by another component of the device, never by this service; only a stop ends the
  // wait otherwise.
  const HANDLE hAwake = CreateEventW(NULL, TRUE, FALSE, TEXT("All_Awake"));
  if (hAwake != NULL) {
    const HANDLE rghWait[2] = {hAwake, GetStopEvent()};
    const DWORD dwWait = WaitForMultipleObjects(rghWait[1] != NULL ? 2 : 1, rghWait, FALSE, INFINITE);
    CloseHandle(hAwake);
    if (dwWait != WAIT_OBJECT_0) return FALSE;
  }
  return !IsStopping();
}

// The start-up after the radio registration, in its order. Each may take long (the identity copy
// waits for the radio) or make something the stop must undo, so the stop is looked at
// before every one of them.
const CMyService::PFN_STEP CMyService::s_rgStartSteps[] = {
    &CMyService::ReadSettings,     &CMyService::CopyIdentity,     &CMyService::OpenStore,
    &CMyService::SetupHomeOnly,    &CMyService::AskEquipment,     &CMyService::CreateEvents,
    &CMyService::StartWorkers,     &CMyService::SetupUserOption,  &CMyService::SetupUnableSend,
    &CMyService::SetupMipError,    &CMyService::SetupSignalFade,  &CMyService::OpenNoticesGate,
};

DWORD CMyService::v_InitThread() {
  if (m_pRil != NULL) m_pRil->Restart();
  if (!WaitForSystem()) return 0;
  if (!HAL_CServiceEx::v_InitThread()) return 0;
  if (Create(NULL, NULL) == NULL) return 0;

  const HRESULT hrRadio = IsStopping() ? E_FAIL : m_pRil != NULL ? m_pRil->Initialize(kRadioClasses) : E_FAIL;
  if (hrRadio != 0 || IsStopping()) {
    // The window stays while the service is loaded; only this thread may destroy it, so it
    // waits here for the stop, serving nothing.
    if (GetStopEvent() != NULL) WaitForSingleObject(GetStopEvent(), INFINITE);
    Destroy();
    return 0;
  }

  for (DWORD i = 0; i < ARRAYSIZE(s_rgStartSteps); ++i) {
    // Once the stop has begun nothing more is made or written: only undone.
    if (IsStopping()) {
      Destroy();
      return 0;
    }
    (this->*s_rgStartSteps[i])();
  }

  MsgLoop();
  // Only the thread that made the window can destroy it.
  Destroy();
  return 1;
}

void CMyService::CopyIdentity() {
  if (m_dwEnableWriteNVReg != 0) m_pRil->CopyNvItems();
}

void CMyService::OpenStore() {
  if (m_pRetry == NULL) return;
  m_pRetry->SetStopEvent(GetStopEvent());
  m_pRetry->OpenStore();
}

void CMyService::SetupHomeOnly() {
  if (m_dwShowHomeOnly != 0 && m_pHomeOnly != NULL) m_pHomeOnly->Setup();
}

void CMyService::AskEquipment() { m_pRil->m_cmdGetEquipmentState.Execute(0); }

void CMyService::CreateEvents() {
  // Both events before either worker: the first worker signals the second's event.
  if (m_hSendFailEvent == NULL) m_hSendFailEvent = CreateEventW(NULL, FALSE, FALSE, TEXT("SMSRetry_Send_Fail_Event"));
  if (m_hUnableSendEvent == NULL)
    m_hUnableSendEvent = CreateEventW(NULL, FALSE, FALSE, TEXT("SMSRetry_Unable_Send_Event"));
  // Closed again for this start: its workers wait at it until the notices are set up.
  if (m_hNoticesReady == NULL) {
    m_hNoticesReady = CreateEventW(NULL, TRUE, FALSE, NULL);
  } else {
    ResetEvent(m_hNoticesReady);
  }
}

void CMyService::StartWorkers() {
  // The stop looked at under the lock with which the stop takes the workers to end: it
  // finds every worker made before, and none is made after.
  EnterCriticalSection(&m_csWorkers);
  if (!IsStopping()) {
    if (m_hSendFailThread == NULL) m_hSendFailThread = CreateThread(NULL, 0, SendFailThreadProc, this, 0, NULL);
    if (m_hUnableSendThread == NULL) m_hUnableSendThread = CreateThread(NULL, 0, UnableSendThreadProc, this, 0, NULL);
  }
  LeaveCriticalSection(&m_csWorkers);
}

void CMyService::SetupUserOption() {
  if (m_pUserOption != NULL) m_pUserOption->Setup();
}

void CMyService::SetupUnableSend() {
  if (m_pUnableSend != NULL) m_pUnableSend->Setup();
}

void CMyService::SetupMipError() {
  if (m_dwHiddenMIPError == 0 && m_pMipError != NULL) m_pMipError->Setup();
}

void CMyService::SetupSignalFade() {
  if (m_dwShowSignalFade != 0 && m_pSignalFade != NULL) m_pSignalFade->Setup();
}

void CMyService::OpenNoticesGate() {
  if (m_hNoticesReady != NULL) SetEvent(m_hNoticesReady);
}

BOOL CMyService::Deinit(DWORD dwData) {
  // The stop event first: it ends the workers' waits, a pass's wait for the user and the
  // initialisation thread's waits. Then the radio client, which wakes whatever waits for
  // the radio (a resend, the identity copy) and ends its runs. Then the workers, while the
  // initialisation thread still serves the windows a pass may be using; then the window.
  RequestStop();
  if (m_pRil != NULL) m_pRil->Stop();
  EndWorkers();
  return HAL_CServiceWnd::Deinit(dwData);
}

void CMyService::EndWorkers() {
  EnterCriticalSection(&m_csWorkers);
  HANDLE hSendFailThread = m_hSendFailThread;
  HANDLE hUnableSendThread = m_hUnableSendThread;
  m_hSendFailThread = NULL;
  m_hUnableSendThread = NULL;
  LeaveCriticalSection(&m_csWorkers);
  // Waited for without the lock: the start-up, which may be about to look for them, must
  // not be held behind a worker's end.
  EndWorker(&hSendFailThread);
  EndWorker(&hUnableSendThread);
}

void CMyService::EndWorker(HANDLE* phThread) {
  const HANDLE hThread = *phThread;
  if (hThread == NULL) return;
  if (WaitForSingleObject(hThread, kWorkerStopWaitMs) == WAIT_TIMEOUT) {
    // Stuck where no stop reaches; the host must not hang on it, nor the library be
    // unloaded under it.
    m_log.Printf(TEXT("CMyService::Deinit(), TerminateThread(), hThread=0x%x."),
                 static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(hThread)));
    TerminateThread(hThread, 0);
  }
  CloseHandle(hThread);
  *phThread = NULL;
}

DWORD WINAPI CMyService::SendFailThreadProc(LPVOID pvService) {
  static_cast<CMyService*>(pvService)->v_SendFailThread();
  return 0;
}

DWORD WINAPI CMyService::UnableSendThreadProc(LPVOID pvService) {
  static_cast<CMyService*>(pvService)->v_UnableSendThread();
  return 0;
}

BOOL CMyService::WaitForWork(HANDLE hEvent) {
  const HANDLE rghWait[2] = {hEvent, GetStopEvent()};
  const DWORD dwWait = WaitForMultipleObjects(rghWait[1] != NULL ? 2 : 1, rghWait, FALSE, INFINITE);
  return dwWait == WAIT_OBJECT_0 && !IsStopping();
}

BOOL CMyService::WaitForNotices() {
  if (m_hNoticesReady == NULL) return !IsStopping();
  const HANDLE rghWait[2] = {m_hNoticesReady, GetStopEvent()};
  const DWORD dwWait = WaitForMultipleObjects(rghWait[1] != NULL ? 2 : 1, rghWait, FALSE, INFINITE);
  return dwWait == WAIT_OBJECT_0 && !IsStopping();
}

void CMyService::v_SendFailThread() {
  // Its event may have been signalled before the notices a pass shows were set up (other
  // programs signal it too): it is left signalled until they are.
  if (!WaitForNotices()) return;
  while (WaitForWork(m_hSendFailEvent)) {
    if (m_pRetry != NULL) m_pRetry->RunSendFailPass();
    SetEvent(m_hUnableSendEvent);
  }
}

void CMyService::v_UnableSendThread() {
  if (!WaitForNotices()) return;
  while (WaitForWork(m_hUnableSendEvent)) {
    if (m_pRetry != NULL) m_pRetry->RunUnableSendPass();
  }
}

BOOL CMyService::Destroy() {
  BB_CNotificationCallBack::DestroySink();
  return HAL_CServiceWnd::Destroy();
}

DWORD_PTR CMyService::Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode) {
  m_log.Printf(TEXT("HAL_CService::Open(), dwData=0x%x, dwAccess=0x%x, dwShareMode=0x%x."), static_cast<DWORD>(dwData),
               dwAccess, dwShareMode);
  DWORD_PTR dwHandle = 0;
  EnterCriticalSection(&m_csContexts);
  for (int i = 0; i < kContexts; ++i) {
    if (m_rgContexts[i].dwInUse == 0) {
      m_rgContexts[i].dwInUse = 1;
      dwHandle = reinterpret_cast<DWORD_PTR>(&m_rgContexts[i]);
      break;
    }
  }
  LeaveCriticalSection(&m_csContexts);
  return dwHandle;
}

BOOL CMyService::Close(DWORD_PTR dwHandle) {
  BOOL bClosed = FALSE;
  EnterCriticalSection(&m_csContexts);
  OPEN_CONTEXT* pContext = FindContext(dwHandle);
  if (pContext != NULL) {
    memset(pContext, 0, sizeof(*pContext));
    bClosed = TRUE;
  }
  LeaveCriticalSection(&m_csContexts);
  return bClosed;
}

BOOL CMyService::IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                           PDWORD pdwActualOut) {
  if (HAL_CServiceEx::IOControl(dwHandle, dwCode, pBufIn, dwLenIn, pBufOut, dwLenOut, pdwActualOut)) return TRUE;

  EnterCriticalSection(&m_csContexts);
  const BOOL bOpen = FindContext(dwHandle) != NULL;
  LeaveCriticalSection(&m_csContexts);
  if (!bOpen) return FALSE;

  switch (dwCode) {
    case IOCTL_SVC_SMS_STORE:
      if (pBufIn == NULL || dwLenIn < sizeof(SmsRetryRecord)) return InvalidParameter();
      return StoreReport(pBufIn);
    case IOCTL_SVC_SMS_RESEND: {
      if (pBufIn == NULL || dwLenIn < sizeof(DWORD)) return InvalidParameter();
      if (m_pRetry == NULL) return FALSE;
      const DWORD dwMsgId = ReadDword(pBufIn);
      m_dwResendMsgId = dwMsgId;
      const BOOL bSent = m_pRetry->SendById(dwMsgId);
      m_dwResendMsgId = 0;
      return bSent;
    }
    case IOCTL_SVC_SYNC_TIME:
      // On success the command has set the clock as well.
      return m_pRil != NULL && m_pRil->m_cmdGetSystemTime.Execute(kSyncTimeWaitMs) == 1;
    case IOCTL_SVC_GET_STATUS1:
    case IOCTL_SVC_GET_STATUS2:
    case IOCTL_SVC_GET_STATUS3:
      if (pBufOut == NULL || dwLenOut < sizeof(DWORD)) return InvalidParameter();
      // One read of the word, whole.
      WriteDword(pBufOut, GetStatus(static_cast<int>((dwCode - IOCTL_SVC_GET_STATUS1) / 4 + 1)));
      return TRUE;
    case IOCTL_SVC_SET_NOTIFY_WINDOW:
      if (pBufIn == NULL || dwLenIn < 2 * sizeof(DWORD)) return InvalidParameter();
      return SetNotifyWindow(dwHandle, pBufIn);
    default:
      return FALSE;
  }
}

BOOL CMyService::StoreReport(const BYTE* pbRecord) {
  if (m_pRetry == NULL) return FALSE;
  const DWORD dwMsgId = ReadDword(pbRecord + offsetof(SmsRetryRecord, dwMsgId));
  const DWORD dwErrorClass = ReadDword(pbRecord + offsetof(SmsRetryRecord, dwErrorClass));
  const DWORD dwCauseCode = ReadDword(pbRecord + offsetof(SmsRetryRecord, dwCauseCode));
  if (IsSmsSuccessReport(dwErrorClass, dwCauseCode)) {
    const BOOL bDeleted = m_pRetry->DeleteById(dwMsgId);
    // The user asked for it again and is told it went; a success that found nothing tells
    // nothing.
    if (bDeleted && dwMsgId == m_dwResendMsgId && m_pUserOption != NULL) m_pUserOption->ShowPlain();
    return bDeleted;
  }
  // The store copies the record before it reads it, so the client's buffer may be unaligned.
  const BOOL bStored = m_pRetry->StoreReport(reinterpret_cast<const SmsRetryRecord*>(pbRecord));
  const DWORD dwError = GetLastError();
  // Whatever the store made of it: the pass looks at the store as it is.
  if (m_hSendFailEvent != NULL) SetEvent(m_hSendFailEvent);
  SetLastError(dwError);
  return bStored;
}

BOOL CMyService::SetNotifyWindow(DWORD_PTR dwHandle, const BYTE* pbIn) {
  // A window handle travels as 32 bits.
  const HWND hWnd = reinterpret_cast<HWND>(static_cast<DWORD_PTR>(ReadDword(pbIn)));
  const UINT uMsg = ReadDword(pbIn + sizeof(DWORD));
  if (hWnd == NULL || uMsg == 0) return InvalidParameter();
  EnterCriticalSection(&m_csContexts);
  OPEN_CONTEXT* pContext = FindContext(dwHandle);
  if (pContext != NULL) {
    pContext->hWndClient = hWnd;
    pContext->uMsgClient = uMsg;
    // Under the lock, so that a status change posted meanwhile comes after these three.
    for (int i = 1; i <= kStatusValues; ++i)
      PostMessageW(hWnd, uMsg, static_cast<WPARAM>(i), static_cast<LPARAM>(GetStatus(i)));
  }
  LeaveCriticalSection(&m_csContexts);
  // A client closing its handle meanwhile registered nothing.
  return pContext != NULL;
}

OPEN_CONTEXT* CMyService::FindContext(DWORD_PTR dwHandle) {
  // Compared with each context's address, never dereferenced before it matches one.
  for (int i = 0; i < kContexts; ++i) {
    if (dwHandle == reinterpret_cast<DWORD_PTR>(&m_rgContexts[i])) {
      return m_rgContexts[i].dwInUse != 0 ? &m_rgContexts[i] : NULL;
    }
  }
  return NULL;
}

HINSTANCE CMyService::GetInstance() { return m_hModule; }

void CMyService::ReadSettings() {
  CRegKey key;
  if (GetRegKey() == NULL || key.Open(GetRegKey()) != ERROR_SUCCESS) return;
  for (int i = 0; i < kSettings; ++i) key.QueryDword(s_rgSettings[i].pszName, &(this->*s_rgSettings[i].pdwMember));
}

DWORD CMyService::GetStatus(int iIndex) const {
  return iIndex >= 1 && iIndex <= kStatusValues ? m_rgdwStatus[iIndex - 1] : 0;
}

void CMyService::SetStatus(DWORD dwStatus) {
  if (dwStatus == m_rgdwStatus[0]) return;
  m_rgdwStatus[0] = dwStatus;
  NotifyClients(1, static_cast<LPARAM>(dwStatus));
}

void CMyService::NotifyClients(WPARAM wParam, LPARAM lParam) {
  // Under the lock, so that a client closing meanwhile is either posted to or not, never
  // posted to half-cleared; a post does not wait.
  EnterCriticalSection(&m_csContexts);
  for (int i = 0; i < kContexts; ++i) {
    const OPEN_CONTEXT& context = m_rgContexts[i];
    if (context.dwInUse != 0 && context.hWndClient != NULL && context.uMsgClient != 0)
      PostMessageW(context.hWndClient, context.uMsgClient, wParam, lParam);
  }
  LeaveCriticalSection(&m_csContexts);
}
