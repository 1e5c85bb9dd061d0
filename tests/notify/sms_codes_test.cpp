// The error classes' and cause codes' texts: the shared table the device program's help
// reads, the service's lookup tables made from it, and the string table the handset shows
// from, all agreeing row by row.
#include <string>

#include "notify_fixture.h"
#include "resource.h"
#include "smscodes.h"
#include "smscodes_table.h"
#include "util/utf.h"

namespace smscodestest {
namespace {

struct Row {
  DWORD code;
  UINT id;
  const char* name;
  const char* text;
};

#define SMSCODESTEST_CLASS(code, id, text, meaning) {code, id, #id, text},
#define SMSCODESTEST_CAUSE(code, id, text) {code, id, #id, text},
const Row kClasses[] = {TALVORIN_SMS_ERROR_CLASSES(SMSCODESTEST_CLASS)};
const Row kCauses[] = {TALVORIN_SMS_CAUSE_CODES(SMSCODESTEST_CAUSE)};
#undef SMSCODESTEST_CLASS
#undef SMSCODESTEST_CAUSE

class SmsCodes : public notifytest::NotifyTest {
 protected:
  void Agree(const Row* rows, size_t n, const CODE_TEXT* table, int entries) {
    ASSERT_EQ(static_cast<size_t>(entries), n);
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(rows[i].name);
      EXPECT_EQ(table[i].dwCode, rows[i].code);
      EXPECT_EQ(table[i].uStringId, rows[i].id);
      WCHAR loaded[64] = {};
      ASSERT_GT(LoadStringW(svc_.module, rows[i].id, loaded, 64), 0);
      EXPECT_EQ(sim::ToUtf8(loaded), rows[i].text);
      WCHAR shown[260];
      LoadCodeText(svc_.module, table, entries, rows[i].code, shown, 260);
      EXPECT_EQ(sim::ToUtf8(shown), rows[i].text);
    }
  }
};

TEST_F(SmsCodes, TheSharedTableTheServiceTablesAndTheStringTableAgree) {
  Agree(kClasses, std::size(kClasses), g_rgErrorClassTexts, g_cErrorClassTexts);
  Agree(kCauses, std::size(kCauses), g_rgCauseCodeTexts, g_cCauseCodeTexts);
}

}  // namespace
}  // namespace smscodestest
