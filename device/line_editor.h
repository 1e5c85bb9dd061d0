// The console's line editor (libedit) as the reader sees it: a table of calls in a module
// of its own, loaded by the first reader that edits, so that a scenario run maps none of
// libedit, libtinfo, libbsd or libmd.
//
// How to use it:
//  1) const LineEditor* editor = LoadLineEditor(&error): nullptr (and why) if the module
//     cannot be loaded; the reader then reads plain lines.
//  2) editor->start(...) once a terminal is there, then read_line() for each line; stop()
//     at the end. The editor's state is the process's: one reader edits at a time.
#pragma once

#include <string>
#include <vector>

namespace scenario {

struct LineEditor {
  // name: for the person's editrc. get_char: the next key, or EOF. complete: the words that
  // complete word, with before the line up to it.
  void (*start)(const char* name, int (*get_char)(),
                std::vector<std::string> (*complete)(const std::string& before, const std::string& word));
  void (*start_history)(int max_lines);
  char* (*read_line)(const char* prompt);  // malloc'ed, or nullptr at the end of input
  void (*add_history)(const char* line);
  void (*read_history)(const char* path);
  bool (*write_history)(const char* path);
  void (*resize)();  // the terminal changed size
  void (*redraw)();  // prompt and line drawn anew below what was printed
  void (*stop)();    // forgets the history and the callbacks
};

using LineEditorFunction = const LineEditor* (*)();
inline constexpr char kLineEditorExport[] = "TalvorinLineEditor";

// Loaded once and kept.
const LineEditor* LoadLineEditor(std::string* error);

}  // namespace scenario
