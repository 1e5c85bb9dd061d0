// talvorin-crash: does a kill or a power cut at any moment lose an acknowledged report or
// corrupt the store's volume? The parent runs the child (child.h) again and again, on
// state directories that live for a few runs each (so that a crashed volume is booted,
// changed and crashed again), and ends each run one of two ways, in turn:
//  - kill: SIGKILL at a random change of the run: the child stops there and says so, and
//    the parent kills it (the host keeps every byte written). A kill aimed past the end
//    of a run (which then ends by itself) is aimed again, earlier, on the next run;
//  - cut: the power goes at a random write (cut_vfs.h: what was not synced is undone,
//    the last write kept, torn or dropped).
// After each it mounts the volume as the next boot would: the volume must pass
// PRAGMA integrity_check and hold exactly what the acknowledged reports made, the report
// in flight either made or not; the registry must load whole, with the service's
// registration, and it and the log file must hold the last acknowledged mark (child.h).
//
//   talvorin-crash [RUNS] [--seed S] [--ops N]
//   talvorin-crash child --state DIR --seed S --ops N --run R [--cut-at W --last keep|tear|drop]
//                        [--hold-at W]
//
// Every moment is drawn from the seed (printed), so that a run replays exactly. Exit 0
// when nothing was lost or corrupt.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "child.h"

namespace {

using namespace crash;
using Clock = std::chrono::steady_clock;

constexpr int kRunsPerVolume = 4;
constexpr int kAims = 3;  // a kill's tries at landing

struct Totals {
  int runs = 0, kills = 0, kills_aimed = 0, cuts = 0, lost = 0, corrupt = 0, failed = 0;
  uint64_t acknowledged = 0;
};

struct ChildRun {
  std::string output;
  int status = 0;
  bool killed = false;
  double seconds = 0;
  double ready_seconds = 0;  // when "ready" came
};

// Starts the child with args and reads what it says until it ends; with kill_at_hold,
// kills it once it says it holds (HoldAt).
ChildRun Run(const std::vector<std::string>& args, bool kill_at_hold) {
  ChildRun r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("talvorin-crash: pipe");
    std::exit(2);
  }
  std::vector<char*> argv;
  static std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  argv.push_back(self.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("talvorin-crash: fork");
    std::exit(2);
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.output.append(buffer, static_cast<size_t>(n));
    if (r.ready_seconds == 0 && r.output.find("ready\n") != std::string::npos)
      r.ready_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (kill_at_hold && !killed && (r.output.rfind("hold ", 0) == 0 || r.output.find("\nhold ") != std::string::npos)) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(fds[0]);
  ::waitpid(pid, &r.status, 0);
  // A child that ended by itself before its moment was not killed.
  r.killed = WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Checks one run's outcome against the expected store, then takes what was found as the
// next run's start. False on a loss or corruption (printed).
bool Check(const std::string& what, const std::string& dir, uint32_t run_number, const ChildRun& run,
           StoreState* expected, uint32_t* mark, Totals* t) {
  const ChildLog log = ParseLog(run.output);
  const bool ended_as_told = run.killed || log.cut || (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  if (!ended_as_told) {
    std::printf("FAILED %s: the child ended with status %d\n", what.c_str(), run.status);
    ++t->failed;
    return false;
  }
  StoreState made = *expected;
  for (const auto& [report, ok] : log.acknowledged) Apply(report, ok, &made);
  t->acknowledged += log.acknowledged.size();
  StoreState alternative = made;
  if (log.in_flight) Apply(*log.in_flight, true, &alternative);

  // The registry first: the volume's mount boots a device on it.
  const Marks marks = ReadMarks(dir);
  uint32_t required = *mark;
  if (!log.acknowledged.empty())
    required = std::max(required, run_number * kMarksPerRun + log.acknowledged.back().first.n);
  if (marks.lost || marks.registry < required || marks.log < required) {
    std::printf("LOST %s: %zu reports acknowledged, mark %u\n", what.c_str(), log.acknowledged.size(), required);
    if (marks.lost) std::printf("  the registry: %s\n", marks.why.c_str());
    if (!marks.lost && marks.registry < required) std::printf("  the registry's mark: %u\n", marks.registry);
    if (marks.log < required) std::printf("  the log's last mark: %u\n", marks.log);
    ++t->lost;
    return false;
  }
  *mark = required;
  const Observed seen = ReadVolume(dir);
  if (seen.corrupt) {
    std::printf("CORRUPT %s: %s\n", what.c_str(), seen.why.c_str());
    ++t->corrupt;
    return false;
  }
  if (seen.duplicates == 0 && (seen.state == made || seen.state == alternative)) {
    *expected = seen.state;
    return true;
  }
  std::printf("LOST %s: %zu reports acknowledged%s\n", what.c_str(), log.acknowledged.size(),
              log.in_flight ? ", one in flight" : "");
  for (const std::string& d : Differences(made, seen.state)) std::printf("  %s\n", d.c_str());
  if (seen.duplicates) std::printf("  %zu records of an id stored twice\n", seen.duplicates);
  ++t->lost;
  return false;
}

std::string MakeDir() {
  std::string base = (std::filesystem::temp_directory_path() / "talvorin-crash-XXXXXX").string();
  if (!::mkdtemp(base.data())) {
    std::perror("talvorin-crash: mkdtemp");
    std::exit(2);
  }
  return base;
}

int Usage() {
  std::fprintf(stderr,
               "usage: talvorin-crash [RUNS] [--seed S] [--ops N]\n"
               "       talvorin-crash child --state DIR --seed S --ops N --run R [--cut-at W --last keep|tear|drop]\n"
               "                            [--hold-at W]\n");
  return 2;
}

bool Number(const char* text, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtoull(text, &end, 0);
  return errno == 0 && end != text && *end == 0;
}

int ChildMain(int argc, char** argv) {
  ChildOptions o;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    uint64_t v = 0;
    if (key == "--state") {
      o.state_dir = argv[i + 1];
    } else if (key == "--last") {
      if (!ParseLastWrite(argv[i + 1], &o.last)) return Usage();
    } else if (!Number(argv[i + 1], &v)) {
      return Usage();
    } else if (key == "--seed") {
      o.seed = v;
    } else if (key == "--ops") {
      o.ops = static_cast<uint32_t>(v);
    } else if (key == "--cut-at") {
      o.cut_at = v;
    } else if (key == "--hold-at") {
      o.hold_at = v;
    } else if (key == "--run") {
      o.run = static_cast<uint32_t>(v);
    } else {
      return Usage();
    }
  }
  if (o.state_dir.empty()) return Usage();
  return RunChild(o);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "child") == 0) return ChildMain(argc, argv);
  uint64_t runs = 24, seed = 1, ops = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    uint64_t* target = a == "--seed" ? &seed : a == "--ops" ? &ops : nullptr;
    if (target) {
      if (i + 1 >= argc || !Number(argv[++i], target)) return Usage();
    } else if (!Number(argv[i], &runs)) {
      return Usage();
    }
  }
  std::printf("talvorin-crash: seed %s, %llu runs of %llu reports\n", Hex(seed).c_str(),
              static_cast<unsigned long long>(runs), static_cast<unsigned long long>(ops));
  std::fflush(stdout);
  std::mt19937_64 random(seed);
  Totals t;

  // A whole run first: how many changes one makes, the range the kills' and the cuts'
  // changes are drawn from.
  const std::string calibration = MakeDir();
  const std::vector<std::string> base = {"child", "--ops", std::to_string(ops)};
  auto args = [&](const std::string& dir, uint64_t run_seed, uint64_t run_number) {
    std::vector<std::string> a = base;
    a.insert(a.end(), {"--state", dir, "--seed", std::to_string(run_seed), "--run", std::to_string(run_number)});
    return a;
  };
  StoreState expected;
  uint32_t mark = 0;
  const ChildRun whole = Run(args(calibration, seed, 0), false);
  const ChildLog whole_log = ParseLog(whole.output);
  const bool whole_ok = whole_log.done && Check("the whole run", calibration, 0, whole, &expected, &mark, &t);
  std::filesystem::remove_all(calibration);
  if (!whole_ok) {
    std::printf("FAILED: a run without a crash did not hold\n");
    return 1;
  }
  const uint64_t writes = std::max<uint64_t>(whole_log.writes, 1);
  std::printf("a whole run: %.0f ms, %llu changes, ready after %.0f ms\n", whole.seconds * 1e3,
              static_cast<unsigned long long>(writes), whole.ready_seconds * 1e3);

  std::string dir;
  uint64_t child_runs = 0;  // the marks' thousands: each child's marks above the last one's
  for (uint64_t i = 0; i < runs; ++i) {
    if (i % kRunsPerVolume == 0 || dir.empty()) {
      if (!dir.empty()) std::filesystem::remove_all(dir);
      dir = MakeDir();
      expected.clear();
      mark = 0;
    }
    // Checks a child's run; on a loss the state is kept for a look and the next runs start afresh.
    auto checked = [&](const std::string& what, const ChildRun& r) {
      ++t.runs;
      if (Check(what, dir, static_cast<uint32_t>(child_runs), r, &expected, &mark, &t)) return true;
      std::printf("  replay the runs: talvorin-crash %llu --seed %s --ops %llu (state kept in %s)\n",
                  static_cast<unsigned long long>(i + 1), Hex(seed).c_str(), static_cast<unsigned long long>(ops),
                  dir.c_str());
      dir = MakeDir();
      expected.clear();
      mark = 0;
      return false;
    };
    if (i % 2 == 0) {
      // A kill aimed past the end of a run (which then ends by itself, and is checked as a
      // whole run) is aimed again within that run's length.
      uint64_t range = writes;
      for (int aim = 0; aim < kAims; ++aim) {
        const uint64_t run_seed = random();
        const uint64_t hold_at = 1 + random() % range;
        std::vector<std::string> a = args(dir, run_seed, ++child_runs);
        a.insert(a.end(), {"--hold-at", std::to_string(hold_at)});
        const std::string what = "run " + std::to_string(i + 1) + " (seed " + Hex(run_seed) + ", kill at change " +
                                 std::to_string(hold_at) + (aim ? ", aimed again)" : ")");
        const ChildRun r = Run(a, true);
        ++t.kills_aimed;
        if (r.killed) ++t.kills;
        const ChildLog log = ParseLog(r.output);
        if (!checked(what, r) || r.killed || !log.done || log.writes == 0) break;
        range = log.writes;
      }
    } else {
      const uint64_t run_seed = random();
      std::vector<std::string> a = args(dir, run_seed, ++child_runs);
      const uint64_t cut_at = 1 + random() % writes;
      const LastWrite last = static_cast<LastWrite>(random() % 3);
      a.insert(a.end(), {"--cut-at", std::to_string(cut_at), "--last", Name(last)});
      const std::string what = "run " + std::to_string(i + 1) + " (seed " + Hex(run_seed) + ", cut at change " +
                               std::to_string(cut_at) + ", last write " + Name(last) + ")";
      const ChildRun r = Run(a, false);
      if (ParseLog(r.output).cut) ++t.cuts;
      checked(what, r);
    }
    std::fflush(stdout);
  }
  if (!dir.empty()) std::filesystem::remove_all(dir);
  std::printf("talvorin-crash: %d runs: %d of %d kills landed, %d cuts; %llu acknowledged changes; %d lost, %d corrupt%s\n",
              t.runs, t.kills, t.kills_aimed, t.cuts, static_cast<unsigned long long>(t.acknowledged), t.lost,
              t.corrupt, t.failed ? (", " + std::to_string(t.failed) + " children failed").c_str() : "");
  // A kill that lands after the child ended tests nothing: most must land.
  const bool aimed = t.kills * 2 >= t.kills_aimed;
  if (!aimed) std::printf("FAILED: only %d of %d kills landed\n", t.kills, t.kills_aimed);
  return t.lost || t.corrupt || t.failed || !aimed ? 1 : 0;
}
