// The log view end to end: a scheduled view of a million-line log saved to its event's file
// with no dialog, and the module's viewer moving between the buffers of a view ordered by
// event and saving chosen buffers into one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <utime.h>

#include "hitcore/detail_report.h"
#include "hitcore/session.h"
#include "log_view.h"
#include "memorized.h"
#include "module_resources.h"
#include "profile_ops.h"
#include "qvshell/viewer.h"
#include "qvwin/commdlg.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "qvwin/env.h"
#include "qvwin/time.h"
#include "report_error.h"
#include "hitcore/settings.h"
#include "report_ranges.h"
#include "site_test_support.h"

namespace log_view_test {
namespace {

using namespace site;
namespace fs = std::filesystem;

// This is an exact multiple of 86400, so adding n * 86400 lands on midnight of a later day. The
// range bounds and the per-day counts in the tests below rely on that.
constexpr uint32_t kLogStart = 1709251200;  // 2024-03-01 00:00:00, zone-free

// One request, from which both the log line and the expected saved line are made, so the two
// cannot drift apart. The tests fill it by position, so the order of the fields matters. The
// method text is not owned and has to outlive the hit; string literals do.
struct Hit {
  uint32_t time;
  const char* method;
  long page;
  long bytes;
};

// Writes one request as a log line in UTC. For example {kLogStart + 1, "HEAD", 2, 0} gives the
// time 01/Mar/2024:00:00:01 +0000, the request "HEAD /p2.html HTTP/1.0" and the size 0. The client
// address and the status are the same in every line, so all requests of a day fall into one
// visitor block, which the address and line counts below depend on.
std::string CommonLine(const Hit& h) {
  time_t t = h.time;
  struct tm tm {};
  // The UTC conversion matches the +0000 in the text and keeps the result independent of the
  // machine's time zone.
  gmtime_r(&t, &tm);
  // A fixed table keeps the month names English whatever the locale is. It is indexed by tm_mon,
  // which counts from 0.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char line[200];
  std::snprintf(line, sizeof line, "10.0.0.1 - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"%s /p%ld.html HTTP/1.0\" 200 %ld\n",
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, h.method, h.page,
                h.bytes);
  return line;
}

// An entry line of the standard layout as an ASCII save writes it: the columns padded out to
// the tab columns every eight characters.
std::string SavedEntryLine(const Hit& h) {
  // Fills up to the column and never cuts: a text already past the column stays as long as it is.
  auto pad = [](std::string text, size_t column) {
    text.resize(std::max(column, text.size()), ' ');
    return text;
  };
  time_t t = h.time;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char clock[16], size[32], url[32];
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Whole kilobytes and one decimal, both truncated and not rounded: 500 bytes give 0 and 5000 /
  // 1024 = 4, so "0.4K"; 2048 give "2.0K"; 9099 give 8 and 9070 / 1024 = 8, so "8.8K".
  std::snprintf(size, sizeof size, "%5ld.%1ldK ", h.bytes / 1024, (h.bytes % 1024) * 10 / 1024);
  std::snprintf(url, sizeof url, "/p%ld.html", h.page);
  // The clock has 9 characters and is filled to 16. "GET " makes 20, filled to 24; the empty
  // column makes 25, filled to 32; the size adds 9 to make 41, filled to 48, where the page name
  // starts. These are the places where the viewer's own line, checked in the paging test, holds
  // tabs.
  std::string line = pad(clock, 16);
  line = pad(line + h.method + " ", 24);
  line = pad(line + " ", 32);
  line = pad(line + size, 48);
  return line + url;
}

// Each test writes a log and creates the profile, then either runs a scheduled view through
// OpenViewLogDialog or starts a report with StartReport, reads it with CVX_PeekReport and shows it
// with OpenViewer. The slot, the profile and the session are shared by these steps and released in
// TearDown.
class LogViewTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the folder and the module and destroyed after
  // both.
  qvp::InstalledEnv env_;
  void SetUp() override {
    // The slot goes into the module's global state, where the module code and the helpers below
    // find it.
    Module().slot = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr,
                                 &DisplayReportError);
    ASSERT_NE(Module().slot, kNoSlot);
    // Zeroed, so the fields no test sets are empty. Name and Extension are not set here, and
    // StartReport builds the file name from them, so the profile has to be created in the engine
    // first.
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Site");
  }
  void TearDown() override {
    // The scripts are registered through free functions and not held by the fixture. Some capture
    // a test's locals by reference, and those are gone once the test body has ended.
    qvtest::ClearDialogScripts();
    qvtest::ClearFileDialogScripts();
    // Null in the scheduled tests, which never call StartReport. An open session has to be closed
    // while the slot it was made with is still registered.
    if (session_) CVX_CloseReport(Module().slot, session_, nullptr);
    CVX_DeleteSet(profile_, (std::string(profile_->Name) + ".wlp").c_str(), 1, 0);
    FreeProfileRecord(profile_);
    CVX_DeRegister(Module().slot);
    Module().slot = kNoSlot;
  }
  // Writes the log and creates the profile that reads it. The folder logs/ has to exist, since a
  // file stream creates no folders; each caller makes it first.
  void UseLog(const std::vector<Hit>& hits) {
    {
      // The inner block closes the stream, so the last buffered lines are on disk before the
      // engine is given the path.
      std::ofstream out(folder_.Path("logs/access.log"), std::ios::binary);
      for (const Hit& h : hits) out << CommonLine(h);
    }
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", folder_.Path("logs/access.log").c_str());
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
  }
  // Any dialog that would wait for a person fails the test.
  void NoDialogs() {
    // The script answers like a cancelled dialog after noting the failure, so an unexpected dialog
    // ends as a failed test and not as a run that hangs.
    qvtest::OnFileDialog(
        [](const qvtest::FileDialogRequest& r) {
          ADD_FAILURE() << "file dialog " << r.title;
          return std::optional<std::string>();
        },
        -1);
    for (int id : {580, 590})
      qvtest::OnDialog(id, [id](HWND) { ADD_FAILURE() << "dialog " << id << " waited for an answer"; }, -1);
    // The viewer itself may be created during a scheduled view; what is ruled out is that it is
    // visible.
    qvtest::OnDialog(kViewerDialog, [](HWND viewer) { EXPECT_FALSE(IsWindowVisible(viewer)); }, -1);
  }

  // Starts the standard report of the log over `seconds` from its start, buffers ordered by
  // `order`, into the folder view/.
  void StartReport(long seconds, int order) {
    // Has to run after the profile is created. It only opens the session and leaves it in
    // session_; the callers then call CVX_PeekReport until it stops returning 0. An ASSERT here
    // leaves just this helper, which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    fs::create_directories(folder_.Path("view"));
    char output[PATH_MAX];
    std::snprintf(output, sizeof output, "%s/", folder_.Path("view").c_str());
    std::string file = std::string(profile_->Name) + "." + profile_->Extension;
    ASSERT_EQ(CVX_Cre8Report(nullptr, Module().slot, profile_, file.c_str(), "Site", output, sizeof output, &session_,
                             76, 0, kLogStart, static_cast<LONG>(kLogStart + seconds), kReportStandard, order,
                             "(Default)", "English", "", nullptr, 0, &error_),
              0);
  }
  // The module's viewer over the report session (null when it could not be made).
  HWND OpenViewer(int order) {
    // Starts from an empty record, then names the open session, so StartReport has to come first.
    // The callers pass the same order to both.
    record_ = ViewerRecord{};
    record_.Kind = 0;
    record_.Session = session_;
    record_.Order = order;
    record_.Engine = &LogViewEngineOps();
    std::snprintf(record_.SettingsFile, sizeof record_.SettingsFile, "%s", folder_.Path("qvm_site/qvm_site.ini").c_str());
    auto* tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kViewerDialog));
    // The failure is recorded here and the null handle makes the caller's ASSERT_NE end the test.
    if (!tmpl) {
      ADD_FAILURE() << "no viewer dialog template";
      return nullptr;
    }
    // A modeless dialog: the call returns at once and the tests drive the window with messages.
    // The record's address arrives as the parameter of WM_INITDIALOG.
    return CreateDialogIndirectParamA(Module().language, tmpl, nullptr, MegaViewDlg, reinterpret_cast<LPARAM>(&record_));
  }

  // The folder is declared before the module, so it still exists while the module is destroyed.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  CorvexEntry* profile_ = nullptr;
  HGLOBAL session_ = nullptr;
  WORD error_ = 0;
  ViewerRecord record_{};  // the viewer keeps a pointer to it
};

TEST_F(LogViewTest, ScheduledViewOfAMillionLinesSavesTheSelectedRecordsWithoutADialog) {
  // The clock stands 40 days after the log's start, well past its last record at about 11.6 days.
  // The sum is widened to 64 bits before the multiplication, since milliseconds would overflow 32
  // bits.
  env_.SetFakeClock(uint64_t{kLogStart + 40u * 86400u} * 1000u);
  fs::create_directories(folder_.Path("logs"));
  std::vector<Hit> hits;
  hits.reserve(1'000'000);
  // One request a second. Page and size run with periods 997 and 9000, which share no factor, so
  // no pair repeats within the million lines and a lost or misplaced record shows up as a
  // mismatch. Sizes run from 100 to 9099 bytes, below and above one kilobyte.
  for (long i = 0; i < 1'000'000; ++i) hits.push_back({kLogStart + static_cast<uint32_t>(i), "GET", i % 997, 100 + i % 9000});
  UseLog(hits);
  auto view = std::make_unique<MemorizedReport>();
  std::strcpy(view->Description, "Two days");
  // The custom range takes the four texts below; both ends are included, down to the last second
  // of the second day.
  view->ReportRange = kRangeCustom;
  std::strcpy(view->StartTime, "00:00:00");
  std::strcpy(view->StartDate, "03/03/24");
  std::strcpy(view->StopTime, "23:59:59");
  std::strcpy(view->StopDate, "03/04/24");
  ASSERT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(0).c_str(), view.get()), 1);
  auto event = std::make_unique<EventFileRecord>();
  // The event finds the memorized view by its description, so this text has to equal the one
  // written above.
  std::strcpy(event->Memorized, "Two days");
  event->ActivityType = 0;
  std::snprintf(event->SaveAsFilename, sizeof event->SaveAsFilename, "%s", folder_.Path("out/view.rpt").c_str());
  event->SaveAsFileType = 1;
  fs::create_directories(folder_.Path("out"));
  int skip = 0;
  // The job holds bare pointers to the event, the profile and the skip value, so all three have to
  // outlive the call.
  ReportJob job{event.get(), profile_, nullptr, &skip, JobMode::kScheduled};
  NoDialogs();
  qvp::MessageBoxRecorder boxes;
  // A result of 1 means the view was saved. On failure the scheduler's log is printed, because a
  // scheduled run shows its reasons nowhere else.
  EXPECT_EQ(OpenViewLogDialog(nullptr, &job), 1) << folder_.Read("SCHEDLOG.TXT");
  EXPECT_EQ(boxes.count(), 0u);

  // The records of the two days, picked from the fixture by time.
  const uint32_t from = kLogStart + 2 * 86400, to = kLogStart + 4 * 86400 - 1;
  std::vector<std::string> expected;
  for (const Hit& h : hits)
    if (h.time >= from && h.time <= to) expected.push_back(SavedEntryLine(h));
  std::ifstream saved(folder_.Path("out/view.rpt"), std::ios::binary);
  ASSERT_TRUE(saved.good());
  std::string line;
  size_t entries = 0, mismatches = 0, addresses = 0, emptyLines = 0;
  std::string first;
  while (std::getline(saved, line)) {
    // getline splits at LF, so a proper line still ends in CR here. A bare LF fails the test at
    // once.
    ASSERT_FALSE(line.empty() || line.back() != '\r') << "every saved line ends in CR LF";
    line.pop_back();
    if (line.empty()) ++emptyLines;
    if (line.rfind("Address:", 0) == 0) ++addresses;
    // Entry lines start with a space and a digit, as in " 00:00:00". Header, address and dash
    // lines do not and are skipped. The cast is needed because isdigit is undefined for negative
    // char values.
    if (line.size() < 3 || line[0] != ' ' || !std::isdigit(static_cast<unsigned char>(line[1]))) continue;
    // Entries are compared in order. Surplus entries count as mismatches without reading past the
    // expected list, and only the first one is kept, so a shifted file gives one short message
    // instead of thousands.
    if (entries >= expected.size() || line != expected[entries]) {
      if (!mismatches++) first = std::to_string(entries) + ": [" + line + "]";
    }
    ++entries;
  }
  EXPECT_EQ(entries, expected.size());
  EXPECT_EQ(mismatches, 0u) << first;
  EXPECT_EQ(addresses, 2u) << "one visitor block per day";
  EXPECT_EQ(emptyLines, 0u) << "an ASCII save drops empty lines";
  // The group files went with the run, and so did the run's folder.
  for (const auto& entry : fs::recursive_directory_iterator(folder_.Path("qvm_site/datfiles")))
    EXPECT_EQ(entry.path().extension(), entry.path().extension() == ".TMP" ? "" : entry.path().extension()) << entry.path();
}

TEST_F(LogViewTest, ViewerMovesBetweenBuffersCircularlyAndSavesChosenBuffersIntoOneFile) {
  fs::create_directories(folder_.Path("logs"));
  // Ordered by event these make three buffers: 0 is GET with pages 1, 4 and 6, 1 is HEAD with
  // pages 2 and 5, and 2 is POST with page 3.
  const std::vector<Hit> hits = {{kLogStart, "GET", 1, 500},      {kLogStart + 1, "HEAD", 2, 0},
                                 {kLogStart + 2, "POST", 3, 2048}, {kLogStart + 3, "GET", 4, 700},
                                 {kLogStart + 4, "HEAD", 5, 0},    {kLogStart + 5, "GET", 6, 900}};
  UseLog(hits);
  ASSERT_NO_FATAL_FAILURE(StartReport(86400, 4));
  // CVX_PeekReport does a share of the reading on each call and returns 0 until the report has
  // ended. The viewer is opened on a finished report here.
  while (CVX_PeekReport(Module().slot, session_, nullptr, &error_) == 0) {
  }
  ASSERT_EQ(ADT_ViewReportCount(session_), 3) << ADT_GetReportRecCount(session_) << " records, error " << error_;

  HWND viewer = OpenViewer(4);
  ASSERT_NE(viewer, nullptr);
  // IsWindowVisible is false for a control whose parent is hidden, so the viewer has to be shown
  // before the buffer list is checked.
  ShowWindow(viewer, SW_SHOW);
  // The viewer learns of text and of new buffers through this message and not by itself.
  SendMessageA(viewer, kViewerMoreText, 0, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(viewer, 16060))) << "the buffer list shows once there is a second buffer";
  EXPECT_EQ(SendDlgItemMessageA(viewer, 16060, CB_GETCOUNT, 0, 0), 3);
  EXPECT_TRUE(qvtest::Click(viewer, 16070));
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 2) << "<< on the first buffer shows the last";
  char caption[100] = "";
  // Caption and list selection have to follow the engine's current buffer: index 2 is POST.
  GetWindowTextA(viewer, caption, sizeof caption);
  EXPECT_STREQ(caption, "Report for Event: POST");
  EXPECT_EQ(SendDlgItemMessageA(viewer, 16060, CB_GETCURSEL, 0, 0), 2);
  EXPECT_TRUE(qvtest::Click(viewer, 16080));
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 0) << ">> on the last buffer shows the first";
  SendMessageA(viewer, kViewerComplete, 0, 0);

  // Each group's text as its file holds it, without empty lines.
  std::vector<std::string> texts;
  for (LONG i = 0; i < 3; ++i) {
    // The engine gives the file name of its current buffer, so each one is made current in turn.
    ADT_SetViewReportBuffer(session_, i);
    char name[PATH_MAX];
    ADT_GetReportASCII_Filename(session_, name, sizeof name);
    std::ifstream in(name, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {}), kept;
    // An ASCII save leaves empty lines out, so the expected text must too: "a", an empty line and
    // "b" become "a" and "b", each with its CR LF.
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find("\r\n", at);
      std::string piece = all.substr(at, end - at);
      if (!piece.empty()) kept += piece + "\r\n";
      at = end + 2;
    }
    texts.push_back(kept);
  }
  // The viewer uses the same session, so the buffer it was showing is made current again before
  // the save.
  ADT_SetViewReportBuffer(session_, 0);

  // GET needs no pick here: the buffer being shown is saved along with the two chosen ones, as the
  // expected text confirms.
  qvtest::OnDialog(580, [](HWND choice) {
    qvtest::ChooseListItem(choice, 4510, "HEAD");
    qvtest::ChooseListItem(choice, 4510, "POST");
    qvtest::PressOk(choice);
  });
  qvtest::OnFileDialog([&](const qvtest::FileDialogRequest&) { return std::optional<std::string>(folder_.Path("three.ccr")); });
  EXPECT_TRUE(qvtest::Click(viewer, 12056));
  // The file is read once the message queue has run dry.
  qvtest::PumpUntilIdle();
  std::ifstream saved(folder_.Path("three.ccr"), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(saved)), {});
  // Four line ends follow every buffer, the last one included.
  const std::string gap = "\r\n\r\n\r\n\r\n";
  EXPECT_EQ(all, texts[0] + gap + texts[1] + gap + texts[2] + gap);
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 0) << "the buffer shown before comes back";

  // Cancelling the first buffer's save dialog saves nothing.
  qvtest::OnDialog(580, [](HWND choice) {
    qvtest::ChooseListItem(choice, 4510, "HEAD");
    qvtest::PressOk(choice);
  });
  // An empty result stands for a cancelled file dialog. It ends the whole save: no message, no
  // second question for HEAD, and no file under the default name either.
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) { return std::optional<std::string>(); });
  qvp::MessageBoxRecorder boxes;
  EXPECT_TRUE(qvtest::Click(viewer, 12056));
  qvtest::PumpUntilIdle();
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_FALSE(fs::exists(folder_.Path("Reports/Web Analysis/REPORT.ccr")));
  // The viewer holds a pointer to record_ and uses the session, so it goes before TearDown closes
  // that session.
  DestroyWindow(viewer);
}

// A scheduled view: the memorized view `name` ordered by `order`, saved to `target`.
struct ScheduledView {
  // The event and the skip value live in this object because the job points at them. It has to
  // outlive the call that gets the job, and it must not be moved, since the job would keep the
  // address of the old skip value.
  std::unique_ptr<EventFileRecord> event = std::make_unique<EventFileRecord>();
  int skip = 0;
  ReportJob job{};
  // Puts the memorized view on file and builds an event that names it. The view can be a local
  // because only its file is needed afterwards; the event and the view are joined by the same name
  // text.
  ScheduledView(CorvexEntry* profile, const char* name, int order, const std::string& target, int type) {
    auto view = std::make_unique<MemorizedReport>();
    std::snprintf(view->Description, sizeof view->Description, "%s", name);
    view->OrderBy = static_cast<uint16_t>(order);
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(0).c_str(), view.get()), 1);
    std::snprintf(event->Memorized, sizeof event->Memorized, "%s", name);
    std::snprintf(event->SaveAsFilename, sizeof event->SaveAsFilename, "%s", target.c_str());
    event->SaveAsFileType = static_cast<uint16_t>(type);
    job = ReportJob{event.get(), profile, nullptr, &skip, JobMode::kScheduled};
  }
};

TEST_F(LogViewTest, ScheduledViewOfSeveralBuffersSavesThemAllWithoutAChoice) {
  fs::create_directories(folder_.Path("logs"));
  // Four different methods over seven requests, with repeats that are not adjacent, so the buffers
  // come from grouping and not from runs of equal lines.
  const char* methods[] = {"GET", "HEAD", "GET", "POST", "GET", "HEAD", "PUT"};
  std::vector<Hit> hits;
  for (uint32_t i = 0; i < 7; ++i) hits.push_back({kLogStart + i, methods[i], i, 300});
  UseLog(hits);
  ScheduledView scheduled(profile_, "By event", 4, folder_.Path("out.rpt"), 1);
  NoDialogs();
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(OpenViewLogDialog(nullptr, &scheduled.job), 1) << folder_.Read("SCHEDLOG.TXT");
  EXPECT_EQ(boxes.count(), 0u);
  std::string saved = folder_.Read("out.rpt");
  size_t headers = 0, entries = 0;
  // Each buffer starts with its own header. The search goes on one character after the last find,
  // so it always moves forward.
  for (size_t at = 0; (at = saved.find("Zovevevuv Report\r\n", at)) != std::string::npos; ++at) ++headers;
  // The requests fall on 00:00:00 to 00:00:06, so this prefix fits every entry. The line end in
  // front keeps it from matching in the middle of a line.
  for (size_t at = 0; (at = saved.find("\r\n 00:00:0", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(headers, 4u) << "one buffer for each of GET, HEAD, POST and PUT";
  EXPECT_EQ(entries, hits.size());
  EXPECT_EQ(saved.substr(saved.size() - 8), "\r\n\r\n\r\n\r\n");
}

// A rotation set copied with one modification time, its oldest member gzip: a view over the
// whole log lists the records of every member, the compressed one's too.
TEST_F(LogViewTest, ViewOfARotationSetWithACompressedMemberListsEveryMember) {
  fs::create_directories(folder_.Path("logs"));
  std::string current, older, oldest;
  // One day for each member, and the page number tells which member a record came from: 1 for the
  // oldest, 2 for the older and 3 for the current log.
  for (uint32_t i = 0; i < 5; ++i) {
    oldest += CommonLine({kLogStart + i, "GET", 1, 100});
    older += CommonLine({kLogStart + 86400 + i, "GET", 2, 100});
    current += CommonLine({kLogStart + 2 * 86400 + i, "GET", 3, 100});
  }
  folder_.Write("logs/access.log", current);
  folder_.Write("logs/access.log.1", older);
  ASSERT_TRUE(folder_.WriteGzip("logs/access.log.2.gz", oldest));
  // With equal file times the order of the members cannot be told from their dates.
  for (const char* name : {"logs/access.log", "logs/access.log.1", "logs/access.log.2.gz"}) {
    struct utimbuf times{kLogStart, kLogStart};
    ASSERT_EQ(utime(folder_.Path(name).c_str(), &times), 0);
  }
  // The path is a pattern over all three files, so the profile is set up here and not by UseLog,
  // which writes and names a single log.
  std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", folder_.Path("logs/access.log*").c_str());
  ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
  ScheduledView scheduled(profile_, "Everything", 0, folder_.Path("out.rpt"), 1);
  NoDialogs();
  EXPECT_EQ(OpenViewLogDialog(nullptr, &scheduled.job), 1) << folder_.Read("SCHEDLOG.TXT");
  std::string saved = folder_.Read("out.rpt");
  for (const char* page : {"/p1.html", "/p2.html", "/p3.html"}) {
    size_t entries = 0;
    // Five finds for each page mean that no member was left out and none was read twice.
    for (size_t at = 0; (at = saved.find(page, at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries, 5u) << page;
  }
}

TEST_F(LogViewTest, ScheduledViewThatCannotBeSavedFails) {
  fs::create_directories(folder_.Path("logs"));
  UseLog({{kLogStart, "GET", 1, 10}, {kLogStart + 1, "GET", 2, 20}});
  // The folder missing/ is never created, so the target cannot be opened for writing.
  ScheduledView scheduled(profile_, "Plain", 0, folder_.Path("missing/out.rpt"), 2);
  NoDialogs();
  qvp::MessageBoxRecorder boxes;
  // The result is 0 and the reason goes to the scheduler's log; a message box would wait for a
  // person. The missing folder is not made on the way.
  EXPECT_EQ(OpenViewLogDialog(nullptr, &scheduled.job), 0);
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find("Could NOT save the report."), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_.Path("missing/out.rpt")));
}

TEST_F(LogViewTest, ViewDialogRecallsMemorizedViewsAndItsLastChoice) {
  fs::create_directories(folder_.Path("logs"));
  UseLog({{kLogStart, "GET", 1, 10}});
  auto view = std::make_unique<MemorizedReport>();
  std::strcpy(view->Description, "Events");
  view->OrderBy = 4;
  view->ReportRange = kRangeCustom;
  std::strcpy(view->StartTime, "00:00:00");
  std::strcpy(view->StartDate, "03/01/24");
  std::strcpy(view->StopTime, "23:59:59");
  std::strcpy(view->StopDate, "03/01/24");
  ASSERT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(0).c_str(), view.get()), 1);
  // The remembered name belongs to no memorized view on file.
  ASSERT_TRUE(WriteModuleProfileString("Report", "Last View", "Deleted view"));
  // A job started by hand: there is no event to name a view and no skip value, so the dialog
  // itself is shown.
  ReportJob job{nullptr, profile_, nullptr, nullptr, JobMode::kGenerate};
  std::string first, type, order;
  // Starts at a value no list selection gives, so the checks below fail if the dialog script never
  // ran.
  int range = -1;
  qvtest::OnDialog(kViewLogDialog, [&](HWND dialog) {
    first = qvtest::GetText(dialog, kViewLogMemorized);
    // The view type is picked before the memorized view, so that the later check shows it was left
    // alone while order and range were filled in.
    qvtest::ChooseComboItem(dialog, kViewLogViewType, 1);
    qvtest::ChooseComboItem(dialog, kViewLogMemorized, "Events");
    type = qvtest::GetText(dialog, kViewLogViewType);
    order = qvtest::GetText(dialog, kViewLogOrderBy);
    range = static_cast<int>(SendDlgItemMessageA(dialog, 9956, CB_GETCURSEL, 0, 0));
    qvtest::PressCancel(dialog);
  });
  // The dialog is closed with Cancel, and the call still returns 1.
  EXPECT_EQ(OpenViewLogDialog(nullptr, &job), 1);
  EXPECT_EQ(first, "<< None Selected >>") << "a remembered view that is gone selects nothing";
  EXPECT_EQ(type, "Standard Log Report ") << "the view type is not memorized";
  EXPECT_EQ(order, "Event");
  EXPECT_EQ(range, kRangeCustom);
}

TEST_F(LogViewTest, MillionLineViewPagesToItsEnd) {
  fs::create_directories(folder_.Path("logs"));
  constexpr long kCount = 1'000'000;
  {
    std::ofstream out(folder_.Path("logs/access.log"), std::ios::binary);
    // The lines go straight to the file, since this test needs no list of hits to compare with
    // afterwards.
    for (long i = 0; i < kCount; ++i) out << CommonLine({kLogStart + static_cast<uint32_t>(i), "GET", i % 997, 100 + i % 9000});
  }
  std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", folder_.Path("logs/access.log").c_str());
  ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
  // Thirty days cover the whole log, which ends on its twelfth day.
  ASSERT_NO_FATAL_FAILURE(StartReport(30 * 86400, 0));
  HWND viewer = OpenViewer(0);
  ASSERT_NE(viewer, nullptr);
  // The viewer takes the text in as the engine writes it.
  int more = 0;
  // The flag is cleared after every round, so the viewer is told of new text only when the last
  // call reported some.
  while (CVX_PeekReport(Module().slot, session_, &more, &error_) == 0) {
    if (more) SendMessageA(viewer, kViewerMoreText, 0, 0);
    more = 0;
  }
  SendMessageA(viewer, kViewerComplete, 0, 0);
  HWND control = GetDlgItem(viewer, 12055);
  const long lines = static_cast<long>(SendMessageA(control, FVM_GETLINECOUNT, 0, 0));
  // Header, one visitor block a day (empty line, dashes, address, protocol, date, dashes), one
  // line a request.
  const long days = (kCount - 1) / 86400 + 1;
  EXPECT_EQ(lines, 11 + days * 6 + kCount);
  EXPECT_EQ(qvtest::GetText(viewer, 16010), std::to_string(lines));
  SendMessageA(control, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(qvtest::GetText(viewer, 16310), qvtest::GetText(viewer, 16320)) << "the last page is shown";
  // The message carries only a line index and a pointer, no size, so the buffer has to have the
  // length the viewer assumes. Indexes count from 0.
  char line[kViewerLineBuffer];
  SendMessageA(control, FVM_READLINE, static_cast<WPARAM>(lines - 1), reinterpret_cast<LPARAM>(line));
  const long last = kCount - 1;
  time_t t = kLogStart + static_cast<uint32_t>(last);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char expected[120];
  // The last request, number 999999, is at 13:46:39 with 1099 bytes, so "1.0K", and page 8. The
  // viewer keeps the tabs that an ASCII save turns into spaces.
  std::snprintf(expected, sizeof expected, " %02d:%02d:%02d\tGET \t \t%5ld.%1ldK \t/p%ld.html", tm.tm_hour, tm.tm_min,
                tm.tm_sec, (100 + last % 9000) / 1024, ((100 + last % 9000) % 1024) * 10 / 1024, last % 997);
  EXPECT_STREQ(line, expected);
  DestroyWindow(viewer);
}

TEST_F(LogViewTest, ChosenBuffersPrintAsJobsOfTheirOwnBesideTheChosenFile) {
  fs::create_directories(folder_.Path("logs"));
  UseLog({{kLogStart, "GET", 1, 500},
          {kLogStart + 1, "HEAD", 2, 0},
          {kLogStart + 2, "POST", 3, 2048},
          {kLogStart + 3, "GET", 4, 700}});
  ASSERT_NO_FATAL_FAILURE(StartReport(86400, 4));
  while (CVX_PeekReport(Module().slot, session_, nullptr, &error_) == 0) {
  }
  ASSERT_EQ(ADT_ViewReportCount(session_), 3);
  HWND viewer = OpenViewer(4);
  ASSERT_NE(viewer, nullptr);
  ShowWindow(viewer, SW_SHOW);
  SendMessageA(viewer, kViewerMoreText, 0, 0);
  SendMessageA(viewer, kViewerComplete, 0, 0);

  // A file that already has the second buffer's name keeps its content.
  const std::string first = folder_.Path("view/events.pdf");
  { std::ofstream(folder_.Path("view/events-2.pdf")) << "kept"; }
  qvtest::OnDialog(580, [](HWND choice) {
    qvtest::ChooseListItem(choice, 4510, "HEAD");
    qvtest::ChooseListItem(choice, 4510, "POST");
    qvtest::PressOk(choice);
  });
  int printDialogs = 0;
  // Starts as true, so the check below passes only if the dialog was shown with its page range
  // disabled.
  bool pageRangeOffered = true;
  qvtest::OnDialog(
      PRINTDLGORD,
      [&](HWND dlg) {
        ++printDialogs;
        pageRangeOffered = IsWindowEnabled(GetDlgItem(dlg, rad3));
        qvtest::SetText(dlg, edt4, first.c_str());
        qvtest::PressOk(dlg);
      },
      -1);
  qvp::MessageBoxRecorder boxes;
  EXPECT_TRUE(qvtest::Click(viewer, 12052));
  qvtest::PumpUntilIdle();
  EXPECT_EQ(boxes.count(), 0u) << boxes.last().text;
  EXPECT_EQ(printDialogs, 1) << "the later buffers print on the first one's printer";
  EXPECT_FALSE(pageRangeOffered);
  // Reads the printed text back with the pdftotext tool. Without that tool on the path the text is
  // empty and the wanted pages are reported as missing. The quotes keep a folder name with spaces
  // in one piece.
  auto text = [](const std::string& pdf) {
    std::string out;
    if (FILE* p = popen(("pdftotext '" + pdf + "' -").c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      pclose(p);
    }
    return out;
  };
  // One job a buffer, in list order: GET (/p1, /p4), HEAD (/p2), POST (/p3).
  const std::string files[] = {first, folder_.Path("view/events-3.pdf"), folder_.Path("view/events-4.pdf")};
  const std::vector<std::vector<std::string>> pages = {{"/p1.html", "/p4.html"}, {"/p2.html"}, {"/p3.html"}};
  for (int i = 0; i < 3; ++i) {
    const std::string printed = text(files[i]);
    for (int p = 1; p <= 4; ++p) {
      const std::string page = "/p" + std::to_string(p) + ".html";
      // Every file is checked for all four pages, so a record printed into another buffer's file
      // fails as well as a missing one.
      const bool wanted = std::find(pages[i].begin(), pages[i].end(), page) != pages[i].end();
      EXPECT_EQ(printed.find(page) != std::string::npos, wanted) << files[i] << " " << page;
    }
  }
  std::ifstream kept(folder_.Path("view/events-2.pdf"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "kept");
  // Three buffers make three files and no further one.
  EXPECT_FALSE(fs::exists(folder_.Path("view/events-5.pdf")));
  DestroyWindow(viewer);
}

}  // namespace
}  // namespace log_view_test
