// talvorin-sim: plays a scenario on a simulated handset, or gives a person its console.
#include <malloc.h>
#include <sys/personality.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "runner.h"

namespace {

constexpr char kReexecGuard[] = "TALVORIN_SIM_FIXED_ADDRESSES";

// The service logs real addresses (open handles are its contexts' addresses, buffers are
// printed with 0x%x), yet the trace of a run must be the same byte for byte each time.
// So the program runs itself once more with address-space randomisation off, the module
// and every thread stack then landing where they landed last time; and with one malloc
// arena, so heap addresses do not depend on which host thread touched malloc first.
void RunWithFixedAddresses(char** argv) {
  if (std::getenv(kReexecGuard)) return;  // this is the second run, or the first gave up
  setenv(kReexecGuard, "1", 1);
  setenv("MALLOC_ARENA_MAX", "1", 1);
  int persona = personality(0xffffffff);
  if (persona != -1 && personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) != -1) {
    execv("/proc/self/exe", argv);
  }
  std::fprintf(stderr,
               "talvorin-sim: cannot turn address randomisation off (%s); addresses in the log may differ between "
               "runs\n",
               std::strerror(errno));
  mallopt(M_ARENA_MAX, 1);
}

const char kUsage[] =
    "usage:\n"
    "  talvorin-sim run FILE.scn [--seed N] [--trace FILE.jsonl] [--state DIR] [--quiet]\n"
    "  talvorin-sim console [--seed N] [--trace FILE.jsonl] [--state DIR] [--quiet] [--realtime]\n"
    "  talvorin-sim run --help | console --help\n";

const char kOptionsHelp[] =
    "options:\n"
    "  --seed N            interleave the device's threads pseudo-randomly from seed N\n"
    "                      (wins over a seed line; default: first ready, first run)\n"
    "  --trace FILE.jsonl  also write the trace as JSON lines to FILE.jsonl\n"
    "  --state DIR         keep the device's registry and files in DIR (made when missing);\n"
    "                      default: a temporary folder removed at the end\n"
    "  --quiet             print only failures, errors and the summary\n"
    "  --realtime          (console) the handset's clock follows the host's\n";

void RunHelp() {
  std::cout << "talvorin-sim run FILE.scn [options]\n"
               "\n"
               "Plays a scenario on a new simulated handset in virtual time: each command is printed\n"
               "with its line number, then the trace lines it caused, stamped with the device's time,\n"
               "and its results; at the end, how many expectations held.\n"
               "Exit status: 0 when every expectation held, 1 when one failed or a command could not\n"
               "be carried out (its line is named), 2 when the script is malformed (checked whole\n"
               "before the device powers on; every malformed line is named).\n"
               "\n"
            << kOptionsHelp
            << "\n"
               "A scenario is one command a line; # starts a comment; numbers are decimal or 0x hex;\n"
               "durations carry a unit (ms, s, m, h, d); \"text\" is taken literally, backslashes\n"
               "included, and a double quote inside is written twice. The commands:\n"
            << scenario::CommandHelp();
}

void ConsoleHelp() {
  std::cout << "talvorin-sim console [options]\n"
               "\n"
               "The commands of a scenario, typed one at a time at a prompt, on a handset whose clock\n"
               "follows real time. An error is reported and the console goes on. help lists the\n"
               "commands; quit or the end of input leaves.\n"
               "\n"
            << kOptionsHelp << "\nThe commands:\n"
            << scenario::CommandHelp();
}

bool ParseOptions(const std::vector<std::string>& args, size_t from, scenario::SessionOptions* options,
                  std::vector<std::string>* rest) {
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
    } else if (a == "--trace") {
      const std::string* v = value("a file name");
      if (!v) return false;
      options->trace_json = *v;
    } else if (a == "--state") {
      const std::string* v = value("a folder");
      if (!v) return false;
      options->state_dir = *v;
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
    return args.empty() ? scenario::kExitMalformed : 0;
  }
  const std::string& mode = args[0];
  if (mode != "run" && mode != "console") {
    std::cerr << "talvorin-sim: unknown command " << mode << "\n" << kUsage;
    return scenario::kExitMalformed;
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
  if (!ParseOptions(args, 1, &options, &rest)) return scenario::kExitMalformed;

  if (mode == "console") {
    if (!rest.empty()) {
      std::cerr << "talvorin-sim: console takes no file (saw " << rest[0] << ")\n";
      return scenario::kExitMalformed;
    }
    RunWithFixedAddresses(argv);
    try {
      return scenario::RunConsole(options, std::cin, std::cout);
    } catch (const std::exception& e) {
      std::cerr << "talvorin-sim: " << e.what() << "\n";
      return scenario::kExitFailed;
    }
  }

  if (options.clock == sim::ClockMode::RealTime) {
    std::cerr << "talvorin-sim: --realtime is for the console; a run plays in virtual time\n";
    return scenario::kExitMalformed;
  }
  if (rest.size() != 1) {
    std::cerr << "talvorin-sim: run takes one scenario file\n" << kUsage;
    return scenario::kExitMalformed;
  }
  // Check before the second start, so that a malformed script costs no exec.
  scenario::Script script;
  if (!scenario::LoadScript(rest[0], &script, std::cerr)) return scenario::kExitMalformed;
  RunWithFixedAddresses(argv);
  try {
    return scenario::PlayScript(script, options, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "talvorin-sim: " << e.what() << "\n";
    return scenario::kExitFailed;
  }
}
