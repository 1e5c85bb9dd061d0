// The data-call notice through the registry: only a code with a configured text is
// recorded in "CurrErrorCode", and shown when the show flag is set.
#include <string>

#include "net_fixture.h"

namespace {

using nettest::kStatusHead;
using nettest::kStatusTail;
using nettest::DwordBytes;
using nettest::kDataFailKey;
using nettest::kStateKey;
using nettest::Terminated;


// The configured texts cover both string types, a code with its top bit set and a value of the
// wrong type. Texts are looked up at each Show, so a test may still add or delete values after the
// service has started.
class DataCallFailure : public nettest::NetNoticeTest {
 protected:
  void SetUp() override {
    NetNoticeTest::SetUp();
    SetValue(kDataFailKey, u"67", REG_SZ, Terminated(u"No data service here."));
    // Accepted like a REG_SZ, but the body checked below carries %TEXT% as it stands, unexpanded.
    SetValue(kDataFailKey, u"1", REG_EXPAND_SZ, Terminated(u"Expanded %TEXT%"));
    // The name for code 0xFFFFFFFF, which as a signed 32-bit number prints as -1.
    SetValue(kDataFailKey, u"-1", REG_SZ, Terminated(u"All ones"));
    SetValue(kDataFailKey, u"69", REG_DWORD, DwordBytes(69));
    StartService();
  }
};

TEST_F(DataCallFailure, OnlyACodeWithAConfiguredTextIsRecordedAndShownWhenAsked) {
  struct Case {
    const char* what;
    BOOL show;
    DWORD code;
    // Raw bytes with the terminator: "67" is two characters and a null of two bytes each, 6 bytes
    // in all.
    std::string recorded;  // "CurrErrorCode" afterwards, as stored
    std::u16string body;   // empty: no bubble
  } cases[] = {
      {"67, shown", TRUE, 67, Terminated(u"67"), kStatusHead + u"Error Code : 67<br>No data service here." + kStatusTail},
      {"67, not shown", FALSE, 67, Terminated(u"67"), u""},
      {"an expandable text counts", TRUE, 1, Terminated(u"1"), kStatusHead + u"Error Code : 1<br>Expanded %TEXT%" + kStatusTail},
      {"named by the code as %d makes it", TRUE, 0xFFFFFFFF, Terminated(u"-1"),
       kStatusHead + u"Error Code : -1<br>All ones" + kStatusTail},
      {"no value for the code", TRUE, 68, Terminated(u"12"), u""},
      {"a REG_DWORD value is no text", TRUE, 69, Terminated(u"12"), u""},
  };
  for (const Case& c : cases) {
    // Starts each case from a known "12", a code no case uses, so a Show that records nothing can
    // be told from one that writes.
    SetString(u"CurrErrorCode", u"12", kStateKey);
    // Clears the previous case's bubble, which would otherwise be found in front where none is
    // expected.
    mip_.Remove();
    mip_.Show(c.show, c.code);
    dev_.Settle();
    EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode"), std::make_pair(DWORD{REG_SZ}, c.recorded)) << c.what;
    const sim::Bubble* bubble = FrontBubble();
    if (c.body.empty()) {
      EXPECT_EQ(bubble, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(bubble, nullptr) << c.what;
    EXPECT_EQ(bubble->html, c.body) << c.what;
    EXPECT_EQ(bubble->id, mip_.GetID()) << c.what;
  }
}

TEST_F(DataCallFailure, WithoutItsKeyNothingIsShownAndNothingRecorded) {
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kDataFailKey), ERROR_SUCCESS);
  mip_.Show(TRUE, 67);
  dev_.Settle();
  EXPECT_EQ(FrontBubble(), nullptr);
  // Looking up the text comes before recording: a Show that finds none must leave the registry
  // untouched, down to not creating the state key.
  EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode").second, "no key") << "the state key is not even made";
}

TEST_F(DataCallFailure, TheRecordedCodeMakesItsKeyAndOutlivesTheNotice) {
  ASSERT_EQ(Stored(kStateKey, u"CurrErrorCode").second, "no key");
  mip_.Show(FALSE, 67);
  // Read with no Settle in between: the code is already recorded when Show returns, even with the
  // show flag off.
  EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode"), std::make_pair(DWORD{REG_SZ}, Terminated(u"67")));
  mip_.Show(FALSE, 68);
  EXPECT_EQ(Stored(kStateKey, u"CurrErrorCode"), std::make_pair(DWORD{REG_SZ}, Terminated(u"67")))
      << "a code without a text leaves the last one";
}

TEST_F(DataCallFailure, AConfiguredTextTooLongForTheBodyIsCutAndTheBubbleReadsWell) {
  // The body leaves 186 characters for the text after "Error Code : 70<br>": the cut
  // falls inside the entity, which goes whole.
  const std::u16string kept = u"Call your operator " + std::u16string(164, u'.');
  // kept is 19 + 164 = 183 characters, so of the 186 available only "&am" of the entity would fit,
  // and the bold text lies wholly past the cut.
  const std::u16string text = kept + u"&amp; quote <b>code</b>";
  SetValue(kDataFailKey, u"70", REG_SZ, Terminated(text));
  mip_.Show(TRUE, 70);
  dev_.Settle();
  const sim::Bubble* bubble = FrontBubble();
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->html, kStatusHead + u"Error Code : 70<br>" + kept + kStatusTail);
  EXPECT_EQ(bubble->html.size(), 259u - 3) << "three characters of the entity did fit";
  const sim::Screen screen = Screen();
  const sim::ScreenBubble* seen = screen.FrontBubble();
  ASSERT_NE(seen, nullptr);
  // The rendered text ends with the last dot; no fragment of the entity reaches the user.
  EXPECT_EQ(seen->text, u"Error Code : 70\n" + kept);
}

}  // namespace
