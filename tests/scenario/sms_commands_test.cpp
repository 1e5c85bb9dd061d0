// The short forms a tester writes for the service's control codes, the window
// registration of client watch, and expect clock: the bytes each hands the service,
// played against a stand-in under the service's name that keeps them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "commands.h"
#include "radio/sms_message.h"
#include "runner.h"
#include "session.h"
#include "sms_commands.h"
#include "smscodes_table.h"
#include "smsretryrecord.h"
#include "windows/window_system.h"

namespace {

using scenario::Session;

struct CaptureState {
  DWORD calls;
  DWORD code;
  BOOL had_in, had_out;
  DWORD in_len, out_len;
  BYTE in[4096];
  BOOL answer;
  DWORD error;
  BYTE out_byte;
};

scenario::SessionOptions WithStandIn() {
  scenario::SessionOptions options;
  options.service_module = CAPTURE_SERVICE_MODULE;
  options.echo = false;
  return options;
}

class ShortForms : public ::testing::Test {
 protected:
  ShortForms() : session_(out_, WithStandIn()) {}

  void Run(const std::string& line) {
    std::optional<scenario::CompiledLine> compiled = scenario::CompileLine(++number_, line, context_);
    ASSERT_TRUE(compiled) << line;
    session_.BeginLine(number_, line);
    compiled->action(session_);
  }
  void Boot() {
    Run("boot");
    HMODULE m = LoadLibraryW(TEXT("Talvorin.dll"));
    ASSERT_NE(m, nullptr);
    auto fn = reinterpret_cast<CaptureState* (*)()>(reinterpret_cast<void*>(GetProcAddressW(m, TEXT("Capture_State"))));
    ASSERT_NE(fn, nullptr);
    state_ = fn();
    FreeLibrary(m);
  }
  std::vector<uint8_t> In() const { return std::vector<uint8_t>(state_->in, state_->in + state_->in_len); }
  bool Shows(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  std::ostringstream out_;
  Session session_;
  scenario::ScriptContext context_;
  int number_ = 0;
  CaptureState* state_ = nullptr;
};

DWORD DwordAt(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}

TEST_F(ShortForms, EachHandsTheServiceItsCodeAndBuffers) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  struct Case {
    const char* line;
    DWORD code;
    bool in, out;
    std::vector<uint8_t> in_bytes;  // checked when not empty
    DWORD out_len;
  };
  const Case cases[] = {
      {"client resend c1 id=0x01020304", 0x80122198, true, false, {0x04, 0x03, 0x02, 0x01}, 0},
      {"client synctime c1", 0x801221B8, false, false, {}, 0},
      {"client status c1 1", 0x80126004, false, true, {}, 4},
      {"client status c1 2", 0x80126008, false, true, {}, 4},
      {"client status c1 3", 0x8012600C, false, true, {}, 4},
      {"client ioctl c1 IOCTL_SVC_GET_STATUS2 out=4", 0x80126008, false, true, {}, 4},
      {"client ioctl c1 IOCTL_SERVICE_QUERY_CAN_DEINIT out=4", 0x0104003C, false, true, {}, 4},
      {"client ioctl c1 IOCTL_SVC_SYNC_TIME", 0x801221B8, false, false, {}, 0},
      {"client ioctl c1 0x80122198 in=05000000", 0x80122198, true, false, {5, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const DWORD before = state_->calls;
    Run(c.line);
    EXPECT_EQ(state_->calls, before + 1) << c.line;
    EXPECT_EQ(state_->code, c.code) << c.line;
    EXPECT_EQ(state_->had_in != FALSE, c.in) << c.line;
    EXPECT_EQ(state_->had_out != FALSE, c.out) << c.line;
    EXPECT_EQ(state_->out_len, c.out_len) << c.line;
    if (!c.in_bytes.empty()) {
      EXPECT_EQ(In(), c.in_bytes) << c.line;
    }
    if (!c.in) {
      EXPECT_EQ(state_->in_len, 0u) << c.line;
    }
  }
  // The first of them opened the client's handle; the rest used it.
  EXPECT_EQ(session_.dev().trace().Find("client", "post").size(), 0u);
  EXPECT_TRUE(Shows("c1: open -> handle")) << out_.str();
  EXPECT_TRUE(Shows("c1: status 3 -> TRUE out=5D5D5D5D")) << out_.str();
}

TEST_F(ShortForms, AFailureReportIsAWholeRecordWithTheBuiltMessage) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Run("sms fail c1 id=7 class=2 cause=0x21 to=\"5551234\" text=\"Running late\"");
  ASSERT_EQ(state_->code, 0x80122194u);
  ASSERT_EQ(state_->in_len, sizeof(SmsRetryRecord));
  EXPECT_FALSE(state_->had_out);
  SmsRetryRecord record;
  std::memcpy(&record, state_->in, sizeof record);
  EXPECT_EQ(record.dwMsgId, 7u);
  EXPECT_EQ(record.dwErrorClass, kSmsClassTemporary);
  EXPECT_EQ(record.dwCauseCode, 0x21u);
  const RILMESSAGE want = sim::BuildSmsMessage({0x20002, u"5551234", u"Running late"});
  EXPECT_EQ(std::memcmp(&record.rmMessage, &want, sizeof want), 0);

  // Type and 16-bit encoding reach the message; a success report names only the id.
  Run("sms fail c1 id=8 class=3 cause=6 type=0x20008 to=\"555\" text=\"AB\" encoding=3");
  std::memcpy(&record, state_->in, sizeof record);
  const RILMESSAGE sixteen = sim::BuildSmsMessage({0x20008, u"555", u"AB", 3});
  EXPECT_EQ(std::memcmp(&record.rmMessage, &sixteen, sizeof sixteen), 0);
  EXPECT_EQ(record.dwErrorClass, kSmsClassPermanent);

  Run("sms sent c1 id=8");
  std::memcpy(&record, state_->in, sizeof record);
  EXPECT_EQ(record.dwMsgId, 8u);
  EXPECT_TRUE(IsSmsSuccessReport(record.dwErrorClass, record.dwCauseCode));
  EXPECT_EQ(sim::DecodeSmsMessage(record.rmMessage.rgbData, sizeof record.rmMessage.rgbData).type, 0x20002u);
  EXPECT_TRUE(Shows("c1: sms sent id=8 -> TRUE")) << out_.str();
}

// 8-bit text is sent in code page 1252: what it lacks goes as "?", and a note line says so;
// the type the script names is the type sent, the text is never widened on its own.
TEST_F(ShortForms, EightBitTextOutsideCodePage1252IsSentAsQuestionMarksWithANote) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Run("sms fail c1 id=7 class=2 cause=0x21 to=\"5551234\" text=\"Grüße Ω € 😀 Ω\"");
  EXPECT_TRUE(Shows("    note: an 8-bit message carries its text in code page 1252, which lacks Ω 😀: sent as 4 "
                    "\"?\" (type=0x20008 encoding=3 sends 16-bit text)\n"))
      << out_.str();
  SmsRetryRecord record;
  std::memcpy(&record, state_->in, sizeof record);
  const sim::SmsDecoded sent = sim::DecodeSmsMessage(record.rmMessage.rgbData, sizeof record.rmMessage.rgbData);
  EXPECT_EQ(sent.type, 0x20002u);
  EXPECT_EQ(sent.text, u"Grüße ? € ?? ?");

  const std::string before = out_.str();
  Run("sms fail c1 id=8 class=2 cause=0x21 to=\"5551234\" text=\"Grüße €\"");
  Run("sms fail c1 id=9 class=2 cause=0x21 type=0x20008 to=\"555\" text=\"Ω\" encoding=3");
  EXPECT_EQ(out_.str().find("note:", before.size()), std::string::npos) << out_.str();
}

TEST_F(ShortForms, TheRecordLaysOutItsFieldsLeastSignificantByteFirst) {
  const std::vector<uint8_t> bytes = scenario::SmsRetryRecordBytes(0x11223344, 2, 0x8000, {0x20001, u"1", u"x"});
  ASSERT_EQ(bytes.size(), 2768u);
  EXPECT_EQ(DwordAt(bytes, 0), 0x11223344u);
  EXPECT_EQ(bytes[0], 0x44);
  EXPECT_EQ(DwordAt(bytes, 4), 2u);
  EXPECT_EQ(DwordAt(bytes, 8), 0x8000u);
  EXPECT_EQ(sim::BuildSmsBytes({0x20001, u"1", u"x"}), std::vector<uint8_t>(bytes.begin() + 12, bytes.end()));
}

TEST_F(ShortForms, ExpectIoctlChecksWhatTheShortFormsGot) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Run("client status c1 1");
  Run("expect ioctl c1 TRUE out=5D5D5D5D");
  state_->answer = FALSE;
  state_->error = 87;
  Run("sms fail c1 id=1 class=2 cause=1");
  Run("expect ioctl c1 FALSE error=87");
  Run("expect ioctl c1 TRUE");
  EXPECT_EQ(session_.failed_lines(), std::vector<int>{6}) << out_.str();
  EXPECT_TRUE(Shows("expected ioctl c1 TRUE, saw FALSE error=87")) << out_.str();
}

TEST_F(ShortForms, WatchRegistersItsWindowOnTheHandleAndGetsThePosts) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Run("client watch c1 msg=0x8001");
  HWND c1 = FindWindowW(u"TalvorinClient", u"c1");
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(state_->code, 0x8012A000u);
  const DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(c1));
  EXPECT_EQ(In(), (std::vector<uint8_t>{static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                                        static_cast<uint8_t>(handle >> 16), static_cast<uint8_t>(handle >> 24), 0x01,
                                        0x80, 0, 0}));
  Run("expect ioctl c1 TRUE");
  Run("expect post c1 0x8001 1 0");
  Run("expect post c1 0x8001 2 0");
  Run("expect post c1 0x8001 3 0");
  Run("expect no post c1");
  // Again with another number: the same window, registered anew.
  Run("client watch c1 msg=0x9000");
  EXPECT_EQ(FindWindowW(u"TalvorinClient", u"c1"), c1);
  EXPECT_EQ(DwordAt(In(), 4), 0x9000u);
  Run("expect post c1 0x9000 1 0");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
  // One handle: the watch opened it, the second watch used it.
  EXPECT_EQ(out_.str().find("open ->"), out_.str().rfind("open ->")) << out_.str();
}

TEST_F(ShortForms, AClosedHandleIsUsedAsItIsNotOpenedAgain) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Run("client open c1");
  Run("client close c1");
  const DWORD before = state_->calls;
  Run("client status c1 1");
  EXPECT_EQ(state_->calls, before);  // the host refuses a closed handle before the service sees it
  Run("expect ioctl c1 FALSE");
  EXPECT_EQ(session_.failed(), 0u) << out_.str();
}

TEST_F(ShortForms, ExpectClockAtTheMinuteTheSecondAndInUtc) {
  Run("clock 2026-12-22 09:00:00");
  session_.device_options().tz_offset_minutes = -480;  // local is UTC less 8 hours
  ASSERT_NO_FATAL_FAILURE(Boot());
  Run("advance 65s");
  Run("expect clock 2026-12-22 09:01");     // 09:01:05: the minute holds
  Run("expect clock 2026-12-22 09:01:05");  // to the second
  Run("expect clock 2026-12-22 09:01:04");
  Run("expect clock 2026-12-22 09:02");
  Run("expect clock 2026-12-22 17:01:05 utc");
  Run("expect clock 2026-12-22 17:01 utc");
  Run("expect clock 2026-12-22 09:01 utc");
  EXPECT_EQ(session_.failed_lines(), (std::vector<int>{6, 7, 10})) << out_.str();
  EXPECT_TRUE(Shows("expected local time 2026-12-22 09:01:04, saw 2026-12-22 09:01:05")) << out_.str();
  EXPECT_TRUE(Shows("expected UTC time 2026-12-22 09:01, saw 2026-12-22 17:01:05")) << out_.str();
}

// help sms fail names every class and cause code by its text, from the service's table,
// and says which classes raise a notice.
TEST(ShortFormLines, HelpListsTheClassesAndCauseCodesByName) {
  const std::string help = scenario::CommandHelp({"sms", "fail"});
  auto has = [&](const std::string& part) { return help.find(part) != std::string::npos; };
  EXPECT_TRUE(has("a notice is raised for classes 2 and 3 only")) << help;
  EXPECT_TRUE(has("class=0 (\"None\"): with cause 0x8000 (OK) a success report")) << help;
  EXPECT_TRUE(has("retry question")) << help;
  EXPECT_TRUE(has("\"Unable to send message.\"")) << help;
  EXPECT_TRUE(has("causes 0x8005 and 0x8007 ask whether to send it when digital")) << help;
  EXPECT_TRUE(has("\"Delivery Failed.\"")) << help;
  // Help wraps its lines: compare with the breaks read as spaces.
  std::string flat;
  for (char c : help) {
    if (c == '\n') c = ' ';
    if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
    flat += c;
  }
#define SMSHELPTEST_CLASS(code, id, text, meaning) \
  EXPECT_NE(flat.find("class=" #code " (\"" text "\")"), std::string::npos) << #code;
#define SMSHELPTEST_CAUSE(code, id, text) EXPECT_NE(flat.find(#code " \"" text "\""), std::string::npos) << #code;
  TALVORIN_SMS_ERROR_CLASSES(SMSHELPTEST_CLASS)
  TALVORIN_SMS_CAUSE_CODES(SMSHELPTEST_CAUSE)
#undef SMSHELPTEST_CLASS
#undef SMSHELPTEST_CAUSE
}

TEST(ShortFormLines, AreCheckedBeforeTheDeviceIsUsed) {
  const std::pair<const char*, const char*> cases[] = {
      {"sms fail c1 id=1 class=2", "too few words"},
      {"sms fail c1 id=1 class=2 text=\"x\"", "cause= is required"},
      {"sms fail c1 class=2 cause=1 type=0x20001", "id= is required"},
      {"sms fail c1 id=x class=2 cause=1", "id= takes a 32-bit number"},
      {"sms fail c1 id=1 class=0x100000000 cause=1", "class= takes a 32-bit number"},
      {"sms fail c1 id=1 class=2 cause=1 to=5551234", "to= takes text in double quotes"},
      {"sms fail c1 id=1 class=2 cause=1 type=\"5\"", "type= takes a 32-bit number"},
      {"sms fail c1 id=1 class=2 cause=1 id=2", "id= given twice"},
      {"sms fail c1 id=1 class=2 cause=1 body=\"x\"", "options: id=, class=, cause=, type=, to=, text=, encoding="},
      {"sms fail c1 id=1 class=2 cause=1 encoding=3", "encoding= is kept by type 0x20008 only"},
      {"sms fail c1 id=1 class=2 cause=1 type=0x7 text=\"x\"", "carries neither recipient nor text"},
      {"sms fail c1 id=1 class=2 cause=1 type=0x20004 to=\"5\"", "type 0x20004 carries no recipient"},
      {"sms sent c1", "too few words"},
      {"sms sent c1 class=0", "options: id="},
      {"sms sent c1 id=1 cause=0", "unexpected \"cause=0\""},
      {"client resend c1", "too few words"},
      {"client resend c1 5", "options: id="},
      {"client synctime c1 now", "unexpected \"now\""},
      {"client status c1 0", "1, 2 or 3"},
      {"client status c1 4", "the status value (1, 2 or 3)"},
      {"client status c1", "too few words"},
      {"client open c1\nclient ioctl c1 IOCTL_SVC_GET_STATUS4", "one of IOCTL_SVC_SMS_STORE, IOCTL_SVC_SMS_RESEND"},
      {"client open c1\nclient ioctl c1 \"IOCTL_SVC_GET_STATUS1\"", "the control code is a 32-bit number"},
      {"expect clock 2026-12-22", "too few words"},
      {"expect clock 2026-02-30 09:00", "a real date and time"},
      {"expect clock 2026-12-22 9:00", "a real date and time"},
      {"expect clock 2026-12-22 09:00 local", "nothing or utc"},
      {"expect ioctl c9 TRUE", "no client c9 was opened before this line"},
  };
  for (const auto& [lines, why] : cases) {
    scenario::Script script;
    std::ostringstream err;
    EXPECT_FALSE(scenario::CheckScript("t.scn", std::string(lines) + "\n", ".", &script, err)) << lines;
    EXPECT_NE(err.str().find(why), std::string::npos) << lines << ": " << err.str();
  }
  // What does not fit the radio message is refused, not cut.
  const std::pair<std::string, const char*> too_long[] = {
      {"to=\"" + std::string(262, '5') + "\"", "the recipient has room for 261 characters"},
      {"text=\"" + std::string(1669, 'x') + "\"", "the text has room for 1668 characters"},
      {"type=0x20008 encoding=3 text=\"" + std::string(259, 'x') + "\"", "the text has room for 258 characters"},
  };
  for (const auto& [option, why] : too_long) {
    scenario::Script script;
    std::ostringstream err;
    EXPECT_FALSE(
        scenario::CheckScript("t.scn", "sms fail c1 id=1 class=2 cause=1 " + option + "\n", ".", &script, err));
    EXPECT_NE(err.str().find(why), std::string::npos) << err.str().substr(0, 200);
  }
  // The short forms bring their client in: expect ioctl may follow any of them.
  const char* good[] = {
      "sms fail c1 id=1 class=2 cause=0x21\nexpect ioctl c1 FALSE",
      "sms fail c1 id=1 class=2 cause=1 type=0x20001 to=\"555\" text=\"Hi\"\nexpect ioctl c1 TRUE",
      "sms sent c2 id=4294967295\nexpect ioctl c2 TRUE",
      "client resend c3 id=1\nexpect ioctl c3 TRUE error=0",
      "client synctime c4\nexpect ioctl c4 FALSE",
      "client status c5 3\nexpect ioctl c5 TRUE out=00000000",
      "client open c6\nclient ioctl c6 IOCTL_SVC_SET_NOTIFY_WINDOW in=0100000001800000",
      "client open c6\nclient ioctl c6 0x80126004 out=4",
      "expect clock 2026-12-22 09:00\nexpect clock 2026-12-22 09:00:59 utc",
  };
  for (const char* lines : good) {
    scenario::Script script;
    std::ostringstream err;
    EXPECT_TRUE(scenario::CheckScript("t.scn", std::string(lines) + "\n", ".", &script, err)) << lines << err.str();
  }
}

}  // namespace
