// The control-code input of the loaded service: any code, any input and output buffers
// (null, short, long, unaligned), from a client through the services host, on one device
// booted once. Each input is one call; the store, the passes and the notices it starts
// run before the next. An input buffer is exactly as long as the client says, so a read
// past it is seen; a null buffer comes with any length.
//
// The input: a byte choosing the code (one the service knows, or the next four bytes
// raw), a byte of flags (null in, null out, no byte count, unaligned), the output length
// (two bytes), the input length (two bytes), then the input's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "booted_service.h"
#include "myservice.h"
#include "service.h"

namespace {

// A fresh device after this many inputs, before its trace grows large.
constexpr int kInputsPerDevice = 2000;

constexpr DWORD kCodes[] = {
    IOCTL_SVC_SMS_STORE,   IOCTL_SVC_SMS_RESEND,  IOCTL_SVC_SYNC_TIME,         IOCTL_SVC_GET_STATUS1,
    IOCTL_SVC_GET_STATUS2, IOCTL_SVC_GET_STATUS3, IOCTL_SVC_SET_NOTIFY_WINDOW, IOCTL_SERVICE_QUERY_CAN_DEINIT,
};
constexpr size_t kMaxBytes = 8192;  // past a whole SmsRetryRecord

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const auto u16 = [&](size_t at) { return static_cast<size_t>(data[at] | data[at + 1] << 8); };
  const uint8_t pick = data[0], flags = data[1];
  const size_t out_len = std::min(u16(2), kMaxBytes);
  size_t in_len = std::min(u16(4), kMaxBytes);
  size_t at = 6;
  DWORD code = kCodes[pick % std::size(kCodes)];
  if (pick >= 2 * std::size(kCodes)) {
    if (size < at + 4) return 0;
    std::memcpy(&code, data + at, 4);
    at += 4;
  }
  // What the client says may be more than it has only when it passes no buffer.
  const bool null_in = flags & 1, null_out = flags & 2, no_count = flags & 4, unaligned = flags & 8;
  const size_t have = std::min(in_len, size - at);
  const size_t shift = unaligned ? 1 : 0;
  std::unique_ptr<uint8_t[]> in_block(null_in ? nullptr : new uint8_t[have + shift]);
  std::unique_ptr<uint8_t[]> out_block(null_out ? nullptr : new uint8_t[out_len + shift]);
  uint8_t* in_buf = in_block ? in_block.get() + shift : nullptr;
  uint8_t* out_buf = out_block ? out_block.get() + shift : nullptr;
  if (in_buf != nullptr && have > 0) std::memcpy(in_buf, data + at, have);
  if (out_buf != nullptr) std::memset(out_buf, 0xCC, out_len);
  if (!null_in) in_len = have;

  fuzz::BootedService& booted = fuzz::Booted();
  booted.AsClient([&](HANDLE service) {
    DWORD returned = 0;
    DeviceIoControl(service, code, in_buf, static_cast<DWORD>(in_len), out_buf, static_cast<DWORD>(out_len),
                    no_count ? nullptr : &returned, nullptr);
  });
  fuzz::RenewEvery(kInputsPerDevice);
  return 0;
}
