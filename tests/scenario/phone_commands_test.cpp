// The telephony words, Kestrane.dll's ESN and call count, and the phone status check:
// the lines each accepts, each word sending exactly what its `radio notify` sends, and
// the sibling answering what the script made the handset hold without the ESN ever
// being printed or traced.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "clients.h"
#include "commands.h"
#include "line_cases.h"
#include "session.h"

namespace {

using line_cases::LineCase;

// The body is empty because LineTest brings both the parameter and Check; the type is here so that
// TEST_P and the two lists below can name one suite.
class PhoneLines : public line_cases::LineTest {};
TEST_P(PhoneLines, CompileOrSayWhy) { Check(); }

// An empty second string goes with a line that compiles; otherwise it is a piece of the refusal.
// The reason has to fit in 32 bits: 0xFFFFFFFF is taken and 0x100000000, one more, is refused.
INSTANTIATE_TEST_SUITE_P(
    Words, PhoneLines,
    ::testing::Values(LineCase{"network home", ""}, LineCase{"network roaming", ""}, LineCase{"network none", ""},
                      LineCase{"network 2", "home, roaming or none, saw \"2\""},
                      LineCase{"network \"home\"", "the network"}, LineCase{"network", "too few words"},
                      LineCase{"network home roaming", "unexpected \"roaming\""}, LineCase{"call lost 3", ""},
                      LineCase{"call lost 0xFFFFFFFF", ""}, LineCase{"call lost", "too few words"},
                      LineCase{"call lost fade", "the reason"}, LineCase{"call lost 0x100000000", "the reason"},
                      LineCase{"data fail 67", ""}, LineCase{"data fail", "too few words"},
                      LineCase{"data fail 1 2", "unexpected \"2\""}, LineCase{"data up", ""},
                      LineCase{"data up 1", "unexpected \"1\""}, LineCase{"data state dormant", ""},
                      LineCase{"data state idle", ""}, LineCase{"data state 2", ""},
                      LineCase{"data state asleep", "dormant, idle or a number"},
                      LineCase{"data", "unknown form of data"}));

// A second list for the same suite, so it needs a prefix other than Words. The ESN must stand in
// quotes but may be empty, and the only thing that may follow it is status with a number.
INSTANTIATE_TEST_SUITE_P(
    Kestrane, PhoneLines,
    ::testing::Values(LineCase{"kestrane esn \"8A3F10C2\"", ""}, LineCase{"kestrane esn \"8A3F10C2\" status 255", ""},
                      LineCase{"kestrane esn \"\" status 0", ""}, LineCase{"kestrane esn 8A3F10C2", "double quotes"},
                      LineCase{"kestrane esn \"8A3F10C2\" status", "only status N may follow"},
                      LineCase{"kestrane esn \"8A3F10C2\" 3", "only status N may follow"},
                      LineCase{"kestrane esn \"8A3F10C2\" status x", "the status"},
                      LineCase{"kestrane esn", "too few words"}, LineCase{"expect kestrane all count=0", ""},
                      LineCase{"expect kestrane all count=12", ""}, LineCase{"expect kestrane all", "too few words"},
                      LineCase{"expect kestrane all count=x", "count= takes how many times"},
                      LineCase{"expect kestrane all calls=1", "options: count="}, LineCase{"expect status 0", ""},
                      LineCase{"expect status 3", ""}, LineCase{"expect status", "too few words"},
                      LineCase{"expect status one", "the phone status"},
                      LineCase{"expect status 1 2", "unexpected \"2\""}));

// The bound comes from a 260-character buffer like the one in CallKestrane: 259 characters and the
// closing zero fill it exactly, so 260 characters are one too many.
TEST(PhoneLineLimits, AnEsnLongerThanTheSiblingsBufferIsRefused) {
  EXPECT_EQ(line_cases::Refusal("kestrane esn \"" + std::string(259, '7') + "\""), "");
  EXPECT_NE(line_cases::Refusal("kestrane esn \"" + std::string(260, '7') + "\"").find("at most 259 characters"),
            std::string::npos);
}

// A session driven line by line, with Kestrane.dll in \Windows and no echo of the lines,
// so that what is printed is only what the commands and the device say.
class Phone : public ::testing::Test {
 protected:
  Phone() : session_(out_, Options()) {}

  // Static because the constructor calls it while session_ is still being built, when no member
  // may be relied on.
  static scenario::SessionOptions Options() {
    scenario::SessionOptions options;
    options.kestrane_module = TALVORIN_KESTRANE_MODULE;
    options.echo = false;
    return options;
  }
  // Compiles and plays one line at once, so each line meets the state the previous one left in
  // session_ and context_. A line that does not compile is a fatal failure of this helper only:
  // the calling test goes on with its next statement.
  void Run(const std::string& line) {
    std::optional<scenario::CompiledLine> compiled = scenario::CompileLine(++number_, line, context_);
    ASSERT_TRUE(compiled) << line;
    // The session has to know the number before the action runs, since failed_lines reports
    // failures by it.
    session_.BeginLine(number_, line);
    compiled->action(session_);
  }
  bool Shows(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  // The sibling as its callers use it: loaded by name on a program's thread, called, freed.
  struct Answer {
    // Tells a module that could not be loaded from one that answered with status 0.
    bool loaded = false;
    DWORD status = 0;
    std::u16string esn;
  };
  Answer CallKestrane(int all_calls) {
    Answer answer;
    // The lambda writes to the local answer by reference, so this depends on RunOnClient having
    // finished it before it returns.
    scenario::RunOnClient(session_, scenario::Client(session_, "c1"), [&answer, all_calls] {
      HMODULE module = LoadLibraryW(u"Kestrane.dll");
      if (!module) return;
      answer.loaded = true;
      // The step through void (*)() keeps compilers from warning about a cast between unlike
      // function types.
      auto esn = reinterpret_cast<DWORD (*)(LPWSTR)>(
          reinterpret_cast<void (*)()>(GetProcAddressW(module, u"kestrane_Radio_ESN")));
      auto all =
          reinterpret_cast<void (*)()>(reinterpret_cast<void (*)()>(GetProcAddressW(module, u"kestrane_Radio_All")));
      // Zeroed, so that a call that writes nothing reads back as an empty ESN; the copy below
      // stops at the first zero.
      WCHAR buffer[260] = {};
      answer.status = esn(buffer);
      answer.esn = buffer;
      for (int i = 0; i < all_calls; ++i) all();
      FreeLibrary(module);
    });
    return answer;
  }

  // Must stay above session_: members are built in the order they are declared, and the session is
  // handed this stream in the constructor.
  std::ostringstream out_;
  scenario::Session session_;
  scenario::ScriptContext context_;
  int number_ = 0;
};

TEST_F(Phone, EachWordSendsWhatItsRadioNotifySendsAndSaysSo) {
  struct Case {
    const char* word;
    const char* same;   // the radio notify line it stands for
    const char* shown;  // what the word prints
  } cases[] = {
      {"network home", "radio notify 0x00040001 u32:2", "network home = radio notify 0x00040001 u32:2"},
      {"network roaming", "radio notify 0x00040001 u32:5", "network roaming = radio notify 0x00040001 u32:5"},
      {"network none", "radio notify 0x00040001 u32:1", "network none = radio notify 0x00040001 u32:1"},
      {"call lost 7", "radio notify 0x800007E5 u32:7", "call lost 7 = radio notify 0x800007E5 u32:7"},
      {"data fail 67", "radio notify 0x800007E4 u32:0 67", "data fail 67 = radio notify 0x800007E4 u32:0 67"},
      {"data up", "radio notify 0x800007D2 u32:0", "data up = radio notify 0x800007D2 u32:0"},
      {"data state dormant", "radio notify 0x800007D9 u32:1", "data state dormant = radio notify 0x800007D9 u32:1"},
      {"data state idle", "radio notify 0x800007D9 u32:0", "data state idle = radio notify 0x800007D9 u32:0"},
      {"data state 2", "radio notify 0x800007D9 u32:2", "data state 2 = radio notify 0x800007D9 u32:2"},
  };
  Run("radio listen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // What was heard for the word, then for the radio notify line it stands for.
    std::vector<std::string> heard[2];
    for (int i = 0; i < 2; ++i) {
      // Emptied each round, so that the lines gathered below belong to this one command and its
      // settle.
      out_.str("");
      Run(i == 0 ? c.word : c.same);
      Run("settle");
      std::istringstream lines(out_.str());
      // The radio's line and what reached the stand-in program, without the stamps.
      for (std::string line; std::getline(lines, line);) {
        // Cuts the stamp, which may differ between the rounds. A line without "] " is kept whole:
        // find gives npos, and npos + 1 wraps round to 0.
        const size_t at = line.find("] ");
        // The word announces its radio notify form and the plain line does not, so that
        // announcement is left out of the comparison and checked on its own below.
        if (line.find(" = radio notify") == std::string::npos) heard[i].push_back(line.substr(at + 1));
      }
      if (i == 0) {
        EXPECT_TRUE(Shows("    " + std::string(c.shown) + "\n")) << out_.str();
      }
    }
    EXPECT_EQ(heard[0], heard[1]);
    // Two empty lists would be equal too, and would prove nothing.
    EXPECT_FALSE(heard[0].empty());
  }
}

TEST_F(Phone, KestraneAnswersTheHeldEsnWithoutItEverBeingShown) {
  Answer none = CallKestrane(0);
  ASSERT_TRUE(none.loaded);
  EXPECT_EQ(none.status, 255u);
  EXPECT_EQ(none.esn, u"");

  // A backslash as well: the text goes into the registry exactly as written.
  Run("kestrane esn \"8A3F\\10C2\" status 3");
  // The text has 9 characters with its backslash, at two bytes each: 18, with no closing zero
  // counted.
  EXPECT_TRUE(Shows("registry   set HKLM\\Software\\Kestrane \"ESN\" = REG_SZ <secret 18 bytes #")) << out_.str();
  Answer held = CallKestrane(0);
  EXPECT_EQ(held.status, 3u);
  EXPECT_EQ(held.esn, u"8A3F\\10C2");
  // Held anew, not added to: the status goes back to 0 unless given.
  Run("kestrane esn \"A1\"");
  EXPECT_EQ(CallKestrane(0).status, 0u);

  Run("reg show HKLM\\Software\\Kestrane");
  Run("expect reg HKLM\\Software\\Kestrane \"ESN\" sz \"A1\"");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
  // Meant to fail: a mismatch report is one more place where an ESN could be printed, and the
  // search below covers it.
  Run("expect reg HKLM\\Software\\Kestrane \"ESN\" sz \"8A3F\\10C2\"");
  EXPECT_EQ(session_.failed(), 1u) << out_.str();
  // "10C2" ends the first ESN. The session does not echo its lines, so a hit here could only come
  // from what the commands print or the device traces.
  for (const std::string& shown : {out_.str(), session_.dev().trace().Text(), session_.dev().trace().Json()})
    EXPECT_EQ(shown.find("10C2"), std::string::npos) << shown;
}

TEST_F(Phone, KestraneAllIsCountedOnThisDevice) {
  Run("expect kestrane all count=0");
  // Each call loads and frees the module, so a count of 2 + 1 = 3 shows that it outlives the
  // unloading.
  CallKestrane(2);
  CallKestrane(1);
  Run("expect kestrane all count=3");
  Run("expect kestrane all count=2");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{3}) << out_.str();
  EXPECT_TRUE(Shows("expected kestrane all count=2, saw count=3")) << out_.str();
  Run("sibling remove \"Kestrane.dll\"");
  EXPECT_FALSE(CallKestrane(1).loaded);
}

TEST_F(Phone, TheStatusCheckSaysWhyWithoutTheService) {
  Run("expect status 0");
  EXPECT_EQ(session_.failed(), 1u);
  // The text stops at the bracket, which leaves the error number open.
  EXPECT_TRUE(Shows("expected status 0, saw the service did not open (error ")) << out_.str();
}

}  // namespace
