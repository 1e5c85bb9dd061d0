// What the passes show of a stored message, and the radio state they consult.
#include <string.h>
#include <windows.h>
// after windows.h, which declares the types they build on
#include <winnls.h>
#include <winreg.h>

#include "settings.h"
#include "smsretry.h"

namespace {

constexpr DWORD kOffsetType = 536;
constexpr DWORD kOffsetRecipient = 560;
constexpr DWORD kOffsetEncoding = 2232;  // read for type 0x20008 only
constexpr DWORD kEncodingWide = 3;       // 16-bit big-endian text
constexpr int kExcerptShown = 30;
constexpr int kWorkChars = 260;

// Where each message type keeps its text. A type that is not here carries no text and
// no recipient for the summary.
struct SMS_TEXT_FIELD {
  DWORD dwType;
  DWORD dwLengthAt;
  DWORD dwTextAt;
  BOOL bRecipient;  // the UTF-16 recipient at kOffsetRecipient
  BOOL bMayBeWide;  // the encoding field says whether the text is 16-bit
};
const SMS_TEXT_FIELD kTextFields[] = {
    {0x20001, 1132, 1392, TRUE, FALSE}, {0x20002, 1084, 1088, TRUE, FALSE}, {0x20004, 544, 548, FALSE, FALSE},
    {0x20008, 2236, 2240, TRUE, TRUE},  {0x20010, 1620, 1624, TRUE, FALSE},
};

const SMS_TEXT_FIELD* FindTextField(DWORD dwType) {
  for (size_t i = 0; i < ARRAYSIZE(kTextFields); ++i)
    if (kTextFields[i].dwType == dwType) return &kTextFields[i];
  return NULL;
}

BOOL IsHighSurrogate(WCHAR ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
BOOL IsLowSurrogate(WCHAR ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

DWORD ReadDword(const BYTE* pb, DWORD dwOffset) {
  return pb[dwOffset] | pb[dwOffset + 1] << 8 | pb[dwOffset + 2] << 16 | static_cast<DWORD>(pb[dwOffset + 3]) << 24;
}

// Up to dwLength 8-bit characters at pb (cbAvail bytes there), to the first zero byte,
// into pszText (cchText with the terminator) in the device's code page.
void Convert8Bit(const BYTE* pb, DWORD cbAvail, DWORD dwLength, LPWSTR pszText, int cchText) {
  DWORD cb = dwLength < cbAvail ? dwLength : cbAvail;
  if (cb > static_cast<DWORD>(cchText - 1)) cb = cchText - 1;
  const void* pvZero = memchr(pb, 0, cb);
  if (pvZero != NULL) cb = static_cast<DWORD>(static_cast<const BYTE*>(pvZero) - pb);
  int cch = 0;
  if (cb > 0) cch = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(pb), cb, pszText, cchText - 1);
  pszText[cch > 0 ? cch : 0] = 0;
}

// Up to dwLength 16-bit big-endian units at pb, to the first zero unit.
void ConvertWideBigEndian(const BYTE* pb, DWORD cbAvail, DWORD dwLength, LPWSTR pszText, int cchText) {
  DWORD cUnits = cbAvail / 2;
  if (dwLength < cUnits) cUnits = dwLength;
  if (cUnits > static_cast<DWORD>(cchText - 1)) cUnits = cchText - 1;
  DWORD i = 0;
  for (; i < cUnits; ++i) {
    const WCHAR ch = static_cast<WCHAR>(pb[2 * i] << 8 | pb[2 * i + 1]);
    if (ch == 0) break;
    pszText[i] = ch;
  }
  pszText[i] = 0;
}

// A stored message copied whole: a shorter blob reads as a whole message ending in zeros,
// so no field reaches past it.
struct WORK_MESSAGE {
  BYTE rgb[RILMESSAGE_SIZE];
  void Copy(DWORD cbMessage, const BYTE* pbMessage) {
    memset(rgb, 0, sizeof(rgb));
    if (pbMessage != NULL) memcpy(rgb, pbMessage, cbMessage < sizeof(rgb) ? cbMessage : sizeof(rgb));
  }
};

// The text at the place the message type gives, into pszText (cchText > 0, with the
// terminator); its length.
int TextOf(const WORK_MESSAGE& work, LPWSTR pszText, int cchText) {
  pszText[0] = 0;
  const SMS_TEXT_FIELD* pField = FindTextField(ReadDword(work.rgb, kOffsetType));
  if (pField != NULL) {
    const DWORD dwLength = ReadDword(work.rgb, pField->dwLengthAt);
    const BYTE* pbText = work.rgb + pField->dwTextAt;
    const DWORD cbAvail = sizeof(work.rgb) - pField->dwTextAt;
    if (pField->bMayBeWide && ReadDword(work.rgb, kOffsetEncoding) == kEncodingWide)
      ConvertWideBigEndian(pbText, cbAvail, dwLength, pszText, cchText);
    else
      Convert8Bit(pbText, cbAvail, dwLength, pszText, cchText);
  }
  return lstrlenW(pszText);
}

}  // namespace

int CSmsRetry::GetMessageText(DWORD cbMessage, const BYTE* pbMessage, LPWSTR pszText, int cchText) {
  if (cchText <= 0) return 0;
  WORK_MESSAGE work;
  work.Copy(cbMessage, pbMessage);
  return TextOf(work, pszText, cchText);
}

BOOL CSmsRetry::GetMessageSummary(DWORD cbMessage, const BYTE* pbMessage, LPWSTR pszRecipient, LPWSTR pszExcerpt) {
  WORK_MESSAGE work;
  work.Copy(cbMessage, pbMessage);
  WCHAR szText[kWorkChars];
  const int cchText = TextOf(work, szText, ARRAYSIZE(szText));

  if (cchText <= kExcerptShown) {
    lstrcpynW(pszExcerpt, szText, kExcerptChars);
  } else {
    // A character of two units (a surrogate pair) that the cut would split is left out
    // whole: half of one shows as a replacement mark.
    int cchShown = kExcerptShown;
    if (IsHighSurrogate(szText[cchShown - 1]) && IsLowSurrogate(szText[cchShown])) --cchShown;
    lstrcpynW(pszExcerpt, szText, cchShown + 1);
    lstrcatW(pszExcerpt, TEXT("..."));
  }

  const SMS_TEXT_FIELD* pField = FindTextField(ReadDword(work.rgb, kOffsetType));
  if (pField != NULL && pField->bRecipient) {
    // Stored in the device's byte order; without a terminator it ends at the buffer's
    // bound, well before the message's end.
    const BYTE* pb = work.rgb + kOffsetRecipient;
    const int cchMax = kRecipientChars - 1;
    int i = 0;
    for (; i < cchMax; ++i) {
      WCHAR ch;
      memcpy(&ch, pb + 2 * i, sizeof(ch));
      if (ch == 0) break;
      pszRecipient[i] = ch;
    }
    pszRecipient[i] = 0;
  }
  return TRUE;
}

BOOL CSmsRetry::IsDigitalServiceAvailable() { return DigitalServiceInRegistry(); }

BOOL CSmsRetry::DigitalServiceInRegistry() {
  HKEY hKey = NULL;
  // Another component of the device writes the key; without it nothing says otherwise.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kszRegRadioStateKey, 0, KEY_READ | KEY_WRITE, &hKey) != ERROR_SUCCESS)
    return TRUE;
  const LPCWSTR rgszNames[] = {kszRegSysType, kszRegHybrid_Ind};
  DWORD rgdwValues[ARRAYSIZE(rgszNames)];
  for (size_t i = 0; i < ARRAYSIZE(rgszNames); ++i) {
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cb = sizeof(dwValue);
    const LONG lResult = RegQueryValueExW(hKey, rgszNames[i], NULL, &dwType, reinterpret_cast<LPBYTE>(&dwValue), &cb);
    rgdwValues[i] = lResult == ERROR_SUCCESS && dwType == REG_DWORD && cb == sizeof(dwValue) ? dwValue : 0;
  }
  RegCloseKey(hKey);
  return !(rgdwValues[0] == 3 && rgdwValues[1] == 0);
}
