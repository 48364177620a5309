// The proxy Create Report dialog driven headless: its pages in the proxy pack, Start writing the
// report of a generated proxy log through the shipped template, Memorize with its name dialog and
// checks, Delete, a memorized report read and written again unchanged, and the memorize-only
// mode that the Schedule Report dialog's New opens.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "create_report_dialog.h"
#include "create_report_pages.h"
#include "memorized.h"
#include "module_resource_ids.h"
#include "qvwin.h"
#include "qvwin/commctrl.h"
#include "qvwin/testapi.h"
#include "qvwin/winhelp.h"
#include "relay_proxy_log.h"
#include "relay_report.h"
#include "relay_schedule.h"
#include "relay_test_support.h"
#include "report_delivery.h"
#include "module_settings.h"

namespace relay_create_report_test {
namespace {

using namespace proxy;
namespace fs = std::filesystem;

// Control ids used directly below: the style list is on the style page, the chart type list and
// the elements spin on the content page.
constexpr int kStyleList = 1106, kChartTypeList = 1104, kElementsSpin = 1105;

// The buffer starts empty, so a window without text gives "". Text beyond 299 characters is cut.
std::string Title(HWND window) {
  char text[300] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ComboSelection(HWND dialog, int id) {
  LRESULT at = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return "<none>";
  char text[300] = "";
  SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  return text;
}

// At namespace scope because RecordShown is a plain function pointer and cannot carry the fixture.
// SetUp empties it, so one test's documents do not count in the next.
std::vector<std::string> shown_;  // documents the runs opened
BOOL RecordShown(HWND, LPCSTR address) {
  shown_.emplace_back(address);
  return TRUE;
}

// The figure in the report row whose first cell is `label`, without thousands separators.
std::string RowFigure(const std::string& report, const std::string& label) {
  // The key ends right after the opening tag of the figure's cell, so the figure starts where the
  // key stops. From `<TD>Total hits</TD><TD CLASS="n">1,234</TD>` the label "Total hits" gives
  // "1234", which compares directly with std::to_string. The label must match the report's text
  // exactly, and the first match counts.
  const std::string key = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  size_t at = report.find(key);
  // A text that can equal no number, so the failed comparison names the row that was not found.
  if (at == std::string::npos) return "(missing " + label + ")";
  at += key.size();
  std::string digits;
  for (; at < report.size() && report[at] != '<'; ++at)
    if (report[at] != ',') digits += report[at];
  return digits;
}

// Puts the base fixture's profile into the module's store and prepares a generate job on it, with
// a transport that records documents. The job, request and transport are members because the
// dialog is handed their addresses and they must outlive its modal run.
class RelayCreateReportTest : public relaytest::ProxyReportFolder {
 protected:
  void SetUp() override {
    ProxyReportFolder::SetUp();
    // A fatal assertion in the base's SetUp returns only from that function. Without this check
    // the lines below would go on with a folder or profile that was not set up.
    if (HasFatalFailure()) return;
    Store().Add(profile_);
    summary_.ModuleProfile = profile_;
    job_ = ReportJob{nullptr, profile_, nullptr, JobMode::kGenerate};
    // Reports are opened into a list, not a browser.
    shown_.clear();
    // Starts from the loaded transport and replaces one call, so the other delivery calls stay as
    // loaded.
    transport_ = LoadedTransport();
    transport_.showDocument = &RecordShown;
    SetTransport(&transport_);
  }
  void TearDown() override {
    SetTransport(nullptr);
    // The scripts capture locals of the finished test by reference, so none may be left for a
    // later dialog to run.
    qvtest::ClearDialogScripts();
    // The store does not own the fixture's record.
    Store().profiles.clear();
    // Runs last, once the transport is reset and the store has let go of the base's profile.
    ProxyReportFolder::TearDown();
  }

  // Opens the dialog on the fixture's profile; `script` runs once it waits for the user.
  INT_PTR Open(qvtest::DialogScript script, uint16_t flags = 0) {
    // Built anew for each run, so nothing an earlier dialog left in the request carries over. The
    // script has to close the dialog itself: the result is 1 after a Start that succeeds and 0
    // after Cancel.
    request_ = CreateReportRequest{&job_, flags, {}};
    qvtest::OnDialog(kCreateReportDialog, std::move(script));
    return OpenCreateReportDialog(nullptr, &request_);
  }
  // The extension is compared with its letter case, so a file ending in ".mss" is not listed. The
  // order is the directory's own, so callers should rely on the count or sort first.
  std::vector<std::string> MemorizedFiles() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir_ / "qvm_relay/datfiles"))
      if (e.path().extension() == ".MSS") files.push_back(e.path().string());
    return files;
  }

  // Records message boxes instead of waiting for a user. Answer sets the reply for a coming box,
  // and last() is the newest one shown.
  qvp::MessageBoxRecorder boxes_;
  ProfileSummary summary_{};
  ReportJob job_{};
  CreateReportRequest request_{};
  DeliveryTransport transport_{};
};

TEST_F(RelayCreateReportTest, PagesCarryTheProxyPacksControls) {
  // Ties the function id to LogGenerateReport, so the direct calls further down exercise the same
  // entry the function table hands out.
  ASSERT_EQ(FunctionForId(PSL_ID_GenerateReport), AsPslProc(&LogGenerateReport));
  // Checked after the call: if the dialog never opened, the expectations inside the script would
  // be skipped and the test would still pass.
  bool ran = false;
  qvtest::OnDialog(kCreateReportDialog, [&](HWND dlg) {
    ran = true;
    EXPECT_EQ(Title(dlg), "Create Report (Proxy)");
    EXPECT_EQ(SendDlgItemMessageA(dlg, CrId::kTab, TCM_GETITEMCOUNT, 0, 0), 5);
    HWND style = qvtest::FindDialog(kStylePageTemplate), content = qvtest::FindDialog(kContentPageTemplate);
    HWND saveAs = qvtest::FindDialog(kSaveAsPageTemplate);
    ASSERT_TRUE(style && content && saveAs);
    // The styles of Style.ini; the languages of the proxy template folder after "(Default)".
    EXPECT_GT(SendDlgItemMessageA(style, kStyleList, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageA(style, CrId::kLanguage, CB_GETCOUNT, 0, 0), 2);
    // Tabs count from zero: 2 is Save As, 3 is style and 4 is content. Each page is brought to the
    // front before its controls are chosen from.
    EXPECT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 3));
    EXPECT_TRUE(qvtest::ChooseComboItem(style, CrId::kLanguage, "English"));
    EXPECT_EQ(SendDlgItemMessageA(content, kChartTypeList, CB_GETCOUNT, 0, 0), 8);
    EXPECT_NE(GetDlgItem(content, kElementsSpin), nullptr);
    // The proxy's own sections, named from its report words.
    EXPECT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 4));
    EXPECT_TRUE(qvtest::ChooseListViewItem(content, kContentList, "Most Visited Sites"));
    EXPECT_TRUE(qvtest::ChooseListViewItem(content, kContentList, "Detailed Cache Results"));
    EXPECT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 2));
    ASSERT_TRUE(qvtest::ChooseComboItem(saveAs, CrId::kDestination, "mailto:"));
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kExample), "Example: report.htm");
    // Help opens the module's topic of the dialog, also from the name dialog.
    qvtest::Click(dlg, CrId::kHelp);
    // Registered before the click on Memorize, because the name dialog opens, runs and closes
    // inside that click.
    qvtest::OnDialog(kMemorizeNameDialog, [](HWND name) {
      qvtest::Click(name, MemorizeId::kHelp);
      qvtest::PressCancel(name);
    });
    qvtest::Click(dlg, CrId::kMemorize);
    qvtest::PressCancel(dlg);
  });
  std::vector<std::string> pages;
  // The topic is looked for in a folder named like the help file without its extension:
  // qvm_relay.hlp with topic 5030 becomes qvm_relay/5030.html. Only that page is written; the .hlp
  // file itself is not created.
  const std::string helpFile = dir_.path() + "/qvm_relay/Help/english/qvm_relay.hlp";
  dir_.Write("qvm_relay/Help/english/qvm_relay/5030.html", "<p>Create Report</p>");
  Module().helpFile = helpFile;
  // Put back straight after the call, since the lambda holds the local `pages` by reference.
  auto previous = qvp::SetHelpBrowser([&](HWND, const std::string& page) {
    pages.push_back(page);
    return TRUE;
  });
  // The script ends in Cancel, and the call still answers kDone. kFailed is the answer for a run
  // that cannot be made, as with the real-time request below.
  EXPECT_EQ(LogGenerateReport(nullptr, &summary_, JobMode::kGenerate), PslResult::kDone);
  qvp::SetHelpBrowser(previous);
  EXPECT_TRUE(ran);
  const std::string topic = dir_.path() + "/qvm_relay/Help/english/qvm_relay/5030.html";
  // The same topic twice: once from the dialog's Help button, once from the name dialog's.
  EXPECT_EQ(pages, (std::vector<std::string>{topic, topic}));
  // A real-time report needs the trend database with real-time analysis and reports.
  EXPECT_EQ(LogGenerateReport(nullptr, &summary_, JobMode::kRealtime), PslResult::kFailed);
}

TEST_F(RelayCreateReportTest, StartWritesTheReportOfTheLogThroughTheShippedTemplate) {
  INT_PTR result = Open([&](HWND dlg) {
    HWND saveAs = qvtest::FindDialog(kSaveAsPageTemplate), style = qvtest::FindDialog(kStylePageTemplate);
    ASSERT_TRUE(saveAs && style);
    qvtest::SetText(saveAs, CrId::kPath, (dir_ / "out/dialog.htm").c_str());
    // The ampersand checks escaping: the title must appear in the report as "Proxy &amp; dialog
    // week".
    qvtest::SetText(style, CrId::kTitle, "Proxy & dialog week");
    qvtest::Click(dlg, CrId::kStart);
  });
  ASSERT_EQ(result, 1) << (boxes_.count() ? boxes_.last().text : std::string());
  const std::string report = relaytest::ReadWhole(dir_ / "out/dialog.htm");
  EXPECT_EQ(RowFigure(report, "Total hits"), std::to_string(log_.hits)) << report.substr(0, 4000);
  // The engine counts a table's "Others" row among its users and sites.
  EXPECT_EQ(RowFigure(report, "Unique users"), std::to_string(log_.users.size() + 1));
  EXPECT_EQ(RowFigure(report, "Sites visited"), std::to_string(log_.sites.size() + 1));
  EXPECT_NE(report.find("<TITLE>Proxy &amp; dialog week</TITLE>"), std::string::npos) << report.substr(0, 2000);
  EXPECT_EQ(report.find("LANG_STR<"), std::string::npos) << "every report word is found";
  // Like "LANG_STR<" above, "%%" is template syntax, so finding it in the output means something
  // was copied through unreplaced. The failure message quotes 80 characters from the first one.
  const size_t marker = report.find("%%");
  EXPECT_EQ(marker, std::string::npos) << "every variable is known: " << report.substr(marker == std::string::npos ? 0 : marker, 80);
  ASSERT_EQ(shown_.size(), 1u) << "an interactive run opens its report";
  EXPECT_NE(shown_[0].find("dialog.htm"), std::string::npos) << shown_[0];
  char last[64] = "";
  // No memorized report was chosen for this run, so the remembered selection is the list's none
  // entry.
  GetLastSummarySetting(last, sizeof last);
  EXPECT_STREQ(last, "<< None Selected >>");
}

TEST_F(RelayCreateReportTest, StartWithoutATargetIsRefused) {
  // The refused Start shows one box and leaves the dialog open, so the script has to cancel it.
  // The 0 checked at the end is the answer to that Cancel.
  INT_PTR result = Open([&](HWND dlg) {
    qvtest::SetText(qvtest::FindDialog(kSaveAsPageTemplate), CrId::kPath, "");
    qvtest::Click(dlg, CrId::kStart);
    EXPECT_EQ(boxes_.count(), 1u);
    EXPECT_NE(boxes_.last().text.find("'Save As:'"), std::string::npos) << boxes_.last().text;
    qvtest::PressCancel(dlg);
  });
  EXPECT_EQ(result, 0);
}

TEST_F(RelayCreateReportTest, MemorizeAsksANameRefusesTakenOnesAndWritesTheFile) {
  auto existing = std::make_unique<MemorizedReport>();
  std::memset(existing.get(), 0, sizeof *existing);
  std::strcpy(existing->Description, "Monthly");
  // Written before the dialog opens, so that "Monthly" is already taken when the name is checked.
  // Only the description matters here; the rest of the record is zero.
  ASSERT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(kMemorizedSummary).c_str(), existing.get()), 1);

  // The name dialog: empty, then a taken name in other letter case, then a new one.
  int nameRounds = 0;
  qvtest::OnDialog(kMemorizeNameDialog, [&](HWND name) {
    ++nameRounds;
    EXPECT_EQ(qvtest::GetText(name, MemorizeId::kField), "") << "the none entry proposes no name";
    qvtest::Click(name, MemorizeId::kSave);
    EXPECT_EQ(boxes_.last().text, "Please enter a memorized report name.");
    EXPECT_EQ(boxes_.last().caption, "Invalid Memorize Name...");
    qvtest::SetText(name, MemorizeId::kField, "MONTHLY");
    qvtest::Click(name, MemorizeId::kSave);
    EXPECT_EQ(boxes_.last().text,
              "Sorry.  That memorized report name is already in use.  Please create a unique name.");
    qvtest::SetText(name, MemorizeId::kField, "Weekly proxy");
    qvtest::Click(name, MemorizeId::kSave);
  });
  Open([&](HWND dlg) {
    HWND saveAs = qvtest::FindDialog(kSaveAsPageTemplate);
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 2));
    ASSERT_TRUE(qvtest::ChooseComboItem(saveAs, CrId::kDestination, "ftp://"));
    qvtest::SetText(saveAs, CrId::kPath, "ftp.example.net/reports/week.htm");
    // The login is set directly in the dialog's settings, and before the click on Memorize, which
    // takes it into the record.
    ReportDialog().settings.user = "ann";
    ReportDialog().settings.password = "s3cret";
    qvtest::SetText(qvtest::FindDialog(kStylePageTemplate), CrId::kTitle, "Week");
    qvtest::Click(dlg, CrId::kMemorize);
    EXPECT_EQ(ComboSelection(dlg, CrId::kMemorizedList), "Weekly proxy");
    qvtest::PressCancel(dlg);
  });
  // One opening for three clicks on Save: a refused name keeps the same dialog open for another
  // try.
  EXPECT_EQ(nameRounds, 1);
  auto read = std::make_unique<MemorizedReport>();
  std::string path;
  // The lookup ignores letter case, so "weekly PROXY" finds "Weekly proxy". It also returns the
  // path, for the check of the raw file below; the record itself comes back with its password
  // readable.
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "weekly PROXY", false, read.get(), &path), 1);
  EXPECT_STREQ(read->SaveReportAs, "ftp://ftp.example.net/reports/week.htm");
  EXPECT_STREQ(read->SaveToUserName, "ann");
  EXPECT_STREQ(read->SaveToPassword, "s3cret");
  EXPECT_STREQ(read->ReportTitle, "Week");
  EXPECT_GT(read->ContentCount, 0);
  const std::string text = relaytest::ReadWhole(path);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << "the password is stored protected";
  EXPECT_NE(text.find("SaveToPassword=Encrypt://"), std::string::npos) << text;
  // No permission bit for group or others may be set. Mode 0600 masked with 0077 leaves 0 and
  // passes, while 0640 leaves 0040 and fails.
  EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(RelayCreateReportTest, DeleteAsksAndRemovesOnlyAnExistingReport) {
  auto record = std::make_unique<MemorizedReport>();
  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->Description, "Old");
  const std::string path = NewMemorizedReportFileName(kMemorizedSummary);
  ASSERT_EQ(WriteMemorizedReport(path.c_str(), record.get()), 1);
  Open([&](HWND dlg) {
    // "None" names no report.
    qvtest::Click(dlg, CrId::kDelete);
    EXPECT_EQ(boxes_.last().text, "No memorized report exists with this description.");
    EXPECT_EQ(boxes_.last().caption, "Unable to Delete...");
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Old"));
    // The answer is set before the click, because the question is shown and answered inside it.
    boxes_.Answer(IDNO);
    qvtest::Click(dlg, CrId::kDelete);
    EXPECT_EQ(boxes_.last().caption, "Delete Memorized Report...");
    EXPECT_TRUE(fs::exists(path));
    // Chosen again, so the second attempt does not depend on what the declined one left selected.
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Old"));
    boxes_.Answer(IDYES);
    qvtest::Click(dlg, CrId::kDelete);
    EXPECT_FALSE(fs::exists(path));
    // The one entry left is the none entry.
    EXPECT_EQ(SendDlgItemMessageA(dlg, CrId::kMemorizedList, CB_GETCOUNT, 0, 0), 1);
    qvtest::PressCancel(dlg);
  });
}

// A memorized report opened in the dialog and memorized again under its own name is written
// byte for byte as it was: range, custom times, style, FTP target and login, title, sections.
TEST_F(RelayCreateReportTest, MemorizedReportRoundTripsThroughTheDialog) {
  const std::string golden = relaytest::ReadWhole(std::string(QV_RELAY_MODULE_FIXTURES) + "/dialog_week.mss");
  ASSERT_FALSE(golden.empty());
  const std::string path = NewMemorizedReportFileName(kMemorizedSummary);
  // Write takes a path relative to the temporary folder, so the absolute name is cut back first,
  // to something like qvm_relay/datfiles/00000001.MSS.
  dir_.Write(fs::path(path).lexically_relative(dir_.path()).string(), golden);
  qvtest::OnDialog(kMemorizeNameDialog, [&](HWND name) {
    // The opened report's own name is proposed, and saving under it is accepted, unlike a name
    // that belongs to another report.
    EXPECT_EQ(qvtest::GetText(name, MemorizeId::kField), "Week by FTP");
    qvtest::Click(name, MemorizeId::kSave);
  });
  Open([&](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Week by FTP"));
    EXPECT_EQ(qvtest::GetText(qvtest::FindDialog(kStylePageTemplate), CrId::kTitle), "Proxy week");
    EXPECT_EQ(qvtest::GetText(qvtest::FindDialog(kSaveAsPageTemplate), CrId::kPath), "ftp.example.net/reports/week.htm");
    qvtest::Click(dlg, CrId::kMemorize);
    qvtest::PressCancel(dlg);
  });
  // Still one file: memorizing under the same name replaced the report's file and did not take a
  // new number.
  EXPECT_EQ(MemorizedFiles().size(), 1u);
  EXPECT_EQ(relaytest::ReadWhole(path), golden);
}

// "New" in the Schedule Report dialog opens the dialog memorize-only for the chosen profile:
// no Save As page, a name field, and Memorize (Start) saves and closes; the new report becomes
// the event's.
TEST_F(RelayCreateReportTest, ScheduleDialogsNewMemorizesWithoutASaveAsPage) {
  std::list<ProfileSummary> summaries{summary_};
  // The schedule dialog finds its profiles through the host callback, which reads this list. The
  // list is a local, so the pointer is cleared at the end of the test.
  relaytest::g_summaries = &summaries;
  qvmod::KeepCallback(HCB_FindProfile, reinterpret_cast<HostCallback>(&relaytest::FindProfile));
  bool memorizeOnly = false;
  qvtest::OnDialog(kCreateReportDialog, [&](HWND dlg) {
    memorizeOnly = true;
    EXPECT_EQ(Title(dlg), "Create Memorized Report (Proxy)");
    EXPECT_EQ(qvtest::GetText(dlg, CrId::kStart), "&Memorize");
    EXPECT_EQ(SendDlgItemMessageA(dlg, CrId::kTab, TCM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(qvtest::FindDialog(kSaveAsPageTemplate), nullptr);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, CrId::kMemorizedList)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, CrId::kName)));
    // The first Start has no name and is refused with the dialog still open; the second one saves
    // and closes it.
    qvtest::Click(dlg, CrId::kStart);
    EXPECT_EQ(boxes_.last().text, "Please enter a memorized report name.");
    qvtest::SetText(dlg, CrId::kName, "From the schedule");
    qvtest::Click(dlg, CrId::kStart);
  });
  std::string chosen;
  qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
    qvtest::Click(dlg, ScheduleId::kNewMemorized);
    // Read before OK, while the dialog and its list still exist.
    chosen = ComboSelection(dlg, ScheduleId::kMemorizedList);
    qvtest::PressOk(dlg);
  });
  ScheduledEvent* out = nullptr;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kDone);
  EXPECT_TRUE(memorizeOnly);
  EXPECT_EQ(chosen, "From the schedule");
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(static_cast<EventFileRecord*>(out->ModuleEvent)->Memorized, "From the schedule");
  auto read = std::make_unique<MemorizedReport>();
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "From the schedule", false, read.get(), nullptr), 1);
  EXPECT_STREQ(read->SaveReportAs, ".\\REPORT.HTM") << "memorize-only stores no target";
  // Releases the event the edit call handed out, so it comes after the last look at its record.
  LogDeleteScheduleEvent(nullptr, out);
  relaytest::g_summaries = nullptr;
}

}  // namespace
}  // namespace relay_create_report_test
