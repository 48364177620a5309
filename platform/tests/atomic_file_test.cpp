/*
 * Checks that WriteFileAtomic replaces a file completely or leaves it as it was. The tests work in
 * temporary folders and count directory entries to notice leftover temp files. Failures are
 * produced by a hook that makes one chosen step return an errno value, and the tests then compare
 * the last error, the old bytes and the entry count.
 */
#include "qvwin/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "qvwin/env.h"
#include "qvwin/error.h"
#include "qvwin/qvfault.h"
#include "test_support.h"

namespace {

// Fails every operation at `point` with `err` while alive.
struct FaultAt : qvp::InstalledEnv {
  FaultAt(qvp::FaultPoint point, int err) {
    // Returning 0 lets the operations at other points go ahead.
    SetFaultHook([point, err](qvp::FaultPoint p, std::string_view) { return p == point ? err : 0; });
  }
};

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
  return st.st_mode & 07777;
}

}  // namespace

TEST(AtomicFile, CreatesAndReplacesWithExactBytes) {
  qvtest::TempDir t;
  std::string f = t / "settings.ini";
  // The explicit length carries the embedded NUL through; a plain C string would end after "a".
  ASSERT_TRUE(qvp::WriteFileAtomic(f, std::string_view("a\0b\r\n", 5), 0600));
  EXPECT_EQ(qvtest::ReadAll(f), std::string("a\0b\r\n", 5));
  EXPECT_EQ(ModeOf(f), 0600u);
  ASSERT_TRUE(qvp::WriteFileAtomic(f, ""));
  EXPECT_EQ(qvtest::ReadAll(f), "");
  EXPECT_EQ(EntriesIn(t.path()), 1u);  // no temp file left beside it
}

TEST(AtomicFile, ReplacementKeepsThePermissionBitsOfTheOldFile) {
  qvtest::TempDir t;
  std::string f = t.Write("secret.ini", "old");
  chmod(f.c_str(), 0640);
  // The 0644 argument is for new files; the existing 0640 must win.
  ASSERT_TRUE(qvp::WriteFileAtomic(f, "new", 0644));
  EXPECT_EQ(ModeOf(f), 0640u);
  chmod(f.c_str(), 0600);
  ASSERT_TRUE(qvp::WriteFileAtomic(f, "newer"));
  EXPECT_EQ(ModeOf(f), 0600u);
}

TEST(AtomicFile, AnyFailureLeavesTheOldBytesAndNoTempFile) {
  struct Case {
    qvp::FaultPoint point;
    int err;
    DWORD expected;
  } cases[] = {
      {qvp::FaultPoint::Open, EACCES, ERROR_ACCESS_DENIED},
      {qvp::FaultPoint::Write, ENOSPC, ERROR_DISK_FULL},
      {qvp::FaultPoint::Fsync, EIO, ERROR_WRITE_FAULT},
      {qvp::FaultPoint::Rename, EIO, ERROR_WRITE_FAULT},
  };
  for (const auto& c : cases) {
    qvtest::TempDir t;
    std::string f = t.Write("data.dat", "old bytes");
    {
      // The fault ends with this block, so the checks below read the folder without it.
      FaultAt fault(c.point, c.err);
      EXPECT_FALSE(qvp::WriteFileAtomic(f, "new bytes that never land"));
    }
    EXPECT_EQ(GetLastError(), c.expected) << static_cast<int>(c.point);
    EXPECT_EQ(qvtest::ReadAll(f), "old bytes") << static_cast<int>(c.point);
    EXPECT_EQ(EntriesIn(t.path()), 1u) << static_cast<int>(c.point);
  }
}

TEST(AtomicFile, FailedCreateLeavesNothing) {
  qvtest::TempDir t;
  {
    FaultAt fault(qvp::FaultPoint::Rename, ENOSPC);
    EXPECT_FALSE(qvp::WriteFileAtomic(t / "new.ini", "x"));
  }
  EXPECT_EQ(EntriesIn(t.path()), 0u);
  // No fault is installed here: the parent folder really does not exist.
  EXPECT_FALSE(qvp::WriteFileAtomic(t / "missing/folder.ini", "x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(AtomicFile, WritesThroughASymbolicLink) {
  qvtest::TempDir t;
  std::string real = t.Write("real.ini", "old");
  std::string link = t / "link.ini";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(qvp::WriteFileAtomic(link, "new"));
  // Renaming over the link itself would have turned it into a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(qvtest::ReadAll(real), "new");
}
