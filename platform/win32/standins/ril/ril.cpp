// The stand-in for ril.dll under Wine: a radio that is present, at full functionality,
// and answers every request with RIL_RESULT_OK (a send with the result the host set) on a
// callback thread of its own per registration, one call at a time, in the order the
// requests and the host's notifications came. It records what it was asked.
//
// Replies carry what the simulated radio gives by default: the equipment state as a
// RILEQUIPMENTSTATE (full), the network time as a SYSTEMTIME (the host's, else the machine's
// UTC time), the roaming mode as two zero DWORDs, no data for a send or a device-specific
// request. RIL_Deinitialize waits for the callback thread to end (unless called on it), so
// no callback runs after it returns.
// Leaves out: latencies, refusals, requests with no answer, more than one radio port.
#define STANDIN_EXPORTS
#include <windows.h>
#include <ril.h>

#include <string.h>

#include <deque>
#include <vector>

#include "../standins.h"

namespace {

CRITICAL_SECTION g_cs;
struct Lock {
  Lock() { EnterCriticalSection(&g_cs); }
  ~Lock() { LeaveCriticalSection(&g_cs); }
};

struct Delivery {
  bool notify;
  DWORD code;
  HRESULT id;
  std::vector<BYTE> data;
};

struct Registration {
  RILRESULTCALLBACK pfnResult = nullptr;
  RILNOTIFYCALLBACK pfnNotify = nullptr;
  DWORD classes = 0;
  DWORD_PTR param = 0;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE wake = nullptr;  // auto reset: a delivery queued, or the stop
  bool stop = false;
  bool running = false;
  LONG next_id = 1;
  std::deque<Delivery> queue;
};

constexpr int kMaxRegistrations = 4;
Registration* g_regs[kMaxRegistrations];
DWORD g_requests[STANDIN_RIL_KINDS];
std::vector<std::vector<BYTE>> g_sent;
bool g_bNetworkTime = false;
SYSTEMTIME g_stNetwork;
DWORD g_dwSendResult = RIL_RESULT_OK;

Registration* RegOf(HRIL h) {
  for (Registration* r : g_regs)
    if (r && reinterpret_cast<HRIL>(r) == h) return r;
  return nullptr;
}

DWORD WINAPI CallbackThread(LPVOID pv) {
  Registration* r = static_cast<Registration*>(pv);
  for (;;) {  // until RIL_Deinitialize
    WaitForSingleObject(r->wake, INFINITE);
    for (;;) {
      Delivery d;
      {
        Lock lock;
        if (r->stop) {
          r->running = false;
          return 0;
        }
        if (r->queue.empty()) break;
        d = r->queue.front();
        r->queue.pop_front();
      }
      // Outside the lock: a callback may issue the next request.
      const void* data = d.data.empty() ? nullptr : d.data.data();
      const DWORD size = static_cast<DWORD>(d.data.size());
      if (d.notify) {
        if (r->pfnNotify) r->pfnNotify(d.code, data, size, r->param);
      } else if (r->pfnResult) {
        r->pfnResult(d.code, d.id, data, size, r->param);
      }
    }
  }
}

// A request's id, and its reply queued behind what is there already.
HRESULT Answer(HRIL hRil, int kind, DWORD code, const void* data, DWORD size) {
  Lock lock;
  ++g_requests[kind];
  Registration* r = RegOf(hRil);
  if (!r) return E_INVALIDARG;
  const HRESULT id = r->next_id++;
  Delivery d{false, code, id, std::vector<BYTE>()};
  if (data) d.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  r->queue.push_back(d);
  SetEvent(r->wake);
  return id;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_cs);
  return TRUE;
}

HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD_PTR dwParam, HRIL* lphRil) {
  Lock lock;
  ++g_requests[STANDIN_RIL_INITIALIZE];
  if (dwIndex != 1 || !lphRil) return E_INVALIDARG;
  int slot = -1;
  for (int i = 0; i < kMaxRegistrations && slot < 0; ++i)
    if (!g_regs[i]) slot = i;
  if (slot < 0) return E_OUTOFMEMORY;
  Registration* r = new Registration;
  r->pfnResult = pfnResult;
  r->pfnNotify = pfnNotify;
  r->classes = dwNotificationClasses;
  r->param = dwParam;
  r->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  r->running = true;
  r->thread = CreateThread(nullptr, 0, CallbackThread, r, 0, &r->thread_id);
  if (!r->wake || !r->thread) {
    if (r->wake) CloseHandle(r->wake);
    delete r;
    return E_FAIL;
  }
  g_regs[slot] = r;
  *lphRil = reinterpret_cast<HRIL>(r);
  return S_OK;
}

HRESULT WINAPI RIL_Deinitialize(HRIL hRil) {
  Registration* r = nullptr;
  {
    Lock lock;
    ++g_requests[STANDIN_RIL_DEINITIALIZE];
    r = RegOf(hRil);
    if (!r) return E_INVALIDARG;
    for (Registration*& slot : g_regs)
      if (slot == r) slot = nullptr;
    r->stop = true;
    SetEvent(r->wake);
  }
  if (GetCurrentThreadId() != r->thread_id) {
    WaitForSingleObject(r->thread, INFINITE);
    CloseHandle(r->thread);
    CloseHandle(r->wake);
    delete r;
  }
  // On the callback thread itself the registration is left to end with the thread.
  return S_OK;
}

HRESULT WINAPI RIL_GetRadioPresence(HRIL hRil, DWORD* lpdwPresence) {
  Lock lock;
  ++g_requests[STANDIN_RIL_PRESENCE];
  if (!RegOf(hRil) || !lpdwPresence) return E_INVALIDARG;
  *lpdwPresence = RIL_RADIOPRESENCE_PRESENT;
  return S_OK;
}

HRESULT WINAPI RIL_SendMsg(HRIL hRil, const RILMESSAGE* lpMessage, DWORD) {
  if (!lpMessage) return E_INVALIDARG;
  DWORD result;
  {
    Lock lock;
    g_sent.emplace_back(lpMessage->rgbData, lpMessage->rgbData + sizeof(lpMessage->rgbData));
    result = g_dwSendResult;
  }
  return Answer(hRil, STANDIN_RIL_SEND, result, nullptr, 0);
}

HRESULT WINAPI RIL_GetEquipmentState(HRIL hRil) {
  RILEQUIPMENTSTATE eq;
  memset(&eq, 0, sizeof(eq));
  eq.cbSize = sizeof(eq);
  eq.dwParams = RIL_PARAM_EQUIPMENTSTATE_EQSTATE;
  eq.dwEqState = RIL_EQSTATE_FULL;
  return Answer(hRil, STANDIN_RIL_EQUIPMENT, RIL_RESULT_OK, &eq, sizeof(eq));
}

HRESULT WINAPI RIL_GetSystemTime(HRIL hRil) {
  SYSTEMTIME st;
  {
    Lock lock;
    if (g_bNetworkTime) {
      st = g_stNetwork;
    } else {
      GetSystemTime(&st);
    }
  }
  return Answer(hRil, STANDIN_RIL_TIME, RIL_RESULT_OK, &st, sizeof(st));
}

HRESULT WINAPI RIL_GetRoamingMode(HRIL hRil) {
  const DWORD mode[2] = {0, 0};
  return Answer(hRil, STANDIN_RIL_ROAMING, RIL_RESULT_OK, mode, sizeof(mode));
}

HRESULT WINAPI RIL_DevSpecific(HRIL hRil, const BYTE*, DWORD) {
  return Answer(hRil, STANDIN_RIL_DEVSPECIFIC, RIL_RESULT_OK, nullptr, 0);
}

// ---- the host's

DWORD Standin_RilRequests(int kind) {
  Lock lock;
  return kind >= 0 && kind < STANDIN_RIL_KINDS ? g_requests[kind] : 0;
}

BOOL Standin_RilSent(DWORD n, BYTE* pbMessage2756) {
  Lock lock;
  if (n >= g_sent.size()) return FALSE;
  memcpy(pbMessage2756, g_sent[n].data(), RILMESSAGE_SIZE);
  return TRUE;
}

void Standin_RilSetNetworkTime(const SYSTEMTIME* pstUtc) {
  Lock lock;
  g_bNetworkTime = pstUtc != nullptr;
  if (pstUtc) g_stNetwork = *pstUtc;
}

void Standin_RilSetSendResult(DWORD dwResult) {
  Lock lock;
  g_dwSendResult = dwResult;
}

BOOL Standin_RilNotify(DWORD dwCode, const void* pvData, DWORD cbData) {
  Lock lock;
  BOOL bAny = FALSE;
  for (Registration* r : g_regs) {
    if (!r || !(r->classes & dwCode & RIL_NCLASS_MASK)) continue;
    Delivery d{true, dwCode, 0, std::vector<BYTE>()};
    if (pvData) d.data.assign(static_cast<const BYTE*>(pvData), static_cast<const BYTE*>(pvData) + cbData);
    r->queue.push_back(d);
    SetEvent(r->wake);
    bAny = TRUE;
  }
  return bAny;
}

DWORD Standin_RilRegistrations(DWORD* pdwThreads) {
  Lock lock;
  DWORD n = 0, running = 0;
  for (Registration* r : g_regs) {
    if (!r) continue;
    ++n;
    if (r->running) ++running;
  }
  if (pdwThreads) *pdwThreads = running;
  return n;
}

}  // extern "C"
