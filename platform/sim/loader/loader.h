// Modules and processes. (Skeleton: the loader area fills this in.)
#pragma once

#include <string>

#include "device.h"

namespace sim {

class Loader {
 public:
  explicit Loader(Device& device);
  ~Loader();

  void RegisterProgram(std::u16string ce_path, ProgramBody body);
  // Teardown: detaches and unloads every module still loaded.
  void UnloadAll();

 private:
  Device& device_;
};

}  // namespace sim
