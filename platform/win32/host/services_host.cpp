#include "services_host.h"

#include "redirect.h"

namespace host {

namespace {

const wchar_t kServiceKey[] = L"Services\\Talvorin";
const wchar_t kUserKey[] = L"ControlPanel\\TalvorinFunction\\CDMA";
const wchar_t kRadioStateKey[] = L"System\\OEM_State\\RSSI";
// What CE's services host hands AP1_Init: the service's key.
const wchar_t kInitKey[] = L"HKEY_LOCAL_MACHINE\\Services\\Talvorin";

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}
bool SetString(HKEY key, const wchar_t* name, const wchar_t* value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

template <class F>
bool Resolve(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *out != nullptr;
}

DWORD WINAPI FreeThread(LPVOID module) { return FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace

ServicesHost::ServicesHost() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  dll_path_ = dir + L"Talvorin.dll";
}

ServicesHost::~ServicesHost() {
  if (all_awake_) CloseHandle(all_awake_);
}

bool ServicesHost::WriteRegistry(std::string* why) {
  // Afresh each run: the prefix is shared by the tests of a build.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRadioStateKey);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    *why = "cannot create HKLM\\Services\\Talvorin";
    return false;
  }
  bool ok = SetString(key, L"Dll", L"Talvorin.dll") && SetString(key, L"Prefix", L"AP1") &&
            SetDword(key, L"Index", 0) && SetDword(key, L"InitDelay", init_delay_ms);
  for (const auto& s : settings) ok = ok && SetDword(key, s.first.c_str(), s.second);
  if (!log_path.empty()) ok = ok && SetString(key, L"Log", log_path.c_str());
  RegCloseKey(key);
  // Network time stays off until the redirection is known to hold.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    *why = "cannot create the user's key";
    return false;
  }
  ok = ok && SetDword(key, L"SyncSystemTime", 0);
  RegCloseKey(key);
  if (!ok) *why = "cannot write the service's settings";
  return ok;
}

bool ServicesHost::Start(std::string* why) {
  if (module_ || init_called_) {
    *why = "already started";  // a second load would only count the module up
    return false;
  }
  // A CE path ("\HAL_DBGLOG.log") is read against the current drive: the prefix's C:, never
  // the machine's root that Wine's Z: maps.
  SetCurrentDirectoryW(L"C:\\");
  if (!WriteRegistry(why)) return false;
  all_awake_ = CreateEventW(nullptr, TRUE, FALSE, L"All_Awake");
  if (!all_awake_) {
    *why = "cannot create All_Awake";
    return false;
  }
  module_ = LoadLibraryW(dll_path_.c_str());
  if (!module_) {
    *why = "cannot load Talvorin.dll (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  StreamEntries& e = entry_;
  if (!Resolve(module_, "AP1_Init", &e.Init) || !Resolve(module_, "AP1_Deinit", &e.Deinit) ||
      !Resolve(module_, "AP1_Open", &e.Open) || !Resolve(module_, "AP1_Close", &e.Close) ||
      !Resolve(module_, "AP1_Read", &e.Read) || !Resolve(module_, "AP1_Write", &e.Write) ||
      !Resolve(module_, "AP1_Seek", &e.Seek) || !Resolve(module_, "AP1_IOControl", &e.IOControl)) {
    *why = "Talvorin.dll lacks an AP1_ entry";
    FreeLibrary(module_);
    module_ = nullptr;
    return false;
  }
  std::string redirect_why;
  const bool held = skip_redirect ? VerifyImports(module_, &redirect_why) : RedirectImports(module_, &redirect_why);
  if (!held) {
    // Refused: the DLL never starts with a way to the machine's clock or power.
    *why = "the redirection failed: " + redirect_why;
    FreeLibrary(module_);
    module_ = nullptr;
    return false;
  }
  redirected_ = true;
  init_context_ = entry_.Init(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(kInitKey)));
  init_called_ = true;
  if (init_context_ == 0) {
    *why = "AP1_Init failed";
    return false;
  }
  // The device's other component says the device is up.
  SetEvent(all_awake_);
  return true;
}

HWND ServicesHost::ServiceWindow() const { return FindWindowW(L"HAL_CServiceWnd::Talvorin", nullptr); }

bool ServicesHost::WaitStarted(DWORD timeout_ms) {
  return WaitUntil(timeout_ms, [&] {
    HWND wnd = ServiceWindow();
    if (!wnd) return false;
    // Answered only once the window's thread takes messages: nothing in its start-up after
    // the window does, so that is the loop.
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
  });
}

bool ServicesHost::EnableNetworkTime(std::string* why) {
  std::string verify_why;
  if (!redirected_ || !module_ || !VerifyImports(module_, &verify_why)) {
    *why = "network time refused: the redirection does not hold " + verify_why;
    return false;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    *why = "cannot open the user's key";
    return false;
  }
  const bool ok = SetDword(key, L"SyncSystemTime", 1);
  RegCloseKey(key);
  return ok;
}

DWORD_PTR ServicesHost::Open() { return entry_.Open ? entry_.Open(init_context_, GENERIC_READ | GENERIC_WRITE, 0) : 0; }

BOOL ServicesHost::IoControl(DWORD_PTR handle, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                             DWORD* actual) {
  std::string why;
  if (code == kSyncTime && (!redirected_ || !VerifyImports(module_, &why))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return entry_.IOControl(handle, code, static_cast<PBYTE>(in), in_size, static_cast<PBYTE>(out), out_size, actual);
}

BOOL ServicesHost::Close(DWORD_PTR handle) { return entry_.Close(handle); }

bool ServicesHost::Stop(std::string* why) {
  if (!module_) {
    *why = "not loaded";
    return false;
  }
  DWORD answer = 1;
  const BOOL answered = entry_.IOControl(init_context_, kQueryCanDeinit, nullptr, 0,
                                         reinterpret_cast<PBYTE>(&answer), sizeof answer, nullptr);
  if (answered && answer == 0) {
    *why = "the service answered that it must stay loaded";
    return false;
  }
  entry_.Deinit(init_context_);
  FreeLibrary(module_);
  module_ = nullptr;
  return true;
}

bool ServicesHost::FreeOnly(DWORD timeout_ms) {
  if (!module_) return false;
  HANDLE thread = CreateThread(nullptr, 0, FreeThread, module_, 0, nullptr);
  if (!thread) return false;
  const bool returned = WaitForSingleObject(thread, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (returned) module_ = nullptr;
  return returned;
}

bool ServicesHost::Unloaded() const { return GetModuleHandleW(L"Talvorin.dll") == nullptr; }

}  // namespace host
