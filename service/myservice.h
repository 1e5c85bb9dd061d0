// CMyService: the phone-extension service, the one object behind the AP1 entry points.
//
// How to use it:
//  1) The library holds exactly one, constructed when it loads.
//  2) Open hands each client one of eight contexts (its address is the handle), Close
//     gives it back; a control code finds its client's context by that handle.
//  3) ReadSettings, once at start-up, takes the eight feature settings from the
//     service's key; the rest of the service reads them through the getters.
//  4) SetStatus reports a new phone status: each client that registered a window and
//     a message gets (message, 1, status) posted. GetStatus reads the three values.
#pragma once

#include <windows.h>

#include "hal_servicewnd.h"

// The service's control codes (device type 0x8012, method buffered), as clients send them.
#define IOCTL_SVC_GET_STATUS1 0x80126004  // read: the phone status
#define IOCTL_SVC_GET_STATUS2 0x80126008  // read: the second status value
#define IOCTL_SVC_GET_STATUS3 0x8012600C  // read: the third status value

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
  static constexpr int kStatusValues = 3;  // the phone status, then two that stay 0
  static constexpr int kSettings = 8;

  CMyService();
  ~CMyService();

  virtual DWORD_PTR Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode);
  virtual BOOL Close(DWORD_PTR dwHandle);
  // The base answers what it knows first; the service's own codes need a handle a client
  // holds. A buffer too short gives FALSE with ERROR_INVALID_PARAMETER; a code it does not
  // know gives FALSE with the last error left alone. pdwActualOut is never written.
  virtual BOOL IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                         PDWORD pdwActualOut);
  // The notices' sink window, which the service window owns, goes first on the same
  // thread, and its class with it: the library may be unloaded after the stop.
  virtual BOOL Destroy();

  // The module's resources (strings, icons, dialogs, menus) are loaded through it.
  virtual HINSTANCE GetInstance();
  // A change of the phone status is posted to every registered client; the same value
  // again is not.
  virtual void SetStatus(DWORD dwStatus);
  // Posts (client message, wParam, lParam) to each context in use with a window and a
  // message, in context order. A post that fails (the window is gone) is ignored.
  virtual void NotifyClients(WPARAM wParam, LPARAM lParam);

  // Each setting is taken only as a REG_DWORD of four bytes; otherwise, or without the
  // key, it keeps its value (0 from construction).
  void ReadSettings();

  // Index 1, 2 or 3, as the status control codes and the posts number them; 0 otherwise.
  DWORD GetStatus(int iIndex) const;

  DWORD GetHiddenMIPError() const { return m_dwHiddenMIPError; }
  DWORD GetShowSignalFade() const { return m_dwShowSignalFade; }
  DWORD GetShowHomeOnly() const { return m_dwShowHomeOnly; }
  DWORD GetSMSRetryInterval() const { return m_dwSMSRetryInterval; }  // ms
  DWORD GetSMSRetryType() const { return m_dwSMSRetryType; }
  DWORD GetAutoDisableMIPError() const { return m_dwAutoDisableMIPError; }
  DWORD GetAutoDisableSignalFade() const { return m_dwAutoDisableSignalFade; }
  DWORD GetEnableWriteNVReg() const { return m_dwEnableWriteNVReg; }

 protected:
  // The context the handle names when a client holds it, else NULL. Call with m_csContexts held.
  OPEN_CONTEXT* FindContext(DWORD_PTR dwHandle);

  OPEN_CONTEXT m_rgContexts[kContexts];
  CRITICAL_SECTION m_csContexts;  // claiming, clearing and walking contexts

  // The settings, in their registry order.
  DWORD m_dwHiddenMIPError;
  DWORD m_dwShowSignalFade;
  DWORD m_dwShowHomeOnly;
  DWORD m_dwSMSRetryInterval;
  DWORD m_dwSMSRetryType;
  DWORD m_dwAutoDisableMIPError;
  DWORD m_dwAutoDisableSignalFade;
  DWORD m_dwEnableWriteNVReg;

  // Single words, written whole without a lock; only the first changes.
  DWORD m_rgdwStatus[kStatusValues];

 private:
  struct SETTING {
    LPCWSTR pszName;
    DWORD CMyService::*pdwMember;
  };
  static const SETTING s_rgSettings[kSettings];
};
