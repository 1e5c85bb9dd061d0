// The device program as a person or a script invokes it: the exit status and message of
// every invocation error (found before power-on), --quiet, the seed's closing line,
// --seeds finding the interleavings under which a scenario fails, and the JSON trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Run hands it on so that the child has the same
// environment as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = TALVORIN_SIM_PROGRAM;
const std::string kTests = TALVORIN_SCENARIO_TESTS;  // this folder, with its scenarios

// What one finished run of the program left behind. Run returns it with its defaults when the
// program could not be started.
struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;
  std::string err;
};

// Read as binary, so the bytes come back as written. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A closing newline adds no empty line: "a\nb\n" gives two. The tests that count lines or take the
// last one depend on that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at blanks and knows nothing of quotes; it turns the printed replay command back into
// arguments.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Here the program runs as a process of its own, so what is checked is its exit status, its two
// output streams and the files it leaves.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        ::testing::TempDir() + "/scenario_program_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
        "_" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // WhatTheModesForbidExits2 takes these rights away, and a folder that may not be written in
    // cannot be emptied. In the other tests neither name exists; the error code takes that up
    // instead of an exception.
    for (const char* name : {"/locked.scn", "/locked"}) fs::permissions(dir_ + name, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  // Runs argv (argv[0] the program, or a wrapper of it) with its input from /dev/null and
  // its output into files, so that neither side can block on a full pipe.
  Outcome Run(const std::vector<std::string>& argv) {
    // Both files are cut to nothing at each start, so an Outcome holds the output of its own run
    // only.
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // posix_spawnp wants char* without const. The pointers lead into argv, which outlives the
    // call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument list has no length; it ends at the null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    Outcome o;
    // Returns the error number itself and does not report through errno, which is why strerror is
    // given spawned below.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // Released before the result is looked at, so that the failing path frees it as well.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
      return o;
    }
    int wstatus = 0;
    // A signal can interrupt the wait while the child still runs, so only EINTR is tried again.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit status; status then stays -1 and matches none the
    // tests expect.
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    // Read only after the wait, when the program has written all it will.
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
  }
  // Takes the arguments by value because it puts the program's path in front of them.
  Outcome Sim(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return Run(args);
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a program is started on it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

// ---------------------------------------------------------------- invocation errors

struct InvocationError {
  const char* what;
  std::vector<std::string> args;  // $D is the test's folder
  const char* says;               // on stderr, after "talvorin-sim: " and the path
};

TEST_F(Program, EveryInvocationErrorExits2BeforePowerOnNamingThePathAndWhy) {
  // A scenario that is good in itself, so in the cases that use it the exit status 2 comes from
  // the options alone.
  const std::string script = Write("held.scn", "reg set HKLM\\Services\\Talvorin \"Keep\" dword 1\n");
  Write("empty.scn", "");
  Write("comments.scn", "# a comment\n\n   # and another\n");
  Write("afile", "not a folder\n");
  // A folder with a scenario's name, used both as the scenario and as the trace file.
  fs::create_directories(dir_ + "/folder.scn");
  const InvocationError cases[] = {
      {"a missing scenario", {"run", "$D/missing.scn"}, "$D/missing.scn: cannot read the scenario: No such file"},
      {"an empty scenario", {"run", "$D/empty.scn"}, "$D/empty.scn: empty"},
      {"comments only", {"run", "$D/comments.scn"}, "$D/comments.scn: no command in it, only blank lines and comments"},
      {"a directory", {"run", "$D/folder.scn"}, "$D/folder.scn: a directory, not a scenario file"},
      {"a trace that is a directory",
       {"run", script, "--trace", "$D/folder.scn"},
       "--trace $D/folder.scn: cannot write the trace file: Is a directory"},
      {"a trace in no folder",
       {"run", script, "--trace", "$D/none/t.jsonl"},
       "--trace $D/none/t.jsonl: cannot write the trace file: No such file or directory"},
      {"a state that is a file", {"run", script, "--state", "$D/afile"}, "--state $D/afile: not a directory"},
      {"a state that cannot be made",
       {"run", script, "--state", "$D/afile/state"},
       "--state $D/afile/state: cannot be made: Not a directory"},
      {"the console's state a file", {"console", "--state", "$D/afile"}, "--state $D/afile: not a directory"},
      {"the console's trace a directory",
       {"console", "--trace", "$D/folder.scn"},
       "--trace $D/folder.scn: cannot write the trace file: Is a directory"},
      {"seeds with a trace",
       {"run", script, "--seeds", "1..3", "--trace", "$D/t.jsonl"},
       "--seeds plays each seed on a fresh device and state; --trace goes with one seed"},
      {"seeds backwards", {"run", script, "--seeds", "5..1"}, "--seeds takes A..B, A no greater than B"},
  };
  for (const InvocationError& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    // Copied, then $D is replaced by the folder. The dollar is escaped because in a regular
    // expression it would mean the end of the text.
    for (std::string a : c.args) args.push_back(std::regex_replace(a, std::regex("\\$D"), dir_));
    const Outcome o = Sim(args);
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    // The expected text may be only the start of the message, as with "No such file", so it is
    // searched for and not compared whole.
    EXPECT_NE(o.err.find("talvorin-sim: " + std::regex_replace(c.says, std::regex("\\$D"), dir_)), std::string::npos)
        << o.err;
    EXPECT_EQ(o.out, "");  // nothing powered on, nothing played
  }
  // The case with --seeds and --trace names this file in a folder that can be written in, so its
  // absence shows the refusal came before it was opened.
  EXPECT_FALSE(fs::exists(dir_ + "/t.jsonl"));
}

// What the modes forbid. Root reads and writes whatever they say; without the
// capabilities that let it, it cannot.
TEST_F(Program, WhatTheModesForbidExits2) {
  const std::string script = Write("held.scn", "settle\n");
  const std::string locked = Write("locked.scn", "settle\n");
  const std::string folder = dir_ + "/locked";
  fs::create_directories(folder);
  fs::permissions(locked, fs::perms::none);
  // The folder can be listed and entered but not written in, so creating a file there is what
  // fails.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<std::string> wrapper;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root, and no setpriv to drop its rights";
    // setpriv takes the two capabilities out of the bounding set and then starts the program in
    // its place. Even as root the program cannot get them back, so the modes apply to it.
    wrapper = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  }
  const InvocationError cases[] = {
      {"an unreadable scenario", {"run", locked}, ": cannot read the scenario: Permission denied"},
      {"a state not written in", {"run", script, "--state", folder}, ": cannot write in it: Permission denied"},
      {"a trace in a folder not written in",
       {"run", script, "--trace", folder + "/t.jsonl"},
       ": cannot write the trace file: Permission denied"},
  };
  for (const InvocationError& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = wrapper;
    // Sim would put the program first, but here the wrapper has to lead. For an ordinary user the
    // wrapper is empty and the program is argv[0].
    argv.push_back(kProgram);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome o = Run(argv);
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // The message must begin with the program's name, which also rules out a complaint from
    // setpriv itself.
    EXPECT_EQ(o.err.rfind("talvorin-sim: ", 0), 0u) << o.err;
  }
}

// ---------------------------------------------------------------- what a run prints

TEST_F(Program, QuietShowsOnlyTheFailuresAndTheSummary) {
  const std::string failed = kTests + "/failed_expectation.scn", error = kTests + "/command_error.scn";
  const Outcome f = Sim({"run", failed, "--quiet"});
  EXPECT_EQ(f.status, 1);
  std::vector<std::string> lines = Lines(f.out);
  // Fatal, since the lines are indexed below. Three are due: the failure, the summary and the
  // closing line about the seed.
  ASSERT_EQ(lines.size(), 3u) << f.out;
  EXPECT_EQ(lines[0].rfind("FAILED line 3: expected HKLM\\Services\\Talvorin \"Keep\" REG_DWORD", 0), 0u) << f.out;
  EXPECT_EQ(lines[1], failed + ": 1 of 2 expectations held; failed on line 3");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("no seed: first ready, first run; trace digest [0-9a-f]{16}")))
      << lines[2];
  EXPECT_EQ(f.err, "");

  const Outcome e = Sim({"run", error, "--quiet"});
  EXPECT_EQ(e.status, 1);
  lines = Lines(e.out);
  ASSERT_EQ(lines.size(), 3u) << e.out;
  EXPECT_EQ(lines[0], "ERROR line 3: service Talvorin is not loaded");
  // The command that failed is no expectation, so the count is 0 of 0, yet the exit status is 1.
  EXPECT_EQ(lines[1], error + ": 0 of 0 expectations held; stopped at an error");
}

// The closing line says what the seed decided and sums up the trace: the same for the
// same seed, different for seeds that interleave differently.
TEST_F(Program, TheSeedLineCountsTheChoicesAndDigestsTheTrace) {
  const std::string script = kTests + "/notice_in_flight.scn";
  // The groups are the seed, the number of choices and the digest. The matches point into line4
  // and line5, so those must be named strings that live on.
  const std::regex seeded("seed ([0-9]+): ([0-9]+) scheduling choices; trace digest ([0-9a-f]{16})");
  auto last_line = [](const Outcome& o) { return Lines(o.out).empty() ? "" : Lines(o.out).back(); };
  std::smatch m4, again, m5;
  const std::string line4 = last_line(Sim({"run", script, "--seed", "4"}));
  const std::string line4_again = last_line(Sim({"run", script, "--seed", "4"}));
  const std::string line5 = last_line(Sim({"run", script, "--seed", "5"}));
  ASSERT_TRUE(std::regex_match(line4, m4, seeded)) << line4;
  ASSERT_TRUE(std::regex_match(line5, m5, seeded)) << line5;
  EXPECT_EQ(line4, line4_again);
  EXPECT_EQ(m4[1], "4");
  // With no choices made, the seed would have decided nothing and the digests below could not
  // differ because of it.
  EXPECT_NE(m4[2].str(), "0");
  EXPECT_NE(m4[3], m5[3]);

  const std::string unseeded = last_line(Sim({"run", script}));
  EXPECT_TRUE(std::regex_match(unseeded, std::regex("no seed: first ready, first run; trace digest [0-9a-f]{16}")))
      << unseeded;
}

// The scenario holds first ready, first run, and fails when a seed lets the client's
// call in before the radio's notice; --seeds finds such seeds, and its replay line
// fails the same way, with the same trace.
TEST_F(Program, SeedsFindTheInterleavingsThatFailAndHowToReplayTheFirst) {
  const std::string script = kTests + "/notice_in_flight.scn";
  EXPECT_EQ(Sim({"run", script, "--quiet"}).status, 0);

  const Outcome o = Sim({"run", script, "--seeds", "1..20"});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  std::smatch summary, replay, first;
  ASSERT_TRUE(std::regex_search(o.out, summary, std::regex("\nseeds 1\\.\\.20: ([0-9]+) held, ([0-9]+) failed \\(")))
      << o.out;
  // Neither number may be 0: among the twenty seeds some must hold and some must fail, or the
  // scenario would not depend on the order of threads.
  EXPECT_NE(summary[1], "0");
  EXPECT_NE(summary[2], "0");
  EXPECT_TRUE(std::regex_search(o.out, std::regex("\n[0-9]+ distinct trace digests: [0-9a-f]{16} \\([0-9]+\\)")))
      << o.out;
  ASSERT_TRUE(std::regex_search(o.out, replay, std::regex("replay the first failure: (.*)\n"))) << o.out;
  ASSERT_TRUE(std::regex_search(o.out, first,
                                std::regex("^seed ([0-9]+): FAILED line 13: expected ioctl c1 TRUE out=02000000, saw "
                                           "TRUE error=0 out=00000000 \\(trace digest ([0-9a-f]{16})\\)\n")))
      << o.out;
  const std::vector<std::string> command = Words(replay[1]);
  // The printed command must name the first failing seed and be complete in itself, since it is
  // run below exactly as printed.
  EXPECT_EQ(command, (std::vector<std::string>{kProgram, "run", script, "--seed", first[1]}));

  const Outcome again = Run(command);
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("FAILED line 13: expected ioctl c1 TRUE out=02000000"), std::string::npos) << again.out;
  // Played among the others in one process or alone, the seed gives the same trace.
  EXPECT_NE(again.out.find("; trace digest " + first[2].str() + "\n"), std::string::npos) << again.out;
}

// ---------------------------------------------------------------- the JSON trace

TEST_F(Program, TheTraceFileOpensWithTheRunAndGivesEachEventItsLine) {
  const std::string script = Write("lines.scn",
                                   "# line 3 powers the device on\n"
                                   "device pocketpc\n"
                                   "reg set HKLM\\Services\\Talvorin \"Keep\" dword 1\n"
                                   "advance 1s\n"
                                   "reg set HKLM\\Services\\Talvorin \"Keep\" dword 2\n"
                                   "expect reg HKLM\\Services\\Talvorin \"Keep\" dword 3\n");
  const std::string trace = dir_ + "/t.jsonl";
  EXPECT_EQ(Sim({"run", script, "--seed", "7", "--trace", trace}).status, 1);
  const std::vector<std::string> lines = Lines(ReadAll(trace));
  ASSERT_GE(lines.size(), 4u);
  // The record gives the scenario's path as it was passed, and the seed as a number; a run without
  // a seed has null there.
  EXPECT_EQ(lines[0],
            "{\"record\":\"run\",\"format\":1,\"program\":\"talvorin-sim\",\"mode\":\"run\",\"clock\":\"virtual\","
            "\"scenario\":\"" +
                script + "\",\"seed\":7}");
  const std::regex event(
      "\\{\"t\":[0-9]+,\"seq\":[0-9]+,\"line\":([0-9]+),\"area\":\"([a-z]+)\",\"event\":\"([a-z.]+)\".*\\}");
  std::vector<std::string> seen;  // "line area event" of the ones that matter here
  // Starts at 1 because the run record is no event and would not match the pattern.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, event)) << lines[i];
    // Other events must fit the pattern too, but are left out of the list, so new ones do not
    // upset the comparison.
    if (m[3] == "boot" || m[3] == "value.set" || m[3] == "shutdown")
      seen.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3 device boot", "3 registry value.set", "5 registry value.set",
                                            "6 device shutdown"}));
}

// --hide and --areas choose the printed trace lines: the README's first command, with the
// kernel's threads and events a flag away; the digest is the whole trace's either way.
TEST_F(Program, TheTraceAreasChooseThePrintedLinesAndTheDigestStaysWhole) {
  const std::string script = kTests + "/../../scenarios/failed_sms.scn";
  const Outcome all = Sim({"run", script});
  const Outcome hidden = Sim({"run", script, "--hide", "kernel"});
  const Outcome only = Sim({"run", script, "--areas", "shell,radio,database"});
  ASSERT_EQ(all.status, 0) << all.out << all.err;
  ASSERT_EQ(hidden.status, 0) << hidden.out << hidden.err;
  ASSERT_EQ(only.status, 0) << only.out << only.err;
  EXPECT_NE(all.out.find("] kernel "), std::string::npos);
  EXPECT_EQ(hidden.out.find("] kernel "), std::string::npos) << hidden.out;
  EXPECT_NE(hidden.out.find("] host       service Talvorin started as AP10:"), std::string::npos) << hidden.out;
  EXPECT_EQ(only.out.find("] host "), std::string::npos) << only.out;
  EXPECT_NE(only.out.find("] shell      bubble 580800 added"), std::string::npos) << only.out;
  EXPECT_EQ(Lines(hidden.out).back(), Lines(all.out).back());
  EXPECT_EQ(Lines(only.out).back(), Lines(all.out).back());

  const Outcome wrong = Sim({"run", script, "--hide", "kernal"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("talvorin-sim: --hide: no trace area \"kernal\""), std::string::npos) << wrong.err;
  EXPECT_EQ(Sim({"run", script, "--areas"}).status, 2);
}

}  // namespace
