// .reg import: any text, ANSI or UTF-16. What imports exports again, and the export
// imports into a fresh registry as the same registry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "registry/registry.h"
#include "trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Trace trace([] { return uint64_t{0}; });
  sim::Registry registry(trace);
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!registry.ImportText(text, &error)) {
    if (error.empty()) fuzz::Broken("a refused import names no reason");
    if (registry.key_count() != 0) fuzz::Broken("a refused import changed the registry");
    return 0;
  }
  const std::string exported = registry.ExportText();
  sim::Registry again(trace);
  if (!again.ImportText(exported, &error)) fuzz::Broken("the export of an import does not import");
  if (again.ExportText() != exported) fuzz::Broken("the export does not import as the same registry");
  return 0;
}
