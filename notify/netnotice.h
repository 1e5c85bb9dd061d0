// What the three network status notices share: their bubble bodies, the per-code texts
// they read from the registry, and the part of their dialog procedures that is the same.
//
// How to use it:
//  1) ReadConfiguredText(TEXT("DataFailCode"), dwCode, sz) reads the text configured
//     for a code under Services\Talvorin.
//  2) FormatDataCallBody / FormatStatusBody make a body that always fits kNetBodyChars: a
//     configured text too long for it is cut, the markup never is.
//  3) A notice's DialogProc handles WM_INITDIALOG itself and hands every other message
//     to NetNoticeDialogProc.
#pragma once

#include <windows.h>

#include "bb_notification.h"
#include "noticedialog.h"

class CMyService;

constexpr int kNetTextChars = 260;    // 259 and the terminator
constexpr int kNetSoftKeyChars = 32;  // 31 and the terminator
constexpr int kNetBodyChars = 260;    // a body holds at most 259 characters
constexpr DWORD kNetDurationS = 300;  // seconds a network bubble stays up

// The REG_SZ or REG_EXPAND_SZ value named by dwName in decimal under
// Services\Talvorin\<pszSubKey>, at most 259 characters. FALSE, with an empty text, when
// the key does not open or the value is absent or not a text.
BOOL ReadConfiguredText(LPCWSTR pszSubKey, DWORD dwName, LPWSTR pszText);

// At most cchKeep characters of pszText into pszCut (which holds cchKeep + 1). A cut
// never leaves an open tag, a partial entity or half a surrogate pair at the end, so the
// body around the text stays what its format makes it.
void CutText(LPWSTR pszCut, LPCWSTR pszText, int cchKeep);

// The data-call body: label, code in decimal, a line break and the configured text.
void FormatDataCallBody(LPWSTR pszBody, LPCWSTR pszLabel, DWORD dwCode, LPCWSTR pszText);
// The body of the signal-fade and home-only notices.
void FormatStatusBody(LPWSTR pszBody, LPCWSTR pszText);

// Every message but WM_INITDIALOG of the three network dialogs: the timer brings the
// dialog back with its owned windows, IDOK, IDCANCEL and "Dismiss" close it, losing the
// foreground closes it when bCloseWhenInactive, WM_CLOSE ends it.
INT_PTR NetNoticeDialogProc(NOTICE_DIALOG* pDlg, BOOL bCloseWhenInactive, HWND hDlg, UINT uMsg, WPARAM wParam,
                            LPARAM lParam);

// Runs the dialog uTemplate owned by hWndOwner and gives the foreground back to the window
// that had it before: always when bHandBackAlways, else only when the dialog left the
// owner in front.
void RunNetNoticeDialog(NOTICE_DIALOG* pDlg, HINSTANCE hInstance, UINT uTemplate, HWND hWndOwner, DLGPROC pfnStatic,
                        LPARAM lParam, BOOL bHandBackAlways);

// What the signal-fade and home-only notices are made of: one line of text, shown as a
// bubble with a "Dismiss" key or as dialog 116 with the question sound.
//
// How to use it:
//  1) Derive the notice; its Setup calls SetupStatus with its title, its Show ShowStatus
//     with the text, its DialogProc StatusDialogProc.
//  2) The members are the notice's own, in its order: the text, the soft-key label, the
//     dialog members.
class CNetStatusNotice : public BB_CNotificationCallBack {
 public:
  CMyService* const m_pService;

  // Setup has run to its end; before, ShowStatus shows nothing.
  BOOL IsSetUp() const { return m_bSetUp; }

 protected:
  explicit CNetStatusNotice(CMyService* pService);

  // The title; on a Pocket PC also the icon, the soft-key label, the flags and the sink.
  // Without memory for the title the notice stays not set up.
  void SetupStatus(UINT uTitleId);
  // The bubble with command wCmd, or the dialog, after which the window that was in
  // front gets the foreground back: always, or only when the service window was left there.
  void ShowStatus(LPCWSTR pszText, WORD wCmd, DLGPROC pfnStatic, BOOL bHandBackAlways);
  INT_PTR StatusDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL bCloseWhenInactive);

  WCHAR m_szText[kNetTextChars];  // the dialog's message line
  WCHAR m_szSoftKey[kNetSoftKeyChars];
  NOTICE_DIALOG m_dlg;
  BOOL m_bSetUp;

 private:
  CNetStatusNotice(const CNetStatusNotice&);
  CNetStatusNotice& operator=(const CNetStatusNotice&);
};
