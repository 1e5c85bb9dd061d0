// Classes, windows, their ends, activation and visibility, and the per-device instance.
#include "windows/window_system.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "memory/placed.h"
#include "trace.h"
#include "util/utf.h"
#include "windows/internal.h"

namespace sim {

namespace {

// Keeps one device's window classes and windows, and decides which window is in front. Creation
// finds a class, enters the window in the table that owns it, and only then runs the window's
// code, so the handle already works inside WM_CREATE. Destruction runs in two passes: messages go
// out while the tree is whole, then each window is unlinked from everything that refers to it.
// Z-order, foreground, focus and class counts are shared state that these paths keep in step. Any
// call that runs a window procedure can destroy windows, so pointers are looked up again by handle
// afterwards.
constexpr size_t kMaxClassNameChars = 256;
constexpr int kMaxExtraBytes = 1024;

// True for values up to 0xFFFF, such as 0xC001, and so for null too. Callers that must tell null
// from an atom test for null first.
bool IsAtom(LPCWSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

}  // namespace

Windows& WindowsOf(Device& dev) { return dev.windows(); }

Windows& CurrentWindows() { return WindowsOf(*Kernel::Of(Kernel::Self())->device()); }

std::string HwndText(HWND hwnd) {
  if (!hwnd) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  return text;
}

// Null gives an empty string, and text longer than kMaxTextChars is cut there without an error.
std::u16string ReadText(LPCWSTR text) {
  std::u16string out;
  if (!text) return out;
  for (size_t i = 0; text[i] && i < kMaxTextChars; ++i) out += text[i];
  return out;
}

std::string Windows::Describe(HWND hwnd) const { return HwndText(hwnd); }

Windows::Windows(Device& device) : device_(device) { RegisterSystemClasses(); }

Windows::~Windows() = default;

void Windows::RegisterSystemClasses() {
  struct System {
    const char16_t* name;
    ControlKind kind;
  };
  static const System kSystem[] = {
      {u"Static", ControlKind::Static},   {u"Button", ControlKind::Button},     {u"Edit", ControlKind::Edit},
      {u"ListBox", ControlKind::ListBox}, {u"ComboBox", ControlKind::ComboBox}, {u"ScrollBar", ControlKind::ScrollBar},
      {u"#32770", ControlKind::Dialog},
  };
  for (const System& s : kSystem) {
    auto c = std::make_shared<WindowClass>();
    c->name = s.name;
    // The counter is raised before use: from 0xC000 the first class, Static, gets 0xC001 and the
    // seventh, the dialog class, gets 0xC007.
    c->atom = ++next_atom_;
    c->system = true;
    c->kind = s.kind;
    c->info.lpfnWndProc = s.kind == ControlKind::Dialog ? DialogWindowProc : ControlWindowProc;
    c->info.cbWndExtra = s.kind == ControlKind::Dialog ? DLGWINDOWEXTRA : 0;
    // The pointer stays good when classes_ grows, because the vector moves shared pointers while
    // the class and its name stay where they are.
    c->info.lpszClassName = c->name.c_str();
    classes_.push_back(std::move(c));
  }
}

// ---------------------------------------------------------------- classes

ATOM Windows::AddClass(const WNDCLASSW& wc, DWORD* error) {
  // The null test has to come before IsAtom, which also accepts null. The lower bound on
  // cbWndExtra matters because Create turns it into a vector size, where a negative number would
  // become huge.
  if (!wc.lpszClassName || IsAtom(wc.lpszClassName) || !wc.lpfnWndProc || wc.cbWndExtra < 0 ||
      wc.cbWndExtra > kMaxExtraBytes || wc.cbClsExtra < 0 || wc.cbClsExtra > kMaxExtraBytes) {
    *error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::u16string name;
  for (size_t i = 0; wc.lpszClassName[i]; ++i) {
    // A name of 256 characters passes; a 257th is refused instead of cut, and reading stops there.
    if (i >= kMaxClassNameChars) {
      *error = ERROR_INVALID_PARAMETER;
      return 0;
    }
    name += wc.lpszClassName[i];
  }
  if (name.empty()) {
    *error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // Only the same name under the same instance is a duplicate. Another module may reuse the name,
  // and an application may take a system class's name, which then wins in FindClass for that
  // instance.
  for (const auto& c : classes_) {
    if (!c->system && c->info.hInstance == wc.hInstance && EqualsNoCase(c->name, name)) {
      *error = ERROR_CLASS_ALREADY_EXISTS;
      return 0;
    }
  }
  if (classes_.size() >= kMaxClasses) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = std::move(name);
  c->atom = ++next_atom_;
  c->info = wc;
  // The copied structure still points at the caller's string, which may not outlive the call, so
  // it is turned to the class's own copy.
  c->info.lpszClassName = c->name.c_str();
  classes_.push_back(c);
  return c->atom;
}

ATOM Windows::AddSystemClass(const char16_t* name, WNDPROC proc) {
  const std::u16string wanted = name;
  // When the name is already there, the given procedure is ignored and the first one stays in
  // force.
  for (const auto& c : classes_)
    if (c->system && EqualsNoCase(c->name, wanted)) return c->atom;
  auto c = std::make_shared<WindowClass>();
  c->name = wanted;
  c->atom = ++next_atom_;
  c->system = true;
  c->info.lpfnWndProc = proc;
  c->info.lpszClassName = c->name.c_str();
  classes_.push_back(c);
  return c->atom;
}

// An atom identifies a class whatever the instance. For a name, the order of the passes is the
// rule: the instance's own class, then a system class, then, if any_instance is set, the first
// registered match of another module.
std::shared_ptr<WindowClass> Windows::FindClass(LPCWSTR name, HINSTANCE instance, bool any_instance) const {
  if (!name) return nullptr;
  if (IsAtom(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (const auto& c : classes_)
      if (c->atom == atom) return c;
    return nullptr;
  }
  const std::u16string wanted = ReadText(name);
  for (const auto& c : classes_)
    if (!c->system && c->info.hInstance == instance && EqualsNoCase(c->name, wanted)) return c;
  for (const auto& c : classes_)
    if (c->system && EqualsNoCase(c->name, wanted)) return c;
  if (any_instance)
    for (const auto& c : classes_)
      if (!c->system && EqualsNoCase(c->name, wanted)) return c;
  return nullptr;
}

// By name, only the caller's own class can go, since the lookup is made without any_instance. By
// atom, the instance is not compared. System classes are refused either way.
bool Windows::RemoveClass(LPCWSTR name, HINSTANCE instance, DWORD* error) {
  auto c = FindClass(name, instance, false);
  if (!c || c->system || (!IsAtom(name) && c->info.hInstance != instance)) {
    *error = ERROR_CLASS_DOES_NOT_EXIST;
    return false;
  }
  // Create and Forget keep this count, so a class cannot leave the list while a window of it is in
  // the table.
  if (c->windows > 0) {
    *error = ERROR_CLASS_HAS_WINDOWS;
    return false;
  }
  classes_.erase(std::find(classes_.begin(), classes_.end(), c));
  return true;
}

// ---------------------------------------------------------------- windows

Window* Windows::Find(HWND hwnd) const {
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == windows_.end() ? nullptr : it->second.get();
}

// A window is not its own child, so callers that mean the whole tree also compare the handles.
// Owner links are not followed. The depth limit ends the walk even if the parent links formed a
// ring.
bool Windows::IsChild(HWND parent, HWND hwnd) const {
  if (!parent) return false;
  const Window* w = Find(hwnd);
  for (size_t depth = 0; w && w->child() && depth < kMaxWindows; ++depth) {
    if (w->parent == parent) return true;
    w = Find(w->parent);
  }
  return false;
}

// If a parent is no longer in the table, the highest window still found is returned; an unknown
// handle gives null.
HWND Windows::TopLevel(HWND hwnd) const {
  const Window* w = Find(hwnd);
  for (size_t depth = 0; w && w->child() && depth < kMaxWindows; ++depth) {
    const Window* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

// The walk must reach a visible window without WS_CHILD to succeed. A hidden ancestor or a missing
// parent gives false.
bool Windows::Showing(const Window* w) const {
  for (size_t depth = 0; w && depth < kMaxWindows; ++depth) {
    if (!w->visible()) return false;
    if (!w->child()) return true;
    w = Find(w->parent);
  }
  return false;
}

// All refusals come before the window enters the table, so up to that point a failure leaves
// nothing to undo. From WM_CREATE on, a failure has to go through the normal destruction path.
HWND Windows::Create(const CreateParams& p, DWORD* error) {
  const DWORD self = device_.kernel().CurrentThreadId();
  if (windows_.size() >= kMaxWindows) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto cls = FindClass(p.class_name, p.instance, true);
  if (!cls) {
    *error = ERROR_CANNOT_FIND_WND_CLASS;
    return nullptr;
  }
  HWND parent = nullptr, owner = nullptr;
  if (p.style & WS_CHILD) {
    if (!p.parent) {
      *error = ERROR_TLW_WITH_WSCHILD;
      return nullptr;
    }
    if (!Find(p.parent)) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return nullptr;
    }
    parent = p.parent;
  } else if (p.parent) {
    if (!Find(p.parent)) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return nullptr;
    }
    owner = TopLevel(p.parent);  // an owner is always a top-level window
  }

  auto w = std::make_unique<Window>();
  // The first window gets 0x1004, the next 0x1008. The counter only goes up here, so a stale
  // handle fails in Find instead of reaching a newer window.
  next_hwnd_ += 4;
  w->hwnd = reinterpret_cast<HWND>(next_hwnd_);
  w->cls = cls;
  w->thread = self;
  w->process = device_.kernel().CurrentProcessId();
  w->parent = parent;
  w->owner = owner;
  w->style = p.style & ~static_cast<DWORD>(WS_VISIBLE);  // shown once WM_CREATE is done
  w->ex_style = p.ex_style;
  // IsAtom is also true for null, so a missing title and an ordinal both become an empty one.
  w->title = IsAtom(p.title) ? std::u16string() : ReadText(p.title);
  w->id = parent ? reinterpret_cast<UINT_PTR>(p.menu) : 0;
  w->instance = p.instance;
  w->proc = cls->info.lpfnWndProc;
  w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
  w->traced = p.traced;
  int x = p.x, y = p.y, cx = p.cx, cy = p.cy;
  // The default in x also replaces y, whatever y holds, and the default in cx also replaces cy.
  // With both on a 240 by 320 screen, a top-level window gets the rectangle 0, 0, 240, 320, and a
  // child gets an empty one at 0, 0.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (cx == CW_USEDEFAULT) {
    const SIZE screen = ScreenSize(device_.platform());
    cx = parent ? 0 : screen.cx;
    cy = parent ? 0 : screen.cy;
  }
  w->rect = {x, y, x + cx, y + cy};
  HWND hwnd = w->hwnd;
  windows_.emplace(next_hwnd_, std::move(w));
  Window& made = *windows_[next_hwnd_];
  if (parent) {
    Find(parent)->children.push_back(hwnd);
  } else {
    // A new top-level window goes to the front of the z-order but is not activated until Show
    // runs.
    z_order_.insert(z_order_.begin(), hwnd);
  }
  // Counted before WM_CREATE, so that Forget's decrement balances if the window is destroyed
  // during that message.
  ++cls->windows;
  EnsureQueue();
  if (made.traced) TraceCreated(made);

  // Placed, not on the stack: the service logs WM_CREATE's lParam.
  Placed<CREATESTRUCTW> placed = MakePlaced<CREATESTRUCTW>();
  CREATESTRUCTW& cs = *placed;
  cs.lpCreateParams = p.param;
  cs.hInstance = p.instance;
  cs.hMenu = p.menu;
  cs.hwndParent = p.parent;
  cs.cx = cx;
  cs.cy = cy;
  cs.x = x;
  cs.y = y;
  // The procedure sees the style as requested, WS_VISIBLE included, while the window's own style
  // still lacks that bit.
  cs.style = static_cast<LONG>(p.style);
  cs.lpszName = p.title;
  cs.lpszClass = p.class_name;
  cs.dwExStyle = p.ex_style;
  const LRESULT created = CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(placed.get()));
  // The pointer and the reference from before the call may be dead by now, so the window is looked
  // up again.
  Window* w_after = Find(hwnd);
  if (!w_after) return nullptr;  // it destroyed itself while being made
  // A result of -1 refuses the creation. The window is already linked in, so it is taken down like
  // any other and still receives WM_DESTROY.
  if (created == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  // A child only gains the style bit and a repaint, while a top-level window goes through Show,
  // which may also raise and activate it.
  if ((p.style & WS_VISIBLE) && p.show) {
    if (parent) {
      w_after->style |= WS_VISIBLE;
      Invalidate(hwnd);
    } else {
      Show(hwnd, SW_SHOW);
    }
  }
  // Showing can deliver WM_ACTIVATE, whose handler may destroy the window, so the handle is
  // checked once more.
  return Find(hwnd) ? hwnd : nullptr;
}

void Windows::TraceCreated(const Window& w) {
  // The word serves both as text and as the field's key; a window with neither parent nor owner is
  // traced as owner none.
  const std::string relation = w.parent ? "parent" : "owner";
  const HWND other = w.parent ? w.parent : w.owner;
  device_.trace().Add("windows", "window.create",
                      "window " + HwndText(w.hwnd) + " created: class " + Quoted(w.cls->name) + ", title " +
                          Quoted(w.title) + ", " + relation + " " + HwndText(other) + ", thread " +
                          std::to_string(w.thread),
                      {{"hwnd", HwndText(w.hwnd)},
                       {"class", ToUtf8(w.cls->name)},
                       {"title", ToUtf8(w.title)},
                       {relation, HwndText(other)},
                       {"thread", std::to_string(w.thread), true}});
}

bool Windows::Destroy(HWND hwnd, DWORD* error) {
  Window* w = Find(hwnd);
  if (!w) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  // Tested before anything changes, so a call from another thread leaves the window untouched.
  if (w->thread != device_.kernel().CurrentThreadId()) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  DestroyTree(hwnd);
  return true;
}

// The order matters: owned windows, then activation and focus, then WM_DESTROY, then the
// unlinking. Activation moves while parent links still exist, because IsChild needs them to see
// that the foreground lies inside this tree.
void Windows::DestroyTree(HWND hwnd) {
  Window* w = Find(hwnd);
  // The flag stops a second run when a procedure destroys the same window again while handling
  // WM_DESTROY.
  if (!w || w->destroying) return;
  w->destroying = true;
  const DWORD thread = w->thread;
  // The windows it owns go first; those of other threads only lose their owner.
  std::vector<HWND> owned;
  // Handles are collected first, because destroying a window erases entries from the map this loop
  // walks.
  for (const auto& [value, o] : windows_)
    if (o->owner == hwnd && !o->destroying) owned.push_back(o->hwnd);
  for (HWND o : owned) {
    // Destroying an earlier window in the list runs its code, which may already have taken this
    // one away.
    Window* ow = Find(o);
    if (!ow) continue;
    if (ow->thread == thread) {
      DestroyTree(o);
    } else {
      ow->owner = nullptr;
    }
  }
  if (foreground_ && (foreground_ == hwnd || IsChild(hwnd, foreground_))) MoveActivationFrom(hwnd);
  // Focus is dropped without WM_KILLFOCUS.
  if (Queue* q = QueueOf(thread); q && q->focus && (q->focus == hwnd || IsChild(hwnd, q->focus))) q->focus = nullptr;
  SendDestroy(hwnd);
  Forget(hwnd);
}

// Sends messages and sets flags but unlinks nothing, so during a parent's WM_DESTROY its children
// can still be found. Forget does the removal afterwards.
void Windows::SendDestroy(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  w->destroying = true;
  DWORD ignored = 0;
  Send(hwnd, WM_DESTROY, 0, 0, &ignored);
  w = Find(hwnd);
  if (!w) return;
  // A copy, because a child's procedure may destroy siblings and change the list during the loop.
  const std::vector<HWND> children = w->children;
  for (HWND c : children) SendDestroy(c);
}

// Sends no messages, which lets ThreadEnded use it for windows whose thread is gone. Children go
// first, and each reference to the handle held in timers, posted messages, focus, lists and other
// windows is cleared before the entry itself. A new member that stores a window handle needs
// clearing here too.
void Windows::Forget(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  // A copy, because each child removes itself from this list when it is forgotten.
  const std::vector<HWND> children = w->children;
  for (HWND c : children) Forget(c);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t->hwnd == hwnd; }),
                timers_.end());
  if (Queue* q = QueueOf(w->thread)) {
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                    q->posted.end());
    if (q->focus == hwnd) q->focus = nullptr;
  }
  if (Window* p = Find(w->parent))
    p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
  z_order_.erase(std::remove(z_order_.begin(), z_order_.end(), hwnd), z_order_.end());
  for (auto& [value, o] : windows_) {
    if (o->last_active == hwnd) o->last_active = nullptr;
    if (o->owner == hwnd) o->owner = nullptr;
  }
  --w->cls->windows;
  if (w->dialog && w->dialog->font) gdi_.Delete(w->dialog->font);
  if (w->traced)
    device_.trace().Add(
        "windows", "window.destroy",
        "window " + HwndText(hwnd) + " destroyed: class " + Quoted(w->cls->name) + ", title " + Quoted(w->title),
        {{"hwnd", HwndText(hwnd)}, {"class", ToUtf8(w->cls->name)}, {"title", ToUtf8(w->title)}});
  const bool was_foreground = foreground_ == hwnd;
  // This frees the window, so all that reads w, the trace of its class and title included, has to
  // come before it.
  windows_.erase(reinterpret_cast<uintptr_t>(hwnd));
  if (was_foreground) {
    foreground_ = nullptr;
    TraceForeground();
  }
}

// Marks all the thread's windows as going before choosing a successor, so NextActive cannot pick
// one that is about to vanish.
void Windows::ThreadEnded(DWORD thread) {
  std::vector<HWND> gone;
  for (const auto& [value, w] : windows_)
    if (w->thread == thread) gone.push_back(w->hwnd);
  bool lost_foreground = false;
  for (HWND h : gone) {
    Window* w = Find(h);
    if (!w) continue;
    if (foreground_ && (foreground_ == h || IsChild(h, foreground_))) lost_foreground = true;
    if (w->dialog && w->dialog->modal)
      device_.trace().Add("windows", "dialog.close", "dialog " + HwndText(h) + " closed: its thread ended",
                          {{"hwnd", HwndText(h)}, {"result", "none"}});
    w->destroying = true;
  }
  // Chosen before any window is forgotten, because the search follows the owner link of the window
  // that had the foreground.
  HWND next = lost_foreground ? NextActive(foreground_) : nullptr;
  if (lost_foreground) foreground_ = nullptr;  // told once, below, when the windows are gone
  for (HWND h : gone) Forget(h);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t->thread == thread; }),
                timers_.end());
  if (Queue* q = QueueOf(thread)) {
    // Each waiting sender is marked done and woken before the queue is erased, or it would wait
    // for a reply that cannot come. Notifications have nobody waiting, so they are not signalled.
    for (auto& sent : q->sent) {
      sent->done = true;
      if (!sent->notify) device_.kernel().Signal(&sent->reply);
    }
    queues_.erase(thread);
  }
  if (lost_foreground) {
    // foreground_ is already null here, so Activate sends no WA_INACTIVE. With no successor it
    // would return at once, seeing no change, so that case is traced directly.
    if (Find(next)) {
      Activate(next);
    } else {
      TraceForeground();
    }
  }
}

// ---------------------------------------------------------------- activation

bool Windows::Activatable(const Window* w, HWND leaving) const {
  if (!w || w->destroying || w->hwnd == leaving || !w->visible() || !w->enabled() || w->child()) return false;
  if (w->ex_style & WS_EX_NOACTIVATE) return false;
  const Window* o = Find(w->owner);
  for (size_t depth = 0; o && depth < kMaxWindows; ++depth) {
    if (o->hwnd == leaving) return false;  // owned by the window that goes
    o = Find(o->owner);
  }
  return true;
}

// The owner of the leaving window's top-level window has first claim, even if others are further
// forward; after that, the frontmost window that qualifies. Null means nothing is left to
// activate.
HWND Windows::NextActive(HWND leaving) const {
  const Window* lw = Find(TopLevel(leaving));
  if (lw && Activatable(Find(lw->owner), leaving)) return lw->owner;
  for (HWND h : z_order_)
    if (Activatable(Find(h), leaving)) return h;
  return nullptr;
}

void Windows::MoveActivationFrom(HWND leaving) { Activate(NextActive(leaving)); }

void Windows::TraceForeground() {
  const Window* w = Find(foreground_);
  if (!w) {
    device_.trace().Add("windows", "foreground", "foreground: none", {{"hwnd", "none"}});
    return;
  }
  const std::string what = w->dialog ? "dialog" : "window";
  device_.trace().Add("windows", "foreground",
                      "foreground: " + what + " " + HwndText(w->hwnd) + " " + Quoted(w->title) + " (class " +
                          Quoted(w->cls->name) + ")",
                      {{"hwnd", HwndText(w->hwnd)}, {"class", ToUtf8(w->cls->name)}, {"title", ToUtf8(w->title)}});
}

// Null is a valid target and leaves no window in front. The new foreground is stored before any
// message goes out, so handlers already see it. Activating the current foreground window does
// nothing and sends nothing.
void Windows::Activate(HWND target) {
  const HWND old = foreground_;
  if (old == target) return;
  foreground_ = target;
  if (Window* t = Find(target)) {
    Window* o = Find(t->owner);
    // The whole owner chain is told: if A owns B and B owns C, activating C makes C the last
    // active window of both.
    for (size_t depth = 0; o && depth < kMaxWindows; ++depth) {
      o->last_active = target;
      o = Find(o->owner);
    }
  }
  TraceForeground();
  if (Find(old)) Deliver(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(target));
  // The old window's handler may have destroyed the target or activated another window; then the
  // target is not told it is active.
  if (Find(target) && foreground_ == target)
    Deliver(target, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
}

// With the order X, D, W, Y, where W owns D, raising W gives D, W, X, Y.
void Windows::Raise(HWND hwnd) {
  // The window and every window it owns, the owned ones above it, each keeping its order.
  std::vector<HWND> family, rest;
  for (HWND h : z_order_) {
    bool in = h == hwnd;
    const Window* o = Find(h) ? Find(Find(h)->owner) : nullptr;
    for (size_t depth = 0; !in && o && depth < kMaxWindows; ++depth) {
      in = o->hwnd == hwnd;
      o = Find(o->owner);
    }
    (in ? family : rest).push_back(h);
  }
  // The window itself goes below those it owns.
  family.erase(std::remove(family.begin(), family.end(), hwnd), family.end());
  family.push_back(hwnd);
  family.insert(family.end(), rest.begin(), rest.end());
  z_order_ = std::move(family);
}

// For 0x1005 the low bit asks for the last active owned window, and the handle itself is 0x1004. A
// child handle stands for its top-level window.
bool Windows::SetForeground(HWND raw, DWORD* error) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(raw);
  const bool owned_too = (value & 1) != 0;
  HWND hwnd = TopLevel(reinterpret_cast<HWND>(value & ~static_cast<uintptr_t>(1)));
  Window* w = Find(hwnd);
  if (!w) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  HWND target = hwnd;
  if (owned_too) {
    const Window* last = Find(w->last_active);
    // Only while it is still among the windows it owns: an owner can be changed since.
    bool owned = false;
    const Window* o = last ? Find(last->owner) : nullptr;
    for (size_t depth = 0; o && !owned && depth < kMaxWindows; ++depth, o = Find(o->owner)) owned = o->hwnd == hwnd;
    // If the remembered window is hidden, disabled or no longer owned, the window itself is
    // activated instead.
    if (last && owned && Activatable(last, nullptr)) target = last->hwnd;
  }
  // Raising the owner brings its owned windows along above it, so the target needs no separate
  // raise.
  Raise(hwnd);
  Activate(target);
  return true;
}

void Windows::NoteForegroundRequest(HWND raw) {
  // The oldest entry goes before the new one is added, so the list does not grow past its limit.
  if (foreground_requests_.size() >= kMaxForegroundRequests) foreground_requests_.pop_front();
  foreground_requests_.push_back(
      {device_.kernel().CurrentThreadId(), reinterpret_cast<uintptr_t>(raw), device_.kernel().NowMs()});
}

// The windows keep their visibility and z-order; only the foreground is given up.
void Windows::ShowHome() { Activate(nullptr); }

void Windows::Show(HWND hwnd, int cmd) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (cmd == SW_HIDE) {
    if (!w->visible()) return;
    // The bit is cleared before activation moves, so the hidden window no longer counts as visible
    // when a successor is sought.
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (foreground_ && (foreground_ == hwnd || IsChild(hwnd, foreground_))) MoveActivationFrom(hwnd);
    return;
  }
  const bool was = w->visible();
  w->style |= WS_VISIBLE;
  // Showing an already visible window causes no repaint, though it can still be raised and
  // activated below.
  if (!was) Invalidate(hwnd);
  // In these cases the window becomes visible but keeps its place in the z-order, and the
  // foreground stays as it was.
  if (w->child() || cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_MINIMIZE ||
      (w->ex_style & WS_EX_NOACTIVATE))
    return;
  Raise(hwnd);
  Activate(hwnd);
}

// Returns whether the window was disabled before the call, so false covers both an enabled window
// and an unknown handle. WM_ENABLE goes out only on a real change.
bool Windows::Enable(HWND hwnd, bool enable) {
  Window* w = Find(hwnd);
  if (!w) return false;
  const bool was_disabled = !w->enabled();
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    if (Queue* q = QueueOf(w->thread); q && q->focus == hwnd) q->focus = nullptr;
  }
  Invalidate(hwnd);
  DWORD ignored = 0;
  Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0, &ignored);
  return was_disabled;
}

// Returns the previous focus window, or null if there was none or the request was refused. Null as
// the argument clears the focus. Only a window of the calling thread is accepted, because each
// queue holds its own focus.
HWND Windows::ChangeFocus(HWND hwnd) {
  Queue& q = OwnQueue();
  const HWND old = Find(q.focus) ? q.focus : nullptr;
  if (hwnd) {
    const Window* w = Find(hwnd);
    if (!w || w->thread != q.thread) return nullptr;
  }
  if (old == hwnd) return old;
  q.focus = hwnd;
  if (Find(old)) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have destroyed the new window or moved the focus again; then
  // WM_SETFOCUS is not sent.
  if (hwnd && Find(hwnd) && q.focus == hwnd) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND Windows::Focus() const {
  const Queue* q = QueueOf(device_.kernel().CurrentThreadId());
  return q && Find(q->focus) ? q->focus : nullptr;
}

void Windows::Invalidate(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  w->invalid = true;
  for (HWND c : w->children) Invalidate(c);
  // Painting happens when the thread reads its queue, so a thread waiting there has to be woken to
  // do it.
  if (Queue* q = QueueOf(w->thread)) Wake(*q);
}

bool Windows::PressKey(UINT vk) {
  const Window* fg = Find(foreground_);
  if (!fg) return false;
  HWND target = foreground_;
  // The focus counts only if it lies in the foreground window's tree; otherwise the keys go to the
  // foreground window itself.
  if (const Queue* q = QueueOf(fg->thread);
      q && Find(q->focus) && (q->focus == foreground_ || IsChild(foreground_, q->focus)))
    target = q->focus;
  DWORD ignored = 0;
  // If the key-down cannot be posted, the key-up is not posted either.
  return Post(target, WM_KEYDOWN, vk, 1, &ignored) &&
         Post(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u), &ignored);
}

}  // namespace sim
