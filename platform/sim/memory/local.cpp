#include "memory/local.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api.h"

namespace {

constexpr uint32_t kLiveMagic = 0x4C4D454D;  // "LMEM"
constexpr uint32_t kDeadMagic = 0x44454144;  // "DEAD": the block was freed or moved

// 16 bytes, so that the caller's memory keeps malloc's alignment.
struct alignas(16) BlockHeader {
  uint32_t magic;
  uint32_t reserved;
  size_t size;
};
static_assert(sizeof(BlockHeader) == 16, "the caller's block stays 16-byte aligned");

BlockHeader* HeaderOf(HLOCAL mem) {
  const auto address = reinterpret_cast<uintptr_t>(mem);
  // Only our 16-byte aligned blocks, past the first page, can carry a header.
  if (address < 4096 || address % alignof(BlockHeader) != 0) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(address - sizeof(BlockHeader));
  return header->magic == kLiveMagic ? header : nullptr;
}

std::atomic<size_t> g_blocks{0};
std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_peak{0};

HLOCAL NewBlock(size_t bytes, bool zero) {
  if (bytes > sim::kProcessSlotBytes) return NULL;
  auto* header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + bytes));
  if (!header) return NULL;
  header->magic = kLiveMagic;
  header->reserved = 0;
  header->size = bytes;
  sim::HeapCountAlloc(bytes);
  if (zero) memset(header + 1, 0, bytes);
  return header + 1;
}

void DeleteBlock(BlockHeader* header) {
  sim::HeapCountFree(header->size);
  header->magic = kDeadMagic;
  free(header);
}

}  // namespace

namespace sim {

HeapFigures HeapNow() { return {g_blocks.load(), g_bytes.load(), g_peak.load()}; }

void ResetHeapPeak() { g_peak = g_bytes.load(); }

void HeapCountAlloc(size_t bytes) {
  ++g_blocks;
  const size_t now = g_bytes += bytes;
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void HeapCountFree(size_t bytes) {
  --g_blocks;
  g_bytes -= bytes;
}

size_t LocalBlockSize(const void* mem) {
  const BlockHeader* header = HeaderOf(const_cast<void*>(mem));
  return header ? header->size : 0;
}

}  // namespace sim

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  sim::ApiEnter("LocalAlloc");
  if (uFlags & ~static_cast<UINT>(LMEM_ZEROINIT)) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  HLOCAL mem = NewBlock(uBytes, (uFlags & LMEM_ZEROINIT) != 0);
  if (!mem) sim::SetError(ERROR_NOT_ENOUGH_MEMORY);
  return mem;
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  sim::ApiEnter("LocalReAlloc");
  if (uFlags & ~static_cast<UINT>(LMEM_MOVEABLE | LMEM_ZEROINIT)) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  BlockHeader* header = HeaderOf(hMem);
  if (!header) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  if (uBytes <= header->size) {
    g_bytes -= header->size - uBytes;
    header->size = uBytes;
    return hMem;
  }
  if (!(uFlags & LMEM_MOVEABLE)) {
    sim::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  HLOCAL moved = NewBlock(uBytes, false);
  if (!moved) {
    sim::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  memcpy(moved, hMem, header->size);
  if (uFlags & LMEM_ZEROINIT) memset(static_cast<char*>(moved) + header->size, 0, uBytes - header->size);
  DeleteBlock(header);
  return moved;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  sim::ApiEnter("LocalFree");
  if (!hMem) return NULL;
  BlockHeader* header = HeaderOf(hMem);
  if (!header) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  DeleteBlock(header);
  return NULL;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  sim::ApiEnter("LocalSize");
  BlockHeader* header = HeaderOf(hMem);
  if (!header) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return header->size;
}

}  // extern "C"
