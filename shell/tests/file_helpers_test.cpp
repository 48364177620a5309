/*
 * Checks the file helpers against real files in a temporary folder: whole-file reads, replacing
 * writes, copies, pattern counts and lookups. Each test gets a fresh fixture, whose fault hook can
 * make a chosen operation fail with a chosen errno and whose recorder collects the message boxes a
 * helper raises. A test therefore judges a helper by its return value, by what is left on disk and
 * by the boxes recorded.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "qvshell/helpers.h"
#include "qvwin/env.h"
#include "qvwin/file.h"
#include "qvwin/memory.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvfault.h"
#include "test_support.h"

namespace file_helpers_test {
namespace {

class FileHelpersTest : public ::testing::Test {
 protected:
  qvp::InstalledEnv env_;  // the test's own fault hook

  // Fails every operation at `point` on paths containing `needle` with `err`.
  void FailAt(qvp::FaultPoint point, std::string needle, int err) {
    // The lambda copies point, needle and err because the hook runs after FailAt has returned. A
    // result of 0 lets the operation go ahead.
    env_.SetFaultHook([=](qvp::FaultPoint p, std::string_view path) {
      return p == point && path.find(needle) != std::string_view::npos ? err : 0;
    });
  }

  qvtest::TempDir dir;
  qvp::MessageBoxRecorder boxes;
};

TEST_F(FileHelpersTest, ReadsWholeFilesAcrossPieceBoundaries) {
  // The sizes sit around a 32768-byte piece: nothing, exactly one piece, one byte more, and 70000,
  // which is two pieces plus 4464 bytes.
  for (size_t n : {size_t{0}, size_t{32768}, size_t{32769}, size_t{70000}}) {
    std::string bytes(n, 'x');
    // The 26-letter cycle does not divide 32768 evenly (the remainder is 8), so a dropped,
    // repeated or swapped piece shifts the letters and the comparison fails.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::string path = dir.Write(std::string("f").append(std::to_string(n)), bytes);
    HGLOBAL handle = nullptr;
    int size = -1;
    LPSTR data = QVUI_ReadEntireFile(path.c_str(), &handle, TRUE, OF_READ, &size);
    ASSERT_NE(data, nullptr) << n;
    EXPECT_EQ(size, static_cast<int>(n));
    EXPECT_EQ(std::string(data, n), bytes);
    // The block has to hold at least 63 bytes beyond the content, and the next check needs all of
    // them to be zero, even for the empty file.
    EXPECT_GE(GlobalSize(handle), n + 63);
    EXPECT_EQ(std::string(data + n, 63), std::string(63, '\0'));  // readable as text
    QVUI_UnlockAndFree(&handle);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(FileHelpersTest, MissingFilesAreSilentAndOpenFailuresBoxOnlyWhenAsked) {
  HGLOBAL handle = nullptr;
  int size = 0;
  EXPECT_EQ(QVUI_ReadEntireFile((dir / "missing.log").c_str(), &handle, TRUE, OF_READ, &size), nullptr);
  EXPECT_TRUE(boxes.boxes().empty());

  std::string path = dir.Write("locked.log", "data");
  // The hook stays in place for both reads below, so the third argument, FALSE and then TRUE, is
  // the one thing that decides whether a box appears.
  FailAt(qvp::FaultPoint::Open, "locked.log", EACCES);
  EXPECT_EQ(QVUI_ReadEntireFile(path.c_str(), &handle, FALSE, OF_READ, &size), nullptr);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(QVUI_ReadEntireFile(path.c_str(), &handle, TRUE, OF_READ, &size), nullptr);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Unable to open " + path + ".");
  EXPECT_EQ(boxes.boxes()[0].caption, "Zovevevuv User Interface DLL");
  EXPECT_EQ(handle, nullptr);
}

TEST_F(FileHelpersTest, WritesReplaceTheOldFileOnlyWhenComplete) {
  std::string path = dir.Write("Report.htm", "old");
  EXPECT_TRUE(QVUI_WriteEntireFile((dir / "REPORT.HTM").c_str(), "new text", 8));  // found without case
  EXPECT_EQ(qvtest::ReadAll(path), "new text");
  EXPECT_FALSE(std::filesystem::exists(dir / "REPORT.HTM"));

  for (qvp::FaultPoint point : {qvp::FaultPoint::Write, qvp::FaultPoint::Fsync, qvp::FaultPoint::Rename}) {
    // The old content must survive a failure at each of the three stages, so the file still reads
    // "new text" after every round.
    FailAt(point, "Report.htm", ENOSPC);
    EXPECT_FALSE(QVUI_WriteEntireFile(path.c_str(), "lost", 4));
    EXPECT_EQ(qvtest::ReadAll(path), "new text");
  }
  // With the hook cleared, the write into a folder that does not exist fails further down on its
  // own account and not through an injected error.
  env_.SetFaultHook(nullptr);
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  EXPECT_FALSE(boxes.boxes().empty());
  EXPECT_EQ(boxes.boxes().back().text, "Unable to write to " + path + ".");

  // The three failed writes have already left boxes behind, so the check compares counts instead
  // of expecting an empty recorder.
  size_t before = boxes.boxes().size();
  EXPECT_FALSE(QVUI_WriteEntireFile((dir / "no/such/folder.htm").c_str(), "x", 1));
  EXPECT_EQ(boxes.boxes().size(), before);  // a file that cannot be created is not boxed
}

TEST_F(FileHelpersTest, CopyRefusesEmptySources) {
  std::string empty = dir.Write("empty.txt", "");
  EXPECT_FALSE(QVUI_MyCopyFile(empty.c_str(), (dir / "copy.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.txt"));
  std::string full = dir.Write("full.txt", "abc");
  EXPECT_TRUE(QVUI_MyCopyFile(full.c_str(), (dir / "copy.txt").c_str()));
  EXPECT_EQ(qvtest::ReadAll(dir / "copy.txt"), "abc");
}

TEST_F(FileHelpersTest, FindsAndCountsFilesButNotFolders) {
  dir.Write("a.log", "12345");
  dir.Write("B.LOG", "1");
  dir.Write("old.log/inner.txt", "x");  // a folder matching the pattern
  dir.Write("notes.txt", "x");
  std::string folder = dir.path() + "/";
  // Two matches are a.log and B.LOG: the pattern ignores case, the folder old.log is left out
  // although its name fits, and inner.txt inside it does not match.
  EXPECT_EQ(QVUI_CountFiles(folder.c_str(), "*.log"), 2);
  EXPECT_EQ(QVUI_CountFiles(folder.c_str(), "*.gz"), 0);

  QVUI_FINDDATA found;
  ASSERT_TRUE(QVUI_FindFile((dir / "A.LOG").c_str(), &found));
  EXPECT_STREQ(found.name, "a.log");
  EXPECT_EQ(found.size, 5u);
  EXPECT_EQ(found.attrib & QVUI_A_SUBDIR, 0u);
  ASSERT_TRUE(QVUI_FindFile((dir / "old.log").c_str(), &found));
  EXPECT_NE(found.attrib & QVUI_A_SUBDIR, 0u);
  // Filling the struct with 0x55 first means that a size of 0 afterwards can come from nothing but
  // the call itself.
  std::memset(&found, 0x55, sizeof found);
  EXPECT_FALSE(QVUI_FindFile((dir / "*.gz").c_str(), &found));
  EXPECT_EQ(found.size, 0u);  // zeroed even when nothing matches

  EXPECT_EQ(FileExists((dir / "a.log").c_str()), 1);
  EXPECT_EQ(FileExists(dir.path().c_str()), 1);
  EXPECT_EQ(FileExists((dir / "none").c_str()), 0);
}

}  // namespace
}  // namespace file_helpers_test
