#include "hal_servicewnd.h"

#include <string.h>

#include "errorobj.h"

namespace {

// A handle as the log prints it: its low 32 bits.
DWORD Low32(const void* pv) { return static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(pv)); }

}  // namespace

HAL_CServiceWnd::HAL_CServiceWnd(LPCWSTR pszName)
    : HAL_CServiceEx(pszName), m_hWnd(NULL), m_wATOM(0), m_dwLoopThreadId(0) {
  try {
    // The whole name, not the cut one that names the key.
    m_strClassName = TEXT("HAL_CServiceWnd::");
    m_strClassName.Append(pszName);
    m_strAppName = pszName;
  } catch (const CError&) {
    // Without its class name, Create registers nothing and makes no window.
    m_strClassName = static_cast<LPCWSTR>(NULL);
  }
}

HAL_CServiceWnd::~HAL_CServiceWnd() {
  EndLoop();
  Destroy();
}

HWND HAL_CServiceWnd::Create(LPCWSTR pszClassName, LPCWSTR pszAppName) {
  m_log.Printf(TEXT("HAL_CServiceWnd::Create(), hModule=0x%x, szClassName=\"%s\", szAppName=\"%s\"."), Low32(m_hModule),
               pszClassName, pszAppName);
  try {
    if (pszClassName != NULL) m_strClassName = pszClassName;
    if (pszAppName != NULL) m_strAppName = pszAppName;
  } catch (const CError&) {
    // A copy that failed keeps the name before it.
  }
  if (m_hWnd != NULL) {
    m_log.Printf(TEXT("HAL_CServiceWnd::Create(), The Window has exist already! m_hWnd=0x%x."), Low32(m_hWnd));
    return m_hWnd;
  }
  if (m_hModule == NULL) {
    m_log.Printf(TEXT("HAL_CServiceWnd::Create() error! m_hModule=<NULL>."));
    return NULL;
  }

  WNDCLASSW wc;
  memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = WndProc;
  wc.cbWndExtra = kWndExtraBytes;
  wc.hInstance = m_hModule;
  wc.lpszClassName = m_strClassName;
  m_wATOM = RegisterClassW(&wc);
  m_log.Printf(TEXT("HAL_CServiceWnd::Create(), RegisterClass(), m_wATOM=0x%x."), m_wATOM);
  if (m_wATOM == 0) return NULL;

  // WS_CLIPCHILDREN alone: never visible.
  HWND hWnd =
      CreateWindowExW(0, m_strClassName, m_strAppName, WS_CLIPCHILDREN, 0, 0, 0, 0, NULL, NULL, m_hModule, this);
  m_hWnd = hWnd;
  m_log.Printf(TEXT("HAL_CServiceWnd::Create(), CreateWindowEx(), m_hWnd=0x%x, ClassName=\"%s\", AppName=\"%s\"."),
               Low32(m_hWnd), static_cast<LPCWSTR>(m_strClassName), static_cast<LPCWSTR>(m_strAppName));
  return m_hWnd;
}

BOOL HAL_CServiceWnd::Destroy() {
  BOOL bRet = 0;
  if (m_hWnd != NULL) {
    HWND hWnd = m_hWnd;
    m_hWnd = NULL;
    bRet = DestroyWindow(hWnd);
    const DWORD dwErr = GetLastError();
    m_log.Printf(TEXT("HAL_CServiceWnd::Destroy(), DestroyWindow(), hWnd=0x%x, bRet=%d, LastErr=0x%x."), Low32(hWnd),
                 bRet, dwErr);
  }
  if (m_wATOM != 0) {
    m_wATOM = 0;
    bRet = UnregisterClassW(m_strClassName, m_hModule);
    m_log.Printf(TEXT("HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=%d, m_hModule=0x%x, ClassName=\"%s\"."),
                 bRet, Low32(m_hModule), static_cast<LPCWSTR>(m_strClassName));
  }
  return bRet;
}

HWND HAL_CServiceWnd::GetWnd() { return m_hWnd; }

LRESULT CALLBACK HAL_CServiceWnd::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HAL_CServiceWnd* pThis = NULL;
  if (uMsg == WM_CREATE) {
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (pcs != NULL && pcs->lpCreateParams != NULL) {
      pThis = static_cast<HAL_CServiceWnd*>(pcs->lpCreateParams);
      pThis->m_hWnd = hWnd;
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
    }
  } else {
    pThis = reinterpret_cast<HAL_CServiceWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  }
  if (pThis != NULL) return pThis->v_WndProc(hWnd, uMsg, wParam, lParam);
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT HAL_CServiceWnd::v_WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  m_log.Printf(TEXT("HAL_CServiceWnd::v_WndProc(), hWnd=0x%x, uMsg=0x%x, wParam=0x%x, lParam=0x%x."), Low32(hWnd), uMsg,
               static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

WPARAM HAL_CServiceWnd::MsgLoop() {
  m_log.Printf(TEXT("HAL_CServiceWnd::MsgLoop(), m_hWnd=0x%x."), Low32(m_hWnd));
  MSG stMsg;
  // The queue must exist before a stop can see this thread here: a post to a thread
  // without one fails, and the loop would then wait for ever.
  PeekMessageW(&stMsg, NULL, 0, 0, PM_NOREMOVE);
  memset(&stMsg, 0, sizeof(stMsg));
  m_dwLoopThreadId = GetCurrentThreadId();
  if (!IsStopping()) {
    // Every message of the thread (filter NULL): the windows the service window owns are
    // not its children, and theirs must be served too. Ends only at WM_QUIT.
    for (;;) {
      const BOOL bRet = GetMessageW(&stMsg, NULL, 0, 0);
      if (bRet == 0 || bRet == -1) break;
      TranslateMessage(&stMsg);
      DispatchMessageW(&stMsg);
    }
  }
  m_dwLoopThreadId = 0;
  m_log.Printf(TEXT("HAL_CServiceWnd::MsgLoop(), return stMsg.wParam=0x%x."), static_cast<DWORD>(stMsg.wParam));
  return stMsg.wParam;
}

void HAL_CServiceWnd::EndLoop() {
  // The stop first, then the look at the loop: a thread not in it yet sees the stop on
  // entry; one in it (its queue made before it said so) gets the quit message.
  RequestStop();
  const DWORD dwThreadId = m_dwLoopThreadId;
  if (dwThreadId != 0) {
    if (dwThreadId == GetCurrentThreadId()) {
      PostQuitMessage(0);
    } else {
      PostThreadMessageW(dwThreadId, WM_QUIT, 0, 0);
    }
  }
  EndInitThread();
}

BOOL HAL_CServiceWnd::Deinit(DWORD dwData) {
  EndLoop();
  // Left to do only when no thread of ours made the window, or it ended without Destroy.
  Destroy();
  m_log.Printf(TEXT("HAL_CServiceEx::Deinit(), dwData=0x%x."), dwData);
  return TRUE;
}

DWORD HAL_CServiceWnd::v_InitThread() {
  if (!HAL_CServiceEx::v_InitThread()) return 0;
  Create(NULL, NULL);
  MsgLoop();
  // Only the thread that made the window can destroy it.
  Destroy();
  return 1;
}
