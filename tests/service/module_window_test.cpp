// The service window through the real Talvorin.dll: made on the initialisation thread
// after its waits, served by the loop, and gone with that thread when the host calls
// Deinit from its own, so that the module unloads with no thread left and loads again.
#include <kfuncs.h>

#include <string>
#include <vector>

#include "module_fixture.h"
#include "seeds.h"

namespace module_window_test {
namespace {

using svctest::Hex;
using svctest::kLog;
using svctest::kWindowClass;

class ServiceWindow : public svctest::ModuleTest {
 protected:
  ServiceWindow() { SetString(u"Log", kLog); }

  // Deinit as the services host calls it: from a thread of its own.
  void DeinitOnHostThread(DWORD dwData) {
    HANDLE t = dev_.Spawn("services.exe stop", [this, dwData] {
      EXPECT_TRUE(svc_.Deinit(dwData));
      return DWORD{0};
    });
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  size_t Count(const char* area, const char* event) { return dev_.trace().Count(area, event); }
  std::vector<std::string> Since(size_t from) {
    std::vector<std::string> m = LogMessages();
    return std::vector<std::string>(m.begin() + static_cast<std::ptrdiff_t>(std::min(from, m.size())), m.end());
  }
};

TEST_F(ServiceWindow, AfterItsWaitsTheServiceMakesItsHiddenWindowOnTheInitialisationThread) {
  Start();
  dev_.Advance(4999);
  EXPECT_EQ(FindWindowW(kWindowClass, u"Talvorin"), nullptr);
  dev_.Advance(1);
  HWND hwnd = FindWindowW(kWindowClass, u"Talvorin");
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(svc_.module));
  EXPECT_NE(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
  // The service window, then the notices' sink window that it owns.
  const auto created = dev_.trace().Find("windows", "window.create");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(*created[0]->Field("class"), "HAL_CServiceWnd::Talvorin");
  EXPECT_EQ(*created[0]->Field("owner"), "none");

  const std::vector<std::string> m = Since(3);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], "HAL_CServiceWnd::Create(), hModule=" + Hex(svc_.module) +
                      ", szClassName=\"(null)\", szAppName=\"(null)\".");
  // An atom of the range the system gives classes: 0xC000 and up.
  const std::string registered = "HAL_CServiceWnd::Create(), RegisterClass(), m_wATOM=0xc";
  EXPECT_EQ(m[1].substr(0, registered.size()), registered);
  EXPECT_EQ(m[3], "HAL_CServiceWnd::Create(), CreateWindowEx(), m_hWnd=" + Hex(hwnd) +
                      ", ClassName=\"HAL_CServiceWnd::Talvorin\", AppName=\"Talvorin\".");
  EXPECT_EQ(m[4], "HAL_CServiceWnd::MsgLoop(), m_hWnd=" + Hex(hwnd) + ".");

  // The loop serves what other threads send: one line, the default result.
  EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 8);
  EXPECT_EQ(Since(8), std::vector<std::string>{"HAL_CServiceWnd::v_WndProc(), hWnd=" + Hex(hwnd) +
                                               ", uMsg=0xe, wParam=0x0, lParam=0x0."});
}

TEST_F(ServiceWindow, DeinitFromTheHostsThreadEndsTheLoopSoTheModuleUnloadsCleanAndLoadsAgain) {
  for (int round = 0; round < 2; ++round) {
    Start();
    dev_.Advance(5000);
    HWND hwnd = FindWindowW(kWindowClass, u"Talvorin");
    ASSERT_NE(hwnd, nullptr) << round;
    const size_t exits = Count("kernel", "thread.exit");
    const size_t from = LogMessages().size();

    DeinitOnHostThread(0x1);
    // The initialisation thread returned (with 1) before Deinit did, its window gone; so
    // did the two workers and the radio layer's callback thread, and the host's own.
    EXPECT_EQ(Count("kernel", "thread.exit"), exits + 5) << round;
    EXPECT_FALSE(IsWindow(hwnd)) << round;
    EXPECT_EQ(Since(from),
              (std::vector<std::string>{
                  "HAL_CServiceWnd::MsgLoop(), return stMsg.wParam=0x0.",
                  "HAL_CServiceWnd::v_WndProc(), hWnd=" + Hex(hwnd) + ", uMsg=0x2, wParam=0x0, lParam=0x0.",
                  "HAL_CServiceWnd::Destroy(), DestroyWindow(), hWnd=" + Hex(hwnd) + ", bRet=1, LastErr=0x0.",
                  "HAL_CServiceWnd::Destroy(), UnregisterClass(), bRet=1, m_hModule=" + Hex(svc_.module) +
                      ", ClassName=\"HAL_CServiceWnd::Talvorin\".",
                  "HAL_CServiceEx::Deinit(), dwData=0x1.",
              }))
        << round;
    Free();
    EXPECT_EQ(Count("loader", "thread.left"), 0u) << round;
    EXPECT_EQ(Count("loader", "module.unload"), static_cast<size_t>(round + 1));
  }
  EXPECT_EQ(Count("windows", "window.create"), 4u);  // each round's service and sink windows
}

struct EarlyStop {
  const char* when;
  uint64_t services_ready_ms;  // after the start
  uint64_t stop_after_ms;
};
void PrintTo(const EarlyStop& e, std::ostream* os) { *os << e.when; }

class StopDuringStartUp : public ServiceWindow, public ::testing::WithParamInterface<EarlyStop> {};

TEST_P(StopDuringStartUp, LeavesNoThreadAndNoWindow) {
  dev_.SetApiReadyAt(SH_SERVICES, GetParam().services_ready_ms);
  Start();
  dev_.Advance(GetParam().stop_after_ms);
  const uint64_t now = dev_.kernel().NowMs();
  DeinitOnHostThread(0);
  EXPECT_EQ(dev_.kernel().NowMs(), now);  // the waits were cut short, not waited out
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
  EXPECT_EQ(Count("windows", "window.create"), 0u);
  dev_.Advance(700000);
  EXPECT_EQ(LogMessages().back(), "HAL_CServiceEx::Deinit(), dwData=0x0.");
}

INSTANTIATE_TEST_SUITE_P(Service, StopDuringStartUp,
                         ::testing::Values(EarlyStop{"AtOnce", 0, 0}, EarlyStop{"InTheReadinessWait", 30000, 2500},
                                           EarlyStop{"InTheInitDelay", 0, 4000}),
                         [](const ::testing::TestParamInfo<EarlyStop>& info) { return std::string(info.param.when); });

// Init and Deinit from the host's thread with a few turns between them: the seed decides
// how far the initialisation thread gets first (not started, making its window, about
// to enter the loop, in it). Wherever the stop finds it, it returns at once and leaves
// nothing behind.
class SeededStop : public svctest::ModuleTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  static sim::DeviceOptions Seeded() {
    sim::DeviceOptions options;
    options.seed = GetParam();
    return options;
  }
  SeededStop() : ModuleTest(Seeded()) {
    SetString(u"Log", kLog);
    SetDword(u"InitDelay", 0);
  }
  void TearDown() override { seeds::NoteDigest(dev_); }
};

TEST_P(SeededStop, WhereverTheStopFindsTheInitialisationThreadItLeavesNothingBehind) {
  for (int round = 0; round < 2; ++round) {
    Load();
    // A few turns for the initialisation thread in between, as many as the seed says.
    const uint64_t turns = (GetParam() + static_cast<uint64_t>(round) * 7) % 24;
    HANDLE t = dev_.Spawn("services.exe", [this, turns] {
      svc_.Init(0);
      for (uint64_t i = 0; i < turns; ++i) Sleep(0);
      svc_.Deinit(0);
      return DWORD{0};
    });
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    EXPECT_EQ(dev_.kernel().NowMs(), 0u) << round;  // no stop wait ran out
    EXPECT_EQ(dev_.trace().Count("kernel", "thread.terminate"), 0u) << round;
    EXPECT_EQ(FindWindowW(kWindowClass, nullptr), nullptr) << round;
    const std::vector<std::string> m = LogMessages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "HAL_CServiceEx::Deinit(), dwData=0x0.") << round;
    Free();
    EXPECT_EQ(dev_.trace().Count("loader", "thread.left"), 0u) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Service, SeededStop, ::testing::ValuesIn(seeds::Range(1, 40)),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace module_window_test
