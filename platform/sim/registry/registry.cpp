#include "registry/registry.h"

namespace sim {

Registry::Registry(Trace& trace) : trace_(trace) {}
Registry::~Registry() = default;
bool Registry::ImportText(std::string_view, std::string*) { return true; }
std::string Registry::ExportText() const { return "Windows Registry Editor Version 5.00\n"; }
bool Registry::LoadFile(const std::string&, std::string*) { return true; }
bool Registry::SaveFile(const std::string&, std::string*) const { return true; }
bool Registry::Persist(std::string*) const { return true; }

}  // namespace sim
