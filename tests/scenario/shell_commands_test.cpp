// What a person presses and sees through the shell, played on a handset without the
// service: the test adds bubbles and runs dialogs as a notice would, on sim threads of
// its own, and the lines press and check them.
#include <aygshell.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "clients.h"
#include "commands.h"
#include "line_cases.h"
#include "resource.h"
#include "runner.h"
#include "session.h"

namespace {

using line_cases::LineCase;

// A class of its own gives these cases their own suite name, which the three instantiations below
// share.
class ShellLines : public line_cases::LineTest {};
TEST_P(ShellLines, CompileOrSayWhy) { Check(); }

// An empty second string marks a line that must compile; otherwise it is part of the message that
// refuses the line. Soft keys 0 and 3 are refused for different reasons: 3 is above the number's
// limit, while 0 is a number within it that names no key.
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
                      LineCase{"press foo", "unknown form of press; its forms:\n    press button"}));

// The options wparam= and lparam= may come in either order, each at most once, and lparam= must
// fit in 32 bits. A sibling is named by its bare file name, so separators, ".." and an empty name
// are refused before a path can be made of it.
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

// The texts to compare are quoted and a colour is not, so title=Sent and colour 1002="0000FF" are
// both refused. A condition may be given once whatever its operator: text 5="a" and text 5~"b"
// clash, while texts for two different ids may stand together. Empty text="" and softkeys="" are
// valid conditions, not missing ones.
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
        LineCase{"expect sound \"question\"", "a name of letters"}, LineCase{"expect sound default", ""},
        LineCase{"expect sound questoin", "question, hand, exclamation, asterisk, default or simple, saw questoin"}, LineCase{"expect sound", "too few words"},
        LineCase{"expect sound question count=-1", "count= takes a number"}));

// The compiled text must stop at the end of the last word as it was typed, with its doubled quotes
// and without the blanks and the comment. Cutting by the length of the decoded text would lose
// characters, as each doubled quote counts once there.
TEST(ShellLineText, AKeyedWordEndsTheLineAsWritten) {
  scenario::Script script;
  std::ostringstream err;
  ASSERT_TRUE(scenario::CheckScript("t.scn", "expect bubble title=\"say \"\"hi\"\"\"  # c\n", ".", &script, err))
      << err.str();
  EXPECT_EQ(script.compiled[0]->text, "expect bubble title=\"say \"\"hi\"\"\"");
}

// ---------------------------------------------------------------- on the handset

constexpr CLSID kClass = {0x4b2f3a10, 0x6c1d, 0x4e0a, {0x9f, 0x31, 0x0d, 0x52, 0x7a, 0x11, 0x2c, 0x80}};
// The sink gets this id back as the lParam of each WM_COMMAND, which is why the lists below read
// like "1003 580800".
constexpr DWORD kBubbleId = 580800;

// A session driven line by line, with client c1 as the program that owns the sink window
// and runs the dialogs.
class OnHandset : public ::testing::Test {
 protected:
  OnHandset() : session_(out_, scenario::SessionOptions{}) {
    // Set before any line runs, so that the dialog tests can load the module by its bare name and
    // take the dialog and menu resources from it.
    session_.device_options().rom_files.push_back({u"\\Windows\\ResService.dll", TALVORIN_RESSERVICE_MODULE});
  }

  // Compiles and plays one line as the next line of a script. Numbers start at 1 and go up with
  // each call, also for calls made through Error and Sink, so the failed line numbers in the tests
  // count all of these. A failed check is only recorded in the session; a command that cannot be
  // done throws CommandError.
  void Run(const std::string& line) {
    std::optional<scenario::CompiledLine> compiled = scenario::CompileLine(++number_, line, context_);
    // This leaves Run alone, not the test that called it, so the test goes on with its next line.
    ASSERT_TRUE(compiled) << line;
    // The session must know the number before the action runs, since failures are reported under
    // it.
    session_.BeginLine(number_, line);
    compiled->action(session_);
  }
  // The CommandError a line ends with, or "" when it runs through.
  std::string Error(const std::string& line) {
    try {
      Run(line);
    } catch (const scenario::CommandError& e) {
      return e.what();
    }
    // Callers search the result for a message. An empty string contains none, so a line that
    // unexpectedly succeeds fails their check.
    return "";
  }
  // Searches all output since the test began, so a text already shown by an earlier line is found
  // as well.
  bool Shows(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  // True when the job returned; a modal dialog keeps it inside.
  bool OnClient(std::function<void()> job) {
    // When this returns false the job is still running on the client's thread. Whatever it uses
    // must then outlive the calling statement, which is why the dialog tests capture a shared_ptr
    // by value.
    return scenario::RunOnClient(session_, scenario::Client(session_, "c1"), std::move(job));
  }
  HWND Sink() {
    // Called for its effect alone, so that there is a device before FindWindowW asks for a window.
    session_.dev();
    if (!FindWindowW(u"TalvorinClient", u"c1")) Run("client watch c1 msg=0x111");
    return FindWindowW(u"TalvorinClient", u"c1");
  }

  // The WM_COMMANDs the sink received, as "wParam lParam", in order; the tray's WM_NOTIFY
  // posts go to the same window.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    // Reads the whole trace each time, so the list grows over a test and is compared in full. The
    // message is matched as the text "0x111", which is WM_COMMAND, while wparam and lparam are
    // decimal. The fields are dereferenced unchecked: every such event must carry all three.
    for (const sim::TraceEvent* e : session_.dev().trace().Find("client", "post"))
      if (*e->Field("msg") == "0x111") out.push_back(*e->Field("wparam") + " " + *e->Field("lparam"));
    return out;
  }

  // Declared before the session, which is constructed with it, so it is built first and destroyed
  // last.
  std::ostringstream out_;
  scenario::Session session_;
  scenario::ScriptContext context_;
  int number_ = 0;
};

// Must run on a client's thread, through OnClient. The return value is that of SHNotificationAdd,
// S_OK on success. The flags decide whether the bubble is critical.
LRESULT AddBubble(HWND sink, DWORD flags) {
  SHNOTIFICATIONDATA nd = {};
  nd.cbStruct = sizeof nd;
  nd.dwID = kBubbleId;
  nd.npPriority = SHNP_INFORM;
  nd.csDuration = 15;
  nd.grfFlags = flags;
  nd.clsid = kClass;
  // Presses on the soft keys and on the body button arrive at this window as WM_COMMAND.
  nd.hwndSink = sink;
  nd.pszTitle = u"Message not sent";
  // The button's name carries its command: cmd:1003 arrives as wParam 1003, while the line that
  // presses it uses the label, Retry. As read by a check, this body is "Not sent to Bob & Al Try
  // again?".
  nd.pszHTML =
      u"<html><body>Not sent to <b>Bob &amp; Al</b><br>Try again?"
      u"<form><input type=button name=\"cmd:1003\" value=\"Retry\"></form></body></html>";
  // The dismiss flag is why a soft key takes the bubble away, while the body button, which has no
  // such flag, leaves it up.
  nd.rgskn[0] = {u"Yes", {1001, NOTIF_SOFTKEY_FLAGS_DISMISS}};
  nd.rgskn[1] = {u"No", {1002, NOTIF_SOFTKEY_FLAGS_DISMISS}};
  return SHNotificationAdd(&nd);
}

TEST_F(OnHandset, TheDesktopIsInFrontOnceTheDeviceIsOn) {
  Run("expect foreground \"DesktopExplorerWindow\"");
  Run("expect no bubble");
  Run("expect no dialog");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
}

TEST_F(OnHandset, ABubbleIsCheckedAsReadAndItsKeysAndButtonsPostToTheSink) {
  HWND sink = Sink();
  // Starts as a failure, so that a job that never ran cannot pass for a successful add.
  LRESULT added = E_FAIL;
  ASSERT_TRUE(OnClient([&] { added = AddBubble(sink, SHNF_CRITICAL); }));
  ASSERT_EQ(added, S_OK);

  // The text as a person reads it: entities decoded, the line break read as a blank.
  Run("expect bubble title=\"Message not sent\" text~\"Bob & Al Try again?\" softkeys=\"Yes,No\" critical");
  Run("expect bubble title~\"not sent\"");
  // Fails on purpose in all three conditions. With = the whole title must match, so "not sent" is
  // not enough here, though it passed with ~ on the line before.
  Run("expect bubble title=\"not sent\" text~\"Alice\" softkeys=\"Yes\"");
  Run("expect no bubble");
  EXPECT_EQ(session_.failed_lines(), (std::vector<int>{4, 5})) << out_.str();
  EXPECT_TRUE(Shows("FAILED line 4: expected a bubble up title=\"not sent\" text~\"Alice\" softkeys=\"Yes\", saw "
                    "bubble 580800 title=\"Message not sent\" text=\"Not sent to Bob & Al Try again?\" "
                    "softkeys=\"Yes,No\""))
      << out_.str();
  EXPECT_TRUE(Shows("FAILED line 5: expected no bubble up, saw bubble 580800 title=\"Message not sent\""))
      << out_.str();

  // A body button posts its command and leaves the bubble up; a soft key posts and takes it away.
  Run("press button \"Retry\"");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"1003 580800"}));
  Run("expect bubble");
  Run("press softkey 1");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"1003 580800", "1001 580800"}));
  Run("expect no bubble");
  Run("expect bubble");
  EXPECT_EQ(session_.failed_lines(), (std::vector<int>{4, 5, 10})) << out_.str();
  EXPECT_TRUE(Shows("FAILED line 10: expected a bubble up, saw no bubble up")) << out_.str();
  // The bubble is gone, so neither its keys nor its button can be pressed. These are thrown as
  // errors and do not join the failed checks.
  EXPECT_NE(Error("press softkey 2"), "");
  EXPECT_NE(Error("press button \"Retry\"").find("cannot press the button \"Retry\": "), std::string::npos);
}

TEST_F(OnHandset, ABubbleThatIsNotCriticalFailsTheCriticalCheck) {
  HWND sink = Sink();
  ASSERT_TRUE(OnClient([&] { AddBubble(sink, 0); }));
  Run("expect bubble critical");
  EXPECT_TRUE(Shows("saw bubble 580800 not critical")) << out_.str();
  EXPECT_EQ(session_.failed(), 1u);
}

// A notice's dialog: a caption, a blue bold line, a soft-key bar from the service's menus.
struct DialogRun {
  // Needed by the dialog procedure as well, which takes the soft-key menu from this module.
  HINSTANCE module = nullptr;
  INT_PTR result = 0;
  // May stay null. Selecting a null font leaves the current one in place, so the line is then
  // painted in the system font.
  HFONT bold = nullptr;
};

// Expects the address of a DialogRun as the parameter of DialogBoxParamW; it must stay valid until
// the dialog ends.
INT_PTR CALLBACK NoticeProc(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The parameter comes only with WM_INITDIALOG, so it is kept in the dialog for the later
      // WM_CTLCOLORSTATIC, which needs the font.
      SetWindowLongPtrW(hdlg, DWLP_USER, lp);
      auto* run = reinterpret_cast<DialogRun*>(lp);
      SHINITDLGINFO init = {SHIDIM_FLAGS, hdlg, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
      SHInitDialog(&init);
      SHMENUBARINFO bar = {};
      bar.cbSize = sizeof bar;
      bar.hwndParent = hdlg;
      // Makes nToolBarId name a menu resource, looked up in hInstRes, instead of a toolbar. The
      // Yes and No that the checks expect come from that menu.
      bar.dwFlags = SHCMBF_HMENU;
      bar.nToolBarId = IDR_MENU_YESNO;
      bar.hInstRes = run->module;
      SHCreateMenuBar(&bar);
      SetWindowTextW(hdlg, u"Signal lost");
      SetDlgItemTextW(hdlg, IDC_STATUS_TEXT, u"No service here");
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrW(hdlg, DWLP_USER));
      // Sent for each static before it paints, with the control in lParam and its device context
      // in wParam. Only the status line gets the colour and font; the others keep their own.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == IDC_STATUS_TEXT) {
        // The checks write this colour as 0000FF, red first, although a COLORREF holds red in its
        // lowest byte and would print as FF0000.
        SetTextColor(reinterpret_cast<HDC>(wp), RGB(0, 0, 255));
        SelectObject(reinterpret_cast<HDC>(wp), run->bold);
      }
      // For this message a dialog procedure returns the brush itself, not TRUE or FALSE. A stock
      // brush needs no deleting, so a new one can be asked for each time.
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_COMMAND:
      // Any command ends the dialog and becomes its result, so the result tells which key was
      // pressed. The high word may hold a notification code and is cut off.
      EndDialog(hdlg, LOWORD(wp));
      return TRUE;
  }
  return FALSE;
}

// The parameter is the line to play and the command id that DialogBoxParamW must then return.
class DialogPress : public OnHandset, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(DialogPress, EndsTheDialogWithItsCommand) {
  auto run = std::make_shared<DialogRun>();
  // The pointer is captured by value so that the record lives as long as the job, even if the test
  // stops at a failed assertion while the dialog is still up.
  ASSERT_FALSE(OnClient([run] {
    run->module = LoadLibraryW(u"ResService.dll");
    LOGFONTW font = {};
    font.lfHeight = 18;
    font.lfWeight = FW_BOLD;
    run->bold = CreateFontIndirectW(&font);
    // Returns only after EndDialog, so the result is written while the press line below is played,
    // not before.
    run->result = DialogBoxParamW(run->module, MAKEINTRESOURCEW(IDD_STATUS_NOTICE), nullptr, NoticeProc,
                                  reinterpret_cast<LPARAM>(run.get()));
  })) << "the dialog is modal: the program waits in it";
  Run("expect dialog caption=\"Signal lost\" text " + std::to_string(IDC_STATUS_TEXT) + "=\"No service here\" colour " +
      std::to_string(IDC_STATUS_TEXT) + "=0000FF bold " + std::to_string(IDC_STATUS_TEXT) + " softkeys=\"Yes,No\"");
  // Conditions that are not given are not checked: this line names neither the colour nor the soft
  // keys.
  Run("expect dialog caption~\"lost\" text " + std::to_string(IDC_STATUS_TEXT) + "~\"service\"");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
  Run(GetParam().first);
  // Checked before the result is read: once the client is idle the job has returned and its result
  // is stored. Until then it would still be 0.
  EXPECT_FALSE(scenario::Client(session_, "c1").busy()) << out_.str();
  EXPECT_EQ(run->result, GetParam().second);
  Run("expect no dialog");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
}

// The hardware keys arrive as the standard IDOK and IDCANCEL, the soft keys as the ids of the
// service's own menu.
INSTANTIATE_TEST_SUITE_P(Keys, DialogPress,
                         ::testing::Values(std::make_pair("press key cancel", IDCANCEL),
                                           std::make_pair("press key ok", IDOK),
                                           std::make_pair("press softkey 1", IDM_YES),
                                           std::make_pair("press softkey 2", IDM_NO)));

TEST_F(OnHandset, ADialogCheckSaysWhatItSaw) {
  auto run = std::make_shared<DialogRun>();
  // The modal job does not return here, so the answer of OnClient is of no interest. The font is
  // left unset on purpose.
  OnClient([run] {
    run->module = LoadLibraryW(u"ResService.dll");
    run->result = DialogBoxParamW(run->module, MAKEINTRESOURCEW(IDD_STATUS_NOTICE), nullptr, NoticeProc,
                                  reinterpret_cast<LPARAM>(run.get()));
  });
  const std::string id = std::to_string(IDC_STATUS_TEXT);
  // No bold font this time: the line is painted in the system font.
  Run("expect dialog caption=\"Signal\" text " + id + "=\"No\" colour " + id + "=808080 bold " + id +
      " bold 4242 softkeys=\"OK\"");
  // Each condition is answered with what was found. Bold is answered with the weight, 400 where a
  // bold font would have 700, and an id the dialog does not have with "no control".
  EXPECT_TRUE(Shows("caption=\"Signal lost\" text " + id + "=\"No service here\" colour " + id + "=0000FF weight " +
                    id + "=400 no control 4242 softkeys=\"Yes,No\""))
      << out_.str();
  Run("expect no dialog");
  EXPECT_TRUE(Shows("expected no dialog in front, saw dialog ")) << out_.str();
  // Two so far, the long check and the one that wanted no dialog. The check after the app change
  // below fails as well, but comes after this count.
  EXPECT_EQ(session_.failed(), 2u);
  // Ends the dialog, so that the next check meets an ordinary window in front and not the dialog.
  Run("press key cancel");
  Run("app other");
  Run("expect dialog");
  EXPECT_TRUE(Shows("expected a dialog in front, saw window ")) << out_.str();
  EXPECT_TRUE(Shows(" of class \"TalvorinOtherApp\", not a dialog")) << out_.str();
}

TEST_F(OnHandset, AppsComeToTheFrontAndAPostReachesTheFirstWindowOfItsClass) {
  Sink();
  Run("app other");
  Run("expect foreground \"TalvorinOtherApp\"");
  Run("app inbox");
  Run("expect foreground \"Inbox.MainWnd\"");
  // Fails on purpose: the other app has a window, but the inbox has come in front of it.
  Run("expect foreground \"TalvorinOtherApp\"");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{6}) << out_.str();
  EXPECT_TRUE(Shows("expected a window of class \"TalvorinOtherApp\" in front, saw window ")) << out_.str();
  EXPECT_TRUE(Shows("of class \"Inbox.MainWnd\"")) << out_.str();
  Run("app desktop");
  Run("expect foreground \"DesktopExplorerWindow\"");

  // The post is found by window class alone. Its numbers must reach the client unchanged, which
  // the next line checks.
  Run("window post \"TalvorinClient\" 0x111 wparam=1001 lparam=580800");
  Run("expect post c1 0x111 1001 580800");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{6}) << out_.str();
  EXPECT_NE(Error("window post \"NoSuchClass\" 1").find("no window of class \"NoSuchClass\""), std::string::npos);
}

TEST_F(OnHandset, ARemovedSiblingCannotBeStarted) {
  // Tries to start the sibling from the client and returns 0 or the error code. It does not go
  // through Run, so it takes no line number.
  auto start = [this] {
    DWORD error = 0;
    BOOL ok = FALSE;
    OnClient([&] {
      PROCESS_INFORMATION pi = {};
      ok = CreateProcessW(u"Pellicar.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
      // Read at once, before another call can change the thread's last error.
      error = ok ? 0 : GetLastError();
      if (ok) {
        // A successful start hands over two handles that the caller must close; a failed one gives
        // none.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
    });
    return error;
  };
  Run("expect process \"Pellicar.exe\" count=0");
  EXPECT_EQ(start(), 0u);
  // The case of the name does not matter, neither here nor for the file on the device.
  Run("expect process \"pellicar.EXE\" count=1");
  Run("sibling remove \"Pellicar.exe\"");
  EXPECT_EQ(start(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Run("expect process \"Pellicar.exe\"");
  Run("expect process \"Pellicar.exe\" count=2");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{5}) << out_.str();
  EXPECT_TRUE(Shows("expected exactly 2 launch of \"Pellicar.exe\", saw 1 launch and 1 failed launch (error 2)"))
      << out_.str();
  // The file is already gone, so removing it again is an error of the command and not a failed
  // check.
  EXPECT_NE(Error("sibling remove \"Pellicar.exe\"").find("cannot remove \"\\Windows\\Pellicar.exe\" (error "),
            std::string::npos);
}

TEST_F(OnHandset, SoundsAreCountedByName) {
  Run("expect sound question count=0");
  OnClient([] {
    MessageBeep(MB_ICONQUESTION);
    MessageBeep(MB_ICONQUESTION);
    MessageBeep(MB_OK);
  });
  Run("expect sound question");
  Run("expect sound question count=2");
  Run("expect sound question count=1");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{4}) << out_.str();
  EXPECT_TRUE(Shows("FAILED line 4: expected exactly 1 question sound, saw 2, 1 default")) << out_.str();
}

TEST_F(OnHandset, APressWithNothingToPressSaysWhy) {
  // All four lines compile, and fail only when played: no bubble or dialog is up and the file does
  // not exist. The desktop is in front, so the key press says that this window is not a dialog.
  const std::pair<const char*, const char*> cases[] = {
      {"press softkey 1", "cannot press soft key 1: "},
      {"press button \"Yes\"", "cannot press the button \"Yes\": "},
      {"press key ok", "is not a dialog"},
      {"sibling remove \"NoSuch.dll\"", "cannot remove \"\\Windows\\NoSuch.dll\" (error 2)"},
  };
  for (const auto& [line, why] : cases) EXPECT_NE(Error(line).find(why), std::string::npos) << line << "\n" << out_.str();
}

}  // namespace
