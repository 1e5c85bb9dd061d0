#include "smsshared.h"

#include "resource.h"

// The seven places are, in order, recipient, message, class label, class text, cause label, cause
// text and prompt. ComposeSmsBody counts on this number and order.
const WCHAR g_szLongSmsBody[] =
    TEXT("<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>%s</b></font><br>%s")
        TEXT("<font color=\"#AAAAAA\"><hr></font>%s%s<br>%s%s<p>%s</p></body></html>");
const WCHAR g_szShortSmsBody[] =
    TEXT("<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>%s</b></font><br>%s")
        TEXT("<font color=\"#AAAAAA\"><hr></font><p>%s</p></body></html>");
const WCHAR g_szPlainBody[] = TEXT("<html><body><form method=\"POST\" action=><br><p>%s</p><br></body></html>");

namespace {

// wsprintfW writes at most 1024 characters with the terminator.
constexpr int kFormattedChars = 1023;

int Length(LPCWSTR psz) { return psz != NULL ? lstrlenW(psz) : 0; }

bool IsHighSurrogate(WCHAR ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
bool IsLowSurrogate(WCHAR ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

// The entity that stands for ch, or NULL when it stands for itself.
LPCWSTR EntityOf(WCHAR ch) {
  switch (ch) {
    case '&':
      return TEXT("&amp;");
    case '<':
      return TEXT("&lt;");
    case '>':
      return TEXT("&gt;");
    case '"':
      return TEXT("&quot;");
    case '\'':
      return TEXT("&#39;");
    default:
      return NULL;
  }
}

// Characters of the next piece that cannot be parted: an entity, a surrogate pair (its
// halves apart show as U+FFFD) or one character. *ppszEntity is the entity, if any.
int PieceAt(LPCWSTR psz, LPCWSTR* ppszEntity) {
  *ppszEntity = EntityOf(*psz);
  if (*ppszEntity != NULL) return lstrlenW(*ppszEntity);
  if (IsHighSurrogate(psz[0]) && IsLowSurrogate(psz[1])) return 2;
  return 1;
}

// What EscapeHtml would write with room for everything.
int EscapedLength(LPCWSTR psz) {
  int cch = 0;
  while (psz != NULL && *psz != 0) {
    LPCWSTR pszEntity = NULL;
    const int cchPiece = PieceAt(psz, &pszEntity);
    cch += cchPiece;
    psz += pszEntity != NULL ? 1 : cchPiece;
  }
  return cch;
}

}  // namespace

int EscapeHtml(LPWSTR pszOut, int cchOut, LPCWSTR psz) {
  int cch = 0;
  if (cchOut <= 0) return 0;
  while (psz != NULL && *psz != 0) {
    LPCWSTR pszEntity = NULL;
    const int cchPiece = PieceAt(psz, &pszEntity);
    if (cch + cchPiece > cchOut - 1) break;
    if (pszEntity != NULL) {
      for (int i = 0; i < cchPiece; i++) pszOut[cch++] = pszEntity[i];
      psz++;
    } else {
      for (int i = 0; i < cchPiece; i++) pszOut[cch++] = *psz++;
    }
  }
  pszOut[cch] = 0;
  return cch;
}

void ComposeSmsBody(LPWSTR pszBody, BOOL bShort, LPCWSTR pszRecipient, LPCWSTR pszMessage, LPCWSTR pszClassLabel,
                    LPCWSTR pszClassText, LPCWSTR pszCauseLabel, LPCWSTR pszCauseText, LPCWSTR pszPrompt) {
  LPCWSTR pszFormat = bShort ? g_szShortSmsBody : g_szLongSmsBody;
  const int cSpecs = bShort ? 3 : 7;
  int cchFixed = lstrlenW(pszFormat) - 2 * cSpecs + Length(pszPrompt);
  if (!bShort) cchFixed += Length(pszClassLabel) + Length(pszClassText) + Length(pszCauseLabel) + Length(pszCauseText);
  int cchLeft = kFormattedChars - cchFixed;
  if (cchLeft < 0) cchLeft = 0;

  // Each of the two gets at least half the room, and what one leaves of its half goes to
  // the other: a recipient of entities cannot crowd the message out, nor the other way.
  const int cchRecipient = EscapedLength(pszRecipient);
  const int cchMessage = EscapedLength(pszMessage);
  const int cchHalf = cchLeft / 2;
  int cchRecipientRoom = cchLeft - cchHalf;
  if (cchRecipient < cchRecipientRoom) {
    cchRecipientRoom = cchRecipient;
  } else if (cchMessage < cchHalf) {
    cchRecipientRoom = cchLeft - cchMessage;
  }

  WCHAR szRecipient[kFormattedChars + 1];
  WCHAR szMessage[kFormattedChars + 1];
  cchLeft -= EscapeHtml(szRecipient, cchRecipientRoom + 1, pszRecipient);
  EscapeHtml(szMessage, cchLeft + 1, pszMessage);

  LPCWSTR pszEmpty = TEXT("");
  if (bShort) {
    wsprintfW(pszBody, pszFormat, szRecipient, szMessage, pszPrompt ? pszPrompt : pszEmpty);
  } else {
    wsprintfW(pszBody, pszFormat, szRecipient, szMessage, pszClassLabel ? pszClassLabel : pszEmpty,
              pszClassText ? pszClassText : pszEmpty, pszCauseLabel ? pszCauseLabel : pszEmpty,
              pszCauseText ? pszCauseText : pszEmpty, pszPrompt ? pszPrompt : pszEmpty);
  }
}

void FillSmsDialogTexts(SMS_DIALOG_TEXTS* pTexts, LPCWSTR pszRecipient, LPCWSTR pszMessage, LPCWSTR pszClassLabel,
                        LPCWSTR pszClassText, LPCWSTR pszCauseLabel, LPCWSTR pszCauseText, LPCWSTR pszPrompt) {
  lstrcpynW(pTexts->szRecipient, pszRecipient, kSmsTextChars);
  lstrcpynW(pTexts->szMessage, pszMessage, kSmsTextChars);
  // The platform's formatter stops at 1024 characters: format wide, keep what fits the line.
  WCHAR szLine[1024];
  wsprintfW(szLine, TEXT("%s %s"), pszClassLabel, pszClassText);
  lstrcpynW(pTexts->szErrorClass, szLine, kSmsTextChars);
  wsprintfW(szLine, TEXT("%s %s"), pszCauseLabel, pszCauseText);
  lstrcpynW(pTexts->szCauseCode, szLine, kSmsTextChars);
  lstrcpynW(pTexts->szPrompt, pszPrompt, kSmsTextChars);
}

void SetSmsDialogTexts(HWND hDlg, const SMS_DIALOG_TEXTS* pTexts, BOOL bShort) {
  SetDlgItemTextW(hDlg, IDC_ADDRESS, pTexts->szRecipient);
  SetDlgItemTextW(hDlg, IDC_MESSAGE, pTexts->szMessage);
  // The short form blanks both lines instead of leaving whatever text the dialog template gave
  // them.
  SetDlgItemTextW(hDlg, IDC_ERROR_CLASS, bShort ? TEXT("") : pTexts->szErrorClass);
  SetDlgItemTextW(hDlg, IDC_CAUSE_CODE, bShort ? TEXT("") : pTexts->szCauseCode);
  SetDlgItemTextW(hDlg, IDC_PROMPT, pTexts->szPrompt);
}

void RunSmsDialog(NOTICE_DIALOG* pDlg, HINSTANCE hInstance, HWND hWndOwner, DLGPROC pfnStatic, LPARAM lParam) {
  // Read before the dialog opens, since the dialog takes the foreground itself.
  HWND hWndFront = GetForegroundWindow();
  HWND hWndInbox = FindWindowW(TEXT("Inbox.MainWnd"), NULL);
  HWND hWndForm = FindWindowW(TEXT("TMAIL.FormWnd"), NULL);

  // Nothing ran (the service is stopping): the foreground stays where the user put it.
  if (!RunNoticeDialog(pDlg, hInstance, IDD_SMS_NOTICE, hWndOwner, pfnStatic, lParam)) return;

  // FindWindowW gives NULL for a window that is not open, so without the first test a missing
  // front window would match a missing inbox.
  if (hWndFront != NULL && (hWndFront == hWndInbox || hWndFront == hWndForm)) {
    BringBack(hWndFront);
    return;
  }
  HWND hWndDesktop = FindWindowW(TEXT("DesktopExplorerWindow"), NULL);
  if (hWndDesktop != NULL) BringBack(hWndDesktop);
}

void LoadText(HINSTANCE hInstance, UINT uId, LPWSTR psz, int cch) {
  psz[0] = 0;
  if (LoadStringW(hInstance, uId, psz, cch) <= 0) psz[0] = 0;
}
