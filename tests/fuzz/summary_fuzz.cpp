// The passes' summary of a stored message: any blob of any length (the bytes a stored
// record's message property holds, or a radio message of any type, length field and
// encoding), in a heap block of exactly its size, so that a read past it is seen; the
// recipient and excerpt buffers exactly as large as the passes make them. The summary
// ends within its buffers: the excerpt at most 30 characters and "...".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "device.h"
#include "fuzz_util.h"
#include "smsretry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The code page and the string calls are the device's.
  static sim::Device* dev = [] {
    auto* d = new sim::Device();
    std::atexit([] { delete dev; });
    return d;
  }();
  static CSmsRetry* store = new CSmsRetry(nullptr, nullptr);
  (void)dev;

  // The first byte: whether the message comes at all (a record without its property).
  const bool none = size > 0 && data[0] == 0xFF;
  if (size > 0) {
    ++data;
    --size;
  }
  std::unique_ptr<BYTE[]> blob(none ? nullptr : new BYTE[size]);
  if (blob && size > 0) std::memcpy(blob.get(), data, size);
  std::vector<WCHAR> recipient(CSmsRetry::kRecipientChars, u'\x1234');
  recipient.back() = 0;
  std::vector<WCHAR> excerpt(CSmsRetry::kExcerptChars, 0);
  std::unique_ptr<WCHAR[]> r(new WCHAR[recipient.size()]), e(new WCHAR[excerpt.size()]);
  std::memcpy(r.get(), recipient.data(), recipient.size() * sizeof(WCHAR));
  std::memcpy(e.get(), excerpt.data(), excerpt.size() * sizeof(WCHAR));
  if (!store->GetMessageSummary(static_cast<DWORD>(size), blob.get(), r.get(), e.get()))
    fuzz::Broken("GetMessageSummary said FALSE");
  size_t n = 0;
  while (n < excerpt.size() && e[n] != 0) ++n;
  if (n > 33) fuzz::Broken("the excerpt is longer than 30 characters and \"...\"");
  return 0;
}
