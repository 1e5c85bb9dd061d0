// Playing a scenario file, and the interactive console.
//
// A script is checked whole before the device powers on: every malformed line is named
// at once (exit 2). Playing echoes each command with its line number, the trace lines it
// caused and its results; a failed expectation is reported and the play goes on, so one
// run shows every expectation that does not hold (exit 1); a command that cannot do what
// it says (a service that does not start) ends the play there (exit 1).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "session.h"

namespace scenario {

enum ExitCode { kExitHeld = 0, kExitFailed = 1, kExitMalformed = 2 };

struct Script {
  std::string name;                                   // for messages
  std::vector<std::string> lines;                     // as written
  std::vector<std::optional<CompiledLine>> compiled;  // one per line; none for blank and comment lines
};

// Checks every line. Writes "NAME line N: why" to err for each malformed one (up to a
// bound) and returns false if there was any.
bool CheckScript(std::string name, std::string_view text, const std::string& base_dir, Script* script,
                 std::ostream& err);
bool LoadScript(const std::string& path, Script* script, std::ostream& err);

// Runs one line; false when the command could not do what it says (the message is printed).
bool RunLine(Session& s, const CompiledLine& line);

int PlayScript(const Script& script, const SessionOptions& options, std::ostream& out);
int RunConsole(const SessionOptions& options, std::istream& in, std::ostream& out);

}  // namespace scenario
