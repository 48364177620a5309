/*
 * Checks the global, local and heap memory calls through what a caller can observe. Each test
 * allocates its own block, uses it through the pointer it locked or was handed, and compares
 * flags, sizes and last errors on the way to freeing it. No block outlives or is shared between
 * tests.
 */
#include "qvwin/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvwin/error.h"

TEST(Memory, MovableBlocksCountLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  char* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);  // a movable handle is not its data pointer
  // Locking again gives the same address and raises the count to 2. The first unlock then returns
  // TRUE with one lock left, the second FALSE because the count has reached 0.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_TRUE(GlobalUnlock(h));
  // A stale error is planted to prove that the final unlock resets it; only the last error tells
  // this FALSE from a failure.
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), NO_ERROR);  // unlocked, not failed
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_INVALID_HANDLE));
  EXPECT_EQ(GlobalFree(h), h);  // a second free is refused, not a double free
}

TEST(Memory, ZeroInitAndGrowthZeroFill) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xAB, 16);
  GlobalUnlock(h);
  HGLOBAL h2 = GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_EQ(h2, h);  // a movable block keeps its handle
  EXPECT_EQ(GlobalSize(h2), 4096u);
  p = static_cast<unsigned char*>(GlobalLock(h2));
  EXPECT_EQ(p[15], 0xAB);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  GlobalUnlock(h2);
  GlobalFree(h2);
}

TEST(Memory, FixedBlocksAreTheirOwnPointer) {
  HGLOBAL h = GlobalAlloc(GPTR, 10);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalFlags(h), 0u);
  EXPECT_TRUE(GlobalUnlock(h));
  HLOCAL l = LocalAlloc(LPTR, 3);
  // Growing from 3 to 100000 bytes may move the block, so l is dead from here and only l2 is used.
  HLOCAL l2 = LocalReAlloc(l, 100000, LMEM_MOVEABLE | LMEM_ZEROINIT);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(static_cast<char*>(l2)[99999], 0);
  EXPECT_EQ(LocalFree(l2), nullptr);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(Memory, HeapBlocksKnowTheirSize) {
  auto* p = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 5));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, p), 5u);
  p = static_cast<unsigned char*>(HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, p, 50));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, p), 50u);
  EXPECT_EQ(p[49], 0);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
}
