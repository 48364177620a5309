#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "qvshell/mail.h"
#include "qvshell/password.h"
#include "qvshell/progress.h"
#include "qvwin/window.h"
#include "qvwin/qvpath.h"
#include "smtp_sink.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The text of the part whose header names `file`, up to the next boundary line.
std::string PartOf(const std::string& message, const std::string& file) {
  size_t at = message.find("filename=\"" + file + "\"");
  if (at == std::string::npos) return {};
  size_t start = message.find("\r\n\r\n", at) + 4;
  return message.substr(start, message.find("\r\n--=", start) - start);
}

TEST(MailMessage, PartsCarryTheirTypeAndEveryFileIsBase64InLinesOf76) {
  qvui::MailMessage m{"me@x.test", "a@x.test;b@x.test", "Report", "", {}};
  m.attachments = {{"ONE.GIF", "Z"}, {"PAGE.HTM", std::string(115, 'h')}, {"data.bin", ""}, {"x.XLS", "q"}};
  std::string text = qvui::BuildMimeMessage(m, "Date: Mon, 5 Feb 2024 13:04:05 +0000");
  EXPECT_EQ(text.rfind("Date: Mon, 5 Feb 2024 13:04:05 +0000\r\nTo: a@x.test;b@x.test\r\nFrom: me@x.test\r\n"
                       "Subject: Report\r\nSender: me@x.test\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Content-Type: image/gif; name=\"ONE.GIF\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/html; charset=us-ascii; name=\"PAGE.HTM\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: application/unknown; name=\"data.bin\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: application/msexcel; name=\"x.XLS\""), std::string::npos);
  // One byte: one line of four characters ending in "==".
  EXPECT_EQ(PartOf(text, "ONE.GIF"), "Wg==\r\n");
  // 115 bytes: two full lines of 57 bytes (76 characters) and one of a single byte.
  std::string page = PartOf(text, "PAGE.HTM");
  std::string full;
  for (int i = 0; i < 19; ++i) full += "aGho";  // "hhh"
  EXPECT_EQ(page, full + "\r\n" + full + "\r\naA==\r\n");
  EXPECT_EQ(PartOf(text, "data.bin"), "");
  EXPECT_EQ(text.substr(text.size() - 37), "--===============================--\r\n");
  EXPECT_EQ(text.find("text/plain; charset=US-ASCII"), std::string::npos) << "no body part without a body";
}

TEST(MailMessage, BodyLinesEndInCrLfWholeHoweverLong) {
  std::string body = std::string(3000, 'b') + "\nsecond\r\nthird";
  qvui::MailMessage m{"me@x.test", "a@x.test", "S", body, {}};
  std::string text = qvui::BuildMimeMessage(m, "Date: x");
  EXPECT_NE(text.find("charset=US-ASCII\r\n\r\n" + std::string(3000, 'b') + "\r\nsecond\r\nthird\r\n--="),
            std::string::npos);
}

TEST(MailMessage, ContentTypeByTheFirstKnownTextInTheName) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {{"REPORT.HTM", "text/html; charset=us-ascii"},
               {"a.html", "text/html; charset=us-ascii"},
               {"chart.GIF", "image/gif"},
               {"c.jpg", "image/jpeg"},
               {"r.doc", "application/msword"},
               {"r.cma", "text/plain"},
               {"r.TXT", "text/plain"},
               {"r.htm.gif", "text/html; charset=us-ascii"},  // ".htm" is looked for first
               {"r.png", "application/unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(qvui::MailContentType(c.name), c.type) << c.name;
}

TEST(MailAddresses, RecipientsSplitAtEachSeparatorWithoutEmptyTokens) {
  EXPECT_EQ(qvui::SplitRecipients("a@x;b@x,c@x|d@x"), (std::vector<std::string>{"a@x", "b@x", "c@x", "d@x"}));
  EXPECT_EQ(qvui::SplitRecipients("a@x;;b@x;"), (std::vector<std::string>{"a@x", "b@x"}));
  EXPECT_EQ(qvui::SplitRecipients(" a@x"), (std::vector<std::string>{" a@x"})) << "tokens are not trimmed";
  EXPECT_TRUE(qvui::SplitRecipients(";|,").empty());
}

TEST(MailAddresses, LineBreaksAndBracketsCannotReachACommandOrHeader) {
  const struct {
    std::string text;
    bool address, safe;
  } cases[] = {{"a@x.test", true, true},
               {"a@x.test\r\nRCPT TO: <b@y>", true, false},
               {"a@x\n", true, false},
               {std::string("a@x\0b", 5), true, false},
               {"a@x>", true, false},
               {"<a@x", true, false},
               {"", true, false},
               {"Weekly <report>", false, true},
               {"Report\r\nBcc: all@y", false, false}};
  for (const auto& c : cases) EXPECT_EQ(qvui::MailTextIsSafe(c.text, c.address), c.safe) << c.text;
}

TEST(MailServer, PortFollowsTheColonElse25) {
  std::string host;
  int port = 0;
  ASSERT_TRUE(qvui::SplitMailServer("smtp.example.test:2525", &host, &port));
  EXPECT_EQ(host, "smtp.example.test");
  EXPECT_EQ(port, 2525);
  ASSERT_TRUE(qvui::SplitMailServer("127.0.0.1", &host, &port));
  EXPECT_EQ(port, 25);
  for (const char* bad : {"", ":25", "host:", "host:0", "host:65536", "host:2x", "ho st", "a/b", "h@x"})
    EXPECT_FALSE(qvui::SplitMailServer(bad, &host, &port)) << bad;
  EXPECT_EQ(qvui::DefaultSender("mail.test:2525"), "quorvane@mail.test");
  EXPECT_EQ(qvui::DefaultSender(""), "quorvane@mail");
}

// Runs `body` with TZ set to `zone`, then puts the old zone back.
template <typename F>
void InZone(const char* zone, F body) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  body();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(MailDate, OffsetIsTheZonesCurrentOneWithSign) {
  const time_t winter = 1707138245;  // 2024-02-05 13:04:05 UTC, a Monday
  const time_t summer = 1720184645;  // 2024-07-05 13:04:05 UTC, a Friday
  InZone("UTC-1", [&] { EXPECT_EQ(qvui::MailDateLine(winter), "Date: Mon, 5 Feb 2024 14:04:05 +0100"); });
  InZone("EST5", [&] { EXPECT_EQ(qvui::MailDateLine(winter), "Date: Mon, 5 Feb 2024 08:04:05 -0500"); });
  InZone("IST-5:30", [&] { EXPECT_EQ(qvui::MailDateLine(winter), "Date: Mon, 5 Feb 2024 18:34:05 +0530"); });
  // In summer the clock and the offset both include daylight saving.
  InZone("CET-1CEST,M3.5.0,M10.5.0/3",
         [&] { EXPECT_EQ(qvui::MailDateLine(summer), "Date: Fri, 5 Jul 2024 15:04:05 +0200"); });
}

TEST(StoredPassword, ChainedFormRoundTripsAndClearValuesPass) {
  std::string stored = qvui::ScrambleStoredPassword("s3cret-word");
  EXPECT_EQ(stored.size(), 80u);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(qvui::UnscrambleStoredPassword(stored), "s3cret-word");
  // The chain: equal letters at different places are stored differently.
  std::string same = qvui::ScrambleStoredPassword("aaaa");
  EXPECT_NE(same.substr(0, 2), same.substr(2, 2));
  EXPECT_EQ(qvui::UnscrambleStoredPassword(same), "aaaa");
  EXPECT_EQ(qvui::ScrambleStoredPassword(""), "");
  EXPECT_EQ(qvui::ScrambleStoredPassword(std::string(40, 'x')), "") << "40 characters leave no end byte";
  EXPECT_EQ(qvui::UnscrambleStoredPassword(qvui::ScrambleStoredPassword(std::string(39, 'x'))), std::string(39, 'x'));
  EXPECT_EQ(qvui::UnscrambleStoredPassword("plain"), "plain");
}

// The progress a send reports: "percent text" per message ("percent" alone without a text).
std::vector<std::string> g_progress;
LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PDM_SETSTATUSPERCENT) {
    std::string step = std::to_string(wParam);
    if (lParam) step += std::string(" ") + reinterpret_cast<const char*>(lParam);
    g_progress.push_back(step);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
HWND ProgressWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ProgressProc;
  wc.lpszClassName = "QvMailProgress";
  RegisterClassA(&wc);
  g_progress.clear();
  return CreateWindowExA(0, "QvMailProgress", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A program folder whose quorvane.ini holds `email` as its [eMail] section.
class MailSendTest : public ::testing::Test {
 protected:
  void SetUp() override { qvp::SetProgramDir(dir.path()); }
  void TearDown() override { qvp::SetProgramDir(""); }
  void Settings(const std::string& keys) { dir.Write("quorvane.ini", "[eMail]\r\n" + keys); }
  std::string Error() {
    char text[600];
    QVUI_GetMailErrorText(text, sizeof text);
    return text;
  }
  qvtest::TempDir dir;
};

TEST_F(MailSendTest, SmtpDeliversEveryRecipientAndFileExactly) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(dir / "sink");
  ASSERT_GT(sink.port(), 0);
  Settings("SMTPServer=127.0.0.1:" + std::to_string(sink.port()) + "\r\nFrom=reports@x.test\r\nSubject=Weekly\r\n");
  std::string bytes;
  for (int i = 0; i < 700; ++i) bytes += static_cast<char>(i * 7);  // every byte value, CR and LF alone
  bytes += "\n.\n.. dot lines\r\n";
  std::string page = dir.Write("out/page.htm", "<html>\n.hidden\r\n" + std::string(2000, 'w') + "\n</html>");
  std::string blob = dir.Write("out/chart.gif", bytes);
  std::string missing = dir / "out/missing.gif";
  LPCSTR paths[] = {page.c_str(), missing.c_str(), blob.c_str()};
  HWND progress = ProgressWindow();
  ASSERT_EQ(QVUI_SendMailBody(progress, "ann@x.test;bob@x.test,cy@x.test|dee@x.test;", 3, paths, ".\nbody"), 0)
      << Error();
  DestroyWindow(progress);
  // The steps in order, the last one complete.
  std::string steps;
  for (const std::string& p : g_progress)
    if (p.find(' ') != std::string::npos) steps += p + "|";
  EXPECT_EQ(steps,
            "0 Building mail message|0 Building mail attachments|0 Looking for mail server at 127.0.0.1|"
            "0 Connecting to mail server|0 Sending mail|");
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.back(), "100");
  ASSERT_TRUE(qvtest::WaitForFile((sink.Message(1) / "done").string()));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "envelope"),
            "reports@x.test\nann@x.test\nbob@x.test\ncy@x.test\ndee@x.test\n");
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts/page.htm"), qvtest::ReadAll(page));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts/chart.gif"), bytes);
  EXPECT_FALSE(fs::exists(sink.Message(1) / "parts/missing.gif"));
  std::string message = qvtest::ReadAll(sink.Message(1) / "message");
  EXPECT_NE(message.find("\r\nTo: ann@x.test, bob@x.test, cy@x.test, dee@x.test\r\nFrom: reports@x.test\r\n"
                         "Subject: Weekly\r\n"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("\r\n.\r\nbody\r\n"), std::string::npos) << "a body line of one dot arrives as it was";
  EXPECT_EQ(Error(), "");
}

TEST_F(MailSendTest, FailuresEndTheSendWithTheirReason) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(dir / "sink", "nobody");
  ASSERT_GT(sink.port(), 0);
  std::string server = "SMTPServer=127.0.0.1:" + std::to_string(sink.port()) + "\r\n";
  std::string page = dir.Write("page.htm", "<html></html>");
  LPCSTR paths[] = {page.c_str()};

  Settings(server);
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test;nobody@x.test", 1, paths), -1);
  EXPECT_NE(Error().find("550"), std::string::npos) << Error();
  EXPECT_FALSE(fs::exists(sink.Message(1))) << "nothing is sent after a refused recipient";

  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test\r\nDATA", 1, paths), -1);
  EXPECT_NE(Error().find("not valid"), std::string::npos) << Error();
  Settings(server + "From=a@x.test>\r\n");
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  EXPECT_NE(Error().find("sender"), std::string::npos) << Error();

  // A port nobody listens on: the sink's, once it is gone.
  int port = sink.port();
  { qvtest::SmtpSink gone(dir / "other"); port = gone.port(); }
  Settings("SMTPServer=127.0.0.1:" + std::to_string(port) + "\r\n");
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  EXPECT_NE(Error().find("127.0.0.1:" + std::to_string(port)), std::string::npos) << Error();
  EXPECT_NE(Error().find("refused"), std::string::npos) << Error();

  Settings("SMTPServer=bad host\r\n");
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  EXPECT_FALSE(sink.Has(1));
}

TEST_F(MailSendTest, ServerThatNeverAnswersEndsTheSendAfterTheTimeOut) {
  // A listening socket nobody accepts on: the connection is made, no greeting ever comes.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
  Settings("SMTPServer=127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\r\nMailTimeout=1\r\n");
  std::string page = dir.Write("page.htm", "<html></html>");
  LPCSTR paths[] = {page.c_str()};
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  // The transfer library words it by where the time ran out: "Timeout was reached", "server
  // response timeout" or "Operation timed out after ...".
  const std::string error = Error();
  EXPECT_TRUE(error.find("imeout") != std::string::npos || error.find("timed out") != std::string::npos) << error;
  close(silent);
}

// A stand-in sendmail that keeps its arguments and input beside it.
std::string FakeSendmail(const qvtest::TempDir& dir, int status) {
  std::string bin = dir / "bin";
  std::string script = dir.Write("bin/sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + bin + "/args'\n/bin/cat > '" +
                                                     bin + "/input'\necho 'no route' >&2\nexit " +
                                                     std::to_string(status) + "\n");
  chmod(script.c_str(), 0700);
  return script;
}

TEST_F(MailSendTest, MapiWayHandsTheMessageToSendmailWithAnArgumentList) {
  FakeSendmail(dir, 0);
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir / "bin").c_str(), 1);
  Settings("eMailType=mapi\r\nMAPIPassword=" + qvui::ScrambleStoredPassword("s3cret-word") + "\r\n");
  std::string page = dir.Write("r.htm", "<p>x</p>");
  LPCSTR paths[] = {page.c_str()};
  const std::string hostile = "-oQ/tmp$(touch " + dir / "owned" + ")@x.test";
  int rc = QVUI_SendMail(nullptr, ("a@x.test|" + hostile).c_str(), 1, paths);
  std::string args = qvtest::ReadAll(dir / "bin/args");
  std::string input = qvtest::ReadAll(dir / "bin/input");

  FakeSendmail(dir, 75);
  int refused = QVUI_SendMail(nullptr, "a@x.test", 1, paths);
  std::string reason = Error();
  // Without any sendmail the MAPI way is not there.
  setenv("PATH", "/nonexistent", 1);
  const bool systemHasOne = !qvui::FindSendmail().empty();
  int none = QVUI_SendMail(nullptr, "a@x.test", 1, paths);
  std::string noneReason = Error();
  setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(rc, 0) << reason;
  EXPECT_EQ(args, "-oi\n--\na@x.test\n" + hostile + "\n");
  EXPECT_FALSE(fs::exists(dir / "owned"));
  EXPECT_NE(input.find("\nTo: a@x.test, " + hostile + "\n"), std::string::npos) << input;
  EXPECT_EQ(input.find('\r'), std::string::npos) << "the local mail system gets LF lines";
  EXPECT_NE(input.find("filename=\"r.htm\""), std::string::npos);
  EXPECT_EQ(refused, -1);
  EXPECT_NE(reason.find("status 75"), std::string::npos) << reason;
  EXPECT_NE(reason.find("no route"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("s3cret"), std::string::npos);
  if (!systemHasOne) {
    EXPECT_EQ(none, -1);
    EXPECT_NE(noneReason.find("no sendmail program"), std::string::npos) << noneReason;
  }
}

}  // namespace
