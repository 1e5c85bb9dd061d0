// The installer as the install command sees it: loaded from its module on first use.
#include <dlfcn.h>

#include "cab_module.h"

namespace cab {

namespace {

// Loaded once and kept: GLib's type system cannot be unloaded, and the next install in
// the run uses it again.
InstallCabinetFunction Load(std::string* error) {
  static void* module = nullptr;
  if (!module) module = dlopen(TALVORIN_CAB_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = std::string("cannot load the installer (") + (why ? why : TALVORIN_CAB_MODULE) + ")";
    return nullptr;
  }
  auto install = reinterpret_cast<InstallCabinetFunction>(dlsym(module, kInstallCabinetExport));
  if (!install) *error = std::string("the installer module has no ") + kInstallCabinetExport;
  return install;
}

}  // namespace

bool InstallCabinetFromModule(sim::Device& device, const std::string& path, std::string* summary,
                              std::string* error) {
  InstallCabinetFunction install = Load(error);
  return install && install(&device, path.c_str(), summary, error);
}

}  // namespace cab
