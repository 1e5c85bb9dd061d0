#include "hal_serviceex.h"

#include <kfuncs.h>
#include <service.h>
#include <string.h>

#include "errorobj.h"
#include "regkey.h"
#include "settings.h"

HAL_CServiceEx::HAL_CServiceEx(LPCWSTR pszName)
    : m_hModule(NULL), m_dwInitDelay(kInitDelayMs), m_hInitThread(NULL), m_dwInitThreadId(0), m_hStop(NULL) {
  memset(m_szName, 0, sizeof(m_szName));
  if (pszName != NULL) lstrcpynW(m_szName, pszName, ARRAYSIZE(m_szName));  // cut to 32
  m_log.SetEnabled(FALSE);

  if (m_szName[0] != 0) {
    WCHAR szKey[ARRAYSIZE(m_szName) + 16];
    wsprintfW(szKey, TEXT("%s\\%s"), TEXT("Services"), m_szName);
    try {
      m_strRegKey = szKey;
    } catch (const CError&) {
      // Without its key the service runs on its defaults: no log, its own delay, nothing kept.
      return;
    }
    CRegKey key;
    WCHAR szPath[HAL_CLog::kPathChars];
    if (key.Open(m_strRegKey) == ERROR_SUCCESS && key.QueryString(kszRegLog, szPath, ARRAYSIZE(szPath))) {
      // A fresh file at each load; the read never delivers a path SetFile would refuse.
      if (m_log.SetFile(szPath, TRUE)) m_log.SetEnabled(TRUE);
    }
  }
}

HAL_CServiceEx::~HAL_CServiceEx() {
  // The thread runs this object's code: it must be gone before the object is.
  RequestStop();
  EndInitThread();
  if (m_hStop != NULL) CloseHandle(m_hStop);
}

BOOL HAL_CServiceEx::QueryDword(LPCWSTR pszName, DWORD* pdwValue) {
  if (m_strRegKey.IsEmpty()) return FALSE;
  CRegKey key;
  if (key.Open(m_strRegKey) != ERROR_SUCCESS) return FALSE;
  return key.QueryDword(pszName, pdwValue);
}

DWORD WINAPI HAL_CServiceEx::InitThreadProc(LPVOID pvService) {
  static_cast<HAL_CServiceEx*>(pvService)->v_InitThread();
  return 1;
}

DWORD HAL_CServiceEx::Init(DWORD dwData) {
  m_log.Printf(TEXT("HAL_CServiceEx::Init(), dwData=0x%x."), dwData);
  if (m_hInitThread != NULL) {
    // One initialisation thread at a time: a second would start the service twice.
    if (WaitForSingleObject(m_hInitThread, 0) == WAIT_TIMEOUT) return 1;
    CloseHandle(m_hInitThread);
    m_hInitThread = NULL;
    m_dwInitThreadId = 0;
  }
  if (m_hStop == NULL) {
    m_hStop = CreateEventW(NULL, TRUE, FALSE, NULL);
  } else {
    ResetEvent(m_hStop);
  }
  // A failure is not the host's to know: it gets 1 all the same.
  DWORD dwThreadId = 0;
  m_hInitThread = CreateThread(NULL, 0, InitThreadProc, this, 0, &dwThreadId);
  if (m_hInitThread != NULL) m_dwInitThreadId = dwThreadId;
  return 1;
}

BOOL HAL_CServiceEx::Deinit(DWORD dwData) {
  RequestStop();
  EndInitThread();
  m_log.Printf(TEXT("HAL_CServiceEx::Deinit(), dwData=0x%x."), dwData);
  return TRUE;
}

BOOL HAL_CServiceEx::Pause(DWORD dwMs) {
  if (m_hStop == NULL) {
    // Nothing can cut it short; the stop then waits for it (at most kStopWaitMs).
    if (dwMs != 0) Sleep(dwMs);
    return TRUE;
  }
  return WaitForSingleObject(m_hStop, dwMs) == WAIT_TIMEOUT;
}

BOOL HAL_CServiceEx::IsStopping() { return m_hStop != NULL && WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0; }

void HAL_CServiceEx::RequestStop() {
  if (m_hStop != NULL) SetEvent(m_hStop);
}

void HAL_CServiceEx::EndInitThread() {
  if (m_hInitThread == NULL || GetCurrentThreadId() == m_dwInitThreadId) return;
  if (WaitForSingleObject(m_hInitThread, kStopWaitMs) == WAIT_TIMEOUT) {
    // Stuck in a call that no stop reaches; the host must not hang on it.
    m_log.Printf(TEXT("HAL_CServiceEx::Deinit(), TerminateThread(), dwThreadId=0x%x."), m_dwInitThreadId);
    TerminateThread(m_hInitThread, 0);
  }
  CloseHandle(m_hInitThread);
  m_hInitThread = NULL;
  m_dwInitThreadId = 0;
}

DWORD_PTR HAL_CServiceEx::Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode) {
  m_log.Printf(TEXT("HAL_CService::Open(), dwData=0x%x, dwAccess=0x%x, dwShareMode=0x%x."), static_cast<DWORD>(dwData),
               dwAccess, dwShareMode);
  return 1;
}

BOOL HAL_CServiceEx::Close(DWORD_PTR dwHandle) {
  m_log.Printf(TEXT("HAL_CServiceEx::Close(), dwHandle=0x%x."), static_cast<DWORD>(dwHandle));
  return TRUE;
}

DWORD HAL_CServiceEx::Read(DWORD_PTR dwHandle, LPVOID pBuf, DWORD dwLen) {
  m_log.Printf(TEXT("HAL_CServiceEx::Read(), dwHandle=0x%x, pBuf=0x%x, dwLen=%ld."), static_cast<DWORD>(dwHandle),
               static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(pBuf)), dwLen);
  return 0;
}

DWORD HAL_CServiceEx::Write(DWORD_PTR dwHandle, LPCVOID pInBuf, DWORD dwInLen) {
  m_log.Printf(TEXT("HAL_CServiceEx::Write(), dwHandle=0x%x, pInBuf=0x%x, dwInLen=%ld."), static_cast<DWORD>(dwHandle),
               static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(pInBuf)), dwInLen);
  return 0;
}

DWORD HAL_CServiceEx::Seek(DWORD_PTR dwHandle, LONG lPos, DWORD dwType) {
  m_log.Printf(TEXT("HAL_CServiceEx::Seek(), dwHandle=0x%x, lPos=%ld, dwType=%ld."), static_cast<DWORD>(dwHandle), lPos,
               dwType);
  return 0;
}

BOOL HAL_CServiceEx::IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut,
                               DWORD dwLenOut, PDWORD pdwActualOut) {
  m_log.Printf(TEXT("HAL_CServiceEx::IOControl(), dwHandle=0x%x, dwCode=0x%x, pBufIn=0x%x, dwLenIn=%ld, ")
                   TEXT("pBufOut=0x%x, dwLenOut=%ld, pdwActualOut=0x%x."),
               static_cast<DWORD>(dwHandle), dwCode, static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(pBufIn)), dwLenIn,
               static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(pBufOut)), dwLenOut,
               static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(pdwActualOut)));
  if (dwCode != IOCTL_SERVICE_QUERY_CAN_DEINIT) return FALSE;

  DWORD dwKeep = 0;
  if (!QueryDword(kszRegKeep, &dwKeep)) dwKeep = 0;
  m_log.Printf(TEXT("HAL_CServiceEx::IOControl() [IOCTL_SERVICE_QUERY_CAN_DEINIT], dwKeep=%ld."), dwKeep);
  if (dwKeep == 0) return FALSE;
  // The host reads the zero as "must stay loaded".
  if (pBufOut != NULL) memset(pBufOut, 0, dwLenOut);
  return TRUE;
}

void HAL_CServiceEx::SetModule(HMODULE hModule) { m_hModule = hModule; }

HMODULE HAL_CServiceEx::GetModule() { return m_hModule; }

LPCWSTR HAL_CServiceEx::GetRegKey() { return m_strRegKey; }

void HAL_CServiceEx::EnableLog(LPCWSTR pszPath, BOOL bDelete) {
  if (pszPath == NULL) return;
  if (m_log.SetFile(pszPath, bDelete)) {
    m_log.SetEnabled(TRUE);
  } else {
    m_log.SetEnabled(FALSE);
  }
}

DWORD HAL_CServiceEx::v_InitThread() {
  int i = 1;
  while (!IsAPIReady(SH_SERVICES)) {
    if (!Pause(kReadyCheckIntervalMs)) return 0;
    if (++i > kReadyChecks) break;  // start up without them rather than never
  }
  m_log.Printf(TEXT("HAL_CServiceEx::v_InitThread(), Check API Ready: i=%d (sec)."), i);

  DWORD dwInitDelay = 0;
  if (QueryDword(kszRegInitDelay, &dwInitDelay)) m_dwInitDelay = dwInitDelay;
  m_log.Printf(TEXT("HAL_CServiceEx::v_InitThread(), Sleep(), dwInitDelay=%ld."), m_dwInitDelay);
  if (m_dwInitDelay != 0 && !Pause(m_dwInitDelay)) return 0;
  return IsStopping() ? 0 : 1;  // a stop that came while nothing waited
}
