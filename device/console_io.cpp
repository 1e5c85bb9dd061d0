#include "console_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "kept_module.h"
#include "line_editor.h"
#include "util/host_file.h"

namespace scenario {

// ---------------------------------------------------------------- output

ConsoleOutput::ConsoleOutput(int fd, std::ostream* sink) : fd_(fd), sink_(sink) {}

void ConsoleOutput::WriteAll(const char* s, size_t n) {
  if (fd_ < 0) {
    if (sink_) sink_->write(s, static_cast<std::streamsize>(n)).flush();
    return;
  }
  while (n > 0) {
    ssize_t w = ::write(fd_, s, n);
    if (w < 0 && errno == EINTR) continue;
    // The terminal has gone away (a closed window): the session still ends and saves.
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void ConsoleOutput::Write(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  WriteAll(text.data(), text.size());
  if (!text.empty()) open_line_ = text.back() != '\n';
}

void ConsoleOutput::Put(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    partial_ += s[i];
    if (s[i] != '\n') continue;
    if (!holding_) {
      // A line the device prints in real time while a plain prompt waits goes below it.
      if (open_line_) WriteAll("\n", 1);
      open_line_ = false;
      WriteAll(partial_.data(), partial_.size());
    } else if (held_.size() < kMaxHeld) {
      held_.push_back(std::move(partial_));
      if (wake_) wake_();
    } else {
      ++dropped_;
    }
    partial_.clear();
  }
}

bool ConsoleOutput::LineOpen() {
  std::lock_guard<std::mutex> lock(mu_);
  return open_line_;
}

void ConsoleOutput::EndLine() {
  std::lock_guard<std::mutex> lock(mu_);
  if (open_line_) WriteAll("\n", 1);
  open_line_ = false;
}

ConsoleOutput::int_type ConsoleOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  std::lock_guard<std::mutex> lock(mu_);
  Put(&ch, 1);
  return c;
}

std::streamsize ConsoleOutput::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> lock(mu_);
  Put(s, static_cast<size_t>(n));
  return n;
}

int ConsoleOutput::sync() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!holding_ && !partial_.empty()) {
    WriteAll(partial_.data(), partial_.size());
    partial_.clear();
  }
  return 0;
}

void ConsoleOutput::Hold(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mu_);
  holding_ = true;
  wake_ = std::move(wake);
}

void ConsoleOutput::Unhold() {
  std::lock_guard<std::mutex> lock(mu_);
  holding_ = false;
  wake_ = nullptr;
  // What came after the last drawing: the prompt's line is finished, so it goes below it.
  for (const std::string& line : held_) WriteAll(line.data(), line.size());
  held_.clear();
}

std::vector<std::string> ConsoleOutput::TakeHeld() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> lines(held_.begin(), held_.end());
  held_.clear();
  if (dropped_ != 0) {
    lines.push_back("    (" + std::to_string(dropped_) +
                    " more lines came while the prompt was up; trace shows them)\n");
    dropped_ = 0;
  }
  return lines;
}

// ---------------------------------------------------------------- signals

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_resized = 0;
int g_signal_pipe[2] = {-1, -1};
struct sigaction g_previous[3];
struct sigaction g_previous_pipe;
struct sigaction g_previous_winch;

void OnResize(int) { g_resized = 1; }

void OnSignal(int signal) {
  int saved = errno;
  g_signal = signal;
  if (g_signal_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(g_signal_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

ConsoleSignals::ConsoleSignals() {
  g_signal = 0;
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  }
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns, the reader looks again
  for (size_t i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &action, &g_previous[i]);
  // A terminal that went away must not kill the session before it saves.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_previous_pipe);
  // The editor's own handler is off (see LineReader); the reader tells it of a new size.
  struct sigaction resize = {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &g_previous_winch);
}

ConsoleSignals::~ConsoleSignals() {
  for (size_t i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  sigaction(SIGPIPE, &g_previous_pipe, nullptr);
  sigaction(SIGWINCH, &g_previous_winch, nullptr);
  for (int& fd : g_signal_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int ConsoleSignals::fd() const { return g_signal_pipe[0]; }
int ConsoleSignals::pending() const { return g_signal; }

bool ConsoleSignals::TakeResized() const {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

const char* ConsoleSignals::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// ---------------------------------------------------------------- the reader

namespace {

LineReader* g_editing = nullptr;  // the editor is one per process, as its state is

// The terminal as the session found it, given back even when the program dies of a fatal
// error (abort) or leaves through exit(), so the person's shell still echoes.
int g_terminal_fd = -1;
termios g_terminal = {};
struct sigaction g_previous_abort;

void GiveTerminalBack() {
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_terminal);
}

void OnAbort(int) {
  GiveTerminalBack();
  sigaction(SIGABRT, &g_previous_abort, nullptr);
  raise(SIGABRT);
}
int EditorGetChar() { return g_editing ? g_editing->NextChar() : EOF; }

std::vector<std::string> EditorComplete(const std::string& before, const std::string& word) {
  return g_editing ? g_editing->Complete(before, word) : std::vector<std::string>();
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = text.find_first_not_of(" \t", i);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    i = end;
  }
  return words;
}

// The history lives in the state folder: it is opened without following a link (a link
// there would have the session overwrite what it names), through the descriptor we hold.
// Written beside the file, then renamed over it. "" or why it failed.
std::string History(const LineEditor* editor, const std::string& path, bool save) {
  if (!save) {
    int fd = sim::OpenKept(path, O_RDONLY);
    if (fd < 0) return errno == ENOENT ? "" : "the history was not read: " + sim::OpenFailure(path, errno);
    editor->read_history(("/proc/self/fd/" + std::to_string(fd)).c_str());
    ::close(fd);
    return "";
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
    return "the history was not saved to " + sim::OpenFailure(path, ELOOP);
  const std::string temp = path + ".tmp";
  int fd = sim::CreateFresh(temp, 0600);
  if (fd < 0) return "the history was not saved to " + sim::OpenFailure(temp, errno);
  const bool written = editor->write_history(("/proc/self/fd/" + std::to_string(fd)).c_str());
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return "the history was not saved to " + path;
  }
  return "";
}

}  // namespace

// Loaded once and kept: the terminal library under the editor keeps state of its own.
const LineEditor* LoadLineEditor(std::string* error) {
  static void* module = nullptr;
  auto editor = reinterpret_cast<LineEditorFunction>(
      KeptModuleExport(&module, TALVORIN_EDIT_MODULE, "the line editor", kLineEditorExport, error));
  return editor ? editor() : nullptr;
}

LineReader::LineReader(int in_fd, ConsoleOutput* out, const ConsoleSignals* signals, bool edit,
                       std::string history_path, std::vector<std::string> words)
    : in_fd_(in_fd), out_(out), signals_(signals), edit_(edit), history_path_(std::move(history_path)) {
  for (const std::string& name : words) words_.push_back(SplitWords(name));
  if (!edit_) return;
  std::string why;
  editor_ = LoadLineEditor(&why);
  if (!editor_) {
    // Lines are still read, only not edited.
    out_->Write("talvorin-sim: " + why + "\n");
    edit_ = false;
    return;
  }
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    edit_ = false;
    return;
  }
  g_editing = this;
  // The editor turns itself off for a terminal that does not echo (a password's), so it
  // starts before the echo goes off between prompts.
  editor_->start("talvorin-sim", EditorGetChar, EditorComplete);
  restore_terminal_ = tcgetattr(in_fd_, &terminal_) == 0;
  if (restore_terminal_) {
    g_terminal = terminal_;
    g_terminal_fd = in_fd_;
    static bool at_exit = std::atexit(GiveTerminalBack) == 0;
    (void)at_exit;
    struct sigaction abort_action = {};
    abort_action.sa_handler = OnAbort;
    sigemptyset(&abort_action.sa_mask);
    sigaction(SIGABRT, &abort_action, &g_previous_abort);
  }
  KeepTypeAhead();
  editor_->start_history(kMaxHistory);
  if (!history_path_.empty()) {
    why = History(editor_, history_path_, false);
    if (!why.empty()) out_->Write("talvorin-sim: " + why + "\n");
  }
}

LineReader::~LineReader() {
  if (!edit_) return;
  if (!history_path_.empty()) {
    const std::string why = History(editor_, history_path_, true);
    if (!why.empty()) out_->Write("talvorin-sim: " + why + "\n");
  }
  editor_->stop();
  if (restore_terminal_) {
    tcsetattr(in_fd_, TCSANOW, &terminal_);
    sigaction(SIGABRT, &g_previous_abort, nullptr);
    g_terminal_fd = -1;
  }
  g_editing = nullptr;
  for (int fd : wake_) ::close(fd);
}

void LineReader::Watch(int fd, std::function<void()> on_ready) {
  watch_fd_ = fd;
  on_watch_ = std::move(on_ready);
}

void LineReader::Filter(std::function<std::string(const std::string&)> shown,
                        std::function<bool(const std::string&)> remembered) {
  shown_ = std::move(shown);
  remembered_ = std::move(remembered);
}

LineReader::Got LineReader::Read(const std::string& prompt, std::string* line) {
  return edit_ ? ReadEdited(prompt, line) : ReadPlain(prompt, line);
}

LineReader::Got LineReader::ReadPlain(const std::string& prompt, std::string* line) {
  out_->Write(prompt);
  for (;;) {
    if (signals_ && signals_->pending()) {
      out_->EndLine();
      return Got::Signal;
    }
    size_t newline = buffered_.find('\n');
    if (newline != std::string::npos || ended_ || buffered_.size() >= kMaxLine) {
      if (newline == std::string::npos && buffered_.empty()) {
        out_->EndLine();  // the prompt's line ends with the input
        return Got::End;
      }
      size_t take = newline == std::string::npos ? std::min(buffered_.size(), kMaxLine) : newline;
      *line = buffered_.substr(0, take);
      buffered_.erase(0, newline == std::string::npos ? take : take + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      // An editor's mark, as at the start of a scenario file.
      if (first_line_ && line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
      first_line_ = false;
      // Piped input is not echoed by a terminal: show it, so the output reads as a session.
      // (Again after the prompt when lines of the device came below it.)
      if (!prompt.empty() && !isatty(in_fd_))
        out_->Write((out_->LineOpen() ? "" : prompt) + (shown_ ? shown_(*line) : *line) + "\n");
      return Got::Line;
    }
    pollfd fds[3] = {{in_fd_, POLLIN, 0}, {signals_ ? signals_->fd() : -1, POLLIN, 0}, {watch_fd_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      continue;
    }
    if (fds[1].revents & POLLIN) {
      out_->EndLine();
      return Got::Signal;
    }
    if (fds[2].revents & POLLIN) {
      on_watch_();
      if (!out_->LineOpen()) out_->Write(prompt);
    }
    if (fds[0].revents == 0) continue;
    char chunk[4096];
    ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

LineReader::Got LineReader::ReadEdited(const std::string& prompt, std::string* line) {
  const int wake = wake_[1];
  out_->Hold([wake] {
    char byte = 1;
    ssize_t ignored = ::write(wake, &byte, 1);
    (void)ignored;
  });
  char* got = editor_->read_line(prompt.c_str());
  KeepTypeAhead();
  out_->Unhold();
  if (signals_ && signals_->pending()) {
    std::free(got);
    out_->Write("\n");
    return Got::Signal;
  }
  if (!got) {
    out_->Write("\n");
    return Got::End;
  }
  *line = got;
  std::free(got);
  if (line->size() > kMaxLine) line->resize(kMaxLine);
  if (first_line_ && line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
  first_line_ = false;
  if (line->find_first_not_of(" \t") != std::string::npos && (!remembered_ || remembered_(*line)))
    editor_->add_history(line->c_str());
  return Got::Line;
}

// Between prompts the terminal neither echoes nor gathers lines: keys typed while a
// command runs wait, unshown, for the editor to take them at the next prompt, and a
// Ctrl-D typed ahead reaches the editor instead of being spent as the end of a read.
// Ctrl-C still signals.
void LineReader::KeepTypeAhead() {
  if (!restore_terminal_) return;
  termios quiet = terminal_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &quiet);
}

int LineReader::NextChar() {
  for (;;) {
    if (signals_ && signals_->pending()) return EOF;
    if (signals_ && signals_->TakeResized()) editor_->resize();
    pollfd fds[4] = {{in_fd_, POLLIN, 0},
                     {signals_ ? signals_->fd() : -1, POLLIN, 0},
                     {wake_[0], POLLIN, 0},
                     {watch_fd_, POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return EOF;
    }
    if (fds[3].revents & POLLIN) {
      // What it prints is held, and drawn above the prompt in the next turn.
      on_watch_();
      continue;
    }
    if (fds[2].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      std::vector<std::string> lines = out_->TakeHeld();
      if (!lines.empty()) {
        // Clear the prompt's row, print the lines, then let the editor draw prompt and line anew.
        std::string text = "\r\x1b[K";
        for (const std::string& l : lines) text += l.substr(0, l.size() - 1) + "\r\n";
        out_->Write(text);
        editor_->redraw();
      }
    }
    if (fds[1].revents & POLLIN) return EOF;
    if (fds[0].revents == 0) continue;
    unsigned char c = 0;
    ssize_t n = ::read(in_fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return EOF;
  }
}

std::vector<std::string> LineReader::Complete(const std::string& before, const std::string& word) const {
  std::vector<std::string> typed = SplitWords(before);
  std::set<std::string> found;
  // help (or ?) takes a command's name, or the start of one, after it.
  if (!typed.empty() && (typed[0] == "help" || typed[0] == "?")) {
    typed.erase(typed.begin());
    if (typed.empty() && std::string("settings").compare(0, word.size(), word) == 0) found.insert("settings");
  }
  for (const std::vector<std::string>& name : words_) {
    if (name.size() <= typed.size()) continue;
    bool match = true;
    for (size_t i = 0; i < typed.size() && match; ++i) match = name[i] == typed[i];
    if (match && name[typed.size()].compare(0, word.size(), word) == 0) found.insert(name[typed.size()]);
  }
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace scenario
