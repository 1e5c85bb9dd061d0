#include "memory/placed.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace sim {

namespace {

// Low, so the whole address fits the 32 bits the service prints, and far below where
// the host maps libraries and stacks.
constexpr uintptr_t kBase = 0x0e000000;
constexpr size_t kBytes = size_t{1} << 20;
constexpr size_t kAlign = 16;

struct Region {
  std::mutex mu;
  char* base = nullptr;              // null: not mapped
  std::map<size_t, size_t> used;     // offset -> bytes, first fit between them
};

Region& TheRegion() {
  static Region* region = [] {
    auto* r = new Region;  // never freed: a block may outlive every static
    void* at = mmap(reinterpret_cast<void*>(kBase), kBytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (at == reinterpret_cast<void*>(kBase)) {
      r->base = static_cast<char*>(at);
    } else if (at != MAP_FAILED) {
      munmap(at, kBytes);  // a kernel that took the address as a hint only
    }
    return r;
  }();
  return *region;
}

bool InRegion(const Region& r, const void* block) {
  const char* p = static_cast<const char*>(block);
  return r.base && p >= r.base && p < r.base + kBytes;
}

}  // namespace

void* PlacedAlloc(size_t bytes) {
  const size_t size = (bytes + kAlign - 1) / kAlign * kAlign;
  Region& r = TheRegion();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.base && size && size <= kBytes) {
      size_t at = 0;
      for (const auto& [offset, length] : r.used) {
        if (offset - at >= size) break;
        at = offset + length;
      }
      if (kBytes - at >= size) {
        r.used.emplace(at, size);
        std::memset(r.base + at, 0, size);
        return r.base + at;
      }
    }
  }
  void* block = std::calloc(1, size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void PlacedFree(void* block) {
  if (!block) return;
  Region& r = TheRegion();
  std::lock_guard<std::mutex> lock(r.mu);
  if (InRegion(r, block)) {
    r.used.erase(static_cast<size_t>(static_cast<char*>(block) - r.base));
  } else {
    std::free(block);
  }
}

}  // namespace sim
