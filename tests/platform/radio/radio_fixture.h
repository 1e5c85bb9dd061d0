// A handset with its radio, and a client that records what its callbacks receive.
#pragma once

#include <gtest/gtest.h>
#include <ril.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "radio/radio.h"

namespace radio_test {

using sim::Device;
using sim::DeviceOptions;
using sim::Radio;
using sim::RadioRequest;

// The device's own radio when it has one, else one made here (destroyed before the device).
struct Handset {
  explicit Handset(DeviceOptions options = {})
      : dev(std::move(options)),
        owned(sim::RadioOf(dev) ? nullptr : std::make_unique<Radio>(dev)),
        radio(*sim::RadioOf(dev)) {}
  Device dev;
  std::unique_ptr<Radio> owned;
  Radio& radio;
};

// One callback as the client saw it.
struct Seen {
  bool result = false;
  DWORD code = 0;  // result code or notification code
  HRESULT id = 0;
  bool data_null = true;
  std::vector<uint8_t> data;
  DWORD tick = 0;
  DWORD thread = 0;
};

class Client {
 public:
  HRESULT Register(DWORD classes = 0x80FF0000) {
    return RIL_Initialize(1, &Client::OnResult, &Client::OnNotify, classes, reinterpret_cast<DWORD_PTR>(this), &h);
  }

  static void CALLBACK OnResult(DWORD code, HRESULT id, const void* data, DWORD size, DWORD_PTR param) {
    reinterpret_cast<Client*>(param)->Record(true, code, id, data, size);
  }
  static void CALLBACK OnNotify(DWORD code, const void* data, DWORD size, DWORD_PTR param) {
    reinterpret_cast<Client*>(param)->Record(false, code, 0, data, size);
  }

  std::vector<Seen> results() const { return Only(true); }
  std::vector<Seen> notifications() const { return Only(false); }

  HRIL h = nullptr;
  std::vector<Seen> seen;
  std::function<void(const Seen&)> during;  // runs inside the callback, on the callback thread

 private:
  void Record(bool result, DWORD code, HRESULT id, const void* data, DWORD size) {
    Seen s;
    s.result = result;
    s.code = code;
    s.id = id;
    s.data_null = data == nullptr;
    if (data) s.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    s.tick = GetTickCount();
    s.thread = GetCurrentThreadId();
    seen.push_back(s);
    if (during) during(s);
  }
  std::vector<Seen> Only(bool result) const {
    std::vector<Seen> out;
    for (const auto& s : seen)
      if (s.result == result) out.push_back(s);
    return out;
  }
};

inline std::vector<uint8_t> U32s(std::initializer_list<DWORD> values) {
  std::vector<uint8_t> out;
  for (DWORD v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// The readable lines of the radio's trace, in order.
inline std::vector<std::string> RadioLines(Device& dev) {
  std::vector<std::string> out;
  for (const auto* e : dev.trace().Find("radio")) out.push_back(e->text);
  return out;
}

}  // namespace radio_test
