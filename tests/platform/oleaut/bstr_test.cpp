// BSTRs: the byte-length prefix, embedded NULs, zeroed space, NULL handling.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstring>
#include <string>

#include "device.h"

namespace {

class Bstr : public ::testing::Test {
 protected:
  sim::Device dev;
};

DWORD PrefixOf(BSTR s) {
  DWORD bytes;
  memcpy(&bytes, reinterpret_cast<const char*>(s) - sizeof(DWORD), sizeof bytes);
  return bytes;
}

TEST_F(Bstr, AStringCarriesItsByteLengthBeforeItAndATerminatorAfter) {
  BSTR s = SysAllocString(u"call");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PrefixOf(s), 8u);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(std::u16string(s), u"call");
  SysFreeString(s);

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(PrefixOf(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST_F(Bstr, AnExplicitLengthKeepsEmbeddedNulsAndNullTextIsZeroed) {
  BSTR s = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(std::u16string(s, 4), std::u16string(u"a\0b\0", 4));
  SysFreeString(s);

  BSTR room = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(SysStringLen(room), 5u);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(room[i], 0) << i;
  SysFreeString(room);
}

TEST_F(Bstr, NullIsNoStringAndTooLongIsRefused) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

}  // namespace
