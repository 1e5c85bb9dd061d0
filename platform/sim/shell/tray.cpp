#include "shell/tray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/code_text.h"
#include "util/utf.h"
#include "windows/internal.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace sim {

namespace {

// The caller's buffers may go once the call returns: every text is copied (to its bound).
std::u16string Copy(LPCWSTR text) { return ReadText(text); }

std::string GuidText(const CLSID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

std::string TrayHex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

const char* KeySide(int key) { return key == 1 ? "left" : "right"; }

void CopyKeys(const SHNOTIFICATIONDATA& data, Bubble* b, bool titles) {
  for (int i = 0; i < NOTIF_NUM_SOFTKEYS; ++i) {
    if (titles) b->soft_keys[i].title = Copy(data.rgskn[i].pszTitle);
    b->soft_keys[i].command = data.rgskn[i].skc.wpCmd;
    b->soft_keys[i].flags = data.rgskn[i].skc.grfFlags;
  }
}

std::string KeysText(const Bubble& b) {
  std::string out;
  for (const BubbleSoftKey& k : b.soft_keys) {
    if (k.title.empty()) continue;
    out += (out.empty() ? "" : " | ") + Quoted(k.title);
  }
  return out.empty() ? "none" : out;
}

}  // namespace

Tray::Tray(Device& device) : device_(device) {
  device_.windows().AddScreenFiller([this](Screen& s) {
    const Bubble* front = Front();
    for (const Bubble& b : bubbles_) {
      ScreenBubble sb;
      sb.id = b.id;
      sb.title = b.title;
      sb.html = b.html;
      sb.text = b.view.text;
      for (const HtmlButton& button : b.view.buttons) sb.buttons.push_back(button.label);
      for (const BubbleSoftKey& k : b.soft_keys) {
        if (!k.title.empty()) sb.soft_keys.push_back(k.title);
        sb.key_places.push_back(k.title);
      }
      sb.icon = b.icon != nullptr;
      sb.critical = b.critical();
      sb.up = b.state == BubbleState::Up;
      sb.front = &b == front;
      s.bubbles.push_back(std::move(sb));
    }
  });
}

// The tray's thread, if one was made, has ended with the device's other threads by now.
Tray::~Tray() = default;

Bubble* Tray::Find(const CLSID& clsid, DWORD id) {
  for (Bubble& b : bubbles_)
    if (b.id == id && std::memcmp(&b.clsid, &clsid, sizeof clsid) == 0) return &b;
  return nullptr;
}

LRESULT Tray::Add(const SHNOTIFICATIONDATA& data) {
  const char* refused = nullptr;
  LRESULT hr = E_INVALIDARG;
  Bubble* old = nullptr;
  if (data.cbStruct != sizeof(SHNOTIFICATIONDATA)) {
    refused = "wrong cbStruct";
  } else if (data.npPriority != SHNP_INFORM && data.npPriority != SHNP_ICONIC) {
    refused = "unknown priority";
  } else if (!(old = Find(data.clsid, data.dwID)) && bubbles_.size() >= kMaxBubbles) {
    refused = "the tray is full";
    hr = E_OUTOFMEMORY;
  }
  if (refused) {
    device_.trace().Add("shell", "bubble.refused",
                        "bubble " + std::to_string(data.dwID) + " not added: " + refused + " (" + CodeText(hr) + ")",
                        {{"id", std::to_string(data.dwID), true}, {"hr", CodeText(hr)}});
    return hr;
  }

  Bubble b;
  b.clsid = data.clsid;
  b.id = data.dwID;
  b.priority = static_cast<DWORD>(data.npPriority);
  b.duration_s = data.csDuration;
  b.icon = data.hicon;
  b.flags = data.grfFlags;
  b.sink = data.hwndSink;
  b.lparam = data.lParam;
  b.title = Copy(data.pszTitle);
  b.html = Copy(data.pszHTML);
  b.view = ParseHtml(b.html);
  CopyKeys(data, &b, true);
  b.today_sk = Copy(data.pszTodaySK);
  b.today_exec = Copy(data.pszTodayExec);
  b.state = BubbleState::Icon;

  Forget(data.clsid, data.dwID);
  const bool replaced = old != nullptr;
  // A replaced bubble counts as added anew: it goes to the end, in front of the others.
  if (old) bubbles_.erase(bubbles_.begin() + (old - bubbles_.data()));
  bubbles_.push_back(std::move(b));
  Bubble& added = bubbles_.back();
  added.seq = next_seq_++;

  std::string text = "bubble " + std::to_string(added.id) + (replaced ? " replaced" : " added") + ": title " +
                     Quoted(added.title) + ", soft keys " + KeysText(added) + ", " +
                     (data.npPriority == SHNP_INFORM ? std::to_string(added.duration_s) + " s" : "icon only") +
                     ", sink " + HwndText(added.sink);
  if (added.critical()) text += ", critical";
  device_.trace().Add("shell", replaced ? "bubble.replace" : "bubble.add", std::move(text),
                      {{"id", std::to_string(added.id), true},
                       {"clsid", GuidText(added.clsid)},
                       {"title", ToUtf8(added.title)},
                       {"html", ToUtf8(added.html)},
                       {"text", ToUtf8(added.view.text)},
                       {"duration_s", std::to_string(added.duration_s), true},
                       {"flags", TrayHex(added.flags)},
                       {"sink", HwndText(added.sink)}});
  if (data.npPriority == SHNP_INFORM) PopUp(added);
  return S_OK;
}

LRESULT Tray::Update(DWORD mask, const SHNOTIFICATIONDATA& data) {
  Bubble* b = data.cbStruct == sizeof(SHNOTIFICATIONDATA) ? Find(data.clsid, data.dwID) : nullptr;
  if (!b) {
    const bool bad_size = data.cbStruct != sizeof(SHNOTIFICATIONDATA);
    const LRESULT hr = bad_size ? E_INVALIDARG : E_FAIL;
    device_.trace().Add("shell", "bubble.update_failed",
                        "update of bubble " + std::to_string(data.dwID) +
                            " failed: " + (bad_size ? "wrong cbStruct" : "not in the tray") + " (" + CodeText(hr) + ")",
                        {{"id", std::to_string(data.dwID), true}, {"hr", CodeText(hr)}});
    return hr;
  }
  if (mask & SHNUM_PRIORITY) b->priority = static_cast<DWORD>(data.npPriority);
  if (mask & SHNUM_DURATION) b->duration_s = data.csDuration;
  if (mask & SHNUM_ICON) b->icon = data.hicon;
  if (mask & SHNUM_HTML) {
    b->html = Copy(data.pszHTML);
    b->view = ParseHtml(b->html);
  }
  if (mask & SHNUM_TITLE) b->title = Copy(data.pszTitle);
  if (mask & SHNUM_SOFTKEYS) {
    CopyKeys(data, b, true);
  } else if (mask & SHNUM_SOFTKEYCMDS) {
    CopyKeys(data, b, false);
  }
  if (mask & SHNUM_TODAYKEY) b->today_sk = Copy(data.pszTodaySK);
  if (mask & SHNUM_TODAYEXEC) b->today_exec = Copy(data.pszTodayExec);
  if (mask & SHNUM_FLAGS) b->flags = data.grfFlags;
  device_.trace().Add("shell", "bubble.update",
                      "bubble " + std::to_string(b->id) + " updated (mask " + TrayHex(mask) + "): title " +
                          Quoted(b->title) + ", soft keys " + KeysText(*b),
                      {{"id", std::to_string(b->id), true},
                       {"mask", TrayHex(mask)},
                       {"title", ToUtf8(b->title)},
                       {"text", ToUtf8(b->view.text)}});
  // An update changes the bubble where it is; only an alerting one pops up again.
  if ((b->flags & SHNF_ALERTONUPDATE) && b->priority == static_cast<DWORD>(SHNP_INFORM)) {
    b->seq = next_seq_++;
    PopUp(*b);
  } else {
    DeadlinesChanged();  // a new duration moves the deadline
  }
  return S_OK;
}

LRESULT Tray::Remove(const CLSID& clsid, DWORD id) {
  Bubble* b = Find(clsid, id);
  if (!b) {
    // A notice removes its bubble when it ends, whether or not the user pressed it away
    // before: then the shell answers E_FAIL, and that is the ordinary course, not a fault.
    auto taken = std::find_if(taken_.begin(), taken_.end(), [&](const Taken& t) {
      return t.id == id && std::memcmp(&t.clsid, &clsid, sizeof clsid) == 0;
    });
    const std::string code = CodeText(E_FAIL);
    std::string text = "remove of bubble " + std::to_string(id);
    text += taken == taken_.end() ? " failed: not in the tray (" + code + ")"
                                  : ": already gone, " + taken->how + "; nothing left to remove (" + code +
                                        ", as the shell answers)";
    TraceFields fields = {{"id", std::to_string(id), true}, {"clsid", GuidText(clsid)}, {"hr", CodeText(E_FAIL)}};
    if (taken != taken_.end()) {
      fields.push_back({"gone", taken->how});
      taken_.erase(taken);
    }
    device_.trace().Add("shell", "bubble.remove_failed", std::move(text), std::move(fields));
    return E_FAIL;
  }
  const std::u16string title = b->title;
  bubbles_.erase(bubbles_.begin() + (b - bubbles_.data()));
  device_.trace().Add("shell", "bubble.remove", "bubble " + std::to_string(id) + " removed: title " + Quoted(title),
                      {{"id", std::to_string(id), true}, {"title", ToUtf8(title)}});
  DeadlinesChanged();
  return S_OK;
}

const Bubble* Tray::Front() const {
  const Bubble* front = nullptr;
  for (const Bubble& b : bubbles_)
    if (b.state == BubbleState::Up && (!front || b.seq > front->seq)) front = &b;
  return front;
}

bool Tray::PressSoftKey(int key, std::string* why) {
  if (key != 1 && key != 2) {
    *why = "there is no soft key " + std::to_string(key) + " (1 is the left, 2 the right)";
    return false;
  }
  const Bubble* front = Front();
  if (!front) {
    *why = "no bubble is up";
    return false;
  }
  const BubbleSoftKey k = front->soft_keys[key - 1];
  if (k.title.empty()) {
    *why = std::string("the bubble ") + Quoted(front->title) + " has no " + KeySide(key) + " soft key";
    return false;
  }
  if (k.flags & NOTIF_SOFTKEY_FLAGS_DISABLED) {
    *why = std::string("the ") + KeySide(key) + " soft key " + Quoted(k.title) + " is disabled";
    return false;
  }
  const DWORD id = front->id;
  const HWND sink = front->sink;
  const WORD command = LOWORD(k.command);
  const bool posted = PostToSink(sink, WM_COMMAND, MAKEWPARAM(command, 0), static_cast<LPARAM>(id));
  const char* after = "the bubble stays up";
  if (k.flags & NOTIF_SOFTKEY_FLAGS_STAYOPEN) {
  } else if (k.flags & NOTIF_SOFTKEY_FLAGS_HIDE) {
    Find(front->clsid, id)->state = BubbleState::Icon;
    after = "the bubble goes to its icon";
  } else {
    Forget(front->clsid, id);
    taken_.push_back({front->clsid, id,
                      "taken away by the shell when soft key " + std::to_string(key) + " " + Quoted(k.title) +
                          " was pressed"});
    while (taken_.size() > kMaxBubbles) taken_.pop_front();
    bubbles_.erase(bubbles_.begin() + (front - bubbles_.data()));
    after = "the bubble is taken away";
  }
  device_.trace().Add("shell", "softkey.press",
                      "soft key " + std::to_string(key) + " " + Quoted(k.title) + " of bubble " + std::to_string(id) +
                          " pressed: " +
                          (posted ? "WM_COMMAND " + std::to_string(command) + " posted to " + HwndText(sink)
                                  : std::string("no sink to post to")) +
                          ", " + after,
                      {{"id", std::to_string(id), true},
                       {"key", std::to_string(key), true},
                       {"title", ToUtf8(k.title)},
                       {"command", std::to_string(command), true},
                       {"posted", posted ? "yes" : "no"}});
  DeadlinesChanged();
  return true;
}

bool Tray::PressButton(std::u16string_view label, std::string* why) {
  const Bubble* front = Front();
  if (!front) {
    *why = "no bubble is up";
    return false;
  }
  const HtmlButton* button = nullptr;
  for (const HtmlButton& candidate : front->view.buttons)
    if (candidate.label == label) {
      button = &candidate;
      break;
    }
  if (!button) {
    *why = "the bubble " + Quoted(front->title) + " has no button " + Quoted(label);
    return false;
  }
  UINT command = 0;
  std::string what;
  bool posted = false;
  if (!ButtonCommand(button->name, &command)) {
    what = "it sends no command (name " + Quoted(button->name) + ")";
  } else {
    posted = PostToSink(front->sink, WM_COMMAND, MAKEWPARAM(LOWORD(command), 0), static_cast<LPARAM>(front->id));
    what = posted ? "WM_COMMAND " + std::to_string(LOWORD(command)) + " posted to " + HwndText(front->sink)
                  : std::string("no sink to post to");
  }
  device_.trace().Add("shell", "button.press",
                      "button " + Quoted(label) + " of bubble " + std::to_string(front->id) + " pressed: " + what,
                      {{"id", std::to_string(front->id), true},
                       {"label", ToUtf8(label)},
                       {"name", ToUtf8(button->name)},
                       {"posted", posted ? "yes" : "no"}});
  return true;
}

void Tray::Forget(const CLSID& clsid, DWORD id) {
  for (auto it = taken_.begin(); it != taken_.end();) {
    it = it->id == id && std::memcmp(&it->clsid, &clsid, sizeof clsid) == 0 ? taken_.erase(it) : it + 1;
  }
}

std::optional<uint64_t> Tray::DeadlineOf(const Bubble& b) {
  // A bubble without a duration stays up until it is removed or pressed away.
  if (b.state != BubbleState::Up || b.duration_s == 0) return std::nullopt;
  return b.up_since_ms + static_cast<uint64_t>(b.duration_s) * 1000;
}

std::optional<uint64_t> Tray::NextTimeout() const {
  std::optional<uint64_t> next;
  for (const Bubble& b : bubbles_) {
    const auto due = DeadlineOf(b);
    if (due && (!next || *due < *next)) next = due;
  }
  return next;
}

void Tray::ExpireDue() {
  const uint64_t now = device_.kernel().NowMs();
  // Bounded: each turn takes one bubble from Up to Icon.
  for (;;) {
    Bubble* due = nullptr;
    for (Bubble& b : bubbles_) {
      const auto at = DeadlineOf(b);
      if (at && *at <= now && (!due || *at < *DeadlineOf(*due) || (*at == *DeadlineOf(*due) && b.seq < due->seq)))
        due = &b;
    }
    if (!due) return;
    due->state = BubbleState::Icon;
    device_.trace().Add("shell", "bubble.timeout",
                        "bubble " + std::to_string(due->id) + " timed out after " + std::to_string(due->duration_s) +
                            " s: now its tray icon",
                        {{"id", std::to_string(due->id), true}, {"duration_s", std::to_string(due->duration_s), true}});
    Notify(*due, static_cast<UINT>(SHNN_DISMISS), TRUE);
  }
}

void Tray::PopUp(Bubble& b) {
  b.state = BubbleState::Up;
  b.up_since_ms = device_.kernel().NowMs();
  Notify(b, static_cast<UINT>(SHNN_SHOW), FALSE);
  DeadlinesChanged();
}

void Tray::Notify(const Bubble& b, UINT code, BOOL timeout) {
  if (!b.sink) return;
  auto record = std::make_unique<NMSHN>();
  std::memset(record.get(), 0, sizeof(NMSHN));
  record->hdr.hwndFrom = nullptr;
  record->hdr.idFrom = b.id;
  record->hdr.code = code;
  record->lParam = b.lparam;
  if (code == static_cast<UINT>(SHNN_SHOW)) {
    // Where the bubble hangs: the top centre of the screen, under the title bar.
    const SIZE screen = ScreenSize(device_.platform());
    record->pt.x = screen.cx / 2;
    record->pt.y = kTopBarPixels;
  } else {
    record->fTimeout = timeout;
  }
  const LPARAM lp = reinterpret_cast<LPARAM>(record.get());
  if (!PostToSink(b.sink, WM_NOTIFY, static_cast<WPARAM>(b.id), lp)) return;
  notices_.push_back(std::move(record));
  while (notices_.size() > kMaxNotices) notices_.pop_front();
}

bool Tray::PostToSink(HWND sink, UINT msg, WPARAM wp, LPARAM lp) {
  // Posting to no window would post to the calling thread; a dead window gets nothing.
  if (!sink || !device_.windows().Find(sink)) return false;
  DWORD error = 0;
  return device_.windows().Post(sink, msg, wp, lp, &error);
}

void Tray::DeadlinesChanged() {
  if (wake_) {
    device_.kernel().SetEvent(wake_.get());
    return;
  }
  if (!NextTimeout()) return;
  Kernel& kernel = device_.kernel();
  bool existed = false;
  wake_ = kernel.CreateEvent(false, false, std::u16string(), &existed);
  HANDLE thread = kernel.Spawn("shell tray", [this] { return ServeTimeouts(); });
  kernel.handles().Close(thread);
}

DWORD Tray::ServeTimeouts() {
  Kernel& kernel = device_.kernel();
  // Runs for the device's life: the device's teardown unwinds it out of its wait.
  for (;;) {
    ExpireDue();
    DWORD timeout_ms = INFINITE;
    if (const auto next = NextTimeout()) {
      const uint64_t now = kernel.NowMs();
      timeout_ms = *next <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(*next - now, INFINITE - 1));
    }
    Waitable* wake = wake_.get();
    kernel.Wait(&wake, 1, timeout_ms);
  }
}

}  // namespace sim
