// Help: the commands in their groups, one command, a group or the commands that start
// with some words, with every value they take and an example; and the registry values the
// service reads, from the list the service itself expands (settings.h).
//
// How `help WORDS` resolves, first match wins:
//  1) settings: the registry values;
//  2) a group's name, any case (help sms, help radio and network), with the command of
//     that name if another group holds it;
//  3) a command's whole name (help radio ask, help advance);
//  4) the commands whose names start with the words (help radio: every radio command,
//     and a pointer to the group "radio and network" that also holds network, call lost...);
//  5) a group with the word in its name (help registry, help files);
//  6) nothing: an error naming the nearest commands, families or groups.
#include <algorithm>
#include <cctype>

#include "commands.h"
#include "session.h"
#include "settings.h"

namespace scenario {

namespace {

constexpr size_t kWrapColumns = 100;  // of a help line, before the session's indent
constexpr size_t kMaxNearest = 6;     // candidates an unknown word's error names

std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string Joined(const std::vector<std::string>& words, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// text broken at blanks into lines of at most kWrapColumns, the first after `first`, the
// rest after `rest`.
std::string Wrapped(std::string_view text, const std::string& first, const std::string& rest) {
  std::string out;
  std::string line = first;
  bool empty = true;
  for (const std::string& word : WordsOf(text)) {
    if (!empty && line.size() + 1 + word.size() > kWrapColumns) {
      out += line + "\n";
      line = rest;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
  }
  return out + line + "\n";
}

std::string Brief(const CommandRow& row) {
  return "  " + std::string(row.syntax) + "\n" + Wrapped(row.help, "      ", "      ");
}

std::string Full(const CommandRow& row) {
  std::string out = Brief(row);
  if (row.setup) out += "      (before every command that uses the device)\n";
  std::string_view values = row.values;
  while (!values.empty()) {
    size_t end = values.find('\n');
    out += Wrapped(values.substr(0, end), "      ", "          ");
    values = end == std::string_view::npos ? std::string_view() : values.substr(end + 1);
  }
  if (!row.example.empty()) out += "      example: " + std::string(row.example) + "\n";
  return out;
}

std::vector<CommandRow> InGroup(std::string_view group) {
  std::vector<CommandRow> rows;
  for (const CommandRow& row : AllCommands())
    if (row.group == group) rows.push_back(row);
  return rows;
}

// The commands whose first words are these.
std::vector<CommandRow> StartingWith(const std::vector<std::string>& words) {
  std::vector<CommandRow> rows;
  for (const CommandRow& row : AllCommands()) {
    std::vector<std::string> name = WordsOf(row.name);
    if (name.size() >= words.size() && std::equal(words.begin(), words.end(), name.begin())) rows.push_back(row);
  }
  return rows;
}

// Edits between two texts, a swap of neighbours counting one: "radoi" is one from "radio".
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// What an unknown word is nearest to: commands, families ("radio ...") and groups.
std::string Nearest(const std::vector<std::string>& words) {
  const std::string query = Lower(Joined(words, words.size()));
  std::vector<std::pair<size_t, std::string>> candidates;
  auto consider = [&](const std::string& text, const std::string& shown) {
    for (const auto& c : candidates)
      if (c.second == shown) return;
    candidates.emplace_back(Distance(query, Lower(text)), shown);
  };
  for (const CommandRow& row : AllCommands()) {
    consider(std::string(row.name), std::string(row.name));
    std::vector<std::string> name = WordsOf(row.name);
    if (name.size() > words.size()) {
      const std::string family = Joined(name, words.size());
      consider(family, family + " ...");
    }
  }
  for (std::string_view group : kCommandGroups) consider(std::string(group), "the group " + std::string(group));
  // Near enough to be a slip of the fingers, not just any short word.
  const size_t limit = query.size() <= 3 ? 1 : query.size() <= 6 ? 2 : 3;
  size_t best = limit + 1;
  for (const auto& c : candidates) best = std::min(best, c.first);
  std::string out;
  size_t named = 0;
  for (const auto& c : candidates) {
    if (c.first != best || named == kMaxNearest) continue;
    out += (named++ ? ", " : "") + c.second;
  }
  return out;
}

std::string Footer() {
  return Wrapped(
      "help WORD shows one command or group with every value it takes and an example (help radio ask, help checks); "
      "settings lists the registry values the service reads.",
      "", "");
}

Action CompileHelp(const Args& args, ScriptContext&) {
  args.Count(0, kMaxTokens);
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) words.push_back(args.Word(i, "the command or group"));
  // Resolved now, so that a script asking for help on nothing is told before it runs.
  std::string text = words.empty() ? CommandHelp() : CommandHelp(words);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return [text](Session& s) { s.Answer(text); };
}

Action CompileSettings(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  std::string text = SettingsHelp();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return [text](Session& s) { s.Answer(text); };
}

const CommandRows kHelpRows({
    {"help", "help [WORD ...]",
     "the commands in their groups; or one command, a group, the commands that start with the words, or the settings",
     false, &CompileHelp, "console",
     "WORD ...: a command's name (help radio ask), a group (help checks, help radio and network), the first words "
     "of some commands (help expect radio), or settings",
     "help radio ask", false},
    {"?", "? [WORD ...]", "the same as help", false, &CompileHelp, "console", "WORD ...: as for help", "? advance",
     false},
    {"settings", "settings",
     "the registry values the service reads: key, name, type, default and meaning (the same as help settings)", false,
     &CompileSettings, "registry and files", "", "settings", false},
});

}  // namespace

std::string NearestCommands(const std::vector<std::string>& words) { return Nearest(words); }

std::vector<std::string> NearestForms(const std::vector<std::string>& words, bool* near) {
  std::vector<std::pair<size_t, const CommandRow*>> family;
  size_t best = SIZE_MAX, typed_size = 0;
  std::vector<CommandRow> rows = AllCommands();
  for (const CommandRow& row : rows) {
    std::vector<std::string> name = WordsOf(row.name);
    if (words.empty() || name[0] != words[0]) continue;
    // The first word is right: how near the rest is.
    std::vector<std::string> rest(name.begin() + 1, name.end()), typed_rest(words.begin() + 1, words.end());
    const std::string typed = Lower(Joined(typed_rest, rest.size()));
    typed_size = std::max(typed_size, typed.size());
    family.emplace_back(Distance(typed, Lower(Joined(rest, rest.size()))), &row);
    best = std::min(best, family.back().first);
  }
  // As Nearest: a slip of the fingers, else every form, so the line still says what exists.
  const size_t limit = typed_size <= 3 ? 1 : typed_size <= 6 ? 2 : 3;
  *near = best <= limit;
  std::vector<std::string> forms;
  for (const auto& f : family)
    if (!*near || (f.first == best && forms.size() < kMaxNearest)) forms.emplace_back(f.second->syntax);
  return forms;
}

std::string CommandHelp() {
  std::string out;
  for (std::string_view group : kCommandGroups) {
    std::vector<CommandRow> rows = InGroup(group);
    if (rows.empty()) continue;
    out += std::string(group) + "\n";
    for (const CommandRow& row : rows) out += Brief(row);
  }
  return out + Footer();
}

std::string CommandHelp(const std::vector<std::string>& words) {
  const std::string asked = Joined(words, words.size());
  if (words.size() == 1 && words[0] == "settings") return SettingsHelp();
  for (std::string_view group : kCommandGroups) {
    if (Lower(group) != Lower(asked)) continue;
    std::string out = "the group " + std::string(group) + "\n";
    for (const CommandRow& row : InGroup(group)) out += Full(row);
    // A command of the group's name kept in another group is still what the word names.
    for (const CommandRow& row : AllCommands())
      if (row.name == asked && row.group != group) out += "the command " + std::string(row.name) + "\n" + Full(row);
    return out;
  }
  for (const CommandRow& row : AllCommands())
    if (row.name == asked) return Full(row);
  std::vector<CommandRow> family = StartingWith(words);
  if (!family.empty()) {
    std::string out = "the commands that start with " + asked + "\n";
    for (const CommandRow& row : family) out += Full(row);
    for (std::string_view group : kCommandGroups) {
      std::vector<std::string> name = WordsOf(Lower(group));
      if (words.size() == 1 && std::find(name.begin(), name.end(), Lower(words[0])) != name.end())
        out += "the group " + std::string(group) + " holds more: help " + std::string(group) + "\n";
    }
    return out;
  }
  if (words.size() == 1 && Lower(words[0]) != "and") {
    for (std::string_view group : kCommandGroups) {
      std::vector<std::string> name = WordsOf(Lower(group));
      if (std::find(name.begin(), name.end(), Lower(words[0])) != name.end()) return CommandHelp(WordsOf(group));
    }
  }
  const std::string nearest = Nearest(words);
  throw SyntaxError("help: no command or group " + ScriptQuoted(asked) +
                    (nearest.empty() ? std::string(" (help lists them all)") : " (the nearest: " + nearest + ")"));
}

// ---------------------------------------------------------------- the registry values

std::string SettingsHelp() {
  struct Row {
    const char* name;
    const char* type;
    const char* dflt;
    const char* meaning;
  };
  auto rows = [](const std::vector<Row>& list) {
    std::string out;
    for (const Row& r : list)
      out += "  \"" + std::string(r.name) + "\"  " + r.type + ", default " + r.dflt + "\n" +
             Wrapped(r.meaning, "      ", "      ");
    return out;
  };
#define TALVORIN_TYPED_ROW(name, type, dflt, meaning) {#name, type, dflt, meaning},
#define TALVORIN_SETTING_ROW(name, dflt, meaning) {#name, "REG_DWORD", #dflt, meaning},
#define TALVORIN_TEXT_ROW(name, number, meaning) {#name, number, meaning},
  std::string out =
      "The registry values the service reads, by key; set them with reg set before boot:\n"
      "  reg set HKLM\\" TALVORIN_SERVICE_KEY " \"ShowSignalFade\" dword 1\n";
  out += "HKLM\\" TALVORIN_SERVICE_KEY "\n" + rows({TALVORIN_SERVICE_VALUES(TALVORIN_TYPED_ROW)});
  out += Wrapped("HKLM\\" TALVORIN_SERVICE_KEY
                 ", the feature settings: read once at start-up, so a change counts from the next start; a value of "
                 "another type or size keeps the default",
                 "", "  ");
  out += rows({TALVORIN_SETTINGS(TALVORIN_SETTING_ROW)});
  const struct {
    const char* name;
    const char* number;
    const char* meaning;
  } texts[] = {TALVORIN_TEXT_KEYS(TALVORIN_TEXT_ROW)};
  for (const auto& t : texts)
    out += "HKLM\\" TALVORIN_SERVICE_KEY "\\" + std::string(t.name) + "\n  \"N\" (" + t.number +
           " in decimal)  REG_SZ or REG_EXPAND_SZ, default none\n" +
           Wrapped(std::string(t.meaning) + "; at most 259 characters", "      ", "      ");
  out += "HKCU\\" TALVORIN_USER_KEY "\n" + rows({TALVORIN_USER_VALUES(TALVORIN_TYPED_ROW)});
  out += "HKLM\\" TALVORIN_RADIO_STATE_KEY " (written by another component of the device)\n" +
         rows({TALVORIN_RADIO_STATE_VALUES(TALVORIN_TYPED_ROW)});
#undef TALVORIN_TYPED_ROW
#undef TALVORIN_SETTING_ROW
#undef TALVORIN_TEXT_ROW
  return out;
}

}  // namespace scenario
