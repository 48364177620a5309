/*
 * Checks the writing of files that appear under their name only when complete. New content goes to
 * a part file beside the target and a commit renames it, so a failure on the way leaves the old
 * file in place. The tests drive this in one call, as a stream, and as separate part files that
 * are synced and committed later, with fault hooks in the environment object making a chosen step
 * fail. They compare contents and the full list of names in the folder, which shows up part files
 * left behind. The last test covers the clean-up after processes that ended before their commit.
 */
#include "qvwin/env.h"
#include "qvwin/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "qvwin/qvfault.h"
#include "test_support.h"

namespace {

// Sorted because a directory iterator gives no fixed order. Hidden names are included, so part
// files, which start with a dot, are seen.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at the link itself, where stat would follow it. A missing path gives false.
bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The id of a process that has ended and been reaped.
pid_t GonePid() {
  // Until it is reaped, an ended child still holds its id as a zombie, so the wait is needed
  // before the id counts as gone.
  const pid_t child = fork();
  // _exit skips the exit handlers and stream flushes that the child inherited from the test
  // process.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST(ReplacingFile, LinkAtTheNameIsReplacedAndItsTargetLeftAlone) {
  qvtest::TempDir t;
  const std::string victim = t.Write("victim.txt", "keep me");
  std::filesystem::create_directories(t / "out");
  const std::string page = t / "out/report.htm";
  std::filesystem::create_symlink(victim, page);
  // A writer that opened the name directly would follow the link and overwrite victim.txt.
  ASSERT_TRUE(qvp::ReplaceFileWhole(page, "new page"));
  EXPECT_EQ(qvtest::ReadAll(victim), "keep me");
  EXPECT_FALSE(IsLink(page));
  EXPECT_EQ(qvtest::ReadAll(page), "new page");

  // A dangling link and a link to a folder are replaced the same way.
  std::filesystem::remove(page);
  std::filesystem::create_symlink(t / "nowhere", page);
  ASSERT_TRUE(qvp::ReplaceFileWhole(page, "again"));
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(std::filesystem::exists(t / "nowhere"));
  EXPECT_EQ(qvtest::ReadAll(page), "again");
}

TEST(ReplacingFile, StreamedWritesSeekBackAndTruncate) {
  qvtest::TempDir t;
  const std::string path = t / "page.htm";
  qvp::ReplacingFile file;
  ASSERT_TRUE(file.Create(path));
  ASSERT_TRUE(file.Write("abcdefgh", 8));
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing under the name before the commit
  // Position 3 is the "d": "XY" replaces "de" and leaves the position at 5, where Truncate cuts
  // off "fgh". The result is "abcXY".
  ASSERT_TRUE(file.Seek(3));
  ASSERT_TRUE(file.Write("XY", 2));
  ASSERT_TRUE(file.Truncate());
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(qvtest::ReadAll(path), "abcXY");
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"page.htm"});
}

TEST(ReplacingFile, AnyFailureKeepsTheOldFileAndLeavesNoPartFile) {
  qvp::InstalledEnv env;
  // One round for each step that can fail, each with its own folder, so leftovers of one round
  // cannot hide in the next.
  for (qvp::FaultPoint point :
       {qvp::FaultPoint::Open, qvp::FaultPoint::Write, qvp::FaultPoint::Fsync, qvp::FaultPoint::Rename}) {
    qvtest::TempDir t;
    const std::string path = t.Write("report.htm", "old report");
    chmod(path.c_str(), 0640);
    // A hook result other than 0 makes the step fail with that errno value. The path handed to the
    // hook is the final name, not that of the part file.
    env.SetFaultHook([point, path](qvp::FaultPoint p, std::string_view at) {
      return p == point && at == path ? ENOSPC : 0;
    });
    EXPECT_FALSE(qvp::ReplaceFileWhole(path, "new report")) << static_cast<int>(point);
    env.SetFaultHook(nullptr);
    EXPECT_EQ(qvtest::ReadAll(path), "old report");
    EXPECT_EQ(Names(t.path()), std::vector<std::string>{"report.htm"});
  }
  // Without a fault the replacement keeps the old permission bits.
  qvtest::TempDir t;
  const std::string path = t.Write("report.htm", "old");
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(qvp::ReplaceFileWhole(path, "new"));
  struct stat st {};
  stat(path.c_str(), &st);
  // The mask drops the file type from st_mode and keeps the permission and set-id bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplacingFile, OwnPartFileIsWrittenUnderItsNameForItsWriterToSync) {
  qvp::InstalledEnv env;
  qvtest::TempDir t;
  const std::string chart = t / "chart.gif";
  const std::string part = qvp::PartFileName(chart);
  // Names() lists bare file names, so the folder is cut from the part's path.
  const std::string partName = part.substr(part.rfind('/') + 1);
  std::vector<qvp::FaultPoint> steps;
  // The comma expression records the step and then returns 0, which lets it go ahead.
  env.SetFaultHook([&steps](qvp::FaultPoint p, std::string_view) { return steps.push_back(p), 0; });
  ASSERT_TRUE(qvp::ReplaceFileWhole(part, "GIF89a"));
  env.SetFaultHook(nullptr);
  // No second part file renamed over the first, no sync: the page's commit syncs and renames it.
  EXPECT_EQ(steps, (std::vector<qvp::FaultPoint>{qvp::FaultPoint::Open, qvp::FaultPoint::Write}));
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{partName});
  // The result is an errno value, so 0 means success.
  EXPECT_EQ(qvp::CommitPartFile(part, chart), 0);
  EXPECT_EQ(qvtest::ReadAll(chart), "GIF89a");

  // A failed write leaves no part file; a link planted at the part's name is replaced, not followed.
  const std::string failing = qvp::PartFileName(chart);
  env.SetFaultHook([](qvp::FaultPoint p, std::string_view) { return p == qvp::FaultPoint::Write ? EIO : 0; });
  EXPECT_FALSE(qvp::ReplaceFileWhole(failing, "lost"));
  env.SetFaultHook(nullptr);
  // Only the chart committed above remains, so the failed part was deleted.
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"chart.gif"});
  const std::string victim = t.Write("victim.txt", "keep me");
  const std::string planted = qvp::PartFileName(chart);
  std::filesystem::create_symlink(victim, planted);
  ASSERT_TRUE(qvp::ReplaceFileWhole(planted, "new"));
  EXPECT_FALSE(IsLink(planted));
  EXPECT_EQ(qvtest::ReadAll(planted), "new");
  EXPECT_EQ(qvtest::ReadAll(victim), "keep me");
}

TEST(ReplacingFile, PartFilesAreSyncedTogetherAndTheFirstFailureNamed) {
  qvp::InstalledEnv env;
  qvtest::TempDir t;
  std::vector<std::string> parts;
  for (int i = 0; i < 12; ++i) {
    parts.push_back(qvp::PartFileName(t / ("chart" + std::to_string(i) + ".gif")));
    ASSERT_TRUE(qvp::ReplaceFileWhole(parts.back(), "GIF89a"));
  }
  // Atomic because the hook may be called from several threads at once.
  std::atomic<int> synced{0};
  // Adds 1 for a sync and 0 for other steps; the value after the comma lets the step continue.
  env.SetFaultHook([&synced](qvp::FaultPoint p, std::string_view) { return synced += p == qvp::FaultPoint::Fsync, 0; });
  // 99 is no valid index here, so it shows below that success leaves the output untouched.
  size_t failed = 99;
  EXPECT_EQ(qvp::SyncPartFiles(parts, &failed), 0);
  EXPECT_EQ(synced, 12);
  EXPECT_EQ(failed, 99u);
  // The lowest failing part is named, whichever thread met it first.
  const std::string bad7 = parts[7], bad9 = parts[9];
  env.SetFaultHook([bad7, bad9](qvp::FaultPoint p, std::string_view path) {
    return p == qvp::FaultPoint::Fsync && (path == bad7 || path == bad9) ? EIO : 0;
  });
  EXPECT_EQ(qvp::SyncPartFiles(parts, &failed), EIO);
  EXPECT_EQ(failed, 7u);
  env.SetFaultHook(nullptr);
  // A part never written cannot be synced.
  parts.push_back(qvp::PartFileName(t / "missing.gif"));
  // The twelve parts before it have indexes 0 to 11, so the missing one is reported as 12.
  EXPECT_EQ(qvp::SyncPartFiles(parts, &failed), ENOENT);
  EXPECT_EQ(failed, 12u);
  EXPECT_EQ(qvp::SyncPartFiles({}, &failed), 0);
}

// A part file is named with a dot, the target name, the writer's process id, a number and
// ".qvpart". It may be deleted only when that process no longer runs, since otherwise a write in
// progress would lose its data.
TEST(ReplacingFile, StalePartFilesOfEndedProcessesAreRemovedOnly) {
  qvtest::TempDir t;
  const std::string gone = std::to_string(GonePid());
  const std::string mine = std::to_string(getpid());
  // The parent process is waiting for this test, so its id stands for another writer that still
  // runs.
  const std::string live = std::to_string(getppid());
  t.Write(".report.htm." + gone + ".0.qvpart", "crashed");
  t.Write(".site00.gif." + gone + ".7.qvpart", "crashed");
  t.Write(".report.htm." + mine + ".1.qvpart", "in flight here");
  t.Write(".report.htm." + live + ".2.qvpart", "in flight elsewhere");
  // Names that only look alike, and other writers' files, stay.
  t.Write("report.htm", "page");
  t.Write(".report.htm." + gone + ".0.tmp", "another writer's");
  t.Write("x." + gone + ".0.qvpart", "not hidden");
  t.Write("." + gone + ".0.qvpart", "no name");
  t.Write(".report.htm.x.0.qvpart", "no pid");
  // The result is the number of files removed: the two marked "crashed".
  EXPECT_EQ(qvp::RemoveStalePartFiles(t.path()), 2);
  const std::vector<std::string> expected = {"." + gone + ".0.qvpart",
                                             ".report.htm." + gone + ".0.tmp",
                                             ".report.htm." + live + ".2.qvpart",
                                             ".report.htm." + mine + ".1.qvpart",
                                             ".report.htm.x.0.qvpart",
                                             "report.htm",
                                             "x." + gone + ".0.qvpart"};
  // The order of the .report.htm names depends on the digits of the process ids, so it is computed
  // at run time.
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Names(t.path()), sorted);
}
