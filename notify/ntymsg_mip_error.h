// CNtyMsg_MIP_Error: "Data Call Failure", the notice of a failed Mobile-IP data call.
//
// How to use it:
//  1) The library holds one, constructed with the service it serves.
//  2) The service's start-up calls Setup once on its initialisation thread (when the
//     setting HiddenMIPError is 0), after the service window exists.
//  3) The radio event logic calls Show(bShow, dwCode) for each failed data call. Only a
//     code with a text configured under Services\Talvorin\DataFailCode is recorded in
//     Software\State\Talvorin "CurrErrorCode", and shown when bShow is nonzero: a bubble
//     with one "Dismiss" key on a Pocket PC, a modal dialog on a Smartphone, which
//     closes itself on losing the foreground when AutoDisableMIPError is nonzero.
//     Before Setup (or when Setup ran out of memory) the code is still recorded, and
//     nothing is shown: there is no title, label, key or sink to show it with.
// The service pointer comes before the notice's own members; the rest keep their order.
#pragma once

#include <windows.h>

#include "bb_notification.h"
#include "myservice.h"
#include "netnotice.h"
#include "noticedialog.h"

class CNtyMsg_MIP_Error : public BB_CNotificationCallBack {
 public:
  static constexpr UINT kCommandDismiss = 1006;

  explicit CNtyMsg_MIP_Error(CMyService* pService);

  void Setup();
  BOOL IsSetUp() const { return m_bSetUp; }

  virtual void Show(BOOL bShow, DWORD dwCode);
  virtual INT_PTR DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  CMyService* const m_pService;
  WCHAR m_szLabel[kNetTextChars];  // "Error Code : "
  WCHAR m_szSoftKey[kNetSoftKeyChars];
  NOTICE_DIALOG m_dlg;
  WCHAR m_szErrorCodeLine[kNetTextChars];
  WCHAR m_szConfigText[kNetTextChars];
  BOOL m_bSetUp;

 private:
  // It reaches the dialog members from the dialog's own messages.
  friend INT_PTR CALLBACK NoticeDialogStaticProc<CNtyMsg_MIP_Error>(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  CNtyMsg_MIP_Error(const CNtyMsg_MIP_Error&);
  CNtyMsg_MIP_Error& operator=(const CNtyMsg_MIP_Error&);
};
