// Windows on the handset: a client program's window that records what is posted to it,
// the checks of those posts and of the windows that exist, and the screen as a person
// sees it.
#include <windows.h>

#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "clients.h"
#include "commands.h"
#include "screen_page.h"
#include "screen_picture.h"
#include "looks.h"
#include "session.h"
#include "util/utf.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace scenario {

namespace {

constexpr char16_t kWatchClass[] = u"TalvorinClient";
constexpr size_t kMaxUnchecked = 1000;  // posts kept for checks, per client

struct Received {
  UINT msg = 0;
  uint64_t wp = 0;
  uint64_t lp = 0;
};

std::string PostText(const Received& r) { return Hex(r.msg) + " " + std::to_string(r.wp) + " " + std::to_string(r.lp); }

// A client's window: the message it is registered for, and the posts no check has taken.
struct Watch {
  HWND hwnd = nullptr;
  UINT msg = 0;
  std::deque<Received> unchecked;
  size_t dropped = 0;  // beyond kMaxUnchecked
};

struct Watches {
  std::map<std::string, Watch> by_client;
};

}  // namespace

std::optional<ClientWindowView> ClientWindow(Session& s, const std::string& name) {
  const auto& watches = s.Extension<Watches>().by_client;
  auto it = watches.find(name);
  if (it == watches.end() || !it->second.hwnd) return std::nullopt;
  return ClientWindowView{it->second.hwnd, it->second.msg, it->second.unchecked.size() + it->second.dropped};
}

namespace {

// The window handle as 32 bits, then the message number, each least significant byte first.
void Register(Session& s, const std::string& name, HWND hwnd, UINT msg) {
  const DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd));
  std::vector<uint8_t> in(8);
  for (int i = 0; i < 4; ++i) {
    in[i] = static_cast<uint8_t>(handle >> (8 * i));
    in[4 + i] = static_cast<uint8_t>(msg >> (8 * i));
  }
  ClientIoctl(s, name, kIoctlSetNotifyWindow, &in, std::nullopt, "IOCTL_SVC_SET_NOTIFY_WINDOW");
}

// client watch NAME msg=N
Action CompileClientWatch(const Args& args, ScriptContext& context) {
  args.Count(2, 2);
  std::string name = args.Name(0, "the client's name");
  auto options = args.Options(1, {"msg"});
  if (!options.count("msg")) args.Fail("msg= names the message the window is registered for");
  uint64_t msg = 0;
  if (!ParseNumber(options["msg"], 0xFFFFFFFFu, &msg) || msg == 0)
    args.Fail("msg= takes a message number other than 0 (decimal or 0x hex, 32 bits)");
  // The program starts here, and opens the service, if the script has not opened it yet.
  UseClient(args, context);
  context.names["watch"].insert(name);
  return [name, msg = static_cast<UINT>(msg)](Session& s) {
    ClientProgram& program = Client(s, name);
    Watch& watch = s.Extension<Watches>().by_client[name];
    if (watch.hwnd) {
      // One window per client; a new number replaces the old registration.
      watch.msg = msg;
      s.Say(name + ": window " + sim::HwndText(watch.hwnd) + " now watches for " + Hex(msg));
      Register(s, name, watch.hwnd, msg);
      return;
    }
    struct Made {
      HWND hwnd = nullptr;
      DWORD error = 0;
    };
    auto made = std::make_shared<Made>();
    const std::u16string title = sim::FromUtf8(name);
    bool done = RunOnClient(s, program, [made, title] {
      WNDCLASSW wc = {};
      if (!GetClassInfoW(nullptr, kWatchClass, &wc)) {
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kWatchClass;
        RegisterClassW(&wc);
      }
      made->hwnd = CreateWindowExW(0, kWatchClass, title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      made->error = GetLastError();
    });
    if (!done) throw CommandError(name + " did not get to make its window");
    if (!made->hwnd)
      throw CommandError(name + " could not make its window (error " + std::to_string(made->error) + ")");
    const HWND hwnd = made->hwnd;
    watch.hwnd = hwnd;
    watch.msg = msg;
    Watch* w = &watch;
    sim::Device* dev = &s.dev();
    program.WatchPosts(hwnd, [w, dev, name](const MSG& m) {
      Received r{m.message, static_cast<uint64_t>(m.wParam), static_cast<uint64_t>(static_cast<ULONG_PTR>(m.lParam))};
      dev->trace().Add("client", "post",
                       name + " window " + sim::HwndText(m.hwnd) + " received " + Hex(r.msg) +
                           " wParam=" + std::to_string(r.wp) + " lParam=" + std::to_string(r.lp),
                       {{"client", name},
                        {"hwnd", sim::HwndText(m.hwnd)},
                        {"msg", Hex(r.msg)},
                        {"wparam", std::to_string(r.wp), true},
                        {"lparam", std::to_string(r.lp), true}});
      if (w->unchecked.size() >= kMaxUnchecked) {
        ++w->dropped;
        return;
      }
      w->unchecked.push_back(r);
    });
    s.Say(name + ": window " + sim::HwndText(hwnd) + " watches for " + Hex(msg));
    Register(s, name, hwnd, msg);
  };
}

const std::string& KnownWatch(const Args& args, ScriptContext& context) {
  const std::string& name = args.Name(0, "the client's name");
  if (!context.names["watch"].count(name)) args.Fail("no client watch " + name + " came before this line");
  return name;
}

// expect post NAME MSG WPARAM LPARAM
Action CompileExpectPost(const Args& args, ScriptContext& context) {
  args.Count(4, 4);
  std::string name = KnownWatch(args, context);
  Received want;
  want.msg = static_cast<UINT>(args.Number(1, 0xFFFFFFFFu, "the message"));
  want.wp = args.Number(2, 0xFFFFFFFFu, "wParam");
  want.lp = args.Number(3, 0xFFFFFFFFu, "lParam");
  return [name, want](Session& s) {
    Watch& watch = s.Extension<Watches>().by_client[name];
    const std::string expected = "a post " + PostText(want) + " to " + name;
    if (watch.unchecked.empty()) return s.Expect(false, expected, "no post that an earlier check has not taken");
    // The oldest one no check has taken, whether it matches or not: checks follow the order.
    Received got = watch.unchecked.front();
    watch.unchecked.pop_front();
    const bool held = got.msg == want.msg && got.wp == want.wp && got.lp == want.lp;
    s.Expect(held, expected, PostText(got));
  };
}

// expect no post NAME
Action CompileExpectNoPost(const Args& args, ScriptContext& context) {
  args.Count(1, 1);
  std::string name = KnownWatch(args, context);
  return [name](Session& s) {
    const Watch& watch = s.Extension<Watches>().by_client[name];
    std::string saw;
    for (const Received& r : watch.unchecked) saw += (saw.empty() ? "" : ", ") + PostText(r);
    if (watch.dropped) saw += " and " + std::to_string(watch.dropped) + " more";
    s.Expect(watch.unchecked.empty(), "no post to " + name + " that a check has not taken", saw);
  };
}

// expect window "CLASS" ["TITLE"] / expect no window "CLASS" ["TITLE"]
struct WindowQuery {
  std::u16string cls;
  std::optional<std::u16string> title;
  std::string shown;
};

WindowQuery ParseWindowQuery(const Args& args) {
  args.Count(1, 2);
  WindowQuery q;
  q.cls = sim::FromUtf8(args.Text(0, "the window class"));
  q.shown = "class " + ScriptQuoted(args[0].text);
  if (args.size() == 2) {
    q.title = sim::FromUtf8(args.Text(1, "the window title"));
    q.shown += " title " + ScriptQuoted(args[1].text);
  }
  return q;
}

HWND FindWindowOf(Session& s, const WindowQuery& q) {
  s.dev();
  return FindWindowW(q.cls.c_str(), q.title ? q.title->c_str() : nullptr);
}

Action CompileExpectWindow(const Args& args, ScriptContext&) {
  WindowQuery q = ParseWindowQuery(args);
  return [q](Session& s) {
    HWND hwnd = FindWindowOf(s, q);
    s.Expect(hwnd != nullptr, "a window of " + q.shown, "none");
  };
}

Action CompileExpectNoWindow(const Args& args, ScriptContext&) {
  WindowQuery q = ParseWindowQuery(args);
  return [q](Session& s) {
    HWND hwnd = FindWindowOf(s, q);
    s.Expect(hwnd == nullptr, "no window of " + q.shown, "window " + sim::HwndText(hwnd));
  };
}

// screen [--html FILE.html | --png FILE.png]
Action CompileScreen(const Args& args, ScriptContext& context) {
  args.Count(0, 2);
  if (args.size() == 0) {
    return [](Session& s) {
      if (SaidHandsetOff(s)) return;
      std::string text = sim::ReadScreen(s.dev()).Text();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      s.Print(text);
    };
  }
  const bool png = args.Is(0, "--png");
  if (!png && !args.Is(0, "--html")) args.Fail("the picture is --html FILE or --png FILE, saw " + WrittenWord(args[0]));
  if (args.size() < 2) args.Fail(std::string("--") + (png ? "png" : "html") + " takes the file to write");
  const std::string& name = args.Word(1, "the file to write");
  const std::string path = context.Resolve(name);
  return [png, name, path](Session& s) {
    if (!s.powered()) return s.Say(std::string(kHandsetOff) + "; nothing drawn to " + name);
    const sim::Screen screen = sim::ReadScreen(s.dev());
    const std::string page = ScreenPage(screen);
    const SIZE size = sim::ScreenSize(screen.platform);
    const std::string shown = name + " (" + std::to_string(size.cx) + " x " + std::to_string(size.cy) + ")";
    if (png) {
      std::string error;
      if (!RenderPicture(page, size, path, &error)) throw CommandError("cannot make " + name + ": " + error);
      s.Say("screen drawn to " + shown);
      return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << page;
    if (!out.flush()) throw CommandError("cannot write " + name);
    s.Say("screen written to " + shown);
  };
}

const CommandRows kWindowRows({
    {"client watch", "client watch NAME msg=N",
     "the client program makes a window of its own, on its thread, and registers it for the message N with "
     "IOCTL_SVC_SET_NOTIFY_WINDOW on its handle (opened first if it has none; expect ioctl checks it); what is "
     "posted to the window goes into the trace",
     false, &CompileClientWatch, "clients",
     "NAME: the client program: letters, digits, _ - . (at most 32); opened first if the script has not opened it\n"
     "msg=N: the message the window is registered for, not 0, decimal or 0x hex",
     "client watch c1 msg=0x8001"},
    {"expect post", "expect post NAME MSG WPARAM LPARAM",
     "the oldest post to the client's window that no check has taken is MSG with WPARAM and LPARAM (it is taken)",
     false, &CompileExpectPost, "checks",
     "NAME: a client watched earlier in the script\n"
     "MSG, WPARAM, LPARAM: the post's message and parameters, 32-bit numbers",
     "expect post c1 0x8001 1 2"},
    {"expect no post", "expect no post NAME", "every post to the client's window has been taken by a check", false,
     &CompileExpectNoPost, "checks", "NAME: a client watched earlier in the script", "expect no post c1"},
    {"expect window", "expect window \"CLASS\" [\"TITLE\"]", "a window of that class (and title) exists", false,
     &CompileExpectWindow, "checks",
     "\"CLASS\": the window class, in double quotes\n"
     "\"TITLE\": its title, whole",
     "expect window \"TalvorinClient\" \"c1\""},
    {"expect no window", "expect no window \"CLASS\" [\"TITLE\"]", "no window of that class (and title) exists", false,
     &CompileExpectNoWindow, "checks",
     "\"CLASS\": the window class, in double quotes\n"
     "\"TITLE\": its title, whole",
     "expect no window \"TalvorinClient\""},
    {"screen", "screen [--html FILE | --png FILE]",
     "print what a person sees on the handset now, a dialog's controls each with its id (the N of expect dialog "
     "text N=); --html writes it as a web page, --png as a picture (with chromium). Looking never powers the handset "
     "on: before the first command that uses it, screen says it is off",
     false, &CompileScreen, "user",
     "--html FILE: a self-contained web page of the screen\n"
     "--png FILE: a picture of it at the handset's size, drawn by headless chromium",
     "screen --png retry.png", false},
});

}  // namespace

}  // namespace scenario
