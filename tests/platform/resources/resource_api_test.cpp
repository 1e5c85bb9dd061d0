// The platform's resource calls on modules loaded into a device: lookups and their
// errors, data in place, LoadStringW's buffer rules, icons chosen by size and depth,
// menus, dialog templates, and the service's own resources as Talvorin.dll carries them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"
#include "resource.h"
#include "resources/res_formats.h"
#include "resources/resources.h"
#include "service_strings.h"
#include "util/utf.h"

namespace {

sim::DeviceOptions WithModules() {
  sim::DeviceOptions options;
  options.rom_files = {{u"\\Windows\\ResTest.dll", TALVORIN_RESTEST_MODULE},
                       {u"\\Windows\\ResService.dll", TALVORIN_RESSERVICE_MODULE},
                       {u"\\Windows\\ResPlain.dll", TALVORIN_RESPLAIN_MODULE},
                       {u"\\Windows\\ResBroken.dll", TALVORIN_RESBROKEN_MODULE}};
  return options;
}

class Resources : public ::testing::Test {
 protected:
  Resources() : dev_(WithModules()) {
    test_ = LoadLibraryW(u"ResTest.dll");
    EXPECT_NE(test_, nullptr);
  }

  // What a resource holds, through the three calls a program makes.
  std::vector<uint8_t> Data(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    EXPECT_NE(p, nullptr);
    return p ? std::vector<uint8_t>(p, p + SizeofResource(module, found)) : std::vector<uint8_t>{};
  }
  size_t Failures() { return dev_.trace().Count("resources"); }

  sim::Device dev_;
  HMODULE test_ = nullptr;
};

TEST_F(Resources, FindLoadLockAndSizeGiveTheDataInPlace) {
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    std::string data;
  } cases[] = {
      {u"Greeting", RT_RCDATA, "hi"},
      {u"greeting", MAKEINTRESOURCEW(10), "hi"},
      {MAKEINTRESOURCEW(7), u"Settings", "abc"},
      {u"#7", u"SETTINGS", "abc"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data = Data(test_, c.name, c.type);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
  }
  // In place: inside the image the module carries, which stays put while it is loaded.
  auto* begin = reinterpret_cast<const uint8_t*>(GetProcAddressW(test_, u"TalvorinResources"));
  auto* end = reinterpret_cast<const uint8_t*>(GetProcAddressW(test_, u"TalvorinResourcesEnd"));
  ASSERT_TRUE(begin && end);
  HRSRC found = FindResourceW(test_, u"Greeting", RT_RCDATA);
  auto* data = static_cast<const uint8_t*>(LoadResource(test_, found));
  EXPECT_TRUE(data > begin && data + 2 <= end);
  EXPECT_EQ(LockResource(LoadResource(test_, found)), data);
  EXPECT_EQ(Failures(), 0u);  // a load that works is no observable effect
}

TEST_F(Resources, LookupsFailWithThePlatformsErrors) {
  HMODULE plain = LoadLibraryW(u"ResPlain.dll");
  HMODULE broken = LoadLibraryW(u"ResBroken.dll");
  HMODULE data_only = LoadLibraryExW(u"ResTest.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(plain && broken && data_only);
  struct Case {
    const char* what;
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } cases[] = {
      {"a type it has none of", test_, MAKEINTRESOURCEW(1), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"a named type it lacks", test_, MAKEINTRESOURCEW(7), u"Other", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"a dialog it lacks", test_, MAKEINTRESOURCEW(999), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a name it lacks", test_, u"Farewell", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a module without resources", plain, MAKEINTRESOURCEW(1), RT_RCDATA, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"a module mapped as data", data_only, u"Greeting", RT_RCDATA, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"the process image", NULL, u"Greeting", RT_RCDATA, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"no module at all", reinterpret_cast<HMODULE>(0x7770000), u"Greeting", RT_RCDATA, ERROR_INVALID_HANDLE},
      {"malformed resources", broken, u"Greeting", RT_RCDATA, ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    size_t before = dev_.trace().Count("resources", "load.failed");
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    // A failed load is traced, with its error.
    auto failed = dev_.trace().Find("resources", "load.failed");
    ASSERT_EQ(failed.size(), before + 1) << c.what;
    EXPECT_EQ(*failed.back()->Field("error"), std::to_string(c.error)) << c.what;
  }
  EXPECT_EQ(dev_.trace().Count("resources", "image.malformed"), 1u);
}

TEST_F(Resources, AHandleServesOnlyTheModuleItCameFrom) {
  HMODULE service = LoadLibraryW(u"ResService.dll");
  HRSRC dialog = FindResourceW(service, MAKEINTRESOURCEW(IDD_SMS_NOTICE), RT_DIALOG);
  ASSERT_NE(dialog, nullptr);
  SetLastError(0);
  EXPECT_EQ(LoadResource(test_, dialog), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(test_, dialog), 0u);
  EXPECT_EQ(LoadResource(test_, NULL), nullptr);
  EXPECT_NE(LoadResource(service, dialog), nullptr);
  // Unloaded, the module's handles name nothing.
  ASSERT_TRUE(FreeLibrary(service));
  SetLastError(0);
  EXPECT_EQ(LoadResource(service, dialog), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(FindResourceW(service, MAKEINTRESOURCEW(IDD_SMS_NOTICE), RT_DIALOG), nullptr);
  EXPECT_EQ(LockResource(NULL), nullptr);
}

TEST_F(Resources, LoadStringTruncatesToTheBufferAndTerminates) {
  struct Case {
    UINT id;
    int size;  // characters, terminator included
    const char* text;
  } cases[] = {
      {100, 260, "Hello, world"}, {100, 13, "Hello, world"}, {100, 12, "Hello, worl"}, {100, 2, "H"},
      {100, 1, ""},               {1, 260, "One"},           {15, 8, "Fifteen"},        {16, 8, "Sixteen"},
      {65535, 5, "Last"},
  };
  for (const auto& c : cases) {
    WCHAR buf[300];
    std::fill(std::begin(buf), std::end(buf), u'#');
    int n = LoadStringW(test_, c.id, buf, c.size);
    EXPECT_EQ(n, static_cast<int>(std::string(c.text).size())) << c.id << "/" << c.size;
    EXPECT_EQ(sim::ToUtf8(buf), c.text) << c.id << "/" << c.size;
    EXPECT_EQ(buf[c.size], u'#') << "wrote past the buffer: " << c.id << "/" << c.size;
  }
  EXPECT_EQ(Failures(), 0u);
}

TEST_F(Resources, AnAbsentStringGivesZeroAndAnEmptyBuffer) {
  HMODULE plain = LoadLibraryW(u"ResPlain.dll");
  struct Case {
    const char* what;
    HMODULE module;
    UINT id;
    DWORD error;
    bool traced;  // no block to look in: a failed load
  } cases[] = {
      {"an empty slot of a present block", test_, 2, ERROR_RESOURCE_NAME_NOT_FOUND, false},
      {"a string compiled empty", test_, 101, ERROR_RESOURCE_NAME_NOT_FOUND, false},
      {"an absent block", test_, 50, ERROR_RESOURCE_NAME_NOT_FOUND, true},
      {"a module without resources", plain, 1, ERROR_RESOURCE_DATA_NOT_FOUND, true},
  };
  for (const auto& c : cases) {
    WCHAR buf[8] = u"xxxxxxx";
    SetLastError(0);
    size_t before = Failures();
    EXPECT_EQ(LoadStringW(c.module, c.id, buf, 8), 0) << c.what;
    EXPECT_EQ(buf[0], 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(Failures() - before, c.traced ? 1u : 0u) << c.what;
  }
  SetLastError(0);
  EXPECT_EQ(LoadStringW(test_, 1, NULL, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Resources, LoadStringWithoutABufferSizeGivesTheTextInPlace) {
  const WCHAR* text = nullptr;
  int n = LoadStringW(test_, 100, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_EQ(n, 12);
  ASSERT_NE(text, nullptr);
  // The counted text itself: no terminator of its own, and read-only in the image.
  EXPECT_EQ(sim::ToUtf8(std::u16string_view(text, n)), "Hello, world");
  auto* begin = reinterpret_cast<const WCHAR*>(GetProcAddressW(test_, u"TalvorinResources"));
  auto* end = reinterpret_cast<const WCHAR*>(GetProcAddressW(test_, u"TalvorinResourcesEnd"));
  EXPECT_TRUE(text > begin && text + n <= end);
  text = nullptr;
  EXPECT_EQ(LoadStringW(test_, 101, reinterpret_cast<LPWSTR>(&text), 0), 0);
}

TEST_F(Resources, AnIconIsTheGroupsImageNearestTheSizeAsked) {
  // The group holds images 1 (16 x 16, 4 bits), 2 (16 x 16, 8 bits), 3 (32 x 32, 8 bits).
  struct Case {
    int cx, cy;
    UINT flags;
    WORD image;
    int width, height, bits;
  } cases[] = {
      {16, 16, 0, 2, 16, 16, 8},  // of two at the size, the deeper the display shows
      {32, 32, 0, 3, 32, 32, 8},
      {20, 20, 0, 2, 20, 20, 8},  // drawn at the size asked
      {0, 0, 0, 2, 16, 16, 8},    // the group's first size
      {0, 0, LR_DEFAULTSIZE, 3, 32, 32, 8},
      {16, 16, LR_MONOCHROME, 2, 16, 16, 1},
  };
  for (const auto& c : cases) {
    HANDLE h = LoadImageW(test_, MAKEINTRESOURCEW(400), IMAGE_ICON, c.cx, c.cy, c.flags);
    ASSERT_NE(h, nullptr);
    auto icon = sim::IconOf(dev_, static_cast<HICON>(h));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->module, test_);
    EXPECT_EQ(icon->group.ordinal, 400);
    EXPECT_EQ(icon->image_id, c.image) << c.cx << " " << c.flags;
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    EXPECT_EQ(icon->image_width, c.image == 3 ? 32 : 16);
    EXPECT_EQ(icon->bit_count, c.bits);
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(h)));
  }
  HICON large = LoadIconW(test_, MAKEINTRESOURCEW(400));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(sim::IconOf(dev_, large)->image_id, 3);
  EXPECT_EQ(Failures(), 0u);
}

TEST_F(Resources, IconErrors) {
  SetLastError(0);
  EXPECT_EQ(LoadImageW(test_, MAKEINTRESOURCEW(401), IMAGE_ICON, 16, 16, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadImageW(test_, MAKEINTRESOURCEW(400), IMAGE_BITMAP, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(LoadImageW(test_, u"\\icon.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(LoadIconW(test_, u"NoSuchIcon"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(Failures(), 4u);

  HICON icon = LoadIconW(test_, MAKEINTRESOURCEW(400));
  ASSERT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(sim::IconOf(dev_, icon).has_value());
  SetLastError(0);
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ICON_HANDLE));
  // A menu is no icon, and an icon no menu.
  HMENU menu = LoadMenuW(test_, MAKEINTRESOURCEW(300));
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(menu)));
  EXPECT_FALSE(sim::IconOf(dev_, reinterpret_cast<HICON>(menu)).has_value());
  EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(Resources, AMenuListsItsItemsWithPopupsAndSeparators) {
  HMENU menu = LoadMenuW(test_, MAKEINTRESOURCEW(300));
  ASSERT_NE(menu, nullptr);
  auto info = sim::MenuOf(dev_, menu);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->module, test_);
  EXPECT_EQ(info->name.ordinal, 300);
  const auto& items = info->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, 40100);
  EXPECT_EQ(sim::ToUtf8(items[0].text), "Open");
  EXPECT_EQ(sim::ToUtf8(items[1].text), "More");
  EXPECT_TRUE(items[1].flags & sim::kMenuFlagPopup);
  ASSERT_EQ(items[1].popup.size(), 3u);
  EXPECT_EQ(items[1].popup[0].id, 40101);
  EXPECT_EQ(items[1].popup[1].id, 0);  // the separator
  EXPECT_TRUE(items[1].popup[1].text.empty());
  EXPECT_EQ(items[1].popup[2].id, 40102);
  EXPECT_EQ(items[1].popup[2].flags & 0x1, 0x1);  // MF_GRAYED
  EXPECT_TRUE(items[1].popup[2].flags & sim::kMenuFlagEnd);
  EXPECT_EQ(items[2].id, 40103);
  EXPECT_TRUE(items[2].flags & sim::kMenuFlagEnd);

  ASSERT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(sim::MenuOf(dev_, menu).has_value());
  SetLastError(0);
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_EQ(LoadMenuW(test_, MAKEINTRESOURCEW(301)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Resources, DialogTemplatesOfBothFormsParseToTheirControls) {
  std::vector<uint8_t> ex = Data(test_, MAKEINTRESOURCEW(200), RT_DIALOG);
  sim::DialogTemplate t;
  std::string why;
  ASSERT_TRUE(sim::ParseDialogTemplate(ex.data(), ex.size(), &t, &why)) << why;
  EXPECT_TRUE(t.extended);
  EXPECT_EQ(t.style, 0x80000000u | 0x00C00000u | 0x40u);
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(sim::ToUtf8(t.title), "Extended");
  EXPECT_EQ(sim::ToUtf8(t.font), "Tahoma");
  EXPECT_EQ(t.point_size, 9);
  EXPECT_EQ(t.weight, 700);
  EXPECT_EQ(t.italic, 1);
  ASSERT_EQ(t.items.size(), 1u);
  EXPECT_EQ(sim::ToUtf8(t.items[0].ClassName()), "Button");
  EXPECT_EQ(t.items[0].id, 1u);
  EXPECT_EQ(sim::ToUtf8(t.items[0].text.text), "Go");
  EXPECT_EQ(t.items[0].style & 0xF, 1u);  // BS_DEFPUSHBUTTON

  std::vector<uint8_t> standard = Data(test_, MAKEINTRESOURCEW(201), RT_DIALOG);
  ASSERT_TRUE(sim::ParseDialogTemplate(standard.data(), standard.size(), &t, &why)) << why;
  EXPECT_FALSE(t.extended);
  EXPECT_EQ(sim::ToUtf8(t.title), "Standard");
  ASSERT_EQ(t.items.size(), 2u);
  EXPECT_EQ(sim::ToUtf8(t.items[0].ClassName()), "Edit");
  EXPECT_EQ(t.items[0].id, 1000u);
  EXPECT_TRUE(t.items[0].text.text.empty());
  EXPECT_EQ(sim::ToUtf8(t.items[1].ClassName()), "Button");
  EXPECT_EQ(sim::ToUtf8(t.items[1].text.text), "Cancel");
}

TEST_F(Resources, TemplatesCutShortAreRefusedNotReadPast) {
  // Every proper prefix of each form: the parsers stop at the bound they are given.
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
  } cases[] = {{MAKEINTRESOURCEW(200), RT_DIALOG}, {MAKEINTRESOURCEW(201), RT_DIALOG},
               {MAKEINTRESOURCEW(300), RT_MENU},   {MAKEINTRESOURCEW(400), RT_GROUP_ICON},
               {MAKEINTRESOURCEW(1), RT_ICON}};
  for (const auto& c : cases) {
    std::vector<uint8_t> whole = Data(test_, c.name, c.type);
    ASSERT_FALSE(whole.empty());
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      std::string why;
      bool ok = true;
      if (c.type == RT_DIALOG) {
        sim::DialogTemplate t;
        ok = sim::ParseDialogTemplate(cut.data(), cut.size(), &t, &why);
      } else if (c.type == RT_MENU) {
        std::vector<sim::MenuItemTemplate> items;
        ok = sim::ParseMenuTemplate(cut.data(), cut.size(), &items, &why);
        if (n == 4) ok = false;  // a header alone is an empty menu
      } else if (c.type == RT_GROUP_ICON) {
        std::vector<sim::GroupIconEntry> entries;
        ok = sim::ParseGroupIcon(cut.data(), cut.size(), &entries, &why);
      } else {
        // An icon image is read only as far as its header's first fields.
        sim::IconImage image;
        ok = sim::ParseIconImage(cut.data(), cut.size(), &image, &why) != (n >= 16);
      }
      EXPECT_FALSE(ok) << "a prefix of " << n << " of " << whole.size() << " bytes parsed";
    }
  }
}

TEST_F(Resources, TheServicesResourcesLoadThroughThePlatform) {
  // ResService.dll links the same object library as Talvorin.dll.
  HMODULE service = LoadLibraryW(u"ResService.dll");
  ASSERT_NE(service, nullptr);
  for (const auto& s : talvorin_test::kServiceStrings) {
    WCHAR buf[260] = {};
    int n = LoadStringW(service, s.id, buf, ARRAYSIZE(buf));
    EXPECT_EQ(sim::ToUtf8(buf), sim::ToUtf8(s.text)) << s.id;
    EXPECT_EQ(n, static_cast<int>(std::u16string_view(s.text).size())) << s.id;
  }
  WCHAR buf[8] = u"xxxxxxx";
  EXPECT_EQ(LoadStringW(service, IDS_SMSRETRY_PLAIN, buf, 8), 0);
  EXPECT_EQ(buf[0], 0);

  for (WORD id : {IDD_SMS_NOTICE, IDD_MIP_ERROR, IDD_STATUS_NOTICE})
    EXPECT_NE(FindResourceW(service, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr) << id;

  std::vector<sim::MenuItemTemplate> items;
  DWORD error = 0;
  ASSERT_TRUE(sim::LoadMenuItems(dev_, service, MAKEINTRESOURCEW(IDR_MENU_YESNO), &items, &error)) << error;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, IDM_YES);
  EXPECT_EQ(items[1].id, IDM_NO);
  EXPECT_FALSE(sim::LoadMenuItems(dev_, service, MAKEINTRESOURCEW(107), &items, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  struct Icon {
    WORD id;
    int bits;
  };
  for (Icon want : {Icon{IDI_SMS_NOTICE, 4}, Icon{IDI_MIP_ERROR, 8}}) {
    HANDLE h = LoadImageW(service, MAKEINTRESOURCEW(want.id), IMAGE_ICON, 16, 16, 0);
    ASSERT_NE(h, nullptr) << want.id;
    auto icon = sim::IconOf(dev_, static_cast<HICON>(h));
    EXPECT_EQ(icon->group.ordinal, want.id);
    EXPECT_EQ(icon->image_width, 16);
    EXPECT_EQ(icon->image_height, 16);
    EXPECT_EQ(icon->bit_count, want.bits);
  }
  EXPECT_EQ(Failures(), 1u);  // menu 107 alone
}

}  // namespace
