#include "kept_module.h"

#include <dlfcn.h>

namespace scenario {

void* KeptModuleExport(void** module, const char* path, const char* what, const char* name, std::string* error) {
  if (!*module) *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!*module) {
    const char* why = dlerror();
    *error = std::string("cannot load ") + what + " (" + (why ? why : path) + ")";
    return nullptr;
  }
  void* found = dlsym(*module, name);
  if (!found) *error = std::string(what) + " module has no " + name;
  return found;
}

}  // namespace scenario
