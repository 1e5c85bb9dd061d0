// The service from boot through the real Talvorin.dll: what start-up brings up under the
// settings, the control codes on a started service, the two workers' passes, and a stop
// that finds a pass waiting for the user.
#include <service.h>
#include <windbase.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "module_fixture.h"
#include "myservice.h"
#include "radio/radio.h"
#include "seeds.h"
#include "shell/shell.h"
#include "smsretrydb.h"
#include "smsretryrecord.h"

namespace startup_test {
namespace {

using svctest::kLog;
const char16_t kVolume[] = u"\\Windows\\VYX_SMS_RETRY_EDB_VOL";
const char16_t kDatabase[] = u"VYX_SMS_RETRY_EDB_FILE";
constexpr DWORD kUntouched = 0x0BADF00D;
constexpr DWORD kMipErrorCode = 0x800007E4;
constexpr DWORD kSignalFadeCode = 0x800007E5;
constexpr DWORD kPhoneStatus2Code = 0x800007D2;

std::vector<uint8_t> U32s(std::initializer_list<DWORD> values) {
  std::vector<uint8_t> out;
  for (DWORD v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

SmsRetryRecord Report(DWORD id, DWORD error_class, DWORD cause) {
  SmsRetryRecord r;
  std::memset(&r, 0, sizeof r);
  r.dwMsgId = id;
  r.dwErrorClass = error_class;
  r.dwCauseCode = cause;
  return r;
}

class Booted : public svctest::ModuleTest {
 protected:
  explicit Booted(sim::DeviceOptions options = {}) : ModuleTest(std::move(options)) { SetString(u"Log", kLog); }

  // Loaded, started and past the init delay: the service is in its loop.
  void Boot() {
    Start();
    dev_.Advance(5000);
    dev_.Settle();
  }

  // Deinit as the services host calls it: from a thread of its own. *begun: the trace's
  // length when the stop began.
  void Stop(size_t* begun = nullptr) {
    HANDLE t = dev_.Spawn("services.exe stop", [this, begun] {
      if (begun != nullptr) *begun = dev_.trace().events().size();
      EXPECT_TRUE(svc_.Deinit(0));
      return DWORD{0};
    });
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }

  // What the service made or wrote from the trace's event `from` on: a registry write, a
  // named SMS event, a window, a worker, the store's volume or a record.
  std::vector<std::string> MadeSince(size_t from) {
    std::vector<std::string> made;
    const auto& events = dev_.trace().events();
    for (size_t i = from; i < events.size(); ++i) {
      const sim::TraceEvent& e = events[i];
      const std::string* name = e.Field("name");
      const bool worker = name != nullptr && name->find("CMyService::") != std::string::npos;
      const bool made_here =
          (e.area == "registry" && (e.event == "key.create" || e.event == "value.set")) ||
          (e.area == "kernel" && e.event == "event.create" && name != nullptr && name->starts_with("SMSRetry_")) ||
          (e.area == "kernel" && e.event == "thread.start" && worker) ||
          (e.area == "windows" && e.event == "window.create") ||
          (e.area == "database" &&
           (e.event == "volume.create" || e.event == "database.create" || e.event == "record.write"));
      if (made_here) made.push_back(e.area + " " + e.text);
    }
    return made;
  }

  // A control code as a client issues it, on a thread of its own.
  struct Result {
    BOOL ok = FALSE;
    DWORD error = 0;
  };
  Result Call(DWORD_PTR handle, DWORD code, const void* in, DWORD in_len, void* out = nullptr, DWORD out_len = 0) {
    Result r;
    HANDLE t = dev_.Spawn("client", [&] {
      SetLastError(kUntouched);
      r.ok = svc_.IOControl(handle, code, static_cast<PBYTE>(const_cast<void*>(in)), in_len, static_cast<PBYTE>(out),
                            out_len, nullptr);
      r.error = GetLastError();
      return DWORD{0};
    });
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    dev_.Advance(1000);  // past a notice's pause before it shows
    return r;
  }
  Result Store(DWORD_PTR handle, const SmsRetryRecord& r) { return Call(handle, IOCTL_SVC_SMS_STORE, &r, sizeof r); }

  void Notify(DWORD code, std::vector<uint8_t> payload) {
    std::string error;
    ASSERT_TRUE(dev_.radio().Notify(code, std::move(payload), &error)) << error;
    dev_.Advance(1000);
  }

  const sim::Bubble* Front() { return sim::ShellOf(dev_).tray.Front(); }
  bool PressSoftKey(int key) {
    std::string why;
    const bool pressed = sim::ShellOf(dev_).PressSoftKey(key, &why);
    dev_.Settle();
    return pressed;
  }
  size_t Count(const char* area, const char* event) { return dev_.trace().Count(area, event); }

  // Each stored record's identifier and retry count.
  std::vector<std::pair<int64_t, int64_t>> Records() {
    std::vector<sim::db::RecordView> views;
    std::string error;
    std::vector<std::pair<int64_t, int64_t>> out;
    if (!sim::db::ListRecords(dev_, kVolume, kDatabase, &views, &error)) return out;
    for (const auto& v : views)
      out.emplace_back(v.Number(CSmsRetryDb::kPropMsgId).value_or(-1),
                       v.Number(CSmsRetryDb::kPropRetries).value_or(-1));
    return out;
  }

  // True when the service made the named event (the test's open finds it there).
  bool EventExists(const char16_t* name) {
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, name);
    const bool existed = h != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    if (h != nullptr) CloseHandle(h);
    return existed;
  }
};

// ---------------------------------------------------------------- start-up

struct StartUpCase {
  const char* what;
  void (*set)(Booted&);
  bool copies_identity;   // the radio is asked for the authentication key
  bool mip_error_bubble;  // a data-call failure shows its notice
  bool signal_fade_bubble;
};
void PrintTo(const StartUpCase& s, std::ostream* os) { *os << s.what; }

class StartUpSettings : public Booted, public ::testing::WithParamInterface<StartUpCase> {
 public:
  static void Dword(Booted& t, const char16_t* name, DWORD v) { static_cast<StartUpSettings&>(t).SetDword(name, v); }
  static void String(Booted& t, const char16_t* name) { static_cast<StartUpSettings&>(t).SetString(name, u"1"); }
};

TEST_P(StartUpSettings, TheNoticesAndTheIdentityCopyFollowTheSettings) {
  // Texts for the two notifications below, so that a notice set up has something to show.
  SetString(u"67", u"No data service.", u"Services\\Talvorin\\DataFailCode");
  SetString(u"3", u"Call lost.", u"Services\\Talvorin\\SignalFadeAlert");
  GetParam().set(*this);
  Boot();
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::DevSpecific) > 0, GetParam().copies_identity);
  // Always asked once, without waiting for the answer.
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::Equipment), 1u);

  Notify(kMipErrorCode, U32s({0, 67}));
  EXPECT_EQ(Front() != nullptr, GetParam().mip_error_bubble);
  if (Front() != nullptr) {
    EXPECT_FALSE(Front()->title.empty());  // set up: its title is there
    ASSERT_TRUE(PressSoftKey(1));
  }
  Notify(kSignalFadeCode, U32s({3}));
  EXPECT_EQ(Front() != nullptr, GetParam().signal_fade_bubble);
  if (Front() != nullptr) {
    EXPECT_FALSE(Front()->title.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Service, StartUpSettings,
    ::testing::Values(StartUpCase{"NoSettings", [](Booted&) {}, false, true, false},
                      StartUpCase{"EnableWriteNVReg", [](Booted& t) { StartUpSettings::Dword(t, u"EnableWriteNVReg", 1); },
                               true, true, false},
                      // A string where a DWORD belongs counts as absent.
                      StartUpCase{"EnableWriteNVRegAsAString",
                               [](Booted& t) { StartUpSettings::String(t, u"EnableWriteNVReg"); }, false, true, false},
                      StartUpCase{"HiddenMIPErrorAndShowSignalFade",
                               [](Booted& t) {
                                 StartUpSettings::Dword(t, u"HiddenMIPError", 1);
                                 StartUpSettings::Dword(t, u"ShowSignalFade", 1);
                               },
                               false, false, true},
                      StartUpCase{"ShowSignalFadeAsAString",
                               [](Booted& t) { StartUpSettings::String(t, u"ShowSignalFade"); }, false, true, false}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.what); });

TEST_F(Booted, BothEventsExistOnceStartedAndTheWorkersRunOnThem) {
  Boot();
  EXPECT_TRUE(EventExists(u"SMSRetry_Send_Fail_Event"));
  EXPECT_TRUE(EventExists(u"SMSRetry_Unable_Send_Event"));
}

// A worker that started before the other's event existed could be signalled into a pass
// whose follow-up signal goes nowhere.
TEST_F(Booted, BothEventsAreMadeBeforeEitherWorkerStarts) {
  Boot();
  // The workers are the threads that now wait on the events.
  std::vector<std::string> workers;
  std::istringstream waits(dev_.kernel().Describe());
  for (std::string line; std::getline(waits, line);) {
    if (line.find("SMSRetry_Send_Fail_Event") == std::string::npos &&
        line.find("SMSRetry_Unable_Send_Event") == std::string::npos)
      continue;
    const size_t at = line.find("thread ") + 7;
    workers.push_back(line.substr(at, line.find(' ', at) - at));
  }
  ASSERT_EQ(workers.size(), 2u) << dev_.kernel().Describe();

  size_t made = 0;
  for (const sim::TraceEvent& e : dev_.trace().events()) {
    if (e.area == "kernel" && e.event == "event.create") {
      const std::string* name = e.Field("name");
      if (name && (*name == "SMSRetry_Send_Fail_Event" || *name == "SMSRetry_Unable_Send_Event")) ++made;
    }
    if (e.area == "kernel" && e.event == "thread.start") {
      const std::string* thread = e.Field("thread");
      for (const std::string& w : workers) {
        if (thread && *thread == w) {
          EXPECT_EQ(made, 2u) << "worker thread " << w << " started with " << made << " events made";
        }
      }
    }
  }
  EXPECT_EQ(made, 2u);
}

TEST_F(Booted, ARefusedRegistrationLeavesTheWindowButNoSettingsStoreEventsOrWorkers) {
  SetDword(u"EnableWriteNVReg", 1);
  std::string error;
  ASSERT_TRUE(dev_.radio().Refuse(sim::RadioRequest::Initialize, E_FAIL, &error)) << error;
  const size_t threads_before = Count("kernel", "thread.start");
  Boot();
  EXPECT_NE(FindWindowW(u"HAL_CServiceWnd::Talvorin", u"Talvorin"), nullptr);
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::DevSpecific), 0u);  // no identity copy
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::Equipment), 0u);
  EXPECT_FALSE(Exists(kVolume));
  EXPECT_FALSE(EventExists(u"SMSRetry_Send_Fail_Event"));
  EXPECT_FALSE(EventExists(u"SMSRetry_Unable_Send_Event"));
  // Only the initialisation thread: no worker, no radio callback thread.
  EXPECT_EQ(Count("kernel", "thread.start"), threads_before + 1);
  EXPECT_EQ(Count("windows", "window.create"), 1u);  // no notice made its sink

  // The codes still answer; the store is not open.
  const DWORD_PTR h = svc_.Open(0, 0, 0);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(Store(h, Report(5, kSmsClassTemporary, 33)).ok);

  Stop();
  EXPECT_EQ(FindWindowW(u"HAL_CServiceWnd::Talvorin", u"Talvorin"), nullptr);
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
}

// ---------------------------------------------------------------- control codes

class Codes : public Booted {
 protected:
  void SetUp() override {
    Boot();
    handle_ = svc_.Open(0, 0, 0);
    ASSERT_NE(handle_, 0u);
  }
  DWORD_PTR handle_ = 0;
};

TEST_F(Codes, AShortOrMissingBufferIsAnInvalidParameterAndStoresAndSignalsNothing) {
  BYTE buf[sizeof(SmsRetryRecord) + 1] = {};
  const SmsRetryRecord r = Report(9, kSmsClassTemporary, 33);
  std::memcpy(buf + 1, &r, sizeof r);  // unaligned: the whole record one byte in
  const DWORD window_msg[2] = {0x1234, 0};
  const DWORD no_window[2] = {0, 0x400};
  struct Case {
    const char* what;
    DWORD code;
    const void* in;
    DWORD in_len;
  } cases[] = {
      {"a record of 2767 bytes", IOCTL_SVC_SMS_STORE, buf + 1, sizeof(SmsRetryRecord) - 1},
      {"no record", IOCTL_SVC_SMS_STORE, nullptr, sizeof(SmsRetryRecord)},
      {"an identifier of three bytes", IOCTL_SVC_SMS_RESEND, buf + 1, 3},
      {"no identifier", IOCTL_SVC_SMS_RESEND, nullptr, 4},
      {"a window of seven bytes", IOCTL_SVC_SET_NOTIFY_WINDOW, window_msg, 7},
      {"message 0", IOCTL_SVC_SET_NOTIFY_WINDOW, window_msg, 8},
      {"window 0", IOCTL_SVC_SET_NOTIFY_WINDOW, no_window, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result res = Call(handle_, c.code, c.in, c.in_len);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.error, DWORD{ERROR_INVALID_PARAMETER});
  }
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Front(), nullptr);  // no pass ran
}

TEST_F(Codes, ANewFailureIsStoredAndAskedAboutOnceThenTheUnableToSendPassFollows) {
  // Unaligned, as a client's buffer may be.
  BYTE buf[sizeof(SmsRetryRecord) + 3] = {};
  const SmsRetryRecord r = Report(41, kSmsClassTemporary, 33);
  std::memcpy(buf + 3, &r, sizeof r);
  const Result res = Call(handle_, IOCTL_SVC_SMS_STORE, buf + 3, sizeof r);
  EXPECT_TRUE(res.ok);
  EXPECT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{41, 0}}));
  ASSERT_NE(Front(), nullptr);  // the send-failure pass asks

  // A record past its retries: only the unable-to-send pass, after the first, tells of it.
  ASSERT_TRUE(Store(handle_, Report(42, kSmsClassTemporary, 33)).ok);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Store(handle_, Report(42, kSmsClassTemporary, 33)).ok);
  ASSERT_TRUE(PressSoftKey(2));  // No: record 41 goes
  dev_.Advance(1000);
  // The same pass goes on to 42, which is past asking; then the unable-to-send pass.
  ASSERT_NE(Front(), nullptr);
  EXPECT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{42, 3}}));
  ASSERT_TRUE(PressSoftKey(1));  // OK: acknowledged, it goes
  dev_.Advance(1000);
  EXPECT_TRUE(Records().empty());
  // The reports that came while the first pass waited start one more pass over an empty
  // store, and nothing more is shown.
  dev_.Advance(5000);
  EXPECT_EQ(Front(), nullptr);
}

TEST_F(Codes, ASuccessReportDeletesOnlyWhatIsStoredAndSignalsNothing) {
  const Result unknown = Store(handle_, Report(77, kSmsClassNone, kSmsCauseOk));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(Front(), nullptr);
  EXPECT_TRUE(Records().empty());

  ASSERT_TRUE(Store(handle_, Report(78, kSmsClassPermanent, 33)).ok);
  ASSERT_TRUE(PressSoftKey(1));  // the pass its report started: "Delivery Failed.", OK
  ASSERT_EQ(Records().size(), 1u);
  const Result known = Store(handle_, Report(78, kSmsClassNone, kSmsCauseOk));
  EXPECT_TRUE(known.ok);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Front(), nullptr);  // no pass, and no "sent" notice: it was not being resent
}

TEST_F(Codes, StatusTwoAndThreeStayZeroWhateverThePhoneReports) {
  Notify(kPhoneStatus2Code, U32s({1}));
  Notify(0x800007D9, U32s({1}));
  for (DWORD code : {IOCTL_SVC_GET_STATUS2, IOCTL_SVC_GET_STATUS3}) {
    BYTE out[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    const Result res = Call(handle_, code, nullptr, 0, out + 1, 4);
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{0xCC, 0, 0, 0, 0}));
  }
}

TEST_F(Codes, AClosedHandleFailsEveryCodeWithTheLastErrorLeftAloneButTheUnloadQueryIsAnswered) {
  const DWORD_PTR closed = svc_.Open(0, 0, 0);
  ASSERT_TRUE(svc_.Close(closed));
  const SmsRetryRecord r = Report(3, kSmsClassTemporary, 33);
  const DWORD id = 3;
  const DWORD window_msg[2] = {0x1234, 0x400};
  BYTE out[4] = {};
  struct Case {
    DWORD code;
    const void* in;
    DWORD in_len;
  } cases[] = {{IOCTL_SVC_SMS_STORE, &r, sizeof r},
               {IOCTL_SVC_SMS_RESEND, &id, 4},
               {IOCTL_SVC_SYNC_TIME, nullptr, 0},
               {IOCTL_SVC_SET_NOTIFY_WINDOW, window_msg, 8},
               {IOCTL_SVC_GET_STATUS1, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code);
    const Result res = Call(closed, c.code, c.in, c.in_len, out, sizeof out);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.error, kUntouched);
  }
  EXPECT_TRUE(Records().empty());

  SetDword(u"Keep", 1);
  for (DWORD_PTR handle : {closed, DWORD_PTR{0}, handle_}) {
    SCOPED_TRACE(handle);
    EXPECT_TRUE(Call(handle, IOCTL_SERVICE_QUERY_CAN_DEINIT, nullptr, 0, out, sizeof out).ok);
  }
}

TEST_F(Codes, ASuccessReportForTheMessageBeingResentTellsTheUserItWent) {
  ASSERT_TRUE(Store(handle_, Report(55, kSmsClassPermanent, 33)).ok);
  ASSERT_TRUE(PressSoftKey(1));  // "Delivery Failed.", OK: the record stays, told
  ASSERT_EQ(Records().size(), 1u);
  ASSERT_TRUE(dev_.radio().SetLatency(sim::RadioRequest::Send, 3000));

  Result resend;
  const DWORD id = 55;
  HANDLE t = dev_.Spawn("client resend", [&] {
    resend.ok = svc_.IOControl(handle_, IOCTL_SVC_SMS_RESEND, reinterpret_cast<PBYTE>(const_cast<DWORD*>(&id)), 4,
                               nullptr, 0, nullptr);
    return DWORD{0};
  });
  dev_.Advance(1000);  // the resend waits for the radio
  EXPECT_EQ(Front(), nullptr);
  EXPECT_TRUE(Store(handle_, Report(55, kSmsClassNone, kSmsCauseOk)).ok);
  EXPECT_NE(Front(), nullptr);  // the plain notice
  EXPECT_TRUE(Records().empty());
  dev_.Advance(3000);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_TRUE(resend.ok);
}

// The message being resent is forgotten when its resend ends: the success report that
// comes later for it is an ordinary one, which tells the user nothing.
TEST_F(Codes, ASuccessReportAfterTheResendEndedTellsNothing) {
  ASSERT_TRUE(Store(handle_, Report(56, kSmsClassPermanent, 33)).ok);
  ASSERT_TRUE(PressSoftKey(1));  // "Delivery Failed.", OK: the record stays, told
  ASSERT_EQ(Records().size(), 1u);
  const DWORD id = 56;
  ASSERT_TRUE(Call(handle_, IOCTL_SVC_SMS_RESEND, &id, sizeof id).ok);  // answered at once
  ASSERT_EQ(Front(), nullptr);
  EXPECT_TRUE(Store(handle_, Report(56, kSmsClassNone, kSmsCauseOk)).ok);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Front(), nullptr) << "the plain notice, for a resend that had ended";
}

TEST_F(Codes, TimeSyncIsTrueOnlyWhenTheRadioAnswers) {
  EXPECT_TRUE(Call(handle_, IOCTL_SVC_SYNC_TIME, nullptr, 0).ok);
  ASSERT_TRUE(dev_.radio().Refuse(sim::RadioRequest::Time));
  const Result refused = Call(handle_, IOCTL_SVC_SYNC_TIME, nullptr, 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, kUntouched);
}

// A stop and a start in one load register the radio afresh, and its command ids start
// again: the first sync of the new registration gets the id the last one of the old had.
// Left unanswered, it is FALSE when the next stop wakes it, never the old one's TRUE.
TEST_F(Codes, ASyncAfterAStopAndAStartInOneLoadIsNeverAnsweredByTheEarlierRegistration) {
  ASSERT_TRUE(Call(handle_, IOCTL_SVC_SYNC_TIME, nullptr, 0).ok);
  Stop();
  ASSERT_EQ(svc_.Init(0), 1u);
  dev_.Advance(5000);
  const DWORD_PTR h = svc_.Open(0, 0, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(dev_.radio().SetResult(sim::RadioRequest::Time, std::nullopt));
  Result sync;
  HANDLE t = dev_.Spawn("client sync", [&] {
    sync.ok = svc_.IOControl(h, IOCTL_SVC_SYNC_TIME, nullptr, 0, nullptr, 0, nullptr);
    return DWORD{0};
  });
  dev_.Advance(1000);
  const auto syncs = dev_.radio().Requests(sim::RadioRequest::Time);
  ASSERT_EQ(syncs.size(), 2u);
  ASSERT_EQ(syncs[1].returned, syncs[0].returned) << "the case needs the id again";
  ASSERT_NE(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "the radio has not answered";

  Stop();
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_FALSE(sync.ok);
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
}

// A client window on a thread of the test's own, whose posted messages the test reads.
class Watch : public Codes {
 protected:
  static constexpr UINT kMsg = WM_USER + 7;

  HWND MakeWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TalvorinClient";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"TalvorinClient", u"client", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }
  std::vector<std::pair<WPARAM, LPARAM>> Posts(HWND hwnd) {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    MSG msg;
    while (PeekMessageW(&msg, hwnd, kMsg, kMsg, PM_REMOVE)) out.emplace_back(msg.wParam, msg.lParam);
    return out;
  }
  Result Register(DWORD_PTR handle, HWND hwnd) {
    const DWORD in[2] = {static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd)), kMsg};
    return Call(handle, IOCTL_SVC_SET_NOTIFY_WINDOW, in, sizeof in);
  }
  using Posted = std::vector<std::pair<WPARAM, LPARAM>>;
};

TEST_F(Watch, ThreePostsAtOnceThenOnePerChangeAndNoneAfterTheClientCloses) {
  HWND first = MakeWindow();
  HWND second = MakeWindow();
  const DWORD_PTR other = svc_.Open(0, 0, 0);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(Register(handle_, first).ok);
  ASSERT_TRUE(Register(other, second).ok);
  EXPECT_EQ(Posts(first), (Posted{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(Posts(second), (Posted{{1, 0}, {2, 0}, {3, 0}}));

  Notify(kPhoneStatus2Code, U32s({1}));
  EXPECT_EQ(Posts(first), (Posted{{1, 2}}));
  Notify(kPhoneStatus2Code, U32s({1}));
  EXPECT_EQ(Posts(first), Posted{});  // the same status again posts nothing

  ASSERT_TRUE(svc_.Close(handle_));
  EXPECT_EQ(Posts(second), (Posted{{1, 2}}));
  Notify(0x800007D9, U32s({1}));
  EXPECT_EQ(Posts(first), Posted{});
  EXPECT_EQ(Posts(second), (Posted{{1, 3}}));
}

// ---------------------------------------------------------------- the stop

TEST_F(Booted, AStopWhileAPassWaitsForTheUserLeavesTheRecordAndNoThreadAndALaterLoadAsksAgain) {
  Boot();
  const DWORD_PTR h = svc_.Open(0, 0, 0);
  ASSERT_TRUE(Store(h, Report(12, kSmsClassTemporary, 33)).ok);
  ASSERT_NE(Front(), nullptr);  // the question is up; the worker waits for the answer

  const uint64_t before = dev_.kernel().NowMs();
  Stop();
  // Woken by the stop, not waited out nor terminated.
  EXPECT_LT(dev_.kernel().NowMs() - before, uint64_t{CMyService::kWorkerStopWaitMs});
  EXPECT_EQ(Count("kernel", "thread.terminate"), 0u);
  EXPECT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{12, 0}}));
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
  // Its volume's mount went with the store.
  EXPECT_TRUE(sim::db::MountedVolumes(dev_).empty());

  // Loaded again, the service starts afresh; a signal of its event (as another program
  // may give) runs the pass, which asks about the waiting record again.
  while (sim::ShellOf(dev_).tray.Front() != nullptr && PressSoftKey(2)) {
  }
  Boot();
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, u"SMSRetry_Send_Fail_Event");
  ASSERT_NE(ev, nullptr);
  SetEvent(ev);
  CloseHandle(ev);
  dev_.Advance(1000);
  ASSERT_NE(Front(), nullptr);
  ASSERT_TRUE(PressSoftKey(2));  // No: now it goes
  dev_.Advance(1000);
  EXPECT_TRUE(Records().empty());
  Stop();
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
}

TEST_F(Booted, AStopThenAStartWithoutUnloadBringsEverythingUpAgain) {
  Boot();
  Stop();
  ASSERT_EQ(FindWindowW(u"HAL_CServiceWnd::Talvorin", u"Talvorin"), nullptr);
  EXPECT_EQ(svc_.Init(0), 1u);
  dev_.Advance(5000);
  EXPECT_NE(FindWindowW(u"HAL_CServiceWnd::Talvorin", u"Talvorin"), nullptr);
  EXPECT_EQ(dev_.radio().RequestCount(sim::RadioRequest::Equipment), 2u);  // registered and asked again
  const DWORD_PTR h = svc_.Open(0, 0, 0);
  ASSERT_TRUE(Store(h, Report(61, kSmsClassTemporary, 33)).ok);
  EXPECT_NE(Front(), nullptr);  // the workers run again
  Stop();
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
}

class OnASmartphone : public Booted {
 protected:
  static sim::DeviceOptions Smartphone() {
    sim::DeviceOptions options;
    options.platform = sim::PlatformType::Smartphone;
    return options;
  }
  OnASmartphone() : Booted(Smartphone()) {}
};

TEST_F(OnASmartphone, AStopWhileThePassHoldsTheQuestionsDialogClosesItAndLeavesTheRecord) {
  Boot();
  const DWORD_PTR h = svc_.Open(0, 0, 0);
  ASSERT_TRUE(Store(h, Report(31, kSmsClassTemporary, 33)).ok);
  ASSERT_EQ(Count("windows", "dialog.show"), 1u);  // the worker is in the dialog's modal loop

  const uint64_t before = dev_.kernel().NowMs();
  Stop();
  EXPECT_LT(dev_.kernel().NowMs() - before, uint64_t{1000});
  EXPECT_EQ(Count("kernel", "thread.terminate"), 0u);
  // Closed by the stop, which is no answer: the record stays as it was.
  EXPECT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{31, 0}}));
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
}

// "SMSRetry_Send_Fail_Event" signalled by another program before start-up made its own,
// with a record left from an earlier load: the worker may start before the notices are set
// up (step 11 before 12), and under some seeds it runs at once. The pass the early signal
// starts asks only once they are up, as a whole question (a bubble with its prompt and
// keys on a Pocket PC, the dialog on a Smartphone), and the signal is not lost.
class EarlySignal : public Booted,
                    public ::testing::WithParamInterface<std::tuple<sim::PlatformType, uint64_t>> {
 protected:
  static sim::DeviceOptions Options() {
    sim::DeviceOptions options = seeds::Seeded(std::get<1>(GetParam()));
    options.platform = std::get<0>(GetParam());
    return options;
  }
  EarlySignal() : Booted(Options()) {}
  void TearDown() override { seeds::NoteDigest(dev_); }
};

TEST_P(EarlySignal, AsksAboutTheWaitingRecordOnlyWithTheNoticeSetUp) {
  Boot();
  const DWORD_PTR h = svc_.Open(0, 0, 0);
  ASSERT_TRUE(Store(h, Report(12, kSmsClassTemporary, 33)).ok);
  Stop();
  Free();
  ASSERT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{12, 0}}));
  ASSERT_EQ(Front(), nullptr);

  HANDLE early = CreateEventW(nullptr, FALSE, FALSE, u"SMSRetry_Send_Fail_Event");
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(SetEvent(early));
  const size_t dialogs_before = Count("windows", "dialog.show");
  Boot();
  dev_.Advance(1000);  // past a notice's pause before it shows
  if (std::get<0>(GetParam()) == sim::PlatformType::PocketPC) {
    const sim::Bubble* question = Front();
    ASSERT_NE(question, nullptr) << "the early signal was lost";
    EXPECT_NE(question->html.find(u"Message failed would you like to retry ?"), std::u16string::npos)
        << sim::ToUtf8(question->html);
    EXPECT_FALSE(question->soft_keys[0].title.empty());
    EXPECT_FALSE(question->soft_keys[1].title.empty());
  } else {
    EXPECT_EQ(Front(), nullptr) << "a bubble where the dialog belongs";
    EXPECT_EQ(Count("windows", "dialog.show"), dialogs_before + 1) << "the question's dialog";
  }
  Stop();
  Free();
  CloseHandle(early);
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EarlySignal,
                         ::testing::Combine(::testing::Values(sim::PlatformType::PocketPC,
                                                              sim::PlatformType::Smartphone),
                                            ::testing::ValuesIn(seeds::Range(1, 40))),
                         [](const ::testing::TestParamInfo<std::tuple<sim::PlatformType, uint64_t>>& info) {
                           return std::string(std::get<0>(info.param) == sim::PlatformType::PocketPC ? "PocketPC"
                                                                                                     : "Smartphone") +
                                  "Seed" + std::to_string(std::get<1>(info.param));
                         });

// A stop wherever start-up or a pass has got to, with the device's scheduling varied by
// the seed: the stop is not waited out, no thread or window of the service is left, and a
// record the store held is still there.
struct StopPoint {
  const char* when;
  void (*prepare)(Booted&);  // before the load
  uint64_t run_ms;           // from the start to the stop
  bool reported;             // a failure is reported before the stop (once the store is open)
};
void PrintTo(const StopPoint& p, std::ostream* os) { *os << p.when; }

class StopAnywhere : public Booted, public ::testing::WithParamInterface<std::tuple<StopPoint, uint64_t>> {
 protected:
  // With Kestrane.dll, so that the identity copy has an ESN to write.
  static sim::DeviceOptions Seeded() {
    sim::DeviceOptions options;
    options.seed = std::get<1>(GetParam());
    options.rom_files.push_back({u"\\Windows\\Kestrane.dll", TALVORIN_KESTRANE_MODULE});
    return options;
  }
  StopAnywhere() : Booted(Seeded()) {}

 public:
  static void HoldAwake(Booted& t) { static_cast<StopAnywhere&>(t).awake_at_load_ = false; }
  static void SlowIdentity(Booted& t) {
    auto& self = static_cast<StopAnywhere&>(t);
    self.SetDword(u"EnableWriteNVReg", 1);
    self.SetString(u"ESN", u"A1B2C3D4", u"Software\\Kestrane");
    ASSERT_TRUE(self.dev_.radio().SetLatency(sim::RadioRequest::DevSpecific, 60000));
  }
  static void SlowSend(Booted& t) {
    ASSERT_TRUE(static_cast<StopAnywhere&>(t).dev_.radio().SetLatency(sim::RadioRequest::Send, 60000));
  }
};

TEST_P(StopAnywhere, EndsEveryThreadOfTheServiceAtOnceAndKeepsTheStore) {
  const StopPoint& point = std::get<0>(GetParam());
  point.prepare(*this);
  Start();
  dev_.Advance(point.run_ms);
  DWORD_PTR h = 0;
  if (point.reported) {
    h = svc_.Open(0, 0, 0);
    ASSERT_TRUE(Store(h, Report(21, kSmsClassTemporary, 33)).ok);
    if (Front() != nullptr) PressSoftKey(1);  // Yes: the worker sends and waits for the radio
  }
  const uint64_t before = dev_.kernel().NowMs();
  size_t begun = 0;
  Stop(&begun);
  EXPECT_LT(dev_.kernel().NowMs() - before, uint64_t{1000});
  EXPECT_EQ(Count("kernel", "thread.terminate"), 0u);
  EXPECT_EQ(FindWindowW(u"HAL_CServiceWnd::Talvorin", u"Talvorin"), nullptr);
  // Once the stop has begun, start-up makes and writes nothing more: it only undoes.
  EXPECT_EQ(MadeSince(begun), std::vector<std::string>{});
  HKEY nv = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\VYX\\NV_Item", 0, KEY_READ, &nv), ERROR_FILE_NOT_FOUND);
  if (nv != nullptr) RegCloseKey(nv);
  Free();
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
  if (point.reported) {
    EXPECT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{21, 0}}));
  }
}

const StopPoint kStopPoints[] = {
    {"AwaitingAllAwake", StopAnywhere::HoldAwake, 6000, false},
    {"InTheIdentityCopy", StopAnywhere::SlowIdentity, 5000, false},
    {"InTheLoop", [](Booted&) {}, 5000, false},
    {"WhileAPassWaitsForTheUser", [](Booted&) {}, 5000, true},
    {"WhileAPassWaitsForTheRadio", StopAnywhere::SlowSend, 5000, true},
};

std::string StopPointName(const ::testing::TestParamInfo<std::tuple<StopPoint, uint64_t>>& info) {
  return std::string(std::get<0>(info.param).when) + "Seed" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Service, StopAnywhere,
                         ::testing::Combine(::testing::ValuesIn(kStopPoints),
                                            ::testing::Values(uint64_t{1}, uint64_t{2}, uint64_t{3})),
                         StopPointName);

// A host that frees the library after AP1_Init without AP1_Deinit: the library holds a
// reference of its own until AP1_Deinit, so the free unloads nothing, no thread is left in
// code that is gone and nothing is stopped under the loader's lock: the service runs on,
// as a service the host never stopped does, until the process ends.
class FreeAnywhere : public StopAnywhere {};

TEST_P(FreeAnywhere, LeavesTheLibraryLoadedAndRunning) {
  const StopPoint& point = std::get<0>(GetParam());
  point.prepare(*this);
  Start();
  dev_.Advance(point.run_ms);
  if (point.reported) {
    const DWORD_PTR h = svc_.Open(0, 0, 0);
    ASSERT_TRUE(Store(h, Report(21, kSmsClassTemporary, 33)).ok);
    if (Front() != nullptr) PressSoftKey(1);  // Yes: the worker sends and waits for the radio
  }
  const size_t begun = dev_.trace().events().size();
  Free();
  dev_.Advance(1000);
  EXPECT_EQ(Count("loader", "thread.left"), 0u);
  EXPECT_EQ(Count("kernel", "thread.terminate"), 0u);
  for (size_t i = begun; i < dev_.trace().events().size(); ++i) {
    const sim::TraceEvent& e = dev_.trace().events()[i];
    EXPECT_FALSE(e.area == "loader" && e.event == "module.unload" && e.text.find("Talvorin") != std::string::npos)
        << e.text;
    EXPECT_FALSE(e.area == "radio" && e.event == "deinit") << e.text;
  }
  if (point.reported) {
    EXPECT_EQ(Records(), (std::vector<std::pair<int64_t, int64_t>>{{21, 0}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Service, FreeAnywhere,
                         ::testing::Combine(::testing::ValuesIn(kStopPoints),
                                            ::testing::Values(uint64_t{1}, uint64_t{2}, uint64_t{3})),
                         StopPointName);

}  // namespace
}  // namespace startup_test
