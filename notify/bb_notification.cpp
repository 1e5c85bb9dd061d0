#include "bb_notification.h"

#include <string.h>

#include "errorobj.h"

namespace {

const WCHAR kSampleHTML[] =
    TEXT("<html><body><form method=\"POST\" action=><p>This is an <font color=\"#0000FF\"><b>HTML</b></font> ")
        TEXT("notification stored in a  <font color=\"#FF0000\"><i>string</i></font> table!</p><p align=right>")
            TEXT("<input type=button name='cmd:10' value='Ok'>&nbsp;<input type=button name='cmd:2' ")
                TEXT("value='Cancel'></p></body></html>");
const WCHAR kDefaultTitle[] = TEXT("BB_CNotification");
const WCHAR kSmartphone[] = TEXT("Smartphone");

const WORD kCommandOk = 10;  // the sample body's "cmd:10" button
const UINT kPlatformTypeChars = 260;
const UINT kFirstRoutes = 4;

// Replaces an owned text unless it is handed its own characters, which it already holds.
void SetOwned(CText* pText, LPCWSTR psz, LPCWSTR* ppszMember) {
  if (psz != NULL && psz == static_cast<LPCWSTR>(*pText)) return;
  *pText = psz;
  *ppszMember = *pText;
}

}  // namespace

const CLSID BB_CNotification::s_clsid = {0x8F5B0742, 0xF640, 0x45EE, {0x9E, 0x0E, 0x7C, 0xEB, 0x94, 0xE4, 0xAE, 0x89}};
DWORD BB_CNotification::s_dwNextID = BB_CNotification::kFirstID;

BB_CNotification::BB_CNotification() : m_dwIDShown(0) {
  memset(&m_nd, 0, sizeof(m_nd));
  memset(&m_clsidShown, 0, sizeof(m_clsidShown));
  m_nd.cbStruct = sizeof(m_nd);
  m_nd.dwID = s_dwNextID++;
  m_nd.npPriority = SHNP_INFORM;
  m_nd.csDuration = kDurationSec;
  m_nd.grfFlags = SHNF_FORCEMESSAGE;
  m_nd.clsid = s_clsid;
  m_nd.pszHTML = kSampleHTML;
  m_nd.pszTitle = kDefaultTitle;
  InitializeCriticalSection(&m_csRecord);
}

BB_CNotification::~BB_CNotification() {
  if (m_dwIDShown != 0) {
    SHNotificationRemove(&m_nd.clsid, m_dwIDShown);
    m_dwIDShown = 0;
  }
  // After the bubble: the shell may draw the icon until then.
  if (m_nd.hicon != NULL) DestroyIcon(m_nd.hicon);
  DeleteCriticalSection(&m_csRecord);
}

void BB_CNotification::SetIcon(HINSTANCE hInstance, UINT uId) {
  if (m_nd.hicon != NULL) DestroyIcon(m_nd.hicon);
  m_nd.hicon = static_cast<HICON>(LoadImageW(hInstance, MAKEINTRESOURCEW(uId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
}

void BB_CNotification::SetSoftKey(int iKey, LPCWSTR pszTitle, WPARAM wpCmd, DWORD grfFlags) {
  m_nd.rgskn[iKey].pszTitle = pszTitle;
  m_nd.rgskn[iKey].skc.wpCmd = wpCmd;
  m_nd.rgskn[iKey].skc.grfFlags = grfFlags;
}

// The copy and the release of the old text are platform calls, where another thread
// setting the same text could free it too.
void BB_CNotification::SetTitle(LPCWSTR psz) {
  CRecordLock lock(this);
  SetOwned(&m_strTitle, psz, &m_nd.pszTitle);
}

void BB_CNotification::SetHTML(LPCWSTR psz) {
  CRecordLock lock(this);
  SetOwned(&m_strHTML, psz, &m_nd.pszHTML);
}

void BB_CNotification::SetTodaySoftKey(LPCWSTR psz) {
  CRecordLock lock(this);
  SetOwned(&m_strTodaySK, psz, &m_nd.pszTodaySK);
}

LRESULT BB_CNotification::Add() {
  CRecordLock lock(this);
  const LRESULT lr = SHNotificationAdd(&m_nd);
  if (lr == S_OK) {
    m_clsidShown = m_nd.clsid;
    m_dwIDShown = m_nd.dwID;
  }
  return lr;
}

LRESULT BB_CNotification::Update(DWORD dwMask) {
  CRecordLock lock(this);
  return SHNotificationUpdate(dwMask, &m_nd);
}

LRESULT BB_CNotification::Remove() {
  CRecordLock lock(this);
  if (m_dwIDShown == 0) return 0;
  const LRESULT lr = SHNotificationRemove(&m_nd.clsid, m_dwIDShown);
  m_dwIDShown = 0;
  return lr;
}

// ---- the way back

const WCHAR BB_CNotificationCallBack::s_szClassName[] = TEXT("BB_CNotification");
BB_CNotificationCallBack::ROUTING_TABLE* BB_CNotificationCallBack::s_pRoutes = NULL;
HWND BB_CNotificationCallBack::s_hWndSink = NULL;
HINSTANCE BB_CNotificationCallBack::s_hInstSink = NULL;

BB_CNotificationCallBack::BB_CNotificationCallBack() {
  if (s_pRoutes == NULL) {
    // Without a table every routed message gets the default procedure.
    s_pRoutes = static_cast<ROUTING_TABLE*>(LocalAlloc(LPTR, sizeof(ROUTING_TABLE)));
  }
}

BB_CNotificationCallBack::~BB_CNotificationCallBack() {
  if (s_pRoutes != NULL) {
    ROUTING_TABLE* pRoutes = s_pRoutes;
    s_pRoutes = NULL;
    if (pRoutes->pdwKeys != NULL) LocalFree(pRoutes->pdwKeys);
    if (pRoutes->ppValues != NULL) LocalFree(pRoutes->ppValues);
    LocalFree(pRoutes);
  }
  // With the window gone the class can go too: nothing of this library stays registered.
  if (s_hWndSink == NULL && s_hInstSink != NULL) {
    UnregisterClassW(s_szClassName, s_hInstSink);
    s_hInstSink = NULL;
  }
}

BOOL BB_CNotificationCallBack::Append(DWORD dwKey, BB_CNotificationCallBack* pValue) {
  ROUTING_TABLE* pRoutes = s_pRoutes;
  if (pRoutes == NULL) return FALSE;
  if (pRoutes->cEntries == pRoutes->cCapacity) {
    const UINT cNew = pRoutes->cCapacity == 0 ? kFirstRoutes : pRoutes->cCapacity * 2;
    DWORD* pdwKeys = static_cast<DWORD*>(pRoutes->pdwKeys == NULL
                                             ? LocalAlloc(LPTR, cNew * sizeof(DWORD))
                                             : LocalReAlloc(pRoutes->pdwKeys, cNew * sizeof(DWORD), LMEM_MOVEABLE));
    if (pdwKeys == NULL) return FALSE;
    pRoutes->pdwKeys = pdwKeys;
    BB_CNotificationCallBack** ppValues = static_cast<BB_CNotificationCallBack**>(
        pRoutes->ppValues == NULL ? LocalAlloc(LPTR, cNew * sizeof(pValue))
                                  : LocalReAlloc(pRoutes->ppValues, cNew * sizeof(pValue), LMEM_MOVEABLE));
    if (ppValues == NULL) return FALSE;  // the keys' larger block is kept for the next try
    pRoutes->ppValues = ppValues;
    pRoutes->cCapacity = cNew;
  }
  pRoutes->pdwKeys[pRoutes->cEntries] = dwKey;
  pRoutes->ppValues[pRoutes->cEntries] = pValue;
  pRoutes->cEntries++;
  return TRUE;
}

BB_CNotificationCallBack* BB_CNotificationCallBack::Find(DWORD dwKey) {
  const ROUTING_TABLE* pRoutes = s_pRoutes;
  if (pRoutes == NULL) return NULL;
  for (UINT i = 0; i < pRoutes->cEntries; i++) {
    if (pRoutes->pdwKeys[i] == dwKey) return pRoutes->ppValues[i];
  }
  return NULL;
}

BOOL BB_CNotificationCallBack::CreateSink(HINSTANCE hInstance, HWND hWndOwner) {
  if (s_hWndSink == NULL) {
    WNDCLASSW wc;
    if (!GetClassInfoW(hInstance, s_szClassName, &wc)) {
      memset(&wc, 0, sizeof(wc));
      wc.lpfnWndProc = SinkWndProc;
      wc.cbWndExtra = 4;
      wc.hInstance = hInstance;
      wc.lpszClassName = s_szClassName;
      if (RegisterClassW(&wc) == 0) return 0;
    }
    s_hInstSink = hInstance;
    // WS_CLIPCHILDREN alone: never visible.
    HWND hWnd = CreateWindowExW(0, s_szClassName, NULL, WS_CLIPCHILDREN, 0, 0, 0, 0, hWndOwner, NULL, hInstance, this);
    if (hWnd == NULL) return 0;
    s_hWndSink = hWnd;
  }
  m_nd.hwndSink = s_hWndSink;
  return Append(GetID(), this) ? 1 : 0;
}

void BB_CNotificationCallBack::DestroySink() {
  // Only the sink's own thread can destroy it; WM_DESTROY forgets it.
  if (s_hWndSink != NULL) DestroyWindow(s_hWndSink);
  if (s_hWndSink != NULL) return;
  if (s_pRoutes != NULL) {
    // Bubbles added from now on have nobody to report to, rather than a dead window.
    for (UINT i = 0; i < s_pRoutes->cEntries; i++) s_pRoutes->ppValues[i]->m_nd.hwndSink = NULL;
  }
  if (s_hInstSink != NULL) {
    UnregisterClassW(s_szClassName, s_hInstSink);
    s_hInstSink = NULL;
  }
}

LRESULT CALLBACK BB_CNotificationCallBack::SinkWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Destroyed with its owner, the service window: the next set-up makes a new one.
  if (uMsg == WM_DESTROY && hWnd == s_hWndSink) s_hWndSink = NULL;
  if (s_pRoutes == NULL) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  const DWORD dwKey = static_cast<DWORD>(uMsg == WM_NOTIFY ? wParam : static_cast<WPARAM>(lParam));
  BB_CNotificationCallBack* pNotice = Find(dwKey);
  if (pNotice == NULL) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return pNotice->OnSinkMessage(hWnd, uMsg, wParam, lParam);
}

LRESULT BB_CNotificationCallBack::OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NOTIFY) {
    NMSHN* pnm = reinterpret_cast<NMSHN*>(lParam);
    if (pnm == NULL) return 0;
    switch (pnm->hdr.code) {
      case static_cast<UINT>(SHNN_LINKSEL):
        return OnLinkSelect(pnm->pszLink);
      case static_cast<UINT>(SHNN_DISMISS):
        return OnDismiss(pnm->fTimeout);
      case static_cast<UINT>(SHNN_SHOW):
        return OnShow(pnm->pt);
      case static_cast<UINT>(SHNN_NAVCOMMAND):
        return OnNavCommand(pnm);
      case static_cast<UINT>(SHNN_ACTIVATE):
        return OnActivate(pnm);
      case static_cast<UINT>(SHNN_ICONCLICKED):
        return OnIconClicked(pnm);
      case static_cast<UINT>(SHNN_HOTKEY):
        return OnHotKey(pnm->pszLink);
      default:
        return 0;
    }
  }
  if (uMsg == WM_COMMAND) {
    if (LOWORD(wParam) == kCommandOk) return OnCommandOk(hWnd);
    return 0;
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT BB_CNotificationCallBack::OnCommandOk(HWND) { return 0; }
LRESULT BB_CNotificationCallBack::OnShow(POINT) { return 0; }
LRESULT BB_CNotificationCallBack::OnLinkSelect(LPCWSTR) { return 0; }
LRESULT BB_CNotificationCallBack::OnDismiss(BOOL) { return 0; }
LRESULT BB_CNotificationCallBack::OnNavCommand(NMSHN*) { return 0; }
LRESULT BB_CNotificationCallBack::OnActivate(NMSHN*) { return 0; }
LRESULT BB_CNotificationCallBack::OnIconClicked(NMSHN*) { return 0; }
LRESULT BB_CNotificationCallBack::OnHotKey(LPCWSTR) { return 0; }

BOOL BB_CNotificationCallBack::IsSmartphone(BOOL* pbSmartphone) {
  WCHAR szType[kPlatformTypeChars];
  memset(szType, 0, sizeof(szType));
  // A failed query leaves the buffer empty: not a Smartphone. The platform answers
  // "SmartPhone"; the case is not what tells the two apart.
  SystemParametersInfoW(SPI_GETPLATFORMTYPE, kPlatformTypeChars, szType, 0);
  szType[kPlatformTypeChars - 1] = 0;
  *pbSmartphone = lstrcmpiW(szType, kSmartphone) == 0 ? 1 : 0;
  return TRUE;
}
