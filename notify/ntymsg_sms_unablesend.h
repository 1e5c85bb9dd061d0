// CNtyMsg_SMS_UnableSend: the final report "Unable to send message." (OK) about a text
// message that failed to go out.
//
// How to use it: as CNtyMsg_SMS_UserOption (Setup once, Show, then on a Pocket PC wait on
// GetAnswerEvent()); the answer is 1 once acknowledged, 0 when no bubble could be shown
// or a stop of the service closed the dialog. Before Setup, and on a Pocket PC when
// GetAnswerEvent() is NULL, Show shows nothing and answers 0.
#pragma once

#include <windows.h>

#include "bb_notification.h"
#include "noticedialog.h"
#include "smsshared.h"

class CMyService;

class CNtyMsg_SMS_UnableSend : public BB_CNotificationCallBack {
 public:
  explicit CNtyMsg_SMS_UnableSend(CMyService* pService);
  ~CNtyMsg_SMS_UnableSend();

  void Setup();
  BOOL IsSetUp() const { return m_bSetUp; }

  virtual LRESULT OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void Show(DWORD dwErrorClass, DWORD dwCauseCode, LPCWSTR pszRecipient, LPCWSTR pszMessage);
  virtual INT_PTR DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  BOOL GetSmartphone() const { return m_dlg.bSmartphone; }
  HANDLE GetAnswerEvent() const { return m_hAnswerEvent; }
  DWORD GetAnswer() const { return m_dwAnswer; }

  CMyService* const m_pService;

 protected:
  void Unanswered();

  HANDLE m_hAnswerEvent;
  DWORD m_dwAnswer;
  WCHAR m_szPrompt[kSmsTextChars];
  WCHAR m_szErrorClassLabel[kSmsTextChars];
  WCHAR m_szCauseCodeLabel[kSmsTextChars];
  WCHAR m_szOK[kSoftKeyChars];
  BOOL m_bSetUp;

 public:
  NOTICE_DIALOG m_dlg;

 protected:
  SMS_DIALOG_TEXTS m_dlgTexts;
};
