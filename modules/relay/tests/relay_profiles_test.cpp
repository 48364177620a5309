// The proxy module's profile array and the summaries it hands the host, and what it offers the
// host at binding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qvwin.h"
#include "relay_module.h"

namespace relay_profiles_test {
namespace {

using namespace proxy;

// The array size is deduced from the field, so a longer text is cut and still terminated. A plain
// pointer does not compile here, which prevents a wrong size.
template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

TEST(RelayProfiles, SortIsAscendingInCaseSensitiveOrder) {
  std::vector<ProxyProfile> records(4);
  // "Alpha" and "alpha" differ in case alone. A sort that ignored case could leave them in either
  // order, and the strict comparison below needs one fixed order.
  const char* names[] = {"beta", "Alpha", "alpha", "Zulu"};
  std::vector<ProxyProfile*> array;
  for (size_t i = 0; i < records.size(); ++i) {
    Put(records[i].Description, names[i]);
    // The array points into the vector, which got its full size at the start. Growing it later
    // would move the records and leave these pointers dangling.
    array.push_back(&records[i]);
  }
  SortModuleProfiles(array.data(), static_cast<int>(array.size()));
  std::vector<std::string> sorted;
  for (ProxyProfile* p : array) sorted.push_back(p->Description);
  // Neighbours are compared with lstrcmpA, so the test follows the platform's own order and not a
  // list written here. Strictly less than zero also means that no name may appear twice.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(lstrcmpA(sorted[i - 1].c_str(), sorted[i].c_str()), 0);
}

TEST(RelayProfiles, SummaryDatesComeFromTheLogElseTheDatabase) {
  // One log time is enough to rule out the database: in the second row 100 and 0 are kept as they
  // are, though the flag is 0 and the database has 50 to 300. The database span is used when both
  // log times are 0, and then only if it has both ends, so 50 and 0 give 0 and 0.
  struct Case {
    const char* name;
    uint8_t logAvailable;
    uint32_t first, last, dbFirst, dbLast;
    uint32_t wantFirst, wantLast;
  } cases[] = {
      {"log times", 1, 100, 200, 50, 300, 100, 200},
      {"log times without the flag", 0, 100, 0, 50, 300, 100, 0},
      {"database dates when the log is unknown", 0, 0, 0, 50, 300, 50, 300},
      {"half a database span is none", 0, 0, 0, 50, 0, 0, 0},
  };
  ProxyProfile base{};
  Put(base.Name, "0000002A");
  Put(base.Extension, "prx");
  Put(base.LogFilePath, "/var/log/squid/access.log");
  Put(base.LogOwner, "gproxyadmins");
  base.LogSizeKB = 12;
  for (const Case& c : cases) {
    ProxyProfile p = base;
    p.LogAvailable = c.logAvailable;
    p.FirstRecordTime = c.first;
    p.LastRecordTime = c.last;
    p.SpindrelFirstDate = c.dbFirst;
    p.SpindrelLastDate = c.dbLast;
    p.Spindrel = 1;
    p.RealtimeAnalysis = 0;
    ProfileSummary s{};
    FillProfileSummary(&p, &s);
    EXPECT_EQ(s.FirstLogTime, c.wantFirst) << c.name;
    EXPECT_EQ(s.LastLogTime, c.wantLast) << c.name;
    EXPECT_EQ(s.Kind, 1);
    EXPECT_EQ(s.ModuleId, 3);
    // The file name is put together from Name, a dot and Extension.
    EXPECT_STREQ(s.ProfileFile, "0000002A.prx");
    EXPECT_STREQ(s.LogLocation, "/var/log/squid/access.log");
    EXPECT_STREQ(s.LogOwner, "gproxyadmins");
    EXPECT_EQ(s.LogSize, 12u);
    EXPECT_EQ(s.RealtimeShown, 0) << "a trend database without real-time analysis shows no real-time icon";
    // The summary points back at the very record it was filled from, so that record has to outlive
    // the summary.
    EXPECT_EQ(s.ModuleProfile, &p);
  }
}

TEST(RelayProfiles, KeepsTheHostCallbacksOfTheProxyModule) {
  // The plus sign turns the lambda into a plain function pointer, which the cast needs. The test
  // compares the pointer and does not call it.
  auto a = reinterpret_cast<HostCallback>(+[] {});
  EXPECT_EQ(KeepCallback(10, a), 0) << "kept, yet answered 0";
  EXPECT_EQ(Module().callbacks[10], a);
  // The answer does not tell whether a callback was kept: 10 is stored and answers 0, while 11 and
  // 13 answer 0 and leave their slots null.
  EXPECT_EQ(KeepCallback(11, a), 0);
  EXPECT_EQ(Module().callbacks[11], nullptr);
  EXPECT_EQ(KeepCallback(13, a), 0);
  EXPECT_EQ(Module().callbacks[13], nullptr);
  EXPECT_EQ(KeepCallback(12, a), 1);
  // The module state is shared by the whole process, so the slots are cleared to keep this pointer
  // from later tests.
  Module().callbacks[10] = Module().callbacks[12] = nullptr;
}

}  // namespace
}  // namespace relay_profiles_test
