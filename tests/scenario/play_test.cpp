// Playing scripts on a handset (without the service module): what is printed, how
// expectations and errors end the play, what the state directory keeps, and the trace
// file from the device's first event on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"
#include "secret.h"

namespace {

using scenario::SessionOptions;

// Every Run checks a whole script and then plays it. Two plays in one test share nothing but what
// lies in dir_, and the registry carries over only when both are given the same state_dir.
class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id keep tests that run side by side out of each other's
    // folders.
    dir_ = ::testing::TempDir() + "/scenario_play_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid());
    // An earlier process with the same id may have ended before its TearDown, so the folder is
    // cleared before it is made.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Plays the text; the printed output lands in out_.
  int Run(const std::string& text, SessionOptions options = {}) {
    scenario::Script script;
    std::ostringstream err;
    // The whole text is checked before any of it is played. The folder passed here is where a
    // script's relative names are looked up, such as more.reg in RegistryCommandsRoundTrip.
    if (!scenario::CheckScript("t.scn", text, dir_, &script, err)) {
      ADD_FAILURE() << err.str();
      // The failure is already recorded; the value only lets the caller's comparison go on.
      return -1;
    }
    // Emptied before each play, so Shows sees the latest one only.
    out_.str("");
    return scenario::PlayScript(script, options, out_);
  }
  bool Shows(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  std::string dir_;
  std::ostringstream out_;
};

TEST_F(Play, EchoesEachCommandThenItsTraceAndResult) {
  EXPECT_EQ(Run("# set it\nreg set HKLM\\Services\\Talvorin \"Keep\" dword 1\nexpect reg HKLM\\Services\\Talvorin "
                "\"Keep\" dword 1\n"),
            scenario::kExitHeld);
  std::string out = out_.str();
  size_t comment = out.find("# set it\n");
  size_t command = out.find("2> reg set HKLM\\Services\\Talvorin \"Keep\" dword 1\n");
  size_t traced = out.find("    [00:00:00.000] registry   set HKLM\\Services\\Talvorin \"Keep\"");
  size_t check = out.find("3> expect reg");
  // Searched from the expect line on, so an earlier ok cannot stand in for it. If that line is
  // missing, check is npos and this finds nothing either, which the assertion on ok catches.
  size_t ok = out.find("    ok\n", check);
  // These come before the order is compared because npos is the largest size_t: a missing command
  // would otherwise pass as coming after the comment.
  ASSERT_NE(comment, std::string::npos) << out;
  ASSERT_NE(command, std::string::npos) << out;
  ASSERT_NE(traced, std::string::npos) << out;
  ASSERT_NE(ok, std::string::npos) << out;
  EXPECT_LT(comment, command);
  EXPECT_LT(command, traced);
  EXPECT_LT(traced, check);
  // The comment and the reg set are not counted, and a total of one takes the singular.
  EXPECT_TRUE(Shows("t.scn: 1 of 1 expectation held\n")) << out;
}

// The echo of a command and of a comment is what the terminal shows of the file: its
// control bytes escaped, so that they neither colour it nor ring it.
TEST_F(Play, EchoesControlBytesEscaped) {
  EXPECT_EQ(Run("# a \x1b[2J comment\nreg set HKLM\\Services\\Talvorin \"x\" sz \"a\x07" "b\"\n"), scenario::kExitHeld);
  EXPECT_TRUE(Shows("# a \\x1b[2J comment\n2> ")) << out_.str();
  EXPECT_TRUE(Shows("\n2> reg set HKLM\\Services\\Talvorin \"x\" sz \"a\\x07b\"\n")) << out_.str();
  EXPECT_FALSE(Shows("\x1b[2J")) << out_.str();
  // A message that names what the line named, too.
  std::ofstream(dir_ + "/r\x1b[2J.reg") << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Services\\Talvorin]\n"
                                           "\"y\"=dword:00000001\n";
  EXPECT_EQ(Run("reg import \"r\x1b[2J.reg\"\n"), scenario::kExitHeld);
  EXPECT_TRUE(Shows("    imported r\\x1b[2J.reg\n")) << out_.str();
  EXPECT_FALSE(Shows("\x1b[2J")) << out_.str();
}

// Quiet keeps only failures, errors and the summary, and what was asked for.
TEST_F(Play, HelpAnswersWhenQuiet) {
  SessionOptions quiet;
  quiet.quiet = true;
  EXPECT_EQ(Run("help advance\n", quiet), scenario::kExitHeld);
  EXPECT_TRUE(Shows("advance DURATION")) << out_.str();
}

TEST_F(Play, AFailedExpectationIsReportedAndThePlayGoesOn) {
  EXPECT_EQ(Run("expect reg HKLM\\Services\\Talvorin \"Keep\" dword 1\n"
                "expect reg HKLM\\Services\\Talvorin \"Prefix\" sz \"AP1\"\n"
                "expect reg HKLM\\Services\\Talvorin \"Index\" dword 1\n"),
            scenario::kExitFailed);
  EXPECT_TRUE(Shows("FAILED line 1: expected HKLM\\Services\\Talvorin \"Keep\" REG_DWORD 0x00000001 (1), saw absent"))
      << out_.str();
  EXPECT_TRUE(
      Shows("FAILED line 3: expected HKLM\\Services\\Talvorin \"Index\" REG_DWORD 0x00000001 (1), saw "
            "REG_DWORD 0x00000000 (0)"))
      << out_.str();
  EXPECT_TRUE(Shows("1 of 3 expectations held; failed on lines 1, 3")) << out_.str();
}

TEST_F(Play, ACommandThatCannotBeDoneEndsThePlay) {
  EXPECT_EQ(Run("stop\nexpect stopped\n"), scenario::kExitFailed);
  EXPECT_TRUE(Shows("ERROR line 1: service Talvorin is not loaded")) << out_.str();
  EXPECT_FALSE(Shows("2> expect stopped")) << out_.str();
  EXPECT_TRUE(Shows("stopped at an error")) << out_.str();
}

TEST_F(Play, BootWithoutAModuleSaysSo) {
  EXPECT_EQ(Run("boot\n"), scenario::kExitFailed);
  EXPECT_TRUE(Shows("this build has no service module")) << out_.str();
}

TEST_F(Play, ANewDeviceCarriesTheServiceRegistration) {
  // Nothing is set first, so these values can only come from the registry a new device starts
  // with.
  EXPECT_EQ(Run("expect reg HKLM\\Services\\Talvorin \"Dll\" sz \"Talvorin.dll\"\n"
                "expect reg HKLM\\Services\\Talvorin \"Prefix\" sz \"AP1\"\n"
                "expect reg HKLM\\Services\\Talvorin \"Index\" dword 0\n"),
            scenario::kExitHeld)
      << out_.str();
}

TEST_F(Play, RegistryCommandsRoundTrip) {
  std::ofstream(dir_ + "/more.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Test]\n\"B\"=hex:01,02\n";
  EXPECT_EQ(Run("reg set HKLM\\Test \"S\" expand_sz \"%windir%\\x\"\n"
                "expect reg HKLM\\Test \"S\" expand_sz \"%windir%\\x\"\n"
                "expect reg HKLM\\Test \"S\" sz \"%windir%\\x\"\n"  // the type counts
                "reg import more.reg\n"
                "expect reg HKCU\\Test \"B\" binary 0102\n"
                "reg delete HKCU\\Test \"B\"\n"
                "expect reg HKCU\\Test \"B\" absent\n"
                "expect reg HKCU\\Test exists\n"
                "reg delete HKCU\\Test\n"
                "expect reg HKCU\\Test absent\n"
                "reg delete HKCU\\Test\n"
                "reg show HKLM\\Test\n"),
            scenario::kExitFailed);
  EXPECT_TRUE(Shows("5 of 6 expectations held; failed on line 3")) << out_.str();
  EXPECT_TRUE(Shows("no key HKCU\\Test to delete")) << out_.str();
  // hex(2) is how a .reg file writes REG_EXPAND_SZ, so the type survives as well as the text.
  EXPECT_TRUE(Shows("    [HKEY_LOCAL_MACHINE\\Test]\n    \"S\"=hex(2):")) << out_.str();
}

TEST_F(Play, TheStateDirectoryKeepsTheRegistryBetweenRuns) {
  SessionOptions options;
  options.state_dir = dir_ + "/state";
  // The two plays are separate devices; the second can see Keep only through the files the first
  // left in state_dir.
  EXPECT_EQ(Run("reg set HKLM\\Services\\Talvorin \"Keep\" dword 1\n", options), scenario::kExitHeld);
  EXPECT_EQ(Run("expect reg HKLM\\Services\\Talvorin \"Keep\" dword 1\n", options), scenario::kExitHeld) << out_.str();
  // Without it, every run starts from the default registry.
  EXPECT_EQ(Run("expect reg HKLM\\Services\\Talvorin \"Keep\" absent\n"), scenario::kExitHeld) << out_.str();
}

TEST_F(Play, ExpectFileComparesAllBytesOrTheStart) {
  SessionOptions options;
  options.state_dir = dir_ + "/state";
  // The fs folder inside the state directory holds the device's files, so fs/data.bin is \data.bin
  // to the script.
  std::filesystem::create_directories(options.state_dir + "/fs");
  // The length is given because the data ends in a zero byte; built from the bare literal, the
  // string would stop there and hold 3 bytes.
  std::ofstream(options.state_dir + "/fs/data.bin", std::ios::binary) << std::string("\xFF\xFE\x41\x00", 4);
  EXPECT_EQ(Run("expect file \"\\data.bin\" bytes=FFFE4100\n"
                "expect file \"\\DATA.BIN\" bytes=FFFE...\n"
                "expect file \"\\data.bin\" exists\n"
                "expect file \"\\other.bin\" absent\n"
                "expect file \"\\data.bin\" bytes=FFFE\n"
                "expect file \"\\data.bin\" bytes=FFFE410000...\n",
                options),
            scenario::kExitFailed);
  EXPECT_TRUE(Shows("4 of 6 expectations held; failed on lines 5, 6")) << out_.str();
  EXPECT_TRUE(Shows("FAILED line 5: expected file \\data.bin bytes=FFFE, saw 4 bytes FFFE4100")) << out_.str();
}

// The record of the run comes first; each event names the script line that was running.
TEST_F(Play, TheTraceFileNamesTheRunThenStartsWithTheDevicePoweringOn) {
  SessionOptions options;
  options.trace_json = dir_ + "/trace.jsonl";
  EXPECT_EQ(Run("# the first command powers on\nreg set HKLM\\Services\\Talvorin \"n\" dword 1\nadvance 2s\n",
                options),
            scenario::kExitHeld);
  std::ifstream in(options.trace_json);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Fatal, because front and back below may not be called on an empty list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(),
            "{\"record\":\"run\",\"format\":1,\"program\":\"talvorin-sim\",\"mode\":\"run\",\"clock\":\"virtual\","
            "\"scenario\":\"t.scn\",\"seed\":null}");
  // Drops the run record so that front is the first event. The references below must be taken
  // after this, since erase moves the remaining strings.
  lines.erase(lines.begin());
  const std::string& first = lines.front();
  const std::string& last = lines.back();
  EXPECT_NE(first.find("{\"t\":0,\"seq\":1,\"line\":2,\"area\":\"device\""), std::string::npos) << first;
  // Gives the index of the first line holding the text, or lines.size() when there is none.
  auto index_of = [&](const char* text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return i;
    return lines.size();
  };
  EXPECT_NE(first.find("\"area\":\"device\",\"event\":\"boot\""), std::string::npos) << first;
  // The desktop comes up with the power-on, before the script's first command acts.
  const size_t desktop = index_of("\"area\":\"shell\"");
  const size_t set = index_of("\"event\":\"value.set\"");
  EXPECT_LT(desktop, set);
  // Completes the check above: a missing value.set would have the index lines.size(), and any
  // desktop event would come before it.
  ASSERT_LT(set, lines.size());
  EXPECT_NE(last.find("{\"t\":2000,"), std::string::npos) << last;
  EXPECT_NE(lines[set].find(",\"line\":2,"), std::string::npos) << lines[set];
  // The power-off happens after the script's last line and still carries that line's number.
  EXPECT_NE(last.find(",\"line\":3,"), std::string::npos) << last;
  EXPECT_NE(last.find("\"event\":\"shutdown\""), std::string::npos) << last;
}

// The identity values and the key's reply are shown only redacted wherever the program
// prints or traces them, its echo of the script's lines included; expect reg still
// compares them exactly.
TEST_F(Play, SecretsAreShownOnlyRedactedAndStillComparedExactly) {
  SessionOptions options;
  options.trace_json = dir_ + "/trace.jsonl";
  const std::string nv = "HKLM\\Software\\VYX\\NV_Item";
  EXPECT_EQ(Run("reg set " + nv + " \"ESN\" sz \"8F3A21C0\"\n"
                "reg set " + nv + " \"A-KEY_With_Checksum\" sz \"12345678901234567890123456\"\n"
                "reg set HKLM\\Software\\VYX \"Model\" sz \"VX-9\"\n"
                "reg show HKLM\\Software\\VYX\n"
                "expect reg " + nv + " \"ESN\" sz \"8F3A21C0\"\n"
                "expect reg " + nv + " \"ESN\" sz \"8F3A21C1\"\n"
                "expect reg " + nv + " \"A-KEY_With_Checksum\" absent\n"
                "radio akey \"98765432109876543210987654\"\n"
                "radio listen\n"
                "radio ask devspecific\n"
                "radio reply devspecific data hex:39383736 35343332\n"
                "kestrane esn \"8F3A21C0\"\n"
                "reg show HKLM\\Software\\Kestrane\n"
                "trace\n",
                options),
            scenario::kExitFailed);
  std::ifstream in(options.trace_json);
  // The extra parentheses round the first iterator are needed: without them this would declare a
  // function named json.
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string out = out_.str();
  // The first piece leaves off the last digit and so catches both the right and the wrong ESN. The
  // last is "8F" as a hex dump of its UTF-16 bytes would show it, 38 00 46 00.
  for (const char* clear : {"8F3A21C", "1234567890", "9876543210", "39383736", "38004600"}) {
    EXPECT_EQ(out.find(clear), std::string::npos) << clear << "\n" << out;
    EXPECT_EQ(json.find(clear), std::string::npos) << clear;
  }
  // Two different values, two different forms; the same form in the trace, reg show and expect.
  auto form = [](const std::string& text) {
    std::vector<BYTE> bytes;
    for (char c : text) bytes.insert(bytes.end(), {static_cast<BYTE>(c), 0});
    return sim::Redacted(bytes.data(), bytes.size());
  };
  const std::string esn = form("8F3A21C0"), wrong = form("8F3A21C1"), akey = form("12345678901234567890123456");
  // If the two came out alike, a failed comparison could not show that the values differ.
  EXPECT_NE(esn, wrong);
  EXPECT_TRUE(Shows("registry   set " + nv + " \"ESN\" = REG_SZ " + esn)) << out;
  EXPECT_TRUE(Shows("\"ESN\"=REG_SZ " + esn + "\n")) << out;
  EXPECT_TRUE(Shows("\"A-KEY_With_Checksum\"=REG_SZ " + akey + "\n")) << out;
  // Model lies under the same software key but is no secret, so it must stay readable.
  EXPECT_TRUE(Shows("\"Model\"=\"VX-9\"\n")) << out;
  EXPECT_TRUE(Shows("1> reg set " + nv + " \"ESN\" sz " + esn + "\n")) << out;
  EXPECT_TRUE(Shows("5> expect reg " + nv + " \"ESN\" sz " + esn + "\n")) << out;
  EXPECT_TRUE(Shows("3> reg set HKLM\\Software\\VYX \"Model\" sz \"VX-9\"\n")) << out;
  // 26 digits at two bytes each make 52.
  EXPECT_TRUE(Shows("8> radio akey <secret 52 bytes #")) << out;
  EXPECT_TRUE(Shows("11> radio reply devspecific data <secret")) << out;
  EXPECT_TRUE(Shows("12> kestrane esn " + esn + "\n")) << out;
  EXPECT_TRUE(Shows("\"ESN\"=REG_SZ " + esn + "\n    \"Status\"=dword:00000000\n")) << out;
  EXPECT_TRUE(Shows("FAILED line 6: expected " + nv + " \"ESN\" REG_SZ " + wrong + ", saw REG_SZ " + esn)) << out;
  EXPECT_TRUE(Shows("FAILED line 7: expected " + nv + " \"A-KEY_With_Checksum\" absent, saw REG_SZ " + akey)) << out;
  EXPECT_TRUE(Shows("1 of 3 expectations held; failed on lines 6, 7")) << out;
  EXPECT_TRUE(Shows("radio      reply id=1 result=1 size=30 data=<secret 30 bytes #")) << out;
  EXPECT_TRUE(Shows("listener: result id=1 code=1 data=<secret 30 bytes #")) << out;
  EXPECT_NE(json.find("\"data\":\"<secret 30 bytes #"), std::string::npos);
}

TEST_F(Play, TheCommandLineSeedWinsOverTheScript) {
  SessionOptions options;
  // Stands for --seed on the command line; the script's own seed 3 is then passed over with a
  // remark, not treated as an error.
  options.seed = 9;
  EXPECT_EQ(Run("seed 3\nsettle\n", options), scenario::kExitHeld);
  EXPECT_TRUE(Shows("--seed 9 on the command line wins over this line")) << out_.str();
  EXPECT_TRUE(Shows("threads interleaved from seed 9")) << out_.str();
}

TEST_F(Play, ExpectDebugWithoutOutputSaysSo) {
  EXPECT_EQ(Run("expect debug \"[Talvorin]\"\n"), scenario::kExitFailed);
  EXPECT_TRUE(Shows("saw no debug output")) << out_.str();
}

TEST_F(Play, ExpectRadioSentSaysWhatWasSentWhenItFails) {
  EXPECT_EQ(Run("radio listen\n"
                "radio ask send\n"
                "radio ask send to=\"5551234\" text=\"Running late\"\n"
                "radio reply send 3\n"
                "radio ask send to=\"5551234\" text=\"Running late\"\n"
                "expect radio sent to=\"5551234\" text=\"Running late\" count=2\n"
                "expect radio sent to=\"999\"\n"
                "expect radio sent to=\"5551234\" text~\"late\" count=1\n"),
            scenario::kExitFailed);
  // A send answered with an error was still sent; the empty message shows as its type.
  EXPECT_TRUE(Shows("radio      request send to=\"5551234\" text=\"Running late\" id=2")) << out_.str();
  EXPECT_TRUE(Shows("FAILED line 7: expected radio sent to=\"999\", saw 0 such among 3 sent: type=0x00000000; "
                    "to=\"5551234\" text=\"Running late\"; to=\"5551234\" text=\"Running late\""))
      << out_.str();
  EXPECT_TRUE(Shows("FAILED line 8: expected radio sent to=\"5551234\" text~\"late\" count=1, saw 2 such among 3"))
      << out_.str();
  EXPECT_TRUE(Shows("1 of 3 expectations held; failed on lines 7, 8")) << out_.str();
}

TEST_F(Play, ExpectRadioSentDoesNotCountSendsTheRadioNoLongerKeeps) {
  std::string script = "radio listen\nradio ask send to=\"1\" text=\"first\"\n";
  for (int i = 0; i < 4096; ++i) script += "radio ask send to=\"2\" text=\"later\"\n";
  script += "expect radio sent to=\"2\"\nexpect radio sent to=\"2\" count=4096\nexpect radio sent to=\"1\"\n";
  EXPECT_EQ(Run(script), scenario::kExitFailed);
  EXPECT_TRUE(Shows("FAILED line 4100: expected radio sent to=\"2\" count=4096, saw 4096 such among 4096 sent "
                    "(1 earlier send request is no longer kept)"))
      << out_.str().substr(out_.str().size() - 2000);
  EXPECT_TRUE(Shows("FAILED line 4101: expected radio sent to=\"1\", saw 0 such among 4096 sent (1 earlier "
                    "send request is no longer kept)"));
  EXPECT_TRUE(Shows("1 of 3 expectations held; failed on lines 4100, 4101"));
}

}  // namespace
