// The module's operations with its code linked in: command-line requests, unattended runs of
// scheduled events, the error display by run kind, callbacks and settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "event_list.h"
#include "memorized.h"
#include "module_resources.h"
#include "qvshell/helpers.h"
#include "profile_ops.h"
#include "qvwin/msgbox.h"
#include "report_error.h"
#include "site_settings.h"
#include "module_resource_ids.h"
#include "site_test_support.h"

namespace {

using namespace site;

// What the host callbacks saw.
struct HostLog {
  // Texts in the order StatusLine received them. The scheduled-run test compares the full list for
  // a success and just the last entry for a failure.
  std::vector<std::string> status;
  // Raw pointers, not copies: whatever is still listed when a ModuleOpsTest ends is passed to
  // std::free, so a test clears the list to leave an event with the module.
  std::vector<ScheduledEvent*> added;
  ProfileSummary* summary = nullptr;
};
// The callbacks are plain functions without a context argument, so they can reach their log only
// as a global. SetUp assigns a fresh one, which keeps tests apart.
HostLog g_host;

int StatusLine(const char* text) {
  g_host.status.emplace_back(text);
  return 1;
}
// Matches by address: the summary is handed out when its ModuleProfile is the very record asked
// about. Success gives 1 and a summary; otherwise the result is 3 and *out is null.
int FindProfile(void* record, ProfileSummary** out) {
  *out = g_host.summary && g_host.summary->ModuleProfile == record ? g_host.summary : nullptr;
  return *out ? 1 : 3;
}
int AddEvent(ScheduledEvent* event) {
  g_host.added.push_back(event);
  return 1;
}

// Knows a single report: kind 3 of set "0000000A", called "Daily" and kept in 0000001B.MSS. An
// answer of 0 leaves the four output buffers untouched.
int FindReport(int kind, const char*, const char* setName, const char*, const char* text, bool byFileName, char* name,
               char* server, char* output, char* file) {
  if (kind != 3 || std::strcmp(setName, "0000000A") != 0) return 0;
  // byFileName decides which name `text` must equal, and the comparison is exact. With byFileName
  // set, "Daily" is therefore not found, while "0000001B.MSS" is.
  if (byFileName ? std::strcmp(text, "0000001B.MSS") != 0 : std::strcmp(text, "Daily") != 0) return 0;
  std::strcpy(name, "Daily");
  std::strcpy(server, "local");
  std::strcpy(output, "/reports/daily.htm");
  std::strcpy(file, "/nowhere/0000001B.MSS");
  return 1;
}

// Links the module to host callbacks that write to g_host and gives it one profile, "Main Site".
// The tests can then watch what an operation queues, logs or says on the status line.
class ModuleOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_host = HostLog();
    // Zeroed memory makes the fields not set below read as empty or 0. The fixture does not free
    // the record after handing it to the profile list.
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    // Name and extension together form the file name that /rf requests use, 0000000A.wlp; the
    // description is what /r requests use.
    std::strcpy(profile_->Name, "0000000A");
    std::strcpy(profile_->Extension, "wlp");
    std::strcpy(profile_->Description, "Main Site");
    ASSERT_EQ(AddProfileToList(profile_), 1);
    // FindProfile compares against this summary's ModuleProfile, so it must be filled in before an
    // operation asks the host for the profile.
    FillProfileSummary(profile_, &summary_);
    g_host.summary = &summary_;
    KeepCallback(HCB_StatusLine1, reinterpret_cast<HostCallback>(&StatusLine));
    KeepCallback(HCB_FindProfile, reinterpret_cast<HostCallback>(&FindProfile));
    KeepCallback(HCB_AddScheduledEvent, reinterpret_cast<HostCallback>(&AddEvent));
    Seams().findMemorizedReport = &FindReport;
  }
  void TearDown() override {
    for (ScheduledEvent* e : g_host.added) std::free(e);
  }

  // Members are built in this order and destroyed in reverse, so the program folder exists for as
  // long as the module is linked.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  CorvexEntry* profile_ = nullptr;
  ProfileSummary summary_{};
};

TEST(CommandLineParse, SplitsTheQuotedArguments) {
  using S = CommandLineRequest::Switch;
  struct Case {
    const char* line;
    // A malformed request is still returned, with its kind and the arguments read so far, and is
    // marked here instead of being dropped.
    S kind;
    bool valid;
    const char* profile;
    const char* memorized;
    const char* output;
  };
  // The switch is matched by case: "/R" gives kNone, though the request counts as valid and its
  // arguments are read. An unquoted third argument makes the request invalid and leaves the output
  // empty.
  const Case cases[] = {
      {"q /r \"Main Site\" \"Daily\"", S::kR, true, "Main Site", "Daily", ""},
      {"q /r \"Main Site\" \"Daily\" \"/out/d.htm\"", S::kR, true, "Main Site", "Daily", "/out/d.htm"},
      {"q /r \"Main Site\" \"Daily\" junk", S::kR, false, "Main Site", "Daily", ""},
      {"q /r \"Main Site\"", S::kR, false, "Main Site", "", ""},
      {"q /rf \"0000000a.wlp\" \"0000001B.MSS\"", S::kRf, true, "0000000a.wlp", "0000001B.MSS", ""},
      {"q /R \"Main Site\" \"Daily\"", S::kNone, true, "Main Site", "Daily", ""},
  };
  for (const Case& c : cases) {
    std::vector<CommandLineRequest> r = ParseCommandLine(c.line);
    // Stops the test here, because the checks below read r[0], which an empty list does not have.
    ASSERT_FALSE(r.empty()) << c.line;
    EXPECT_EQ(r[0].kind, c.kind) << c.line;
    EXPECT_EQ(r[0].valid, c.valid) << c.line;
    EXPECT_EQ(r[0].profile, c.profile) << c.line;
    EXPECT_EQ(r[0].memorized, c.memorized) << c.line;
    EXPECT_EQ(r[0].output, c.output) << c.line;
  }
  // A lone unknown switch gives no request at all, unlike "/R" with two quoted arguments above,
  // which gives one of kind kNone.
  EXPECT_TRUE(ParseCommandLine("q /x").empty());
}

TEST_F(ModuleOpsTest, CommandLineQueuesOneImmediateEvent) {
  struct Case {
    const char* line;
    const char* saveAs;
  };
  // Profiles are found whatever the case of the typed name. FindReport insists on "0000000A", so
  // the third line passes only if the module hands over the profile's own name and not the typed
  // "0000000a".
  const Case cases[] = {
      {"quorvane /r \"main site\" \"Daily\"", "/reports/daily.htm"},
      {"quorvane /r \"Main Site\" \"Daily\" \"/elsewhere/x.htm\"", "/elsewhere/x.htm"},
      {"quorvane /rf \"0000000a.WLP\" \"0000001B.MSS\"", "/reports/daily.htm"},
  };
  for (const Case& c : cases) {
    g_host.added.clear();
    ASSERT_EQ(LogCommandLineReport(nullptr, c.line), PslResult::kDone) << c.line;
    ASSERT_EQ(g_host.added.size(), 1u);
    ScheduledEvent* e = g_host.added[0];
    EXPECT_EQ(e->Profile, &summary_);
    EXPECT_EQ(e->Immediate, 1);
    EXPECT_EQ(e->Active, 1);
    EXPECT_EQ(e->RunOnce, 0);
    EXPECT_EQ(e->RepeatType, EventRepeat::kNone);
    auto* record = static_cast<EventFileRecord*>(e->ModuleEvent);
    // An output path on the command line wins, as in the second line; without one the event takes
    // the path that FindReport returned.
    EXPECT_STREQ(record->SaveAsFilename, c.saveAs);
    EXPECT_STREQ(record->Memorized, "Daily");
    EXPECT_STREQ(record->SetName, "0000000A");
    EXPECT_EQ(record->ActivityType, 3);
    EXPECT_EQ(record->Version, 256);
    EXPECT_EQ(record->EventFile[0], '\0');  // no event file for command-line events
    // Forgets the pointers without freeing them: the module keeps the events, and TearDown would
    // otherwise free what is listed here.
    g_host.added.clear();
  }
  // Three lines, one event each. A request that succeeds leaves no trace in the scheduler log, so
  // the file is not even created.
  EXPECT_EQ(EventCount(), 3);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("SCHEDLOG.TXT")));
}

TEST_F(ModuleOpsTest, CommandLineFailuresOfThisModuleAreLogged) {
  struct Case {
    const char* line;
    const char* usage;  // the reason: the switch's usage, or the memorized report not found
  };
  // The third line names the profile by its file, yet the message names it by its description. For
  // the usage cases just the opening words are compared, and the space after "/r" tells that text
  // from the one for "/rf".
  const Case cases[] = {
      {"quorvane /r \"Main Site\" \"Weekly\"", "The profile \"Main Site\" has no memorized report \"Weekly\"."},
      {"quorvane /r \"Main Site\" \"Daily\" junk", "Use: quorvane /r "},
      {"quorvane /rf \"0000000A.wlp\" \"Weekly\"", "The profile \"Main Site\" has no memorized report \"Weekly\"."},
      {"quorvane /rf \"0000000A.wlp\"", "Use: quorvane /rf "},
  };
  for (const Case& c : cases) {
    // Starts each line with no log, so the text found below cannot come from an earlier line.
    std::filesystem::remove(folder_.Path("SCHEDLOG.TXT"));
    EXPECT_EQ(LogCommandLineReport(nullptr, c.line), PslResult::kFailed) << c.line;
    std::string log = folder_.Read("SCHEDLOG.TXT");
    EXPECT_NE(log.find(std::string("\tFailed\r\n\t") + c.line + "\r\n\t" + c.usage), std::string::npos) << log;
  }
  EXPECT_TRUE(g_host.added.empty());
}

// A report path longer than an event holds (346 characters), given on the command line or
// stored in the memorized report file it names, fails the request with a message naming the
// whole path; no event is queued with a cut one.
TEST_F(ModuleOpsTest, CommandLineRefusesAReportPathLongerThanItsField) {
  // The parts add up to 9 + 100 + 1 + 100 + 1 + 126 + 9 = 346 characters.
  const std::string longPath =
      "/reports/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(126, 'c') + "/site.htm";
  ASSERT_EQ(longPath.size(), 346u);
  // The same file serves two cases: /rf finds it by its file name, and /r finds it by its
  // description, "Long".
  folder_.Write("qvm_site/datfiles/0000001C.MSS", "[General]\r\nDescription=Long\r\n\r\n[SaveAs]\r\nSaveReportAs=" +
                                                      longPath + "\r\n\r\n[Content]\r\n");
  struct Case {
    std::string line;
    bool moduleFinder;  // the module's own memorized-report finder, reading the files
  };
  const Case cases[] = {
      {"quorvane /r \"Main Site\" \"Daily\" \"" + longPath + "\"", false},
      {"quorvane /rf \"0000000A.wlp\" \"0000001C.MSS\"", true},
      {"quorvane /r \"Main Site\" \"Long\"", true},
  };
  for (const Case& c : cases) {
    // The module's finder stays installed once set, for the later cases and for the last request
    // of the test. The case that relies on FindReport must therefore come first.
    if (c.moduleFinder) InstallMemorizedReportSeam();
    std::filesystem::remove(folder_.Path("SCHEDLOG.TXT"));
    EXPECT_EQ(LogCommandLineReport(nullptr, c.line.c_str()), PslResult::kFailed) << c.line;
    const std::string log = folder_.Read("SCHEDLOG.TXT");
    EXPECT_NE(log.find("\tFailed\r\n\t" + c.line + "\r\n\t"), std::string::npos) << log;
    // The search starts after the echoed command line. In the first case that line contains the
    // long path itself, so a search from the start would succeed even if the message left the path
    // out.
    EXPECT_NE(log.find(longPath, log.find(c.line) + c.line.size()), std::string::npos) << log;
    EXPECT_TRUE(g_host.added.empty()) << c.line;
  }
  // The request's own output path takes the place of the stored one.
  ASSERT_EQ(LogCommandLineReport(nullptr, "quorvane /rf \"0000000A.wlp\" \"0000001C.MSS\" \"/reports/x.htm\""),
            PslResult::kDone);
  ASSERT_EQ(g_host.added.size(), 1u);
  // The memorized report still stores the 346-character path, but it is not needed here and so
  // does not fail the request.
  EXPECT_STREQ(static_cast<EventFileRecord*>(g_host.added[0]->ModuleEvent)->SaveAsFilename, "/reports/x.htm");
  g_host.added.clear();  // the module keeps the events it queued
}

// The report dialog's seam for unattended runs: records the job and answers `result`.
INT_PTR g_runResult = 0;
// A copy, because the job is current only while the dialog runs; the tests look at it after the
// operation has returned.
ReportJob g_seenJob{};
int g_seenDialog = 0;
INT_PTR RunDialog(HWND, int dialogId, ReportJob* job, CreateReportRequest*) {
  g_seenDialog = dialogId;
  g_seenJob = *job;
  // The job must already be current when the dialog starts, since DisplayReportError is not passed
  // a job and goes by the current one.
  EXPECT_EQ(CurrentJob(), job);
  return g_runResult;
}

// Runs the same event twice, with the dialog answering 1 and then 0, and checks the result, the
// status texts and the log entry for both.
TEST_F(ModuleOpsTest, ScheduledRunReportsItsOutcome) {
  Seams().runReportDialog = &RunDialog;
  for (INT_PTR result : {INT_PTR{1}, INT_PTR{0}}) {
    g_runResult = result;
    g_host.status.clear();
    std::filesystem::remove(folder_.Path("SCHEDLOG.TXT"));
    // Zeroed, so fields not set here are empty. The test owns this record and frees it at the end
    // of the pass.
    auto* record = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
    record->ActivityType = 3;
    std::strcpy(record->Memorized, "Daily");
    ScheduledEvent event{};
    event.Profile = &summary_;
    event.ModuleEvent = record;
    // RunDialog reports no error text of its own, so with the last one cleared the failing pass
    // has to give the general reason, "Could NOT build the summary."
    ClearLastErrorText();
    ASSERT_EQ(LogStartScheduleEvent(nullptr, &event), result ? PslResult::kDone : PslResult::kFailed);
    EXPECT_EQ(g_seenDialog, kCreateReportDialog);
    EXPECT_EQ(g_seenJob.Mode, JobMode::kScheduled);
    EXPECT_NE(g_seenJob.Event, nullptr);
    ASSERT_NE(g_seenJob.SkipSave, nullptr);
    EXPECT_EQ(*g_seenJob.SkipSave, 0);
    // A job left current would make later errors be treated as belonging to this run, and its
    // pointer would outlive the run.
    EXPECT_EQ(CurrentJob(), nullptr);
    std::string log = folder_.Read("SCHEDLOG.TXT");
    EXPECT_NE(log.find("\t\t\tDaily\r\n"), std::string::npos);
    if (result) {
      EXPECT_EQ(g_host.status, (std::vector<std::string>{"Building...", "Building Scheduled Report...", "Complete.",
                                                         "(Success)"}));
      EXPECT_NE(log.find("Success\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(g_host.status.back(), "\tReason:\tCould NOT build the summary.");
      EXPECT_NE(log.find("Failed\r\n\tCould NOT build the summary."), std::string::npos);
    }
    std::free(record);
  }
}

TEST_F(ModuleOpsTest, RealtimeReportOfAProfileWithoutOneIsRefused) {
  Seams().runReportDialog = &RunDialog;
  // An earlier test may have left the dialog's id here; 0 makes it certain that the refused run
  // below did not reach the dialog.
  g_seenDialog = 0;
  EXPECT_EQ(LogGenerateReport(nullptr, &summary_, JobMode::kRealtime), PslResult::kFailed);
  EXPECT_EQ(g_seenDialog, 0);
  // g_runResult starts at 0 and the scheduled-run test ends with it at 0, so kDone here does not
  // stem from a dialog answer of 1.
  EXPECT_EQ(LogGenerateReport(nullptr, &summary_, JobMode::kGenerate), PslResult::kDone);
  EXPECT_EQ(g_seenDialog, kCreateReportDialog);
  EXPECT_EQ(g_seenJob.Mode, JobMode::kGenerate);
  EXPECT_EQ(g_seenJob.Event, nullptr);
  EXPECT_NE(g_seenJob.Profile, profile_);  // the run works on a copy
}

// Calls DisplayReportError directly with a job set up by hand, to see where a message goes: a box,
// the scheduler log or the report file.
class ReportErrorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The current job and the loading flag are global. The job is a member of this fixture, so the
    // pointer has to be cleared before the fixture is destroyed.
    SetCurrentJob(nullptr);
    SetLoading(false);
  }
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  qvp::MessageBoxRecorder boxes_;
  EventFileRecord event_{};
  ReportJob job_{};
};

TEST_F(ReportErrorTest, InteractiveRunsShowABox) {
  // With null texts, the caption and the message are looked up by the two ids, 9124 for the
  // caption and 9125 for the message.
  DisplayReportError(nullptr, nullptr, nullptr, 9124, 9125, 0);
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.last().caption, "Error...");
  EXPECT_EQ(boxes_.last().text, "Trying to create entry.");
  EXPECT_EQ(LastErrorText(), "Trying to create entry.");
  // With neither texts nor ids, a default caption and message are used, so the box is not empty.
  DisplayReportError(nullptr, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(boxes_.last().caption, "Zovevevuv");
  EXPECT_EQ(boxes_.last().text, "Report failed");
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("SCHEDLOG.TXT")));
}

TEST_F(ReportErrorTest, ScheduledAndRealtimeRunsWriteTheSchedulerLog) {
  job_.Event = &event_;
  job_.Mode = JobMode::kScheduled;
  SetCurrentJob(&job_);
  DisplayReportError(nullptr, "Caption", "Cannot open the log.", 0, 0, 0);
  // The second message has no event at all; the real-time mode alone is enough to send it to the
  // log.
  job_.Event = nullptr;
  job_.Mode = JobMode::kRealtime;
  DisplayReportError(nullptr, nullptr, nullptr, 0, 9250, 0);
  EXPECT_EQ(boxes_.count(), 0u);
  // Entries are appended, each as a tab, the message and an empty line. The caption given for the
  // first message is not written.
  EXPECT_EQ(folder_.Read("SCHEDLOG.TXT"), "\tCannot open the log.\r\n\r\n\tCould NOT build the summary.\r\n\r\n");
  EXPECT_EQ(LastErrorText(), "Could NOT build the summary.");
}

TEST_F(ReportErrorTest, RemoteRunsReplaceTheReportWithTheMessage) {
  folder_.Write("Remote Reports/r2/rep.htm", "<html>old</html>");
  std::snprintf(event_.SaveAsFilename, sizeof event_.SaveAsFilename, "%s",
                folder_.Path("Remote Reports/r2/rep.htm").c_str());
  event_.Remote = 1;
  job_.Event = &event_;
  SetCurrentJob(&job_);
  // A last argument of 1 leaves the existing report file as it was; the same call with 0
  // overwrites it.
  DisplayReportError(nullptr, nullptr, "Keep me", 0, 0, 1);
  EXPECT_EQ(folder_.Read("Remote Reports/r2/rep.htm"), "<html>old</html>");
  DisplayReportError(nullptr, nullptr, "No log records in range.", 0, 0, 0);
  // The file ends with the message's terminating zero byte. It is appended as a separate character
  // because a literal holding it would be cut off there on conversion to std::string.
  EXPECT_EQ(folder_.Read("Remote Reports/r2/rep.htm"), std::string("No log records in range.\r\n") + '\0');
  EXPECT_EQ(LastErrorText(), "No log records in range.");
  EXPECT_EQ(boxes_.count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("SCHEDLOG.TXT")));
}

// While profiles load, the message is dropped entirely: it is not even kept as the last error
// text. That text is cleared first because other tests may have set it.
TEST_F(ReportErrorTest, NothingIsShownWhileProfilesLoad) {
  SetLoading(true);
  ClearLastErrorText();
  DisplayReportError(nullptr, nullptr, "Bad profile", 0, 0, 0);
  EXPECT_EQ(boxes_.count(), 0u);
  EXPECT_EQ(LastErrorText(), "");
}

// The functions are never called through these pointers; the casts only give two distinct values
// to compare. Id 13 is still kept, while 11 and 14 are refused with 0.
TEST(ModuleCallbacks, KeepsEveryIdButEleven) {
  HostCallback a = reinterpret_cast<HostCallback>(&StatusLine);
  HostCallback b = reinterpret_cast<HostCallback>(&AddEvent);
  EXPECT_EQ(KeepCallback(11, a), 0);
  EXPECT_EQ(Module().callbacks[11], nullptr);
  EXPECT_EQ(KeepCallback(13, b), 1);
  EXPECT_EQ(KeepCallback(10, a), 1);
  EXPECT_EQ(Module().callbacks[13], b);
  EXPECT_EQ(Module().callbacks[10], a);
  EXPECT_EQ(KeepCallback(14, a), 0);
  // The callback table is global and this test has no fixture to restore it, so the pointers would
  // otherwise remain for later tests.
  Module() = ModuleState();
}

TEST(ModuleSettings, BrowserKindFollowsTheFileName) {
  sitetest::ProgramFolder folder;
  EXPECT_TRUE(SaveBrowserPathSetting("/opt/ie/IExplore.exe"));
  EXPECT_EQ(BrowserKind(), 1);
  // The file name is matched without regard to case. This step also moves the kind from 1 to 0,
  // the value that the unrecognised browser below then keeps.
  EXPECT_TRUE(SaveBrowserPathSetting("/opt/ns/netscape.EXE"));
  EXPECT_EQ(BrowserKind(), 0);
  EXPECT_TRUE(SaveBrowserPathSetting("/usr/bin/firefox"));
  EXPECT_EQ(BrowserKind(), 0);  // another browser keeps the kind
  char path[100];
  GetBrowserPathSetting(path, sizeof path);
  EXPECT_STREQ(path, "/usr/bin/firefox");
  // Only the browser path has been saved in this new folder, so the timeout and the template are
  // the defaults.
  EXPECT_EQ(GetWordTimeoutSetting(), 60);
  char text[100];
  GetDefaultTemplateSetting(text, sizeof text);
  EXPECT_STREQ(text, "EXECUTIV.TPL");
}

}  // namespace

namespace {

TEST(ModuleResources, FoundInTheLanguageLibraryAndMissingWithoutABox) {
  sitetest::ProgramFolder folder;
  sitetest::LinkedModule module;
  qvp::MessageBoxRecorder boxes;
  EXPECT_NE(site::ModuleDialogTemplate(site::kProgressDialog), nullptr);
  int size = 0;
  // Returns a copy that the caller owns and must release with QVUI_MyFree; its length comes back
  // through `size`.
  LPSTR copy = site::ModuleWritableDialogTemplate(site::kInfoPanelDialog, &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_GT(size, 0);
  QVUI_MyFree(copy);
  LPSTR text = site::ModuleTextResource(5613, &size);  // the engine's country list
  ASSERT_NE(text, nullptr);
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole list.
  EXPECT_EQ(std::string(text).rfind("World Wide,", 0), 0u);
  QVUI_MyFree(text);
  // An id without a resource gives null from the three lookups and, as the recorder confirms,
  // raises no message box.
  EXPECT_EQ(site::ModuleDialogTemplate(4242), nullptr);
  EXPECT_EQ(site::ModuleMenuTemplate(4242), nullptr);
  EXPECT_EQ(site::ModuleTextResource(4242, &size), nullptr);
  EXPECT_EQ(boxes.count(), 0u);
}

}  // namespace
