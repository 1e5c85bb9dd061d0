// Looking at the handset (status, radio status, clients, tray), played through scripts on
// a handset with the real service: what each shows at each step of a story, and that
// looking never powers the device on nor changes anything a later line sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "built_modules.h"
#include "commands.h"
#include "runner.h"
#include "session.h"

namespace {

using scenario::SessionOptions;

// Plays text and keeps what it printed.
class Look : public ::testing::Test {
 protected:
  int Run(const std::string& text, SessionOptions options = WithBuiltModules()) {
    scenario::Script script;
    std::ostringstream err;
    if (!scenario::CheckScript("t.scn", text, ::testing::TempDir(), &script, err)) {
      ADD_FAILURE() << err.str();
      return -1;
    }
    std::ostringstream out;
    const int rc = scenario::PlayScript(script, options, out);
    out_ = out.str();
    return rc;
  }

  // What line n printed, without its echo: the indented lines under it.
  std::string Shown(int n) const {
    const std::string echo = std::to_string(n) + "> ";
    std::istringstream in(out_);
    std::string shown;
    bool in_line = false;
    for (std::string line; std::getline(in, line);) {
      if (in_line && line.rfind("    ", 0) != 0) break;
      if (in_line) shown += line + "\n";
      if (line.rfind(echo, 0) == 0) in_line = true;
    }
    return in_line ? shown : "(line " + std::to_string(n) + " not played)";
  }

  // The row of a block named name (leading blanks and the padding between name and value
  // squeezed): "service loaded as AP10:, ...".
  // skip: how many earlier rows of that name to pass over.
  static std::string Row(const std::string& block, const std::string& name, int skip = 0) {
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line.compare(start, name.size(), name) != 0) continue;
      const size_t value = line.find_first_not_of(' ', start + name.size());
      if (value == start + name.size()) continue;  // a longer name
      if (skip-- > 0) continue;
      return name + " " + (value == std::string::npos ? "" : line.substr(value));
    }
    return "(no row " + name + ")";
  }

  // Every word of the row, one blank apart (for the answers table).
  static std::string Words(const std::string& row) {
    std::istringstream in(row);
    std::string out;
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  std::string out_;
};

// ---------------------------------------------------------------- before power-on

TEST(LookingOff, NoneOfTheViewsPowersTheDeviceOn) {
  std::ostringstream out;
  scenario::Session s(out, WithBuiltModules());
  scenario::ScriptContext context;
  int n = 0;
  for (const char* text : {"status", "radio status", "clients", "tray"}) {
    std::optional<scenario::CompiledLine> line = scenario::CompileLine(++n, text, context);
    ASSERT_TRUE(line);
    s.BeginLine(n, text);
    line->action(s);
    EXPECT_FALSE(s.powered()) << text;
  }
  // A setup line may still follow: the check did not count them as using the device.
  EXPECT_TRUE(scenario::CompileLine(++n, "device smartphone", context));
  EXPECT_NE(out.str().find("the device is off: no command has powered it on yet"), std::string::npos) << out.str();
}

TEST_F(Look, StatusOfADeviceNotYetOnShowsWhatItWillPowerOnWith) {
  ASSERT_EQ(Run("device smartphone\nclock 2027-01-02 03:04:05\nseed 9\nstatus\n"), scenario::kExitHeld) << out_;
  const std::string shown = Shown(4);
  EXPECT_EQ(Row(shown, "device"), "device off: no command has powered it on yet (looking does not)") << shown;
  EXPECT_EQ(Row(shown, "platform"), "platform smartphone");
  EXPECT_EQ(Row(shown, "clock"), "clock starts at 2027-01-02 03:04:05 local, tick count 0");
  EXPECT_EQ(Row(shown, "threads"), "threads interleaved from seed 9");
  EXPECT_EQ(Row(shown, "service"), "service not loaded (boot loads it)");
  // Nothing ran: no trace line was printed.
  EXPECT_EQ(out_.find("    ["), std::string::npos) << out_;
}

// ---------------------------------------------------------------- the start-up, step by step

struct StepCase {
  const char* name;
  const char* script;  // a status line follows it
  const char* step;    // the service row
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StartUp : public Look, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StartUp, StatusNamesTheStep) {
  const std::string script = std::string(GetParam().script) + "\nstatus\n";
  const int lines = static_cast<int>(std::count(script.begin(), script.end(), '\n'));
  ASSERT_EQ(Run(script), scenario::kExitHeld) << out_;
  EXPECT_EQ(Row(Shown(lines), "service"), std::string("service ") + GetParam().step) << Shown(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartUp,
    ::testing::Values(
        StepCase{"ServicesLate", "ready services 10s\nboot",
                 "loaded as AP10:, waiting for the services API (next check in 3 s)"},
        // Ready at 4 s, inside the pause from 3 s to 6 s: the service sees it only then.
        StepCase{"ServicesReadyMidPause", "ready services 4s\nboot\nadvance 5s",
                 "loaded as AP10:, waiting for the services API (ready now, seen at the next check in 1 s)"},
        StepCase{"AwakeHeld", "boot noawake\nadvance 1m", "loaded as AP10:, waiting for All_Awake"},
        StepCase{"InitDelay", "boot\nadvance 2s", "loaded as AP10:, init delay (3 s left)"},
        StepCase{"InitDelayFromTheRegistry",
                 "reg set HKLM\\Services\\Talvorin \"InitDelay\" dword 60000\nboot noawake\nadvance 10s\nawake\n"
                 "advance 1500ms",
                 "loaded as AP10:, init delay (58.5 s left)"},
        StepCase{"Running", "boot\nadvance 10s", "loaded as AP10:, running (message loop)"},
        StepCase{"RadioRefused", "radio refuse initialize\nboot\nadvance 10s",
                 "loaded as AP10:, stopped: the radio registration failed (it waits for the stop)"},
        StepCase{"Stopped", "boot\nadvance 10s\nstop", "not loaded"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(Look, StatusListsWhatEachStepLeft) {
  ASSERT_EQ(Run("boot noawake\nstatus\nawake\nadvance 10s\nstatus\n"), scenario::kExitHeld) << out_;
  const std::string held = Shown(2);
  EXPECT_EQ(Row(held, "All_Awake"), "All_Awake made, not set (awake sets it)") << held;
  EXPECT_NE(Row(held, "init thread").find("waits for manual event#"), std::string::npos) << held;
  EXPECT_NE(Row(held, "init thread").find("\"All_Awake\""), std::string::npos) << held;
  EXPECT_EQ(Row(held, "window"), "window not made yet");
  EXPECT_EQ(Row(held, "radio"), "radio not registered");
  EXPECT_EQ(Row(held, "retry store"), "retry store not mounted");
  EXPECT_EQ(Row(held, "workers"), "workers their events not made, 0 other threads of the service");

  const std::string up = Shown(5);
  EXPECT_EQ(Row(up, "All_Awake"), "All_Awake set") << up;
  EXPECT_NE(Row(up, "window").find("\"HAL_CServiceWnd::Talvorin\""), std::string::npos) << up;
  EXPECT_EQ(Row(up, "radio"), "radio registration 1");
  EXPECT_EQ(Row(up, "retry store"), "retry store \\Windows\\VYX_SMS_RETRY_EDB_VOL mounted");
  EXPECT_EQ(Row(up, "workers"), "workers their events made, 2 other threads of the service");
  // The workers, each waiting for its event.
  EXPECT_NE(Row(up, "its threads").find("\"SMSRetry_Send_Fail_Event\" or manual event#"), std::string::npos) << up;
  EXPECT_NE(up.find("\"SMSRetry_Unable_Send_Event\" or manual event#"), std::string::npos) << up;
  EXPECT_EQ(Row(up, "time"), "time 2026-12-22 09:00:10.000 local, tick 10000 ms (virtual time)");
  EXPECT_EQ(Row(up, "state"), "(no row state)") << "a temporary state directory is not shown";
}

TEST_F(Look, StatusNamesAStateDirectoryThatIsKept) {
  SessionOptions options = WithBuiltModules();
  options.state_dir = ::testing::TempDir() + "/status_kept_" + std::to_string(getpid());
  std::filesystem::create_directories(options.state_dir);
  EXPECT_EQ(Run("boot\nstatus\n", options), scenario::kExitHeld) << out_;
  EXPECT_EQ(Row(Shown(2), "state"), "state " + options.state_dir + " (registry and files kept there)") << Shown(2);
  std::filesystem::remove_all(options.state_dir);
}

// ---------------------------------------------------------------- the radio

TEST_F(Look, RadioStatusShowsEveryAnswerSet) {
  ASSERT_EQ(Run("radio reply send 3\n"
                "radio latency send 200ms\n"
                "radio reply roaming none\n"
                "radio refuse equipment\n"
                "radio refuse equipment 0x80070005\n"
                "radio reply time data hex:01020304\n"
                "radio latency notify 1500ms\n"
                "radio akey \"1234\"\n"
                "radio present 0\n"
                "radio equipment off\n"
                "radio roaming 1 3\n"
                "network roaming\n"
                "radio status\n"),
            scenario::kExitHeld)
      << out_;
  const std::string shown = Shown(13);
  EXPECT_EQ(Row(shown, "registration"), "registration roaming (status 5), as last notified") << shown;
  EXPECT_EQ(Row(shown, "presence"), "presence 0 (absent)");
  EXPECT_EQ(Row(shown, "equipment"), "equipment off (minimum)");
  EXPECT_EQ(Row(shown, "roaming"), "roaming 1 3");
  EXPECT_EQ(Row(shown, "notifications"), "notifications arrive after 1.5 s");
  EXPECT_EQ(Words(Row(shown, "answers")), "answers kind result latency reply data refusals requests");
  EXPECT_EQ(Words(Row(shown, "send")), "send 3 200 ms its own 0 0");
  EXPECT_EQ(Words(Row(shown, "equipment", 1)), "equipment 1 0 ms its own 2 0");
  EXPECT_EQ(Words(Row(shown, "time")), "time 1 0 ms 4 bytes set 0 0");
  EXPECT_EQ(Words(Row(shown, "roaming", 1)), "roaming none 0 ms its own 0 0");
  EXPECT_EQ(Words(Row(shown, "devspecific")), "devspecific 1 0 ms for 3046 (secret) 0 0");
  EXPECT_EQ(Words(Row(shown, "initialize")), "initialize at once - - 0 0");
  EXPECT_EQ(Row(shown, "registrations"), "registrations none open");
  EXPECT_EQ(Row(shown, "pending"), "pending 0 results and notifications not yet delivered") << shown;
  // The table's columns line up under their heads.
  const size_t head = shown.find("result");
  const size_t send = shown.find("send ");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(head - shown.rfind('\n', head), shown.find('3', send) - shown.rfind('\n', send)) << shown;
}

TEST_F(Look, RadioStatusTellsTheServicesRegistrationFromAnotherProgramsAndCountsWhatIsPending) {
  ASSERT_EQ(Run("boot\nadvance 10s\nradio listen\nradio latency notify 1s\nnetwork home\nradio reply send none\n"
                "radio ask send\nradio status\n"),
            scenario::kExitHeld)
      << out_;
  const std::string shown = Shown(8);
  const std::string regs = Row(shown, "registrations");
  EXPECT_NE(regs.find("1: the service's, classes 0x80FF0000 (every class, device-specific), callbacks on thread "),
            std::string::npos)
      << shown;
  EXPECT_NE(regs.find(", 1 delivery pending"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2: another program's, classes 0x80FF0000"), std::string::npos) << shown;
  // Each registration has the notification on its way; the send is never answered.
  EXPECT_EQ(Row(shown, "pending"),
            "pending 2 results and notifications not yet delivered; send requests get no answer (radio reply KIND "
            "none)")
      << shown;
}

// ---------------------------------------------------------------- clients

TEST_F(Look, ClientsShowsHandlesWindowsAndTheCallOneIsBlockedIn) {
  ASSERT_EQ(Run("boot\nadvance 10s\nnetwork home\nsettle\n"
                "client open c1\n"
                "client watch c2 msg=0x8001\n"
                "client status c2 1\n"
                "client open c3\nclient close c3\n"
                "sms fail c1 id=7 class=2 cause=0x8001 to=\"5551234\" text=\"Running late\"\n"
                "radio reply send none\n"
                "client resend c1 id=7\n"
                "clients\n"),
            scenario::kExitHeld)
      << out_;
  const std::string shown = Shown(13);
  EXPECT_NE(Row(shown, "c1").find("\"client c1\"; handle 0x"), std::string::npos) << shown;
  EXPECT_EQ(Row(shown, "now"), "now inside ioctl IOCTL_SVC_SMS_RESEND (blocked in the call)") << shown;
  EXPECT_NE(Row(shown, "window").find(", registered with the service for 0x00008001, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("last call  ioctl IOCTL_SVC_GET_STATUS1 -> TRUE out="), std::string::npos) << shown;
  EXPECT_NE(Row(shown, "c3").find(" (closed)"), std::string::npos) << shown;
  // In the order the programs started.
  EXPECT_LT(shown.find("c1 "), shown.find("c2 "));
  EXPECT_LT(shown.find("c2 "), shown.find("c3 "));
}

TEST_F(Look, ClientsOnADeviceWithoutAnySaysHowToStartOne) {
  ASSERT_EQ(Run("boot\nclients\n"), scenario::kExitHeld) << out_;
  EXPECT_EQ(Shown(2), "    no client program has run on this device (client open NAME starts one)\n");
}

// ---------------------------------------------------------------- the tray and the dialogs

constexpr char kFailedSms[] =
    "boot\nadvance 10s\nnetwork home\nsettle\nclient open c1\napp inbox\n"
    "sms fail c1 id=7 class=2 cause=0x8001 to=\"5551234\" text=\"Running late\"\n"
    "advance 2s\n";

TEST_F(Look, TrayShowsTheRetryQuestionAsABubbleOnAPocketPc) {
  ASSERT_EQ(Run(std::string(kFailedSms) + "tray\nstatus\nadvance 5m\ntray\nstatus\n"), scenario::kExitHeld) << out_;
  const std::string shown = Shown(9);
  EXPECT_NE(Row(shown, "bubble").find(", up in front"), std::string::npos) << shown;
  EXPECT_EQ(Row(shown, "title"), "title \"Text Messages Retry\"");
  EXPECT_EQ(Row(shown, "text"), "text 5551234");
  EXPECT_NE(shown.find("Message failed would you like to retry ?\n"), std::string::npos) << shown;
  EXPECT_EQ(Row(shown, "soft keys"), "soft keys Yes, No");
  EXPECT_EQ(Row(shown, "duration"), "duration up since 00:00:10.500 for 300 s, 4 min 58.5 s left") << shown;
  EXPECT_EQ(Row(shown, "dialogs"), "dialogs none up");
  EXPECT_EQ(Row(shown, "presses reach"), "presses reach the bubble \"Text Messages Retry\" (id 580800)") << shown;
  EXPECT_NE(Row(Shown(10), "tray").find("1 bubble up (in front \"Text Messages Retry\"), 0 icons"), std::string::npos)
      << Shown(10);
  // Its five minutes up, only the icon is left.
  const std::string later = Shown(12);
  EXPECT_NE(Row(later, "bubble").find(", an icon"), std::string::npos) << later;
  EXPECT_EQ(Row(later, "duration"), "duration only its icon is left");
  EXPECT_EQ(later.find("presses reach"), std::string::npos) << later;
  EXPECT_NE(Row(Shown(13), "tray").find("0 bubbles up, 1 icon;"), std::string::npos) << Shown(13);
}

TEST_F(Look, TrayShowsTheRetryQuestionAsAModalDialogOnASmartphone) {
  ASSERT_EQ(Run("device smartphone\n" + std::string(kFailedSms) + "tray\n"), scenario::kExitHeld) << out_;
  const std::string shown = Shown(10);
  EXPECT_EQ(Row(shown, "bubbles"), "bubbles none") << shown;
  const std::string dialog = Row(shown, "dialog");
  EXPECT_NE(dialog.find(" \"Text Messages Retry\", modal, on thread "), std::string::npos) << shown;
  EXPECT_NE(dialog.find(", owner 0x"), std::string::npos) << shown;
  EXPECT_NE(Row(shown, "foreground").find("\"Text Messages Retry\" (class \"#32770\", a dialog), on thread "),
            std::string::npos)
      << shown;
  EXPECT_EQ(Row(shown, "soft keys"), "soft keys Yes, No");
}

// ---------------------------------------------------------------- looking changes nothing

// The trace lines of a play, in order.
std::vector<std::string> TraceLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("    [", 0) == 0) lines.push_back(line);
  return lines;
}

TEST_F(Look, LookingAtEveryStepLeavesTheTraceAsItWas) {
  const std::string story = std::string(kFailedSms) + "press softkey 1\nadvance 20s\nsms sent c1 id=7\nadvance 2s\n";
  std::string looked;
  std::istringstream in(story);
  for (std::string line; std::getline(in, line);) looked += line + "\nstatus\nradio status\nclients\ntray\n";
  SessionOptions options = WithBuiltModules();
  // Under a seed, a platform call made by looking would move the interleaving too.
  options.seed = 5;
  ASSERT_EQ(Run(story, options), scenario::kExitHeld) << out_;
  const std::vector<std::string> plain = TraceLines(out_);
  ASSERT_EQ(Run(looked, options), scenario::kExitHeld) << out_;
  EXPECT_EQ(TraceLines(out_), plain);
  EXPECT_NE(out_.find(" choices so far\n"), std::string::npos) << out_;
  EXPECT_NE(Row(Shown(2), "threads").find("threads interleaved from seed 5, "), std::string::npos) << Shown(2);
  EXPECT_GT(plain.size(), 50u);
}

}  // namespace
