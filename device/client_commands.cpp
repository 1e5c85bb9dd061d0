// Client programs: the calls a script makes for a client program run on that program's
// own thread (clients.h), as a program on the handset would call the service (a control
// code may block inside it).
#include <service.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "clients.h"
#include "commands.h"
#include "session.h"

namespace scenario {

// ---------------------------------------------------------------- the programs

struct ClientProgram::State {
  std::string name;
  size_t slot = 0;
  DWORD thread_id = 0;
  bool started = false;
  bool busy = false;
  bool ended = false;
  std::deque<std::function<void()>> jobs;                     // at most one: a program does one thing at a time
  std::map<HWND, std::function<void(const MSG&)>> observers;  // looked up, never walked
};

const std::string& ClientProgram::name() const { return state_->name; }
size_t ClientProgram::slot() const { return state_->slot; }
DWORD ClientProgram::thread_id() const { return state_->thread_id; }
bool ClientProgram::busy() const { return state_->busy || !state_->jobs.empty(); }
bool ClientProgram::ended() const { return state_->ended; }
void ClientProgram::WatchPosts(HWND hwnd, std::function<void(const MSG&)> observer) {
  state_->observers[hwnd] = std::move(observer);
}

namespace {

constexpr size_t kMaxClients = 64;
constexpr UINT kRunJob = WM_APP + 0x3F0;  // a thread message: no window of the program sees it

struct Programs {
  std::map<std::string, ClientProgram> by_name;
};

void RunJobs(ClientProgram::State& st) {
  while (!st.jobs.empty()) {
    std::function<void()> job = std::move(st.jobs.front());
    st.jobs.pop_front();
    st.busy = true;
    job();
    st.busy = false;
  }
}

DWORD ProgramMain(const std::shared_ptr<ClientProgram::State>& st) {
  MSG msg;
  // Its queue, before anyone posts to it.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  RunJobs(*st);
  // A program's main loop: it runs until the device powers off (which unwinds it) or
  // a WM_QUIT reaches it.
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!msg.hwnd && msg.message == kRunJob) {
      RunJobs(*st);
      continue;
    }
    if (msg.hwnd) {
      auto it = st->observers.find(msg.hwnd);
      if (it != st->observers.end()) it->second(msg);
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  st->ended = true;
  return 0;
}

}  // namespace

ClientProgram& Client(Session& s, const std::string& name) {
  Programs& programs = s.Extension<Programs>();
  auto it = programs.by_name.find(name);
  if (it != programs.by_name.end()) return it->second;
  if (programs.by_name.size() == kMaxClients)
    throw CommandError("more than " + std::to_string(kMaxClients) + " clients on one device");
  auto state = std::make_shared<ClientProgram::State>();
  state->name = name;
  state->slot = programs.by_name.size();
  return programs.by_name.emplace(name, ClientProgram(state)).first->second;
}

bool RunOnClient(Session& s, ClientProgram& client, std::function<void()> job) {
  sim::Device& dev = s.dev();
  ClientProgram::State& st = client.state();
  if (st.ended) throw CommandError(st.name + "'s program has ended (a WM_QUIT reached its loop)");
  if (client.busy()) throw CommandError(st.name + " is still inside its last call");
  // Shared: a job that blocks finishes, if ever, after this returns.
  auto done = std::make_shared<bool>(false);
  st.jobs.push_back([job = std::move(job), done] {
    job();
    *done = true;
  });
  if (!st.started) {
    st.started = true;
    std::shared_ptr<ClientProgram::State> shared = client.shared();
    HANDLE thread = dev.kernel().Spawn(
        "client " + st.name, [shared] { return ProgramMain(shared); }, false, &st.thread_id);
    CloseHandle(thread);
  } else if (!PostThreadMessageW(st.thread_id, kRunJob, 0, 0)) {
    st.jobs.clear();
    throw CommandError("cannot reach " + st.name + "'s program (error " + std::to_string(GetLastError()) + ")");
  }
  dev.Settle();
  return *done;
}

// ---------------------------------------------------------------- the calls

namespace {

constexpr size_t kMaxBufferBytes = 4096;
constexpr uint8_t kOutFill = 0xCC;  // what an output buffer holds before the call

// The buffers a client hands the service. The service logs their addresses, so they
// live at addresses fixed for the program (static storage), not wherever the heap puts
// them under one interleaving of host threads or another.
struct ClientBuffers {
  uint8_t in[kMaxBufferBytes];
  uint8_t out[kMaxBufferBytes];
  DWORD returned;
};
ClientBuffers g_buffers[kMaxClients];

// One call and what came of it; the client's thread writes it, the driver reads it once
// the thread is done (one sim thread runs at a time).
struct Call {
  std::optional<DWORD> code;  // ioctl
  bool done = false;
  BOOL result = FALSE;
  HANDLE handle = INVALID_HANDLE_VALUE;  // open
  DWORD error = 0;
  std::vector<uint8_t> out;  // ioctl
  DWORD returned = 0;
};

// The calls of one client, by kind.
struct ClientCalls {
  std::shared_ptr<Call> open, ioctl, close;
  HANDLE handle() const { return open && open->done ? open->handle : INVALID_HANDLE_VALUE; }
};

struct Clients {
  std::map<std::string, ClientCalls> by_name;
};

ClientCalls& Find(Session& s, const std::string& name) { return s.Extension<Clients>().by_name[name]; }

std::string HandleText(HANDLE h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

std::string CallText(const char* op, const Call& call) {
  std::string text;
  if (std::strcmp(op, "open") == 0) {
    text = call.handle == INVALID_HANDLE_VALUE ? "failed error=" + std::to_string(call.error)
                                               : "handle " + HandleText(call.handle);
  } else {
    text = call.result ? "TRUE" : "FALSE error=" + std::to_string(call.error);
    if (std::strcmp(op, "ioctl") == 0 && !call.out.empty()) text += " out=" + HexBytes(call.out);
  }
  return text;
}

// Runs body on the client's own thread and lets the device settle. The line says label
// (the op when none), and the result as op prints it.
void RunCall(Session& s, const std::string& name, const char* op, std::shared_ptr<Call> ClientCalls::*slot,
             std::function<void(Call&, ClientBuffers&, HANDLE)> body, const std::string& label = std::string()) {
  ClientProgram& program = Client(s, name);
  ClientCalls& c = Find(s, name);
  if (program.busy()) throw CommandError(name + " is still inside its last call");
  auto call = std::make_shared<Call>();
  ClientBuffers* buffers = &g_buffers[program.slot()];
  HANDLE handle = c.handle();
  c.*slot = call;
  RunOnClient(s, program, [call, buffers, handle, body] {
    body(*call, *buffers, handle);
    call->done = true;
  });
  s.Say(name + ": " + (label.empty() ? std::string(op) : label) + " -> " +
        (call->done ? CallText(op, *call) : "still running (blocked in the call)"));
}

void OpenBody(Call& call, ClientBuffers&, HANDLE) {
  call.handle = CreateFileW(TEXT("AP10:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  call.error = GetLastError();
  call.result = call.handle != INVALID_HANDLE_VALUE;
}

void IoctlOn(Session& s, const std::string& name, DWORD code, const std::vector<uint8_t>* in,
             std::optional<size_t> out_size, const std::string& label) {
  const bool has_in = in != nullptr;
  const std::vector<uint8_t> in_bytes = in ? *in : std::vector<uint8_t>();
  const size_t out_len = out_size.value_or(0);
  const bool has_out = out_size.has_value();
  RunCall(
      s, name, "ioctl", &ClientCalls::ioctl,
      [=](Call& call, ClientBuffers& b, HANDLE h) {
        call.code = code;
        if (!in_bytes.empty()) std::memcpy(b.in, in_bytes.data(), in_bytes.size());
        std::memset(b.out, kOutFill, out_len);
        b.returned = 0;
        call.result = DeviceIoControl(h, code, has_in ? b.in : nullptr, static_cast<DWORD>(in_bytes.size()),
                                      has_out ? b.out : nullptr, static_cast<DWORD>(out_len), &b.returned, nullptr);
        call.error = GetLastError();
        call.out.assign(b.out, b.out + out_len);
        call.returned = b.returned;
      },
      label);
}

struct NamedCode {
  const char* name;
  DWORD code;
};
constexpr NamedCode kCodes[] = {
    {"IOCTL_SVC_SMS_STORE", kIoctlSmsStore},
    {"IOCTL_SVC_SMS_RESEND", kIoctlSmsResend},
    {"IOCTL_SVC_SYNC_TIME", kIoctlSyncTime},
    {"IOCTL_SVC_GET_STATUS1", kIoctlGetStatus1},
    {"IOCTL_SVC_GET_STATUS2", kIoctlGetStatus2},
    {"IOCTL_SVC_GET_STATUS3", kIoctlGetStatus3},
    {"IOCTL_SVC_SET_NOTIFY_WINDOW", kIoctlSetNotifyWindow},
    {"IOCTL_SERVICE_QUERY_CAN_DEINIT", IOCTL_SERVICE_QUERY_CAN_DEINIT},
};

}  // namespace

std::string ControlCodeText(DWORD code) {
  for (const NamedCode& c : kCodes)
    if (c.code == code) return c.name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::vector<ClientView> ClientViews(Session& s) {
  constexpr size_t kShownOutBytes = 16;
  std::vector<ClientView> views;
  for (const auto& [name, program] : s.Extension<Programs>().by_name) {
    ClientView v;
    v.name = name;
    v.thread_id = program.thread_id();
    v.busy = program.busy();
    v.ended = program.ended();
    const ClientCalls& c = Find(s, name);
    if (!c.open) {
      v.handle = "none";
    } else if (!c.open->done) {
      v.handle = "opening";
    } else if (c.open->handle == INVALID_HANDLE_VALUE) {
      v.handle = "open failed error=" + std::to_string(c.open->error);
    } else {
      v.handle = HandleText(c.open->handle);
      if (c.close && c.close->done) v.handle += " (closed)";
    }
    for (const auto& [op, call] : {std::pair<const char*, const Call*>{"open", c.open.get()},
                                   {"ioctl", c.ioctl.get()},
                                   {"close", c.close.get()}}) {
      if (call && !call->done) v.in_call = call->code ? "ioctl " + ControlCodeText(*call->code) : op;
    }
    if (c.ioctl && c.ioctl->done) {
      const Call& call = *c.ioctl;
      v.last_call = "ioctl " + (call.code ? ControlCodeText(*call.code) : std::string("?")) + " -> " +
                    (call.result ? "TRUE" : "FALSE error=" + std::to_string(call.error));
      if (!call.out.empty()) {
        const size_t shown = std::min(call.out.size(), kShownOutBytes);
        v.last_call += " out=" + HexBytes(call.out.data(), shown) + (shown < call.out.size() ? "..." : "");
      }
    }
    views.push_back(std::move(v));
  }
  std::sort(views.begin(), views.end(), [&s](const ClientView& a, const ClientView& b) {
    return Client(s, a.name).slot() < Client(s, b.name).slot();
  });
  return views;
}

bool ParseControlCode(std::string_view text, DWORD* code) {
  for (const NamedCode& c : kCodes) {
    if (text == c.name) {
      *code = c.code;
      return true;
    }
  }
  uint64_t n = 0;
  if (!ParseNumber(text, 0xFFFFFFFFu, &n)) return false;
  *code = static_cast<DWORD>(n);
  return true;
}

DWORD ControlCode(const Args& args, size_t i) {
  DWORD code = 0;
  const std::string& text = args.Word(i, "the control code");
  if (args[i].quoted || !ParseControlCode(text, &code)) {
    std::string names;
    for (const NamedCode& c : kCodes) names += std::string(names.empty() ? "" : ", ") + c.name;
    args.Fail("the control code is a 32-bit number or one of " + names + ", saw " + ScriptQuoted(text));
  }
  return code;
}

const std::string& UseClient(const Args& args, ScriptContext& context) {
  const std::string& name = args.Name(0, "the client's name");
  auto& clients = context.names["client"];
  clients.insert(name);
  if (clients.size() > kMaxClients) args.Fail("more than " + std::to_string(kMaxClients) + " clients");
  return name;
}

void ClientIoctl(Session& s, const std::string& name, DWORD code, const std::vector<uint8_t>* in,
                 std::optional<size_t> out_size, const std::string& label) {
  if (out_size && *out_size > kMaxBufferBytes) throw CommandError("an output buffer past 4096 bytes");
  if (in && in->size() > kMaxBufferBytes) throw CommandError("an input buffer past 4096 bytes");
  // A program that has never opened the service opens it first; one that closed its
  // handle calls on the closed one.
  if (!Find(s, name).open) RunCall(s, name, "open", &ClientCalls::open, &OpenBody);
  IoctlOn(s, name, code, in, out_size, label);
}

namespace {

Action CompileClientOpen(const Args& args, ScriptContext& context) {
  args.Count(1, 1);
  std::string name = args.Name(0, "the client's name");
  auto& clients = context.names["client"];
  clients.insert(name);
  if (clients.size() > kMaxClients) args.Fail("more than " + std::to_string(kMaxClients) + " clients");
  return [name](Session& s) { RunCall(s, name, "open", &ClientCalls::open, &OpenBody); };
}

const std::string& KnownClient(const Args& args, ScriptContext& context) {
  const std::string& name = args.Name(0, "the client's name");
  if (!context.names["client"].count(name)) args.Fail("no client " + name + " was opened before this line");
  return name;
}

Action CompileClientIoctl(const Args& args, ScriptContext& context) {
  args.Count(2, 4);
  std::string name = KnownClient(args, context);
  DWORD code = ControlCode(args, 1);
  auto options = args.Options(2, {"in", "out"});
  std::vector<uint8_t> in;
  if (options.count("in") && !ParseHexBytes(options["in"], kMaxBufferBytes, &in))
    args.Fail("in= takes pairs of hex digits, at most 4096 bytes");
  uint64_t out_size = 0;
  if (options.count("out") && !ParseNumber(options["out"], kMaxBufferBytes, &out_size))
    args.Fail("out= takes the output buffer's size, at most 4096");
  bool has_in = options.count("in") != 0;
  std::optional<size_t> out;
  if (options.count("out")) out = static_cast<size_t>(out_size);
  return [=](Session& s) { IoctlOn(s, name, code, has_in ? &in : nullptr, out, std::string()); };
}

Action CompileClientClose(const Args& args, ScriptContext& context) {
  args.Count(1, 1);
  std::string name = KnownClient(args, context);
  return [name](Session& s) {
    RunCall(s, name, "close", &ClientCalls::close, [](Call& call, ClientBuffers&, HANDLE h) {
      call.result = CloseHandle(h);
      call.error = GetLastError();
    });
  };
}

// ---------------------------------------------------------------- expectations

// The last finished call of op, or a reason why there is none.
const Call* LastCall(Session& s, const std::string& name, std::shared_ptr<Call> ClientCalls::*slot, std::string* why) {
  ClientCalls& c = Find(s, name);
  const Call* call = (c.*slot).get();
  if (!call)
    *why = "no such call on this device";
  else if (!call->done)
    *why = "the call has not returned yet";
  return call && call->done ? call : nullptr;
}

std::optional<DWORD> ErrorOption(const Args& args, std::map<std::string, std::string>& options) {
  if (!options.count("error")) return std::nullopt;
  uint64_t e = 0;
  if (!ParseNumber(options["error"], 0xFFFFFFFFu, &e)) args.Fail("error= takes a number");
  return static_cast<DWORD>(e);
}

// expect ioctl NAME TRUE|FALSE [out=HEX] [error=N]
Action CompileExpectIoctl(const Args& args, ScriptContext& context) {
  args.Count(2, 4);
  std::string name = KnownClient(args, context);
  bool result = args.Bool(1, "the result");
  auto options = args.Options(2, {"out", "error"});
  std::optional<std::vector<uint8_t>> out;
  if (options.count("out")) {
    out.emplace();
    if (!ParseHexBytes(options["out"], kMaxBufferBytes, &*out)) args.Fail("out= takes pairs of hex digits");
  }
  std::optional<DWORD> error = ErrorOption(args, options);
  std::string expected = "ioctl " + name + (result ? " TRUE" : " FALSE");
  if (error) expected += " error=" + std::to_string(*error);
  if (out) expected += " out=" + HexBytes(*out);
  return [=](Session& s) {
    std::string why;
    const Call* call = LastCall(s, name, &ClientCalls::ioctl, &why);
    if (!call) return s.Expect(false, expected, why);
    bool held = (call->result != FALSE) == result && (!error || call->error == *error) && (!out || call->out == *out);
    std::string saw = call->result ? "TRUE" : "FALSE";
    saw += " error=" + std::to_string(call->error);
    if (!call->out.empty()) saw += " out=" + HexBytes(call->out);
    s.Expect(held, expected, saw);
  };
}

// expect open NAME ok|failed [error=N]
Action CompileExpectOpen(const Args& args, ScriptContext& context) {
  args.Count(2, 3);
  std::string name = KnownClient(args, context);
  bool ok = args.Is(1, "ok");
  if (!ok && !args.Is(1, "failed")) args.Fail("the open is ok or failed, saw " + ScriptQuoted(args[1].text));
  auto options = args.Options(2, {"error"});
  std::optional<DWORD> error = ErrorOption(args, options);
  std::string expected = "open " + name + (ok ? " ok" : " failed");
  if (error) expected += " error=" + std::to_string(*error);
  return [=](Session& s) {
    std::string why;
    const Call* call = LastCall(s, name, &ClientCalls::open, &why);
    if (!call) return s.Expect(false, expected, why);
    bool opened = call->handle != INVALID_HANDLE_VALUE;
    bool held = opened == ok && (!error || call->error == *error);
    std::string saw = opened ? "handle " + HandleText(call->handle) : "failed";
    saw += " error=" + std::to_string(call->error);
    s.Expect(held, expected, saw);
  };
}

// expect close NAME TRUE|FALSE [error=N]
Action CompileExpectClose(const Args& args, ScriptContext& context) {
  args.Count(2, 3);
  std::string name = KnownClient(args, context);
  bool result = args.Bool(1, "the result");
  auto options = args.Options(2, {"error"});
  std::optional<DWORD> error = ErrorOption(args, options);
  std::string expected = "close " + name + (result ? " TRUE" : " FALSE");
  if (error) expected += " error=" + std::to_string(*error);
  return [=](Session& s) {
    std::string why;
    const Call* call = LastCall(s, name, &ClientCalls::close, &why);
    if (!call) return s.Expect(false, expected, why);
    bool held = (call->result != FALSE) == result && (!error || call->error == *error);
    std::string saw = std::string(call->result ? "TRUE" : "FALSE") + " error=" + std::to_string(call->error);
    s.Expect(held, expected, saw);
  };
}

const CommandRows kClientRows({
    {"client open", "client open NAME", "a client program opens the service: CreateFileW(\"AP10:\") on its own thread",
     false, &CompileClientOpen, "clients",
     "NAME: the client program: letters, digits, _ - . (at most 32; at most 64 clients)", "client open c1"},
    {"client ioctl", "client ioctl NAME CODE [in=HEX] [out=N]",
     "DeviceIoControl on the client's handle; CODE is a number or a name (IOCTL_SVC_GET_STATUS1); the N-byte "
     "output buffer holds CC bytes before the call",
     false, &CompileClientIoctl, "clients",
     "NAME: a client opened earlier in the script\n"
     "CODE: a 32-bit number, or IOCTL_SVC_SMS_STORE, IOCTL_SVC_SMS_RESEND, IOCTL_SVC_SYNC_TIME, IOCTL_SVC_GET_STATUS1, "
     "IOCTL_SVC_GET_STATUS2, IOCTL_SVC_GET_STATUS3, IOCTL_SVC_SET_NOTIFY_WINDOW or IOCTL_SERVICE_QUERY_CAN_DEINIT\n"
     "in=HEX: the input buffer's bytes, pairs of hex digits (at most 4096 bytes); without it no input buffer\n"
     "out=N: an output buffer of N bytes (at most 4096); without it none",
     "client ioctl c1 IOCTL_SVC_GET_STATUS1 out=4"},
    {"client close", "client close NAME", "CloseHandle on the client's handle (again: on the closed one)", false,
     &CompileClientClose, "clients", "NAME: a client opened earlier in the script", "client close c1"},
    {"expect ioctl", "expect ioctl NAME TRUE|FALSE [out=HEX] [error=N]",
     "the client's last control call: its result, output bytes and last error", false, &CompileExpectIoctl, "checks",
     "NAME: a client opened earlier in the script\n"
     "TRUE|FALSE: what its last control call returned\n"
     "out=HEX: the output buffer's bytes after it\n"
     "error=N: the last error after it",
     "expect ioctl c1 TRUE out=01000000"},
    {"expect open", "expect open NAME ok|failed [error=N]", "whether the client's last open gave a handle", false,
     &CompileExpectOpen, "checks",
     "NAME: a client opened earlier in the script\n"
     "ok: the last open gave a handle\n"
     "failed: it gave none\n"
     "error=N: the last error after it",
     "expect open c1 ok"},
    {"expect close", "expect close NAME TRUE|FALSE [error=N]", "the result of the client's last close", false,
     &CompileExpectClose, "checks",
     "NAME: a client opened earlier in the script\n"
     "TRUE|FALSE: what its last close returned\n"
     "error=N: the last error after it",
     "expect close c1 TRUE"},
});

}  // namespace

}  // namespace scenario
