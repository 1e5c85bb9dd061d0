/*
 * Turns scenario text into a checked Script and plays it on simulated devices, reporting results
 * and exit codes. LoadScript reads the file and hands its text to CheckScript, which fills two
 * parallel vectors: the raw lines and their compiled forms. Play walks both by the same index
 * through one Session, using RunLine for each command, and gathers the session's totals into a
 * PlayResult. PlayScript prints one such result; PlaySeeds repeats Play once per seed and tallies
 * failures and trace digests. CheckOutputs stands apart and tests the output paths before any
 * device is powered on.
 */
#include "runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <utility>

#include "kernel/kernel.h"

namespace scenario {

namespace {

constexpr size_t kMaxScriptLines = 100000;
constexpr size_t kMaxScriptBytes = 16u << 20;
constexpr size_t kMaxReportedErrors = 20;
constexpr size_t kMaxShownDigests = 8;

// A final newline ends the last line instead of starting an empty one, while empty lines in
// between are kept so that numbering stays true: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Only spaces and tabs count as blank. The blank test must come first in the return, since first
// is npos for a blank line and cannot be used as an index.
bool IsCommentOrBlank(const std::string& line, bool* blank) {
  size_t first = line.find_first_not_of(" \t");
  *blank = first == std::string::npos;
  return *blank || line[first] == '#';
}

}  // namespace

// Every exception an action throws ends here as a session error and a false result, which stops
// the loop in Play. The session is flushed only after an action that returns normally.
bool RunLine(Session& s, const CompiledLine& line) {
  s.BeginLine(line.number, line.echo);
  const std::string error = "ERROR line " + std::to_string(line.number) + ": ";
  try {
    line.action(s);
  } catch (const sim::DeadlockError& e) {
    s.Error(error + "every thread waits for ever:", e.what());
    return false;
  } catch (const sim::LivelockError& e) {
    s.Error(error + "a thread runs on without ever waiting:", e.what());
    return false;
  } catch (const std::exception& e) {
    // A CommandError, a SyntaxError only the device could find, or the platform's own.
    s.Error(error + RedactedMessage(line.text, e.what()));
    return false;
  }
  s.Flush();
  return true;
}

// Play reads compiled[i] for each line, so a script may be played only after this returns true.
// Too many lines returns early with compiled still empty.
bool CheckScript(std::string name, std::string_view text, const std::string& base_dir, Script* script,
                 std::ostream& err) {
  script->name = std::move(name);
  // An editor's byte-order mark is no part of the first command.
  script->lines = SplitLines(WithoutByteOrderMark(text));
  script->compiled.clear();
  if (script->lines.size() > kMaxScriptLines) {
    err << script->name << ": ERROR: more than " << kMaxScriptLines << " lines\n";
    return false;
  }
  ScriptContext context;
  context.base_dir = base_dir;
  size_t errors = 0;
  for (size_t i = 0; i < script->lines.size(); ++i) {
    int number = static_cast<int>(i + 1);
    try {
      script->compiled.push_back(CompileLine(number, script->lines[i], context));
    } catch (const std::exception& e) {
      // SyntaxError, or anything a handler met while reading the line: the line's fault.
      script->compiled.push_back(std::nullopt);
      // Counting goes on past the bound although printing stops: 25 malformed lines print 20
      // messages, then "5 more malformed lines".
      if (++errors <= kMaxReportedErrors)
        err << script->name << ": ERROR line " << number << ": "
            << EscapedLines(e.what()) << "\n";  // redacted by CompileLine
    }
  }
  if (errors > kMaxReportedErrors)
    err << script->name << ": ERROR: " << errors - kMaxReportedErrors << " more malformed lines\n";
  return errors == 0;
}

bool LoadScript(const std::string& path, Script* script, std::ostream& err) {
  auto refuse = [&](const std::string& why) {
    err << "talvorin-sim: " << path << ": " << why << "\n";
    return false;
  };
  // Takes the error number as an argument because close() may change errno; callers that close
  // first save it beforehand.
  auto cannot_read = [&](int error) {
    return refuse(std::string("cannot read the scenario: ") + std::strerror(error));
  };
  // A pipe or a terminal is read as it comes (run <(...) works); a directory never is.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot_read(errno);
  struct stat st = {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return cannot_read(error);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return refuse("a directory, not a scenario file");
  }
  std::string text;
  char buf[1 << 16];
  // Reads until end of file instead of relying on st_size, which says nothing useful for a pipe. A
  // read interrupted by a signal is simply tried again.
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return cannot_read(error);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Tested after each chunk, so an endless stream is cut off with at most one 64 KiB buffer
    // beyond the limit in memory.
    if (text.size() > kMaxScriptBytes) {
      close(fd);
      return refuse("larger than " + std::to_string(kMaxScriptBytes >> 20) + " MiB, too large for a scenario");
    }
  }
  close(fd);
  // A file of comments alone plays nothing: more likely the wrong file than a test.
  bool any_command = false;
  // The byte-order mark is dropped here as well, or a first line starting with '#' would be taken
  // for a command.
  for (const std::string& line : SplitLines(WithoutByteOrderMark(text))) {
    bool blank = false;
    if (!IsCommentOrBlank(line, &blank)) {
      any_command = true;
      break;
    }
  }
  if (!any_command)
    return refuse(text.empty() ? "empty; a scenario has one command a line"
                               : "no command in it, only blank lines and comments");
  size_t slash = path.rfind('/');
  // The directory part of the path: "a/b.txt" gives "a", "b.txt" gives ".", and "/b.txt" gives
  // "/", where the slash itself has to be kept.
  std::string base_dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  return CheckScript(path, text, base_dir, script, err);
}

bool CheckOutputs(const SessionOptions& options, std::ostream& err) {
  namespace fs = std::filesystem;
  if (!options.state_dir.empty()) {
    const std::string& dir = options.state_dir;
    auto refuse = [&](const std::string& why) {
      err << "talvorin-sim: --state " << dir << ": " << why << "\n";
      return false;
    };
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st) && !fs::is_directory(st)) return refuse("not a directory");
    // create_directories also returns false when it had nothing to create, so only a set ec counts
    // as failure.
    if (!fs::exists(st) && !fs::create_directories(dir, ec) && ec) return refuse("cannot be made: " + ec.message());
    // Modes do not tell it for every user (root writes anywhere but on a read-only mount): try.
    std::string probe = dir + "/.talvorin-probe-XXXXXX";
    // mkstemp replaces the X's in probe itself, so the unlink below removes the file really made.
    int fd = mkstemp(probe.data());
    if (fd < 0) return refuse(std::string("cannot write in it: ") + std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
  }
  if (!options.trace_json.empty()) {
    const std::string& file = options.trace_json;
    // Not truncated here: the run does that as it starts writing.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      err << "talvorin-sim: --trace " << file << ": cannot write the trace file: " << std::strerror(errno) << "\n";
      return false;
    }
    close(fd);
  }
  return true;
}

PlayResult Play(const Script& script, const SessionOptions& options, std::ostream& out) {
  PlayResult result;
  SessionOptions play = options;
  if (play.scenario.empty()) play.scenario = script.name;
  Session s(out, play);
  // completed starts true and turns false at the first command that cannot be done, so no later
  // line is run or narrated.
  for (size_t i = 0; i < script.lines.size() && result.completed; ++i) {
    if (script.compiled[i]) {
      result.completed = RunLine(s, *script.compiled[i]);
      continue;
    }
    // Comments are the script's own narrative: shown as written, between the commands.
    bool blank = false;
    if (IsCommentOrBlank(script.lines[i], &blank)) s.Narrate(blank ? "" : script.lines[i]);
  }
  if (!options.quiet && s.powered()) out << "end> the device powers off\n";
  s.PowerOff();  // counts the last device's choices and traces its shutdown
  result.held = s.held();
  result.failed = s.failed();
  result.summary = s.Summary();
  result.first_failure = s.first_failure();
  result.seed_summary = s.SeedSummary();
  result.trace_digest = s.trace_digest();
  return result;
}

int PlayScript(const Script& script, const SessionOptions& options, std::ostream& out) {
  const PlayResult result = Play(script, options, out);
  out << (options.quiet ? "" : "\n") << script.name << ": " << result.summary;
  if (!result.completed) out << "; stopped at an error";
  out << "\n" << result.seed_summary << "\n";
  out.flush();
  // ok() needs a completed play as well as no failed expectation, so a script stopped by an error
  // never exits with kExitHeld.
  return result.ok() ? kExitHeld : kExitFailed;
}

namespace {

std::string DigestText(uint64_t digest) {
  // Sixteen hex digits and the terminating zero. Padding keeps the width fixed: 255 becomes
  // 00000000000000ff.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return hex;
}

}  // namespace

// Needs first <= last: the loop ends only when seed equals last, and would otherwise count up
// through the wrap to zero.
int PlaySeeds(const Script& script, const SessionOptions& options, uint64_t first, uint64_t last,
              const std::string& replay, std::ostream& out) {
  SessionOptions quiet = options;
  quiet.quiet = true;
  quiet.state_dir.clear();   // a fresh temporary one for each seed
  quiet.trace_json.clear();  // one seed's trace is had by replaying it
  std::vector<uint64_t> failed;
  std::vector<std::pair<uint64_t, size_t>> digests;  // how many seeds gave each, in the order first seen
  for (uint64_t seed = first;; ++seed) {
    quiet.seed = seed;
    // Each play's own output is thrown away; only its PlayResult is used.
    std::ostringstream discard;
    const PlayResult r = Play(script, quiet, discard);
    auto seen = std::find_if(digests.begin(), digests.end(), [&](const auto& d) { return d.first == r.trace_digest; });
    if (seen == digests.end()) {
      digests.emplace_back(r.trace_digest, 1);
    } else {
      ++seen->second;
    }
    if (!r.ok()) {
      failed.push_back(seed);
      out << "seed " << seed << ": " << Escaped(r.first_failure) << " (trace digest " << DigestText(r.trace_digest) << ")\n"
          << std::flush;
    }
    if (seed == last) break;  // last may be the largest seed there is
  }
  // Both ends are included: seeds 5..8 are 8 - 5 + 1 = 4, so one failure prints "3 held, 1
  // failed".
  const uint64_t count = last - first + 1;
  out << "seeds " << first << ".." << last << ": " << count - failed.size() << " held, " << failed.size() << " failed";
  if (!failed.empty()) {
    out << " (";
    for (size_t i = 0; i < failed.size(); ++i) out << (i ? ", " : "") << failed[i];
    out << ")";
  }
  out << "\n" << digests.size() << " distinct trace digest" << (digests.size() == 1 ? "" : "s") << ":";
  // With 10 distinct digests, the first 8 seen are listed with their seed counts, followed by "and
  // 2 more".
  for (size_t i = 0; i < digests.size() && i < kMaxShownDigests; ++i)
    out << (i ? ", " : " ") << DigestText(digests[i].first) << " (" << digests[i].second << ")";
  if (digests.size() > kMaxShownDigests) out << ", and " << digests.size() - kMaxShownDigests << " more";
  out << "\n";
  if (!failed.empty()) out << "replay the first failure: " << replay << " " << failed.front() << "\n";
  out.flush();
  return failed.empty() ? kExitHeld : kExitFailed;
}

}  // namespace scenario
