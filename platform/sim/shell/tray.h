// The shell's notification tray: bubbles added, updated and removed by class identifier
// and identifier (SHNotificationAdd / Update / Remove).
//
// Models:
//  - A bubble pops up when added (SHNP_INFORM): the shell sends WM_NOTIFY SHNN_SHOW to its
//    sink and it stays up for csDuration seconds of the virtual clock; then it stays as a
//    tray icon until removed, and the sink gets SHNN_DISMISS with fTimeout set.
//    SHNP_ICONIC adds only the icon. A csDuration of 0 keeps the bubble up until it is
//    removed or pressed away. SHNN_SHOW's point is where the bubble hangs: the top centre
//    of the screen, under the title bar. The record's hdr.hwndFrom is NULL (the tray has no
//    window of its own) and idFrom the identifier.
//  - A record whose cbStruct is not the size of SHNOTIFICATIONDATA, or whose priority is
//    neither of the two, is E_INVALIDARG. Update and Remove of an identifier that is not in
//    the tray fail with E_FAIL.
//  - Update takes from the record what the mask names (SHNUM_SOFTKEYS the keys' titles,
//    commands and flags, SHNUM_SOFTKEYCMDS only their commands and flags) and leaves the
//    bubble where it is (up, with its deadline from when it popped up, or an icon); with
//    SHNF_ALERTONUPDATE it pops up again.
//  - Adding an identifier that is still in the tray replaces it (it pops up again);
//    adding one the shell took away adds it afresh.
//  - Several bubbles may be up; the newest one up is in front: its soft keys and body
//    buttons are what the user presses.
//  - A soft-key press posts WM_COMMAND (the key's command in the low word of wParam, the
//    bubble's identifier in lParam) to the sink; with flags NOTIF_SOFTKEY_FLAGS_DISMISS
//    (0) the bubble is taken away, with _HIDE it goes to its icon, with _STAYOPEN it
//    stays. A body button named "cmd:N" posts command N the same way and leaves the
//    bubble up; another button does nothing. A key without a title is not shown and
//    cannot be pressed, nor can a key with NOTIF_SOFTKEY_FLAGS_DISABLED.
//  - A sink of NULL or of a window that is gone gets nothing; the presses still act.
//  - The texts are copied during the call; the caller's buffers may go at once.
//  - WM_NOTIFY records (NMSHN) are owned by the tray and kept for the last kMaxNotices
//    notifications, so a sink that reads its queue late still finds them.
// Leaves out: the Today screen's soft key and its command (kept, not acted on), priorities
// other than the two, sounds and vibration, spinners, links in the body (SHNN_LINKSEL).
//
// Bounds: kMaxBubbles in the tray at once (Add fails with E_OUTOFMEMORY beyond it).
#pragma once

#include <aygshell.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "shell/html.h"

namespace sim {

struct BubbleSoftKey {
  std::u16string title;  // empty: the key is not there
  WPARAM command = 0;
  DWORD flags = 0;
};

enum class BubbleState { Up, Icon };

struct Bubble {
  CLSID clsid = {};
  DWORD id = 0;
  DWORD priority = 0;
  DWORD duration_s = 0;
  HICON icon = nullptr;
  DWORD flags = 0;
  HWND sink = nullptr;
  LPARAM lparam = 0;
  std::u16string title;
  std::u16string html;
  HtmlView view;
  BubbleSoftKey soft_keys[NOTIF_NUM_SOFTKEYS];
  std::u16string today_sk;
  std::u16string today_exec;
  BubbleState state = BubbleState::Up;
  uint64_t up_since_ms = 0;
  uint64_t seq = 0;  // order of (re)addition

  bool critical() const { return (flags & SHNF_CRITICAL) != 0; }
};

class Tray {
 public:
  static constexpr size_t kMaxBubbles = 64;
  static constexpr size_t kMaxNotices = 256;

  explicit Tray(Device& device);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // ---- SHNotificationAdd / Update / Remove: the shell's LRESULT (S_OK, or an HRESULT)
  LRESULT Add(const SHNOTIFICATIONDATA& data);
  LRESULT Update(DWORD mask, const SHNOTIFICATIONDATA& data);
  LRESULT Remove(const CLSID& clsid, DWORD id);

  // ---- what the user sees
  const std::vector<Bubble>& bubbles() const { return bubbles_; }  // up and iconic, in order of addition
  const Bubble* Front() const;                                       // the newest one up, or null

  // ---- the user, for drivers: false, with why, when there is nothing to press
  // key 1 is the left soft key, 2 the right.
  bool PressSoftKey(int key, std::string* why);
  bool PressButton(std::u16string_view label, std::string* why);

  // Bubble time-outs are due on the virtual clock; the tray's own thread (made at the first
  // bubble that times out, ended with the device's other threads) calls ExpireDue when the
  // earliest one is due. Calling it early does nothing. The earliest deadline, if any.
  std::optional<uint64_t> NextTimeout() const;
  void ExpireDue();

 private:
  Bubble* Find(const CLSID& clsid, DWORD id);
  static std::optional<uint64_t> DeadlineOf(const Bubble& b);
  void PopUp(Bubble& b);
  // WM_NOTIFY with a record the tray keeps; the sink's lParam points at it.
  void Notify(const Bubble& b, UINT code, BOOL timeout);
  bool PostToSink(HWND sink, UINT msg, WPARAM wp, LPARAM lp);
  void DeadlinesChanged();
  DWORD ServeTimeouts();

  // Bubbles the shell took away itself (pressed away): a later remove of one is the
  // notice tidying up, and the trace says so.
  struct Taken {
    CLSID clsid = {};
    DWORD id = 0;
    std::string how;
  };
  void Forget(const CLSID& clsid, DWORD id);

  Device& device_;
  std::vector<Bubble> bubbles_;
  std::deque<Taken> taken_;
  std::deque<std::unique_ptr<NMSHN>> notices_;
  uint64_t next_seq_ = 1;
  std::shared_ptr<EventObject> wake_;  // the tray thread's, once it runs
};

}  // namespace sim
