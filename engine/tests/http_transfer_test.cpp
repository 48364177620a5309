/*
 * Checks the requests that fetch a log over HTTP and the receiver that merges the answers into a
 * local copy. The tests play the server: Answer builds a reply, Copy::Feed hands it over in small
 * pieces, and the bytes on disk are compared with the remote text. A resumed copy asks again for
 * its last 1024 bytes, so a file that only grew can be told from one that was replaced. Closed
 * reports the end of the connection, and BeginSecondAnswer must come before the first byte of a
 * follow-up answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_test_support.h"
#include "http_transfer.h"
#include "qvshell/password.h"
#include "qvwin.h"

namespace http_transfer_test {
namespace {

using namespace hitcore;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A log of `n` bytes whose lines differ, so that any misplaced byte shows.
std::string LogBytes(size_t n, char tag) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += std::string(1, tag) + " line " + std::to_string(i) + "\n";
  // The loop adds whole lines until there are at least `n` bytes, so the surplus is cut here and
  // the last line may be a partial one.
  return s.substr(0, n);
}

// Each entry in `fields` brings its own CRLF. The CRLF added here is the empty line that ends the
// header, so an empty `fields` works too.
std::string Answer(const std::string& status, const std::string& fields, const std::string& body) {
  return "HTTP/1.0 " + status + "\r\n" + fields + "\r\n" + body;
}

// A receiver over a local copy that starts with `local`.
class Copy {
 public:
  explicit Copy(const std::string& local) {
    // The file has to exist before it is opened, since OPEN_EXISTING creates nothing. The receiver
    // is told the length of the local text, from which the resume point follows: 3000 bytes resume
    // at 1976.
    path_ = dir_.Write("copy.log", local);
    file_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    receiver_ = std::make_unique<HttpReceiver>(file_, local.size());
  }
  ~Copy() { CloseHandle(file_); }
  // Feeds the answer in pieces of `step` bytes; the last step's result.
  HttpStep Feed(const std::string& answer, size_t step = 7) {
    HttpStep last = HttpStep::kContinue;
    // Stops at the first result other than kContinue, so the pieces behind it are never delivered.
    // Steps of 7 bytes cut header lines and CRLF pairs at changing places.
    for (size_t at = 0; at < answer.size() && last == HttpStep::kContinue; at += step)
      last = receiver_->Received(answer.data() + at, std::min(step, answer.size() - at));
    return last;
  }
  HttpReceiver& r() { return *receiver_; }
  std::string Bytes() const { return Slurp(path_); }

 private:
  // Declared first and so destroyed last, after the destructor has closed the handle to the file
  // inside it.
  qvtest::TempDir dir_;
  std::string path_;
  HANDLE file_;
  std::unique_ptr<HttpReceiver> receiver_;
};

TEST(HttpTransferTest, RequestLines) {
  HttpRequestOptions direct;
  direct.serverCredential = "dTpw";
  direct.referrer = "http://ref.test/";
  direct.from = "admin@test";
  std::string r = BuildLogRequest("logs.test/var/access.log", kRangeNone, 0, direct);
  EXPECT_EQ(r,
            "GET /var/access.log HTTP/1.0\r\nHost: logs.test\r\nUser-Agent: Zovevevuv/3.0 (WinNT)\r\n"
            "Referrer: http://ref.test/\r\nFrom: admin@test\r\nAuthorization: Basic dTpw\r\nAccept: */*\r\n"
            "Accept: image/gif\r\nAccept: image/x-xbitmap\r\nAccept: image/jpeg\r\n\r\n");

  HttpRequestOptions proxy;
  proxy.viaProxy = true;
  // Resuming backs up 1024 bytes: 5,000,000,000 - 1024 = 4,999,998,976. The size lies above 4 GiB,
  // so an offset kept in 32 bits would show here.
  r = BuildLogRequest("logs.test/a.log", kRangeResume, 5'000'000'000ull, proxy);
  EXPECT_EQ(r.substr(0, r.find("User-Agent")),
            "GET http://logs.test/a.log HTTP/1.0\r\nHost: logs.test\r\nRange: bytes=4999998976-\r\n");
  EXPECT_EQ(r.find("Authorization"), std::string::npos);  // no credential line without a login
  proxy.proxyCredential = "cHg6cHc=";
  // The head range ends on the byte where the tail range starts. Both ends of an HTTP range are
  // inclusive, so that one byte is asked for twice.
  r = BuildLogRequest("logs.test/a.log", kRangeHead, 5'000'000'000ull, proxy);
  EXPECT_NE(r.find("Proxy-Authorization: Basic cHg6cHc=\r\nRange: bytes=0-4999998976\r\n"), std::string::npos);

  proxy.port = 8080;  // another port than 80 is named, or a proxy would ask port 80
  r = BuildLogRequest("logs.test/a.log", kRangeNone, 0, proxy);
  EXPECT_EQ(r.substr(0, r.find("Proxy-")), "GET http://logs.test:8080/a.log HTTP/1.0\r\nHost: logs.test:8080\r\n");

  // A line break anywhere would add header lines: nothing is sent.
  EXPECT_EQ(BuildLogRequest("logs.test/a.log\r\nX-Evil: 1", kRangeNone, 0, direct), "");
  direct.serverCredential = "a\nb";
  EXPECT_EQ(BuildLogRequest("logs.test/a.log", kRangeNone, 0, direct), "");
}

TEST(HttpTransferTest, FullAnswers) {
  const std::string remote = LogBytes(3000, 'r');
  {
    Copy copy(LogBytes(5000, 'o'));  // an older, longer copy is replaced, not overlaid
    EXPECT_EQ(copy.Feed(Answer("200 OK", "Content-Length: 3000\r\n", remote), 1), HttpStep::kContinue);
    EXPECT_EQ(copy.r().Closed(), HttpStep::kContinue);
    EXPECT_TRUE(copy.r().Complete());
    EXPECT_EQ(copy.Bytes(), remote);
    EXPECT_EQ(copy.r().Done(), 3000u);
  }
  {
    Copy copy("");  // no length: the end of the connection ends the file
    copy.Feed(Answer("200 OK", "Server: t\r\n", remote), 100);
    EXPECT_EQ(copy.r().Total(), UINT64_MAX);
    EXPECT_EQ(copy.r().Closed(), HttpStep::kContinue);
    EXPECT_EQ(copy.r().Total(), 3000u);
    EXPECT_EQ(copy.Bytes(), remote);
  }
  {
    // The announced length decides: 1200 of 3000 bytes make Closed fail, whereas the same close
    // without a length ends the file normally.
    Copy copy("");  // cut part-way: never complete
    copy.Feed(Answer("200 OK", "Content-Length: 3000\r\n", remote.substr(0, 1200)));
    EXPECT_EQ(copy.r().Closed(), HttpStep::kFailed);
    EXPECT_FALSE(copy.r().Complete());
    EXPECT_NE(copy.r().Error().find("1200 of 3000"), std::string::npos);
  }
  {
    Copy copy("");
    EXPECT_EQ(copy.Feed(Answer("404 Not Found", "", "gone")), HttpStep::kFailed);
    Copy silent("");
    EXPECT_EQ(silent.r().Closed(), HttpStep::kFailed);  // no answer at all
  }
}

// The answer repeats bytes 1976 to 2999, which equal the end of the copy, so only the 2000 bytes
// from 3000 on are new. State 2 stands for this match, state 1 in the next test for a mismatch.
TEST(HttpTransferTest, ResumeAppendsOnlyNewBytes) {
  const std::string remote = LogBytes(5000, 'r');
  Copy copy(remote.substr(0, 3000));
  std::string tail = remote.substr(1976);
  EXPECT_EQ(copy.Feed(Answer("206 Partial Content", "Content-Range: bytes 1976-4999/5000\r\n", tail)),
            HttpStep::kContinue);
  EXPECT_EQ(copy.r().ResumeState(), 2);
  EXPECT_EQ(copy.r().Closed(), HttpStep::kContinue);
  EXPECT_EQ(copy.Bytes(), remote);
  EXPECT_EQ(copy.r().Done(), 5000u);
}

TEST(HttpTransferTest, ChangedFileGetsTailThenHead) {
  struct Case {
    size_t local, remote;
  } cases[] = {{3000, 5000}, {3000, 2500}};  // grown and rotated; shorter than the copy: cut first
  for (const Case& c : cases) {
    const std::string remote = LogBytes(c.remote, 'n');
    Copy copy(LogBytes(c.local, 'o'));
    char range[80];
    std::snprintf(range, sizeof range, "Content-Range: bytes 1976-%zu/%zu\r\n", c.remote - 1, c.remote);
    // The overlap holds other text, so the head is needed as well. The whole tail must be taken
    // before kHeadRequest is returned: Feed stops there, and the second answer brings only bytes 0
    // to 1976.
    EXPECT_EQ(copy.Feed(Answer("206 Partial", range, remote.substr(1976))), HttpStep::kHeadRequest) << c.remote;
    EXPECT_EQ(copy.r().ResumeState(), 1);
    copy.r().BeginSecondAnswer();
    copy.Feed(Answer("206 Partial", "Content-Range: bytes 0-1976/" + std::to_string(c.remote) + "\r\n",
                     remote.substr(0, 1977)));
    EXPECT_EQ(copy.r().Closed(), HttpStep::kContinue);
    EXPECT_EQ(copy.Bytes(), remote) << c.remote;
  }
}

// A copy of 6000 bytes resumes at 4976, which a remote file of 1500 bytes does not have. The 416
// answer therefore leads to a request for the whole file, whose 200 answer replaces the old copy.
TEST(HttpTransferTest, ResumePointBeyondTheFileFetchesItWhole) {
  const std::string remote = LogBytes(1500, 'n');
  Copy copy(LogBytes(6000, 'o'));
  EXPECT_EQ(copy.Feed(Answer("416 Range Not Satisfiable", "", "")), HttpStep::kFullRequest);
  copy.r().BeginSecondAnswer();
  copy.Feed(Answer("200 OK", "Content-Length: 1500\r\n", remote));
  EXPECT_EQ(copy.r().Closed(), HttpStep::kContinue);
  EXPECT_EQ(copy.Bytes(), remote);
}

// The part's own Content-Range gives the position, 2000 - 1024 = 976. Pieces of 5 bytes split the
// closing "\r\n--XB--\r\n", so the receiver has to hold back a possible boundary until it knows
// whether those bytes belong to the log.
TEST(HttpTransferTest, MultipartAnswerWritesOnlyThePartBody) {
  const std::string remote = LogBytes(4000, 'r');
  Copy copy(remote.substr(0, 2000));
  std::string body = "--XB\r\nContent-Type: text/plain\r\nContent-Range: bytes 976-3999/4000\r\n\r\n" +
                     remote.substr(976) + "\r\n--XB--\r\n";
  copy.Feed(Answer("206 Partial", "Content-Type: multipart/byteranges; boundary=XB\r\n", body), 5);
  EXPECT_EQ(copy.r().Closed(), HttpStep::kContinue);
  EXPECT_EQ(copy.Bytes(), remote);
}

using ProxySettingsTest = enginetest::EngineTest;

// The ini file holds the login encrypted with the settings key, while the engine must end up with
// the Base64 form that a Basic authorization line carries. The file is written before the change
// is announced, so that the notice finds the new values.
TEST_F(ProxySettingsTest, ScrambledProxyLoginIsSentInTheClear) {
  const std::string stored = qvui::EncryptPassword("user:secret", qvui::kSettingsPasswordKey);
  dir_.Write("quorvane.ini", "[Defaults]\r\nProxyEnable=1\r\nHttpProxy=proxy.test:8080\r\nHttpProxyAuth=" + stored + "\r\n");
  Register();
  CVX_NotifyIniFileChanged(0);
  EXPECT_EQ(hitcore::Engine().Settings.ProxyAuthorization, "dXNlcjpzZWNyZXQ=");  // Base64 of user:secret
}

}  // namespace
}  // namespace http_transfer_test
