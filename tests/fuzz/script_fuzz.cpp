// The scenario parser: any text as a whole script, checked as the device program checks
// one before it powers on. Nothing is played: checking never needs the device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scenario::Script script;
  // A folder that never exists: a line naming a file beside the script finds none.
  scenario::CheckScript("fuzz.tvs", text, "/nonexistent-talvorin-fuzz", &script, fuzz::NullStream());
  for (const auto& line : script.compiled)
    if (line && line->row == nullptr) fuzz::Broken("a compiled line has no command");
  return 0;
}
