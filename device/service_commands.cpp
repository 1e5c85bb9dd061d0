// The service's life on the handset (boot, stop, reboot) and its diagnostic log.
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "commands.h"
#include "files/files.h"
#include "registry/registry.h"
#include "looks.h"
#include "session.h"
#include "util/utf.h"

namespace scenario {

namespace {

constexpr size_t kMaxLogBytes = 16u << 20;  // what is read of the log file
constexpr size_t kPrefixChars = 9;          // "hh:mm:ss "

// ---------------------------------------------------------------- life

Action CompileBoot(const Args& args, ScriptContext&) {
  args.Count(0, 1);
  bool awake = true;
  if (args.size() == 1) {
    if (!args.Is(0, "noawake")) args.Fail("boot takes nothing or noawake, saw " + ScriptQuoted(args[0].text));
    awake = false;
  }
  return [awake](Session& s) {
    s.Boot(awake);
    if (!awake) s.Say("All_Awake held back (awake signals it)");
  };
}

Action CompileAwake(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    s.SignalAwake();
    s.dev().Settle();
  };
}

Action CompileStop(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    std::string error;
    switch (s.host().Stop(kServiceName, &error)) {
      case host::StopResult::Stopped:
        s.Say("stopped and unloaded");
        break;
      case host::StopResult::Refused:
        s.Say("refused: " + error);
        break;
      case host::StopResult::NotLoaded:
        throw CommandError(error);
    }
    s.dev().Settle();
  };
}

Action CompileReboot(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) { s.Reboot(); };
}

Action CompileExpectLoaded(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) { s.Expect(s.ServiceLoaded(), "the service loaded", "it is not loaded"); };
}

Action CompileExpectStopped(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) { s.Expect(!s.ServiceLoaded(), "the service stopped", "it is still loaded"); };
}

// ---------------------------------------------------------------- the log

// The log file's lines as UTF-8, or the reason there are none.
struct LogFile {
  bool found = false;
  std::string why;                 // when not found
  std::string ce_path;             // as the "Log" value names it
  bool bom = false;                // starts with FF FE
  std::vector<std::string> lines;  // without CR LF; a last line without one is kept too
};

LogFile ReadLog(Session& s) {
  LogFile log;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!s.dev().registry().GetValue(kServiceKey, u"Log", &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    log.why = "no \"Log\" value under " + sim::ToUtf8(kServiceKey);
    return log;
  }
  std::u16string path;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (c == 0) break;
    path += c;
  }
  log.ce_path = sim::ToUtf8(path);
  std::string host;
  DWORD error = 0;
  if (path.empty() || !s.dev().files().HostPath(path, &host, &error)) {
    log.why = "the \"Log\" value " + ScriptQuoted(log.ce_path) + " names no file";
    return log;
  }
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    log.why = "no log file " + log.ce_path;
    return log;
  }
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() > kMaxLogBytes) bytes.resize(kMaxLogBytes);
  log.found = true;
  size_t start = 0;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    log.bom = true;
    start = 2;
  }
  std::u16string text;
  for (size_t i = start; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    log.lines.push_back(sim::ToUtf8(std::u16string_view(text).substr(pos, end - pos)));
    pos = end + 2;
  }
  return log;
}

// A line's message: what follows its "hh:mm:ss " stamp (a hex dump row has none).
std::string_view Message(std::string_view line) {
  bool stamped = line.size() >= kPrefixChars && line[2] == ':' && line[5] == ':' && line[8] == ' ';
  for (size_t i : {0, 1, 3, 4, 6, 7}) stamped = stamped && line[i] >= '0' && line[i] <= '9';
  return stamped ? line.substr(kPrefixChars) : line;
}

Action CompileExpectLog(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  std::string text = args.Text(0, "the log text");
  return [text](Session& s) {
    LogFile log = ReadLog(s);
    std::string expected = "a log line containing " + ScriptQuoted(text);
    if (!log.found) return s.Expect(false, expected, log.why);
    for (const std::string& line : log.lines)
      if (Message(line).find(text) != std::string_view::npos) return s.Expect(true, expected, "");
    std::string saw = std::to_string(log.lines.size()) + " line" + (log.lines.size() == 1 ? "" : "s") + " without it";
    if (!log.lines.empty()) saw += ", the last " + ScriptQuoted(log.lines.back());
    s.Expect(false, expected, saw);
  };
}

Action CompileExpectNoLog(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  std::string text = args.Text(0, "the log text");
  return [text](Session& s) {
    LogFile log = ReadLog(s);
    for (const std::string& line : log.lines)
      if (Message(line).find(text) != std::string_view::npos)
        return s.Expect(false, "no log line containing " + ScriptQuoted(text), ScriptQuoted(line));
    s.Expect(true, "", "");
  };
}

Action CompileLogShow(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    if (SaidHandsetOff(s)) return;
    LogFile log = ReadLog(s);
    if (!log.found) return s.Say("(" + log.why + ")");
    s.Say("--- " + log.ce_path + (log.bom ? "" : " (no byte-order mark)") + ", " + std::to_string(log.lines.size()) +
          " line" + (log.lines.size() == 1 ? "" : "s") + " ---");
    for (const std::string& line : log.lines) s.Say("| " + line);
  };
}

const CommandRows kServiceRows({
    {"boot", "boot [noawake]",
     "load the service (globals, process attach, AP1_Init) and signal All_Awake, unless noawake holds it back", false,
     &CompileBoot, "service", "noawake: hold All_Awake back (awake signals it later)", "boot noawake"},
    {"awake", "awake", "signal the named event All_Awake", false, &CompileAwake, "service", "", "awake"},
    {"stop", "stop", "the unload query; unless the service must stay loaded: Deinit, process detach, unload", false,
     &CompileStop, "service", "", "stop"},
    {"reboot", "reboot",
     "end every thread, save the registry, power on again on the same state (the wall clock goes on) and boot", false,
     &CompileReboot, "service", "", "reboot"},
    {"expect loaded", "expect loaded", "the service is loaded", false, &CompileExpectLoaded, "checks", "",
     "expect loaded"},
    {"expect stopped", "expect stopped", "the service is not loaded", false, &CompileExpectStopped, "checks", "",
     "expect stopped"},
    {"expect log", "expect log \"TEXT\"", "a line of the diagnostic log (after its time stamp) contains TEXT", false,
     &CompileExpectLog, "checks", "\"TEXT\": a part of a line's message (after its hh:mm:ss stamp), in double quotes",
     "expect log \"HAL_CServiceEx::Init(), dwData=0x0.\""},
    {"expect no log", "expect no log \"TEXT\"", "no line of the diagnostic log contains TEXT", false,
     &CompileExpectNoLog, "checks", "\"TEXT\": a part of a line's message, in double quotes",
     "expect no log \"dwKeep=1\""},
    {"log show", "log show", "print the diagnostic log named by the \"Log\" value", false, &CompileLogShow, "service",
     "", "log show", false},
});

}  // namespace

}  // namespace scenario
