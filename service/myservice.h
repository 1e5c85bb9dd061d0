// CMyService: the phone-extension service, the one object behind the AP1 entry points.
//
// How to use it:
//  1) The library holds exactly one, constructed when it loads.
//  2) Open hands each client one of eight contexts (its address is the handle), Close
//     gives it back; a control code finds its client's context by that handle.
#pragma once

#include <windows.h>

#include "hal_servicewnd.h"

// One client's context; zero while free.
struct OPEN_CONTEXT {
  DWORD dwInUse;
  HWND hWndClient;  // registered by the client's control code; NULL when none
  UINT uMsgClient;  // posted to hWndClient; 0 when none
};

class CMyService : public HAL_CServiceWnd {
 public:
  static constexpr int kContexts = 8;
  static constexpr DWORD kInitDelayMs = 5000;

  CMyService();
  ~CMyService();

  virtual DWORD_PTR Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode);
  virtual BOOL Close(DWORD_PTR dwHandle);

 protected:
  // The context the handle names when a client holds it, else NULL. Call with m_csContexts held.
  OPEN_CONTEXT* FindContext(DWORD_PTR dwHandle);

  OPEN_CONTEXT m_rgContexts[kContexts];
  CRITICAL_SECTION m_csContexts;  // claiming and clearing contexts
};
