// The services host's part for the real Talvorin.dll under Wine: the service's registry
// key and settings, the "All_Awake" event, the load, the eight AP1_ entries looked up by
// name, the redirection of the DLL's machine-changing imports before AP1_Init, and the
// calls as CE's services host makes them (init with the key, open, control codes with the
// caller's buffers, close, the unload query, deinit, free).
//
// How a test uses it:
//  1) ServicesHost host; host.settings[L"SMSRetryType"] = 0; host.Start(&why): false when the
//     DLL cannot load or its imports cannot be redirected (then AP1_Init is never called).
//  2) WaitStarted(ms): the service window answers a sent message, i.e. its thread is in
//     the message loop.
//  3) Open / IoControl / Close; EnableNetworkTime() only once the redirection holds.
//  4) Stop(): the unload query, AP1_Deinit, FreeLibrary; Unloaded() reads the loader.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace host {

// The 32-bit entries exactly as the DLL exports them (the C calling convention).
struct StreamEntries {
  DWORD (*Init)(DWORD) = nullptr;
  BOOL (*Deinit)(DWORD) = nullptr;
  DWORD_PTR (*Open)(DWORD_PTR, DWORD, DWORD) = nullptr;
  BOOL (*Close)(DWORD_PTR) = nullptr;
  DWORD (*Read)(DWORD_PTR, LPVOID, DWORD) = nullptr;
  DWORD (*Write)(DWORD_PTR, LPCVOID, DWORD) = nullptr;
  DWORD (*Seek)(DWORD_PTR, LONG, DWORD) = nullptr;
  BOOL (*IOControl)(DWORD_PTR, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD) = nullptr;
};

class ServicesHost {
 public:
  static constexpr DWORD kQueryCanDeinit = 0x0104003C;
  static constexpr DWORD kSyncTime = 0x801221B8;

  ServicesHost();
  ~ServicesHost();

  // REG_DWORD values written under HKLM\Services\Talvorin before the load.
  std::map<std::wstring, DWORD> settings;
  DWORD init_delay_ms = 20;
  // The diagnostic log's CE path ("Log"), none when empty: read against the prefix's C:.
  std::wstring log_path;
  // For the test of the refusal only: load without redirecting.
  bool skip_redirect = false;

  bool Start(std::string* why);
  bool WaitStarted(DWORD timeout_ms);
  HWND ServiceWindow() const;
  // Turns on the user's network time; refused unless the redirection was made and read back.
  bool EnableNetworkTime(std::string* why);

  DWORD_PTR Open();
  BOOL IoControl(DWORD_PTR handle, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* actual);
  BOOL Close(DWORD_PTR handle);
  // The unload query, then AP1_Deinit and FreeLibrary. False when the service asked to stay.
  bool Stop(std::string* why);
  bool Unloaded() const;
  // FreeLibrary alone, as a host that never calls AP1_Deinit; on a thread of its own, so a
  // hang is seen: false when it did not return within timeout_ms (the module is then lost).
  bool FreeOnly(DWORD timeout_ms);

  HMODULE Module() const { return module_; }
  bool Redirected() const { return redirected_; }
  bool InitCalled() const { return init_called_; }

 private:
  bool WriteRegistry(std::string* why);

  HMODULE module_ = nullptr;
  StreamEntries entry_;
  DWORD init_context_ = 0;
  HANDLE all_awake_ = nullptr;
  bool redirected_ = false;
  bool init_called_ = false;
  std::wstring dll_path_;
};

// Polls pred every 10 ms until it holds or timeout_ms pass.
template <class F>
bool WaitUntil(DWORD timeout_ms, F pred) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (pred()) return true;
    if (GetTickCount() - start >= timeout_ms) return pred();
    Sleep(10);
  }
}

}  // namespace host
