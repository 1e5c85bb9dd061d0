// The stored form of records and the byte order of sort keys, without a device.
#include "database/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sim::db::Record;
using sim::db::SortKey;
using sim::db::SortOrder;
using sim::db::Value;

Value Num(WORD type, uint64_t bits, WORD number = 1) {
  Value v;
  v.propid = (DWORD{number} << 16) | type;
  v.bits = bits;
  return v;
}
Value Str(std::u16string s, WORD number = 1) {
  Value v;
  v.propid = (DWORD{number} << 16) | CEVT_LPWSTR;
  v.text = std::move(s);
  return v;
}
uint64_t R8(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

TEST(RecordForm, EveryTypeComesBackExactly) {
  Value blob;
  blob.propid = 0x690041;
  for (int i = 0; i < 2756; ++i) blob.bytes.push_back(static_cast<uint8_t>(i * 7));
  Value empty_blob;
  empty_blob.propid = 0x6B0041;
  const Record record = {Num(CEVT_FILETIME, 0x01DB5A3C89ABCDEFull, 0x65),
                         Num(CEVT_UI4, 0xFFFFFFFFu, 0x66),
                         Num(CEVT_I2, 0xFFFE, 2),
                         Num(CEVT_UI2, 0xFFFF, 3),
                         Num(CEVT_I4, 0x80000000u, 4),
                         Num(CEVT_BOOL, 1, 5),
                         Num(CEVT_R8, R8(-0.1), 6),
                         Str(u"caf\u00e9 \u4e2d", 7),
                         Str(u"", 8),
                         blob,
                         empty_blob};
  const std::string stored = sim::db::Encode(record);
  Record back;
  ASSERT_TRUE(sim::db::Decode(stored.data(), stored.size(), &back));
  EXPECT_EQ(back, record);
}

TEST(RecordForm, ATruncatedOrPaddedFormIsRefused) {
  Value blob;
  blob.propid = 0x690041;
  blob.bytes.assign(100, 0xAB);
  const std::string stored = sim::db::Encode({Num(CEVT_UI4, 7), blob});
  Record back;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{5}, stored.size() - 1})
    EXPECT_FALSE(sim::db::Decode(stored.data(), cut, &back)) << cut;
  const std::string padded = stored + '\0';
  EXPECT_FALSE(sim::db::Decode(padded.data(), padded.size(), &back));
}

// Each row lists records in the order the sort must give them.
TEST(SortKeys, OrderTheValuesAsTheSortFlagsSay) {
  struct Case {
    const char* name;
    WORD type;
    DWORD flags;
    std::vector<Record> in_order;
  };
  auto rec = [](Value v) { return Record{v}; };
  const Record none = {Num(CEVT_UI4, 1, 9)};  // lacks property 1
  const std::vector<Case> cases = {
      {"I4 ascending, unknown last",
       CEVT_I4,
       0,
       {rec(Num(CEVT_I4, 0x80000000u)), rec(Num(CEVT_I4, 0xFFFFFFFFu)), rec(Num(CEVT_I4, 0)), rec(Num(CEVT_I4, 5)),
        none}},
      {"I4 ascending, unknown first",
       CEVT_I4,
       CEDB_SORT_UNKNOWNFIRST,
       {none, rec(Num(CEVT_I4, 0xFFFFFFFFu)), rec(Num(CEVT_I4, 5))}},
      {"I4 descending", CEVT_I4, CEDB_SORT_DESCENDING, {rec(Num(CEVT_I4, 5)), rec(Num(CEVT_I4, 0xFFFFFFFFu)), none}},
      {"UI4 ascending", CEVT_UI4, 0, {rec(Num(CEVT_UI4, 0)), rec(Num(CEVT_UI4, 7)), rec(Num(CEVT_UI4, 0xFFFFFFFFu))}},
      {"FILETIME ascending",
       CEVT_FILETIME,
       0,
       {rec(Num(CEVT_FILETIME, 0x00000001FFFFFFFFull)), rec(Num(CEVT_FILETIME, 0x0000000200000000ull))}},
      {"R8 ascending",
       CEVT_R8,
       0,
       {rec(Num(CEVT_R8, R8(-2.5))), rec(Num(CEVT_R8, R8(-0.5))), rec(Num(CEVT_R8, R8(0.0))),
        rec(Num(CEVT_R8, R8(3.0)))}},
      {"I2 ascending", CEVT_I2, 0, {rec(Num(CEVT_I2, 0x8000)), rec(Num(CEVT_I2, 0xFFFF)), rec(Num(CEVT_I2, 1))}},
      {"strings, a prefix first", CEVT_LPWSTR, 0, {rec(Str(u"A")), rec(Str(u"AB")), rec(Str(u"B")), rec(Str(u"a"))}},
      {"strings descending",
       CEVT_LPWSTR,
       CEDB_SORT_DESCENDING,
       {rec(Str(u"a")), rec(Str(u"B")), rec(Str(u"AB")), rec(Str(u"A"))}},
      {"strings without case",
       CEVT_LPWSTR,
       CEDB_SORT_CASEINSENSITIVE,
       {rec(Str(u"a")), rec(Str(u"AB")), rec(Str(u"b")), rec(Str(u"\u00e9"))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortOrder order;
    order.keys.push_back(SortKey{(1u << 16) | c.type, c.flags});
    for (size_t i = 1; i < c.in_order.size(); ++i)
      EXPECT_LT(sim::db::MakeSortKey(c.in_order[i - 1], order), sim::db::MakeSortKey(c.in_order[i], order)) << i;
  }
}

TEST(SortKeys, CaseInsensitiveKeysOfOneWordAreEqual) {
  SortOrder order;
  order.keys.push_back(SortKey{(1u << 16) | CEVT_LPWSTR, CEDB_SORT_CASEINSENSITIVE});
  EXPECT_EQ(sim::db::MakeSortKey({Str(u"Hello")}, order), sim::db::MakeSortKey({Str(u"hELLO")}, order));
}

TEST(SortKeys, ASecondKeyOrdersRecordsTheFirstLeavesEqual) {
  SortOrder order;
  order.keys.push_back(SortKey{(1u << 16) | CEVT_LPWSTR, 0});
  order.keys.push_back(SortKey{(2u << 16) | CEVT_UI4, CEDB_SORT_DESCENDING});
  const Record a = {Str(u"x"), Num(CEVT_UI4, 9, 2)};
  const Record b = {Str(u"x"), Num(CEVT_UI4, 3, 2)};
  const Record c = {Str(u"xa"), Num(CEVT_UI4, 99, 2)};
  EXPECT_LT(sim::db::MakeSortKey(a, order), sim::db::MakeSortKey(b, order));
  EXPECT_LT(sim::db::MakeSortKey(b, order), sim::db::MakeSortKey(c, order));
}

TEST(SortKeys, SortOrdersSurviveTheirStoredForm) {
  SortOrder one{{{0x650040, CEDB_SORT_UNKNOWNFIRST}}, 0};
  SortOrder two{{{0x660013, CEDB_SORT_DESCENDING}, {0x1001F, CEDB_SORT_CASEINSENSITIVE}}, CEDB_SORT_UNIQUE};
  const std::string stored = sim::db::EncodeSortOrders({one, two});
  std::vector<SortOrder> back;
  ASSERT_TRUE(sim::db::DecodeSortOrders(stored.data(), stored.size(), &back));
  EXPECT_EQ(back, (std::vector<SortOrder>{one, two}));
  EXPECT_FALSE(sim::db::DecodeSortOrders(stored.data(), stored.size() - 1, &back));
}

TEST(ValueText, ReadsAsAPersonWould) {
  Value blob;
  blob.propid = 0x690041;
  blob.bytes.assign(2756, 0);
  struct Case {
    Value v;
    const char* text;
  } const cases[] = {
      {Num(CEVT_UI4, 33), "33"},
      {Num(CEVT_I4, 0xFFFFFFFFu), "-1"},
      {Num(CEVT_I2, 0xFFFE), "-2"},
      {Num(CEVT_BOOL, 1), "TRUE"},
      {Num(CEVT_FILETIME, 0x01DD82A9BBA1A600ull), "2026-12-02 22:09:00.000"},
      {Str(u"a\"b"), "\"a\"\"b\""},
      {blob, "blob[2756]"},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::db::FormatValue(c.v), c.text);
  EXPECT_EQ(sim::db::FormatPropId(0x660013), "0x00660013");
}

}  // namespace
