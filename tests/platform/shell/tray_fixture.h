// A device with a sink window on its own sim thread, served by a message loop, that
// records what the tray sends it (the NMSHN records read as they arrive), and a builder of
// notification records.
#pragma once

#include <aygshell.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "shell/shell.h"
#include "shell/tray.h"

namespace traytest {

struct Got {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  DWORD tick;
  // WM_NOTIFY: the record as it was when the sink read it.
  bool has_record;
  NMSHN record;
};

// The running test's record; one sim thread runs at a time, so no lock is needed.
inline std::vector<Got>* g_got = nullptr;

inline LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_got && (msg == WM_NOTIFY || msg == WM_COMMAND)) {
    Got g = {hwnd, msg, wp, lp, GetTickCount(), false, {}};
    if (msg == WM_NOTIFY && lp) {
      g.has_record = true;
      g.record = *reinterpret_cast<const NMSHN*>(lp);
    }
    g_got->push_back(g);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

constexpr const char16_t* kSinkClass = u"TraySink";
inline HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(0x20000); }

// The notification class of the bubbles the tests add.
constexpr CLSID kClsid = {0x8F5B0742, 0xF640, 0x45EE, {0x9E, 0x0E, 0x7C, 0xEB, 0x94, 0xE4, 0xAE, 0x89}};
constexpr CLSID kOtherClsid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    g_got = &got_;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SinkProc;
    wc.hInstance = Instance();
    wc.lpszClassName = kSinkClass;
    EXPECT_NE(RegisterClassW(&wc), 0);
    HWND* made = &sink_;
    dev_.Spawn("sink", [made] {
      *made =
          CreateWindowExW(0, kSinkClass, nullptr, WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      return static_cast<DWORD>(msg.wParam);
    });
    dev_.Settle();
    EXPECT_NE(sink_, nullptr);
  }
  ~TrayTest() override { g_got = nullptr; }

  sim::Tray& tray() { return dev_.shell().tray; }

  // A bubble of the test class with a left key "Yes" (command 1) and a right key "No"
  // (command 2), both taking the bubble away.
  SHNOTIFICATIONDATA Note(DWORD id, const char16_t* title = u"Title", DWORD duration_s = 30,
                          const char16_t* html = u"<html><body>Body</body></html>") const {
    SHNOTIFICATIONDATA d = {};
    d.cbStruct = sizeof d;
    d.dwID = id;
    d.npPriority = SHNP_INFORM;
    d.csDuration = duration_s;
    d.grfFlags = SHNF_FORCEMESSAGE;
    d.clsid = kClsid;
    d.hwndSink = sink_;
    d.pszHTML = html;
    d.pszTitle = title;
    d.lParam = 0x5A;
    d.rgskn[0] = {u"Yes", {1, NOTIF_SOFTKEY_FLAGS_DISMISS}};
    d.rgskn[1] = {u"No", {2, NOTIF_SOFTKEY_FLAGS_DISMISS}};
    return d;
  }

  const sim::Bubble* Find(DWORD id, const CLSID& clsid = kClsid) {
    for (const sim::Bubble& b : dev_.shell().tray.bubbles())
      if (b.id == id && std::memcmp(&b.clsid, &clsid, sizeof clsid) == 0) return &b;
    return nullptr;
  }

  // What the sink got, of one message (and for WM_NOTIFY one code).
  std::vector<Got> GotOf(UINT msg, int code = 0) const {
    std::vector<Got> out;
    for (const Got& g : got_)
      if (g.msg == msg && (msg != WM_NOTIFY || !code || (g.has_record && static_cast<int>(g.record.hdr.code) == code)))
        out.push_back(g);
    return out;
  }

  std::vector<Got> got_;  // before the device: it outlives the device's threads
  sim::Device dev_;
  HWND sink_ = nullptr;
};

}  // namespace traytest
