// Log paths and the log set: URL classification, expansion of wildcard lists, the binary
// search of a time range, and a report's walk through the files of its range.
#include <gtest/gtest.h>

#include <cerrno>

#include "log_set.h"
#include "logset_test_support.h"
#include "odbc_test_support.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "report_run.h"

namespace log_set_test {
namespace {

using logtest::At;

TEST(ParseLogFileURL, ClassifiesLocalRemoteAndOdbcPaths) {
  struct Case {
    const char* text;
    int kind;
    const char* path;
    const char* host;
    WORD port;
  } cases[] = {
      {"/var/log/access.log", kLogPathLocal, "/var/log/access.log", "", 0},
      {"./logs/a.log", kLogPathLocal, "./logs/a.log", "", 0},
      {"..\\logs\\a.log", kLogPathLocal, "..\\logs\\a.log", "", 0},
      {"logs/a.log", kLogPathLocal, "logs/a.log", "", 0},
      {"ODBC:DSN=weblog", kLogPathOdbc, "ODBC:DSN=weblog", "", 0},
      {"file:///srv/logs/ex.log", kLogPathLocal, "/srv/logs/ex.log", "", 0},
      {"http://www.example.com/logs/access.log", kLogPathHttp, "/logs/access.log", "www.example.com", 80},
      {"HTTP://host:8080\\a\\b.log", kLogPathHttp, "\\a\\b.log", "host", 8080},
      {"ftp://ftp.example.com:2121/pub/x.log", kLogPathFtp, "/pub/x.log", "ftp.example.com", 2121},
      {"ftp://bare", kLogPathFtp, "/", "bare", 21},
      {"ftp://host:99999/x", kLogPathFtp, "/x", "host", 0},
  };
  for (const Case& c : cases) {
    std::string path;
    // The old value proves that a local or ODBC path clears the host instead of leaving what the
    // caller had in it.
    std::string host = "stale";
    WORD port = 0;
    EXPECT_EQ(ParseLogFileURL(c.text, &path, &host, &port), c.kind) << c.text;
    EXPECT_EQ(path, c.path) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(ExpandLogFileList, WildcardsAndListsWithoutCase) {
  qvtest::TempDir dir;
  // Sizes are rounded up to whole KB per file, so 1500 bytes count as 2 and 10 bytes as 1, while
  // the empty B.log adds 0.
  dir.Write("logs/Access1.LOG", std::string(1500, 'a'));
  dir.Write("logs/access2.log", std::string(10, 'b'));
  dir.Write("logs/ACCESS3.txt", "c");
  // A folder whose name fits the wildcard; it must not turn up in the list as a log.
  dir.Write("logs/access.folder.log/inner.log", "d");
  dir.Write("logs/B.log", "");
  dir.Write("other/Z.LOG", "z");
  logtest::SetMTime(dir / "logs/Access1.LOG", 1000);
  logtest::SetMTime(dir / "logs/access2.log", 3000);
  logtest::SetMTime(dir / "logs/B.log", 2000);
  logtest::SetMTime(dir / "other/Z.LOG", 0);
  WORD flags = 0;
  LogSourceProfile profile{"x.wlp", &flags};

  // Items without a folder are looked up in the folder of the first item. The empty item is
  // skipped, ACCESS1.log is dropped because the wildcard already gave that file, and the last item
  // brings its own folder with backslashes.
  std::string text = dir / "LOGS/access*.log|b.LOG||ACCESS1.log|" + dir.path() + "\\other\\z.log";
  LogFileSummary summary{};
  auto files = ExpandLogFileList(nullptr, profile, text, &summary, false);
  std::vector<std::string> names;
  for (const LogFileEntry& f : files) names.push_back(f.path);
  // File names come back as the disk spells them, but the folder typed as LOGS keeps the typed
  // spelling.
  EXPECT_EQ(names, (std::vector<std::string>{dir / "LOGS/Access1.LOG", dir / "LOGS/access2.log",
                                             dir / "LOGS/B.log", dir / "other/Z.LOG"}));
  EXPECT_EQ(summary.Count, 4);
  EXPECT_EQ(summary.FirstTime, 1000u);  // the zero time does not count
  EXPECT_EQ(summary.LastTime, 3000u);
  EXPECT_EQ(summary.SizeKB, 2u + 1u + 0u + 1u);
  EXPECT_EQ(summary.Kind, kLogSummaryPlain);
  EXPECT_EQ(flags, 0);

  // The count of 9 is a marker: when nothing matches, the caller's summary must stay as it was.
  LogFileSummary untouched{};
  untouched.Count = 9;
  EXPECT_TRUE(ExpandLogFileList(nullptr, profile, dir / "logs/none*.log|", &untouched, false).empty());
  EXPECT_EQ(untouched.Count, 9);
  // The driver manager keeps the first ini files it reads for the whole process: the process's own.
  odbctest::WriteIni();
  EXPECT_TRUE(ExpandLogFileList(nullptr, profile, "odbc:DSN=x", &untouched, true).empty());
  EXPECT_EQ(flags, LOGSOURCE_ODBC);
}

// The handle is closed before the temporary folder goes, so each call works on a fresh file and
// shares nothing with the next.
uint64_t PreviousStart(const std::string& bytes, uint64_t position) {
  qvtest::TempDir dir;
  LogHandle* log = LogOpenForReading(dir.Write("p.log", bytes).c_str());
  uint64_t start = FindPreviousRecordStart(log, position);
  LogCloseHandle(log);
  return start;
}

// The position may be a line's start, its middle or the end of the data. In "abc\ndefgh\n"
// position 8 is inside the second line and gives that line's own start, 4, whereas position 3 in
// "ab\ncd\n" is a line's start and gives the line before it, 0.
TEST(FindPreviousRecordStart, StepsBackOverLineEndsAndBlanks) {
  std::string longLines = std::string(5000, 'x') + "\n" + std::string(5000, 'y') + "\n";
  EXPECT_EQ(PreviousStart("ab\ncd\n", 6), 3u);
  EXPECT_EQ(PreviousStart("abc\ndefgh\n", 8), 4u);
  EXPECT_EQ(PreviousStart("ab\ncd\n", 3), 0u);
  // The explicit length keeps the NUL byte inside the string. Everything behind "cd" is line ends,
  // spaces and that NUL, which count as blank, so the search goes back to offset 4.
  EXPECT_EQ(PreviousStart(std::string("ab\r\ncd\r\n\r\n  \0\n", 14), 14), 4u);
  // Here the last three bytes are offsets 2 to 4, so the line end at 2 is passed over and the
  // result is 0 rather than 3.
  EXPECT_EQ(PreviousStart("ab\nc\n", 5), 0u);  // a line end among the last three bytes does not count
  EXPECT_EQ(PreviousStart(longLines, longLines.size()), 5001u);
  EXPECT_EQ(PreviousStart(longLines, 0), 0u);
}

// Expected range of [from, to] over sorted lines: the first line at or after `from`, and the
// last line at or before `to` (the end of the data when that is the last line).
bool ExpectedRange(const std::vector<uint32_t>& times, const logtest::LogText& log, uint32_t from, uint32_t to,
                   LogTimeRange* r) {
  // A plain scan from the front, slow but independent of the binary search it checks. With times
  // 10, 20, 30 and the range 15 to 25, i stops at 1 and j at 2, then steps back to 1, so start and
  // end are both the offset of the second line.
  size_t i = 0;
  while (i < times.size() && times[i] < from) ++i;
  if (i == times.size()) return false;
  size_t j = i;
  while (j < times.size() && times[j] <= to) ++j;
  // The first line not before `from` is already later than `to`: the range falls into a gap and
  // holds no record.
  if (j == i) return false;
  --j;
  r->start = log.offsets[i];
  r->end = j + 1 == times.size() ? log.bytes.size() : log.offsets[j];
  r->firstTime = times[i];
  r->lastTime = times[j];
  return true;
}

TEST(LocateTimeRangeInLog, BinarySearchFindsTheRange) {
  logtest::StandInReader reader;
  const uint32_t t0 = At(2024, 3, 1);
  for (size_t pad : {size_t{0}, size_t{4500}}) {  // short lines, and lines longer than a read-back block
    SCOPED_TRACE(pad);
    std::vector<uint32_t> times;
    size_t lines = pad ? 400 : 5000;
    // Two lines share every minute, so a search that stops at whichever equal record it meets
    // first fails: the start must be the first of a pair and the end the last.
    for (size_t i = 0; i < lines; ++i) times.push_back(t0 + static_cast<uint32_t>(i / 2) * 60);  // pairs
    logtest::LogText text = logtest::MakeLog(times, pad);
    qvtest::TempDir dir;
    LogHandle* log = LogOpenForReading(dir.Write("sorted.log", text.bytes).c_str());
    ASSERT_NE(log, INVALID_LOG_HANDLE);
    uint32_t last = times.back();
    size_t n = times.size();
    struct Range {
      uint32_t from, to;
    } ranges[] = {
        {t0 - 1000, last + 1000},                        // everything
        {t0, last},                                      // both ends settled by the first and last record
        {times[n / 5], times[3 * n / 5 + 1]},            // exact record times
        {times[n / 5] + 30, times[2 * n / 5] - 1},       // between records; one second after `to` is outside
        {times[n / 5] + 30, times[2 * n / 5]},           // `to` is a record's time: its records are inside
        {times[n / 2], times[n / 2]},                    // one time stamp
        {last + 1, last + 5000},                         // after the last record
        {t0 - 5000, t0 - 2},                             // before the first record
        {times[n / 2] + 5, times[n / 2] + 10},           // a gap with no record
    };
    for (const Range& q : ranges) {
      SCOPED_TRACE(std::to_string(q.from) + ".." + std::to_string(q.to));
      LogTimeRange want, got;
      bool expected = ExpectedRange(times, text, q.from, q.to, &want);
      ASSERT_EQ(LocateTimeRangeInLog(log, q.from, q.to, &got), expected);
      if (!expected) continue;
      EXPECT_EQ(got.start, want.start);
      EXPECT_EQ(got.end, want.end);
      EXPECT_EQ(got.firstTime, want.firstTime);
      EXPECT_EQ(got.lastTime, want.lastTime);
    }
    LogCloseHandle(log);
  }
}

// Reads the open log set to its end as the report session does.
void ReadWholeSet(uint64_t start, uint64_t end) {
  // Positions run through the whole set, not through one file; start and end are local copies that
  // are replaced by the next file's bounds at each advance.
  uint64_t pos = start;
  while (true) {
    // The test is "greater than" because end can be the start of the last record in the range,
    // which still has to be read.
    if (pos > end) {
      // Set to nonzero so that the check below proves the call cleared it: running out of files is
      // a normal end, not an error.
      WORD error = 1;
      if (AdvanceLogSet(DefaultReportRun(), &start, &end, &error) != kLogSetOk) {
        EXPECT_EQ(error, 0);
        return;
      }
      pos = start;
    }
    WORD read = 0;
    WORD error = 0;
    // A result of 1 means no further record here, so the position is pushed past end and the next
    // turn moves on to the following file.
    if (RemoteADT_GetReportRecord(0, 25600, nullptr, &read, &pos, nullptr, &error) == 1) pos = end + 1;
  }
}

class LogSetTest : public ::testing::Test {
 protected:
  logtest::StandInReader reader;
  qvtest::TempDir program;
  // Must stay declared after `program`, whose path it takes; being destroyed first, it also resets
  // the program folder before that folder is removed.
  logtest::ProgramDirScope scope{program.path()};
  qvtest::TempDir dir;
  LogSourceProfile profile{"0000ABCD.wlp", nullptr};

  static std::vector<uint32_t> Hours(uint32_t first, int count) {
    std::vector<uint32_t> times;
    for (int i = 0; i < count; ++i) times.push_back(first + static_cast<uint32_t>(i) * 3600);
    return times;
  }
  void TearDown() override { RemoteADT_CloseReport(0, nullptr); }
};

// The list names a.log first, but b starts earlier and must lead the set. c.log lies after the
// range and d.log is empty, so two entries remain.
TEST_F(LogSetTest, FilesOfTheRangeInOrderOfTheirFirstRecord) {
  std::vector<uint32_t> a = Hours(At(2024, 3, 2), 11);       // 2 March 00:00 - 10:00
  std::vector<uint32_t> b = Hours(At(2024, 3, 1, 12), 18);   // 1 March 12:00 - 2 March 05:00
  std::string aBytes = logtest::MakeLog(a).bytes;
  std::string bBytes = logtest::MakeLog(b).bytes;
  dir.Write("a.log", aBytes);
  dir.Write("b.log.gz", logtest::Gzip(bBytes));
  dir.Write("c.log", logtest::MakeLog(Hours(At(2024, 3, 5), 3)).bytes);
  dir.Write("d.log", "");

  // Nonzero starting values here and in `error` show that the call really writes its results.
  uint64_t start = 1, end = 1;
  std::string first;
  WORD error = 7;
  ASSERT_EQ(OpenLogSet(DefaultReportRun(), nullptr, profile, dir / "a.log|b.log.gz|c.log|d.log", At(2024, 3, 1),
                       At(2024, 3, 3), &start, &end, &first, &error),
            kLogSetOk);
  EXPECT_EQ(error, 0);
  // This is the first file as listed, not the first in time order.
  EXPECT_EQ(first, dir / "a.log");
  const LogSet& set = DefaultReportRun().logSet;
  ASSERT_EQ(set.entries.size(), 2u);
  // The gzip file is entered under the path of its unpacked copy, so sizes and offsets below refer
  // to the unpacked bytes.
  EXPECT_EQ(set.entries[0].path.rfind(kUnpackedPrefix, 0), 0u);
  EXPECT_EQ(set.entries[1].path, dir / "a.log");
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, bBytes.size());
  EXPECT_EQ(set.entries[0].firstTime, b.front());
  // The extra position keeps the end of one file, which may equal its size, apart from the start
  // of the next.
  EXPECT_EQ(set.entries[1].offset, bBytes.size() + 1);
  EXPECT_EQ(set.total, bBytes.size() + 1 + aBytes.size() + 1);

  ReadWholeSet(start, end);
  // Files are read whole, one after the other, and not interleaved by time: b runs until 05:00 on
  // 2 March, then a starts again at 00:00.
  std::vector<uint32_t> both = b;
  both.insert(both.end(), a.begin(), a.end());
  EXPECT_EQ(logtest::RecordTimes(), both);
}

TEST_F(LogSetTest, EmptyFilesAndUnreachableNextFile) {
  dir.Write("empty1.log", "");
  dir.Write("out.log", logtest::MakeLog(Hours(At(2020, 1, 1), 3)).bytes);
  uint64_t start = 0, end = 0;
  std::string first;
  WORD error = 0;
  EXPECT_EQ(OpenLogSet(DefaultReportRun(), nullptr, profile, dir / "empty1.log|out.log", At(2024, 1, 1), At(2024, 2, 1),
                       &start, &end, &first, &error),
            kLogSetFailed);
  EXPECT_EQ(error, kLogSetFilesEmpty);
  // The same two files in the other order fail without a reason code, and the code left by the
  // call before must be overwritten with 0.
  EXPECT_EQ(OpenLogSet(DefaultReportRun(), nullptr, profile, dir / "out.log|empty1.log", At(2024, 1, 1), At(2024, 2, 1),
                       &start, &end, &first, &error),
            kLogSetFailed);
  EXPECT_EQ(error, 0);

  dir.Write("one.log", logtest::MakeLog(Hours(At(2024, 1, 2), 2)).bytes);
  dir.Write("two.log", logtest::MakeLog(Hours(At(2024, 1, 3), 2)).bytes);
  // The wildcard also matches out.log, whose records of 2020 keep it out of the set, so one.log is
  // followed directly by two.log.
  ASSERT_EQ(OpenLogSet(DefaultReportRun(), nullptr, profile, dir / "o*.log|two.log", At(2024, 1, 1), At(2024, 2, 1),
                       &start, &end, &first, &error),
            kLogSetOk);
  // Removed after the set was opened, so the loss shows when the reading reaches this file.
  std::filesystem::remove(dir / "two.log");
  EXPECT_EQ(AdvanceLogSet(DefaultReportRun(), &start, &end, &error), kLogSetFailed);
  EXPECT_EQ(error, kLogSetCannotOpenNext);
}

// A set left empty by a refused file or an unreadable archive says why; a FIFO among good
// logs is left out, an unreadable archive is not.
TEST_F(LogSetTest, AnEmptySetTellsWhatKeptItsFilesOut) {
  qvp::InstalledEnv env;
  const std::string fifo = logtest::MakeFifo(dir / "pipe.log");
  dir.Write("locked.log", logtest::MakeLog(Hours(At(2024, 1, 2), 2)).bytes);
  dir.Write("good.log", logtest::MakeLog(Hours(At(2024, 1, 3), 2)).bytes);
  std::string zip = logtest::Zip({{"a.log", logtest::MakeLog(Hours(At(2024, 1, 2), 200)).bytes}});
  // The entry's local header takes 30 bytes and its name 5, so this byte lies in the compressed
  // data; the directory at the archive's end stays intact and the damage appears on unpacking.
  zip[60] ^= 0x55;
  dir.Write("bad.zip", zip);
  // Refuses the open by path, which works whatever rights the user running the test has; a result
  // of 0 lets other opens through.
  env.SetFaultHook([](qvp::FaultPoint point, std::string_view p) {
    return point == qvp::FaultPoint::Open && p.find("locked.log") != std::string_view::npos ? EACCES : 0;
  });
  logtest::ErrorRecorder errors;
  struct Case {
    const char* text;
    WORD result;
    WORD error;
    size_t entries;
  } cases[] = {
      {"pipe.log", kLogSetFailed, kLogErrorNotRegular, 0},
      {"p*.log", kLogSetFailed, kLogErrorNotRegular, 0},
      {"locked.log", kLogSetFailed, kLogErrorCannotOpen, 0},
      {"bad.zip", kLogSetFailed, kLogErrorArchive, 0},
      // The other logs are no report without the archive's part.
      {"good.log|bad.zip", kLogSetFailed, kLogErrorArchive, 0},
      {"pipe.log|good.log", kLogSetOk, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t start = 0, end = 0;
    std::string first;
    WORD error = 7;
    WORD result = 0;
    // Opening a FIFO for reading can block until a writer comes, so the call runs on a second
    // thread. The helper waits for that thread before it returns, which keeps the captured
    // references valid.
    ASSERT_TRUE(logtest::ReturnsWithoutWaitingOn(fifo, [&] {
      result = OpenLogSet(DefaultReportRun(), nullptr, profile, dir / c.text, At(2024, 1, 1), At(2024, 2, 1), &start,
                          &end, &first, &error);
    }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(DefaultReportRun().logSet.entries.size(), c.entries);
    // Closes the run after each case so that the next one does not start with its entries.
    RemoteADT_CloseReport(0, nullptr);
  }
  env.SetFaultHook(nullptr);
}

TEST_F(LogSetTest, FirstAndLastRecordTimesOfAPath) {
  // The header and the trailing junk carry no time stamp; the search has to pass over both to
  // reach the records at 00:00 and 03:00.
  dir.Write("x.log", "#header\n" + logtest::MakeLog(Hours(At(2024, 5, 2), 4)).bytes + "trailing junk\n");
  dir.Write("y.log.gz", logtest::Gzip(logtest::MakeLog(Hours(At(2024, 5, 1), 2)).bytes));
  uint32_t first = 0, last = 0;
  // The wildcard takes in both files, and the result spans them: the earliest time comes from the
  // gzip file, the latest from x.log.
  EXPECT_TRUE(GetLogPathStartAndEndTimes(profile, dir / "*.log*", &first, &last));
  EXPECT_EQ(first, At(2024, 5, 1));
  EXPECT_EQ(last, At(2024, 5, 2, 3));
  dir.Write("z.log", "no records\n");
  EXPECT_FALSE(GetLogPathStartAndEndTimes(profile, dir / "z.log", &first, &last));
}

TEST(ResolveReportLogPath, RemoteLogsMustBeDownloadedFirst) {
  std::string local, name;
  std::string url = "ftp://ftp.example.com/" + std::string(100, 'p') + "/access.log";
  // Without a downloaded copy a remote log has no local path, so the call fails.
  EXPECT_EQ(ResolveReportLogPath(url, "", &local, &name), kLogSetFailed);
  EXPECT_EQ(ResolveReportLogPath(url, "/data/TEMP1.TMP", &local, &name), kLogSetOk);
  EXPECT_EQ(local, "/data/TEMP1.TMP");
  // The display name is cut to 80 characters: 22 up to the slash behind the host, then 58 of the
  // 100 letters.
  EXPECT_EQ(name, url.substr(0, 80));
  // Emptied because the call before filled it; a local log must leave it empty.
  name.clear();
  EXPECT_EQ(ResolveReportLogPath("file:///srv/a.log", "", &local, &name), kLogSetOk);
  EXPECT_EQ(local, "/srv/a.log");
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace log_set_test
