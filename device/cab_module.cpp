// The installer module's one export.
#include "cab_install.h"
#include "cab_module.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) bool TalvorinInstallCabinet(sim::Device* device, const char* path,
                                                                             std::string* summary,
                                                                             std::string* error) {
  // The caller's type, checked here where both sides are seen.
  static_assert(std::is_same_v<decltype(&TalvorinInstallCabinet), cab::InstallCabinetFunction>);
  return cab::InstallCabinet(*device, path, summary, error);
}
