// CMyService built directly and started on its own initialisation thread, with a radio
// client that answers the registration as the test says and registers nothing with the
// layer: what start-up reads when the registration is refused, the order in which the
// stop ends the workers and the window, a stop that overtakes start-up as it makes the
// workers, and the send-fail event a refused report signals.
#include "myservice.h"

#include <cstring>
#include <string>
#include <vector>

#include "myril.h"
#include "seeds.h"
#include "service_fixture.h"
#include "smsretry.h"
#include "smsretrydb.h"
#include "smsretryrecord.h"

namespace myservice_start_test {
namespace {

const HMODULE kModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
constexpr DWORD kLastErrorBefore = 0x0BADF00D;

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

// The service with the members the tests reach.
class OpenService : public CMyService {
 public:
  void SetSendFailEvent(HANDLE hEvent) { m_hSendFailEvent = hEvent; }
};

class StartedService : public svctest::DeviceTest {
 protected:
  explicit StartedService(sim::DeviceOptions options = {}) : DeviceTest(std::move(options)) {
    awake_ = CreateEventW(nullptr, TRUE, TRUE, u"All_Awake");
  }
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

// ---------------------------------------------------------------- the settings

// The settings are read only once the radio has taken the registration: refused, start-up
// ends before them, and every one keeps its default.
TEST_F(StartedService, ARefusedRegistrationLeavesEverySettingUnread) {
  struct Case {
    const char* what;
    HRESULT answer;
    DWORD expected;  // of each setting afterwards
  } cases[] = {{"refused", E_FAIL, 0}, {"taken", S_OK, 7}};
  for (const char16_t* name : {u"HiddenMIPError", u"ShowSignalFade", u"ShowHomeOnly", u"SMSRetryInterval",
                               u"SMSRetryType", u"AutoDisableMIPError", u"AutoDisableSignalFade"})
    SetDword(name, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ril_.answer = c.answer;
    CMyService service;
    Start(service);
    EXPECT_EQ(service.GetHiddenMIPError(), c.expected);
    EXPECT_EQ(service.GetShowSignalFade(), c.expected);
    EXPECT_EQ(service.GetShowHomeOnly(), c.expected);
    EXPECT_EQ(service.GetSMSRetryInterval(), c.expected);
    EXPECT_EQ(service.GetSMSRetryType(), c.expected);
    EXPECT_EQ(service.GetAutoDisableMIPError(), c.expected);
    EXPECT_EQ(service.GetAutoDisableSignalFade(), c.expected);
    Stop(service);
  }
}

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

// A stop due at the very tick start-up runs its steps, under many seeds; the radio client
// registers nothing, so the stop waits for nothing on its way to the workers and can
// overtake start-up anywhere. Start-up's look at the stop before it makes the workers,
// and the stop's look for workers to end, exclude each other: no worker is made behind
// the stop's back. Such a worker would end by itself, but its handle would stay, and the
// next start would make no worker for it.
class StopAtStartUp : public StartedService, public ::testing::WithParamInterface<uint64_t> {
 protected:
  StopAtStartUp() : StartedService(seeds::Seeded(GetParam())) {}
  void TearDown() override { seeds::NoteDigest(dev_); }
};

TEST_P(StopAtStartUp, MakesNoWorkerBehindTheStopAndTheNextStartMakesBoth) {
  CMyService service;
  service.SetModule(kModule);
  service.SetLinks(&ril_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(service.Init(0), 1u);
  HANDLE stop = dev_.Spawn("services.exe stop", [&service] {
    Sleep(CMyService::kInitDelayMs);
    EXPECT_TRUE(service.Deinit(0));
    return DWORD{0};
  });
  WaitForSingleObject(stop, INFINITE);
  CloseHandle(stop);
  dev_.Settle();
  const size_t threads = dev_.trace().Count("kernel", "thread.start");
  Start(service);
  EXPECT_EQ(dev_.trace().Count("kernel", "thread.start") - threads, 3u) << "the initialisation thread and both workers";
  Stop(service);
  EXPECT_EQ(dev_.trace().Count("kernel", "thread.terminate"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StopAtStartUp, ::testing::ValuesIn(seeds::Range(1, 300)));

// ---------------------------------------------------------------- a refused report

// The pass looks at the store as it is, whatever the store made of the report: a report
// the store refuses (here: its database is not open) signals the send-fail event all the
// same, and the caller still sees the store's own last error.
TEST_F(StartedService, ARefusedFailureReportStillSignalsTheSendFailEvent) {
  CSmsRetryDb db;  // never opened
  CSmsRetry retry(&db, nullptr);
  OpenService service;
  service.SetLinks(nullptr, &retry, nullptr, nullptr, nullptr, nullptr, nullptr);
  const HANDLE send_fail = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(send_fail, nullptr);
  service.SetSendFailEvent(send_fail);
  const DWORD_PTR h = service.Open(0, 0, 0);
  ASSERT_NE(h, 0u);

  SmsRetryRecord report;
  std::memset(&report, 0, sizeof report);
  report.dwMsgId = 5;
  report.dwErrorClass = kSmsClassTemporary;
  report.dwCauseCode = 33;
  SetLastError(kLastErrorBefore);
  EXPECT_FALSE(service.IOControl(h, IOCTL_SVC_SMS_STORE, reinterpret_cast<PBYTE>(&report), sizeof report, nullptr, 0,
                                 nullptr));
  const DWORD error = GetLastError();
  EXPECT_NE(error, kLastErrorBefore) << "the store's reason";
  EXPECT_EQ(WaitForSingleObject(send_fail, 0), DWORD{WAIT_OBJECT_0});
  service.SetSendFailEvent(nullptr);
  CloseHandle(send_fail);
}

}  // namespace
}  // namespace myservice_start_test
