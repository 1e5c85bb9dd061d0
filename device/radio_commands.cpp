// The handset's radio: what it answers, how fast, what it refuses, the notifications it
// sends, and a stand-in program that registers with it and makes requests, so that a
// script can watch the radio's side of a conversation before any service talks to it.
#include <ril.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "commands.h"
#include "radio/radio.h"
#include "radio/sms_message.h"
#include "secret.h"
#include "session.h"
#include "sms_commands.h"
#include "util/code_text.h"
#include "util/utf.h"

namespace scenario {

namespace {

// CompileListen enters this name in context.names["radio"], and CompileAsk looks it up there to
// require an earlier "radio listen".
constexpr char kListener[] = "listener";  // the stand-in program's name, for the script's check
// The ull suffix makes the product 64 bits wide, matching the durations it is compared with:
// 86,400,000 ms.
constexpr uint64_t kMaxLatencyMs = 24ull * 60 * 60 * 1000;
constexpr size_t kShownBytes = 32;  // of a payload in the stand-in program's lines

// Turns argument i into a request kind, or fails with the list of names. Callers that set or wait
// for a later result pass answered_later as true (reply, latency, ask); refuse and the request
// count pass false and take the two immediate kinds as well.
sim::RadioRequest Kind(const Args& args, size_t i, bool answered_later) {
  const std::string& name = args.Name(i, "the request kind");
  std::optional<sim::RadioRequest> kind = sim::Radio::KindFromName(name);
  if (!kind)
    args.Fail("the request kind is send, equipment, time, roaming, devspecific, presence or initialize, saw " + name);
  // These two kinds give their answer in the call itself, so there would be nothing for a result
  // code, reply data or a delay to apply to.
  if (answered_later && (*kind == sim::RadioRequest::Initialize || *kind == sim::RadioRequest::Presence))
    args.Fail(name + " is answered at once: it has no result code, reply data or latency");
  return *kind;
}

// What a setter of the radio refused; the script's check lets none through, so this is a bug.
void Check(bool ok, const std::string& error) {
  // The text is taken by reference so that a caller can pass it in the very call whose first
  // argument fills it. C++ does not fix the order in which arguments are evaluated, so a copy
  // could be made while the text was still empty.
  if (!ok) throw CommandError("the radio refused: " + error);
}

// ---------------------------------------------------------------- answers

Action CompilePresent(const Args& args, ScriptContext&) {
  args.Count(1, 2);
  // The bound of 1 makes Number turn down larger values, so presence is 0 or 1 from here on.
  DWORD presence = static_cast<DWORD>(args.Number(0, 1, "the presence (0 or 1)"));
  bool notify = false;
  if (args.size() == 2) {
    if (!args.Is(1, "notify"))
      args.Fail("after the presence only notify may follow, saw " + ScriptQuoted(args[1].text));
    notify = true;
  }
  // With notify the work goes to NotifyPresence and nothing is said here. Without it the stored
  // answer changes, no notification is asked for, and the new answer is printed.
  return [presence, notify](Session& s) {
    if (notify) {
      s.dev().radio().NotifyPresence(presence);
    } else {
      s.dev().radio().SetPresent(presence);
      s.Say(std::string("the radio answers presence ") + (presence ? "1 (present)" : "0 (absent)"));
    }
  };
}

Action CompileEquipment(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  std::optional<DWORD> state = sim::Radio::EquipmentFromName(args.Name(0, "the equipment state"));
  if (!state) args.Fail("the equipment state is full, off or a number, saw " + ScriptQuoted(args[0].text));
  // The capture takes the number out of the optional, so the action holds a plain DWORD that was
  // checked while the script was compiled.
  return [state = *state](Session& s) { s.dev().radio().NotifyEquipment(state); };
}

// Takes the names the radio itself knows, and numbers too, where the "network" command has a table
// of three words. It goes through NotifyRegistration instead of building a payload by hand.
Action CompileRegister(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  std::optional<DWORD> status = sim::Radio::RegistrationFromName(args.Name(0, "the registration"));
  if (!status) args.Fail("the registration is home, roaming, none or a number, saw " + ScriptQuoted(args[0].text));
  return [status = *status](Session& s) { s.dev().radio().NotifyRegistration(status); };
}

Action CompileTime(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  // Both forms have exactly two arguments, so the first one decides. "form" has to be tested
  // before the date is parsed, or "form 12" would be reported as a bad date.
  if (args.Is(0, "form")) {
    DWORD bytes = static_cast<DWORD>(args.Number(1, 16, "the reply's size"));
    // Number has already refused sizes above 16; this turns down the rest, such as 0, 8 or 14, and
    // leaves the two reply sizes.
    if (bytes != 16 && bytes != 12) args.Fail("the time reply is 16 or 12 bytes");
    return [bytes](Session& s) {
      std::string error;
      Check(s.dev().radio().SetTimeForm(bytes, &error), error);
      s.Say("the time reply holds " + std::to_string(bytes) + " bytes");
    };
  }
  SYSTEMTIME utc = {};
  if (!ParseDateTime(args[0].text, args[1].text, &utc))
    args.Fail("the network time is a real date and time, YYYY-MM-DD hh:mm[:ss], saw " + args[0].text + " " +
              args[1].text);
  // The time is printed later as the script wrote it, while the parsed utc is what the radio gets.
  std::string text = args[0].text + " " + args[1].text;
  return [utc, text](Session& s) {
    std::string error;
    Check(s.dev().radio().SetNetworkTime(utc, &error), error);
    s.Say("the network time is " + text + " UTC, running on with the clock");
  };
}

Action CompileRoaming(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  DWORD first = static_cast<DWORD>(args.Number(0, 0xFFFFFFFFu, "the first roaming value"));
  DWORD second = static_cast<DWORD>(args.Number(1, 0xFFFFFFFFu, "the second roaming value"));
  return [first, second](Session& s) {
    // The order of the two values is kept from the script to the radio: "radio roaming 1 0" sets
    // first to 1 and second to 0.
    s.dev().radio().SetRoamingMode(first, second);
    s.Say("the roaming mode answers " + std::to_string(first) + " " + std::to_string(second));
  };
}

Action CompileAKey(const Args& args, ScriptContext&) {
  args.Count(1, 3);
  std::string text = args.Text(0, "the key text");
  // Marks the key text as secret before the checks that can fail the line.
  args.Secret(0);
  // The reply starts with a four-byte count, so the text may fill the payload limit less those
  // four bytes.
  if (text.size() > sim::Radio::kMaxPayload - sizeof(DWORD)) args.Fail("the key text is too long");
  // Empty means the script gave no count, which differs from a count of 0. "K3Y" alone reports 3,
  // and with count 10 it reports 10 beside the same 3 bytes of text, so a script can make the two
  // disagree.
  std::optional<DWORD> count;
  if (args.size() > 1) {
    if (args.size() != 3 || !args.Is(1, "count")) args.Fail("after the text only count N may follow");
    count = static_cast<DWORD>(args.Number(2, 0xFFFFFFFFu, "the byte count"));
  }
  return [text, count](Session& s) {
    std::string error;
    Check(s.dev().radio().SetAKey(text, count, &error), error);
    // Prints the two sizes and leaves the key text itself out.
    s.Say("request 3046 answers a count of " + std::to_string(count ? *count : text.size()) + " and " +
          std::to_string(text.size()) + " bytes of text");
  };
}

// Reads a payload that may be spread over several tokens, from first to the end of the line.
// CompileReply starts at 2, after the kind and "data"; CompileNotify starts at 1, after the code.
std::vector<uint8_t> PayloadFrom(const Args& args, size_t first) {
  std::string joined;
  // The tokens are joined with single spaces, so "u32:1" and "2" reach the parser as "u32:1 2",
  // one list of two numbers.
  for (size_t i = first; i < args.size(); ++i) joined += (i > first ? " " : "") + args[i].text;
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = sim::Radio::ParseBytes(joined, &error);
  if (!bytes) args.Fail("the bytes: " + error);
  return *bytes;
}

Action CompileReply(const Args& args, ScriptContext&) {
  // The upper bound is loose because a u32 list takes one token for each number. The result form
  // narrows it again below.
  args.Count(2, kMaxTokens);
  sim::RadioRequest kind = Kind(args, 0, true);
  const std::string name = sim::Radio::KindName(kind);
  if (args.Is(1, "data")) {
    // Stays empty for "data default", which tells SetReplyData to go back to the reply's own data.
    // Bytes given by the script fill it.
    std::optional<std::vector<uint8_t>> bytes;
    // Exactly "data default" skips the parsing. With more tokens after it, "default" is handed to
    // PayloadFrom like other byte text.
    if (!(args.size() == 3 && args.Is(2, "default"))) {
      if (args.size() < 3) args.Fail("data takes hex:... or u32:... bytes, or default");
      bytes = PayloadFrom(args, 2);
      // They answer request 3046 too.
      if (kind == sim::RadioRequest::DevSpecific)
        for (size_t i = 2; i < args.size(); ++i) args.Secret(i);
    }
    return [kind, name, bytes](Session& s) {
      std::string error;
      Check(s.dev().radio().SetReplyData(kind, bytes, &error), error);
      s.Say(bytes ? "a successful " + name + " reply holds " + std::to_string(bytes->size()) + " bytes"
                  : "a successful " + name + " reply holds its own data again");
    };
  }
  // Past the data form there is room for one value, so "radio reply time 1 2" fails here.
  args.Count(2, 2);
  // Empty stands for no answer at all. A separate state is needed because 0 is itself a result
  // code a script can ask for.
  std::optional<DWORD> code;
  if (!args.Is(1, "none")) code = static_cast<DWORD>(args.Number(1, 0xFFFFFFFFu, "the result code (or none)"));
  return [kind, name, code](Session& s) {
    std::string error;
    Check(s.dev().radio().SetResult(kind, code, &error), error);
    s.Say(code ? name + " requests are answered with result " + std::to_string(*code)
               : name + " requests get no answer");
  };
}

Action CompileLatency(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  uint64_t ms = args.Duration(1, "the latency");
  // Exactly one day, 86,400,000 ms, is still accepted.
  if (ms > kMaxLatencyMs) args.Fail("a latency is at most a day");
  // "notify" is not a request kind, so it has to be caught before Kind, which would fail the line.
  if (args.Is(0, "notify")) {
    return [ms](Session& s) {
      std::string error;
      Check(s.dev().radio().SetNotifyLatency(ms, &error), error);
      s.Say("notifications arrive after " + DurationText(ms));
    };
  }
  sim::RadioRequest kind = Kind(args, 0, true);
  return [kind, ms](Session& s) {
    std::string error;
    Check(s.dev().radio().SetLatency(kind, ms, &error), error);
    s.Say(std::string(sim::Radio::KindName(kind)) + " results arrive after " + DurationText(ms));
  };
}

Action CompileRefuse(const Args& args, ScriptContext&) {
  args.Count(1, 2);
  sim::RadioRequest kind = Kind(args, 0, false);
  HRESULT hr = E_FAIL;
  if (args.size() == 2) {
    hr = static_cast<HRESULT>(args.Number(1, 0xFFFFFFFFu, "the HRESULT"));
    if (!FAILED(hr)) args.Fail("a refusal is a negative HRESULT (0x8xxxxxxx)");
  }
  return [kind, hr](Session& s) {
    std::string error;
    Check(s.dev().radio().Refuse(kind, hr, &error), error);
    const std::string text = sim::CodeText(hr);
    s.Say("the next " + std::string(sim::Radio::KindName(kind)) + " request is refused with " + text);
  };
}

Action CompileNotify(const Args& args, ScriptContext&) {
  args.Count(1, kMaxTokens);
  DWORD code = static_cast<DWORD>(args.Number(0, 0xFFFFFFFFu, "the notification code"));
  std::vector<uint8_t> payload;
  // With the code alone the payload stays empty, and the notification goes out without data.
  if (args.size() > 1) payload = PayloadFrom(args, 1);
  // Checked while the script is compiled, so a payload that is too long is reported on its own
  // line before the action runs.
  if (payload.size() > sim::Radio::kMaxPayload) args.Fail("a notification holds at most 64 KiB");
  return [code, payload](Session& s) {
    std::string error;
    Check(s.dev().radio().Notify(code, payload, &error), error);
  };
}

// ---------------------------------------------------------------- the stand-in program

// Its registration; the callbacks print through the session, which outlives every device.
struct Listener {
  // Null means not registered. RIL_Initialize fills it in for "radio listen", which refuses to run
  // when it is set, and "radio ask" refuses to run while it is null.
  HRIL handle = nullptr;
};

std::string Shown(const void* data, DWORD size) {
  // A null pointer and a size of zero are shown alike, so FormatBytes is not called without bytes.
  if (!data || size == 0) return "no data";
  return "data=" + sim::Radio::FormatBytes(static_cast<const uint8_t*>(data), size, kShownBytes);
}

// Receives the result of an earlier request. The id printed here is the command id that "radio
// ask" printed when the request was accepted, so a reader of the output can pair the two lines.
void CALLBACK ListenerResult(DWORD code, HRESULT id, const void* data, DWORD size, DWORD_PTR param) {
  Session& s = *reinterpret_cast<Session*>(param);
  // The radio knows by id whether the result holds a secret, and then the bytes are shown
  // redacted. An empty result skips that question and falls to Shown, which says "no data".
  const std::string shown = data && size && s.dev().radio().IsSecretResult(id)
                                ? "data=" + sim::Redacted(static_cast<const uint8_t*>(data), size)
                                : Shown(data, size);
  s.Say("listener: result id=" + std::to_string(id) + " code=" + std::to_string(code) + " " + shown);
}

void CALLBACK ListenerNotify(DWORD code, const void* data, DWORD size, DWORD_PTR param) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  // The param is the Session pointer that CompileListen gave to RIL_Initialize, here as in
  // ListenerResult.
  reinterpret_cast<Session*>(param)->Say(std::string("listener: notification ") + text + " " + Shown(data, size));
}

// Runs body on the stand-in program's own thread, as a program on the handset calls the layer.
void OnProgramThread(Session& s, std::function<void()> body) {
  bool done = false;
  // The body is copied into the thread's function, while done is shared by reference so that this
  // function can see whether the body came to its end.
  HANDLE thread = s.dev().Spawn("radio listener", [&done, body] {
    body();
    done = true;
    return DWORD{0};
  });
  // Closing the handle gives up this function's hold on the thread and does not stop it.
  CloseHandle(thread);
  s.dev().Settle();
  // After Settle, done still being false means the body has not returned, so the values it was to
  // fill in cannot be used. The exception keeps the caller from reading them.
  if (!done) throw CommandError("the listener is still inside its call to the radio");
}

Action CompileListen(const Args& args, ScriptContext& context) {
  args.Count(0, 0);
  context.names["radio"].insert(kListener);
  return [](Session& s) {
    Listener& listener = s.Extension<Listener>();
    if (listener.handle) throw CommandError("the listener is registered already");
    HRESULT hr = E_FAIL;
    OnProgramThread(s, [&] {
      hr = RIL_Initialize(1, ListenerResult, ListenerNotify, RIL_NCLASS_ALL | RIL_NCLASS_DEVSPECIFIC,
                          reinterpret_cast<DWORD_PTR>(&s), &listener.handle);
    });
    const std::string text = sim::CodeText(hr);
    s.Say(listener.handle ? std::string("listener registered for every class")
                          : std::string("listener not registered: ") + text);
  };
}

// What `radio ask send` sends: an empty message, or one of a type with a recipient and text.
struct AskedMessage {
  std::shared_ptr<const RILMESSAGE> message = std::make_shared<const RILMESSAGE>();
  std::string shown;  // " to=... text=..." as the radio's trace will decode it
  std::string note;   // what 8-bit text could not carry
};

AskedMessage MessageFrom(const Args& args, size_t first) {
  std::optional<std::u16string> to, text;
  std::map<std::string, std::string> plain;
  for (size_t i = first; i < args.size(); ++i) {
    const Token& t = args[i];
    if (t.keyed() && t.op == '=' && (t.key == "to" || t.key == "text")) {
      std::optional<std::u16string>& slot = t.key == "to" ? to : text;
      if (slot) args.Fail(t.key + "= given twice");
      slot = sim::FromUtf8(t.text);
    } else {
      const std::size_t eq = t.text.find('=');
      const std::string key = t.quoted || t.keyed() || eq == std::string::npos ? "" : t.text.substr(0, eq);
      if (key != "type" && key != "encoding")
        args.Fail("unexpected " + WrittenWord(t) + " at column " + std::to_string(t.column) +
                  " (send takes to=\"NUMBER\", text=\"T\", type=N, encoding=N)");
      if (!plain.emplace(key, t.text.substr(eq + 1)).second) args.Fail(key + "= given twice");
    }
  }
  AskedMessage asked;
  if (!to && !text && plain.empty()) return asked;
  sim::SmsMessageSpec spec(0x20001, to.value_or(u""), text.value_or(u""));
  uint64_t value = 0;
  if (plain.count("type")) {
    if (!ParseNumber(plain["type"], 0xFFFFFFFFu, &value)) args.Fail("type= takes the message type, e.g. 0x20001");
    spec.type = static_cast<DWORD>(value);
  }
  if (plain.count("encoding")) {
    if (!ParseNumber(plain["encoding"], 0xFFFFFFFFu, &value)) args.Fail("encoding= takes a number (3: 16-bit text)");
    if (spec.type != 0x20008) args.Fail("only type 0x20008 has an encoding field");
    spec.encoding = static_cast<DWORD>(value);
  }
  const std::optional<sim::SmsLayout> layout = sim::SmsLayoutOf(spec.type);
  char type_text[16];
  std::snprintf(type_text, sizeof type_text, "0x%X", static_cast<unsigned>(spec.type));
  if (to && (!layout || !layout->has_recipient)) args.Fail(std::string("type ") + type_text + " carries no recipient");
  if (text && !layout) args.Fail(std::string("type ") + type_text + " carries no text");
  // A well-formed message: hostile ones are for the tests, which build them directly.
  if (to && to->size() >= sim::SmsRecipientRoom(spec.type))
    args.Fail("the recipient is longer than type " + std::string(type_text) + " holds (" +
              std::to_string(sim::SmsRecipientRoom(spec.type) - 1) + " characters)");
  if (text && text->size() > sim::SmsTextRoom(spec.type, spec.encoding))
    args.Fail("the text is longer than type " + std::string(type_text) + " holds (" +
              std::to_string(sim::SmsTextRoom(spec.type, spec.encoding)) + " characters)");
  if (to && to->find(u'\0') != std::u16string::npos) args.Fail("the recipient holds a zero character");
  asked.note = Cp1252Note(spec);
  asked.message = std::make_shared<const RILMESSAGE>(sim::BuildSmsMessage(spec));
  const std::string summary = sim::SmsSummary(sim::DecodeSmsMessage(asked.message->rgbData, sim::kSmsMessageSize));
  if (!summary.empty()) asked.shown = " " + summary;
  return asked;
}

Action CompileAsk(const Args& args, ScriptContext& context) {
  args.Count(1, kMaxTokens);
  sim::RadioRequest kind = Kind(args, 0, true);
  if (kind != sim::RadioRequest::Send) args.Count(1, 1);
  AskedMessage asked = kind == sim::RadioRequest::Send ? MessageFrom(args, 1) : AskedMessage{};
  if (!context.names["radio"].count(kListener)) args.Fail("no radio listen before this line");
  return [kind, asked](Session& s) {
    Listener& listener = s.Extension<Listener>();
    if (!listener.handle) throw CommandError("the listener is not registered on this device");
    if (!asked.note.empty()) s.Say(asked.note);
    HRESULT id = E_FAIL;
    OnProgramThread(s, [&] {
      static const BYTE akey[8] = {0xE6, 0x0B, 0, 0, 1, 0, 0, 0};  // 3046, 1
      switch (kind) {
        case sim::RadioRequest::Send:
          id = RIL_SendMsg(listener.handle, asked.message.get(), 0);
          break;
        case sim::RadioRequest::Equipment:
          id = RIL_GetEquipmentState(listener.handle);
          break;
        case sim::RadioRequest::Time:
          id = RIL_GetSystemTime(listener.handle);
          break;
        case sim::RadioRequest::Roaming:
          id = RIL_GetRoamingMode(listener.handle);
          break;
        case sim::RadioRequest::DevSpecific:
          id = RIL_DevSpecific(listener.handle, akey, sizeof akey);
          break;
        case sim::RadioRequest::Initialize:
        case sim::RadioRequest::Presence:
          break;
      }
    });
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
    s.Say(std::string("listener asked ") + sim::Radio::KindName(kind) + asked.shown + ": " +
          (id >= 0 ? "command id " + std::to_string(id) : std::string("refused ") + text));
  };
}

// ---------------------------------------------------------------- expectations

Action CompileExpectRequest(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  // Passing false lets initialize and presence be counted too.
  sim::RadioRequest kind = Kind(args, 0, false);
  auto options = args.Options(1, {"count"});
  uint64_t count = 0;
  // The count is required here, unlike in "expect radio sent", and count=0 checks that no such
  // request was made.
  if (!options.count("count") || !ParseNumber(options["count"], UINT32_MAX, &count))
    args.Fail("count= takes how many requests of the kind were made");
  std::string expected = std::string(sim::Radio::KindName(kind)) + " requests count=" + std::to_string(count);
  return [kind, count, expected](Session& s) {
    size_t seen = s.dev().radio().RequestCount(kind);
    s.Expect(seen == count, expected, "count=" + std::to_string(seen));
  };
}

// A send as `expect radio sent` sees it: accepted by the radio (a command id), decoded.
struct SentWant {
  // One wanted text: the whole of it for '=', a part of it for '~'. An empty text with '~' is
  // found in whatever was sent, while with '=' it matches just an empty one.
  struct Text {
    std::string value;
    bool contains = false;
    bool Holds(const std::string& seen) const {
      return contains ? seen.find(value) != std::string::npos : seen == value;
    }
  };
  std::optional<Text> to, text;
  std::optional<uint64_t> count;
  std::string shown;  // the wants as written

  // A want that was not given puts no condition on the message, so with neither to nor text every
  // decoded send holds.
  bool Holds(const sim::SmsDecoded& m) const {
    // A message without a recipient field does not match a wanted recipient, not even an empty
    // one. The text below follows the same rule.
    if (to && !(m.has_recipient && to->Holds(sim::ToUtf8(m.to)))) return false;
    if (text && !(m.has_text && text->Holds(sim::ToUtf8(m.text)))) return false;
    return true;
  }
};

constexpr size_t kSendsShown = 8;  // of the sends listed when an expectation fails

// No argument has to be given: the bare command asks for at least one accepted send.
Action CompileExpectSent(const Args& args, ScriptContext&) {
  SentWant want;
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = args[i];
    if (t.keyed() && (t.key == "to" || t.key == "text")) {
      std::optional<SentWant::Text>& slot = t.key == "to" ? want.to : want.text;
      if (slot) args.Fail(t.key + " given twice");
      // The operator picks the comparison: to~"555" looks for a part, to="555" for the whole
      // recipient.
      slot = SentWant::Text{t.text, t.op == '~'};
    } else if (!t.quoted && !t.keyed() && t.text.rfind("count=", 0) == 0) {
      if (want.count) args.Fail("count= given twice");
      uint64_t n = 0;
      // Skips the six characters of "count=" and parses the rest, so "count=" with nothing after
      // it has no number to read.
      if (!ParseNumber(t.text.substr(6), UINT32_MAX, &n)) args.Fail("count= takes how many such sends were made");
      want.count = n;
    } else {
      args.Fail("unexpected " + WrittenWord(t) + " at column " + std::to_string(t.column) +
                " (one of: to=\"NUMBER\", to~\"T\", text=\"T\", text~\"T\", count=N)");
    }
    want.shown += " " + WrittenWord(t);
  }
  return [want](Session& s) {
    size_t matched = 0;
    std::vector<std::string> sends;
    const std::vector<sim::RadioRequestRecord> kept = s.dev().radio().Requests(sim::RadioRequest::Send);
    // The radio's count goes on rising while its list of records is limited. With 10 requests
    // counted and 6 kept, 4 are forgotten. Refused requests are not sorted out here, so they can
    // be among them.
    const size_t forgotten = s.dev().radio().RequestCount(sim::RadioRequest::Send) - kept.size();
    for (const sim::RadioRequestRecord& r : kept) {
      if (r.returned < 0) continue;  // refused: never sent
      const sim::SmsDecoded m = sim::DecodeSmsMessage(r.input.data(), r.input.size());
      // The accepted sends are all decoded and listed, matching or not, so that a failure can show
      // what was sent instead.
      if (want.Holds(m)) ++matched;
      const std::string summary = sim::SmsSummary(m);
      char type[24];
      std::snprintf(type, sizeof type, "type=0x%08X", static_cast<unsigned>(m.type));
      // A message with no summary to show is listed by its type, so it still takes its place in
      // the list.
      sends.push_back(summary.empty() ? std::string(type) : summary);
    }
    // The radio keeps only its latest requests: a count over forgotten ones cannot be told.
    const bool held = want.count ? matched == *want.count && !forgotten : matched > 0;
    // An exact count holds when the matches equal it and nothing was forgotten. Without a count
    // one match is enough, and forgotten requests cannot undo it.
    std::string saw = std::to_string(matched) + " such among " + std::to_string(sends.size()) + " sent";
    if (forgotten && !held)
      saw += " (" + std::to_string(forgotten) +
             (forgotten == 1 ? " earlier send request is" : " earlier send requests are") + " no longer kept)";
    if (!held && !sends.empty()) {
      saw += ":";
      // Lists the latest eight: with 10 sends from is 2, so " ..." stands for the first two and
      // the entries 2 to 9 follow.
      const size_t from = sends.size() > kSendsShown ? sends.size() - kSendsShown : 0;
      if (from) saw += " ...";
      for (size_t i = from; i < sends.size(); ++i) saw += (i > from ? "; " : " ") + sends[i];
    }
    s.Expect(held, "radio sent" + want.shown, saw);
  };
}

// The help repeats limits and defaults that the functions above enforce, such as the one-day
// latency, the 64 KiB payload, E_FAIL for a refusal and type 0x20001 for a send. Changing one in
// the code means changing its text here.
const CommandRows kRadioRows({
    {"radio present", "radio present 0|1 [notify]",
     "what RIL_GetRadioPresence answers; with notify also notification 0x00800002", false, &CompilePresent,
     "radio and network",
     "0: no radio\n"
     "1: a radio is present\n"
     "notify: also send notification 0x00800002 with the value",
     "radio present 0 notify"},
    {"radio equipment", "radio equipment full|off|N",
     "the radio's equipment state, reported in notification 0x00800001", false, &CompileEquipment, "radio and network",
     "full: the radio fully on (RIL_EQSTATE_FULL)\n"
     "off, minimum: the radio at minimum (RIL_EQSTATE_MINIMUM)\n"
     "N: any 32-bit state, decimal or 0x hex",
     "radio equipment full"},
    {"radio register", "radio register home|roaming|none|N", "notification 0x00040001: registration status 2, 5 or 1",
     false, &CompileRegister, "radio and network",
     "home: registration status 2\n"
     "roaming: status 5\n"
     "none, unregistered: status 1\n"
     "N: any 32-bit status, decimal or 0x hex",
     "radio register roaming"},
    {"radio time", "radio time YYYY-MM-DD hh:mm[:ss] | form 16|12",
     "the network time RIL_GetSystemTime answers (UTC, running on with the clock), or its reply's size", false,
     &CompileTime, "radio and network",
     "YYYY-MM-DD hh:mm[:ss]: the network time in UTC, a real date and time\n"
     "form 16: the reply holds 16 bytes (the default)\n"
     "form 12: the reply holds 12 bytes",
     "radio time 2026-12-24 08:00"},
    {"radio roaming", "radio roaming A B", "the two values RIL_GetRoamingMode answers", false, &CompileRoaming,
     "radio and network", "A, B: the two 32-bit values, decimal or 0x hex", "radio roaming 1 0"},
    {"radio akey", "radio akey \"TEXT\" [count N]",
     "the reply to device-specific request 3046: a byte count (the text's length unless given), then the text", false,
     &CompileAKey, "radio and network",
     "\"TEXT\": the key text (shown only redacted)\n"
     "count N: the byte count the reply gives (default: the text's length)",
     "radio akey \"K3Y\" count 3"},
    {"radio reply", "radio reply KIND RESULT|none | radio reply KIND data BYTES|default",
     "the result code of the kind's later requests (1 is success) or no answer; or what a successful reply holds",
     false, &CompileReply, "radio and network",
     "KIND: send, equipment, time, roaming or devspecific (initialize and presence are answered at once)\n"
     "RESULT: the result code, a 32-bit number (1 is success)\n"
     "none: the kind's requests get no answer at all\n"
     "data hex:HEX: what a successful reply holds, as pairs of hex digits\n"
     "data u32:N N ...: the same as 32-bit numbers, each 4 bytes, least significant first\n"
     "data default: a successful reply holds its own data again",
     "radio reply time none"},
    {"radio latency", "radio latency KIND|notify DURATION",
     "how long after a request its result (or after its sending a notification) arrives", false, &CompileLatency,
     "radio and network",
     "KIND: send, equipment, time, roaming or devspecific (initialize and presence are answered at once)\n"
     "notify: every notification, counted from its sending\n"
     "DURATION: a number with its unit: ms, s, m, h or d (at most 1d)",
     "radio latency send 2s"},
    {"radio refuse", "radio refuse KIND [HRESULT]",
     "the next request of the kind returns a negative HRESULT at once (default 0x80004005)", false, &CompileRefuse,
     "radio and network",
     "KIND: initialize, presence, send, equipment, time, roaming or devspecific\n"
     "HRESULT: a negative HRESULT, 0x8xxxxxxx (default 0x80004005, E_FAIL)",
     "radio refuse send 0x80070057"},
    {"radio notify", "radio notify CODE [hex:... | u32:...]", "a notification of any code, with any payload", false,
     &CompileNotify, "radio and network",
     "CODE: the notification code, a 32-bit number\n"
     "hex:HEX: the payload as pairs of hex digits\n"
     "u32:N N ...: the payload as 32-bit numbers (at most 64 KiB in all)",
     "radio notify 0x00040001 u32:2"},
    {"radio listen", "radio listen",
     "a stand-in program registers with the radio for every class and prints what reaches it", false, &CompileListen,
     "radio and network", "", "radio listen"},
    {"radio ask", "radio ask KIND | radio ask send [to=\"NUMBER\"] [text=\"T\"] [type=N] [encoding=3]",
     "the stand-in program makes one request (send: an empty message, or one of the type, 0x20001 unless given, with "
     "the recipient and the text; 8-bit text in code page 1252, 0x20008 with encoding=3 16-bit; devspecific: 3046 "
     "with 1)",
     false, &CompileAsk, "radio and network",
     "KIND: send, equipment, time, roaming or devspecific (after radio listen)\n"
     "to=\"NUMBER\": send: the recipient\n"
     "text=\"T\": send: the text\n"
     "type=N: send: the message type (default 0x20001; 0x20001, 0x20002, 0x20004, 0x20008 and 0x20010 carry text)\n"
     "encoding=N: send, type 0x20008 only: 3 for 16-bit text",
     "radio ask send to=\"5551234\" text=\"Lunch at one?\""},
    {"expect radio request", "expect radio request KIND count=N",
     "how many requests of the kind the radio received, refused ones included", false, &CompileExpectRequest, "checks",
     "KIND: initialize, presence, send, equipment, time, roaming or devspecific\n"
     "count=N: how many requests of the kind, refused ones included",
     "expect radio request send count=1"},
    {"expect radio sent", "expect radio sent to=\"NUMBER\" [text~\"T\"] [count=N]",
     "a message the radio accepted to send, decoded: to and text each = (is) or ~ (contains), either may be left "
     "out; count=N: exactly N such sends, without it at least one",
     false, &CompileExpectSent, "checks",
     "to=\"NUMBER\": the recipient is NUMBER\n"
     "to~\"T\": the recipient contains T\n"
     "text=\"T\": the text is T\n"
     "text~\"T\": the text contains T\n"
     "count=N: exactly N such sends (without it: at least one)",
     "expect radio sent to=\"5551234\" text~\"Lunch\""},
});

}  // namespace

}  // namespace scenario
