// A Smartphone that carries the test module's menus and dialog 202, a hidden owner window
// on a thread of its own (as the service's window is), and a dialog run modally on a
// worker that sizes itself and makes its soft-key bar as the notices do.
#pragma once

#include <aygshell.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "device.h"
#include "shell/shell.h"
#include "windows/screen.h"
#include "windows/window_system.h"

namespace bartest {

constexpr UINT kYesNoMenu = 310;     // "&Yes" 40001, "No" 40002
constexpr UINT kGreyedMenu = 311;    // "Done" 40103 greyed, "Back" 40104
constexpr UINT kPopupMenu = 300;     // "Open" 40100, a pop-up "More", "Quit" 40103
constexpr UINT kNoSuchMenu = 999;
constexpr WORD kDropBarCommand = 50;  // the dialog destroys its bar and stays up

struct BarDialog {
  UINT menu = kYesNoMenu;  // 0: no bar is asked for
  bool destroy_bar_on_close = true;
  HINSTANCE instance = nullptr;
  HWND dlg = nullptr;
  HWND bar = nullptr;
  BOOL bar_made = FALSE;
  DWORD bar_error = 0;
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  std::vector<std::pair<WPARAM, DWORD>> activations;  // wParam and the thread that heard it
  INT_PTR result = -5;  // what the dialog box returned; -5 while it runs
};

inline INT_PTR CALLBACK BarDialogProc(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* d = reinterpret_cast<BarDialog*>(GetWindowLongPtrW(hdlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      d = reinterpret_cast<BarDialog*>(lp);
      SetWindowLongPtrW(hdlg, DWLP_USER, lp);
      d->dlg = hdlg;
      SHINITDLGINFO init = {SHIDIM_FLAGS, hdlg, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
      EXPECT_TRUE(SHInitDialog(&init));
      if (d->menu) {
        SHMENUBARINFO mb = {};
        mb.cbSize = sizeof mb;
        mb.hwndParent = hdlg;
        mb.dwFlags = SHCMBF_HMENU;
        mb.nToolBarId = d->menu;
        mb.hInstRes = d->instance;
        d->bar_made = SHCreateMenuBar(&mb);
        d->bar_error = d->bar_made ? 0 : GetLastError();
        d->bar = d->bar_made ? mb.hwndMB : nullptr;
      }
      return FALSE;
    }
    case WM_ACTIVATE:
      if (d) d->activations.push_back({wp, GetCurrentThreadId()});
      return FALSE;
    case WM_COMMAND:
      d->commands.push_back({wp, lp});
      if (LOWORD(wp) == kDropBarCommand) {
        DestroyWindow(d->bar);
        return TRUE;
      }
      if (d->destroy_bar_on_close && d->bar) DestroyWindow(d->bar);
      EndDialog(hdlg, LOWORD(wp));
      return TRUE;
    default:
      return FALSE;
  }
}

class Bars : public ::testing::Test {
 protected:
  Bars() : dev_(Options()) {
    module_ = LoadLibraryW(u"ResTest.dll");
    EXPECT_NE(module_, nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = module_;
    wc.lpszClassName = u"BarOwner";
    EXPECT_NE(RegisterClassW(&wc), 0);
    HWND* owner = &owner_;
    dev_.Spawn("service", [owner, this] {
      *owner = CreateWindowExW(0, u"BarOwner", u"Talvorin", 0, 0, 0, 0, 0, nullptr, nullptr, module_, nullptr);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      return DWORD{0};
    });
    dev_.Settle();
  }

  static sim::DeviceOptions Options() {
    sim::DeviceOptions o;
    o.platform = sim::PlatformType::Smartphone;
    o.rom_files = {{u"\\Windows\\ResTest.dll", TALVORIN_RESTEST_MODULE}};
    return o;
  }

  // A dialog to Show; it stays with the fixture, which outlives the device's threads.
  BarDialog& NewDialog(UINT menu = kYesNoMenu) {
    dialogs_.emplace_back();
    dialogs_.back().menu = menu;
    dialogs_.back().instance = module_;
    return dialogs_.back();
  }

  // Runs dialog 202 modally on a worker thread, owned by the hidden window; settles.
  void Show(BarDialog* d) {
    HMODULE module = module_;
    HWND owner = owner_;
    dev_.Spawn("worker", [d, module, owner] {
      HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(202), RT_DIALOG);
      const void* tpl = found ? LockResource(LoadResource(module, found)) : nullptr;
      d->result = DialogBoxIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(tpl), owner, BarDialogProc,
                                          reinterpret_cast<LPARAM>(d));
      return DWORD{0};
    });
    dev_.Settle();
  }

  std::vector<std::u16string> Keys() { return sim::ReadScreen(dev_).soft_keys; }

  // The driver's press of a soft key, then everything it caused.
  bool Press(int key, std::string* why = nullptr) {
    std::string ignored;
    const bool ok = sim::ShellOf(dev_).bars.Press(key, why ? why : &ignored);
    dev_.Settle();
    return ok;
  }

  std::deque<BarDialog> dialogs_;  // before the device: its threads write them until teardown
  HWND owner_ = nullptr;
  sim::Device dev_;
  HMODULE module_ = nullptr;
};

}  // namespace bartest
