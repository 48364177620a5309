// The main program's system helpers: the note through the local mail system, the Internet
// shortcut and the product's web pages.
#include "system_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host_state.h"
#include "host_test_support.h"
#include "qvwin/msgbox.h"

using hosttest::ProgramFolder;

namespace system_helpers_test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own program folder, the loaded resource library and a PATH that holds just
// the folder's "bin". Programs looked up by name are therefore the stubs written by Recorder,
// which is why those scripts call /bin/cat and /bin/mv by full path.
class SystemHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.AddFromDist("res");
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
    // Kept as a string of its own, because setenv may invalidate the pointer that getenv returned.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(folder_.dir() / "bin");
    setenv("PATH", (folder_.dir() / "bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    // The handle is cleared after the release, so a later test cannot load texts through a library
    // that is gone.
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
  }
  // A program at `relative` that keeps its input and its arguments (one a line) beside it. The
  // arguments come last and whole (renamed into place): a browser is not waited for, and the
  // test reads them as soon as the file is there.
  std::string Recorder(const std::string& relative, int status = 0) {
    // Both outputs land next to the script: "bin/sendmail" leaves "bin/input" and "bin/args".
    std::string folder = fs::path(folder_.dir() / relative).parent_path();
    // The script drains its input before it writes the arguments, so once "args" exists "input" is
    // complete too.
    std::string path = folder_.dir().Write(relative, "#!/bin/sh\n/bin/cat > '" + folder + "/input'\nprintf '%s\\n' \"$@\" > '" +
                                                         folder + "/args.part'\n/bin/mv '" + folder + "/args.part' '" +
                                                         folder + "/args'\nexit " + std::to_string(status) + "\n");
    // The file was written as plain data and needs the execute bit before it can be started.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string Read(const std::string& relative) { return qvtest::ReadAll(folder_.dir() / relative); }
  // Looks at absolute locations, which the replaced PATH does not hide.
  bool SystemHasSendmail() { return fs::exists("/usr/sbin/sendmail") || fs::exists("/usr/lib/sendmail"); }

  ProgramFolder folder_;
  std::string oldPath_;
};

TEST_F(SystemHelpers, NoteGoesToTheLocalMailSystemWithItsNames) {
  Recorder("bin/sendmail");
  qvp::MessageBoxRecorder boxes;
  // The text holds CRLF line ends and a line with a single dot, the two things a mail program
  // could alter or take for the end of the message.
  EXPECT_EQ(host::SendMailByMapi(nullptr, "Feedback", "help@maker.test", "Maker Support", "Hello\r\n.\r\nBye"), 1);
  EXPECT_EQ(boxes.count(), 0u);
  // With -oi a lone dot does not end the input, and "--" ends the options, so an address that
  // starts with a dash stays an address.
  EXPECT_EQ(Read("bin/args"), "-oi\n--\nhelp@maker.test\n");
  std::string input = Read("bin/input");
  EXPECT_NE(input.find("\nTo: \"Maker Support\" <help@maker.test>\n"), std::string::npos) << input;
  EXPECT_NE(input.find("\nSubject: Feedback\n"), std::string::npos) << input;
  // The empty line in front of "Hello" proves that the body starts after the headers; the line
  // ends arrive as plain LF.
  EXPECT_NE(input.find("\n\nHello\n.\nBye\n"), std::string::npos) << input;
}

TEST_F(SystemHelpers, NoteFailuresShowTheirBox) {
  qvp::MessageBoxRecorder boxes;
  // The case without a mail system can be tried just on machines where neither fixed location has
  // a sendmail.
  if (!SystemHasSendmail()) {
    EXPECT_EQ(host::SendMailByMapi(nullptr, "S", "a@x.test", "A", "n"), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "Your machine doesn't have a MAPI-enabled Internet Mail service.");
    EXPECT_EQ(boxes.last().caption, "Zovevevuv");
  }
  // This stub starts and reads the note but exits with a status other than 0, which has to count
  // as a failure.
  Recorder("bin/sendmail", 75);
  EXPECT_EQ(host::SendMailByMapi(nullptr, "S", "a@x.test", "A", "n"), 0);
  EXPECT_EQ(boxes.last().text, "Unable to send e-Mail.");
  Recorder("bin/sendmail");
  // Removes arguments left by the failing stub, so that the last check of this test speaks of the
  // refused notes alone.
  fs::remove(folder_.dir() / "bin/args");
  // The first address would smuggle in a Bcc header; the second shows that even a single trailing
  // line feed is refused.
  for (const char* address : {"a@x.test>\r\nBcc: all@y", "a@x.test\n"}) {
    EXPECT_EQ(host::SendMailByMapi(nullptr, "S", address, "A", "n"), 0) << address;
    EXPECT_EQ(boxes.last().text, "Unable to send e-Mail.");
  }
  EXPECT_EQ(host::SendMailByMapi(nullptr, "S\r\nBcc: all@y", "a@x.test", "A", "n"), 0);
  EXPECT_FALSE(fs::exists(folder_.dir() / "bin/args")) << "nothing unfit reached the mail system";
}

TEST_F(SystemHelpers, ShortcutFileNamesTheUrlAndTheBrowserOpensIt) {
  std::string browser = Recorder("browser/open");
  folder_.dir().Write("quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n");
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(host::CreateInternetShortcut(nullptr, "https://www.example.test/a?b=1"), 1);
  EXPECT_EQ(Read("URLADDRS.URL"), "[InternetShortcut]\r\nURL=https://www.example.test/a?b=1\r\n");
  // The browser runs on its own after the call returns, so its argument file is the sign that it
  // was started.
  ASSERT_TRUE(qvtest::WaitForFile(folder_.dir() / "browser/args"));
  EXPECT_EQ(boxes.count(), 0u);

  // An address with a line break would add its own lines to the file: refused.
  EXPECT_EQ(host::CreateInternetShortcut(nullptr, "https://x.test/\r\n[Other]\r\nKey=1"), 0);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Couldn't launch the URL file " + std::string(folder_.dir() / "URLADDRS.URL") + ".");
  // The file still holds the first address, so the refusal comes before anything is written.
  EXPECT_EQ(Read("URLADDRS.URL"), "[InternetShortcut]\r\nURL=https://www.example.test/a?b=1\r\n");
}

// Spells its arguments into the address, so the expected text shows which language, product and
// kind were passed. Kind 2 reports failure although it fills the buffer.
BOOL FakeWebPage(const char* language, int product, int kind, char* out) {
  std::snprintf(out, 260, "https://maker.test/%s/%d/%d", language, product, kind);
  return kind != 2;
}
// Either output may be null, for a caller that wants just one of the two.
void FakeVersion(char* title, char* version) {
  if (title) std::strcpy(title, "Zovevevuv");
  if (version) std::strcpy(version, "3.0.1");
}

TEST_F(SystemHelpers, ProductPagesOpenInTheProgramLanguageAndFeedbackCarriesTheVersion) {
  std::string browser = Recorder("browser/open");
  folder_.dir().Write("quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n[Language]\r\nProgram=GERMAN\r\n");
  // The entry points live in state shared by the whole process; the full set is saved here and put
  // back at the end.
  ProductEntryPoints saved = host::State().prd;
  host::State().prd.GetWebPage = &FakeWebPage;
  host::State().prd.GetTitleAndVersion = &FakeVersion;
  char page[260] = "";
  EXPECT_EQ(host::ShowProductWebPage(nullptr, 4, page), 1);
  // GERMAN comes from the INI file, 1 is the product and 4 the kind asked for.
  EXPECT_STREQ(page, "https://maker.test/GERMAN/1/4");
  EXPECT_EQ(host::ShowProductWebPage(nullptr, 2, page), 0);
  host::OpenProductWebPage(nullptr, 3);
  ASSERT_TRUE(qvtest::WaitForFile(folder_.dir() / "browser/args"));
  EXPECT_EQ(Read("browser/args"), "https://maker.test/GERMAN/1/3?Version=3.0.1\n");
  host::State().prd = saved;
}

TEST(SystemHelpersText, UserAgentIsOneFixedText) {
  EXPECT_STREQ(host::GetUserAgentText(), "Zovevevuv/3.0 (Linux;)");
  // Compares the pointers, not the characters: both calls must return the same storage.
  EXPECT_EQ(host::GetUserAgentText(), host::GetUserAgentText());
}

}  // namespace
}  // namespace system_helpers_test
