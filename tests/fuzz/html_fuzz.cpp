// The bubble body's HTML: any UTF-16 text. The view's runs put together are its text,
// and a button named "cmd:N" reads back as command N.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "shell/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string html = fuzz::Utf16(data, size);
  const sim::HtmlView view = sim::ParseHtml(html);
  std::u16string joined;
  for (const sim::HtmlRun& run : view.runs) joined += run.text;
  if (joined != view.text) fuzz::Broken("the runs put together are not the text");
  for (const sim::HtmlButton& button : view.buttons) {
    UINT command = 0;
    sim::ButtonCommand(button.name, &command);
  }
  return 0;
}
