// The remote web interface as a person uses it, in headless Chromium against the running
// service (checks/browser/remote_session.js does the clicking).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "checks_support.h"
#include "remote_support.h"

namespace {

using namespace remotetest;
namespace fs = std::filesystem;

std::map<std::string, std::string> Steps(const std::string& out) {
  std::map<std::string, std::string> steps;
  for (const std::string& line : qvcheck::Lines(out)) {
    size_t blank = line.find(' ');
    steps[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return steps;
}

TEST(RemoteInBrowser, RequestWatchOpenDeleteEditAndTheRefusals) {
  if (!progtest::PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  RemoteService service;
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  const std::string users = service.copy().dir() / "Reports/Remote Reports/users";
  qvtest::TempDir scratch;
  qvcheck::RunResult run = qvcheck::Run({"node", std::string(QV_CHECKS_SOURCE_DIR) + "/browser/remote_session.js", base,
                                         "admin", kAdminPassword, "bob", kUserPassword, "SAMPLE.wlp",
                                         "Sample log, renamed remotely"},
                                        scratch.path());
  ASSERT_EQ(run.status, 0) << run.err << "\n" << run.out << "\n" << service.Errors();
  auto steps = Steps(run.out);
  EXPECT_EQ(steps["logon"].find(base + "/reports.htm?User="), 0u) << run.out;
  EXPECT_EQ(steps["requested"], "1") << run.out;
  EXPECT_EQ(steps["status"].rfind("Done", 0), 0u) << run.out << service.Errors();
  // The finished report opens from the user's own folder.
  EXPECT_NE(steps["view"].find("/admin/"), std::string::npos) << run.out;
  EXPECT_NE(steps["view"].find("/rep.htm"), std::string::npos) << run.out;
  EXPECT_EQ(steps["deleted"], "0") << run.out;
  EXPECT_TRUE(!fs::exists(users + "/admin") || fs::is_empty(users + "/admin"));
  EXPECT_EQ(steps["saved"], "1") << run.out;
  std::string profile = qvtest::ReadAll(service.copy().dir() / "qvm_site/datfiles/SAMPLE.wlp");
  EXPECT_NE(profile.find("Description=Sample log, renamed remotely"), std::string::npos) << profile;
  // After the log-off the old address leads back to the log-on page.
  EXPECT_EQ(steps["loggedoff"], base + "/default.htm") << run.out;
  EXPECT_EQ(steps["reused"], base + "/default.htm") << run.out;
  EXPECT_EQ(steps["wrong"], "1") << run.out;
  EXPECT_EQ(steps["notadmin"], "1") << run.out;
  // The access log has every request, and no password.
  std::string log = qvtest::ReadAll(service.copy().dir() / "Remote.log");
  EXPECT_NE(log.find("/logon.htm"), std::string::npos);
  EXPECT_EQ(log.find(kAdminPassword), std::string::npos);
  EXPECT_EQ(log.find(kUserPassword), std::string::npos);
}

}  // namespace

namespace {

// The value of `key` in the stored text of a profile ("" when it has none).
std::string ProfileKey(const std::string& profile, const std::string& key) {
  return KeyValue(profile, key).value_or("");
}

// Every page a person can reach opens without an error, as the administrator and as a user;
// the administrator's forms save unchanged what they show, and the saved profile still reports.
TEST(RemoteInBrowser, EveryReachablePageOpensAndItsFormsSave) {
  if (!progtest::PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  RemoteService service;
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  const fs::path profileFile = service.copy().dir() / "qvm_site/datfiles/SAMPLE.wlp";
  const std::string before = qvtest::ReadAll(profileFile);
  qvtest::TempDir scratch;
  qvcheck::RunResult run = qvcheck::Run({"node", std::string(QV_CHECKS_SOURCE_DIR) + "/browser/remote_pages.js", base,
                                         "admin", kAdminPassword, "bob", kUserPassword, "SAMPLE.wlp"},
                                        scratch.path());
  ASSERT_EQ(run.status, 0) << run.err << "\n" << run.out << "\n" << service.Errors();
  size_t pages = 0;
  for (const std::string& line : qvcheck::Lines(run.out)) {
    if (line.rfind("page ", 0) != 0) continue;
    ++pages;
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "ok") << line;
  }
  EXPECT_EQ(pages, 20u) << run.out;
  auto steps = Steps(run.out);
  EXPECT_EQ(steps["profilesaved"], "1") << run.out;
  EXPECT_EQ(steps["optionssaved"], "1") << run.out;
  EXPECT_EQ(steps["proxyoptionssaved"], "1") << run.out;
  // The sample's log path is a plain path: the form shows it and saves it back as it was.
  std::string after = qvtest::ReadAll(profileFile);
  EXPECT_EQ(ProfileKey(after, "LogFilePath"), ProfileKey(before, "LogFilePath")) << steps["location"];
  EXPECT_EQ(ProfileKey(after, "HomePageName"), ProfileKey(before, "HomePageName"));
  EXPECT_EQ(steps["requested"], "1") << run.out;
  EXPECT_EQ(steps["status"].rfind("Done", 0), 0u) << run.out << service.Errors();
  EXPECT_NE(steps["view"].find("/rep.txt"), std::string::npos) << run.out;
  // The text report's folder holds the report and its status, nothing it was made from.
  const fs::path users = service.copy().dir() / "Reports/Remote Reports/users";
  std::vector<fs::path> folders;
  for (auto& e : fs::directory_iterator(users / "admin")) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  std::set<std::string> files;
  for (auto& e : fs::directory_iterator(folders[0])) files.insert(e.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"rep.txt", "status.rep"}));
  // The user sees the profiles open to everybody and requests one; the administrator's pages
  // refuse him.
  EXPECT_NE(steps["choices"], "0") << run.out;
  EXPECT_EQ(steps["userrequested"], "1") << run.out;
  for (const char* page : {"profiles.htm", "profile.htm", "saveprofile.htm", "options.htm", "saveoptions.htm",
                           "proxyoptions.htm", "saveproxyoptions.htm"})
    EXPECT_NE(run.out.find(std::string("refused ") + page + " 1"), std::string::npos) << page << "\n" << run.out;
  EXPECT_EQ(steps["loggedoff"], base + "/default.htm") << run.out;
}

}  // namespace
