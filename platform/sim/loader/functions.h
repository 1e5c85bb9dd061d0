// The functions of a module file, read from its ELF symbol table, so that a thread can be
// named by the procedure it runs. A module exports only what its module-definition file
// lists (the host's dladdr sees nothing else), but its .symtab still holds every function,
// local ones included, unless the file was stripped.
//
// Models: 64-bit ELF files of the host's byte order, STT_FUNC symbols defined in the file.
// Leaves out: the dynamic symbol table (the host's dladdr reads that), debug information,
// separate debug files, more than 65279 sections (the extended section count).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FunctionTable {
 public:
  static constexpr size_t kMaxFunctions = 1u << 20;
  static constexpr uint64_t kMaxStringBytes = 64u << 20;

  // Empty for a file that is not such an ELF object, has no .symtab, or is malformed.
  static FunctionTable Read(const std::string& host_path);

  // The readable name of the function that holds `offset` (an address less the module's
  // load bias); empty when none does.
  std::string NameAt(uint64_t offset) const;
  bool empty() const { return functions_.empty(); }

 private:
  struct Function {
    uint64_t value = 0;
    uint64_t size = 0;
    uint32_t name = 0;  // into names_
  };
  std::vector<Function> functions_;  // by value; one per value
  std::string names_;                // the symbol table's string table
};

// A symbol as a person reads it: demangled, without the compiler's clone suffix
// (".constprop.0", ".isra.0", ".part.0", ".cold"), the parameter list or
// "(anonymous namespace)::"; a lambda's static invoker as "Outer::{lambda#1}".
std::string ReadableFunctionName(std::string_view symbol);

}  // namespace sim
