// Registry values of every type and length for every setting the service reads at
// start-up and every configured text, then a start of the service with them and the
// notices they shape: a data-call failure, a faded signal, a registration that asks the
// roaming mode, a time sync. One device per process; each input starts the service,
// plays the events, stops it and takes its values out again.
//
// The input: per setting (in settings.h's order) a byte saying whether it is written,
// then its type and bytes; then up to four configured texts (the key, the number, the
// type and bytes); then the data-call failure code and the fade reason the radio sends.
// A value's type is a byte (0 to 11, or 0xFF and four more bytes for any); its bytes are a
// length byte (or 0xFF and two more, up to the registry's 4 KB) and the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "booted_service.h"
#include "radio/radio.h"
#include "settings.h"

namespace {

// A fresh device after this many inputs; each start adds to the trace.
constexpr int kInputsPerDevice = 50;

#define TALVORIN_FUZZ_SETTING_NAME(name, ...) kszReg##name,
const WCHAR* const kSettings[] = {TALVORIN_SETTINGS(TALVORIN_FUZZ_SETTING_NAME)};
#define TALVORIN_FUZZ_TEXT_KEY(name, ...) kszReg##name,
const WCHAR* const kTextKeys[] = {TALVORIN_TEXT_KEYS(TALVORIN_FUZZ_TEXT_KEY)};
#undef TALVORIN_FUZZ_SETTING_NAME
#undef TALVORIN_FUZZ_TEXT_KEY

constexpr DWORD kNotifyMipError = 0x800007E4;
constexpr DWORD kNotifySignalFade = 0x800007E5;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  DWORD Dword() {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= DWORD{Byte()} << (8 * i);
    return v;
  }
  DWORD Type() {
    const uint8_t t = Byte();
    return t == 0xFF ? Dword() : t % 12;
  }
  std::vector<BYTE> Bytes() {
    size_t n = Byte();
    if (n == 0xFF) n = std::min<size_t>(Byte() | Byte() << 8, 4096);
    n = std::min(n, size_ - at_);
    std::vector<BYTE> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

HKEY ServiceKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT(TALVORIN_SERVICE_KEY), 0, 0, &key) != ERROR_SUCCESS)
    fuzz::Broken("the service's key does not open");
  return key;
}

void Put(HKEY key, const WCHAR* name, DWORD type, const std::vector<BYTE>& bytes) {
  RegSetValueExW(key, name, 0, type, bytes.empty() ? nullptr : bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BootedService& booted = fuzz::Booted();
  scenario::Session& s = booted.session();
  std::string error;
  // The service of the first boot goes; each input starts its own.
  if (s.ServiceLoaded() && s.host().Stop(scenario::kServiceName, &error) != host::StopResult::Stopped)
    fuzz::Broken("the service did not stop");

  Reader in(data, size);
  HKEY service = ServiceKey();
  for (const WCHAR* name : kSettings) {
    if (!(in.Byte() & 1)) continue;
    const DWORD type = in.Type();
    Put(service, name, type, in.Bytes());
  }
  for (int i = 0, n = in.Byte() % 5; i < n; ++i) {
    HKEY texts = nullptr;
    if (RegCreateKeyExW(service, kTextKeys[in.Byte() % std::size(kTextKeys)], 0, nullptr, 0, 0, nullptr, &texts,
                        nullptr) != ERROR_SUCCESS)
      continue;
    WCHAR number[16];
    wsprintfW(number, TEXT("%u"), in.Byte() < 0xF0 ? DWORD{in.Byte()} : in.Dword());
    const DWORD type = in.Type();
    Put(texts, number, type, in.Bytes());
    RegCloseKey(texts);
  }
  const DWORD fail_code = in.Byte(), fade_reason = in.Byte() % 4;

  s.Boot(true);
  booted.dev().Advance(fuzz::BootedService::kStartUpMs);
  sim::Radio& radio = booted.dev().radio();
  std::vector<uint8_t> mip(8, 0), fade(4, 0);
  mip[0] = static_cast<uint8_t>(fail_code);
  fade[0] = static_cast<uint8_t>(fade_reason);
  radio.Notify(kNotifyMipError, mip);
  radio.Notify(kNotifySignalFade, fade);
  radio.NotifyRegistration(RIL_REGSTAT_ROAMING);
  booted.dev().Advance(30000);
  if (s.host().Stop(scenario::kServiceName, &error) != host::StopResult::Stopped)
    fuzz::Broken("the service did not stop");
  booted.Settle();

  for (const WCHAR* name : kSettings) RegDeleteValueW(service, name);
  for (const WCHAR* name : kTextKeys) RegDeleteKeyW(service, name);
  RegCloseKey(service);
  fuzz::RenewEvery(kInputsPerDevice);
  return 0;
}
