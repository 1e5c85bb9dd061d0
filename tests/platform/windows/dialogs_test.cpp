// Modal dialogs from templates, their controls, fonts and colours as the screen shows
// them, the foreground window and WM_ACTIVATE, and the drawing objects.
#include <set>
#include <tuple>

#include "window_fixture.h"

namespace {

using namespace wintest;

// A notice in the manner of the service's: texts set at the start, a bold recipient line
// in its own colour, a grey separator, a timer that brings the dialog back to the front.
struct Notice {
  HWND dlg = nullptr;
  HWND recipient = nullptr;
  HWND separator = nullptr;
  LPARAM init_param = 0;
  COLORREF recipient_color = RGB(0, 0, 255);
  bool close_when_deactivated = false;
  int answer = 0;
  std::vector<WPARAM> activations;
};

INT_PTR CALLBACK NoticeProc(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp) {
  Notice* n = reinterpret_cast<Notice*>(GetWindowLongPtrW(hdlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      n = reinterpret_cast<Notice*>(lp);
      SetWindowLongPtrW(hdlg, DWLP_USER, lp);
      n->dlg = hdlg;
      n->init_param = lp;
      SetWindowTextW(hdlg, u"Talvorin");
      SetDlgItemTextW(hdlg, 110, u"5551234");
      SetDlgItemTextW(hdlg, 111, u"Message failed would you like to retry ?");
      n->recipient = GetDlgItem(hdlg, 110);
      n->separator = GetDlgItem(hdlg, 114);
      LOGFONTW lf = {};
      GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
      lf.lfHeight = 18;
      lf.lfWeight = FW_BOLD;
      SendMessageW(n->recipient, WM_SETFONT, reinterpret_cast<WPARAM>(CreateFontIndirectW(&lf)), TRUE);
      SetTimer(hdlg, 1, 3000, nullptr);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lp) == n->recipient) SetTextColor(reinterpret_cast<HDC>(wp), n->recipient_color);
      if (reinterpret_cast<HWND>(lp) == n->separator) SetTextColor(reinterpret_cast<HDC>(wp), RGB(170, 170, 170));
      return 1;
    case WM_TIMER:
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hdlg) | 1));
      return 0;
    case WM_ACTIVATE:
      if (!n) break;
      n->activations.push_back(wp);
      if (LOWORD(wp) == WA_INACTIVE && n->close_when_deactivated) PostMessageW(hdlg, WM_CLOSE, 0, 0);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) n->answer = 1;
      if (LOWORD(wp) == IDCANCEL) n->answer = 2;
      SendMessageW(hdlg, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      KillTimer(hdlg, 1);
      EndDialog(hdlg, n->answer * 10);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hdlg, msg, wp, lp);
}

TemplateBuilder NoticeTemplate() {
  TemplateBuilder t(WS_POPUP | DS_SETFONT, u"", 117, 135);
  t.Font(8, u"System")
      .Control(0x0082, 110, u"Address", 3, 8, 111, 13)
      .Control(0x0082, 111, u"Message", 3, 23, 111, 13)
      .Control(0x0082, 114, std::u16string(51, u'_'), 3, 38, 111, 11)
      .Control(0x0080, IDOK, u"OK", 3, 120, 50, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  return t;
}

class Dialogs : public WindowTest {
 protected:
  Dialogs() : WindowTest(sim::PlatformType::Smartphone) {}

  // The service window: hidden, on a thread of its own that serves its queue.
  HWND ServiceWindow() {
    HWND w = nullptr;
    StartPump(
        &w, [] { return Make(WS_CLIPCHILDREN, nullptr, u"Talvorin"); }, nullptr, "service");
    dev_.Settle();
    return w;
  }

  // Runs the notice on a worker thread; *result receives what the dialog box returns.
  void ShowNotice(Notice* notice, HWND owner, INT_PTR* result) {
    const std::vector<BYTE>* bytes = &notice_template_.bytes();
    dev_.Spawn("worker", [=] {
      *result = DialogBoxIndirectParamW(Instance(), reinterpret_cast<const DLGTEMPLATE*>(bytes->data()), owner,
                                        NoticeProc, reinterpret_cast<LPARAM>(notice));
      return DWORD{0};
    });
    dev_.Settle();
  }

  TemplateBuilder notice_template_ = NoticeTemplate();
};

TEST_F(Dialogs, AModalDialogShowsItsControlsWithTheirFontsAndColours) {
  HWND service = ServiceWindow();
  Notice notice;
  INT_PTR result = -5;
  ShowNotice(&notice, service, &result);
  ASSERT_TRUE(IsWindow(notice.dlg));
  EXPECT_EQ(notice.init_param, reinterpret_cast<LPARAM>(&notice));
  EXPECT_EQ(GetForegroundWindow(), notice.dlg);

  const sim::Screen screen = sim::ReadScreen(dev_);
  ASSERT_TRUE(screen.foreground && screen.foreground->dialog);
  EXPECT_EQ(screen.foreground->title, u"Talvorin");
  struct Expected {
    int id;
    std::u16string text;
    LONG height, weight;
    std::u16string face;
    COLORREF color;
  } expected[] = {
      {110, u"5551234", 18, FW_BOLD, u"Tahoma", RGB(0, 0, 255)},
      {111, u"Message failed would you like to retry ?", -11, FW_NORMAL, u"System", RGB(0, 0, 0)},
      {114, std::u16string(51, u'_'), -11, FW_NORMAL, u"System", RGB(170, 170, 170)},
  };
  for (const Expected& e : expected) {
    const sim::ScreenControl* c = screen.Control(e.id);
    ASSERT_TRUE(c) << e.id;
    EXPECT_TRUE(c->painted) << e.id;
    EXPECT_EQ(c->class_name, u"Static");
    EXPECT_EQ(c->text, e.text) << e.id;
    EXPECT_EQ(c->font_height, e.height) << e.id;
    EXPECT_EQ(c->font_weight, e.weight) << e.id;
    EXPECT_EQ(c->font_face, e.face) << e.id;
    EXPECT_EQ(c->text_color, e.color) << e.id;
    EXPECT_EQ(c->style & 0x1F, 0u) << e.id << ": an LTEXT is SS_LEFT";
  }
  // The dialog's own font, the template's FONT 8 "System", in which its units were measured.
  EXPECT_EQ(screen.foreground->font_height, -11);
  EXPECT_EQ(screen.foreground->font_weight, FW_NORMAL);
  EXPECT_EQ(screen.foreground->font_face, u"System");
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  EXPECT_EQ(screen.local_time.wHour, now.wHour);
  EXPECT_EQ(screen.local_time.wMinute, now.wMinute);
  EXPECT_EQ(screen.local_time.wDay, now.wDay);
  const std::string text = screen.Text();
  EXPECT_NE(text.find("static id 110 \"5551234\", font 18/700 \"Tahoma\", colour #0000ff"), std::string::npos) << text;
  EXPECT_NE(text.find("caption \"Talvorin\""), std::string::npos) << text;
  // The owner is disabled while the dialog runs.
  EXPECT_FALSE(IsWindowEnabled(service));
  EXPECT_EQ(result, -5);  // still running
}

TEST_F(Dialogs, TheColourIsAskedOfTheDialogProcedureWhenTheControlIsPainted) {
  Notice notice;
  INT_PTR result = 0;
  ShowNotice(&notice, nullptr, &result);
  notice.recipient_color = RGB(255, 0, 0);
  // Nothing asked it to paint again: the screen still shows what was drawn.
  EXPECT_EQ(sim::ReadScreen(dev_).Control(110)->text_color, RGB(0, 0, 255));
  // A new text repaints the line, once its thread reads its queue.
  ASSERT_TRUE(SetDlgItemTextW(notice.dlg, 110, u"5559876"));
  dev_.Settle();
  const sim::Screen screen = sim::ReadScreen(dev_);
  EXPECT_EQ(screen.Control(110)->text, u"5559876");
  EXPECT_EQ(screen.Control(110)->text_color, RGB(255, 0, 0));
  EXPECT_EQ(screen.Control(114)->text_color, RGB(170, 170, 170));
}

TEST_F(Dialogs, EndDialogsResultIsWhatTheDialogBoxReturns) {
  HWND service = ServiceWindow();
  Notice notice;
  INT_PTR result = -5;
  ShowNotice(&notice, service, &result);
  HWND dlg = notice.dlg;
  ASSERT_TRUE(sim::WindowsOf(dev_).PressKey(VK_RETURN));  // the default button, IDOK
  dev_.Settle();
  EXPECT_EQ(result, 10);
  EXPECT_EQ(notice.answer, 1);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_TRUE(IsWindowEnabled(service));
  // As on CE, the owner of a modal dialog that ends in front takes the foreground, hidden
  // or not: giving it to another window is the program's own business.
  EXPECT_EQ(GetForegroundWindow(), service);
  const auto shown = dev_.trace().Find("windows", "dialog.show");
  const auto closed = dev_.trace().Find("windows", "dialog.close");
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(*shown[0]->Field("caption"), "Talvorin");  // set by WM_INITDIALOG, before it showed
  EXPECT_EQ(*shown[0]->Field("owner"), sim::HwndText(service));
  EXPECT_EQ(*shown[0]->Field("controls"), "4");
  EXPECT_EQ(closed[0]->text, "dialog " + sim::HwndText(dlg) + " closed with 10");
  // The service window saw itself disabled and enabled again, on its own thread.
  EXPECT_EQ(MessagesOf(service, {WM_ENABLE}), (std::vector<UINT>{WM_ENABLE, WM_ENABLE}));
}

TEST_F(Dialogs, TheTimerBringsTheDialogBackAfterTheUserLeavesIt) {
  Notice notice;
  INT_PTR result = 0;
  ShowNotice(&notice, nullptr, &result);
  sim::WindowsOf(dev_).ShowHome();
  dev_.Settle();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  dev_.Advance(3000);
  EXPECT_EQ(GetForegroundWindow(), notice.dlg);
  EXPECT_EQ(notice.activations,
            (std::vector<WPARAM>{MAKEWPARAM(WA_ACTIVE, 0), MAKEWPARAM(WA_INACTIVE, 0), MAKEWPARAM(WA_ACTIVE, 0)}));
  std::vector<std::string> foreground;
  for (const sim::TraceEvent* e : dev_.trace().Find("windows", "foreground")) foreground.push_back(*e->Field("hwnd"));
  const std::string dlg = sim::HwndText(notice.dlg);
  EXPECT_EQ(foreground, (std::vector<std::string>{dlg, "none", dlg}));
  EXPECT_EQ(dev_.trace().Find("windows", "foreground").back()->tick_ms, 3000u);
}

TEST_F(Dialogs, ADialogThatClosesWhenDeactivatedEndsWhenAnotherWindowComesUp) {
  Notice notice;
  notice.close_when_deactivated = true;
  INT_PTR result = -5;
  ShowNotice(&notice, nullptr, &result);
  HWND other = nullptr;
  StartPump(
      &other, [] { return Make(WS_VISIBLE, nullptr, u"Messaging"); }, nullptr, "app");
  dev_.Settle();
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(result, 0);  // closed with no answer
  EXPECT_FALSE(IsWindow(notice.dlg));
}

INT_PTR CALLBACK EndAtOnceProc(HWND hdlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) EndDialog(hdlg, 5);
  return FALSE;
}

TEST_F(Dialogs, EndDialogDuringWmInitDialogReturnsWithoutShowing) {
  EXPECT_EQ(DialogBoxIndirectParamW(Instance(), notice_template_.Get(), nullptr, EndAtOnceProc, 0), 5);
  EXPECT_EQ(dev_.trace().Count("windows", "dialog.show"), 0u);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

INT_PTR CALLBACK CancelOnlyProc(HWND hdlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    EndDialog(hdlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;  // everything else to the dialog manager
}

TEST_F(Dialogs, WmCloseLeftToTheDialogManagerBecomesACancel) {
  INT_PTR result = 0;
  HWND dlg = nullptr;
  const std::vector<BYTE>* bytes = &notice_template_.bytes();
  dev_.Spawn("worker", [&] {
    result = DialogBoxIndirectParamW(Instance(), reinterpret_cast<const DLGTEMPLATE*>(bytes->data()), nullptr,
                                     CancelOnlyProc, 0);
    return DWORD{0};
  });
  dev_.Settle();
  dlg = GetForegroundWindow();
  ASSERT_TRUE(dlg);
  PostMessageW(dlg, WM_CLOSE, 0, 0);
  dev_.Settle();
  EXPECT_EQ(result, IDCANCEL);
}

INT_PTR CALLBACK QuitProc(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) PostQuitMessage(3);
  return FALSE;
}

TEST_F(Dialogs, TheQuitRequestEndsTheModalLoopAndIsLeftForTheLoopOutside) {
  EXPECT_EQ(DialogBoxIndirectParamW(Instance(), notice_template_.Get(), nullptr, QuitProc, 0), 0);
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Dialogs, ABadTemplateAControlThatCannotBeMadeOrABadOwnerFails) {
  std::vector<BYTE> too_many = notice_template_.bytes();
  too_many[8] = 0x2C;  // 300 controls
  too_many[9] = 0x01;
  EXPECT_EQ(DialogBoxIndirectParamW(Instance(), reinterpret_cast<const DLGTEMPLATE*>(too_many.data()), nullptr,
                                    NoticeProc, 0),
            -1);
  TemplateBuilder unknown(WS_POPUP, u"", 50, 50);
  unknown.Control(0x0082, 1, u"fine", 0, 0, 10, 10).Control(0x0099, 2, u"no such class", 0, 10, 10, 10);
  EXPECT_EQ(DialogBoxIndirectParamW(Instance(), unknown.Get(), nullptr, CancelOnlyProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(sim::WindowsOf(dev_).z_order().size(), 0u) << "the half-made dialog is gone";
  // A template by resource id needs a loaded module that carries it.
  EXPECT_EQ(DialogBoxParamW(Instance(), MAKEINTRESOURCE(101), nullptr, NoticeProc, 0), -1);
  HWND gone = Make();
  DestroyWindow(gone);
  EXPECT_EQ(DialogBoxIndirectParamW(Instance(), notice_template_.Get(), gone, NoticeProc, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Dialogs, ControlsAreFoundByIdAndCarryTheirTexts) {
  HWND dlg = CreateDialogIndirectParamW(Instance(), notice_template_.Get(), nullptr, CancelOnlyProc, 0);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, 111)), 111);
  WCHAR text[32];
  EXPECT_EQ(GetDlgItemTextW(dlg, 110, text, 32), 7u);
  EXPECT_EQ(std::u16string(text), u"Address");
  EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(GetDlgItemTextW(dlg, 999, text, 32), 0u);
  EXPECT_EQ(text[0], 0);
  // The template's font reached every control.
  const HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(dlg, 111, WM_GETFONT, 0, 0));
  LOGFONTW lf = {};
  ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"System");
  EXPECT_EQ(lf.lfHeight, -11);  // 8 points at 96 dots per inch
  EXPECT_TRUE(DestroyWindow(dlg));
}

// ---- the foreground window and activation

class Foreground : public WindowTest {};

TEST_F(Foreground, WmActivateGoesToTheWindowThatLosesAndThenToTheOneThatGains) {
  HWND a = Make(0, nullptr, u"a");
  HWND b = Make(0, nullptr, u"b");
  ASSERT_TRUE(SetForegroundWindow(a));
  ASSERT_TRUE(SetForegroundWindow(b));
  ASSERT_TRUE(SetForegroundWindow(b));  // no change, no message
  EXPECT_EQ(GetForegroundWindow(), b);
  std::vector<std::tuple<HWND, WPARAM, HWND>> order;
  for (const Seen& s : SeenOf(WM_ACTIVATE)) order.push_back({s.hwnd, s.wp, reinterpret_cast<HWND>(s.lp)});
  // lParam names the other window of the change.
  EXPECT_EQ(order, (std::vector<std::tuple<HWND, WPARAM, HWND>>{
                       {a, WA_ACTIVE, nullptr}, {a, WA_INACTIVE, b}, {b, WA_ACTIVE, a}}));
  std::vector<std::string> foreground;
  for (const sim::TraceEvent* e : dev_.trace().Find("windows", "foreground")) foreground.push_back(e->text);
  EXPECT_EQ(foreground,
            (std::vector<std::string>{"foreground: window " + sim::HwndText(a) + " \"a\" (class \"Recorder\")",
                                      "foreground: window " + sim::HwndText(b) + " \"b\" (class \"Recorder\")"}));
}

TEST_F(Foreground, AWindowOfAnotherThreadHearsOfItsActivationOnItsOwnThread) {
  HWND a = nullptr, b = nullptr;
  DWORD a_thread = 0, b_thread = 0;
  // a is busy for a second before it reads its queue.
  StartPump(
      &a,
      [&] {
        a_thread = GetCurrentThreadId();
        a = Make(0, nullptr, u"a");
        Sleep(1000);
        return a;
      },
      nullptr, "a");
  StartPump(
      &b,
      [&] {
        b_thread = GetCurrentThreadId();
        return Make(0, nullptr, u"b");
      },
      nullptr, "b");
  dev_.Settle();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(SetForegroundWindow(a));
  ASSERT_TRUE(SetForegroundWindow(b));  // returns without waiting for a
  EXPECT_EQ(GetTickCount(), 0u);
  dev_.Advance(1000);
  std::set<std::tuple<HWND, WPARAM, DWORD>> got;
  for (const Seen& s : SeenOf(WM_ACTIVATE)) got.insert({s.hwnd, s.wp, s.thread});
  EXPECT_EQ(got, (std::set<std::tuple<HWND, WPARAM, DWORD>>{
                     {a, WA_ACTIVE, a_thread}, {a, WA_INACTIVE, a_thread}, {b, WA_ACTIVE, b_thread}}));
}

TEST_F(Foreground, TheLowBitAsksForTheLastActiveOwnedWindow) {
  HWND owner = Make(WS_VISIBLE, nullptr, u"owner");
  HWND popup = Make(WS_POPUP | WS_VISIBLE, owner, u"popup");  // activated as it shows
  HWND other = Make(WS_VISIBLE, nullptr, u"other");
  ASSERT_EQ(GetForegroundWindow(), other);
  ASSERT_TRUE(SetForegroundWindow(owner));
  EXPECT_EQ(GetForegroundWindow(), owner);
  SetForegroundWindow(other);
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(owner) | 1)));
  EXPECT_EQ(GetForegroundWindow(), popup);
  // Given to another owner, it is no longer what the low bit brings up.
  SetWindowLongPtrW(popup, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(other));
  SetForegroundWindow(other);
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(owner) | 1)));
  EXPECT_EQ(GetForegroundWindow(), owner);
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x7FFC | 1)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Foreground, TheLowBitReachesAnOwnedWindowOfAnotherThreadAndEachHearsOnItsOwnThread) {
  // The hand-back of the notices: the owner on one thread, what it owns on another.
  HWND owner = nullptr, popup = nullptr, app = nullptr;
  StartPump(
      &owner, [] { return Make(WS_VISIBLE, nullptr, u"owner"); }, nullptr, "owner");
  dev_.Settle();
  StartPump(
      &popup, [&owner] { return Make(WS_POPUP | WS_VISIBLE, owner, u"popup"); }, nullptr, "popup");
  dev_.Settle();
  StartPump(
      &app, [] { return Make(WS_VISIBLE, nullptr, u"app"); }, nullptr, "app");
  dev_.Settle();
  ASSERT_EQ(GetForegroundWindow(), app);
  seen_.clear();

  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(owner) | 1)));
  dev_.Settle();
  EXPECT_EQ(GetForegroundWindow(), popup);
  std::vector<std::tuple<HWND, WPARAM, HWND, DWORD>> heard;
  for (const Seen& s : SeenOf(WM_ACTIVATE)) heard.push_back({s.hwnd, s.wp, reinterpret_cast<HWND>(s.lp), s.thread});
  EXPECT_EQ(heard, (std::vector<std::tuple<HWND, WPARAM, HWND, DWORD>>{
                       {app, WA_INACTIVE, popup, GetWindowThreadProcessId(app, nullptr)},
                       {popup, WA_ACTIVE, app, GetWindowThreadProcessId(popup, nullptr)}}));
  EXPECT_EQ(sim::WindowsOf(dev_).z_order().front(), popup);

  // With the owned window gone the low bit brings up the owner itself.
  ASSERT_TRUE(PostMessageW(popup, WM_CLOSE, 0, 0));
  dev_.Settle();
  ASSERT_FALSE(IsWindow(popup));
  ASSERT_TRUE(SetForegroundWindow(app));
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(owner) | 1)));
  EXPECT_EQ(GetForegroundWindow(), owner);
}

TEST_F(Foreground, DestroyingTheForegroundWindowActivatesTheNextOne) {
  HWND back = Make(WS_VISIBLE, nullptr, u"back");
  HWND front = Make(WS_VISIBLE, nullptr, u"front");
  ASSERT_EQ(GetForegroundWindow(), front);
  ASSERT_TRUE(DestroyWindow(front));
  EXPECT_EQ(GetForegroundWindow(), back);
  EXPECT_EQ(MessagesOf(front, {WM_ACTIVATE, WM_DESTROY}), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATE, WM_DESTROY}));
  const sim::Screen screen = sim::ReadScreen(dev_);
  ASSERT_TRUE(screen.foreground);
  EXPECT_FALSE(screen.foreground->dialog);
  EXPECT_NE(screen.Text().find("foreground: window " + sim::HwndText(back) + " \"back\""), std::string::npos);
}

// ---- drawing objects

class Drawing : public WindowTest {};

TEST_F(Drawing, TheSystemFontIsAStockObjectThatDescribesItself) {
  HGDIOBJ system = GetStockObject(SYSTEM_FONT);
  ASSERT_TRUE(system);
  EXPECT_EQ(GetObjectW(system, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
  LOGFONTW lf = {};
  ASSERT_EQ(GetObjectW(system, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_TRUE(DeleteObject(system));  // a stock object stays
  EXPECT_EQ(GetObjectW(system, sizeof lf, &lf), static_cast<int>(sizeof lf));
}

TEST_F(Drawing, AFontMadeFromALogicalFontIsItsOwnObjectUntilDeleted) {
  LOGFONTW lf = {};
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = 18;
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectW(&lf);
  ASSERT_TRUE(bold);
  LOGFONTW back = {};
  ASSERT_EQ(GetObjectW(bold, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, 18);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_TRUE(DeleteObject(bold));
  EXPECT_EQ(GetObjectW(bold, sizeof back, &back), 0);
  EXPECT_FALSE(DeleteObject(bold));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  EXPECT_EQ(SetTextColor(reinterpret_cast<HDC>(bold), RGB(1, 2, 3)), CLR_INVALID);  // not a device context
  EXPECT_EQ(GetStockObject(99), nullptr);
}

}  // namespace
