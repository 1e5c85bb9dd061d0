// Placed blocks: at addresses that fit the service's 32 bits and depend only on the blocks
// taken and given back before, so a run's log repeats with address randomisation on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "memory/placed.h"

namespace {

uintptr_t At(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(PlacedMemory, BlocksFitThirtyTwoBitsAndAFreedPlaceIsTakenAgain) {
  void* a = sim::PlacedAlloc(40);
  void* b = sim::PlacedAlloc(40);
  ASSERT_LT(At(b), uintptr_t{1} << 32);
  EXPECT_EQ(At(b) - At(a), 48u);  // 16-byte steps, first fit
  sim::PlacedFree(a);
  void* again = sim::PlacedAlloc(24);
  EXPECT_EQ(again, a);
  void* big = sim::PlacedAlloc(64);  // too big for a's place: after b
  EXPECT_EQ(At(big), At(b) + 48);
  for (void* p : {again, b, big}) sim::PlacedFree(p);
}

TEST(PlacedMemory, ABlockIsZeroedEvenWherePastOneWas) {
  auto* p = static_cast<unsigned char*>(sim::PlacedAlloc(32));
  std::memset(p, 0xAB, 32);
  sim::PlacedFree(p);
  auto* q = static_cast<unsigned char*>(sim::PlacedAlloc(32));
  ASSERT_EQ(q, p);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(q[i], 0) << i;
  sim::PlacedFree(q);
}

TEST(PlacedMemory, ABlockLargerThanTheRegionComesFromTheHeap) {
  void* small = sim::PlacedAlloc(16);
  auto* huge = static_cast<char*>(sim::PlacedAlloc(size_t{2} << 20));
  huge[(size_t{2} << 20) - 1] = 1;  // usable to its end
  EXPECT_TRUE(At(huge) < At(small) || At(huge) >= At(small) + (size_t{1} << 20));  // not in the region
  sim::PlacedFree(huge);
  EXPECT_EQ(sim::PlacedAlloc(16), static_cast<char*>(small) + 16);
  sim::PlacedFree(static_cast<char*>(small) + 16);
  sim::PlacedFree(small);
}

}  // namespace
