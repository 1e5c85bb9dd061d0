// The local heap of the simulated handset's processes.
//
// Models: LocalAlloc with LMEM_FIXED and LMEM_ZEROINIT (LPTR); a fixed block shrinks
// in place but never grows in place, so LocalReAlloc grows only with LMEM_MOVEABLE,
// and then always moves the block, so that a caller who keeps the old pointer is found
// out (under AddressSanitizer, at once); ZEROINIT zero-fills the grown part. Every
// block carries a header with a magic word: a pointer that is not one of ours (when
// its header can be read) fails with ERROR_INVALID_HANDLE instead of corrupting memory.
// No request above kProcessSlotBytes can succeed, as on the device.
// Leaves out: moveable blocks (CE documents only fixed ones, so LocalAlloc refuses
// LMEM_MOVEABLE with ERROR_INVALID_PARAMETER), LMEM_MODIFY, lock counts, the rounding
// up of block sizes (LocalSize returns what was asked).
#pragma once

#include <cstddef>

namespace sim {

// A CE 5 process lives in a 32 MB slot; no one block can be larger.
constexpr size_t kProcessSlotBytes = size_t{32} << 20;

// What the handset's heaps (local blocks and BSTRs) hold now, and the most they held
// since the last ResetHeapPeak: for tests and benchmarks that look for leaks and size.
// Counted over the whole host process, every device together.
struct HeapFigures {
  size_t blocks = 0;
  size_t bytes = 0;
  size_t peak_bytes = 0;
};
HeapFigures HeapNow();
void ResetHeapPeak();  // the peak starts again from what is held now

// The size of a local block as asked, read without a platform call; 0 for memory that is
// not a live block of the heap.
size_t LocalBlockSize(const void* mem);

// The allocators' bookkeeping (bytes as the caller asked).
void HeapCountAlloc(size_t bytes);
void HeapCountFree(size_t bytes);

}  // namespace sim
