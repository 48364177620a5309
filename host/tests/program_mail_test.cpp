// Command-line reports mailed by the real program to a mail sink on 127.0.0.1: the report
// files arrive as they were written, and a refused connection or recipient fails the run
// with its reason (the server's refusal and the refused address) in the scheduler log, never
// with a password.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "program_test_support.h"
#include "qvshell/password.h"
#include "smtp_sink.h"

namespace program_mail_test {
namespace {

using namespace progtest;
namespace fs = std::filesystem;

constexpr const char* kPassword = "Pa55-mail-word";

// The sample log reported to `recipients` by mail; the mail settings name `port` and carry a
// stored MAPI password, which must never show.
void MailedSample(const ProgramCopy& copy, const std::string& recipients, int port) {
  WriteSiteReport(copy, copy.dir() / "samples/access.log", "mailto:" + recipients + "/report.htm");
  std::ofstream(copy.dir() / "quorvane.ini", std::ios::binary)
      << "[eMail]\r\nSMTPServer=127.0.0.1:" << port << "\r\nFrom=reports@site.test\r\nSubject=Site report\r\n"
      << "MAPIProfile=reports\r\nMAPIPassword=" << qvui::ScrambleStoredPassword(kPassword) << "\r\nMailTimeout=20\r\n";
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  if (fs::exists(folder))
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(ProgramMail, MailedReportArrivesWithEveryReportFileByteForByte) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  ProgramCopy copy;
  // The report's folder as it is while the program waits for the message's answer (the
  // temporary report files go once they are mailed).
  const fs::path reports = copy.dir() / "Reports/Web Analysis";
  qvtest::SmtpSink sink(copy.dir() / "sink", "", reports);
  ASSERT_GT(sink.port(), 0);
  MailedSample(copy, "ann@site.test;bob@site.test", sink.port());
  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  ASSERT_EQ(run.Wait(), 0) << run.Errors();
  ASSERT_TRUE(sink.Has(1)) << "the run ended before the mail was taken";
  EXPECT_FALSE(sink.Has(2));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "envelope"), "reports@site.test\nann@site.test\nbob@site.test\n");

  // Every file beside the report arrived under its name with its bytes.
  std::set<std::string> written = FilesIn(sink.Message(1) / "watched"), mailed = FilesIn(sink.Message(1) / "parts");
  ASSERT_TRUE(written.count("report.htm")) << "no report was written";
  EXPECT_GT(written.size(), 1u) << "the report's charts";
  for (const std::string& name : written) {
    ASSERT_TRUE(mailed.count(name)) << name << " was not mailed";
    EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts" / name), qvtest::ReadAll(sink.Message(1) / "watched" / name))
        << name;
  }
  // The pages come before the pictures.
  std::string message = qvtest::ReadAll(sink.Message(1) / "message");
  size_t lastPage = 0, firstOther = std::string::npos;
  for (size_t at = message.find("filename=\""); at != std::string::npos; at = message.find("filename=\"", at + 1)) {
    std::string name = message.substr(at + 10, message.find('"', at + 10) - at - 10);
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.find(".htm") != std::string::npos)
      lastPage = at;
    else if (firstOther == std::string::npos)
      firstOther = at;
  }
  if (firstOther != std::string::npos) {
    EXPECT_LT(lastPage, firstOther);
  }
  EXPECT_NE(message.find("\r\nSubject: Site report\r\n"), std::string::npos);
  for (const std::string& text : {run.Errors(), qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT"), message})
    EXPECT_EQ(text.find(kPassword), std::string::npos);
}

TEST(ProgramMail, RefusedConnectionOrRecipientFailsTheRunWithTheReason) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  ProgramCopy copy;
  qvtest::SmtpSink sink(copy.dir() / "sink", "nobody");
  ASSERT_GT(sink.port(), 0);
  int closedPort = 0;
  {
    qvtest::SmtpSink gone(copy.dir() / "gone");
    closedPort = gone.port();
  }
  const struct {
    std::string recipients;
    int port;
    std::string reason;
  } cases[] = {{"ann@site.test;nobody@site.test", sink.port(), "nobody@site.test: 550 5.1.1 No such mailbox here"},
               {"ann@site.test", closedPort, "127.0.0.1:" + std::to_string(closedPort)}};
  for (const auto& c : cases) {
    fs::remove(copy.dir() / "SCHEDLOG.TXT");
    MailedSample(copy, c.recipients, c.port);
    ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
    EXPECT_NE(run.Wait(), 0) << c.reason;
    std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
    EXPECT_NE(schedlog.find("Unable to e-Mail the final report."), std::string::npos) << schedlog;
    EXPECT_NE(schedlog.find(c.reason), std::string::npos) << schedlog;
    EXPECT_EQ(schedlog.find("221 "), std::string::npos) << "the server's goodbye is no reason: " << schedlog;
    EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
    EXPECT_EQ(schedlog.find(kPassword), std::string::npos);
    EXPECT_EQ(run.Errors().find(kPassword), std::string::npos);
  }
  EXPECT_FALSE(sink.Has(1)) << "nothing goes out after a refused recipient";
}

}  // namespace
}  // namespace program_mail_test
