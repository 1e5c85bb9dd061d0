#include "noticedialog.h"

#include <aygshell.h>
#include <string.h>

namespace {

// Five notices, each with at most one dialog at a time on the threads that show them.
constexpr int kMaxDialogs = 8;

// Made by the first NoticeDialogsAllow (at service start, before any other thread of the
// service runs) and kept for the library's life.
CRITICAL_SECTION g_csDialogs;
BOOL g_bDialogsLock = FALSE;
BOOL g_bDialogsAllowed = FALSE;  // under g_csDialogs
// The dialogs that run now, under g_csDialogs: claimed with the notice's members, the
// window added at WM_INITDIALOG.
struct RUNNING_DIALOG {
  NOTICE_DIALOG* pDlg;
  HWND hDlg;
};
RUNNING_DIALOG g_rgRunning[kMaxDialogs];

// Claims a slot for a dialog about to run; FALSE while stopping (or with no slot left,
// which would leave the dialog out of reach of a stop).
BOOL Claim(NOTICE_DIALOG* pDlg, int* piSlot) {
  if (!g_bDialogsLock) return FALSE;
  BOOL bClaimed = FALSE;
  EnterCriticalSection(&g_csDialogs);
  if (g_bDialogsAllowed) {
    for (int i = 0; i < kMaxDialogs; i++) {
      if (g_rgRunning[i].pDlg == NULL) {
        g_rgRunning[i].pDlg = pDlg;
        g_rgRunning[i].hDlg = NULL;
        *piSlot = i;
        bClaimed = TRUE;
        break;
      }
    }
  }
  LeaveCriticalSection(&g_csDialogs);
  return bClaimed;
}

void Release(int iSlot) {
  EnterCriticalSection(&g_csDialogs);
  g_rgRunning[iSlot].pDlg = NULL;
  g_rgRunning[iSlot].hDlg = NULL;
  LeaveCriticalSection(&g_csDialogs);
}

}  // namespace

BOOL RunNoticeDialog(NOTICE_DIALOG* pDlg, HINSTANCE hInstance, UINT uTemplate, HWND hWndOwner, DLGPROC pfnStatic,
                     LPARAM lParam) {
  pDlg->hInstance = hInstance;
  pDlg->hWndOwner = hWndOwner;
  int iSlot = -1;
  if (!Claim(pDlg, &iSlot)) return FALSE;
  HRSRC hRes = FindResourceW(hInstance, MAKEINTRESOURCEW(uTemplate), RT_DIALOG);
  HGLOBAL hTemplate = hRes != NULL ? LoadResource(hInstance, hRes) : NULL;
  BOOL bRan = FALSE;
  if (hTemplate != NULL) {
    bRan = DialogBoxIndirectParamW(hInstance, static_cast<LPCDLGTEMPLATEW>(LockResource(hTemplate)), hWndOwner,
                                   pfnStatic, lParam) != -1;
  }
  Release(iSlot);
  return bRan;
}

void NoticeDialogInit(NOTICE_DIALOG* pDlg, HWND hDlg, LPCWSTR pszCaption) {
  pDlg->hDlg = hDlg;
  pDlg->hWndMenuBar = NULL;
  pDlg->uTimerId = 0;

  SHINITDLGINFO shidi;
  memset(&shidi, 0, sizeof(shidi));
  shidi.dwMask = SHIDIM_FLAGS;
  shidi.hDlg = hDlg;
  shidi.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
  SHInitDialog(&shidi);

  SetWindowTextW(hDlg, pszCaption);

  if (pDlg->uMenuId != 0) {
    SHMENUBARINFO mbi;
    memset(&mbi, 0, sizeof(mbi));
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = hDlg;
    mbi.dwFlags = SHCMBF_HMENU;
    mbi.nToolBarId = pDlg->uMenuId;
    mbi.hInstRes = pDlg->hInstance;
    if (SHCreateMenuBar(&mbi)) pDlg->hWndMenuBar = mbi.hwndMB;
  }

  // A stop that came after RunNoticeDialog claimed its slot but before the window
  // existed found nothing to close: the dialog closes itself.
  BOOL bStopping = TRUE;
  EnterCriticalSection(&g_csDialogs);
  for (int i = 0; i < kMaxDialogs; i++) {
    if (g_rgRunning[i].pDlg == pDlg) {
      g_rgRunning[i].hDlg = hDlg;
      break;
    }
  }
  bStopping = !g_bDialogsAllowed;
  LeaveCriticalSection(&g_csDialogs);
  if (bStopping) PostMessageW(hDlg, WM_CLOSE, 0, 0);
}

void NoticeDialogStartTimer(NOTICE_DIALOG* pDlg) {
  pDlg->uTimerId = SetTimer(pDlg->hDlg, kNoticeTimerId, kNoticeTimerMs, NULL);
}

void NoticeDialogClose(NOTICE_DIALOG* pDlg) {
  if (pDlg->uTimerId != 0) {
    KillTimer(pDlg->hDlg, pDlg->uTimerId);
    pDlg->uTimerId = 0;
  }
  if (pDlg->hWndMenuBar != NULL) {
    DestroyWindow(pDlg->hWndMenuBar);
    pDlg->hWndMenuBar = NULL;
  }
  EndDialog(pDlg->hDlg, 0);
}

void NoticeDialogsStop() {
  if (!g_bDialogsLock) return;
  EnterCriticalSection(&g_csDialogs);
  g_bDialogsAllowed = FALSE;
  for (int i = 0; i < kMaxDialogs; i++) {
    // One claimed but without its window yet closes itself at WM_INITDIALOG.
    if (g_rgRunning[i].hDlg != NULL) PostMessageW(g_rgRunning[i].hDlg, WM_CLOSE, 0, 0);
  }
  LeaveCriticalSection(&g_csDialogs);
}

void NoticeDialogsAllow() {
  if (!g_bDialogsLock) {
    InitializeCriticalSection(&g_csDialogs);
    g_bDialogsLock = TRUE;
  }
  EnterCriticalSection(&g_csDialogs);
  g_bDialogsAllowed = TRUE;
  LeaveCriticalSection(&g_csDialogs);
}

void BringBack(HWND hWnd) { SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hWnd) | 1)); }
