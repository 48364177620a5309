/*
 * Tests uploading files by FTP, first the splitting of a URL into host, port and folder, then real
 * transfers to a local server whose root is a temporary folder. The transfer tests write source
 * files to one folder, send them with QVUI_FTPSendFiles and read the server's folder back from
 * disk. Failures are judged by the return value, the files that did or did not arrive and the
 * recorded message box.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net_servers.h"
#include "qvshell/ftp_upload.h"
#include "qvwin.h"
#include "qvwin/msgbox.h"
#include "test_support.h"

namespace ftp_upload_test {
namespace {

namespace fs = std::filesystem;

// The folder runs up to the last slash, so "/a/b/report.htm" gives "/a/b/" and a bare host gives
// "/". Port 99999 is above the limit of 65535 and falls back to 21.
TEST(FtpUploadTargetTest, HostPortAndFolder) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* folder;
  } cases[] = {
      {"ftp://example.test", "example.test", 21, "/"},
      {"FTP://example.test:2121/a/b/report.htm", "example.test", 2121, "/a/b/"},
      {"example.test/a/", "example.test", 21, "/a/"},
      {"example.test:99999/x", "example.test", 21, "/"},
  };
  for (const Case& c : cases) {
    qvui::FtpTarget t = qvui::ParseFtpTarget(c.url);
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.port, c.port) << c.url;
    EXPECT_EQ(t.folder, c.folder) << c.url;
  }
}

class FtpUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/ftp4w32.so", program_ / "ftp4w32.so");
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", program_ / "wsock32.so");
    qvp::SetProgramDir(program_.path());
    fs::create_directories(root_ / "up");
  }
  void TearDown() override { qvp::SetProgramDir(""); }
  std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(server_.port()) + path; }

  qvtest::TempDir program_, root_, files_;
  // Needs root_ to be constructed already, so it has to stay below it.
  nettest::FtpServer server_{root_.path(), "u", "Secret-1"};
};

TEST_F(FtpUploadTest, FilesGoIntoTheUrlsFolderUnderTheirOwnNames) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  std::string page(70000, '\0');
  // 7 and 256 share no factor, so each run of 256 bytes holds every value once, including zero,
  // CR, LF and 0x1A. A transfer that translated line ends or stopped at a zero would change the
  // content.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 7 % 256);  // every byte value
  std::vector<std::string> paths = {files_.Write("report.htm", page), files_.Write("chart1.gif", "GIF89a\r\n\x1a")};
  // These pointers refer to the strings in paths, which must stay unchanged while the list is in
  // use.
  std::vector<LPCSTR> list = {paths[0].c_str(), paths[1].c_str()};
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(QVUI_FTPSendFiles(nullptr, Url("/up/ignored.htm").c_str(), 2, list.data(), "u", "Secret-1"), 1);
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(qvtest::ReadAll(root_ / "up/report.htm"), page);
  EXPECT_EQ(qvtest::ReadAll(root_ / "up/chart1.gif"), "GIF89a\r\n\x1a");
  EXPECT_EQ(QVUI_FTPSendFiles(nullptr, Url("").c_str(), 1, list.data(), "u", "Secret-1"), 1);
  EXPECT_EQ(qvtest::ReadAll(root_ / "report.htm"), page);  // a URL of just a host: the top folder
}

TEST_F(FtpUploadTest, FailuresStopWithABoxThatHoldsNoPassword) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  // The middle path is built but no file is written there, so the first file goes out, the second
  // fails and the third must not be sent.
  std::vector<std::string> paths = {files_.Write("a.htm", "a"), files_ / "missing.gif", files_.Write("c.gif", "c")};
  std::vector<LPCSTR> list = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(QVUI_FTPSendFiles(nullptr, Url("/up/").c_str(), 3, list.data(), "u", "Secret-1"), 0);
  EXPECT_EQ(qvtest::ReadAll(root_ / "up/a.htm"), "a");  // sent before the failure: stays
  EXPECT_FALSE(fs::exists(root_ / "up/c.gif"));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find("Unable to transmit\r\n" + paths[1]), std::string::npos) << boxes.last().text;

  EXPECT_EQ(QVUI_FTPSendFiles(nullptr, Url("/up/").c_str(), 1, list.data(), "u", "Wrong-2"), 0);
  // The same recorder covers both calls, so the failed login brings the count to two.
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_NE(boxes.last().text.find("Unable to connect to the URL\r\n127.0.0.1\r\n"), std::string::npos);
  for (const char* secret : {"Secret-1", "Wrong-2"}) EXPECT_EQ(boxes.last().text.find(secret), std::string::npos);
}

}  // namespace
}  // namespace ftp_upload_test
