// The telephony words: what a tester means ("the network is lost", "the call dropped")
// as thin names over `radio notify`, each printing the notification it stands for; the
// ESN the provisioning sibling Kestrane.dll answers, and how often it was called; and
// the phone status the service reports to its clients.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "clients.h"
#include "commands.h"
#include "radio/radio.h"
#include "registry/registry.h"
#include "session.h"
#include "util/utf.h"

namespace scenario {

namespace {

// ---------------------------------------------------------------- telephony words

constexpr DWORD kRegStatusChanged = 0x00040001;
// The payloads for these codes are chosen in the Compile functions below: one 32-bit value, except
// for kDataFail, which goes out with two.
constexpr DWORD kDataUp = 0x800007D2;
constexpr DWORD kDataState = 0x800007D9;
constexpr DWORD kDataFail = 0x800007E4;
constexpr DWORD kCallLost = 0x800007E5;

// Sends what `radio notify CODE u32:A B ...` would, and says so.
Action Notify(std::string word, DWORD code, std::vector<DWORD> values) {
  // The payload and the printed text are built together from the same values while the script is
  // compiled, so what is shown and what is sent cannot differ. The values {0, 67} give eight bytes
  // and the text " u32:0 67".
  std::vector<uint8_t> payload;
  std::string shown = word + " = radio notify " + Hex32(code);
  for (size_t n = 0; n < values.size(); ++n) {
    // Least significant byte first, whatever the machine's own order: 67 becomes 43 00 00 00.
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(values[n] >> (8 * i)));
    shown += (n == 0 ? " u32:" : " ") + std::to_string(values[n]);
  }
  // The action runs long after this function has returned, so it holds its own copies of the text,
  // the code and the bytes.
  return [shown, code, payload](Session& s) {
    sim::Device& dev = s.dev();
    s.Say(shown);
    std::string error;
    // The line is printed before the radio is asked, so a refusal appears after the words that
    // caused it.
    if (!dev.radio().Notify(code, payload, &error)) throw CommandError("the radio refused: " + error);
  };
}

// Puts the command back together from its tokens for the printed line: the command "call lost"
// with the argument 2 gives "call lost 2". Quotes are not restored.
std::string Words(const Args& args) {
  std::string out = args.command();
  for (size_t i = 0; i < args.size(); ++i) out += " " + args[i].text;
  return out;
}

// Turns the word into a registration status and leaves the rest to Notify: "network roaming" finds
// 5 in the table and sends 05 00 00 00.
Action CompileNetwork(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  static const struct {
    const char* word;
    DWORD status;
  } kStates[] = {{"home", 2}, {"roaming", 5}, {"none", 1}};
  const std::string& word = args.Name(0, "the network");
  for (const auto& state : kStates)
    if (word == state.word) return Notify(Words(args), kRegStatusChanged, {state.status});
  // Reached when no table row matched. No return follows, so the function relies on Fail not
  // coming back.
  args.Fail("the network is home, roaming or none, saw " + ScriptQuoted(args[0].text));
}

Action CompileCallLost(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  // The full 32-bit range is let through, so a script can also send a reason that has no text of
  // its own.
  DWORD reason = static_cast<DWORD>(args.Number(0, 0xFFFFFFFFu, "the reason"));
  return Notify(Words(args), kCallLost, {reason});
}

Action CompileDataFail(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  DWORD code = static_cast<DWORD>(args.Number(0, 0xFFFFFFFFu, "the error code"));
  // The code is the second value, after a fixed 0: "data fail 67" sends 00 00 00 00 43 00 00 00.
  // Swapping the two would report error 0.
  return Notify(Words(args), kDataFail, {0, code});
}

Action CompileDataUp(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return Notify(Words(args), kDataUp, {0});
}

Action CompileDataState(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  DWORD value = 0;
  // The words are tried first, and whatever is left has to be a number. "data state dormant" and
  // "data state 1" therefore send the same four bytes and differ in the printed words.
  if (args.Is(0, "dormant")) {
    value = 1;
  } else if (args.Is(0, "idle")) {
    value = 0;
  } else {
    value = static_cast<DWORD>(args.Number(0, 0xFFFFFFFFu, "the data state (dormant, idle or a number)"));
  }
  return Notify(Words(args), kDataState, {value});
}

// ---------------------------------------------------------------- Kestrane.dll

// Where the sibling reads the ESN the handset holds (its header says the same); the ESN
// is a secret of the handset, so the trace shows it only redacted.
constexpr char16_t kKestraneKey[] = u"HKLM\\Software\\Kestrane";
constexpr size_t kMaxEsnChars = 259;  // its buffer holds 260 characters with the end
// Each call of kestrane_Radio_All is one debug line of this text.
constexpr char kAllLine[] = "Kestrane: kestrane_Radio_All";

// kestrane esn "TEXT" [status N]
Action CompileKestraneEsn(const Args& args, ScriptContext&) {
  // Two arguments pass this count but are turned down below, where a status needs both its word
  // and its number.
  args.Count(1, 3);
  const std::u16string esn = sim::FromUtf8(args.Text(0, "the ESN"));
  args.Secret(0);
  // The size is counted in UTF-16 units after the conversion, so a character outside the basic
  // plane takes two of the 259 places.
  if (esn.size() > kMaxEsnChars) args.Fail("the ESN is at most 259 characters (the sibling's buffer holds 260)");
  // A zero inside the text would end the string early for a reader that stops at the terminator.
  if (esn.find(u'\0') != std::u16string::npos) args.Fail("the ESN holds a zero character");
  // The status is written even when the script leaves it out, so a plain "kestrane esn" sets back
  // to 0 a status that an earlier line stored.
  DWORD status = 0;
  if (args.size() > 1) {
    if (args.size() != 3 || !args.Is(1, "status")) args.Fail("after the ESN only status N may follow");
    status = static_cast<DWORD>(args.Number(2, 0xFFFFFFFFu, "the status"));
  }
  std::vector<BYTE> text;
  // REG_SZ data is UTF-16, low byte first, with its terminating zero counted in. Eight characters
  // become 18 bytes, and '8' is stored as 38 00.
  for (char16_t c : esn + u'\0') {
    text.push_back(static_cast<BYTE>(c & 0xFF));
    text.push_back(static_cast<BYTE>(c >> 8));
  }
  std::vector<BYTE> dword;
  // REG_DWORD data is four bytes, low byte first: 255 becomes FF 00 00 00.
  for (int i = 0; i < 4; ++i) dword.push_back(static_cast<BYTE>(status >> (8 * i)));
  return [text, dword](Session& s) {
    sim::Registry& registry = s.dev().registry();
    std::string error;
    // The two values are written in this order, and a refusal of the first skips the second. Both
    // share one error text, which the exception carries.
    if (!registry.PutValue(kKestraneKey, u"ESN", REG_SZ, text, &error) ||
        !registry.PutValue(kKestraneKey, u"Status", REG_DWORD, dword, &error))
      throw CommandError("cannot hold the ESN: " + error);
  };
}

// expect kestrane all count=N
Action CompileExpectKestraneAll(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  auto options = args.Options(0, {"count"});
  uint64_t count = 0;
  // The count has to be given. count=0 is accepted and checks that no call was made.
  if (!options.count("count") || !ParseNumber(options["count"], UINT32_MAX, &count))
    args.Fail("count= takes how many times kestrane_Radio_All was called");
  return [count](Session& s) {
    size_t calls = 0;
    // The comparison adds 1 for a debug line equal to kAllLine and 0 for another one. The whole
    // text has to match, so a line that merely contains it does not count.
    for (const sim::TraceEvent* e : s.dev().trace().Find("debug", "output")) calls += e->text == kAllLine;
    s.Expect(calls == count, "kestrane all count=" + std::to_string(count), "count=" + std::to_string(calls));
  };
}

// ---------------------------------------------------------------- the phone status

// A client of its own; the space keeps it apart from every client a script can name.
constexpr char kStatusReader[] = "status reader";

// The buffer the service writes into, at an address fixed for the program: the service
// logs it.
struct StatusBuffer {
  // Receives the status as four raw bytes, which the action below puts together into a number.
  BYTE out[4];
  DWORD returned;
};
StatusBuffer g_status;

// expect status N
Action CompileExpectStatus(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  DWORD want = static_cast<DWORD>(args.Number(0, 0xFFFFFFFFu, "the phone status"));
  // The body runs on the reader's thread and hands its outcome back through the three captured
  // locals. Their starting values stand for a service that did not open.
  return [want](Session& s) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    BOOL ok = FALSE;
    DWORD error = 0;
    const bool returned = RunOnClient(s, Client(s, kStatusReader), [&handle, &ok, &error] {
      handle = CreateFileW(TEXT("AP10:"), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
      if (handle == INVALID_HANDLE_VALUE) {
        // The last error belongs to the thread that made the call, so it is read here and not
        // after RunOnClient returns.
        error = GetLastError();
        return;
      }
      // Bytes the service leaves unwritten stay recognisable: an untouched buffer reads as
      // 0xCCCCCCCC, 3435973836, and not as a believable status 0.
      std::memset(g_status.out, 0xCC, sizeof g_status.out);
      ok = DeviceIoControl(handle, kIoctlGetStatus1, NULL, 0, g_status.out, sizeof g_status.out, &g_status.returned, NULL);
      // Read before CloseHandle, which may change the last error. The value is used further down
      // just when ok is false.
      error = GetLastError();
      CloseHandle(handle);
    });
    // Tested first, because handle, ok and error mean something only once the body has finished.
    if (!returned) throw CommandError("the status reader is still inside its call to the service");
    const std::string expected = "status " + std::to_string(want);
    // A service that does not open, or refuses the request, is a failed expectation with its error
    // number, not a command error.
    if (handle == INVALID_HANDLE_VALUE)
      return s.Expect(false, expected, "the service did not open (error " + std::to_string(error) + ")");
    if (!ok) return s.Expect(false, expected, "IOCTL_SVC_GET_STATUS1 FALSE error=" + std::to_string(error));
    // Low byte first: 03 00 00 00 gives 3. The top byte is widened to DWORD before its shift,
    // because as an int a value of 0x80 or more would reach the sign bit.
    const DWORD seen = g_status.out[0] | g_status.out[1] << 8 | g_status.out[2] << 16 | DWORD{g_status.out[3]} << 24;
    s.Expect(seen == want, expected, "status " + std::to_string(seen));
  };
}

// The texts restate facts fixed in the code above, such as the codes, the status numbers and the
// 259-character limit. A change to one has to be made in the other too.
const CommandRows kPhoneRows({
    {"network", "network home|roaming|none",
     "radio notify 0x00040001 with registration status 2 (home), 5 (roaming) or 1 (none: service lost)", false,
     &CompileNetwork, "radio and network",
     "home: registration status 2\n"
     "roaming: status 5\n"
     "none: status 1, the service lost",
     "network none"},
    {"call lost", "call lost REASON", "radio notify 0x800007E5 with the reason: the call dropped (signal fade)", false,
     &CompileCallLost, "radio and network",
     "REASON: a 32-bit number; 1 and 2 have built-in texts, a value under SignalFadeAlert replaces them",
     "call lost 2"},
    {"data fail", "data fail CODE",
     "radio notify 0x800007E4 with 0 and the code: the Mobile-IP registration of a data session failed", false,
     &CompileDataFail, "radio and network",
     "CODE: a 32-bit number; a text under DataFailCode for the code is what the notice shows", "data fail 67"},
    {"data up", "data up", "radio notify 0x800007D2 with 0: a packet data session is up (phone status 2)", false,
     &CompileDataUp, "radio and network", "", "data up"},
    {"data state", "data state dormant|idle|N",
     "radio notify 0x800007D9 with 1 (dormant: the session sleeps, phone status 3), 0 (idle: no session, phone "
     "status 0) or N (any other value counts as idle)",
     false, &CompileDataState, "radio and network",
     "dormant: 1, phone status 3\n"
     "idle: 0, phone status 0\n"
     "N: any 32-bit value; other than 1 it counts as idle",
     "data state dormant"},
    {"kestrane esn", "kestrane esn \"TEXT\" [status N]",
     "the ESN Kestrane.dll's kestrane_Radio_ESN answers, with its status (0 unless given; 255 means none); held "
     "under HKLM\\Software\\Kestrane, the ESN shown only redacted",
     false, &CompileKestraneEsn, "device",
     "\"TEXT\": the ESN, at most 259 characters (shown only redacted)\n"
     "status N: the status it answers with (default 0; 255 means none)",
     "kestrane esn \"8F3A21C0\""},
    {"expect kestrane all", "expect kestrane all count=N",
     "how many times Kestrane.dll's kestrane_Radio_All was called on this device (one debug line each)", false,
     &CompileExpectKestraneAll, "checks", "count=N: how many calls", "expect kestrane all count=1"},
    {"expect status", "expect status N",
     "the service's phone status value 1, as a client reads it with IOCTL_SVC_GET_STATUS1 (0x80126004)", false,
     &CompileExpectStatus, "checks",
     "N: the phone status: 0, 1 (registration lost), 2 (data session up) or 3 (dormant)", "expect status 1"},
});

}  // namespace

}  // namespace scenario
