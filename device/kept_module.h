// A module the program loads by its path the first time it is needed and keeps for the
// rest of the run, so that runs which never need it map none of its libraries.
#pragma once

#include <string>

namespace scenario {

// The module's export `name`, the module loaded into *module first if it is not yet;
// null with *error saying why ("cannot load <what> (...)", "<what> module has no <name>").
void* KeptModuleExport(void** module, const char* path, const char* what, const char* name, std::string* error);

}  // namespace scenario
