// The scenario commands, as a table: one row per command with its name, its syntax and
// the handler that checks a line's arguments and binds them into an action.
//
// How to add commands (later areas do it in their own files):
//  1) Write a handler: it reads the Args, throws SyntaxError for a malformed line, and
//     returns the Action that runs the command on a Session.
//  2) List the rows in a file-scope object of that file:
//       static const scenario::CommandRows kRows({
//           {"radio reply", "radio reply NAME RESULT", "what the radio answers", false, &CompileRadioReply},
//       });
//  3) Compile the file into the talvorin_scenario object library (device/CMakeLists.txt).
// Every line of a script is checked before the device powers on, so a handler must find
// every mistake it can without one; what only the device can tell is the action's to report.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace scenario {

class Session;

// Something a command could not do on the device (a service that does not start, a
// client still inside its last call). The run stops there.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the check of a script knows at each line: what came before it.
struct ScriptContext {
  std::string base_dir = ".";  // where the files a script names are found
  bool powered = false;        // a command before this one has powered the device on
  // Names a script has brought in, by kind ("client" -> {"c1", "c2"}).
  std::map<std::string, std::set<std::string>> names;

  // The path of a file named in the script, relative to base_dir.
  std::string Resolve(const std::string& name) const;
};

// The words of a line after the command's name.
class Args {
 public:
  Args(std::string command, std::string syntax, std::vector<Token> tokens)
      : command_(std::move(command)), syntax_(std::move(syntax)), tokens_(std::move(tokens)) {}

  const std::string& command() const { return command_; }
  size_t size() const { return tokens_.size(); }
  const Token& operator[](size_t i) const { return tokens_.at(i); }
  bool Is(size_t i, std::string_view word) const { return i < size() && !tokens_[i].quoted && tokens_[i].text == word; }

  // Each throws SyntaxError naming the command and what was wanted.
  [[noreturn]] void Fail(const std::string& why) const;
  void Count(size_t min, size_t max) const;                   // how many words may follow the name
  const std::string& Word(size_t i, const char* what) const;  // any word, quoted or not
  const std::string& Text(size_t i, const char* what) const;  // must be written in quotes
  const std::string& Name(size_t i, const char* what) const;  // a bare name: letters, digits, _ - .
  uint64_t Number(size_t i, uint64_t max, const char* what) const;
  uint64_t Duration(size_t i, const char* what) const;
  // key=value words from position i on; each key at most once, only the allowed ones.
  std::map<std::string, std::string> Options(size_t i, std::initializer_list<const char*> allowed) const;
  // A BOOL result as the platform prints it: TRUE or FALSE.
  bool Bool(size_t i, const char* what) const;
  // The word is a secret the handset keeps (an ESN, a key): the line is echoed with it
  // redacted, as the device shows the value itself.
  void Secret(size_t i) const { secret_.push_back(i); }
  const std::vector<size_t>& secrets() const { return secret_; }

 private:
  std::string command_;
  std::string syntax_;
  std::vector<Token> tokens_;
  mutable std::vector<size_t> secret_;  // marked while the handler reads the words
};

using Action = std::function<void(Session&)>;
using Handler = Action (*)(const Args& args, ScriptContext& context);

// The groups help shows the commands in, in this order.
inline constexpr std::string_view kCommandGroups[] = {
    "device", "service", "clients", "radio and network", "SMS", "user", "registry and files", "checks", "console",
};

struct CommandRow {
  std::string_view name;    // one or more words: "client open"
  std::string_view syntax;  // how a line spells it: "client open NAME"
  std::string_view help;    // what it does
  bool setup = false;       // only before the device powers on (device, clock, seed)
  Handler handler = nullptr;
  std::string_view group;    // one of kCommandGroups
  std::string_view values;   // every value its words take, one "WORD: meaning" a line
  std::string_view example;  // a line as a script would write it
  bool uses_device = true;   // false: help and the like, which neither need nor power it
};

// Adds rows to the table; a file-scope object of the file that defines them.
class CommandRows {
 public:
  CommandRows(std::initializer_list<CommandRow> rows);
};

// Every row, ordered by name.
std::vector<CommandRow> AllCommands();
// The row whose name is the longest run of the line's first bare words; null if none.
const CommandRow* FindCommand(const std::vector<Token>& tokens, size_t* name_words);

// One line of a script, checked and bound.
struct CompiledLine {
  int number = 0;
  std::string text;  // as written, without the comment
  std::string echo;  // text with its secret words redacted
  const CommandRow* row = nullptr;
  Action action;
};

// Checks one line against the table; nothing for a blank or comment line. Throws
// SyntaxError with the reason (the caller adds the line number), its secrets redacted.
std::optional<CompiledLine> CompileLine(int number, std::string_view text, ScriptContext& context);

// The secrets of a line, found from the raw text by the command's words and the place of
// its values, so even a line no check accepts shows none: kestrane esn's ESN, radio
// akey's text, radio reply devspecific's data, and the value written to or expected of
// a secret registry value (secret.h), whatever the words around it.
struct SecretWord {
  size_t from = 0, to = 0;  // its bytes in the line
  std::string text;         // as Token::text holds it
  std::string shown;        // what is shown instead
};
std::vector<SecretWord> SecretWords(std::string_view line);
// The line with each secret word shown redacted.
std::string RedactedLine(std::string_view line);
// A message about the line with the line's secrets, as written or as read, redacted.
std::string RedactedMessage(std::string_view line, std::string message);
// A message of one or more lines, each escaped (Escaped), the newlines between them kept.
std::string EscapedLines(std::string_view text);
// The commands, families ("radio ...") and groups nearest to the words, ", " between
// them; empty when none is a slip of the fingers away (help_commands.cpp).
std::string NearestCommands(const std::vector<std::string>& words);
// The forms (syntax) of the commands of words[0] nearest to the words (near), or all of
// them when none is a slip of the fingers away.
std::vector<std::string> NearestForms(const std::vector<std::string>& words, bool* near);

// The command list for --help and the console's help, in groups (help_commands.cpp).
std::string CommandHelp();
// help WORDS: one command, a group, the commands that start with the words, or settings,
// each with every value it takes and an example. Throws SyntaxError naming the nearest
// commands when the words are none of them.
std::string CommandHelp(const std::vector<std::string>& words);
// The registry values the service reads, by key: name, type, default and meaning.
std::string SettingsHelp();

}  // namespace scenario
