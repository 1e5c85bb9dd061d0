#include "loader/loader.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "files/files.h"
#include "loader/functions.h"
#include "util/utf.h"

namespace sim {

namespace {

using DllEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// A symbol the module itself defines: dlsym also searches the module's dependencies
// (the platform library among them), which GetProcAddressW must not.
void* OwnSymbol(void* dl, const char* name) {
  dlerror();
  void* symbol = dlsym(dl, name);
  if (!symbol) return nullptr;
  link_map* own = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  Dl_info info;
  link_map* where = nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) || where != own) return nullptr;
  return symbol;
}

std::string HandleText(HMODULE module) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(module)));
  return buf;
}

// The folded, separator-normalised form that names one program whatever its spelling.
bool ProgramKey(std::u16string_view ce_path, std::u16string* key, DWORD* error) {
  std::vector<std::u16string> names;
  if (!FileSystem::SplitPath(ce_path, &names, error)) return false;
  if (names.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  key->clear();
  for (const auto& n : names) {
    *key += u'\\';
    *key += n;
  }
  *key = Folded(*key);
  return true;
}

}  // namespace

struct Loader::Module {
  enum class State { Loading, Ready, Unloading };
  ModuleInfo info;
  State state = State::Loading;
  DllEntry entry = nullptr;
  bool attached = false;  // DllMain returned TRUE for process attach
  FunctionTable functions;  // read before its constructors run, which may start threads
};

// Holds the loader lock for a scope. A thread unwound at teardown may pass through
// without having been given it; then there is nothing to leave.
class Loader::Guard {
 public:
  explicit Guard(Loader& loader) : kernel_(loader.device_.kernel()), lock_(&loader.lock_) {
    kernel_.EnterCs(lock_);
    owned_ = lock_->OwnerThread == kernel_.CurrentThreadId();
  }
  ~Guard() {
    if (owned_) kernel_.LeaveCs(lock_);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Kernel& kernel_;
  CRITICAL_SECTION* lock_;
  bool owned_ = false;
};

Loader::Loader(Device& device) : device_(device) {}

Loader::~Loader() = default;

std::u16string Loader::ImagePath(std::u16string_view name, std::u16string_view extension) {
  std::u16string path(name);
  size_t last_sep = path.find_last_of(u"\\/");
  size_t base = last_sep == std::u16string::npos ? 0 : last_sep + 1;
  if (path.find(u'.', base) == std::u16string::npos) path += extension;
  if (last_sep == std::u16string::npos) path = u"\\Windows\\" + path;
  return path;
}

Loader::Module* Loader::ByHandle(HMODULE module) const {
  for (const auto& m : modules_)
    if (m->info.module == module && m->state != Module::State::Unloading) return m.get();
  return nullptr;
}

Loader::Module* Loader::ByHostPath(const std::string& host_path, bool data_only) const {
  for (const auto& m : modules_)
    if (m->info.host_path == host_path && m->info.data_only == data_only) return m.get();
  return nullptr;
}

void Loader::Forget(Module* module) {
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (modules_[i].get() == module) {
      modules_.erase(modules_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

HMODULE Loader::Load(std::u16string_view name, DWORD flags, DWORD* error) {
  Guard guard(*this);
  std::u16string path = ImagePath(name, u".dll");
  auto fail = [&](DWORD code, std::u16string_view shown) -> HMODULE {
    *error = code;
    device_.trace().Add("loader", "module.load_failed",
                        "cannot load " + Quoted(shown) + " (error " + std::to_string(code) + ")",
                        {{"module", ToUtf8(shown)}, {"error", std::to_string(code), true}});
    return nullptr;
  };
  if (name.empty()) return fail(ERROR_MOD_NOT_FOUND, name);
  ResolvedPath file;
  DWORD resolve_error = 0;
  if (!device_.files().Resolve(path, &file, &resolve_error)) return fail(resolve_error, path);
  if (!file.exists) return fail(ERROR_MOD_NOT_FOUND, path);
  if (file.is_dir) return fail(ERROR_ACCESS_DENIED, path);

  const bool data_only = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
  if (Module* loaded = ByHostPath(file.host, data_only)) {
    // Being unloaded: its detach is running, so it cannot be handed out again.
    if (loaded->state == Module::State::Unloading) return fail(ERROR_MOD_NOT_FOUND, file.ce);
    ++loaded->info.references;
    return loaded->info.module;
  }
  if (modules_.size() >= kMaxModules) return fail(ERROR_NOT_ENOUGH_MEMORY, file.ce);

  modules_.push_back(std::make_unique<Module>());
  Module* m = modules_.back().get();
  m->info.module = reinterpret_cast<HMODULE>(next_module_++ * kModuleStep);
  m->info.ce_path = file.ce;
  m->info.host_path = file.host;
  m->info.data_only = data_only;
  m->info.references = 1;

  if (!data_only) {
    m->functions = FunctionTable::Read(file.host);
    // Its static constructors run here, and may call the platform (or load modules).
    void* dl = dlopen(file.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      const char* why = dlerror();
      // A dependency that is not there is a missing module; anything else is a bad image.
      bool missing = why && std::strstr(why, "cannot open shared object file");
      Forget(m);
      return fail(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT, file.ce);
    }
    for (const auto& other : modules_) {
      if (other.get() != m && other->info.dl_handle == dl && other->state != Module::State::Unloading) {
        // The same object under a second name (a hard link): one module, as the host sees it.
        dlclose(dl);
        Forget(m);
        ++other->info.references;
        return other->info.module;
      }
    }
    m->info.dl_handle = dl;
    if (!(flags & DONT_RESOLVE_DLL_REFERENCES)) m->entry = reinterpret_cast<DllEntry>(OwnSymbol(dl, "DllMain"));
    if (m->entry) {
      if (!m->entry(m->info.module, DLL_PROCESS_ATTACH, nullptr)) {
        // As the platform does for a failed attach: detach at once, then unload.
        m->state = Module::State::Unloading;
        m->entry(m->info.module, DLL_PROCESS_DETACH, nullptr);
        dlclose(dl);
        std::u16string shown = m->info.ce_path;
        Forget(m);
        return fail(ERROR_DLL_INIT_FAILED, shown);
      }
      m->attached = true;
    }
  }
  m->state = Module::State::Ready;
  // Unload order is the reverse of finished loads: a module loaded by another's
  // constructor finishes first and so goes last.
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (modules_[i].get() == m) {
      auto keep = std::move(modules_[i]);
      modules_.erase(modules_.begin() + static_cast<std::ptrdiff_t>(i));
      modules_.push_back(std::move(keep));
      break;
    }
  }
  device_.trace().Add("loader", "module.load",
                      "loaded " + Quoted(m->info.ce_path) + " as " + HandleText(m->info.module) +
                          (data_only ? " (data only)" : ""),
                      {{"module", ToUtf8(m->info.ce_path)}, {"handle", HandleText(m->info.module)}});
  return m->info.module;
}

// A thread still running the module's code would run on in unmapped memory after the
// unload: it is a fault of the module, shown in the trace, and the thread is ended first,
// with the code of the access violation it would have met.
void Loader::EndThreadsIn(Module* m) {
  constexpr DWORD kAccessViolation = 0xC0000005;
  struct link_map* map = nullptr;
  if (dlinfo(m->info.dl_handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
  const std::string image = map->l_name ? map->l_name : "";
  auto in_module = [&image](const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname && image == info.dli_fname;
  };
  for (DWORD id : device_.kernel().ThreadsStartedIn(in_module)) {
    device_.trace().Add("loader", "thread.left",
                        "thread " + std::to_string(id) + " still runs in " + Quoted(m->info.ce_path) +
                            " at its unload; it is ended first",
                        {{"module", ToUtf8(m->info.ce_path)}, {"thread", std::to_string(id), true}});
    device_.kernel().Unwind(id, kAccessViolation);
  }
}

void Loader::Unload(Module* m, bool process_ending) {
  m->state = Module::State::Unloading;
  // A non-null reserved argument tells the module the process is ending, as on the platform.
  if (m->attached) m->entry(m->info.module, DLL_PROCESS_DETACH, process_ending ? reinterpret_cast<LPVOID>(1) : nullptr);
  if (m->info.dl_handle) {
    EndThreadsIn(m);
    dlclose(m->info.dl_handle);  // its destructors run here
  }
  device_.trace().Add("loader", "module.unload",
                      "unloaded " + Quoted(m->info.ce_path) + (process_ending ? " at shutdown" : ""),
                      {{"module", ToUtf8(m->info.ce_path)}, {"handle", HandleText(m->info.module)}});
  Forget(m);
}

bool Loader::Free(HMODULE module, DWORD* error) {
  Guard guard(*this);
  Module* m = ByHandle(module);
  if (!m) {
    *error = ERROR_INVALID_HANDLE;
    return false;
  }
  if (--m->info.references > 0 || m->state == Module::State::Loading) return true;
  Unload(m, false);
  return true;
}

void* Loader::Proc(HMODULE module, std::string_view name, DWORD* error) {
  Guard guard(*this);
  Module* m = ByHandle(module);
  if (!m) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  void* symbol = m->info.dl_handle ? OwnSymbol(m->info.dl_handle, std::string(name).c_str()) : nullptr;
  if (!symbol) *error = ERROR_PROC_NOT_FOUND;
  return symbol;
}

std::optional<ModuleInfo> Loader::Find(HMODULE module) const {
  Module* m = ByHandle(module);
  if (!m) return std::nullopt;
  return m->info;
}

std::u16string Loader::ProcessImage() const {
  auto it = process_images_.find(device_.kernel().CurrentThreadId());
  return it == process_images_.end() ? main_image_ : it->second;
}

// Reads the modules without the loader lock: entering it is a switch point under a seed,
// which would make naming a thread change the interleaving. The table is only changed by
// a sim thread, and only one runs at a time.
std::string Loader::FunctionAt(const void* address) const {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
  for (const auto& m : modules_) {
    if (m->functions.empty() || !map->l_name || m->info.host_path != map->l_name) continue;
    std::string function = m->functions.NameAt(reinterpret_cast<uintptr_t>(address) - map->l_addr);
    if (function.empty()) return {};
    const std::u16string& path = m->info.ce_path;
    return ToUtf8(path.substr(path.find_last_of(u"\\/") + 1)) + " " + function;
  }
  // Not a module's: the host's, where its name is exported. The nearest export below
  // another function would name the wrong one.
  if (info.dli_sname && info.dli_saddr == address) return ReadableFunctionName(info.dli_sname);
  return {};
}

void Loader::UnloadAll() {
  Guard guard(*this);
  // A detach may load another module, which is then unloaded too; bounded all the same.
  for (size_t round = 0; !modules_.empty(); ++round) {
    if (round >= 4 * kMaxModules) {
      std::fprintf(stderr, "talvorin-sim: modules keep loading at shutdown; %zu left loaded\n", modules_.size());
      return;
    }
    Module* last = modules_.back().get();
    if (last->state == Module::State::Unloading) {
      // Its own detach is on the stack (shutdown from inside a FreeLibrary): leave it to finish.
      if (modules_.size() == 1) return;
      std::rotate(modules_.begin(), modules_.end() - 1, modules_.end());
      continue;
    }
    Unload(last, true);
  }
}

// ---- processes

void Loader::RegisterProgram(std::u16string ce_path, ProgramBody body, bool image_file) {
  std::u16string key;
  DWORD error = 0;
  if (!ProgramKey(ce_path, &key, &error) || !body)
    throw std::invalid_argument("not a program path: " + ToUtf8(ce_path));
  if (programs_.size() >= kMaxPrograms && !programs_.count(key))
    throw std::length_error("too many registered programs");
  programs_[key] = {std::move(ce_path), std::move(body), image_file};
}

bool Loader::StartProcess(std::u16string_view image, std::u16string command_line, bool suspended, Started* started,
                          DWORD* error) {
  std::u16string path = ImagePath(image, u".exe");
  std::u16string key;
  auto it = programs_.end();
  if (ProgramKey(path, &key, error)) {
    it = programs_.find(key);
    if (it == programs_.end()) *error = ERROR_FILE_NOT_FOUND;
  }
  if (it != programs_.end() && it->second.image_file) {
    ResolvedPath file;
    DWORD resolve_error = 0;
    if (!device_.files().Resolve(it->second.ce_path, &file, &resolve_error) || !file.exists || file.is_dir) {
      *error = ERROR_FILE_NOT_FOUND;  // its file was taken away
      it = programs_.end();
    }
  }
  if (it == programs_.end()) {
    device_.trace().Add("process", "process.start_failed",
                        "cannot start " + Quoted(path) + " (error " + std::to_string(*error) + ")",
                        {{"image", ToUtf8(path)},
                         {"command_line", ToUtf8(command_line)},
                         {"error", std::to_string(*error), true}});
    return false;
  }
  const std::u16string& ce_path = it->second.ce_path;
  ProgramBody body = it->second.body;  // a copy: a later registration leaves this run alone
  std::string thread_name = ToUtf8(ce_path.substr(ce_path.find_last_of(u"\\/") + 1));
  Kernel& kernel = device_.kernel();
  DWORD thread_id = 0;
  HANDLE thread = kernel.Spawn(
      thread_name, [body, command_line] { return body(command_line); }, suspended, &thread_id);
  // The process is its first thread: a second handle to the same object.
  HANDLE process = kernel.handles().Add(kernel.handles().Get(thread));
  next_process_id_ += 4;
  process_images_[thread_id] = ce_path;
  if (process_images_.size() > kMaxProcessImages) process_images_.erase(process_images_.begin());  // the oldest
  started->process = process;
  started->thread = thread;
  started->process_id = next_process_id_;
  started->thread_id = thread_id;
  device_.trace().Add("process", "process.start",
                      "start " + Quoted(ce_path) + " " + Quoted(command_line) + (suspended ? " suspended" : ""),
                      {{"image", ToUtf8(ce_path)},
                       {"command_line", ToUtf8(command_line)},
                       {"pid", std::to_string(next_process_id_), true},
                       {"tid", std::to_string(thread_id), true}});
  return true;
}

}  // namespace sim
