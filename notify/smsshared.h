// What the two text-message notices share: their bubble bodies, the escaping of the
// texts that come from the stored message, and the hand-back of the foreground around
// their Smartphone dialog.
#pragma once

#include <windows.h>

#include "noticedialog.h"

constexpr int kSmsBodyChars = 1040;
constexpr int kSmsTextChars = 260;
constexpr int kSoftKeyChars = 32;
constexpr DWORD kSmsDurationSec = 300;
constexpr DWORD kSmsShowDelayMs = 500;

extern const WCHAR g_szLongSmsBody[];
extern const WCHAR g_szShortSmsBody[];
extern const WCHAR g_szPlainBody[];

// Copies psz into pszOut (cchOut with the terminator) with & < > " ' as entities, so
// outside text cannot add markup. What does not fit is cut before a whole character,
// entity or surrogate pair, never inside one. The characters written.
int EscapeHtml(LPWSTR pszOut, int cchOut, LPCWSTR psz);

// The bubble body of a text-message notice into pszBody (kSmsBodyChars): the short one
// with recipient, message and prompt, or the long one with the error class and cause code
// (label and text each) between. Recipient and message are escaped and cut so that the
// whole stays within what the formatter writes (1023 characters), markup intact; each of
// the two is given at least half of the room left, and what one does not need the other
// may take.
void ComposeSmsBody(LPWSTR pszBody, BOOL bShort, LPCWSTR pszRecipient, LPCWSTR pszMessage, LPCWSTR pszClassLabel,
                    LPCWSTR pszClassText, LPCWSTR pszCauseLabel, LPCWSTR pszCauseText, LPCWSTR pszPrompt);

// The five texts of a text-message dialog, in the order of its lines.
struct SMS_DIALOG_TEXTS {
  WCHAR szRecipient[kSmsTextChars];
  WCHAR szMessage[kSmsTextChars];
  WCHAR szErrorClass[kSmsTextChars];  // label, one blank, text
  WCHAR szCauseCode[kSmsTextChars];   // the same
  WCHAR szPrompt[kSmsTextChars];
};
void FillSmsDialogTexts(SMS_DIALOG_TEXTS* pTexts, LPCWSTR pszRecipient, LPCWSTR pszMessage, LPCWSTR pszClassLabel,
                        LPCWSTR pszClassText, LPCWSTR pszCauseLabel, LPCWSTR pszCauseText, LPCWSTR pszPrompt);
// Into the dialog's lines; with bShort the error-class and cause-code lines stay empty.
void SetSmsDialogTexts(HWND hDlg, const SMS_DIALOG_TEXTS* pTexts, BOOL bShort);

// Runs the modal dialog 101 of a text-message notice, then gives the foreground back:
// to the message list or the message form if one of them had it before, else to the desktop.
void RunSmsDialog(NOTICE_DIALOG* pDlg, HINSTANCE hInstance, HWND hWndOwner, DLGPROC pfnStatic, LPARAM lParam);

// A string of the module into psz (at most cch - 1 characters); empty when it has none.
void LoadText(HINSTANCE hInstance, UINT uId, LPWSTR psz, int cch);
