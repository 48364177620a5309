// Profile operations with the module linked in and registered with the engine: the profile
// sheet's seam on copy and on a new profile, the real-time step's refusals, the information
// panel.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>

#include "hitcore/filter.h"
#include "module_host.h"
#include "profile_list.h"
#include "profile_ops.h"
#include "qvwin/env.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvfault.h"
#include "qvwin/testapi.h"
#include "report_error.h"
#include "module_resource_ids.h"
#include "site_test_support.h"
#include "small_disk_support.h"

namespace profile_ops_test {
namespace {

using namespace site;

// The sheet seam is a plain function pointer and cannot carry state, so the answer and the call
// count live at namespace scope. SetUp puts both back before each test.
int g_sheetAnswer = 1;
int g_sheetCalls = 0;
// Replaces the real sheet. The log path is written even when the answer is 0, so a test can tell
// whether a cancelled sheet's changes get through to the caller's record.
int Sheet(HWND, bool, CorvexEntry* profile, int, CorvexEntry**, int, CorvexEntry*) {
  ++g_sheetCalls;
  std::strcpy(profile->LogFilePath, "/edited/access.log");
  return g_sheetAnswer;
}

class ProfileOpsTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  // Registration comes before any profile call, because List and the operations under test work
  // through the registered engine. The stub goes into the seam afterwards, answering 1 (accepted)
  // until a test says otherwise.
  void SetUp() override {
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    Seams().runProfileSheet = &Sheet;
    g_sheetCalls = 0;
    g_sheetAnswer = 1;
  }
  // Members are destroyed after TearDown, so the slot is given back while the module and its
  // folder still exist.
  void TearDown() override { CVX_DeRegister(slot_); }

  // Builds a zeroed record, has the engine store it, puts it on the module's list and fills a
  // summary from it. The record is not freed here: the summary reaches it through ModuleProfile
  // and the tests go on using it.
  ProfileSummary* List(const char* description) {
    auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(p->Description, sizeof p->Description, "%s", description);
    EXPECT_EQ(CVX_CreateCorvexEntry(p), 0);
    EXPECT_EQ(AddProfileToList(p), 1);
    summaries_.emplace_back();
    FillProfileSummary(p, &summaries_.back());
    return &summaries_.back();
  }
  // Counts the stored profiles by their ".wlp" extension; the comparison adds 1 for a match and 0
  // for anything else in the folder.
  int ProfileFileCount() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder_.Path("qvm_site/datfiles")))
      n += e.path().extension() == ".wlp";
    return n;
  }

  // Declared ahead of module_, so the folder exists before the module is linked in and is removed
  // only after the module is gone.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  WORD slot_ = kNoSlot;
  // A list, not a vector: tests hold pointers to earlier summaries, and emplace_back on a list
  // never moves the elements already there.
  std::list<ProfileSummary> summaries_;
};

TEST_F(ProfileOpsTest, CancelledCopyLeavesNoFile) {
  ProfileSummary* source = List("Main Site");
  g_sheetAnswer = 0;
  // Starts as a junk non-null pointer, never dereferenced, so the null seen after the cancel must
  // have been written by LogCopyProfile.
  ProfileSummary* out = reinterpret_cast<ProfileSummary*>(1);
  EXPECT_EQ(LogCopyProfile(nullptr, source, &out), PslResult::kCancelled);
  EXPECT_EQ(out, nullptr);
  // The one file left is the source's own, stored by List.
  EXPECT_EQ(ProfileFileCount(), 1);
  g_sheetAnswer = 1;
  ASSERT_EQ(LogCopyProfile(nullptr, source, &out), PslResult::kDone);
  // The stub touches only the log path, so the "Copy of " prefix comes from the copy operation,
  // while LogLocation shows that the sheet's edit reached the new summary.
  EXPECT_STREQ(out->Description, "Copy of Main Site");
  EXPECT_STREQ(out->LogLocation, "/edited/access.log");
  EXPECT_EQ(ProfileFileCount(), 2);
  EXPECT_EQ(ProfileArray().size(), 2u);
}

TEST_F(ProfileOpsTest, NewProfileIsKeptOnlyWhenTheSheetAccepts) {
  ProfileSummary* out = nullptr;
  g_sheetAnswer = 0;
  // A null profile argument asks for a new profile instead of an edit.
  EXPECT_EQ(LogEditProfile(nullptr, nullptr, &out), PslResult::kCancelled);
  EXPECT_EQ(ProfileFileCount(), 0);
  g_sheetAnswer = 1;
  ASSERT_EQ(LogEditProfile(nullptr, nullptr, &out), PslResult::kDone);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->LogLocation, "/edited/access.log");
  EXPECT_EQ(ProfileFileCount(), 1);
  // Reads the profile back by its file name into a separate record, which shows what was stored
  // and which the test has to free itself.
  CorvexEntry* stored = CVX_GetSet(out->ProfileFile);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->LogFilePath, "/edited/access.log");
  EXPECT_NE(stored->Filters, nullptr);  // the default filter of a new profile
  FreeProfileRecord(stored);
}

TEST_F(ProfileOpsTest, EditedProfileIsWrittenAndCancelledEditChangesNothing) {
  ProfileSummary* summary = List("Main Site");
  // This is the module's live record, so checks on it concern memory, while the later CVX_GetSet
  // checks concern the file.
  auto* record = static_cast<CorvexEntry*>(summary->ModuleProfile);
  ProfileSummary* out = nullptr;
  g_sheetAnswer = 0;
  EXPECT_EQ(LogEditProfile(nullptr, summary, &out), PslResult::kCancelled);
  // The stub had already written its path when it answered 0, so an empty field means that the
  // edit did not stay in the live record.
  EXPECT_STREQ(record->LogFilePath, "");
  g_sheetAnswer = 1;
  ASSERT_EQ(LogEditProfile(nullptr, summary, &out), PslResult::kDone);
  // An edit hands back the summary it was given, refreshed, and makes no second one.
  EXPECT_EQ(out, summary);
  EXPECT_STREQ(record->LogFilePath, "/edited/access.log");
  CorvexEntry* stored = CVX_GetSet(summary->ProfileFile);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->LogFilePath, "/edited/access.log");
  FreeProfileRecord(stored);
}

// The profile's owner goes to the host in the summary, at its full width and refreshed with an
// edit; the host lists it without the module's record.
TEST_F(ProfileOpsTest, TheOwnerReachesTheHostInTheSummary) {
  ProfileSummary* summary = List("Owned Site");
  auto* record = static_cast<CorvexEntry*>(summary->ModuleProfile);
  EXPECT_STREQ(summary->LogOwner, "") << "no owner: anyone";
  // For a field of N bytes this gives 1 + (N - 2) = N - 1 characters, the longest text that still
  // leaves room for the terminating null. The leading "u" marks a user, as "g" marks a group.
  const std::string longest = "u" + std::string(sizeof record->LogOwner - 2, 'x');
  std::snprintf(record->LogOwner, sizeof record->LogOwner, "%s", longest.c_str());
  ProfileSummary* out = nullptr;
  // The owner was changed in the record alone; the accepted edit is what carries it into the
  // summary.
  ASSERT_EQ(LogEditProfile(nullptr, summary, &out), PslResult::kDone);
  EXPECT_EQ(std::string(summary->LogOwner), longest);

  std::snprintf(record->LogOwner, sizeof record->LogOwner, "gstaff");
  ASSERT_EQ(LogEditProfile(nullptr, summary, &out), PslResult::kDone);
  ProfileSummary handed = *summary;
  // Without the module's record, the snapshot can take the owner only from the summary.
  handed.ModuleProfile = nullptr;
  ProfileSummary other = handed;
  other.ModuleId = 2;  // another module's profiles list no owner
  {
    // The guard ends with its block, so the lock is no longer held when SnapshotProfiles runs.
    qvp::MutexLock g(&host::Profiles().lock);
    host::Profiles().entries = {&handed, &other};
  }
  std::vector<host::ProfileSnapshotEntry> listed = host::SnapshotProfiles();
  {
    qvp::MutexLock g(&host::Profiles().lock);
    // The entries point at locals of this test and must be gone from the shared list before those
    // go out of scope.
    host::Profiles().entries.clear();
  }
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].logOwner, "gstaff");
  EXPECT_EQ(listed[1].logOwner, "");
}

TEST_F(ProfileOpsTest, RealtimeStepSwitchesOffWhatCannotWork) {
  struct Case {
    WORD sourceKind;
    WORD spindrel;
    int32_t realtime;
    const char* warning;  // start of the box text, or null
    int32_t realtimeAfter;
    WORD spindrelAfter;
  };
  // A compressed log loses only real time: the ZIP row starts with both flags at 1 and ends with 0
  // and 1. An ODBC source loses both, ending with 0 and 0. The plain row has nothing to switch off
  // and shows no box.
  const Case cases[] = {
      {LOGSOURCE_GZIP, 0, 1, "The profile \"Main Site\" reads compressed log files", 0, 0},
      {LOGSOURCE_ZIP, 1, 1, "The profile \"Main Site\" reads compressed log files", 0, 1},
      {LOGSOURCE_ODBC, 1, 1, "The profile \"Main Site\" reads its log from an ODBC table", 0, 0},
      {LOGSOURCE_PLAIN, 0, 0, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the count covers that case's boxes alone.
    qvp::MessageBoxRecorder boxes;
    ProfileSummary* summary = List("Main Site");
    auto* p = static_cast<CorvexEntry*>(summary->ModuleProfile);
    p->LogSourceKind = c.sourceKind;
    p->SpindrelFlag = c.spindrel;
    p->RealtimeAnalysis = c.realtime;
    int result = LogUpdateRealtime(nullptr, summary);
    if (c.warning) {
      ASSERT_EQ(boxes.count(), 1u);
      // rfind with position 0 can match only at the start, which makes this a "starts with" check
      // that leaves the rest of the text open.
      EXPECT_EQ(boxes.last().text.rfind(c.warning, 0), 0u) << boxes.last().text;
      EXPECT_EQ(boxes.last().caption, "Zovevevuv");
    } else {
      EXPECT_EQ(boxes.count(), 0u);
    }
    EXPECT_EQ(p->RealtimeAnalysis, c.realtimeAfter);
    EXPECT_EQ(p->SpindrelFlag, c.spindrelAfter);
    CorvexEntry* stored = CVX_GetSet(summary->ProfileFile);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->RealtimeAnalysis, c.realtimeAfter);
    FreeProfileRecord(stored);
    // The result is checked only where both flags end at 0; the ZIP row keeps its database flag
    // and leaves the result open.
    if (!c.realtimeAfter && !c.spindrelAfter) {
      EXPECT_EQ(result, PslResult::kNotApplicable);
    }
  }
}

// Switching real time off is stored with the profile; a profile the disk refuses says so after
// the warning, or the warning would come back at every start with no hint why.
TEST_F(ProfileOpsTest, RealtimeSwitchOffThatCannotBeStoredIsSaid) {
  qvp::MessageBoxRecorder boxes;
  ProfileSummary* summary = List("Main Site");
  auto* p = static_cast<CorvexEntry*>(summary->ModuleProfile);
  p->LogSourceKind = LOGSOURCE_GZIP;
  p->RealtimeAnalysis = 1;
  // Set only after List has stored the profile, since from here on each write reports a full disk
  // while the other fault points pass.
  env_.SetFaultHook([](qvp::FaultPoint at, std::string_view) { return at == qvp::FaultPoint::Write ? ENOSPC : 0; });
  const int result = LogUpdateRealtime(nullptr, summary);
  env_.SetFaultHook({});
  EXPECT_EQ(result, PslResult::kNotApplicable);
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes.boxes()[0].text.rfind("The profile \"Main Site\" reads compressed log files", 0), 0u);
  EXPECT_EQ(boxes.last().text, "Trying to update entry.");
}

// One request on each of three days.
std::string ThreeDaysOfLog() {
  std::string log;
  for (int day = 1; day <= 3; ++day) {
    char line[200];
    std::snprintf(line, sizeof line, "10.0.0.1 - - [%02d/Mar/2024:10:00:00 +0000] \"GET /p.html HTTP/1.0\" 200 10\r\n", day);
    log += line;
  }
  return log;
}

std::vector<ProfileSummary*> g_progressProfiles;
int g_progressAnswer = 1;
// Keeps the profile pointer of each call, so the test can check which object the module hands to
// the host.
int RealtimeProgress(ProfileSummary* profile, const char*, int32_t, int, int32_t) {
  g_progressProfiles.push_back(profile);
  return g_progressAnswer;
}

TEST_F(ProfileOpsTest, RealtimeStepRunsTheEnginesUpdateWithTheHostsCallback) {
  folder_.Write("logs/access.log", ThreeDaysOfLog());
  ProfileSummary* summary = List("Live Site");
  auto* p = static_cast<CorvexEntry*>(summary->ModuleProfile);
  std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", folder_.Path("logs/access.log").c_str());
  p->SpindrelFlag = 1;
  p->RealtimeAnalysis = 1;
  // The fields were changed in memory only; this stores them before the steps begin.
  ASSERT_EQ(CVX_UpdateCorvexEntry(p), 0);
  KeepCallback(HCB_RealtimeProgress, reinterpret_cast<HostCallback>(&RealtimeProgress));
  g_progressProfiles.clear();
  int result = PslResult::kDone;
  // Counts the calls, including the last one that finds nothing to do. The limit allows 49 calls;
  // an update that never finishes then leaves kDone behind and fails the check below.
  int steps = 0;
  while (result == PslResult::kDone && ++steps < 50) result = LogUpdateRealtime(nullptr, summary);
  EXPECT_EQ(result, PslResult::kNotApplicable);  // up to date
  EXPECT_GT(steps, 1);
  ASSERT_FALSE(g_progressProfiles.empty());
  // The callback must receive the host's own summary pointer, not a copy.
  for (ProfileSummary* seen : g_progressProfiles) EXPECT_EQ(seen, summary);
  Module().callbacks[HCB_RealtimeProgress] = nullptr;
}

// A real-time step whose day cannot be stored (its repository on a full disk) fails: the
// engine's message and a "Failed" line naming the profile go to the scheduler log, never to a
// box, and once only while the same failure repeats step after step.
TEST_F(ProfileOpsTest, RealtimeStepThatCannotStoreItsDayFailsAndSaysSoOnce) {
  folder_.Write("logs/access.log", ThreeDaysOfLog());
  const std::string repository = folder_.Path("repository");
  std::filesystem::create_directories(repository);
  // The engine's messages reach the module's error display, as in the program.
  CVX_DeRegister(slot_);
  // The new slot replaces the old one in slot_, so TearDown gives back this registration and not
  // the one already ended.
  slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr,
                       &DisplayReportError);
  ASSERT_NE(slot_, kNoSlot);
  QVTEST_ON_SMALL_DISK(repository, 1 << 20, [&] {
    ProfileSummary* summary = List("Live Site");
    auto* p = static_cast<CorvexEntry*>(summary->ModuleProfile);
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", folder_.Path("logs/access.log").c_str());
    std::snprintf(p->SpindrelRepository, sizeof p->SpindrelRepository, "%s", repository.c_str());
    p->SpindrelFlag = 1;
    p->RealtimeAnalysis = 1;
    // Stored before the disk is filled, so the failure that follows belongs to the real-time step.
    ASSERT_EQ(CVX_UpdateCorvexEntry(p), 0);
    (void)qvtest::FillDisk(repository, 0);
    qvp::MessageBoxRecorder boxes;
    EXPECT_EQ(LogUpdateRealtime(nullptr, summary), PslResult::kFailed);
    const std::string logged = folder_.Read("SCHEDLOG.TXT");
    const std::string reason = "The trend database " + repository + " could not be written: " +
                               qvp::SystemErrorText(ERROR_DISK_FULL);
    EXPECT_NE(logged.find("Are you out of disk space?"), std::string::npos) << logged;
    const size_t failed = logged.find("Failed");
    ASSERT_NE(failed, std::string::npos) << logged;
    // The search starts at "Failed", so the profile's name and the reason must come after that
    // word, not just somewhere in the log.
    EXPECT_NE(logged.find("Live Site: " + reason, failed), std::string::npos) << logged;
    EXPECT_EQ(LogUpdateRealtime(nullptr, summary), PslResult::kFailed);
    // The second step fails as well, yet the log is unchanged to the byte.
    EXPECT_EQ(folder_.Read("SCHEDLOG.TXT"), logged);
    EXPECT_EQ(boxes.count(), 0u);
  });
}

TEST_F(ProfileOpsTest, InformationPanelShowsTheSelectedProfile) {
  // Created visible because IsWindowVisible also looks at the parents: under a hidden area the
  // panel would count as hidden.
  HWND area = CreateWindowExA(0, "STATIC", "", WS_VISIBLE, 0, 0, 600, 80, nullptr, nullptr, nullptr, nullptr);
  ProfileSummary* summary = List("Main Site");
  summary->LogSize = 2048;
  summary->FirstLogTime = 1709287200;  // 2024-03-01 10:00:00
  // Zero stands for no known time and is shown as "N/A".
  summary->LastLogTime = 0;
  ASSERT_EQ(LogUpdateMainPanelData(area, summary, nullptr, kPanelDataShow), PslResult::kDone);
  HWND panel = InfoPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(GetParent(panel), area);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_EQ(qvtest::GetText(panel, site::InfoId::kLogSize), "2048 K");
  EXPECT_EQ(qvtest::GetText(panel, site::InfoId::kFirstTime), "03/01/24 10:00:00");
  EXPECT_EQ(qvtest::GetText(panel, site::InfoId::kLastTime), "N/A");
  // The same profile again changes nothing; another module's profile leaves the texts.
  ProfileSummary other = *summary;
  // With a foreign module id the size of 1 must not appear; the panel keeps "2048 K" and is only
  // hidden.
  other.ModuleId = 3;
  other.LogSize = 1;
  ASSERT_EQ(LogUpdateMainPanelData(area, &other, summary, kPanelDataHide), PslResult::kDone);
  EXPECT_EQ(qvtest::GetText(panel, site::InfoId::kLogSize), "2048 K");
  EXPECT_FALSE(IsWindowVisible(panel));
  // Goes before the area, since destroying a parent window takes its child windows with it.
  DestroyInfoPanel();
  DestroyWindow(area);
}

}  // namespace
}  // namespace profile_ops_test
