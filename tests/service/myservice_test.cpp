// CMyService built directly: the eight settings read from the service's key, the phone
// status and its posts to the clients' windows, and the module handle it hands on.
#include "myservice.h"

#include <string>
#include <vector>

#include "service_fixture.h"

namespace myservice_test {
namespace {

using svctest::DwordBytes;

// The service, with the step of the notify-window control code that the tests need: a
// client's window and message in its context.
class Service : public CMyService {
 public:
  void Register(DWORD_PTR dwHandle, HWND hWnd, UINT uMsg) {
    EnterCriticalSection(&m_csContexts);
    OPEN_CONTEXT* pContext = FindContext(dwHandle);
    ASSERT_NE(pContext, nullptr);
    pContext->hWndClient = hWnd;
    pContext->uMsgClient = uMsg;
    LeaveCriticalSection(&m_csContexts);
  }
};

// ---------------------------------------------------------------- settings

struct Setting {
  const char16_t* name;
  DWORD (CMyService::*get)() const;
};
const Setting kSettings[] = {
    {u"HiddenMIPError", &CMyService::GetHiddenMIPError},
    {u"ShowSignalFade", &CMyService::GetShowSignalFade},
    {u"ShowHomeOnly", &CMyService::GetShowHomeOnly},
    {u"SMSRetryInterval", &CMyService::GetSMSRetryInterval},
    {u"SMSRetryType", &CMyService::GetSMSRetryType},
    {u"AutoDisableMIPError", &CMyService::GetAutoDisableMIPError},
    {u"AutoDisableSignalFade", &CMyService::GetAutoDisableSignalFade},
    {u"EnableWriteNVReg", &CMyService::GetEnableWriteNVReg},
};

class Settings : public svctest::DeviceTest {
 protected:
  std::vector<DWORD> Read(CMyService& service) {
    std::vector<DWORD> values;
    for (const Setting& s : kSettings) values.push_back((service.*s.get)());
    return values;
  }
};

TEST_F(Settings, EachValueFeedsItsOwnSettingOnlyWhenRead) {
  std::vector<DWORD> expected;
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    // Distinct in every byte, so that a swapped pair or a cut value shows.
    const DWORD v = 0x01020304u * static_cast<DWORD>(i + 1);
    SetDword(kSettings[i].name, v);
    expected.push_back(v);
  }
  Service service;
  EXPECT_EQ(Read(service), std::vector<DWORD>(std::size(kSettings), 0));
  service.ReadSettings();
  EXPECT_EQ(Read(service), expected);
}

// The list the device program's `settings` shows is the one the service reads: its rows
// are the eight names above, in their order, and each row's name and default drive the
// setting it names.
TEST_F(Settings, TheSettingsTableNamesAndDrivesWhatTheServiceReads) {
  struct Row {
    const char16_t* name;
    DWORD dflt;
    DWORD (CMyService::*get)() const;
  };
#define TALVORIN_SETTING_ROW(name, dflt, meaning) {TEXT(#name), dflt, &CMyService::Get##name},
  const Row rows[] = {TALVORIN_SETTINGS(TALVORIN_SETTING_ROW)};
#undef TALVORIN_SETTING_ROW
  ASSERT_EQ(std::size(rows), std::size(kSettings));
  Service fresh;
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(std::u16string(rows[i].name), std::u16string(kSettings[i].name)) << i;
    EXPECT_EQ((fresh.*rows[i].get)(), rows[i].dflt) << i;
    SetDword(rows[i].name, 0x0A0B0C00u + static_cast<DWORD>(i));
  }
  Service service;
  service.ReadSettings();
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ((service.*rows[i].get)(), 0x0A0B0C00u + i) << i;
}

TEST_F(Settings, AValueThatIsNotAFourByteDwordCountsAsAbsent) {
  struct Case {
    const char* what;
    DWORD type;  // REG_NONE: no value
    std::string bytes;
  } cases[] = {
      {"absent", REG_NONE, ""},
      {"a string", REG_SZ, svctest::Utf16Bytes(u"1") + std::string(2, '\0')},
      {"four bytes of binary", REG_BINARY, DwordBytes(1)},
      {"a dword of two bytes", REG_DWORD, std::string("\x01\x00", 2)},
      {"a dword of eight bytes", REG_DWORD, DwordBytes(1) + DwordBytes(0)},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, svctest::kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(key, u"ShowSignalFade");
    RegCloseKey(key);
    if (c.type != REG_NONE) SetValue(svctest::kServiceKey, u"ShowSignalFade", c.type, c.bytes);
    SetDword(u"ShowHomeOnly", 7);  // a good neighbour is still read
    Service service;
    service.ReadSettings();
    EXPECT_EQ(service.GetShowSignalFade(), 0u) << c.what;
    EXPECT_EQ(service.GetShowHomeOnly(), 7u) << c.what;
  }
}

TEST_F(Settings, AValueThatCannotBeReadKeepsWhatTheSettingHeld) {
  SetDword(u"SMSRetryInterval", 600000);
  Service service;
  service.ReadSettings();
  SetString(u"SMSRetryInterval", u"5");
  service.ReadSettings();
  EXPECT_EQ(service.GetSMSRetryInterval(), 600000u);
}

TEST_F(Settings, WithoutTheKeyEverySettingIsZero) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, svctest::kServiceKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  SetDword(u"ShowSignalFade", 1, u"Services\\Talvorin2");  // a key of another name is not read
  Service service;
  service.ReadSettings();
  EXPECT_EQ(Read(service), std::vector<DWORD>(std::size(kSettings), 0));
}

// ---------------------------------------------------------------- the phone status

struct Post {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool operator==(const Post& o) const { return hwnd == o.hwnd && msg == o.msg && wp == o.wp && lp == o.lp; }
};
void PrintTo(const Post& p, std::ostream* os) {
  *os << "{" << p.hwnd << " 0x" << std::hex << p.msg << " " << std::dec << p.wp << " " << p.lp << "}";
}

// Client windows on the test's own thread: what is posted to them waits in its queue.
class Status : public svctest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Client";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  HWND Window() {
    HWND hwnd = CreateWindowExW(0, u"Client", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }
  // Opens a context and registers a window with the message in it.
  DWORD_PTR Client(HWND hwnd, UINT msg) {
    DWORD_PTR h = service_.Open(0, 0, 0);
    EXPECT_NE(h, 0u);
    service_.Register(h, hwnd, msg);
    return h;
  }
  std::vector<Post> Posts() {
    std::vector<Post> posts;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) posts.push_back({m.hwnd, m.message, m.wParam, m.lParam});
    return posts;
  }

  Service service_;
};

TEST_F(Status, EachChangeIsPostedOnceToEveryRegisteredClientInContextOrder) {
  HWND a = Window(), b = Window();
  Client(b, 0x9000);
  Client(a, 0x8001);
  service_.SetStatus(2);
  EXPECT_EQ(Posts(), (std::vector<Post>{{b, 0x9000, 1, 2}, {a, 0x8001, 1, 2}}));
  service_.SetStatus(2);
  EXPECT_EQ(Posts(), std::vector<Post>{});
  service_.SetStatus(0);
  EXPECT_EQ(Posts(), (std::vector<Post>{{b, 0x9000, 1, 0}, {a, 0x8001, 1, 0}}));
  service_.SetStatus(0xFFFFFFFF);
  EXPECT_EQ(Posts().front(), (Post{b, 0x9000, 1, static_cast<LPARAM>(0xFFFFFFFF)}));
}

TEST_F(Status, OnlyTheFirstValueChangesAndIndexesOutsideOneToThreeReadZero) {
  EXPECT_EQ(service_.GetStatus(1), 0u);
  service_.SetStatus(3);
  EXPECT_EQ(service_.GetStatus(1), 3u);
  EXPECT_EQ(service_.GetStatus(2), 0u);
  EXPECT_EQ(service_.GetStatus(3), 0u);
  EXPECT_EQ(service_.GetStatus(0), 0u);
  EXPECT_EQ(service_.GetStatus(4), 0u);
  // With no client at all, nothing is posted anywhere.
  EXPECT_EQ(Posts(), std::vector<Post>{});
}

TEST_F(Status, NotifyClientsPostsItsOwnWParamAndLParam) {
  HWND a = Window();
  Client(a, 0x8001);
  service_.NotifyClients(3, 0x12345678);
  EXPECT_EQ(Posts(), (std::vector<Post>{{a, 0x8001, 3, 0x12345678}}));
  EXPECT_EQ(service_.GetStatus(1), 0u);
}

TEST_F(Status, AContextInUseWithoutAWindowOrAMessageGetsNothing) {
  HWND lone = Window(), good = Window();
  service_.Open(0, 0, 0);   // in use, nothing registered
  Client(lone, 0);          // a window, no message
  Client(nullptr, 0x8002);  // a message, no window
  Client(good, 0x8003);
  service_.SetStatus(1);
  EXPECT_EQ(Posts(), (std::vector<Post>{{good, 0x8003, 1, 1}}));
}

TEST_F(Status, AClosedClientGetsNothingMoreAndTheOthersStillDo) {
  HWND a = Window(), b = Window();
  DWORD_PTR ha = Client(a, 0x8001);
  Client(b, 0x8002);
  ASSERT_TRUE(service_.Close(ha));
  service_.SetStatus(2);
  EXPECT_EQ(Posts(), (std::vector<Post>{{b, 0x8002, 1, 2}}));
  // Its context comes back to the next client without the old window.
  EXPECT_EQ(service_.Open(0, 0, 0), ha);
  service_.SetStatus(1);
  EXPECT_EQ(Posts(), (std::vector<Post>{{b, 0x8002, 1, 1}}));
}

TEST_F(Status, AWindowThatIsGoneIsSkippedAndStaysRegistered) {
  HWND gone = Window(), b = Window();
  Client(gone, 0x8001);
  Client(b, 0x8002);
  ASSERT_TRUE(DestroyWindow(gone));
  service_.SetStatus(2);
  EXPECT_EQ(Posts(), (std::vector<Post>{{b, 0x8002, 1, 2}}));
  service_.SetStatus(3);
  EXPECT_EQ(Posts(), (std::vector<Post>{{b, 0x8002, 1, 3}}));
}

TEST_F(Status, APostFromTheRadioThreadReachesAClientServingItsOwnQueue) {
  std::vector<Post> received;
  HWND client = nullptr;
  bool quit = false;
  HANDLE t = dev_.Spawn("client", [&] {
    client = Window();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) received.push_back({m.hwnd, m.message, m.wParam, m.lParam});
    quit = true;
    return DWORD{0};
  });
  dev_.Settle();
  Client(client, 0x8001);
  HANDLE radio = dev_.Spawn("radio callback", [&] {
    service_.SetStatus(2);
    service_.SetStatus(2);
    return DWORD{0};
  });
  dev_.Settle();
  EXPECT_EQ(received, (std::vector<Post>{{client, 0x8001, 1, 2}}));
  PostThreadMessageW(GetWindowThreadProcessId(client, nullptr), WM_QUIT, 0, 0);
  WaitForSingleObject(t, INFINITE);
  EXPECT_TRUE(quit);
  CloseHandle(t);
  CloseHandle(radio);
}

TEST(ServiceInstance, GetInstanceIsTheModuleHandleOnceStored) {
  sim::Device dev;
  Service service;
  EXPECT_EQ(service.GetInstance(), nullptr);
  const HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000));
  service.SetModule(module);
  EXPECT_EQ(service.GetInstance(), module);
}

}  // namespace
}  // namespace myservice_test
