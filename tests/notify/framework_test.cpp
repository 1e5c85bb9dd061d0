// The bubble record and the process's one sink window that routes the shell's reports
// to the notice whose bubble they concern.
#include <cstring>
#include <string>
#include <vector>

#include "notify_fixture.h"

namespace notifytest {
namespace {

// Checks how a notice keeps its shell record and shows its bubble, and how messages sent to the
// shared sink window end in the hooks of the notice they name. Probe logs what reaches it, and the
// fixture holds two, so a routing test can show that the other one stayed untouched.
// StartWithSinks has to come before Send, because it creates the window Send writes to. The tests
// of the record and the tray need no message loop.
const CLSID kServiceClass = {0x8F5B0742, 0xF640, 0x45EE, {0x9E, 0x0E, 0x7C, 0xEB, 0x94, 0xE4, 0xAE, 0x89}};

// A notice that records what the routing and its hooks gave it; each hook answers its
// own value, so a result shows which hook made it.
class Probe : public BB_CNotificationCallBack {
 public:
  // Pointers are kept as bare numbers in lParam: compare them, but do not follow them once the
  // message has returned.
  struct Call {
    std::string what;
    WPARAM wParam;
    LPARAM lParam;
  };

  // Logs first, then lets the base class choose the hook, so a hooked message leaves "message" at
  // calls[0] and the hook at calls[1]. Other window messages are not logged, which keeps the
  // counts exact.
  LRESULT OnSinkMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_COMMAND || uMsg == WM_NOTIFY) calls.push_back({"message", wParam, lParam});
    return BB_CNotificationCallBack::OnSinkMessage(hWnd, uMsg, wParam, lParam);
  }
  LRESULT OnCommandOk(HWND) override { return Hook("OnCommandOk", 0, 0, 101); }
  // The point is split over the two slots: x in wParam, y in lParam.
  LRESULT OnShow(POINT pt) override { return Hook("OnShow", pt.x, pt.y, 102); }
  LRESULT OnLinkSelect(LPCWSTR psz) override { return Hook("OnLinkSelect", 0, reinterpret_cast<LPARAM>(psz), 103); }
  LRESULT OnDismiss(BOOL fTimeout) override { return Hook("OnDismiss", fTimeout, 0, 104); }
  LRESULT OnNavCommand(NMSHN* pnm) override { return Hook("OnNavCommand", 0, reinterpret_cast<LPARAM>(pnm), 105); }
  LRESULT OnActivate(NMSHN* pnm) override { return Hook("OnActivate", 0, reinterpret_cast<LPARAM>(pnm), 106); }
  LRESULT OnIconClicked(NMSHN* pnm) override { return Hook("OnIconClicked", 0, reinterpret_cast<LPARAM>(pnm), 107); }
  LRESULT OnHotKey(LPCWSTR psz) override { return Hook("OnHotKey", 0, reinterpret_cast<LPARAM>(psz), 108); }

  std::vector<Call> calls;

 private:
  LRESULT Hook(const char* what, WPARAM w, LPARAM l, LRESULT result) {
    calls.push_back({what, w, l});
    return result;
  }
};

class FrameworkTest : public NotifyTest {
 protected:
  // A window belongs to the thread that creates it, so the sinks are made inside the loop's
  // thread, which handles their messages. The results go to members for the test to check
  // afterwards.
  void StartWithSinks() {
    StartLoop([this] {
      sink_a_ = a_.CreateSink(svc_.module, service_.GetWnd());
      sink_b_ = b_.CreateSink(svc_.module, service_.GetWnd());
    });
  }
  // SendMessageW returns only after the sink has handled the message, even across threads, so a
  // test can read calls straight away. The result is the routed notice's answer.
  LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(BB_CNotificationCallBack::GetSinkWnd(), msg, wParam, lParam);
  }

  // The order of declaration matters: a_ is constructed first, so b_ takes the identifier after
  // it.
  Probe a_;
  Probe b_;
  BOOL sink_a_ = FALSE;
  BOOL sink_b_ = FALSE;
};

TEST_F(FrameworkTest, AFreshNoticeHoldsTheServiceRecordWithTheSampleBody) {
  const SHNOTIFICATIONDATA& nd = a_.GetRecord();
  EXPECT_EQ(nd.cbStruct, sizeof(SHNOTIFICATIONDATA));
  EXPECT_EQ(nd.npPriority, SHNP_INFORM);
  EXPECT_EQ(nd.csDuration, 30u);
  EXPECT_EQ(nd.grfFlags, static_cast<DWORD>(SHNF_FORCEMESSAGE));
  EXPECT_EQ(std::memcmp(&nd.clsid, &kServiceClass, sizeof(CLSID)), 0);
  EXPECT_EQ(nd.hicon, nullptr);
  // No sink has been created yet; CreateSink is what fills this in.
  EXPECT_EQ(nd.hwndSink, nullptr);
  EXPECT_EQ(nd.lParam, 0);
  EXPECT_EQ(std::u16string(nd.pszTitle), u"BB_CNotification");
  EXPECT_EQ(std::u16string(nd.pszHTML),
            u"<html><body><form method=\"POST\" action=><p>This is an <font color=\"#0000FF\"><b>HTML</b></font> "
            u"notification stored in a  <font color=\"#FF0000\"><i>string</i></font> table!</p><p align=right>"
            u"<input type=button name='cmd:10' value='Ok'>&nbsp;<input type=button name='cmd:2' "
            u"value='Cancel'></p></body></html>");
  for (const SOFTKEYNOTIFY& key : nd.rgskn) {
    EXPECT_EQ(key.pszTitle, nullptr);
    EXPECT_EQ(key.skc.wpCmd, 0u);
    EXPECT_EQ(key.skc.grfFlags, 0u);
  }
  EXPECT_EQ(nd.pszTodaySK, nullptr);
  EXPECT_EQ(nd.pszTodayExec, nullptr);
  EXPECT_EQ(a_.GetShownID(), 0u);
}

TEST_F(FrameworkTest, EachNoticeTakesTheNextIdentifierOfTheProcess) {
  EXPECT_GE(a_.GetID(), BB_CNotification::kFirstID);
  EXPECT_EQ(b_.GetID(), a_.GetID() + 1);
  Probe c;
  EXPECT_EQ(c.GetID(), b_.GetID() + 1);
}

TEST_F(FrameworkTest, SettersKeepTheirOwnCopyAndPointTheRecordAtIt) {
  struct Setter {
    void (BB_CNotification::*set)(LPCWSTR);
    LPCWSTR SHNOTIFICATIONDATA::*member;
  };
  // Pairs each setter with the record field it must fill, so one loop puts all three through the
  // same steps.
  const Setter setters[] = {{&BB_CNotification::SetTitle, &SHNOTIFICATIONDATA::pszTitle},
                            {&BB_CNotification::SetHTML, &SHNOTIFICATIONDATA::pszHTML},
                            {&BB_CNotification::SetTodaySoftKey, &SHNOTIFICATIONDATA::pszTodaySK}};
  for (const Setter& s : setters) {
    char16_t text[] = u"first";
    (a_.*s.set)(text);
    LPCWSTR held = a_.GetRecord().*s.member;
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, text);
    // Changing the caller's buffer to "First" must leave the record reading "first".
    text[0] = u'F';
    EXPECT_EQ(std::u16string(a_.GetRecord().*s.member), u"first");
    // Its own copy handed back is kept as it is.
    (a_.*s.set)(held);
    // A setter that freed its old copy before reading the new text would read freed memory here;
    // the unchanged address shows the copy was left alone.
    EXPECT_EQ(a_.GetRecord().*s.member, held);
    EXPECT_EQ(std::u16string(a_.GetRecord().*s.member), u"first");
    (a_.*s.set)(nullptr);
    EXPECT_EQ(a_.GetRecord().*s.member, nullptr);
  }
}

TEST_F(FrameworkTest, RemoveTakesAwayExactlyWhatAddShowedAndOnlyOnce) {
  // Nothing shown: no shell call, 0, and another notice's bubble stays.
  ASSERT_EQ(b_.Add(), S_OK);
  // S_OK is 0 as well, so the result alone cannot tell a removal from doing nothing; the count of
  // bubbles does.
  EXPECT_EQ(a_.Remove(), 0);
  ASSERT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 1u);

  ASSERT_EQ(a_.Add(), S_OK);
  EXPECT_EQ(a_.GetShownID(), a_.GetID());
  ASSERT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 2u);
  EXPECT_EQ(a_.Remove(), S_OK);
  EXPECT_EQ(a_.GetShownID(), 0u);
  ASSERT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 1u);
  EXPECT_EQ(sim::ShellOf(dev_).tray.bubbles()[0].id, b_.GetID());
  EXPECT_EQ(a_.Remove(), 0);
  EXPECT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 1u);
}

TEST_F(FrameworkTest, AFailedAddKeepsTheShownIdentityAsItWas) {
  // The tray is full.
  SHNOTIFICATIONDATA other = a_.GetRecord();
  // Fills the tray through the shell call itself, so no notice counts these bubbles as its own.
  for (size_t i = 0; i < sim::Tray::kMaxBubbles; ++i) {
    other.dwID = 1 + static_cast<DWORD>(i);
    ASSERT_EQ(SHNotificationAdd(&other), S_OK);
  }
  EXPECT_NE(a_.Add(), S_OK);
  // The shown identifier stays 0 after the failure, which is why the Remove below has nothing to
  // take away.
  EXPECT_EQ(a_.GetShownID(), 0u);
  EXPECT_EQ(a_.Remove(), 0);
}

TEST_F(FrameworkTest, ANoticeDestroyedWhileShownTakesItsBubbleAway) {
  {
    Probe c;
    ASSERT_EQ(c.Add(), S_OK);
    ASSERT_EQ(sim::ShellOf(dev_).tray.bubbles().size(), 1u);
  }
  EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty());
}

TEST_F(FrameworkTest, TwoNoticesShareOneSinkWindowAndGetOnlyTheirOwnCommands) {
  StartWithSinks();
  EXPECT_EQ(sink_a_, 1);
  EXPECT_EQ(sink_b_, 1);
  HWND sink = BB_CNotificationCallBack::GetSinkWnd();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(a_.GetRecord().hwndSink, sink);
  EXPECT_EQ(b_.GetRecord().hwndSink, sink);
  EXPECT_EQ(FindWindowW(u"BB_CNotification", nullptr), sink);
  EXPECT_EQ(GetWindowThreadProcessId(sink, nullptr), loop_tid_);

  // Command 10 is the sample body's "Ok": its hook answers. Command 2 answers 0 unhooked.
  EXPECT_EQ(Send(WM_COMMAND, 10, static_cast<LPARAM>(b_.GetID())), 101);
  EXPECT_EQ(Send(WM_COMMAND, 2, static_cast<LPARAM>(b_.GetID())), 0);
  EXPECT_TRUE(a_.calls.empty());
  ASSERT_EQ(b_.calls.size(), 3u);
  EXPECT_EQ(b_.calls[1].what, "OnCommandOk");

  // A key nobody owns gets the default procedure, and so does every message of a key
  // that is neither a command nor a notification: told apart from 0 by one whose default
  // result is not 0.
  b_.calls.clear();
  Send(WM_COMMAND, 10, static_cast<LPARAM>(b_.GetID() + 100));
  EXPECT_TRUE(a_.calls.empty());
  EXPECT_TRUE(b_.calls.empty());
  const LRESULT dflt = DefWindowProcW(sink, WM_ERASEBKGND, 0, 0);
  ASSERT_NE(dflt, 0);
  EXPECT_EQ(Send(WM_ERASEBKGND, 0, static_cast<LPARAM>(b_.GetID() + 100)), dflt) << "a key nobody owns";
  EXPECT_EQ(Send(WM_ERASEBKGND, 0, static_cast<LPARAM>(b_.GetID())), dflt) << "a routed message not handled";
  EXPECT_TRUE(b_.calls.empty());
}

TEST_F(FrameworkTest, NotificationCodesReachTheirHooksByTheIdentifierInWParam) {
  StartWithSinks();
  struct Case {
    int code;
    const char* hook;
    LRESULT result;
  };
  // WM_NOTIFY names the notice in wParam, and the code in the record picks the hook. The last code
  // has no hook: the notice still gets the message, but the answer is 0.
  const Case cases[] = {{SHNN_LINKSEL, "OnLinkSelect", 103}, {SHNN_DISMISS, "OnDismiss", 104},
                        {SHNN_SHOW, "OnShow", 102},          {SHNN_NAVCOMMAND, "OnNavCommand", 105},
                        {SHNN_ACTIVATE, "OnActivate", 106},  {SHNN_ICONCLICKED, "OnIconClicked", 107},
                        {SHNN_HOTKEY, "OnHotKey", 108},      {-1234, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    a_.calls.clear();
    b_.calls.clear();
    NMSHN nm;
    std::memset(&nm, 0, sizeof(nm));
    nm.hdr.code = static_cast<UINT>(c.code);
    static const char16_t kLink[] = u"link";
    // The point, the timeout flag and the link share storage in NMSHN, so only the member that
    // belongs to the code is filled.
    if (c.code == SHNN_SHOW) {
      nm.pt.x = 7;
      nm.pt.y = 9;
    } else if (c.code == SHNN_DISMISS) {
      nm.fTimeout = TRUE;
    } else {
      nm.pszLink = kLink;
    }
    EXPECT_EQ(Send(WM_NOTIFY, a_.GetID(), reinterpret_cast<LPARAM>(&nm)), c.result);
    EXPECT_TRUE(b_.calls.empty());
    if (c.hook == nullptr) {
      EXPECT_EQ(a_.calls.size(), 1u);
      continue;
    }
    ASSERT_EQ(a_.calls.size(), 2u);
    EXPECT_EQ(a_.calls[1].what, c.hook);
    if (c.code == SHNN_SHOW) {
      EXPECT_EQ(a_.calls[1].wParam, 7u);
      EXPECT_EQ(a_.calls[1].lParam, 9);
    } else if (c.code == SHNN_DISMISS) {
      // OnDismiss gets the flag out of the record, not the record itself.
      EXPECT_EQ(a_.calls[1].wParam, static_cast<WPARAM>(TRUE));
    } else if (c.code == SHNN_LINKSEL || c.code == SHNN_HOTKEY) {
      // These two hooks get the string pointer from the record, compared by address; the ones in
      // the last branch get the record.
      EXPECT_EQ(a_.calls[1].lParam, reinterpret_cast<LPARAM>(kLink));
    } else {
      EXPECT_EQ(a_.calls[1].lParam, reinterpret_cast<LPARAM>(&nm));
    }
  }
}

TEST_F(FrameworkTest, ANotificationWithoutARecordAnswersZeroWithoutAHook) {
  StartWithSinks();
  EXPECT_EQ(Send(WM_NOTIFY, a_.GetID(), 0), 0);
  // The message reaches the notice, but with no record there is no code to choose a hook by.
  ASSERT_EQ(a_.calls.size(), 1u);
  EXPECT_EQ(a_.calls[0].what, "message");
}

TEST_F(FrameworkTest, TheStopTakesTheSinkWindowAndItsClassAway) {
  StartWithSinks();
  ASSERT_NE(FindWindowW(u"BB_CNotification", nullptr), nullptr);
  // Both notices outlive the loop, so the checks below can still ask a_ for its record.
  StopLoop();
  EXPECT_EQ(FindWindowW(u"BB_CNotification", nullptr), nullptr);
  WNDCLASSW wc;
  EXPECT_FALSE(GetClassInfoW(svc_.module, u"BB_CNotification", &wc));
  // A bubble added after the stop names no dead window.
  EXPECT_EQ(a_.GetRecord().hwndSink, nullptr);
  EXPECT_EQ(BB_CNotificationCallBack::GetSinkWnd(), nullptr);
}

TEST_F(FrameworkTest, ASinkThatWentWithItsOwnerHasItsClassUnregisteredByTheNoticesAtUnload) {
  // On the heap, so that the test decides when the notice goes.
  auto* notice = new Probe;
  // Only the thread that created a window can destroy it, so creation and destruction share this
  // thread.
  HANDLE owner = dev_.Spawn("owner", [&, this] {
    service_.Create(nullptr, nullptr);
    notice->CreateSink(svc_.module, service_.GetWnd());
    // The service window alone: the sink it owns goes with it.
    service_.HAL_CServiceWnd::Destroy();
    return DWORD{0};
  });
  dev_.Settle();
  ASSERT_TRUE(Ended(owner));
  CloseHandle(owner);
  EXPECT_EQ(FindWindowW(u"BB_CNotification", nullptr), nullptr);
  WNDCLASSW wc;
  // The window went with its owner, but its class is still registered until the notice is deleted.
  EXPECT_TRUE(GetClassInfoW(svc_.module, u"BB_CNotification", &wc));
  delete notice;
  // a_ and b_ still exist here, so the class does not wait for the last notice to go.
  EXPECT_FALSE(GetClassInfoW(svc_.module, u"BB_CNotification", &wc));
}

class PlatformTypeTest : public NotifyTest, public ::testing::WithParamInterface<sim::PlatformType> {
 protected:
  // The test framework sets the parameter before it constructs the fixture, so the device can
  // start as the platform under test.
  PlatformTypeTest() : NotifyTest(On(GetParam())) {}
};

TEST_P(PlatformTypeTest, IsSmartphoneSaysWhichPlatformAndAlwaysSucceeds) {
  Probe probe;
  // 7 is neither answer, so a call that wrote nothing would fail the check.
  BOOL smartphone = 7;
  EXPECT_TRUE(probe.IsSmartphone(&smartphone));
  EXPECT_EQ(smartphone, GetParam() == sim::PlatformType::Smartphone ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformTypeTest,
                         ::testing::Values(sim::PlatformType::PocketPC, sim::PlatformType::Smartphone),
                         [](const ::testing::TestParamInfo<sim::PlatformType>& info) {
                           // Names the test instances; the framework requires each name to be
                           // unique and free of spaces.
                           return info.param == sim::PlatformType::Smartphone ? "Smartphone" : "PocketPC";
                         });

}  // namespace
}  // namespace notifytest
