// The line editor's module: the calls of LineEditor on libedit's readline interface.
#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_editor.h"

namespace scenario {

namespace {

int (*g_get_char)() = nullptr;
std::vector<std::string> (*g_complete)(const std::string&, const std::string&) = nullptr;
std::vector<std::string> g_matches;
size_t g_next_match = 0;

int EditorGetChar(FILE*) { return g_get_char ? g_get_char() : EOF; }

char* NextMatch(const char*, int state) {
  if (state == 0) g_next_match = 0;
  if (g_next_match >= g_matches.size()) return nullptr;
  return strdup(g_matches[g_next_match++].c_str());
}

char** EditorComplete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // command words only, never file names
  if (!g_complete) return nullptr;
  std::string before(rl_line_buffer, static_cast<size_t>(start));
  g_matches = g_complete(before, text);
  return rl_completion_matches(text, NextMatch);
}

void Start(const char* name, int (*get_char)(),
           std::vector<std::string> (*complete)(const std::string&, const std::string&)) {
  g_get_char = get_char;
  g_complete = complete;
  rl_readline_name = name;
  // Our handlers end the session; the editor's own would re-raise the signal to the group.
  rl_catch_signals = 0;
  rl_catch_sigwinch = 0;
  rl_getc_function = EditorGetChar;
  rl_attempted_completion_function = EditorComplete;
  rl_initialize();
}

void StartHistory(int max_lines) {
  using_history();
  stifle_history(max_lines);
}

char* ReadLine(const char* prompt) { return readline(prompt); }
void AddHistory(const char* line) { add_history(line); }
void ReadHistory(const char* path) { read_history(path); }
bool WriteHistory(const char* path) { return write_history(path) == 0; }
void Resize() { rl_resize_terminal(); }
void Redraw() { rl_forced_update_display(); }

void Stop() {
  clear_history();
  rl_getc_function = nullptr;
  rl_attempted_completion_function = nullptr;
  g_get_char = nullptr;
  g_complete = nullptr;
}

const LineEditor kEditor = {Start, StartHistory, ReadLine, AddHistory, ReadHistory, WriteHistory, Resize, Redraw, Stop};

}  // namespace

}  // namespace scenario

extern "C" __attribute__((visibility("default"))) const scenario::LineEditor* TalvorinLineEditor() {
  return &scenario::kEditor;
}
