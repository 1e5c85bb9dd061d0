// What a person presses and sees through the shell, played on a handset without the
// service: the test adds bubbles and runs dialogs as a notice would, on sim threads of
// its own, and the lines press and check them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "commands.h"
#include "line_cases.h"
#include "runner.h"
#include "session.h"

namespace {

using line_cases::LineCase;

class ShellLines : public line_cases::LineTest {};
TEST_P(ShellLines, CompileOrSayWhy) { Check(); }

INSTANTIATE_TEST_SUITE_P(
    Presses, ShellLines,
    ::testing::Values(LineCase{"press softkey 1", ""}, LineCase{"press softkey 2", ""},
                      LineCase{"press softkey 0", "1 (left) or 2 (right)"},
                      LineCase{"press softkey 3", "at most 2"}, LineCase{"press softkey", "too few words"},
                      LineCase{"press softkey left", "the soft key (1 left, 2 right) is a number"},
                      LineCase{"press softkey 1 2", "unexpected \"2\""},
                      LineCase{"press button \"Delete\"", ""},
                      LineCase{"press button Delete", "written in double quotes"},
                      LineCase{"press button label=\"Delete\"", "saw label=\"Delete\""},
                      LineCase{"press key ok", ""}, LineCase{"press key cancel", ""},
                      LineCase{"press key back", "ok (the action key) or cancel (the back key), saw back"},
                      LineCase{"press key \"ok\"", "saw \"ok\""},
                      LineCase{"press foo", "unknown form of press (one of: press button"}));

INSTANTIATE_TEST_SUITE_P(
    Acts, ShellLines,
    ::testing::Values(
        LineCase{"app inbox", ""}, LineCase{"app form", ""}, LineCase{"app other", ""}, LineCase{"app desktop", ""},
        LineCase{"app today", "inbox, form, other or desktop, saw today"}, LineCase{"app", "too few words"},
        LineCase{"window post \"Inbox.MainWnd\" 0x8001", ""},
        LineCase{"window post \"Inbox.MainWnd\" 0x111 wparam=1001 lparam=580800", ""},
        LineCase{"window post \"Inbox.MainWnd\" 0x111 lparam=0xFFFFFFFF wparam=0", ""},
        LineCase{"window post Inbox.MainWnd 0x111", "written in double quotes"},
        LineCase{"window post \"C\" WM_COMMAND", "the message is a number"},
        LineCase{"window post \"C\" 1 wparam=x", "wparam= takes a number"},
        LineCase{"window post \"C\" 1 lparam=0x100000000", "lparam= takes a number"},
        LineCase{"window post \"C\" 1 msg=2", "options: wparam=, lparam="},
        LineCase{"window post \"C\" 1 wparam=1 wparam=2", "wparam= given twice"},
        LineCase{"window post \"C\"", "too few words"}, LineCase{"sibling remove \"Pellicar.exe\"", ""},
        LineCase{"sibling remove Pellicar.exe", "written in double quotes"},
        LineCase{"sibling remove \"\\Windows\\Pellicar.exe\"", "without \\, / or .."},
        LineCase{"sibling remove \"a/b.dll\"", "without \\, / or .."},
        LineCase{"sibling remove \"..\"", "without \\, / or .."}, LineCase{"sibling remove \"\"", "without \\"}));

INSTANTIATE_TEST_SUITE_P(
    Checks, ShellLines,
    ::testing::Values(
        LineCase{"expect bubble", ""},
        LineCase{"expect bubble title=\"Message not sent\" text~\"to Bob\" softkeys=\"Yes,No\" critical", ""},
        LineCase{"expect bubble critical title~\"not\" text=\"\" softkeys=\"\"", ""},
        LineCase{"expect bubble title=Sent", "unexpected \"title=Sent\" at column 15"},
        LineCase{"expect bubble caption=\"x\"", "one of: title="},
        LineCase{"expect bubble softkeys~\"Yes\"", "unexpected softkeys~\"Yes\""},
        LineCase{"expect bubble title=\"a\" title~\"b\"", "title given twice"},
        LineCase{"expect bubble critical critical", "critical given twice"},
        LineCase{"expect bubble \"Sent\"", "unexpected \"Sent\""}, LineCase{"expect no bubble", ""},
        LineCase{"expect no bubble title=\"x\"", "unexpected title=\"x\""},
        LineCase{"expect dialog", ""},
        LineCase{"expect dialog caption=\"Message not sent\" text 1001=\"To:\" text 1002~\"Bob\" colour 1002=0000FF "
                 "bold 1002 softkeys=\"Yes,No\"",
                 ""},
        LineCase{"expect dialog text 1001", "text is followed by N=\"T\""},
        LineCase{"expect dialog text", "text is followed by N=\"T\""},
        LineCase{"expect dialog text id=\"x\"", "takes a control id for N"},
        LineCase{"expect dialog text 70000=\"x\"", "takes a control id for N"},
        LineCase{"expect dialog text 5=\"a\" text 5~\"b\"", "text 5 given twice"},
        LineCase{"expect dialog colour 1002=0000F", "six hex digits), saw 1002=0000F"},
        LineCase{"expect dialog colour 1002=blue!", "six hex digits"},
        LineCase{"expect dialog colour 1002", "six hex digits"}, LineCase{"expect dialog colour", "saw nothing"},
        LineCase{"expect dialog colour 1002=\"0000FF\"", "six hex digits"},
        LineCase{"expect dialog bold", "missing the control id after bold"},
        LineCase{"expect dialog bold x", "the control id after bold is a number"},
        LineCase{"expect dialog bold 5 bold 5", "bold 5 given twice"},
        LineCase{"expect dialog title=\"x\"", "one of: caption="}, LineCase{"expect no dialog", ""},
        LineCase{"expect no dialog caption=\"x\"", "unexpected caption=\"x\""},
        LineCase{"expect foreground \"DesktopExplorerWindow\"", ""},
        LineCase{"expect foreground DesktopExplorerWindow", "written in double quotes"},
        LineCase{"expect foreground", "too few words"}, LineCase{"expect process \"Pellicar.exe\"", ""},
        LineCase{"expect process \"Pellicar.exe\" count=0", ""},
        LineCase{"expect process \"\\Windows\\Pellicar.exe\"", "without \\ or /"},
        LineCase{"expect process Pellicar.exe", "written in double quotes"},
        LineCase{"expect process \"Pellicar.exe\" count=many", "count= takes a number"},
        LineCase{"expect process \"Pellicar.exe\" times=1", "options: count="},
        LineCase{"expect sound question", ""}, LineCase{"expect sound question count=2", ""},
        LineCase{"expect sound \"question\"", "a name of letters"}, LineCase{"expect sound", "too few words"},
        LineCase{"expect sound question count=-1", "count= takes a number"}));

TEST(ShellLineText, AKeyedWordEndsTheLineAsWritten) {
  scenario::Script script;
  std::ostringstream err;
  ASSERT_TRUE(scenario::CheckScript("t.scn", "expect bubble title=\"say \"\"hi\"\"\"  # c\n", ".", &script, err))
      << err.str();
  EXPECT_EQ(script.compiled[0]->text, "expect bubble title=\"say \"\"hi\"\"\"");
}

}  // namespace
