// The remote web interface as a person uses it, in headless Chromium against the running
// service (checks/browser/remote_session.js does the clicking).
#include <gtest/gtest.h>

#include <map>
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
