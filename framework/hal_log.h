// HAL_CLog: the service's optional diagnostic log, a UTF-16 text file of timed lines.
//
// How to use it:
//  1) Hold one as a member; it starts on "\HAL_DBGLOG.log" and enabled.
//  2) SetFile(path, TRUE) starts a fresh file; SetEnabled() switches logging on or off.
//  3) Printf / PrintfA write one line "hh:mm:ss message" CR LF; DumpHex writes rows of
//     bytes; ShowFile asks the shell to open the file.
//
// Each write opens the file, appends and closes it, shared for reading only, so the file
// is complete up to its last line and can be read while the service runs. Every failure
// is silent: the line is dropped. The writing operations reach WriteText and SetFile
// through the virtual table, so a derived log that overrides them changes them all.
#pragma once

#include <windows.h>

class HAL_CLog {
 public:
  static constexpr int kPathChars = MAX_PATH;  // 259 and the terminator
  static constexpr int kLineChars = 520;       // a whole line: prefix, message, CR LF, terminator
  static constexpr int kPrefixChars = 9;       // "hh:mm:ss "
  static constexpr int kMessageChars = 508;    // the most of a message that a line keeps

  HAL_CLog();

  // Takes a new path when one is given (NULL keeps the stored one), deletes the file
  // first when bDelete is set, and makes sure the file exists and starts with its
  // byte-order mark. A path longer than 259 characters is refused: the stored path is
  // cleared, so that nothing is written, and FALSE returned. Ignores the enabled flag.
  virtual BOOL SetFile(LPCWSTR pszPath, BOOL bDelete);
  // Appends the text, and CR LF when bNewLine is set.
  virtual void WriteText(LPCWSTR pszText, BOOL bNewLine);
  virtual void Printf(LPCWSTR pszFormat, ...);
  virtual void PrintfA(LPCSTR pszFormat, ...);
  virtual void DumpHex(const BYTE* pData, DWORD dwLen);
  virtual void ShowFile();

  void SetEnabled(BOOL bEnabled) { m_bEnabled = bEnabled; }
  BOOL IsEnabled() const { return m_bEnabled; }
  LPCWSTR GetPath() const { return m_szPath; }

 private:
  // The line's first kPrefixChars characters: the local time.
  static void FormatPrefix(LPWSTR pszLine);
  BOOL CanWrite() const { return m_bEnabled && m_szPath[0] != 0; }

  WCHAR m_szPath[kPathChars];  // empty: no file
  BOOL m_bEnabled;
};
