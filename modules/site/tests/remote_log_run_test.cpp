// Command-line reports of logs on FTP and HTTP servers, and reports uploaded by FTP, on the
// real program: pyftpdlib, proftpd and the test's own HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QV_HOST_MODULES
#define QV_HOST_MODULES ""
#endif
#include "hitcore/engine.h"
#include "hitcore/profile.h"
#include "http_test_server.h"
#include "net_servers.h"
#include "program_test_support.h"
#include "qvshell/password.h"
#include "qvwin.h"
#include "test_support.h"
#include "web_servers.h"

namespace remote_log_run_test {
namespace {

namespace fs = std::filesystem;
using progtest::ProgramCopy;
using progtest::ProgramProcess;

constexpr char kUser[] = "loguser";
constexpr char kPassword[] = "Pa55-word!";
// Must differ from kPassword for the login to be rejected. ExpectNoPassword searches for both, so
// a rejected password may not leak into the output either.
constexpr char kWrongPassword[] = "wrong-Pa55";

// Common-log lines, line i at minute i from 4 March 2024, with a few pages and hosts.
std::string LogLines(int first, int count) {
  std::string out;
  char line[200];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [%02d/Mar/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d "
                  "\"http://ref%d.test/\" \"Agent/%d\"\r\n",
                  i / 250 % 250, i % 17, 4 + i / 1440, i / 60 % 24, i % 60, i % 7, 100 + i, i % 3, i % 4);
    out += line;
  }
  return out;
}

// A report page without what differs from one run to the next: the time it was made and how
// long the analysis took.
std::string StablePage(const std::string& page) {
  std::string out;
  size_t at = 0;
  while (at < page.size()) {
    size_t end = page.find('\n', at);
    // Keeps the newline with its line. A last line without one ends at the end of the page, and
    // since end is always past at, the loop finishes.
    end = end == std::string::npos ? page.size() : end + 1;
    std::string line = page.substr(at, end - at);
    // The first letters are left off so that a capital or a small one matches. The whole line is
    // dropped, so anything else on it is not compared either.
    if (line.find("enerated") == std::string::npos && line.find("rocessing") == std::string::npos &&
        line.find("Time taken") == std::string::npos)
      out += line;
    at = end;
  }
  return out;
}

// Googletest builds a new fixture for each test, so profiles, settings, served files and reports
// never carry over from one test to another. A test puts a log on a server, writes a profile with
// AddProfile, starts the real program through Run and then checks status, error output, scheduler
// log and report page.
class RemoteLogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Data());
    fs::create_directories(ftpRoot_ / "logs");
    fs::create_directories(ftpRoot_ / "reports");
    ini_ = copy_.dir() / "qvm_site/qvm_site.ini";
  }
  fs::path Data() const { return copy_.dir() / "qvm_site/datfiles"; }
  std::string Report(const std::string& name) const { return copy_.dir() / ("Reports/" + name + "/report.htm"); }

  // Profile NAME.wlp with the log at `log` (the engine writes it: credentials are stored in
  // the profile's scrambled form) and memorized report NAME.MSS saving to `saveAs`.
  void AddProfile(const std::string& name, const std::string& log, const std::string& user = "",
                  const std::string& password = "", std::string saveAs = "") {
    // The engine is registered on the copy's data directory only while the entry is written, and
    // released before the program under test starts. A failed ASSERT here leaves AddProfile alone;
    // the calling test goes on.
    WORD slot = CVX_Register((Data().string() + "/").c_str(), 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(slot, CVX_FAILED);
    // Zeroed first, so fields not set below are zero. The snprintf calls cut a value that is too
    // long to its field and still terminate it.
    CorvexEntry p{};
    std::snprintf(p.Name, sizeof p.Name, "%s", name.c_str());
    std::snprintf(p.Extension, sizeof p.Extension, "wlp");
    std::snprintf(p.Description, sizeof p.Description, "Site");
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", log.c_str());
    std::snprintf(p.LogFileUsername, sizeof p.LogFileUsername, "%s", user.c_str());
    std::snprintf(p.LogFilePassword, sizeof p.LogFilePassword, "%s", password.c_str());
    // EXPECT and not ASSERT, so that a failed update still reaches CVX_DeRegister.
    EXPECT_EQ(CVX_UpdateCorvexEntry(&p), 0);
    CVX_DeRegister(slot);
    // Without a target the report goes where Report(name) looks for it, which is what lets the
    // tests read it back by profile name.
    if (saveAs.empty()) saveAs = Report(name);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // run opens it. The upload login is written into every profile, also those that save to a
    // local path.
    std::ofstream(Data() / (name + ".MSS"), std::ios::binary)
        << "[General]\r\nDescription=" << name << " report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
        << "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=" << saveAs
        << "\r\nSaveToUserName=" << kUser << "\r\nSaveToPassword=" << qvui::EncryptPassword(kPassword, 0x5A)
        << "\r\n\r\n[Content]\r\n";
  }
  void Setting(const char* key, const char* value) const {
    // ASSERT_TRUE returns without a value on failure, so this helper has to be void.
    ASSERT_TRUE(WritePrivateProfileStringA("Defaults", key, value, ini_.c_str()));
  }

  // What one finished run left behind. The tests take status -1000 to mean that the program did
  // not end in time, and any other value but 0 as a reported failure.
  struct Outcome {
    int status;
    std::string errors;
    std::string schedulerLog;
  };
  // Waits for the program before reading its errors and SCHEDLOG.TXT, so both are read after it
  // has ended. A test that must act while the program runs starts a ProgramProcess itself.
  Outcome Run(const std::string& name) const {
    ProgramProcess run(copy_, {"/rf", name + ".wlp", name + ".MSS"});
    int status = run.Wait();
    return {status, run.Errors(), qvtest::ReadAll(copy_.dir() / "SCHEDLOG.TXT")};
  }
  // The path must begin with a slash, as it directly follows the port.
  std::string FtpUrl(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(ftp_.port()) + path;
  }
  std::string HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_.port()) + path;
  }
  // The report made from the same log as a local file.
  std::string LocalReport(const std::string& log) {
    // Truncated and rewritten on each call, as is the LOCAL profile, so the page reflects only the
    // log passed in.
    const std::string path = copy_.dir() / "local.log";
    std::ofstream(path, std::ios::binary) << log;
    AddProfile("LOCAL", path);
    Outcome out = Run("LOCAL");
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(out.status, 0) << out.errors;
    return StablePage(qvtest::ReadAll(Report("LOCAL")));
  }
  void ExpectNoPassword(const Outcome& out) const {
    for (const char* secret : {kPassword, kWrongPassword}) {
      EXPECT_EQ(out.errors.find(secret), std::string::npos);
      EXPECT_EQ(out.schedulerLog.find(secret), std::string::npos);
    }
  }

  ProgramCopy copy_;
  // Declared before ftp_, which takes its path on construction. Destruction runs in reverse, so
  // the server object goes before the directory it serves.
  qvtest::TempDir ftpRoot_;
  nettest::FtpServer ftp_{ftpRoot_.path(), kUser, kPassword};
  httptest::LogServer http_;
  std::string ini_;
};

TEST_F(RemoteLogRun, LogsOnFtpAndHttpServersReportLikeTheLocalFile) {
  ASSERT_TRUE(ftp_.started()) << "pyftpdlib did not start";
  const std::string log = LogLines(0, 400);
  const std::string expected = LocalReport(log);
  // Guards the comparisons below: two empty pages would be equal too.
  ASSERT_NE(expected.find("Site"), std::string::npos);
  ftpRoot_.Write("logs/access.log", log);
  http_.Put("/logs/access.log", log);
  AddProfile("FTP", FtpUrl("/logs/access.log"), kUser, kPassword);
  AddProfile("HTTP", HttpUrl("/logs/access.log"));
  for (const char* name : {"FTP", "HTTP"}) {
    SCOPED_TRACE(name);
    Outcome out = Run(name);
    ASSERT_EQ(out.status, 0) << out.errors;
    EXPECT_EQ(StablePage(qvtest::ReadAll(Report(name))), expected);
    ExpectNoPassword(out);
  }
}

TEST_F(RemoteLogRun, CutHttpDownloadFailsThenResumes) {
  const std::string log = LogLines(0, 600);
  const std::string expected = LocalReport(log);
  http_.Put("/logs/access.log", log);
  AddProfile("HTTP", HttpUrl("/logs/access.log"));
  // Only the next answer is cut, so the second run can get the rest without any change to the
  // server.
  http_.CutNextAnswerAfter(log.size() / 2);
  Outcome cut = Run("HTTP");
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.errors.find("closed after " + std::to_string(log.size() / 2)), std::string::npos) << cut.errors;
  // Half a log must not turn into a report that looks complete.
  EXPECT_FALSE(fs::exists(Report("HTTP")));

  Outcome resumed = Run("HTTP");
  ASSERT_EQ(resumed.status, 0) << resumed.errors;
  EXPECT_EQ(StablePage(qvtest::ReadAll(Report("HTTP"))), expected);
  std::vector<std::string> requests = http_.Requests();
  // LocalReport reads from disk, so the server has seen just the cut request and the resumed one.
  ASSERT_EQ(requests.size(), 2u);
  // The resumed request starts 1024 bytes before the point reached. With a log of 60000 bytes the
  // cut comes at 30000 and the range must start at 28976.
  EXPECT_NE(requests[1].find("Range: bytes=" + std::to_string(log.size() / 2 - 1024) + "-"), std::string::npos);
}

TEST_F(RemoteLogRun, ReportUploadedByFtpIsTheWrittenReport) {
  ASSERT_TRUE(ftp_.started()) << "pyftpdlib did not start";
  const std::string local = copy_.dir() / "local.log";
  std::ofstream(local, std::ios::binary) << LogLines(0, 300);
  // The log is local and needs no login; the login for the upload comes from the SaveToUserName
  // and SaveToPassword lines that AddProfile writes.
  AddProfile("UP", local, "", "", FtpUrl("/reports/report.htm"));
  Outcome out = Run("UP");
  ASSERT_EQ(out.status, 0) << out.errors;
  ExpectNoPassword(out);
  const fs::path written = copy_.dir() / "Reports/Web Analysis";
  // Counts real comparisons, since a loop that skipped every file would otherwise pass.
  int compared = 0;
  for (const auto& e : fs::directory_iterator(ftpRoot_.path() + "/reports")) {
    const fs::path mine = written / e.path().filename();
    if (!fs::exists(mine)) continue;  // a temporary file of the run: deleted after the upload
    EXPECT_EQ(qvtest::ReadAll(e.path()), qvtest::ReadAll(mine)) << e.path();
    ++compared;
  }
  EXPECT_TRUE(fs::exists(ftpRoot_.path() + "/reports/report.htm"));
  EXPECT_GE(compared, 1);
}

TEST_F(RemoteLogRun, FailuresEndTheRunWithTheirReason) {
  ASSERT_TRUE(ftp_.started()) << "pyftpdlib did not start";
  ftpRoot_.Write("logs/access.log", LogLines(0, 50));
  http_.Put("/logs/access.log", LogLines(0, 50));
  const std::string local = copy_.dir() / "local.log";
  std::ofstream(local, std::ios::binary) << LogLines(0, 50);
  AddProfile("BADPASS", FtpUrl("/logs/access.log"), kUser, kWrongPassword);
  AddProfile("NOLOG", FtpUrl("/logs/missing.log"), kUser, kPassword);
  // A port from FreePort is expected to have no listener, so the connection is refused at once.
  AddProfile("REFUSED", "http://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/logs/access.log");
  AddProfile("SILENT", HttpUrl("/logs/access.log"));
  AddProfile("UPFAIL", local, "", "", "ftp://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/reports/r.htm");
  // Keeps the SILENT case short: the run gives up on the held answer by its own timeout.
  Setting("TransferTimeout", "1");
  // Each reason is matched as a literal part of the output, spelling included, and the SILENT case
  // expects the FTP wording although its log is on HTTP.
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"BADPASS", "Server rejected the username/password"},
      {"NOLOG", "Server can not open file."},
      {"REFUSED", "was refused"},
      {"SILENT", "FTP Timeout occured."},
      {"UPFAIL", "Error during FTP connection."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_.StaySilent(std::strcmp(c.name, "SILENT") == 0);
    Outcome out = Run(c.name);
    // Reset before the assertions, as a failed ASSERT leaves the test at once.
    http_.StaySilent(false);
    // Checked first because -1000 would also satisfy the test for a status other than 0.
    ASSERT_NE(out.status, -1000) << "the run hung";
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.errors.find(c.reason), std::string::npos) << out.errors;
    EXPECT_NE(out.schedulerLog.find(c.reason), std::string::npos) << out.schedulerLog;
    ExpectNoPassword(out);
  }
}

TEST_F(RemoteLogRun, StopSignalEndsAStalledDownload) {
  http_.Put("/logs/access.log", LogLines(0, 50));
  http_.StaySilent(true);
  AddProfile("HTTP", HttpUrl("/logs/access.log"));
  // Started directly because Run would block until the end, and the signal has to arrive during
  // the download.
  ProgramProcess run(copy_, {"/rf", "HTTP.wlp", "HTTP.MSS"});
  // The server holds its answer to the program's request.
  ASSERT_TRUE(http_.WaitForRequests(1));
  ASSERT_EQ(http_.Requests().size(), 1u);
  run.Signal(SIGTERM);
  const int status = run.Wait(std::chrono::seconds(20));
  http_.StaySilent(false);
  ASSERT_NE(status, -1000) << "the run did not end";
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(Report("HTTP")));
  EXPECT_FALSE(fs::exists(Data() / "HTTP.dir"));  // the next run fetches everything again
}

// The log finder's layout, a named log and the rotated ones beside it, on proftpd, which lists
// a file asked by its path with that path: the report counts every file of the set, and a run
// whose named log is not there fails instead of reporting on the rest.
TEST_F(RemoteLogRun, NamedLogAndRotatedOnesOnProftpdReportAsOne) {
  nettest::ProFtpServer proftpd(ftpRoot_.path(), kUser, kPassword);
  ASSERT_TRUE(proftpd.started()) << "proftpd did not start";
  const std::string expected = LocalReport(LogLines(0, 300));
  ftpRoot_.Write("stats/access_log", LogLines(100, 200));
  gzFile gz = gzopen((ftpRoot_ / "stats/access_log.1.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  const std::string rotated = LogLines(0, 100);
  ASSERT_EQ(gzwrite(gz, rotated.data(), static_cast<unsigned>(rotated.size())), static_cast<int>(rotated.size()));
  // gzclose writes out what zlib still buffers, so the archive is complete only after it succeeds.
  ASSERT_EQ(gzclose(gz), Z_OK);
  // The part after the bar is a second pattern that brings in the compressed file beside the named
  // log.
  AddProfile("SET", "ftp://127.0.0.1:" + std::to_string(proftpd.port()) + proftpd.Path("/stats/access_log") + "|*.gz",
             kUser, kPassword);
  Outcome out = Run("SET");
  ASSERT_EQ(out.status, 0) << out.errors;
  EXPECT_EQ(StablePage(qvtest::ReadAll(Report("SET"))), expected);

  fs::remove(ftpRoot_ / "stats/access_log");
  // The first run's report has to go, or the last check would find it and fail.
  fs::remove(Report("SET"));
  out = Run("SET");
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.errors.find("Server can not open file."), std::string::npos) << out.errors;
  EXPECT_FALSE(fs::exists(Report("SET")));
}

// A server whose answer never ends: the run stops at MaxDownloadMB and says why.
TEST_F(RemoteLogRun, EndlessAnswerStopsAtMaxDownloadMB) {
  nettest::EndlessServer endless;
  const std::string url = "http://127.0.0.1:" + std::to_string(endless.port()) + "/logs/access.log";
  AddProfile("ENDLESS", url);
  Setting("MaxDownloadMB", "1");
  Outcome out = Run("ENDLESS");
  ASSERT_NE(out.status, -1000) << "the run hung";
  EXPECT_NE(out.status, 0);
  // The message must name both the limit and the address, in the error output and in the scheduler
  // log.
  const std::string reason = "Download stopped at the MaxDownloadMB limit (1 MB): " + url;
  EXPECT_NE(out.errors.find(reason), std::string::npos) << out.errors;
  EXPECT_NE(out.schedulerLog.find(reason), std::string::npos) << out.schedulerLog;
  EXPECT_FALSE(fs::exists(Report("ENDLESS")));
}

// A stop signal ends the download and the program while the bytes still pour in.
TEST_F(RemoteLogRun, StopSignalEndsAnEndlessDownload) {
  nettest::EndlessServer endless;
  AddProfile("ENDLESS", "http://127.0.0.1:" + std::to_string(endless.port()) + "/logs/access.log");
  ProgramProcess run(copy_, {"/rf", "ENDLESS.wlp", "ENDLESS.MSS"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until the server has sent 8 MB (8388608 bytes), so the signal hits a download in full
  // flow. The deadline ends the wait if nothing comes, and the assertion after it turns that into
  // a failure.
  while (endless.sent() < (8u << 20) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(endless.sent(), 8u << 20) << "the download did not start";
  run.Signal(SIGTERM);
  const int status = run.Wait(std::chrono::seconds(20));
  ASSERT_NE(status, -1000) << "the run did not end";
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(Report("ENDLESS")));
}

}  // namespace
}  // namespace remote_log_run_test
