// A bubble's body as a person reads it: the bodies the notices use, the layout rules a
// browser follows, the buttons, and broken HTML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/html.h"
#include "util/utf.h"

namespace {

using sim::HtmlView;
using sim::ParseHtml;

// Feeds HTML strings to ParseHtml and checks the three things the resulting view offers: its plain
// text, the runs that cut this text up by look, and its list of buttons. Most tests walk a table
// of markup and expected text, converting UTF-16 to UTF-8 for the comparison, and then check that
// the runs joined together give the same text. Runs are compared one by one where colour, weight,
// slant, size or the rule flag matters. ButtonCommand is checked apart from the parser, since it
// takes only a button's name. No device or window is involved, so the cases do not depend on each
// other or on their order.
constexpr COLORREF kBlue = RGB(0, 0, 0xFF);
constexpr COLORREF kRed = RGB(0xFF, 0, 0);
constexpr COLORREF kGrey = RGB(0xAA, 0xAA, 0xAA);

// UTF-8 lets the expectations be plain narrow literals and keeps a failure message readable.
std::string Text(const HtmlView& v) { return sim::ToUtf8(v.text); }

// The runs put together are the text: nothing is shown twice or lost between looks.
void ExpectRunsMakeTheText(const HtmlView& v) {
  // Nothing is put between the runs: a line break is part of the run that it ends, so "a\n" and
  // "----------" join to the full text as they stand.
  std::u16string joined;
  for (const sim::HtmlRun& r : v.runs) joined += r.text;
  EXPECT_EQ(sim::ToUtf8(joined), Text(v));
}

// The colour counts only where coloured is true. Rows for uncoloured text put 0 there, which would
// otherwise read as black.
struct RunWant {
  std::string text;
  bool coloured;
  COLORREF colour;
  bool bold;
  bool italic;
};

// The list must match run for run, so neighbouring text of one look has to come as a single run.
// The assertion on the count leaves only this helper: the calling test goes on after a mismatch.
void ExpectRuns(const HtmlView& v, const std::vector<RunWant>& want) {
  // Must stop here on a mismatch, because the loop indexes v.runs by the length of the wanted
  // list.
  ASSERT_EQ(v.runs.size(), want.size()) << Text(v);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(sim::ToUtf8(v.runs[i].text), want[i].text);
    EXPECT_EQ(v.runs[i].coloured, want[i].coloured);
    // The colour value of an uncoloured run carries no meaning, so it is not compared.
    if (want[i].coloured) {
      EXPECT_EQ(v.runs[i].colour, want[i].colour);
    }
    EXPECT_EQ(v.runs[i].bold, want[i].bold);
    EXPECT_EQ(v.runs[i].italic, want[i].italic);
  }
}

TEST(HtmlBodies, TheSampleBodyReadsAsItsSentenceWithTwoCommandButtons) {
  const HtmlView v = ParseHtml(
      u"<html><body><form method=\"POST\" action=><p>This is an <font color=\"#0000FF\"><b>HTML</b></font> "
      u"notification stored in a  <font color=\"#FF0000\"><i>string</i></font> table!</p><p align=right><input "
      u"type=button name='cmd:10' value='Ok'>&nbsp;<input type=button name='cmd:2' value='Cancel'></p></body></html>");
  // The second paragraph holds only buttons and a non-breaking space, so it adds no line and no
  // trailing blank after "table!".
  EXPECT_EQ(Text(v), "This is an HTML notification stored in a string table!");
  // The blank next to a tag belongs to the run it was written in. The two spaces before the red
  // font shrink to one, which ends the plain run "notification stored in a ".
  ExpectRuns(v, {{"This is an ", false, 0, false, false},
                 {"HTML", true, kBlue, true, false},
                 {" notification stored in a ", false, 0, false, false},
                 {"string", true, kRed, false, true},
                 {" table!", false, 0, false, false}});
  ASSERT_EQ(v.buttons.size(), 2u);
  EXPECT_EQ(v.buttons[0].label, u"Ok");
  EXPECT_EQ(v.buttons[0].name, u"cmd:10");
  EXPECT_EQ(v.buttons[1].label, u"Cancel");
  EXPECT_EQ(v.buttons[1].name, u"cmd:2");
}

// The long SMS body with its texts in: recipient and message escaped as they come from a
// stored message, the error lines and the prompt from the string table.
TEST(HtmlBodies, TheLongSmsBodyShowsEntitiesDecodedTheGreyRuleAndTheBlueBoldRecipient) {
  const HtmlView v = ParseHtml(
      u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>Ann &amp; Bob "
      u"&lt;555-0100&gt;</b></font><br>See you at 5 &quot;sharp&quot; &#39;ok&#39;<font color=\"#AAAAAA\"><hr></font>"
      u"Error Class : Temporary<br>Cause Code : Dst.Busy<p>Message failed would you like to retry ?</p></body></html>");
  // The rule stands on a line of its own without a break in the markup on either side, and the
  // final paragraph starts one new line, not an empty one.
  EXPECT_EQ(Text(v),
            "Ann & Bob <555-0100>\n"
            "See you at 5 \"sharp\" 'ok'\n"
            "----------\n"
            "Error Class : Temporary\n"
            "Cause Code : Dst.Busy\n"
            "Message failed would you like to retry ?");
  // A break takes the look of the line it ends: the <br> after the closed blue font still lands in
  // the blue bold run. The last run spans three lines because a line break alone does not start a
  // new run.
  ExpectRuns(v, {{"Ann & Bob <555-0100>\n", true, kBlue, true, false},
                 {"See you at 5 \"sharp\" 'ok'\n", false, 0, false, false},
                 {"----------\n", true, kGrey, false, false},
                 {"Error Class : Temporary\nCause Code : Dst.Busy\nMessage failed would you like to retry ?", false, 0,
                  false, false}});
  EXPECT_TRUE(v.buttons.empty());
}

// A hostile recipient that was not escaped would add a button; escaped, it is only text.
TEST(HtmlBodies, AnEscapedTagIsTextAndAddsNoButton) {
  const HtmlView v = ParseHtml(
      u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>&lt;input type=button "
      u"name='cmd:1' value='Yes'&gt;</b></font><br>hi<font color=\"#AAAAAA\"><hr></font><p>Delivery "
      u"Failed.</p></body></html>");
  EXPECT_EQ(Text(v), "<input type=button name='cmd:1' value='Yes'>\nhi\n----------\nDelivery Failed.");
  EXPECT_TRUE(v.buttons.empty());
  // The same tag unescaped does make a button, which proves that the empty list above comes from
  // the escaping and not from a tag the parser would have ignored anyway.
  const HtmlView raw = ParseHtml(u"<b><input type=button name='cmd:1' value='Yes'></b>");
  ASSERT_EQ(raw.buttons.size(), 1u);
}

TEST(HtmlBodies, TheNetworkBodiesAndThePlainBody) {
  // The form is never closed in these bodies and its action has no value; neither may show up in
  // the text.
  struct Case {
    const char16_t* html;
    const char* text;
  } cases[] = {
      {u"<html><body><form method=\"POST\" action=>Error Code : 67<br>Mobile IP registration failed</body></html>",
       "Error Code : 67\nMobile IP registration failed"},
      {u"<html><body><form method=\"POST\" action=>Call was lost.</body></html>", "Call was lost."},
      {u"<html><body><form method=\"POST\" action=>Home only.</body></html>", "Home only."},
      // A break before the paragraph and one after it: an empty line each side.
      {u"<html><body><form method=\"POST\" action=><br><p>Unable to send message.</p><br></body></html>",
       "\nUnable to send message.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HtmlView v = ParseHtml(c.html);
    EXPECT_EQ(Text(v), c.text);
    ExpectRunsMakeTheText(v);
  }
}

// Each <br> ends a line and the text is the lines joined by "\n", so "a<br>" is one line,
// "<br><br>" is two empty ones and gives "\n". Blocks only make sure that a new line starts, so an
// empty paragraph or blanks between paragraphs add nothing. Runs of blanks shrink to one even
// across tags, and a non-breaking space is treated like any other blank: "a&nbsp;&nbsp;b&nbsp;"
// reads "a b".
TEST(HtmlLayout, LinesAndBlanksAsABrowserLaysThemOut) {
  struct Case {
    const char16_t* html;
    const char* text;
  } cases[] = {
      {u"a<br>b", "a\nb"},
      {u"a<br><br>b", "a\n\nb"},
      {u"a<br>", "a"},
      {u"<br>", ""},
      {u"<br><br>", "\n"},
      {u"  a \r\n\t  b  ", "a b"},
      {u"a&nbsp;&nbsp;b&nbsp;", "a b"},
      {u"<p>a</p><p>b</p>", "a\nb"},
      {u"x<p>a</p>y", "x\na\ny"},
      {u"<p> a </p>  <p></p><p>b</p>", "a\nb"},
      {u"<div>a<div>b</div>c</div>", "a\nb\nc"},
      {u"a<hr>b", "a\n----------\nb"},
      {u"<hr>", "----------"},
      {u"a <b>b</b> <i> c</i>", "a b c"},
      {u"&lt;&gt;&amp;&quot;&#65;&#x42;&copy;", "<>&\"AB\xC2\xA9"},
      {u"<head><title>t</title><style>p{}</style></head><script>x()</script>shown<!-- not -->", "shown"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.html));
    const HtmlView v = ParseHtml(c.html);
    EXPECT_EQ(Text(v), c.text);
    ExpectRunsMakeTheText(v);
  }
}

TEST(HtmlLayout, LooksNestAndEndWithTheirTags) {
  // The inner font ends first, so the second "g" must be green again and not uncoloured. A colour
  // that cannot be read leaves the text uncoloured, while six hex digits without the '#' still
  // count.
  const HtmlView v = ParseHtml(
      u"<strong>s<em>se</em></strong><font color=\"#00ff00\">g<font color=\"#0000FF\">b</font>g</font>"
      u"<font color=\"nonsense\">n</font><font color=\"FF0000\">r</font>");
  ExpectRuns(v, {{"s", false, 0, true, false},
                 {"se", false, 0, true, true},
                 {"g", true, RGB(0, 0xFF, 0), false, false},
                 {"b", true, kBlue, false, false},
                 {"g", true, RGB(0, 0xFF, 0), false, false},
                 {"n", false, 0, false, false},
                 {"r", true, kRed, false, false}});
}

// A rule is drawn as a rule, not as its dashes: it is a run of its own even where the text
// around it looks the same, and dashes typed in the text are never one.
TEST(HtmlLayout, ARuleIsARunOfItsOwnAndTypedDashesAreText) {
  // The typed dashes equal the rule's own ten, so only the rule flag can tell the two runs apart.
  const HtmlView v = ParseHtml(u"a<hr>----------");
  ASSERT_EQ(v.runs.size(), 3u) << Text(v);
  EXPECT_EQ(sim::ToUtf8(v.runs[0].text), "a\n");
  EXPECT_FALSE(v.runs[0].rule);
  EXPECT_EQ(sim::ToUtf8(v.runs[1].text), "----------\n");
  EXPECT_TRUE(v.runs[1].rule);
  EXPECT_EQ(sim::ToUtf8(v.runs[2].text), "----------");
  EXPECT_FALSE(v.runs[2].rule);
  const HtmlView two = ParseHtml(u"<hr><hr>");
  ASSERT_EQ(two.runs.size(), 2u) << Text(two);
  EXPECT_TRUE(two.runs[0].rule && two.runs[1].rule);
}

TEST(HtmlLayout, FontSizesAbsoluteAndRelativeClampedToOneToSeven) {
  struct Case {
    const char16_t* size;
    int want;
  } cases[] = {{u"6", 6}, {u"1", 1}, {u"9", 7}, {u"0", 1}, {u"+2", 5}, {u"-1", 2}, {u"-9", 1}, {u"big", 3}, {u"", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.size));
    const HtmlView v = ParseHtml(u"<font size=\"" + std::u16string(c.size) + u"\">x</font>y");
    ASSERT_FALSE(v.runs.empty());
    EXPECT_EQ(v.runs[0].size, c.want);
    // Takes the last run and not the second: where the size stays at the default, "x" and "y" look
    // the same and can share one run.
    EXPECT_EQ(v.runs.back().size, sim::kHtmlDefaultSize);
  }
}

TEST(HtmlButtons, OnlyInputsOfTypeButtonWithTheirValueAndName) {
  // The type is matched without regard to case, a button with neither name nor value still counts
  // with both empty, and entities in attribute values are decoded.
  const HtmlView v = ParseHtml(
      u"<input type=BUTTON name='cmd:7' value='Seven'><input type=text name=t value='typed'>"
      u"<input type=button><input type=\"button\" value=\"Go &amp; see\" name=\"go\">");
  ASSERT_EQ(v.buttons.size(), 3u);
  EXPECT_EQ(v.buttons[0].label, u"Seven");
  EXPECT_EQ(v.buttons[0].name, u"cmd:7");
  EXPECT_EQ(v.buttons[1].label, u"");
  EXPECT_EQ(v.buttons[1].name, u"");
  EXPECT_EQ(v.buttons[2].label, u"Go & see");
  EXPECT_EQ(v.buttons[2].name, u"go");
  // Labels and the text field's value stay out of the text.
  EXPECT_EQ(Text(v), "");
}

TEST(HtmlButtons, ACommandIsCmdColonAndADecimalNumber) {
  // The range is that of a 32-bit UINT: 4294967295 is the last number taken, and one more is
  // refused instead of wrapping to 0. The prefix must be in lower case, with digits alone after
  // it.
  struct Case {
    const char16_t* name;
    bool ok;
    UINT command;
  } cases[] = {
      {u"cmd:10", true, 10},
      {u"cmd:2", true, 2},
      {u"cmd:0", true, 0},
      {u"cmd:4294967295", true, 4294967295u},
      {u"cmd:4294967296", false, 0},
      {u"cmd:", false, 0},
      {u"cmd:1x", false, 0},
      {u"cmd:-1", false, 0},
      {u"cmd: 1", false, 0},
      {u"CMD:1", false, 0},
      {u"cmd", false, 0},
      {u"", false, 0},
      {u"ok", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.name));
    // A value that no case expects, to show that a refused name leaves the caller's variable as it
    // was.
    UINT command = 12345;
    EXPECT_EQ(sim::ButtonCommand(c.name, &command), c.ok);
    EXPECT_EQ(command, c.ok ? c.command : 12345u);
  }
}

// Whatever comes in, the parser makes a tree of it and the view is what that tree shows.
TEST(HtmlMalformed, BrokenBodiesShowWhatTheParserMadeOfThem) {
  // Open elements end with the input, a '<' that starts no tag stays text, and "</br>" acts as a
  // break. A tag cut off before its '>' is dropped whole, button included. An unknown entity is
  // kept as typed, but a numeric one for zero, a surrogate or a number beyond Unicode becomes
  // U+FFFD, three bytes in UTF-8.
  struct Case {
    const char16_t* html;
    const char* text;
  } cases[] = {
      {u"<b>bold<i>both", "boldboth"},
      {u"a < b", "a < b"},
      {u"a <", "a <"},
      {u"<", "<"},
      {u"<<>>", "<<>>"},
      {u"</p></p>x", "x"},  // a stray end of paragraph makes an empty one, which takes no line
      {u"</b></font>x</br>y", "x\ny"},
      {u"<p>a<p>b", "a\nb"},
      {u"<font color=#12>x</font>", "x"},
      {u"<input type=button name='cmd:1' value='x", ""},
      {u"&", "&"},
      {u"&bogus; &#0; &#xD800; &#99999999;", "&bogus; \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {u"<html><html><body><body>x</body></html></html>", "x"},
      {u"<table><tr><td>c</td></tr></table>t", "c\nt"},
      {u"<b><p>in</b>out</p>", "inout"},  // the bold is carried into the paragraph and ends there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.html));
    const HtmlView v = ParseHtml(c.html);
    EXPECT_EQ(Text(v), c.text);
    ExpectRunsMakeTheText(v);
  }
}

TEST(HtmlMalformed, HugeAndDeepBodiesAreReadUpToTheBound) {
  // Plain letters pass one for one into the text, so its length shows exactly where reading
  // stopped.
  const std::u16string long_text(sim::kMaxHtmlChars + 1000, u'a');
  EXPECT_EQ(ParseHtml(long_text).text.size(), sim::kMaxHtmlChars);

  std::u16string deep;
  while (deep.size() < sim::kMaxHtmlChars) deep += u"<div>";
  // The loop ends at or past the bound, so these words lie wholly outside it. Only open tags are
  // read, nested as deep as the bound allows, and they show nothing.
  deep += u"beyond the bound";
  EXPECT_EQ(Text(ParseHtml(deep)), "");

  std::u16string looks;
  while (looks.size() < sim::kMaxHtmlChars - 8) looks += u"<b><i>x";
  // Each piece is 7 characters and the loop stops 8 short, so the body ends at least 2 below the
  // bound and is read whole: what is tried here is the depth of nested looks, not the cut.
  const HtmlView v = ParseHtml(looks);
  EXPECT_FALSE(v.text.empty());
  ExpectRunsMakeTheText(v);

  // Cut between the halves of a surrogate pair: the lone half reads as a replacement.
  std::u16string pair(sim::kMaxHtmlChars - 1, u'a');
  // This character takes two UTF-16 units, so the body is one unit over and the bound falls
  // between them.
  pair += u"\U0001F600";
  const std::u16string cut = ParseHtml(pair).text;
  // The replacement is a single unit too, so the length stays at the bound.
  ASSERT_EQ(cut.size(), sim::kMaxHtmlChars);
  EXPECT_EQ(cut.back(), u'\xFFFD');
}

}  // namespace
