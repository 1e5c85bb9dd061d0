#include "myservice.h"

#include <string.h>

CMyService::CMyService() : HAL_CServiceWnd(TEXT("Talvorin")) {
  m_dwInitDelay = kInitDelayMs;
  memset(m_rgContexts, 0, sizeof(m_rgContexts));
  InitializeCriticalSection(&m_csContexts);
}

CMyService::~CMyService() {
  // Without a Deinit before, the initialisation thread may still run this object's code.
  EndLoop();
  DeleteCriticalSection(&m_csContexts);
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

OPEN_CONTEXT* CMyService::FindContext(DWORD_PTR dwHandle) {
  // Compared with each context's address, never dereferenced before it matches one.
  for (int i = 0; i < kContexts; ++i) {
    if (dwHandle == reinterpret_cast<DWORD_PTR>(&m_rgContexts[i])) {
      return m_rgContexts[i].dwInUse != 0 ? &m_rgContexts[i] : NULL;
    }
  }
  return NULL;
}
