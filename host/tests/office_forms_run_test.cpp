// Command-line reports in the office and text forms, run by the real program: comma-delimited
// files and the text copy made from the report's tables, a document and a spreadsheet made by
// LibreOffice (skipped where it is not installed) that LibreOffice reads back with the log's
// figures, and a converter that hangs, which the watchdog ends with the whole run failing.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "program_test_support.h"

namespace office_forms_run_test {
namespace {

using namespace progtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A log of `hits` requests over `pages` pages; page i gets hits i+1, i+1+pages, ...
std::string WriteLog(const ProgramCopy& copy, int hits, int pages) {
  const std::string path = copy.dir() / "logs/access.log";
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  char line[200];
  for (int i = 0; i < hits; ++i) {
    std::snprintf(line, sizeof line, "10.0.0.%d - - [05/Jan/2026:10:%02d:%02d +0000] \"GET /page%d.html HTTP/1.0\" 200 %d\r\n",
                  i % 9 + 1, i / 60 % 60, i % 60, i % pages, 500 + i);
    out << line;
  }
  return path;
}

void SetModuleKey(const ProgramCopy& copy, const std::string& key, const std::string& value) {
  const fs::path ini = copy.dir() / "qvm_site/qvm_site.ini";
  std::string text = qvtest::ReadAll(ini);
  std::regex line("(\r\n)" + key + "=[^\r\n]*");
  text = std::regex_replace(text, line, "$1" + key + "=" + value);
  std::ofstream(ini, std::ios::binary) << text;
}

int RunReport(const ProgramCopy& copy, std::string* errors = nullptr) {
  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  int status = run.Wait(400s);  // past the longest converter time a test sets
  if (errors) *errors = run.Errors();
  return status;
}

// The data tables of an HTML report: for each, whether it has a title row and its data rows.
struct HtmlTable {
  bool titles;
  int rows;
};
std::vector<HtmlTable> DataTables(const std::string& html) {
  std::vector<HtmlTable> tables;
  for (size_t at = html.find("<TABLE CLASS=\"data\">"); at != std::string::npos;
       at = html.find("<TABLE CLASS=\"data\">", at + 1)) {
    size_t end = html.find("</TABLE>", at);
    std::string body = html.substr(at, end - at);
    HtmlTable t{body.find("<TH") != std::string::npos, 0};
    for (size_t row = body.find("<TR"); row != std::string::npos; row = body.find("<TR", row + 1)) {
      size_t rowEnd = body.find("</TR>", row);
      if (body.substr(row, rowEnd - row).find("<TD") != std::string::npos) ++t.rows;
    }
    tables.push_back(t);
  }
  return tables;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(OfficeForms, CommaDelimitedAndTextReportsHoldTheTablesRows) {
  ProgramCopy copy;
  constexpr int kHits = 37, kPages = 4;
  WriteSiteReport(copy, WriteLog(copy, kHits, kPages), copy.dir() / "Reports/site.cma");
  ASSERT_EQ(RunReport(copy), 0);
  const fs::path reports = copy.dir() / "Reports";
  const std::string html = qvtest::ReadAll(reports / "site.HTM");
  std::vector<HtmlTable> tables = DataTables(html);
  ASSERT_GT(tables.size(), 3u) << html.substr(0, 2000);
  for (size_t i = 0; i < tables.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "site%02zu.CMA", i + 1);
    SCOPED_TRACE(name);
    std::string cma = qvtest::ReadAll(reports / name);
    EXPECT_EQ(Lines(cma), tables[i].rows + (tables[i].titles ? 1 : 0)) << cma;
  }
  // The first table holds the general figures: every request of the log is a hit.
  std::string general = qvtest::ReadAll(reports / "site01.CMA");
  EXPECT_NE(general.find(", " + std::to_string(kHits) + "\r\n"), std::string::npos) << general;
  std::string text = qvtest::ReadAll(reports / "site.TXT");
  EXPECT_NE(text.find(general), std::string::npos) << "the text copy holds the rows too";

  // The text form alone: the report under its own name is the text copy.
  WriteSiteReport(copy, copy.dir() / "logs/access.log", copy.dir() / "Reports/plain.txt");
  ASSERT_EQ(RunReport(copy), 0);
  std::string plain = qvtest::ReadAll(reports / "plain.txt");
  EXPECT_NE(plain.find(general), std::string::npos) << plain.substr(0, 1000);
  EXPECT_EQ(plain.find("<TD"), std::string::npos);
  // Each page of the log is a row of the pages table, with its (here unfetched) title and hits.
  for (int page = 0; page < kPages; ++page) {
    int hits = (kHits - page + kPages - 1) / kPages;
    EXPECT_NE(plain.find("/page" + std::to_string(page) + ".html, , " + std::to_string(hits) + ", "), std::string::npos)
        << page;
  }
}

TEST(OfficeForms, LibreOfficeMakesADocumentAndASpreadsheetWithTheFigures) {
  const std::string soffice = []() -> std::string {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
      if (access((std::string(dir) + "/soffice").c_str(), X_OK) == 0) return std::string(dir) + "/soffice";
    return "";
  }();
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed: the document and spreadsheet forms need it";
  ProgramCopy copy;
  // LibreOffice's first start makes its user profile, which takes well over the converter's
  // usual minute on a busy machine.
  SetModuleKey(copy, "WordTimeout", "300");
  constexpr int kHits = 53, kPages = 3;
  const std::string log = WriteLog(copy, kHits, kPages);
  const fs::path reports = copy.dir() / "Reports";
  std::string errors;
  WriteSiteReport(copy, log, reports / "site.doc");
  ASSERT_EQ(RunReport(copy, &errors), 0) << errors;
  WriteSiteReport(copy, log, reports / "site.xls");
  ASSERT_EQ(RunReport(copy, &errors), 0) << errors;
  EXPECT_FALSE(fs::exists(reports / "site.HTM.doc"));

  // LibreOffice reads both back: the document as text, the spreadsheet as comma-separated text.
  qvtest::TempDir back;
  const std::string profile = "-env:UserInstallation=file://" + back.path() + "/profile";
  auto convert = [&](const char* filter, const fs::path& file) {
    std::vector<std::string> args = {soffice, profile, "--headless", "--norestore", "--convert-to", filter,
                                     "--outdir", back.path(), file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0) << filter;
  };
  convert("txt:Text (encoded):UTF8", reports / "site.doc");
  convert("csv", reports / "site.xls");
  std::string text = qvtest::ReadAll(fs::path(back.path()) / "site.txt");
  std::string csv = qvtest::ReadAll(fs::path(back.path()) / "site.csv");
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(csv.empty());
  for (int page = 0; page < kPages; ++page) {
    const std::string name = "/page" + std::to_string(page) + ".html";
    const std::string hits = std::to_string((kHits - page + kPages - 1) / kPages);
    // The document puts each cell on a line of its own, the sheet one row a line (with the
    // empty cells of joined columns): the page's hits are the next cell after its name.
    const std::regex cell(std::regex_replace(name, std::regex("\\."), "\\.") + "[\r\n,]+" + hits + "[\r\n,]");
    EXPECT_TRUE(std::regex_search(text, cell)) << name << " " << hits;
    EXPECT_TRUE(std::regex_search(csv, cell)) << name << " " << hits;
  }
  EXPECT_NE(text.find(std::to_string(kHits)), std::string::npos);
}

TEST(OfficeForms, HungConverterIsStoppedByTheWatchdogAndTheRunFails) {
  ProgramCopy copy;
  copy.AddModule("qvm_clock");
  const std::string log = WriteLog(copy, 12, 2);
  const fs::path reports = copy.dir() / "Reports";
  WriteSiteReport(copy, log, reports / "site.doc");
  // A converter that never answers; it says who it is first, so the test can see it ended.
  const fs::path fake = copy.dir() / "fake-office";
  const fs::path pidFile = copy.dir() / "converter.pid";
  std::ofstream(fake) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 600\n";
  fs::permissions(fake, fs::perms::owner_all);
  SetModuleKey(copy, "OfficeProgram", fake.string());
  SetModuleKey(copy, "WordTimeout", "5");

  ProgramClock clock;
  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"}, {"QV_CLOCK_START=1767607200"}, &clock);
  // The run itself may wait on the program's timers: the clock moves in small steps until the
  // converter has started.
  ASSERT_TRUE(clock.AdvanceWhileWaiting([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 100, 20ms,
                                        60s))
      << run.Errors();
  const pid_t converter = std::stoi(qvtest::ReadAll(pidFile));
  // The watchdog counts the program's seconds.
  clock.AdvanceWhileWaiting([&] { return !run.Running(); }, 1000, 20ms, 60s);
  EXPECT_NE(run.Wait(), 0);
  EXPECT_EQ(kill(converter, 0), -1) << "the hung converter was left running";
  EXPECT_EQ(errno, ESRCH);
  const std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
  EXPECT_NE(schedlog.find("did not finish within 5 seconds"), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
  EXPECT_NE(qvtest::ReadAll(reports / "site.HTM").find("<HTML>"), std::string::npos) << "the report is kept as HTML";
  EXPECT_FALSE(fs::exists(reports / "site.doc"));
}

// A stop (SIGTERM) while the converter works ends it and the run at once, not at the watchdog.
TEST(OfficeForms, StopDuringAConversionEndsTheConverterAndTheRun) {
  ProgramCopy copy;
  const fs::path reports = copy.dir() / "Reports";
  WriteSiteReport(copy, WriteLog(copy, 12, 2), reports / "site.doc");
  const fs::path pidFile = copy.dir() / "converter.pid";
  const fs::path fake = copy.dir() / "fake-office";
  std::ofstream(fake) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 600\n";
  fs::permissions(fake, fs::perms::owner_all);
  SetModuleKey(copy, "OfficeProgram", fake.string());
  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  ASSERT_TRUE(WaitUntil(run, [&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; })) << run.Errors();
  const pid_t converter = std::stoi(qvtest::ReadAll(pidFile));
  run.Signal(SIGTERM);
  // Well within the watchdog's 60 seconds.
  EXPECT_EQ(run.Wait(20s), 1) << run.Errors();
  EXPECT_EQ(kill(converter, 0), -1) << "the converter was left running";
  EXPECT_NE(qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT").find("The conversion of the report was cancelled."),
            std::string::npos);
  EXPECT_NE(qvtest::ReadAll(reports / "site.HTM").find("<HTML>"), std::string::npos);
}

}  // namespace
}  // namespace office_forms_run_test
