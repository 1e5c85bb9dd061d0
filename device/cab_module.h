// The installer as a module of its own (libtalvorin_cab.so): libgcab, with GLib, GIO and
// GObject under it, and expat are mapped only into a run whose script installs a cabinet.
// The program reaches it through one C-style export; talvorin-package links the installer
// directly.
#pragma once

#include <string>

namespace sim {
class Device;
}

namespace cab {

// cab::InstallCabinet (cab_install.h) as the module exports it.
using InstallCabinetFunction = bool (*)(sim::Device* device, const char* path, std::string* summary,
                                        std::string* error);
constexpr char kInstallCabinetExport[] = "TalvorinInstallCabinet";

// Loads the module on first use and installs through it; false with why if it cannot be
// loaded, else as InstallCabinet.
bool InstallCabinetFromModule(sim::Device& device, const std::string& path, std::string* summary,
                              std::string* error);

}  // namespace cab
