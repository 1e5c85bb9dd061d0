// CMyService built directly and started on its own initialisation thread, with a radio
// client that answers the registration as the test says and registers nothing with the
// layer: the order in which the stop ends the workers and the window.
#include "myservice.h"

#include <string>
#include <vector>

#include "myril.h"
#include "service_fixture.h"

namespace myservice_start_test {
namespace {

const HMODULE kModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));

// Registration answered as told, without the layer: nothing of the radio runs beside the
// service, and its stop has nothing to wait for.
class ToldRil : public CMyRil {
 public:
  HRESULT Initialize(DWORD) override { return answer; }
  HRESULT answer = S_OK;
};

// The send-fail worker as the service runs it, but that takes a while to end at the stop
// (as a pass finishing its step does), and notes whether the service window was still
// there when it ended.
class SlowWorkerService : public CMyService {
 public:
  static constexpr DWORD kEndingMs = 100;
  void v_SendFailThread() override {
    const HWND hWnd = GetWnd();
    WaitForSingleObject(GetStopEvent(), INFINITE);
    Sleep(kEndingMs);
    window_at_end = hWnd != NULL && IsWindow(hWnd);
    ended = true;
  }
  bool window_at_end = false;
  bool ended = false;
};

class StartedService : public svctest::DeviceTest {
 protected:
  StartedService() { awake_ = CreateEventW(nullptr, TRUE, TRUE, u"All_Awake"); }
  ~StartedService() override { CloseHandle(awake_); }

  // Init, then past the init delay: start-up has run as far as it goes.
  void Start(CMyService& service) {
    service.SetModule(kModule);
    service.SetLinks(&ril_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(service.Init(0), 1u);
    dev_.Advance(CMyService::kInitDelayMs);
  }
  // Deinit as the services host calls it: from a thread of its own.
  void Stop(CMyService& service) {
    HANDLE t = dev_.Spawn("services.exe stop", [&service] {
      EXPECT_TRUE(service.Deinit(0));
      return DWORD{0};
    });
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }

  ToldRil ril_;

 private:
  HANDLE awake_ = nullptr;
};

// ---------------------------------------------------------------- the stop

// The workers end first, while the loop still serves the window a pass may be using; the
// window goes after them.
TEST_F(StartedService, TheStopEndsTheWorkersBeforeTheWindow) {
  SlowWorkerService service;
  Start(service);
  ASSERT_NE(service.GetWnd(), nullptr);
  Stop(service);
  EXPECT_TRUE(service.ended);
  EXPECT_TRUE(service.window_at_end) << "the window went before the worker ended";
  EXPECT_EQ(service.GetWnd(), nullptr);
  EXPECT_EQ(dev_.trace().Count("kernel", "thread.terminate"), 0u);
}

}  // namespace
}  // namespace myservice_start_test
