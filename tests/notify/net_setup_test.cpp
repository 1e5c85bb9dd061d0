// The network notices and the radio events that arrive while the start-up has not yet
// set them up: such an event is dropped and logged, never shown without a title, labels,
// key or sink; the data-call code is recorded all the same. Once set up they show.
#include <string>
#include <vector>

#include "errorobj.h"
#include "myril.h"
#include "net_fixture.h"
#include "radio/radio.h"

namespace netsetuptest {
namespace {

using nettest::kDataFailKey;
using nettest::kStateKey;
using nettest::Terminated;
using svctest::Utf16Bytes;

const char16_t kLogPath[] = u"\\talvorin.log";

std::vector<uint8_t> Words(const std::vector<DWORD>& values) {
  std::vector<uint8_t> out;
  for (DWORD v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

class RadioBeforeSetUp : public nettest::NetNoticeTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    NetNoticeTest::SetUp();
    if (HasFatalFailure()) return;
    SetValue(kDataFailKey, u"67", REG_SZ, Terminated(u"No data service here."));
    SetDword(u"ShowSignalFade", 1);
    service_.EnableLog(kLogPath, TRUE);
    StartService(GetParam());
    if (HasFatalFailure()) return;
    ril_.SetLinks(&service_, &mip_, &fade_);
    ASSERT_EQ(ril_.Initialize(HAL_CRIL::kAllClasses), S_OK);
    dev_.Settle();
  }
  void TearDown() override {
    ril_.Stop();
    NetNoticeTest::TearDown();
  }
  void Notify(DWORD code, const std::vector<DWORD>& values) {
    std::string error;
    ASSERT_TRUE(dev_.radio().Notify(code, Words(values), &error)) << error;
    dev_.Settle();
  }
  bool Logged(std::u16string_view line) {
    const std::optional<std::string> bytes = FileBytes(kLogPath);
    return bytes && bytes->find(Utf16Bytes(line)) != std::string::npos;
  }

  CMyRil ril_;
};

TEST_P(RadioBeforeSetUp, AnEventBeforeItsNoticeIsSetUpIsDroppedAndLoggedAndShownAfter) {
  const bool set_up = GetParam();
  struct Case {
    const char* what;
    DWORD code;
    std::vector<DWORD> data;
    const BB_CNotification* notice;
    const char16_t* title;
    std::u16string logged;
  } cases[] = {
      {"data call failure",
       0x800007E4,
       {0, 67},
       &mip_,
       u"Data Call Failure",
       u"CMyRil::OnMipError(), notice not set up, dwCode=0x800007e4, dwError=67."},
      {"signal fade",
       0x800007E5,
       {1},
       &fade_,
       u"Signal faded",
       u"CMyRil::OnSignalFade(), notice not set up, dwCode=0x800007e5, dwReason=1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetString(u"CurrErrorCode", u"12", kStateKey);
    Notify(c.code, c.data);
    if (c.code == 0x800007E4) {
      // A fact about the radio for other components, whatever is shown.
      EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode"), std::make_pair(DWORD{REG_SZ}, Terminated(u"67")));
    }
    EXPECT_EQ(Logged(c.logged), !set_up);
    const sim::Screen screen = Screen();
    const sim::ScreenBubble* bubble = screen.FrontBubble();
    if (!set_up) {
      EXPECT_EQ(bubble, nullptr) << sim::ToUtf8(bubble ? bubble->title : u"");
      EXPECT_EQ(c.notice->GetShownID(), 0u);
      continue;
    }
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->title, c.title);
    EXPECT_EQ(bubble->soft_keys, std::vector<std::u16string>{u"Dismiss"});
    EXPECT_TRUE(bubble->critical);
    std::string why;
    ASSERT_TRUE(sim::ShellOf(dev_).tray.PressSoftKey(1, &why)) << why;
    dev_.Settle();
  }
}

// The notices' own defence, for whoever else might show them before the start-up has:
// the same fixture, only ever before the set-up.
class NoticeBeforeSetUp : public RadioBeforeSetUp {};

TEST_P(NoticeBeforeSetUp, ANoticeShownBeforeItsSetUpShowsNothing) {
  ShowOnThread([this] { mip_.Show(TRUE, 67); });
  ShowOnThread([this] { fade_.Show(1); });
  ShowOnThread([this] { home_.Show(); });
  EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty());
  EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode"), std::make_pair(DWORD{REG_SZ}, Terminated(u"67")));
}

INSTANTIATE_TEST_SUITE_P(SetUp, RadioBeforeSetUp, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "After" : "Before"; });
INSTANTIATE_TEST_SUITE_P(SetUp, NoticeBeforeSetUp, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return std::string("Before"); });

// A notice whose body cannot be copied, as when memory runs out on the radio's thread.
template <class Notice>
class OutOfMemory : public Notice {
 public:
  using Notice::Notice;
  void SetHTML(LPCWSTR psz) override {
    if (failing) throw CError(E_OUTOFMEMORY);
    Notice::SetHTML(psz);
  }
  bool failing = true;
};

class RadioOutOfMemory : public nettest::NetNoticeTest {
 protected:
  void SetUp() override {
    NetNoticeTest::SetUp();
    if (HasFatalFailure()) return;
    SetValue(kDataFailKey, u"67", REG_SZ, Terminated(u"No data service here."));
    SetDword(u"ShowSignalFade", 1);
    service_.ReadSettings();
    StartLoop([this] {
      mip_oom_.Setup();
      fade_oom_.Setup();
    });
    ril_.SetLinks(&service_, &mip_oom_, &fade_oom_);
    ASSERT_EQ(ril_.Initialize(HAL_CRIL::kAllClasses), S_OK);
    dev_.Settle();
  }
  void TearDown() override {
    ril_.Stop();
    NetNoticeTest::TearDown();
  }

  OutOfMemory<CNtyMsg_MIP_Error> mip_oom_{&service_};
  OutOfMemory<CNtyMsg_Signal_Fade> fade_oom_{&service_};
  CMyRil ril_;
};

TEST_F(RadioOutOfMemory, ABodyThatCannotBeCopiedShowsNothingAndTheRadioGoesOn) {
  struct Case {
    const char* what;
    DWORD code;
    std::vector<DWORD> data;
    bool* failing;
    const char16_t* title;
  } cases[] = {
      {"data call failure", 0x800007E4, {0, 67}, &mip_oom_.failing, u"Data Call Failure"},
      {"signal fade", 0x800007E5, {2}, &fade_oom_.failing, u"Signal faded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *c.failing = true;
    std::string error;
    ASSERT_TRUE(dev_.radio().Notify(c.code, Words(c.data), &error)) << error;
    dev_.Settle();
    EXPECT_TRUE(sim::ShellOf(dev_).tray.bubbles().empty());
    // The callback thread is still there and delivers the next one.
    *c.failing = false;
    ASSERT_TRUE(dev_.radio().Notify(c.code, Words(c.data), &error)) << error;
    dev_.Settle();
    ASSERT_NE(FrontBubble(), nullptr);
    EXPECT_EQ(FrontBubble()->title, c.title);
    std::string why;
    ASSERT_TRUE(sim::ShellOf(dev_).tray.PressSoftKey(1, &why)) << why;
    dev_.Settle();
  }
}

}  // namespace
}  // namespace netsetuptest
