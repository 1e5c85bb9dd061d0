// Window classes, windows and their data, ends and owners, text and lookup.
#include <aygshell.h>

#include "window_fixture.h"

namespace {

using namespace wintest;

class Windows : public WindowTest {};

TEST_F(Windows, AClassIsRegisteredOncePerInstanceAndReportedBack) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.cbWndExtra = 4;
  wc.hInstance = Instance();
  wc.lpszClassName = u"recorder";  // names compare without case
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSW got = {};
  ASSERT_TRUE(GetClassInfoW(Instance(), u"RECORDER", &got));
  EXPECT_EQ(got.lpfnWndProc, &RecordingProc);
  EXPECT_EQ(got.cbWndExtra, 16);
  EXPECT_FALSE(GetClassInfoW(Instance(), u"BB_CNotification", &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_TRUE(GetClassInfoW(nullptr, u"static", &got));  // a class of the system
}

TEST_F(Windows, AClassWithWindowsCannotBeUnregistered) {
  HWND w = Make();
  ASSERT_TRUE(w);
  EXPECT_FALSE(UnregisterClassW(kClass, Instance()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(UnregisterClassW(kClass, reinterpret_cast<HINSTANCE>(0x20000)));  // another module's
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_TRUE(UnregisterClassW(kClass, Instance()));
  EXPECT_FALSE(Make());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, WmCreateCarriesTheCreationParameterAndKeepsItInTheUserDataSlot) {
  int object = 0;
  LPVOID seen_param = nullptr;
  g_answer = [&](HWND hwnd, UINT msg, WPARAM, LPARAM lp, LRESULT* r) {
    if (msg != WM_CREATE) return false;
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    seen_param = cs->lpCreateParams;
    EXPECT_EQ(std::u16string(cs->lpszName), u"Talvorin");
    EXPECT_FALSE(IsWindowVisible(hwnd));  // shown only once created
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    *r = 0;
    return true;
  };
  HWND w = Make(WS_CLIPCHILDREN, nullptr, u"Talvorin", 0, &object);
  ASSERT_TRUE(w);
  EXPECT_EQ(seen_param, &object);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
  EXPECT_EQ(TextOf(w), u"Talvorin");
  const auto created = dev_.trace().Find("windows", "window.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]->text,
            "window " + sim::HwndText(w) + " created: class \"Recorder\", title \"Talvorin\", owner none, thread 1");
}

TEST_F(Windows, WmCreateAnsweringMinusOneFailsTheCreation) {
  g_answer = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_CREATE) return false;
    *r = -1;
    return true;
  };
  EXPECT_EQ(Make(), nullptr);
  ASSERT_EQ(SeenOf(WM_DESTROY).size(), 1u);
  EXPECT_FALSE(IsWindow(SeenOf(WM_DESTROY)[0].hwnd));
}

TEST_F(Windows, ExtraBytesHoldWhatFitsAndRefuseWhatDoesNot) {
  HWND w = Make();  // 16 extra bytes
  EXPECT_EQ(SetWindowLongPtrW(w, 8, 0x1122334455667788), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1122334455667788);
  EXPECT_EQ(GetWindowLongW(w, 12), 0x11223344);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(w, 9), 0);  // 9 + 8 runs past the 16 bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(SetWindowLongW(w, 12, 7), 0x11223344);
  EXPECT_EQ(GetWindowLongW(w, 12), 7);
  EXPECT_EQ(GetWindowLongPtrW(nullptr, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windows, HandlesAreSmallNeverReusedAndLeaveTheLowBitFree) {
  HWND a = Make();
  ASSERT_TRUE(DestroyWindow(a));
  HWND b = Make();
  EXPECT_NE(a, b);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) & 3, 0u);
  EXPECT_LT(reinterpret_cast<uintptr_t>(b), 0x10000u);
}

TEST_F(Windows, DestroyTakesOwnedWindowsFirstThenTheWindowThenItsChildren) {
  HWND owner = Make(0, nullptr, u"owner");
  HWND child = Make(WS_CHILD, owner, u"child", 5);
  HWND owned = Make(WS_POPUP, child, u"owned");  // the owner is the child's top-level window
  HWND grandchild = Make(WS_CHILD, child, u"grandchild", 6);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(child), owner);
  EXPECT_TRUE(IsChild(owner, grandchild));
  EXPECT_FALSE(IsChild(owner, owned));

  bool children_alive_in_destroy = false;
  g_answer = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_DESTROY && hwnd == owner) children_alive_in_destroy = IsWindow(child) && IsWindow(grandchild);
    return false;
  };
  ASSERT_TRUE(DestroyWindow(owner));
  std::vector<HWND> order;
  for (const Seen& s : SeenOf(WM_DESTROY)) order.push_back(s.hwnd);
  EXPECT_EQ(order, (std::vector<HWND>{owned, owner, child, grandchild}));
  EXPECT_TRUE(children_alive_in_destroy);
  for (HWND h : {owner, child, owned, grandchild}) EXPECT_FALSE(IsWindow(h));
  // Windows made by CreateWindowExW are traced at their end.
  EXPECT_EQ(dev_.trace().Count("windows", "window.destroy"), 4u);
}

TEST_F(Windows, AThreadCannotDestroyAWindowOfAnotherThread) {
  HWND other = nullptr;
  HANDLE t = StartPump(&other);
  dev_.Settle();
  ASSERT_TRUE(IsWindow(other));
  EXPECT_FALSE(DestroyWindow(other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(other));
  EXPECT_TRUE(SeenOf(WM_DESTROY).empty());
  // Its own thread can, when asked by a message.
  PostMessageW(other, WM_CLOSE, 0, 0);
  dev_.Settle();
  EXPECT_FALSE(IsWindow(other));
  (void)t;
}

TEST_F(Windows, OwnedWindowsOfAnotherThreadOutliveTheirOwnerWithoutOne) {
  HWND owner = Make();
  HWND owned = nullptr;
  StartPump(&owned, [&] { return Make(WS_POPUP, owner); });
  dev_.Settle();
  ASSERT_EQ(GetWindow(owned, GW_OWNER), owner);
  ASSERT_TRUE(DestroyWindow(owner));
  EXPECT_TRUE(IsWindow(owned));
  EXPECT_EQ(GetWindow(owned, GW_OWNER), nullptr);
}

TEST_F(Windows, FindWindowMatchesClassAndTitleWithoutCaseAmongTopLevelWindows) {
  HWND top = Make(0, nullptr, u"Talvorin");
  Make(WS_CHILD, top, u"Inner", 1);
  struct Case {
    const char16_t* cls;
    const char16_t* title;
    HWND expected;
  } cases[] = {
      {u"RECORDER", u"talvorin", top},   {u"Recorder", nullptr, top},
      {nullptr, u"Talvorin", top},       {u"Recorder", u"Inner", nullptr},  // a child is not found
      {u"Static", u"Talvorin", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindWindowW(c.cls, c.title), c.expected);
}

TEST_F(Windows, WindowTextTravelsThroughTheMessages) {
  HWND w = Make(0, nullptr, u"first");
  ASSERT_TRUE(SetWindowTextW(w, u"Talvorin"));
  EXPECT_EQ(MessagesOf(w, {WM_SETTEXT}).size(), 1u);
  WCHAR small[5];
  EXPECT_EQ(GetWindowTextW(w, small, 5), 4);  // cut to the buffer, terminated
  EXPECT_EQ(std::u16string(small), u"Talv");
  EXPECT_EQ(GetWindowTextLengthW(w), 8);
}

TEST_F(Windows, EnableWindowReportsThePreviousStateAndSendsWmEnable) {
  HWND w = Make();
  EXPECT_FALSE(EnableWindow(w, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_TRUE(EnableWindow(w, TRUE));  // was disabled
  EXPECT_EQ(MessagesOf(w, {WM_ENABLE}).size(), 2u);
  EXPECT_FALSE(EnableWindow(w, TRUE));  // no change, no message
  EXPECT_EQ(MessagesOf(w, {WM_ENABLE}).size(), 2u);
}

TEST_F(Windows, MessageBeepGoesIntoTheTraceWithItsSoundByName) {
  struct Case {
    UINT type;
    const char* type_text;
    const char* sound;
  } cases[] = {
      {MB_OK, "0x0", "default"},
      {MB_ICONHAND, "0x10", "hand"},
      {MB_ICONQUESTION, "0x20", "question"},
      {MB_ICONEXCLAMATION, "0x30", "exclamation"},
      {MB_ICONASTERISK, "0x40", "asterisk"},
      {MB_ICONQUESTION | 0x1, "0x21", "question"},  // the buttons of a message box do not count
      {0xFFFFFFFF, "0xffffffff", "simple"},
      {0x70, "0x70", "default"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(MessageBeep(c.type));
    const sim::TraceEvent* beep = dev_.trace().Find("windows", "beep").back();
    EXPECT_EQ(*beep->Field("type"), c.type_text);
    EXPECT_EQ(*beep->Field("sound"), c.sound) << c.type_text;
    EXPECT_EQ(beep->text, std::string("MessageBeep ") + c.type_text + " (" + c.sound + ")");
  }
  EXPECT_EQ(dev_.trace().Count("windows", "beep"), std::size(cases));
}

struct PlatformCase {
  sim::PlatformType platform;
  const char16_t* text;
};

class PlatformType : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformType, SystemParametersInfoNamesTheDevicesType) {
  sim::DeviceOptions o;
  o.platform = GetParam().platform;
  sim::Device dev(o);
  WCHAR buf[260] = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, ARRAYSIZE(buf), buf, 0));
  EXPECT_EQ(std::u16string(buf), GetParam().text);
  WCHAR tiny[4] = {};
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, ARRAYSIZE(tiny), tiny, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(tiny[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Both, PlatformType,
                         ::testing::Values(PlatformCase{sim::PlatformType::PocketPC, u"PocketPC"},
                                           PlatformCase{sim::PlatformType::Smartphone, u"SmartPhone"}));

}  // namespace
