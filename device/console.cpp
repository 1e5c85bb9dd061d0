// The interactive console: the commands of a scenario typed one at a time.
//
// Each line's answer ends with one line a program can wait for: ok, FAILED line N: ...
// (an expectation that did not hold) or ERROR line N: ... (a malformed line, or a command
// that could not do what it says); N counts the console's own lines. The session ends at
// quit, at the end of input, or at SIGINT, SIGTERM or SIGHUP, each the same way: the
// device powers off (the registry saved into --state), the summary is printed, and the
// status is 0 when every expectation held, 1 otherwise. Without a terminal, as a program
// drives it, the status is a run's: 0 when every line held, 1 when an expectation failed
// or a command could not be done, 2 when a line was malformed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "console_io.h"
#include "kernel/kernel.h"
#include "runner.h"
#include "screen_page.h"
#include "shell/html.h"
#include "util/utf.h"
#include "web_server.h"
#include "windows/screen.h"

namespace scenario {

namespace {

// The session's lines so far, as a scenario that plays back to the same result. It lives
// as long as the console, across reboots (a Session extension would go at each power-off).
// Line N of the file is the console's line N, so that a message's line names the same line
// in both: a line with nothing to replay (help, save, a malformed one) is kept blank.
struct Transcript {
  struct Line {
    int number = 0;  // the console's; 0 for a line the save adds (--seed's, real time's advances)
    std::string text;
    bool command = false;
  };
  std::optional<uint64_t> seed;  // --seed: its line comes first
  bool realtime = false;
  std::vector<Line> lines;
  size_t commands = 0;
  bool secrets = false;  // a kept line holds a secret in clear

  // Blank lines up to the console's line number, then the line.
  void Add(int number, std::string text, bool command = false) {
    while (Last() + 1 < number) lines.push_back({Last() + 1, "", false});
    lines.push_back({number, std::move(text), command});
  }
  void Added(std::string text) { lines.push_back({0, std::move(text), true}); }
  int Last() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->number != 0) return it->number;
    return 0;
  }
};

Transcript* g_transcript = nullptr;  // the running console's; none in a scenario run

// Writes through a temporary file and a rename, so a file played later is never half written.
void SaveTranscript(const Transcript& t, const std::string& path, Session& s) {
  char when[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm utc = {};
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
  std::string text;
  size_t at = 0;  // the file's line number of the line being written
  if (t.seed) {
    text += "seed " + std::to_string(*t.seed) + "\n";
    ++at;
  }
  bool shifted = false;
  for (const Transcript::Line& line : t.lines) {
    ++at;
    text += line.text;
    // Where the lines the save added moved it, a command still names its console line.
    if (line.command && line.number != 0 && static_cast<size_t>(line.number) != at) {
      text += "   # console line " + std::to_string(line.number);
      shifted = true;
    }
    text += "\n";
  }
  // After the session's lines, so that they keep the console's numbers.
  text += "\n# A talvorin-sim console session, saved " + std::string(when) + "; " +
          (shifted ? "each command names its console line" : "line N is the console's line N") + ".\n" +
          "# Play it with:  scripts/sim " + path + "\n";
  if (t.realtime)
    text +=
        "# Typed in real time: each advance between commands stands for the time that passed while the person\n"
        "# typed; the interleavings of real time are not reproduced.\n";
  if (t.secrets) text += "# It holds the secrets typed (an ESN, a key) in clear, as playing it back needs them.\n";

  std::string temp = path + ".tmp" + std::to_string(getpid());
  auto refuse = [&](int error) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw CommandError("cannot write " + path + ": " + std::strerror(error));
  };
  {
    // Readable by its owner alone when it holds a secret.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, t.secrets ? 0600 : 0644);
    if (fd < 0) refuse(errno);
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        ::close(fd);
        refuse(error);
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) refuse(errno);
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw CommandError("cannot write " + path + ": " + ec.message());
  }
  size_t commands = t.commands + (t.seed ? 1 : 0);
  s.Say("saved " + std::to_string(commands) + " command line" + (commands == 1 ? "" : "s") + " to " + path);
}

Action CompileSave(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  const std::string& path = args.Word(0, "the scenario file to write");
  // A run is a scenario already; only a console has a session to keep.
  if (!g_transcript) args.Fail("save keeps a console session as a scenario; a run has nothing to save");
  return [path](Session& s) {
    if (!g_transcript) throw CommandError("no console session to save");
    SaveTranscript(*g_transcript, path, s);
  };
}

// The console reads quit and exit itself; the rows give them their help, and a script its answer.
Action CompileQuit(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  args.Fail("it ends the console; a scenario ends after its last line");
}

const CommandRows kConsoleRows({
    {"quit", "quit", "end the console session: the device powers off (its registry and files kept in --state)", false,
     &CompileQuit, "console", "", "quit", false},
    {"exit", "exit", "the same as quit", false, &CompileQuit, "console", "", "exit", false},
    {"save", "save FILE.scn",
     "write the session's commands so far (each expect typed included) as a scenario that plays back to the same "
     "result: each command on its console line number (or naming it, where --seed or real time add lines); a "
     "secret typed is kept in clear, as playing it back needs",
     false, &CompileSave, "console", "FILE.scn: the file to write, replaced when it exists", "save explored.scn",
     false},
});

std::string FirstWord(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_first_of(" \t", first) - first);
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandRow& row : AllCommands()) names.emplace_back(row.name);
  return names;
}

// The lines of the person, one at a time: from a terminal or a pipe on fd 0, or a stream.
class Input {
 public:
  Input(std::istream& in, const SessionOptions& options, ConsoleOutput* out, const ConsoleSignals* signals) : in_(in) {
    if (&in != &std::cin) return;
    bool terminal = isatty(0) && isatty(1);
    std::string history = options.state_dir.empty() ? "" : options.state_dir + "/console_history";
    reader_.emplace(0, out, signals, terminal, history, CommandNames());
    // A secret typed is echoed redacted and kept out of the history file, as a password is.
    reader_->Filter([](const std::string& line) { return Escaped(RedactedLine(line)); },
                    [](const std::string& line) { return RedactedLine(line) == line; });
  }
  bool editing() const { return reader_ && reader_->editing(); }
  LineReader* reader() { return reader_ ? &*reader_ : nullptr; }
  LineReader::Got Read(const std::string& prompt, ConsoleOutput* out, std::string* line) {
    if (reader_) return reader_->Read(prompt, line);
    out->Write(prompt);
    if (!std::getline(in_, *line)) return LineReader::Got::End;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (first_) *line = std::string(WithoutByteOrderMark(*line));
    first_ = false;
    return LineReader::Got::Line;
  }

 private:
  std::istream& in_;
  bool first_ = true;
  std::optional<LineReader> reader_;
};

// The line that presses the page's body button, if the bubble in front has it: found by
// label, else by name, and written as a person would type it.
std::string WebButtonLine(const sim::Screen& screen, const WebPress& press, std::string* why) {
  const sim::ScreenBubble* front = screen.FrontBubble();
  if (!front || !front->up) {
    *why = "no bubble is up";
    return "";
  }
  const std::u16string label = sim::FromUtf8(press.label), name = sim::FromUtf8(press.name);
  for (const sim::HtmlButton& b : sim::ParseHtml(front->html).buttons) {
    if (press.label.empty() ? b.name != name : b.label != label) continue;
    std::string text = sim::ToUtf8(b.label);
    // ScriptQuoted escapes what a line cannot hold, and the line would name another label.
    if (Escaped(text) != text) {
      *why = "its label cannot be written on a command line";
      return "";
    }
    return "press button " + ScriptQuoted(text);
  }
  *why = "the bubble in front has no button " +
         (press.label.empty() ? "named " + ScriptQuoted(press.name) : ScriptQuoted(press.label));
  return "";
}

}  // namespace

int RunConsole(const SessionOptions& options, std::istream& in, std::ostream& out) {
  const bool on_fds = &in == &std::cin && &out == &std::cout;
  if (on_fds) std::cout.flush();
  std::optional<ConsoleSignals> signals;
  if (on_fds) signals.emplace();
  // Lines go to the terminal as they complete: virtual time prints what happens as it happens.
  ConsoleOutput screen(on_fds ? 1 : -1, on_fds ? nullptr : &out);
  std::ostream shown(&screen);
  const bool realtime = options.clock == sim::ClockMode::RealTime;
  const bool quiet = options.quiet;
  if (!quiet) {
    screen.Write(std::string("talvorin-sim console: a simulated handset in ") +
                 (realtime ? "real time: its clock follows the host's, and it ticks on while you type.\n"
                           : "virtual time: advance runs the time it names at once, printing what happens.\n") +
                 "help lists the commands by group, help WORD shows one; quit (or end of input) leaves.\n");
  }

  Transcript transcript;
  transcript.seed = options.seed;
  transcript.realtime = realtime;
  g_transcript = &transcript;
  struct Forget {
    ~Forget() { g_transcript = nullptr; }
  } forget;

  // Before power-on, so a port that cannot be had is an invocation error.
  std::optional<WebServer> web;
  if (options.web_port >= 0) {
    web.emplace();
    std::string error;
    if (!web->Start(options.web_port, &error)) {
      screen.Write("talvorin-sim: --web: " + error + "\n");
      return kExitInvocation;
    }
    screen.Write("web: the handset's screen, live, at http://127.0.0.1:" + std::to_string(web->port()) + "/\n");
  }

  SessionOptions console = options;
  console.echo = false;  // the person's own line is on the screen already
  int ended_by = 0;
  size_t failed = 0;
  bool malformed = false, undone = false, driven = true;
  {
    Session s(shown, console);
    if (web) s.WatchTrace([&web](const std::string& line) { web->AddTrace(line); });
    Input input(in, options, &screen, signals ? &*signals : nullptr);
    driven = !input.editing();
    ScriptContext context;
    int number = 0;
    std::optional<uint64_t> last_ms;  // the device's time when the last command returned

    // One command line, typed or asked for by the web page; false when it could not be done.
    auto run = [&](const std::string& text) -> bool {
      ++number;
      context.powered = s.powered();
      std::optional<CompiledLine> line;
      try {
        line = CompileLine(number, text, context);
      } catch (const std::exception& e) {
        s.Error("ERROR line " + std::to_string(number) + ": " + e.what());
        malformed = true;
        return false;
      }
      if (!line) {
        transcript.Add(number, text.substr(text.find_first_not_of(" \t")));  // a comment: the narrative
        return true;
      }
      const bool kept = line->row->uses_device;  // help, save and the like change nothing to replay
      if (kept && realtime && s.powered() && last_ms) {
        uint64_t now = s.dev().kernel().NowMs();
        if (now > *last_ms) transcript.Added("advance " + std::to_string(now - *last_ms) + "ms");
      }
      const size_t answered = s.held() + s.failed();
      const bool done = RunLine(s, *line);
      s.Flush();
      last_ms.reset();
      if (s.powered()) last_ms = s.dev().kernel().NowMs();
      if (!done) undone = true;
      if (kept) {
        if (done) {
          // A typed seed line is overruled by --seed in the session, so in the playback too.
          if (transcript.seed && line->row->name == "seed") {
            transcript.Add(number, "# overruled by --seed: " + line->text);
          } else {
            transcript.Add(number, line->text, true);
            transcript.secrets = transcript.secrets || line->echo != line->text;
            ++transcript.commands;
          }
        } else {
          // A playback stops at an error; what failed here is kept as a note, which replays nothing.
          transcript.Add(number, "# ERROR in the session: " + line->echo);
        }
      }
      // Through the stream, so that under the line editor it is drawn above the prompt.
      if (done && s.held() + s.failed() == answered && !quiet) shown << "    ok\n" << std::flush;
      return done;
    };

    auto publish = [&] {
      if (!web) return;
      web->PublishScreen(s.powered() ? ScreenMarkup(sim::ReadScreen(s.dev()))
                                     : "<div class=\"handset-off\">The handset is off: the first command that uses "
                                       "it powers it on.</div>");
    };
    publish();

    // The page's presses, run between the person's keys on this thread, as typed lines.
    if (web && input.reader()) {
      input.reader()->Watch(web->wake_fd(), [&] {
        const bool enter = realtime && s.powered();  // the reader let the device run on
        if (enter) s.dev().kernel().Enter();
        for (const WebServer::Pending& p : web->TakePresses()) {
          std::string text, why;
          if (!s.powered()) {
            why = "the handset is off";
          } else if (p.press.softkey != 0) {
            text = "press softkey " + std::to_string(p.press.softkey);
          } else {
            text = WebButtonLine(sim::ReadScreen(s.dev()), p.press, &why);
          }
          if (text.empty()) {
            web->Answer(p.id, 409, "nothing was pressed: " + why);
            continue;
          }
          // As if typed: on the prompt's line when it waits there, else as a line of its own.
          if (!quiet && !input.editing() && screen.LineOpen()) {
            screen.Write(text + "   # from the web page\n");
          } else if (!quiet) {
            shown << "talvorin> " << text << "   # from the web page\n" << std::flush;
          }
          if (run(text)) {
            web->Answer(p.id, 200, "ok");
          } else {
            web->Answer(p.id, 409, s.last_error());
          }
        }
        publish();
        if (enter) s.dev().kernel().Leave();
      });
    }

    for (;;) {
      if (signals && signals->pending()) break;
      std::string text;
      // In real time the device's threads run on while the person types; in virtual time
      // every thread is settled and waits for the next command.
      bool left = realtime && s.powered();
      if (left) s.dev().kernel().Leave();
      LineReader::Got got = input.Read(quiet && !input.editing() ? "" : "talvorin> ", &screen, &text);
      if (left) s.dev().kernel().Enter();
      if (got != LineReader::Got::Line) break;
      std::string word = FirstWord(text);
      if (word == "quit" || word == "exit") break;
      if (word.empty()) {
        ++number;
        continue;
      }
      run(text);
      publish();
    }
    if (signals && signals->pending()) {
      ended_by = signals->pending();
      screen.Write(std::string("talvorin-sim: ") + ConsoleSignals::Name(ended_by) + ": the session ends as at quit\n");
    }
    // The page's last presses are refused before the device goes.
    if (web) web->Stop();
    s.PowerOff();
    screen.Write(s.Summary() + "\n" + s.SeedSummary() + "\n");
    failed = s.failed();
  }
  shown.flush();
  // A program reading the status learns what a run of the same lines would have said.
  if (driven && malformed) return kExitMalformed;
  if (driven && undone) return kExitFailed;
  return failed == 0 ? kExitHeld : kExitFailed;
}

}  // namespace scenario
