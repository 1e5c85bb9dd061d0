#include "services_host.h"

#include <winreg.h>

#include "device.h"
#include "files/files.h"
#include "kernel/kernel.h"
#include "memory/placed.h"
#include "util/utf.h"

namespace host {

namespace {

constexpr DWORD kQueryCanDeinit = 0x0104003C;  // IOCTL_SERVICE_QUERY_CAN_DEINIT
constexpr DWORD kOpenFailed = 110;             // ERROR_OPEN_FAILED

// Succeeds only for a non-empty string of at most MAX_PATH units; a longer value makes the query
// itself fail.
bool ReadString(HKEY key, LPCWSTR name, std::u16string* out) {
  WCHAR buf[MAX_PATH];
  DWORD type = 0, size = sizeof buf;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return false;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % 2 != 0) return false;
  // The stored size may or may not count a terminator, so trailing nulls are cut: "AP1" stored in
  // 8 bytes gives 4 units, then 3.
  std::u16string s(buf, size / 2);
  while (!s.empty() && s.back() == 0) s.pop_back();
  *out = s;
  return !s.empty();
}

// Can fill *out and still return false, for instance for a four-byte REG_BINARY value, so a caller
// must set its default after a failure.
bool ReadDword(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD type = 0, size = sizeof *out;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *out;
}

}  // namespace

// What the host keeps of a loaded service. Handles hold it too, so a handle that
// outlives the unload fails cleanly instead of calling into unmapped code.
struct ServicesHost::Service {
  std::u16string name;
  std::u16string dll;
  std::u16string prefix;
  DWORD index = 0;
  std::u16string device_name;
  HMODULE module = nullptr;
  StreamEntry entry;
  DWORD init_context = 0;
  // True from a successful Start until Stop has run Deinit. Lookups and handles test it before
  // using entry or module.
  bool loaded = false;
};

namespace {

// A client's open handle on a service: the calls land in the service's entry points on
// the client's own thread, as the device manager does it.
class ServiceHandle : public sim::StreamObject, public sim::IoControlTarget {
 public:
  ServiceHandle(std::shared_ptr<ServicesHost::Service> service, DWORD_PTR open_context)
      : service_(std::move(service)), context_(open_context) {}

  std::string Describe() const override { return "device " + sim::Quoted(service_->device_name); }

  DWORD Read(void* buffer, DWORD size, DWORD* done) override {
    if (!service_->loaded) return ERROR_INVALID_HANDLE;
    // One value carries either a byte count or 0xFFFFFFFF for failure; the latter becomes an error
    // code and *done stays as it was.
    DWORD n = service_->entry.Read(context_, buffer, size);
    if (n == static_cast<DWORD>(-1)) return ERROR_GEN_FAILURE_;
    *done = n;
    return 0;
  }
  DWORD Write(const void* buffer, DWORD size, DWORD* done) override {
    if (!service_->loaded) return ERROR_INVALID_HANDLE;
    DWORD n = service_->entry.Write(context_, buffer, size);
    if (n == static_cast<DWORD>(-1)) return ERROR_GEN_FAILURE_;
    *done = n;
    return 0;
  }
  DWORD Seek(int64_t distance, DWORD method, uint64_t, uint64_t* position) override {
    if (!service_->loaded) return ERROR_INVALID_HANDLE;
    DWORD p = service_->entry.Seek(context_, static_cast<LONG>(distance), method);
    if (p == static_cast<DWORD>(-1)) return ERROR_GEN_FAILURE_;
    *position = p;
    return 0;
  }
  BOOL IoControl(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) override {
    if (!service_->loaded) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The service sets its own last error on failure; the host leaves it alone.
    return service_->entry.IOControl(context_, code, static_cast<PBYTE>(in), in_size, static_cast<PBYTE>(out),
                                     out_size, returned);
  }
  BOOL OnClose() override {
    // Once unloaded, the service's Close can no longer be called; TRUE lets a leftover handle
    // close normally.
    if (!service_->loaded) return TRUE;
    return service_->entry.Close(context_);
  }

 private:
  static constexpr DWORD ERROR_GEN_FAILURE_ = 31;
  std::shared_ptr<ServicesHost::Service> service_;
  DWORD_PTR context_;
};

template <class F>
bool Resolve(HMODULE module, const std::u16string& prefix, const char16_t* suffix, F* out) {
  std::u16string name = prefix + u"_" + suffix;
  // Through void* as the platform's own callers do: FARPROC names no real signature.
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddressW(module, name.c_str())));
  return *out != nullptr;
}

// Runs fn on a sim thread of the host's, as services.exe calls its services, and waits
// for it in virtual time.
void OnHostThread(sim::Device& dev, const char* what, std::function<void()> fn) {
  HANDLE t = dev.Spawn(std::string("services.exe ") + what, [fn = std::move(fn)] {
    fn();
    return DWORD{0};
  });
  // Callers pass lambdas that capture their locals by reference; waiting for the thread to end
  // keeps those locals alive while it runs.
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
}

}  // namespace

ServicesHost::ServicesHost(sim::Device& device) : device_(device) {
  // The opener captures this, so the destructor has to clear it before the host goes away.
  device_.files().SetDeviceOpener(
      [this](std::u16string_view name, DWORD access, DWORD share) { return OpenDevice(name, access, share); });
}

ServicesHost::~ServicesHost() { device_.files().SetDeviceOpener(nullptr); }

// Folding the key makes names match regardless of case. The pointer is borrowed: Stop erases the
// entry behind it.
ServicesHost::Service* ServicesHost::Find(const std::u16string& name) const {
  auto it = services_.find(sim::Folded(name));
  return it == services_.end() ? nullptr : it->second.get();
}

bool ServicesHost::Loaded(const std::u16string& name) const {
  Service* s = Find(name);
  return s && s->loaded;
}

std::u16string ServicesHost::DeviceName(const std::u16string& name) const {
  Service* s = Find(name);
  return s && s->loaded ? s->device_name : std::u16string();
}

HMODULE ServicesHost::Module(const std::u16string& name) const {
  Service* s = Find(name);
  return s && s->loaded ? s->module : nullptr;
}

// The record enters services_ only after Init has succeeded, so a failed Start leaves the map as
// it was and no client can open this service's device during Init.
bool ServicesHost::Start(const std::u16string& name, std::string* error) {
  if (Loaded(name)) {
    *error = "service " + sim::ToUtf8(name) + " is already loaded";
    return false;
  }
  auto service = std::make_shared<Service>();
  service->name = name;

  std::u16string key_path = u"Services\\" + name;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    *error = "no registration under HKLM\\" + sim::ToUtf8(key_path);
    return false;
  }
  bool registered = ReadString(key, TEXT("Dll"), &service->dll) && ReadString(key, TEXT("Prefix"), &service->prefix);
  // Index is optional; the reset matters because ReadDword may have written a rejected value.
  if (!ReadDword(key, TEXT("Index"), &service->index)) service->index = 0;
  RegCloseKey(key);
  if (!registered || service->prefix.size() != 3 || service->index > 9) {
    *error = "HKLM\\" + sim::ToUtf8(key_path) + " needs \"Dll\", a three-letter \"Prefix\" and an \"Index\" 0-9";
    return false;
  }
  // Prefix "AP1" with index 0 gives "AP10:".
  service->device_name = service->prefix + static_cast<char16_t>(u'0' + service->index) + u":";

  std::string failure;
  OnHostThread(device_, "start", [&] {
    HMODULE module = LoadLibraryW(service->dll.c_str());
    if (!module) {
      // GetLastError has to be read here, on the thread that called LoadLibraryW, since the last
      // error is kept per thread.
      failure = "cannot load " + sim::ToUtf8(service->dll) + " (error " + std::to_string(GetLastError()) + ")";
      return;
    }
    StreamEntry& e = service->entry;
    const std::u16string& p = service->prefix;
    // All eight entry points are required; the first missing one ends the chain, and the module is
    // freed without Init having run.
    if (!Resolve(module, p, u"Init", &e.Init) || !Resolve(module, p, u"Deinit", &e.Deinit) ||
        !Resolve(module, p, u"Open", &e.Open) || !Resolve(module, p, u"Close", &e.Close) ||
        !Resolve(module, p, u"Read", &e.Read) || !Resolve(module, p, u"Write", &e.Write) ||
        !Resolve(module, p, u"Seek", &e.Seek) || !Resolve(module, p, u"IOControl", &e.IOControl)) {
      failure = sim::ToUtf8(service->dll) + " lacks a " + sim::ToUtf8(p) + "_ stream entry point";
      FreeLibrary(module);
      return;
    }
    service->module = module;
    service->init_context = e.Init(0);
    if (service->init_context == 0) {
      failure = sim::ToUtf8(p) + "_Init failed";
      e.Deinit(0);
      FreeLibrary(module);
      service->module = nullptr;
    }
  });
  if (!failure.empty()) {
    device_.trace().Add("host", "service.failed", "service " + sim::ToUtf8(name) + " not started: " + failure);
    *error = failure;
    return false;
  }
  service->loaded = true;
  device_.trace().Add("host", "service.start",
                      "service " + sim::ToUtf8(name) + " started as " + sim::ToUtf8(service->device_name),
                      {{"service", sim::ToUtf8(name)}, {"device", sim::ToUtf8(service->device_name)}});
  services_[sim::Folded(name)] = std::move(service);
  return true;
}

StopResult ServicesHost::Stop(const std::u16string& name, std::string* error) {
  Service* s = Find(name);
  if (!s || !s->loaded) {
    *error = "service " + sim::ToUtf8(name) + " is not loaded";
    return StopResult::NotLoaded;
  }
  bool refused = false;
  OnHostThread(device_, "stop", [&] {
    // Placed, not on the stack: the service logs the buffer's address.
    sim::Placed<DWORD> answer = sim::MakePlaced<DWORD>();
    *answer = 1;
    BOOL answered = s->entry.IOControl(s->init_context, kQueryCanDeinit, nullptr, 0, reinterpret_cast<PBYTE>(answer.get()),
                                       sizeof(DWORD), nullptr);
    if (answered && *answer == 0) {
      refused = true;
      return;
    }
    s->entry.Deinit(s->init_context);
    s->loaded = false;
    FreeLibrary(s->module);
    s->module = nullptr;
  });
  if (refused) {
    device_.trace().Add("host", "service.refused", "service " + sim::ToUtf8(name) + " must stay loaded",
                        {{"service", sim::ToUtf8(name)}});
    *error = "the service answered that it must stay loaded";
    return StopResult::Refused;
  }
  device_.trace().Add("host", "service.stop", "service " + sim::ToUtf8(name) + " stopped and unloaded",
                      {{"service", sim::ToUtf8(name)}});
  services_.erase(sim::Folded(name));
  return StopResult::Stopped;
}

// Null means that no loaded service has this name; INVALID_HANDLE_VALUE means that one has it but
// its Open returned 0.
HANDLE ServicesHost::OpenDevice(std::u16string_view device_name, DWORD access, DWORD share) {
  for (auto& [key, service] : services_) {
    // Case is ignored, so "ap10:" finds "AP10:". If two services share a device name, the first by
    // folded service name gets the open.
    if (!service->loaded || !sim::EqualsNoCase(service->device_name, device_name)) continue;
    DWORD_PTR context = service->entry.Open(service->init_context, access, share);
    if (context == 0) {
      SetLastError(kOpenFailed);
      return INVALID_HANDLE_VALUE;
    }
    return device_.kernel().handles().Add(std::make_shared<ServiceHandle>(service, context));
  }
  return nullptr;  // not one of ours
}

}  // namespace host
