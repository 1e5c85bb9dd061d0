// A client program's window and the checks of what is posted to it, the window checks
// and the screen, played on a handset without the service: the test posts as the
// service would.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "runner.h"
#include "session.h"
#include "windows/window_system.h"

namespace {

using scenario::Session;

// A session driven line by line, so that the test can act on the device between lines.
class Lines : public ::testing::Test {
 protected:
  // The session writes its whole report into out_, which Shows searches; no session option is
  // changed from its default.
  Lines() : session_(out_, scenario::SessionOptions{}) {}

  void Run(const std::string& line) {
    std::optional<scenario::CompiledLine> compiled = scenario::CompileLine(++number_, line, context_);
    ASSERT_TRUE(compiled) << line;
    session_.BeginLine(number_, line);
    compiled->action(session_);
  }
  // Looks through everything printed since the test began, not only the last line's output.
  bool Shows(const std::string& text) const { return out_.str().find(text) != std::string::npos; }
  // A client's window carries the client's name as its title; the result is null while no such
  // window exists.
  HWND WindowOf(const char16_t* client) { return FindWindowW(u"TalvorinClient", client); }

  // Must stay declared before session_: members are constructed in this order and the session is
  // given this stream.
  std::ostringstream out_;
  Session session_;
  scenario::ScriptContext context_;
  int number_ = 0;
};

TEST_F(Lines, TheWindowIsTheClientsOwnAndItsPostsAreCheckedInTheOrderTheyCame) {
  Run("client watch c1 msg=0x8001");
  HWND c1 = WindowOf(u"c1");
  ASSERT_NE(c1, nullptr);
  // The window belongs to a thread of the client, so posted messages wait until that thread gets
  // to run.
  EXPECT_NE(GetWindowThreadProcessId(c1, nullptr), GetCurrentThreadId());
  EXPECT_FALSE(IsWindowVisible(c1));
  Run("expect no post c1");

  ASSERT_TRUE(PostMessageW(c1, 0x8001, 1, 2));
  ASSERT_TRUE(PostMessageW(c1, 0x8001, 2, 0));
  // A message other than the watched 0x8001 is kept in the same sequence, and its lParam shows up
  // in reports as unsigned decimal, 4294967295.
  ASSERT_TRUE(PostMessageW(c1, 0x8002, 3, 0xFFFFFFFF));
  // Lets the client's thread receive the three posts; the trace and the checks below depend on
  // that.
  session_.dev().Settle();
  const auto traced = session_.dev().trace().Find("client", "post");
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[0]->text, "c1 window " + sim::HwndText(c1) + " received 0x8001 wParam=1 lParam=2");

  Run("expect post c1 0x8001 1 2");
  // A "no post" check takes nothing away even when it fails, so the next line still finds the post
  // 2 0.
  Run("expect no post c1");          // two are still there
  Run("expect post c1 0x8001 2 1");  // the second, taken although it does not match
  Run("expect post c1 0x8002 3 0xFFFFFFFF");
  Run("expect no post c1");
  Run("expect post c1 0x8001 1 2");  // none left
  EXPECT_EQ(session_.held(), 4u) << out_.str();
  EXPECT_EQ(session_.failed_lines(), (std::vector<int>{4, 5, 8})) << out_.str();
  EXPECT_TRUE(
      Shows("FAILED line 4: expected no post to c1 that a check has not taken, saw 0x8001 2 0, "
            "0x8002 3 4294967295"))
      << out_.str();
  EXPECT_TRUE(Shows("FAILED line 5: expected a post 0x8001 2 1 to c1, saw 0x8001 2 0")) << out_.str();
  EXPECT_TRUE(Shows("FAILED line 8: expected a post 0x8001 1 2 to c1, saw no post that an earlier check has not taken"))
      << out_.str();
}

// The client's thread is made by its first command and kept for the later ones; a second watch
// changes only the message watched for.
TEST_F(Lines, AClientWatchesAndCallsOnTheSameThreadAndWatchingAgainKeepsTheWindow) {
  Run("client watch c1 msg=0x8001");
  HWND c1 = WindowOf(u"c1");
  Run("client open c1");  // no service here: the open fails on the same program's thread
  EXPECT_TRUE(Shows("c1: open -> failed")) << out_.str();
  Run("client watch c1 msg=0x9000");
  // The same handle proves that the window was kept and not destroyed and made again.
  EXPECT_EQ(WindowOf(u"c1"), c1);
  EXPECT_TRUE(Shows("now watches for 0x9000")) << out_.str();
  Run("client watch c2 msg=0x8001");
  EXPECT_NE(WindowOf(u"c2"), nullptr);
  EXPECT_NE(GetWindowThreadProcessId(WindowOf(u"c2"), nullptr), GetWindowThreadProcessId(c1, nullptr));
  // One program thread each, started once.
  size_t programs = 0;
  // Counts the started threads whose name begins with "client ". Three commands for c1 and one for
  // c2 must give 2, not 4.
  for (const sim::TraceEvent* e : session_.dev().trace().Find("kernel", "thread.start")) {
    const std::string* name = e->Field("name");
    programs += name && name->rfind("client ", 0) == 0;
  }
  EXPECT_EQ(programs, 2u);
  // Posts to one client's window are not the other's.
  PostMessageW(c1, 0x9000, 1, 1);
  // The post has to be received first, or "expect no post c2" would hold merely because nothing
  // had been delivered yet.
  session_.dev().Settle();
  Run("expect no post c2");
  Run("expect post c1 0x9000 1 1");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
}

TEST_F(Lines, WindowChecksFindByClassAndTitle) {
  Run("client watch c1 msg=1");
  Run("expect window \"TalvorinClient\"");
  Run("expect window \"TalvorinClient\" \"c1\"");
  Run("expect no window \"TalvorinClient\" \"c2\"");
  Run("expect no window \"HAL_CServiceWnd::Talvorin\"");
  Run("expect window \"HAL_CServiceWnd::Talvorin\"");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{6}) << out_.str();
  EXPECT_TRUE(Shows("expected a window of class \"HAL_CServiceWnd::Talvorin\", saw none")) << out_.str();
}

TEST_F(Lines, TheScreenIsPrintedAsAPersonSeesIt) {
  session_.dev();  // a look never powers the handset on
  Run("screen");
  // The desktop is in front from power-on.
  HWND desktop = FindWindowW(u"DesktopExplorerWindow", nullptr);
  ASSERT_NE(desktop, nullptr);
  EXPECT_TRUE(Shows("    screen: PocketPC, 240 x 320\n    foreground: window " + sim::HwndText(desktop) +
                    " \"Desktop\" (class \"DesktopExplorerWindow\")\n"))
      << out_.str();
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Front";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND front =
      CreateWindowExW(0, u"Front", u"In front", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(SetForegroundWindow(front));
  Run("screen");
  EXPECT_TRUE(Shows("    foreground: window " + sim::HwndText(front) + " \"In front\" (class \"Front\")\n"))
      << out_.str();
}

// The page goes where the script's files are, and is the screen the text shows.
TEST_F(Lines, TheScreenAsAPageIsWrittenBesideTheScript) {
  context_.base_dir = ::testing::TempDir();
  session_.dev();
  Run("screen --html screen_page.html");
  EXPECT_TRUE(Shows("screen written to screen_page.html (240 x 320)")) << out_.str();
  std::ifstream in(context_.Resolve("screen_page.html"));
  std::stringstream page;
  page << in.rdbuf();
  EXPECT_EQ(page.str().rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.str().find("<span class=\"title\">Start</span>"), std::string::npos) << page.str();
  EXPECT_EQ(session_.failed(), 0u);
}

// A look shows the handset as it is, off too, and leaves it off: a setup line may follow.
TEST(WindowLines, NoLookPowersTheHandsetOn) {
  const char* looks[] = {
      "screen", "screen --html off.html", "screen --png off.png", "trace", "log show",
      "db show \"\\Windows\\V\" \"D\"", "reg show HKLM\\Services", "status", "tray", "radio status", "clients",
  };
  for (const char* look : looks) {
    SCOPED_TRACE(look);
    scenario::Script script;
    std::ostringstream err;
    ASSERT_TRUE(scenario::CheckScript("t.scn", std::string(look) + "\ndevice smartphone\nscreen\n",
                                      ::testing::TempDir(), &script, err))
        << err.str();
    std::ostringstream out;
    const scenario::PlayResult r = scenario::Play(script, scenario::SessionOptions{}, out);
    EXPECT_TRUE(r.ok()) << out.str();
    EXPECT_EQ(out.str().find("ERROR"), std::string::npos) << out.str();
    // The screen after the setup line is still the off one: nothing has used the device.
    const std::string after = out.str().substr(out.str().find("3> screen"));
    EXPECT_NE(after.find("the handset is off"), std::string::npos) << out.str();
  }
}

// Each case is a script of its own with a single fault, so the message can only be about that
// line. The value 0x100000000 is one more than 32 bits can hold and gets the same answer as 0.
TEST(WindowLines, AreCheckedBeforeTheDeviceIsUsed) {
  const std::pair<const char*, const char*> cases[] = {
      {"client watch c1", "too few words"},
      {"client watch c1 0x8001", "options: msg="},
      {"client watch c1 msg=0", "other than 0"},
      {"client watch c1 msg=0x100000000", "other than 0"},
      {"client watch c1 wm=1", "options: msg="},
      {"expect post c1 0x8001 1 2", "no client watch c1 came before this line"},
      {"expect no post c1", "no client watch c1 came before this line"},
      {"expect window TalvorinClient", "written in double quotes"},
      {"expect no window", "too few words"},
      {"screen now", "the picture is --html FILE or --png FILE, saw now"},
      {"screen --png", "--png takes the file to write"},
      {"screen --html a.html b.html", "unexpected \"b.html\""},
  };
  // The second string needs to be only a part of the error text.
  for (const auto& [line, why] : cases) {
    scenario::Script script;
    std::ostringstream err;
    EXPECT_FALSE(scenario::CheckScript("t.scn", std::string(line) + "\n", ".", &script, err)) << line;
    EXPECT_NE(err.str().find(why), std::string::npos) << line << ": " << err.str();
  }
  // A watch brings the client in; its post checks come after it.
  scenario::Script script;
  std::ostringstream err;
  EXPECT_TRUE(scenario::CheckScript(
      "t.scn", "client watch c1 msg=0x8001\nexpect post c1 0x8001 1 2\nexpect no post c1\nclient close c1\n", ".",
      &script, err))
      << err.str();
  std::ostringstream err2;
  // One word short: a post check takes a message, a wParam and an lParam. The watch comes first so
  // that the missing word is the only fault.
  EXPECT_FALSE(scenario::CheckScript("t.scn", "client watch c1 msg=1\nexpect post c1 1 2\n", ".", &script, err2));
  EXPECT_NE(err2.str().find("too few words"), std::string::npos) << err2.str();
}

}  // namespace
