// The inside of the window manager's message queues, shared by its source files.
#pragma once

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "kernel/kernel.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace sim {

// A queue's "something arrived": set by whoever adds to the queue; the owner re-reads the
// queue after every wake, so a signal consumed by a wait that found nothing is harmless.
class Windows::QueueSignal : public Waitable {
 public:
  explicit QueueSignal(DWORD thread) : thread_(thread) {}
  bool Signalled() const override { return set_.load(std::memory_order_relaxed); }
  void Acquire() override { set_.store(false, std::memory_order_relaxed); }
  std::string Describe() const override { return "the message queue of thread " + std::to_string(thread_); }
  void Set() { set_.store(true, std::memory_order_relaxed); }

 private:
  DWORD thread_;
  std::atomic<bool> set_{false};
};

// The reply a cross-thread sender waits for.
class Windows::ReplySignal : public Waitable {
 public:
  explicit ReplySignal(const SentMessage* message) : message_(message) {}
  bool Signalled() const override;
  std::string Describe() const override;

 private:
  const SentMessage* message_;
};

struct Windows::SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  DWORD receiver = 0;
  bool notify = false;  // nobody waits (SendNotifyMessageW, activation)
  LRESULT result = 0;
  std::atomic<bool> done{false};
  ReplySignal reply{this};
};

inline bool Windows::ReplySignal::Signalled() const { return message_->done.load(std::memory_order_relaxed); }

inline std::string Windows::ReplySignal::Describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "the reply to message 0x%x sent to window %s (thread %u)", message_->msg,
                HwndText(message_->hwnd).c_str(), static_cast<unsigned>(message_->receiver));
  return text;
}

struct Windows::Queue {
  explicit Queue(DWORD id) : thread(id), signal(id) {}
  DWORD thread;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quit_code = 0;
  HWND focus = nullptr;
  QueueSignal signal;
};

struct Windows::Timer {
  HWND hwnd = nullptr;  // null: a thread timer
  UINT_PTR id = 0;
  DWORD thread = 0;
  UINT elapse_ms = 0;
  uint64_t due_ms = 0;
  TIMERPROC proc = nullptr;
  uint64_t seq = 0;
};

}  // namespace sim

namespace sim {

// The window procedures of the system classes.
LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The calling sim thread's window manager (inside window procedures of the system).
Windows& CurrentWindows();

// A text given to the platform, read up to its terminator or the bound.
constexpr size_t kMaxTextChars = 65535;
std::u16string ReadText(LPCWSTR text);

}  // namespace sim
