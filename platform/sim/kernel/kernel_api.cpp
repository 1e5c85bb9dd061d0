// The kernel's platform calls: handles, threads, events, waits, critical sections,
// time and the small device-level calls.
#include <memory>
#include <vector>

#include "api.h"
#include "device.h"
#include "kernel/kernel.h"
#include "kernel/timeconv.h"
#include "loader/loader.h"
#include "util/utf.h"
#include <dbgapi.h>
#include <pm.h>

namespace sim {

Device& ApiEnter(const char* function) {
  SimThread* self = Kernel::Self();
  if (!self) {
    std::fprintf(stderr, "talvorin-sim: fatal: %s called from a host thread that is not a sim thread\n", function);
    std::fflush(stderr);
    std::abort();
  }
  Kernel* kernel = Kernel::Of(self);
  kernel->Point(function);
  return *kernel->device();
}

void SetError(DWORD error) { Kernel::Of(Kernel::Self())->LastError() = error; }

namespace {

template <class T>
std::shared_ptr<T> Object(Device& dev, HANDLE h) {
  auto object = dev.kernel().handles().GetAs<T>(h);
  if (!object) SetError(ERROR_INVALID_HANDLE);
  return object;
}

// SetEvent, ResetEvent and PulseEvent differ only in what they do to the event.
template <void (Kernel::*Op)(EventObject*)>
BOOL OnEvent(const char* function, HANDLE h) {
  Device& dev = ApiEnter(function);
  auto event = Object<EventObject>(dev, h);
  if (!event) return FALSE;
  (dev.kernel().*Op)(event.get());
  return TRUE;
}

}  // namespace
}  // namespace sim

using sim::ApiEnter;
using sim::SetError;

extern "C" {

DWORD WINAPI GetLastError(void) {
  ApiEnter("GetLastError");
  return sim::Kernel::Of(sim::Kernel::Self())->LastError();
}

void WINAPI SetLastError(DWORD dwErrCode) {
  ApiEnter("SetLastError");
  SetError(dwErrCode);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  sim::Device& dev = ApiEnter("CloseHandle");
  auto object = dev.kernel().handles().Get(hObject);
  if (!object) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  BOOL closed = object->OnClose();
  dev.kernel().handles().Close(hObject);
  return closed;
}

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                            DWORD nOutBufSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  sim::Device& dev = ApiEnter("DeviceIoControl");
  auto object = dev.kernel().handles().Get(hDevice);
  if (!object) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* target = dynamic_cast<sim::IoControlTarget*>(object.get());
  if (!target) {
    SetError(ERROR_INVALID_PARAMETER);  // a file or event has no driver to ask
    return FALSE;
  }
  return target->IoControl(dwIoControlCode, lpInBuf, nInBufSize, lpOutBuf, nOutBufSize, lpBytesReturned);
}

// ---- threads

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE lpStartAddr, LPVOID lpvThreadParam,
                           DWORD fdwCreate, LPDWORD lpIDThread) {
  sim::Device& dev = ApiEnter("CreateThread");
  if (!lpStartAddr || (fdwCreate & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
    SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  DWORD id = 0;
  const void* start = reinterpret_cast<const void*>(lpStartAddr);
  // Named by the procedure it runs; one the loader cannot name stays "thread N".
  HANDLE h = dev.kernel().Spawn(
      dev.loader().FunctionAt(start), [lpStartAddr, lpvThreadParam] { return lpStartAddr(lpvThreadParam); },
      (fdwCreate & CREATE_SUSPENDED) != 0, &id, start);
  if (lpIDThread) *lpIDThread = id;
  // As on the platform, a thread that can run may run before its maker goes on.
  if (h != NULL && (fdwCreate & CREATE_SUSPENDED) == 0) dev.kernel().Point();
  return h;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  sim::Device& dev = ApiEnter("ResumeThread");
  auto thread = sim::Object<sim::ThreadObject>(dev, hThread);
  if (!thread) return 0xFFFFFFFF;
  const DWORD previous = dev.kernel().Resume(thread.get());
  // The resumed thread may run before the caller goes on, as on the platform.
  if (previous == 1) dev.kernel().Point();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  sim::Device& dev = ApiEnter("GetExitCodeThread");
  auto thread = sim::Object<sim::ThreadObject>(dev, hThread);
  if (!thread) return FALSE;
  if (!lpExitCode) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = dev.kernel().ExitCode(thread.get());
  return TRUE;
}

BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  sim::Device& dev = ApiEnter("TerminateThread");
  auto thread = sim::Object<sim::ThreadObject>(dev, hThread);
  if (!thread) return FALSE;
  return dev.kernel().Terminate(thread.get(), dwExitCode);
}

void WINAPI ExitThread(DWORD dwExitCode) {
  sim::Device& dev = ApiEnter("ExitThread");
  dev.kernel().ExitSelf(dwExitCode);
}

DWORD WINAPI GetCurrentThreadId(void) {
  sim::Device& dev = ApiEnter("GetCurrentThreadId");
  return dev.kernel().CurrentThreadId();
}

DWORD WINAPI GetCurrentProcessId(void) {
  sim::Device& dev = ApiEnter("GetCurrentProcessId");
  return dev.kernel().CurrentProcessId();
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  sim::Device& dev = ApiEnter("Sleep");
  dev.kernel().Sleep(dwMilliseconds);
}

// ---- events and waits

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  sim::Device& dev = ApiEnter("CreateEventW");
  std::u16string name = lpName ? std::u16string(lpName) : std::u16string();
  if (name.size() >= MAX_PATH) {
    SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  bool existed = false;
  auto event = dev.kernel().CreateEvent(bManualReset != FALSE, bInitialState != FALSE, name, &existed);
  // A named event is how components of the device meet: its making is an observable effect.
  if (!name.empty() && !existed)
    dev.trace().Add("kernel", "event.create",
                    "event " + sim::Quoted(name) + " created, " + (bManualReset ? "manual" : "auto") + " reset",
                    {{"name", sim::ToUtf8(name)}, {"manual", bManualReset ? "1" : "0", true}});
  SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return dev.kernel().handles().Add(event);
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return sim::OnEvent<&sim::Kernel::SetEvent>("SetEvent", hEvent); }
BOOL WINAPI ResetEvent(HANDLE hEvent) { return sim::OnEvent<&sim::Kernel::ResetEvent>("ResetEvent", hEvent); }
BOOL WINAPI PulseEvent(HANDLE hEvent) { return sim::OnEvent<&sim::Kernel::PulseEvent>("PulseEvent", hEvent); }

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  sim::Device& dev = ApiEnter("WaitForSingleObject");
  auto object = sim::Object<sim::Waitable>(dev, hHandle);
  if (!object) return WAIT_FAILED;
  sim::Waitable* one = object.get();
  return dev.kernel().Wait(&one, 1, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  sim::Device& dev = ApiEnter("WaitForMultipleObjects");
  // CE waits for any one object only; asking for all is refused as the device does.
  if (!lpHandles || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || bWaitAll) {
    SetError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<sim::Waitable>> held;  // alive across the wait, even if closed meanwhile
  std::vector<sim::Waitable*> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = sim::Object<sim::Waitable>(dev, lpHandles[i]);
    if (!object) return WAIT_FAILED;
    objects.push_back(object.get());
    held.push_back(std::move(object));
  }
  return dev.kernel().Wait(objects.data(), nCount, dwMilliseconds);
}

// ---- critical sections

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpcs) {
  ApiEnter("InitializeCriticalSection");
  *lpcs = CRITICAL_SECTION{};
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpcs) {
  sim::Device& dev = ApiEnter("DeleteCriticalSection");
  dev.kernel().DeleteCs(lpcs);
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpcs) {
  sim::Device& dev = ApiEnter("EnterCriticalSection");
  dev.kernel().EnterCs(lpcs);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpcs) {
  sim::Device& dev = ApiEnter("TryEnterCriticalSection");
  return dev.kernel().TryEnterCs(lpcs);
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpcs) {
  sim::Device& dev = ApiEnter("LeaveCriticalSection");
  dev.kernel().LeaveCs(lpcs);
}

// ---- time

DWORD WINAPI GetTickCount(void) {
  sim::Device& dev = ApiEnter("GetTickCount");
  return static_cast<DWORD>(dev.kernel().NowMs());
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  sim::Device& dev = ApiEnter("GetSystemTime");
  sim::TicksToSystemTime(dev.UtcNow(), lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  sim::Device& dev = ApiEnter("GetLocalTime");
  sim::TicksToSystemTime(dev.LocalNow(), lpSystemTime);
}

BOOL WINAPI SetSystemTime(const SYSTEMTIME* lpSystemTime) {
  sim::Device& dev = ApiEnter("SetSystemTime");
  uint64_t ft;
  if (!lpSystemTime || !sim::SystemTimeToTicks(*lpSystemTime, &ft)) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dev.SetUtc(ft);
  return TRUE;
}

BOOL WINAPI SetLocalTime(const SYSTEMTIME* lpSystemTime) {
  sim::Device& dev = ApiEnter("SetLocalTime");
  uint64_t ft;
  if (!lpSystemTime || !sim::SystemTimeToTicks(*lpSystemTime, &ft)) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t offset = static_cast<int64_t>(dev.tz_offset_minutes()) * 60 * 1000 * sim::kFileTimePerMs;
  dev.SetUtc(static_cast<uint64_t>(static_cast<int64_t>(ft) - offset));
  return TRUE;
}

// ---- device-level calls

BOOL WINAPI IsAPIReady(DWORD hAPI) {
  sim::Device& dev = ApiEnter("IsAPIReady");
  return dev.IsApiReady(hAPI) ? TRUE : FALSE;
}

void WINAPIV NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  sim::Device& dev = ApiEnter("NKDbgPrintfW");
  WCHAR line[1024];
  va_list args;
  va_start(args, lpszFmt);
  wvsprintfW(line, lpszFmt, args);
  va_end(args);
  std::u16string text(line);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  dev.trace().Add("debug", "output", sim::ToUtf8(text), {{"raw", sim::ToUtf8(line)}});
}

BOOL WINAPI PowerPolicyNotify(DWORD dwMessage, DWORD dwData) {
  sim::Device& dev = ApiEnter("PowerPolicyNotify");
  dev.trace().Add("power", "notify",
                  "PowerPolicyNotify message=" + std::to_string(dwMessage) + " data=" + std::to_string(dwData),
                  {{"message", std::to_string(dwMessage), true}, {"data", std::to_string(dwData), true}});
  return TRUE;
}

}  // extern "C"
