// The profile list's engine side: the profile files of the set folder one by one, and a
// profile's log statistics from the first and last records of its logs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine_test_support.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "logset_test_support.h"

namespace profile_statistics_test {
namespace {

class ProfileStatisticsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(Register(), 0xFFFF);
  }
  // Writes a profile reading `log`; its file name.
  std::string Store(const char* description, const std::string& log) {
    // Zeroed, so the engine sees empty strings and no filters beyond what is set here. The call
    // fills in Name and Extension, which make up the returned file name, and any filter chain it
    // leaves on this stack record has to be freed by hand.
    CorvexEntry p{};
    std::snprintf(p.Description, sizeof p.Description, "%s", description);
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", log.c_str());
    EXPECT_EQ(CVX_CreateCorvexEntry(&p), 0);
    FreeFiltersForProfile(&p);
    return std::string(p.Name) + "." + p.Extension;
  }
  static void Free(CorvexEntry* p) {
    FreeFiltersForProfile(p);
    std::free(p);
  }
  // Two Common Log Format records in UTC, 145 bytes in all and in time order, so the first and
  // last records also hold the earliest and latest times.
  static std::string Log() {
    return "10.0.0.1 - - [10/Oct/2026:13:55:36 +0000] \"GET /a.htm HTTP/1.0\" 200 2326\r\n"
           "10.0.0.3 - - [12/Oct/2026:08:30:05 +0000] \"GET /c.htm HTTP/1.0\" 404 0\r\n";
  }
};

// Shared by the tests because the callback gets only the description and no context pointer; a
// test that checks it clears it first.
std::vector<std::string> g_seen;
void Seen(LPCSTR description) { g_seen.emplace_back(description); }

// LogGetNextProfile keeps its place between calls: null ends a pass, and the next call begins a
// new one. The second pass must therefore give the same two profiles and report both descriptions
// again.
TEST_F(ProfileStatisticsTest, ListsEveryReadableProfileAndStartsAgainAfterTheEnd) {
  std::string a = Store("Alpha", "/a.log");
  std::string b = Store("Beta", "/b.log");
  // A folder under a profile's name: the walk has to step over it, neither ending there nor
  // handing it out.
  std::filesystem::create_directories(dir_ / "qvm_site/datfiles/00000003.wlp");  // cannot be read
  CorvexEntry known{};
  std::snprintf(known.Name, sizeof known.Name, "%s", b.substr(0, b.find('.')).c_str());
  // The stored file's extension is wlp in lower case, so Beta has to match this entry whatever the
  // case of the extension.
  std::strcpy(known.Extension, "WLP");
  // Pointing at the entry itself gives a value to recognise: Beta must come back with it, and
  // Alpha, which is not in the list, with null.
  known.ListValue = &known;
  CorvexEntry* knownList[] = {&known};
  for (int pass = 0; pass < 2; ++pass) {
    g_seen.clear();
    std::vector<std::string> names;
    while (CorvexEntry* p = LogGetNextProfile(knownList, 1, &Seen)) {
      names.push_back(std::string(p->Name) + "." + p->Extension);
      EXPECT_EQ(p->ListValue, names.back() == b ? &known : nullptr);
      EXPECT_EQ(p->LogAvailable, 0);
      Free(p);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{a, b}));
    std::sort(g_seen.begin(), g_seen.end());
    EXPECT_EQ(g_seen, (std::vector<std::string>{"Alpha", "Beta"}));
  }
}

TEST_F(ProfileStatisticsTest, PlainLogGivesItsSizeAndTimeSpan) {
  std::string log = dir_.Write("logs/access.log", Log());
  CorvexEntry* p = CVX_GetSet(Store("Site", log).c_str());
  ASSERT_NE(p, nullptr);
  g_seen.clear();
  EXPECT_EQ(LogFastRefresh(p, nullptr, 0, &Seen), 1);
  EXPECT_EQ(g_seen, std::vector<std::string>{"Site"});
  EXPECT_EQ(p->LogAvailable, 1);
  // 145 bytes count as 1 KB, so a part of a kilobyte is not rounded down to 0.
  EXPECT_EQ(p->LogSizeKB, 1u);
  // 10 Oct 2026 13:55:36 UTC; the last time is 153269 seconds later, 1 day 18:34:29, which is 12
  // Oct 08:30:05.
  EXPECT_EQ(p->FirstRecordTime, 1791640536u);
  EXPECT_EQ(p->LastRecordTime, 1791793805u);
  EXPECT_TRUE(p->LogSourceKind & LOGSOURCE_PLAIN);
  Free(p);
}

// LogFastRefresh returns 1 in all three cases, so a caller has to look at LogAvailable to learn
// whether there are statistics, and at LogSourceKind for the kind of log.
TEST_F(ProfileStatisticsTest, MissingAndCompressedLogsAreNotAvailable) {
  CorvexEntry* missing = CVX_GetSet(Store("Missing", dir_ / "logs/none.log").c_str());
  ASSERT_NE(missing, nullptr);
  missing->FirstRecordTime = 5;
  EXPECT_EQ(LogFastRefresh(missing, nullptr, 0, nullptr), 1);
  EXPECT_EQ(missing->LogAvailable, 0);
  EXPECT_EQ(missing->FirstRecordTime, 5u);  // left as it was
  Free(missing);

  std::string gz = dir_ / "logs/access.log.gz";
  std::filesystem::create_directories(dir_ / "logs");
  gzFile out = gzopen(gz.c_str(), "wb");
  std::string text = Log();
  gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
  gzclose(out);
  CorvexEntry* packed = CVX_GetSet(Store("Packed", gz).c_str());
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(LogFastRefresh(packed, nullptr, 0, nullptr), 1);
  EXPECT_EQ(packed->LogAvailable, 0);
  EXPECT_TRUE(packed->LogSourceKind & LOGSOURCE_GZIP);
  EXPECT_EQ(packed->FirstRecordTime, 0u);
  Free(packed);

  CorvexEntry* remote = CVX_GetSet(Store("Remote", "http://logs.example.com/access.log").c_str());
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(LogFastRefresh(remote, nullptr, 0, nullptr), 1);
  EXPECT_EQ(remote->LogAvailable, 0);
  EXPECT_TRUE(remote->LogSourceKind & LOGSOURCE_HTTP);
  Free(remote);
}

// Logs copied, unpacked or checked out share one modification time: the span comes from the
// records of every file of the set, never from one file picked by its time.
TEST_F(ProfileStatisticsTest, RotationSetWithOneFileTimeSpansEveryFile) {
  using logtest::At;
  using logtest::LogLine;
  // nginx's rotation: access.log the newest, access.log.1 older, access.log.2.gz the oldest.
  const std::string current = LogLine(At(2026, 10, 3, 8)) + LogLine(At(2026, 10, 3, 20));
  const std::string older = LogLine(At(2026, 10, 2, 1)) + LogLine(At(2026, 10, 2, 23));
  const std::string oldest = LogLine(At(2026, 10, 1, 5)) + LogLine(At(2026, 10, 1, 6));
  const std::string a = dir_.Write("logs/access.log", current);
  const std::string b = dir_.Write("logs/access.log.1", older);
  const std::string c = dir_.Write("logs/access.log.2.gz", logtest::Gzip(oldest));
  // Just rotated: the current file is still empty.
  const std::string d = dir_.Write("logs/rotated/access.log", "");
  const std::string e = dir_.Write("logs/rotated/access.log.1", older);
  for (const std::string& f : {a, b, c, d, e}) logtest::SetMTime(f, 1790000000);

  // In a log path, | separates files and * is a wildcard. The first two rows name the same pair in
  // both orders and expect one span, 2 Oct 01:00 to 3 Oct 20:00. In the third the empty access.log
  // adds no record, so the span is that of access.log.1, 2 Oct 01:00 to 23:00.
  const struct {
    std::string path;
    uint32_t first, last;
  } plain[] = {
      {(dir_ / "logs/access.log") + "|access.log.1", At(2026, 10, 2, 1), At(2026, 10, 3, 20)},
      {dir_ / "logs/access.log.1|access.log", At(2026, 10, 2, 1), At(2026, 10, 3, 20)},
      {dir_ / "logs/rotated/access.log*", At(2026, 10, 2, 1), At(2026, 10, 2, 23)},
  };
  for (const auto& t : plain) {
    SCOPED_TRACE(t.path);
    CorvexEntry* p = CVX_GetSet(Store("Rotation", t.path).c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LogFastRefresh(p, nullptr, 0, nullptr), 1);
    EXPECT_EQ(p->LogAvailable, 1);
    EXPECT_EQ(p->FirstRecordTime, t.first);
    EXPECT_EQ(p->LastRecordTime, t.last);
    Free(p);
  }

  // A gzip member anywhere in the set: the quick statistics do not unpack it, and say so; the
  // engine's call reads every member.
  CorvexEntry* p = CVX_GetSet(Store("Packed rotation", dir_ / "logs/access.log*").c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LogFastRefresh(p, nullptr, 0, nullptr), 1);
  EXPECT_EQ(p->LogAvailable, 0);
  EXPECT_TRUE(p->LogSourceKind & LOGSOURCE_GZIP);
  DWORD first = 0, last = 0;
  EXPECT_EQ(GetLogFileStartAndEndTimes(p, p->LogFilePath, &first, &last), 1);
  // This start is found only in access.log.2.gz and the end only in the plain access.log, so the
  // call must read both.
  EXPECT_EQ(first, At(2026, 10, 1, 5));
  EXPECT_EQ(last, At(2026, 10, 3, 20));
  Free(p);
}

}  // namespace
}  // namespace profile_statistics_test
