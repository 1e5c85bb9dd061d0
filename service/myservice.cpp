#include "myservice.h"

#include <string.h>

#include "bb_notification.h"
#include "regkey.h"

const CMyService::SETTING CMyService::s_rgSettings[kSettings] = {
    {TEXT("HiddenMIPError"), &CMyService::m_dwHiddenMIPError},
    {TEXT("ShowSignalFade"), &CMyService::m_dwShowSignalFade},
    {TEXT("ShowHomeOnly"), &CMyService::m_dwShowHomeOnly},
    {TEXT("SMSRetryInterval"), &CMyService::m_dwSMSRetryInterval},
    {TEXT("SMSRetryType"), &CMyService::m_dwSMSRetryType},
    {TEXT("AutoDisableMIPError"), &CMyService::m_dwAutoDisableMIPError},
    {TEXT("AutoDisableSignalFade"), &CMyService::m_dwAutoDisableSignalFade},
    {TEXT("EnableWriteNVReg"), &CMyService::m_dwEnableWriteNVReg},
};

CMyService::CMyService()
    : HAL_CServiceWnd(TEXT("Talvorin")),
      m_dwHiddenMIPError(0),
      m_dwShowSignalFade(0),
      m_dwShowHomeOnly(0),
      m_dwSMSRetryInterval(0),
      m_dwSMSRetryType(0),
      m_dwAutoDisableMIPError(0),
      m_dwAutoDisableSignalFade(0),
      m_dwEnableWriteNVReg(0) {
  m_dwInitDelay = kInitDelayMs;
  memset(m_rgContexts, 0, sizeof(m_rgContexts));
  memset(m_rgdwStatus, 0, sizeof(m_rgdwStatus));
  InitializeCriticalSection(&m_csContexts);
}

CMyService::~CMyService() {
  // Without a Deinit before, the initialisation thread may still run this object's code.
  EndLoop();
  DeleteCriticalSection(&m_csContexts);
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
    case IOCTL_SVC_GET_STATUS1:
    case IOCTL_SVC_GET_STATUS2:
    case IOCTL_SVC_GET_STATUS3: {
      if (pBufOut == NULL || dwLenOut < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // Byte by byte: a client's buffer need not be aligned. One read of the word, whole.
      const DWORD dwValue = GetStatus(static_cast<int>((dwCode - IOCTL_SVC_GET_STATUS1) / 4 + 1));
      for (int i = 0; i < 4; ++i) pBufOut[i] = static_cast<BYTE>(dwValue >> (8 * i));
      return TRUE;
    }
    default:
      return FALSE;
  }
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
