/*
 * Drives report sessions from creation to close and checks what the engine answers at each stage.
 * The fixture writes logs into a test folder, stores a profile that reads them, creates a session
 * with CVX_Cre8Report and steps it with CVX_PeekReport until the answer is 0xFFFF; the error word
 * then tells a normal end or a cancel (0) from a failure. Two hook objects replace the engine's
 * analysis and detail report for as long as they live. The session handle sits in the fixture and
 * must be nulled after a close, or teardown would close it again. The last tests call the percent
 * and folder helpers without a session.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/session.h"
#include "log_handle.h"
#include "logset_test_support.h"
#include "progress_plumbing.h"
#include "report_session.h"

namespace session_test {
namespace {

using enginetest::EngineTest;
using logtest::At;

// One common-log line at `time` for `url`.
std::string Line(uint32_t time, const std::string& url) {
  // The template line must contain "/page": its five characters make way for `url`, and without
  // them find gives npos, on which replace throws out_of_range.
  std::string line = logtest::LogLine(time);
  return line.replace(line.find("/page"), 5, url);
}

// An analysis that remembers the URLs it was given and answers as told.
struct RecordingAnalysis {
  // Static because the hooks are plain functions that get no pointer to this object. Two instances
  // alive at once would share this state, so each constructor resets it.
  static inline std::vector<std::string> urls;
  static inline int answer = 1;
  static inline bool pollCancels = false;

  static int Setup(WORD, ReportSession*, int) { return 1; }
  static int Analyze(ReportSession*, HitRecord* record) {
    urls.emplace_back(record->urlText);
    // The poll's own result is dropped here; a cancel reaches the session through what the
    // dispatcher remembers, while `answer` alone says whether the analysis worked.
    if (pollCancels) DispatchIdleCallback(1, nullptr, nullptr, 0, 0, 0);
    return answer;
  }

  ReportAnalysisHooks hooks{Setup, nullptr, Analyze, nullptr, nullptr};
  // Read by the member initialiser, so before the constructor body installs the new hooks; read
  // any later, it would save this object's own hooks and the engine's would be lost.
  const ReportAnalysisHooks* previous = GetReportAnalysisHooks();
  RecordingAnalysis() {
    urls.clear();
    answer = 1;
    pollCancels = false;
    SetReportAnalysisHooks(&hooks);
  }
  // The engine's own analysis comes back for the tests that run after.
  ~RecordingAnalysis() { SetReportAnalysisHooks(previous); }
};

// A detail report whose groups exist only in memory and whose writes fail on request.
struct MemoryDetailReport {
  // Counts the detail lines accepted since the last reset; a refused write is not counted.
  static inline int lines = 0;
  static inline bool failWrites = false;

  // Success is 0 here and in Header, whereas Write answers 1 for success and 0 for failure.
  static WORD NewGroup(ReportSession* s) {
    ++s->GroupCount;
    return 0;
  }
  static WORD Header(ReportSession*) { return 0; }
  static int Write(ReportSession*, HitRecord*) {
    if (failWrites) return 0;
    ++lines;
    return 1;
  }
  static void Close(ReportSession* s, bool) { s->GroupCount = 0; }

  DetailReportHooks hooks{NewGroup, Header, nullptr, Write, Close};
  const DetailReportHooks* previous = GetDetailReportHooks();
  MemoryDetailReport() {
    lines = 0;
    failWrites = false;
    // The engine is given the address of the member, not of a temporary, so a test can still
    // exchange single functions in `hooks` after construction.
    SetDetailReportHooks(&hooks);
  }
  ~MemoryDetailReport() { SetDetailReportHooks(previous); }
};

// Owns one slot, one profile and at most one open session per test. A test that closes its session
// itself must set `session_` to null and may then create another.
class SessionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    slot_ = Register();
  }
  void TearDown() override {
    // The session goes before the profile it was created from, and both go before the base class
    // takes its own set-up down.
    if (session_) CVX_CloseReport(slot_, session_, nullptr);
    // The cancel word is a local of the test that set it, so its address must not stay registered
    // for the next test.
    CVX_SetCancelBOOL(nullptr);
    if (profile_) {
      // The filters hang off the profile and have to be released while it can still be reached;
      // the profile itself came from calloc, hence free.
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    EngineTest::TearDown();
  }

  // Stores a profile reading `logPath`; `excludeFiles` adds an exclude filter on file names.
  void MakeProfile(const std::string& logPath, const char* excludeFiles = nullptr) {
    // Zeroed memory leaves every field not set below at zero or null, including the end of the
    // filter list.
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", logPath.c_str());
    profile_->Filters = CreateNewIncludeFilter();
    std::strcpy(profile_->Filters->Name, "Everything");
    // The exclude filter is linked behind the include filter that admits everything, so only the
    // matching files are taken out.
    if (excludeFiles) {
      FilterStruct* exclude = CreateNewExcludeFilter();
      std::strcpy(exclude->Name, "No pictures");
      FilterStringToStruct(excludeFiles, &exclude->Files, TRUE);
      profile_->Filters->Next = exclude;
    }
    // A failed ASSERT leaves this helper only, not the calling test; `fileName_` would then stay
    // empty.
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    // Name is not filled in here, so it is read only after the entry has been created.
    fileName_ = std::string(profile_->Name) + ".wlp";
  }

  // Creates the session for 2024 and leaves its handle in `session_`, where teardown finds it. The
  // folder is copied into `output_` first because the engine writes the resolved path back into
  // that buffer. Test logs need dates inside 2024 to lie within the period asked for.
  WORD Create(DWORD type, WORD* error, const char* folder = "./out") {
    std::snprintf(output_, sizeof output_, "%s", folder);
    return CVX_Cre8Report(nullptr, slot_, profile_, fileName_.c_str(), "Site", output_, sizeof output_, &session_, 76, 0,
                          At(2024, 1, 1), static_cast<LONG>(At(2024, 12, 31)), type, 0, nullptr, nullptr, "Title",
                          nullptr, 0, error);
  }

  // Steps until the session ends: the step count, with every percent seen checked.
  int StepToEnd(WORD* error, int limit = 10000) {
    // The step that ends the session is counted too, so a session that fails on its first record
    // returns 1. The limit turns a session that never ends into a test failure instead of a hang.
    int steps = 0;
    while (steps < limit) {
      int refresh = 0;
      WORD r = CVX_PeekReport(slot_, session_, &refresh, error);
      EXPECT_LE(ADT_GetReportDonePercent(session_), 100u);
      ++steps;
      if (r != 0) {
        EXPECT_EQ(r, 0xFFFF);
        return steps;
      }
    }
    ADD_FAILURE() << "the session did not end";
    return steps;
  }

  // Joins the lines without a separator, so each must bring its own line end.
  std::string WriteLog(const char* name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return dir_.Write(name, text);
  }

  // Lines stand one minute apart: three of them from midnight end at 00:02, which the log-times
  // test relies on.
  std::vector<std::string> Lines(int count, uint32_t first = At(2024, 3, 1)) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(Line(first + 60u * static_cast<uint32_t>(i), "/p.html"));
    return lines;
  }

  WORD slot_ = 0;
  CorvexEntry* profile_ = nullptr;
  std::string fileName_;
  // Goes in as the requested folder and comes back as the full path.
  char output_[MAX_PATH] = {};
  // Non-null means a session is open and teardown has to close it.
  HGLOBAL session_ = nullptr;
};

TEST_F(SessionTest, CountOnlySessionReadsEveryRecordAndEndsCleanly) {
  MakeProfile(WriteLog("access.log", Lines(5)));
  // Starts at 1 so that a 0 afterwards must have been written by the engine; several tests preset
  // their result words in this way.
  WORD error = 1;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  EXPECT_EQ(error, 0);
  ASSERT_NE(session_, nullptr);
  auto* s = static_cast<ReportSession*>(GlobalLock(session_));
  // The leading "./" is resolved against `setFolder_`, both in the session and in the caller's
  // buffer.
  EXPECT_EQ(std::string(s->OutputFolder), setFolder_ + "out");
  EXPECT_EQ(std::string(output_), setFolder_ + "out");
  EXPECT_EQ(std::string(s->FirstLogName), dir_ / "access.log");
  EXPECT_EQ(std::string(s->SetParentFolder), dir_ / "qvm_site/");
  EXPECT_EQ(std::string(s->SetRootFolder), dir_.path() + "/");
  EXPECT_STREQ(s->LanguageName, "ENGLISH");
  GlobalUnlock(session_);

  WORD end = 1;
  StepToEnd(&end);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(ADT_GetReportDonePercent(session_), 100u);
  EXPECT_EQ(ADT_GetReportRecCount(session_), 5u);
  EXPECT_EQ(CVX_PeekReport(slot_, session_, nullptr, &end), 0xFFFF);  // stays ended
  EXPECT_EQ(end, 0);
  EXPECT_EQ(CVX_CloseReport(slot_, session_, &end), 0);
  session_ = nullptr;
}

// Stepping remembers the session's block between steps: once the session is closed, its
// handle is a stale one (answered as such, never the freed block), and a session opened next
// is stepped as itself.
TEST_F(SessionTest, ClosedSessionHandleIsNotSteppedAgain) {
  MakeProfile(WriteLog("access.log", Lines(5)));
  WORD error = 1;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  int refresh = 0;
  // Two steps are taken so that the session is already being remembered when it is closed.
  ASSERT_EQ(CVX_PeekReport(slot_, session_, &refresh, &error), 0);
  ASSERT_EQ(CVX_PeekReport(slot_, session_, &refresh, &error), 0);
  // Keeps the old handle value, since `session_` must be nulled to stop teardown from closing it
  // twice.
  HGLOBAL closed = session_;
  ASSERT_EQ(CVX_CloseReport(slot_, session_, &error), 0);
  session_ = nullptr;
  EXPECT_EQ(CVX_PeekReport(slot_, closed, &refresh, &error), 0xFFFF);
  EXPECT_EQ(ADT_GetReportRecCount(closed), 0u);

  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  WORD end = 1;
  StepToEnd(&end);
  EXPECT_EQ(end, 0);
  // Exactly five: the two steps taken in the closed session must not leak into the new one's
  // count.
  EXPECT_EQ(ADT_GetReportRecCount(session_), 5u);
}

TEST_F(SessionTest, EmptyLogSetFailsCreationWith8002) {
  MakeProfile(dir_.Write("empty.log", ""));
  WORD error = 0;
  // Failure is reported three ways: 0xFFFF as the answer, the reason in the error word and a
  // handle left null, so there is nothing to close.
  EXPECT_EQ(Create(kReportCountOnly, &error), 0xFFFF);
  EXPECT_EQ(error, 0x8002);
  EXPECT_EQ(session_, nullptr);
}

TEST_F(SessionTest, OutputFolderThatDoesNotFitFailsCreation) {
  MakeProfile(WriteLog("access.log", Lines(2)));
  std::snprintf(output_, sizeof output_, "./reports");
  WORD error = 1;
  // Calls the engine directly because Create passes the true buffer size. "./reports" alone needs
  // ten bytes with its terminator, so a stated size of 8 cannot hold the full path, and the buffer
  // must come back untouched.
  EXPECT_EQ(CVX_Cre8Report(nullptr, slot_, profile_, fileName_.c_str(), "Site", output_, 8, &session_, 76, 0, 0, -1,
                           kReportCountOnly, 0, nullptr, nullptr, nullptr, nullptr, 0, &error),
            0xFFFF);
  EXPECT_EQ(session_, nullptr);
  EXPECT_STREQ(output_, "./reports");
}

TEST_F(SessionTest, VanishedSecondFileEndsWith8008) {
  std::string first = WriteLog("a.log", Lines(2, At(2024, 3, 1)));
  std::string second = WriteLog("b.log", Lines(2, At(2024, 4, 1)));
  MakeProfile(first + "|" + second);
  WORD error = 0;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  // Removed after creation, which needs both files, but before any step. The two records of the
  // first file are still counted; the error comes when the reading reaches the second.
  std::filesystem::remove(second);
  WORD end = 0;
  StepToEnd(&end);
  EXPECT_EQ(end, 0x8008);
  EXPECT_EQ(ADT_GetReportRecCount(session_), 2u);
  EXPECT_EQ(CVX_PeekReport(slot_, session_, nullptr, &end), 0xFFFF);  // a failure is never forgotten
  EXPECT_EQ(end, 0x8008);
}

TEST_F(SessionTest, CancelWordStopsTheReading) {
  MakeProfile(WriteLog("access.log", Lines(10)));
  int cancel = 0;
  // The engine keeps the address and looks at the word while stepping, so changing the local is
  // enough to cancel.
  CVX_SetCancelBOOL(&cancel);
  WORD error = 0;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0);
  cancel = 1;  // "Stop Here"
  int refresh = 0;
  // The cancel takes effect before another record is read, which is why the count stays at 3. It
  // ends the session with error 0 and asks for a last refresh.
  EXPECT_EQ(CVX_PeekReport(slot_, session_, &refresh, &error), 0xFFFF);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(refresh, 1);
  // Clearing the word does not revive the session: once ended, it keeps answering 0xFFFF.
  cancel = 0;
  EXPECT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0xFFFF);
  EXPECT_EQ(ADT_GetReportRecCount(session_), 3u);
}

// Runs of steps in one call take the same steps as single calls: the refreshes fall on the same
// steps (a run ends with the step that asks for one), the same records are counted, and a run
// stops at the end and at the cancel word.
TEST_F(SessionTest, RunsOfStepsMatchSingleSteps) {
  MakeProfile(WriteLog("access.log", Lines(700)));
  struct Trace {
    std::vector<int> refreshAt;
    int steps = 0;
    DWORD records = 0;
  };
  WORD error = 0;
  Trace single;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  // The ending step is included in the trace, so both ways of stepping must agree on the total and
  // not just on the records.
  for (WORD r = 0; r == 0;) {
    int refresh = 0;
    r = CVX_PeekReport(slot_, session_, &refresh, &error);
    ++single.steps;
    if (refresh) single.refreshAt.push_back(single.steps);
  }
  EXPECT_EQ(error, 0);
  single.records = ADT_GetReportRecCount(session_);
  ASSERT_EQ(CVX_CloseReport(slot_, session_, &error), 0);

  Trace runs;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  for (WORD r = 0; r == 0;) {
    int refresh = 0;
    DWORD taken = 0;
    r = CVX_PeekReportSteps(slot_, session_, 64, &refresh, &error, &taken);
    ASSERT_GE(taken, 1u);
    ASSERT_LE(taken, 64u);
    if (r == 0 && !refresh) {
      ASSERT_EQ(taken, 64u);  // a run is cut short only by an answer or a refresh
    }
    runs.steps += static_cast<int>(taken);
    // A run ends with the step that asks for a refresh, so the running total is that step's
    // number: a refresh at step 100 would show as runs of 64 and 36.
    if (refresh) runs.refreshAt.push_back(runs.steps);
  }
  EXPECT_EQ(error, 0);
  runs.records = ADT_GetReportRecCount(session_);
  EXPECT_EQ(runs.refreshAt, single.refreshAt);
  EXPECT_EQ(runs.steps, single.steps);
  EXPECT_EQ(runs.records, 700u);
  EXPECT_EQ(single.records, 700u);
  // Without at least two refreshes the equal lists above would prove little, as two empty lists
  // are equal as well.
  ASSERT_GE(single.refreshAt.size(), 2u);
  ASSERT_EQ(CVX_CloseReport(slot_, session_, &error), 0);

  int cancel = 0;
  CVX_SetCancelBOOL(&cancel);
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  DWORD taken = 0;
  ASSERT_EQ(CVX_PeekReportSteps(slot_, session_, 5, nullptr, &error, &taken), 0);
  ASSERT_EQ(taken, 5u);
  cancel = 1;
  int refresh = 0;
  // The run of 64 stops after one step, the one that notices the cancel, and that step reads no
  // record: the count stays at the 5 of the run before.
  EXPECT_EQ(CVX_PeekReportSteps(slot_, session_, 64, &refresh, &error, &taken), 0xFFFF);
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(refresh, 1);
  EXPECT_EQ(ADT_GetReportRecCount(session_), 5u);
  CVX_SetCancelBOOL(nullptr);
}

TEST_F(SessionTest, PercentStaysWithin100WhileTheLogGrows) {
  std::vector<std::string> lines = Lines(40);
  std::string path = WriteLog("access.log", lines);
  MakeProfile(path);
  hitcore::Engine().Settings.LogFileReloadSize = 200;  // reopen every 200 bytes
  WORD error = 0;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  std::vector<std::string> more = Lines(20, At(2024, 5, 1));
  int steps = 0;
  WORD r = 0;
  while (r == 0 && steps < 1000) {
    r = CVX_PeekReport(slot_, session_, nullptr, &error);
    ASSERT_LE(ADT_GetReportDonePercent(session_), 100u);
    // A line is added after every second step and the file closed at once, so that the bytes are
    // on file before the next step. The percent is checked against a size that keeps moving.
    if (++steps % 2 == 0 && !more.empty()) {
      std::FILE* f = std::fopen(path.c_str(), "ab");
      std::fputs(more.back().c_str(), f);
      std::fclose(f);
      more.pop_back();
    }
  }
  EXPECT_EQ(r, 0xFFFF);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ADT_GetReportDonePercent(session_), 100u);
  EXPECT_GE(ADT_GetReportRecCount(session_), 40u);
}

TEST_F(SessionTest, FilteredRecordsAreNotHandedOn) {
  // Must exist before the session is created and stepped; it is destroyed when the test body ends,
  // before teardown closes the session.
  RecordingAnalysis analysis;
  MakeProfile(WriteLog("access.log", {Line(At(2024, 3, 1), "/docs/index.html"), Line(At(2024, 3, 1, 1), "/img/logo.gif"),
                                      Line(At(2024, 3, 1, 2), "/docs/about.html")}),
              "*.gif");
  WORD error = 0;
  ASSERT_EQ(Create(kReportSummary, &error), 0);
  WORD end = 1;
  StepToEnd(&end);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(RecordingAnalysis::urls, (std::vector<std::string>{"/docs/index.html", "/docs/about.html"}));
  EXPECT_EQ(ADT_GetReportRecCount(session_), 3u);  // every record read is counted
}

TEST_F(SessionTest, FailedHandOverEndsWithAnErrorUnlessTheUserCancelled) {
  struct Case {
    DWORD type;
    bool analysisFails, pollCancels, writeFails;
    WORD error;
  } cases[] = {
      {kReportSummary, true, false, false, 0x8009},  // analysis failure
      {kReportSummary, true, true, false, 0},        // the user's cancel seen by the analysis
      {kReportDetailed, false, false, true, 0x8008},  // detail line not written
  };
  MakeProfile(WriteLog("access.log", Lines(4)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 10 + c.error);
    // New hook objects for each case: their constructors reset the static switches, so the
    // switches are set only after both exist.
    RecordingAnalysis analysis;
    MemoryDetailReport detail;
    RecordingAnalysis::answer = c.analysisFails ? 0 : 1;
    RecordingAnalysis::pollCancels = c.pollCancels;
    MemoryDetailReport::failWrites = c.writeFails;
    // A continue callback that answers "stop" makes the analysis's poll a cancel.
    hitcore::Engine().Callbacks.Continue = c.pollCancels ? +[](WORD) { return 0; } : nullptr;
    WORD error = 1;
    ASSERT_EQ(Create(c.type, &error), 0);
    // A value no case expects, so an error word left unwritten cannot pass for a right one.
    WORD end = 0xBEEF;
    // Four lines are there to read, but the first one handed over already ends the session.
    EXPECT_EQ(StepToEnd(&end), 1);
    EXPECT_EQ(end, c.error);
    EXPECT_EQ(ADT_GetReportDonePercent(session_), 100u);
    EXPECT_EQ(CVX_CloseReport(slot_, session_, nullptr), 0);
    session_ = nullptr;
    // Callbacks belong to the engine and not to the session, so the stop answer would otherwise
    // carry over into the next case.
    hitcore::Engine().Callbacks.Continue = nullptr;
  }
}

TEST_F(SessionTest, ReopenOfAGrowingLog) {
  // Every 200 bytes the log is looked at again: the same file is read on through its open
  // handle; one put in its place, or gone, ends the session, since the positions found in the
  // first file mean nothing in another.
  struct Case {
    bool faultyFields, replaced, fileGone;
    WORD error;
    DWORD records;
  } cases[] = {
      {false, false, false, 0, 8},                 // the same file, read on
      {true, false, false, 0, 8},                  // the same file is not reopened, so not checked again
      {false, true, false, kLogErrorChanged, 3},   // replaced
      {true, true, false, kLogErrorChanged, 3},    // replaced with a faulty "#Fields:" head
      {false, false, true, kLogErrorChanged, 3},   // gone
  };
  std::string first = WriteLog("a.log", Lines(6, At(2024, 3, 1)));
  std::string second = WriteLog("b.log", Lines(2, At(2024, 4, 1)));
  std::string firstBytes = qvtest::ReadAll(first);
  MakeProfile(first + "|" + second);
  hitcore::Engine().Settings.LogFileReloadSize = 200;
  // Static because the hook below is a plain function pointer, and a lambda that captures cannot
  // become one.
  static bool faulty;
  const LogReaderHooks* engineReader = GetLogReaderHooks();
  // A copy of the engine's table with one entry exchanged, so that all other reading goes on as
  // usual.
  LogReaderHooks hooks = *engineReader;
  // Answers 0 only for a.log and only in the faulty cases. The second case still expects all 8
  // records, which shows that the check is not asked for a file read on through its open handle.
  hooks.recheckW3CAt = [](LogHandle* log, uint64_t) -> WORD { return faulty && log->path.ends_with("a.log") ? 0 : 1; };
  SetLogReaderHooks(&hooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.faultyFields << c.replaced << c.fileGone);
    faulty = c.faultyFields;
    // Each case starts from the first content again, since the one before may have replaced or
    // removed the file.
    dir_.Write("a.log", firstBytes);
    WORD error = 1;
    ASSERT_EQ(Create(kReportCountOnly, &error), 0);
    // Lines are 69 bytes long: the third step reads at 138, the fourth looks again at 207.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0);
    if (c.fileGone) std::filesystem::remove(first);
    if (c.replaced) {
      // Same bytes, but a different file moved over the name: the change has to be noticed by the
      // file's identity, as its size and content give nothing away.
      dir_.Write("a.log.new", firstBytes);
      std::filesystem::rename(first + ".new", first);
    }
    WORD end = 1;
    StepToEnd(&end);
    EXPECT_EQ(end, c.error);
    EXPECT_EQ(ADT_GetReportRecCount(session_), c.records);
    CVX_CloseReport(slot_, session_, nullptr);
    session_ = nullptr;
  }
  // `hooks` is a local, so the engine's own table goes back before it is gone.
  SetLogReaderHooks(engineReader);
}

// A file of the set rotated, cut short, rewritten or removed while the session reads the set
// ends it with kLogErrorChanged and the file's path, found at the periodic look or, without
// one, when the file's reading ends or the next file is opened. A log that only grows is read
// up to the size it had when the session was created.
TEST_F(SessionTest, LogChangedWhileReadEndsTheSession) {
  enum Change { kRotated, kCutShort, kRewrittenLonger, kRemoved, kNextRotated, kAppended };
  const struct {
    const char* name;
    Change change;
  } cases[] = {{"rotated", kRotated},          {"cut short", kCutShort}, {"rewritten longer", kRewrittenLonger},
               {"removed", kRemoved},          {"next file rotated", kNextRotated}, {"appended", kAppended}};
  const std::string first = dir_ / "a.log";
  const std::string second = dir_ / "b.log";
  MakeProfile(first + "|" + second);
  // With 0 there is no periodic look and the change must be found at the end of the file or at the
  // next open; with 200 the look at 207 bytes can find it first.
  for (DWORD reload : {DWORD{0}, DWORD{200}}) {
    hitcore::Engine().Settings.LogFileReloadSize = reload;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", looked at every " << reload << " bytes");
      // Removes what a rotated case left behind; remove merely answers false when there is no such
      // file.
      std::filesystem::remove(first + ".1");
      std::filesystem::remove(second + ".1");
      WriteLog("a.log", Lines(6, At(2024, 3, 1)));
      WriteLog("b.log", Lines(2, At(2024, 4, 1)));
      WORD error = 1;
      ASSERT_EQ(Create(kReportCountOnly, &error), 0);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0);
      // The path the error must name: the first file in every failing case but the one that
      // rotates the second.
      std::string changed = first;
      switch (c.change) {
        case kRotated:
          std::filesystem::rename(first, first + ".1");
          WriteLog("a.log", Lines(2, At(2024, 5, 1)));
          break;
        case kCutShort:
          // 100 bytes is less than the 207 already read by three steps of 69 bytes each.
          std::filesystem::resize_file(first, 100);
          break;
        case kRewrittenLonger:
          // Twelve lines take 828 bytes where six took 414, so judged by size alone this looks
          // like a log that has grown.
          WriteLog("a.log", Lines(12, At(2024, 6, 1)));
          break;
        case kRemoved:
          std::filesystem::remove(first);
          break;
        case kNextRotated:
          // The second file changes while the first is still being read, so its positions from the
          // creation are out of date before it is opened.
          std::filesystem::rename(second, second + ".1");
          WriteLog("b.log", Lines(2, At(2024, 5, 1)));
          changed = second;
          break;
        case kAppended: {
          // The three new lines lie beyond the size known at creation, so 6 + 2 = 8 records are
          // expected and not 11.
          std::FILE* f = std::fopen(first.c_str(), "ab");
          for (const std::string& line : Lines(3, At(2024, 3, 2))) std::fputs(line.c_str(), f);
          std::fclose(f);
          break;
        }
      }
      WORD end = 1;
      StepToEnd(&end);
      char path[MAX_PATH] = "";
      const WORD noted = CVX_GetLastLogError(path, sizeof path);
      if (c.change == kAppended) {
        EXPECT_EQ(end, 0);
        EXPECT_EQ(ADT_GetReportRecCount(session_), 8u);
      } else {
        EXPECT_EQ(end, kLogErrorChanged);
        EXPECT_EQ(noted, kLogErrorChanged);
        EXPECT_EQ(std::string(path), changed);
      }
      // One more step must repeat the same end and the same error word.
      EXPECT_EQ(CVX_PeekReport(slot_, session_, nullptr, &end), 0xFFFF);
      EXPECT_EQ(end, c.change == kAppended ? 0 : kLogErrorChanged);
      CVX_CloseReport(slot_, session_, nullptr);
      session_ = nullptr;
    }
  }
}

// A file replaced between the search of its range and the open that reads it fails the
// session's creation: the positions found were another file's.
TEST_F(SessionTest, LogReplacedBeforeItsReadingFailsCreation) {
  const std::string log = WriteLog("a.log", Lines(6, At(2024, 3, 1)));
  const std::string bytes = qvtest::ReadAll(log);
  MakeProfile(log);
  // The first creation only counts the opens of a.log: `replaceAt` is 0 and the counter is at
  // least 1 when compared, so nothing is replaced. The second creation is expected to open the
  // file equally often, which makes that count the number of its last open.
  int opens = 0;
  int replaceAt = 0;
  // Answers 0 throughout, so no open is made to fail; the hook serves only to swap the file at a
  // chosen moment.
  env_.SetFaultHook([&](qvp::FaultPoint point, std::string_view path) {
    if (point != qvp::FaultPoint::Open || !path.ends_with("/a.log")) return 0;
    if (++opens == replaceAt) {
      // The old bytes stay in front and one line is added, so the positions found earlier would
      // still look plausible in the new file.
      dir_.Write("a.log.new", bytes + Lines(1, At(2024, 3, 2)).front());
      std::filesystem::rename(log + ".new", log);
    }
    return 0;
  });
  WORD error = 1;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  CVX_CloseReport(slot_, session_, nullptr);
  session_ = nullptr;
  // At least one open for the range search and one for the reading; with a single open there would
  // be no gap to replace the file in.
  ASSERT_GE(opens, 2);
  replaceAt = opens;  // the last open is the one that reads
  opens = 0;
  EXPECT_EQ(Create(kReportCountOnly, &error), 0xFFFF);
  // The hook captures locals by reference and must be gone before they are.
  env_.SetFaultHook(nullptr);
  EXPECT_EQ(error, kLogErrorChanged);
  EXPECT_EQ(session_, nullptr);
  char path[MAX_PATH] = "";
  EXPECT_EQ(CVX_GetLastLogError(path, sizeof path), kLogErrorChanged);
  EXPECT_EQ(std::string(path), log);
}

TEST_F(SessionTest, ReopenedExtendedLogIsReadOnAsExtended) {
  std::string text = "#Version: 1.0\n#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n";
  // Minutes run from 10 to 21, always two digits. A record is 55 or 56 bytes long, so the 150-byte
  // limit below comes round about every third record.
  for (int i = 0; i < 12; ++i)
    text += "2024-03-01 10:" + std::to_string(10 + i) + ":00 10.0.0.1 GET /docs/p" + std::to_string(i) + ".html 200 512\n";
  MakeProfile(dir_.Write("ex.log", text));
  hitcore::Engine().Settings.LogFileReloadSize = 150;  // reopened several times, losing W3C mode each time
  WORD error = 1;
  ASSERT_EQ(Create(kReportCountOnly, &error), 0);
  WORD end = 1;
  StepToEnd(&end);
  EXPECT_EQ(end, 0);
  // Twelve records: the two "#" lines at the top are not counted.
  EXPECT_EQ(ADT_GetReportRecCount(session_), 12u);
}

TEST_F(SessionTest, DetailSessionsNeedTheirGroupFiles) {
  MakeProfile(WriteLog("access.log", Lines(3)));
  {
    WORD error = 1;
    EXPECT_EQ(Create(kReportStandard, &error), 0xFFFF);  // no detail report: no group file
    EXPECT_EQ(session_, nullptr);
  }
  MemoryDetailReport detail;
  // Static so that the lambdas below need no capture and can become plain function pointers.
  static WORD headerResult;
  static bool deleted;
  detail.hooks.writeGroupHeader = [](ReportSession*) { return headerResult; };
  detail.hooks.closeGroups = [](ReportSession*, bool deleteFiles) { deleted = deleteFiles; };
  for (DWORD type : {kReportStandard, kReportDetailKept}) {
    for (WORD header : {WORD{0}, WORD{0x8008}}) {
      SCOPED_TRACE(type * 0x10000 + header);
      headerResult = header;
      WORD error = 1;
      // The header's own code comes back as the answer, unlike a missing group, which gives 0xFFFF
      // and no session.
      EXPECT_EQ(Create(type, &error), header);
      ASSERT_NE(session_, nullptr);  // a header not written leaves the session to be closed
      if (header == 0) {
        WORD end = 1;
        StepToEnd(&end);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(MemoryDetailReport::lines, 3);
      }
      CVX_CloseReport(slot_, session_, nullptr);
      session_ = nullptr;
      // The closing hook is told to delete the group files except for kReportDetailKept, even when
      // the header failed.
      EXPECT_EQ(deleted, type != kReportDetailKept);
      // Reset by hand, as `detail` lives across all four cases and its constructor does not run
      // again.
      MemoryDetailReport::lines = 0;
    }
  }
}

TEST_F(SessionTest, LogTimesOfAProfilePath) {
  std::string path = WriteLog("a.log", Lines(3, At(2024, 3, 1)));
  MakeProfile(path);
  DWORD first = 0, last = 0;
  EXPECT_EQ(GetLogFileStartAndEndTimes(profile_, path.c_str(), &first, &last), 1);
  EXPECT_EQ(first, At(2024, 3, 1));
  EXPECT_EQ(last, At(2024, 3, 1, 0, 2));
  EXPECT_EQ(GetLogFileStartAndEndTimes(profile_, (dir_ / "none.log").c_str(), &first, &last), 0);
}

TEST_F(SessionTest, IdleDispatcherAsksTheRegisteredCallback) {
  hitcore::ClientCallbacks& callbacks = hitcore::Engine().Callbacks;
  // Starts with no callback at all; each one is then added in turn to see which of them the
  // dispatcher asks.
  callbacks = {};
  EXPECT_EQ(DispatchIdleCallback(1, nullptr, nullptr, 0, 0, 0), kIdleNoCallback);
  static int idleCalls, lastPercent;
  static WORD lastWord;
  idleCalls = lastPercent = 0;
  lastWord = 0;
  callbacks.Idle = [] { ++idleCalls; };
  EXPECT_EQ(DispatchIdleCallback(0, nullptr, nullptr, 0, 50, 0), kIdleGoOn);
  EXPECT_EQ(idleCalls, 1);
  callbacks.Continue = [](WORD percent) {
    lastWord = percent;
    return percent == 40 ? 0 : 1;
  };
  // With a first argument of 1 the callback gets 0xFFFF in place of the percent, so its stop at 40
  // is not met. The same call with 0 passes 40 on and is cancelled.
  EXPECT_EQ(DispatchIdleCallback(1, nullptr, nullptr, 0, 40, 0), kIdleGoOn);
  EXPECT_EQ(lastWord, 0xFFFF);
  // Clears the remembered cancel so that the check after the next call can only see that call's
  // own.
  ClearCancelSeen();
  EXPECT_EQ(DispatchIdleCallback(0, nullptr, nullptr, 0, 40, 0), kIdleCancelled);
  EXPECT_TRUE(CancelSeen());
  callbacks.Continue = nullptr;
  callbacks.Progress = [](void* summary, LPCSTR text, LONG records, int percent, LONG) {
    lastPercent = percent;
    return summary == nullptr && text && *text == 0 && records == 0 && percent == -1 ? 1 : REALTIME_PROGRESS_STOP;
  };
  // A first argument of 1 hides the real values again: the callback sees an empty text, 0 records
  // and -1 percent, and goes on. With 0 it gets "day", 9 and 30 and stops.
  EXPECT_EQ(DispatchIdleCallback(1, nullptr, nullptr, 9, 30, 0), kIdleGoOn);
  EXPECT_EQ(DispatchIdleCallback(0, nullptr, "day", 9, 30, 0), kIdleCancelled);
  EXPECT_EQ(lastPercent, 30);
  // Still 1 from the first call: Idle is not asked while Continue or Progress is set, although it
  // stayed registered.
  EXPECT_EQ(idleCalls, 1);
}

TEST_F(SessionTest, FilterPickListsFromTheClientsTexts) {
  // One block holds the header and, right behind it, 2 x 2 descriptors; GHND zeroes them, so only
  // the one set below has a type.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(FilterOptionBlockHeader) + 4 * sizeof(FilterFieldDescriptor));
  auto* header = static_cast<FilterOptionBlockHeader*>(GlobalLock(block));
  *header = {2, 2};
  auto* fields = reinterpret_cast<FilterFieldDescriptor*>(header + 1);
  // Index 3 is the entry asked for as (1, 1), counted from zero: 1 * 2 + 1.
  fields[3].Type = 0x3400;
  GlobalUnlock(block);
  char* buffer = nullptr;
  WORD count = 0, error = 1;
  ASSERT_EQ(ADT_GetFilterOptionList(slot_, block, 1, 1, &buffer, &count, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(count, 0);  // the test language has no pick-list texts
  EXPECT_STREQ(buffer, "String Not Found!");
  // 2 is one past the last index, so the request is refused.
  EXPECT_EQ(ADT_GetFilterOptionList(slot_, block, 2, 0, &buffer, &count, &error), 0xFFFF);
  std::free(buffer);
  GlobalFree(block);
  char text[32];
  ADT_GetErrorTxtMsg(0x8002, text, sizeof text);
  EXPECT_STREQ(text, "Undefined Error");
}

TEST(SessionPercent, KilobytesFromTwoKilobytesAndNeverAbove100) {
  // A total below 2048 is worked out in bytes, so 2046 of 2047 gives 99. From 2048 on whole
  // kilobytes count: 1023 bytes are 0 of 2 and give 0, while 2048 of 4096 are 2 of 4 and give 50.
  // A total of zero gives 0.
  struct Case {
    uint64_t total, done;
    DWORD percent;
  } cases[] = {
      {1000, 0, 0},   {1000, 500, 50},  {50, 50, 100},      {50, 60, 100},  // beyond the end: clamped, not 102
      {2047, 2046, 99}, {2048, 1023, 0}, {4096, 2048, 50}, {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ComputePercentDone(c.total, c.done), c.percent) << c.total << " " << c.done;
}

// The step recomputes the percent only at the byte count where it changes: walking from one such
// count to the next must meet every percent the total can show, in order, each exactly at its
// first byte count.
TEST(SessionPercent, NextChangeIsTheFirstByteCountOfTheNextPercent) {
  std::vector<DWORD> everyPercent;
  for (DWORD p = 0; p <= 100; ++p) everyPercent.push_back(p);
  // Small units skip percents: 2048 bytes are two kilobytes and can show only 0, 50 and 100, and a
  // total of 3 bytes moves by thirds.
  struct Case {
    uint64_t total;
    std::vector<DWORD> percents;  // what the dialog shows as the reading goes from 0 to the end
  } cases[] = {
      {100, everyPercent},        {2047, everyPercent},          {2048, {0, 50, 100}},
      {3, {0, 33, 66, 100}},      {1000000, everyPercent},       {5000000000, everyPercent},
  };
  for (const Case& c : cases) {
    std::vector<DWORD> seen;
    uint64_t done = 0;
    for (;;) {
      const PercentStep step = PercentDoneUntilChange(c.total, done);
      EXPECT_EQ(step.percent, ComputePercentDone(c.total, done)) << c.total << " " << done;
      seen.push_back(step.percent);
      // UINT64_MAX means that the percent will not change any more. For 2048 the walk goes from 0
      // to 1024 to 2048 and stops there at 100.
      if (step.changesAt == UINT64_MAX) break;
      // Each change must lie ahead of the current count, or the walk would never end.
      ASSERT_GT(step.changesAt, done);
      // Pins the change from both sides: one byte earlier still shows the old percent, and the
      // count itself shows another.
      EXPECT_EQ(ComputePercentDone(c.total, step.changesAt - 1), step.percent) << c.total << " " << done;
      EXPECT_NE(ComputePercentDone(c.total, step.changesAt), step.percent) << c.total << " " << done;
      done = step.changesAt;
    }
    EXPECT_EQ(seen, c.percents) << c.total;
  }
  // An empty total stays at 0 percent and never reaches a change.
  const PercentStep empty = PercentDoneUntilChange(0, 0);
  EXPECT_EQ(empty.percent, 0u);
  EXPECT_EQ(empty.changesAt, UINT64_MAX);
}

TEST(SessionFolders, ParentKeepsItsTrailingSeparator) {
  // A separator at the end of the input does not count as a level: the last name is dropped with
  // or without it. Both kinds of slash work, and a bare name has no parent and gives an empty
  // string.
  EXPECT_EQ(ParentFolderOf("/prog/qvm_site/datfiles/"), "/prog/qvm_site/");
  EXPECT_EQ(ParentFolderOf("/prog/qvm_site"), "/prog/");
  EXPECT_EQ(ParentFolderOf("C:\\prog\\site\\"), "C:\\prog\\");
  EXPECT_EQ(ParentFolderOf("site"), "");
}

}  // namespace
}  // namespace session_test
