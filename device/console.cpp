// The interactive console: the commands of a scenario typed one at a time.
#include <iostream>
#include <optional>
#include <string>

#include "kernel/kernel.h"
#include "runner.h"

namespace scenario {

int RunConsole(const SessionOptions& options, std::istream& in, std::ostream& out) {
  out << "talvorin-sim console: a simulated handset in real time.\n"
         "Type the commands of a scenario one at a time; help lists them, quit (or end of input) leaves.\n";
  SessionOptions console = options;
  console.echo = false;  // the person's own line is on the screen already
  Session s(out, console);
  ScriptContext context;
  int number = 0;
  for (;;) {
    out << "talvorin> " << std::flush;
    std::string text;
    // While the person types, the device's threads run on in real time without us.
    bool left = s.powered();
    if (left) s.dev().kernel().Leave();
    bool got = static_cast<bool>(std::getline(in, text));
    if (left) s.dev().kernel().Enter();
    if (!got) {
      out << "\n";
      break;
    }
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    std::string word = first == std::string::npos ? "" : text.substr(first, text.find_first_of(" \t", first) - first);
    if (word == "quit" || word == "exit") break;
    context.powered = s.powered();
    try {
      std::optional<CompiledLine> line = CompileLine(number, text, context);
      if (line) RunLine(s, *line);
    } catch (const std::exception& e) {
      out << "error: " << e.what() << "\n";
    }
  }
  s.PowerOff();
  out << s.Summary() << "\n";
  return s.failed() == 0 ? kExitHeld : kExitFailed;
}

}  // namespace scenario
