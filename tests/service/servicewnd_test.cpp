// HAL_CServiceWnd built directly: its names, Create and Destroy with their log lines,
// the window procedure, and the loop on the initialisation thread with its stop.
#include <string>
#include <vector>

#include "hal_servicewnd.h"
#include "service_fixture.h"

namespace servicewnd_test {
namespace {

using svctest::Low32;

const HMODULE kModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
const char16_t kWndLog[] = u"\\wnd.log";
using svctest::kWindowClass;

// The window's object, with what the tests look at.
class Wnd : public HAL_CServiceWnd {
 public:
  explicit Wnd(LPCWSTR pszName = u"Talvorin") : HAL_CServiceWnd(pszName) {}
  WORD Atom() const { return m_wATOM; }
  DWORD InitThreadId() const { return m_dwInitThreadId; }
};

using svctest::Hex;

std::string CreateLine(const char* cls, const char* app) {
  return std::string("HAL_CServiceWnd::Create(), hModule=0x400000, szClassName=\"") + cls + "\", szAppName=\"" + app +
         "\".";
}
std::string ProcLine(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return "HAL_CServiceWnd::v_WndProc(), hWnd=" + Hex(hwnd) + ", uMsg=" + Hex(msg) + ", wParam=" + Hex(wp) +
         ", lParam=" + Hex(static_cast<uintptr_t>(lp) & 0xFFFFFFFFu) + ".";
}

class ServiceWnd : public svctest::DeviceTest {
 protected:
  ServiceWnd() {
    SetString(u"Log", kWndLog);
    SetDword(u"InitDelay", 0);
  }
  std::vector<std::string> Log() { return LogMessages(kWndLog); }
  // The log's messages from the index on.
  std::vector<std::string> Since(size_t from) {
    std::vector<std::string> m = Log();
    return std::vector<std::string>(m.begin() + static_cast<std::ptrdiff_t>(std::min(from, m.size())), m.end());
  }
  bool ClassRegistered(LPCWSTR name = kWindowClass) {
    WNDCLASSW wc;
    return GetClassInfoW(kModule, name, &wc) != FALSE;
  }
  size_t Count(const char* area, const char* event) { return dev_.trace().Count(area, event); }
};

// ---------------------------------------------------------------- names

TEST_F(ServiceWnd, TheClassNameCarriesTheWholeNameAndTheTitleIsTheName) {
  const std::u16string name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
  Wnd wnd(name.c_str());
  EXPECT_EQ(std::u16string(wnd.GetClassName()), u"HAL_CServiceWnd::" + name);
  EXPECT_EQ(std::u16string(wnd.GetAppName()), name);
  EXPECT_EQ(std::u16string(wnd.GetName()), name.substr(0, 32));  // the key's name is cut
  EXPECT_EQ(wnd.GetWnd(), nullptr);
  EXPECT_EQ(wnd.Atom(), 0);
}

// ---------------------------------------------------------------- Create

TEST_F(ServiceWnd, CreateRegistersTheClassAndMakesAHiddenTopLevelWindowHoldingTheObject) {
  Wnd wnd;
  wnd.SetModule(kModule);
  HWND hwnd = wnd.Create(nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(wnd.GetWnd(), hwnd);
  ASSERT_NE(wnd.Atom(), 0);

  WNDCLASSW wc;
  ASSERT_TRUE(GetClassInfoW(kModule, kWindowClass, &wc));
  EXPECT_EQ(wc.style, 0u);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 4);
  EXPECT_EQ(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(FindWindowW(kWindowClass, u"Talvorin"), hwnd);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetParent(hwnd), nullptr);
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&wnd));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(kModule));
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());

  const std::vector<std::string> lines = Log();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], CreateLine("(null)", "(null)"));
  EXPECT_EQ(lines[1], "HAL_CServiceWnd::Create(), RegisterClass(), m_wATOM=" + Hex(wnd.Atom()) + ".");
  // WM_CREATE already reaches the object; its lParam is the creation record on the stack.
  const std::string created = "HAL_CServiceWnd::v_WndProc(), hWnd=" + Hex(hwnd) + ", uMsg=0x1, wParam=0x0, lParam=0x";
  EXPECT_EQ(lines[2].substr(0, created.size()), created);
  EXPECT_NE(lines[2].substr(created.size()), "0.");
  EXPECT_EQ(lines[3], "HAL_CServiceWnd::Create(), CreateWindowEx(), m_hWnd=" + Hex(hwnd) +
                          ", ClassName=\"HAL_CServiceWnd::Talvorin\", AppName=\"Talvorin\".");
}

TEST_F(ServiceWnd, CreateTwiceKeepsTheFirstWindowButTakesTheNewNames) {
  Wnd wnd;
  wnd.SetModule(kModule);
  HWND first = wnd.Create(nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  const size_t from = Log().size();
  EXPECT_EQ(wnd.Create(u"Other", u"Title"), first);
  EXPECT_EQ(std::u16string(wnd.GetClassName()), u"Other");
  EXPECT_EQ(std::u16string(wnd.GetAppName()), u"Title");
  EXPECT_EQ(Count("windows", "window.create"), 1u);
  EXPECT_EQ(Since(from), (std::vector<std::string>{
                             CreateLine("Other", "Title"),
                             "HAL_CServiceWnd::Create(), The Window has exist already! m_hWnd=" + Hex(first) + ".",
                         }));
  // The window keeps its title. Destroy unregisters the class by the name it now has,
  // which names no class: the real one stays registered.
  EXPECT_EQ(FindWindowW(kWindowClass, u"Talvorin"), first);
  EXPECT_EQ(wnd.Destroy(), FALSE);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(ClassRegistered());
  EXPECT_EQ(Since(from + 2).back(),
            "HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=0, m_hModule=0x400000, ClassName=\"Other\".");
}

TEST_F(ServiceWnd, CreateWithoutAModuleRegistersNothingAndTakesTheNames) {
  Wnd wnd;
  EXPECT_EQ(wnd.Create(u"Given", nullptr), nullptr);
  EXPECT_EQ(std::u16string(wnd.GetClassName()), u"Given");
  EXPECT_EQ(std::u16string(wnd.GetAppName()), u"Talvorin");
  EXPECT_EQ(wnd.Atom(), 0);
  EXPECT_EQ(Count("windows", "window.create"), 0u);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "HAL_CServiceWnd::Create(), hModule=0x0, szClassName=\"Given\", szAppName=\"(null)\".",
                       "HAL_CServiceWnd::Create() error! m_hModule=<NULL>.",
                   }));
  // Nothing to destroy afterwards either.
  EXPECT_EQ(wnd.Destroy(), FALSE);
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(ServiceWnd, AClassThatCannotBeRegisteredGivesNoWindow) {
  // Someone else's class of that name and instance is there first.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = kModule;
  wc.lpszClassName = kWindowClass;
  ASSERT_NE(RegisterClassW(&wc), 0);
  Wnd wnd;
  wnd.SetModule(kModule);
  EXPECT_EQ(wnd.Create(nullptr, nullptr), nullptr);
  EXPECT_EQ(Since(1), std::vector<std::string>{"HAL_CServiceWnd::Create(), RegisterClass(), m_wATOM=0x0."});
  EXPECT_EQ(Count("windows", "window.create"), 0u);
  // With no atom, Destroy leaves that class alone.
  EXPECT_EQ(wnd.Destroy(), FALSE);
  EXPECT_TRUE(ClassRegistered());
}

// ---------------------------------------------------------------- Destroy

TEST_F(ServiceWnd, DestroyOnNothingReturnsZeroAndWritesNoLine) {
  Wnd wnd;
  wnd.SetModule(kModule);
  EXPECT_EQ(wnd.Destroy(), FALSE);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ServiceWnd, DestroyTakesTheWindowThenTheClassAndAnswersTheLastCall) {
  Wnd wnd;
  wnd.SetModule(kModule);
  HWND hwnd = wnd.Create(nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  const size_t from = Log().size();
  EXPECT_EQ(wnd.Destroy(), TRUE);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(ClassRegistered());
  EXPECT_EQ(wnd.GetWnd(), nullptr);
  EXPECT_EQ(wnd.Atom(), 0);
  EXPECT_EQ(Since(from),
            (std::vector<std::string>{
                // WM_DESTROY still reaches the object, whose handle is already cleared.
                ProcLine(hwnd, WM_DESTROY, 0, 0),
                "HAL_CServiceWnd::Destroy(), DestroyWindow(), hWnd=" + Hex(hwnd) + ", bRet=1, LastErr=0x0.",
                "HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=1, m_hModule=0x400000, "
                "ClassName=\"HAL_CServiceWnd::Talvorin\".",
            }));
  EXPECT_EQ(wnd.Destroy(), FALSE);
  EXPECT_EQ(Since(from).size(), 3u);
  // And it can be made again.
  EXPECT_NE(wnd.Create(nullptr, nullptr), nullptr);
}

TEST_F(ServiceWnd, DestroyFromAnotherThreadFailsAndStillForgetsTheWindowAndTheClass) {
  Wnd wnd;
  wnd.SetModule(kModule);
  HWND hwnd = wnd.Create(nullptr, nullptr);
  const size_t from = Log().size();
  BOOL result = TRUE;
  HANDLE t = dev_.Spawn("host", [&] {
    result = wnd.Destroy();
    return DWORD{0};
  });
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(result, FALSE);
  EXPECT_TRUE(IsWindow(hwnd));  // only its own thread may destroy it
  EXPECT_TRUE(ClassRegistered());
  EXPECT_EQ(wnd.GetWnd(), nullptr);
  EXPECT_EQ(wnd.Atom(), 0);
  EXPECT_EQ(Since(from),
            (std::vector<std::string>{
                "HAL_CServiceWnd::Destroy(), DestroyWindow(), hWnd=" + Hex(hwnd) + ", bRet=0, LastErr=0x5.",
                "HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=0, m_hModule=0x400000, "
                "ClassName=\"HAL_CServiceWnd::Talvorin\".",
            }));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // the object goes before the window
}

// ---------------------------------------------------------------- the window procedure

TEST_F(ServiceWnd, EveryMessageGivesOneLineAndTheDefaultResult) {
  Wnd wnd;
  wnd.SetModule(kModule);
  HWND hwnd = wnd.Create(nullptr, nullptr);
  const size_t from = Log().size();
  WCHAR title[32] = {};
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result;
  } cases[] = {
      {WM_USER + 7, 0x12345678, 0x9ABCDEF0, 0},
      {WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Renamed"), TRUE},
      {WM_GETTEXT, ARRAYSIZE(title), reinterpret_cast<LPARAM>(title), 7},
      {WM_GETTEXTLENGTH, 0, 0, 7},
      {WM_NULL, 0, 0, 0},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(hwnd, c.msg, c.wp, c.lp), c.result) << Hex(c.msg);
    expected.push_back(ProcLine(hwnd, c.msg, c.wp, c.lp));
  }
  EXPECT_EQ(std::u16string(title), u"Renamed");
  EXPECT_EQ(Since(from), expected);
}

TEST_F(ServiceWnd, AWindowOfTheClassMadeWithoutTheObjectGetsDefaultProcessingOnly) {
  Wnd wnd;
  wnd.SetModule(kModule);
  ASSERT_NE(wnd.Create(nullptr, nullptr), nullptr);
  HWND stray = CreateWindowExW(0, kWindowClass, u"stray", 0, 0, 0, 0, 0, nullptr, nullptr, kModule, nullptr);
  ASSERT_NE(stray, nullptr);
  const size_t from = Log().size();
  EXPECT_EQ(SendMessageW(stray, WM_GETTEXTLENGTH, 0, 0), 5);
  DestroyWindow(stray);
  EXPECT_EQ(Since(from).size(), 0u);
}

// ---------------------------------------------------------------- the loop on the initialisation thread

class Looping : public ServiceWnd {
 protected:
  // Starts the thread and lets it reach its loop (the delay is 0).
  void Start(Wnd& wnd) {
    wnd.SetModule(kModule);
    wnd.Init(0);
    dev_.Settle();
    hwnd_ = FindWindowW(kWindowClass, u"Talvorin");
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_EQ(GetWindowThreadProcessId(hwnd_, nullptr), wnd.InitThreadId());
  }
  size_t Exits() { return Count("kernel", "thread.exit"); }

  HWND hwnd_ = nullptr;
};

TEST_F(Looping, TheInitialisationThreadMakesTheWindowAndServesItUntilDeinit) {
  Wnd wnd;
  Start(wnd);
  const std::vector<std::string> start = Log();
  ASSERT_EQ(start.size(), 8u);
  EXPECT_EQ(start[3], CreateLine("(null)", "(null)"));
  EXPECT_EQ(start[7], "HAL_CServiceWnd::MsgLoop(), m_hWnd=" + Hex(hwnd_) + ".");

  // A message sent from another thread is served by the loop, with its line.
  EXPECT_EQ(SendMessageW(hwnd_, WM_GETTEXTLENGTH, 0, 0), 8);
  EXPECT_EQ(Since(8), std::vector<std::string>{ProcLine(hwnd_, WM_GETTEXTLENGTH, 0, 0)});

  const uint64_t now = dev_.kernel().NowMs();
  EXPECT_TRUE(wnd.Deinit(0x2));
  EXPECT_EQ(dev_.kernel().NowMs(), now);
  EXPECT_EQ(Exits(), 1u);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(ClassRegistered());
  EXPECT_EQ(Since(9), (std::vector<std::string>{
                          "HAL_CServiceWnd::MsgLoop(), return stMsg.wParam=0x0.",
                          ProcLine(hwnd_, WM_DESTROY, 0, 0),
                          "HAL_CServiceWnd::Destroy(), DestroyWindow(), hWnd=" + Hex(hwnd_) + ", bRet=1, LastErr=0x0.",
                          "HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=1, m_hModule=0x400000, "
                          "ClassName=\"HAL_CServiceWnd::Talvorin\".",
                          "HAL_CServiceEx::Deinit(), dwData=0x2.",
                      }));
}

TEST_F(Looping, AQuitMessageEndsTheLoopWithItsWParamAndTheThreadCleansUp) {
  Wnd wnd;
  Start(wnd);
  ASSERT_TRUE(PostThreadMessageW(wnd.InitThreadId(), WM_QUIT, 0x7, 0));
  dev_.Settle();
  EXPECT_EQ(Exits(), 1u);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(ClassRegistered());
  const std::vector<std::string> m = Since(8);
  ASSERT_GE(m.size(), 1u);
  EXPECT_EQ(m[0], "HAL_CServiceWnd::MsgLoop(), return stMsg.wParam=0x7.");
  // Deinit finds nothing left to do but its line.
  wnd.Deinit(0);
  EXPECT_EQ(Since(8).size(), 5u);
}

TEST_F(Looping, ThreadMessagesDoNotEndTheLoop) {
  Wnd wnd;
  Start(wnd);
  ASSERT_TRUE(PostThreadMessageW(wnd.InitThreadId(), WM_APP + 1, 1, 2));
  ASSERT_TRUE(PostMessageW(hwnd_, WM_APP + 2, 3, 4));
  dev_.Settle();
  EXPECT_EQ(Exits(), 0u);
  // The thread message has no window to go to; the window's message is served.
  EXPECT_EQ(Since(8), std::vector<std::string>{ProcLine(hwnd_, WM_APP + 2, 3, 4)});
  wnd.Deinit(0);
  EXPECT_EQ(Exits(), 1u);
}

TEST_F(Looping, DeinitBeforeTheWindowExistsEndsTheThreadWithoutOne) {
  SetDword(u"InitDelay", 3000);
  Wnd wnd;
  wnd.SetModule(kModule);
  wnd.Init(0);
  dev_.Advance(1000);
  wnd.Deinit(0);
  EXPECT_EQ(dev_.kernel().NowMs(), 1000u);
  EXPECT_EQ(Exits(), 1u);
  EXPECT_EQ(Count("windows", "window.create"), 0u);
  dev_.Advance(5000);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "HAL_CServiceEx::Init(), dwData=0x0.",
                       "HAL_CServiceEx::v_InitThread(), Check API Ready: i=1 (sec).",
                       "HAL_CServiceEx::v_InitThread(), Sleep(), dwInitDelay=3000.",
                       "HAL_CServiceEx::Deinit(), dwData=0x0.",
                   }));
}

TEST_F(Looping, TheObjectDestroyedWithoutDeinitEndsItsLoopFirst) {
  {
    Wnd wnd;
    Start(wnd);
  }
  EXPECT_EQ(Exits(), 1u);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(ClassRegistered());
}

// A window the service window owns, as the notification sink is made: on the
// initialisation thread, owner the service window, not a child.
std::vector<MSG> g_sink_messages;
DWORD g_sink_thread = 0;

LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_APP) {
    g_sink_messages.push_back(MSG{hwnd, msg, wp, lp, 0, {0, 0}});
    g_sink_thread = GetCurrentThreadId();
    return 0x55;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class Owning : public Wnd {
 public:
  HWND Create(LPCWSTR pszClassName, LPCWSTR pszAppName) override {
    HWND hWnd = Wnd::Create(pszClassName, pszAppName);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SinkProc;
    wc.hInstance = m_hModule;
    wc.lpszClassName = u"Sink";
    RegisterClassW(&wc);
    sink = CreateWindowExW(0, u"Sink", nullptr, WS_CLIPCHILDREN, 0, 0, 0, 0, hWnd, nullptr, m_hModule, nullptr);
    return hWnd;
  }
  HWND sink = nullptr;
};

TEST_F(Looping, MessagesOfAWindowTheServiceWindowOwnsReachItThroughTheLoop) {
  g_sink_messages.clear();
  g_sink_thread = 0;
  Owning wnd;
  Start(wnd);
  ASSERT_NE(wnd.sink, nullptr);
  // Owned, not a child: a loop that read only the window and its children would miss it.
  EXPECT_EQ(GetWindow(wnd.sink, GW_OWNER), hwnd_);
  EXPECT_FALSE(IsChild(hwnd_, wnd.sink));

  ASSERT_TRUE(PostMessageW(wnd.sink, WM_APP + 1, 10, 20));
  dev_.Settle();
  EXPECT_EQ(SendMessageW(wnd.sink, WM_APP + 2, 30, 40), 0x55);
  ASSERT_EQ(g_sink_messages.size(), 2u);
  EXPECT_EQ(g_sink_messages[0].message, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(g_sink_messages[0].wParam, 10u);
  EXPECT_EQ(g_sink_messages[1].message, static_cast<UINT>(WM_APP + 2));
  EXPECT_EQ(g_sink_thread, wnd.InitThreadId());

  // It goes with its owner, on the same thread.
  wnd.Deinit(0);
  EXPECT_FALSE(IsWindow(wnd.sink));
  UnregisterClassW(u"Sink", kModule);
}

// A window procedure that never returns from one message.
class Stuck : public Wnd {
 public:
  Stuck() : never_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Stuck() { CloseHandle(never_); }
  LRESULT v_WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_APP) WaitForSingleObject(never_, INFINITE);
    return Wnd::v_WndProc(hWnd, uMsg, wParam, lParam);
  }

 private:
  HANDLE never_;
};

TEST_F(Looping, ALoopThatCannotReturnIsTerminatedAfterTheStopWaitAndTheClassStillGoes) {
  Stuck wnd;
  Start(wnd);
  ASSERT_TRUE(PostMessageW(hwnd_, WM_APP, 0, 0));
  dev_.Settle();
  const size_t from = Log().size();
  const uint64_t now = dev_.kernel().NowMs();
  const DWORD thread = wnd.InitThreadId();
  EXPECT_TRUE(wnd.Deinit(0));
  EXPECT_EQ(dev_.kernel().NowMs(), now + HAL_CServiceEx::kStopWaitMs);
  EXPECT_EQ(Count("kernel", "thread.terminate"), 1u);
  // Its windows went with the thread; the class could then be unregistered from here.
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(ClassRegistered());
  EXPECT_EQ(Since(from),
            (std::vector<std::string>{
                "HAL_CServiceEx::Deinit(), TerminateThread(), dwThreadId=" + Hex(thread) + ".",
                "HAL_CServiceWnd::Destroy(), DestroyWindow(), hWnd=" + Hex(hwnd_) + ", bRet=0, LastErr=0x578.",
                "HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=1, m_hModule=0x400000, "
                "ClassName=\"HAL_CServiceWnd::Talvorin\".",
                "HAL_CServiceEx::Deinit(), dwData=0x0.",
            }));
}

}  // namespace
}  // namespace servicewnd_test
