#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "radio/radio.h"
#include "secret.h"
#include "session.h"
#include "util/utf.h"

namespace scenario {

namespace {

// Function-local, so rows registered from any file's static objects find it built.
std::vector<CommandRow>& Table() {
  static std::vector<CommandRow> table;
  return table;
}

// The views point into the caller's characters, so those must outlive the result. "client open"
// gives [0,6) and [7,11); an empty name gives no words.
std::vector<std::string_view> Words(std::string_view name) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Each row's name in its words, split once when the row is added, under its first word:
// a look-up reads only the rows that can match.
struct NamedRow {
  std::vector<std::string_view> words;
  size_t row;  // in Table(), which may still grow while rows are added
};
std::map<std::string_view, std::vector<NamedRow>, std::less<>>& ByFirstWord() {
  static std::map<std::string_view, std::vector<NamedRow>, std::less<>> index;
  return index;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// A word in a message: in quotes, a keyed word as written.
std::string Shown(const Token& t) { return t.keyed() ? WrittenWord(t) : ScriptQuoted(t.text); }

}  // namespace

std::string ScriptContext::Resolve(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return base_dir + "/" + name;
}

// ---------------------------------------------------------------- Args

void Args::Fail(const std::string& why) const {
  // Escaped before it becomes what(): a NUL would end the message there.
  throw SyntaxError(command_ + ": " + Escaped(why) + " (syntax: " + syntax_ + ")");
}

void Args::Count(size_t min, size_t max) const {
  if (size() < min) Fail("too few words");
  // The first word too many sits at index max: with max 1 and three words, the message names the
  // second.
  if (size() > max)
    Fail("unexpected " + Shown(tokens_[max]) + " at column " + std::to_string(tokens_[max].column));
}

// Text, Name, Number, Duration and Bool call this first, so tokens_[i] is in range when they look
// at its quotes. The reference points into this Args, which CompileLine destroys before the action
// runs, so an action must hold its own copy.
const std::string& Args::Word(size_t i, const char* what) const {
  if (i >= size()) Fail(std::string("missing ") + what);
  // A keyed word is only ever read by the commands that ask for its key.
  if (tokens_[i].keyed())
    Fail(std::string("expected ") + what + ", saw " + WrittenWord(tokens_[i]) + " at column " +
         std::to_string(tokens_[i].column));
  return tokens_[i].text;
}

const std::string& Args::Text(size_t i, const char* what) const {
  const std::string& text = Word(i, what);
  if (!tokens_[i].quoted) Fail(std::string(what) + " is written in double quotes, saw " + text);
  return text;
}

const std::string& Args::Name(size_t i, const char* what) const {
  const std::string& text = Word(i, what);
  // all_of holds for an empty word, hence the separate test for one.
  bool ok =
      !tokens_[i].quoted && !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), IsNameChar);
  if (!ok) Fail(std::string(what) + " is a name of letters, digits, _ - . (at most 32), saw " + ScriptQuoted(text));
  return text;
}

uint64_t Args::Number(size_t i, uint64_t max, const char* what) const {
  const std::string& text = Word(i, what);
  uint64_t value = 0;
  if (tokens_[i].quoted || !ParseNumber(text, max, &value))
    Fail(std::string(what) + " is a number (decimal or 0x hex, at most " + std::to_string(max) + "), saw " +
         ScriptQuoted(text));
  return value;
}

uint64_t Args::Duration(size_t i, const char* what) const {
  const std::string& text = Word(i, what);
  uint64_t ms = 0;
  if (tokens_[i].quoted || !ParseDuration(text, &ms))
    Fail(std::string(what) + " is a duration with a unit (500ms, 10s, 2m, 1h, 1d; at most 366d), saw " +
         ScriptQuoted(text));
  return ms;
}

std::map<std::string, std::string> Args::Options(size_t i, std::initializer_list<const char*> allowed) const {
  std::map<std::string, std::string> options;
  for (; i < size(); ++i) {
    const Token& t = tokens_[i];
    size_t eq = t.text.find('=');
    // A quoted word, or one without '=', gets an empty key and so fails the lookup below. Only the
    // first '=' splits: a=b=c is key a with value b=c.
    std::string key = t.quoted || eq == std::string::npos ? std::string() : t.text.substr(0, eq);
    bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; });
    if (!known) {
      std::string list;
      for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a) + "=";
      Fail("unexpected " + Shown(t) + " at column " + std::to_string(t.column) + " (options: " + list +
           ")");
    }
    if (!options.emplace(key, t.text.substr(eq + 1)).second) Fail(key + "= given twice");
  }
  return options;
}

bool Args::Bool(size_t i, const char* what) const {
  const std::string& text = Word(i, what);
  // Just these two spellings of each value pass; "True" falls through to Fail.
  if (!tokens_[i].quoted && (text == "TRUE" || text == "true")) return true;
  if (!tokens_[i].quoted && (text == "FALSE" || text == "false")) return false;
  Fail(std::string(what) + " is TRUE or FALSE, saw " + ScriptQuoted(text));
}

// ---------------------------------------------------------------- the table

CommandRows::CommandRows(std::initializer_list<CommandRow> rows) {
  for (const CommandRow& row : rows) {
    for (const CommandRow& other : Table()) {
      if (other.name == row.name) {
        // Two files claiming one command is a build mistake; say so before any script runs.
        std::fprintf(stderr, "talvorin-sim: the command \"%.*s\" is defined twice\n", static_cast<int>(row.name.size()),
                     row.name.data());
        std::abort();
      }
    }
    Table().push_back(row);
    std::vector<std::string_view> words = Words(row.name);
    if (!words.empty()) ByFirstWord()[words[0]].push_back({std::move(words), Table().size() - 1});
  }
}

std::vector<CommandRow> AllCommands() {
  // Sorts a copy, because compiled lines point at rows in the table itself.
  std::vector<CommandRow> rows = Table();
  std::sort(rows.begin(), rows.end(), [](const CommandRow& a, const CommandRow& b) { return a.name < b.name; });
  return rows;
}

const CommandRow* FindCommand(const std::vector<Token>& tokens, size_t* name_words) {
  const CommandRow* best = nullptr;
  size_t best_words = 0;
  const auto named = tokens.empty() || tokens[0].quoted ? ByFirstWord().end() : ByFirstWord().find(tokens[0].text);
  if (named != ByFirstWord().end()) {
    for (const NamedRow& row : named->second) {
      const std::vector<std::string_view>& words = row.words;
      if (words.size() > tokens.size() || words.size() <= best_words) continue;
      bool match = true;
      for (size_t i = 1; i < words.size() && match; ++i) match = !tokens[i].quoted && tokens[i].text == words[i];
      if (match) {
        best = &Table()[row.row];
        best_words = words.size();
      }
    }
  }
  if (name_words) *name_words = best_words;
  return best;
}

namespace {

// The words of a line as SplitLine finds them, but never refusing one: an unclosed quote
// runs to the end, a quote inside a word goes on with it. Each word's bytes are [column-1, end).
std::vector<Token> LenientWords(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    if (blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    Token t;
    t.column = i + 1;
    while (i < line.size() && !blank(line[i]) && line[i] != '#') {
      if (line[i] != '"') {
        t.text += line[i++];
        continue;
      }
      if (!t.quoted && !t.text.empty() && (t.text.back() == '=' || t.text.back() == '~')) {
        t.op = t.text.back();
        t.key = t.text.substr(0, t.text.size() - 1);
        t.text.clear();
      }
      t.quoted = true;
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') {
          t.text += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          t.text += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    t.end = i;
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// The places of a command's secret values, among the words after its name.
std::vector<size_t> SecretPlaces(std::string_view command, const std::vector<Token>& args) {
  std::vector<size_t> places;
  auto from = [&](size_t first, auto keep) {
    for (size_t i = first; i < args.size(); ++i)
      if (!keep(args[i])) places.push_back(i);
  };
  if (command == "kestrane esn" || command == "radio akey") {
    if (!args.empty()) places.push_back(0);
  } else if (command == "radio reply") {
    // Reply data of a device-specific request answers request 3046 too.
    if (args.size() > 2 && !args[1].quoted && args[1].text == "data" &&
        sim::Radio::KindFromName(args[0].text) == sim::RadioRequest::DevSpecific)
      from(2, [](const Token& t) { return !t.quoted && t.text == "default"; });
  } else if (command == "reg set" || command == "expect reg") {
    if (args.size() > 2 && sim::IsSecretValue(sim::FromUtf8(args[0].text), sim::FromUtf8(args[1].text))) {
      // Every word after the name but a type's: a value in the wrong place is still the value.
      from(2, [](const Token& t) {
        return !t.quoted && (t.text == "sz" || t.text == "expand_sz" || t.text == "dword" || t.text == "binary" ||
                             t.text == "absent");
      });
    }
  }
  return places;
}

std::string ShownSecret(const Token& t) {
  // As a registry string holds it, so that the echo shows the form the trace shows.
  std::vector<uint8_t> bytes;
  for (char16_t c : sim::FromUtf8(t.text)) bytes.insert(bytes.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
  return (t.keyed() ? t.key + t.op : std::string()) + sim::Redacted(bytes.data(), bytes.size());
}

std::vector<SecretWord> SecretsOf(const std::vector<Token>& tokens, std::vector<size_t> extra, size_t name_words) {
  std::vector<SecretWord> words;
  size_t found_words = 0;
  const CommandRow* row = FindCommand(tokens, &found_words);
  std::vector<size_t> places;
  if (row) {
    const std::vector<Token> args(tokens.begin() + static_cast<long>(found_words), tokens.end());
    for (size_t p : SecretPlaces(row->name, args)) places.push_back(p + found_words);
  }
  for (size_t p : extra) places.push_back(p + name_words);
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  for (size_t p : places) {
    if (p >= tokens.size()) continue;
    const Token& t = tokens[p];
    words.push_back({t.column - 1, t.end, t.text, ShownSecret(t)});
  }
  return words;
}

std::string Replaced(std::string_view line, const std::vector<SecretWord>& secrets) {
  std::string out(line);
  // From the last word back, so that the places of the earlier ones still hold.
  for (auto it = secrets.rbegin(); it != secrets.rend(); ++it) out.replace(it->from, it->to - it->from, it->shown);
  return out;
}

std::optional<CompiledLine> CompileChecked(int number, std::string_view text, ScriptContext& context) {
  std::vector<Token> tokens = SplitLine(text);
  if (tokens.empty()) return std::nullopt;
  size_t name_words = 0;
  const CommandRow* row = FindCommand(tokens, &name_words);
  if (!row) {
    std::vector<std::string> typed;
    for (const Token& t : tokens) {
      if (t.quoted || t.keyed() || typed.size() == 3) break;
      typed.push_back(t.text);
    }
    // The forms of the same first word nearest to the line, one a line, so "reg sett" says what exists.
    bool near = false;
    std::vector<std::string> forms = typed.empty() ? std::vector<std::string>() : NearestForms(typed, &near);
    if (!forms.empty()) {
      std::string text = "unknown form of " + tokens[0].text + (near ? "; the nearest:" : "; its forms:");
      for (const std::string& form : forms) text += "\n    " + form;
      throw SyntaxError(text);
    }
    const std::string nearest = typed.empty() ? std::string() : NearestCommands({typed[0]});
    throw SyntaxError("unknown command " + ScriptQuoted(tokens[0].text) + " (" +
                      (nearest.empty() ? "" : "the nearest: " + nearest + "; ") +
                      "scripts/sim --help, or help in the console, lists them)");
  }
  if (row->setup && context.powered)
    throw SyntaxError(std::string(row->name) + " comes before every command that uses the device");
  Args args(std::string(row->name), std::string(row->syntax),
            std::vector<Token>(tokens.begin() + static_cast<long>(name_words), tokens.end()));
  CompiledLine line;
  line.number = number;
  line.row = row;
  line.action = row->handler(args, context);
  if (!row->setup && row->uses_device) context.powered = true;
  // The line as written, less its comment and outer blanks.
  std::string_view body = text;
  const size_t end = tokens.back().end;
  line.text = std::string(body.substr(tokens.front().column - 1, end - (tokens.front().column - 1)));
  // The words the raw line's rules find, and any the handler marked besides.
  std::vector<SecretWord> secrets = SecretsOf(tokens, args.secrets(), name_words);
  for (SecretWord& w : secrets) {
    w.from -= tokens.front().column - 1;
    w.to -= tokens.front().column - 1;
  }
  line.echo = Replaced(line.text, secrets);
  return line;
}

}  // namespace

std::vector<SecretWord> SecretWords(std::string_view line) { return SecretsOf(LenientWords(line), {}, 0); }

std::string RedactedLine(std::string_view line) { return Replaced(line, SecretWords(line)); }

std::string RedactedMessage(std::string_view line, std::string message) {
  for (const SecretWord& w : SecretWords(line)) {
    if (w.text.empty()) continue;
    // Longest first: the word as written, then quoted as a message quotes it, then bare.
    for (const std::string& form :
         {std::string(line.substr(w.from, w.to - w.from)), ScriptQuoted(w.text), Escaped(w.text), w.text}) {
      for (size_t at = message.find(form); at != std::string::npos; at = message.find(form, at + w.shown.size()))
        message.replace(at, form.size(), w.shown);
    }
  }
  return message;
}

std::string EscapedLines(std::string_view text) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    out += Escaped(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::optional<CompiledLine> CompileLine(int number, std::string_view text, ScriptContext& context) {
  try {
    return CompileChecked(number, text, context);
  } catch (const SyntaxError& e) {
    throw SyntaxError(RedactedMessage(text, e.what()));
  } catch (const CommandError& e) {
    throw CommandError(RedactedMessage(text, e.what()));
  } catch (const std::exception& e) {
    const std::string redacted = RedactedMessage(text, e.what());
    if (redacted == e.what()) throw;
    throw SyntaxError(redacted);
  }
}

}  // namespace scenario
