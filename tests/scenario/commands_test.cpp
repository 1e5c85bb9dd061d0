// Checking a script against the command table before anything runs: which row a line
// reaches, every malformed line named with its number, and what a line may only do
// before the device powers on.
#include "commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runner.h"

namespace {

using scenario::CheckScript;
using scenario::Script;

// The reason a one-line script is refused, or "" when it is accepted.
std::string Refusal(const std::string& text, const std::string& base_dir = ".") {
  // The compiled script is thrown away here; only the verdict and the messages matter. The text
  // may hold several lines, and what was written to err comes back as one string, so a caller can
  // look for one line's message and also check that another line is not named.
  Script script;
  std::ostringstream err;
  if (CheckScript("t.scn", text, base_dir, &script, err)) return "";
  return err.str();
}

// The second line is the trap: its words "no log" stand inside quotes, so they are text to search
// for and must not turn "expect log" into "expect no log".
TEST(ScriptCheck, EachLineReachesItsLongestCommand) {
  Script script;
  std::ostringstream err;
  ASSERT_TRUE(CheckScript("t.scn",
                          "expect no log \"x\"\n"
                          "expect log \"no log\"\n"
                          "reg show HKLM\\Services\n",
                          ".", &script, err))
      << err.str();
  // Fatal on purpose, since the lines below index into compiled and would read past its end if a
  // line were lost.
  ASSERT_EQ(script.compiled.size(), 3u);
  EXPECT_EQ(script.compiled[0]->row->name, "expect no log");
  EXPECT_EQ(script.compiled[1]->row->name, "expect log");
  EXPECT_EQ(script.compiled[2]->row->name, "reg show");
}

// A # starts a comment only outside quotes. In the last line the doubled quotes keep the quoted
// word open, so the first # belongs to the text and only the one before c is cut off, together
// with the spaces ahead of it.
TEST(ScriptCheck, KeepsTheLineAsWrittenLessItsComment) {
  Script script;
  std::ostringstream err;
  ASSERT_TRUE(CheckScript("t.scn",
                          "# a comment\n"
                          "\n"
                          "   advance 10s   # wait\n"
                          "expect log \"a \"\"#\"\" b\"  # c\n",
                          ".", &script, err))
      << err.str();
  // Blank and comment lines keep an empty slot in compiled, so slot and line number stay in step:
  // "advance 10s" is slot 2 and carries number 3.
  EXPECT_FALSE(script.compiled[0]);
  EXPECT_FALSE(script.compiled[1]);
  EXPECT_EQ(script.compiled[2]->text, "advance 10s");
  EXPECT_EQ(script.compiled[2]->number, 3);
  EXPECT_EQ(script.compiled[3]->text, "expect log \"a \"\"#\"\" b\"");
}

// Each compiled line has two forms: text keeps the secret as written, while echo has it replaced
// by a placeholder. The second and third script lines share the value name "ESN" and the same data
// but differ in key, and only the one under NV_Item is redacted, so the value name alone does not
// decide it.
TEST(ScriptCheck, EchoesASecretWordRedactedAndKeepsTheLineAsWritten) {
  Script script;
  std::ostringstream err;
  ASSERT_TRUE(CheckScript("t.scn",
                          "radio akey \"K3Y\" count 600  # c\n"
                          "reg set HKLM\\Software\\VYX\\NV_Item \"ESN\" sz \"8F3A21C0\"\n"
                          "reg set HKLM\\Software\\VYX \"ESN\" sz \"8F3A21C0\"\n",
                          ".", &script, err))
      << err.str();
  EXPECT_EQ(script.compiled[0]->text, "radio akey \"K3Y\" count 600");
  const std::string& echo = script.compiled[0]->echo;
  // The expected start is 28 characters and the expected end 11. Whatever stands between # and >
  // is left unchecked, so the test does not depend on it.
  EXPECT_EQ(echo.substr(0, 28), "radio akey <secret 6 bytes #") << echo;
  EXPECT_EQ(echo.substr(echo.size() - 11), "> count 600") << echo;
  EXPECT_EQ(script.compiled[1]->echo.find("8F3A21C0"), std::string::npos);
  EXPECT_EQ(script.compiled[2]->echo, script.compiled[2]->text);
}

// Good lines stand before and between the bad ones, which shows that checking goes on after the
// first error and that numbering still counts the lines that passed.
TEST(ScriptCheck, NamesEveryMalformedLineAtOnce) {
  std::string why = Refusal(
      "settle\n"
      "bot\n"
      "settle\n"
      "advance 10\n");
  EXPECT_NE(why.find("t.scn: ERROR line 2: unknown command \"bot\""), std::string::npos) << why;
  EXPECT_NE(why.find("t.scn: ERROR line 4: advance:"), std::string::npos) << why;
  EXPECT_EQ(why.find("line 1"), std::string::npos) << why;
  EXPECT_EQ(why.find("line 3"), std::string::npos) << why;
}

TEST(ScriptCheck, AnUnknownFormNamesTheNearestFormsOneALine) {
  struct Case {
    const char* line;
    std::vector<const char*> shows;  // each on a line of its own, below the first
    std::vector<const char*> omits;
  };
  const Case cases[] = {
      // A slip of the fingers: only the forms it is near.
      {"reg sett HKLM\\X \"a\" dword 1", {"unknown form of reg; the nearest:", "\n    reg set KEY"}, {"reg delete"}},
      {"radio statis", {"unknown form of radio; the nearest:", "\n    radio status"}, {"radio reply", "radio akey"}},
      // Nothing near: every form, still one a line.
      {"reg zzzzzzzz", {"unknown form of reg; its forms:", "\n    reg set KEY", "\n    reg delete KEY"}, {}},
  };
  for (const Case& c : cases) {
    std::string why = Refusal(std::string(c.line) + "\n");
    for (const char* text : c.shows) EXPECT_NE(why.find(text), std::string::npos) << c.line << "\n" << why;
    for (const char* text : c.omits) EXPECT_EQ(why.find(text), std::string::npos) << c.line << "\n" << why;
  }
}

TEST(ScriptCheck, AnUnknownCommandNamesTheNearest) {
  EXPECT_NE(Refusal("bot\n").find("unknown command \"bot\" (the nearest: boot; scripts/sim --help"), std::string::npos)
      << Refusal("bot\n");
  // Nothing near: only where the list is.
  const std::string far = Refusal("xyzzyq\n");
  EXPECT_NE(far.find("unknown command \"xyzzyq\" (scripts/sim --help, or help in the console, lists them)"),
            std::string::npos)
      << far;
}

// A message quotes the input as Escaped shows it, whole: a NUL no longer ends it.
TEST(ScriptCheck, AMessageQuotesTheInputEscaped) {
  struct Case {
    std::string line, shows;
  };
  const Case cases[] = {
      {"fo\x1b[31mred\x07", "unknown command \"fo\\x1b[31mred\\x07\" ("},
      {std::string("\0", 1), "unknown command \"\\0\" ("},
      {std::string("advance \"1\0s\"", 13), "saw \"1\\0s\" (syntax: advance"},
      {"kestrane esn \xff", "saw <secret"},
      {"expect log x\xc2\x9b", "saw x\\u009b"},
  };
  for (const Case& c : cases) {
    const std::string why = Refusal(c.line + "\n");
    EXPECT_NE(why.find(c.shows), std::string::npos) << c.shows << "\n" << why;
    for (char ch : why) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7f) || (ch & 0x80)) << why;
  }
}

TEST(ScriptCheck, AByteOrderMarkOnlyStartsAScenario) {
  EXPECT_EQ(Refusal("\xEF\xBB\xBFsettle\nsettle\n"), "");
  EXPECT_EQ(Refusal("\xEF\xBB\xBF# a comment first\nsettle\n"), "");
  // Anywhere else it is a character of the line.
  EXPECT_NE(Refusal("settle\n\xEF\xBB\xBFsettle\n").find("line 2: unknown command"), std::string::npos);
}

// Found on the raw line, so a line no check accepts does not show it either.
TEST(ScriptCheck, ASecretIsRedactedInTheMessagesOfEveryLineThatWritesIt) {
  const char* const lines[] = {
      "kestrane esn 8A3F10C2",
      "kestrane esn \"8A3F10C2\" status x",
      "kestrane esn \"8A3F10C2\" 7",
      "kestrane esn esn=\"8A3F10C2\"",
      "reg set HKLM\\Software\\VYX\\NV_Item \"ESN\" dword 8A3F10C2",
      "reg set HKLM\\Software\\VYX\\NV_Item \"ESN\" 8A3F10C2",
      "reg set hklm\\software\\vyx\\nv_item\\sub \"Any\" sz 8A3F10C2",
      "reg set HKLM\\Software\\Kestrane \"ESN\" binary 8A3F10C2X",
      "expect reg HKLM\\Software\\VYX\\NV_Item \"ESN\" dword 8A3F10C2",
      "expect reg HKLM\\Software\\Kestrane \"ESN\" sz \"8A3F10C2\" extra",
      "radio akey 8A3F10C2",
      "radio akey \"8A3F10C2\" count x",
      "radio reply devspecific data 8A3F10C2",
  };
  for (const char* line : lines) {
    const std::string why = Refusal(std::string(line) + "\n");
    EXPECT_NE(why, "") << line;
    EXPECT_EQ(why.find("8A3F10C2"), std::string::npos) << why;
    EXPECT_EQ(scenario::RedactedLine(line).find("8A3F10C2"), std::string::npos) << line;
    EXPECT_NE(scenario::RedactedLine(line).find("<secret "), std::string::npos) << line;
  }
  // Only the secret's words: the line around it, and a value that is no secret, as written.
  EXPECT_EQ(scenario::RedactedLine("reg set HKLM\\Software\\VYX \"ESN\" sz \"8A3F10C2\""),
            "reg set HKLM\\Software\\VYX \"ESN\" sz \"8A3F10C2\"");
  const std::string shown = scenario::RedactedLine("reg set HKLM\\Software\\Kestrane \"ESN\" sz \"8A3F10C2\"  # c");
  EXPECT_EQ(shown.rfind("reg set HKLM\\Software\\Kestrane \"ESN\" sz <secret ", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 6), ">  # c") << shown;
}

TEST(ScriptCheck, SetupComesBeforeTheDeviceIsUsed) {
  EXPECT_EQ(Refusal("device smartphone\nclock 2026-12-22 09:00:00\nseed 7\nsettle\n"), "");
  // The same setup lines that were accepted above are each tried after settle, so their position
  // is the only thing that can get them refused.
  for (const char* late : {"device smartphone", "clock 2026-12-22 09:00:00", "seed 7"}) {
    std::string why = Refusal(std::string("settle\n") + late + "\n");
    EXPECT_NE(why.find("line 2: "), std::string::npos) << late << ": " << why;
    EXPECT_NE(why.find("comes before every command that uses the device"), std::string::npos) << why;
  }
}

// The check follows client names from line to line without running anything. In the refused
// scripts c1 is open, so the error must come from the name c2 and not from a lack of clients.
TEST(ScriptCheck, AClientIsOpenedBeforeItIsUsed) {
  EXPECT_EQ(Refusal("client open c1\nclient ioctl c1 0x0104003C out=4\nexpect ioctl c1 TRUE\nclient close c1\n"), "");
  for (const char* line :
       {"client ioctl c2 1", "client close c2", "expect ioctl c2 TRUE", "expect open c2 ok", "expect close c2 FALSE"}) {
    std::string why = Refusal(std::string("client open c1\n") + line + "\n");
    EXPECT_NE(why.find("line 2: "), std::string::npos) << line << ": " << why;
    EXPECT_NE(why.find("no client c2 was opened before this line"), std::string::npos) << why;
  }
}

TEST(ScriptCheck, RefusesMalformedArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {"device tablet", "pocketpc or smartphone"},
      {"device", "too few words"},
      {"clock 2026-02-30 09:00:00", "real date and time"},
      {"seed seven", "the seed is a number"},
      {"advance 10", "duration with a unit"},
      {"settle now", "unexpected \"now\""},
      {"boot later", "nothing or noawake"},
      {"reg set HKXX\\A \"n\" dword 1", "starts with HKLM or HKCU"},
      {"reg set HKLM\\A\\\\B \"n\" dword 1", "empty name"},
      {"reg set HKLM\\A n dword 1", "value name is written in double quotes"},
      {"reg set HKLM\\A \"n\" dword 0x100000000", "the dword is a number"},
      {"reg set HKLM\\A \"n\" qword 1", "sz, expand_sz, dword or binary"},
      {"reg set HKLM\\A \"n\" binary ABC", "pairs of hex digits"},
      {"reg set HKLM\\A \"n\" sz bare", "the text is written in double quotes"},
      {"reg delete HKLM", "a root key cannot be deleted"},
      {"reg import no-such-file.reg", "cannot read"},
      {"expect reg HKLM\\A maybe", "absent / exists"},
      {"expect file \"\\a|b\" exists", "not a file path"},
      {"expect file \"\\a\" present", "absent, exists, or bytes=HEX"},
      {"expect file \"\\a\" bytes=F", "pairs of hex digits"},
      {"expect log unquoted", "written in double quotes"},
      {"expect debug", "too few words"},
      {"client open \"c 1\"", "a name of letters"},
      {"client open c1 c2", "unexpected \"c2\""},
      // A keyed word is never taken for the plain or quoted word a command wants.
      {"expect log text=\"x\"", "saw text=\"x\" at column 12"},
      {"client open name=\"c1\"", "saw name=\"c1\""},
      {"client watch c1 msg=\"5\"", "unexpected msg=\"5\" at column 17"},
      {"settle now~\"x\"", "unexpected now~\"x\""},
  };
  for (const auto& [line, why] : cases) {
    std::string refusal = Refusal(std::string(line) + "\n");
    // Both parts are checked, since a refusal with the right line number could still be for the
    // wrong reason.
    EXPECT_NE(refusal.find("t.scn: ERROR line 1: "), std::string::npos) << line << ": " << refusal;
    EXPECT_NE(refusal.find(why), std::string::npos) << line << ": " << refusal;
  }
}

TEST(ScriptCheck, ClientCallOptionsAreChecked) {
  // The first three ioctl cases cover an option that is not known, one given twice, and a size one
  // above the 4096 limit.
  const std::pair<const char*, const char*> cases[] = {
      {"client ioctl c1 0x0104003C size=4", "options: in=, out="},
      {"client ioctl c1 0x0104003C out=4 out=8", "out= given twice"},
      {"client ioctl c1 0x0104003C out=4097", "at most 4096"},
      {"client ioctl c1 0x0104003C in=ABC", "pairs of hex digits"},
      {"expect ioctl c1 MAYBE", "TRUE or FALSE"},
      {"expect ioctl c1 TRUE out=XY", "pairs of hex digits"},
      {"expect ioctl c1 FALSE error=six", "error= takes a number"},
      {"expect open c1 perhaps", "ok or failed"},
  };
  for (const auto& [line, why] : cases) {
    std::string refusal = Refusal(std::string("client open c1\n") + line + "\n");
    EXPECT_NE(refusal.find("t.scn: ERROR line 2: "), std::string::npos) << line << ": " << refusal;
    EXPECT_NE(refusal.find(why), std::string::npos) << line << ": " << refusal;
  }
}

TEST(ScriptCheck, ImportsAFileBesideTheScript) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  std::string dir = ::testing::TempDir() + "/scenario_import_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement, so the file is written out
  // and closed before the check below reads it.
  std::ofstream(dir + "/extra.reg") << "Windows Registry Editor Version 5.00\n";
  EXPECT_EQ(Refusal("reg import extra.reg\n", dir), "");
  // The same script is refused when its base directory is one that was not created, so the name is
  // looked up relative to base_dir and not to the working directory.
  EXPECT_NE(Refusal("reg import extra.reg\n", dir + "/elsewhere").find("cannot read"), std::string::npos);
}

}  // namespace
