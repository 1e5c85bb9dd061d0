// The window manager: window classes, windows owned by the thread that made them, thread
// message queues (post, send, get, peek, dispatch, quit), timers on the virtual clock, the
// foreground window, modal dialogs built from templates with their controls, and painting
// of those controls, which the screen model reads.
//
// Models:
//  - A window belongs to the thread that created it; only that thread destroys it
//    (ERROR_ACCESS_DENIED). Destroying a window first destroys the windows it owns on the
//    same thread (windows it owns on other threads lose their owner), then sends WM_DESTROY
//    to it and then to its children, parent before child.
//  - A thread gets its queue at its first windowing call. Sent messages are served inside
//    GetMessageW, PeekMessageW and a waiting SendMessageW, before posted ones and whatever
//    the filter; then come posted messages, the quit request, painting, and last WM_TIMER,
//    generated when the queue is read and a timer is due (one at a time per timer).
//  - The window filter of GetMessageW / PeekMessageW takes the window and its children
//    (IsChild): windows it owns (an owned popup such as a notification sink) are not its
//    children and are left out. NULL takes everything, (HWND)-1 only thread messages. The
//    quit request of PostQuitMessage is retrieved whatever the filter; a WM_QUIT posted as
//    a message is an ordinary message and obeys it.
//  - Messages still queued for a window when it is destroyed are dropped with it.
//  - Activation: one foreground window for the device; WM_ACTIVATE goes to the window that
//    loses it and then to the one that gains it, directly on the caller's thread, queued
//    (as SendNotifyMessageW does) to another thread. A handle or-ed with 1 activates the
//    window's last active owned window. Each SetForegroundWindow call is kept with the
//    exact handle value it was given (foreground_requests), for drivers that must tell
//    a handle from the same handle or-ed with 1 where the effect alone cannot.
//  - A modal dialog that ends while it has the foreground hands it to its owner, as CE's
//    dialog manager does, whether or not the owner is visible: a program that wants
//    another window in front afterwards must bring it there itself.
//  - Painting happens when a thread reads its queue and finds no sent or posted message:
//    each invalid, showing control of the thread asks its parent for colours
//    (WM_CTLCOLORSTATIC, ...BTN, ...EDIT, on that thread, as the platform never sends those
//    between threads) and the result is kept as what the screen shows.
// Leaves out: non-client messages (WM_NCCREATE ...), WM_SIZE / WM_MOVE, WM_PAINT as a
// message (painting is done by the system for the controls of dialogs), input other than
// the driver's key presses, menus, carets, hooks, window regions and clipping, per-class
// data beyond what GetClassInfoW reports.
//
// Bounds: kMaxWindows live windows, kMaxClasses classes, kMaxPosted messages in a queue,
// kMaxTimers timers, the last kMaxForegroundRequests SetForegroundWindow calls.
//
// How to use it (drivers and other areas):
//  1) WindowsOf(dev) gives the device's window manager (created at first use).
//  2) Screen() (screen.h) reads what a person sees; ShowHome() and PressKey() act as the user.
//  3) ThreadEnded(id) when a thread ends: its windows, queue and timers go.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "kernel/kernel.h"
#include "windows/gdi.h"

namespace sim {

struct Screen;

enum class ControlKind { None, Static, Button, Edit, ListBox, ComboBox, ScrollBar, Dialog };

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  WNDCLASSW info = {};  // lpszClassName points at name
  bool system = false;
  ControlKind kind = ControlKind::None;
  int windows = 0;  // live windows of the class
};

// What the last painting of a control showed.
struct PaintedControl {
  bool painted = false;
  std::u16string text;
  LOGFONTW font = {};
  COLORREF text_color = 0;
  COLORREF bk_color = 0;
  uint64_t tick_ms = 0;
};

struct DialogState {
  DLGPROC proc = nullptr;
  bool modal = false;
  bool visible = false;  // the template asks for WS_VISIBLE (a modeless dialog then shows)
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;         // the template's font; the dialog owns it
  int base_x = 6, base_y = 13;  // pixels per 4 horizontal / 8 vertical dialog units
  RECT units = {};              // position and size in dialog units, as the template gives them
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  DWORD thread = 0;
  DWORD process = 0;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // top-level windows
  DWORD style = 0;
  DWORD ex_style = 0;
  std::u16string title;
  UINT_PTR id = 0;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  std::vector<BYTE> extra;
  RECT rect = {};              // in the parent's client coordinates; screen coordinates for top-level windows
  std::vector<HWND> children;  // in creation order
  bool destroying = false;
  bool traced = false;         // made by CreateWindowExW: its creation and end are trace events
  HWND last_active = nullptr;  // the last active window among those it owns
  // controls
  HFONT font = nullptr;
  bool invalid = false;
  PaintedControl painted;
  std::unique_ptr<DialogState> dialog;

  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool enabled() const { return (style & WS_DISABLED) == 0; }
  bool child() const { return (style & WS_CHILD) != 0; }
};

class Windows {
 public:
  static constexpr size_t kMaxWindows = 4096;
  static constexpr size_t kMaxClasses = 256;
  static constexpr size_t kMaxPosted = 10000;  // the platform's default quota of a queue
  static constexpr size_t kMaxTimers = 1024;
  static constexpr size_t kMaxForegroundRequests = 256;
  static constexpr UINT kMinTimerMs = 10;          // a shorter elapse is raised to this
  static constexpr uintptr_t kFirstHwnd = 0x1000;  // then every 4: the low bit is free for or-ing

  explicit Windows(Device& device);
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  Device& device() { return device_; }
  Gdi& gdi() { return gdi_; }

  // ---- classes
  ATOM AddClass(const WNDCLASSW& wc, DWORD* error);
  // A class of the system's own (the shell's bars): found by name from any module, never
  // unregistered. Once per name; a second call returns the first class's atom.
  ATOM AddSystemClass(const char16_t* name, WNDPROC proc);
  bool RemoveClass(LPCWSTR name, HINSTANCE instance, DWORD* error);
  // By atom or name; an application class of that instance first, then a system class.
  std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance, bool any_instance) const;

  // ---- windows
  struct CreateParams {
    DWORD ex_style = 0;
    LPCWSTR class_name = nullptr;
    LPCWSTR title = nullptr;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    HWND parent = nullptr;  // parent for WS_CHILD, owner otherwise
    HMENU menu = nullptr;   // the control id for WS_CHILD
    HINSTANCE instance = nullptr;
    LPVOID param = nullptr;
    bool traced = true;
    bool show = true;  // honour WS_VISIBLE once WM_CREATE is done
  };
  HWND Create(const CreateParams& p, DWORD* error);
  bool Destroy(HWND hwnd, DWORD* error);
  Window* Find(HWND hwnd) const;
  bool IsChild(HWND parent, HWND hwnd) const;
  HWND TopLevel(HWND hwnd) const;
  // Visible with every ancestor.
  bool Showing(const Window* w) const;
  const std::vector<HWND>& z_order() const { return z_order_; }  // top-level windows, front first
  size_t WindowCount() const { return windows_.size(); }
  // Classes a module registered (the system's own never go).
  size_t ApplicationClassCount() const {
    size_t n = 0;
    for (const auto& c : classes_) n += c->system ? 0 : 1;
    return n;
  }

  // ---- messages
  LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD* error);
  bool SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD* error);
  bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD* error);
  bool PostThread(DWORD thread, UINT msg, WPARAM wp, LPARAM lp, DWORD* error);
  void PostQuit(int code);
  enum class Got { Message, Quit, None, Stopped };
  // GetMessageW (block) and PeekMessageW; stop, when given, is asked whenever the queue
  // has been served and ends the wait with Stopped (a modal loop whose dialog has ended).
  Got Retrieve(MSG* out, HWND filter, UINT lo, UINT hi, UINT remove, bool block,
               const std::function<bool()>& stop = nullptr);
  LRESULT Dispatch(const MSG& msg, DWORD* error);
  bool Translate(const MSG& msg);
  // Messages sent to the calling thread, served now; false when there were none.
  bool ServeOneSent();
  void EnsureQueue();
  bool HasQueue(DWORD thread) const { return queues_.count(thread) != 0; }

  // ---- timers
  UINT_PTR StartTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc, DWORD* error);
  bool StopTimer(HWND hwnd, UINT_PTR id, DWORD* error);

  // ---- activation and visibility
  bool SetForeground(HWND raw, DWORD* error);
  // A program's SetForegroundWindow call, its handle exactly as given (the oldest is
  // dropped beyond kMaxForegroundRequests).
  struct ForegroundRequest {
    DWORD thread = 0;
    uintptr_t value = 0;
    uint64_t tick_ms = 0;
  };
  void NoteForegroundRequest(HWND raw);
  const std::deque<ForegroundRequest>& foreground_requests() const { return foreground_requests_; }
  HWND foreground() const { return foreground_; }
  void Activate(HWND target);
  void Show(HWND hwnd, int cmd);
  bool Enable(HWND hwnd, bool enable);
  HWND ChangeFocus(HWND hwnd);
  HWND Focus() const;
  void Invalidate(HWND hwnd);
  // Paints the calling thread's invalid, showing controls within the filter (or one tree).
  bool PaintThread(HWND filter);
  void PaintTree(HWND hwnd);

  // ---- dialogs
  // Builds a dialog from template bytes (size: what the caller knows of them), with its
  // controls, WM_SETFONT and WM_INITDIALOG; NULL with *error on failure.
  HWND CreateDialog(HINSTANCE instance, const void* tpl, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                    bool modal, DWORD* error);
  // DialogBoxIndirectParamW: the modal loop on the calling thread until EndDialog.
  INT_PTR RunModal(HINSTANCE instance, const void* tpl, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                   DWORD* error);
  bool FinishDialog(HWND hdlg, INT_PTR result, DWORD* error);
  LRESULT DefDialogProc(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp);
  bool DialogKey(HWND hdlg, const MSG& msg);
  HWND DialogItem(HWND hdlg, int id) const;

  // ---- the user, for drivers
  // The user leaves for the home screen: nothing of ours is in front.
  void ShowHome();
  // A key press (down and up) to the focus window of the foreground window, if any.
  bool PressKey(UINT vk);

  // A thread has ended: its windows go (without messages, as the thread is gone), senders
  // waiting for it get 0, its timers and queue go.
  void ThreadEnded(DWORD thread);

  // Screen sections that other areas fill (soft keys, bubbles).
  void AddScreenFiller(std::function<void(Screen&)> filler) { screen_fillers_.push_back(std::move(filler)); }
  const std::vector<std::function<void(Screen&)>>& screen_fillers() const { return screen_fillers_; }

  std::string Describe(HWND hwnd) const;  // "0x1004" / "none"

 private:
  class QueueSignal;
  class ReplySignal;
  struct SentMessage;
  struct Queue;
  struct Timer;

  Queue* QueueOf(DWORD thread) const;
  Queue& OwnQueue();
  void Wake(Queue& q);
  bool InFilter(HWND filter, HWND msg_hwnd) const;
  static bool InRange(UINT lo, UINT hi, UINT msg);
  LRESULT SendAcross(Window* w, UINT msg, WPARAM wp, LPARAM lp);
  void DestroyTree(HWND hwnd);
  void SendDestroy(HWND hwnd);
  void Forget(HWND hwnd);
  void MoveActivationFrom(HWND leaving);
  HWND NextActive(HWND leaving) const;
  bool Activatable(const Window* w, HWND leaving) const;
  void Raise(HWND hwnd);
  void Deliver(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void PaintControl(HWND hwnd);
  void RegisterSystemClasses();
  void TraceCreated(const Window& w);
  void TraceForeground();

  Device& device_;
  Gdi gdi_;
  std::vector<std::shared_ptr<WindowClass>> classes_;  // registration order
  ATOM next_atom_ = 0xC000;
  std::map<uintptr_t, std::unique_ptr<Window>> windows_;
  uintptr_t next_hwnd_ = kFirstHwnd;
  std::vector<HWND> z_order_;
  HWND foreground_ = nullptr;
  std::deque<ForegroundRequest> foreground_requests_;
  std::map<DWORD, std::unique_ptr<Queue>> queues_;
  std::vector<std::unique_ptr<Timer>> timers_;
  uint64_t timer_seq_ = 0;
  UINT_PTR next_thread_timer_ = 0x100;
  std::vector<std::function<void(Screen&)>> screen_fillers_;
};

// The device's window manager.
Windows& WindowsOf(Device& dev);

// "0x1004", for trace lines and the screen.
std::string HwndText(HWND hwnd);

}  // namespace sim
