// LocalAlloc, LocalReAlloc, LocalFree and LocalSize: fixed blocks, growth only when
// the block may move, and foreign pointers refused.
#include <gtest/gtest.h>

#include <cstring>

#include "device.h"
#include "memory/local.h"

namespace {

class LocalMemory : public ::testing::Test {
 protected:
  sim::Device dev;
};

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST_F(LocalMemory, APointerBlockIsZeroedSizedAndFreed) {
  HLOCAL block = LocalAlloc(LPTR, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, 100));
  EXPECT_EQ(LocalSize(block), 100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
  EXPECT_EQ(LocalFree(block), nullptr);

  HLOCAL empty = LocalAlloc(LMEM_FIXED, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(LocalSize(empty), 0u);
  EXPECT_EQ(LocalFree(empty), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST_F(LocalMemory, WhatCannotBeHadFails) {
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LPTR, sim::kProcessSlotBytes + 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LHND, 16), nullptr);  // CE has fixed blocks only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(LocalMemory, AFixedBlockShrinksInPlaceButNeverGrows) {
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, 64));
  ASSERT_NE(block, nullptr);
  memcpy(block, "0123456789", 10);
  EXPECT_EQ(LocalReAlloc(block, 10, 0), block);
  EXPECT_EQ(LocalSize(block), 10u);
  EXPECT_EQ(memcmp(block, "0123456789", 10), 0);

  SetLastError(0);
  EXPECT_EQ(LocalReAlloc(block, 11, LMEM_ZEROINIT), nullptr);  // not even back into what it had
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(LocalSize(block), 10u);
  EXPECT_EQ(memcmp(block, "0123456789", 10), 0);
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST_F(LocalMemory, AMoveableGrowthMovesKeepsTheContentsAndZeroesTheRest) {
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, 8));
  ASSERT_NE(block, nullptr);
  memcpy(block, "abcdefgh", 8);
  auto* grown = static_cast<char*>(LocalReAlloc(block, 4096, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, block);  // the old pointer is gone
  EXPECT_EQ(LocalSize(grown), 4096u);
  EXPECT_EQ(memcmp(grown, "abcdefgh", 8), 0);
  EXPECT_TRUE(AllZero(grown + 8, 4096 - 8));

  SetLastError(0);
  EXPECT_EQ(LocalReAlloc(grown, sim::kProcessSlotBytes + 1, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(LocalSize(grown), 4096u);  // a failed call leaves the block as it was
  EXPECT_EQ(memcmp(grown, "abcdefgh", 8), 0);

  SetLastError(0);
  EXPECT_EQ(LocalReAlloc(grown, 16, 0x80), nullptr);  // LMEM_MODIFY is not modelled
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LocalFree(grown), nullptr);
}

TEST_F(LocalMemory, APointerThatIsNoBlockIsRefused) {
  auto* block = static_cast<char*>(LocalAlloc(LPTR, 256));
  ASSERT_NE(block, nullptr);
  const HLOCAL foreign[] = {block + 64, block + 1};  // inside a block, and misaligned
  for (HLOCAL p : foreign) {
    SCOPED_TRACE(static_cast<char*>(p) - block);
    SetLastError(0);
    EXPECT_EQ(LocalFree(p), p);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(LocalSize(p), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(LocalReAlloc(p, 8, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(LocalSize(block), 256u);
  EXPECT_EQ(LocalFree(block), nullptr);
}

}  // namespace
