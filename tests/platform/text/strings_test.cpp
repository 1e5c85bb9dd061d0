// lstrlenW, lstrcpyW, lstrcpynW, lstrcatW, lstrcmpW, lstrcmpiW.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "device.h"

namespace {

using namespace std::literals;

class Strings : public ::testing::Test {
 protected:
  sim::Device dev;
};

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST_F(Strings, CopyNCopiesAtMostOneLessThanItsLimitAndAlwaysTerminates) {
  const struct {
    int max;
    std::u16string_view want;  // the whole buffer after the call
  } cases[] = {
      {0, u"########"sv}, {1, u"\0#######"sv}, {3, u"he\0#####"sv}, {6, u"hello\0##"sv}, {7, u"hello\0##"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    std::u16string buffer(8, u'#');
    EXPECT_EQ(lstrcpynW(buffer.data(), u"hello", c.max), buffer.data());
    EXPECT_EQ(buffer, c.want);
  }
}

TEST_F(Strings, CopyAndAppendReturnTheDestination) {
  WCHAR buffer[16];
  EXPECT_EQ(lstrcpyW(buffer, u"ring"), buffer);
  EXPECT_EQ(lstrcatW(buffer, u"tone"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"ringtone");
  EXPECT_EQ(lstrlenW(buffer), 8);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
}

TEST_F(Strings, ComparisonsOrderAsThePlatformDoes) {
  const struct {
    const WCHAR* a;
    const WCHAR* b;
    int exact;  // the sign of lstrcmpW
    int folded;  // the sign of lstrcmpiW
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"abc", u"abd", -1, -1},
      {u"abc", u"abcd", -1, -1},
      {u"abcd", u"abc", 1, 1},
      {u"\u00C4pfel", u"\u00E4PFEL", -1, 0},  // Latin-1 letters fold
      {u"\u00D7", u"\u00F7", -1, -1},        // the multiplication and division signs are no letters
      {u"_x", u"ax", -1, -1},                // marks between 'Z' and 'a' sort before letters
      {u"a", u"B", 1, -1},
      {u"", u"", 0, 0},
      {nullptr, u"", -1, -1},
      {u"", nullptr, 1, 1},
      {nullptr, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(Sign(lstrcmpW(c.a, c.b)), c.exact);
    EXPECT_EQ(Sign(lstrcmpiW(c.a, c.b)), c.folded);
  }
}

}  // namespace
