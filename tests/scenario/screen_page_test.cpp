// The screen as a page: the retry question as a Pocket PC bubble and as a Smartphone
// dialog, drawn from the screen model; hostile texts escaped; both handsets' sizes.
#include "screen_page.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf.h"

namespace {

using scenario::ScreenPage;

// The retry question's body as the service writes it, a recipient and a message in.
std::u16string RetryBody(const std::u16string& recipient, const std::u16string& message) {
  return u"<html><body><form method=\"POST\" action=><font size=6 color=\"#0000FF\"><b>" + recipient +
         u"</b></font><br>" + message +
         u"<font color=\"#AAAAAA\"><hr></font>Error Class : Temporary<br>Cause Code : Wait TLAck<p>Message failed "
         u"would you like to retry ?</p></body></html>";
}

sim::Screen PocketPcBubble(const std::u16string& body) {
  sim::Screen s;
  s.platform = sim::PlatformType::PocketPC;
  s.local_time.wHour = 9;
  s.local_time.wMinute = 5;
  sim::ScreenBubble b;
  b.id = 580800;
  b.title = u"Text Messages Retry";
  b.html = body;
  b.soft_keys = {u"Yes", u"No"};
  b.key_places = b.soft_keys;
  b.icon = true;
  b.front = true;
  s.bubbles.push_back(b);
  s.soft_keys = {u"Calendar", u"Contacts"};  // the desktop's, under the bubble
  return s;
}

sim::ScreenControl Static(int id, const std::u16string& text, RECT rect, LONG height, LONG weight, const char16_t* face,
                          COLORREF colour) {
  sim::ScreenControl c;
  c.id = id;
  c.class_name = u"Static";
  c.text = text;
  c.visible = true;
  c.rect = rect;
  c.painted = true;
  c.font_height = height;
  c.font_weight = weight;
  c.font_face = face;
  c.text_color = colour;
  c.bk_color = RGB(0xFF, 0xFF, 0xFF);
  return c;
}

// The dialog as the Smartphone shows it: its template's rectangles in pixels, the
// recipient in the bold font and blue the dialog procedure gives it, the separator grey.
sim::Screen SmartphoneDialog(const std::u16string& recipient) {
  sim::Screen s;
  s.platform = sim::PlatformType::Smartphone;
  sim::ScreenWindow d;
  d.hwnd = reinterpret_cast<HWND>(0x1010);
  d.class_name = u"#32770";
  d.title = u"Text Messages Retry";
  d.dialog = true;
  d.rect = {0, 26, 176, 194};
  d.font_height = -11;
  d.font_weight = 400;
  d.font_face = u"System";
  d.controls = {
      Static(110, recipient, {5, 13, 172, 34}, 18, 700, u"Tahoma", RGB(0, 0, 0xFF)),
      Static(111, u"Running late", {5, 37, 172, 58}, -11, 400, u"System", RGB(0, 0, 0)),
      Static(115, u"Message failed would you like to retry ?", {5, 132, 172, 191}, -11, 400, u"System", 0),
      Static(114, u"______", {5, 62, 172, 80}, -11, 400, u"System", RGB(0xAA, 0xAA, 0xAA)),
  };
  s.foreground = d;
  s.soft_keys = {u"Yes", u"No"};
  return s;
}

bool Has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

TEST(ScreenPage, TheRetryBubbleShowsItsTitleItsRunsItsRuleAndItsTwoSoftKeys) {
  const std::string page = ScreenPage(PocketPcBubble(RetryBody(u"5551234", u"Running late")));
  EXPECT_TRUE(Has(page, "data-platform=\"pocketpc\" style=\"width:240px;height:320px\"")) << page;
  EXPECT_TRUE(Has(page, "<div class=\"bubble-title\">Text Messages Retry</div>")) << page;
  // The recipient as the notice's HTML says: blue, bold, <font size=6>.
  EXPECT_TRUE(Has(page, "<span class=\"run\" style=\"color:#0000ff;font-weight:bold;font-size:24px;\">5551234</span>"))
      << page;
  EXPECT_TRUE(Has(page, "<div class=\"line\"><span class=\"run\">Running late</span></div>")) << page;
  EXPECT_TRUE(Has(page, "<hr class=\"rule\" style=\"border-top-color:#aaaaaa\">")) << page;
  EXPECT_FALSE(Has(page, "----------")) << "the rule is drawn, not its dashes";
  EXPECT_TRUE(Has(page, "<span class=\"run\">Message failed would you like to retry ?</span>")) << page;
  // The bubble's keys take the bar while it is up; the desktop's are not drawn.
  EXPECT_TRUE(Has(page, "<button type=\"button\" class=\"softkey left\" data-softkey=\"1\">Yes</button>")) << page;
  EXPECT_TRUE(Has(page, "<button type=\"button\" class=\"softkey right\" data-softkey=\"2\">No</button>")) << page;
  EXPECT_FALSE(Has(page, "Calendar"));
  // Its icon in the top bar, the clock beside it.
  EXPECT_TRUE(Has(page, "<svg class=\"tray-icon\"")) << page;
  EXPECT_TRUE(Has(page, "<span class=\"clock\">9:05</span>")) << page;
}

size_t Count(const std::string& page, const std::string& part) {
  size_t n = 0;
  for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + part.size())) ++n;
  return n;
}

// Each line of the body as the parser reads it is a line on the page, empty ones too; a
// rule stands in the place of its line.
TEST(ScreenPage, TheBodyHasTheLinesOfItsTextAndRulesInPlaceOfTheirs) {
  struct Case {
    const char16_t* html;
    size_t lines;
    size_t rules;
  } cases[] = {
      {u"Call was lost.", 1, 0},
      {u"", 1, 0},
      {u"<br><br>", 2, 0},
      {u"<br><p>Unable to send message.</p><br>", 3, 0},
      {u"a<hr>b", 2, 1},
      {u"a<hr>", 1, 1},
      {u"<hr><hr>", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::ToUtf8(c.html));
    const std::string page = ScreenPage(PocketPcBubble(c.html));
    EXPECT_EQ(Count(page, "<div class=\"line\">"), c.lines) << page;
    EXPECT_EQ(Count(page, "<hr class=\"rule\""), c.rules) << page;
  }
}

// A key is drawn where it sits, so that the button names the press that reaches it.
TEST(ScreenPage, ABubblesOnlyKeyOnTheRightStaysOnTheRight) {
  sim::Screen s = PocketPcBubble(u"x");
  s.bubbles[0].soft_keys = {u"Dismiss"};
  s.bubbles[0].key_places = {u"", u"Dismiss"};
  const std::string page = ScreenPage(s);
  EXPECT_TRUE(Has(page, "<span class=\"softkey left\"></span><button type=\"button\" class=\"softkey right\" "
                        "data-softkey=\"2\">Dismiss</button>"))
      << page;
}

TEST(ScreenPage, BodyButtonsAreButtonsNamingWhatAPressPresses) {
  const std::string page = ScreenPage(
      PocketPcBubble(u"<p>Go on?</p><input type=button name='cmd:10' value='Ok'>&nbsp;<input type=button name='cmd:2' "
                     u"value='Cancel'>"));
  EXPECT_TRUE(Has(page,
                  "<button type=\"button\" class=\"body-button\" data-button=\"Ok\" data-name=\"cmd:10\">Ok"
                  "</button><button type=\"button\" class=\"body-button\" data-button=\"Cancel\" "
                  "data-name=\"cmd:2\">Cancel</button>"))
      << page;
}

TEST(ScreenPage, TheSmartphoneDialogDrawsItsCaptionAndItsStaticsAtTheirPixels) {
  const std::string page = ScreenPage(SmartphoneDialog(u"5551234"));
  EXPECT_TRUE(Has(page, "data-platform=\"smartphone\" style=\"width:176px;height:220px\"")) << page;
  EXPECT_TRUE(Has(page, "<span class=\"title\">Text Messages Retry</span>")) << page;
  EXPECT_TRUE(
      Has(page, "<div class=\"dialog\" data-hwnd=\"0x1010\" style=\"left:0px;top:26px;width:176px;height:168px;"))
      << page;
  // 18 is a cell height: the characters are 15 pixels.
  EXPECT_TRUE(Has(page,
                  "data-control=\"110\" style=\"left:5px;top:13px;width:167px;height:21px;font-size:15px;"
                  "font-weight:700;font-family:&#39;Tahoma&#39;,Tahoma,&#39;DejaVu Sans&#39;,sans-serif;"
                  "color:#0000ff;background:#ffffff;\">5551234</div>"))
      << page;
  EXPECT_TRUE(Has(page,
                  "data-control=\"114\" style=\"left:5px;top:62px;width:167px;height:18px;font-size:11px;"
                  "font-weight:400;font-family:Tahoma,&#39;DejaVu Sans&#39;,sans-serif;color:#aaaaaa;"))
      << page;
  EXPECT_TRUE(Has(page, "data-softkey=\"1\">Yes</button>")) << page;
  EXPECT_TRUE(Has(page, "data-softkey=\"2\">No</button>")) << page;
  EXPECT_FALSE(Has(page, "class=\"bubble")) << page;
}

TEST(ScreenPage, HostileTextsAreEscapedEverywhere) {
  const std::u16string hostile = u"<script>x()</script>\"&'</div>";
  const std::string escaped = "&lt;script&gt;x()&lt;/script&gt;&quot;&amp;&#39;&lt;/div&gt;";
  // In a bubble: the body holds the recipient escaped, as the service escapes it; the
  // title and the keys come as they are.
  sim::Screen bubble = PocketPcBubble(RetryBody(u"&lt;script&gt;x()&lt;/script&gt;&quot;&amp;&#39;&lt;/div&gt;", u"m"));
  bubble.bubbles[0].title = hostile;
  bubble.bubbles[0].key_places = {hostile, u"No"};
  const std::string bubble_page = ScreenPage(bubble);
  EXPECT_TRUE(Has(bubble_page, "<div class=\"bubble-title\">" + escaped + "</div>")) << bubble_page;
  EXPECT_TRUE(Has(bubble_page, "font-size:24px;\">" + escaped + "</span>")) << bubble_page;
  EXPECT_TRUE(Has(bubble_page, "data-softkey=\"1\">" + escaped + "</button>")) << bubble_page;
  // The stored markup itself never reaches the page.
  EXPECT_FALSE(Has(bubble_page, "<font")) << bubble_page;
  EXPECT_FALSE(Has(bubble_page, "<form")) << bubble_page;

  // A body button's label is an attribute too.
  const std::string buttons = ScreenPage(PocketPcBubble(u"<input type=button name='a\"b' value='\"><script>'>"));
  EXPECT_TRUE(Has(buttons, "data-button=\"&quot;&gt;&lt;script&gt;\" data-name=\"a&quot;b\">")) << buttons;

  // In a dialog: a static draws '&' as the mark of the next letter, "&&" as one.
  const std::string dialog = ScreenPage(SmartphoneDialog(u"<script>x()</script>\"&&'</div> &Bob"));
  EXPECT_TRUE(Has(dialog, "&lt;script&gt;x()&lt;/script&gt;&quot;&amp;&#39;&lt;/div&gt; <u>B</u>ob</div>")) << dialog;

  for (const std::string* page : {&bubble_page, &buttons, &dialog}) {
    EXPECT_FALSE(Has(*page, "<script")) << *page;
    EXPECT_FALSE(Has(*page, "</div>\"")) << *page;
  }
}

// Nothing is fetched: the page stands alone.
TEST(ScreenPage, ThePageNeedsNothingFromOutside) {
  for (const sim::Screen& s : {PocketPcBubble(RetryBody(u"5551234", u"m")), SmartphoneDialog(u"5551234")}) {
    const std::string page = ScreenPage(s);
    for (const char* outside : {"http:", "https:", "src=", "<link", "url(", "@import", "<script"})
      EXPECT_FALSE(Has(page, outside)) << outside;
  }
}

TEST(ScreenPage, TheHomeScreensShowTheDateAndTheTrayIconsOfBubblesNotUp) {
  sim::Screen s = PocketPcBubble(u"x");
  s.bubbles[0].up = false;
  s.bubbles[0].front = false;
  s.local_time = {2026, 12, 2, 22, 9, 0, 0, 0};
  const std::string ppc = ScreenPage(s);
  EXPECT_TRUE(Has(ppc, "<span class=\"title\">Start</span>")) << ppc;
  EXPECT_TRUE(Has(ppc, "<div class=\"date\">Tuesday, December 22, 2026</div>")) << ppc;
  EXPECT_TRUE(Has(ppc, "<svg class=\"tray-icon\"")) << "its icon stays in the tray";
  EXPECT_FALSE(Has(ppc, "class=\"bubble\"")) << ppc;
  EXPECT_TRUE(Has(ppc, "data-softkey=\"1\">Calendar</button>")) << ppc;

  s.platform = sim::PlatformType::Smartphone;
  s.soft_keys.clear();
  const std::string sp = ScreenPage(s);
  EXPECT_TRUE(Has(sp, "style=\"width:176px;height:220px\"")) << sp;
  EXPECT_TRUE(Has(sp, "<div class=\"big-clock\">9:00</div>")) << sp;
  EXPECT_FALSE(Has(sp, "<button")) << "no keys, no buttons";
}

}  // namespace
