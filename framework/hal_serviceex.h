// HAL_CServiceEx: a stream service with a name, its registry key, a diagnostic log and
// an initialisation thread; every stream operation has a default that logs.
//
// How to use it:
//  1) Derive a class and construct the base with the service's name (at most 32
//     characters are kept); its key is HKEY_LOCAL_MACHINE\Services\<name>. A "Log"
//     string there starts a fresh log file at that path and switches logging on.
//  2) Override the operations the service implements; call the base first where its
//     log line or its answer to the host is wanted.
//  3) Init starts a thread that runs v_InitThread: overrides call this class's one
//     first, which waits for the system services and then for the init delay, and
//     return when it answers 0 (the service is stopping). Their own waits use Pause,
//     or wait on GetStopEvent() beside their object, so that a stop cuts them short.
//  4) The library's process attach stores the module handle with SetModule.
//  5) Deinit (and the destructor) end the initialisation thread before the library
//     may be unloaded: they ask it to stop and wait for it to return (at most
//     kStopWaitMs, then it is terminated), so no thread is left running its code.
#pragma once

#include <windows.h>

#include "hal_log.h"
#include "hal_service.h"
#include "text.h"

class HAL_CServiceEx : public HAL_CService {
 public:
  static constexpr int kNameChars = 33;         // 32 and the terminator
  static constexpr DWORD kInitDelayMs = 10000;  // until "InitDelay" says otherwise
  static constexpr int kReadyChecks = 600;      // of the system services, 1000 ms apart
  static constexpr DWORD kReadyCheckIntervalMs = 1000;
  static constexpr DWORD kStopWaitMs = 5000;  // for the initialisation thread to return at a stop

  explicit HAL_CServiceEx(LPCWSTR pszName);
  // Ends the initialisation thread if it still runs.
  ~HAL_CServiceEx();

  virtual DWORD Init(DWORD dwData);
  virtual BOOL Deinit(DWORD dwData);
  virtual DWORD_PTR Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode);
  virtual BOOL Close(DWORD_PTR dwHandle);
  virtual DWORD Read(DWORD_PTR dwHandle, LPVOID pBuf, DWORD dwLen);
  virtual DWORD Write(DWORD_PTR dwHandle, LPCVOID pInBuf, DWORD dwInLen);
  virtual DWORD Seek(DWORD_PTR dwHandle, LONG lPos, DWORD dwType);
  // Answers the host's unload query; every other code is FALSE here.
  virtual BOOL IOControl(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                         PDWORD pdwActualOut);
  virtual void SetModule(HMODULE hModule);
  virtual HMODULE GetModule();
  // Services\<name>, or NULL when the name is empty.
  virtual LPCWSTR GetRegKey();
  // Points the log at a file and switches it on; a NULL path does nothing, a refused
  // one (longer than 259 characters) leaves logging off.
  virtual void EnableLog(LPCWSTR pszPath, BOOL bDelete);
  // 1 once the waits are over; 0 when the service stopped during them.
  virtual DWORD v_InitThread();

  LPCWSTR GetName() const { return m_szName; }
  DWORD GetInitDelay() const { return m_dwInitDelay; }
  // The service's one log, for the components it links (they log only through it).
  HAL_CLog* GetLog() { return &m_log; }

 protected:
  // A 32-bit value of the service's key; FALSE when there is no key or no such DWORD.
  BOOL QueryDword(LPCWSTR pszName, DWORD* pdwValue);

  // The initialisation thread's sleep: dwMs, or less when the service stops meanwhile.
  // FALSE when it is stopping (the thread then returns).
  BOOL Pause(DWORD dwMs);
  BOOL IsStopping();
  // Manual reset, set while the service stops; NULL before Init or if it could not be made.
  HANDLE GetStopEvent() const { return m_hStop; }
  // A stop in two steps, so that a derived class can wake the thread between them:
  // RequestStop cuts its waits short; EndInitThread waits for it to return (it is
  // terminated after kStopWaitMs) and forgets it. Called on the thread itself, it
  // does not wait: the thread ends when it returns.
  void RequestStop();
  void EndInitThread();

  HAL_CLog m_log;
  HMODULE m_hModule;
  WCHAR m_szName[kNameChars];
  CText m_strRegKey;
  DWORD m_dwInitDelay;
  HANDLE m_hInitThread;    // kept to be waited for at a stop; NULL when none runs
  DWORD m_dwInitThreadId;  // 0 when none runs
  HANDLE m_hStop;          // see GetStopEvent

 private:
  static DWORD WINAPI InitThreadProc(LPVOID pvService);

  HAL_CServiceEx(const HAL_CServiceEx&);
  HAL_CServiceEx& operator=(const HAL_CServiceEx&);
};
