// The remote pages with a proxy profile beside the web-log one. Report requests are the web-log
// module's page command: the proxy module takes only its option forms, so no proxy profile is
// offered for a report, and a request that names one anyway queues nothing.
#include <gtest/gtest.h>

#include "checks_support.h"
#include "remote_support.h"

namespace remote_proxy_test {
namespace {

using namespace remotetest;
namespace fs = std::filesystem;

void AddProxyProfile(const progtest::ProgramCopy& copy) {
  const fs::path data = copy.dir() / "qvm_relay/datfiles";
  fs::create_directories(data);
  std::ofstream(data / "0000000A.prx", std::ios::binary)
      << "[Profile]\r\nVersion=1\r\nDescription=Gateway proxy\r\nLogFilePath=" << std::string(copy.dir() / "proxy.log")
      << "\r\n[Filter1]\r\nName=Everything\r\nFilterType=include\r\n";
}

TEST(RemoteProxyProfile, IsNotOfferedForReportsAndARequestNamingItQueuesNothing) {
  if (!progtest::PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  RemoteService service(&AddProxyProfile);
  const uint32_t admin = LogOn(service.port(), "admin", kAdminPassword);
  ASSERT_NE(admin, 0u) << service.Errors();
  const std::string user = "User=" + std::to_string(admin);

  const std::string page = Get(service.port(), "/request.htm?" + user);
  EXPECT_EQ(StatusOf(page), 200) << page;
  EXPECT_NE(page.find("<option value=\"SAMPLE.wlp\">"), std::string::npos) << page;
  EXPECT_EQ(page.find("0000000A.prx"), std::string::npos) << page;
  EXPECT_EQ(page.find("Gateway proxy"), std::string::npos) << page;

  const std::string answer =
      Get(service.port(), "/submit.htm?" + user + "&Item=0000000A.prx&Format=0&Range=0&Template=Standard&EMail=");
  EXPECT_EQ(StatusOf(answer), 200) << answer;
  EXPECT_NE(answer.find("Profile Not Found"), std::string::npos) << answer;
  const fs::path folder = service.copy().dir() / "Reports/Remote Reports/users/admin";
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
  EXPECT_EQ(qvtest::ReadAll(service.copy().dir() / "SCHEDLOG.TXT").find("Gateway proxy"), std::string::npos);
}

}  // namespace
}  // namespace remote_proxy_test
