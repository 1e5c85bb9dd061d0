// The console, through the program itself: fed through a pipe as a program would drive
// it, and through a pseudo-terminal as a person types at it.
//
// Every wait for the child's output is bounded (kPatience) and ends as soon as the text
// is there: the bound only says when the console has failed, nothing waits for time to pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

const char kRegKey[] = "HKLM\\Services\\Talvorin";

// A talvorin-sim console as a child process: its input, its output and its exit.
class Console {
 public:
  enum class Through { Pipe, Terminal };

  explicit Console(std::vector<std::string> args, Through through = Through::Pipe) {
    std::vector<std::string> argv = {TALVORIN_SIM};
    argv.insert(argv.end(), args.begin(), args.end());
    if (through == Through::Terminal) {
      struct winsize size = {24, 200, 0, 0};  // wide, so no line wraps under the editor
      pid_ = forkpty(&out_, nullptr, nullptr, &size);
      if (pid_ == 0) Exec(argv);
      in_ = out_;
    } else {
      int in[2], out[2];
      if (pipe(in) != 0 || pipe(out) != 0) std::abort();
      pid_ = fork();
      if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        Exec(argv);
      }
      close(in[0]);
      close(out[1]);
      in_ = in[1];
      out_ = out[0];
    }
  }
  ~Console() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ != out_ && in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }

  void Type(const std::string& keys) {
    for (size_t done = 0; done < keys.size();) {
      ssize_t n = write(in_, keys.data() + done, keys.size() - done);
      ASSERT_GT(n, 0) << "the console no longer reads its input";
      done += static_cast<size_t>(n);
    }
  }
  void CloseInput() {
    close(in_);
    in_ = -1;
  }
  void Signal(int signal) { kill(pid_, signal); }

  // Waits for text in the output after what earlier waits consumed; true once it is there.
  bool WaitFor(const std::string& text) { return WaitForAny({text}) == 0; }
  // The index of the first of texts to appear, or -1 if none came within the bound.
  int WaitForAny(const std::vector<std::string>& texts) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      size_t best = std::string::npos;
      int which = -1;
      for (size_t i = 0; i < texts.size(); ++i) {
        size_t at = output_.find(texts[i], seen_);
        if (at != std::string::npos && at < best) best = at, which = static_cast<int>(i);
      }
      if (which >= 0) {
        seen_ = best + texts[static_cast<size_t>(which)].size();
        return which;
      }
      if (!ReadSome(until)) return -1;
    }
  }

  // Reads to the end of the output and returns the exit status (-1 if it did not end in time).
  int Wait() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (ReadSome(until)) {
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& output() const { return output_; }

 private:
  [[noreturn]] static void Exec(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    setenv("TERM", "xterm", 1);
    unsetenv("INPUTRC");
    setenv("EDITRC", "/dev/null", 1);  // the person's own editor settings stay out of it
    execv(raw[0], raw.data());
    _exit(127);
  }

  // False at the end of the output or when the bound has passed.
  bool ReadSome(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd = {out_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // a pipe's end, or EIO once a terminal's last holder is gone
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
  size_t seen_ = 0;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() / ("talvorin-console-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// The stamped trace lines of an output, in order.
std::vector<std::string> TraceLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("    [", 0) == 0) lines.push_back(line);
  return lines;
}

int Play(const std::string& script, std::string* output) {
  Console run({"run", script});
  int status = run.Wait();
  *output = run.output();
  return status;
}

// ---------------------------------------------------------------- through a pipe

TEST_F(ConsoleTest, APipedSessionAnswersEachLineAndAdvancesADayAtOnce) {
  Console c({"console"});
  c.Type("boot\nadvance 1d\nbogus word\nexpect debug \"never printed\"\nexpect loaded\n");
  c.CloseInput();
  // A malformed line among them: without a terminal, the status a run of them would give.
  ASSERT_EQ(c.Wait(), 2) << c.output();
  const std::string& out = c.output();
  // The banner says which clock runs; each command is shown and answered in turn.
  EXPECT_NE(out.find("virtual time"), std::string::npos) << out;
  size_t boot = out.find("talvorin> boot\n");
  size_t day = out.find("talvorin> advance 1d\n");
  ASSERT_NE(boot, std::string::npos) << out;
  ASSERT_NE(day, std::string::npos) << out;
  EXPECT_NE(out.find("    ok\n", boot), std::string::npos) << out;
  // The day's events, printed by the advance itself: the service's window at 5 s.
  size_t window = out.find("window 0x1008 created: class \"HAL_CServiceWnd::Talvorin\"", day);
  ASSERT_NE(window, std::string::npos) << out;
  EXPECT_LT(window, out.find("talvorin> bogus word")) << out;
  EXPECT_NE(out.find("    ERROR line 3: unknown command \"bogus\""), std::string::npos) << out;
  EXPECT_NE(out.find("    FAILED line 4: expected debug output containing \"never printed\""), std::string::npos)
      << out;
  // An expectation's own answer is its only one: no ok after the FAILED, one after the held one.
  size_t last = out.find("talvorin> expect loaded\n");
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_EQ(out.find("    ok\n", out.find("FAILED line 4")), out.find("    ok\n", last)) << out;
  EXPECT_NE(out.find("1 of 2 expectations held; failed on line 4"), std::string::npos) << out;
}

TEST_F(ConsoleTest, QuietShowsOnlyFailuresErrorsAndTheSummary) {
  Console c({"console", "--quiet"});
  c.Type("boot\nbogus\nexpect debug \"never printed\"\n");
  c.CloseInput();
  ASSERT_EQ(c.Wait(), 2) << c.output();
  const std::string& out = c.output();
  EXPECT_EQ(out.find("talvorin> "), std::string::npos) << out;
  EXPECT_EQ(out.find("talvorin-sim console:"), std::string::npos) << out;
  EXPECT_EQ(out.find("    ok"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR line 2"), std::string::npos) << out;
  EXPECT_NE(out.find("FAILED line 3"), std::string::npos) << out;
  EXPECT_NE(out.find("0 of 1 expectation held; failed on line 3"), std::string::npos) << out;
}

// Piped lines are echoed as a terminal would show them: no control byte acts on it, no
// secret shows, and an editor's byte-order mark before the first is no part of it.
TEST_F(ConsoleTest, APipedLineIsEchoedEscapedAndItsSecretRedacted) {
  Console c({"console"});
  c.Type("\xEF\xBB\xBF" "settle\n"
         "fo\x1b[31mred\x07\n"
         "kestrane esn \"8A3F10C2\"\n"
         "kestrane esn 8A3F10C2\n"
         "reg set HKLM\\Software\\VYX\\NV_Item \"ESN\" dword 8A3F10C2\n"
         "expect reg HKLM\\Software\\Kestrane \"ESN\" sz \"8A3F10C2\"\n");
  c.CloseInput();
  EXPECT_EQ(c.Wait(), 2) << c.output();
  const std::string& out = c.output();
  EXPECT_NE(out.find("talvorin> settle\n"), std::string::npos) << out;
  EXPECT_NE(out.find("talvorin> fo\\x1b[31mred\\x07\n    ERROR line 2: unknown command \"fo\\x1b[31mred\\x07\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("talvorin> kestrane esn <secret "), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR line 4: kestrane esn: the ESN is written in double quotes, saw <secret "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR line 5: reg set: the dword is a number"), std::string::npos) << out;
  EXPECT_NE(out.find("1 of 1 expectation held"), std::string::npos) << out;
  for (const char* raw : {"\x1b", "\x07", "8A3F10C2", "\xEF\xBB\xBF"})
    EXPECT_EQ(out.find(raw), std::string::npos) << out;
}

// Driven by a program, the console ends as a run of the same lines would.
TEST_F(ConsoleTest, WithoutATerminalTheStatusIsARunsStatus) {
  struct Case {
    const char* lines;
    int status;
  };
  const Case cases[] = {
      {"settle\nboot\nexpect loaded\n", 0},
      {"boot\nexpect debug \"never printed\"\n", 1},
      {"boot\nboot\nexpect loaded\n", 1},  // the service is already loaded: the second cannot be done
      {"boot\nbogus\nexpect loaded\n", 2},
      {"bogus\nexpect debug \"never printed\"\n", 2},
  };
  for (const Case& k : cases) {
    Console c({"console", "--quiet"});
    c.Type(k.lines);
    c.CloseInput();
    EXPECT_EQ(c.Wait(), k.status) << k.lines << c.output();
  }
}

TEST_F(ConsoleTest, QuietStillAnswersHelpAndSaveSaysWhyItCannotWrite) {
  Console c({"console", "--quiet"});
  c.Type("help advance\nsave /nonexistent-talvorin-dir/x.scn\n");
  c.CloseInput();
  EXPECT_EQ(c.Wait(), 1) << c.output();
  EXPECT_NE(c.output().find("advance DURATION"), std::string::npos) << c.output();
  EXPECT_NE(c.output().find("ERROR line 2: cannot write /nonexistent-talvorin-dir/x.scn: No such file or directory\n"),
            std::string::npos)
      << c.output();
}

// A message's line N names the same line in the session and in its saved file played back.
TEST_F(ConsoleTest, ASavedSessionKeepsTheConsolesLineNumbers) {
  const std::string saved = Path("numbered.scn");
  Console c({"console"});
  c.Type("help boot\n"
         "\n"
         "bogus\n"
         "boot\n"
         "# the failure comes on line 6\n"
         "expect debug \"never printed\"\n"
         "save " +
         saved + "\n");
  ASSERT_TRUE(c.WaitFor("saved ")) << c.output();
  c.CloseInput();
  c.Wait();
  EXPECT_NE(c.output().find("FAILED line 6:"), std::string::npos) << c.output();

  std::ifstream file(saved);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "boot");
  EXPECT_EQ(lines[5], "expect debug \"never printed\"");
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_NE(all.find("# Play it with:  scripts/sim " + saved + "\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("talvorin-sim run"), std::string::npos) << all;
  std::string played;
  EXPECT_EQ(Play(saved, &played), 1) << played;
  EXPECT_NE(played.find("FAILED line 6:"), std::string::npos) << played;

  // What the save adds (the --seed line) moves the lines; each command then names its own.
  const std::string seeded = Path("seeded.scn");
  Console s({"console", "--seed", "4"});
  s.Type("boot\nsave " + seeded + "\n");
  ASSERT_TRUE(s.WaitFor("saved ")) << s.output();
  s.CloseInput();
  s.Wait();
  std::ifstream seeded_file(seeded);
  std::string first, second;
  std::getline(seeded_file, first);
  std::getline(seeded_file, second);
  EXPECT_EQ(first, "seed 4");
  EXPECT_EQ(second, "boot   # console line 1");
}

// However the session ends (quit, the end of input, a signal at the prompt), it ends the
// same way: the registry is saved into --state.
struct Ending {
  const char* name;
  int signal;         // 0: the session is ended by its input
  const char* input;  // what is typed then (nothing: the input closes)
};

void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class EndingTest : public ConsoleTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, KeepsTheSessionsRegistry) {
  const Ending& ending = GetParam();
  const std::string state = Path("state");
  {
    Console c({"console", "--state", state});
    c.Type(std::string("reg set ") + kRegKey + " \"Kept\" dword 7\n");
    ASSERT_TRUE(c.WaitFor("    ok\n")) << c.output();
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    if (ending.signal != 0) {
      c.Signal(ending.signal);
    } else if (*ending.input) {
      c.Type(ending.input);
    } else {
      c.CloseInput();
    }
    EXPECT_EQ(c.Wait(), 0) << c.output();
    if (ending.signal != 0) {
      EXPECT_NE(c.output().find(std::string("talvorin-sim: ") + ending.name + ": the session ends as at quit\n"),
                std::string::npos)
          << c.output();
    }
    EXPECT_NE(c.output().find("0 of 0 expectations held"), std::string::npos) << c.output();
  }
  Console again({"console", "--state", state});
  again.Type(std::string("expect reg ") + kRegKey + " \"Kept\" dword 7\n");
  again.CloseInput();
  EXPECT_EQ(again.Wait(), 0) << again.output();
  EXPECT_NE(again.output().find("1 of 1 expectation held"), std::string::npos) << again.output();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Values(Ending{"SIGINT", SIGINT, ""}, Ending{"SIGTERM", SIGTERM, ""},
                                           Ending{"SIGHUP", SIGHUP, ""}, Ending{"quit", 0, "quit\n"},
                                           Ending{"end_of_input", 0, ""}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, ASavedSessionPlaysBackToTheSameTrace) {
  const std::string saved = Path("explored.scn");
  Console c({"console"});
  c.Type(std::string("reg set ") + kRegKey + " \"InitDelay\" dword 2000\n" +
         "boot\n"
         "# the service's window, two seconds in\n"
         "advance 3s\n"
         "help advance\n"
         "expect loaded\n"
         "bogus\n"
         "expect debug \"never printed\"\n"
         "client open c1\n"
         "advance 1m\n"
         "save " +
         saved + "\n");
  ASSERT_TRUE(c.WaitFor("saved ")) << c.output();
  ASSERT_TRUE(c.WaitFor("    ok\n")) << c.output();
  c.Type("quit\n");
  ASSERT_EQ(c.Wait(), 2) << c.output();

  std::ifstream file(saved);
  std::stringstream text;
  text << file.rdbuf();
  // What the person typed, expectations included; not help, save or the malformed line.
  EXPECT_NE(text.str().find("\nexpect debug \"never printed\"\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\n# the service's window, two seconds in\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("help"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("bogus"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("\nsave "), std::string::npos) << text.str();

  std::string played;
  EXPECT_EQ(Play(saved, &played), 1) << played;
  EXPECT_NE(played.find("1 of 2 expectations held"), std::string::npos) << played;
  std::vector<std::string> session = TraceLines(c.output());
  ASSERT_GT(session.size(), 20u) << c.output();
  EXPECT_EQ(TraceLines(played), session);
}

TEST_F(ConsoleTest, SaveIsRefusedInARun) {
  const std::string script = Path("save.scn");
  std::ofstream(script) << "save elsewhere.scn\n";
  std::string played;
  EXPECT_EQ(Play(script, &played), 2) << played;
  EXPECT_NE(played.find("line 1: save: save keeps a console session as a scenario"), std::string::npos) << played;
}

// ---------------------------------------------------------------- through a terminal

const char kLeft[] = "\x1b[D";
const char kUp[] = "\x1b[A";
const char kHome[] = "\x01";  // Ctrl-A
const char kEnd[] = "\x04";   // Ctrl-D on an empty line

// Waits for the answer to the line just typed: ok, or the error that says what went wrong.
void ExpectOk(Console& c, const char* what) {
  int answer = c.WaitForAny({"    ok\r\n", "ERROR line", "FAILED line"});
  EXPECT_EQ(answer, 0) << what << ":\n" << c.output();
}

TEST_F(ConsoleTest, ATerminalEditsRecallsAndCompletesLines) {
  const std::string state = Path("state");
  {
    Console c({"console", "--state", state}, Console::Through::Terminal);
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    // Typed with a slip, mended with the arrow keys.
    c.Type(std::string("setle") + kLeft + kLeft + "t\r");
    ExpectOk(c, "settle mended with the left arrow");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    // The start of the line reached with Ctrl-A.
    c.Type(std::string("ettle") + kHome + "s\r");
    ExpectOk(c, "settle mended at the start of the line");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    // The last line again, with the up arrow.
    c.Type(std::string(kUp) + "\r");
    ExpectOk(c, "settle recalled");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    // A command's second word completed with Tab.
    c.Type(std::string("reg sh\t") + kRegKey + "\r");
    ASSERT_TRUE(c.WaitFor("\"Prefix\"=\"AP1\"")) << c.output();
    ExpectOk(c, "reg show completed");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    // After help, a command's words complete as they do at the start of a line.
    c.Type("help reg sh\t\r");
    EXPECT_TRUE(c.WaitFor("reg show KEY")) << c.output();
    ExpectOk(c, "help reg show completed");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    c.Type("bogus\r");
    EXPECT_TRUE(c.WaitFor("ERROR line 6: unknown command")) << c.output();
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    c.Type(kEnd);
    EXPECT_EQ(c.Wait(), 0) << c.output();
  }
  ASSERT_TRUE(std::filesystem::exists(state + "/console_history"));

  // The next session on the same state recalls the last one's lines.
  Console c({"console", "--state", state}, Console::Through::Terminal);
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type(std::string(kUp) + kUp + kUp + "\r");  // past bogus and help
  // The first line of this session: a look, which finds the handset still off.
  EXPECT_TRUE(c.WaitFor("the handset is off")) << c.output();
  ExpectOk(c, "reg show recalled from the last session");
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type("quit\r");
  EXPECT_EQ(c.Wait(), 0) << c.output();
}

// A secret typed is kept out of the history file, as a shell keeps a password out of its.
TEST_F(ConsoleTest, TheHistoryKeepsNoSecret) {
  const std::string state = Path("state");
  {
    Console c({"console", "--state", state}, Console::Through::Terminal);
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    c.Type("kestrane esn \"8A3F10C2\"\r");
    ExpectOk(c, "kestrane esn");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    c.Type("settle\r");
    ExpectOk(c, "settle");
    ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
    c.Type("quit\r");
    EXPECT_EQ(c.Wait(), 0) << c.output();
  }
  std::ifstream file(state + "/console_history");
  std::stringstream history;
  history << file.rdbuf();
  EXPECT_NE(history.str().find("settle"), std::string::npos) << history.str();
  EXPECT_EQ(history.str().find("8A3F10C2"), std::string::npos) << history.str();
}

TEST_F(ConsoleTest, ASignalAtATerminalPromptEndsTheSessionAtOnce) {
  const std::string state = Path("state");
  Console c({"console", "--state", state}, Console::Through::Terminal);
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type(std::string("reg set ") + kRegKey + " \"Kept\" dword 9\r");
  ExpectOk(c, "reg set");
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type("expect lo");  // half a line, left as it is
  ASSERT_TRUE(c.WaitFor("expect lo")) << c.output();
  c.Signal(SIGTERM);
  EXPECT_EQ(c.Wait(), 0) << c.output();
  EXPECT_NE(c.output().find("SIGTERM: the session ends as at quit"), std::string::npos) << c.output();

  Console again({"console", "--state", state});
  again.Type(std::string("expect reg ") + kRegKey + " \"Kept\" dword 9\n");
  again.CloseInput();
  EXPECT_EQ(again.Wait(), 0) << again.output();
}

// In real time the handset ticks on at the prompt: what it does then is drawn above the
// prompt at once, and the half-typed line below it is kept. (The service waits 1.5 s of
// the host's time before its window, long enough for the half line to be typed first.)
TEST_F(ConsoleTest, InRealTimeEventsAtThePromptAreDrawnAboveTheLineBeingTyped) {
  Console c({"console", "--realtime"}, Console::Through::Terminal);
  ASSERT_TRUE(c.WaitFor("real time")) << c.output();
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type(std::string("reg set ") + kRegKey + " \"InitDelay\" dword 1500\r");
  ExpectOk(c, "reg set");
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type("boot\r");
  ExpectOk(c, "boot");
  ASSERT_TRUE(c.WaitFor("talvorin> ")) << c.output();
  c.Type("reg sh");
  ASSERT_TRUE(c.WaitFor("reg sh")) << c.output();
  ASSERT_TRUE(c.WaitFor("window 0x1008 created")) << c.output();
  ASSERT_TRUE(c.WaitFor("talvorin> reg sh")) << "the line is drawn again below the event:\n" << c.output();
  c.Type(std::string("ow ") + kRegKey + "\r");
  EXPECT_TRUE(c.WaitFor("\"InitDelay\"=dword:000005dc")) << c.output();
  ExpectOk(c, "reg show typed around the event");
  c.Type("quit\r");
  EXPECT_EQ(c.Wait(), 0) << c.output();
}

}  // namespace
