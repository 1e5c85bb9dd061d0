// The console's terminal: its output, its signals and the reader of its lines.
//
// How to use it:
//  1) ConsoleOutput out(1); std::ostream os(&out): every thread writes through os; each
//     line reaches the terminal as it completes (virtual time prints what happens as it
//     happens, not at the next prompt).
//  2) ConsoleSignals signals: SIGINT, SIGTERM and SIGHUP only mark the session to end.
//  3) LineReader reader(0, &out, &signals, edit, history): Read() gives the next line,
//     the end of input, or the signal that arrived while the person typed.
// With the line editor on, the lines other threads write while the prompt is up (the
// handset ticking by itself in real time) are held and drawn above the prompt, the line
// being typed redrawn below them.
#pragma once

#include <termios.h>

#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace scenario {

struct LineEditor;

class ConsoleOutput : public std::streambuf {
 public:
  // To the file descriptor fd, or (fd < 0) to sink.
  explicit ConsoleOutput(int fd, std::ostream* sink = nullptr);
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // A whole line (or a prompt, without its newline) written at once, beside the stream.
  void Write(const std::string& text);
  bool LineOpen();  // the last Write left its line open, and nothing has been written below it
  void EndLine();   // ends such a line
  // While held, complete lines wait (up to a bound) and wake() is told; the reader draws them
  // (TakeHeld) above its prompt, and Unhold() writes what is left.
  void Hold(std::function<void()> wake);
  void Unhold();
  std::vector<std::string> TakeHeld();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  static constexpr size_t kMaxHeld = 10000;  // lines beyond it are dropped, with a note
  void Put(const char* s, size_t n);         // under mu_
  void WriteAll(const char* s, size_t n);    // to the fd; a terminal gone away is ignored

  int fd_;
  std::ostream* sink_;
  std::mutex mu_;
  std::string partial_;     // the line being written, not yet complete
  bool open_line_ = false;  // the last Write left its line open (a prompt)
  bool holding_ = false;
  std::function<void()> wake_;
  std::deque<std::string> held_;
  size_t dropped_ = 0;
};

// SIGINT, SIGTERM and SIGHUP end the session as quit would. The handlers only note the
// signal and write a byte to a pipe, so a reader waiting in poll() wakes at once.
class ConsoleSignals {
 public:
  ConsoleSignals();
  ~ConsoleSignals();
  ConsoleSignals(const ConsoleSignals&) = delete;
  ConsoleSignals& operator=(const ConsoleSignals&) = delete;

  int fd() const;            // readable once a signal has arrived
  int pending() const;       // the signal's number, 0 if none
  bool TakeResized() const;  // the terminal changed size since last asked
  static const char* Name(int signal);
};

class LineReader {
 public:
  enum class Got { Line, End, Signal };

  // edit: use the line editor (in_fd is a terminal). history_path: where the history is
  // loaded from and saved to; empty keeps it in memory only. words: the command names,
  // for completion (a name may have several words).
  LineReader(int in_fd, ConsoleOutput* out, const ConsoleSignals* signals, bool edit, std::string history_path,
             std::vector<std::string> words);
  ~LineReader();  // saves the history
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool editing() const { return edit_; }
  // While it waits for a line, the reader also watches fd: when it is readable, on_ready
  // runs on this thread (it must make fd unreadable again) and the wait goes on, the
  // prompt shown again below what it printed.
  void Watch(int fd, std::function<void()> on_ready);
  // shown: how the plain reader echoes a line (its secrets redacted, its control bytes
  // escaped); remembered: whether the editor keeps a line in the history (and its file).
  // Without them a line is echoed as read and every line is kept.
  void Filter(std::function<std::string(const std::string&)> shown, std::function<bool(const std::string&)> remembered);
  // The prompt is shown by the editor, or written as is by the plain reader. A byte-order
  // mark at the start of the input is dropped.
  Got Read(const std::string& prompt, std::string* line);

 private:
  Got ReadPlain(const std::string& prompt, std::string* line);
  Got ReadEdited(const std::string& prompt, std::string* line);
  void KeepTypeAhead();

 public:
  // For the editor's callbacks; not for callers.
  int NextChar();
  std::vector<std::string> Complete(const std::string& before, const std::string& word) const;

 private:
  static constexpr size_t kMaxLine = 64 * 1024;  // a longer line is cut there
  static constexpr int kMaxHistory = 1000;

  int in_fd_;
  ConsoleOutput* out_;
  const ConsoleSignals* signals_;
  bool edit_;
  const LineEditor* editor_ = nullptr;  // while edit_
  std::string history_path_;
  std::vector<std::vector<std::string>> words_;  // each name split into its words
  std::string buffered_;                         // read from in_fd_, not yet a line
  bool ended_ = false;
  int wake_[2] = {-1, -1};  // other threads' held lines are waiting
  int watch_fd_ = -1;
  std::function<void()> on_watch_;
  std::function<std::string(const std::string&)> shown_;
  std::function<bool(const std::string&)> remembered_;
  bool first_line_ = true;
  termios terminal_ = {};   // as the session found it; given back at the end
  bool restore_terminal_ = false;
};

}  // namespace scenario
