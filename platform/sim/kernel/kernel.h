// The simulated kernel: sim threads, the scheduler, the virtual clock, waitable
// objects, critical sections and handles.
//
// Models: one sim thread runs at a time; a thread gives up the processor only inside
// a platform call that blocks (and, under a seed, at the start of any platform call and
// at the end of a CreateThread or ResumeThread that let a thread run).
// The clock moves only when no thread can run, straight to the earliest deadline; the
// two ways it can stop for good are reported: every thread waiting with no deadline (a
// deadlock), a thread making platform call after platform call without ever waiting
// (a livelock, past Options::livelock_calls in one turn on the processor).
// Leaves out: priorities, thread quanta, mutexes and semaphores, wait-all (which CE
// does not have either).
//
// A sim thread of a virtual-time device is a fiber on the driver's host thread: a
// hand-over is a user-mode switch. In real time, where the clock's own host thread wakes
// sleepers while the driver waits outside for a person, each sim thread is a host thread
// parked on its own condition (as every one is with TALVORIN_SIM_HOST_THREADS=1 in the
// environment, to compare the two). Both run the same scheduling, so a seed gives the
// same run either way.
//
// How to use it (the driver is a test or the device program):
//  1) Construct it and AttachDriver() on the host thread that will drive.
//  2) Make threads with Spawn() or the platform's CreateThread.
//  3) Settle(), Advance(ms) or RunUntil() to let them run.
//  4) Stop() before destruction: every other thread is unwound out of its platform call.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kernel/fiber.h"

namespace sim {

class Device;
class Kernel;
struct SimThread;
enum class WaitKind : uint8_t;

constexpr uint64_t kNever = UINT64_MAX;

// The driver's blocking call ends with this when every thread waits without a deadline.
class DeadlockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The driver's blocking call ends with this when a thread makes platform call after
// platform call without ever waiting or giving up the processor: the virtual clock cannot
// move while it runs, so the device would hang. The thread is parked where it is.
class LivelockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown through a thread's stack to end it (ExitThread, teardown). Not an std::exception,
// so that ordinary handlers leave it alone.
struct ThreadUnwind {
  DWORD exit_code;
};

// Everything a HANDLE can name.
class KObject {
 public:
  virtual ~KObject() = default;
  virtual std::string Describe() const = 0;
  // CloseHandle's answer; the handle is gone either way. A device handle asks its driver.
  virtual BOOL OnClose() { return TRUE; }
};

// What DeviceIoControl can reach: a device handle. Failures set their own last error.
class IoControlTarget {
 public:
  virtual ~IoControlTarget() = default;
  virtual BOOL IoControl(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) = 0;
};

// Handle values are never reused within a device, so a stale handle fails cleanly.
class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<KObject> object);
  std::shared_ptr<KObject> Get(HANDLE handle) const;
  // The object without a count of its own: good only until the caller's next platform call
  // or wait, after which another thread may have closed the handle.
  // The last handle peeked at is kept: a walk asks for the same one once a record.
  KObject* Peek(HANDLE handle) const {
    const auto key = reinterpret_cast<uintptr_t>(handle);
    if (key == peeked_ && key != 0) return peeked_object_;
    auto it = table_.find(key);
    if (it == table_.end()) return nullptr;
    peeked_ = key;
    peeked_object_ = it->second.get();
    return peeked_object_;
  }
  template <class T>
  std::shared_ptr<T> GetAs(HANDLE handle) const {
    auto it = table_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table_.end()) return nullptr;
    T* object = dynamic_cast<T*>(it->second.get());
    // One count taken, on the entry's own: no temporary copy to make and drop.
    return object ? std::shared_ptr<T>(it->second, object) : nullptr;
  }
  bool Close(HANDLE handle);
  size_t Count() const { return table_.size(); }
  void Clear() {
    peeked_ = 0;
    table_.clear();
  }

 private:
  std::map<uintptr_t, std::shared_ptr<KObject>> table_;
  uintptr_t next_ = 0x10;
  mutable uintptr_t peeked_ = 0;  // handles are never reused: only a close ends what this names
  mutable KObject* peeked_object_ = nullptr;
};

// An object a thread can wait for. Waiters are kept in the order they began to wait.
class Waitable : public KObject {
 public:
  virtual bool Signalled() const = 0;
  virtual void Acquire() {}  // a satisfied wait consumes the signal (auto reset)

 private:
  friend class Kernel;
  std::vector<SimThread*> waiters_;
};

class EventObject : public Waitable {
 public:
  EventObject(uint32_t id, bool manual_reset, bool initial, std::u16string name)
      : id_(id), manual_(manual_reset), state_(initial), name_(std::move(name)) {}
  bool Signalled() const override { return state_; }
  void Acquire() override {
    if (!manual_) state_ = false;
  }
  std::string Describe() const override;
  bool manual_reset() const { return manual_; }
  const std::u16string& name() const { return name_; }

 private:
  friend class Kernel;
  uint32_t id_;
  bool manual_;
  bool state_;
  std::u16string name_;
};

// A thread's waitable face: signalled when the thread has ended.
class ThreadObject : public Waitable {
 public:
  explicit ThreadObject(SimThread* thread) : thread_(thread) {}
  bool Signalled() const override;
  std::string Describe() const override;
  SimThread* thread() const { return thread_; }

 private:
  SimThread* thread_;
};

enum class ClockMode { Virtual, RealTime };

// The deadlines of timed waits, earliest first; among equal deadlines, the wait that began
// first. An entry whose wait has ended stays until it comes to the top or the heap is
// compacted (a wait woken early costs no search).
class TimerHeap {
 public:
  struct Entry {
    uint64_t deadline;
    uint64_t seq;  // the wait's sequence number: unique, so the order is total
    SimThread* thread;
  };
  void Push(const Entry& e) {
    heap_.push_back(e);
    std::push_heap(heap_.begin(), heap_.end(), Later);
  }
  const Entry& Top() const { return heap_.front(); }
  void Pop() {
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    heap_.pop_back();
  }
  bool empty() const { return heap_.empty(); }
  size_t size() const { return heap_.size(); }
  const std::vector<Entry>& entries() const { return heap_; }
  // Keeps the entries keep(entry) holds.
  template <class Keep>
  void Compact(Keep keep) {
    heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [&](const Entry& e) { return !keep(e); }), heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), Later);
  }

 private:
  static bool Later(const Entry& a, const Entry& b) {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
  }
  std::vector<Entry> heap_;
};

class Kernel {
 public:
  struct Options {
    std::optional<uint64_t> seed;  // none: first ready, first run
    ClockMode clock = ClockMode::Virtual;
    uint64_t start_tick_ms = 0;
    unsigned preempt_one_in = 3;  // under a seed: chance of a switch at a platform call
    // Platform calls a thread other than the driver may make in one turn on the processor,
    // in virtual time, before it is reported as a livelock; 0: never reported.
    uint64_t livelock_calls = 1000000;
    // Every sim thread on a host thread of its own, even in virtual time.
    bool host_threads = HostThreadsAsked();
  };
  // TALVORIN_SIM_HOST_THREADS=1 in the environment.
  static bool HostThreadsAsked();

  Kernel(Device* device, Options options);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  Device* device() const { return device_; }
  HandleTable& handles() { return handles_; }
  uint64_t NowMs() const;
  bool seeded() const { return options_.seed.has_value(); }
  // How many times the seed decided which thread runs (a pick among several ready, or
  // whether a platform call lets another run); 0 without a seed.
  uint64_t choices() const;
  ClockMode clock_mode() const { return options_.clock; }

  // The sim thread the calling host thread is, or null.
  static SimThread* Self();
  static Kernel* Of(SimThread* thread);

  // ---- the driver
  void AttachDriver(std::string name);
  void DetachDriver();
  void Settle();
  void Advance(uint64_t ms);
  // Runs, moving the clock deadline by deadline, until done() holds (true) or the
  // clock reaches now + limit_ms (false). done() is asked only when all is settled.
  bool RunUntil(const std::function<bool()>& done, uint64_t limit_ms);
  // The earliest deadline of a thread other than the caller, if any.
  std::optional<uint64_t> NextDeadline() const;
  // Real-time mode only: the driver leaves the processor while it waits for a person.
  void Leave();
  void Enter();
  // Ends every thread but the driver; blocked ones are unwound out of their call.
  void Stop();

  // ---- threads
  // start_address: the thread procedure's address when the platform's CreateThread made it.
  HANDLE Spawn(std::string name, std::function<DWORD()> body, bool suspended = false, DWORD* thread_id = nullptr,
               const void* start_address = nullptr);
  // Live threads whose procedure lies where in_module says (a module about to be unloaded).
  std::vector<DWORD> ThreadsStartedIn(const std::function<bool(const void*)>& in_module) const;
  // Ends another thread now, unwinding it out of its platform call; returns when it has
  // ended, with exit_code as its exit code (as TerminateThread would give it).
  void Unwind(DWORD thread_id, DWORD exit_code);
  DWORD Resume(ThreadObject* thread);
  BOOL Terminate(ThreadObject* thread, DWORD exit_code);
  [[noreturn]] void ExitSelf(DWORD exit_code);
  DWORD ExitCode(ThreadObject* thread) const;
  DWORD CurrentThreadId() const;
  DWORD CurrentProcessId() const;
  DWORD& LastError();
  // Names of the live threads and what each waits on, one per line.
  std::string Describe() const;
  // The same, as data, for a driver's status view: a snapshot, read while the driver runs.
  struct ThreadView {
    DWORD id = 0;
    std::string name;
    std::string state;                   // "ready", "running", "waits", "suspended", "terminated", ...
    std::vector<const Waitable*> waits;  // what a waiting thread waits for (empty: a sleep or a critical section)
    std::string waiting_for;             // the same in words
    uint64_t wait_began_ms = 0;
    uint64_t deadline_ms = kNever;
    const void* start_address = nullptr;
  };
  std::vector<ThreadView> Threads() const;
  // The named event of that name while anything holds it, or null.
  std::shared_ptr<EventObject> FindEvent(const std::u16string& name) const;

  // ---- platform calls (the running thread)
  void Point(const char* function = nullptr);  // a platform call begins, or let another thread run
  DWORD Wait(Waitable* const* objects, DWORD count, DWORD timeout_ms);
  void Sleep(DWORD ms);
  std::shared_ptr<EventObject> CreateEvent(bool manual_reset, bool initial, std::u16string name, bool* existed);
  void SetEvent(EventObject* event);
  void ResetEvent(EventObject* event);
  void PulseEvent(EventObject* event);
  // Re-checks the waiters of an object whose state another area changed.
  void Signal(Waitable* object);
  void EnterCs(CRITICAL_SECTION* cs);
  BOOL TryEnterCs(CRITICAL_SECTION* cs);
  void LeaveCs(CRITICAL_SECTION* cs);
  void DeleteCs(CRITICAL_SECTION* cs);
  uint32_t NextObjectId() { return ++object_ids_; }

 private:
  friend class ThreadObject;
  using Lock = std::unique_lock<std::mutex>;

  SimThread* NewThread(std::string name);
  void Trampoline(SimThread* t);
  void Finish(Lock& lk, SimThread* t, DWORD exit_code);
  void Block(Lock& lk, SimThread* self, uint64_t deadline, WaitKind what);
  void Reschedule(Lock& lk, SimThread* self);
  void WaitTurn(Lock& lk, SimThread* self);
  void Dispatch(Lock& lk);
  void Run(Lock& lk, SimThread* t);
  void ExpireDue();
  uint64_t Now() const;  // NowMs, for the kernel's own hot paths
  uint64_t EarliestDeadline();
  bool TimerLive(const TimerHeap::Entry& e) const;
  void SwitchTo(SimThread* self, SimThread* next);
  [[noreturn]] void ExitTo(SimThread* self, SimThread* next);
  static void FiberEntry(void* thread);
  void FiberMain(SimThread* t);
  DWORD Body(SimThread* t);
  void Complete(SimThread* t, DWORD result);
  void WakeWaiters(Waitable* object);
  void Detach(SimThread* t);
  void ReportDeadlock();
  void CountCall(SimThread* self, const char* function);
  void ReportLivelock(Lock& lk, SimThread* self);
  void CheckAlive(Lock& lk, SimThread* self);
  bool Unwinding(SimThread* self);
  void TimerLoop();
  void ReapFinished();
  std::string DescribeLocked() const;
  uint64_t Random();

  Device* device_;
  Options options_;
  HandleTable handles_;
  mutable std::mutex mu_;
  std::condition_variable idle_cv_;
  std::vector<std::unique_ptr<SimThread>> threads_;
  std::deque<SimThread*> ready_;
  TimerHeap timers_;
  size_t timers_live_ = 0;
  std::map<CRITICAL_SECTION*, std::deque<SimThread*>> cs_waiters_;
  std::map<std::u16string, std::weak_ptr<EventObject>> named_events_;
  std::vector<std::thread> finished_hosts_;
  bool fibers_ = false;                // sim threads are fibers on the driver's host thread
  std::vector<SimThread*> finished_fibers_;  // ended: their stacks go back once another runs
  std::vector<FiberStack> spare_stacks_;
  std::atomic<SimThread*> running_{nullptr};  // written under mu_; read by spinning waiters
  SimThread* driver_ = nullptr;
  SimThread* settler_ = nullptr;
  uint64_t wait_seq_ = 0;
  uint64_t rng_state_ = 0;
  uint64_t choices_ = 0;
  uint32_t next_thread_id_ = 0;
  uint32_t object_ids_ = 0;
  bool stopping_ = false;
  bool timer_quit_ = false;
  std::thread timer_;
  std::atomic<uint64_t> now_ms_{0};  // written under mu_, read anywhere (the trace stamps with it)
  uint64_t real_origin_ms_ = 0;
};

}  // namespace sim
