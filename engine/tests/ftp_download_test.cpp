// FTP log downloads through the program folder's network libraries, against pyftpdlib and
// proftpd.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine_test_support.h"
#include "hitcore/transfer.h"
#include "net_servers.h"
#include "qvwin/testapi.h"
#include "report_logset.h"
#include "transfer_state.h"

namespace ftp_download_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The error texts the tests compare with. In the last one the first place takes the limit and the
// second the address of the file.
constexpr const char* kTexts = R"(qvr 1
library FTPTEXTS
language 1033 ENGLISH
strings
  5552 "Server rejected the username/password"
  5553 "Server can not open file."
  8050 "Download stopped at the MaxDownloadMB limit (%s MB): %s"
end
)";

// What the process writes on its standard output while the object lives.
class StdoutCapture {
 public:
  // Redirects descriptor 1 itself, so output that bypasses this program's stdio buffer is caught
  // too. The flush comes first, or text printed earlier would land in the file.
  explicit StdoutCapture(const std::string& file) : file_(file) {
    std::fflush(stdout);
    saved_ = dup(1);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  // Ends the capture and returns what was written. The flush has to come before the old output is
  // put back, or buffered text would miss the file. Resetting saved_ makes the restore happen
  // once, so the destructor may call this again.
  std::string Text() {
    std::fflush(stdout);
    if (saved_ >= 0) dup2(saved_, 1), close(saved_), saved_ = -1;
    return qvtest::ReadAll(file_);
  }
  ~StdoutCapture() { Text(); }

 private:
  std::string file_;
  int saved_ = -1;
};

class FtpDownloadTest : public enginetest::EngineTest {
 protected:
  // The base part comes first because it sets the program folder and setFolder_. The libraries and
  // texts must be in place before Register, which binds the network libraries and reports that
  // through net.
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* lib : {"wsock32.so", "ftp4w32.so"})
      fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/" + lib, dir_ / lib);
    dir_.Write("res/ftptexts/ENGLISH.qvr", kTexts);
    texts_ = LoadLibraryA("ftptexts");
    fs::create_directories(root_ / "logs");
    int net = 0;
    ASSERT_EQ(Register(texts_, nullptr, &net), 0);
    ASSERT_EQ(net, 1) << "the network libraries did not bind";
  }
  // Gives up the downloaded log while the engine is still set up. The texts go last, after the
  // base part has deregistered the client that was given them.
  void TearDown() override {
    hitcore::ReleaseDownloadedLog();
    EngineTest::TearDown();
    if (texts_) FreeLibrary(texts_);
  }

  // Writes the download mode and a profile for one FTP path; port 0 means the fixture's own
  // server. The engine is told of the changed ini file so that the new mode counts for the next
  // download. A failed ASSERT in here leaves only this helper, not the test that called it.
  void MakeProfile(const std::string& path, const char* mode, const char* password = "pw", int port = 0) {
    dir_.Write("qvm_site/qvm_site.ini", std::string("[Defaults]\r\nFTPDownload=") + mode + "\r\n");
    CVX_NotifyIniFileChanged(0);
    CorvexEntry p{};
    std::strcpy(p.Name, "0000000B");
    std::strcpy(p.Extension, "wlp");
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "ftp://127.0.0.1:%d%s", port ? port : server_.port(),
                  path.c_str());
    std::strcpy(p.LogFileUsername, "u");
    std::snprintf(p.LogFilePassword, sizeof p.LogFilePassword, "%s", password);
    ASSERT_EQ(CVX_UpdateCorvexEntry(&p), 0);
  }
  // One download; CVX_CloseURL's result (or CVX_OpenURL's when it failed). *ran: a transfer ran.
  WORD Download(bool* ran = nullptr) {
    HGLOBAL handle = nullptr;
    WORD r = CVX_OpenURL(nullptr, "0000000B.wlp", &handle);
    if (r != 0) return r;
    // A peek of 0 means a transfer is still under way, so one taken right after opening tells
    // whether anything is being fetched. When the opening fails, *ran keeps its old value.
    if (ran) *ran = CVX_PeekURL() == 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Messages are handled between the peeks while the transfer runs. The deadline of 20 seconds
    // keeps a stuck transfer from hanging the test; the URL is closed in either case.
    while (CVX_PeekURL() == 0 && std::chrono::steady_clock::now() < until) {
      qvtest::PumpUntilIdle();
      std::this_thread::sleep_for(2ms);
    }
    return CVX_CloseURL(nullptr, handle, nullptr);
  }
  std::string Local(const std::string& name) const { return setFolder_ + "0000000B.ftp/" + name; }
  std::string ErrorText() {
    char text[128] = "";
    CVX_GetURLErrMsg(text);
    return text;
  }

  qvtest::TempDir root_;
  // Declared after root_ because it serves that folder: it is built later and destroyed earlier,
  // so the folder exists for as long as the server does.
  nettest::FtpServer server_{root_.path(), "u", "pw"};
  HINSTANCE texts_ = nullptr;
};

TEST_F(FtpDownloadTest, DetectModeFetchesOnlyChangedFilesAndForgetsVanishedOnes) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  root_.Write("logs/access_log.1.txt", "first log\n");
  root_.Write("logs/access_log.2.txt", "second log, longer\n");
  MakeProfile("/logs/access_log.*", "Detect");
  ASSERT_EQ(Download(), 0) << ErrorText();
  // Two remote names with one short name: the second gets the counter form.
  EXPECT_EQ(qvtest::ReadAll(Local("access_l.txt")), "first log\n");
  EXPECT_EQ(qvtest::ReadAll(Local("acce0000.txt")), "second log, longer\n");
  // The report is given the whole download folder as a wildcard, not the single files.
  EXPECT_EQ(DownloadedReportLog(), setFolder_ + "0000000B.ftp/*.*");

  // Unchanged listing lines and existing copies: nothing is fetched.
  std::ofstream(Local("access_l.txt")) << "kept\n";
  // These texts differ from the server's, so a fetch would overwrite them and be noticed. ran
  // starts as true, so the false expected below has to come from Download.
  std::ofstream(Local("acce0000.txt")) << "kept too\n";
  bool ran = true;
  ASSERT_EQ(Download(&ran), 0) << ErrorText();
  EXPECT_FALSE(ran);
  EXPECT_EQ(qvtest::ReadAll(Local("access_l.txt")), "kept\n");

  // One file changed (its size), one vanished.
  root_.Write("logs/access_log.1.txt", "first log, grown\n");
  fs::remove(root_ / "logs/access_log.2.txt");
  ASSERT_EQ(Download(&ran), 0) << ErrorText();
  EXPECT_TRUE(ran);
  EXPECT_EQ(qvtest::ReadAll(Local("access_l.txt")), "first log, grown\n");
  EXPECT_FALSE(fs::exists(Local("acce0000.txt")));
}

TEST_F(FtpDownloadTest, OnceModeFetchesOncePerRunOfTheProgram) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  root_.Write("logs/a.log", "a\n");
  MakeProfile("/logs/a.log", "Once");
  ASSERT_EQ(Download(), 0) << ErrorText();
  // The remote file now differs in size and content, which Detect would notice; Once must still
  // keep the first copy.
  root_.Write("logs/a.log", "a changed\n");
  bool ran = true;
  ASSERT_EQ(Download(&ran), 0) << ErrorText();
  EXPECT_FALSE(ran);
  EXPECT_EQ(qvtest::ReadAll(Local("a.log")), "a\n");
}

TEST_F(FtpDownloadTest, RefusedLoginMissingFileAndHttpUploadFail) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  root_.Write("logs/a.log", "a\n");
  MakeProfile("/logs/a.log", "Always", "wrong");
  EXPECT_EQ(Download(), CVX_FAILED);
  EXPECT_EQ(ErrorText(), "Server rejected the username/password");
  // The login is right this time, but the pattern matches no file, and that counts as a failure
  // too, not as an empty success.
  MakeProfile("/logs/none*.log", "Always");
  EXPECT_EQ(Download(), CVX_FAILED);
  EXPECT_EQ(ErrorText(), "Server can not open file.");
  EXPECT_TRUE(DownloadedReportLog().empty());

  // Starts as a non-null value, so the null expected afterwards must have been written by the
  // refused call.
  HGLOBAL handle = reinterpret_cast<HGLOBAL>(1);
  const std::string file = root_.Write("r.htm", "r");
  EXPECT_EQ(CVX_Cre8URL(nullptr, "http://127.0.0.1/r.htm", "u", "pw", file.c_str(), &handle), CVX_FAILED);
  EXPECT_EQ(handle, nullptr);
}

// proftpd echoes a file asked by its path with that path ("/stats/access_log"), pyftpdlib
// with its name: either way the file is the one named, and a named file that is not there
// fails the run even when the rest of the set is.
TEST_F(FtpDownloadTest, NamedFilesAreFoundWhateverPathTheServerEchoes) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  // Serves the same folder as the fixture's server, so each file written below can be asked of
  // both.
  nettest::ProFtpServer proftpd(root_.path(), "u", "pw");
  ASSERT_TRUE(proftpd.started()) << "proftpd did not start";
  root_.Write("logs/apache_logs", "one named log\n");
  struct Server {
    const char* name;
    int port;
    std::string prefix;
  };
  for (const Server& at : {Server{"pyftpdlib", server_.port(), ""}, Server{"proftpd", proftpd.port(), proftpd.Path("")}}) {
    SCOPED_TRACE(at.name);
    // Written in each round, because the round ends by deleting access_log and the next server
    // needs it again.
    root_.Write("stats/access_log", "access\n");
    root_.Write("stats/a.gz", "gz one\n");
    root_.Write("stats/b.gz", "gz two\n");
    MakeProfile(at.prefix + "/logs/apache_logs", "Always", "pw", at.port);
    ASSERT_EQ(Download(), 0) << ErrorText();
    EXPECT_EQ(qvtest::ReadAll(Local("apache_l")), "one named log\n");
    hitcore::ReleaseDownloadedLog();

    // The bar separates the names of one set. The second has no folder of its own and is looked
    // for in that of the first, /stats.
    MakeProfile(at.prefix + "/stats/access_log|*.gz", "Always", "pw", at.port);
    ASSERT_EQ(Download(), 0) << ErrorText();
    EXPECT_EQ(qvtest::ReadAll(Local("access_l")), "access\n");
    EXPECT_EQ(qvtest::ReadAll(Local("a.gz")), "gz one\n");
    EXPECT_EQ(qvtest::ReadAll(Local("b.gz")), "gz two\n");
    hitcore::ReleaseDownloadedLog();

    fs::remove(root_ / "stats/access_log");
    // The two .gz files are still there and would match, yet the missing named file fails the
    // whole run and leaves no log for the report.
    EXPECT_EQ(Download(), CVX_FAILED);
    EXPECT_EQ(ErrorText(), "Server can not open file.");
    EXPECT_TRUE(DownloadedReportLog().empty());
  }
}

// The library's header lines never reach the program's output; the listings are this run's
// own files, gone after it, and another run's files of those names are left alone; a listed
// name with control bytes is not fetched, and none of its bytes reach the state file.
TEST_F(FtpDownloadTest, ListingsAreTheRunsOwnAndHostileNamesStayOut) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  qvtest::TempDir temp;
  // Points temporary files at an empty folder, so whatever a run leaves behind is found at the
  // end. temp is declared first and so outlives this setting.
  nettest::ScopedEnv tmpdir("TMPDIR", temp.path());
  const std::string otherShort = dir_.Write("qvm_site/datfiles/shortdir.ftp", "other run's names\r\n");
  const std::string otherLong = dir_.Write("qvm_site/datfiles/longdir.ftp", "other run's lines\r\n");
  root_.Write("logs/good.log", "good\n");
  // The name holds an escape and a bell byte and also matches *.log, so only the check on listed
  // names can keep it out.
  root_.Write("logs/zz-evil\x1b]0;owned\x07.log", "evil\n");
  MakeProfile("/logs/*.log", "Detect");
  StdoutCapture out(dir_.path() + "/stdout.txt");
  const WORD r = Download();
  // Ends the capture before the first check, so that a failure message goes to the real output and
  // not into the file.
  const std::string printed = out.Text();
  ASSERT_EQ(r, 0) << ErrorText();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(qvtest::ReadAll(Local("good.log")), "good\n");
  EXPECT_EQ(qvtest::ReadAll(otherShort), "other run's names\r\n");
  EXPECT_EQ(qvtest::ReadAll(otherLong), "other run's lines\r\n");
  EXPECT_TRUE(fs::is_empty(temp.path()));
  const std::string state = qvtest::ReadAll(setFolder_ + "0000000B.dir");
  EXPECT_NE(state.find("good.log"), std::string::npos);
  for (char c : state) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n') << int(c);
  size_t files = 0;
  // Counts files of whatever name: one means that good.log was stored and the other was not, not
  // even under a changed name.
  for (const auto& e : fs::directory_iterator(setFolder_ + "0000000B.ftp")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// A file larger than MaxDownloadMB is not kept, and the run fails naming it and the setting.
TEST_F(FtpDownloadTest, FileLargerThanTheLimitIsNotKept) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  // Three times 1,048,576 bytes, well over the limit of 1 MB set below.
  root_.Write("logs/big.log", std::string(3u << 20, 'x'));
  MakeProfile("/logs/big.log", "Detect");
  // MakeProfile puts only the mode into the ini file, so the limit is added by writing the file
  // again afterwards, and the engine has to be told once more.
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nFTPDownload=Detect\r\nMaxDownloadMB=1\r\n");
  CVX_NotifyIniFileChanged(0);
  EXPECT_EQ(Download(), CVX_FAILED);
  EXPECT_EQ(ErrorText(), "Download stopped at the MaxDownloadMB limit (1 MB): ftp://127.0.0.1:" +
                             std::to_string(server_.port()) + "/logs/big.log");
  EXPECT_FALSE(fs::exists(Local("big.log")));
  EXPECT_TRUE(DownloadedReportLog().empty());
}

}  // namespace
}  // namespace ftp_download_test
