// The kinds of state folder a device runs on. Only a kept one, which no one removes at the
// end, must hold what a flush or a shutdown wrote through a power loss of the host: the
// others are never found again, so syncing them is only cost.
#pragma once

#include <filesystem>

#include "device.h"

namespace statekinds {

struct StateKind {
  const char* name;
  bool kept;       // a folder the caller names
  bool temporary;  // which its maker removes at the end
  bool synced() const { return kept && !temporary; }
  sim::DeviceOptions Options(const std::filesystem::path& dir) const {
    sim::DeviceOptions options;
    if (kept) options.state_dir = (dir / name).string();
    options.temporary_state = temporary;
    return options;
  }
};

inline constexpr StateKind kStateKinds[] = {
    {"a state folder kept", true, false},
    {"a fresh folder the device made", false, false},
    {"a folder its maker removes at the end", true, true},
};

}  // namespace statekinds
