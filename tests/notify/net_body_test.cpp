// The network bubbles' bodies: made exactly by their formats, and always within the 259
// characters a body holds, a configured text cut where it would not fit and never the
// markup around it.
#include <string>

#include "net_fixture.h"
#include "netnotice.h"

namespace {

using nettest::kStatusHead;
using nettest::kStatusTail;

std::u16string StatusBody(const std::u16string& text) {
  WCHAR body[kNetBodyChars + 8];
  FormatStatusBody(body, text.c_str());
  return body;
}
std::u16string DataCallBody(const std::u16string& label, DWORD code, const std::u16string& text) {
  WCHAR body[kNetBodyChars + 8];
  FormatDataCallBody(body, label.c_str(), code, text.c_str());
  return body;
}

class Bodies : public svctest::DeviceTest {};

TEST_F(Bodies, AShortTextIsFormattedAsItStands) {
  EXPECT_EQ(StatusBody(u"Call was lost."), kStatusHead + u"Call was lost." + kStatusTail);
  EXPECT_EQ(StatusBody(u""), kStatusHead + kStatusTail);
  // Configured texts are the configuration's own markup: kept as they are.
  EXPECT_EQ(StatusBody(u"<b>Lost</b> &amp; gone"), kStatusHead + u"<b>Lost</b> &amp; gone" + kStatusTail);
  EXPECT_EQ(DataCallBody(u"Error Code : ", 67, u"No data service."),
            kStatusHead + u"Error Code : 67<br>No data service." + kStatusTail);
  EXPECT_EQ(DataCallBody(u"Error Code : ", 0xFFFFFFFF, u"x"), kStatusHead + u"Error Code : -1<br>x" + kStatusTail)
      << "the code in decimal, as the platform's %d makes it";
}

TEST_F(Bodies, ATextTooLongIsCutSoTheBodyKeepsItsMarkupAndEndsWellFormed) {
  const size_t room = 259 - kStatusHead.size() - kStatusTail.size();
  const std::u16string fits(room, u'x');
  struct Case {
    const char* what;
    std::u16string text;
    std::u16string kept;
  } cases[] = {
      {"exactly the room", fits, fits},
      {"one more", fits + u"y", fits},
      {"259 characters", std::u16string(259, u'z'), std::u16string(room, u'z')},
      {"a tag across the cut is left out whole", fits.substr(2) + u"<b>bold</b>", fits.substr(2)},
      {"a tag that closes before the cut stays", fits.substr(4) + u"<b>xy", fits.substr(4) + u"<b>x"},
      {"an entity across the cut is left out whole", fits.substr(2) + u"&amp;", fits.substr(2)},
      {"a numeric entity too", fits.substr(3) + u"&#38;", fits.substr(3)},
      {"a lone ampersand before the cut stays", fits.substr(2) + u"& b", fits.substr(2) + u"& "},
      {"half a surrogate pair is not kept", fits.substr(1) + u"\xD83D\xDE00", fits.substr(1)},
  };
  for (const Case& c : cases) {
    const std::u16string body = StatusBody(c.text);
    EXPECT_LE(body.size(), 259u) << c.what;
    EXPECT_EQ(body, kStatusHead + c.kept + kStatusTail) << c.what;
  }
}

TEST_F(Bodies, TheDataCallBodyCutsOnlyTheConfiguredText) {
  const std::u16string head = kStatusHead + u"Error Code : 2147483647<br>";
  const size_t room = 259 - head.size() - kStatusTail.size();
  const std::u16string body = DataCallBody(u"Error Code : ", 2147483647, std::u16string(259, u'q'));
  EXPECT_EQ(body, head + std::u16string(room, u'q') + kStatusTail);
  EXPECT_EQ(body.size(), 259u);

  // A label that leaves no room at all still gives a body that fits, with its markup.
  const std::u16string label(259, u'L');
  const std::u16string crowded = DataCallBody(label, 7, u"text");
  EXPECT_LE(crowded.size(), 259u);
  EXPECT_EQ(crowded.substr(0, kStatusHead.size()), kStatusHead);
  EXPECT_TRUE(crowded.ends_with(u"7<br>" + kStatusTail)) << sim::ToUtf8(crowded);
}

}  // namespace
