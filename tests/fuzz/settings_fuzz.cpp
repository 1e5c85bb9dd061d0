// Registry values of every type and length for every value the service reads
// (settings.h): the eight settings, its start-up pause and keep flag, the user's time
// sync, the radio state the passes read, and the configured texts; then a start of the
// service with them and the notices they shape: a data-call failure, a faded signal, a
// registration that asks the roaming mode and syncs the time. One device per process;
// each input starts the service, plays the events, stops it and takes its values out.
// Log is left out: it names a file the service writes, a matter for the file system.
//
// The input: per value (the settings in settings.h's order, then InitDelay, Keep,
// SyncSystemTime, SysType and Hybrid_Ind) a byte saying whether it is written, then its
// type and bytes; then up to four configured texts (the key, the number, the type and
// bytes); then the data-call failure code and the fade reason the radio sends.
// A value's type is a byte (0 to 11, or 0xFF and four more bytes for any); its bytes are a
// length byte (or 0xFF and two more, up to the registry's 4 KB) and the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "booted_service.h"
#include "fuzz_input.h"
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

// The values beside the settings, each with its key below its root.
struct OtherValue {
  HKEY root;
  const WCHAR* key;
  const WCHAR* name;
};
const OtherValue kOthers[] = {
    {HKEY_LOCAL_MACHINE, TEXT(TALVORIN_SERVICE_KEY), kszRegInitDelay},
    {HKEY_LOCAL_MACHINE, TEXT(TALVORIN_SERVICE_KEY), kszRegKeep},
    {HKEY_CURRENT_USER, kszRegUserKey, kszRegSyncSystemTime},
    {HKEY_LOCAL_MACHINE, kszRegRadioStateKey, kszRegSysType},
    {HKEY_LOCAL_MACHINE, kszRegRadioStateKey, kszRegHybrid_Ind},
};

constexpr DWORD kNotifyMipError = 0x800007E4;
constexpr DWORD kNotifySignalFade = 0x800007E5;


// A registry type: mostly one of the twelve the platform names, now and then any number.
DWORD ValueType(FuzzInput& in) {
  const uint8_t t = in.Byte();
  return t == 0xFF ? in.Dword() : t % 12;
}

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
  // The service of the first boot goes; each input starts its own.
  booted.StopService();

  FuzzInput in(data, size);
  HKEY service = ServiceKey();
  for (const WCHAR* name : kSettings) {
    if (!(in.Byte() & 1)) continue;
    const DWORD type = ValueType(in);
    Put(service, name, type, in.Bytes(4096));
  }
  for (const OtherValue& v : kOthers) {
    if (!(in.Byte() & 1)) continue;
    const DWORD type = ValueType(in);
    const std::vector<BYTE> bytes = in.Bytes(4096);
    HKEY key = nullptr;
    if (RegCreateKeyExW(v.root, v.key, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS) continue;
    Put(key, v.name, type, bytes);
    RegCloseKey(key);
  }
  for (int i = 0, n = in.Byte() % 5; i < n; ++i) {
    HKEY texts = nullptr;
    if (RegCreateKeyExW(service, kTextKeys[in.Byte() % std::size(kTextKeys)], 0, nullptr, 0, 0, nullptr, &texts,
                        nullptr) != ERROR_SUCCESS)
      continue;
    WCHAR number[16];
    wsprintfW(number, TEXT("%u"), in.Byte() < 0xF0 ? DWORD{in.Byte()} : in.Dword());
    const DWORD type = ValueType(in);
    Put(texts, number, type, in.Bytes(4096));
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
  // Keep makes the stop be refused, as it should; the next input needs the service gone.
  RegDeleteValueW(service, kszRegKeep);
  booted.StopService();
  booted.Settle();

  for (const WCHAR* name : kSettings) RegDeleteValueW(service, name);
  for (const WCHAR* name : kTextKeys) RegDeleteKeyW(service, name);
  for (const OtherValue& v : kOthers) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(v.root, v.key, 0, 0, &key) != ERROR_SUCCESS) continue;
    RegDeleteValueW(key, v.name);
    RegCloseKey(key);
  }
  RegCloseKey(service);
  fuzz::RenewEvery(kInputsPerDevice);
  return 0;
}
