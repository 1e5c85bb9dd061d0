// The services host: loads stream-interface services the way the CE services host
// does, and serves their device names to client programs.
//
// How to use it (from the driver of a booted sim::Device):
//  1) ServicesHost host(dev);            // registers the device-name opener
//  2) host.Start(u"Talvorin");           // reads HKLM\Services\Talvorin: Dll, Prefix, Index;
//                                        // loads the module (globals, process attach), calls <Prefix>_Init
//  3) clients: CreateFileW(TEXT("AP10:")), DeviceIoControl, ReadFile, WriteFile, CloseHandle
//  4) host.Stop(u"Talvorin");            // unload query; Deinit, process detach, unload
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

namespace sim {
class Device;
}

namespace host {

// The stream interface of one loaded service.
struct StreamEntry {
  DWORD(WINAPI* Init)(DWORD dwData) = nullptr;
  BOOL(WINAPI* Deinit)(DWORD dwData) = nullptr;
  DWORD_PTR(WINAPI* Open)(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode) = nullptr;
  BOOL(WINAPI* Close)(DWORD_PTR dwHandle) = nullptr;
  DWORD(WINAPI* Read)(DWORD_PTR dwHandle, LPVOID pBuf, DWORD dwLen) = nullptr;
  DWORD(WINAPI* Write)(DWORD_PTR dwHandle, LPCVOID pInBuf, DWORD dwInLen) = nullptr;
  DWORD(WINAPI* Seek)(DWORD_PTR dwHandle, LONG lPos, DWORD dwType) = nullptr;
  BOOL(WINAPI* IOControl)(DWORD_PTR dwHandle, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut,
                          DWORD dwLenOut, PDWORD pdwActualOut) = nullptr;
};

enum class StopResult { Stopped, Refused, NotLoaded };

class ServicesHost {
 public:
  explicit ServicesHost(sim::Device& device);
  ~ServicesHost();
  ServicesHost(const ServicesHost&) = delete;
  ServicesHost& operator=(const ServicesHost&) = delete;

  // Loads and initialises a service registered under HKLM\Services\<name>. Runs on a
  // sim thread of the host's and settles. False with a readable reason on failure.
  bool Start(const std::u16string& name, std::string* error);
  // Asks the unload query; Refused while the service answers that it must stay loaded.
  StopResult Stop(const std::u16string& name, std::string* error);
  bool Loaded(const std::u16string& name) const;
  // "AP10:" for a loaded service.
  std::u16string DeviceName(const std::u16string& name) const;
  // The module of a loaded service (where its threads' code lies), or null.
  HMODULE Module(const std::u16string& name) const;

  struct Service;

 private:
  Service* Find(const std::u16string& name) const;
  HANDLE OpenDevice(std::u16string_view device_name, DWORD access, DWORD share);

  sim::Device& device_;
  std::map<std::u16string, std::shared_ptr<Service>> services_;  // by folded name
};

}  // namespace host
