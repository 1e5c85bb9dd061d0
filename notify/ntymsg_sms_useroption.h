// CNtyMsg_SMS_UserOption: the retry question about a text message that failed to go out,
// in three kinds: 0 "retry ?" (Yes / No), 1 "send when digital service is available ?"
// (Yes / No), 2 "Delivery Failed." (OK).
//
// How to use it:
//  1) The library holds one, constructed with the service it serves.
//  2) Setup once at start-up, on the thread that then runs the service window's loop.
//  3) Show the question. On a Pocket PC (GetSmartphone() 0) wait on GetAnswerEvent()
//     after Show returns, then read GetAnswer(): 1 Yes, 2 No, 3 OK, 0 when no bubble
//     could be shown (leave the message as it is). An answer given at any moment after
//     Show added the bubble counts once: the event stays set until that wait.
//     On a Smartphone Show returns when the dialog has closed and the answer is there
//     (0 when the dialog was closed by a stop of the service).
//     Before Setup, and on a Pocket PC when GetAnswerEvent() is NULL (the event could not
//     be made, so no answer could reach a caller), Show asks nothing and answers 0.
//  4) ShowPlain replaces the bubble with an empty notice whose one key answers nothing,
//     and ends the question it replaced unanswered (answer 0, event set).
#pragma once

#include <windows.h>

#include "bb_notification.h"
#include "noticedialog.h"
#include "smsshared.h"

class CMyService;

class CNtyMsg_SMS_UserOption : public BB_CNotificationCallBack {
 public:
  static constexpr int kKinds = 3;

  explicit CNtyMsg_SMS_UserOption(CMyService* pService);
  ~CNtyMsg_SMS_UserOption();

  void Setup();
  // Setup has run: the texts, the title and (on a Pocket PC) the sink are there.
  BOOL IsSetUp() const { return m_bSetUp; }

  virtual LRESULT OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Recipient (up to 255 characters) and message (up to 259) come from the stored message.
  virtual void Show(DWORD dwKind, DWORD dwErrorClass, DWORD dwCauseCode, LPCWSTR pszRecipient, LPCWSTR pszMessage);
  virtual void ShowPlain();
  virtual INT_PTR DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  BOOL GetSmartphone() const { return m_dlg.bSmartphone; }
  HANDLE GetAnswerEvent() const { return m_hAnswerEvent; }
  DWORD GetAnswer() const { return m_dwAnswer; }

  CMyService* const m_pService;

 protected:
  // A Show that cannot put its question up still lets the waiting caller go.
  void Unanswered();

  HANDLE m_hAnswerEvent;
  DWORD m_dwAnswer;
  WCHAR m_rgszPrompt[kKinds][kSmsTextChars];
  WCHAR m_szErrorClassLabel[kSmsTextChars];
  WCHAR m_szCauseCodeLabel[kSmsTextChars];
  WCHAR m_szOK[kSoftKeyChars];
  WCHAR m_szYes[kSoftKeyChars];
  WCHAR m_szNo[kSoftKeyChars];
  WCHAR m_szDismiss[kSoftKeyChars];  // the plain notice's key
  BOOL m_bSetUp;

 public:
  NOTICE_DIALOG m_dlg;

 protected:
  SMS_DIALOG_TEXTS m_dlgTexts;
  HWND m_hWndRecipient;
  HWND m_hWndSeparator;
  HFONT m_hFontRecipient;  // made for each dialog, deleted when it has ended
};
