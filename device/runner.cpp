#include "runner.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "kernel/kernel.h"

namespace scenario {

namespace {

constexpr size_t kMaxScriptLines = 100000;
constexpr size_t kMaxReportedErrors = 20;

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

bool IsCommentOrBlank(const std::string& line, bool* blank) {
  size_t first = line.find_first_not_of(" \t");
  *blank = first == std::string::npos;
  return *blank || line[first] == '#';
}

}  // namespace

bool RunLine(Session& s, const CompiledLine& line) {
  s.BeginLine(line.number, line.echo);
  try {
    line.action(s);
  } catch (const CommandError& e) {
    s.Say(std::string("ERROR line ") + std::to_string(line.number) + ": " + e.what());
    return false;
  } catch (const sim::DeadlockError& e) {
    s.Say(std::string("ERROR line ") + std::to_string(line.number) + ": every thread waits for ever:");
    s.Print(e.what());
    return false;
  } catch (const SyntaxError& e) {
    s.Say(std::string("ERROR line ") + std::to_string(line.number) + ": " + e.what());
    return false;
  } catch (const std::exception& e) {
    s.Say(std::string("ERROR line ") + std::to_string(line.number) + ": " + e.what());
    return false;
  }
  s.Flush();
  return true;
}

bool CheckScript(std::string name, std::string_view text, const std::string& base_dir, Script* script,
                 std::ostream& err) {
  script->name = std::move(name);
  script->lines = SplitLines(text);
  script->compiled.clear();
  if (script->lines.size() > kMaxScriptLines) {
    err << script->name << ": more than " << kMaxScriptLines << " lines\n";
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
      if (++errors <= kMaxReportedErrors) err << script->name << " line " << number << ": " << e.what() << "\n";
    }
  }
  if (errors > kMaxReportedErrors)
    err << script->name << ": " << errors - kMaxReportedErrors << " more malformed lines\n";
  return errors == 0;
}

bool LoadScript(const std::string& path, Script* script, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "talvorin-sim: cannot read " << path << "\n";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  size_t slash = path.rfind('/');
  std::string base_dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  return CheckScript(path, text.str(), base_dir, script, err);
}

int PlayScript(const Script& script, const SessionOptions& options, std::ostream& out) {
  bool completed = true;
  size_t failed = 0;
  std::string summary;
  {
    Session s(out, options);
    for (size_t i = 0; i < script.lines.size() && completed; ++i) {
      if (script.compiled[i]) {
        completed = RunLine(s, *script.compiled[i]);
        continue;
      }
      // Comments are the script's own narrative: shown as written, between the commands.
      bool blank = false;
      if (IsCommentOrBlank(script.lines[i], &blank)) s.Narrate(blank ? "" : script.lines[i]);
    }
    failed = s.failed();
    summary = s.Summary();
    out << "end> the device powers off\n";
  }
  out << "\n" << script.name << ": " << summary;
  if (!completed) out << "; stopped at an error";
  out << "\n";
  out.flush();
  return failed == 0 && completed ? kExitHeld : kExitFailed;
}

}  // namespace scenario
