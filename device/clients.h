// Client programs on the handset. Each is one sim thread, "client NAME", started when a
// script first uses it and alive until the device powers off: like a program's main
// thread it serves its message queue (so windows it made receive what is posted to
// them) and runs the script's calls for it one at a time, between messages. A call
// that blocks inside the service blocks the program: its windows wait with it.
//
// How to use it (client_commands.cpp for the calls, window_commands.cpp for windows):
//  1) ClientProgram& c = Client(s, "c1");  // started on first use
//  2) RunOnClient(s, c, job) runs job on c's thread and settles the device; false
//     when the job has not returned (it waits inside a call). A client still inside its
//     last job refuses the next with a CommandError.
//  3) c.WatchPosts(hwnd, fn): fn sees each message posted to hwnd as the program's loop
//     takes it from the queue, before it is dispatched.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "session.h"

namespace scenario {

class ClientProgram {
 public:
  struct State;  // shared with the program's thread

  explicit ClientProgram(std::shared_ptr<State> state) : state_(std::move(state)) {}

  const std::string& name() const;
  size_t slot() const;      // 0, 1, ... in the order the programs started
  DWORD thread_id() const;  // 0 until started
  bool busy() const;        // inside a job that has not returned
  bool ended() const;       // its loop met WM_QUIT: it runs nothing more
  void WatchPosts(HWND hwnd, std::function<void(const MSG&)> observer);

  State& state() { return *state_; }
  const std::shared_ptr<State>& shared() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// The client program NAME of the session's device; made (not yet started) at first use.
// Throws CommandError beyond the bound of programs on one device.
ClientProgram& Client(Session& s, const std::string& name);

// Runs job on the program's thread, starting the program if it is not running, and
// settles. True when the job returned.
bool RunOnClient(Session& s, ClientProgram& client, std::function<void()> job);

// What `clients` shows of each program, in the order they started (slot order).
struct ClientView {
  std::string name;
  DWORD thread_id = 0;  // 0: not started yet
  bool busy = false;    // inside a call that has not returned
  bool ended = false;
  std::string handle;     // "none", "0x14", "0x14 (closed)", "open failed error=2", "opening"
  std::string in_call;    // when busy: the call it waits in ("ioctl IOCTL_SVC_SMS_STORE")
  std::string last_call;  // the last control call that returned, and what came of it
};
std::vector<ClientView> ClientViews(Session& s);

// A client's own window (client watch), if it made one.
struct ClientWindowView {
  HWND hwnd = nullptr;
  UINT msg = 0;          // what it registered the window for
  size_t unchecked = 0;  // posts no check has taken yet
};
std::optional<ClientWindowView> ClientWindow(Session& s, const std::string& name);

// The name of a control code (IOCTL_SVC_GET_STATUS1), or its number in hex.
std::string ControlCodeText(DWORD code);

// The service's control codes, as its clients send them.
constexpr DWORD kIoctlSmsStore = 0x80122194;
constexpr DWORD kIoctlSmsResend = 0x80122198;
constexpr DWORD kIoctlSyncTime = 0x801221B8;
constexpr DWORD kIoctlGetStatus1 = 0x80126004;  // then 2 and 3, 4 apart
constexpr DWORD kIoctlGetStatus2 = 0x80126008;
constexpr DWORD kIoctlGetStatus3 = 0x8012600C;
constexpr DWORD kIoctlSetNotifyWindow = 0x8012A000;

// A control code by name (IOCTL_SVC_GET_STATUS1, IOCTL_SERVICE_QUERY_CAN_DEINIT, ...) or
// as a number; false for neither.
bool ParseControlCode(std::string_view text, DWORD* code);
// The word at i as a control code; a SyntaxError listing the names otherwise.
DWORD ControlCode(const Args& args, size_t i);

// The client named at 0, brought in for the lines that follow (expect ioctl NAME ...):
// for the commands that open the service on the program's first call.
const std::string& UseClient(const Args& args, ScriptContext& context);

// DeviceIoControl on the client's handle, on its thread, kept as its last control call
// (expect ioctl); in null: no input buffer; no out_size: no output buffer. A program
// that has never opened the service opens it first (the line says so); one that closed
// its handle calls on the closed one. label names the call in the output ("ioctl").
void ClientIoctl(Session& s, const std::string& name, DWORD code, const std::vector<uint8_t>* in,
                 std::optional<size_t> out_size, const std::string& label);

}  // namespace scenario
