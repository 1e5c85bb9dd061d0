// The service's resources as talvorin.rc compiles them, read straight from the .res
// image: every string with its exact text, the three notice dialogs, the soft-key menus
// and the two icons.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "resource.h"
#include "resources/res_formats.h"
#include "resources/res_image.h"
#include "service_strings.h"
#include "util/utf.h"

namespace {

using sim::ResName;

constexpr WORD kTypeIcon = 3, kTypeMenu = 4, kTypeDialog = 5, kTypeString = 6, kTypeGroupIcon = 14;

// The image, read once and kept DWORD-aligned as a module carries it.
const sim::ResourceImage& Service() {
  static std::vector<uint32_t> storage;
  static sim::ResourceImage image = [] {
    std::ifstream in(TALVORIN_RES_FILE, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    storage.resize((bytes.size() + 3) / 4);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(storage.data()));
    sim::ResourceImage parsed;
    std::string why;
    EXPECT_TRUE(sim::ResourceImage::Parse(reinterpret_cast<const uint8_t*>(storage.data()), bytes.size(), &parsed, &why))
        << why;
    return parsed;
  }();
  return image;
}

const sim::ResEntry& Entry(WORD type, WORD name) {
  DWORD error = 0;
  const sim::ResEntry* e = Service().Find(ResName::Ordinal(type), ResName::Ordinal(name), &error);
  if (!e) ADD_FAILURE() << "no resource " << name << " of type " << type << " (error " << error << ")";
  static const sim::ResEntry none;
  return e ? *e : none;
}

TEST(ServiceStrings, EveryStringHasItsExactText) {
  for (const auto& s : talvorin_test::kServiceStrings) {
    std::u16string_view text;
    DWORD error = 0;
    ASSERT_TRUE(Service().String(s.id, &text, &error)) << s.id << " error " << error;
    EXPECT_EQ(sim::ToUtf8(text), sim::ToUtf8(s.text)) << "string " << s.id;
  }
}

TEST(ServiceStrings, NoOtherIdHasText) {
  // 1011 is empty, which compiles to the same empty slot as an id never given.
  std::set<UINT> expected;
  for (const auto& s : talvorin_test::kServiceStrings) expected.insert(s.id);
  std::set<UINT> found;
  for (const auto& e : Service().entries()) {
    if (!e.type.is_ordinal || e.type.ordinal != kTypeString) continue;
    for (UINT slot = 0; slot < 16; ++slot) {
      UINT id = (e.name.ordinal - 1u) * 16 + slot;
      std::u16string_view text;
      DWORD error = 0;
      if (Service().String(id, &text, &error) && !text.empty()) found.insert(id);
    }
  }
  EXPECT_EQ(found, expected);
  std::u16string_view text = u"not looked up";
  DWORD error = 0;
  ASSERT_TRUE(Service().String(IDS_SMSRETRY_PLAIN, &text, &error));
  EXPECT_TRUE(text.empty());
}

struct Control {
  WORD id;
  short x, y, cx, cy;
  const char16_t* text;
};
struct Notice {
  WORD id;
  short cx, cy;
  std::vector<Control> controls;  // in template order
};

const std::u16string kSeparator(51, u'_');

const Notice kNotices[] = {
    {IDD_SMS_NOTICE,
     117,
     135,
     {{IDC_ADDRESS, 3, 8, 111, 13, u"Address"},
      {IDC_MESSAGE, 3, 23, 111, 13, u"Message"},
      {IDC_ERROR_CLASS, 3, 51, 111, 13, u"Error Class:"},
      {IDC_CAUSE_CODE, 3, 66, 111, 13, u"Cause Code:"},
      {IDC_PROMPT, 3, 81, 111, 36, u"Show Message"},
      {IDC_SEPARATOR, 3, 38, 111, 11, kSeparator.c_str()}}},
    {IDD_MIP_ERROR,
     136,
     135,
     {{IDC_ERROR_CLASS, 7, 7, 122, 13, u"Error Class:"}, {IDC_CAUSE_CODE, 7, 22, 122, 69, u"Cause Code:"}}},
    {IDD_STATUS_NOTICE, 136, 135, {{IDC_STATUS_TEXT, 7, 7, 122, 31, u"Singal Message"}}},
};

TEST(ServiceDialogs, TemplatesHoldTheirStaticControls) {
  constexpr DWORD kPopupSetFont = 0x80000000 | 0x40;              // WS_POPUP | DS_SETFONT
  constexpr DWORD kStaticStyle = 0x40000000 | 0x10000000 | 0x20000;  // WS_CHILD | WS_VISIBLE | WS_GROUP, SS_LEFT
  for (const auto& n : kNotices) {
    SCOPED_TRACE("dialog " + std::to_string(n.id));
    const sim::ResEntry& e = Entry(kTypeDialog, n.id);
    sim::DialogTemplate t;
    std::string why;
    ASSERT_TRUE(sim::ParseDialogTemplate(e.data, e.size, &t, &why)) << why;
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.style, kPopupSetFont);
    EXPECT_EQ(t.ex_style, 0u);
    EXPECT_EQ(t.cx, n.cx);
    EXPECT_EQ(t.cy, n.cy);
    EXPECT_TRUE(t.title.empty());
    EXPECT_TRUE(t.menu.is_ordinal && t.menu.ordinal == 0);
    EXPECT_TRUE(t.window_class.is_ordinal && t.window_class.ordinal == 0);
    ASSERT_TRUE(t.has_font);
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(sim::ToUtf8(t.font), "System");
    ASSERT_EQ(t.items.size(), n.controls.size());
    for (size_t i = 0; i < n.controls.size(); ++i) {
      const auto& want = n.controls[i];
      const auto& got = t.items[i];
      SCOPED_TRACE("control " + std::to_string(want.id));
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(sim::ToUtf8(got.ClassName()), "Static");
      EXPECT_EQ(got.style, kStaticStyle);
      EXPECT_EQ(got.ex_style, 0u);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.cx, want.cx);
      EXPECT_EQ(got.cy, want.cy);
      EXPECT_FALSE(got.text.is_ordinal);
      EXPECT_EQ(sim::ToUtf8(got.text.text), sim::ToUtf8(want.text));
      EXPECT_TRUE(got.creation_data.empty());
    }
  }
}

TEST(ServiceMenus, EachSoftKeyBarListsItsCommands) {
  struct Item {
    WORD id;
    const char* text;
  };
  const std::pair<WORD, std::vector<Item>> menus[] = {
      {IDR_MENU_YESNO, {{40001, "Yes"}, {40002, "No"}}},
      {IDR_MENU_OK, {{40006, "OK"}}},
      {IDR_MENU_DISMISS, {{40010, "Dismiss"}}},
  };
  for (const auto& [id, want] : menus) {
    SCOPED_TRACE("menu " + std::to_string(id));
    const sim::ResEntry& e = Entry(kTypeMenu, id);
    std::vector<sim::MenuItemTemplate> items;
    std::string why;
    ASSERT_TRUE(sim::ParseMenuTemplate(e.data, e.size, &items, &why)) << why;
    ASSERT_EQ(items.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(items[i].id, want[i].id);
      EXPECT_EQ(sim::ToUtf8(items[i].text), want[i].text);
      // Plain top-level items, the last one closing the menu.
      EXPECT_EQ(items[i].flags, i + 1 == want.size() ? sim::kMenuFlagEnd : 0);
      EXPECT_TRUE(items[i].popup.empty());
    }
  }
}

TEST(ServiceIcons, EachIconIsOneImageOfItsSizeAndDepth) {
  struct Want {
    WORD id;
    BYTE colour_count;
    int bits;
  };
  for (const Want& want : {Want{IDI_SMS_NOTICE, 16, 4}, Want{IDI_MIP_ERROR, 0, 8}}) {
    SCOPED_TRACE("icon " + std::to_string(want.id));
    const sim::ResEntry& group = Entry(kTypeGroupIcon, want.id);
    std::vector<sim::GroupIconEntry> entries;
    std::string why;
    ASSERT_TRUE(sim::ParseGroupIcon(group.data, group.size, &entries, &why)) << why;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].width, 16);
    EXPECT_EQ(entries[0].height, 16);
    EXPECT_EQ(entries[0].color_count, want.colour_count);
    EXPECT_EQ(entries[0].bit_count, want.bits);
    const sim::ResEntry& bits = Entry(kTypeIcon, entries[0].id);
    EXPECT_EQ(bits.size, entries[0].bytes);
    sim::IconImage image;
    ASSERT_TRUE(sim::ParseIconImage(bits.data, bits.size, &image, &why)) << why;
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.bit_count, want.bits);
  }
}

TEST(ServiceResources, HoldNothingElse) {
  // Strings, three dialogs, three menus, two icon groups and their two images.
  std::multiset<WORD> types;
  for (const auto& e : Service().entries()) {
    ASSERT_TRUE(e.type.is_ordinal && e.name.is_ordinal) << e.type.Describe() << " " << e.name.Describe();
    if (e.type.ordinal != kTypeString) types.insert(e.type.ordinal);
  }
  EXPECT_EQ(types, (std::multiset<WORD>{kTypeIcon, kTypeIcon, kTypeMenu, kTypeMenu, kTypeMenu, kTypeDialog, kTypeDialog, kTypeDialog, kTypeGroupIcon,
                                        kTypeGroupIcon}));
}

}  // namespace
