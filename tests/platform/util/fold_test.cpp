// Names compared without case as the platform compares them: Unicode's simple case
// folding, one code point for one, surrogate pairs whole.
#include <gtest/gtest.h>

#include <string>

#include "util/utf.h"

namespace {

struct FoldCase {
  const char16_t* a;
  const char16_t* b;
  bool same;
  const char* why;
};

const FoldCase kCases[] = {
    {u"Settings", u"SETTINGS", true, "ASCII"},
    {u"\u00C9T\u00C9", u"\u00E9t\u00E9", true, "Latin-1"},
    {u"\u00F7", u"\u00D7", false, "the division and multiplication signs are no pair"},
    {u"\u03A3\u039F\u03A6\u0399\u0391", u"\u03C3\u03BF\u03C6\u03B9\u03B1", true, "Greek capitals"},
    {u"\u03A3", u"\u03C2", true, "capital sigma and final sigma"},
    {u"\u03C3", u"\u03C2", true, "small sigma and final sigma"},
    {u"\u041C\u043E\u0441\u043A\u0432\u0430", u"\u043C\u041E\u0421\u041A\u0412\u0410", true, "Cyrillic"},
    {u"\u0401", u"\u0451", true, "Cyrillic Io"},
    {u"I", u"i", true, "dotted i outside Turkish"},
    {u"\u0131", u"i", false, "dotless i stays itself"},
    {u"\u0131", u"I", false, "dotless i is not capital I"},
    {u"\u0130", u"i", false, "capital dotted I folds only in full or Turkish folding"},
    {u"\U00010400", u"\U00010428", true, "Deseret, a surrogate pair each"},
    {u"a\U00010400z", u"A\U00010428Z", true, "Deseret between ASCII"},
    {u"\U00010400", u"\U00010401", false, "two Deseret letters"},
    {u"\u00DF", u"ss", false, "sharp s has no simple folding to ss"},
    {u"\u1E9E", u"\u00DF", true, "capital sharp s folds simply to sharp s"},
    {u"\u0212", u"\u0213", true, "Latin Extended-B"},
    {u"\u212A", u"k", true, "the Kelvin sign"},
    {u"\xD800x", u"\xD800X", true, "a lone surrogate stands for itself"},
    {u"\xD800", u"\xDC00", false, "two lone surrogates"},
    {u"abc", u"abcd", false, "a prefix"},
};

TEST(NoCase, NamesFoldByUnicodeSimpleCaseFolding) {
  for (const auto& c : kCases) {
    EXPECT_EQ(sim::EqualsNoCase(c.a, c.b), c.same) << c.why;
    EXPECT_EQ(sim::Folded(c.a) == sim::Folded(c.b), c.same) << c.why;
    EXPECT_EQ(sim::CompareNoCase(c.a, c.b) == 0, c.same) << c.why;
    if (!c.same) {
      EXPECT_EQ(sim::CompareNoCase(c.a, c.b), -sim::CompareNoCase(c.b, c.a)) << c.why;
    }
  }
}

TEST(NoCase, NamesOrderByTheirUpperCase) {
  EXPECT_LT(sim::CompareNoCase(u"a", u"B"), 0);
  EXPECT_GT(sim::CompareNoCase(u"_", u"z"), 0) << "'_' after the letters, as the platform enumerates";
  EXPECT_LT(sim::CompareNoCase(u"\u00E9", u"\u0101"), 0);
  EXPECT_LT(sim::CompareNoCase(u"i", u"\u0131"), 0) << "one upper case, two foldings: still two names";
  EXPECT_LT(sim::CompareNoCase(u"\u0131", u"j"), 0);
}

TEST(NoCase, FoldingKeepsTheLengthAndSurrogatePairs) {
  const std::u16string text = u"Caf\u00C9 \u03A3\U00010400\xDBFF";
  const std::u16string folded = sim::Folded(text);
  EXPECT_EQ(folded, u"caf\u00E9 \u03C3\U00010428\xDBFF");
  EXPECT_EQ(sim::Folded(folded), folded);
}

}  // namespace
