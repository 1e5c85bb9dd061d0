// Thread message queues: sending, posting, retrieval, dispatch, timers and painting.
#include <algorithm>

#include "windows/internal.h"
#include "windows/window_system.h"

namespace sim {

Windows::Queue* Windows::QueueOf(DWORD thread) const {
  auto it = queues_.find(thread);
  return it == queues_.end() ? nullptr : it->second.get();
}

void Windows::EnsureQueue() { OwnQueue(); }

Windows::Queue& Windows::OwnQueue() {
  const DWORD self = device_.kernel().CurrentThreadId();
  auto& q = queues_[self];
  if (!q) q = std::make_unique<Queue>(self);
  return *q;
}

void Windows::Wake(Queue& q) {
  q.signal.Set();
  device_.kernel().Signal(&q.signal);
}

bool Windows::InFilter(HWND filter, HWND msg_hwnd) const {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msg_hwnd == nullptr;
  return msg_hwnd == filter || IsChild(filter, msg_hwnd);
}

bool Windows::InRange(UINT lo, UINT hi, UINT msg) { return (lo == 0 && hi == 0) || (lo <= msg && msg <= hi); }

// ---------------------------------------------------------------- sending

LRESULT Windows::CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const Window* w = Find(hwnd);
  if (!w) return 0;
  WNDPROC proc = w->proc;
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Windows::Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD* error) {
  if (hwnd == HWND_BROADCAST) {
    const std::vector<HWND> all = z_order_;
    for (HWND h : all)
      if (Find(h)) Send(h, msg, wp, lp, error);
    return 0;
  }
  Window* w = Find(hwnd);
  if (!w) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (w->thread == device_.kernel().CurrentThreadId()) return CallProc(hwnd, msg, wp, lp);
  return SendAcross(w, msg, wp, lp);
}

LRESULT Windows::SendAcross(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  Queue* target = QueueOf(w->thread);
  if (!target) return 0;  // its thread has ended
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = w->hwnd;
  sent->msg = msg;
  sent->wp = wp;
  sent->lp = lp;
  sent->receiver = w->thread;
  target->sent.push_back(sent);
  Wake(*target);
  Queue& own = OwnQueue();
  // Waits without limit, as the platform's SendMessage does; meanwhile messages sent to
  // this thread are served, so that two threads sending to each other go on.
  for (;;) {
    if (sent->done) return sent->result;
    if (ServeOneSent()) continue;
    Waitable* objects[2] = {&own.signal, &sent->reply};
    device_.kernel().Wait(objects, 2, INFINITE);
  }
}

bool Windows::SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD* error) {
  Window* w = Find(hwnd);
  if (!w) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (w->thread == device_.kernel().CurrentThreadId()) {
    CallProc(hwnd, msg, wp, lp);
    return true;
  }
  Queue* target = QueueOf(w->thread);
  if (!target) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (target->sent.size() >= kMaxPosted) {
    *error = ERROR_NOT_ENOUGH_QUOTA;
    return false;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wp = wp;
  sent->lp = lp;
  sent->receiver = w->thread;
  sent->notify = true;
  target->sent.push_back(std::move(sent));
  Wake(*target);
  return true;
}

void Windows::Deliver(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD ignored = 0;
  SendNotify(hwnd, msg, wp, lp, &ignored);
}

bool Windows::ServeOneSent() {
  Queue& q = OwnQueue();
  if (q.sent.empty()) return false;
  std::shared_ptr<SentMessage> sent = q.sent.front();
  q.sent.pop_front();
  LRESULT result = 0;
  const Window* w = Find(sent->hwnd);
  if (w && w->thread == q.thread) result = CallProc(sent->hwnd, sent->msg, sent->wp, sent->lp);
  sent->result = result;
  sent->done = true;
  if (!sent->notify) device_.kernel().Signal(&sent->reply);
  return true;
}

// ---------------------------------------------------------------- posting

bool Windows::Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD* error) {
  if (!hwnd) return PostThread(device_.kernel().CurrentThreadId(), msg, wp, lp, error);
  if (hwnd == HWND_BROADCAST) {
    const std::vector<HWND> all = z_order_;
    for (HWND h : all)
      if (Find(h)) Post(h, msg, wp, lp, error);
    return true;
  }
  const Window* w = Find(hwnd);
  Queue* q = w ? QueueOf(w->thread) : nullptr;
  if (!q) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (q->posted.size() >= kMaxPosted) {
    *error = ERROR_NOT_ENOUGH_QUOTA;
    return false;
  }
  q->posted.push_back(MSG{hwnd, msg, wp, lp, static_cast<DWORD>(device_.kernel().NowMs()), {0, 0}});
  Wake(*q);
  return true;
}

bool Windows::PostThread(DWORD thread, UINT msg, WPARAM wp, LPARAM lp, DWORD* error) {
  Queue* q = QueueOf(thread);
  if (!q) {
    *error = ERROR_INVALID_THREAD_ID;  // no such thread, or it never made a queue
    return false;
  }
  if (q->posted.size() >= kMaxPosted) {
    *error = ERROR_NOT_ENOUGH_QUOTA;
    return false;
  }
  q->posted.push_back(MSG{nullptr, msg, wp, lp, static_cast<DWORD>(device_.kernel().NowMs()), {0, 0}});
  Wake(*q);
  return true;
}

void Windows::PostQuit(int code) {
  Queue& q = OwnQueue();
  q.quit = true;
  q.quit_code = code;
}

// ---------------------------------------------------------------- retrieval

Windows::Got Windows::Retrieve(MSG* out, HWND filter, UINT lo, UINT hi, UINT remove, bool block,
                               const std::function<bool()>& stop) {
  Queue& q = OwnQueue();
  const bool take = (remove & PM_REMOVE) != 0;
  bool painted = false;
  // A message loop; it ends when a message is found, or, for a peek, when none is.
  for (;;) {
    while (ServeOneSent()) {
    }
    if (stop && stop()) return Got::Stopped;
    const DWORD now = static_cast<DWORD>(device_.kernel().NowMs());
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (InFilter(filter, it->hwnd) && InRange(lo, hi, it->message)) {
        *out = *it;
        if (take) q.posted.erase(it);
        return Got::Message;
      }
    }
    if (q.quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, now, {0, 0}};
      if (take) q.quit = false;
      return Got::Quit;
    }
    if (!painted && InRange(lo, hi, WM_PAINT)) {
      painted = true;
      if (PaintThread(filter)) continue;  // painting ran code that may have queued something
    }
    const uint64_t now_ms = device_.kernel().NowMs();
    Timer* due = nullptr;
    uint64_t next_due = kNever;
    if (InRange(lo, hi, WM_TIMER)) {
      for (auto& t : timers_) {
        if (t->thread != q.thread || !InFilter(filter, t->hwnd)) continue;
        next_due = std::min(next_due, t->due_ms);
        if (t->due_ms <= now_ms && (!due || t->due_ms < due->due_ms || (t->due_ms == due->due_ms && t->seq < due->seq)))
          due = t.get();
      }
    }
    if (due) {
      *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), now, {0, 0}};
      if (take) due->due_ms = now_ms + due->elapse_ms;
      return Got::Message;
    }
    if (!block) return Got::None;
    const DWORD timeout =
        next_due == kNever ? INFINITE : static_cast<DWORD>(std::min<uint64_t>(next_due - now_ms, 0xFFFFFFFEu));
    Waitable* signal = &q.signal;
    device_.kernel().Wait(&signal, 1, timeout);
    painted = false;
  }
}

LRESULT Windows::Dispatch(const MSG& msg, DWORD* error) {
  if (msg.message == WM_TIMER && msg.lParam) {
    // Only a timer's own procedure is called: a posted WM_TIMER cannot name any address.
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg.lParam);
    const DWORD self = device_.kernel().CurrentThreadId();
    const bool known = std::any_of(timers_.begin(), timers_.end(), [&](const auto& t) {
      return t->hwnd == msg.hwnd && t->id == msg.wParam && t->proc == proc && t->thread == self;
    });
    if (known) {
      proc(msg.hwnd, WM_TIMER, msg.wParam, static_cast<DWORD>(device_.kernel().NowMs()));
      return 0;
    }
  }
  if (!msg.hwnd) return 0;
  const Window* w = Find(msg.hwnd);
  if (!w) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (w->thread != device_.kernel().CurrentThreadId()) {
    *error = ERROR_WINDOW_OF_OTHER_THREAD;
    return 0;
  }
  return CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

bool Windows::Translate(const MSG& msg) {
  if (msg.message == WM_KEYUP) return true;
  if (msg.message != WM_KEYDOWN) return false;
  // No shift state is modelled: letters are lower case.
  WPARAM ch = 0;
  const WPARAM vk = msg.wParam;
  if (vk >= 'A' && vk <= 'Z') {
    ch = vk - 'A' + 'a';
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE ||
             vk == VK_TAB) {
    ch = vk;
  }
  if (ch) {
    DWORD ignored = 0;
    Post(msg.hwnd, WM_CHAR, ch, msg.lParam, &ignored);
  }
  return true;
}

// ---------------------------------------------------------------- timers

UINT_PTR Windows::StartTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc, DWORD* error) {
  const DWORD self = device_.kernel().CurrentThreadId();
  if (hwnd) {
    const Window* w = Find(hwnd);
    if (!w) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return 0;
    }
    if (w->thread != self) {
      *error = ERROR_ACCESS_DENIED;  // the window must belong to the calling thread
      return 0;
    }
  }
  elapse_ms = std::max(elapse_ms, kMinTimerMs);
  const uint64_t due = device_.kernel().NowMs() + elapse_ms;
  // The same window and id (or the same thread timer) replaces the timer.
  for (auto& t : timers_) {
    if (t->hwnd == hwnd && t->id == id && (hwnd || t->thread == self)) {
      t->elapse_ms = elapse_ms;
      t->due_ms = due;
      t->proc = proc;
      return id;
    }
  }
  if (timers_.size() >= kMaxTimers) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  if (!hwnd) {
    // A thread timer gets an id of the system's, unused by the thread's other timers.
    for (;;) {
      id = ++next_thread_timer_;
      const bool used =
          std::any_of(timers_.begin(), timers_.end(), [&](const auto& t) { return !t->hwnd && t->id == id; });
      if (!used && id != 0) break;
    }
  }
  auto t = std::make_unique<Timer>();
  t->hwnd = hwnd;
  t->id = id;
  t->thread = self;
  t->elapse_ms = elapse_ms;
  t->due_ms = due;
  t->proc = proc;
  t->seq = ++timer_seq_;
  timers_.push_back(std::move(t));
  return id;
}

bool Windows::StopTimer(HWND hwnd, UINT_PTR id, DWORD* error) {
  const DWORD self = device_.kernel().CurrentThreadId();
  if (hwnd) {
    const Window* w = Find(hwnd);
    if (!w) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    if (w->thread != self) {
      *error = ERROR_ACCESS_DENIED;
      return false;
    }
  }
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if ((*it)->hwnd == hwnd && (*it)->id == id && (hwnd || (*it)->thread == self)) {
      timers_.erase(it);
      return true;
    }
  }
  *error = ERROR_INVALID_PARAMETER;
  return false;
}

// ---------------------------------------------------------------- painting

bool Windows::PaintThread(HWND filter) {
  const DWORD self = device_.kernel().CurrentThreadId();
  std::vector<HWND> invalid;
  for (const auto& [value, w] : windows_)
    if (w->thread == self && w->invalid && InFilter(filter, w->hwnd)) invalid.push_back(w->hwnd);
  bool ran = false;
  for (HWND h : invalid) {
    Window* w = Find(h);
    if (!w || !w->invalid) continue;
    if (!Showing(w)) continue;  // painted when it shows
    w->invalid = false;
    if (w->cls->kind != ControlKind::None && w->cls->kind != ControlKind::Dialog) {
      PaintControl(h);
      ran = true;
    }
  }
  return ran;
}

void Windows::PaintTree(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (w->invalid && Showing(w)) {
    w->invalid = false;
    if (w->cls->kind != ControlKind::None && w->cls->kind != ControlKind::Dialog) PaintControl(hwnd);
  }
  w = Find(hwnd);
  if (!w) return;
  const std::vector<HWND> children = w->children;
  for (HWND c : children) PaintTree(c);
}

void Windows::PaintControl(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  UINT msg = WM_CTLCOLORSTATIC;
  switch (w->cls->kind) {
    case ControlKind::Button:
      msg = WM_CTLCOLORBTN;
      break;
    case ControlKind::Edit:
    case ControlKind::ComboBox:
      msg = (w->style & ES_READONLY) || !w->enabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
      break;
    case ControlKind::ListBox:
      msg = WM_CTLCOLORLISTBOX;
      break;
    case ControlKind::ScrollBar:
      msg = WM_CTLCOLORSCROLLBAR;
      break;
    default:
      break;
  }
  HDC dc = gdi_.CreateDc();
  if (!dc) return;  // the table is full: nothing is drawn
  gdi_.Dc(dc)->selected_font = w->font ? static_cast<HGDIOBJ>(w->font) : static_cast<HGDIOBJ>(gdi_.SystemFont());
  // The colours are the parent's to choose, on the control's thread only.
  const Window* parent = Find(w->parent);
  if (parent && parent->thread == w->thread)
    CallProc(w->parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
  w = Find(hwnd);
  const GdiObject* d = gdi_.Dc(dc);
  if (w && d) {
    w->painted.painted = true;
    w->painted.text = w->title;
    w->painted.font = gdi_.FontOrSystem(d->selected_font);
    w->painted.text_color = d->text_color;
    w->painted.bk_color = d->bk_color;
    w->painted.tick_ms = device_.kernel().NowMs();
  }
  gdi_.DeleteDc(dc);
}

}  // namespace sim
