#include "shell/desktop.h"

#include <map>
#include <memory>

#include "trace.h"
#include "util/utf.h"
#include "windows/internal.h"
#include "windows/window_system.h"

namespace sim {

namespace {

// The explorer's own request to itself: make the stand-in window of App wParam.
constexpr UINT kOpenRequest = WM_APP + 0x3E1;
// The shell's classes belong to no loaded module.
HINSTANCE ShellInstance() { return reinterpret_cast<HINSTANCE>(0x7E000000); }

struct AppInfo {
  App app;
  const char* name;
  const char16_t* title;
};
constexpr AppInfo kApps[] = {
    {App::Desktop, "desktop", u"Desktop"},
    {App::Inbox, "inbox", u"Messaging"},
    {App::Form, "form", u"New Message"},
    {App::Other, "other", u"Other application"},
};

const AppInfo& InfoOf(App app) {
  for (const AppInfo& a : kApps)
    if (a.app == app) return a;
  return kApps[0];
}

}  // namespace

const char16_t* AppClass(App app) {
  switch (app) {
    case App::Desktop:
      return u"DesktopExplorerWindow";
    case App::Inbox:
      return u"Inbox.MainWnd";
    case App::Form:
      return u"TMAIL.FormWnd";
    case App::Other:
      return u"TalvorinOtherApp";
  }
  return u"";
}

struct Desktop::State {
  bool booted = false;
  DWORD thread_id = 0;
  std::shared_ptr<EventObject> made;  // set once the desktop window is there
  std::map<App, HWND> windows;        // on the explorer thread; a closed one is taken out

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  HWND Make(App app);
  DWORD Run();
};

HWND Desktop::State::Make(App app) {
  auto it = windows.find(app);
  if (it != windows.end() && IsWindow(it->second)) return it->second;
  const AppInfo& info = InfoOf(app);
  // Visible from the start, so it comes to the front as it is made.
  HWND hwnd = CreateWindowExW(0, AppClass(app), info.title, WS_VISIBLE, 0, kTopBarPixels, CW_USEDEFAULT, CW_USEDEFAULT,
                              nullptr, nullptr, ShellInstance(), this);
  if (hwnd) windows[app] = hwnd;
  return hwnd;
}

LRESULT CALLBACK Desktop::State::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_CREATE:
      // Any program may post a WM_CREATE to the desktop (a service told to notify it);
      // only the window's own creation, before it has its state, carries a CREATESTRUCT.
      if (!state && lp)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      return 0;
    case kOpenRequest:
      if (!state || wp > static_cast<WPARAM>(App::Other)) return 0;
      return reinterpret_cast<LRESULT>(state->Make(static_cast<App>(wp)));
    case WM_CLOSE:
      if (state && hwnd == state->windows[App::Desktop]) return 0;  // the desktop stays
      break;
    case WM_DESTROY:
      if (state)
        for (auto& [app, h] : state->windows)
          if (h == hwnd) h = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The explorer thread: its classes and the desktop, then its queue for the device's life
// (the loop does not end; teardown unwinds the thread out of GetMessageW).
DWORD Desktop::State::Run() {
  for (const AppInfo& a : kApps) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = ShellInstance();
    wc.lpszClassName = AppClass(a.app);
    RegisterClassW(&wc);
  }
  Make(App::Desktop);
  Kernel::Of(Kernel::Self())->SetEvent(made.get());
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<DWORD>(msg.wParam);
}

Desktop::Desktop(Device& device) : device_(device), state_(new State) {}

Desktop::~Desktop() { delete state_; }

bool Desktop::booted() const { return state_->booted; }

void Desktop::Boot() {
  if (state_->booted) return;
  state_->booted = true;
  Kernel& kernel = device_.kernel();
  bool existed = false;
  state_->made = kernel.CreateEvent(true, false, u"", &existed);
  State* state = state_;
  HANDLE thread = kernel.Spawn("explorer", [state] { return state->Run(); }, false, &state_->thread_id);
  Waitable* made = state_->made.get();
  kernel.Wait(&made, 1, INFINITE);
  kernel.handles().Close(thread);
  device_.trace().Add("shell", "desktop.boot",
                      "desktop " + HwndText(state_->windows[App::Desktop]) + " up on thread " +
                          std::to_string(state_->thread_id),
                      {{"hwnd", HwndText(state_->windows[App::Desktop])},
                       {"thread", std::to_string(state_->thread_id), true}});
}

HWND Desktop::WindowOf(App app) const {
  auto it = state_->windows.find(app);
  return it != state_->windows.end() && device_.windows().Find(it->second) ? it->second : nullptr;
}

HWND Desktop::Open(App app) {
  Boot();
  Windows& win = device_.windows();
  const HWND desktop = WindowOf(App::Desktop);
  if (!desktop) return nullptr;  // the explorer thread is gone
  const bool made = !WindowOf(app);
  DWORD error = 0;
  // Made on the explorer thread, which owns every stand-in: the caller waits for it.
  const HWND hwnd = app == App::Desktop ? desktop
                                        : reinterpret_cast<HWND>(
                                              win.Send(desktop, kOpenRequest, static_cast<WPARAM>(app), 0, &error));
  if (!hwnd || !win.Find(hwnd)) return nullptr;
  win.SetForeground(hwnd, &error);
  const AppInfo& info = InfoOf(app);
  device_.trace().Add("shell", "app.open",
                      std::string("app ") + info.name + ": window " + HwndText(hwnd) + " (class " +
                          Quoted(AppClass(app)) + ")" + (made ? " made and" : "") + " brought to the front",
                      {{"app", info.name}, {"class", ToUtf8(AppClass(app))}, {"hwnd", HwndText(hwnd)}});
  return hwnd;
}

}  // namespace sim
