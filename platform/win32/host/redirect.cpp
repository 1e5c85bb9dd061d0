#include "redirect.h"

#include <string.h>

namespace host {

namespace {

CRITICAL_SECTION* Cs() {
  static CRITICAL_SECTION cs;
  static bool made = [] {
    InitializeCriticalSection(&cs);
    return true;
  }();
  (void)made;
  return &cs;
}
struct Lock {
  Lock() { EnterCriticalSection(Cs()); }
  ~Lock() { LeaveCriticalSection(Cs()); }
};

GuardRecord g_record;
WCHAR g_platform[32] = L"PocketPC";

void Refused(const wchar_t* what) {
  Lock lock;
  ++g_record.refused;
  g_record.refused_calls.push_back(what);
}

// ---- the stand-ins, each with its original's exact signature (WINAPI: the callee pops)

BOOL WINAPI GuardSetSystemTime(const SYSTEMTIME* st) {
  if (!st) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock;
  if (g_record.clock_sets++ == 0) g_record.first_set = *st;
  g_record.last_set = *st;
  return TRUE;
}
BOOL WINAPI GuardSetLocalTime(const SYSTEMTIME* st) { return GuardSetSystemTime(st); }
BOOL WINAPI GuardSetTimeZoneInformation(const TIME_ZONE_INFORMATION*) {
  Refused(L"SetTimeZoneInformation");
  return TRUE;
}
BOOL WINAPI GuardSetDynamicTimeZoneInformation(const void*) {
  Refused(L"SetDynamicTimeZoneInformation");
  return TRUE;
}
BOOL WINAPI GuardSetSystemTimeAdjustment(DWORD, BOOL) {
  Refused(L"SetSystemTimeAdjustment");
  return TRUE;
}
BOOL WINAPI GuardExitWindowsEx(UINT, DWORD) {
  Refused(L"ExitWindowsEx");
  return FALSE;
}
BOOL WINAPI GuardInitiateSystemShutdownExW(LPWSTR, LPWSTR, DWORD, BOOL, BOOL, DWORD) {
  Refused(L"InitiateSystemShutdownExW");
  return FALSE;
}
BOOL WINAPI GuardInitiateSystemShutdownW(LPWSTR, LPWSTR, DWORD, BOOL, BOOL) {
  Refused(L"InitiateSystemShutdownW");
  return FALSE;
}
DWORD WINAPI GuardInitiateShutdownW(LPWSTR, LPWSTR, DWORD, DWORD, DWORD) {
  Refused(L"InitiateShutdownW");
  return ERROR_ACCESS_DENIED;
}
BOOL WINAPI GuardSetSystemPowerState(BOOL, BOOL) {
  Refused(L"SetSystemPowerState");
  return FALSE;
}
BOOLEAN WINAPI GuardSetSuspendState(BOOLEAN, BOOLEAN, BOOLEAN) {
  Refused(L"SetSuspendState");
  return FALSE;
}
BOOL WINAPI GuardCreateProcessW(LPCWSTR app, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  std::wstring what = L"CreateProcessW ";
  what += app ? app : L"(null)";
  Refused(what.c_str());
  SetLastError(ERROR_FILE_NOT_FOUND);  // as for a program the device lacks
  return FALSE;
}
BOOL WINAPI GuardCreateProcessA(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
  Refused(L"CreateProcessA");
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}
UINT WINAPI GuardWinExec(LPCSTR, UINT) {
  Refused(L"WinExec");
  return ERROR_FILE_NOT_FOUND;
}
BOOL WINAPI GuardShellExecuteExW(void*) {
  Refused(L"ShellExecuteExW");
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}
HINSTANCE WINAPI GuardShellExecuteW(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  Refused(L"ShellExecuteW");
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(ERROR_FILE_NOT_FOUND));
}

BOOL WINAPI GuardSystemParametersInfoW(UINT action, UINT param, PVOID pv, UINT ini) {
  constexpr UINT kGetPlatformType = 257;  // CE's SPI_GETPLATFORMTYPE
  if (action != kGetPlatformType) return SystemParametersInfoW(action, param, pv, ini);
  Lock lock;
  ++g_record.platform_queries;
  const int need = lstrlenW(g_platform) + 1;
  if (!pv || static_cast<int>(param) < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(pv, g_platform, need * sizeof(WCHAR));
  return TRUE;
}

HANDLE WINAPI GuardCreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID param,
                                DWORD flags, LPDWORD id) {
  DWORD tid = 0;
  HANDLE h = CreateThread(sa, stack, start, param, flags, &tid);
  if (id) *id = tid;
  if (h) {
    HANDLE dup = nullptr;
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE,
                    0);
    Lock lock;
    g_record.threads.push_back(tid);
    g_record.thread_handles.push_back(dup);
  }
  return h;
}

BOOL WINAPI GuardTerminateThread(HANDLE thread, DWORD code) {
  {
    Lock lock;
    ++g_record.terminations;
  }
  return TerminateThread(thread, code);
}

HMODULE Guarded(HMODULE loaded) {
  if (!loaded) return loaded;
  std::string why;
  if (!RedirectImports(loaded, &why)) {
    // A module whose machine-changing imports cannot be taken away does not run here.
    FreeLibrary(loaded);
    Refused(L"LoadLibrary of a module that could not be redirected");
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return loaded;
}
void Loading(const std::wstring& name) {
  Lock lock;
  g_record.loads.push_back(name);
}
// The device's \Windows is the host's own folder, where the DLL and its sibling lie; under
// Wine the CE path would name the prefix's system folder instead.
std::wstring DevicePath(LPCWSTR name) {
  const wchar_t kWindows[] = L"\\Windows\\";
  const int n = ARRAYSIZE(kWindows) - 1;
  if (!name || lstrlenW(name) <= n || CompareStringOrdinal(name, n, kWindows, n, TRUE) != CSTR_EQUAL) return name;
  wchar_t path[MAX_PATH];
  const DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, len);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  return dir + (name + n);
}
HMODULE WINAPI GuardLoadLibraryW(LPCWSTR name) {
  Loading(name ? name : L"(null)");
  return name ? Guarded(LoadLibraryW(DevicePath(name).c_str())) : Guarded(LoadLibraryW(name));
}
HMODULE WINAPI GuardLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  Loading(name ? name : L"(null)");
  return name ? Guarded(LoadLibraryExW(DevicePath(name).c_str(), file, flags)) : Guarded(LoadLibraryExW(name, file, flags));
}
HMODULE WINAPI GuardLoadLibraryA(LPCSTR name) {
  std::wstring wide;
  for (const char* p = name; p && *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  Loading(wide);
  return Guarded(LoadLibraryA(name));
}

FARPROC WINAPI GuardGetProcAddress(HMODULE module, LPCSTR name) {
  // A lookup by name of a guarded function gets the stand-in: no way round the table.
  if (reinterpret_cast<ULONG_PTR>(name) >> 16 != 0) {
    if (void* stand_in = StandInFor(name)) return reinterpret_cast<FARPROC>(stand_in);
  }
  return GetProcAddress(module, name);
}
FARPROC WINAPI GuardGetProcAddressW(HMODULE module, LPCWSTR name) {
  if (reinterpret_cast<ULONG_PTR>(name) >> 16 == 0) return GetProcAddress(module, reinterpret_cast<LPCSTR>(name));
  char narrow[256];
  int i = 0;
  for (; name[i] && i < 255; ++i) {
    if (name[i] > 0x7F) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    narrow[i] = static_cast<char>(name[i]);
  }
  narrow[i] = 0;
  return GuardGetProcAddress(module, narrow);
}

struct Guard {
  const char* name;  // as the import table names it
  void* stand_in;
  const char* system_module;  // where the original lives, to look for its address in slots
};
#define GUARD(name, module) {#name, reinterpret_cast<void*>(&Guard##name), module}
const Guard kGuards[] = {
    GUARD(SetSystemTime, "kernel32.dll"),
    GUARD(SetLocalTime, "kernel32.dll"),
    GUARD(SetTimeZoneInformation, "kernel32.dll"),
    GUARD(SetDynamicTimeZoneInformation, "kernel32.dll"),
    GUARD(SetSystemTimeAdjustment, "kernel32.dll"),
    GUARD(ExitWindowsEx, "user32.dll"),
    GUARD(InitiateSystemShutdownExW, "advapi32.dll"),
    GUARD(InitiateSystemShutdownW, "advapi32.dll"),
    GUARD(InitiateShutdownW, "advapi32.dll"),
    GUARD(SetSystemPowerState, "kernel32.dll"),
    GUARD(SetSuspendState, "powrprof.dll"),
    GUARD(CreateProcessW, "kernel32.dll"),
    GUARD(CreateProcessA, "kernel32.dll"),
    GUARD(WinExec, "kernel32.dll"),
    GUARD(ShellExecuteExW, "shell32.dll"),
    GUARD(ShellExecuteW, "shell32.dll"),
    GUARD(SystemParametersInfoW, "user32.dll"),
    GUARD(CreateThread, "kernel32.dll"),
    GUARD(TerminateThread, "kernel32.dll"),
    GUARD(LoadLibraryW, "kernel32.dll"),
    GUARD(LoadLibraryExW, "kernel32.dll"),
    GUARD(LoadLibraryA, "kernel32.dll"),
    GUARD(GetProcAddress, "kernel32.dll"),
    // coredll's Unicode lookup, named as the service's import table names it
    {"GetProcAddressW@8", reinterpret_cast<void*>(&GuardGetProcAddressW), nullptr},
};
#undef GUARD

// Modules of the system whose imports by ordinal cannot be told apart from a guarded one.
const char* const kSystemModules[] = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "powrprof.dll",
                                      "kernelbase.dll", "ntdll.dll"};

const Guard* GuardOf(const char* name) {
  for (const Guard& g : kGuards)
    if (strcmp(g.name, name) == 0) return &g;
  return nullptr;
}

template <class T>
T* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

// Visits every import slot of the module by name: fn(dll, function or null for an
// ordinal, slot). False (with why) when the table cannot be read.
template <class F>
bool EachImport(HMODULE module, std::string* why, F fn) {
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (!module || dos->e_magic != IMAGE_DOS_SIGNATURE) {
    *why = "not a loaded module";
    return false;
  }
  const IMAGE_NT_HEADERS32* nt = At<IMAGE_NT_HEADERS32>(module, dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    *why = "not a 32-bit image";
    return false;
  }
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return true;  // imports nothing
  for (const IMAGE_IMPORT_DESCRIPTOR* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name; ++d) {
    const char* dll = At<const char>(module, d->Name);
    if (d->OriginalFirstThunk == 0) {
      // Without the name table the slots hold only addresses: nothing to tell them by.
      *why = std::string("the imports of ") + dll + " have no name table";
      return false;
    }
    const IMAGE_THUNK_DATA32* names = At<IMAGE_THUNK_DATA32>(module, d->OriginalFirstThunk);
    IMAGE_THUNK_DATA32* slots = At<IMAGE_THUNK_DATA32>(module, d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      const char* function = nullptr;
      if (!IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal))
        function = reinterpret_cast<const char*>(At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData)->Name);
      if (!fn(dll, function, reinterpret_cast<void**>(&slots->u1.Function))) return false;
    }
  }
  return true;
}

bool WriteSlot(void** slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
  *slot = value;
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), slot, sizeof(void*));
  return *slot == value;
}

}  // namespace

void* StandInFor(const char* function) {
  const Guard* g = GuardOf(function);
  return g ? g->stand_in : nullptr;
}

bool RedirectImports(HMODULE module, std::string* why) {
  const bool patched = EachImport(module, why, [&](const char* dll, const char* function, void** slot) {
    const Guard* g = function ? GuardOf(function) : nullptr;
    if (g && !WriteSlot(slot, g->stand_in)) {
      *why = std::string("cannot write the slot of ") + dll + "!" + function;
      return false;
    }
    return true;
  });
  return patched && VerifyImports(module, why);
}

bool VerifyImports(HMODULE module, std::string* why) {
  // Every guarded original's address in this process, to be found in no slot at all.
  std::vector<std::pair<const char*, void*>> originals;
  for (const Guard& g : kGuards) {
    if (!g.system_module) continue;
    HMODULE m = GetModuleHandleA(g.system_module);
    void* p = m ? reinterpret_cast<void*>(GetProcAddress(m, g.name)) : nullptr;
    if (p) originals.push_back({g.name, p});
  }
  return EachImport(module, why, [&](const char* dll, const char* function, void** slot) {
    if (!function) {
      for (const char* system : kSystemModules) {
        if (lstrcmpiA(dll, system) == 0) {
          *why = std::string("an import by ordinal from ") + dll;
          return false;
        }
      }
    } else if (const Guard* g = GuardOf(function)) {
      if (*slot != g->stand_in) {
        *why = std::string(dll) + "!" + function + " is not redirected";
        return false;
      }
    }
    for (const auto& original : originals) {
      if (*slot == original.second) {
        *why = std::string(dll) + "!" + (function ? function : "(ordinal)") + " reaches " + original.first;
        return false;
      }
    }
    return true;
  });
}

void* ImportSlot(HMODULE module, const char* function) {
  void* found = nullptr;
  std::string why;
  EachImport(module, &why, [&](const char*, const char* name, void** slot) {
    if (name && strcmp(name, function) == 0) found = *slot;
    return true;
  });
  return found;
}

void SetPlatformType(LPCWSTR type) {
  Lock lock;
  lstrcpynW(g_platform, type, ARRAYSIZE(g_platform));
}

GuardRecord Guards() {
  Lock lock;
  return g_record;
}

}  // namespace host
