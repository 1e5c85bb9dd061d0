// The radio's identity items into the registry (CopyNvItems), and the provisioning run's
// call of Kestrane.dll: the ESN from the sibling library, the authentication key from the
// radio's reply to request 3046, both under HKLM Software\VYX\NV_Item, flushed, and
// nowhere else.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "events_fixture.h"
#include "registry/registry.h"

namespace {

using eventstest::EventsTest;
using eventstest::kNvItemKey;
using nettest::Terminated;
using sim::RadioRequest;

// Checks what CopyNvItems and the provisioning run leave in the registry, the log and the trace,
// with Kestrane.dll in the simulated ROM or without it. A test sets the sources first, the
// library's ESN and status with SetEsn and the radio's key with SetAKey, then calls Copy and reads
// the stored items with Esn and Key. Copy deletes the target key before it runs, so rows that
// share a device don't see each other's values. The two items are independent: when one source
// fails, the other item is still written.
const char16_t kKestraneKey[] = u"Software\\Kestrane";
const std::string kKestranePath = "\\Windows\\Kestrane.dll";
constexpr uint64_t kKeyTimeoutMs = 15000;

// Stands for a missing value and differs from a stored empty text, which is REG_SZ with just its
// terminator; the row with a count of 0 relies on that difference.
const std::pair<DWORD, std::string> kNoValue{REG_NONE, "no value"};
std::pair<DWORD, std::string> Sz(std::u16string_view text) { return {REG_SZ, Terminated(text)}; }
std::u16string Wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

sim::DeviceOptions WithKestrane() {
  sim::DeviceOptions options;
  options.rom_files.push_back({u"\\Windows\\Kestrane.dll", TALVORIN_KESTRANE_MODULE});
  return options;
}

class NvItems : public EventsTest {
 protected:
  // The library has to be named in the options, because they list the ROM files of the device;
  // NvItemsWithoutKestrane passes empty options to leave it out.
  explicit NvItems(sim::DeviceOptions options = WithKestrane()) : EventsTest(std::move(options)) {}

  // What Kestrane.dll answers: the ESN it reads, and its status.
  void SetEsn(std::u16string_view esn, DWORD status) {
    SetValue(kKestraneKey, u"ESN", REG_SZ, Terminated(esn));
    SetDword(u"Status", status, kKestraneKey);
  }
  // CopyNvItems on a thread of its own, as the start-up calls it, run to its end.
  void Copy() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kNvItemKey);
    // CopyNvItems waits for the radio's reply, so it runs on a worker while this thread moves the
    // clock. The full 15 s let even an unanswered request run out before Ended is asked.
    HANDLE copy = Worker([this] { ril_.CopyNvItems(); });
    dev_.Advance(kKeyTimeoutMs);
    ASSERT_TRUE(Ended(copy)) << "CopyNvItems is still waiting";
  }
  std::pair<DWORD, std::string> Esn() { return Item(u"ESN"); }
  std::pair<DWORD, std::string> Key() { return Item(u"A-KEY_With_Checksum"); }
  // Read as the handset holds it, whatever its size (a key of 512 characters and more).
  std::pair<DWORD, std::string> Item(const char16_t* name) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!dev_.registry().GetValue(std::u16string(u"HKLM\\") + kNvItemKey, name, &type, &data)) return kNoValue;
    return {type, std::string(data.begin(), data.end())};
  }

  size_t Modules(const char* event) {
    size_t n = 0;
    for (const sim::TraceEvent* e : dev_.trace().Find("loader", event))
      if (const std::string* m = e->Field("module"); m != nullptr && *m == kKestranePath) ++n;
    return n;
  }
};

class NvItemsWithoutKestrane : public NvItems {
 protected:
  NvItemsWithoutKestrane() : NvItems(sim::DeviceOptions{}) {}
};

// The bytes used are the smallest of the count, 512 and what arrived, and the text then stops at
// its first NUL: 700 characters with a count of 600 give 512, 40 with a count of 100 give 40, and
// 8 with a count of 3 give 3. A count of 0 still writes a value, an empty one.
TEST_F(NvItems, TheKeysByteCountIsCutAt512AndAtTheReplysEnd) {
  const std::string long_key(700, 'K');
  struct Case {
    const char* what;
    std::string text;
    std::optional<DWORD> count;
    std::u16string stored;
  } cases[] = {
      {"as the radio counts it", "0123456789ABCDEF-42", std::nullopt, u"0123456789ABCDEF-42"},
      {"a count of 600 uses 512 bytes", long_key, 600, Wide(long_key.substr(0, 512))},
      {"a count past the reply's end uses what came", std::string(40, 'Q'), 100, Wide(std::string(40, 'Q'))},
      {"a count short of the text", "ABCDEFGH", 3, u"ABC"},
      {"the text ends at its first NUL", std::string("AB\0CD", 5), 5, u"AB"},
      {"a count of 0", "ABC", 0, u""},
  };
  SetEsn(u"8ABCDEF0", 0);
  Start();
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(dev_.radio().SetAKey(c.text, c.count, &error)) << error;
    Copy();
    EXPECT_EQ(Key(), Sz(c.stored)) << c.what;
    EXPECT_EQ(Esn(), Sz(u"8ABCDEF0")) << c.what;
  }
}

TEST_F(NvItems, AKeyRequestWithoutSuccessWritesNoKeyButStillTheEsn) {
  struct Case {
    const char* what;
    std::optional<DWORD> result;
    bool refused;
  } cases[] = {
      {"a failure result", RIL_RESULT_ERROR, false},
      {"no answer within 15 s", std::nullopt, false},
      {"refused by the layer", RIL_RESULT_OK, true},
  };
  SetEsn(u"8ABCDEF0", 0);
  ASSERT_TRUE(dev_.radio().SetAKey("KEY"));
  Start();
  for (const Case& c : cases) {
    // The refused row sets an OK result, so only the refusal can keep its key from being written.
    ASSERT_TRUE(dev_.radio().SetResult(RadioRequest::DevSpecific, c.result));
    if (c.refused) {
      ASSERT_TRUE(dev_.radio().Refuse(RadioRequest::DevSpecific));
    }
    Copy();
    EXPECT_EQ(Key(), kNoValue) << c.what;
    EXPECT_EQ(Esn(), Sz(u"8ABCDEF0")) << c.what;
  }
}

TEST_F(NvItems, TheEsnIsWrittenForAnyStatusBut255) {
  struct Case {
    const char* what;
    std::optional<DWORD> status;  // nullopt: Kestrane.dll holds no ESN
    std::pair<DWORD, std::string> stored;
  } cases[] = {
      {"status 0", 0, Sz(u"8ABCDEF0")},
      {"status 7", 7, Sz(u"8ABCDEF0")},
      {"status 255", 255, kNoValue},
      {"no ESN", std::nullopt, kNoValue},
  };
  ASSERT_TRUE(dev_.radio().SetAKey("KEY"));
  Start();
  for (const Case& c : cases) {
    // Removes the status together with the ESN, so the last row doesn't find those of the row
    // before.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKestraneKey);
    if (c.status) SetEsn(u"8ABCDEF0", *c.status);
    Copy();
    EXPECT_EQ(Esn(), c.stored) << c.what;
    EXPECT_EQ(Key(), Sz(u"KEY")) << c.what;
  }
  // One load and one unload for each of the four rows, including those that write no ESN.
  EXPECT_EQ(Modules("module.load"), 4u);
  EXPECT_EQ(Modules("module.unload"), 4u) << "unloaded after each use";
}

TEST_F(NvItems, TheValuesAreFlushedAndReachNeitherTheLogNorTheTrace) {
  const std::u16string esn = u"ESN-8F3A21C0";
  const std::string key = "AKEY-0123456789-CHK77";
  SetEsn(esn, 0);
  ASSERT_TRUE(dev_.radio().SetAKey(key));
  Start();
  // From here on: what the service did, not how the test set Kestrane.dll's source.
  const size_t text_mark = dev_.trace().Text().size();
  const size_t json_mark = dev_.trace().Json().size();
  Copy();
  // Shows that both values really were copied; without this the searches below would also pass on
  // a run that wrote nothing.
  ASSERT_EQ(Key(), Sz(Wide(key)));
  ASSERT_EQ(Esn(), Sz(esn));

  // Reads the state file itself, since a read through the registry would also find a value that
  // had not been flushed yet.
  std::ifstream file(dev_.state_dir() + "/registry.reg", std::ios::binary);
  std::stringstream persisted;
  persisted << file.rdbuf();
  EXPECT_NE(persisted.str().find("A-KEY_With_Checksum"), std::string::npos) << "not flushed";

  const std::string log = FileBytes(u"\\HAL_DBGLOG.log").value_or("");
  for (const std::string& secret : {svctest::Utf16Bytes(esn), svctest::Utf16Bytes(Wide(key))})
    EXPECT_EQ(log.find(secret), std::string::npos);
  for (const std::string& trace : {dev_.trace().Text().substr(text_mark), dev_.trace().Json().substr(json_mark)}) {
    EXPECT_EQ(trace.find("ESN-8F3A21C0"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(key), std::string::npos) << trace;
  }
}

TEST_F(NvItems, EachProvisioningRunCallsKestraneRadioAllOnceAndUnloadsIt) {
  Start();
  // Equipment settles the device after each report, so one run has ended before the next report
  // comes; a report during a run would start none.
  for (int i = 0; i < 3; ++i) Equipment(RIL_EQSTATE_FULL);
  size_t calls = 0;
  for (const sim::TraceEvent* e : dev_.trace().Find("debug", "output"))
    if (e->text.find("kestrane_Radio_All") != std::string::npos) ++calls;
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(Modules("module.load"), 3u);
  EXPECT_EQ(Modules("module.unload"), 3u);
}

TEST_F(NvItems, AProvisioningRunAsksTheRoamingModeOnlyWhenShowHomeOnlyIsSet) {
  struct Case {
    DWORD show_home_only;
    size_t requests;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case& c : cases) {
    SetDword(u"ShowHomeOnly", c.show_home_only);
    // The second row goes on with the registration made in the first, so without this call the
    // service would keep the 0 it read before.
    service_.ReadSettings();
    if (ril_.GetHandle() == nullptr) Start();
    const size_t before = dev_.radio().RequestCount(RadioRequest::Roaming);
    Equipment(RIL_EQSTATE_FULL);
    EXPECT_EQ(dev_.radio().RequestCount(RadioRequest::Roaming) - before, c.requests) << c.show_home_only;
  }
}

// The stop waits for a run it finds under way; a run that goes on after the stop began
// loads the sibling no more, since nothing may be loaded into a library being stopped.
TEST_F(NvItems, AProvisioningRunThatGoesOnAfterTheStopLoadsNoKestrane) {
  Start();
  Hold(&ril_.run_gate);
  Equipment(RIL_EQSTATE_FULL);
  ASSERT_EQ(ril_.runs, 1);
  HANDLE stop = Worker([this] { ril_.Stop(); });
  dev_.Settle();
  ASSERT_FALSE(Ended(stop)) << "the stop waits for the run";
  Open(ril_.run_gate);
  ASSERT_TRUE(Ended(stop));
  EXPECT_EQ(Modules("module.load"), 0u);
  size_t calls = 0;
  for (const sim::TraceEvent* e : dev_.trace().Find("debug", "output"))
    if (e->text.find("kestrane_Radio_All") != std::string::npos) ++calls;
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(ril_.m_hProvisionThread, nullptr);
}

TEST_F(NvItemsWithoutKestrane, NoEsnIsWrittenButTheKeyStillIs) {
  // Gives the ESN a source all the same, so its absence can come only from the missing library.
  SetEsn(u"8ABCDEF0", 0);
  ASSERT_TRUE(dev_.radio().SetAKey("KEY-1"));
  Start();
  Copy();
  EXPECT_EQ(Esn(), kNoValue);
  EXPECT_EQ(Key(), Sz(u"KEY-1"));
}

}  // namespace
