// The installer as the install command sees it: loaded from its module on first use.
#include "cab_module.h"
#include "kept_module.h"

namespace cab {

namespace {

// Loaded once and kept: GLib's type system cannot be unloaded, and the next install in
// the run uses it again.
InstallCabinetFunction Load(std::string* error) {
  static void* module = nullptr;
  return reinterpret_cast<InstallCabinetFunction>(
      scenario::KeptModuleExport(&module, TALVORIN_CAB_MODULE, "the installer", kInstallCabinetExport, error));
}

}  // namespace

bool InstallCabinetFromModule(sim::Device& device, const std::string& path, std::string* summary,
                              std::string* error) {
  InstallCabinetFunction install = Load(error);
  return install && install(&device, path.c_str(), summary, error);
}

}  // namespace cab
