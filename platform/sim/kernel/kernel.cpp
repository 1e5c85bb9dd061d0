#include "kernel/kernel.h"

#include <cxxabi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "device.h"
#include "trace.h"
#include "util/utf.h"

// ---------------------------------------------------------------- fibers
// (here, not in a file of their own: the simulator compiles in batches of files, and a
// new file would regroup every batch after it)

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVORIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TALVORIN_ASAN 1
#endif

#if defined(TALVORIN_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

#if defined(__x86_64__)
// Saves the callee-saved registers and the floating-point control words on the running
// stack, stores its pointer in *save_sp and resumes the stack at next_sp. A new context's
// stack is laid out as if it had been switched out just before talvorin_fiber_start.
extern "C" void talvorin_fiber_switch(void** save_sp, void* next_sp);
extern "C" void talvorin_fiber_start();
asm(R"(
  .pushsection .text
  .globl talvorin_fiber_switch
  .hidden talvorin_fiber_switch
  .type talvorin_fiber_switch, @function
  .p2align 4
talvorin_fiber_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size talvorin_fiber_switch, .-talvorin_fiber_switch

  .globl talvorin_fiber_start
  .hidden talvorin_fiber_start
  .type talvorin_fiber_start, @function
  .p2align 4
talvorin_fiber_start:
  movq %r12, %rdi
  jmpq *%r13
  .size talvorin_fiber_start, .-talvorin_fiber_start
  .popsection
)");
#endif

namespace sim {

namespace {

// The runtime's per-thread exception state (libstdc++ and libc++abi lay it out alike).
struct EhGlobals {
  void* caught_exceptions;
  unsigned int uncaught_exceptions;
};

EhGlobals* Eh() { return reinterpret_cast<EhGlobals*>(abi::__cxa_get_globals()); }

[[noreturn]] void FiberFatal(const char* what) {
  std::fprintf(stderr, "talvorin-sim: fatal: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

namespace {

// LeakSanitizer looks for pointers on host threads' stacks only: what a parked thread
// holds on its own stack would be reported as leaked.
void WatchForPointers([[maybe_unused]] void* base, [[maybe_unused]] size_t size) {
#if defined(TALVORIN_ASAN)
  __lsan_register_root_region(base, size);
#endif
}

void Unmap(void* mapping, size_t mapping_size, [[maybe_unused]] void* base, [[maybe_unused]] size_t size) {
#if defined(TALVORIN_ASAN)
  __lsan_unregister_root_region(base, size);
#endif
  munmap(mapping, mapping_size);
}

}  // namespace

FiberStack::~FiberStack() {
  if (mapping_) Unmap(mapping_, mapping_size_, base_, size_);
}

FiberStack::FiberStack(FiberStack&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

FiberStack& FiberStack::operator=(FiberStack&& other) noexcept {
  if (this != &other) {
    if (mapping_) Unmap(mapping_, mapping_size_, base_, size_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

size_t FiberStack::DefaultSize() {
#if defined(TALVORIN_ASAN)
  return size_t{8} << 20;
#else
  return size_t{2} << 20;
#endif
}

FiberStack FiberStack::Make(size_t size) {
  const size_t page = PageSize();
  size = (size + page - 1) / page * page;
  FiberStack s;
  // Address space only: a thread's pages are committed as its stack grows into them.
  void* m = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                 -1, 0);
  if (m == MAP_FAILED) FiberFatal("no address space for a sim thread's stack");
  // An overflow faults on the guard page instead of writing over a neighbour.
  if (mprotect(m, page, PROT_NONE) != 0) FiberFatal("cannot protect a sim thread's stack guard");
  s.mapping_ = m;
  s.mapping_size_ = size + page;
  s.base_ = static_cast<char*>(m) + page;
  s.size_ = size;
  s.Clean();
  WatchForPointers(s.base_, s.size_);
  return s;
}

void FiberStack::Clean() {
#if defined(TALVORIN_ASAN)
  if (base_) ASAN_UNPOISON_MEMORY_REGION(base_, size_);
#endif
}

#if defined(__x86_64__)

void Fiber::Start(const FiberStack& stack, Entry entry, void* arg) {
  auto top = (reinterpret_cast<uintptr_t>(stack.base()) + stack.size()) & ~uintptr_t{15};
  auto* slot = reinterpret_cast<uintptr_t*>(top);
  slot[-1] = 0;  // the entry's return address: where an unwinder stops
  slot[-2] = reinterpret_cast<uintptr_t>(&talvorin_fiber_start);
  slot[-3] = 0;                                 // rbp
  slot[-4] = 0;                                 // rbx
  slot[-5] = reinterpret_cast<uintptr_t>(arg);  // r12
  slot[-6] = reinterpret_cast<uintptr_t>(entry);  // r13
  slot[-7] = 0;                                 // r14
  slot[-8] = 0;                                 // r15
  slot[-9] = 0x1F80 | (uintptr_t{0x037F} << 32);  // the ABI's initial MXCSR and x87 control word
  sp_ = &slot[-9];
  stack_bottom_ = stack.base();
  stack_size_ = stack.size();
  caught_exceptions_ = nullptr;
  uncaught_exceptions_ = 0;
  fake_stack_ = nullptr;
}

void Fiber::Switch(Fiber& from, Fiber& to) {
  EhGlobals* eh = Eh();
  from.caught_exceptions_ = eh->caught_exceptions;
  from.uncaught_exceptions_ = eh->uncaught_exceptions;
  to.switched_from_ = &from;
#if defined(TALVORIN_ASAN)
  __sanitizer_start_switch_fiber(&from.fake_stack_, to.stack_bottom_, to.stack_size_);
#endif
  talvorin_fiber_switch(&from.sp_, to.sp_);
  Resumed(from);
}

void Fiber::Exit(Fiber& from, Fiber& to) {
  to.switched_from_ = &from;
#if defined(TALVORIN_ASAN)
  __sanitizer_start_switch_fiber(nullptr, to.stack_bottom_, to.stack_size_);  // its fake stack goes
#endif
  talvorin_fiber_switch(&from.sp_, to.sp_);
  FiberFatal("an ended fiber was resumed");
}

#else

// Elsewhere the kernel keeps every sim thread on a host thread of its own.
void Fiber::Start(const FiberStack&, Entry, void*) { FiberFatal("fibers are not built for this processor"); }
void Fiber::Switch(Fiber&, Fiber&) { FiberFatal("fibers are not built for this processor"); }
void Fiber::Exit(Fiber&, Fiber&) { FiberFatal("fibers are not built for this processor"); }

#endif

void Fiber::Entered(Fiber& self) { Resumed(self); }

void Fiber::Resumed(Fiber& self) {
#if defined(TALVORIN_ASAN)
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(self.fake_stack_, &bottom, &size);
  // A host thread's own stack is learnt here, the first time it is left.
  if (self.switched_from_) {
    self.switched_from_->stack_bottom_ = bottom;
    self.switched_from_->stack_size_ = size;
  }
#endif
  EhGlobals* eh = Eh();
  eh->caught_exceptions = self.caught_exceptions_;
  eh->uncaught_exceptions = self.uncaught_exceptions_;
}

// What a blocked thread waits for, put in words only when someone asks.
enum class WaitKind : uint8_t { None, Objects, Sleep, CriticalSection, Advance, Parked, EndOf };

struct SimThread {
  enum class State { Suspended, Ready, Running, Blocked, Settling, Outside, Zombie, Done };

  Kernel* kernel = nullptr;
  DWORD id = 0;
  std::string name;
  State state = State::Ready;
  std::condition_variable cv;  // host threads: parks here until it is the running thread
  std::function<DWORD()> body;
  std::shared_ptr<ThreadObject> object;
  std::thread host;
  Fiber fiber;  // fibers: its context while another runs (the driver's: its host thread's)
  FiberStack stack;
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
  uint64_t timer_seq = 0;  // the live timer entry's wait_seq; 0: none
  bool listed = false;     // blocked in Block (not in an unwind or the teardown)
  DWORD wait_result = 0;
  WaitKind wait_kind = WaitKind::None;
  DWORD wait_cs_owner = 0;             // CriticalSection: who held it
  const SimThread* wait_end_of = nullptr;  // EndOf: the thread being unwound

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

// Initial-exec: the simulator's library is loaded with the program, and every platform
// call reads this, where the general model would call into the dynamic linker.
thread_local SimThread* tls_self __attribute__((tls_model("initial-exec"))) = nullptr;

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

std::string WaitingFor(const SimThread* t) {
  switch (t->wait_kind) {
    case WaitKind::None: return {};
    case WaitKind::Objects: {
      std::string what;
      for (size_t i = 0; i < t->wait_objects.size(); ++i) what += (i ? " or " : "") + t->wait_objects[i]->Describe();
      return what;
    }
    case WaitKind::Sleep: return "a sleep";
    case WaitKind::CriticalSection:
      return "a critical section held by thread " + std::to_string(static_cast<unsigned>(t->wait_cs_owner));
    case WaitKind::Advance: return "the driver's advance";
    case WaitKind::Parked: return "nothing: parked after its livelock";
    case WaitKind::EndOf: return "the end of " + ThreadLabel(t->wait_end_of);
  }
  return {};
}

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
  if (it->first == peeked_) peeked_ = 0;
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
  fibers_ = Fiber::kSupported && options_.clock == ClockMode::Virtual && !options_.host_threads;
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
  for (auto& t : threads_) {
    if (t->host.joinable()) Fatal("kernel destroyed while " + ThreadLabel(t.get()) + " still has a host thread");
    if (t->stack && t->state != SimThread::State::Done)
      Fatal("kernel destroyed while " + ThreadLabel(t.get()) + " has not ended");
  }
  for (auto& h : finished_hosts_)
    if (h.joinable()) h.join();
}

bool Kernel::HostThreadsAsked() {
  const char* v = std::getenv("TALVORIN_SIM_HOST_THREADS");
  return v && std::strcmp(v, "1") == 0;
}

inline uint64_t Kernel::Now() const {
  return options_.clock == ClockMode::Virtual ? now_ms_.load(std::memory_order_relaxed) : NowMs();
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

inline void Kernel::Run(Lock&, SimThread* t) {
  t->turn_calls = 0;
  t->last_calls.clear();
  running_.store(t, std::memory_order_release);
  t->state = SimThread::State::Running;
  if (!fibers_ && t != tls_self) t->cv.notify_one();
}

inline void Kernel::Dispatch(Lock& lk) {
  for (;;) {
    if (stopping_ && driver_) {
      Run(lk, driver_);  // teardown hands every thread its end in turn
      return;
    }
    if (!ready_.empty()) {
      size_t pick = options_.seed ? static_cast<size_t>(Random() % ready_.size()) : 0;
      if (options_.seed && ready_.size() > 1) ++choices_;
      SimThread* t = ready_[pick];
      if (pick == 0) {
        ready_.pop_front();
      } else {
        ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(pick));
      }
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
    const uint64_t earliest = EarliestDeadline();
    if (earliest == kNever) {
      ReportDeadlock();
      continue;
    }
    // Written only here, under the lock; a plain store (a fence per tick costs more than the tick).
    if (earliest > now_ms_.load(std::memory_order_relaxed)) now_ms_.store(earliest, std::memory_order_release);
    ExpireDue();
  }
}

inline void Kernel::WaitTurn(Lock& lk, SimThread* self) {
  if (running_.load(std::memory_order_relaxed) == self) return;
  if (fibers_) {
    SwitchTo(self, running_.load(std::memory_order_relaxed));
    return;
  }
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

inline void Kernel::Reschedule(Lock& lk, SimThread* self) {
  Dispatch(lk);
  if (self->state == SimThread::State::Done || self->state == SimThread::State::Outside) return;
  WaitTurn(lk, self);
}

inline bool Kernel::TimerLive(const TimerHeap::Entry& e) const { return e.thread->timer_seq == e.seq; }

// The earliest deadline of a blocked thread, or kNever; drops ended waits from the top.
inline uint64_t Kernel::EarliestDeadline() {
  while (!timers_.empty()) {
    if (TimerLive(timers_.Top())) return timers_.Top().deadline;
    timers_.Pop();
  }
  return kNever;
}

// Every wait due now, in the heap's order: by deadline, then by when the wait began.
inline void Kernel::ExpireDue() {
  const uint64_t now = Now();
  while (EarliestDeadline() <= now) {
    SimThread* t = timers_.Top().thread;
    timers_.Pop();
    Complete(t, WAIT_TIMEOUT);
  }
}

inline void Kernel::Detach(SimThread* t) {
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
  t->listed = false;
  if (t->timer_seq != 0) {
    t->timer_seq = 0;  // its entry stays in the heap, dead
    --timers_live_;
  }
  // Only a Ready thread is in the queue.
  if (t->state == SimThread::State::Ready) ready_.erase(std::remove(ready_.begin(), ready_.end(), t), ready_.end());
  if (settler_ == t) settler_ = nullptr;
  t->deadline = kNever;
}

inline void Kernel::Complete(SimThread* t, DWORD result) {
  Detach(t);
  t->wait_result = result;
  t->wait_kind = WaitKind::None;
  t->state = SimThread::State::Ready;
  ready_.push_back(t);
}

inline void Kernel::WakeWaiters(Waitable* object) {
  // Each completed waiter leaves the list, so the first is always the next in order.
  while (!object->waiters_.empty() && object->Signalled()) {
    SimThread* w = object->waiters_.front();
    auto it = std::find(w->wait_objects.begin(), w->wait_objects.end(), object);
    DWORD index = static_cast<DWORD>(it - w->wait_objects.begin());
    object->Acquire();
    Complete(w, WAIT_OBJECT_0 + index);
  }
}

inline void Kernel::Block(Lock& lk, SimThread* self, uint64_t deadline, WaitKind what) {
  self->deadline = deadline;
  self->wait_began_ms = Now();
  self->wait_seq = ++wait_seq_;
  self->wait_kind = what;
  self->state = SimThread::State::Blocked;
  self->listed = true;
  if (deadline != kNever && !stopping_ && ready_.empty() && !settler_ && options_.clock == ClockMode::Virtual &&
      deadline < EarliestDeadline()) {
    // Nothing can run before this wait times out: the clock moves straight to its deadline,
    // and the thread goes on, as Dispatch would have it (a seed still draws its pick).
    now_ms_.store(deadline, std::memory_order_release);
    Detach(self);
    self->wait_result = WAIT_TIMEOUT;
    self->wait_kind = WaitKind::None;
    if (options_.seed) Random();
    Run(lk, self);
    CheckAlive(lk, self);
    return;
  }
  if (deadline != kNever) {
    // Woken early, waits leave dead entries behind; past a bound the heap sheds them.
    if (timers_.size() >= 64 && timers_.size() > 4 * timers_live_)
      timers_.Compact([this](const TimerHeap::Entry& e) { return TimerLive(e); });
    self->timer_seq = self->wait_seq;
    ++timers_live_;
    timers_.Push({deadline, self->wait_seq, self});
  }
  Reschedule(lk, self);
  CheckAlive(lk, self);
}

inline void Kernel::CheckAlive(Lock&, SimThread* self) {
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
inline void Kernel::CountCall(SimThread* self, const char* function) {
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
  } else if (driver_->state == SimThread::State::Blocked && driver_->listed) {
    Complete(driver_, WAIT_FAILED);
  } else if (!(driver_->state == SimThread::State::Ready && has(ready_, driver_))) {
    Fatal(report);
  }
  driver_->deadlock = report;
  driver_->livelock = true;
  // Parked where it spins: it never runs again, and the teardown unwinds it as any waiter.
  Block(lk, self, kNever, WaitKind::Parked);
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
        what = "waits for " + WaitingFor(t) +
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
        v.waiting_for = WaitingFor(t);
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
    const uint64_t earliest = EarliestDeadline();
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
  if (fibers_) {
    if (!spare_stacks_.empty()) {
      t->stack = std::move(spare_stacks_.back());
      spare_stacks_.pop_back();
      t->stack.Clean();
    } else {
      t->stack = FiberStack::Make(FiberStack::DefaultSize());
    }
    t->fiber.Start(t->stack, &Kernel::FiberEntry, t);
  } else {
    t->host = std::thread([this, t] { Trampoline(t); });
  }
  return h;
}

// A few stacks are kept for the next threads: a device starts and ends threads all day.
constexpr size_t kSpareStacks = 8;

void Kernel::ReapFinished() {
  std::vector<std::thread> hosts;
  {
    Lock lk(mu_);
    hosts.swap(finished_hosts_);
    // Called by a running thread: every ended fiber is off its stack by now.
    for (SimThread* t : finished_fibers_) {
      if (spare_stacks_.size() < kSpareStacks) spare_stacks_.push_back(std::move(t->stack));
      t->stack = FiberStack();
    }
    finished_fibers_.clear();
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
  const DWORD code = Body(t);
  Lock lk(mu_);
  Finish(lk, t, code);
}

void Kernel::FiberEntry(void* thread) {
  auto* t = static_cast<SimThread*>(thread);
  t->kernel->FiberMain(t);
}

// A fiber starts where another switched to it, so it holds the lock that one held.
void Kernel::FiberMain(SimThread* t) {
  Fiber::Entered(t->fiber);
  tls_self = t;
  Lock lk(mu_, std::adopt_lock);
  DWORD code = t->exit_code;  // unwound before it ever ran
  if (!t->killed) {
    lk.unlock();
    code = Body(t);
    lk.lock();
  }
  Finish(lk, t, code);
  Fatal(ThreadLabel(t) + " ran on after its end");
}

// Runs the thread's procedure to its end; returns its exit code.
DWORD Kernel::Body(SimThread* t) {
  DWORD code = 0;
  try {
    code = t->body();
  } catch (const ThreadUnwind& u) {
    code = u.exit_code;
  } catch (const std::exception& e) {
    Fatal("unhandled exception in " + ThreadLabel(t) + ": " + e.what());
  } catch (...) {
    Fatal("unhandled exception in " + ThreadLabel(t));
  }
  if (device_ && !stopping_) device_->ThreadEnded(t->id);  // still this thread's turn: no lock
  return code;
}

inline void Kernel::SwitchTo(SimThread* self, SimThread* next) {
  Fiber::Switch(self->fiber, next->fiber);
  // Back only once made the running thread again.
  tls_self = self;
}

void Kernel::ExitTo(SimThread* self, SimThread* next) { Fiber::Exit(self->fiber, next->fiber); }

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
  if (fibers_) {
    finished_fibers_.push_back(t);
  } else {
    finished_hosts_.push_back(std::move(t->host));
  }
  tls_self = nullptr;
  if (t->joiner && !stopping_) {
    SimThread* joiner = t->joiner;
    t->joiner = nullptr;
    Run(lk, joiner);
  } else {
    Dispatch(lk);
  }
  // The lock passes to the next thread with the processor.
  if (fibers_) ExitTo(t, running_.load(std::memory_order_relaxed));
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
  self->wait_kind = WaitKind::EndOf;
  self->wait_end_of = t;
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
    Block(lk, self, NowMs() + ms, WaitKind::Advance);
  }
  Settle();
}

std::optional<uint64_t> Kernel::NextDeadline() const {
  Lock lk(mu_);
  uint64_t earliest = kNever;
  for (const TimerHeap::Entry& e : timers_.entries())
    if (e.thread != tls_self && TimerLive(e)) earliest = std::min(earliest, e.deadline);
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
  lk.unlock();
  ReapFinished();
}

// ---------------------------------------------------------------- waits and objects

inline bool Kernel::Unwinding(SimThread* self) {
  if (!self->killed) return false;
  // Unwinding already, or in a handler on the way out: the call goes on without blocking.
  if (std::uncaught_exceptions() > 0 || std::current_exception()) return true;
  if (++self->unwinds > kMaxUnwinds)
    Fatal(ThreadLabel(self) + " keeps swallowing the unwind that ends it (a catch (...) that does not rethrow)");
  throw ThreadUnwind{self->exit_code};
}

void Kernel::Point(const char* function) {
  SimThread* self = tls_self;
  if (self->killed && Unwinding(self)) return;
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
  if (self->killed && Unwinding(self)) return WAIT_FAILED;
  Lock lk(mu_);
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->Signalled()) {
      objects[i]->Acquire();
      return WAIT_OBJECT_0 + i;
    }
  }
  if (timeout_ms == 0) return WAIT_TIMEOUT;
  for (DWORD i = 0; i < count; ++i) {
    self->wait_objects.push_back(objects[i]);
    objects[i]->waiters_.push_back(self);
  }
  Block(lk, self, timeout_ms == INFINITE ? kNever : Now() + timeout_ms, WaitKind::Objects);
  return self->wait_result;
}

void Kernel::Sleep(DWORD ms) {
  SimThread* self = tls_self;
  if (self->killed && Unwinding(self)) return;
  Lock lk(mu_);
  if (ms == 0) {
    if (ready_.empty()) return;
    self->state = SimThread::State::Ready;
    ready_.push_back(self);
    Reschedule(lk, self);
    CheckAlive(lk, self);
    return;
  }
  Block(lk, self, ms == INFINITE ? kNever : Now() + ms, WaitKind::Sleep);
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
  if (self->killed && Unwinding(self)) return;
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
  self->wait_cs_owner = cs->OwnerThread;
  Block(lk, self, kNever, WaitKind::CriticalSection);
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
