// The simulator's own table of Unicode's simple case mappings, against ICU for every code
// point, and the characters where a wrong table would show first.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <string>

#include "util/utf.h"

namespace case_table_test {

// ICU's mapping as the simulator keeps it: a mapping that would leave its plane is none.
char32_t InPlane(char32_t c, UChar32 to) {
  return (c > 0xFFFF) == (to > 0xFFFF) ? static_cast<char32_t>(to) : c;
}

std::string Named(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

TEST(CaseTable, EveryCodePointMapsAsIcuMapsIt) {
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char32_t fold = InPlane(c, u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    const char32_t upper = InPlane(c, u_toupper(static_cast<UChar32>(c)));
    if (sim::FoldCase(c) != fold || sim::UpperCase(c) != upper) {
      ++wrong;
      ADD_FAILURE() << Named(c) << " folds to " << Named(sim::FoldCase(c)) << " (ICU " << Named(fold) << "), upper "
                    << Named(sim::UpperCase(c)) << " (ICU " << Named(upper) << "): make the table again with "
                    << "tools/case_table/make_case_table.cpp";
    }
  }
}

struct Mapping {
  char32_t c;
  char32_t fold;
  char32_t upper;
  const char* why;
};

const Mapping kMappings[] = {
    {U'Q', U'q', U'Q', "ASCII"},
    {U'\u00C9', U'\u00E9', U'\u00C9', "Latin-1 capital"},
    {U'\u00E9', U'\u00E9', U'\u00C9', "Latin-1 small"},
    {U'\u00FF', U'\u00FF', U'\u0178', "y diaeresis: its capital is outside Latin-1"},
    {U'\u00B5', U'\u03BC', U'\u039C', "the micro sign folds to Greek mu"},
    {U'\u00D7', U'\u00D7', U'\u00D7', "the multiplication sign amid the capitals"},
    {U'\u00DF', U'\u00DF', U'\u00DF', "sharp s: no simple upper case"},
    {U'\u1E9E', U'\u00DF', U'\u1E9E', "capital sharp s"},
    {U'\u0130', U'\u0130', U'\u0130', "capital dotted I: only Turkish or full folding"},
    {U'\u0131', U'\u0131', U'I', "dotless i upper-cases to I, folds to itself"},
    {U'\u0101', U'\u0101', U'\u0100', "Latin Extended-A, capitals on the even code points"},
    {U'\u0139', U'\u013A', U'\u0139', "Latin Extended-A, capitals on the odd code points"},
    {U'\u03A3', U'\u03C3', U'\u03A3', "Greek capital sigma"},
    {U'\u03C2', U'\u03C3', U'\u03A3', "Greek final sigma"},
    {U'\u0345', U'\u03B9', U'\u0399', "the Greek ypogegrammeni"},
    {U'\u0401', U'\u0451', U'\u0401', "Cyrillic Io"},
    {U'\u044F', U'\u044F', U'\u042F', "Cyrillic ya"},
    {U'\u212A', U'k', U'\u212A', "the Kelvin sign folds into ASCII"},
    {U'\uAB70', U'\u13A0', U'\u13A0', "Cherokee small letters fold to the capitals"},
    {U'\U00010400', U'\U00010428', U'\U00010400', "Deseret capital, a surrogate pair"},
    {U'\U00010428', U'\U00010428', U'\U00010400', "Deseret small"},
    {U'\U0001E921', U'\U0001E943', U'\U0001E921', "Adlam, the last plane-1 pair"},
    {U'\U0001E944', U'\U0001E944', U'\U0001E944', "Adlam past its letters"},
};

TEST(CaseTable, CharactersBeyondAsciiMapAsUnicodeSays) {
  for (const Mapping& m : kMappings) {
    EXPECT_EQ(sim::FoldCase(m.c), m.fold) << m.why;
    EXPECT_EQ(sim::UpperCase(m.c), m.upper) << m.why;
  }
  EXPECT_EQ(sim::Folded(u"\U00010400\u00C9\u0131"), u"\U00010428\u00E9\u0131") << "a surrogate pair folds whole";
}

}  // namespace case_table_test
