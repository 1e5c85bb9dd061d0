// The retry question shown by a worker while the control code's thread puts up the plain
// notice on the same bubble, under seeds that switch threads inside the platform calls of
// the text copies and of the shell: whichever comes last is the whole bubble, and the
// answer event agrees with it.
#include <string>
#include <vector>

#include "seeds.h"
#include "sms_fixture.h"

namespace notifytest {
namespace {

const char16_t kPlainHtml[] = u"<html><body><form method=\"POST\" action=><br><p></p><br></body></html>";

class PlainWhileAskingTest : public SmsNoticeTest, public testing::WithParamInterface<uint64_t> {
 protected:
  PlainWhileAskingTest() : SmsNoticeTest(seeds::Seeded(GetParam())) {}
  void TearDown() override {
    SmsNoticeTest::TearDown();
    seeds::NoteDigest(dev_);
  }
};

TEST_P(PlainWhileAskingTest, TheLastOneShownIsTheWholeBubble) {
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    HANDLE asking = Worker([this] { user_.Show(0, kTemporary, kDestinationBusy, kRecipient, kMessage); });
    // Out of its half-second pause with the question's: both change the record at once.
    HANDLE plain = Worker([this] {
      Sleep(500);
      user_.ShowPlain();
    });
    dev_.Advance(1000);
    ASSERT_TRUE(Ended(asking) && Ended(plain));

    const sim::Bubble* bubble = FrontBubble();
    ASSERT_NE(bubble, nullptr);
    const bool plain_last = bubble->html == kPlainHtml;
    if (plain_last) {
      EXPECT_EQ(bubble->soft_keys[0].title, u"Dismiss");
      EXPECT_EQ(bubble->soft_keys[0].command, 1009u);
      EXPECT_EQ(bubble->soft_keys[1].title, u"");
    } else {
      EXPECT_NE(bubble->html.find(u"Message failed would you like to retry ?"), std::u16string::npos)
          << sim::ToUtf8(bubble->html);
      EXPECT_EQ(bubble->soft_keys[0].title, u"Yes");
      EXPECT_EQ(bubble->soft_keys[0].command, 1002u);
      EXPECT_EQ(bubble->soft_keys[1].title, u"No");
    }
    // A question still up keeps its caller waiting; a plain notice last has let it go.
    const bool released = WaitForSingleObject(user_.GetAnswerEvent(), 0) == WAIT_OBJECT_0;
    EXPECT_EQ(released, plain_last);
    EXPECT_EQ(user_.GetAnswer(), 0u);
    ASSERT_TRUE(PressSoftKey(1));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlainWhileAskingTest, testing::ValuesIn(seeds::List({1, 2, 3, 5, 8, 13, 21, 34})));

}  // namespace
}  // namespace notifytest
