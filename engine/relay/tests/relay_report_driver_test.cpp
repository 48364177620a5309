// The proxy report driver: the settings it reads from qvm_relay.ini and their defaults, office
// output, the pictures next to the report, the frame page, the working template, and failures
// that leave no report behind with the reason in the summary error text.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hitcore/analysis_setup.h"
#include "hitcore/report.h"
#include "relay_context_support.h"
#include "relay_report.h"
#include "relay_session.h"
#include "shared_variables.h"

namespace relay_report_driver_test {
namespace {

namespace fs = std::filesystem;
using relay::AnalysisContext;

constexpr const char* kTexts = R"(qvr 1
library RDTEXTS
language 1033 ENGLISH
strings
  5591 "Failed to open %s"
  5594 "Failed to write!"
  5596 "Failed to create %s"
end
)";

constexpr const char* kStyle =
    "[Plain]\r\nLogo Filename=qvlogoss.gif\r\n"
    "[Framed]\r\nFrame Page=1\r\nTOC Width=25\r\n"
    "[Long]\r\nLong Description=1\r\n";

// The status calls of the write, each as "flag text kind".
std::vector<std::string> g_status;

void RecordStatus(int flag, LPSTR text, int kind) {
  g_status.push_back(std::to_string(flag) + " " + (text ? text : "") + " " + std::to_string(kind));
}

class ProxyDriverTest : public relaytest::ProxyContextTest {
 protected:
  void SetUp() override {
    ProxyContextTest::SetUp();
    // The writers' last failure text outlives a report; a test before this one may have left one.
    hitcore::ResetWriterState();
    g_status.clear();
    root_ = dir_.path() + "/";
    qvp::SetProgramDir(dir_.path());
    dir_.Write("res/rdtexts/ENGLISH.qvr", kTexts);
    language_ = LoadLibraryA("rdtexts");
    ASSERT_NE(language_, nullptr);
    fs::create_directories(root_ + "qvm_relay/datfiles");
    fs::create_directories(root_ + "out");
    // The proxy engine's own registration (its datfiles folder is the set folder).
    ASSERT_NE(relay::Register(0, 60, nullptr, nullptr, nullptr, language_, 0, nullptr, nullptr), 0xFFFF);
    dir_.Write("Style.ini", kStyle);
    dir_.Write("Base/Images/qvlogoss.gif", "logo");
    dir_.Write("qvm_relay/images/vozevuze.gif", "product");
    std::snprintf(context_->imagePagePath, sizeof context_->imagePagePath, "%sBase/Images/TEMP0.HTM", root_.c_str());
    moduleFolder_ = root_ + "qvm_relay/";
    job_.moduleFolder = moduleFolder_.c_str();
    job_.programFolder = root_.c_str();
    job_.languageName = nullptr;
    job_.styleName = "Plain";
  }
  void TearDown() override {
    hitcore::ResetWriterState();
    CVX_DeRegister(0);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
    ProxyContextTest::TearDown();
  }

  // Writes `report` (in the out folder) from a working template holding `text`.
  int Write(const std::string& report, const std::string& text = "<P>proxy</P>\r\n") {
    const std::string working = dir_.Write("qvm_relay/Template/TEMP0.HTM", text);
    std::snprintf(context_->workingTemplatePath, sizeof context_->workingTemplatePath, "%s", working.c_str());
    report_ = root_ + "out/" + report;
    std::snprintf(context_->sessionTemplatePath, sizeof context_->sessionTemplatePath, "%s", report_.c_str());
    return relay::WriteReportFile(job_, context_.get(), RecordStatus);
  }
  std::string ErrorText() {
    char text[SUMMARY_ERROR_SIZE];
    return CVX_GetSummaryErrMsg(text);
  }
  std::map<std::string, std::string> OutFolder() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(root_ + "out")) files[e.path().filename().string()] = qvtest::ReadAll(e.path());
    return files;
  }
  // The settings the proxy driver reads for `report`, and the office-output flag they give.
  hitcore::ReportRunSettings RunSettings(const std::string& report) {
    hitcore::ReportWrite run;
    hitcore::ReadRunSettings(run, report, context_.get(), relay::ProxyDriverValues());
    return run.settings;
  }

  std::string root_;
  std::string moduleFolder_;
  std::string report_;
  HINSTANCE language_ = nullptr;
  hitcore::ReportJob job_;
};

// The three characters after the last '.' decide office output, without case; office output
// takes metafile charts by full path and gets no pictures.
TEST_F(ProxyDriverTest, OfficeOutputByTheExtensionsFirstThreeCharacters) {
  const struct {
    const char* report;
    WORD office;
  } cases[] = {{"report.XLS", 1}, {"report.docx", 1}, {"report.Doc", 1}, {"report.html", 0}, {"report.xl", 0},
               {"report.txt", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const hitcore::ReportRunSettings settings = RunSettings(root_ + "out/" + c.report);
    EXPECT_EQ(context_->wordProcessorFlag, c.office);
    EXPECT_EQ(settings.graphType, c.office ? 2 : 0);
    EXPECT_EQ(settings.fullPath, c.office ? 1 : 0);
  }
  ASSERT_EQ(Write("report.XLS"), 1) << ErrorText();
  EXPECT_EQ(OutFolder(), (std::map<std::string, std::string>{{"report.XLS", "<P>proxy</P>\r\n"}}));
}

// Without qvm_relay.ini no page title is fetched; the module file's own values count, and Full
// Path is read from it, not from the main settings file.
TEST_F(ProxyDriverTest, SettingsComeFromTheModuleFileWithTheProxyDefaults) {
  hitcore::ReportRunSettings settings = RunSettings(root_ + "out/report.htm");
  EXPECT_EQ(settings.noHtmlTitles, 1);
  EXPECT_EQ(settings.fullPath, 0);
  EXPECT_EQ(settings.graphType, 0);
  EXPECT_EQ(settings.debug, 0);

  dir_.Write("quorvane.ini", "[Main]\r\nDebug=1\r\n[Report]\r\nFull Path=1\r\n");
  dir_.Write("qvm_relay/qvm_relay.ini", "[Defaults]\r\nNoHTMLTitles=0\r\n[Report]\r\nGraph Type=1\r\n");
  settings = RunSettings(root_ + "out/report.htm");
  EXPECT_EQ(settings.noHtmlTitles, 0);
  EXPECT_EQ(settings.fullPath, 0);
  EXPECT_EQ(settings.graphType, 1);
  EXPECT_EQ(settings.debug, 1);

  dir_.Write("qvm_relay/qvm_relay.ini", "[Report]\r\nFull Path=1\r\n");
  settings = RunSettings(root_ + "out/report.htm");
  EXPECT_EQ(settings.noHtmlTitles, 1);
  EXPECT_EQ(settings.fullPath, 1);
}

// "Long Description" is off unless the style turns it on; the other style defaults are the
// shared ones.
TEST_F(ProxyDriverTest, LongDescriptionIsOffByDefault) {
  ASSERT_EQ(Write("report.htm"), 1) << ErrorText();
  EXPECT_EQ(context_->style.LongDescription, 0);
  EXPECT_STREQ(context_->style.LogoFile, "qvlogoss.gif");
  EXPECT_EQ(context_->style.FramePage, 0);
  job_.styleName = "Long";
  ASSERT_EQ(Write("report.htm"), 1) << ErrorText();
  EXPECT_EQ(context_->style.LongDescription, 1);
}

// The style logo and the product picture are copied next to the report and announced, then
// the report page.
TEST_F(ProxyDriverTest, PicturesAreCopiedAndAnnounced) {
  ASSERT_EQ(Write("report.htm"), 1) << ErrorText();
  EXPECT_EQ(OutFolder(), (std::map<std::string, std::string>{{"report.htm", "<P>proxy</P>\r\n"},
                                                            {"qvlogoss.gif", "logo"},
                                                            {"vozevuze.gif", "product"}}));
  EXPECT_EQ(g_status, (std::vector<std::string>{"1 qvlogoss.gif 1", "1 " + root_ + "out/vozevuze.gif 1",
                                                "1 " + report_ + " 0"}));
}

// A missing product picture is no failure and leaves no error text.
TEST_F(ProxyDriverTest, MissingProductPictureIsNoError) {
  fs::remove(root_ + "qvm_relay/images/vozevuze.gif");
  ASSERT_EQ(Write("report.htm"), 1) << ErrorText();
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(OutFolder(), (std::map<std::string, std::string>{{"report.htm", "<P>proxy</P>\r\n"},
                                                            {"qvlogoss.gif", "logo"}}));
}

// A framed report is three pages: the frame page under the report's name, the body and the
// table of contents, with the frame extension of qvm_relay.ini; a text report is never framed.
TEST_F(ProxyDriverTest, FramedReportIsThreePagesButNotForText) {
  job_.styleName = "Framed";
  ASSERT_EQ(Write("report.txt"), 1) << ErrorText();
  EXPECT_EQ(OutFolder().count("report_b.htm"), 0u);
  EXPECT_EQ(qvtest::ReadAll(report_), "<P>proxy</P>\r\n");

  fs::remove_all(root_ + "out");
  fs::create_directories(root_ + "out");
  g_status.clear();
  const std::string page = "<a name=\"traffic\"><!--Traffic-->\r\n<P>proxy</P>\r\n";
  ASSERT_EQ(Write("report.htm", page), 1) << ErrorText();
  const auto files = OutFolder();
  ASSERT_EQ(files.count("report_b.htm"), 1u);
  ASSERT_EQ(files.count("report_t.htm"), 1u);
  EXPECT_EQ(files.at("report_b.htm"), page);
  EXPECT_NE(files.at("report.htm").find("<FRAMESET COLS=\"25%,*\""), std::string::npos);
  EXPECT_NE(files.at("report.htm").find("SRC=\"report_t.htm\""), std::string::npos);
  EXPECT_NE(files.at("report.htm").find("SRC=\"report_b.htm\""), std::string::npos);
  EXPECT_NE(files.at("report_t.htm").find("HREF=\"report_b.htm#traffic\" TARGET=\"CONTENT\""), std::string::npos)
      << files.at("report_t.htm");
  EXPECT_EQ(g_status.back(), "1 " + root_ + "out/report_t.htm 0");

  dir_.Write("qvm_relay/qvm_relay.ini", "[defaults]\r\nReportFrameExt=html\r\n");
  fs::remove_all(root_ + "out");
  fs::create_directories(root_ + "out");
  ASSERT_EQ(Write("report.htm"), 1) << ErrorText();
  EXPECT_EQ(OutFolder().count("report_b.html"), 1u);
  EXPECT_EQ(OutFolder().count("report_t.html"), 1u);
}

// Failures: the reason is in the summary error text and no report, whole or partial, is left.
TEST_F(ProxyDriverTest, FailuresLeaveNoReportAndSayWhy) {
  // The working template is gone.
  context_->workingTemplatePath[0] = '\0';
  const std::string missing = root_ + "qvm_relay/Template/TEMP9.HTM";
  report_ = root_ + "out/report.htm";
  std::snprintf(context_->workingTemplatePath, sizeof context_->workingTemplatePath, "%s", missing.c_str());
  std::snprintf(context_->sessionTemplatePath, sizeof context_->sessionTemplatePath, "%s", report_.c_str());
  EXPECT_EQ(relay::WriteReportFile(job_, context_.get(), RecordStatus), 0);
  EXPECT_EQ(ErrorText(), "Failed to open " + missing);
  EXPECT_FALSE(fs::exists(report_));

  // The report cannot be created: its folder does not exist (office output, so no picture is
  // copied there first).
  EXPECT_EQ(Write("missing/report.xls"), 0);
  EXPECT_EQ(ErrorText().rfind("Failed to open " + report_, 0), 0u) << ErrorText();
  EXPECT_FALSE(fs::exists(report_));

  // The disk fills up on the way: a short write.
  const std::string working =
      dir_.Write("qvm_relay/Template/TEMP0.HTM", std::string(512 * 1024, 'n') + "\r\n<P>end</P>\r\n");
  std::snprintf(context_->workingTemplatePath, sizeof context_->workingTemplatePath, "%s", working.c_str());
  report_ = root_ + "out/full.htm";
  std::snprintf(context_->sessionTemplatePath, sizeof context_->sessionTemplatePath, "%s", report_.c_str());
  {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    {
      qvtest::SoftLimit limit(RLIMIT_FSIZE, 64 * 1024);
      EXPECT_EQ(relay::WriteReportFile(job_, context_.get(), RecordStatus), 0);
    }
    sigaction(SIGXFSZ, &previous, nullptr);
  }
  EXPECT_EQ(ErrorText(), "Failed to write!");
  for (const auto& [name, bytes] : OutFolder()) EXPECT_EQ(name.find("full"), std::string::npos) << name;
}

// The working template is built from the module's one stored template under the first free
// name, and the image page path names the shared images folder.
TEST_F(ProxyDriverTest, WorkingTemplateFromTheStoredTemplate) {
  dir_.Write("qvm_relay/Template/Template.var", "<HTML>%%ReportTitle%%</HTML>\r\n");
  dir_.Write("qvm_relay/Template/TEMP0.HTM", "in use");
  TemplateSectionInfo section{};
  job_.sections = &section;
  job_.sectionCount = 0;
  ASSERT_EQ(relay::PrepareWorkingTemplate(job_, context_.get()), 1);
  EXPECT_EQ(std::string(context_->workingTemplatePath), root_ + "qvm_relay/Template/TEMP1.HTM");
  EXPECT_EQ(std::string(context_->imagePagePath), root_ + "Base/Images/TEMP0.HTM");
  EXPECT_EQ(qvtest::ReadAll(context_->workingTemplatePath), "<HTML>%%ReportTitle%%</HTML>\r\n");
}

// The set-up texts of a proxy context, from its words.
TEST_F(ProxyDriverTest, RangeTextFromTheContextsWords) {
  hitcore::SetReportRangeText(*context_, context_->vocabulary);
  EXPECT_STREQ(context_->reportRangeText, "01/02/00 00:00:00 - 01/08/00 23:59:59");
}

}  // namespace

}  // namespace relay_report_driver_test
