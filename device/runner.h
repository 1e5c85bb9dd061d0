// Playing a scenario file, and the interactive console.
//
// A script is checked whole before the device powers on: every malformed line is named
// at once (exit 2). Playing echoes each command with its line number, the trace lines it
// caused and its results; a failed expectation is reported and the play goes on, so one
// run shows every expectation that does not hold (exit 1); a command that cannot do what
// it says (a service that does not start) ends the play there (exit 1). Whatever is
// wrong with the invocation itself (a scenario that cannot be read or holds no command,
// a trace file that cannot be written, a state directory that cannot be used) is found
// before the device powers on too (exit 2).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "session.h"

namespace scenario {

enum ExitCode { kExitHeld = 0, kExitFailed = 1, kExitMalformed = 2, kExitInvocation = 2 };

struct Script {
  std::string name;                                   // for messages
  std::vector<std::string> lines;                     // as written
  std::vector<std::optional<CompiledLine>> compiled;  // one per line; none for blank and comment lines
};

// Checks every line. Writes "NAME: ERROR line N: why" to err for each malformed one (up
// to a bound) and returns false if there was any.
bool CheckScript(std::string name, std::string_view text, const std::string& base_dir, Script* script,
                 std::ostream& err);
// Reads and checks a scenario file. One that cannot be read (missing, a directory,
// refused) or holds no command, only blank lines and comments, is refused with a
// "talvorin-sim: PATH: why" line.
bool LoadScript(const std::string& path, Script* script, std::ostream& err);
// The trace file can be written and the state directory used (made when missing);
// otherwise a "talvorin-sim: ..." line naming the path and why. Before power-on.
bool CheckOutputs(const SessionOptions& options, std::ostream& err);

// Runs one line; false when the command could not do what it says (the message is printed).
bool RunLine(Session& s, const CompiledLine& line);

// How one play went.
struct PlayResult {
  size_t held = 0;
  size_t failed = 0;
  bool completed = true;      // false: a command could not be done and ended the play
  std::string summary;        // "3 of 4 expectations held; failed on line 8"
  std::string first_failure;  // the first FAILED or ERROR message; empty when all held
  std::string seed_summary;   // Session::SeedSummary()
  uint64_t trace_digest = 0;
  bool ok() const { return failed == 0 && completed; }
};
PlayResult Play(const Script& script, const SessionOptions& options, std::ostream& out);
// Play, then the summary and the seed's line; the exit status.
int PlayScript(const Script& script, const SessionOptions& options, std::ostream& out);

// The seeds first..last, inclusive, each played quietly on a new device with a new
// temporary state directory, one after another in this process: a line per failing
// seed, the summary, the distinct trace digests, and replay followed by the first
// failing seed as the command line that replays it. Exit 1 if any seed failed.
inline constexpr uint64_t kMaxSeeds = 100000;
int PlaySeeds(const Script& script, const SessionOptions& options, uint64_t first, uint64_t last,
              const std::string& replay, std::ostream& out);
int RunConsole(const SessionOptions& options, std::istream& in, std::ostream& out);

}  // namespace scenario
