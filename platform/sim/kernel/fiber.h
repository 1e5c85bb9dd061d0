// Fibers: user-mode contexts, each with its own stack, switched on one host thread.
// The kernel runs every sim thread of a virtual-time device as one: only one sim thread
// runs at a time, so a switch needs no host scheduler, no futex and no cache line that
// moves between cores.
//
// How to use it:
//  1) FiberStack::Make() a stack and Fiber::Start() a context on it with an entry that
//     never returns (it ends by switching away with Fiber::Exit).
//  2) Fiber::Switch(from, to) saves the running context in `from` and resumes `to`; it
//     returns when someone switches back to `from`. A host thread's own stack is a Fiber
//     that was never started: its first Switch fills it in.
// What a switch carries beyond the registers: the C++ runtime's exception state (which
// exception is being handled, how many are in flight) belongs to the thread that threw,
// not to the host thread, and AddressSanitizer is told which stack is now in use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class FiberStack {
 public:
  FiberStack() = default;
  ~FiberStack();
  FiberStack(FiberStack&& other) noexcept;
  FiberStack& operator=(FiberStack&& other) noexcept;
  FiberStack(const FiberStack&) = delete;
  FiberStack& operator=(const FiberStack&) = delete;

  // Reserved address space (pages are committed as they are touched), below a guard page.
  static FiberStack Make(size_t size);
  // What a sim thread gets: the service's threads run dialogs and SQLite calls, and
  // AddressSanitizer's red zones make every frame larger.
  static size_t DefaultSize();

  void* base() const { return base_; }  // lowest usable address
  size_t size() const { return size_; }
  explicit operator bool() const { return base_ != nullptr; }
  // Before a stack is used again: a fiber that ended by switching away left its frames'
  // sanitizer poison behind.
  void Clean();

 private:
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  void* base_ = nullptr;
  size_t size_ = 0;
};

class Fiber {
 public:
  using Entry = void (*)(void* arg);

#if defined(__x86_64__)
  static constexpr bool kSupported = true;
#else
  static constexpr bool kSupported = false;  // sim threads stay host threads there
#endif

  // Prepares a context that enters entry(arg) on the stack when first switched to.
  void Start(const FiberStack& stack, Entry entry, void* arg);
  static void Switch(Fiber& from, Fiber& to);
  // Leaves a fiber that has ended for good: its stack may be reused once `to` runs.
  [[noreturn]] static void Exit(Fiber& from, Fiber& to);
  // To be called first thing in an entry: completes the switch that started it.
  static void Entered(Fiber& self);

 private:
  static void Resumed(Fiber& self);

  void* sp_ = nullptr;  // saved stack pointer while switched out
#if !defined(__x86_64__)
  void* uctx_ = nullptr;
#endif
  // The C++ runtime's per-thread exception state, kept while switched out.
  void* caught_exceptions_ = nullptr;
  unsigned int uncaught_exceptions_ = 0;
  // AddressSanitizer: this context's stack and the fake stack it leaves behind.
  const void* stack_bottom_ = nullptr;
  size_t stack_size_ = 0;
  void* fake_stack_ = nullptr;
  Fiber* switched_from_ = nullptr;
};

}  // namespace sim
