#include "loader/loader.h"

namespace sim {

Loader::Loader(Device& device) : device_(device) {}
Loader::~Loader() = default;
void Loader::RegisterProgram(std::u16string, ProgramBody) {}
void Loader::UnloadAll() {}

}  // namespace sim
