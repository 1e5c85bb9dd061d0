#include "loader/functions.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace sim {

namespace {

bool ReadAt(std::ifstream& in, uint64_t file_size, uint64_t offset, void* out, uint64_t size) {
  if (offset > file_size || size > file_size - offset) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<bool>(in);
}

// The position of the '(' that opens the group closed at `close`, or npos.
size_t OpeningOf(std::string_view s, size_t close) {
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (s[i] == ')') ++depth;
    if (s[i] == '(' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

void EraseAll(std::string& s, std::string_view what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

FunctionTable FunctionTable::Read(const std::string& host_path) {
  FunctionTable table;
  std::ifstream in(host_path, std::ios::binary | std::ios::ate);
  if (!in) return table;
  const auto end = in.tellg();
  if (end < 0) return table;
  const uint64_t file_size = static_cast<uint64_t>(end);

  Elf64_Ehdr header;
  if (!ReadAt(in, file_size, 0, &header, sizeof header)) return table;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return table;
  const unsigned char host_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_DATA] != host_order || header.e_shentsize != sizeof(Elf64_Shdr)) return table;
  if (header.e_shnum == 0 || header.e_shnum >= SHN_LORESERVE) return table;

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(in, file_size, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return table;
  const Elf64_Shdr* symtab = nullptr;
  for (const Elf64_Shdr& s : sections)
    if (s.sh_type == SHT_SYMTAB) symtab = &s;
  if (!symtab || symtab->sh_entsize != sizeof(Elf64_Sym) || symtab->sh_link >= sections.size()) return table;
  const Elf64_Shdr& strtab = sections[symtab->sh_link];
  if (strtab.sh_type != SHT_STRTAB || strtab.sh_size == 0 || strtab.sh_size > kMaxStringBytes) return table;

  const uint64_t count = symtab->sh_size / sizeof(Elf64_Sym);
  if (count > 8 * kMaxFunctions) return table;  // functions are a part of the symbols, never most
  std::vector<Elf64_Sym> symbols(count);
  if (!ReadAt(in, file_size, symtab->sh_offset, symbols.data(), count * sizeof(Elf64_Sym))) return table;
  std::string names(strtab.sh_size, '\0');
  if (!ReadAt(in, file_size, strtab.sh_offset, names.data(), names.size())) return table;
  names.back() = '\0';  // every name ends inside the table, even in a malformed file

  struct Candidate {
    Function function;
    bool global = false;
    bool clone = false;
  };
  std::vector<Candidate> found;
  for (const Elf64_Sym& sym : symbols) {
    if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
    if (sym.st_name == 0 || sym.st_name >= names.size()) continue;
    if (found.size() >= kMaxFunctions) break;
    const char* name = names.c_str() + sym.st_name;
    found.push_back({{sym.st_value, sym.st_size, sym.st_name},
                     ELF64_ST_BIND(sym.st_info) != STB_LOCAL,
                     std::strchr(name, '.') != nullptr});
  }
  // Several names for one address (aliases, a constructor's two entry points): the same
  // one every time, the plain name before a clone, an export before a local, then by name.
  std::sort(found.begin(), found.end(), [&names](const Candidate& a, const Candidate& b) {
    if (a.function.value != b.function.value) return a.function.value < b.function.value;
    if (a.clone != b.clone) return !a.clone;
    if (a.global != b.global) return a.global;
    return std::strcmp(names.c_str() + a.function.name, names.c_str() + b.function.name) < 0;
  });
  for (const Candidate& c : found)
    if (table.functions_.empty() || table.functions_.back().value != c.function.value)
      table.functions_.push_back(c.function);
  table.names_ = std::move(names);
  return table;
}

std::string FunctionTable::NameAt(uint64_t offset) const {
  auto after = std::upper_bound(functions_.begin(), functions_.end(), offset,
                                [](uint64_t o, const Function& f) { return o < f.value; });
  if (after == functions_.begin()) return {};
  const Function& f = *(after - 1);
  // A symbol of no size holds only its own address.
  if (offset - f.value >= std::max<uint64_t>(f.size, 1)) return {};
  return ReadableFunctionName(names_.c_str() + f.name);
}

std::string ReadableFunctionName(std::string_view symbol) {
  // A clone keeps its origin's mangled name before the first dot; no C or C++ name has one.
  std::string base(symbol.substr(0, symbol.find('.')));
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(base.c_str(), nullptr, nullptr, &status),
                                                        &std::free);
  std::string name = status == 0 && demangled ? std::string(demangled.get()) : base;

  const size_t close = name.rfind(')');
  if (close != std::string::npos) {
    const size_t open = OpeningOf(name, close);
    if (open != std::string::npos && open > 0) name.erase(open);  // and any " const" after it
  }
  EraseAll(name, "(anonymous namespace)::");
  // "{lambda(void*)#1}" -> "{lambda#1}", and the lambda itself for the invoker it converts to.
  for (size_t at = name.find("{lambda("); at != std::string::npos; at = name.find("{lambda(", at + 1)) {
    const size_t open = at + std::strlen("{lambda");
    int depth = 0;
    size_t i = open;
    for (; i < name.size(); ++i) {
      if (name[i] == '(') ++depth;
      if (name[i] == ')' && --depth == 0) break;
    }
    if (i < name.size()) name.erase(open, i + 1 - open);
  }
  for (std::string_view invoker : {"}::_FUN", "}::operator()"}) {
    if (name.size() > invoker.size() && name.compare(name.size() - invoker.size(), invoker.size(), invoker) == 0)
      name.erase(name.size() - invoker.size() + 1);
  }
  return name;
}

}  // namespace sim
