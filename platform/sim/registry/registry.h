// The device's registry. (Skeleton: the registry area fills this in.)
#pragma once

#include <string>
#include <string_view>

namespace sim {

class Trace;

class Registry {
 public:
  explicit Registry(Trace& trace);
  ~Registry();

  // All or nothing: a malformed text changes nothing and names its line in *error.
  bool ImportText(std::string_view text, std::string* error);
  std::string ExportText() const;
  bool LoadFile(const std::string& path, std::string* error);
  bool SaveFile(const std::string& path, std::string* error) const;  // atomic
  void SetPersistPath(std::string path) { persist_path_ = std::move(path); }
  bool Persist(std::string* error) const;

 private:
  Trace& trace_;
  std::string persist_path_;
};

}  // namespace sim
