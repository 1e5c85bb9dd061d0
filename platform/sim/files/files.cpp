#include "files/files.h"

#include <filesystem>

namespace sim {

FileSystem::FileSystem(std::string host_root) : host_root_(std::move(host_root)) {
  std::filesystem::create_directories(host_root_);
}
FileSystem::~FileSystem() = default;
bool FileSystem::HostPath(std::u16string_view, std::string*, DWORD* error) const {
  *error = ERROR_NOT_SUPPORTED;
  return false;
}
bool FileSystem::InstallHostFile(std::u16string_view, const std::string&, std::string*) { return true; }

}  // namespace sim
