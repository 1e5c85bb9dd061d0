// The platform's module and process calls, on the device's Loader.
#include <windows.h>

#include "api.h"
#include "device.h"
#include "loader/loader.h"
#include "util/utf.h"

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  sim::Device& dev = sim::ApiEnter("LoadLibraryExW");
  if (!lpLibFileName || hFile) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  DWORD error = 0;
  HMODULE module = dev.loader().Load(lpLibFileName, dwFlags, &error);
  if (!module) sim::SetError(error);
  return module;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  sim::Device& dev = sim::ApiEnter("LoadLibraryW");
  if (!lpLibFileName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  DWORD error = 0;
  HMODULE module = dev.loader().Load(lpLibFileName, 0, &error);
  if (!module) sim::SetError(error);
  return module;
}

FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  sim::Device& dev = sim::ApiEnter("GetProcAddressW");
  if (!lpProcName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  DWORD error = ERROR_PROC_NOT_FOUND;
  void* symbol = nullptr;
  // A name whose pointer has no high word is an ordinal; a host module has none.
  if (reinterpret_cast<uintptr_t>(lpProcName) > 0xFFFF)
    symbol = dev.loader().Proc(hModule, sim::ToUtf8(lpProcName), &error);
  if (!symbol) {
    sim::SetError(error);
    return NULL;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  sim::Device& dev = sim::ApiEnter("FreeLibrary");
  DWORD error = 0;
  if (!dev.loader().Free(hLibModule, &error)) {
    sim::SetError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  sim::Device& dev = sim::ApiEnter("GetModuleFileNameW");
  std::u16string path;
  if (!hModule) {
    path = dev.loader().ProcessImage();
  } else if (auto info = dev.loader().Find(hModule)) {
    path = info->ce_path;
  } else {
    sim::SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    sim::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Too small: as much as fits, terminated, the size returned and the error set.
  DWORD n = path.size() < nSize ? static_cast<DWORD>(path.size()) : nSize - 1;
  path.copy(lpFilename, n);
  lpFilename[n] = 0;
  if (path.size() >= nSize) {
    sim::SetError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return n;
}

BOOL WINAPI CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD fdwCreate, LPVOID, LPWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION pProcInfo) {
  sim::Device& dev = sim::ApiEnter("CreateProcessW");
  // On the platform the image name is required and the command line holds only the arguments.
  if (!pszImageName) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::Loader::Started started;
  DWORD error = 0;
  if (!dev.loader().StartProcess(pszImageName, pszCmdLine ? pszCmdLine : u"", (fdwCreate & CREATE_SUSPENDED) != 0,
                                 &started, &error)) {
    sim::SetError(error);
    return FALSE;
  }
  if (pProcInfo) {
    pProcInfo->hProcess = started.process;
    pProcInfo->hThread = started.thread;
    pProcInfo->dwProcessId = started.process_id;
    pProcInfo->dwThreadId = started.thread_id;
  } else {
    dev.kernel().handles().Close(started.process);
    dev.kernel().handles().Close(started.thread);
  }
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  sim::Device& dev = sim::ApiEnter("GetExitCodeProcess");
  auto thread = dev.kernel().handles().GetAs<sim::ThreadObject>(hProcess);
  if (!thread) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = dev.kernel().ExitCode(thread.get());
  return TRUE;
}

}  // extern "C"
