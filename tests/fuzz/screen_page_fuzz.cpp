// The screen page: a screen model of any shape (a dialog of any controls, texts, fonts
// and rectangles; bubbles of any body and keys), drawn as the page. Every text the model
// holds is escaped, so no text can open an element of its own.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "screen_page.h"
#include "windows/screen.h"

namespace {

// Builds one sim::Screen from the fuzzer's bytes, draws it with scenario::ScreenPage and reports a
// break if "<script" turns up in the page. Text, Rect and the entry point read the same provider,
// so the order of the calls is the input format: moving one changes what a saved input means from
// there on. Once the bytes run out the provider gives empty strings, false and the lowest value of
// each range, so a short input still makes a complete model.
std::u16string Text(FuzzedDataProvider& in) {
  // At most 300 characters; a backslash followed by anything but another backslash ends the string
  // sooner.
  const std::string bytes = in.ConsumeRandomLengthString(300);
  return fuzz::Utf16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The edges are drawn independently, so right may lie left of left, and with left at the lowest
// LONG and right at the highest the width does not fit a LONG.
RECT Rect(FuzzedDataProvider& in) {
  RECT r;
  r.left = in.ConsumeIntegral<LONG>();
  r.top = in.ConsumeIntegral<LONG>();
  r.right = in.ConsumeIntegral<LONG>();
  r.bottom = in.ConsumeIntegral<LONG>();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Screen screen;
  screen.platform = in.ConsumeBool() ? sim::PlatformType::Smartphone : sim::PlatformType::PocketPC;
  // Each field is any 16-bit number, so a month of 0 or 65535 reaches the page too.
  screen.local_time.wYear = in.ConsumeIntegral<WORD>();
  screen.local_time.wMonth = in.ConsumeIntegral<WORD>();
  screen.local_time.wDay = in.ConsumeIntegral<WORD>();
  screen.local_time.wHour = in.ConsumeIntegral<WORD>();
  screen.local_time.wMinute = in.ConsumeIntegral<WORD>();
  screen.local_time.wSecond = in.ConsumeIntegral<WORD>();
  if (in.ConsumeBool()) {
    sim::ScreenWindow w;
    w.hwnd = reinterpret_cast<HWND>(in.ConsumeIntegral<uintptr_t>());
    w.class_name = Text(in);
    w.title = Text(in);
    w.dialog = in.ConsumeBool();
    w.rect = Rect(in);
    w.font_height = in.ConsumeIntegral<LONG>();
    w.font_weight = in.ConsumeIntegral<LONG>();
    w.font_face = Text(in);
    const int controls = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < controls; ++i) {
      sim::ScreenControl c;
      c.id = in.ConsumeIntegral<int>();
      c.class_name = Text(in);
      c.style = in.ConsumeIntegral<DWORD>();
      c.text = Text(in);
      c.visible = in.ConsumeBool();
      c.enabled = in.ConsumeBool();
      c.rect = Rect(in);
      c.painted = in.ConsumeBool();
      c.font_height = in.ConsumeIntegral<LONG>();
      c.font_weight = in.ConsumeIntegral<LONG>();
      c.font_face = Text(in);
      c.text_color = in.ConsumeIntegral<COLORREF>();
      c.bk_color = in.ConsumeIntegral<COLORREF>();
      w.controls.push_back(std::move(c));
    }
    // Set only on this branch; otherwise the foreground stays as a new Screen has it.
    screen.foreground = std::move(w);
  }
  const int keys = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < keys; ++i) screen.soft_keys.push_back(Text(in));
  const int bubbles = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < bubbles; ++i) {
    sim::ScreenBubble b;
    b.id = in.ConsumeIntegral<DWORD>();
    b.title = Text(in);
    // The body's markup is held to the same check as plain text.
    b.html = Text(in);
    b.text = Text(in);
    const int buttons = in.ConsumeIntegralInRange(0, 3);
    for (int j = 0; j < buttons; ++j) b.buttons.push_back(Text(in));
    const int bubble_keys = in.ConsumeIntegralInRange(0, 3);
    for (int j = 0; j < bubble_keys; ++j) b.soft_keys.push_back(Text(in));
    const int places = in.ConsumeIntegralInRange(0, 3);
    for (int j = 0; j < places; ++j) b.key_places.push_back(Text(in));
    b.icon = in.ConsumeBool();
    b.critical = in.ConsumeBool();
    b.up = in.ConsumeBool();
    b.front = in.ConsumeBool();
    screen.bubbles.push_back(std::move(b));
  }
  const std::string page = scenario::ScreenPage(screen);
  // The page's own markup must hold no script element either, as any occurrence counts.
  if (page.find("<script") != std::string::npos) fuzz::Broken("a text opened an element of its own");
  // The result is dropped: the call is here so that a crash in it is seen.
  screen.Text();
  return 0;
}
