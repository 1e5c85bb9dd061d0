// The commands that set up the handset, move its time, and look at its registry,
// files and debug output.
#include <windows.h>
#include <winreg.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "files/files.h"
#include "registry/registry.h"
#include "secret.h"
#include "looks.h"
#include "session.h"
#include "util/utf.h"

namespace scenario {

namespace {

// Caps two things in CompileExpectFile: how many bytes bytes=HEX may spell, and how much of the
// file's content is kept. It is not sim::Registry::kMaxFileBytes, which limits the .reg file in
// CompileRegImport.
constexpr size_t kMaxFileBytes = 16u << 20;  // what expect file reads of one file
// A file of 100 bytes is shown as its size, the hex of its first 64 bytes and "..."; one of 64
// bytes or fewer is shown whole.
constexpr size_t kShownBytes = 64;           // of a file's bytes in a failure message

// ---------------------------------------------------------------- setup

Action CompileDevice(const Args& args, ScriptContext&) {
  // Commands work in two stages. The code outside the lambda runs while the script is checked, so
  // a wrong argument is refused through args before the command does anything; the lambda is the
  // action, run later with the session. It captures what it needs by value and so does not depend
  // on args still being there.
  args.Count(1, 1);
  sim::PlatformType type;
  if (args.Is(0, "pocketpc")) {
    type = sim::PlatformType::PocketPC;
  } else if (args.Is(0, "smartphone")) {
    type = sim::PlatformType::Smartphone;
  } else {
    // type has no initial value, so this relies on Fail not returning: otherwise the lambda would
    // capture an unset type. The same goes for want in CompileExpectFile.
    args.Fail("the device is pocketpc or smartphone, saw " + ScriptQuoted(args[0].text));
  }
  // Only fills in an option and never calls dev(), so it has to run before the first command that
  // uses the device. The clock, seed and ready services actions work the same way.
  return [type](Session& s) { s.device_options().platform = type; };
}

Action CompileClock(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  // Zeroed first, so that a field ParseDateTime might leave alone is 0 and not garbage. Date and
  // time are two words of the line, joined again only for the message.
  SYSTEMTIME st = {};
  if (!ParseDateTime(args[0].text, args[1].text, &st))
    args.Fail("the local start time is a real date and time, YYYY-MM-DD hh:mm[:ss], saw " + args[0].text + " " +
              args[1].text);
  return [st](Session& s) { s.device_options().start_local = st; };
}

// The choice between this seed and the one on the command line is left to the action, because the
// options belong to the session, which is not at hand while the script is checked.
Action CompileSeed(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  uint64_t seed = args.Number(0, UINT64_MAX, "the seed");
  return [seed](Session& s) {
    // Tests whether a seed was given, not its value, so --seed 0 wins too. The script's own seed
    // is then dropped with a note, and device_options().seed is left as it was.
    if (s.options().seed) {
      s.Say("--seed " + std::to_string(*s.options().seed) + " on the command line wins over this line");
      return;
    }
    s.device_options().seed = seed;
  };
}

Action CompileReadyServices(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  uint64_t ms = args.Duration(0, "when the system services become ready");
  // Sets the entry of one API set and leaves the others alone. The value is in milliseconds after
  // power-on: ready services 30s stores 30000.
  return [ms](Session& s) { s.device_options().api_ready_at_ms[SH_SERVICES] = ms; };
}

// ---------------------------------------------------------------- time

Action CompileAdvance(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  uint64_t ms = args.Duration(0, "the time to advance");
  return [ms](Session& s) { s.dev().Advance(ms); };
}

Action CompileSettle(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) { s.dev().Settle(); };
}

// The cut goes through the session and not through dev(), unlike advance and settle, which act on
// the device itself.
Action CompilePowerCut(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) { s.PowerCut(); };
}

Action CompileTrace(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    // When SaidHandsetOff returns true the user has been told, and dev() is not called, so a
    // command that only looks does not use a handset that is off. CompileRegShow and CompileDbShow
    // start the same way.
    if (!SaidHandsetOff(s)) s.Print(s.dev().trace().Text());
  };
}

// ---------------------------------------------------------------- registry

struct KeyPath {
  // root and sub serve the Win32 calls in CompileRegDelete, which take a root handle and a path
  // below it; the sim::Registry calls take full. An empty sub means the root key itself.
  HKEY root = nullptr;
  std::u16string sub;   // below the root, no leading backslash
  std::u16string full;  // as written
};

// Splits the text at its first backslash: HKLM\Services\Talvorin gives HKEY_LOCAL_MACHINE and
// Services\Talvorin. A bare HKLM is accepted and leaves sub empty.
KeyPath ParseKey(const Args& args, size_t i) {
  const std::string& text = args.Word(i, "the key");
  KeyPath key;
  key.full = sim::FromUtf8(text);
  size_t slash = text.find('\\');
  // Without a backslash slash is npos, and substr then takes the whole text as the root's name.
  std::u16string root = sim::FromUtf8(text.substr(0, slash));
  if (sim::EqualsNoCase(root, u"HKLM") || sim::EqualsNoCase(root, u"HKEY_LOCAL_MACHINE")) {
    key.root = HKEY_LOCAL_MACHINE;
  } else if (sim::EqualsNoCase(root, u"HKCU") || sim::EqualsNoCase(root, u"HKEY_CURRENT_USER")) {
    key.root = HKEY_CURRENT_USER;
  } else {
    args.Fail("the key starts with HKLM or HKCU (or their long names), saw " + ScriptQuoted(text));
  }
  if (slash != std::string::npos) key.sub = sim::FromUtf8(text.substr(slash + 1));
  if (slash != std::string::npos &&
      (key.sub.empty() || key.sub.back() == u'\\' || key.sub.find(u"\\\\") != std::u16string::npos))
    args.Fail("the key has an empty name in it: " + ScriptQuoted(text));
  return key;
}

// Lays text out as a registry string: UTF-16 units, low byte first, then a two-byte terminator.
// "Hi" becomes 48 00 69 00 00 00, and an empty text becomes 00 00, not zero bytes.
std::vector<BYTE> StringBytes(const std::string& utf8) {
  std::u16string text = sim::FromUtf8(utf8);
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Holds the data in the raw form that PutValue takes and GetValue returns, so that SameValue
// compares bytes and parses nothing again.
struct ValueSpec {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  std::string written;  // as the script spells it, for messages
};

// TYPE VALUE at i: sz "text", expand_sz "text", dword N, binary HEX.
ValueSpec ParseValue(const Args& args, size_t i) {
  ValueSpec v;
  // Two words are read, the type at i and the value at i + 1, so both callers make sure with Count
  // that there are four words before they pass i = 2.
  const std::string& type = args.Word(i, "the value's type (sz, expand_sz, dword, binary)");
  if (args.Is(i, "sz") || args.Is(i, "expand_sz")) {
    v.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    const std::string& text = args.Text(i + 1, "the text");
    v.data = StringBytes(text);
    v.written = type + " " + ScriptQuoted(text);
  } else if (args.Is(i, "dword")) {
    v.type = REG_DWORD;
    uint64_t n = args.Number(i + 1, 0xFFFFFFFFu, "the dword");
    // Low byte first, as a REG_DWORD is stored: 0x12345678 becomes 78 56 34 12. Number was given
    // 0xFFFFFFFF as its limit, so four bytes hold all of n.
    for (int b = 0; b < 4; ++b) v.data.push_back(static_cast<BYTE>(n >> (8 * b)));
    v.written = "dword " + args[i + 1].text;
  } else if (args.Is(i, "binary")) {
    v.type = REG_BINARY;
    const std::string& hex = args.Word(i + 1, "the bytes in hex");
    // The limit comes from the registry, but the 4096 in the message and in the help of reg set is
    // written by hand; a change of one has to be carried to the others.
    if (!ParseHexBytes(hex, sim::Registry::kMaxDataBytes, &v.data))
      args.Fail("the bytes are pairs of hex digits (at most 4096 bytes), saw " + ScriptQuoted(hex));
    v.written = "binary " + hex;
  } else {
    args.Fail("the value's type is sz, expand_sz, dword or binary, saw " + ScriptQuoted(type));
  }
  return v;
}

// How the registry shows a value: "dword 0x00000001 (1)"; a secret one, expected or seen,
// only redacted, so that a failure tells two apart without printing either.
std::string Shown(DWORD type, const std::vector<BYTE>& data, bool secret) {
  // The type's name comes first in both forms, so a value of the wrong type can be told even when
  // its data is redacted.
  return sim::Registry::TypeName(type) + " " +
         (secret ? sim::RedactedValue(type, data.data(), data.size())
                 : sim::Registry::DescribeData(type, data.data(), data.size()));
}

// A stored string equals the expected one up to its terminators: the service may store
// its strings with or without them.
bool SameValue(const ValueSpec& want, DWORD type, const std::vector<BYTE>& data) {
  // Types must agree exactly: a REG_SZ does not match a REG_EXPAND_SZ with the same text.
  // Everything but these two string types is then compared byte for byte, length included.
  if (type != want.type) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return data == want.data;
  // Works on a copy and drops every pair of zero bytes at its end, so 48 00 69 00 and 48 00 69 00
  // 00 00 both count as "Hi", and an empty string equals a value with no bytes. Zeros inside the
  // string stay and still make a difference.
  auto trimmed = [](std::vector<BYTE> d) {
    while (d.size() >= 2 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) d.resize(d.size() - 2);
    return d;
  };
  return trimmed(data) == trimmed(want.data);
}

std::string KeyText(const KeyPath& key) { return sim::ToUtf8(key.full); }

Action CompileRegSet(const Args& args, ScriptContext&) {
  args.Count(4, 4);
  KeyPath key = ParseKey(args, 0);
  std::string name = args.Text(1, "the value name");
  ValueSpec value = ParseValue(args, 2);
  // Word 3 is the data, after key, name and type. It can be marked only now, because the key and
  // the name together decide whether the value is secret. The message in the action names those
  // two but does not add the data.
  if (sim::IsSecretValue(key.full, sim::FromUtf8(name))) args.Secret(3);
  return [key, name, value](Session& s) {
    std::string error;
    if (!s.dev().registry().PutValue(key.full, sim::FromUtf8(name), value.type, value.data, &error))
      throw CommandError("cannot set " + KeyText(key) + " " + ScriptQuoted(name) + ": " + error);
  };
}

Action CompileRegDelete(const Args& args, ScriptContext&) {
  args.Count(1, 2);
  KeyPath key = ParseKey(args, 0);
  // Optional and not just an empty string, so that an empty value name can never be taken for a
  // request to delete the whole key.
  std::optional<std::string> name;
  if (args.size() == 2) name = args.Text(1, "the value name");
  // Only the form without a name is refused: a value that sits directly in a root key may be
  // deleted.
  if (!name && key.sub.empty()) args.Fail("a root key cannot be deleted");
  return [key, name](Session& s) {
    // Called for its effect, with the result dropped: the Reg functions below are global and are
    // not handed the session, so the device has to be there before they run.
    s.dev();
    if (!name) {
      LONG rc = RegDeleteKeyW(key.root, key.sub.c_str());
      // A key that is already gone is only mentioned, so a script can clear one without knowing
      // whether it exists; any other error throws. The value branch below treats a missing key and
      // a missing value the same way.
      if (rc == ERROR_FILE_NOT_FOUND)
        s.Say("no key " + KeyText(key) + " to delete");
      else if (rc != ERROR_SUCCESS)
        throw CommandError("cannot delete " + KeyText(key) + " (error " + std::to_string(rc) + ")");
      return;
    }
    HKEY hkey = nullptr;
    // With an empty sub the name passed is null, for which RegOpenKeyExW opens the root key
    // itself.
    LONG rc = RegOpenKeyExW(key.root, key.sub.empty() ? nullptr : key.sub.c_str(), 0, KEY_ALL_ACCESS, &hkey);
    if (rc == ERROR_FILE_NOT_FOUND) {
      s.Say("no key " + KeyText(key) + ", so no value to delete");
      return;
    }
    if (rc != ERROR_SUCCESS) throw CommandError("cannot open " + KeyText(key) + " (error " + std::to_string(rc) + ")");
    std::u16string value_name = sim::FromUtf8(*name);
    rc = RegDeleteValueW(hkey, value_name.c_str());
    // Closed before rc is examined, so that the throw below cannot leave the handle open. rc still
    // holds the result of the delete.
    RegCloseKey(hkey);
    if (rc == ERROR_FILE_NOT_FOUND)
      s.Say("no value " + ScriptQuoted(*name) + " in " + KeyText(key) + " to delete");
    else if (rc != ERROR_SUCCESS)
      throw CommandError("cannot delete " + KeyText(key) + " " + ScriptQuoted(*name) + " (error " + std::to_string(rc) +
                         ")");
  };
}

Action CompileRegImport(const Args& args, ScriptContext& context) {
  args.Count(1, 1);
  const std::string& name = args.Word(0, "the .reg file");
  std::string path = context.Resolve(name);
  // Read now: a missing file is the script's mistake, found before the device powers on.
  std::ifstream in(path, std::ios::binary);
  if (!in) args.Fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  // This is the registry's own limit, tested here so that an oversized file is refused while the
  // script is checked. A file of exactly that size passes.
  if (text.str().size() > sim::Registry::kMaxFileBytes) args.Fail(path + " is larger than a registry file can be");
  // Captures the text and not the path: the import uses what the file held when the script was
  // checked, even if the file changes before this command runs. The name is kept as written, for
  // the messages.
  return [name, body = text.str()](Session& s) {
    std::string error;
    if (!s.dev().registry().ImportText(body, &error)) throw CommandError("cannot import " + name + ": " + error);
    s.Say("imported " + name);
  };
}

Action CompileRegShow(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  KeyPath key = ParseKey(args, 0);
  return [key](Session& s) {
    if (SaidHandsetOff(s)) return;
    // kRedacted is what keeps secret values out of the printed text. An empty export is taken as a
    // missing key, which is why that test comes before the newlines at the end are trimmed.
    std::string text = s.dev().registry().ExportKey(key.full, sim::Secrets::kRedacted);
    if (text.empty()) {
      s.Say("no key " + KeyText(key));
      return;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    s.Print(text);
  };
}

// expect reg KEY "Name" TYPE VALUE | expect reg KEY "Name" absent | expect reg KEY absent|exists
Action CompileExpectReg(const Args& args, ScriptContext&) {
  args.Count(2, 4);
  KeyPath key = ParseKey(args, 0);
  // The quotes decide what the word means: absent without them asks about the key, while "absent"
  // in quotes is a value of that name. Without quotes nothing may follow, hence the stricter
  // Count.
  if (!args[1].quoted) {
    args.Count(2, 2);
    bool want = args.Is(1, "exists");
    if (!want && !args.Is(1, "absent"))
      args.Fail("after the key: a value name in quotes, or absent / exists for the key itself");
    return [key, want](Session& s) {
      bool exists = s.dev().registry().KeyExists(key.full);
      s.Expect(exists == want, "key " + KeyText(key) + (want ? " to exist" : " absent"),
               exists ? "it exists" : "no such key");
    };
  }
  std::string name = args[1].text;
  std::optional<ValueSpec> want;
  if (args.size() == 3 && args.Is(2, "absent")) {
    // the value must not be there
  } else {
    // A line with two or three words also gets here. Three are enough only when the last is
    // absent; anything else lacks its type or its value and fails on this count.
    args.Count(4, 4);
    want = ParseValue(args, 2);
    if (sim::IsSecretValue(key.full, sim::FromUtf8(name))) args.Secret(3);
  }
  return [key, name, want](Session& s) {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool found = s.dev().registry().GetValue(key.full, sim::FromUtf8(name), &type, &data);
    std::string what = KeyText(key) + " " + ScriptQuoted(name);
    const bool secret = sim::IsSecretValue(key.full, sim::FromUtf8(name));
    std::string saw = found ? Shown(type, data, secret) : "absent";
    if (!want) {
      s.Expect(!found, what + " absent", saw);
      return;
    }
    // found is tested first, since without it type and data hold nothing to compare. The
    // comparison uses the real bytes even for a secret value; only the two texts are redacted.
    s.Expect(found && SameValue(*want, type, data), what + " " + Shown(want->type, want->data, secret), saw);
  };
}

// ---------------------------------------------------------------- files and debug output

Action CompileExpectFile(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  std::u16string path = sim::FromUtf8(args.Word(0, "the file's device path"));
  std::vector<std::u16string> names;
  DWORD error = 0;
  // Checks the form of the path while the script is checked, without a device. A path that splits
  // into no names is refused as well, because it cannot name a file.
  if (!sim::FileSystem::SplitPath(path, &names, &error) || names.empty())
    args.Fail("not a file path on the device: " + ScriptQuoted(args[0].text));
  enum class Want { Absent, Exists, Bytes } want;
  std::vector<uint8_t> bytes;
  bool prefix = false;
  const std::string& what = args[1].text;
  if (args.Is(1, "absent")) {
    want = Want::Absent;
  } else if (args.Is(1, "exists")) {
    want = Want::Exists;
  } else if (!args[1].quoted && what.rfind("bytes=", 0) == 0) {
    want = Want::Bytes;
    std::string hex = what.substr(6);
    // A trailing ... asks only for the start of the file.
    if (hex.size() >= 3 && hex.compare(hex.size() - 3, 3, "...") == 0) {
      // For bytes=FFFE... the dots are cut off before parsing, which leaves FFFE, so bytes becomes
      // FF FE and prefix records that more may follow.
      prefix = true;
      hex.resize(hex.size() - 3);
    }
    if (!ParseHexBytes(hex, kMaxFileBytes, &bytes)) args.Fail("bytes= takes pairs of hex digits, saw " + hex);
  } else {
    args.Fail("after the path: absent, exists, or bytes=HEX (HEX... for the start), saw " + ScriptQuoted(what));
  }
  std::string shown_path = args[0].text;
  std::string expected = "file " + shown_path + " " + what;
  return [path, want, bytes, prefix, shown_path, expected](Session& s) {
    std::string host;
    DWORD error = 0;
    // A path the device cannot map to the host is an error of the command, not an absent file;
    // otherwise expect file PATH absent would pass for it.
    if (!s.dev().files().HostPath(path, &host, &error))
      throw CommandError("the device cannot name " + shown_path + " (error " + std::to_string(error) + ")");
    std::error_code ec;
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // absent. So does a directory, since only a regular file counts.
    bool exists = std::filesystem::is_regular_file(host, ec);
    std::string saw = exists ? "it exists" : "absent";
    std::vector<uint8_t> content;
    // The content is read even when only existence is asked about, so that a failed absent check
    // shows what the file holds.
    if (exists) {
      std::ifstream in(host, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (content.size() > kMaxFileBytes) content.resize(kMaxFileBytes);
      saw = std::to_string(content.size()) + " bytes " +
            HexBytes(content.data(), std::min(content.size(), kShownBytes)) +
            (content.size() > kShownBytes ? "..." : "");
    }
    bool held = false;
    switch (want) {
      case Want::Absent:
        held = !exists;
        break;
      case Want::Exists:
        held = exists;
        break;
      case Want::Bytes:
        // For a prefix the size is compared first, because std::equal reads bytes.size() bytes of
        // content and would run past the end of a shorter file. Without prefix both the length and
        // the bytes must agree.
        held = exists &&
               (prefix ? content.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), content.begin())
                       : content == bytes);
        break;
    }
    s.Expect(held, expected, saw);
  };
}

Action CompileExpectDebug(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  std::string text = args.Text(0, "the debug text");
  return [text](Session& s) {
    // Searches the whole trace so far, not just what came after the previous command. The text has
    // to lie within one debug line, in the same case; a text that spans two lines is not found.
    // With no debug lines held stays false.
    auto lines = s.dev().trace().Find("debug");
    bool held = false;
    for (const sim::TraceEvent* e : lines) held = held || e->text.find(text) != std::string::npos;
    std::string saw = "no debug output";
    if (!lines.empty()) {
      saw = std::to_string(lines.size()) + " debug line" + (lines.size() == 1 ? "" : "s") + ", the last " +
            ScriptQuoted(lines.back()->text);
    }
    s.Expect(held, "debug output containing " + ScriptQuoted(text), saw);
  };
}

// Each row ties a command's words to its Compile function and its help. The flag after the summary
// is true for the four rows whose actions only fill in device_options(). trace and reg show, which
// ask SaidHandsetOff first, end in an extra false. Defaults and limits are repeated in the help by
// hand, so a change in the code needs one here too.
const CommandRows kCoreRows({
    {"device", "device pocketpc|smartphone",
     "the platform of the handset (before anything uses it; pocketpc by default)", true, &CompileDevice, "device",
     "pocketpc: a Pocket PC (the default)\n"
     "smartphone: a Smartphone",
     "device smartphone"},
    {"clock", "clock YYYY-MM-DD hh:mm[:ss]", "the local time the handset starts at (default 2026-12-22 09:00:00)", true,
     &CompileClock, "device",
     "YYYY-MM-DD: the local date, a real calendar date\n"
     "hh:mm[:ss]: the local time, seconds optional",
     "clock 2026-12-24 18:30"},
    {"seed", "seed N", "pseudo-random thread interleaving from seed N (default: first ready, first run)", true,
     &CompileSeed, "device", "N: any 64-bit number, decimal or 0x hex; --seed on the command line wins over it",
     "seed 7"},
    {"ready services", "ready services DURATION",
     "the system services API set becomes ready DURATION after power-on (default: at once)", true,
     &CompileReadyServices, "device",
     "DURATION: a number with its unit: ms, s, m, h or d (500ms, 10s, 2m, 1h, 1d; at most 366d)", "ready services 30s"},
    {"advance", "advance DURATION", "run the device while its clock moves on by DURATION (ms, s, m, h, d)", false,
     &CompileAdvance, "device",
     "DURATION: a number with its unit: ms, s, m, h or d (500ms, 10s, 2m, 1h, 1d; at most 366d)", "advance 10s"},
    {"settle", "settle", "run until every thread waits, without moving the clock", false, &CompileSettle, "device", "",
     "settle"},
    {"trace", "trace", "print the device's trace so far", false, &CompileTrace, "device", "", "trace", false},
    {"power cut", "power cut",
     "pull the battery: every thread stops where it is, nothing is saved (database changes not flushed, registry "
     "values since the last RegFlushKey are lost); power on again on what was durable and boot",
     false, &CompilePowerCut, "device", "", "power cut"},
    {"reg set", "reg set KEY \"NAME\" sz|expand_sz \"TEXT\" | dword N | binary HEX", "write a registry value", false,
     &CompileRegSet, "registry and files",
     "KEY: HKLM\\... or HKCU\\... (or HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\...)\n"
     "\"NAME\": the value's name, in double quotes\n"
     "sz \"TEXT\": a REG_SZ string\n"
     "expand_sz \"TEXT\": a REG_EXPAND_SZ string\n"
     "dword N: a REG_DWORD, decimal or 0x hex\n"
     "binary HEX: REG_BINARY bytes, pairs of hex digits (at most 4096 bytes)",
     "reg set HKLM\\Services\\Talvorin \"ShowSignalFade\" dword 1"},
    {"reg delete", "reg delete KEY [\"NAME\"]", "delete a value, or the key with everything below it", false,
     &CompileRegDelete, "registry and files",
     "KEY: HKLM\\... or HKCU\\... (or HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\...); without a name the key goes, "
     "with everything below it (a root never)\n"
     "\"NAME\": the value to delete",
     "reg delete HKLM\\Services\\Talvorin \"Keep\""},
    {"reg import", "reg import FILE.reg", "merge a .reg file (found beside the script) into the registry", false,
     &CompileRegImport, "registry and files",
     "FILE.reg: a .reg text file beside the script, read when the script is checked", "reg import settings.reg"},
    {"reg show", "reg show KEY",
     "print a key and everything below it as .reg text; the phone's identity values only redacted, e.g. "
     "<secret 16 bytes #ddf>",
     false, &CompileRegShow, "registry and files",
     "KEY: HKLM\\... or HKCU\\... (or HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\...)",
     "reg show HKLM\\Services\\Talvorin", false},
    {"expect reg", "expect reg KEY \"NAME\" TYPE VALUE | \"NAME\" absent | absent | exists",
     "check a registry value (a string up to its terminator; a secret one exactly, shown redacted), or whether a "
     "key exists",
     false, &CompileExpectReg, "checks",
     "KEY: HKLM\\... or HKCU\\... (or HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\...)\n"
     "\"NAME\" TYPE VALUE: the value holds that: sz \"TEXT\", expand_sz \"TEXT\", dword N or binary HEX\n"
     "\"NAME\" absent: the key has no such value\n"
     "absent: the key does not exist\n"
     "exists: the key exists",
     "expect reg HKLM\\Services\\Talvorin \"Keep\" dword 1"},
    {"expect file", "expect file PATH absent|exists|bytes=HEX[...]",
     "check a file on the device; HEX... checks only how it starts", false, &CompileExpectFile, "checks",
     "PATH: a file's path on the device\n"
     "absent: no such file\n"
     "exists: the file exists\n"
     "bytes=HEX: the file holds exactly these bytes, pairs of hex digits\n"
     "bytes=HEX...: the file starts with them",
     "expect file \\HAL_DBGLOG.log bytes=FFFE..."},
    {"expect debug", "expect debug \"TEXT\"", "some debug output so far contains TEXT", false, &CompileExpectDebug,
     "checks", "\"TEXT\": a part of a line of debug output, in double quotes",
     "expect debug \"[Talvorin]:Version=[V2.36].\""},
});

}  // namespace

}  // namespace scenario
