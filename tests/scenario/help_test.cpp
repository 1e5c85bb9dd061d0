// Help as a person finds things with it: every command in a group, with an example that
// a script can use as written; help WORDS reaching one command, a group or a family; an
// unknown word answered with the nearest names; and the registry values the service reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands.h"

namespace {

using scenario::CommandHelp;
using scenario::CommandRow;
using scenario::kCommandGroups;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(by, start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The lines that start at the margin: headings.
std::vector<std::string> Headings(const std::string& text) {
  std::vector<std::string> headings;
  for (const std::string& line : Split(text, '\n'))
    if (!line.empty() && line[0] != ' ') headings.push_back(line);
  return headings;
}

// What a script has brought in by the time it writes such a line: a client c1 opened and
// watching, the radio's listener registered, and the .reg file and the cabinet its examples
// name beside it.
class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "/scenario_help_rows_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/settings.reg") << "REGEDIT4\n";
    std::ofstream(dir_ + "/Talvorin-sim.cab") << "MSCF";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  scenario::ScriptContext Context() const {
    scenario::ScriptContext context;
    context.base_dir = dir_;
    context.names["client"] = {"c1"};
    context.names["watch"] = {"c1"};
    context.names["radio"] = {"listener"};
    return context;
  }

  std::string dir_;
};

constexpr std::string_view kConsoleOnly[] = {"save", "quit", "exit"};

TEST_F(Rows, EveryRowHasAGroupValuesAndAnExampleThatCompilesAsItself) {
  const std::vector<CommandRow> rows = scenario::AllCommands();
  ASSERT_FALSE(rows.empty());
  for (const CommandRow& row : rows) {
    const std::string name(row.name);
    EXPECT_NE(std::find(std::begin(kCommandGroups), std::end(kCommandGroups), row.group), std::end(kCommandGroups))
        << name << " is in the group \"" << row.group << "\"";
    // A command that takes words says what each of them takes.
    EXPECT_TRUE(row.syntax == row.name || !row.values.empty()) << name;
    ASSERT_FALSE(row.example.empty()) << name;
    EXPECT_TRUE(std::string(row.example).rfind(name + " ", 0) == 0 || row.example == row.name)
        << name << ": " << row.example;
    // A console's own commands have no session to act on in a script (the console's
    // tests play them there).
    if (std::find(std::begin(kConsoleOnly), std::end(kConsoleOnly), row.name) != std::end(kConsoleOnly)) continue;
    scenario::ScriptContext context = Context();
    try {
      std::optional<scenario::CompiledLine> line = scenario::CompileLine(1, row.example, context);
      ASSERT_TRUE(line) << name;
      EXPECT_EQ(line->row->name, row.name) << row.example;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": the example " << row.example << " does not compile: " << e.what();
    }
  }
}

// The words a handler takes by name are the ones its help lists: the kinds that appeared
// only in error messages before, the states, the applications, the sounds.
TEST_F(Rows, EveryNamedWordAHandlerTakesIsInItsHelp) {
  struct Case {
    const char* command;
    const char* line;  // with {} where the word goes
    std::vector<const char*> words;
  } cases[] = {
      {"radio reply", "radio reply {} none", {"send", "equipment", "time", "roaming", "devspecific"}},
      {"radio latency", "radio latency {} 1s", {"send", "equipment", "time", "roaming", "devspecific", "notify"}},
      {"radio refuse",
       "radio refuse {}",
       {"initialize", "presence", "send", "equipment", "time", "roaming", "devspecific"}},
      {"radio ask", "radio ask {}", {"send", "equipment", "time", "roaming", "devspecific"}},
      {"expect radio request",
       "expect radio request {} count=0",
       {"initialize", "presence", "send", "equipment", "time", "roaming", "devspecific"}},
      {"radio register", "radio register {}", {"home", "roaming", "none", "unregistered"}},
      {"radio equipment", "radio equipment {}", {"full", "off", "minimum"}},
      {"network", "network {}", {"home", "roaming", "none"}},
      {"data state", "data state {}", {"dormant", "idle"}},
      {"device", "device {}", {"pocketpc", "smartphone"}},
      {"app", "app {}", {"inbox", "form", "other", "desktop"}},
      {"press key", "press key {}", {"ok", "cancel"}},
      {"expect sound", "expect sound {}", {"question", "hand", "exclamation", "asterisk", "default", "simple"}},
      {"client ioctl",
       "client ioctl c1 {}",
       {"IOCTL_SVC_SMS_STORE", "IOCTL_SVC_SMS_RESEND", "IOCTL_SVC_SYNC_TIME", "IOCTL_SVC_GET_STATUS1",
        "IOCTL_SVC_GET_STATUS2", "IOCTL_SVC_GET_STATUS3", "IOCTL_SVC_SET_NOTIFY_WINDOW",
        "IOCTL_SERVICE_QUERY_CAN_DEINIT"}},
  };
  for (const Case& c : cases) {
    const std::string help = CommandHelp(Split(c.command, ' '));
    for (const char* word : c.words) {
      std::string line = c.line;
      line.replace(line.find("{}"), 2, word);
      scenario::ScriptContext context = Context();
      EXPECT_NO_THROW(scenario::CompileLine(1, line, context)) << line;
      EXPECT_TRUE(Has(help, word)) << c.command << " does not name " << word << ":\n" << help;
    }
  }
}

TEST(Help, ListsEveryGroupInOrderAndSaysHowToAskForMore) {
  const std::string help = CommandHelp();
  const std::vector<std::string> headings = Headings(help);
  const size_t groups = std::size(kCommandGroups);
  ASSERT_GT(headings.size(), groups) << help;
  EXPECT_EQ(std::vector<std::string>(headings.begin(), headings.begin() + groups),
            std::vector<std::string>(std::begin(kCommandGroups), std::end(kCommandGroups)));
  // The last lines, after the last group's commands.
  std::string footer;
  for (size_t i = groups; i < headings.size(); ++i) footer += headings[i] + " ";
  EXPECT_TRUE(Has(footer, "help WORD") && Has(footer, "settings")) << footer;
  EXPECT_EQ(help.substr(help.size() - 1), "\n");
  for (const CommandRow& row : scenario::AllCommands())
    EXPECT_TRUE(Has(help, "\n  " + std::string(row.syntax) + "\n")) << row.syntax;
}

TEST(Help, WordsReachACommandAGroupOrAFamily) {
  struct Case {
    std::vector<std::string> words;
    std::string starts;              // the first line
    std::vector<std::string> shows;  // somewhere in the text
    std::vector<std::string> omits;
  } cases[] = {
      {{"radio", "ask"}, "  radio ask KIND", {"devspecific", "example: radio ask send"}, {"radio reply"}},
      {{"advance"}, "  advance DURATION", {"example: advance 10s"}, {}},
      // The group wins over its command of the same name, which it holds.
      {{"device"}, "the group device", {"  device pocketpc|smartphone", "  clock ", "  advance "}, {}},
      {{"SMS"}, "the group SMS", {"  sms fail ", "  client resend "}, {}},
      {{"sms"}, "the group SMS", {}, {}},
      {{"radio", "and", "network"}, "the group radio and network", {"  call lost ", "  radio ask "}, {}},
      // A word that starts commands and a group: the commands, and the way to the group.
      {{"radio"},
       "the commands that start with radio",
       {"  radio reply ", "  radio ask ", "help radio and network"},
       {"  call lost "}},
      {{"expect", "radio"}, "the commands that start with expect radio", {"  expect radio sent "}, {"  expect reg "}},
      {{"registry"}, "the group registry and files", {"  reg set "}, {}},
      {{"files"}, "the group registry and files", {}, {}},
      {{"?"}, "  ? [WORD ...]", {"the same as help"}, {}},
      {{"settings"}, scenario::SettingsHelp().substr(0, scenario::SettingsHelp().find('\n')), {}, {}},
  };
  for (const Case& c : cases) {
    std::string help;
    ASSERT_NO_THROW(help = CommandHelp(c.words)) << c.starts;
    EXPECT_EQ(help.substr(0, help.find('\n')).substr(0, c.starts.size()), c.starts) << help;
    for (const std::string& s : c.shows) EXPECT_TRUE(Has(help, s)) << c.starts << " lacks " << s << ":\n" << help;
    for (const std::string& s : c.omits) EXPECT_FALSE(Has(help, s)) << c.starts << " shows " << s;
  }
}

TEST(Help, AnUnknownWordNamesTheNearestCommands) {
  struct Case {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{"radoi"}, "(the nearest: radio ...)"},
      {{"reg", "sett"}, "(the nearest: reg set)"},
      {{"expect", "bubbel"}, "(the nearest: expect bubble)"},
      {{"chekcs"}, "(the nearest: the group checks)"},
      {{"xyzzy"}, "no command or group \"xyzzy\" (help lists them all)"},
  };
  for (const Case& c : cases) {
    try {
      CommandHelp(c.words);
      ADD_FAILURE() << c.says << ": no error";
    } catch (const scenario::SyntaxError& e) {
      EXPECT_TRUE(Has(e.what(), c.says)) << e.what();
    }
  }
  // In a script, the line is malformed: found before anything runs.
  scenario::ScriptContext context;
  EXPECT_THROW(scenario::CompileLine(1, "help radoi", context), scenario::SyntaxError);
}

// Every value the service reads, by the names it reads them by (written here, not taken
// from the list, so that a misspelt row shows).
TEST(Settings, NamesEveryValueTheServiceReadsUnderItsKey) {
  const std::string settings = scenario::SettingsHelp();
  const struct {
    const char* key;
    std::vector<const char*> values;
  } keys[] = {
      {"HKLM\\Services\\Talvorin",
       {"Log", "InitDelay", "Keep", "HiddenMIPError", "ShowSignalFade", "ShowHomeOnly", "SMSRetryInterval",
        "SMSRetryType", "AutoDisableMIPError", "AutoDisableSignalFade", "EnableWriteNVReg"}},
      {"HKLM\\Services\\Talvorin\\DataFailCode", {"N"}},
      {"HKLM\\Services\\Talvorin\\SignalFadeAlert", {"N"}},
      {"HKCU\\ControlPanel\\TalvorinFunction\\CDMA", {"SyncSystemTime"}},
      {"HKLM\\System\\OEM_State\\RSSI", {"SysType", "Hybrid_Ind"}},
  };
  // The rows under each heading that names a key (some keys have two: the framework's
  // values, then the feature settings).
  std::map<std::string, std::string> under;
  std::string key;
  for (const std::string& line : Split(settings, '\n')) {
    if (!line.empty() && line[0] != ' ')
      key = line.substr(0, line.find_first_of(" ,"));
    else
      under[key] += line + "\n";
  }
  for (const auto& k : keys) {
    ASSERT_TRUE(under.count(k.key)) << k.key << ":\n" << settings;
    for (const char* value : k.values)
      EXPECT_TRUE(Has(under[k.key], "  \"" + std::string(value) + "\" ")) << k.key << " " << value;
  }
  EXPECT_TRUE(Has(settings, "\"InitDelay\"  REG_DWORD, default 5000"));
  EXPECT_TRUE(Has(settings, "\"ShowHomeOnly\"  REG_DWORD, default 0"));
  EXPECT_TRUE(Has(settings, "the \"Home only.\" notice"));
  EXPECT_EQ(CommandHelp({"settings"}), settings);
}

}  // namespace
