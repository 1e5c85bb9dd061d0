// Dialogs built from templates, the modal loop, the dialog manager's default processing
// and the system controls.
#include <algorithm>
#include <cstring>

#include "resources/res_formats.h"
#include "trace.h"
#include "util/utf.h"
#include "windows/internal.h"
#include "windows/window_system.h"

namespace sim {

namespace {

bool ReturnsDirectly(UINT msg) {
  // The dialog procedure's own result is the answer (a brush, a focus flag), not TRUE/FALSE.
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}

LONG_PTR ReadExtra(const Window& w, size_t offset) {
  LONG_PTR value = 0;
  if (offset + sizeof value <= w.extra.size()) std::memcpy(&value, w.extra.data() + offset, sizeof value);
  return value;
}

void WriteExtra(Window& w, size_t offset, LONG_PTR value) {
  if (offset + sizeof value <= w.extra.size()) std::memcpy(w.extra.data() + offset, &value, sizeof value);
}

int Round(int value, int num, int den) { return (value * num + (value >= 0 ? den / 2 : -den / 2)) / den; }

}  // namespace

HWND Windows::DialogItem(HWND hdlg, int id) const {
  const Window* d = Find(hdlg);
  if (!d) return nullptr;
  for (HWND c : d->children) {
    const Window* w = Find(c);
    if (w && static_cast<int>(w->id) == id) return c;
  }
  return nullptr;
}

HWND Windows::CreateDialog(HINSTANCE instance, const void* tpl, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                           bool modal, DWORD* error) {
  DialogTemplate t;
  std::string why;
  if (!tpl || !ParseDialogTemplate(tpl, size, &t, &why)) {
    *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  HFONT font = gdi_.SystemFont();
  bool own_font = false;
  if (t.has_font) {
    LOGFONTW lf = {};
    lf.lfHeight = -Round(t.point_size, Gdi::kDotsPerInch, 72);
    lf.lfWeight = t.extended && t.weight ? t.weight : FW_NORMAL;
    lf.lfItalic = t.italic;
    lf.lfCharSet = t.extended ? t.charset : DEFAULT_CHARSET;
    const size_t n = std::min<size_t>(t.font.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, t.font.data(), n * sizeof(WCHAR));
    if (HFONT made = gdi_.CreateFont(lf)) {
      font = made;
      own_font = true;
    }
  }
  // Dialog units from the font's height: 6 x 13 pixels per 4 x 8 units for an 11-pixel font.
  const int height = std::abs(gdi_.FontOrSystem(font).lfHeight);
  const int base_x = std::max(1, Round(height, 6, 11));
  const int base_y = std::max(1, Round(height, 13, 11));
  auto px_x = [&](int units) { return Round(units, base_x, 4); };
  auto px_y = [&](int units) { return Round(units, base_y, 8); };

  std::u16string class_name;
  LPCWSTR class_arg = u"#32770";
  if (!t.window_class.is_ordinal) {
    class_name = t.window_class.text;
    class_arg = class_name.c_str();
  } else if (t.window_class.ordinal != 0) {
    class_arg = MAKEINTATOM(t.window_class.ordinal);
  }
  CreateParams cp;
  cp.ex_style = t.ex_style;
  cp.class_name = class_arg;
  cp.title = t.title.c_str();
  cp.style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
  cp.x = px_x(t.x);
  cp.y = px_y(t.y);
  cp.cx = px_x(t.cx);
  cp.cy = px_y(t.cy);
  cp.parent = owner;
  cp.instance = instance;
  cp.param = reinterpret_cast<LPVOID>(param);
  cp.traced = false;
  cp.show = false;
  HWND dlg = Create(cp, error);
  if (!dlg) {
    if (own_font) gdi_.Delete(font);
    return nullptr;
  }
  Window* w = Find(dlg);
  w->dialog = std::make_unique<DialogState>();
  w->dialog->proc = proc;
  w->dialog->modal = modal;
  w->dialog->visible = (t.style & WS_VISIBLE) != 0;
  w->dialog->font = own_font ? font : nullptr;
  w->dialog->base_x = base_x;
  w->dialog->base_y = base_y;
  w->dialog->units = {t.x, t.y, t.x + t.cx, t.y + t.cy};
  w->font = font;
  WriteExtra(*w, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));

  if (t.has_font) CallProc(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const DialogItemTemplate& item : t.items) {
    if (!Find(dlg)) return nullptr;
    const std::u16string item_class = item.ClassName();
    CreateParams ip;
    ip.ex_style = item.ex_style;
    ip.class_name = item_class.empty() ? MAKEINTATOM(item.window_class.ordinal) : item_class.c_str();
    ip.title = item.text.is_ordinal ? u"" : item.text.text.c_str();
    ip.style = item.style | WS_CHILD;
    ip.x = px_x(item.x);
    ip.y = px_y(item.y);
    ip.cx = px_x(item.cx);
    ip.cy = px_y(item.cy);
    ip.parent = dlg;
    ip.menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id));
    ip.instance = instance;
    ip.param = item.creation_data.empty() ? nullptr : const_cast<uint8_t*>(item.creation_data.data());
    ip.traced = false;
    HWND control = Create(ip, error);
    if (!control) {
      // A control that cannot be made fails the whole dialog.
      if (Find(dlg)) DestroyTree(dlg);
      return nullptr;
    }
    if (t.has_font) CallProc(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (!Find(dlg)) return nullptr;
  HWND first = nullptr;
  for (HWND c : Find(dlg)->children) {
    const Window* cw = Find(c);
    if (cw && (cw->style & WS_TABSTOP) && cw->visible() && cw->enabled()) {
      first = c;
      break;
    }
  }
  const LRESULT focus = CallProc(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!Find(dlg)) return nullptr;
  if (focus && first && Find(first)) ChangeFocus(first);
  return dlg;
}

INT_PTR Windows::RunModal(HINSTANCE instance, const void* tpl, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                          DWORD* error) {
  HWND owner = nullptr;
  if (parent) {
    if (!Find(parent)) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return 0;
    }
    owner = TopLevel(parent);
  }
  HWND dlg = CreateDialog(instance, tpl, size, owner, proc, param, true, error);
  if (!dlg) return -1;
  auto ended = [&] {
    const Window* d = Find(dlg);
    return !d || !d->dialog || d->dialog->ended;
  };
  bool shown = false;
  bool disabled_owner = false;
  if (!ended()) {
    if (const Window* o = Find(owner); o && o->enabled()) {
      disabled_owner = true;
      Enable(owner, false);
    }
  }
  if (!ended()) {
    Show(dlg, SW_SHOW);
    shown = true;
    const Window* d = Find(dlg);
    device_.trace().Add("windows", "dialog.show",
                        "dialog " + HwndText(dlg) + " shown: caption " + Quoted(d->title) + ", owner " +
                            HwndText(owner) + ", " + std::to_string(d->children.size()) + " controls, thread " +
                            std::to_string(d->thread),
                        {{"hwnd", HwndText(dlg)},
                         {"caption", ToUtf8(d->title)},
                         {"owner", HwndText(owner)},
                         {"controls", std::to_string(d->children.size()), true},
                         {"thread", std::to_string(d->thread), true}});
  }
  // The modal loop: it ends with EndDialog, the dialog's destruction or the quit request.
  while (!ended()) {
    MSG msg = {};
    const Got got = Retrieve(&msg, nullptr, 0, 0, PM_REMOVE, true, ended);
    if (got == Got::Stopped) break;
    if (got == Got::Quit) {
      PostQuit(static_cast<int>(msg.wParam));  // for the loop outside to see
      break;
    }
    if (!DialogKey(dlg, msg)) {
      Translate(msg);
      DWORD ignored = 0;
      Dispatch(msg, &ignored);
    }
  }
  INT_PTR result = 0;
  if (const Window* d = Find(dlg); d && d->dialog && d->dialog->ended) result = d->dialog->result;
  if (disabled_owner && Find(owner)) Enable(owner, true);
  // The owner takes the foreground back before the dialog goes, so that it is not handed
  // to whatever window lies next below.
  if (owner && Find(owner) && foreground_ && (foreground_ == dlg || IsChild(dlg, foreground_))) Activate(owner);
  if (Find(dlg)) DestroyTree(dlg);
  if (shown)
    device_.trace().Add("windows", "dialog.close",
                        "dialog " + HwndText(dlg) + " closed with " + std::to_string(static_cast<long long>(result)),
                        {{"hwnd", HwndText(dlg)}, {"result", std::to_string(static_cast<long long>(result)), true}});
  return result;
}

bool Windows::FinishDialog(HWND hdlg, INT_PTR result, DWORD* error) {
  Window* w = Find(hdlg);
  if (!w || !w->dialog) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  w->dialog->ended = true;
  w->dialog->result = result;
  if (Queue* q = QueueOf(w->thread)) Wake(*q);  // its modal loop may be waiting
  return true;
}

LRESULT Windows::DefDialogProc(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hdlg);
  if (!w) return 0;
  DLGPROC proc = reinterpret_cast<DLGPROC>(ReadExtra(*w, DWLP_DLGPROC));
  if (!proc && w->dialog) proc = w->dialog->proc;
  if (proc) {
    const INT_PTR r = proc(hdlg, msg, wp, lp);
    if (ReturnsDirectly(msg)) {
      if (r || msg == WM_INITDIALOG) return r;
    } else if (r) {
      const Window* after = Find(hdlg);
      return after ? ReadExtra(*after, DWLP_MSGRESULT) : 0;
    }
    w = Find(hdlg);
    if (!w) return 0;
  }
  switch (msg) {
    case WM_CLOSE: {
      // As the dialog manager does: a click on Cancel, unless that button is disabled.
      HWND cancel = DialogItem(hdlg, IDCANCEL);
      const Window* c = Find(cancel);
      if (c && !c->enabled()) {
        MessageBeep(MB_OK);
        return 0;
      }
      DWORD ignored = 0;
      Post(hdlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel), &ignored);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_INITDIALOG:
      return 0;
    default:
      return DefWindowProcW(hdlg, msg, wp, lp);
  }
}

bool Windows::DialogKey(HWND hdlg, const MSG& msg) {
  if (!Find(hdlg) || !msg.hwnd || (msg.hwnd != hdlg && !IsChild(hdlg, msg.hwnd))) return false;
  DWORD ignored = 0;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
    const int id = msg.wParam == VK_RETURN ? IDOK : IDCANCEL;
    HWND button = DialogItem(hdlg, id);
    const Window* b = Find(button);
    if (!b || b->enabled())
      Send(hdlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button), &ignored);
    return true;
  }
  Translate(msg);
  Dispatch(msg, &ignored);
  return true;
}

// ---------------------------------------------------------------- system window procedures

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Windows& win = CurrentWindows();
  Window* w = win.Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      win.Invalidate(hwnd);
      return r;
    }
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) win.Invalidate(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_ENABLE:
      win.Invalidate(hwnd);
      return 0;
    case BM_CLICK:
      if (w->cls->kind == ControlKind::Button && w->enabled()) {
        DWORD ignored = 0;
        win.Send(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd), &ignored);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return CurrentWindows().DefDialogProc(hwnd, msg, wp, lp);
}

}  // namespace sim
