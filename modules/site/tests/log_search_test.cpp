// Finding logs without typing them: access logs named by Apache and nginx configurations
// (includes, virtual hosts, variables), turned into profiles; and the log finder against a
// real FTP server on 127.0.0.1 laid out as each hosting provider keeps its logs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hitcore/settings.h"
#include "log_search.h"
#include "net_servers.h"
#include "profile_ops.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "site_test_support.h"
#include "test_support.h"

namespace log_search_test {
namespace {

namespace fs = std::filesystem;
using namespace site;

// Makes the folders on the way. The temporary stream closes at the end of the statement, so the
// file is complete when the function returns.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A Debian-style Apache tree: ServerRoot, envvars, ports.conf, conf-enabled and two enabled
// sites (one with two virtual hosts); piped and syslog logs are no files.
void ApacheTree(const fs::path& root) {
  // SUFFIX is not set anywhere, so it has to expand to nothing: ${APACHE_LOG_DIR}/access.log
  // becomes /var/log/apache2/access.log.
  Write(root / "etc/apache2/envvars", "export APACHE_RUN_USER=www-data\nexport APACHE_LOG_DIR=/var/log/apache2$SUFFIX\n");
  // The relative includes count from ServerRoot. The error log must not be reported, and the
  // pattern that matches no file must not stop the search.
  Write(root / "etc/apache2/apache2.conf",
        "# main file\nServerRoot \"/etc/apache2\"\nInclude ports.conf\n"
        "ErrorLog ${APACHE_LOG_DIR}/error.log\nIncludeOptional conf-enabled/*.conf\n"
        "IncludeOptional sites-enabled/*.conf\nIncludeOptional missing/*.conf\n");
  Write(root / "etc/apache2/ports.conf", "Listen 80\n");
  // The first log is outside any virtual host and so has no server name. The second is a pipe to a
  // program and gives no entry.
  Write(root / "etc/apache2/conf-enabled/other-vhosts-access-log.conf",
        "CustomLog ${APACHE_LOG_DIR}/other_vhosts_access.log vhost_combined\nCustomLog \"|/usr/bin/rotatelogs x\" common\n");
  Write(root / "etc/apache2/sites-enabled/000-default.conf",
        "<VirtualHost *:80>\n\tServerName www.example.org\n\tCustomLog ${APACHE_LOG_DIR}/access.log combined\n"
        "</VirtualHost>\n");
  // The first host has a quoted path with a space, a directive continued on the next line, and a
  // ServerName that comes after the log it belongs to. The second has no ServerName and a relative
  // path, which becomes /etc/apache2/logs/admin.log.
  Write(root / "etc/apache2/sites-enabled/shop.conf",
        "<VirtualHost *:80>\n  CustomLog \"/srv/shop logs/access.log\" \\\n      combined\n  ServerName shop.example.org\n"
        "</VirtualHost>\n<VirtualHost *:8080>\n  TransferLog logs/admin.log\n  CustomLog syslog:local1 common\n"
        "</VirtualHost>\n");
}

void NginxTree(const fs::path& root) {
  // The first log belongs to no server block, and a comment follows it on its line. The conf.d
  // folder doesn't exist, so that include matches nothing.
  Write(root / "etc/nginx/nginx.conf",
        "user www-data;\nevents { worker_connections 768; }\nhttp {\n  access_log /var/log/nginx/access.log; # all\n"
        "  include /etc/nginx/conf.d/*.conf;\n  include /etc/nginx/sites-enabled/*;\n}\n");
  // "off" turns logging off and is not a file name, so this site adds no log.
  Write(root / "etc/nginx/sites-enabled/default",
        "server {\n  listen 80 default_server;\n  location /quiet { access_log off; }\n  server_name _;\n}\n");
  // The server's name comes after its first log, and the log in the nested location belongs to the
  // same server. Of the two names the first one counts.
  Write(root / "etc/nginx/sites-enabled/blog",
        "server {\n  access_log '/var/log/nginx/blog.access.log' combined;\n  server_name blog.example.org www.blog.example.org;\n"
        "  location /api {\n    access_log /var/log/nginx/blog-api.log;\n  }\n}\n");
}

TEST(LogDetection, ApacheLogsComeFromEveryIncludedFileAndVirtualHost) {
  qvtest::TempDir root;
  ApacheTree(root.path());
  bool found = false;
  // The paths are those the configuration means, without the test's root in front. The order is
  // that of the includes: conf-enabled first, then the sites by file name.
  const std::vector<DetectedLog> expected = {{"", "/var/log/apache2/other_vhosts_access.log"},
                                             {"www.example.org", "/var/log/apache2/access.log"},
                                             {"shop.example.org", "/srv/shop logs/access.log"},
                                             {"", "/etc/apache2/logs/admin.log"}};
  EXPECT_EQ(FindApacheLogs(root.path() + "/", &found), expected);
  EXPECT_TRUE(found);
  qvtest::TempDir empty;
  // The flag is still true from the first call, so this also shows that a search without a
  // configuration sets it back.
  EXPECT_TRUE(FindApacheLogs(empty.path() + "/", &found).empty());
  EXPECT_FALSE(found);
}

TEST(LogDetection, NginxLogsFollowIncludesAndNameTheirServerBlocks) {
  qvtest::TempDir root;
  NginxTree(root.path());
  bool found = false;
  // The site named default is read too, but gives no entry.
  const std::vector<DetectedLog> expected = {{"", "/var/log/nginx/access.log"},
                                             {"blog.example.org", "/var/log/nginx/blog.access.log"},
                                             {"blog.example.org", "/var/log/nginx/blog-api.log"}};
  EXPECT_EQ(FindNginxLogs(root.path() + "/", &found), expected);
  EXPECT_TRUE(found);
}

TEST(LogDetection, IncludeLoopEndsAndEachFileIsReadOnceAndNoPipeIsRead) {
  qvtest::TempDir root;
  // The file includes itself, and names a.conf once by its full path and once relative to its own
  // folder. The pattern in a.conf then matches all three files again. One log in the result means
  // that a.conf counted once.
  Write(root / "etc/nginx/nginx.conf",
        "include /etc/nginx/nginx.conf;\ninclude /etc/nginx/a.conf;\ninclude a.conf;\ninclude pipe.conf;\n");
  // Opening a FIFO to read waits for a writer, and here there is none.
  ASSERT_EQ(mkfifo((root / "etc/nginx/pipe.conf").c_str(), 0600), 0);  // would never end
  Write(root / "etc/nginx/a.conf", "access_log /var/log/a.log;\ninclude /etc/nginx/*.conf;\n");
  bool found = false;
  EXPECT_EQ(FindNginxLogs(root.path() + "/", &found), (std::vector<DetectedLog>{{"", "/var/log/a.log"}}));
}

// Runs the whole detection with a profile engine registered, against a root folder that is empty
// until a test fills it.
class DetectionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    // Makes the detection look below the temporary folder instead of at the configuration of the
    // machine running the test.
    ASSERT_TRUE(WriteModuleProfileString("Defaults", "DetectRoot", root_.path().c_str()));
  }
  // TearDown runs before the members are destroyed, so the module is still there when its slot is
  // given back.
  void TearDown() override { CVX_DeRegister(slot_); }
  // Directory entries come in no fixed order, so the tests count the texts or search them and
  // don't rely on positions.
  std::vector<std::string> ProfileTexts() {
    std::vector<std::string> texts;
    for (const auto& e : fs::directory_iterator(folder_.Path("qvm_site/datfiles")))
      if (e.path().extension() == ".wlp") texts.push_back(qvtest::ReadAll(e.path()));
    return texts;
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  qvtest::TempDir root_;
  qvp::MessageBoxRecorder boxes_;
  WORD slot_ = kNoSlot;
};

TEST_F(DetectionRun, EachLogFoundBecomesOneProfileAndTheCountIsShown) {
  // The result is 2 when nothing was found and 1 when profiles were made.
  EXPECT_EQ(LogAutoDetectLogFiles(nullptr), 2);
  EXPECT_EQ(boxes_.last().caption, "No Log Files Detected");
  EXPECT_TRUE(ProfileTexts().empty());

  ApacheTree(root_.path());
  NginxTree(root_.path());
  EXPECT_EQ(LogAutoDetectLogFiles(nullptr), 1);
  const std::vector<std::string> texts = ProfileTexts();
  // Four logs from the Apache tree and three from the nginx tree.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(boxes_.last().text, "Zovevevuv found 7 log files. These log files will appear in the list of log files "
                                "on the main Zovevevuv window.");
  int named = 0;
  for (const std::string& t : texts) {
    named += t.find("Description=Apache Log File shop.example.org") != std::string::npos;
    named += t.find("Description=nginx Log File blog.example.org") != std::string::npos;
    named += t.find("LogFilePath=/srv/shop logs/access.log") != std::string::npos;
  }
  EXPECT_EQ(named, 4);  // the shop's name and path, and both blog logs by the server's name
}

// The tree names four logs. One profile has the first of them as a URL, a second profile covers
// two more, and only the admin log is left to add.
TEST_F(DetectionRun, LogsAlreadyProfiledAreNotAddedAgain) {
  ApacheTree(root_.path());
  auto* kept = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  // Written as a file URL, while the configuration gives the plain path. The two have to be taken
  // for the same log.
  std::snprintf(kept->LogFilePath, sizeof kept->LogFilePath, "file:///var/log/apache2/access.log");
  ASSERT_EQ(CVX_CreateCorvexEntry(kept), 0);
  ASSERT_EQ(AddProfileToList(kept), 1);
  // A list covers each log one of its entries names, by name or by pattern.
  auto* list = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  // The first part names the shop's log outright and the last matches other_vhosts_access.log. The
  // middle one wants ".gz" at the end, so it doesn't match that log.
  std::snprintf(list->LogFilePath, sizeof list->LogFilePath,
                "/srv/shop logs/access.log|other_vhosts_access.log.*.gz|/var/log/apache2/other_*.log");
  ASSERT_EQ(CVX_CreateCorvexEntry(list), 0);
  ASSERT_EQ(AddProfileToList(list), 1);
  EXPECT_EQ(LogAutoDetectLogFiles(nullptr), 1);
  EXPECT_EQ(ProfileTexts().size(), 3u);  // the kept ones and the admin log's
}

// ---- The log finder against pyftpdlib ----

constexpr char kUser[] = "loguser";
constexpr char kPassword[] = "Ftp-pa55";

// Each test gets its own FTP server on a temporary folder, and chooses the provider whose layout
// the finder should expect.
class FinderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The finder's library and what goes with it have to be in the test's program folder before a
    // search.
    for (const char* f : {"sourcescout.so", "wsock32.so", "ftp4w32.so", "res/sourcescout"}) folder_.Copy(f);
    ftp_ = std::make_unique<nettest::FtpServer>(ftpRoot_.path(), kUser, kPassword);
    // A skip in SetUp also keeps the test body from running, so the tests can count on a working
    // server.
    if (!ftp_->started()) GTEST_SKIP() << "pyftpdlib did not start";
    // The port is part of the host name, and so it appears in the locations and descriptions the
    // tests compare.
    host_ = "127.0.0.1:" + std::to_string(ftp_->port());
  }
  void TearDown() override { qvtest::ClearDialogScripts(); }

  void Provider(const char* code) { ASSERT_TRUE(WriteModuleProfileString("Test", "RemoteLogFile", code)); }
  // Answers the finder's dialog with the server and the given password, `times` times.
  void Answer(int dialogId, const char* password, int times = 1) {
    // The script reads host_ when the dialog opens, not when it is registered. The password is
    // kept as a pointer, so its text has to live until the search is over.
    qvtest::OnDialog(
        dialogId,
        [this, password](HWND dialog) {
          qvtest::SetText(dialog, FinderId::kHost, host_.c_str());
          qvtest::SetText(dialog, FinderId::kUser, kUser);
          qvtest::SetText(dialog, FinderId::kPassword, password);
          qvtest::PressOk(dialog);
        },
        times);
  }
  int Search(LogFinderRequest* request) {
    // The folder is handed over with a slash at its end.
    std::snprintf(request->workFolder, sizeof request->workFolder, "%s/", work_.path().c_str());
    return SearchRemoteLogFiles(nullptr, request);
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  // Declared before ftp_, so the server is destroyed before the folder it serves.
  qvtest::TempDir ftpRoot_, work_;
  std::unique_ptr<nettest::FtpServer> ftp_;
  std::string host_;
  qvp::MessageBoxRecorder boxes_;
};

TEST_F(FinderRun, EachHostLayoutIsFoundWhereItsProviderKeepsTheLogs) {
  struct Case {
    const char* provider;
    const char* file;      // under the FTP root; {user} stands for the login name
    const char* location;  // of the access log; {host} for the server
    int count;
    const char* homePage;
  };
  // Provider 620 has two rows because its logs may be in either of two places. A count of 3 comes
  // from a single file on the server, and in the 626 row there is only the control file, no log at
  // all.
  const Case cases[] = {
      {"404", "stats/access_log", "ftp://{host}/stats/access_log|*.gz", 3, "http://{host}/index.html"},
      {"444", "stats/access_log", "ftp://{host}/stats/access_log|*.gz", 3, "http://{host}/index.html"},
      {"456", "log/access.2024-03.gz", "ftp://{host}/log/*.gz", 1, "http://{host}/index.html"},
      {"620", "log_archive/access3.gz", "ftp://{host}/log_archive/*[0123456789].gz", 1, "http://{host}/index.html"},
      {"620", "{user}/logs/site.log", "ftp://{host}/logs/*.log", 1, "http://{host}/index.html"},
      {"626", "webadmin/home/pub/{user}/public_html/.logctl", "ftp://{host}/webadmin/home/pub/{user}/public_html/httpd_access*",
       1, "http://www.example.net/index.html"},
  };
  // Starts again from the front after each replacement, until no placeholder is left. This ends
  // because neither the server nor the login name contains one. Both placeholders are 6 characters
  // long.
  auto fill = [&](std::string text) {
    for (size_t at; (at = text.find("{host}")) != std::string::npos;) text.replace(at, 6, host_);
    for (size_t at; (at = text.find("{user}")) != std::string::npos;) text.replace(at, 6, kUser);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.file);
    // A file left by the row before could be found in place of this one. The second 620 row, for
    // example, needs log_archive gone.
    fs::remove_all(ftpRoot_.path() + "/stats");
    for (const char* d : {"log", "log_archive", kUser, "webadmin"}) fs::remove_all(ftpRoot_ / d);
    Write(ftpRoot_ / fill(c.file), "x\n");
    Provider(c.provider);
    // Provider 626 has a dialog of its own. The script must be waiting before Search, which opens
    // it.
    Answer(std::strcmp(c.provider, "626") == 0 ? kFinderShellDialog : kFinderDialog, kPassword);
    auto request = std::make_unique<LogFinderRequest>();
    ASSERT_EQ(Search(request.get()), 1);
    ASSERT_EQ(request->count, c.count);
    EXPECT_EQ(std::string(request->found[0].location), fill(c.location));
    CorvexEntry profile{};
    FillProfileFromFoundServer(nullptr, &profile, *request, 0);
    EXPECT_EQ(std::string(profile.HomePageName), fill(c.homePage));  // never "http://S/http://S/..."
    EXPECT_STREQ(profile.LogFileUsername, kUser);
    EXPECT_EQ(profile.DNSLookup, c.count == 3 ? 1 : 0);
    // Where three logs are reported, the second is the referrer log. Its home page is the bare
    // server address, without index.html, and DNS lookup stays off.
    if (c.count == 3) {
      CorvexEntry referrer{};
      FillProfileFromFoundServer(nullptr, &referrer, *request, 1);
      EXPECT_EQ(std::string(referrer.Description), "Referrer log for " + host_);
      EXPECT_EQ(std::string(referrer.LogFilePath), fill("ftp://{host}/stats/referer_log"));
      EXPECT_EQ(std::string(referrer.HomePageName), fill("http://{host}/"));
      EXPECT_EQ(referrer.DNSLookup, 0);
    }
    // Finding logs shows no box, not even for 626, as its control file is there. The count runs
    // over all the rows.
    EXPECT_EQ(boxes_.count(), 0u);
  }
  // The directory listing fetched during the search must not stay in the work folder.
  EXPECT_FALSE(fs::exists(work_ / "ftpdir.tmp"));
}

TEST_F(FinderRun, WrongPasswordOrNoLogsShowTheErrorAndTheDialogAgain) {
  struct Case {
    const char* password;
    bool logs;
    const char* caption;
  };
  // Each row has one thing wrong. The wrong password meets a server that does have a log, and the
  // right one meets an empty folder, so the caption shows which check failed.
  for (const Case& c : {Case{"wrong", true, "Error Logging In"}, Case{kPassword, false, "Could Not Find Log Files"}}) {
    SCOPED_TRACE(c.caption);
    boxes_.Clear();
    fs::remove_all(ftpRoot_ / "log");
    fs::create_directories(ftpRoot_ / "log");  // the folder is there, but empty
    if (c.logs) Write(ftpRoot_ / "log/a.gz", "x");
    Provider("456");
    std::string shownAgain;
    qvtest::OnDialog(kFinderDialog, [&](HWND dialog) {
      qvtest::SetText(dialog, FinderId::kHost, host_.c_str());
      qvtest::SetText(dialog, FinderId::kUser, kUser);
      qvtest::SetText(dialog, FinderId::kPassword, c.password);
      // The dialog that follows the error box.
      qvtest::OnDialog(kFinderDialog, [&](HWND again) {
        shownAgain = qvtest::GetText(again, FinderId::kPassword);
        qvtest::PressCancel(again);
      });
      qvtest::PressOk(dialog);
    });
    auto request = std::make_unique<LogFinderRequest>();
    // Cancelling the second dialog ends the search with 2.
    EXPECT_EQ(Search(request.get()), 2);
    EXPECT_EQ(request->result, kFinderCancelled);
    // Only the error is shown. Cancelling adds no box.
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.last().caption, c.caption);
    EXPECT_EQ(shownAgain, c.password);  // the fields as typed
  }
}

TEST_F(FinderRun, NoProviderUnknownProviderAndManualModeMakeNoConnection) {
  auto request = std::make_unique<LogFinderRequest>();
  EXPECT_EQ(Search(request.get()), 0);  // "100": no provider, nothing loaded
  Provider("999");
  // Declines the offer to show the instructions for an unknown provider.
  boxes_.Answer(IDNO);
  EXPECT_EQ(Search(request.get()), 0);
  EXPECT_EQ(request->result, kFinderUnknownProvider);
  EXPECT_EQ(boxes_.last().caption, "View Instructions for Locating Log Files?");
  Provider("404");
  qvtest::OnDialog(kFinderDialog, [](HWND dialog) {
    const std::string png = std::string(QV_TEST_PROGRAM_DIR) + "/../log_finder_dialog.png";
    EXPECT_TRUE(qvtest::SavePng(dialog, png.c_str()));
    // In manual mode the server fields are not needed, so the host field is disabled and OK goes
    // through without a server.
    qvtest::Check(dialog, FinderId::kManual, BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, FinderId::kHost)));
    qvtest::PressOk(dialog);
  });
  // A fresh request, so the result checked below can't be left over from the search before.
  request = std::make_unique<LogFinderRequest>();
  EXPECT_EQ(Search(request.get()), 0);
  EXPECT_EQ(request->result, kFinderManual);
  // An FTP login starts with USER. The server's log covers all three searches, so none of them has
  // logged in.
  EXPECT_EQ(ftp_->log().find("USER"), std::string::npos);
}

TEST_F(FinderRun, FoundLogsOfANewProfileBecomeOneProfileEach) {
  // This test creates profiles, so it needs the registration that the fixture leaves out.
  WORD slot = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
  ASSERT_NE(slot, kNoSlot);
  // One file is enough: this provider's layout yields three logs, and each becomes a profile.
  Write(ftpRoot_ / "stats/access_log", "x\n");
  Provider("404");
  Answer(kFinderDialog, kPassword);
  ProfileSummary* out = nullptr;
  // No profile is passed in, which asks for a new one. The caller gets back the access log's
  // profile, the first of the three.
  ASSERT_EQ(LogEditProfile(nullptr, nullptr, &out), PslResult::kDone);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out->Description), "Access log for " + host_);
  EXPECT_EQ(ProfileArray().size(), 3u);
  EXPECT_EQ(boxes_.last().caption, "Log Files Found");
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder_.Path("qvm_site/datfiles"))) files += e.path().extension() == ".wlp";
  // Three in the list in memory and three on disk, so each profile was also saved.
  EXPECT_EQ(files, 3);
  CVX_DeRegister(slot);
}

// The shell-account provider's control file: servers that leave dot files out of their
// listings (proftpd) must not make a present file look absent, nor a missing one present.
// Only a missing one brings the question, and only then is the file written.
TEST_F(FinderRun, ShellAccountControlFileIsSeenAsItIsOnEitherServer) {
  // Serves the same folder as the fixture's server, so both are asked about the very same file.
  nettest::ProFtpServer proftpd(ftpRoot_.path(), kUser, kPassword);
  ASSERT_TRUE(proftpd.started()) << "proftpd did not start";
  if (proftpd.Path("/") != "/") GTEST_SKIP() << "proftpd shows the served folder as / only when run as root";
  const fs::path control = fs::path(ftpRoot_.path()) / "webadmin/home/pub" / kUser / "public_html/.logctl";
  // A copy is needed because the loop overwrites host_, which the dialog script reads.
  const std::string pyftpdlib = host_;
  for (const std::string& server : {pyftpdlib, "127.0.0.1:" + std::to_string(proftpd.port())}) {
    for (bool present : {true, false}) {
      SCOPED_TRACE(server + (present ? " present" : " missing"));
      host_ = server;
      boxes_.Clear();
      fs::remove_all(ftpRoot_ / "webadmin");
      // The folder is made in both rounds, so the file itself is the only thing that differs.
      fs::create_directories(control.parent_path());
      if (present) Write(control, "kept\n");
      Provider("626");
      // A successful search never shows the second dialog, so the cancelling script of the last
      // round is still waiting. Left there, it could cancel the first dialog of this round.
      qvtest::ClearDialogScripts();
      qvtest::OnDialog(kFinderShellDialog, [this](HWND dialog) {
        qvtest::SetText(dialog, FinderId::kHost, host_.c_str());
        qvtest::SetText(dialog, FinderId::kUser, kUser);
        qvtest::SetText(dialog, FinderId::kPassword, kPassword);
        // A failed search shows the dialog again: cancelled then.
        qvtest::OnDialog(kFinderShellDialog, [](HWND again) { qvtest::PressCancel(again); });
        qvtest::PressOk(dialog);
      });
      // Used only when the file is missing. With the file present there must be no question to
      // answer.
      boxes_.Answer(IDYES);
      auto request = std::make_unique<LogFinderRequest>();
      ASSERT_EQ(Search(request.get()), 1);
      EXPECT_EQ(request->result, kFinderFound);
      if (present) {
        EXPECT_EQ(boxes_.count(), 0u);
        // A file that is there keeps its content.
        EXPECT_EQ(qvtest::ReadAll(control), "kept\n");
      } else {
        // First the question, then the message that the file has been written.
        ASSERT_EQ(boxes_.count(), 2u);
        EXPECT_EQ(boxes_.boxes()[0].caption, "Logging is not enabled.");
        EXPECT_EQ(boxes_.last().caption, "Logging is now enabled.");
        EXPECT_EQ(qvtest::ReadAll(control), "35z\n");
      }
      EXPECT_TRUE(fs::is_empty(work_.path()));  // the finder's own files went elsewhere, and are gone
    }
  }
}

}  // namespace
}  // namespace log_search_test
