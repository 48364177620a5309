// The link report file set: where a target puts the pages, the whole set against golden pages,
// a report that fails or is cancelled leaving the previous one as it was, and delivery by mail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link_report_files.h"
#include "link_report_support.h"
#include "link_summary.h"
#include "link_templates.h"
#include "qvwin.h"
#include "qvwin/env.h"
#include "smtp_sink.h"

namespace fs = std::filesystem;

namespace link_report_files_test {
namespace {

// The program folder a report needs: the module's templates and pictures, the styles and the
// base pictures, from the built program folder.
class ReportProgramFolder {
 public:
  // Tests change templates, styles and pictures, so they work on a copy and the built folder stays
  // as it was. The two create_directories calls come before the copies that need those parent
  // folders.
  ReportProgramFolder() {
    const fs::path dist = QV_TEST_PROGRAM_DIR;
    fs::create_directories(dir_ / "QVM_GRAPH");
    fs::copy(dist / "QVM_GRAPH/TEMPLATE", dir_ / "QVM_GRAPH/TEMPLATE", fs::copy_options::recursive);
    fs::copy(dist / "QVM_GRAPH/IMAGES", dir_ / "QVM_GRAPH/IMAGES", fs::copy_options::recursive);
    fs::create_directories(dir_ / "Base");
    fs::copy(dist / "Base/Images", dir_ / "Base/Images", fs::copy_options::recursive);
    fs::copy_file(dist / "Style.ini", dir_ / "Style.ini");
    dir_.Write("quorvane.ini", "[Main]\r\nAuthor=Ann Example\r\nCompany=Example Ltd\r\n");
    // The program folder is a setting of the whole process, so the destructor has to clear it
    // again. Its body runs before `dir_` is destroyed, so the setting does not outlive the folder.
    qvp::SetProgramDir(dir_.path());
  }
  ~ReportProgramFolder() { qvp::SetProgramDir(""); }
  std::string path() const { return dir_.path(); }
  fs::path operator/(const std::string& name) const { return fs::path(dir_.path()) / name; }

 private:
  qvtest::TempDir dir_;
};

// Gives each test a program folder, a saved link database and an unattended, scheduled run. A test
// then picks a target with Target and produces the pages with Report.
class LinkReportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed time keeps pages that depend on the clock equal to their golden copies. The product,
    // 1.2 million million, does not fit 32 bits, hence the uint64_t.
    env.SetFakeClock(uint64_t{1200000000} * 1000);
    // If the database could not be saved, this fatal failure in SetUp keeps the test body from
    // running.
    ASSERT_TRUE(fixture.saved);
    LinkAnalysisDataStruct& r = record();
    // Both folder fields end in a slash, because file names are joined straight on to them.
    std::snprintf(r.programFolder, sizeof r.programFolder, "%s/", program.path().c_str());
    std::snprintf(r.moduleFolder, sizeof r.moduleFolder, "%s/QVM_GRAPH/", program.path().c_str());
    std::snprintf(r.reportStyle, sizeof r.reportStyle, "Standard");
    std::snprintf(r.reportLanguage, sizeof r.reportLanguage, "ENGLISH");
    const std::string log = program.path() + "/SCHEDLOG.TXT";
    std::snprintf(r.schedulerLogPath, sizeof r.schedulerLogPath, "%s", log.c_str());
    // With nobody at the screen the failures are expected in the scheduler log, which is where the
    // tests look for them. The interactive test sets this back to 0.
    r.unattended = 1;
    r.analysisSeconds = 65;
    r.flags |= kLinkWriteReport | kLinkScheduledRun | kLinkFinishedByItself;
    ResetLinkTemplateModuleState();
  }
  LinkAnalysisDataStruct& record() { return fixture.record(); }
  // Sets the address and its kind together. The kinds used here are 0 for a file, 1 for ftp and 3
  // for mail.
  void Target(const std::string& target, int kind) {
    std::snprintf(record().saveAsTarget, sizeof record().saveAsTarget, "%s", target.c_str());
    record().saveAsKind = kind;
  }
  // Gives 1 when the report was completed and 0 when it failed or was turned down. The status
  // window is null, so the cancelling test makes the call itself.
  int Report() { return QVLA_GenerateLinkAnalysisSummary(nullptr, &record(), nullptr, nullptr); }
  std::string Log() { return qvtest::ReadAll(program.path() + "/SCHEDLOG.TXT"); }

  ReportProgramFolder program;
  qvp::Env env;
  // Members are built in this order and destroyed in reverse: `env` must exist before the scope
  // that refers to it, and the program folder is set before the database fixture is made.
  qvp::ScopedEnv scopedEnv{env};
  FixtureDatabase fixture;
  qvtest::TempDir out;
};

// Resolves one target of each form and checks the folder, the file name and the parts that belong
// to ftp or mail. No report is written here.
TEST_F(LinkReportFilesTest, TargetsAndTheirPages) {
  LinkReportTarget target;
  Target("file://" + out.path() + "/site.htm", 0);
  ASSERT_TRUE(ResolveLinkReportTarget(&record(), &target));
  EXPECT_EQ(target.folder, out.path() + "/");
  EXPECT_EQ(target.fileName, "site.htm");
  const std::vector<std::string> outputs = LinkReportOutputs(&record(), target, "Logo.GIF", "");
  // Six pages, 24 pictures at 6 to 29, the logo at 30 and the background at 31 make 32.
  ASSERT_EQ(outputs.size(), 32u);
  const std::string folder = out.path() + "/";
  EXPECT_EQ(outputs[0], folder + "site_template.htm");
  EXPECT_EQ(outputs[1], folder + "site_thumbs.htm");
  EXPECT_EQ(outputs[2], folder + "site_summary.htm");
  EXPECT_EQ(outputs[3], folder + "site.htm");
  EXPECT_EQ(outputs[4], folder + "site_index.htm");
  EXPECT_EQ(outputs[5], folder + "notfound.htm");
  EXPECT_EQ(outputs[6], folder + "blank.gif");
  EXPECT_EQ(outputs[29], folder + "qvlogoss.gif");
  // The logo was passed as "Logo.GIF"; its output name is in lower case.
  EXPECT_EQ(outputs[30], folder + "logo.gif");
  // No background was given, so its slot stays in the list as an empty string and the positions do
  // not shift.
  EXPECT_EQ(outputs[31], "");
  // 4 is also the index page's position in the outputs above. The logo gives 0, although its
  // output stands at 30.
  EXPECT_EQ(FindReportFileEntry(kReportFileIndex), 4);
  EXPECT_EQ(FindReportFileEntry(kReportFileLogo), 0);

  // No target: the loader page in the data folder's TEMPLATE folder, kept as the target.
  Target("", 0);
  ASSERT_TRUE(ResolveLinkReportTarget(&record(), &target));
  EXPECT_EQ(target.folder, std::string(record().dataFolder) + "TEMPLATE/");
  EXPECT_EQ(target.fileName, "LOADER.HTM");
  EXPECT_EQ(std::string(record().saveAsTarget), std::string(record().dataFolder) + "TEMPLATE/LOADER.HTM");

  Target("mailto:ann@x.test;bob@x.test/report.htm", 3);
  ASSERT_TRUE(ResolveLinkReportTarget(&record(), &target));
  // The part up to the slash stays one string, with several addresses still parted by semicolons.
  // The pages themselves are put in the data folder.
  EXPECT_EQ(target.recipients, "ann@x.test;bob@x.test");
  EXPECT_EQ(target.fileName, "report.htm");
  EXPECT_EQ(target.folder, record().dataFolder);

  Target("ftp://ftp.example.com/www/site.htm", 1);
  ASSERT_TRUE(ResolveLinkReportTarget(&record(), &target));
  EXPECT_EQ(target.ftpTarget, "ftp.example.com/www/site.htm");
  EXPECT_EQ(target.fileName, "site.htm");

  // A relative folder target lies in the link reports folder.
  Target("weekly/site.htm", 0);
  ASSERT_TRUE(ResolveLinkReportTarget(&record(), &target));
  EXPECT_EQ(target.folder, program.path() + "/Reports/Link Analysis/weekly/");

  // A target of no known kind has nowhere to go.
  Target("www.example.com/report", 2);
  // The text has no known prefix and the kind is 2, so resolving fails and the reason goes to the
  // log.
  EXPECT_FALSE(ResolveLinkReportTarget(&record(), &target));
  EXPECT_NE(Log().find("is not a folder, an ftp:// address or a mailto: address."), std::string::npos);
}

TEST_F(LinkReportFilesTest, WholeSetMatchesTheGoldenPages) {
  // The folder "new" does not exist yet. An unattended run has to create it without asking, unlike
  // the interactive run further down.
  Target("file://" + out.path() + "/new/site.htm", 0);
  ASSERT_EQ(Report(), 1) << Log();
  const fs::path folder = fs::path(out.path()) / "new";
  const std::string golden = QV_GRAPH_FIXTURES "/report/";
  const char* pages[] = {"site.htm", "site_template.htm", "site_summary.htm", "site_thumbs.htm", "site_index.htm",
                         "notfound.htm"};
  // With this variable set, the pages just made become the golden ones, so the comparison after it
  // checks them against their own copies and proves nothing in that run.
  if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden);
    for (const char* page : pages) fs::copy_file(folder / page, golden + page, fs::copy_options::overwrite_existing);
  }
  for (const char* page : pages) EXPECT_EQ(qvtest::ReadAll(folder / page), qvtest::ReadAll(golden + page)) << page;
  // Every picture and the style's logo; nothing else: no part files, no templates.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Pages are first written under part names; one left behind means a step did not finish its
    // renaming.
    EXPECT_EQ(name.find(".qvpart"), std::string::npos) << name;
    EXPECT_NE(entry.path().extension(), ".VAR") << name;
    ++files;
  }
  // Six pages and 24 pictures make 30, and the logo adds none because it shares a name.
  EXPECT_EQ(files, 30u);  // the style's logo has the name of the module's own logo picture
  EXPECT_EQ(qvtest::ReadAll(folder / "ok.gif"), qvtest::ReadAll(program / "QVM_GRAPH/IMAGES/OK.GIF"));
  // Where the two names meet, the file must hold the bytes from Base/Images.
  EXPECT_EQ(qvtest::ReadAll(folder / "qvlogoss.gif"), qvtest::ReadAll(program / "Base/Images/qvlogoss.gif"));
  // A scheduled run logs its end and opens no browser.
  EXPECT_NE(Log().find("Finished report -- www.example.com"), std::string::npos) << Log();
  // The summary was kept in the database.
  LinkAnalysisDataStruct& r = record();
  // Loaded again from the database, so the flag below is the saved one and not what the report
  // left in memory.
  ASSERT_EQ(LoadLinkDatabase(&r), 1);
  // Masking and comparing with the whole constant ignores other flags that may be set.
  EXPECT_EQ(r.items[0].reportFlags & kReportHoldsBroken, kReportHoldsBroken);
}

// The main page keeps the case it was given while the pages derived from it are in lower case. Its
// links must use that same lower case, or they would miss on a file system that tells case apart.
TEST_F(LinkReportFilesTest, MainPageNamedInCapitalsLinksItsLowerCasePages) {
  Target("file://" + out.path() + "/Weekly.HTM", 0);
  ASSERT_EQ(Report(), 1) << Log();
  const std::string loader = qvtest::ReadAll(out.path() + "/Weekly.HTM");
  for (const char* page : {"weekly_index.htm", "weekly_summary.htm", "weekly_template.htm", "weekly_thumbs.htm"}) {
    EXPECT_NE(loader.find(page), std::string::npos) << page;
    EXPECT_TRUE(fs::exists(out.path() + "/" + page)) << page;
  }
}

TEST_F(LinkReportFilesTest, ReportLanguageAndStyleFillThePages) {
  // A language of its own, and a style with other colours.
  std::string french = qvtest::ReadAll(program / "QVM_GRAPH/TEMPLATE/ENGLISH.RPL");
  const size_t at = french.find("<Summary>{Summary}");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of the text searched for, 9 for "<Summary>" and 9 for "{Summary}". The new
  // word is in UTF-8, two bytes for each accented letter, and must reach the page unchanged.
  french.replace(at, 18, "<Summary>{R\xC3\xA9sum\xC3\xA9}");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the report reads the file.
  std::ofstream(program / "QVM_GRAPH/TEMPLATE/FRENCH.RPL", std::ios::binary) << french;
  std::ofstream(program / "Style.ini", std::ios::app)
      << "\r\n[Night]\r\nPage Background Color=000000\r\nTOC Width=33\r\nLogo Filename=\r\n";
  std::snprintf(record().reportLanguage, sizeof record().reportLanguage, "FRENCH");
  std::snprintf(record().reportStyle, sizeof record().reportStyle, "Night");
  Target("file://" + out.path() + "/site.htm", 0);
  ASSERT_EQ(Report(), 1) << Log();
  const std::string loader = qvtest::ReadAll(out.path() + "/site.htm");
  EXPECT_NE(loader.find(">R\xC3\xA9sum\xC3\xA9</A>"), std::string::npos) << loader;
  // TOC Width=33 becomes the frame column, with the percent sign written as a character entity.
  EXPECT_NE(loader.find("COLS=\"33&#37;,*\""), std::string::npos) << loader;
  EXPECT_NE(qvtest::ReadAll(out.path() + "/site_summary.htm").find("BGCOLOR=\"#000000\""), std::string::npos);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out.path())) files += entry.is_regular_file() ? 1 : 0;
  // The six pages and 24 pictures; the style's empty logo adds no file and does not fail the
  // report.
  EXPECT_EQ(files, 30u);
}

// A report replaces the previous one as a whole or not at all. Both an error inside a template and
// a missing picture are tried against a good report made first.
TEST_F(LinkReportFilesTest, FailedReportLeavesThePreviousOne) {
  Target("file://" + out.path() + "/site.htm", 0);
  ASSERT_EQ(Report(), 1) << Log();
  const std::string before = qvtest::ReadAll(out.path() + "/site_summary.htm");
  const std::string body = qvtest::ReadAll(out.path() + "/site_template.htm");
  ASSERT_FALSE(before.empty());
  // The summary template now breaks half-way: nothing of the new report replaces the old.
  std::ofstream(program / "QVM_GRAPH/TEMPLATE/SUMMARY.VAR", std::ios::binary)
      << "<HTML>%%IF%%%%SD_404_PAGES%%%%THEN%%x";
  // This template is valid but gives a different page. If pages were replaced one by one,
  // site_template.htm would change even though the summary failed.
  std::ofstream(program / "QVM_GRAPH/TEMPLATE/TEMPLATE.VAR", std::ios::binary) << "changed %%SD_TOTAL_LINKS%%";
  EXPECT_EQ(Report(), 0);
  EXPECT_NE(Log().find("Incomplete IF THEN ELSE ENDIF"), std::string::npos);
  EXPECT_EQ(qvtest::ReadAll(out.path() + "/site_summary.htm"), before);
  EXPECT_EQ(qvtest::ReadAll(out.path() + "/site_template.htm"), body);
  for (const auto& entry : fs::directory_iterator(out.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".qvpart"), std::string::npos) << entry.path();
  }
  // A missing source is refused with the file it could not copy.
  fs::remove(program / "QVM_GRAPH/IMAGES/STATS.JPG");
  // The summary template is still broken as well, yet the log has to name the failed copy.
  EXPECT_EQ(Report(), 0);
  EXPECT_NE(Log().find("Unable to copy"), std::string::npos);
  EXPECT_EQ(qvtest::ReadAll(out.path() + "/site_template.htm"), body);
}

TEST_F(LinkReportFilesTest, InteractiveRunAsksForTheFolderAndOpensTheReport) {
  const std::string browser = qvtest::WriteRecordingBrowser(out.path() + "/browser/browse");
  std::ofstream(program / "quorvane.ini", std::ios::app) << "[Browser]\r\nPath=" << browser << "\r\n";
  // Undoes the two settings that made the run a scheduled one, so it may ask questions and open
  // the browser.
  record().unattended = 0;
  record().flags &= ~kLinkScheduledRun;
  const std::string folder = out.path() + "/new/deeper";
  Target("file://" + folder + "/site.htm", 0);
  qvp::MessageBoxRecorder boxes;
  boxes.Answer(IDNO);
  // Answering No ends the run with 0 after that single question, and no folder is made.
  EXPECT_EQ(Report(), 0);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "The report directory\r\n" + folder + "/\r\ndoes not exist.\r\nDo you want to create it?");
  EXPECT_EQ(boxes.last().caption, "Rida Vidozizi");
  EXPECT_FALSE(fs::exists(folder));
  boxes.Answer(IDYES);
  // Yes creates both missing levels, "new" and "deeper", and the report goes on in the same call.
  EXPECT_EQ(Report(), 1);
  EXPECT_EQ(boxes.count(), 2u);  // no failure box
  EXPECT_TRUE(fs::exists(folder + "/site_summary.htm"));
  EXPECT_EQ(qvtest::RecordedPages(browser, 1), std::vector<std::string>{folder + "/site.htm\n"});
  // The launch notice closes itself after three seconds; the test does not wait for it.
  HWND notice = FindWindowA(nullptr, "Please wait...");
  EXPECT_NE(notice, nullptr);
  if (notice) DestroyWindow(notice);
}

// A status line that presses Cancel when it is shown `trigger`.
const char* g_cancelAt = nullptr;
// Setting the status text reaches this procedure while the report is running, so the cancel flag
// is raised at a known step without a second thread. The lParam check guards the string built from
// it, and the message still goes on to the default handling.
LRESULT CALLBACK CancellingStatusProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && g_cancelAt != nullptr && lParam != 0 &&
      std::string(reinterpret_cast<const char*>(lParam)) == g_cancelAt) {
    g_linkReportCancel = 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(LinkReportFilesTest, CancelledReportLeavesThePreviousOne) {
  Target("file://" + out.path() + "/site.htm", 0);
  ASSERT_EQ(Report(), 1) << Log();
  const std::string before = qvtest::ReadAll(out.path() + "/site_summary.htm");
  WNDCLASSA wc{};
  wc.lpfnWndProc = CancellingStatusProc;
  wc.lpszClassName = "QvLinkCancellingStatus";
  RegisterClassA(&wc);
  HWND status = CreateWindowExA(0, "QvLinkCancellingStatus", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(status, nullptr);
  // Without a changed value, a new summary would equal the old one and the comparison could not
  // show that it had been replaced.
  record().analysisSeconds = 7265;  // the summary page would change
  // One step while summarizing, one before and one after the pages are processed, so cancelling is
  // tried early, midway and late.
  for (const char* step : {"Summarizing a.htm...", "Pre-processing SUMMARY...", "Post-processing LOADER..."}) {
    g_cancelAt = step;
    EXPECT_EQ(QVLA_GenerateLinkAnalysisSummary(nullptr, &record(), nullptr, status), 0) << step;
    EXPECT_EQ(qvtest::ReadAll(out.path() + "/site_summary.htm"), before) << step;
    for (const auto& entry : fs::directory_iterator(out.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".qvpart"), std::string::npos) << entry.path();
    }
  }
  // Cleared before the window goes, so the procedure no longer reacts to a text.
  g_cancelAt = nullptr;
  DestroyWindow(status);
}

// Sends the report through a local mail server and looks at what arrived, from the envelope to the
// attached files.
TEST_F(LinkReportFilesTest, MailedReportCarriesEveryFile) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(out.path() + "/sink");
  ASSERT_GT(sink.port(), 0);
  // The server's port is known only once it runs, so it is written into the ini file here, ahead
  // of the report.
  std::ofstream(program / "quorvane.ini", std::ios::app)
      << "[eMail]\r\nSMTPServer=127.0.0.1:" << sink.port() << "\r\nFrom=reports@x.test\r\n";
  // A style with a background and no logo: the background takes the logo's place.
  std::ofstream(program / "Style.ini", std::ios::app)
      << "\r\n[Backdrop]\r\nBackground Filename=backdrop.gif\r\nLogo Filename=\r\n";
  std::ofstream(program / "Base/Images/backdrop.gif", std::ios::binary) << "GIF89a backdrop";
  std::snprintf(record().reportStyle, sizeof record().reportStyle, "Backdrop");
  Target("mailto:ann@x.test/weekly.htm", 3);
  ASSERT_EQ(Report(), 1) << Log();
  // The files of the message are read only after "done" appears, as the server works on its own
  // beside the test.
  ASSERT_TRUE(qvtest::WaitForFile((sink.Message(1) / "done").string()));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "envelope"), "reports@x.test\nann@x.test\n");
  size_t parts = 0;
  for (const auto& entry : fs::directory_iterator(sink.Message(1) / "parts")) parts += entry.is_regular_file() ? 1 : 0;
  // Six pages, 24 pictures and the background make 31. The background's name is not among the
  // pictures, so unlike the Standard logo it adds a file.
  EXPECT_EQ(parts, 31u);
  EXPECT_TRUE(fs::exists(sink.Message(1) / "parts/weekly.htm"));
  EXPECT_TRUE(fs::exists(sink.Message(1) / "parts/weekly_summary.htm"));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts/backdrop.gif"), "GIF89a backdrop");
  // The pages are built in the data folder and are still there after the mail has gone.
  EXPECT_TRUE(fs::exists(fs::path(record().dataFolder) / "weekly_index.htm"));
}

}  // namespace
}  // namespace link_report_files_test
