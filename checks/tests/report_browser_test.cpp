// The sample report as a browser shows it: every picture loads, every section of the template
// that the report holds comes with its table, and no text from the log turns into markup.
// Headless Chromium is driven by checks/browser/read_report.js; a screenshot of the report's
// first screen is left beside the program folder for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "checks_support.h"
#include "test_support.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace report_browser_test {
namespace {

namespace fs = std::filesystem;

// Lines whose URL, referrer and agent carry markup, after the sample's last day and numerous
// enough to lead the tables they are counted in.
std::string HostileLines() {
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "23:%02d:%02d", 30 + i / 60, i % 60);
    lines += "10.9.9." + std::to_string(i % 7) + " - - [08/Mar/2024:" + time +
             " +0100] \"GET /<img/src=x/onerror=alert(1)>.html?q=<script>alert(2)</script> HTTP/1.1\" 200 1234 "
             "\"http://evil.example/<script>alert(3)</script><img src=x onerror=alert(4)>\" "
             "\"Mozilla/5.0 (<script>alert(5)</script><img src=x onerror=alert(6)><b>Bold</b>)\"\n";
  }
  return lines;
}

// The families of the template's TABLE sections, in template order.
std::vector<std::string> TableSections(const std::string& templateText) {
  std::vector<std::string> families;
  const std::regex section(R"(%%(\w+)BeginSection\[TABLE\b)");
  for (auto it = std::sregex_iterator(templateText.begin(), templateText.end(), section); it != std::sregex_iterator();
       ++it) {
    if (std::find(families.begin(), families.end(), (*it)[1].str()) == families.end()) families.push_back((*it)[1]);
  }
  return families;
}

// Tables the sample log leaves empty, so the report leaves their chapters out: no upload (PUT),
// no user name, no advertisement settings, no geographic look-up for states and cities.
const std::set<std::string> kEmptyForTheSample = {"TopUploads", "TopAuthUsers", "TopAds",   "TopAdViews",
                                                  "TopAdClicks", "TopStates",   "TopCities"};
// Domain suffixes and countries come from a client's domain, which the engine does not yet take
// from host names in the log: the chapters may be missing, but a chapter shown needs its table.
const std::set<std::string> kNotYetRequired = {"TopSuffixes", "TopCountries"};

TEST(SampleReportInBrowser, PicturesLoadTablesArePresentAndLogTextStaysText) {
  qvtest::TempDir dir;
  const std::string program = dir / "program";
  qvcheck::CopyReportProgramFolder(program);
  const std::string log =
      dir.Write("access.log", qvtest::ReadAll(qvcheck::ProgramDir() + "/samples/access.log") + HostileLines());
  std::string error;
  const std::string page = qvcheck::WriteReport(program, log, dir / "report", dir.path(), error);
  ASSERT_FALSE(page.empty()) << error;

  const std::string screenshot = (fs::path(qvcheck::ProgramDir()).parent_path() / "sample-report.png").string();
  const qvcheck::RunResult browser =
      qvcheck::Run({"node", QV_CHECKS_SOURCE_DIR "/browser/read_report.js", page, screenshot}, dir.path());
  ASSERT_EQ(browser.status, 0) << "headless Chromium failed (scripts/deps.sh installs chromium and nodejs):\n"
                               << browser.err;
  EXPECT_GT(fs::file_size(screenshot), 1000u);

  int images = 0;
  std::map<std::string, int> chapters;  // anchor -> tables in its chapter
  std::string hostile, shown;
  for (const std::string& line : qvcheck::Lines(browser.out)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "image") {
      int loaded = 0, width = 0, height = 0;
      std::string src;
      in >> loaded >> width >> height >> src;
      ++images;
      EXPECT_TRUE(loaded == 1 && width > 0 && height > 0) << "picture does not load: " << src;
    } else if (kind == "chapter") {
      std::string name;
      int tables = 0;
      in >> name >> tables;
      chapters[name] = tables;
    } else if (kind == "hostile") {
      std::getline(in >> std::ws, hostile);
    } else if (kind == "shown") {
      std::getline(in >> std::ws, shown);
    }
  }
  const std::string templateText = qvtest::ReadAll(program + "/qvm_site/Template/template.var");
  // Logos and one chart per GRAPH section at least.
  size_t graphs = 0;
  for (size_t at = 0; (at = templateText.find("BeginSection[GRAPH", at)) != std::string::npos; ++at) ++graphs;
  EXPECT_GE(static_cast<size_t>(images), graphs / 2);

  for (const std::string& family : TableSections(templateText)) {
    const auto chapter = chapters.find(family);
    if (kEmptyForTheSample.count(family)) {
      EXPECT_EQ(chapter, chapters.end()) << family << " has no data in the sample, yet a chapter";
      continue;
    }
    if (chapter == chapters.end() && kNotYetRequired.count(family)) continue;
    ASSERT_NE(chapter, chapters.end()) << "no chapter for the template's section " << family;
    EXPECT_GE(chapter->second, 1) << "the chapter " << family << " has no table";
  }

  // No script, handler, bold text or picture came from the log, yet its texts are shown.
  EXPECT_EQ(hostile, "0 0 0 0") << "scripts, on... attributes, <b>Bold</b>, <img src=x> in the page";
  EXPECT_GE(std::stoi(shown.empty() ? "0" : shown), 2) << "the hostile texts are not in the report at all";
}

}  // namespace
}  // namespace report_browser_test
