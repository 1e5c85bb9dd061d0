// What every notice's Smartphone dialog shares: running the modal dialog from the
// module's template, its start (full screen, caption, soft-key bar), its timer, its close,
// the static procedure that finds the notice, and ending every dialog when the service stops.
//
// How to use it:
//  1) A notice holds a public NOTICE_DIALOG m_dlg and a public virtual
//     INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM).
//  2) Its Show sets m_dlg.uMenuId and calls RunNoticeDialog with
//     NoticeDialogStaticProc<ItsClass> and the notice as lParam.
//  3) Its DialogProc calls NoticeDialogInit and NoticeDialogStartTimer on WM_INITDIALOG
//     and NoticeDialogClose on WM_CLOSE.
//  4) The service calls NoticeDialogsAllow when it starts (no dialog runs before) and
//     NoticeDialogsStop when it stops, before it waits for its threads.
#pragma once

#include <windows.h>

struct NOTICE_DIALOG {
  HINSTANCE hInstance;  // holds the templates and menus
  HWND hWndOwner;       // the service's window
  HWND hDlg;            // the last dialog's, kept after it ends
  HWND hWndMenuBar;     // NULL when none was made
  UINT uMenuId;         // set by Show; 0: no soft keys
  BOOL bSmartphone;     // set by the notice's Setup
  UINT_PTR uTimerId;    // 0 when none runs
};

constexpr UINT_PTR kNoticeTimerId = 1;
constexpr UINT kNoticeTimerMs = 3000;

// Finds template uTemplate (RT_DIALOG) in hInstance and runs it modally with
// DialogBoxIndirectParamW(pfnStatic, lParam = the notice). Returns when it has ended.
// While the service is stopping (or before it first started) it runs nothing and returns at
// once. TRUE when the dialog ran.
BOOL RunNoticeDialog(NOTICE_DIALOG* pDlg, HINSTANCE hInstance, UINT uTemplate, HWND hWndOwner, DLGPROC pfnStatic,
                     LPARAM lParam);
// WM_INITDIALOG steps shared by all: full screen with the input panel down, the caption,
// the soft-key bar from uMenuId (when not 0). The timer is started separately.
void NoticeDialogInit(NOTICE_DIALOG* pDlg, HWND hDlg, LPCWSTR pszCaption);
// Timer 1 of the dialog at 3000 ms; its id (0 when it could not start) in uTimerId.
void NoticeDialogStartTimer(NOTICE_DIALOG* pDlg);
// WM_CLOSE: kills the timer, destroys the bar, ends the dialog.
void NoticeDialogClose(NOTICE_DIALOG* pDlg);

// The service is stopping: every notice dialog that runs on any thread gets WM_CLOSE,
// and none starts until NoticeDialogsAllow.
void NoticeDialogsStop();
void NoticeDialogsAllow();

// Brings hWnd up together with the windows it owns (the handle or-ed with 1).
void BringBack(HWND hWnd);

// The static dialog procedure of notice class T: WM_INITDIALOG takes the notice from
// lParam into DWLP_USER and stores the dialog window in it; later messages read it back.
// Messages before that, or without a notice, get the default procedure.
template <class T>
INT_PTR CALLBACK NoticeDialogStaticProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  T* pNotice;
  if (uMsg == WM_INITDIALOG) {
    pNotice = reinterpret_cast<T*>(lParam);
    if (pNotice == NULL) return DefWindowProcW(hDlg, uMsg, wParam, lParam);
    pNotice->m_dlg.hDlg = hDlg;
    SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(pNotice));
  } else {
    pNotice = reinterpret_cast<T*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  }
  if (pNotice == NULL) return DefWindowProcW(hDlg, uMsg, wParam, lParam);
  return pNotice->DialogProc(hDlg, uMsg, wParam, lParam);
}
