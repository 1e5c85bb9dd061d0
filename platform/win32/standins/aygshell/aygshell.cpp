// The stand-in for aygshell.dll under Wine: a tray that keeps the bubbles the service adds,
// updates and removes (by class and id), and lets the host press a soft key as the shell
// does; SHInitDialog that notes the dialog; SHCreateMenuBar that makes a bar window on the
// dialog from the menu resource (each top-level item one soft key) and keeps its keys.
// Leaves out: drawing, HTML links and buttons, the bubble's duration, icons.
#define STANDIN_EXPORTS
#include <windows.h>
#include <aygshell.h>

#include <string.h>

#include <vector>

#include "../standins.h"

namespace {

// Keeps bubbles, the last dialog and the menu bars as plain data that the Standin_ functions copy
// out or act on. The lists and counters are shared state guarded by g_cs, which DllMain has to
// initialise before an export can take the lock. Add and update both go through Take, which copies
// text into the stored bubble, and a bubble leaves the list by removal or by a key press that
// closes it. A press runs the other way, from the stored key data to a command posted to the
// service's window.
CRITICAL_SECTION g_cs;
// Holds g_cs for a scope, so the early returns below release it too.
struct Lock {
  Lock() { EnterCriticalSection(&g_cs); }
  ~Lock() { LeaveCriticalSection(&g_cs); }
};

HINSTANCE g_hModule;
std::vector<STANDIN_BUBBLE> g_bubbles;
DWORD g_cAdds, g_cUpdates, g_cRemoves;
HWND g_hLastDialog;
DWORD g_cDialogs, g_dwDialogFlags;

struct Bar {
  HWND parent;
  HWND bar;
  int keys;
  WCHAR labels[2][32];
  UINT commands[2];
};
std::vector<Bar> g_bars;

// A null source gives an empty string; a longer one is cut to cch - 1 characters and stays
// terminated.
void CopyText(LPWSTR dst, int cch, LPCWSTR src) {
  dst[0] = 0;
  if (src) lstrcpynW(dst, src, cch);
}

// The pointer leads into the vector, so it holds only under the lock and until the next push_back
// or erase.
STANDIN_BUBBLE* Find(const CLSID& clsid, DWORD id) {
  for (STANDIN_BUBBLE& b : g_bubbles)
    if (b.dwID == id && IsEqualGUID(b.clsid, clsid)) return &b;
  return nullptr;
}

// Copies just the fields the mask names and leaves the others as they were.
void Take(STANDIN_BUBBLE* b, DWORD mask, const SHNOTIFICATIONDATA* p) {
  if (mask & SHNUM_PRIORITY) b->npPriority = p->npPriority;
  if (mask & SHNUM_FLAGS) b->grfFlags = p->grfFlags;
  if (mask & SHNUM_HTML) CopyText(b->szHTML, ARRAYSIZE(b->szHTML), p->pszHTML);
  if (mask & SHNUM_TITLE) CopyText(b->szTitle, ARRAYSIZE(b->szTitle), p->pszTitle);
  for (int k = 0; k < NOTIF_NUM_SOFTKEYS; ++k) {
    if (mask & SHNUM_SOFTKEYS) CopyText(b->rgszKey[k], ARRAYSIZE(b->rgszKey[k]), p->rgskn[k].pszTitle);
    // The commands follow either mask bit, so an update with SHNUM_SOFTKEYCMDS alone changes what
    // a key sends and keeps its label.
    if (mask & (SHNUM_SOFTKEYS | SHNUM_SOFTKEYCMDS)) {
      b->rgwpCmd[k] = p->rgskn[k].skc.wpCmd;
      b->rggrfKey[k] = p->rgskn[k].skc.grfFlags;
    }
  }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hModule = hInstance;
    InitializeCriticalSection(&g_cs);
  }
  return TRUE;
}

LRESULT WINAPI SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd) {
  if (!pndAdd || pndAdd->cbStruct < sizeof(SHNOTIFICATIONDATA)) return E_INVALIDARG;
  Lock lock;
  STANDIN_BUBBLE* b = Find(pndAdd->clsid, pndAdd->dwID);
  if (!b) {
    g_bubbles.push_back(STANDIN_BUBBLE());
    b = &g_bubbles.back();
  }
  // Adding an id and class already in the tray reuses the entry but starts it afresh, with
  // dwUpdates back at 0.
  memset(b, 0, sizeof(*b));
  b->dwID = pndAdd->dwID;
  b->clsid = pndAdd->clsid;
  b->hwndSink = pndAdd->hwndSink;
  b->lParam = pndAdd->lParam;
  // The full mask makes an add fill every field that an update could change.
  Take(b, 0xFFFFFFFF, pndAdd);
  ++g_cAdds;
  return S_OK;
}

LRESULT WINAPI SHNotificationUpdate(DWORD grnumUpdateMask, SHNOTIFICATIONDATA* pndNew) {
  if (!pndNew) return E_INVALIDARG;
  Lock lock;
  STANDIN_BUBBLE* b = Find(pndNew->clsid, pndNew->dwID);
  if (!b) return E_INVALIDARG;
  Take(b, grnumUpdateMask, pndNew);
  ++b->dwUpdates;
  ++g_cUpdates;
  return S_OK;
}

LRESULT WINAPI SHNotificationRemove(const CLSID* pclsid, DWORD dwID) {
  if (!pclsid) return E_INVALIDARG;
  Lock lock;
  for (size_t i = 0; i < g_bubbles.size(); ++i) {
    if (g_bubbles[i].dwID == dwID && IsEqualGUID(g_bubbles[i].clsid, *pclsid)) {
      g_bubbles.erase(g_bubbles.begin() + i);
      ++g_cRemoves;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
  if (!pshidi || !IsWindow(pshidi->hDlg)) return FALSE;
  Lock lock;
  g_hLastDialog = pshidi->hDlg;
  g_dwDialogFlags = (pshidi->dwMask & SHIDIM_FLAGS) ? pshidi->dwFlags : 0;
  ++g_cDialogs;
  return TRUE;
}

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  if (!pmbi || pmbi->cbSize < sizeof(SHMENUBARINFO) || !IsWindow(pmbi->hwndParent)) return FALSE;
  Bar bar;
  memset(&bar, 0, sizeof(bar));
  bar.parent = pmbi->hwndParent;
  if (!(pmbi->dwFlags & SHCMBF_EMPTYBAR)) {
    HMENU menu = LoadMenuW(pmbi->hInstRes, MAKEINTRESOURCEW(pmbi->nToolBarId));
    if (!menu) return FALSE;
    const int items = GetMenuItemCount(menu);
    // Two slots exist, so a menu of three readable items yields the first two. An item that cannot
    // be read is skipped without using up a slot.
    for (int i = 0; i < items && bar.keys < 2; ++i) {
      MENUITEMINFOW mii;
      memset(&mii, 0, sizeof(mii));
      mii.cbSize = sizeof(mii);
      mii.fMask = MIIM_ID | MIIM_STRING;
      mii.dwTypeData = bar.labels[bar.keys];
      // Set anew for each item, because GetMenuItemInfoW overwrites cch with the length of the
      // text it copied.
      mii.cch = ARRAYSIZE(bar.labels[bar.keys]);
      if (!GetMenuItemInfoW(menu, i, TRUE, &mii)) continue;
      bar.commands[bar.keys++] = mii.wID;
    }
    DestroyMenu(menu);
  }
  // A window of the dialog's own thread, as the shell's bar is: the dialog destroys it.
  bar.bar = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, pmbi->hwndParent, nullptr, g_hModule, nullptr);
  if (!bar.bar) return FALSE;
  pmbi->hwndMB = bar.bar;
  Lock lock;
  g_bars.push_back(bar);
  return TRUE;
}

// ---- the host's

int Standin_TrayBubbles(STANDIN_BUBBLE* pOut, int cMax) {
  Lock lock;
  const int n = static_cast<int>(g_bubbles.size());
  for (int i = 0; i < n && i < cMax; ++i) pOut[i] = g_bubbles[i];
  return n;
}

void Standin_TrayCounts(DWORD* pdwAdds, DWORD* pdwUpdates, DWORD* pdwRemoves) {
  Lock lock;
  if (pdwAdds) *pdwAdds = g_cAdds;
  if (pdwUpdates) *pdwUpdates = g_cUpdates;
  if (pdwRemoves) *pdwRemoves = g_cRemoves;
}

// Fails when the key index is out of range, no bubble has the id, or the key is disabled.
BOOL Standin_TrayPress(DWORD dwID, int iKey) {
  if (iKey < 0 || iKey >= NOTIF_NUM_SOFTKEYS) return FALSE;
  HWND sink;
  WORD command;
  {
    Lock lock;
    STANDIN_BUBBLE* b = nullptr;
    // The host gives no class, so among bubbles sharing an id the one latest in the list is
    // pressed.
    for (STANDIN_BUBBLE& x : g_bubbles)
      if (x.dwID == dwID) b = &x;
    if (!b || (b->rggrfKey[iKey] & NOTIF_SOFTKEY_FLAGS_DISABLED)) return FALSE;
    sink = b->hwndSink;
    command = LOWORD(b->rgwpCmd[iKey]);
    const DWORD flags = b->rggrfKey[iKey];
    // What the shell does with the bubble as it sends the command: stays, hides, or goes.
    if (!(flags & (NOTIF_SOFTKEY_FLAGS_STAYOPEN | NOTIF_SOFTKEY_FLAGS_HIDE))) {
      // Sink, command and flags are copied out beforehand, since b no longer denotes this bubble
      // after the erase.
      g_bubbles.erase(g_bubbles.begin() + (b - g_bubbles.data()));
      ++g_cRemoves;
    }
  }
  // Posted from the copies once the lock is released, so the press does not wait for the handler.
  // The bubble's id travels in lParam.
  return PostMessageW(sink, WM_COMMAND, MAKEWPARAM(command, 0), static_cast<LPARAM>(dwID));
}

HWND Standin_LastDialog(DWORD* pdwCount, DWORD* pdwFlags) {
  Lock lock;
  if (pdwCount) *pdwCount = g_cDialogs;
  if (pdwFlags) *pdwFlags = g_dwDialogFlags;
  return g_hLastDialog;
}

BOOL Standin_MenuBar(HWND hwndParent, HWND* phwndBar, WCHAR (*rgszLabel)[32], UINT* rguCmd, int* pcKeys) {
  Lock lock;
  // Searched from the newest back, so a dialog that made two bars reports the later one.
  for (size_t i = g_bars.size(); i-- > 0;) {
    const Bar& b = g_bars[i];
    if (b.parent != hwndParent) continue;
    if (phwndBar) *phwndBar = b.bar;
    if (pcKeys) *pcKeys = b.keys;
    for (int k = 0; k < b.keys; ++k) {
      if (rgszLabel) lstrcpynW(rgszLabel[k], b.labels[k], 32);
      if (rguCmd) rguCmd[k] = b.commands[k];
    }
    return TRUE;
  }
  return FALSE;
}

}  // extern "C"
