#include "shell/shell.h"

namespace sim {

Shell& ShellOf(Device& dev) { return dev.shell(); }

bool Shell::PressSoftKey(int key, std::string* why) {
  if (tray.Front()) return tray.PressSoftKey(key, why);
  return bars.Press(key, why);
}

}  // namespace sim
