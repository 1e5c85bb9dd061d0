#include <oleauto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api.h"
#include "memory/local.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

BSTR NewString(const OLECHAR* chars, UINT count) {
  // The prefix holds bytes in 32 bits; the process slot is the tighter bound.
  if (count > sim::kProcessSlotBytes / sizeof(OLECHAR)) return NULL;
  const uint32_t bytes = static_cast<uint32_t>(count * sizeof(OLECHAR));
  auto* base = static_cast<unsigned char*>(malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
  if (!base) return NULL;
  sim::HeapCountAlloc(bytes);
  memcpy(base, &bytes, kPrefixBytes);
  BSTR s = reinterpret_cast<BSTR>(base + kPrefixBytes);
  if (chars)
    memcpy(s, chars, bytes);
  else
    memset(s, 0, bytes);
  s[count] = 0;
  return s;
}

unsigned char* BaseOf(BSTR s) { return reinterpret_cast<unsigned char*>(s) - kPrefixBytes; }

}  // namespace

extern "C" {

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  sim::ApiEnter("SysAllocString");
  if (!psz) return NULL;
  size_t n = 0;
  while (psz[n]) ++n;
  if (n > UINT32_MAX) return NULL;
  return NewString(psz, static_cast<UINT>(n));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  sim::ApiEnter("SysAllocStringLen");
  return NewString(pch, cch);
}

void WINAPI SysFreeString(BSTR bstr) {
  sim::ApiEnter("SysFreeString");
  if (!bstr) return;
  uint32_t bytes;
  memcpy(&bytes, BaseOf(bstr), kPrefixBytes);
  sim::HeapCountFree(bytes);
  free(BaseOf(bstr));
}

UINT WINAPI SysStringLen(BSTR bstr) {
  sim::ApiEnter("SysStringLen");
  if (!bstr) return 0;
  uint32_t bytes;
  memcpy(&bytes, BaseOf(bstr), kPrefixBytes);
  return bytes / sizeof(OLECHAR);
}

}  // extern "C"
