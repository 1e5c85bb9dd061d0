// talvorin-sim: plays a scenario on a simulated handset, or gives a person its console.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "runner.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  talvorin-sim run FILE.scn [--seed N] [--trace FILE.jsonl] [--state DIR] [--quiet]\n"
    "                    [--areas LIST | --hide LIST]\n"
    "  talvorin-sim run FILE.scn --seeds A..B\n"
    "  talvorin-sim console [--seed N] [--trace FILE.jsonl] [--state DIR] [--quiet] [--realtime] [--web PORT]\n"
    "  talvorin-sim run --help | console --help\n";

// Printed by both RunHelp and ConsoleHelp, so an option that only one mode takes is marked (run)
// or (console). The options themselves are recognised in ParseOptions and limited by mode in main;
// a new one needs all three.
const char kOptionsHelp[] =
    "options:\n"
    "  --seed N            interleave the device's threads pseudo-randomly from seed N\n"
    "                      (wins over a seed line; default: first ready, first run); the end of\n"
    "                      a run says how many scheduling choices the seed decided and gives a\n"
    "                      digest of the trace, so that two seeds that interleave differently\n"
    "                      can be told apart\n"
    "  --seeds A..B        (run) play once per seed from A to B, each on a new device, quietly;\n"
    "                      name the seeds that fail and the command line that replays the first\n"
    "  --trace FILE.jsonl  also write the trace as JSON lines to FILE.jsonl: a first record of the\n"
    "                      run (scenario, seed), then one for each event, with the script line\n"
    "                      that was running (\"line\", 0 before the first command)\n"
    "  --state DIR         keep the device's registry and files in DIR (made when missing);\n"
    "                      default: a temporary folder removed at the end\n"
    "  --quiet             print only failures, errors and the summary\n"
    "  --realtime          (console) the handset's clock follows the host's\n"
    "  --web PORT          (console) serve the handset's screen, live, at http://127.0.0.1:PORT/\n"
    "                      (0: a free port, printed); its soft keys and body buttons press as\n"
    "                      press does, and the last trace lines show beneath it\n";

void RunHelp() {
  std::cout << "talvorin-sim run FILE.scn [options]\n"
               "\n"
               "Plays a scenario on a new simulated handset in virtual time: each command is printed\n"
               "with its line number, then the trace lines it caused, stamped with the device's time,\n"
               "and its results; at the end, how many expectations held.\n"
               "Each check answers ok or FAILED line N: ...; a command that cannot be carried out,\n"
               "ERROR line N: ... .\n"
               "Exit status: 0 when every expectation held, 1 when one failed or a command could not\n"
               "be carried out (its line is named), 2 when the script is malformed (checked whole\n"
               "before the device powers on; every malformed line is named) or the invocation cannot\n"
               "be carried out: a scenario missing, unreadable, a directory or with no command in it\n"
               "(comments and blank lines only), a --trace file that cannot be written, a --state\n"
               "that is not a directory or cannot be made or written in; all checked before power-on.\n"
               "With --seeds, 1 when any seed failed (--seed, --trace and --state go with one seed).\n"
               "\n"
            << kOptionsHelp << scenario::kTraceAreaOptionsHelp
            << "\n"
               "A scenario is one command a line; # starts a comment; numbers are decimal or 0x hex;\n"
               "durations carry a unit (ms, s, m, h, d); \"text\" is taken literally, backslashes\n"
               "included, and a double quote inside is written twice. The commands:\n"
            << scenario::CommandHelp();
}

void ConsoleHelp() {
  std::cout << "talvorin-sim console [options]\n"
               "\n"
               "The commands of a scenario, typed one at a time at a prompt, on a handset in virtual\n"
               "time (advance runs the time it names at once, printing what happens); --realtime lets\n"
               "its clock follow the host's. Each line is answered with ok, FAILED line N: ... or\n"
               "ERROR line N: ..., and the console goes on. help lists the commands by group; save\n"
               "FILE.scn keeps the session as a scenario; quit, the end of input or a signal (SIGINT,\n"
               "SIGTERM, SIGHUP) leaves, saving the registry and files when --state names a folder.\n"
               "Exit status at a terminal: 0 when every expectation held, 1 otherwise. Driven through a\n"
               "pipe, a run's: 0 when every line held, 1 when an expectation failed or a command could\n"
               "not be done, 2 when a line was malformed. 2 for an invocation error.\n"
               "\n"
            << kOptionsHelp << scenario::kTraceAreaOptionsHelp << "\nThe commands:\n"
            << scenario::CommandHelp();
}

// Both ends are included: 3..3 is one seed.
struct SeedRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// A..B, A no greater than B, at most kMaxSeeds of them.
bool ParseSeedRange(const std::string& text, SeedRange* range) {
  // Splits at the first "..": "3..7" gives "3" and "7". The range may be half written when this
  // returns false, so it counts only on true.
  size_t dots = text.find("..");
  if (dots == std::string::npos) return false;
  if (!scenario::ParseNumber(text.substr(0, dots), UINT64_MAX, &range->first) ||
      !scenario::ParseNumber(text.substr(dots + 2), UINT64_MAX, &range->last))
    return false;
  // The order is tested first so that the subtraction cannot wrap. The difference is one less than
  // the number of seeds, hence "less than" and not "at most"; adding 1 instead would wrap to 0 for
  // 0..UINT64_MAX.
  return range->first <= range->last && range->last - range->first < scenario::kMaxSeeds;
}

// A word as a shell reads it back: quoted when it holds anything but the plain characters.
std::string ShellWord(const std::string& word) {
  static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+=:,@%";
  // An empty word falls through and becomes '', since printed bare it would vanish from the
  // command line.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// --areas LIST / --hide LIST: 0 when args[*i] is neither, 1 taken, -1 wrong (said on stderr).
int TraceAreaOption(const std::vector<std::string>& args, size_t* i, scenario::SessionOptions* options) {
  std::string why;
  const int taken = scenario::ParseTraceAreaOption(args, i, &options->areas, &why);
  if (taken < 0) std::cerr << "talvorin-sim: " << why << "\n";
  return taken;
}

bool ParseOptions(const std::vector<std::string>& args, size_t from, scenario::SessionOptions* options,
                  std::optional<SeedRange>* seeds, std::vector<std::string>* rest) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        std::cerr << "talvorin-sim: " << a << " needs " << what << "\n";
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "--seed") {
      const std::string* v = value("a number");
      uint64_t seed = 0;
      if (!v || !scenario::ParseNumber(*v, UINT64_MAX, &seed)) {
        if (v) std::cerr << "talvorin-sim: --seed takes a number, saw " << *v << "\n";
        return false;
      }
      options->seed = seed;
    } else if (a == "--seeds") {
      const std::string* v = value("a range of seeds, A..B");
      SeedRange range;
      if (!v || !ParseSeedRange(*v, &range)) {
        if (v)
          std::cerr << "talvorin-sim: --seeds takes A..B, A no greater than B, at most " << scenario::kMaxSeeds
                    << " seeds; saw " << *v << "\n";
        return false;
      }
      *seeds = range;
    } else if (a == "--trace") {
      const std::string* v = value("a file name");
      if (!v) return false;
      options->trace_json = *v;
    } else if (a == "--state") {
      const std::string* v = value("a folder");
      if (!v) return false;
      options->state_dir = *v;
    } else if (a == "--web") {
      const std::string* v = value("a port");
      uint64_t port = 0;
      if (!v || !scenario::ParseNumber(*v, 65535, &port)) {
        if (v) std::cerr << "talvorin-sim: --web takes a port, 0 to 65535 (0: a free one), saw " << *v << "\n";
        return false;
      }
      options->web_port = static_cast<int>(port);
    } else if (int taken = TraceAreaOption(args, &i, options); taken != 0) {
      if (taken < 0) return false;
    } else if (a == "--quiet") {
      options->quiet = true;
    } else if (a == "--realtime") {
      options->clock = sim::ClockMode::RealTime;
    } else if (a.size() > 1 && a[0] == '-') {
      std::cerr << "talvorin-sim: unknown option " << a << "\n";
      return false;
    } else {
      rest->push_back(a);
    }
  }
  return true;
}

// The registry saved in --state, checked before the boot: one that cannot be loaded is
// the invocation's fault, never a fresh empty registry.
bool CheckSavedRegistry(const scenario::SessionOptions& options) {
  std::string error;
  if (options.state_dir.empty() || sim::Registry::CheckSaved(options.state_dir, &error)) return true;
  std::cerr << "talvorin-sim: --state " << options.state_dir << ": cannot load the saved registry: " << error << "\n";
  return false;
}

// Looks at every word after the mode, before ParseOptions runs, so help is given even when other
// options are malformed.
bool WantsHelp(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--help" || args[i] == "-h") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return args.empty() ? scenario::kExitInvocation : 0;
  }
  const std::string& mode = args[0];
  if (mode != "run" && mode != "console") {
    std::cerr << "talvorin-sim: unknown command " << mode << "\n" << kUsage;
    return scenario::kExitInvocation;
  }
  if (WantsHelp(args)) {
    mode == "run" ? RunHelp() : ConsoleHelp();
    return 0;
  }

  scenario::SessionOptions options;
#ifdef TALVORIN_SERVICE_MODULE
  options.service_module = TALVORIN_SERVICE_MODULE;
#endif
#ifdef TALVORIN_KESTRANE_MODULE
  options.kestrane_module = TALVORIN_KESTRANE_MODULE;
#endif
  std::vector<std::string> rest;
  std::optional<SeedRange> seeds;
  if (!ParseOptions(args, 1, &options, &seeds, &rest)) return scenario::kExitInvocation;

  if (mode == "console") {
    if (!rest.empty()) {
      std::cerr << "talvorin-sim: console takes no file (saw " << rest[0] << ")\n";
      return scenario::kExitInvocation;
    }
    if (seeds) {
      std::cerr << "talvorin-sim: --seeds is for run; the console plays one seed (--seed N)\n";
      return scenario::kExitInvocation;
    }
    if (!scenario::CheckOutputs(options, std::cerr)) return scenario::kExitInvocation;
    if (!CheckSavedRegistry(options)) return scenario::kExitInvocation;
    try {
      return scenario::RunConsole(options, std::cin, std::cout);
    } catch (const std::exception& e) {
      std::cerr << "talvorin-sim: " << e.what() << "\n";
      return scenario::kExitFailed;
    }
  }

  if (options.web_port >= 0) {
    std::cerr << "talvorin-sim: --web is for the console; a run writes pictures with screen --html or --png\n";
    return scenario::kExitInvocation;
  }
  if (options.clock == sim::ClockMode::RealTime) {
    std::cerr << "talvorin-sim: --realtime is for the console; a run plays in virtual time\n";
    return scenario::kExitInvocation;
  }
  if (rest.size() != 1) {
    std::cerr << "talvorin-sim: run takes one scenario file\n" << kUsage;
    return scenario::kExitInvocation;
  }
  if (seeds) {
    // Each seed plays on a fresh device and state; one seed's trace or state is had by replaying it.
    const char* alone = options.seed                  ? "--seed"
                        : !options.trace_json.empty() ? "--trace"
                        : !options.state_dir.empty()  ? "--state"
                                                      : nullptr;
    if (alone) {
      std::cerr << "talvorin-sim: --seeds plays each seed on a fresh device and state; " << alone
                << " goes with one seed (--seed N)\n";
      return scenario::kExitInvocation;
    }
  }
  scenario::Script script;
  if (!scenario::LoadScript(rest[0], &script, std::cerr)) return scenario::kExitInvocation;
  if (!scenario::CheckOutputs(options, std::cerr)) return scenario::kExitInvocation;
  if (!CheckSavedRegistry(options)) return scenario::kExitInvocation;
  try {
    if (seeds) {
      const std::string replay = ShellWord(argv[0]) + " run " + ShellWord(rest[0]) + " --seed";
      return scenario::PlaySeeds(script, options, seeds->first, seeds->last, replay, std::cout);
    }
    return scenario::PlayScript(script, options, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "talvorin-sim: " << e.what() << "\n";
    return scenario::kExitFailed;
  }
}
