/*
 * Keeps one process-wide table of command rows and turns a line of text into a checked, bound
 * action. CommandRows objects fill the table; CompileLine splits a line into tokens, has
 * FindCommand pick the row, and gives the remaining words to the row's handler as Args. The
 * readers in Args take words by position and report trouble through Fail, which throws
 * SyntaxError. ScriptContext passes from line to line: a setup row is refused once powered is set,
 * and CompileLine sets it after a row that uses the device.
 */
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
  throw SyntaxError(command_ + ": " + why + " (syntax: " + syntax_ + ")");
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
    // Added before the next row is checked, so a name repeated within one list is caught too.
    // Growing the vector can move the rows, so pointers from FindCommand hold only while no more
    // are added.
    Table().push_back(row);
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
  for (const CommandRow& row : Table()) {
    std::vector<std::string_view> words = Words(row.name);
    // Only a longer name can replace the best so far, so the order of registration does not
    // matter. If both "client" and "client open" were rows, "client open c1" would pick the
    // second, with name_words 2.
    if (words.size() > tokens.size() || words.size() <= best_words) continue;
    bool match = true;
    for (size_t i = 0; i < words.size() && match; ++i) match = !tokens[i].quoted && tokens[i].text == words[i];
    if (match) {
      best = &row;
      best_words = words.size();
    }
  }
  if (name_words) *name_words = best_words;
  return best;
}

std::optional<CompiledLine> CompileLine(int number, std::string_view text, ScriptContext& context) {
  std::vector<Token> tokens = SplitLine(text);
  if (tokens.empty()) return std::nullopt;
  size_t name_words = 0;
  const CommandRow* row = FindCommand(tokens, &name_words);
  if (!row) {
    // Name the commands that start with the same word, so "reg sett" says what exists.
    std::string family;
    for (const CommandRow& r : AllCommands())
      if (Words(r.name)[0] == tokens[0].text) family += (family.empty() ? "" : ", ") + std::string(r.syntax);
    if (!family.empty()) throw SyntaxError("unknown form of " + tokens[0].text + " (one of: " + family + ")");
    throw SyntaxError("unknown command " + ScriptQuoted(tokens[0].text) +
                      " (talvorin-sim run --help, or help in the console, lists them)");
  }
  // Tested before the handler runs, so a misplaced setup line gets this message even when its
  // arguments are wrong too.
  if (row->setup && context.powered)
    throw SyntaxError(std::string(row->name) + " comes before every command that uses the device");
  // The name's words are dropped, so position 0 in a handler is the first word after the name.
  Args args(std::string(row->name), std::string(row->syntax),
            std::vector<Token>(tokens.begin() + static_cast<long>(name_words), tokens.end()));
  CompiledLine line;
  line.number = number;
  line.row = row;
  line.action = row->handler(args, context);
  // Reached only when the handler did not throw, so a malformed line does not mark the device as
  // powered.
  if (!row->setup && row->uses_device) context.powered = true;
  // The line as written, less its comment and outer blanks.
  std::string_view body = text;
  const size_t end = tokens.back().end;
  // Columns count from 1, while end is an offset from 0 just past the word. For "  quit # bye" the
  // column is 3 and end is 6, so four characters are taken from offset 2.
  line.text = std::string(body.substr(tokens.front().column - 1, end - (tokens.front().column - 1)));
  line.echo = line.text;
  std::vector<size_t> secret = args.secrets();
  std::sort(secret.begin(), secret.end());
  // A word marked twice must be replaced once: after the first replacement its offsets no longer
  // fit the echo.
  secret.erase(std::unique(secret.begin(), secret.end()), secret.end());
  // From the last word back, so that the columns of the earlier ones still hold.
  for (auto it = secret.rbegin(); it != secret.rend(); ++it) {
    const Token& t = args[*it];
    // Both columns count from 1, so the difference is an offset into the trimmed echo. In "  key
    // abc" the second word has column 7 and end 9, giving 4 to 7.
    const size_t from = t.column - tokens.front().column;
    const size_t to = t.end - (tokens.front().column - 1);
    // As a registry string holds it, so that the echo shows the form the trace shows.
    std::vector<uint8_t> bytes;
    // Each UTF-16 unit goes low byte first: 'A' becomes 41 00.
    for (char16_t c : sim::FromUtf8(t.text)) bytes.insert(bytes.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
    const std::string shown = (t.keyed() ? t.key + t.op : std::string()) + sim::Redacted(bytes.data(), bytes.size());
    line.echo.replace(from, to - from, shown);
  }
  return line;
}

}  // namespace scenario
