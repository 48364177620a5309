// The remote pages with a proxy profile beside the web-log one. Report requests are the web-log
// module's page command: the proxy module takes only its option forms, so no proxy profile is
// offered for a report, and a request that names one anyway queues nothing. The administrator's
// proxy option pages show and save qvm_relay.ini, and are offered only while the module is loaded.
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

// The module's settings before the administrator opens its options.
void AddProxySettings(const progtest::ProgramCopy& copy) {
  AddProxyProfile(copy);
  std::ofstream(copy.dir() / "qvm_relay/qvm_relay.ini", std::ios::binary)
      << "[Main]\r\nAuthor=Ann <Lee>\r\nCompany=Acme\r\n[Defaults]\r\nDNSCacheEntries=12000\r\nCachedTime=2700\r\n"
         "NoHTMLTitles=0\r\nGlossary=0\r\nDescriptions=1\r\nExcelGraphs=1\r\nFTPDownload=once\r\n"
         "[Report]\r\nGraph Type=1\r\n[Cookie]\r\nEnable=1\r\nValidate=0\r\n";
}

// The value attribute of the form field `name` ("?" when the page has no such field).
std::string FieldValue(const std::string& page, const std::string& name) {
  size_t at = page.find("name=\"" + name + "\" value=\"");
  if (at == std::string::npos) return "?";
  at += name.size() + 15;
  return page.substr(at, page.find('"', at) - at);
}

bool Checked(const std::string& page, const std::string& name) {
  return page.find("name=\"" + name + "\" checked>") != std::string::npos;
}

TEST(RemoteProxyOptions, AdministratorSeesAndSavesTheModuleSettingsAndOthersAreRefused) {
  if (!progtest::PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  RemoteService service(&AddProxySettings);
  const fs::path moduleIni = service.copy().dir() / "qvm_relay/qvm_relay.ini";
  const uint32_t admin = LogOn(service.port(), "admin", kAdminPassword);
  ASSERT_NE(admin, 0u) << service.Errors();
  const std::string user = "User=" + std::to_string(admin);

  const std::string options = Get(service.port(), "/options.htm?" + user);
  EXPECT_NE(options.find("<a href=\"/proxyoptions.htm?" + user + "\" id=\"proxyoptions\">"), std::string::npos)
      << options;

  const std::string page = Get(service.port(), "/proxyoptions.htm?" + user);
  ASSERT_EQ(StatusOf(page), 200) << page;
  EXPECT_EQ(FieldValue(page, "DNSCacheSize"), "12");
  EXPECT_EQ(FieldValue(page, "LogRefreshRate"), "30");  // no ListRefreshRate: half an hour
  EXPECT_EQ(FieldValue(page, "UserSessionTimeout"), "45");
  EXPECT_TRUE(Checked(page, "HTMLTitlePage"));
  EXPECT_NE(page.find("<option value=\"1\" selected>JPEG"), std::string::npos) << page;
  EXPECT_EQ(FieldValue(page, "MSAuthor"), "Ann &lt;Lee&gt;");
  EXPECT_EQ(FieldValue(page, "MSCompany"), "Acme");
  EXPECT_FALSE(Checked(page, "MSGlossary"));
  EXPECT_TRUE(Checked(page, "MSGraph"));
  EXPECT_TRUE(Checked(page, "MSExcelGraph"));
  EXPECT_TRUE(Checked(page, "CookieEnable"));
  EXPECT_FALSE(Checked(page, "CookieValidate"));
  EXPECT_NE(page.find("<option value=\"1\" selected>Once"), std::string::npos) << page;
  EXPECT_EQ(page.find("%"), std::string::npos) << page;

  // Out-of-range numbers take their defaults; the unchecked boxes are not sent at all.
  const std::string saved =
      Post(service.port(), "/saveproxyoptions.htm?" + user,
           "DNSCacheSize=61&LogRefreshRate=61&UserSessionTimeout=1440&GifImage=0&MSAuthor=Bo+Ek&MSCompany="
           "&MSGlossary=ON&MSExcelGraph=on&CookieValidate=On&LogCache=2");
  EXPECT_NE(saved.find("id=\"saved\""), std::string::npos) << saved;
  const std::string ini = qvtest::ReadAll(moduleIni);
  const std::pair<const char*, const char*> expected[] = {
      {"DNSCacheEntries", "7000"}, {"CachedTime", "86400"}, {"NoHTMLTitles", "1"}, {"Graph Type", "0"},
      {"Author", "Bo Ek"},         {"Company", ""},         {"Glossary", "1"},     {"Descriptions", "0"},
      {"ExcelGraphs", "1"},        {"Enable", "0"},         {"Validate", "1"},     {"FTPDownload", "Detect"},
  };
  // Keys are unique across the sections of this file.
  for (const auto& [key, value] : expected) EXPECT_EQ(KeyValue(ini, key), value) << key << "\n" << ini;
  EXPECT_EQ(KeyValue(ini, "ListRefreshRate"), std::nullopt);
  EXPECT_EQ(KeyValue(qvtest::ReadAll(service.copy().dir() / "quorvane.ini"), "ListRefreshRate"), "60");

  const std::string reread = Get(service.port(), "/proxyoptions.htm?" + user);
  EXPECT_EQ(FieldValue(reread, "DNSCacheSize"), "7");
  EXPECT_EQ(FieldValue(reread, "LogRefreshRate"), "1");
  EXPECT_FALSE(Checked(reread, "HTMLTitlePage"));

  // A user who is not the administrator sees neither page's values and changes nothing.
  const uint32_t bob = LogOn(service.port(), "bob", kUserPassword);
  ASSERT_NE(bob, 0u);
  const std::string bobUser = "User=" + std::to_string(bob);
  const std::string refused = Get(service.port(), "/proxyoptions.htm?" + bobUser);
  EXPECT_NE(refused.find("id=\"notadmin\""), std::string::npos) << refused;
  EXPECT_EQ(refused.find("Bo Ek"), std::string::npos) << refused;
  const std::string refusedSave = Post(service.port(), "/saveproxyoptions.htm?" + bobUser, "DNSCacheSize=20&MSAuthor=Eve");
  EXPECT_NE(refusedSave.find("id=\"notadmin\""), std::string::npos) << refusedSave;
  EXPECT_EQ(qvtest::ReadAll(moduleIni), ini);
}

// Without the proxy module the options page offers no proxy options, and its pages say so
// instead of showing the module's page tokens.
TEST(RemoteProxyOptions, AreNotOfferedWithoutTheModule) {
  if (!progtest::PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  RemoteService service([](const progtest::ProgramCopy& copy) { copy.Remove("qvm_relay.so"); });
  const uint32_t admin = LogOn(service.port(), "admin", kAdminPassword);
  ASSERT_NE(admin, 0u) << service.Errors();
  const std::string user = "User=" + std::to_string(admin);
  const std::string options = Get(service.port(), "/options.htm?" + user);
  EXPECT_NE(options.find("id=\"save\""), std::string::npos) << options;
  EXPECT_EQ(options.find("proxyoptions"), std::string::npos) << options;
  for (const char* page : {"/proxyoptions.htm?", "/saveproxyoptions.htm?"}) {
    const std::string answer = Post(service.port(), page + user, "DNSCacheSize=20");
    EXPECT_NE(answer.find("id=\"noproxy\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find('%'), std::string::npos) << answer;
  }
  EXPECT_FALSE(fs::exists(service.copy().dir() / "qvm_relay/qvm_relay.ini"));
}

}  // namespace
}  // namespace remote_proxy_test
