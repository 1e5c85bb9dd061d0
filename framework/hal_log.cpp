#include "hal_log.h"

#include <shellapi.h>

namespace {

const int kFormatChars = 1024;  // the most the platform's formatters write, terminator included
const BYTE kByteOrderMark[2] = {0xFF, 0xFE};
// (len + 2) * 8 bytes must not wrap in 32 bits, as it would on the device.
const DWORD kMaxDumpLen = 0xFFFFFFFF / 8 - 2;

HANDLE OpenExisting(LPCWSTR pszPath) {
  return CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     NULL);
}

}  // namespace

HAL_CLog::HAL_CLog() : m_bEnabled(TRUE) { lstrcpynW(m_szPath, TEXT("\\HAL_DBGLOG.log"), ARRAYSIZE(m_szPath)); }

BOOL HAL_CLog::SetFile(LPCWSTR pszPath, BOOL bDelete) {
  if (pszPath != NULL) {
    // Measured without reading past the longest path we could keep.
    int cch = 0;
    while (cch < kPathChars && pszPath[cch] != 0) ++cch;
    if (cch == kPathChars) {
      // Cutting it would name another file: refuse it and write nowhere.
      m_szPath[0] = 0;
      return FALSE;
    }
    lstrcpynW(m_szPath, pszPath, ARRAYSIZE(m_szPath));
  }
  if (m_szPath[0] == 0) return TRUE;

  if (bDelete) DeleteFileW(m_szPath);  // a missing file is no error
  HANDLE hFile = CreateFileW(m_szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
  if (hFile == INVALID_HANDLE_VALUE) return TRUE;
  DWORD dwSizeHigh = 0;
  if (GetFileSize(hFile, &dwSizeHigh) == 0 && dwSizeHigh == 0) {
    DWORD dwWritten = 0;
    WriteFile(hFile, kByteOrderMark, sizeof(kByteOrderMark), &dwWritten, NULL);
  }
  CloseHandle(hFile);
  return TRUE;
}

void HAL_CLog::WriteText(LPCWSTR pszText, BOOL bNewLine) {
  if (!CanWrite() || pszText == NULL) return;

  HANDLE hFile = OpenExisting(m_szPath);
  if (hFile == INVALID_HANDLE_VALUE) {
    // Gone since it was started: begin it again with its byte-order mark.
    SetFile(NULL, FALSE);
    hFile = OpenExisting(m_szPath);
    if (hFile == INVALID_HANDLE_VALUE) return;
  }
  SetFilePointer(hFile, 0, NULL, FILE_END);
  DWORD dwWritten = 0;
  const int cch = lstrlenW(pszText);
  if (cch > 0) WriteFile(hFile, pszText, static_cast<DWORD>(cch) * sizeof(WCHAR), &dwWritten, NULL);
  if (bNewLine) WriteFile(hFile, TEXT("\r\n"), 2 * sizeof(WCHAR), &dwWritten, NULL);
  CloseHandle(hFile);
}

void HAL_CLog::FormatPrefix(LPWSTR pszLine) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  wsprintfW(pszLine, TEXT("%02d:%02d:%02d "), st.wHour, st.wMinute, st.wSecond);
}

void HAL_CLog::Printf(LPCWSTR pszFormat, ...) {
  if (!CanWrite() || pszFormat == NULL) return;

  WCHAR szLine[kLineChars];
  FormatPrefix(szLine);
  // Formatted whole into the formatter's own bound, then cut to what a line keeps.
  WCHAR szMessage[kFormatChars];
  va_list args;
  va_start(args, pszFormat);
  wvsprintfW(szMessage, pszFormat, args);
  va_end(args);
  lstrcpynW(szLine + kPrefixChars, szMessage, kMessageChars + 1);
  lstrcatW(szLine, TEXT("\r\n"));
  // A line logged on the way must not change what a caller's failure reports.
  const DWORD dwError = GetLastError();
  WriteText(szLine, FALSE);
  SetLastError(dwError);
}

void HAL_CLog::PrintfA(LPCSTR pszFormat, ...) {
  if (!CanWrite() || pszFormat == NULL) return;

  WCHAR szLine[kLineChars];
  FormatPrefix(szLine);
  CHAR szMessage[kFormatChars];
  va_list args;
  va_start(args, pszFormat);
  wvsprintfA(szMessage, pszFormat, args);
  va_end(args);
  int cbMessage = 0;
  while (cbMessage < kMessageChars && szMessage[cbMessage] != 0) ++cbMessage;
  int cchMessage = 0;
  if (cbMessage > 0) {
    cchMessage = MultiByteToWideChar(CP_ACP, 0, szMessage, cbMessage, szLine + kPrefixChars, kMessageChars);
  }
  szLine[kPrefixChars + cchMessage] = 0;
  lstrcatW(szLine, TEXT("\r\n"));
  // A line logged on the way must not change what a caller's failure reports.
  const DWORD dwError = GetLastError();
  WriteText(szLine, FALSE);
  SetLastError(dwError);
}

void HAL_CLog::DumpHex(const BYTE* pData, DWORD dwLen) {
  if (!CanWrite()) return;
  if (pData == NULL || dwLen == 0) {
    WriteText(TEXT("  { NULL }\r\n"), FALSE);
    return;
  }

  // Each byte takes 3 characters and each row of up to eight 4 more ("  " and CR LF),
  // so (len + 2) * 8 bytes hold every row and the terminator.
  LPWSTR pszDump = NULL;
  if (dwLen <= kMaxDumpLen) {
    pszDump = static_cast<LPWSTR>(LocalAlloc(LPTR, (static_cast<SIZE_T>(dwLen) + 2) * 8));
  }
  if (pszDump == NULL) {
    WriteText(TEXT("## DumpHex(), LocalAlloc() Fail.\r\n"), FALSE);
    return;
  }
  static const WCHAR kDigits[] = TEXT("0123456789ABCDEF");
  LPWSTR p = pszDump;
  for (DWORD i = 0; i < dwLen; ++i) {
    if (i % 8 == 0) {
      *p++ = TEXT(' ');
      *p++ = TEXT(' ');
    }
    *p++ = kDigits[pData[i] >> 4];
    *p++ = kDigits[pData[i] & 0x0F];
    *p++ = TEXT(',');
    if (i % 8 == 7 || i + 1 == dwLen) {
      *p++ = TEXT('\r');
      *p++ = TEXT('\n');
    }
  }
  *p = 0;
  WriteText(pszDump, FALSE);
  LocalFree(pszDump);
}

void HAL_CLog::ShowFile() {
  if (!CanWrite()) return;
  SHELLEXECUTEINFO sei = {};
  sei.cbSize = sizeof(sei);
  sei.fMask = 0;  // no process handle: the viewer is not waited for
  sei.lpVerb = TEXT("open");
  sei.lpFile = m_szPath;
  sei.nShow = SW_SHOWNORMAL;
  ShellExecuteEx(&sei);
}
