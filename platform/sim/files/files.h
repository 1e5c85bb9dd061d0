// The device's files. (Skeleton: the files area fills this in.)
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace sim {

class FileSystem {
 public:
  explicit FileSystem(std::string host_root);  // the fs/ folder; made when missing
  ~FileSystem();

  // The host path of a CE path, or false with the platform's error.
  bool HostPath(std::u16string_view ce_path, std::string* host_path, DWORD* error) const;
  // Copies a host file into the device (ROM images of modules and programs).
  bool InstallHostFile(std::u16string_view ce_path, const std::string& host_source, std::string* error);
  const std::string& host_root() const { return host_root_; }

 private:
  std::string host_root_;
};

}  // namespace sim
