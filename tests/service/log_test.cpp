// HAL_CLog on a device's files: the bytes of the file, line by line.
#include <shellapi.h>

#include <string>
#include <vector>

#include "hal_log.h"
#include "service_fixture.h"

namespace log_test {
namespace {

using svctest::kBom;
using svctest::Utf16Bytes;

const char16_t kPath[] = u"\\test.log";

class Log : public svctest::DeviceTest {
 protected:
  Log() : DeviceTest(svctest::At(9, 5, 3)) {}

  // A log started afresh on kPath, as the service starts it.
  HAL_CLog& Started() {
    EXPECT_TRUE(log_.SetFile(kPath, TRUE));
    return log_;
  }
  std::string Bytes() { return FileBytes(kPath).value_or("<absent>"); }

  HAL_CLog log_;
};

TEST_F(Log, StartsOnTheDefaultPathAndEnabled) {
  EXPECT_EQ(std::u16string(log_.GetPath()), u"\\HAL_DBGLOG.log");
  EXPECT_TRUE(log_.IsEnabled());
}

TEST_F(Log, ALineIsTheLocalTimeASpaceTheMessageAndCrLfAfterTheByteOrderMark) {
  Started().Printf(u"i=%d", 7);
  EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"09:05:03 i=7\r\n"));
  dev_.Advance(3600 * 1000 + 2000);
  log_.Printf(u"%s=%ld.", u"next", 8);
  EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"09:05:03 i=7\r\n10:05:05 next=8.\r\n"));
}

TEST_F(Log, HoursAreTwoDigitsFromMidnight) {
  dev_.Advance((24 - 9) * 3600 * 1000 - (5 * 60 + 3) * 1000);  // 00:00:00 the next day
  Started().Printf(u"midnight");
  EXPECT_EQ(LogLines(kPath), std::vector<std::string>{"00:00:00 midnight"});
}

TEST_F(Log, AMessageKeepsAtMost508Characters) {
  struct Case {
    size_t length;
    size_t kept;
  } cases[] = {{507, 507}, {508, 508}, {509, 508}, {1023, 508}, {2000, 508}};
  for (const Case& c : cases) {
    ASSERT_TRUE(log_.SetFile(kPath, TRUE));
    const std::u16string message(c.length, u'x');
    log_.Printf(u"%s", message.c_str());
    EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"09:05:03 " + std::u16string(c.kept, u'x') + u"\r\n")) << c.length;
  }
}

TEST_F(Log, PrintfAFormatsNarrowTextAndKeepsAtMost508Characters) {
  struct Case {
    std::string expected;
    void (*run)(HAL_CLog&);
  };
  static const std::string kLong(700, 'y');
  const Case cases[] = {
      {"i=7 x=0x1f", [](HAL_CLog& l) { l.PrintfA("i=%d x=0x%x", 7, 31); }},
      {"narrow \"abc\"", [](HAL_CLog& l) { l.PrintfA("narrow \"%s\"", "abc"); }},
      {"wide \"abc\"", [](HAL_CLog& l) { l.PrintfA("wide \"%S\"", u"abc"); }},
      {"sized ab/cd", [](HAL_CLog& l) { l.PrintfA("sized %hs/%ls", "ab", u"cd"); }},
      {"chars a,b", [](HAL_CLog& l) { l.PrintfA("chars %c,%C", 'a', u'b'); }},
      {"[  ab] 100%", [](HAL_CLog& l) { l.PrintfA("[%4.2s] 100%%", "abcd"); }},
      // Code page 1252 both ways: the euro sign's byte, and a character it cannot hold.
      {"\xE2\x82\xAC ?", [](HAL_CLog& l) { l.PrintfA("\x80 %S", u"\u0416"); }},
      {std::string(508, 'y'), [](HAL_CLog& l) { l.PrintfA("%s", kLong.c_str()); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(log_.SetFile(kPath, TRUE));
    c.run(log_);
    EXPECT_EQ(LogLines(kPath), std::vector<std::string>{"09:05:03 " + c.expected});
  }
}

TEST_F(Log, DumpHexWritesRowsOfEightWithoutATimePrefix) {
  struct Case {
    std::vector<BYTE> data;
    std::u16string text;
  } cases[] = {
      {{0x01, 0x02, 0x0A}, u"  01,02,0A,\r\n"},
      {{0, 1, 2, 3, 4, 5, 6, 7}, u"  00,01,02,03,04,05,06,07,\r\n"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, u"  00,01,02,03,04,05,06,07,\r\n  08,\r\n"},
      {{0xFF, 0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0},
       u"  FF,AB,CD,EF,10,20,30,40,\r\n  50,60,70,80,90,A0,B0,C0,\r\n"},
      {{}, u"  { NULL }\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(log_.SetFile(kPath, TRUE));
    log_.DumpHex(c.data.empty() ? nullptr : c.data.data(), static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(Bytes(), kBom + Utf16Bytes(c.text)) << sim::ToUtf8(c.text);
  }
  // Data but no length, or a length but no data: nothing to show either way.
  const BYTE three[3] = {1, 2, 3};
  ASSERT_TRUE(log_.SetFile(kPath, TRUE));
  log_.DumpHex(three, 0);
  log_.DumpHex(nullptr, 3);
  EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"  { NULL }\r\n  { NULL }\r\n"));
}

TEST_F(Log, ADumpTooLargeForItsBufferSaysSoInsteadOfTheRows) {
  // (len + 2) * 8 bytes passes the 32 MB a process can have.
  const std::vector<BYTE> data(size_t{4} << 20, 0x5A);
  Started().DumpHex(data.data(), static_cast<DWORD>(data.size()));
  EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"## DumpHex(), LocalAlloc() Fail.\r\n"));
}

TEST_F(Log, SetFileWithDeleteLeavesExactlyTheByteOrderMark) {
  PutFile(kPath, kBom + Utf16Bytes(u"old line\r\n"));
  ASSERT_TRUE(log_.SetFile(kPath, TRUE));
  EXPECT_EQ(Bytes(), kBom);
}

TEST_F(Log, SetFileWithoutDeleteKeepsWhatIsThereAndMarksOnlyAnEmptyFile) {
  PutFile(kPath, "kept");
  ASSERT_TRUE(log_.SetFile(kPath, FALSE));
  EXPECT_EQ(Bytes(), "kept");
  PutFile(kPath, "");
  ASSERT_TRUE(log_.SetFile(kPath, FALSE));
  EXPECT_EQ(Bytes(), kBom);
  // No path given: the stored one is used.
  ASSERT_TRUE(DeleteFileW(kPath));
  ASSERT_TRUE(log_.SetFile(nullptr, FALSE));
  EXPECT_EQ(Bytes(), kBom);
}

TEST_F(Log, SetFileStartsTheFileEvenWithLoggingOff) {
  log_.SetEnabled(FALSE);
  ASSERT_TRUE(log_.SetFile(kPath, TRUE));
  EXPECT_EQ(Bytes(), kBom);
}

TEST_F(Log, AFileDeletedWhileLoggingIsStartedAgainByTheNextLine) {
  Started().Printf(u"one");
  ASSERT_TRUE(DeleteFileW(kPath));
  log_.Printf(u"two");
  EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"09:05:03 two\r\n"));
}

TEST_F(Log, WithLoggingOffNothingButSetFileTouchesTheFile) {
  log_.SetEnabled(FALSE);
  const BYTE data[3] = {1, 2, 3};
  log_.Printf(u"line");
  log_.PrintfA("line");
  log_.WriteText(u"text", TRUE);
  log_.DumpHex(data, 3);
  log_.DumpHex(nullptr, 0);
  log_.ShowFile();
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));
  EXPECT_EQ(dev_.trace().Count("files"), 0u);
  EXPECT_EQ(dev_.trace().Count("shell"), 0u);

  // An existing file is left as it is.
  ASSERT_TRUE(log_.SetFile(kPath, TRUE));
  log_.Printf(u"line");
  log_.DumpHex(data, 3);
  EXPECT_EQ(Bytes(), kBom);
}

TEST_F(Log, WriteTextAppendsTheTextAndCrLfOnlyWhenAsked) {
  Started().WriteText(u"ab", FALSE);
  log_.WriteText(u"", TRUE);
  log_.WriteText(u"cd", TRUE);
  log_.WriteText(nullptr, TRUE);
  EXPECT_EQ(Bytes(), kBom + Utf16Bytes(u"ab\r\ncd\r\n"));
}

TEST_F(Log, AnEmptyPathWritesNothingAnywhere) {
  ASSERT_TRUE(log_.SetFile(u"", TRUE));
  EXPECT_EQ(std::u16string(log_.GetPath()), u"");
  log_.Printf(u"line");
  log_.DumpHex(nullptr, 0);
  log_.ShowFile();
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));
  EXPECT_EQ(dev_.trace().Count("shell"), 0u);
}

// A path of exactly n characters, in folders so that no one name passes the host's limit.
std::u16string PathOfLength(size_t n) {
  std::u16string path;
  while (path.size() + 51 < n) path += u"\\" + std::u16string(50, u'd');
  path += u"\\" + std::u16string(n - path.size() - 1, u'f');
  return path;
}

TEST_F(Log, APathOf259CharactersIsTakenAndOneLongerIsRefusedRatherThanCut) {
  const std::u16string longest = PathOfLength(259);
  ASSERT_EQ(longest.size(), 259u);
  for (size_t end = 0; (end = longest.find(u'\\', end + 1)) != std::u16string::npos;)
    ASSERT_TRUE(CreateDirectoryW(longest.substr(0, end).c_str(), nullptr));
  ASSERT_TRUE(log_.SetFile(longest.c_str(), TRUE));
  log_.Printf(u"kept");
  EXPECT_EQ(LogLines(longest.c_str()), std::vector<std::string>{"09:05:03 kept"});

  // Its first 259 characters name the file above: cutting it would write there.
  ASSERT_TRUE(DeleteFileW(longest.c_str()));
  const std::u16string too_long = longest + u"g";
  EXPECT_FALSE(log_.SetFile(too_long.c_str(), TRUE));
  EXPECT_EQ(std::u16string(log_.GetPath()), u"");
  log_.Printf(u"dropped");
  log_.DumpHex(nullptr, 0);
  log_.ShowFile();
  EXPECT_FALSE(Exists(longest.c_str()));
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));
  EXPECT_EQ(dev_.trace().Count("shell"), 0u);
}

TEST_F(Log, AReaderThatSharesWritingDoesNotStopALineButAHolderThatDeniesItDropsIt) {
  Started().Printf(u"one");
  HANDLE reader = CreateFileW(kPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  log_.Printf(u"two");
  CloseHandle(reader);

  HANDLE holder =
      CreateFileW(kPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  log_.Printf(u"dropped");
  CloseHandle(holder);
  log_.Printf(u"three");
  EXPECT_EQ(LogLines(kPath), (std::vector<std::string>{"09:05:03 one", "09:05:03 two", "09:05:03 three"}));
}

// What a derived log receives through the virtual table.
class CapturingLog : public HAL_CLog {
 public:
  void WriteText(LPCWSTR pszText, BOOL bNewLine) override {
    texts.push_back(sim::ToUtf8(pszText) + (bNewLine ? "|newline" : ""));
  }
  std::vector<std::string> texts;
};

TEST_F(Log, EveryWritingOperationGoesThroughWriteText) {
  CapturingLog log;
  const BYTE data[2] = {0xAB, 0xCD};
  log.Printf(u"w=%d", 1);
  log.PrintfA("a=%d", 2);
  log.DumpHex(data, 2);
  log.DumpHex(nullptr, 0);
  EXPECT_EQ(log.texts,
            (std::vector<std::string>{"09:05:03 w=1\r\n", "09:05:03 a=2\r\n", "  AB,CD,\r\n", "  { NULL }\r\n"}));
  EXPECT_FALSE(Exists(u"\\HAL_DBGLOG.log"));
}

TEST_F(Log, ShowFileAsksTheShellToOpenTheLogShownNormally) {
  Started().ShowFile();
  const auto events = dev_.trace().Find("shell", "execute");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(*events[0]->Field("verb"), "open");
  EXPECT_EQ(*events[0]->Field("file"), "\\test.log");
  EXPECT_EQ(*events[0]->Field("parameters"), "");
  EXPECT_EQ(*events[0]->Field("directory"), "");
  EXPECT_EQ(*events[0]->Field("show"), std::to_string(SW_SHOWNORMAL));
}

}  // namespace
}  // namespace log_test
