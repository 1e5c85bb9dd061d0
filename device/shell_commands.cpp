// What a person presses and sees through the shell: the soft keys and body buttons of a
// bubble, the soft keys and action/back keys of a dialog, the stand-in applications, and
// the checks of the bubble, the dialog and the window in front, the launches and sounds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "files/files.h"
#include "session.h"
#include "shell/shell.h"
#include "util/utf.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace scenario {

namespace {

// Upper bound for count= in the expect commands. CountOption refuses a larger number while the
// script is being compiled, before any action runs.
constexpr uint64_t kMaxCount = 1000000;

std::string Utf8(std::u16string_view text) { return sim::ToUtf8(text); }

// "RRGGBB" as a person writes a colour; COLORREF keeps red in its low byte.
std::string ColourWord(COLORREF c) {
  // Each channel is one byte, so %02X writes exactly two digits and the six digits with their
  // terminator fit. The COLORREF 0x000080FF has red 0xFF, green 0x80 and blue 0, and comes out as
  // FF8000.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

// The inverse of ColourWord: FF8000 gives the COLORREF 0x000080FF. On failure *out is left as it
// was, so the caller must test the result before using it.
bool ParseColour(std::string_view text, COLORREF* out) {
  std::vector<uint8_t> rgb;
  // Only a text of exactly six characters can pass, so FF00 and #FF8000 are both refused. The
  // indexing below relies on three bytes having been parsed.
  if (text.size() != 6 || !ParseHexBytes(text, 3, &rgb)) return false;
  *out = RGB(rgb[0], rgb[1], rgb[2]);
  return true;
}

// Writes a list back in the form SoftKeyList reads, so that the expected and the seen soft keys of
// a failure can be compared by eye. An empty list gives an empty string.
std::string Joined(const std::vector<std::u16string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Utf8(items[i]);
  return out;
}

// The text as the checks read it: each line break a blank, so a check can span lines.
std::string ReadAsOneLine(std::u16string_view text) {
  std::string out = Utf8(text);
  // Replacing single bytes is sound in UTF-8, where a newline byte is never part of a longer
  // character. Each break becomes one blank, so two breaks in a row read as two blanks.
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// Zero takes the plural, as in "0 launches".
std::string CountWord(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------- matches of text

// name="T" is the whole text; name~"T" a part of it.
struct TextWant {
  std::string value;
  bool contains = false;

  // The comparison is byte for byte and case matters. An empty value with ~ is found in every
  // text, while an empty value with = holds only for an empty text.
  bool Holds(const std::string& seen) const {
    return contains ? seen.find(value) != std::string::npos : seen == value;
  }
};

// Only ~ asks for a partial match; any other operator compares the whole text.
TextWant WantOf(const Token& t) { return {t.text, t.op == '~'}; }

// An empty text gives an empty list, which as a want means "no soft keys at all". Otherwise there
// is one entry more than there are commas: "Yes,No" gives Yes and No, and "Yes," gives Yes and an
// empty label. Blanks around a comma stay part of the label.
std::vector<std::u16string> SoftKeyList(const std::string& text) {
  std::vector<std::u16string> keys;
  if (text.empty()) return keys;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    keys.push_back(sim::FromUtf8(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return keys;
    start = comma + 1;
  }
}

// A keyed word the command knows, each key at most once.
void TakeOnce(const Args& args, std::set<std::string>* seen, const std::string& what) {
  // insert reports false in .second when the word is already in the set. The set belongs to one
  // compile call, so the same word may appear again in another command.
  if (!seen->insert(what).second) args.Fail(what + " given twice");
}

// Marked as never returning because Fail does not come back, so the parsing loops can end their
// chain of cases with it. The forms are the caller's own list, shown to the script's writer as the
// choices.
[[noreturn]] void Unexpected(const Args& args, size_t i, const char* forms) {
  const Token& t = args[i];
  args.Fail("unexpected " + (t.keyed() ? WrittenWord(t) : ScriptQuoted(t.text)) + " at column " + std::to_string(args[i].column) + " (one of: " +
            forms + ")");
}

// ---------------------------------------------------------------- presses

sim::Shell& ShellOfSession(Session& s) { return sim::ShellOf(s.dev()); }

// press softkey 1|2
Action CompilePressSoftKey(const Args& args, ScriptContext&) {
  // Like the other Compile functions, this one works in two stages: the arguments are checked now,
  // when a mistake can be reported through args, and the returned action touches the session only
  // when it is played. The action captures values, never args itself, so it does not depend on how
  // long args lives.
  args.Count(1, 1);
  // Number is given only an upper bound, so 0 gets through it and needs the separate refusal that
  // follows. After both checks the key is 1 or 2 and the narrowing to int loses nothing.
  const uint64_t key = args.Number(0, 2, "the soft key (1 left, 2 right)");
  if (key == 0) args.Fail("the soft key is 1 (left) or 2 (right)");
  return [key = static_cast<int>(key)](Session& s) {
    // The shell traces what the press did.
    std::string why;
    if (!ShellOfSession(s).PressSoftKey(key, &why))
      throw CommandError("cannot press soft key " + std::to_string(key) + ": " + why);
    // The device settles before the action ends, so that a check on the next script line sees what
    // the press led to and not a state halfway.
    s.dev().Settle();
  };
}

// press button "LABEL"
Action CompilePressButton(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  const std::u16string label = sim::FromUtf8(args.Text(0, "the button's label"));
  return [label](Session& s) {
    std::string why;
    // This goes to the tray alone, so a dialog in front is not considered. A refusal comes back as
    // false with the reason in why, and becomes the command's error.
    if (!ShellOfSession(s).tray.PressButton(label, &why))
      throw CommandError("cannot press the button " + sim::Quoted(label) + ": " + why);
    s.dev().Settle();
  };
}

// press key ok|cancel
Action CompilePressKey(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  // The zero never reaches the action: both accepted words set a real key code, and the last
  // branch fails without returning.
  UINT vk = 0;
  if (args.Is(0, "ok")) {
    vk = VK_RETURN;
  } else if (args.Is(0, "cancel")) {
    vk = VK_ESCAPE;
  } else {
    args.Fail("the key is ok (the action key) or cancel (the back key), saw " + WrittenWord(args[0]));
  }
  const std::string name = args[0].text;
  return [vk, name](Session& s) {
    // The screen is read when the action runs, because what is in front depends on the commands
    // played before it. Having nothing in front, or a window that is no dialog, is an error of the
    // command and not a failed expectation.
    const sim::Screen screen = sim::ReadScreen(s.dev());
    if (!screen.foreground) throw CommandError("cannot press " + name + ": nothing is in front");
    if (!screen.foreground->dialog)
      throw CommandError("cannot press " + name + ": the window in front, " + sim::HwndText(screen.foreground->hwnd) +
                         " of class " + sim::Quoted(screen.foreground->class_name) + ", is not a dialog");
    if (!s.dev().windows().PressKey(vk)) throw CommandError("cannot press " + name + ": the key did not reach it");
    // The handle comes from the screen read before the press, so the message can still name the
    // dialog if the key has closed it.
    s.Say("pressed " + name + " on dialog " + sim::HwndText(screen.foreground->hwnd));
    s.dev().Settle();
  };
}

// app inbox|form|other|desktop
Action CompileApp(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  // The words a script may use and the application each one opens. A new entry also needs its word
  // in the failure message below and in the command's row at the end.
  static const std::pair<const char*, sim::App> kApps[] = {
      {"inbox", sim::App::Inbox}, {"form", sim::App::Form}, {"other", sim::App::Other}, {"desktop", sim::App::Desktop}};
  for (const auto& [word, app] : kApps) {
    if (!args.Is(0, word)) continue;
    // The init capture makes a copy of the structured binding, which could not be captured by its
    // plain name before C++20. The action therefore holds the application itself and no reference
    // into the loop.
    return [app = app](Session& s) {
      HWND hwnd = ShellOfSession(s).desktop.Open(app);
      if (!hwnd) throw CommandError(std::string("the shell did not bring up ") + Utf8(sim::AppClass(app)));
      s.dev().Settle();
    };
  }
  // Reached only when no word of the table matched. Fail does not return, so the function needs no
  // action to hand back here.
  args.Fail("the application is inbox, form, other or desktop, saw " + WrittenWord(args[0]));
}

// window post "CLASS" MSG [wparam=N] [lparam=N]
Action CompileWindowPost(const Args& args, ScriptContext&) {
  args.Count(2, 4);
  const std::u16string cls = sim::FromUtf8(args.Text(0, "the window class"));
  // The bound is the full 32 bits of a UINT, so the cast cannot cut the number.
  const UINT msg = static_cast<UINT>(args.Number(1, 0xFFFFFFFFu, "the message"));
  auto options = args.Options(2, {"wparam", "lparam"});
  // A parameter that is not given is posted as zero. Each option is looked up with count first, so
  // an absent one is neither parsed nor reported.
  uint64_t wp = 0, lp = 0;
  if (options.count("wparam") && !ParseNumber(options["wparam"], 0xFFFFFFFFu, &wp))
    args.Fail("wparam= takes a number (decimal or 0x hex, 32 bits), saw " + options["wparam"]);
  if (options.count("lparam") && !ParseNumber(options["lparam"], 0xFFFFFFFFu, &lp))
    args.Fail("lparam= takes a number (decimal or 0x hex, 32 bits), saw " + options["lparam"]);
  return [cls, msg, wp, lp](Session& s) {
    // Called for its effect: it powers the device on if no earlier command has, so that there is a
    // device for the window calls below to act on.
    s.dev();
    // The null title matches any title, so the class alone decides. The search happens at play
    // time, since the window may be created by an earlier command of the same script.
    HWND hwnd = FindWindowW(cls.c_str(), nullptr);
    if (!hwnd) throw CommandError("no window of class " + sim::Quoted(cls) + " to post to");
    // Posting only queues the message and does not wait for it to be handled; the Settle at the
    // end gives the window's thread the chance to do so.
    if (!PostMessageW(hwnd, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp)))
      throw CommandError("the post to window " + sim::HwndText(hwnd) + " failed (error " +
                         std::to_string(GetLastError()) + ")");
    // The parameters are printed in decimal however they were written, so wparam=0x10 is shown as
    // wParam=16.
    s.Say("posted " + Hex(msg) + " wParam=" + std::to_string(wp) + " lParam=" + std::to_string(lp) + " to window " +
          sim::HwndText(hwnd));
    s.dev().Settle();
  };
}

// sibling remove "NAME"
Action CompileSiblingRemove(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  const std::string& name = args.Text(0, "the file's name in \\Windows");
  // A sibling is a file beside the service, never a path to anywhere else.
  if (name.empty() || name.find_first_of("\\/") != std::string::npos || name.find("..") != std::string::npos)
    args.Fail("the sibling is a file name in \\Windows, without \\, / or .., saw " + ScriptQuoted(name));
  // With separators and ".." already refused, the result is always a direct entry of \Windows:
  // Kestrane.dll becomes \Windows\Kestrane.dll. The ban on ".." covers the whole name, so a name
  // such as a..dll is refused too.
  const std::u16string path = u"\\Windows\\" + sim::FromUtf8(name);
  return [path](Session& s) {
    std::u16string done;
    // Delete answers with an error code, where zero means success, so the test is the other way
    // round from the calls that return true.
    const DWORD error = s.dev().files().Delete(path, &done);
    if (error != 0) throw CommandError("cannot remove " + sim::Quoted(path) + " (error " + std::to_string(error) + ")");
    s.Say("removed " + sim::Quoted(path));
  };
}

// ---------------------------------------------------------------- the bubble

struct BubbleWant {
  // A want that is not set is not checked and not shown in the result. That differs from one set
  // to an empty value: softkeys="" demands a bubble with no soft keys.
  std::optional<TextWant> title;
  std::optional<TextWant> text;
  std::optional<std::vector<std::u16string>> soft_keys;
  // False means that the script did not ask, so a critical bubble still passes a check that leaves
  // the word out.
  bool critical = false;
  std::string shown;  // the wants as written
};

// expect bubble [title="T"] [text~"T"] [softkeys="A,B"] [critical]
Action CompileExpectBubble(const Args& args, ScriptContext&) {
  static const char kForms[] = "title=\"T\", text~\"T\", softkeys=\"A,B\", critical";
  BubbleWant want;
  std::set<std::string> seen;
  // With no arguments the loop does not run, and the check asks only that some bubble is up.
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = args[i];
    if (args.Is(i, "critical")) {
      TakeOnce(args, &seen, "critical");
      want.critical = true;
    } else if (t.keyed() && (t.key == "title" || t.key == "text")) {
      // The key alone is remembered, without its operator, so title="A" together with title~"B"
      // counts as given twice.
      TakeOnce(args, &seen, t.key);
      (t.key == "title" ? want.title : want.text) = WantOf(t);
    } else if (t.keyed() && t.key == "softkeys" && t.op == '=') {
      // Only = is taken for soft keys, since the list is compared as a whole; softkeys~ falls
      // through to the unexpected-word failure.
      TakeOnce(args, &seen, t.key);
      want.soft_keys = SoftKeyList(t.text);
    } else {
      Unexpected(args, i, kForms);
    }
    want.shown += " " + WrittenWord(t);
  }
  return [want](Session& s) {
    const sim::Screen screen = sim::ReadScreen(s.dev());
    // This points into screen, so screen must stay alive and unchanged while b is used. Null means
    // that no bubble is up.
    const sim::ScreenBubble* b = screen.FrontBubble();
    const std::string expected = "a bubble up" + want.shown;
    if (!b) {
      // With no bubble up, whatever entries remain are icons only. Their number tells a bubble
      // that has gone down from a tray that is empty.
      const size_t icons = screen.bubbles.size();
      return s.Expect(false, expected,
                      "no bubble up" + (icons ? " (" + CountWord(icons, "tray icon", "tray icons") + ")" : ""));
    }
    // Every want is looked at even after one has failed, and each adds what was seen to saw. A
    // wrong title thus does not hide the state of the soft keys, and one failure message shows all
    // the fields asked for.
    bool held = true;
    std::string saw = "bubble " + std::to_string(b->id);
    if (want.title) {
      const std::string title = Utf8(b->title);
      held = held && want.title->Holds(title);
      saw += " title=" + ScriptQuoted(title);
    }
    if (want.text) {
      // Line breaks are read as blanks here but not in the title, so text~"only. Retry" matches a
      // body where Retry starts a new line.
      const std::string text = ReadAsOneLine(b->text);
      held = held && want.text->Holds(text);
      saw += " text=" + ScriptQuoted(text);
    }
    if (want.soft_keys) {
      // The lists must agree in number, order and spelling: "No,Yes" does not match a bubble
      // showing Yes, then No.
      held = held && *want.soft_keys == b->soft_keys;
      saw += " softkeys=" + ScriptQuoted(Joined(b->soft_keys));
    }
    if (want.critical) {
      held = held && b->critical;
      saw += b->critical ? " critical" : " not critical";
    }
    s.Expect(held, expected, saw);
  };
}

// expect no bubble
Action CompileExpectNoBubble(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    const sim::Screen screen = sim::ReadScreen(s.dev());
    const sim::ScreenBubble* b = screen.FrontBubble();
    // Expect reads the last argument only when the check fails, so an empty string is enough when
    // there is no bubble to describe.
    s.Expect(!b, "no bubble up",
             b ? "bubble " + std::to_string(b->id) + " title=" + ScriptQuoted(Utf8(b->title)) : std::string());
  };
}

// ---------------------------------------------------------------- the dialog

struct ControlWant {
  std::optional<TextWant> text;
  std::optional<COLORREF> colour;
  bool bold = false;
};

// Wants for one control are gathered under its id, so text 112="T" and bold 112 fill the same
// entry. The map is ordered, so a result lists controls by rising id and not in the order written.
struct DialogWant {
  std::optional<TextWant> caption;
  std::map<int, ControlWant> controls;  // by id
  std::optional<std::vector<std::u16string>> soft_keys;
  std::string shown;
};

// Ids are limited to 16 bits, the width a dialog template gives them.
constexpr uint64_t kMaxControlId = 0xFFFF;

// expect dialog [caption="T"] [text N="T"] [colour N=RRGGBB] [bold N] [softkeys="A,B"]
Action CompileExpectDialog(const Args& args, ScriptContext&) {
  static const char kForms[] = "caption=\"T\", text N=\"T\", colour N=RRGGBB, bold N, softkeys=\"A,B\"";
  DialogWant want;
  std::set<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = args[i];
    // Collects this word and, for text, colour and bold, the operand that follows it, so that the
    // expectation is reported as it was written.
    std::string shown = WrittenWord(t);
    if (t.keyed() && t.key == "caption") {
      TakeOnce(args, &seen, "caption");
      want.caption = WantOf(t);
    } else if (t.keyed() && t.key == "softkeys" && t.op == '=') {
      TakeOnce(args, &seen, "softkeys");
      want.soft_keys = SoftKeyList(t.text);
    } else if (args.Is(i, "text")) {
      // The size test must come first, because the next word may not exist. The operand has to be
      // a keyed word: in text 112="T" the key is 112 and the text is T.
      if (i + 1 >= args.size() || !args[i + 1].keyed()) args.Fail("text is followed by N=\"T\" (N a control id)");
      // Moving i on consumes the operand; otherwise the loop would meet it again as a word of its
      // own and refuse it.
      const Token& field = args[++i];
      uint64_t id = 0;
      if (!ParseNumber(field.key, kMaxControlId, &id))
        args.Fail("text N=\"T\" takes a control id for N (at most 65535), saw " + WrittenWord(field));
      TakeOnce(args, &seen, "text " + field.key);
      want.controls[static_cast<int>(id)].text = WantOf(field);
      shown += " " + WrittenWord(field);
    } else if (args.Is(i, "colour")) {
      // One branch of the conditional is a temporary, so field is a separate string whose life the
      // reference extends, and it stays valid when i moves on. A missing or quoted operand becomes
      // an empty string, which has no = and so ends in the failure below.
      const std::string& field = i + 1 < args.size() && !args[i + 1].quoted ? args[i + 1].text : std::string();
      const size_t eq = field.find('=');
      uint64_t id = 0;
      COLORREF colour = 0;
      // The test for a missing = must come first, as the two substr calls depend on a real
      // position. For 112=FF0000 eq is 3, the id is 112 and the colour text starts at 4.
      if (eq == std::string::npos || !ParseNumber(field.substr(0, eq), kMaxControlId, &id) ||
          !ParseColour(field.substr(eq + 1), &colour))
        args.Fail("colour is followed by N=RRGGBB (N a control id, RRGGBB six hex digits), saw " +
                  (i + 1 < args.size() ? WrittenWord(args[i + 1]) : std::string("nothing")));
      // The index moves only after the checks, since their failure message still looks at the word
      // after the current one.
      ++i;
      TakeOnce(args, &seen, "colour " + field.substr(0, eq));
      want.controls[static_cast<int>(id)].colour = colour;
      shown += " " + field;
    } else if (args.Is(i, "bold")) {
      const uint64_t id = args.Number(i + 1, kMaxControlId, "the control id after bold");
      ++i;
      // The parsed number is remembered, not the word as written, so two spellings of one id count
      // as the same.
      TakeOnce(args, &seen, "bold " + std::to_string(id));
      want.controls[static_cast<int>(id)].bold = true;
      shown += " " + args[i].text;
    } else {
      Unexpected(args, i, kForms);
    }
    want.shown += " " + shown;
  }
  return [want](Session& s) {
    const sim::Screen screen = sim::ReadScreen(s.dev());
    const std::string expected = "a dialog in front" + want.shown;
    // An empty foreground is a failed expectation, not an error: it is counted and the script can
    // go on. The return leaves before the pointer is followed.
    if (!screen.foreground) return s.Expect(false, expected, "nothing in front (the home screen)");
    const sim::ScreenWindow& w = *screen.foreground;
    if (!w.dialog)
      return s.Expect(false, expected,
                      "window " + sim::HwndText(w.hwnd) + " of class " + sim::Quoted(w.class_name) + ", not a dialog");
    bool held = true;
    std::string saw = "dialog " + sim::HwndText(w.hwnd);
    if (want.caption) {
      const std::string caption = Utf8(w.title);
      held = held && want.caption->Holds(caption);
      saw += " caption=" + ScriptQuoted(caption);
    }
    for (const auto& [id, c] : want.controls) {
      const sim::ScreenControl* control = screen.Control(id);
      // A control that is missing fails the check, but the loop goes on so that the remaining
      // controls are still reported.
      if (!control) {
        held = false;
        saw += " no control " + std::to_string(id);
        continue;
      }
      if (c.text) {
        const std::string text = Utf8(control->text);
        held = held && c.text->Holds(text);
        saw += " text " + std::to_string(id) + "=" + ScriptQuoted(text);
      }
      if (c.colour) {
        // The colours must be equal to the last bit; there is no tolerance for a near shade.
        held = held && control->text_color == *c.colour;
        saw += " colour " + std::to_string(id) + "=" + ColourWord(control->text_color);
      }
      if (c.bold) {
        // Bold means a weight of FW_BOLD, 700, or more: 800 passes and 600 does not. The message
        // gives the weight itself, so a near miss can be seen.
        held = held && control->font_weight >= FW_BOLD;
        saw += " weight " + std::to_string(id) + "=" + std::to_string(control->font_weight);
      }
    }
    if (want.soft_keys) {
      // The soft keys are taken from the screen as a whole, while the caption comes from the
      // window in front.
      held = held && *want.soft_keys == screen.soft_keys;
      saw += " softkeys=" + ScriptQuoted(Joined(screen.soft_keys));
    }
    s.Expect(held, expected, saw);
  };
}

// expect no dialog
Action CompileExpectNoDialog(const Args& args, ScriptContext&) {
  args.Count(0, 0);
  return [](Session& s) {
    const sim::Screen screen = sim::ReadScreen(s.dev());
    // The test for a window comes before the look at its kind, so an empty foreground also
    // satisfies the check, as does a window that is not a dialog.
    const bool dialog = screen.foreground && screen.foreground->dialog;
    s.Expect(!dialog, "no dialog in front",
             dialog ? "dialog " + sim::HwndText(screen.foreground->hwnd) + " caption=" +
                          ScriptQuoted(Utf8(screen.foreground->title))
                    : std::string());
  };
}

// ---------------------------------------------------------------- the foreground, launches, sounds

// expect foreground "CLASS"
Action CompileExpectForeground(const Args& args, ScriptContext&) {
  args.Count(1, 1);
  const std::u16string cls = sim::FromUtf8(args.Text(0, "the window class"));
  return [cls](Session& s) {
    const sim::Screen screen = sim::ReadScreen(s.dev());
    const std::string expected = "a window of class " + sim::Quoted(cls) + " in front";
    if (!screen.foreground) return s.Expect(false, expected, "nothing in front (the home screen)");
    // The class must match in full and in case; a part of the name is not enough.
    s.Expect(screen.foreground->class_name == cls, expected,
             "window " + sim::HwndText(screen.foreground->hwnd) + " of class " +
                 sim::Quoted(screen.foreground->class_name));
  };
}

// Keeps "no count given" apart from count=0. The first is nullopt and asks for at least one, the
// second asks that there be none, so the result must not be reduced to a plain number.
std::optional<uint64_t> CountOption(const Args& args, size_t i) {
  auto options = args.Options(i, {"count"});
  if (!options.count("count")) return std::nullopt;
  uint64_t n = 0;
  if (!ParseNumber(options["count"], kMaxCount, &n))
    args.Fail("count= takes a number (at most " + std::to_string(kMaxCount) + "), saw " + options["count"]);
  return n;
}

// with count=N exactly N; without, at least one.
bool CountHolds(const std::optional<uint64_t>& want, size_t n) { return want ? n == *want : n > 0; }
std::string CountShown(const std::optional<uint64_t>& want) {
  return want ? "exactly " + std::to_string(*want) : std::string("at least one");
}

// The file name at the end of a CE path.
std::u16string LeafOf(std::u16string_view path) {
  // Either slash ends a folder name: \Windows\Pellicar.exe gives Pellicar.exe. A path with no
  // slash is returned whole, and one that ends in a slash gives an empty name.
  const size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// expect process "NAME.exe" [count=N]
Action CompileExpectProcess(const Args& args, ScriptContext&) {
  args.Count(1, 2);
  const std::string& name = args.Text(0, "the program's file name");
  if (name.empty() || name.find_first_of("\\/") != std::string::npos)
    args.Fail("the program is a file name (as NAME.exe), without \\ or /, saw " + ScriptQuoted(name));
  const std::u16string wanted = sim::FromUtf8(name);
  const std::optional<uint64_t> count = CountOption(args, 1);
  return [wanted, count](Session& s) {
    // The counts come from the trace of the device that is on now. A reboot brings a new device
    // with its own trace, so launches before it are not included.
    size_t started = 0, failed = 0;
    std::string last_error;
    for (const sim::TraceEvent* e : s.dev().trace().Find("process")) {
      const std::string* image = e->Field("image");
      // An event without an image field cannot be matched and is passed over. The comparison
      // ignores case, so PELLICAR.EXE in the trace answers to Pellicar.exe in the script.
      if (!image || !sim::EqualsNoCase(LeafOf(sim::FromUtf8(*image)), wanted)) continue;
      if (e->event == "process.start") ++started;
      // Failed launches are reported but never counted, so count=0 still holds when the program
      // was tried and did not start. Only the error of the last failure is kept.
      if (e->event == "process.start_failed") {
        ++failed;
        if (const std::string* error = e->Field("error")) last_error = *error;
      }
    }
    std::string saw = CountWord(started, "launch", "launches");
    if (failed) saw += " and " + CountWord(failed, "failed launch", "failed launches") + " (error " + last_error + ")";
    s.Expect(CountHolds(count, started), CountShown(count) + " launch of " + sim::Quoted(wanted), saw);
  };
}

// expect sound NAME [count=N]
Action CompileExpectSound(const Args& args, ScriptContext&) {
  args.Count(1, 2);
  // MessageBeep's sounds, as the trace names them.
  static const char* const kSounds[] = {"question", "hand", "exclamation", "asterisk", "default", "simple"};
  const std::string sound = args.Name(0, "the sound");
  // An unknown name is refused at compile time. Otherwise a misspelt sound with count=0 would hold
  // every time, because nothing in the trace could match it.
  if (std::none_of(std::begin(kSounds), std::end(kSounds), [&](const char* k) { return sound == k; }))
    args.Fail("the sound is question, hand, exclamation, asterisk, default or simple, saw " + sound);
  const std::optional<uint64_t> count = CountOption(args, 1);
  return [sound, count](Session& s) {
    size_t n = 0;
    // The other sounds are tallied to explain a failure. If exclamation is wanted and the trace
    // holds one of it and two of hand, saw reads "1, 2 hand".
    std::map<std::string, size_t> others;
    for (const sim::TraceEvent* e : s.dev().trace().Find("windows", "beep")) {
      const std::string* played = e->Field("sound");
      const std::string what = played ? *played : std::string("(unnamed)");
      if (what == sound)
        ++n;
      else
        ++others[what];
    }
    std::string saw = std::to_string(n);
    for (const auto& [what, k] : others) saw += ", " + std::to_string(k) + " " + what;
    s.Expect(CountHolds(count, n), CountShown(count) + " " + sound + " sound", saw);
  };
}

// Each row ties a command's words to its Compile function and carries the usage and help texts.
// Those texts are separate from the parsing code and its failure messages, so a change to the
// accepted forms has to be made in each of them.
const CommandRows kShellRows({
    {"press softkey", "press softkey 1|2",
     "press the left (1) or right (2) soft key of what is in front: the bubble that is up, else the foreground "
     "dialog's bar",
     false, &CompilePressSoftKey, "user",
     "1: the left soft key\n"
     "2: the right soft key",
     "press softkey 1"},
    {"press button", "press button \"LABEL\"", "press a button in the body of the bubble that is up", false,
     &CompilePressButton, "user", "\"LABEL\": the button's label, in double quotes", "press button \"Yes\""},
    {"press key", "press key ok|cancel",
     "press the action key (ok: IDOK) or the back key (cancel: IDCANCEL) on the dialog in front", false,
     &CompilePressKey, "user",
     "ok: the action key (IDOK)\n"
     "cancel: the back key (IDCANCEL)",
     "press key cancel"},
    {"app", "app inbox|form|other|desktop",
     "bring the message list, a message being written, another application or the desktop to the front (made "
     "when missing)",
     false, &CompileApp, "user",
     "inbox: the message list\n"
     "form: a message being written\n"
     "other: another application\n"
     "desktop: the desktop",
     "app inbox"},
    {"window post", "window post \"CLASS\" MSG [wparam=N] [lparam=N]",
     "post MSG to the first window of that class, from outside any program", false, &CompileWindowPost, "user",
     "\"CLASS\": the window class, in double quotes\n"
     "MSG: the message number, 32 bits, decimal or 0x hex\n"
     "wparam=N, lparam=N: its parameters, 32 bits each (default 0)",
     "window post \"TalvorinClient\" 0x8001 wparam=1"},
    {"sibling remove", "sibling remove \"NAME\"",
     "take a program or library file (a name, never a path) out of \\Windows", false, &CompileSiblingRemove,
     "registry and files", "\"NAME\": a file name in \\Windows, without \\, / or ..",
     "sibling remove \"Kestrane.dll\""},
    {"expect bubble", "expect bubble [title=\"T\"] [text~\"T\"] [softkeys=\"A,B\"] [critical]",
     "a bubble is up, and the one in front has that title, text (line breaks read as blanks) and soft keys, and "
     "is critical; = is the whole text, ~ a part of it",
     false, &CompileExpectBubble, "checks",
     "title=\"T\", title~\"T\": the title is, or contains, T\n"
     "text=\"T\", text~\"T\": the text (line breaks read as blanks) is, or contains, T\n"
     "softkeys=\"A,B\": the soft keys' labels, left then right\n"
     "critical: the bubble is critical",
     "expect bubble title=\"Network status\" text~\"Home only.\" softkeys=\"Dismiss\""},
    {"expect no bubble", "expect no bubble", "no bubble is up (tray icons may be left)", false, &CompileExpectNoBubble,
     "checks", "", "expect no bubble"},
    {"expect dialog", "expect dialog [caption=\"T\"] [text N=\"T\"] [colour N=RRGGBB] [bold N] [softkeys=\"A,B\"]",
     "the foreground window is a dialog with that caption and soft keys; the control whose id is N shows that text, "
     "painted in that colour, bold; = is the whole text, ~ a part of it. N is the control's id in the dialog template "
     "(screen prints each control as \"static id N\")",
     false, &CompileExpectDialog, "checks",
     "caption=\"T\", caption~\"T\": the caption is, or contains, T\n"
     "text N=\"T\", text N~\"T\": the text of the control with id N is, or contains, T (N: the control id that "
     "screen shows, e.g. \"static id 112\"; not a position; at most 65535)\n"
     "colour N=RRGGBB: the text colour of the control with id N, six hex digits\n"
     "bold N: the font of the control with id N is bold\n"
     "softkeys=\"A,B\": the soft keys' labels, left then right",
     "expect dialog text 112=\"Error Code :  67\" bold 112"},
    {"expect no dialog", "expect no dialog", "the foreground window is not a dialog", false, &CompileExpectNoDialog,
     "checks", "", "expect no dialog"},
    {"expect foreground", "expect foreground \"CLASS\"", "the window in front is of that class", false,
     &CompileExpectForeground, "checks", "\"CLASS\": the window class, in double quotes",
     "expect foreground \"Inbox.MainWnd\""},
    {"expect process", "expect process \"NAME.exe\" [count=N]",
     "the program was launched (exactly N times with count=)", false, &CompileExpectProcess, "checks",
     "\"NAME.exe\": the program's file name, without \\ or /\n"
     "count=N: exactly N launches (without it: at least one)",
     "expect process \"Pellicar.exe\" count=0"},
    {"expect sound", "expect sound question|hand|exclamation|asterisk|default|simple [count=N]",
     "the sound was played (exactly N times with count=)", false, &CompileExpectSound, "checks",
     "question, hand, exclamation, asterisk, default, simple: the MessageBeep sound\n"
     "count=N: exactly N times (without it: at least once)",
     "expect sound exclamation count=1"},
});

}  // namespace

}  // namespace scenario
