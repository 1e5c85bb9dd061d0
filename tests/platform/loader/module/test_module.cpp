// A loadable module for the loader's tests. Everything it does is written, through the
// platform, to \loader.log, one line per step, so that a test reads the order of
// construction, attach, detach and destruction.
#include <windows.h>

#include <cstring>

namespace {

char g_name[MAX_PATH] = "?";  // its CE path, known from attach on

void Log(const char* what) {
  HANDLE h = CreateFileW(TEXT("\\loader.log"), GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  SetFilePointer(h, 0, NULL, FILE_END);
  char line[2 * MAX_PATH];
  size_t n = 0;
  for (const char* parts[] = {what, " ", g_name, "\n"}; const char* p : parts) {
    size_t len = std::strlen(p);
    if (n + len >= sizeof line) break;
    std::memcpy(line + n, p, len);
    n += len;
  }
  DWORD written = 0;
  WriteFile(h, line, static_cast<DWORD>(n), &written, NULL);
  CloseHandle(h);
}

// Its constructor runs when the module is loaded, its destructor when it is unloaded.
// A marker file makes it sleep first, to show another thread's load waiting its turn.
struct Global {
  Global() : value(100), thread(GetCurrentThreadId()) {
    if (GetFileAttributesW(TEXT("\\slow-construct")) != INVALID_FILE_ATTRIBUTES) Sleep(100);
    Log("construct");
  }
  ~Global() { Log("destruct"); }
  int value;
  DWORD thread;
};
Global g_global;
HINSTANCE g_instance = NULL;

// Not exported: only the module file's own symbol table knows its name.
DWORD WINAPI QuickWorker(LPVOID) { return 0; }

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(instance, name, MAX_PATH);
    for (DWORD i = 0; i <= n && i < MAX_PATH; ++i) g_name[i] = static_cast<char>(name[i]);
    Log("attach");
    // A marker file makes the attach fail, to show the platform's answer to that.
    return GetFileAttributesW(TEXT("\\fail-attach")) == INVALID_FILE_ATTRIBUTES;
  }
  if (reason == DLL_PROCESS_DETACH) Log(reserved ? "detach ending" : "detach");
  return TRUE;
}

// A thread left running in the module's code, as a faulty module might at its unload.
HANDLE StartLingeringThread() {
  return CreateThread(
      NULL, 0, [](LPVOID) -> DWORD {
        Sleep(INFINITE);
        return 0;
      },
      NULL, 0, NULL);
}

HANDLE StartQuickWorker() { return CreateThread(NULL, 0, QuickWorker, NULL, 0, NULL); }

int Bump() { return ++g_global.value; }
DWORD ConstructedOnThread() { return g_global.thread; }
HINSTANCE AttachedAs() { return g_instance; }

}  // extern "C"
