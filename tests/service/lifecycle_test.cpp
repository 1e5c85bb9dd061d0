// The service's lifecycle through the real Talvorin.dll: load, attach, the entry points,
// the initialisation thread in virtual time, the unload query, unload and load again.
#include <kfuncs.h>
#include <service.h>

#include <set>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "seeds.h"

namespace lifecycle_test {
namespace {

using svctest::kBom;
using svctest::Low32;

using svctest::kLog;

// The debug output in order, one entry for each event. The raw field keeps the newline that the
// event's text leaves out. Each such event must have that field, since it is used without a check
// for null.
std::vector<std::string> DebugLines(const sim::Trace& trace) {
  std::vector<std::string> out;
  for (const auto* e : trace.Find("debug", "output")) out.push_back(*e->Field("raw"));
  return out;
}

// ---------------------------------------------------------------- loading and the log file

class Loading : public svctest::ModuleTest {};

// Init has not been called here, so the line comes from loading the module alone.
TEST_F(Loading, ProcessAttachPrintsTheVersionLineToTheDebugOutput) {
  Load();
  EXPECT_EQ(DebugLines(dev_.trace()), std::vector<std::string>{"[Talvorin]:Version=[V2.36].\n"});
  const auto events = dev_.trace().Find("debug", "output");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->text, "[Talvorin]:Version=[V2.36].");
}

TEST_F(Loading, WithoutLogNoFileIsCreatedOrTouched) {
  PutFile(kLog, "someone else's");
  // Counting the trace's file events also catches a file that is opened and closed without its
  // bytes changing, which the comparison of contents would miss.
  const size_t files_before = dev_.trace().Count("files");
  Start();
  DWORD_PTR h = svc_.Open(0, GENERIC_READ, 0);
  BYTE buf[4] = {};
  svc_.Read(h, buf, sizeof buf);
  svc_.Write(h, buf, sizeof buf);
  svc_.Seek(h, 0, FILE_BEGIN);
  svc_.IOControl(h, IOCTL_SERVICE_QUERY_CAN_DEINIT, nullptr, 0, buf, sizeof buf, nullptr);
  svc_.Close(h);
  svc_.Deinit(0);
  // Longer than the default pause of 5 s, so the initialisation thread's work after the pause is
  // covered as well.
  dev_.Advance(10000);
  EXPECT_EQ(FileBytes(kLog), "someone else's");
  EXPECT_EQ(dev_.trace().Count("files"), files_before);
}

// The log's path has to be in the registry before Load, because the file is made afresh at that
// moment. Only the byte order mark remains, and the line of the last boot is gone.
TEST_F(Loading, AnExistingLogFileIsReplacedByAFreshOneAtLoad) {
  PutFile(u"\\svc.log", kBom + svctest::Utf16Bytes(u"08:00:00 last boot\r\n"));
  SetString(u"Log", u"\\svc.log");
  Load();
  EXPECT_EQ(FileBytes(u"\\svc.log"), kBom);
  EXPECT_FALSE(Exists(kLog));
}

// An empty string is a valid Log value, unlike an absent one, but it names no file. The calls must
// still work, and the open still gives a handle.
TEST_F(Loading, AnEmptyLogSwitchesLoggingOnWithNoPathSoNothingIsWritten) {
  SetString(u"Log", u"");
  const size_t files_before = dev_.trace().Count("files");
  Start();
  DWORD_PTR h = svc_.Open(0, 0, 0);
  EXPECT_NE(h, 0u);
  svc_.Read(h, nullptr, 0);
  svc_.Close(h);
  svc_.Deinit(0);
  dev_.Advance(10000);
  EXPECT_EQ(dev_.trace().Count("files"), files_before);
  EXPECT_FALSE(Exists(kLog));
}

TEST_F(Loading, ALogValueThatIsNoStringKeepsLoggingOff) {
  // The bytes are a well-formed, terminated path; only the type is wrong, so it must be the type
  // that keeps logging off.
  SetValue(svctest::kServiceKey, u"Log", REG_BINARY, svctest::Utf16Bytes(u"\\bin.log") + std::string(2, '\0'));
  Start();
  svc_.Deinit(0);
  EXPECT_FALSE(Exists(u"\\bin.log"));
  EXPECT_FALSE(Exists(kLog));
}

// ---------------------------------------------------------------- the initialisation thread

class Initialising : public svctest::ModuleTest {
 protected:
  // The registry is filled in the constructor, before any test loads the module.
  Initialising() { SetString(u"Log", kLog); }

  // When the waits of the initialisation thread ended: it then makes the service
  // window. In ms of virtual time.
  std::optional<uint64_t> WaitsEnd() {
    // Takes the time of the first creation of a window of the service's class. No value means that
    // the thread is still waiting.
    for (const auto* e : dev_.trace().Find("windows", "window.create"))
      if (*e->Field("class") == "HAL_CServiceWnd::Talvorin") return e->tick_ms;
    return std::nullopt;
  }
};

// Exactly three lines, all at 09:00:00: the check has passed at its first try, i=1, and the thread
// has logged its pause and is now in it.
TEST_F(Initialising, WithTheServicesReadyTheFirstCheckPassesWithNoSleepBeforeIt) {
  Start();  // settles: the clock has not moved
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "09:00:00 HAL_CServiceEx::Init(), dwData=0x0.",
                            "09:00:00 HAL_CServiceEx::v_InitThread(), Check API Ready: i=1 (sec).",
                            "09:00:00 HAL_CServiceEx::v_InitThread(), Sleep(), dwInitDelay=5000.",
                        }));
  EXPECT_EQ(WaitsEnd(), std::nullopt);
  dev_.Advance(5000);
  // Nothing was added to the 5000 ms of the pause, so the passed check cost no time.
  EXPECT_EQ(WaitsEnd(), 5000u);
}

TEST_F(Initialising, InitReturnsAtOnceAndPassesItsDataToTheLog) {
  Load();
  EXPECT_EQ(svc_.Init(0x1234), 1u);
  // The thread has not run yet: Init did not wait for it.
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"HAL_CServiceEx::Init(), dwData=0x1234."});
  // Lets the thread run up to its pause without moving the clock, which adds its two lines to the
  // one from Init.
  dev_.Settle();
  EXPECT_EQ(LogMessages().size(), 3u);
}

// When the shell services become ready, in ms of virtual time, and the log line expected for the
// framework's check, with its time of day.
struct Readiness {
  uint64_t ready_at_ms;
  const char* line;
};
// GoogleTest finds this by its name and prints it for the parameter in place of the raw bytes.
void PrintTo(const Readiness& r, std::ostream* os) { *os << "ready at " << r.ready_at_ms << " ms"; }

class DelayedServices : public Initialising, public ::testing::WithParamInterface<Readiness> {};

// The service's own checks come first (3 s apart, at most 200); the framework's check
// after them then passes at once, unless the services never came.
TEST_P(DelayedServices, TheServiceChecksEveryThreeSecondsAtMost200TimesBeforeTheFrameworksCheck) {
  // Set before Start, or the first check would already have passed.
  dev_.SetApiReadyAt(SH_SERVICES, GetParam().ready_at_ms);
  Start();
  // The service's checks take 200 x 3 s = 600 s and the framework's another 600 s. The pause adds
  // 5 s, and one more second is to spare.
  dev_.Advance((600 + 600 + 6) * 1000);  // both sets of checks, then the pause of 5 s
  const std::vector<std::string> lines = LogLines();
  // Guards the indexing below, which reaches the fourth line.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], GetParam().line);
  // Skips the 9 characters of the time and its space and compares the 25 of the call's name: once
  // the pause is over, the window is made in every case, even if the services never came.
  EXPECT_EQ(lines[3].substr(9, 25), "HAL_CServiceWnd::Create()");
}

// Checks fall at 0, 3, 6 s and so on. Ready at 1 or 2500 ms is noticed at 3 s. The 200th check is
// at 199 x 3 s = 597 s, so 597000 is just in time. One ms later it fails, and its sleep ends at
// 600 s, 09:10:00. The last case is ready after 2^40 ms, some 34 years, far beyond the time the
// test runs.
INSTANTIATE_TEST_SUITE_P(
    Service, DelayedServices,
    ::testing::Values(Readiness{1, "09:00:03 HAL_CServiceEx::v_InitThread(), Check API Ready: i=1 (sec)."},
                      Readiness{2500, "09:00:03 HAL_CServiceEx::v_InitThread(), Check API Ready: i=1 (sec)."},
                      Readiness{597000, "09:09:57 HAL_CServiceEx::v_InitThread(), Check API Ready: i=1 (sec)."},
                      // The service's last check fails: after its sleep the framework's passes.
                      Readiness{597001, "09:10:00 HAL_CServiceEx::v_InitThread(), Check API Ready: i=1 (sec)."},
                      // Never ready: start-up goes on after both sets of checks.
                      Readiness{uint64_t{1} << 40,
                                "09:20:00 HAL_CServiceEx::v_InitThread(), Check API Ready: i=601 (sec)."}),
    [](const ::testing::TestParamInfo<Readiness>& info) {
      // Test names may hold only letters, digits and underscores, so the number is put between
      // words.
      return "ReadyAt" + std::to_string(info.param.ready_at_ms) + "ms";
    });

struct Delay {
  const char* name;  // of the case, as the test's name says it
  // A plain function pointer, so the lambdas given for it cannot capture; the fixture comes in as
  // the argument.
  void (*set)(svctest::DeviceTest&);
  uint64_t pause_ms;
};
void PrintTo(const Delay& d, std::ostream* os) { *os << d.name; }

class InitDelay : public Initialising, public ::testing::WithParamInterface<Delay> {
 public:
  // The cast down is valid only because the test passes its own fixture, which is an InitDelay.
  static void Dword(svctest::DeviceTest& t, DWORD v) { static_cast<InitDelay&>(t).SetDword(u"InitDelay", v); }
  static void String(svctest::DeviceTest& t) { static_cast<InitDelay&>(t).SetString(u"InitDelay", u"2000"); }
};

TEST_P(InitDelay, ThePauseAfterTheReadinessWaitIsTheRegistrysOrTheServicesDefault) {
  // Has to come before Start, as the thread is already in its pause when Start returns.
  GetParam().set(*this);
  Start();
  // Longer than any pause in the cases, so the window has been made by the time it is looked for.
  dev_.Advance(20000);
  const std::vector<std::string> messages = LogMessages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[2],
            "HAL_CServiceEx::v_InitThread(), Sleep(), dwInitDelay=" + std::to_string(GetParam().pause_ms) + ".");
  // The readiness check passes at time 0, so the window's creation time is the pause itself.
  EXPECT_EQ(WaitsEnd(), GetParam().pause_ms);
}

// A DWORD of 0 is taken as it is and does not fall back to the default. The string "2000" is not
// converted: the pause stays at 5000.
INSTANTIATE_TEST_SUITE_P(
    Service, InitDelay,
    ::testing::Values(Delay{"Absent", [](svctest::DeviceTest&) {}, 5000},
                      Delay{"Dword2000", [](svctest::DeviceTest& t) { InitDelay::Dword(t, 2000); }, 2000},
                      Delay{"Dword0NoPause", [](svctest::DeviceTest& t) { InitDelay::Dword(t, 0); }, 0},
                      Delay{"AStringIsIgnored", [](svctest::DeviceTest& t) { InitDelay::String(t); }, 5000}),
    [](const ::testing::TestParamInfo<Delay>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the stream operations

class Streams : public svctest::ModuleTest {
 protected:
  Streams() { SetString(u"Log", kLog); }
  // The clock stays at the start unless a test moves it. The initialisation thread is then still
  // in its pause, and the lines after the third come from the test's own calls.
  void SetUp() override { Start(); }
  // The log's messages after the three lines of start-up.
  std::vector<std::string> Since(size_t from) {
    std::vector<std::string> m = LogMessages();
    // The smaller of the two keeps the start inside the vector: a log shorter than expected gives
    // an empty list and a failed comparison, not an iterator past the end.
    return std::vector<std::string>(m.begin() + static_cast<std::ptrdiff_t>(std::min(from, m.size())), m.end());
  }
};

TEST_F(Streams, EightOpensGetEightContextsAndANinthGetsNone) {
  std::set<DWORD_PTR> handles;
  for (int i = 0; i < 8; ++i) {
    DWORD_PTR h = svc_.Open(0x10, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    EXPECT_NE(h, 0u);
    // The set drops duplicates, so a size of 8 shows that no context was given out twice.
    handles.insert(h);
  }
  EXPECT_EQ(handles.size(), 8u);
  EXPECT_EQ(svc_.Open(0x10, GENERIC_READ, 0), 0u);
  // Every open is logged, the refused one too.
  const std::vector<std::string> lines = Since(3);
  // Eight opens that succeeded and one refused. The refused one is told apart by its access,
  // 0x80000000, against 0xc0000000 for read and write together.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "HAL_CService::Open(), dwData=0x10, dwAccess=0xc0000000, dwShareMode=0x1.");
  EXPECT_EQ(lines[8], "HAL_CService::Open(), dwData=0x10, dwAccess=0x80000000, dwShareMode=0x0.");
}

TEST_F(Streams, AnOpenAfterACloseGetsTheLowestFreeContext) {
  std::vector<DWORD_PTR> h;
  for (int i = 0; i < 8; ++i) h.push_back(svc_.Open(0, 0, 0));
  // Closed in the order 5, 2 and got back in the order 2, 5: it is the position that decides, not
  // which was closed first.
  ASSERT_TRUE(svc_.Close(h[5]));
  ASSERT_TRUE(svc_.Close(h[2]));
  EXPECT_EQ(svc_.Open(0, 0, 0), h[2]);
  EXPECT_EQ(svc_.Open(0, 0, 0), h[5]);
  // Both freed places are taken again, so all eight are in use.
  EXPECT_EQ(svc_.Open(0, 0, 0), 0u);
}

// A handle is the address of a context in use, and Close must refuse anything else. One byte to
// either side of a real handle is refused too, so the address has to match exactly.
TEST_F(Streams, AHandleClosesOnceAndOnlyAContextsAddressIsAHandle) {
  DWORD_PTR first = svc_.Open(0, 0, 0);
  DWORD_PTR second = svc_.Open(0, 0, 0);
  ASSERT_NE(first, 0u);
  const size_t lines_before = LogMessages().size();
  EXPECT_TRUE(svc_.Close(first));
  EXPECT_FALSE(svc_.Close(first));
  for (DWORD_PTR not_a_handle : {DWORD_PTR{0}, DWORD_PTR{1}, second + 1, second - 1, ~DWORD_PTR{0}})
    EXPECT_FALSE(svc_.Close(not_a_handle)) << std::hex << not_a_handle;
  // The wrong values close to this handle did not close it.
  EXPECT_TRUE(svc_.Close(second));
  // Closing writes no line.
  EXPECT_EQ(LogMessages().size(), lines_before);
}

TEST_F(Streams, ReadWriteAndSeekTransferNothingAndLogOneLineEach) {
  DWORD_PTR h = svc_.Open(0, 0, 0);
  BYTE in[16] = {1, 2, 3};
  BYTE out[16] = {9, 9, 9};
  // Zero bytes are reported although the buffer has room for 16, and the 9 checked below shows
  // that it was not filled.
  EXPECT_EQ(svc_.Read(h, out, sizeof out), 0u);
  EXPECT_EQ(svc_.Write(h, in, 3), 0u);
  EXPECT_EQ(svc_.Seek(h, -5, FILE_END), 0u);
  // These calls do not check their handle: 0 with a null buffer is logged like any other. The
  // length is printed as a signed number, so 0xFFFFFFFF appears as -1.
  EXPECT_EQ(svc_.Read(0, nullptr, 0xFFFFFFFF), 0u);
  EXPECT_EQ(out[0], 9);
  // Starts at 4 to leave out the line of the open as well as the three of start-up. Low32 gives an
  // address as the log prints it, its lower 32 bits in hex.
  EXPECT_EQ(Since(4),
            (std::vector<std::string>{
                "HAL_CServiceEx::Read(), dwHandle=0x" + Low32(h) + ", pBuf=0x" + Low32(out) + ", dwLen=16.",
                "HAL_CServiceEx::Write(), dwHandle=0x" + Low32(h) + ", pInBuf=0x" + Low32(in) + ", dwInLen=3.",
                "HAL_CServiceEx::Seek(), dwHandle=0x" + Low32(h) + ", lPos=-5, dwType=2.",
                "HAL_CServiceEx::Read(), dwHandle=0x0, pBuf=0x0, dwLen=-1.",
            }));
}

// Deinit is called here while the initialisation thread is still in its pause, and it answers
// without waiting for that to end.
TEST_F(Streams, DeinitLogsAndAnswersTrue) {
  EXPECT_TRUE(svc_.Deinit(0x7));
  EXPECT_EQ(Since(3), std::vector<std::string>{"HAL_CServiceEx::Deinit(), dwData=0x7."});
}

// ---------------------------------------------------------------- the unload query

struct Keep {
  // One setting of the Keep value, with the answer of the query and the number it is to log. A
  // value of the wrong type or size counts as 0.
  const char* what;
  DWORD type;  // REG_NONE: no value
  std::string bytes;
  BOOL result;
  long logged;
};

using svctest::DwordBytes;

// The registry is read at each query, so a change of Keep takes effect without a restart. The "two
// bytes" case holds a 1, yet it is refused because a DWORD has four.
TEST_F(Streams, TheUnloadQueryKeepsTheServiceLoadedOnlyWhileKeepIsANonZeroDword) {
  const Keep cases[] = {
      {"absent", REG_NONE, "", FALSE, 0},
      {"0", REG_DWORD, DwordBytes(0), FALSE, 0},
      {"1", REG_DWORD, DwordBytes(1), TRUE, 1},
      {"7", REG_DWORD, DwordBytes(7), TRUE, 7},
      {"a string", REG_SZ, svctest::Utf16Bytes(u"1") + std::string(2, '\0'), FALSE, 0},
      {"two bytes", REG_DWORD, std::string("\x01\x00", 2), FALSE, 0},
  };
  DWORD_PTR h = svc_.Open(0, 0, 0);
  for (const Keep& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, svctest::kServiceKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Takes away what the case before has left. The result is not checked, since at first there is
    // nothing to delete.
    RegDeleteValueW(key, u"Keep");
    RegCloseKey(key);
    if (c.type != REG_NONE) SetValue(svctest::kServiceKey, u"Keep", c.type, c.bytes);

    const size_t from = LogMessages().size();
    // One byte longer than the length passed, 5, so that a write past the end would show in the
    // sixth.
    BYTE out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    DWORD actual = 0x55555555;
    EXPECT_EQ(svc_.IOControl(h, IOCTL_SERVICE_QUERY_CAN_DEINIT, nullptr, 0, out, 5, &actual), c.result) << c.what;
    // TRUE goes with an output set to zero over its full given length, whatever that is; FALSE
    // leaves the output alone.
    const BYTE kept = c.result ? 0x00 : 0xAA;
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{kept, kept, kept, kept, kept, 0xAA})) << c.what;
    // The count of bytes written is never filled in, not even when the output is, so a caller
    // cannot rely on it.
    EXPECT_EQ(actual, 0x55555555u) << c.what;
    // Each query adds two lines, first the call with its arguments and then the value found for
    // Keep.
    EXPECT_EQ(
        Since(from),
        (std::vector<std::string>{
            "HAL_CServiceEx::IOControl(), dwHandle=0x" + Low32(h) +
                ", dwCode=0x104003c, pBufIn=0x0, dwLenIn=0, pBufOut=0x" + Low32(out) + ", dwLenOut=5, pdwActualOut=0x" +
                Low32(&actual) + ".",
            "HAL_CServiceEx::IOControl() [IOCTL_SERVICE_QUERY_CAN_DEINIT], dwKeep=" + std::to_string(c.logged) + ".",
        }))
        << c.what;
  }
  // Kept with nowhere to write the answer: still TRUE.
  SetDword(u"Keep", 1);
  EXPECT_TRUE(svc_.IOControl(h, IOCTL_SERVICE_QUERY_CAN_DEINIT, nullptr, 0, nullptr, 4, nullptr));
}

TEST_F(Streams, AnyOtherCodeIsRefusedWithItsLineAndTheOutputUntouched) {
  // With Keep set, the real query would answer TRUE, so the refusal below can only be due to the
  // code.
  SetDword(u"Keep", 1);
  BYTE in[2] = {1, 2};
  BYTE out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // One more than the query's code, 0x104003c. A single line is logged, as Keep is not looked up
  // for it.
  EXPECT_FALSE(svc_.IOControl(0, 0x0104003D, in, 2, out, 4, nullptr));
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(Since(3), std::vector<std::string>{
                          "HAL_CServiceEx::IOControl(), dwHandle=0x0, dwCode=0x104003d, pBufIn=0x" + Low32(in) +
                          ", dwLenIn=2, pBufOut=0x" + Low32(out) + ", dwLenOut=4, pdwActualOut=0x0."});
}

// ---------------------------------------------------------------- unload and load again

class Reloading : public svctest::ModuleTest {
 protected:
  Reloading() { SetString(u"Log", kLog); }
};

TEST_F(Reloading, LoadingAgainAfterAFreeConstructsTheServiceAfresh) {
  Start();
  // Takes all the contexts and never closes them, so opens after the reload can succeed only if
  // the service's state is new.
  for (int i = 0; i < 8; ++i) ASSERT_NE(svc_.Open(0, 0, 0), 0u);
  ASSERT_EQ(svc_.Open(0, 0, 0), 0u);
  EXPECT_TRUE(svc_.Deinit(0));
  // The thread runs code of the module, so it has to be over before the module is freed. The time
  // is the default pause.
  dev_.Advance(5000);  // the initialisation thread ends
  Free();
  // Shows that the module really went away; otherwise the second load would only find the old one
  // still there.
  EXPECT_EQ(dev_.trace().Count("loader", "module.unload"), 1u);

  Load();
  EXPECT_EQ(FileBytes(kLog), kBom);  // a fresh log for the fresh service
  // One version line for each load.
  EXPECT_EQ(DebugLines(dev_.trace()).size(), 2u);
  EXPECT_EQ(svc_.Init(0), 1u);
  dev_.Settle();
  std::set<DWORD_PTR> handles;
  for (int i = 0; i < 8; ++i) handles.insert(svc_.Open(0, 0, 0));
  // A refused open returns 0, which must not be counted as a context.
  handles.erase(0);
  EXPECT_EQ(handles.size(), 8u);
  EXPECT_EQ(svc_.Open(0, 0, 0), 0u);
  // The log was emptied by the second load, so it holds three lines of start-up and nine opens,
  // the refused one among them.
  EXPECT_EQ(LogMessages().size(), 3u + 9u);
}

// ---------------------------------------------------------------- concurrent clients

class ConcurrentOpens : public svctest::ModuleTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  // Static because it is called for the base class's constructor argument, before this fixture
  // exists. GetParam is static as well.
  static sim::DeviceOptions Seeded() {
    sim::DeviceOptions options;
    options.seed = GetParam();
    return options;
  }
  ConcurrentOpens() : ModuleTest(Seeded()) { SetString(u"Log", kLog); }
  void TearDown() override { seeds::NoteDigest(dev_); }
};

TEST_P(ConcurrentOpens, NoTwoClientsEverHoldTheSameContext) {
  Start();
  // More clients than the eight contexts, so that some opens have to be refused.
  constexpr int kClients = 12;
  constexpr int kRounds = 10;
  std::set<DWORD_PTR> held;
  size_t most_held = 0;
  int shared = 0, refused = 0, bad_closes = 0, finished = 0;
  for (int c = 0; c < kClients; ++c) {
    // The clients work on the test's local variables by reference, so all of them must have ended
    // before the test returns.
    dev_.Spawn("client " + std::to_string(c), [&]() -> DWORD {
      for (int r = 0; r < kRounds; ++r) {
        DWORD_PTR h = svc_.Open(0, GENERIC_READ, 0);
        if (h == 0) {
          ++refused;
        } else {
          // The insert fails if another client still has this address in the set, which means that
          // one context was given to two.
          if (!held.insert(h).second) ++shared;
          most_held = std::max(most_held, held.size());
          Sleep(1);  // hold it while the others try
          // Taken out before the close: once closed, the context may rightly go to another client,
          // whose insert would then be counted as shared.
          held.erase(h);
          if (!svc_.Close(h)) ++bad_closes;
        }
        Sleep(1);
      }
      ++finished;
      return 0;
    });
  }
  // Ten rounds with at most two sleeps of 1 ms each need far less than this. The check of finished
  // makes sure that the counts below are final.
  dev_.Advance(1000);
  ASSERT_EQ(finished, kClients);
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(bad_closes, 0);
  EXPECT_EQ(most_held, 8u);  // all twelve try at once at the start: eight get one
  // Twelve clients for eight contexts leave at least four without one in the first round alone.
  EXPECT_GE(refused, kClients - 8);
  // Every context came back.
  std::set<DWORD_PTR> handles;
  // With the clients gone, eight opens must succeed again; a context lost in a close would leave
  // fewer.
  for (int i = 0; i < 8; ++i) handles.insert(svc_.Open(0, 0, 0));
  handles.erase(0);
  EXPECT_EQ(handles.size(), 8u);
}

// The test is run once for each seed, and the seed is part of the test's name, for example Seed42,
// so a failing run can be repeated by itself.
INSTANTIATE_TEST_SUITE_P(Service, ConcurrentOpens, ::testing::ValuesIn(seeds::List({1, 2, 3, 7, 42, 1234567})),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace lifecycle_test
