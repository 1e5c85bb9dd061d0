// What a tester asks of the service in one line: the SMS program's failure and success
// reports, a resend, a time sync, a status read (each a control call of a client program,
// checked with expect ioctl), and the device's clock.
#include "sms_commands.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "clients.h"
#include "commands.h"
#include "kernel/timeconv.h"
#include "radio/sms_message.h"
#include "session.h"
#include "smscodes_table.h"
#include "text/codepage.h"
#include "util/utf.h"

namespace scenario {

namespace {

// Compiles the commands that make a client program send the service its SMS, time and status
// control calls, and one that checks the device's clock. Arguments go through a local option
// parser that remembers whether a value was quoted. For the SMS reports a byte record is then
// built at compile time, and the closure only passes it to ClientIoctl for the named client. The
// calls are given a label by which they can be told apart, and their outcome is not judged here.
// The clock check instead reads the device's time when it runs.
constexpr DWORD kSuccessClass = 0;
// Goes with class 0: a message that went out is reported through the same record and control code
// as a failed one, and only these two fields tell them apart.
constexpr DWORD kSuccessCause = 0x8000;
// Used by sms fail when type= is left out, and always by sms sent.
constexpr DWORD kDefaultType = 0x20002;

// Writes the low byte first whatever the host's byte order: 0x20002 becomes 02 00 02 00. It does
// not grow the vector, so at + 4 must not exceed its size.
void PutDword(std::vector<uint8_t>& bytes, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// key=value and key="text" words from i on, each key once, only the allowed ones; which
// keys take quoted text is the caller's to check.
struct Option {
  // The quoted flag lets the caller refuse id="5" for a number and to=555 for a text.
  std::string value;
  bool quoted = false;
};

// Goes through the words from i on and fails on the first that is unknown or repeated. The result
// holds only what was written, so callers can tell an absent option from an empty one.
std::map<std::string, Option> Options(const Args& args, size_t i, std::initializer_list<const char*> allowed) {
  std::map<std::string, Option> options;
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a) + "=";
  for (; i < args.size(); ++i) {
    const Token& t = args[i];
    std::string key;
    Option o;
    // A quoted value arrives as a keyed token. With ~ in place of = neither branch applies, the
    // key stays empty and the word is refused below.
    if (t.keyed() && t.op == '=') {
      key = t.key;
      o = {t.text, true};
    } else if (!t.quoted && !t.keyed() && t.text.find('=') != std::string::npos) {
      // Splits at the first '=', so any later one stays in the value.
      key = t.text.substr(0, t.text.find('='));
      o = {t.text.substr(t.text.find('=') + 1), false};
    }
    bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; });
    if (!known)
      args.Fail("unexpected " + WrittenWord(t) + " at column " + std::to_string(t.column) + " (options: " + list + ")");
    // emplace leaves the first value in place and reports false for a repeat.
    if (!options.emplace(key, o).second) args.Fail(key + "= given twice");
  }
  return options;
}

// The fallback matters only for an option that is not required; a missing required one ends in
// Fail.
DWORD NumberOption(const Args& args, std::map<std::string, Option>& options, const char* key, bool required,
                   DWORD fallback) {
  auto it = options.find(key);
  if (it == options.end()) {
    if (required) args.Fail(std::string(key) + "= is required");
    return fallback;
  }
  uint64_t v = 0;
  if (it->second.quoted || !ParseNumber(it->second.value, 0xFFFFFFFFu, &v))
    args.Fail(std::string(key) + "= takes a 32-bit number (decimal or 0x hex), saw " + ScriptQuoted(it->second.value));
  return static_cast<DWORD>(v);
}

// Absent and empty both come back as an empty string, so a caller that must tell them apart asks
// options.count.
std::u16string TextOption(const Args& args, std::map<std::string, Option>& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end()) return std::u16string();
  if (!it->second.quoted) args.Fail(std::string(key) + "= takes text in double quotes: " + key + "=\"...\"");
  return sim::FromUtf8(it->second.value);
}

}  // namespace

std::string Cp1252Note(const sim::SmsMessageSpec& message) {
  if (!sim::SmsLayoutOf(message.type) || message.text_bytes) return "";
  if (message.type == 0x20008 && message.encoding == sim::kSmsEncoding16Bit) return "";
  const size_t room = sim::SmsTextRoom(message.type, message.encoding);
  std::vector<std::u16string> lacking;
  size_t replaced = 0;
  const std::u16string& text = message.text;
  for (size_t i = 0; i < text.size() && i < room; ++i) {
    unsigned char byte = 0;
    if (sim::text::WideToCp1252(text[i], &byte)) continue;
    // A character beyond the 16-bit range is two units, each sent as "?".
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] < 0xE000;
    std::u16string c = text.substr(i, pair ? 2 : 1);
    replaced += pair && i + 1 < room ? 2 : 1;
    if (pair) ++i;
    if (std::find(lacking.begin(), lacking.end(), c) == lacking.end()) lacking.push_back(c);
  }
  if (lacking.empty()) return "";
  std::string names;
  for (size_t i = 0; i < lacking.size() && i < 8; ++i) names += (i ? " " : "") + sim::ToUtf8(lacking[i]);
  if (lacking.size() > 8) names += " ...";
  return "note: an 8-bit message carries its text in code page 1252, which lacks " + names + ": sent as " +
         std::to_string(replaced) + " \"?\" (type=0x20008 encoding=3 sends 16-bit text)";
}

// Lays out the id at 0, the class at 4, the cause at 8 and the radio message from 12, matching
// what both SMS reports send.
std::vector<uint8_t> SmsRetryRecordBytes(DWORD id, DWORD error_class, DWORD cause, const sim::SmsMessageSpec& message) {
  // The vector starts zeroed, so whatever the message does not fill stays 0.
  std::vector<uint8_t> record(kSmsRetryRecordSize);
  PutDword(record, 0, id);
  PutDword(record, 4, error_class);
  PutDword(record, 8, cause);
  const std::vector<uint8_t> radio = sim::BuildSmsBytes(message);
  // std::copy does not check for room: the message's bytes must fit in kSmsRetryRecordSize less
  // the 12 bytes before them.
  std::copy(radio.begin(), radio.end(), record.begin() + 12);
  return record;
}

namespace {

// sms fail NAME id=N class=C cause=X [type=T] [to="NUMBER"] [text="T"] [encoding=E]
Action CompileSmsFail(const Args& args, ScriptContext& context) {
  args.Count(4, 8);
  std::string name = UseClient(args, context);
  auto options = Options(args, 1, {"id", "class", "cause", "type", "to", "text", "encoding"});
  const DWORD id = NumberOption(args, options, "id", true, 0);
  const DWORD error_class = NumberOption(args, options, "class", true, 0);
  const DWORD cause = NumberOption(args, options, "cause", true, 0);
  sim::SmsMessageSpec spec;
  spec.type = NumberOption(args, options, "type", false, kDefaultType);
  spec.to = TextOption(args, options, "to");
  spec.text = TextOption(args, options, "text");
  spec.encoding = NumberOption(args, options, "encoding", false, 0);
  const std::optional<sim::SmsLayout> layout = sim::SmsLayoutOf(spec.type);
  if (!layout && (options.count("to") || options.count("text")))
    args.Fail("a message of type " + Hex(spec.type) + " carries neither recipient nor text");
  if (layout && !layout->has_recipient && options.count("to"))
    args.Fail("a message of type " + Hex(spec.type) + " carries no recipient");
  if (options.count("encoding") && spec.type != 0x20008) args.Fail("encoding= is kept by type 0x20008 only");
  if (layout && spec.to.size() + 1 > sim::SmsRecipientRoom(spec.type))
    args.Fail("the recipient has room for " + std::to_string(sim::SmsRecipientRoom(spec.type) - 1) + " characters");
  if (layout && spec.text.size() > sim::SmsTextRoom(spec.type, spec.encoding))
    args.Fail("the text has room for " + std::to_string(sim::SmsTextRoom(spec.type, spec.encoding)) + " characters");
  std::vector<uint8_t> record = SmsRetryRecordBytes(id, error_class, cause, spec);
  const std::string label =
      "sms fail id=" + std::to_string(id) + " class=" + std::to_string(error_class) + " cause=" + Hex(cause);
  const std::string note = Cp1252Note(spec);
  return [name, record, label, note](Session& s) {
    if (!note.empty()) s.Say(note);
    ClientIoctl(s, name, kIoctlSmsStore, &record, std::nullopt, label);
  };
}

// sms sent NAME id=N
Action CompileSmsSent(const Args& args, ScriptContext& context) {
  args.Count(2, 2);
  std::string name = UseClient(args, context);
  auto options = Options(args, 1, {"id"});
  const DWORD id = NumberOption(args, options, "id", true, 0);
  sim::SmsMessageSpec spec;
  spec.type = kDefaultType;
  std::vector<uint8_t> record = SmsRetryRecordBytes(id, kSuccessClass, kSuccessCause, spec);
  const std::string label = "sms sent id=" + std::to_string(id);
  return [name, record, label](Session& s) { ClientIoctl(s, name, kIoctlSmsStore, &record, std::nullopt, label); };
}

// client resend NAME id=N
Action CompileClientResend(const Args& args, ScriptContext& context) {
  args.Count(2, 2);
  std::string name = UseClient(args, context);
  auto options = Options(args, 1, {"id"});
  const DWORD id = NumberOption(args, options, "id", true, 0);
  // The input is just the id, as four bytes with the low one first.
  std::vector<uint8_t> in(4);
  PutDword(in, 0, id);
  const std::string label = "resend id=" + std::to_string(id);
  return [name, in, label](Session& s) { ClientIoctl(s, name, kIoctlSmsResend, &in, std::nullopt, label); };
}

// client synctime NAME
Action CompileClientSyncTime(const Args& args, ScriptContext& context) {
  args.Count(1, 1);
  std::string name = UseClient(args, context);
  // Sends neither input nor output buffer; the control code says it all.
  return [name](Session& s) { ClientIoctl(s, name, kIoctlSyncTime, nullptr, std::nullopt, "synctime"); };
}

// client status NAME 1|2|3
Action CompileClientStatus(const Args& args, ScriptContext& context) {
  args.Count(2, 2);
  std::string name = UseClient(args, context);
  const uint64_t which = args.Number(1, 3, "the status value (1, 2 or 3)");
  if (which == 0) args.Fail("the status value is 1, 2 or 3, saw 0");
  // The function number in a Windows control code starts at bit 2, so neighbouring codes differ by
  // 4: value 3 gives the first code plus 8.
  const DWORD code = kIoctlGetStatus1 + static_cast<DWORD>(which - 1) * 4;
  const std::string label = "status " + std::to_string(which);
  // Unlike the other calls here, this one passes an output size, the four bytes the status value
  // needs.
  return [name, code, label](Session& s) { ClientIoctl(s, name, code, nullptr, size_t{4}, label); };
}

// expect clock YYYY-MM-DD hh:mm[:ss] [utc]
Action CompileExpectClock(const Args& args, ScriptContext&) {
  args.Count(2, 3);
  SYSTEMTIME want = {};
  const std::string& date = args.Word(0, "the date");
  const std::string& time = args.Word(1, "the time");
  if (args[0].quoted || args[1].quoted || !ParseDateTime(date, time, &want))
    args.Fail("the time is a real date and time, YYYY-MM-DD hh:mm[:ss], saw " + date + " " + time);
  const bool seconds = time.size() == 8;
  bool utc = false;
  if (args.size() == 3) {
    if (!args.Is(2, "utc")) args.Fail("after the time comes nothing or utc, saw " + ScriptQuoted(args[2].text));
    utc = true;
  }
  const std::string expected = std::string(utc ? "UTC" : "local") + " time " + date + " " + time;
  return [want, seconds, utc, expected](Session& s) {
    sim::Device& dev = s.dev();
    SYSTEMTIME now = {};
    if (!sim::TicksToSystemTime(utc ? dev.UtcNow() : dev.LocalNow(), &now))
      throw CommandError("the device's clock is out of range");
    const bool held = now.wYear == want.wYear && now.wMonth == want.wMonth && now.wDay == want.wDay &&
                      now.wHour == want.wHour && now.wMinute == want.wMinute &&
                      (!seconds || now.wSecond == want.wSecond);
    char saw[48];
    std::snprintf(saw, sizeof saw, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    s.Expect(held, expected, saw);
  };
}

// The error classes and cause codes as help lists them, from the table the service's own
// tables are made of.
#define TALVORIN_CLASS_HELP(code, id, text, meaning) "  class=" #code " (\"" text "\"): " meaning "\n"
#define TALVORIN_CAUSE_HELP(code, id, text) " " #code " \"" text "\","

const CommandRows kSmsRows({
    {"sms fail", "sms fail NAME id=N class=C cause=X [type=T] [to=\"NUMBER\"] [text=\"T\"] [encoding=E]",
     "the SMS program reports a failed message: a 2768-byte SmsRetryRecord (the radio message of type T, default "
     "0x20002) with IOCTL_SVC_SMS_STORE on the client's handle",
     false, &CompileSmsFail, "SMS",
     "NAME: the client program: letters, digits, _ - . (at most 32); opened first if the script has not opened it\n"
     "id=N: the message identifier\n"
     "class=C: the error class; a notice is raised for classes 2 and 3 only. Each with the text the notices show "
     "and what the service does:\n" TALVORIN_SMS_ERROR_CLASSES(TALVORIN_CLASS_HELP)
     "cause=X: the cause code; those with a text, the text the notices show:" TALVORIN_SMS_CAUSE_CODES(
         TALVORIN_CAUSE_HELP) " any other shows as its hex (0x14)\n"
     "type=T: the radio message's type (default 0x20002)\n"
     "to=\"NUMBER\": its recipient (for the types that carry one)\n"
     "text=\"T\": its text; 8-bit (every type but 0x20008 with encoding=3) in code page 1252, a character it "
     "lacks sent as \"?\" with a note line saying so\n"
     "encoding=E: type 0x20008 only: 3 for 16-bit text",
     "sms fail c1 id=11 class=2 cause=0x8001 to=\"5551234\" text=\"Running late, see you at noon\""},
    {"sms sent", "sms sent NAME id=N",
     "the SMS program reports that message N went out (class 0, cause 0x8000) with IOCTL_SVC_SMS_STORE", false,
     &CompileSmsSent, "SMS",
     "NAME: the client program: letters, digits, _ - . (at most 32); opened first if the script has not opened it\n"
     "id=N: the message identifier",
     "sms sent c1 id=11"},
    {"client resend", "client resend NAME id=N", "IOCTL_SVC_SMS_RESEND for message N on the client's handle", false,
     &CompileClientResend, "SMS",
     "NAME: the client program: letters, digits, _ - . (at most 32); opened first if the script has not opened it\n"
     "id=N: the message identifier",
     "client resend c1 id=11"},
    {"client synctime", "client synctime NAME", "IOCTL_SVC_SYNC_TIME on the client's handle", false,
     &CompileClientSyncTime, "clients",
     "NAME: the client program: letters, digits, _ - . (at most 32); opened first if the script has not opened it",
     "client synctime c1"},
    {"client status", "client status NAME 1|2|3",
     "IOCTL_SVC_GET_STATUS1, 2 or 3 on the client's handle with a 4-byte output buffer", false, &CompileClientStatus,
     "clients",
     "NAME: the client program: letters, digits, _ - . (at most 32); opened first if the script has not opened it\n"
     "1, 2, 3: IOCTL_SVC_GET_STATUS1, 2 or 3",
     "client status c1 1"},
    {"expect clock", "expect clock YYYY-MM-DD hh:mm[:ss] [utc]",
     "the device's local (or UTC) time, to the minute or, with seconds, to the second", false, &CompileExpectClock,
     "checks",
     "YYYY-MM-DD hh:mm: the time to the minute\n"
     "YYYY-MM-DD hh:mm:ss: to the second\n"
     "utc: the UTC time (without it: the local time)",
     "expect clock 2026-12-22 09:00"},
});

}  // namespace

}  // namespace scenario
