#include "kernel/kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "device.h"
#include "trace.h"
#include "util/utf.h"

namespace sim {

struct SimThread {
  enum class State { Suspended, Ready, Running, Blocked, Settling, Outside, Zombie, Done };

  Kernel* kernel = nullptr;
  DWORD id = 0;
  std::string name;
  State state = State::Ready;
  std::condition_variable cv;  // parks here until it is the running thread
  std::function<DWORD()> body;
  std::shared_ptr<ThreadObject> object;
  std::thread host;
  bool is_driver = false;
  DWORD last_error = 0;
  DWORD exit_code = STILL_ACTIVE;
  DWORD suspend_count = 0;

  // The wait in progress.
  std::vector<Waitable*> wait_objects;
  CRITICAL_SECTION* wait_cs = nullptr;
  uint64_t deadline = kNever;
  uint64_t wait_began_ms = 0;
  uint64_t wait_seq = 0;
  DWORD wait_result = 0;
  std::string waiting_for;

  const void* start_address = nullptr;
  SimThread* joiner = nullptr;  // waits in Unwind for this thread's end
  bool killed = false;   // terminated or torn down: unwinds when it next runs
  int unwinds = 0;
  std::string deadlock;  // the driver's report, thrown from its blocking call
  bool livelock = false;  // ... and it is about a livelock

  // Platform calls since this thread last got the processor, and which ones near the bound.
  uint64_t turn_calls = 0;
  std::vector<std::pair<const char*, uint64_t>> last_calls;
};

namespace {

thread_local SimThread* tls_self = nullptr;

constexpr int kSpinTurns = 2000;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A thread that catches its own end this often will never let go of it.
constexpr int kMaxUnwinds = 64;

// How many of a livelocked thread's last calls its report sorts by function.
constexpr uint64_t kCallsShown = 4096;

uint64_t HostMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

[[noreturn]] void Fatal(const std::string& message) {
  std::fprintf(stderr, "talvorin-sim: fatal: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string ThreadLabel(const SimThread* t) { return "thread " + std::to_string(t->id) + " \"" + t->name + "\""; }

}  // namespace

// ---------------------------------------------------------------- handles

HANDLE HandleTable::Add(std::shared_ptr<KObject> object) {
  next_ += 4;
  table_.emplace(next_, std::move(object));
  return reinterpret_cast<HANDLE>(next_);
}

std::shared_ptr<KObject> HandleTable::Get(HANDLE handle) const {
  auto it = table_.find(reinterpret_cast<uintptr_t>(handle));
  return it == table_.end() ? nullptr : it->second;
}

bool HandleTable::Close(HANDLE handle) {
  auto it = table_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table_.end()) return false;
  std::shared_ptr<KObject> last = std::move(it->second);
  table_.erase(it);
  return true;  // `last` goes here, after the table no longer names it
}

// ---------------------------------------------------------------- objects

std::string EventObject::Describe() const {
  std::string s = (manual_ ? "manual event#" : "auto event#") + std::to_string(id_);
  if (!name_.empty()) s += " " + Quoted(name_);
  return s;
}

bool ThreadObject::Signalled() const {
  return thread_->state == SimThread::State::Done || thread_->state == SimThread::State::Zombie;
}

std::string ThreadObject::Describe() const { return "the end of " + ThreadLabel(thread_); }

// ---------------------------------------------------------------- kernel

Kernel::Kernel(Device* device, Options options) : device_(device), options_(options) {
  now_ms_ = options_.start_tick_ms;
  rng_state_ = options_.seed.value_or(0) ^ 0x9E3779B97F4A7C15ull;
  if (options_.preempt_one_in == 0) options_.preempt_one_in = 1;
  if (options_.clock == ClockMode::RealTime) {
    real_origin_ms_ = HostMs();
    timer_ = std::thread([this] { TimerLoop(); });
  }
}

Kernel::~Kernel() {
  {
    Lock lk(mu_);
    timer_quit_ = true;
    idle_cv_.notify_all();
  }
  if (timer_.joinable()) timer_.join();
  for (auto& t : threads_)
    if (t->host.joinable()) Fatal("kernel destroyed while " + ThreadLabel(t.get()) + " still has a host thread");
  for (auto& h : finished_hosts_)
    if (h.joinable()) h.join();
}

uint64_t Kernel::NowMs() const {
  if (options_.clock == ClockMode::RealTime) return options_.start_tick_ms + (HostMs() - real_origin_ms_);
  return now_ms_.load(std::memory_order_relaxed);
}

SimThread* Kernel::Self() { return tls_self; }
Kernel* Kernel::Of(SimThread* thread) { return thread->kernel; }

uint64_t Kernel::choices() const {
  Lock lk(mu_);
  return choices_;
}

uint64_t Kernel::Random() {
  uint64_t z = (rng_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

SimThread* Kernel::NewThread(std::string name) {
  auto t = std::make_unique<SimThread>();
  t->kernel = this;
  t->id = ++next_thread_id_;
  t->name = name.empty() ? "thread " + std::to_string(t->id) : std::move(name);
  threads_.push_back(std::move(t));
  return threads_.back().get();
}

void Kernel::AttachDriver(std::string name) {
  if (tls_self) Fatal("a host thread can drive one device at a time");
  Lock lk(mu_);
  if (driver_) Fatal("the device already has a driver");
  SimThread* t = NewThread(std::move(name));
  t->is_driver = true;
  t->state = SimThread::State::Running;
  t->object = std::make_shared<ThreadObject>(t);
  driver_ = t;
  running_ = t;
  tls_self = t;
}

void Kernel::DetachDriver() {
  Lock lk(mu_);
  if (!driver_ || tls_self != driver_) Fatal("DetachDriver on a thread that is not the driver");
  driver_->state = SimThread::State::Done;
  if (running_ == driver_) running_ = nullptr;
  driver_ = nullptr;
  tls_self = nullptr;
}

// ---- scheduling core: every function below runs with mu_ held

void Kernel::Run(Lock&, SimThread* t) {
  t->turn_calls = 0;
  t->last_calls.clear();
  running_ = t;
  t->state = SimThread::State::Running;
  if (t != tls_self) t->cv.notify_one();
}

void Kernel::Dispatch(Lock& lk) {
  for (;;) {
    if (stopping_ && driver_) {
      Run(lk, driver_);  // teardown hands every thread its end in turn
      return;
    }
    if (!ready_.empty()) {
      size_t pick = options_.seed ? static_cast<size_t>(Random() % ready_.size()) : 0;
      if (options_.seed && ready_.size() > 1) ++choices_;
      SimThread* t = ready_[pick];
      ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(pick));
      Run(lk, t);
      return;
    }
    if (settler_) {
      SimThread* t = settler_;
      settler_ = nullptr;
      Run(lk, t);
      return;
    }
    if (options_.clock == ClockMode::RealTime) {
      running_ = nullptr;  // the timer loop waits for the next deadline in real time
      idle_cv_.notify_all();
      return;
    }
    uint64_t earliest = kNever;
    for (SimThread* b : blocked_) earliest = std::min(earliest, b->deadline);
    if (earliest == kNever) {
      ReportDeadlock();
      continue;
    }
    if (earliest > now_ms_) now_ms_ = earliest;
    ExpireDue();
  }
}

void Kernel::WaitTurn(Lock& lk, SimThread* self) {
  if (running_.load(std::memory_order_relaxed) == self) return;
  // The next thread is most often the one that just parked: a short spin saves the
  // host's wake-up latency on every hand-over; then sleep on the condition.
  lk.unlock();
  for (int i = 1; i <= kSpinTurns; ++i) {
    if (running_.load(std::memory_order_acquire) == self) break;
    if (i % 64 == 0) {
      std::this_thread::yield();  // on a machine of few cores, let the running thread have one
    } else {
      Relax();
    }
  }
  lk.lock();
  while (running_.load(std::memory_order_relaxed) != self) self->cv.wait(lk);
}

void Kernel::Reschedule(Lock& lk, SimThread* self) {
  Dispatch(lk);
  if (self->state == SimThread::State::Done || self->state == SimThread::State::Outside) return;
  WaitTurn(lk, self);
}

void Kernel::ExpireDue() {
  const uint64_t now = NowMs();
  std::vector<SimThread*> due;
  for (SimThread* b : blocked_)
    if (b->deadline <= now) due.push_back(b);
  std::sort(due.begin(), due.end(), [](const SimThread* a, const SimThread* b) {
    return a->deadline != b->deadline ? a->deadline < b->deadline : a->wait_seq < b->wait_seq;
  });
  for (SimThread* t : due) Complete(t, WAIT_TIMEOUT);
}

void Kernel::Detach(SimThread* t) {
  for (Waitable* w : t->wait_objects) {
    auto& v = w->waiters_;
    v.erase(std::remove(v.begin(), v.end(), t), v.end());
  }
  t->wait_objects.clear();
  if (t->wait_cs) {
    auto it = cs_waiters_.find(t->wait_cs);
    if (it != cs_waiters_.end()) {
      auto& q = it->second;
      q.erase(std::remove(q.begin(), q.end(), t), q.end());
      if (q.empty()) cs_waiters_.erase(it);
    }
    t->wait_cs = nullptr;
  }
  blocked_.erase(std::remove(blocked_.begin(), blocked_.end(), t), blocked_.end());
  ready_.erase(std::remove(ready_.begin(), ready_.end(), t), ready_.end());
  if (settler_ == t) settler_ = nullptr;
  t->deadline = kNever;
}

void Kernel::Complete(SimThread* t, DWORD result) {
  Detach(t);
  t->wait_result = result;
  t->waiting_for.clear();
  t->state = SimThread::State::Ready;
  ready_.push_back(t);
}

void Kernel::WakeWaiters(Waitable* object) {
  std::vector<SimThread*> waiters = object->waiters_;
  for (SimThread* w : waiters) {
    if (!object->Signalled()) break;
    auto it = std::find(w->wait_objects.begin(), w->wait_objects.end(), object);
    DWORD index = static_cast<DWORD>(it - w->wait_objects.begin());
    object->Acquire();
    Complete(w, WAIT_OBJECT_0 + index);
  }
}

void Kernel::Block(Lock& lk, SimThread* self, uint64_t deadline, std::string what) {
  self->deadline = deadline;
  self->wait_began_ms = NowMs();
  self->wait_seq = ++wait_seq_;
  self->waiting_for = std::move(what);
  self->state = SimThread::State::Blocked;
  blocked_.push_back(self);
  Reschedule(lk, self);
  CheckAlive(lk, self);
}

void Kernel::CheckAlive(Lock&, SimThread* self) {
  if (self->killed) {
    self->wait_result = WAIT_FAILED;
    Unwinding(self);
    return;
  }
  if (!self->deadlock.empty()) {
    std::string report = std::move(self->deadlock);
    self->deadlock.clear();
    if (self->livelock) {
      self->livelock = false;
      throw LivelockError(report);
    }
    throw DeadlockError(report);
  }
}

void Kernel::ReportDeadlock() {
  std::string report = "deadlock: every thread waits without a time-out\n" + DescribeLocked();
  if (device_) device_->trace().Add("kernel", "deadlock", report);
  if (driver_ && driver_->state == SimThread::State::Blocked) {
    driver_->deadlock = report;
    Complete(driver_, WAIT_FAILED);
    return;
  }
  Fatal(report);
}

// Runs on the thread itself, which alone touches its count while it has the processor.
void Kernel::CountCall(SimThread* self, const char* function) {
  const uint64_t n = ++self->turn_calls;
  if (n + kCallsShown <= options_.livelock_calls) return;
  const char* name = function ? function : "a platform call";
  auto it = std::find_if(self->last_calls.begin(), self->last_calls.end(),
                         [name](const auto& entry) { return std::strcmp(entry.first, name) == 0; });
  if (it == self->last_calls.end()) {
    self->last_calls.emplace_back(name, 1);
  } else {
    ++it->second;
  }
  if (n < options_.livelock_calls) return;
  Lock lk(mu_);
  ReportLivelock(lk, self);
}

void Kernel::ReportLivelock(Lock& lk, SimThread* self) {
  auto calls = self->last_calls;
  std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string what;
  for (const auto& [name, count] : calls)
    what += (what.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(count) + "x";
  std::string report = "livelock: " + ThreadLabel(self) + " made " + std::to_string(self->turn_calls) +
                       " platform calls without waiting or giving up the processor, so the clock cannot move from " +
                       Trace::Stamp(NowMs()) + "; of its last " +
                       std::to_string(std::min<uint64_t>(kCallsShown, self->turn_calls)) + ": " + what + "\n" +
                       DescribeLocked();
  if (device_)
    device_->trace().Add("kernel", "livelock", report,
                         {{"thread", std::to_string(self->id), true}, {"name", self->name}});
  // The driver hears of it where it gave up the processor: a wait, a settle, a Sleep(0).
  auto has = [](const auto& list, SimThread* t) { return std::find(list.begin(), list.end(), t) != list.end(); };
  if (!driver_) Fatal(report);
  if (driver_->state == SimThread::State::Settling) {
    settler_ = nullptr;
    driver_->state = SimThread::State::Ready;
    ready_.push_back(driver_);
  } else if (driver_->state == SimThread::State::Blocked && has(blocked_, driver_)) {
    Complete(driver_, WAIT_FAILED);
  } else if (!(driver_->state == SimThread::State::Ready && has(ready_, driver_))) {
    Fatal(report);
  }
  driver_->deadlock = report;
  driver_->livelock = true;
  // Parked where it spins: it never runs again, and the teardown unwinds it as any waiter.
  Block(lk, self, kNever, "nothing: parked after its livelock");
}

std::string Kernel::DescribeLocked() const {
  std::string out;
  for (const auto& up : threads_) {
    const SimThread* t = up.get();
    std::string what;
    switch (t->state) {
      case SimThread::State::Done: continue;
      case SimThread::State::Zombie: what = "terminated"; break;
      case SimThread::State::Suspended: what = "suspended"; break;
      case SimThread::State::Ready: what = "ready"; break;
      case SimThread::State::Running: what = "running"; break;
      case SimThread::State::Settling: what = "settling"; break;
      case SimThread::State::Outside: what = "outside the device"; break;
      case SimThread::State::Blocked:
        what = "waits for " + t->waiting_for +
               (t->deadline == kNever ? std::string(" (no time-out)") : " until " + Trace::Stamp(t->deadline));
        break;
    }
    out += "  " + ThreadLabel(t) + ": " + what + "\n";
  }
  return out;
}

std::string Kernel::Describe() const {
  Lock lk(mu_);
  return DescribeLocked();
}

std::vector<Kernel::ThreadView> Kernel::Threads() const {
  Lock lk(mu_);
  std::vector<ThreadView> out;
  for (const auto& up : threads_) {
    const SimThread* t = up.get();
    ThreadView v;
    switch (t->state) {
      case SimThread::State::Done: continue;
      case SimThread::State::Zombie: v.state = "terminated"; break;
      case SimThread::State::Suspended: v.state = "suspended"; break;
      case SimThread::State::Ready: v.state = "ready"; break;
      case SimThread::State::Running: v.state = "running"; break;
      case SimThread::State::Settling: v.state = "settling"; break;
      case SimThread::State::Outside: v.state = "outside the device"; break;
      case SimThread::State::Blocked:
        v.state = "waits";
        v.waits.assign(t->wait_objects.begin(), t->wait_objects.end());
        v.waiting_for = t->waiting_for;
        v.wait_began_ms = t->wait_began_ms;
        v.deadline_ms = t->deadline;
        break;
    }
    v.id = t->id;
    v.name = t->name;
    v.start_address = t->start_address;
    out.push_back(std::move(v));
  }
  return out;
}

std::shared_ptr<EventObject> Kernel::FindEvent(const std::u16string& name) const {
  Lock lk(mu_);
  auto it = named_events_.find(name);
  return it == named_events_.end() ? nullptr : it->second.lock();
}

void Kernel::TimerLoop() {
  Lock lk(mu_);
  while (!timer_quit_) {
    if (running_ != nullptr) {
      idle_cv_.wait(lk);
      continue;
    }
    if (!ready_.empty() || settler_) {
      Dispatch(lk);
      continue;
    }
    uint64_t earliest = kNever;
    for (SimThread* b : blocked_) earliest = std::min(earliest, b->deadline);
    const uint64_t now = NowMs();
    if (earliest <= now) {
      ExpireDue();
      continue;
    }
    if (earliest == kNever) {
      if (driver_ && driver_->state == SimThread::State::Blocked) {
        ReportDeadlock();
        continue;
      }
      idle_cv_.wait(lk);
    } else {
      idle_cv_.wait_for(lk, std::chrono::milliseconds(earliest - now));
    }
  }
}

// ---------------------------------------------------------------- threads

HANDLE Kernel::Spawn(std::string name, std::function<DWORD()> body, bool suspended, DWORD* thread_id,
                     const void* start_address) {
  ReapFinished();
  Lock lk(mu_);
  SimThread* t = NewThread(std::move(name));
  t->body = std::move(body);
  t->start_address = start_address;
  t->object = std::make_shared<ThreadObject>(t);
  HANDLE h = handles_.Add(t->object);
  if (suspended) {
    t->state = SimThread::State::Suspended;
    t->suspend_count = 1;
  } else {
    ready_.push_back(t);
  }
  if (thread_id) *thread_id = t->id;
  if (device_)
    device_->trace().Add("kernel", "thread.start", ThreadLabel(t) + (suspended ? " created suspended" : " starts"),
                         {{"thread", std::to_string(t->id), true}, {"name", t->name}});
  t->host = std::thread([this, t] { Trampoline(t); });
  return h;
}

void Kernel::ReapFinished() {
  std::vector<std::thread> hosts;
  {
    Lock lk(mu_);
    hosts.swap(finished_hosts_);
  }
  for (auto& h : hosts)
    if (h.joinable()) h.join();
}

void Kernel::Trampoline(SimThread* t) {
  tls_self = t;
  {
    Lock lk(mu_);
    WaitTurn(lk, t);
    if (t->killed) {
      Finish(lk, t, t->exit_code);
      return;
    }
  }
  DWORD code = 0;
  try {
    code = t->body();
  } catch (const ThreadUnwind& u) {
    code = u.exit_code;
  } catch (const std::exception& e) {
    Fatal("unhandled exception in " + ThreadLabel(t) + ": " + e.what());
  }
  if (device_ && !stopping_) device_->ThreadEnded(t->id);  // still this thread's turn: no lock
  Lock lk(mu_);
  Finish(lk, t, code);
}

void Kernel::Finish(Lock& lk, SimThread* t, DWORD exit_code) {
  if (t->state != SimThread::State::Zombie) {
    t->exit_code = exit_code;
    t->state = SimThread::State::Done;
    WakeWaiters(t->object.get());
    if (device_ && !stopping_) {
      const char* how = t->killed ? " is ended with " : " exits with ";
      device_->trace().Add("kernel", "thread.exit", ThreadLabel(t) + how + std::to_string(exit_code),
                           {{"thread", std::to_string(t->id), true}, {"code", std::to_string(exit_code), true}});
    }
  }
  t->state = SimThread::State::Done;
  t->body = nullptr;
  finished_hosts_.push_back(std::move(t->host));
  tls_self = nullptr;
  if (t->joiner && !stopping_) {
    SimThread* joiner = t->joiner;
    t->joiner = nullptr;
    Run(lk, joiner);
    return;
  }
  Dispatch(lk);
}

std::vector<DWORD> Kernel::ThreadsStartedIn(const std::function<bool(const void*)>& in_module) const {
  Lock lk(mu_);
  std::vector<DWORD> ids;
  for (const auto& t : threads_)
    if (t->state != SimThread::State::Done && t->start_address && in_module(t->start_address)) ids.push_back(t->id);
  return ids;
}

void Kernel::Unwind(DWORD thread_id, DWORD exit_code) {
  SimThread* self = tls_self;
  Lock lk(mu_);
  SimThread* t = nullptr;
  for (const auto& up : threads_)
    if (up->id == thread_id) t = up.get();
  if (!t || t == self || t->is_driver || t->state == SimThread::State::Done) return;
  Detach(t);
  t->killed = true;
  // A terminated thread keeps the code it was given; any other takes this one on its way out.
  if (t->state != SimThread::State::Zombie) {
    t->exit_code = exit_code;
    t->state = SimThread::State::Ready;
  }
  t->joiner = self;
  self->state = SimThread::State::Blocked;
  self->waiting_for = "the end of " + ThreadLabel(t);
  Run(lk, t);
  WaitTurn(lk, self);
  self->state = SimThread::State::Running;
}

DWORD Kernel::Resume(ThreadObject* object) {
  Lock lk(mu_);
  SimThread* t = object->thread();
  if (t->suspend_count == 0) return 0;
  DWORD previous = t->suspend_count--;
  if (t->suspend_count == 0 && t->state == SimThread::State::Suspended) {
    t->state = SimThread::State::Ready;
    ready_.push_back(t);
  }
  return previous;
}

BOOL Kernel::Terminate(ThreadObject* object, DWORD exit_code) {
  SimThread* t = object->thread();
  if (t == tls_self) ExitSelf(exit_code);
  Lock lk(mu_);
  if (t->is_driver) Fatal("TerminateThread on the driver");
  if (t->state == SimThread::State::Done || t->state == SimThread::State::Zombie) return TRUE;
  Detach(t);
  t->killed = true;
  t->exit_code = exit_code;
  t->state = SimThread::State::Zombie;  // parked until teardown unwinds it
  WakeWaiters(t->object.get());
  if (device_)
    device_->trace().Add("kernel", "thread.terminate",
                         ThreadLabel(t) + " terminated with " + std::to_string(exit_code),
                         {{"thread", std::to_string(t->id), true}, {"code", std::to_string(exit_code), true}});
  const DWORD id = t->id;
  lk.unlock();
  if (device_) device_->ThreadEnded(id);
  return TRUE;
}

void Kernel::ExitSelf(DWORD exit_code) {
  if (tls_self && tls_self->is_driver) Fatal("ExitThread on the driver");
  throw ThreadUnwind{exit_code};
}

DWORD Kernel::ExitCode(ThreadObject* object) const {
  Lock lk(mu_);
  return object->thread()->exit_code;
}

DWORD Kernel::CurrentThreadId() const { return tls_self ? tls_self->id : 0; }
DWORD Kernel::CurrentProcessId() const { return 1; }
DWORD& Kernel::LastError() { return tls_self->last_error; }

// ---------------------------------------------------------------- driver verbs

void Kernel::Settle() {
  SimThread* self = tls_self;
  if (self != driver_) Fatal("Settle from a thread that is not the driver");
  Lock lk(mu_);
  if (ready_.empty()) return;
  settler_ = self;
  self->state = SimThread::State::Settling;
  Reschedule(lk, self);
  CheckAlive(lk, self);
}

void Kernel::Advance(uint64_t ms) {
  if (ms > 0) {
    SimThread* self = tls_self;
    if (self != driver_) Fatal("Advance from a thread that is not the driver");
    Lock lk(mu_);
    Block(lk, self, NowMs() + ms, "the driver's advance");
  }
  Settle();
}

std::optional<uint64_t> Kernel::NextDeadline() const {
  Lock lk(mu_);
  uint64_t earliest = kNever;
  for (SimThread* b : blocked_)
    if (b != tls_self) earliest = std::min(earliest, b->deadline);
  if (earliest == kNever) return std::nullopt;
  return earliest;
}

bool Kernel::RunUntil(const std::function<bool()>& done, uint64_t limit_ms) {
  const uint64_t end = NowMs() + limit_ms;
  Settle();
  while (!done()) {
    const uint64_t now = NowMs();
    if (now >= end) return false;
    std::optional<uint64_t> next = NextDeadline();
    uint64_t target = next && *next < end ? *next : end;
    Advance(target > now ? target - now : 1);
  }
  return true;
}

void Kernel::Leave() {
  if (options_.clock != ClockMode::RealTime) Fatal("Leave outside real-time mode: the clock would run away");
  SimThread* self = tls_self;
  Lock lk(mu_);
  self->state = SimThread::State::Outside;
  Dispatch(lk);
}

void Kernel::Enter() {
  SimThread* self = tls_self;
  Lock lk(mu_);
  self->state = SimThread::State::Ready;
  ready_.push_back(self);
  if (running_ == nullptr) Dispatch(lk);
  WaitTurn(lk, self);
}

void Kernel::Stop() {
  SimThread* self = tls_self;
  if (self != driver_) Fatal("Stop from a thread that is not the driver");
  Lock lk(mu_);
  stopping_ = true;
  for (size_t i = 0; i < threads_.size(); ++i) {
    SimThread* t = threads_[i].get();
    if (t == driver_ || t->state == SimThread::State::Done) continue;
    Detach(t);
    t->killed = true;
    if (t->state != SimThread::State::Zombie) t->state = SimThread::State::Ready;
    self->state = SimThread::State::Blocked;
    Run(lk, t);
    WaitTurn(lk, self);
    self->state = SimThread::State::Running;
  }
  std::vector<std::thread> hosts;
  hosts.swap(finished_hosts_);
  lk.unlock();
  for (auto& h : hosts)
    if (h.joinable()) h.join();
}

// ---------------------------------------------------------------- waits and objects

bool Kernel::Unwinding(SimThread* self) {
  if (!self->killed) return false;
  // Unwinding already, or in a handler on the way out: the call goes on without blocking.
  if (std::uncaught_exceptions() > 0 || std::current_exception()) return true;
  if (++self->unwinds > kMaxUnwinds)
    Fatal(ThreadLabel(self) + " keeps swallowing the unwind that ends it (a catch (...) that does not rethrow)");
  throw ThreadUnwind{self->exit_code};
}

void Kernel::Point(const char* function) {
  SimThread* self = tls_self;
  if (Unwinding(self)) return;
  // In real time the clock moves by itself, and the driver's calls are the host's program.
  if (options_.livelock_calls && options_.clock == ClockMode::Virtual && !self->is_driver)
    CountCall(self, function);
  if (!options_.seed) return;
  Lock lk(mu_);
  if (stopping_ || ready_.empty()) return;
  ++choices_;
  if (Random() % options_.preempt_one_in != 0) return;
  self->state = SimThread::State::Ready;
  ready_.push_back(self);
  Reschedule(lk, self);
  CheckAlive(lk, self);
}

DWORD Kernel::Wait(Waitable* const* objects, DWORD count, DWORD timeout_ms) {
  SimThread* self = tls_self;
  if (Unwinding(self)) return WAIT_FAILED;
  Lock lk(mu_);
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->Signalled()) {
      objects[i]->Acquire();
      return WAIT_OBJECT_0 + i;
    }
  }
  if (timeout_ms == 0) return WAIT_TIMEOUT;
  std::string what;
  for (DWORD i = 0; i < count; ++i) {
    self->wait_objects.push_back(objects[i]);
    objects[i]->waiters_.push_back(self);
    what += (i ? " or " : "") + objects[i]->Describe();
  }
  Block(lk, self, timeout_ms == INFINITE ? kNever : NowMs() + timeout_ms, std::move(what));
  return self->wait_result;
}

void Kernel::Sleep(DWORD ms) {
  SimThread* self = tls_self;
  if (Unwinding(self)) return;
  Lock lk(mu_);
  if (ms == 0) {
    if (ready_.empty()) return;
    self->state = SimThread::State::Ready;
    ready_.push_back(self);
    Reschedule(lk, self);
    CheckAlive(lk, self);
    return;
  }
  Block(lk, self, ms == INFINITE ? kNever : NowMs() + ms, "a sleep");
}

std::shared_ptr<EventObject> Kernel::CreateEvent(bool manual_reset, bool initial, std::u16string name,
                                                 bool* existed) {
  Lock lk(mu_);
  *existed = false;
  if (!name.empty()) {
    auto it = named_events_.find(name);
    if (it != named_events_.end()) {
      if (auto live = it->second.lock()) {
        *existed = true;
        return live;
      }
    }
  }
  auto event = std::make_shared<EventObject>(++object_ids_, manual_reset, initial, name);
  if (!name.empty()) named_events_[name] = event;
  return event;
}

void Kernel::SetEvent(EventObject* event) {
  Lock lk(mu_);
  event->state_ = true;
  WakeWaiters(event);
}

void Kernel::ResetEvent(EventObject* event) {
  Lock lk(mu_);
  event->state_ = false;
}

void Kernel::PulseEvent(EventObject* event) {
  Lock lk(mu_);
  // Releases whoever waits now (one waiter for auto reset); with no waiter it is lost.
  event->state_ = true;
  WakeWaiters(event);
  event->state_ = false;
}

void Kernel::Signal(Waitable* object) {
  Lock lk(mu_);
  WakeWaiters(object);
}

void Kernel::EnterCs(CRITICAL_SECTION* cs) {
  SimThread* self = tls_self;
  if (Unwinding(self)) return;
  Lock lk(mu_);
  if (cs->OwnerThread == 0) {
    cs->OwnerThread = self->id;
    cs->LockCount = 1;
    return;
  }
  if (cs->OwnerThread == self->id) {
    ++cs->LockCount;
    return;
  }
  ++cs->dwContentions;
  self->wait_cs = cs;
  cs_waiters_[cs].push_back(self);
  char what[64];
  std::snprintf(what, sizeof what, "a critical section held by thread %u", static_cast<unsigned>(cs->OwnerThread));
  Block(lk, self, kNever, what);
  // Leave handed the section over to us before waking us.
}

BOOL Kernel::TryEnterCs(CRITICAL_SECTION* cs) {
  SimThread* self = tls_self;
  Lock lk(mu_);
  if (cs->OwnerThread == 0) {
    cs->OwnerThread = self->id;
    cs->LockCount = 1;
    return TRUE;
  }
  if (cs->OwnerThread == self->id) {
    ++cs->LockCount;
    return TRUE;
  }
  return FALSE;
}

void Kernel::LeaveCs(CRITICAL_SECTION* cs) {
  SimThread* self = tls_self;
  Lock lk(mu_);
  if (cs->OwnerThread != self->id) {
    if (self->killed) return;
    Fatal(ThreadLabel(self) + " leaves a critical section it does not own");
  }
  if (--cs->LockCount > 0) return;
  auto it = cs_waiters_.find(cs);
  if (it == cs_waiters_.end()) {
    cs->OwnerThread = 0;
    return;
  }
  SimThread* next = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) cs_waiters_.erase(it);
  next->wait_cs = nullptr;
  cs->OwnerThread = next->id;
  cs->LockCount = 1;
  Complete(next, WAIT_OBJECT_0);
}

void Kernel::DeleteCs(CRITICAL_SECTION* cs) {
  Lock lk(mu_);
  if (cs_waiters_.count(cs)) Fatal("DeleteCriticalSection while threads wait for it");
  *cs = CRITICAL_SECTION{};
}

}  // namespace sim
