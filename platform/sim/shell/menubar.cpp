/*
 * Keeps a table from each bar window to its parent and soft keys, and answers from it both what
 * the screen lists and what a key press sends. Create adds an entry once the bar window exists;
 * the bar's own WM_DESTROY removes it through Forget, and Prune sweeps out those that ended
 * without that message. KeysOf and Press both find their bar through BarOf, so a press acts on the
 * same keys the screen lists. InitDialog stands apart: it sizes a dialog and leaves the table
 * alone.
 */
#include "shell/menubar.h"

#include <cstdio>

#include "resources/resources.h"
#include "shell/shell.h"
#include "trace.h"
#include "util/utf.h"
#include "windows/internal.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace sim {

namespace {

constexpr char16_t kBarClass[] = u"menu_worker";
// Create refuses a record with a bit outside this set. SHCMBF_HIDESIPBUTTON and SHCMBF_COLORBK are
// accepted but change nothing here.
constexpr DWORD kBarFlags = SHCMBF_EMPTYBAR | SHCMBF_HIDDEN | SHCMBF_HIDESIPBUTTON | SHCMBF_COLORBK | SHCMBF_HMENU;
// InitDialog acts on the three sizing flags and words SHIDIF_SIPDOWN in the trace; the others pass
// the check and show only in the traced flags value.
constexpr DWORD kDialogFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN |
                               SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_EMPTYMENU | SHIDIF_WANTSCROLLBAR;
constexpr WORD kMenuFlagGrayed = 0x01;  // MF_GRAYED
constexpr WORD kMenuFlagDisabled = 0x02;  // MF_DISABLED

// The bar never draws or takes input itself; its end is all it tells the shell.
LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) CurrentWindows().device().shell().bars.Forget(hwnd);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// "&Yes" shows as "Yes"; "&&" is a plain '&'.
std::u16string Label(const std::u16string& text) {
  // The loop steps over an '&' and then copies whatever follows it, even another '&': "A&&B" gives
  // "A&B", and "Save&" gives "Save".
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (++i == text.size()) break;  // a trailing '&' marks nothing
    }
    out += text[i];
  }
  return out;
}

std::string KeysText(const std::vector<BarKey>& keys) {
  if (keys.empty()) return "no soft keys";
  std::string out = "soft keys";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? " | " : " ") + Quoted(keys[i].label);
  return out;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

MenuBars::MenuBars(Device& device) : device_(device) {
  // The filler holds this object's address, so it must not run once the object is gone. It looks
  // the keys up afresh on each run, so no second copy has to follow changes to the table.
  WindowsOf(device_).AddScreenFiller([this](Screen& screen) {
    if (!screen.foreground) return;
    for (const BarKey& k : KeysOf(screen.foreground->hwnd)) screen.soft_keys.push_back(k.label);
  });
}

BOOL MenuBars::Create(SHMENUBARINFO* info, DWORD* error) {
  Windows& win = WindowsOf(device_);
  // Each refusal goes through here, so it is traced and its code reaches the caller; returning
  // FALSE lets a check end with a single return.
  auto fail = [&](DWORD code) {
    *error = code;
    device_.trace().Add("shell", "menubar.create_failed",
                        "no bar for " + HwndText(info->hwndParent) + " (error " + std::to_string(code) + ")",
                        {{"parent", HwndText(info->hwndParent)}, {"error", std::to_string(code), true}});
    return FALSE;
  };
  if (info->cbSize != sizeof(SHMENUBARINFO) || (info->dwFlags & ~kBarFlags) || !info->hwndParent)
    return fail(ERROR_INVALID_PARAMETER);
  if (!win.Find(info->hwndParent)) return fail(ERROR_INVALID_WINDOW_HANDLE);
  std::vector<BarKey> keys;
  if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    if (!(info->dwFlags & SHCMBF_HMENU)) return fail(ERROR_NOT_SUPPORTED);  // a toolbar resource
    // MAKEINTRESOURCEW keeps only the low 16 bits: without this check 0x10001 would load menu 1.
    if (info->nToolBarId == 0 || info->nToolBarId > 0xFFFF) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    std::vector<MenuItemTemplate> items;
    DWORD load_error = 0;
    if (!LoadMenuItems(device_, info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId), &items, &load_error))
      return fail(load_error);
    for (const MenuItemTemplate& item : items) {
      BarKey k;
      k.label = Label(item.text);
      k.command = item.id;
      // Either flag alone greys the key: flags of 0x01, 0x02 or 0x03 all give enabled = false.
      k.enabled = (item.flags & (kMenuFlagGrayed | kMenuFlagDisabled)) == 0;
      k.popup = (item.flags & kMenuFlagPopup) != 0;
      keys.push_back(std::move(k));
    }
  }
  // Entries of bars that are already gone must not count towards kMaxBars, so the sweep comes
  // before the size check.
  Prune();
  if (bars_.size() >= kMaxBars) return fail(ERROR_NOT_ENOUGH_MEMORY);

  win.AddSystemClass(kBarClass, BarProc);
  const SIZE screen = ScreenSize(device_.platform());
  Windows::CreateParams cp;
  cp.ex_style = WS_EX_NOACTIVATE;
  cp.class_name = kBarClass;
  cp.title = u"";
  cp.style = WS_POPUP;  // never shown: the screen draws its keys
  cp.x = 0;
  // On a screen 220 pixels high the bar starts at 194, the strip that InitDialog leaves free when
  // the work area reaches the bottom of the screen.
  cp.y = screen.cy - kBarPixels;
  cp.cx = screen.cx;
  cp.cy = kBarPixels;
  cp.parent = info->hwndParent;  // its owner
  cp.instance = info->hInstRes;
  cp.traced = false;
  cp.show = false;
  DWORD create_error = 0;
  HWND bar = win.Create(cp, &create_error);
  if (!bar) return fail(create_error ? create_error : ERROR_NOT_ENOUGH_MEMORY);
  Bar& b = bars_[bar];
  b.parent = info->hwndParent;
  b.hidden = (info->dwFlags & SHCMBF_HIDDEN) != 0;
  // Numbers start at 1, so any live bar beats the 0 that BarOf starts its search from.
  b.seq = ++next_seq_;
  // Copied, not moved: the trace below still reads keys.
  b.keys = keys;
  info->hwndMB = bar;
  device_.trace().Add("shell", "menubar.create",
                      "bar " + HwndText(bar) + " for " + HwndText(info->hwndParent) + ": " + KeysText(keys) +
                          (b.hidden ? " (hidden)" : ""),
                      {{"hwnd", HwndText(bar)},
                       {"parent", HwndText(info->hwndParent)},
                       {"menu", std::to_string(info->nToolBarId), true},
                       {"keys", std::to_string(keys.size()), true}});
  return TRUE;
}

BOOL MenuBars::InitDialog(SHINITDLGINFO* info, DWORD* error) {
  Windows& win = WindowsOf(device_);
  // dwFlags is checked only when dwMask says it is filled in; otherwise its content is ignored.
  if ((info->dwMask & ~static_cast<DWORD>(SHIDIM_FLAGS)) ||
      ((info->dwMask & SHIDIM_FLAGS) && (info->dwFlags & ~kDialogFlags))) {
    *error = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  Window* w = win.Find(info->hDlg);
  if (!w) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return FALSE;
  }
  const DWORD flags = (info->dwMask & SHIDIM_FLAGS) ? info->dwFlags : 0;
  RECT area = WorkArea(device_.platform());
  std::string sized = "size kept";
  // This flag is tested first, so it wins when a SIZEDLG flag is set as well. For a work area from
  // 20 to 220 it keeps the bottom at 220, while the next branch brings it up to 194.
  if (flags & SHIDIF_FULLSCREENNOMENUBAR) {
    sized = "full screen without a bar";
  } else if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) {
    area.bottom -= kBarPixels;
    sized = "full screen";
  } else {
    area = w->rect;
  }
  // A repeated call that ends in the same rectangle causes no repaint.
  if (area.left != w->rect.left || area.top != w->rect.top || area.right != w->rect.right ||
      area.bottom != w->rect.bottom) {
    w->rect = area;
    win.Invalidate(info->hDlg);
  }
  char where[64];
  std::snprintf(where, sizeof where, "%ld,%ld %ldx%ld", static_cast<long>(area.left), static_cast<long>(area.top),
                static_cast<long>(area.right - area.left), static_cast<long>(area.bottom - area.top));
  device_.trace().Add("shell", "dialog.init",
                      "SHInitDialog " + HwndText(info->hDlg) + ": " + sized + " " + where +
                          ((flags & SHIDIF_SIPDOWN) ? ", input panel down" : ""),
                      {{"hwnd", HwndText(info->hDlg)}, {"flags", Hex(flags)}, {"rect", where}});
  return TRUE;
}

void MenuBars::Prune() {
  Windows& win = WindowsOf(device_);
  for (auto it = bars_.begin(); it != bars_.end();) {
    // A bar whose thread ended went without WM_DESTROY.
    if (!win.Find(it->first)) {
      // erase hands back the next position; the old iterator is no longer valid.
      it = bars_.erase(it);
    } else {
      ++it;
    }
  }
}

void MenuBars::Forget(HWND bar) {
  // A bar with no entry, such as one destroyed before Create recorded it or one already pruned,
  // leaves no trace line.
  if (bars_.erase(bar) == 0) return;
  device_.trace().Add("shell", "menubar.destroy", "bar " + HwndText(bar) + " destroyed", {{"hwnd", HwndText(bar)}});
}

HWND MenuBars::BarOf(HWND hwnd) const {
  const Windows& win = device_.windows();
  // A child control's handle is first raised to its top-level window, so asking about a button
  // finds its dialog's bar. The depth limit below ends the climb even if owners form a loop.
  const Window* w = win.Find(win.TopLevel(hwnd));
  // The window's own bar, else its owner's, and so on up.
  for (size_t depth = 0; w && depth < Windows::kMaxWindows; ++depth) {
    HWND found = nullptr;
    uint64_t newest = 0;
    for (const auto& [bar, b] : bars_) {
      const Window* bw = win.Find(bar);
      // The bar's parent may itself be a child window, so top-level windows are compared. A bar on
      // its way out is passed over, which lets an older one show again.
      if (!bw || bw->destroying || !win.Find(b.parent) || win.TopLevel(b.parent) != w->hwnd) continue;
      if (b.seq > newest) {
        newest = b.seq;
        found = bar;
      }
    }
    // A hidden newest bar ends the search with null: neither an older visible bar nor the owner's
    // bar takes its place.
    if (found) return bars_.at(found).hidden ? nullptr : found;
    w = win.Find(w->owner);
  }
  return nullptr;
}

std::vector<BarKey> MenuBars::KeysOf(HWND hwnd) const {
  HWND bar = BarOf(hwnd);
  return bar ? bars_.at(bar).keys : std::vector<BarKey>{};
}

bool MenuBars::Press(int key, std::string* why) {
  Windows& win = WindowsOf(device_);
  if (key != 1 && key != 2) {
    *why = "there is no soft key " + std::to_string(key) + ": 1 is the left one, 2 the right one";
    return false;
  }
  const HWND front = win.foreground();
  if (!front) {
    *why = "nothing is in front";
    return false;
  }
  const HWND bar = BarOf(front);
  if (!bar) {
    *why = "the window in front (" + HwndText(front) + ") has no soft keys";
    return false;
  }
  const Bar& b = bars_.at(bar);
  // Key 2 on a bar with one key stops here, which keeps the index below in range.
  if (static_cast<size_t>(key) > b.keys.size()) {
    *why = "the bar in front has no soft key " + std::to_string(key) + " (" + KeysText(b.keys) + ")";
    return false;
  }
  // The key and parent are copied out, so nothing after the post depends on the table entry still
  // being there.
  const BarKey k = b.keys[static_cast<size_t>(key) - 1];
  const HWND parent = b.parent;
  if (k.popup) {
    *why = "soft key " + std::to_string(key) + " " + Quoted(k.label) + " opens a menu, which is not modelled";
    return false;
  }
  if (!k.enabled) {
    *why = "soft key " + std::to_string(key) + " " + Quoted(k.label) + " is greyed";
    return false;
  }
  DWORD error = 0;
  // The command is only queued: true means it was posted, not that the parent has handled it.
  if (!win.Post(parent, WM_COMMAND, MAKEWPARAM(k.command, 0), reinterpret_cast<LPARAM>(bar), &error)) {
    *why = "the command cannot be posted to " + HwndText(parent) + " (error " + std::to_string(error) + ")";
    return false;
  }
  device_.trace().Add("shell", "softkey.press",
                      "soft key " + std::to_string(key) + " " + Quoted(k.label) + " of bar " + HwndText(bar) +
                          ": command " + std::to_string(k.command) + " to " + HwndText(parent),
                      {{"key", std::to_string(key), true},
                       {"label", ToUtf8(k.label)},
                       {"command", std::to_string(k.command), true},
                       {"hwnd", HwndText(parent)},
                       {"bar", HwndText(bar)}});
  return true;
}

}  // namespace sim
