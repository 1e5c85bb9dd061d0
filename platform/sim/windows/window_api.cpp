// The window manager's platform calls: classes, windows, messages, timers, activation,
// dialogs, the platform type and the drawing objects dialogs use.
#include <aygshell.h>

#include <algorithm>
#include <cstring>

#include "api.h"
#include "device.h"
#include "trace.h"
#include "util/utf.h"
#include "windows/internal.h"
#include "windows/window_system.h"

using sim::SetError;
using sim::Window;
using sim::Windows;

namespace {

// A template handed over without its size is read at most this far.
constexpr size_t kMaxTemplateBytes = 64 * 1024;

// Every call of the window manager gives the calling thread its message queue, as the
// platform does at a thread's first call of the window manager or the drawing library.
Windows& Enter(const char* function) {
  // Calls nest, as when GetDlgItemTextW goes through GetDlgItem and GetWindowTextW, so one
  // platform call may pass here several times on the same thread.
  Windows& win = sim::WindowsOf(sim::ApiEnter(function));
  win.EnsureQueue();
  return win;
}

// The id to compare with Window::thread when something may happen only on the window's own thread.
DWORD Self(Windows& win) { return win.device().kernel().CurrentThreadId(); }

// Finds the window or sets the last error, so callers only have to return their own failure value.
// Don't hold the pointer across a call that can run window procedures: they may destroy the
// window.
Window* Existing(Windows& win, HWND hwnd) {
  Window* w = win.Find(hwnd);
  if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Relies on the seven WM_CTLCOLOR messages being numbered without a gap, from WM_CTLCOLORMSGBOX to
// WM_CTLCOLORSTATIC.
bool IsCtlColor(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

// GetWindowLong*: width 4 or 8 for the extra bytes; the special indices answer in full
// and the 32-bit call cuts them.
LONG_PTR GetLong(Windows& win, HWND hwnd, int index, size_t width) {
  Window* w = Existing(win, hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      // The cast to LONG makes the 64-bit call sign-extend the style: a WS_POPUP window
      // (0x80000000) gives a negative LONG_PTR whose low 32 bits are the style.
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->ex_style);
    case GWLP_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWLP_USERDATA:
      return w->user_data;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      // Answers the owner of every top-level window, where GetParent gives it for WS_POPUP windows
      // alone.
      return reinterpret_cast<LONG_PTR>(w->child() ? w->parent : w->owner);
    default:
      break;
  }
  // The whole value must fit in the extra bytes. With 8 of them a 4-byte read may start at 0 to 4,
  // an 8-byte read only at 0. Negative indices not handled above end here too; testing the sign
  // first keeps the cast to size_t from wrapping.
  if (index < 0 || static_cast<size_t>(index) + width > w->extra.size()) {
    SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (width == sizeof(LONG)) {
    LONG value = 0;
    // Copied bytewise because the index may be any offset, not just an aligned one.
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
  }
  LONG_PTR value = 0;
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

// The counterpart of GetLong, with the same indices and bounds; it returns the value that was
// there before. A previous value of 0 looks just like a failure, so only the last error tells them
// apart.
LONG_PTR SetLong(Windows& win, HWND hwnd, int index, LONG_PTR value, size_t width) {
  Window* w = Existing(win, hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // Only the stored field changes: nothing is sent to the window or repainted from here.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->ex_style);
      w->ex_style = static_cast<DWORD>(value);
      return old;
    case GWLP_ID:
      old = static_cast<LONG_PTR>(w->id);
      w->id = static_cast<UINT_PTR>(value);
      return old;
    case GWLP_USERDATA:
      old = w->user_data;
      w->user_data = value;
      return old;
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // Returning the old procedure is what makes subclassing work: the new one keeps it and
      // passes messages on through CallWindowProcW.
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT: {
      // A top-level window's owner; a child keeps its parent.
      old = reinterpret_cast<LONG_PTR>(w->child() ? w->parent : w->owner);
      if (!w->child()) {
        HWND owner = reinterpret_cast<HWND>(value);
        if (owner && !win.Find(owner)) {
          SetError(ERROR_INVALID_WINDOW_HANDLE);
          return 0;
        }
        // Owners are top-level windows, so a control given as owner is replaced by the window it
        // sits in. If that turns out to be this very window, the owner stays as it was, which
        // keeps a window from owning itself.
        HWND top = win.TopLevel(owner);
        if (top != w->hwnd) w->owner = top;
      }
      return old;
    }
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + width > w->extra.size()) {
    SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (width == sizeof(LONG)) {
    // Just the low 32 bits are stored, so the four bytes after them keep their content.
    LONG previous = 0, next = static_cast<LONG>(value);
    std::memcpy(&previous, w->extra.data() + index, sizeof previous);
    std::memcpy(w->extra.data() + index, &next, sizeof next);
    return previous;
  }
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

// The size is in characters and must have room for the terminator: "PocketPC" has 8, so 9 are
// enough and 8 fail with ERROR_INSUFFICIENT_BUFFER. Nothing is written on failure; a short buffer
// never gets a cut text.
bool CopyPlatformText(const std::u16string& text, UINT chars, PVOID out) {
  if (!out) {
    SetError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (chars < text.size() + 1) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- classes

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  Windows& win = Enter("RegisterClassW");
  if (!lpWndClass) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD error = 0;
  ATOM atom = win.AddClass(*lpWndClass, &error);
  if (!atom) SetError(error);
  return atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  Windows& win = Enter("UnregisterClassW");
  DWORD error = 0;
  if (win.RemoveClass(lpClassName, hInstance, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
  Windows& win = Enter("GetClassInfoW");
  // The class is looked up before the output pointer is checked, so an unknown class with a null
  // pointer reports the missing class.
  auto cls = win.FindClass(lpClassName, hInstance, false);
  if (!cls) {
    SetError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (!lpWndClass) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpWndClass = cls->info;
  // The name handed back is the caller's own pointer (or atom), not one into the manager's record,
  // so it lives as long as the caller keeps it.
  lpWndClass->lpszClassName = lpClassName;
  return TRUE;
}

// ---------------------------------------------------------------- windows

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  Windows& win = Enter("CreateWindowExW");
  Windows::CreateParams p;
  p.ex_style = dwExStyle;
  p.class_name = lpClassName;
  p.title = lpWindowName;
  p.style = dwStyle;
  p.x = x;
  p.y = y;
  p.cx = nWidth;
  p.cy = nHeight;
  p.parent = hWndParent;
  p.menu = hMenu;
  p.instance = hInstance;
  p.param = lpParam;
  DWORD error = 0;
  HWND hwnd = win.Create(p, &error);
  // Creation can end without a window and without an error code; the last error is then left
  // untouched instead of being overwritten with 0.
  if (!hwnd && error) SetError(error);
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  Windows& win = Enter("DestroyWindow");
  DWORD error = 0;
  if (win.Destroy(hWnd, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  Windows& win = Enter("IsWindow");
  return win.Find(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  Windows& win = Enter("IsChild");
  return win.IsChild(hWndParent, hWnd) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
  Windows& win = Enter("GetParent");
  Window* w = Existing(win, hWnd);
  if (!w) return nullptr;
  if (w->child()) return w->parent;
  // A top-level window that is not WS_POPUP answers null even when it has an owner; GetWindow with
  // GW_OWNER still tells it.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  Windows& win = Enter("GetWindow");
  Window* w = Existing(win, hWnd);
  if (!w) return nullptr;
  // Owner and first child are answered before the sibling list is chosen, as they don't depend on
  // it.
  if (uCmd == GW_OWNER) return w->child() ? nullptr : w->owner;
  if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  // A child's siblings are its parent's children; a top-level window's are the z order. Both lists
  // run from first to last, so next means towards the back.
  const std::vector<HWND>& siblings = w->child() ? win.Find(w->parent)->children : win.z_order();
  auto it = std::find(siblings.begin(), siblings.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST:
      return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
      return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
      // The end is tested before stepping, so the last window has no next, and a window not in the
      // list has no neighbour either way.
      return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == siblings.begin() || it == siblings.end() ? nullptr : *(it - 1);
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  Windows& win = Enter("GetWindowThreadProcessId");
  Window* w = Existing(win, hWnd);
  if (!w) return 0;
  // The process id is optional; the thread id is the return value, with 0 for a window that
  // doesn't exist.
  if (lpdwProcessId) *lpdwProcessId = w->process;
  return w->thread;
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  Windows& win = Enter("GetWindowLongW");
  // Handles and procedure addresses lose their upper half here; code that needs them whole calls
  // GetWindowLongPtrW.
  return static_cast<LONG>(GetLong(win, hWnd, nIndex, sizeof(LONG)));
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  Windows& win = Enter("SetWindowLongW");
  // The new value is widened with its sign. Storing 0x80000000 as GWLP_USERDATA makes
  // GetWindowLongPtrW return 0xFFFFFFFF80000000, while GetWindowLongW gives back what was stored.
  return static_cast<LONG>(SetLong(win, hWnd, nIndex, dwNewLong, sizeof(LONG)));
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Windows& win = Enter("GetWindowLongPtrW");
  return GetLong(win, hWnd, nIndex, sizeof(LONG_PTR));
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Windows& win = Enter("SetWindowLongPtrW");
  return SetLong(win, hWnd, nIndex, dwNewLong, sizeof(LONG_PTR));
}

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Windows& win = Enter("DefWindowProcW");
  // Find rather than Existing: an unknown window gets 0 without a last error, and the colour
  // messages are answered even then, because they need only the DC in wParam.
  Window* w = win.Find(hWnd);
  if (IsCtlColor(Msg)) {
    // The system's colours: black text on white, and the white brush.
    if (sim::GdiObject* dc = win.gdi().Dc(reinterpret_cast<HDC>(wParam))) {
      // This overwrites colours already set on the DC, so a procedure that wants its own must set
      // them after calling here, not before.
      dc->text_color = RGB(0, 0, 0);
      dc->bk_color = RGB(255, 255, 255);
    }
    return reinterpret_cast<LRESULT>(win.gdi().Stock(WHITE_BRUSH));
  }
  if (!w) return 0;
  switch (Msg) {
    case WM_SETTEXT:
      w->title = sim::ReadText(reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      // wParam counts the terminator. For the title "Settings" and wParam 5, n is min(8, 4) = 4:
      // "Sett" and a zero are written and 4 is returned.
      const size_t n = std::min<size_t>(w->title.size(), wParam - 1);
      std::memcpy(out, w->title.data(), n * sizeof(WCHAR));
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      // The terminator is not counted, so a buffer for WM_GETTEXT needs one character more than
      // this.
      return static_cast<LRESULT>(w->title.size());
    case WM_CLOSE: {
      DWORD error = 0;
      // Destroying the window can leave w dangling, so nothing reads it from here on.
      win.Destroy(hWnd, &error);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased; nothing is drawn, since the screen model keeps texts,
      // fonts and colours, not pixels.
      return TRUE;
    default:
      return 0;
  }
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Enter("CallWindowProcW");
  // A direct call on the calling thread: unlike SendMessageW it neither looks up the window nor
  // hands the message to the window's own thread. A null procedure answers 0.
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// ---------------------------------------------------------------- messages

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Windows& win = Enter("PostMessageW");
  DWORD error = 0;
  if (win.Post(hWnd, Msg, wParam, lParam, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Windows& win = Enter("SendMessageW");
  DWORD error = 0;
  // A procedure may well answer 0, so success is judged by the error code and never by the result.
  LRESULT result = win.Send(hWnd, Msg, wParam, lParam, &error);
  if (error) SetError(error);
  return result;
}

BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Windows& win = Enter("SendNotifyMessageW");
  DWORD error = 0;
  // Unlike SendMessageW this has no result to give: TRUE says the message was accepted, not what
  // the window procedure made of it.
  if (win.SendNotify(hWnd, Msg, wParam, lParam, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Windows& win = Enter("PostThreadMessageW");
  DWORD error = 0;
  if (win.PostThread(idThread, Msg, wParam, lParam, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

VOID WINAPI PostQuitMessage(int nExitCode) { Enter("PostQuitMessage").PostQuit(nExitCode); }

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  Windows& win = Enter("GetMessageW");
  if (!lpMsg) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handle -1 is no window but the filter for messages posted to the thread itself, so it must
  // skip the lookup.
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !win.Find(hWnd)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    // This -1 is non-zero, so a loop that only tests for non-zero takes it for a message; loops
    // have to test for a result above 0.
    return -1;
  }
  // The last argument makes this call wait until something fits the filter, and PM_REMOVE takes it
  // off the queue. PeekMessageW uses the same path with the caller's flags and no waiting.
  const Windows::Got got = win.Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE, true);
  // Zero for WM_QUIT however it came: the quit request or a posted message.
  return got == Windows::Got::Message && lpMsg->message != WM_QUIT ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  Windows& win = Enter("PeekMessageW");
  if (!lpMsg) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !win.Find(hWnd)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const Windows::Got got = win.Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, false);
  // A quit counts as a message here, unlike in GetMessageW, because FALSE has to mean that nothing
  // was there. A peeking loop must therefore look for WM_QUIT in the message itself.
  return got == Windows::Got::Message || got == Windows::Got::Quit ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  Windows& win = Enter("TranslateMessage");
  return lpMsg && win.Translate(*lpMsg) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  Windows& win = Enter("DispatchMessageW");
  if (!lpMsg) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD error = 0;
  // As with SendMessageW, 0 may be the procedure's real answer, so the error code alone decides
  // whether the last error is set.
  LRESULT result = win.Dispatch(*lpMsg, &error);
  if (error) SetError(error);
  return result;
}

// ---------------------------------------------------------------- timers

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  Windows& win = Enter("SetTimer");
  DWORD error = 0;
  // The id comes from the manager and is what KillTimer needs. That matters most for a timer
  // without a window, where the caller should keep the returned id instead of the one it passed
  // in.
  UINT_PTR id = win.StartTimer(hWnd, nIDEvent, uElapse, lpTimerFunc, &error);
  if (error) SetError(error);
  return id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  Windows& win = Enter("KillTimer");
  DWORD error = 0;
  if (win.StopTimer(hWnd, uIDEvent, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

// ---------------------------------------------------------------- activation, text, state

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  Windows& win = Enter("SetForegroundWindow");
  // Noted before the attempt, so requests that are then refused are on record too.
  win.NoteForegroundRequest(hWnd);
  DWORD error = 0;
  if (win.SetForeground(hWnd, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

HWND WINAPI GetForegroundWindow(void) { return Enter("GetForegroundWindow").foreground(); }

HWND WINAPI GetActiveWindow(void) {
  Windows& win = Enter("GetActiveWindow");
  const Window* w = win.Find(win.foreground());
  // There is no separate active window per thread: it is the foreground window if the calling
  // thread owns that, otherwise null. A thread in the background gets null even when it has
  // windows.
  return w && w->thread == Self(win) ? w->hwnd : nullptr;
}

HWND WINAPI SetFocus(HWND hWnd) {
  Windows& win = Enter("SetFocus");
  // Null is allowed and goes on to ChangeFocus; only a handle that is given has to exist.
  if (hWnd && !Existing(win, hWnd)) return nullptr;
  return win.ChangeFocus(hWnd);
}

HWND WINAPI GetFocus(void) { return Enter("GetFocus").Focus(); }

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  Windows& win = Enter("FindWindowW");
  // A class may be named by its atom, a 16-bit number in place of a pointer. A value such as
  // 0xC001 has nothing above bit 15, so it is compared as a number and must never be read as text.
  const bool by_atom = lpClassName && (reinterpret_cast<uintptr_t>(lpClassName) >> 16) == 0;
  const std::u16string cls = by_atom ? std::u16string() : sim::ReadText(lpClassName);
  const std::u16string title = sim::ReadText(lpWindowName);
  // Searches top-level windows from the front and returns the first match, so controls are never
  // found and, of several matches, the frontmost wins.
  for (HWND h : win.z_order()) {
    const Window* w = win.Find(h);
    // A window being destroyed still resolves by its handle, but must not be handed out any more.
    if (!w || w->destroying) continue;
    if (by_atom && w->cls->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpClassName))) continue;
    // A null class or title sets no condition; with both null the frontmost live window is
    // returned. Texts are compared without regard to case.
    if (lpClassName && !by_atom && !sim::EqualsNoCase(w->cls->name, cls)) continue;
    if (lpWindowName && !sim::EqualsNoCase(w->title, title)) continue;
    return h;
  }
  return nullptr;
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  Windows& win = Enter("SetWindowTextW");
  if (!Existing(win, hWnd)) return FALSE;
  DWORD error = 0;
  // The text goes through the window's own procedure, so a subclass or a control sees the change.
  // If the window belongs to another thread, the caller waits until that thread takes the message
  // from its queue.
  return win.Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString), &error) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  Windows& win = Enter("GetWindowTextW");
  if (!lpString || nMaxCount <= 0) return 0;
  // Terminated before anything can fail, so a missing window leaves an empty string instead of the
  // buffer's old content.
  lpString[0] = 0;
  if (!Existing(win, hWnd)) return 0;
  DWORD error = 0;
  return static_cast<int>(
      win.Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString), &error));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  Windows& win = Enter("GetWindowTextLengthW");
  if (!Existing(win, hWnd)) return 0;
  DWORD error = 0;
  return static_cast<int>(win.Send(hWnd, WM_GETTEXTLENGTH, 0, 0, &error));
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  Windows& win = Enter("EnableWindow");
  if (!Existing(win, hWnd)) return FALSE;
  return win.Enable(hWnd, bEnable != FALSE) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  Windows& win = Enter("IsWindowEnabled");
  const Window* w = Existing(win, hWnd);
  return w && w->enabled() ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  Windows& win = Enter("ShowWindow");
  const Window* w = Existing(win, hWnd);
  if (!w) return FALSE;
  // Read before Show, which changes the state and can run window procedures; the result tells
  // whether the window was visible before, not whether the call worked.
  const bool was = w->visible();
  win.Show(hWnd, nCmdShow);
  return was ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Windows& win = Enter("IsWindowVisible");
  return win.Showing(win.Find(hWnd)) ? TRUE : FALSE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  Windows& win = Enter("MoveWindow");
  Window* w = Existing(win, hWnd);
  if (!w) return FALSE;
  // The rectangle stores edges, not sizes: 10, 20, 100, 30 becomes {10, 20, 110, 50}. For a child
  // the position is relative to its parent.
  w->rect = {X, Y, X + nWidth, Y + nHeight};
  if (bRepaint) win.Invalidate(hWnd);
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  Windows& win = Enter("SetWindowPos");
  Window* w = Existing(win, hWnd);
  if (!w) return FALSE;
  // The move comes first and keeps the old size; the size is then measured from the new corner.
  // From {0, 0, 50, 20}, moving to 10, 5 gives {10, 5, 60, 25}, and sizing to 100 x 40 gives {10,
  // 5, 110, 45}. Swapping the steps would work too, but each must leave the other's part alone
  // when its flag is set.
  if (!(uFlags & SWP_NOMOVE)) {
    const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    w->rect = {X, Y, X + width, Y + height};
  }
  if (!(uFlags & SWP_NOSIZE)) {
    w->rect.right = w->rect.left + cx;
    w->rect.bottom = w->rect.top + cy;
  }
  if (uFlags & SWP_HIDEWINDOW) win.Show(hWnd, SW_HIDE);
  // SW_SHOWNA shows the window without activating it, which is what SWP_NOACTIVATE asks for.
  if (uFlags & SWP_SHOWWINDOW) win.Show(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  (void)hWndInsertAfter;  // z order among top-level windows follows activation only
  // Showing or hiding can run code that destroys the window, so the handle is looked up again and
  // w is no longer used.
  if (win.Find(hWnd)) win.Invalidate(hWnd);
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Windows& win = Enter("GetWindowRect");
  const Window* w = Existing(win, hWnd);
  if (!w || !lpRect) return FALSE;
  // Works on a copy, since adding the parents' offsets to the window's own rectangle would move
  // it. A control at {10, 40, 60, 60} in a dialog whose corner is 0, 26 gives {10, 66, 60, 86}.
  // The walk adds the top-level window's corner too and stops there, as owners don't shift
  // anything.
  RECT r = w->rect;
  // Up the parents to screen coordinates.
  for (const Window* p = w->child() ? win.Find(w->parent) : nullptr; p;
       p = p->child() ? win.Find(p->parent) : nullptr) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  *lpRect = r;
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  // The client area is the whole window moved to 0, 0; no frame or caption is taken off. A window
  // at {0, 26, 240, 320} gives {0, 0, 240, 294}.
  Windows& win = Enter("GetClientRect");
  const Window* w = Existing(win, hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  Windows& win = Enter("InvalidateRect");
  // Painting has no finer unit than a window, so the rectangle and the erase flag are ignored. A
  // null handle stands for all top-level windows.
  if (!hWnd) {
    for (HWND h : win.z_order()) win.Invalidate(h);
    return TRUE;
  }
  if (!Existing(win, hWnd)) return FALSE;
  win.Invalidate(hWnd);
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  Windows& win = Enter("UpdateWindow");
  const Window* w = Existing(win, hWnd);
  if (!w) return FALSE;
  // Painting runs the dialog's procedure, which belongs on the window's thread. For another
  // thread's window nothing is painted now, and the call still returns TRUE.
  if (w->thread == Self(win)) win.PaintTree(hWnd);
  return TRUE;
}

BOOL WINAPI MessageBeep(UINT uType) {
  Windows& win = Enter("MessageBeep");
  // The icon bits choose the sound; anything else gets the default one, as on the platform.
  struct Sound {
    UINT type;
    const char* name;
  };
  static const Sound kSounds[] = {
      {MB_ICONHAND, "hand"},
      {MB_ICONQUESTION, "question"},
      {MB_ICONEXCLAMATION, "exclamation"},
      {MB_ICONASTERISK, "asterisk"},
  };
  // All bits set asks for the simple beep and is kept out of the table search. Otherwise bits 4 to
  // 7 decide: 0x31 masks to 0x30, MB_ICONEXCLAMATION, while 0 matches no entry and stays
  // "default".
  const char* sound = uType == 0xFFFFFFFFu ? "simple" : "default";
  for (const Sound& s : kSounds)
    if (uType != 0xFFFFFFFFu && (uType & 0xF0u) == s.type) sound = s.name;
  char text[64];
  std::snprintf(text, sizeof text, "MessageBeep 0x%x (%s)", uType, sound);
  char type[16];
  std::snprintf(type, sizeof type, "0x%x", uType);
  // The trace entry is the call's whole effect. The type and the sound are also given as separate
  // fields, so a reader needn't take the text apart.
  win.device().trace().Add("windows", "beep", text, {{"type", type}, {"sound", sound}});
  return TRUE;
}

// ---------------------------------------------------------------- dialogs

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  Windows& win = Enter("DialogBoxIndirectParamW");
  DWORD error = 0;
  // The caller gives no template size, so the fixed bound limits how far the template is read. The
  // call returns once the modal dialog is over.
  INT_PTR result =
      win.RunModal(hInstance, hDialogTemplate, kMaxTemplateBytes, hWndParent, lpDialogFunc, dwInitParam, &error);
  if (error) SetError(error);
  return result;
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  Windows& win = Enter("DialogBoxParamW");
  // Each step runs only if the one before gave something, so a single null check covers all three.
  // The resource's memory belongs to its module and isn't freed here.
  HRSRC found = FindResourceW(hInstance, lpTemplateName, RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(hInstance, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return -1;  // the resource calls set the error
  DWORD error = 0;
  // Here the template's real size is known, so it is the limit in place of the fixed bound.
  INT_PTR result =
      win.RunModal(hInstance, bytes, SizeofResource(hInstance, found), hWndParent, lpDialogFunc, dwInitParam, &error);
  if (error) SetError(error);
  return result;
}

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM lParamInit) {
  Windows& win = Enter("CreateDialogIndirectParamW");
  HWND owner = nullptr;
  if (hWndParent) {
    if (!Existing(win, hWndParent)) return nullptr;
    // A control may be passed as parent; the owner is then the top-level window around it. A
    // parent that doesn't exist ends the call before anything is created.
    owner = win.TopLevel(hWndParent);
  }
  DWORD error = 0;
  HWND dlg = win.CreateDialog(hInstance, lpTemplate, kMaxTemplateBytes, owner, lpDialogFunc, lParamInit, false, &error);
  if (!dlg) {
    if (error) SetError(error);
    return nullptr;
  }
  // The dialog is looked up again because its procedure has run by now and may have destroyed it.
  // It is shown only if its visible flag is set; otherwise the caller has to call ShowWindow.
  if (const Window* d = win.Find(dlg); d && d->dialog && d->dialog->visible) win.Show(dlg, SW_SHOW);
  // Showing runs code as well, so the handle is checked once more: the caller gets null rather
  // than the handle of a window that is gone.
  return win.Find(dlg) ? dlg : nullptr;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  Windows& win = Enter("EndDialog");
  DWORD error = 0;
  if (win.FinishDialog(hDlg, nResult, &error)) return TRUE;
  SetError(error);
  return FALSE;
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return Enter("DefDlgProcW").DefDialogProc(hDlg, Msg, wParam, lParam);
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  Windows& win = Enter("IsDialogMessageW");
  // TRUE means the message has been used up as dialog input, so the caller's loop must not
  // translate or dispatch it as well.
  return lpMsg && win.DialogKey(hDlg, *lpMsg) ? TRUE : FALSE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Windows& win = Enter("GetDlgItem");
  if (!Existing(win, hDlg)) return nullptr;
  HWND item = win.DialogItem(hDlg, nIDDlgItem);
  // The error tells the two failures apart: a bad dialog handle was reported by Existing, a dialog
  // without such an item is reported here.
  if (!item) SetError(ERROR_CONTROL_ID_NOT_FOUND);
  return item;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
  Windows& win = Enter("GetDlgCtrlID");
  const Window* w = Existing(win, hWnd);
  // Only a child's id is a control id; a top-level window answers 0 without setting an error.
  return w && w->child() ? static_cast<int>(w->id) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  // Built from the public calls, which set the last error themselves: GetDlgItem for a missing
  // dialog or item, SetWindowTextW for the rest.
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int nMaxCount) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) {
    // GetWindowTextW clears the buffer for an item that exists; this does the same when there is
    // none to ask.
    if (lpString && nMaxCount > 0) lpString[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, lpString, nMaxCount));
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  // A missing item gives 0, which may also be the item's own answer; GetDlgItem's last error tells
  // the difference.
  return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

// ---------------------------------------------------------------- the platform

BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  Windows& win = Enter("SystemParametersInfoW");
  const sim::PlatformType platform = win.device().platform();
  switch (uiAction) {
    case SPI_GETPLATFORMTYPE:
      // uiParam: the buffer's size in characters.
      return CopyPlatformText(platform == sim::PlatformType::Smartphone ? u"SmartPhone" : u"PocketPC", uiParam, pvParam)
                 ? TRUE
                 : FALSE;
    case SPI_GETOEMINFO:
      return CopyPlatformText(u"Talvorin simulated handset", uiParam, pvParam) ? TRUE : FALSE;
    case SPI_GETWORKAREA: {
      // The size argument plays no part for this action: the caller must supply a whole RECT. A
      // Pocket PC gets {0, 26, 240, 320}.
      if (!pvParam) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *static_cast<RECT*>(pvParam) = sim::WorkArea(platform);
      return TRUE;
    }
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

int WINAPI GetSystemMetrics(int nIndex) {
  Windows& win = Enter("GetSystemMetrics");
  const SIZE screen = sim::ScreenSize(win.device().platform());
  if (nIndex == SM_CXSCREEN) return screen.cx;
  if (nIndex == SM_CYSCREEN) return screen.cy;
  // Other metrics answer 0 without an error, so a caller can't tell an unknown index from a real
  // zero.
  return 0;
}

// ---------------------------------------------------------------- drawing objects

HGDIOBJ WINAPI GetStockObject(int fnObject) {
  Windows& win = Enter("GetStockObject");
  HGDIOBJ object = win.gdi().Stock(fnObject);
  if (!object) SetError(ERROR_INVALID_PARAMETER);
  return object;
}

int WINAPI GetObjectW(HGDIOBJ hgdiobj, int cbBuffer, LPVOID lpvObject) {
  Windows& win = Enter("GetObjectW");
  // Find the record first, then choose which of its structures to copy by its kind. A DC has none,
  // so it ends in the same ERROR_INVALID_HANDLE as an unknown handle.
  const sim::GdiObject* o = win.gdi().Get(hgdiobj);
  const void* data = nullptr;
  size_t size = 0;
  if (o) {
    switch (o->kind) {
      case sim::GdiObject::Kind::Font:
        data = &o->font;
        size = sizeof o->font;
        break;
      case sim::GdiObject::Kind::Brush:
        data = &o->brush;
        size = sizeof o->brush;
        break;
      case sim::GdiObject::Kind::Pen:
        data = &o->pen;
        size = sizeof o->pen;
        break;
      case sim::GdiObject::Kind::Dc:
        break;
    }
  }
  if (!data) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null buffer asks for the size needed, whatever cbBuffer says.
  if (!lpvObject) return static_cast<int>(size);
  if (cbBuffer <= 0) return 0;
  // A short buffer gets the first bytes only, and the count returned says how many: a 92-byte
  // LOGFONTW read into 60 bytes gives 60.
  const size_t n = std::min(size, static_cast<size_t>(cbBuffer));
  std::memcpy(lpvObject, data, n);
  return static_cast<int>(n);
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  Windows& win = Enter("CreateFontIndirectW");
  if (!lplf) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HFONT font = win.gdi().CreateFont(*lplf);
  if (!font) SetError(ERROR_NOT_ENOUGH_MEMORY);
  return font;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF crColor) {
  Windows& win = Enter("CreateSolidBrush");
  HBRUSH brush = win.gdi().CreateBrush(crColor);
  if (!brush) SetError(ERROR_NOT_ENOUGH_MEMORY);
  return brush;
}

BOOL WINAPI DeleteObject(HGDIOBJ hObject) {
  Windows& win = Enter("DeleteObject");
  if (win.gdi().Delete(hObject)) return TRUE;
  SetError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ hgdiobj) {
  Windows& win = Enter("SelectObject");
  sim::GdiObject* dc = win.gdi().Dc(hdc);
  const sim::GdiObject* o = win.gdi().Get(hgdiobj);
  if (!dc || !o) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  // A DC has one slot per kind of object, so selecting a font leaves brush and pen as they are.
  // The kind of the object picks the slot; a DC can't be selected into another.
  switch (o->kind) {
    case sim::GdiObject::Kind::Font:
      slot = &dc->selected_font;
      break;
    case sim::GdiObject::Kind::Brush:
      slot = &dc->selected_brush;
      break;
    case sim::GdiObject::Kind::Pen:
      slot = &dc->selected_pen;
      break;
    case sim::GdiObject::Kind::Dc:
      SetError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
  // The old handle goes back to the caller, who selects it again when done. The DC holds just the
  // handle, so selecting an object doesn't copy it.
  HGDIOBJ previous = *slot;
  *slot = hgdiobj;
  return previous;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF crColor) {
  Windows& win = Enter("SetTextColor");
  sim::GdiObject* dc = win.gdi().Dc(hdc);
  // CLR_INVALID is no colour RGB can make, so it can't be mistaken for a previous colour. No last
  // error is set.
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->text_color;
  // The colour stays on the DC until it is set again. A dialog procedure uses this on the DC it
  // gets with WM_CTLCOLORSTATIC to colour a control's text.
  dc->text_color = crColor;
  return previous;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  Windows& win = Enter("GetTextColor");
  const sim::GdiObject* dc = win.gdi().Dc(hdc);
  return dc ? dc->text_color : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF crColor) {
  Windows& win = Enter("SetBkColor");
  sim::GdiObject* dc = win.gdi().Dc(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->bk_color;
  dc->bk_color = crColor;
  return previous;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  Windows& win = Enter("GetBkColor");
  const sim::GdiObject* dc = win.gdi().Dc(hdc);
  return dc ? dc->bk_color : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int iBkMode) {
  Windows& win = Enter("SetBkMode");
  sim::GdiObject* dc = win.gdi().Dc(hdc);
  // Any other mode is refused and the old one stays. Both valid modes are non-zero, so 0 can only
  // mean failure.
  if (!dc || (iBkMode != TRANSPARENT && iBkMode != OPAQUE)) return 0;
  const int previous = dc->bk_mode;
  dc->bk_mode = iBkMode;
  return previous;
}

int WINAPI GetBkMode(HDC hdc) {
  Windows& win = Enter("GetBkMode");
  const sim::GdiObject* dc = win.gdi().Dc(hdc);
  return dc ? dc->bk_mode : 0;
}

int WINAPI GetDeviceCaps(HDC hdc, int nIndex) {
  Windows& win = Enter("GetDeviceCaps");
  if (!win.gdi().Dc(hdc)) return 0;
  // Both directions have the same resolution. Other capabilities answer 0, as a bad DC does.
  return nIndex == LOGPIXELSX || nIndex == LOGPIXELSY ? sim::Gdi::kDotsPerInch : 0;
}

}  // extern "C"
