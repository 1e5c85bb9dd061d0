// The text-message bubble's body: the recipient and the message escaped, cut only
// between whole characters, entities and surrogate pairs, and sharing the room the
// formatter leaves so that neither crowds the other out.
#include <string>

#include "notify_fixture.h"
#include "smsshared.h"

namespace smsbodytest {
namespace {

const char16_t kSmile[] = u"\xD83D\xDE00";  // one character, two halves

std::u16string Escaped(const std::u16string& text, int cch_out) {
  WCHAR out[64];
  EXPECT_LE(cch_out, 64);
  const int n = EscapeHtml(out, cch_out, text.c_str());
  EXPECT_EQ(n, static_cast<int>(std::u16string(out).size()));
  return out;
}

std::u16string Body(const std::u16string& recipient, const std::u16string& message) {
  WCHAR body[kSmsBodyChars];
  ComposeSmsBody(body, FALSE, recipient.c_str(), message.c_str(), u"Error Class : ", u"Temporary", u"Cause Code : ",
                 u"Dst.Busy", u"Message failed would you like to retry ?");
  return body;
}
// The escaped recipient and message as the long body carries them.
std::u16string RecipientIn(const std::u16string& body) {
  const size_t start = body.find(u"<b>") + 3;
  return body.substr(start, body.find(u"</b>") - start);
}
std::u16string MessageIn(const std::u16string& body) {
  const size_t start = body.find(u"</b></font><br>") + 15;
  return body.substr(start, body.find(u"<font color=\"#AAAAAA\">") - start);
}

class SmsBodies : public svctest::DeviceTest {};

TEST_F(SmsBodies, TheEscapeCutKeepsASurrogatePairWholeOrLeavesItOut) {
  const std::u16string smile = kSmile;
  struct Case {
    const char* what;
    std::u16string text;
    int cch_out;  // with the terminator
    std::u16string kept;
  } cases[] = {
      {"the pair fits", u"ab" + smile, 5, u"ab" + smile},
      {"only its first half would fit", u"ab" + smile, 4, u"ab"},
      {"after an entity", u"&" + smile + u"x", 7, u"&amp;"},
      {"after an entity, with room", u"&" + smile + u"x", 8, u"&amp;" + smile},
      {"pairs in a row", smile + smile + smile, 6, smile + smile},
      {"a lone half is one character", u"a\xD83D" u"b", 3, u"a\xD83D"},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.text, c.cch_out), c.kept) << c.what;
}

TEST_F(SmsBodies, AMessageCutByTheRoomEndsOnAWholeCharacter) {
  // Beside a recipient of entities the message has half the room: entities, then pairs,
  // so that the cut falls on either half of a pair as the number of entities changes.
  const std::u16string recipient(255, u'&');
  for (size_t amps = 70; amps < 80; ++amps) {
    SCOPED_TRACE(amps);
    std::u16string pairs;
    for (int i = 0; i < 60; ++i) pairs += kSmile;
    const std::u16string cut = MessageIn(Body(recipient, std::u16string(amps, u'&') + pairs));
    const size_t entities = amps * 5;
    ASSERT_GT(cut.size(), entities) << "the cut should fall among the pairs";
    const std::u16string kept = cut.substr(entities);
    EXPECT_EQ(kept.size() % 2, 0u) << "half a pair at the cut";
    EXPECT_EQ(kept, pairs.substr(0, kept.size()));
  }
}

TEST_F(SmsBodies, TheRecipientAndTheMessageEachKeepAReadablePart) {
  const std::u16string excerpt = u"Lunch at noon? Bring the \"plans\"...";  // at most 33 from the store
  struct Case {
    const char* what;
    std::u16string recipient;
    std::u16string message;
    bool message_whole;
    bool recipient_whole;
  } cases[] = {
      {"a recipient of 200 ampersands", std::u16string(200, u'&'), excerpt, true, false},
      {"the longest recipient of entities", std::u16string(255, u'"'), excerpt, true, false},
      {"both too long", std::u16string(255, u'&'), std::u16string(259, u'&'), false, false},
      {"a message of entities", u"5551234", std::u16string(259, u'<'), false, true},
      {"both short", u"5551234", excerpt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string body = Body(c.recipient, c.message);
    EXPECT_LE(body.size(), 1023u);
    EXPECT_TRUE(body.ends_with(u"<p>Message failed would you like to retry ?</p></body></html>"));
    const std::u16string recipient = RecipientIn(body);
    const std::u16string message = MessageIn(body);
    const size_t room = recipient.size() + message.size();
    if (!c.message_whole || !c.recipient_whole) {
      EXPECT_GT(room, 700u) << "the room the formatter leaves here";
    }
    // One that is cut keeps at least half the room, less than one entity.
    if (c.message_whole) {
      EXPECT_EQ(message, u"Lunch at noon? Bring the &quot;plans&quot;...");
    } else {
      EXPECT_GE(message.size() + 6, room / 2);
    }
    if (c.recipient_whole) {
      EXPECT_EQ(recipient, c.recipient);
    } else {
      EXPECT_GE(recipient.size() + 6, room / 2);
    }
  }
}

}  // namespace
}  // namespace smsbodytest
