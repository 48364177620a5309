/*
 * Exercises the helpers that allocate, resize and free locked global blocks, and the zero-filling
 * heap helpers. One handle variable passes through a sequence of calls, while a MessageBoxRecorder
 * catches the error boxes, so a test can demand silence or read the text. Each test releases what
 * it allocated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvwin/memory.h"
#include "qvwin/msgbox.h"

namespace memory_helpers_test {
namespace {

TEST(MemoryHelpers, BlocksCarryTheTextMargin) {
  qvp::MessageBoxRecorder boxes;
  HGLOBAL handle = nullptr;
  LPSTR data = QVUI_AllocAndLock(&handle, 0);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_GE(GlobalSize(handle), 63u);
  EXPECT_EQ(std::string(data, 63), std::string(63, '\0'));

  std::memcpy(data, "abc", 3);
  // The result replaces data, since the resized block may have moved; the three written bytes
  // survive and the rest stay zero.
  data = QVUI_UnlockAndReAlloc(&handle, 10);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalSize(handle), 10u);  // exactly the new size
  EXPECT_EQ(std::string(data, 10), std::string("abc\0\0\0\0\0\0\0", 10));
  QVUI_UnlockAndFree(&handle);
  EXPECT_EQ(handle, nullptr);
  QVUI_UnlockAndFree(&handle);  // a cleared handle is ignored
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST(MemoryHelpers, FailuresBoxAndClearTheHandle) {
  qvp::MessageBoxRecorder boxes;
  HGLOBAL handle = nullptr;
  EXPECT_EQ(QVUI_UnlockAndReAlloc(&handle, 10), nullptr);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Unable to lock memory.");

  // A block locked twice stays locked after one unlock: it is left alone, the handle cleared.
  ASSERT_NE(QVUI_AllocAndLock(&handle, 4), nullptr);
  HGLOBAL kept = handle;
  // This second lock leaves the count at one after the helper's unlock, so the helper must not
  // free the block.
  GlobalLock(kept);
  QVUI_UnlockAndFree(&handle);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(boxes.boxes().size(), 2u);
  EXPECT_EQ(boxes.boxes()[1].text, "Unable to unlock memory.");
  // The helper only cleared the handle, so the saved copy is needed to release the block.
  GlobalUnlock(kept);
  EXPECT_EQ(GlobalFree(kept), nullptr);
}

TEST(MemoryHelpers, HeapBlocksAreZeroFilled) {
  auto* p = static_cast<char*>(QVUI_MyAlloc(32));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 32), std::string(32, '\0'));
  p = static_cast<char*>(QVUI_MyRealloc(p, 64));
  ASSERT_NE(p, nullptr);
  void* q = p;
  QVUI_MyFree2(&q);
  EXPECT_EQ(q, nullptr);
  QVUI_MyFree(nullptr);
}

}  // namespace
}  // namespace memory_helpers_test
