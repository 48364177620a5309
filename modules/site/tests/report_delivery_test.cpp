// Delivering a written report: mail and upload of the generated files (in order, skipping
// what was never written, failing plainly when the transfer is missing), temporary files
// removed, the view-style dialog, the address opened, and the office and text forms.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "qvwin/msgbox.h"
#include "qvshell/link_text.h"
#include "qvwin/testapi.h"
#include "office_converter.h"
#include "report_delivery.h"
#include "report_error.h"
#include "summary_run.h"
#include "site_test_support.h"

// The converter folder test passes this to posix_spawnp, which takes the child's environment as an
// explicit argument.
extern char** environ;

namespace report_delivery_test {
namespace {

using namespace site;
namespace fs = std::filesystem;

// What the fake transport saw.
struct Calls {
  std::vector<std::string> mailed;  // recipients, then the paths
  std::vector<std::string> uploads;  // "remote <- local user:password"
  std::vector<std::string> shown;
  std::vector<std::string> started;
  // What FakeMail returns: 0 stands for a mail that went out, and the failure test sets -1.
  int mailResult = 0;
  // Polls that still answer "running"; FakeCre8 sets it anew for each upload.
  int peeksLeft = 0;
  // Copied out by FakeError. Left empty, an upload counts as good; any text here makes it fail,
  // even though FakeCre8 itself returned 0.
  std::string transferError;
  bool startFails = false;
};
// Global because the transport is a table of plain function pointers, which cannot carry a test's
// own state. SetUp resets it so that no test sees the calls of another.
Calls g_calls;

BOOL FakeShow(HWND, LPCSTR address) {
  g_calls.shown.emplace_back(address);
  return TRUE;
}
BOOL FakeStart(LPCSTR program, LPCSTR argument) {
  g_calls.started.push_back(std::string(program) + " " + argument);
  return g_calls.startFails ? FALSE : TRUE;
}
// Recipients and paths go into one list, so a single comparison checks the address, the set of
// files and their order.
int FakeMail(HWND, LPCSTR recipients, int count, LPCSTR* paths) {
  g_calls.mailed.emplace_back(recipients);
  for (int i = 0; i < count; ++i) g_calls.mailed.emplace_back(paths[i]);
  return g_calls.mailResult;
}
WORD FakeCre8(HWND, LPCSTR url, LPCSTR user, LPCSTR password, LPCSTR local, HGLOBAL* handle) {
  g_calls.uploads.push_back(std::string(url) + " <- " + local + " " + user + ":" + password);
  *handle = reinterpret_cast<HGLOBAL>(1);
  // Arms the polling: the next two calls of FakePeek say "running" and the third says "ended".
  g_calls.peeksLeft = 2;
  return 0;
}
// With peeksLeft at 2 the answers are 0, 0, 0xFFFF. The count keeps falling below zero, so the
// transfer stays ended until the next FakeCre8.
WORD FakePeek() { return g_calls.peeksLeft-- > 0 ? 0 : 0xFFFF; }
// Follows the count FakePeek has already lowered: after the first poll one is left and this gives
// 50, after the second none is left and it gives 100.
WORD FakePercent(HGLOBAL) { return static_cast<WORD>(g_calls.peeksLeft > 0 ? 50 : 100); }
WORD FakeClose(HWND, HGLOBAL, void*) { return 0; }
void FakeError(LPSTR text) { std::strcpy(text, g_calls.transferError.c_str()); }

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = Calls();
    SetTransport(&fake_);
    ClearLastErrorText();
  }
  // The transport set in SetUp is a member of this fixture, so the module must let go of it before
  // the fixture is destroyed.
  void TearDown() override {
    SetTransport(nullptr);
    SetCurrentJob(nullptr);
  }
  // A report folder holding `names` (each file holds its own name).
  std::string Folder(std::initializer_list<const char*> names) {
    // The content equals the name, so a test can tell from the text alone which file it reads
    // back. The returned path ends in a slash and takes a file name directly.
    for (const char* n : names) folder_.Write("out/" + std::string(n), n);
    return folder_.Path("out/");
  }
  // Runs `body` as part of an unattended (scheduled) run.
  template <typename F>
  void AsScheduledRun(F body) {
    // The event and the job live on this stack frame. They are valid only while `body` runs, which
    // is why the current job is cleared before returning.
    EventFileRecord event{};
    ReportJob job{&event, nullptr, nullptr, nullptr, JobMode::kScheduled};
    SetCurrentJob(&job);
    body(&job);
    SetCurrentJob(nullptr);
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  qvp::MessageBoxRecorder boxes_;
  // Filled by position, so the order must match the fields of DeliveryTransport.
  DeliveryTransport fake_{&FakeShow, &FakeStart, &FakeCre8, &FakePeek, &FakePercent, &FakeClose, &FakeError, &FakeMail};
  // Showing and starting still work here; upload and mail have no functions at all, as in a build
  // without those transfers.
  DeliveryTransport missing_{&FakeShow, &FakeStart, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// In a generated-file list "-" marks a temporary file, deleted after delivery, and "+" one that
// stays.
TEST_F(DeliveryTest, HtmlMailSendsPagesFirstThenDeletesTemporaryFiles) {
  std::string dir = Folder({"rep.htm", "chart1.gif", "rep_b.htm", "rep_t.HTM", "logo.gif"});
  // A picture leads the list and pages and pictures are mixed, so plain list order would fail the
  // comparison below. The upper-case .HTM must count as a page too.
  GeneratedFileList files = {"-chart1.gif", "+rep.htm", "+logo.gif", "-rep_t.HTM", "+rep_b.htm"};
  ASSERT_EQ(MailReportFiles(nullptr, nullptr, (dir + "rep.htm").c_str(), &files, "a@b.c", nullptr), 1);
  // The report itself comes first, then the other pages in list order, then the pictures in list
  // order: chart1.gif is first in the list but fifth in the mail's six entries.
  std::vector<std::string> expected = {"a@b.c",          dir + "rep.htm",    dir + "rep_t.HTM",
                                       dir + "rep_b.htm", dir + "chart1.gif", dir + "logo.gif"};
  EXPECT_EQ(g_calls.mailed, expected);
  // A delivered HTML report uses up its list. The two "-" files are gone from the disk, while
  // logo.gif, marked "+", remains.
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(fs::exists(dir + "chart1.gif"));
  EXPECT_FALSE(fs::exists(dir + "rep_t.HTM"));
  EXPECT_TRUE(fs::exists(dir + "logo.gif"));

  // A text report goes alone; its list stays for the run.
  g_calls.mailed.clear();
  // With a .txt output the list is neither mailed nor emptied, so "-x.gif" is still there for
  // later steps.
  files = {"+rep.txt", "-x.gif"};
  ASSERT_EQ(MailReportFiles(nullptr, nullptr, (dir + "rep.txt").c_str(), &files, "a@b.c", nullptr), 1);
  EXPECT_EQ(g_calls.mailed, (std::vector<std::string>{"a@b.c", dir + "rep.txt"}));
  EXPECT_EQ(files.size(), 2u);
}

TEST_F(DeliveryTest, MailFailureIsReportedByRunKind) {
  std::string dir = Folder({"rep.htm"});
  std::string output = dir + "rep.htm";
  // The transfer's own reason wins over the general text.
  g_calls.mailResult = -1;
  g_calls.transferError = "550 mailbox unavailable";
  GeneratedFileList files = {"+rep.htm"};
  EXPECT_EQ(MailReportFiles(nullptr, nullptr, output.c_str(), &files, "a@b.c", nullptr), 0);
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.last().caption, "Sending e-Mail Failed!");
  EXPECT_EQ(boxes_.last().text, "550 mailbox unavailable");

  // Without a mail transfer nothing is pretended: an unattended run logs why.
  SetTransport(&missing_);
  // Filled again so that this call does not depend on what the failed one left in the list.
  files = {"+rep.htm"};
  AsScheduledRun([&](ReportJob* job) {
    EXPECT_EQ(MailReportFiles(nullptr, nullptr, output.c_str(), &files, "a@b.c", job), 0);
  });
  // Still the one box from the interactive failure above; the scheduled run adds none.
  EXPECT_EQ(boxes_.count(), 1u) << "no box in an unattended run";
  // The recorded error holds both the general sentence and the reason, and the same text must
  // reach SCHEDLOG.TXT.
  EXPECT_NE(LastErrorText().find("Unable to e-Mail the final report."), std::string::npos);
  EXPECT_NE(LastErrorText().find("not available"), std::string::npos);
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find(LastErrorText()), std::string::npos);
  EXPECT_EQ(folder_.Read("out/rep.htm"), "rep.htm") << "the report itself stays";
}

TEST_F(DeliveryTest, UploadSkipsFilesNeverWritten) {
  std::string dir = Folder({"rep.htm", "pic.gif", "tmp.gif"});
  // never.gif is listed but not on the disk. It must be passed over without failing the upload, so
  // three of the four entries are sent.
  GeneratedFileList files = {"+rep.htm", "-never.gif", "+pic.gif", "-tmp.gif"};
  ASSERT_EQ(UploadReportFiles(nullptr, nullptr, &files, (dir + "rep.htm").c_str(), "host/dir/", nullptr, "u", "pw"), 1)
      << LastErrorText();
  std::vector<std::string> expected = {"ftp://host/dir/rep.htm <- " + dir + "rep.htm u:pw",
                                       "ftp://host/dir/pic.gif <- " + dir + "pic.gif u:pw",
                                       "ftp://host/dir/tmp.gif <- " + dir + "tmp.gif u:pw"};
  EXPECT_EQ(g_calls.uploads, expected);
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(fs::exists(dir + "tmp.gif"));
  EXPECT_TRUE(fs::exists(dir + "pic.gif"));

  // A transfer that ends with an error stops the loop.
  g_calls = Calls();
  g_calls.transferError = "530 login incorrect";
  // Both files are on the disk, so a single recorded upload proves that the loop stopped after the
  // first error and did not merely skip a missing file.
  files = {"+rep.htm", "+pic.gif"};
  EXPECT_EQ(UploadReportFiles(nullptr, nullptr, &files, (dir + "rep.htm").c_str(), "host/dir/", nullptr, "u", "pw"), 0);
  EXPECT_EQ(g_calls.uploads.size(), 1u);
  EXPECT_EQ(boxes_.last().caption, "FTP Upload Failed!");
  EXPECT_EQ(boxes_.last().text, "530 login incorrect");

  // No upload in this build: said plainly, the temporary files still go.
  SetTransport(&missing_);
  // Temporary files are removed even when nothing could be sent, so a failed delivery leaves none
  // behind in the report folder.
  files = {"+rep.htm", "-tmp2.gif"};
  folder_.Write("out/tmp2.gif", "x");
  AsScheduledRun([&](ReportJob* job) {
    EXPECT_EQ(UploadReportFiles(nullptr, nullptr, &files, (dir + "rep.htm").c_str(), "host/dir/", job, "", ""), 0);
  });
  EXPECT_NE(LastErrorText().find("Unable to FTP upload the final report."), std::string::npos);
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find("not available"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "tmp2.gif"));
}

TEST_F(DeliveryTest, DeleteGeneratedFilesRemovesOnlyTemporaryPlainNames) {
  std::string dir = Folder({"keep.htm", "Temp.GIF", "other.gif"});
  // Lies one level above the report folder, where the "-../victim.txt" entry would reach if names
  // were joined without a check.
  folder_.Write("victim.txt", "x");
  // One entry for each rule: kept by "+", found in spite of different case, path leading out of
  // the folder, empty name, and a file that is not there.
  GeneratedFileList files = {"+keep.htm", "-temp.gif", "-../victim.txt", "-", "-missing.gif"};
  DeleteGeneratedFiles(&files, (dir + "keep.htm").c_str());
  // Every entry leaves the list, including those that were refused or had no file.
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(fs::exists(dir + "keep.htm"));
  EXPECT_FALSE(fs::exists(dir + "Temp.GIF")) << "names do not regard case";
  EXPECT_TRUE(fs::exists(dir + "other.gif"));
  EXPECT_TRUE(fs::exists(folder_.Path("victim.txt"))) << "a name never leaves the report folder";
}

TEST_F(DeliveryTest, ReportStyleDialogChoices) {
  struct Case {
    int button;  // 0: the dialog is closed
    const char* shown;
    const char* started;
  };
  // The HTML button opens the path as given. The ASCII button starts a viewer on the same path
  // with its extension changed to .TXT. Declining and closing the window do nothing.
  const Case cases[] = {{kReportStyleHtml, "rep.htm", nullptr},
                        {kReportStyleAscii, nullptr, "rep.TXT"},
                        {kReportStyleNone, nullptr, nullptr},
                        {0, nullptr, nullptr}};
  for (const Case& c : cases) {
    g_calls = Calls();
    // The script has to be in place before the call that raises the dialog, and is removed after
    // each case so that it cannot answer the next one.
    int token = qvtest::OnDialog(kReportStyleDialog, [&](HWND dlg) {
      if (c.button)
        qvtest::Click(dlg, c.button);
      else
        SendMessageA(dlg, WM_CLOSE, 0, 0);
    });
    char path[MAX_PATH] = "/r/rep.htm";
    ChooseReportViewStyle(kReportCma, nullptr, path, 1);
    qvtest::RemoveDialogScript(token);
    SCOPED_TRACE(c.button);
    EXPECT_EQ(g_calls.shown, c.shown ? std::vector<std::string>{std::string("/r/") + c.shown}
                                     : std::vector<std::string>{});
    EXPECT_EQ(g_calls.started, c.started ? std::vector<std::string>{std::string("xdg-open /r/") + c.started}
                                         : std::vector<std::string>{});
  }

  // Nothing is asked without the show flag or for a spreadsheet result.
  int asked = 0;
  // Counts dialogs in place of failing at once; it still answers, so an unexpected dialog cannot
  // leave the test waiting.
  int token = qvtest::OnDialog(kReportStyleDialog, [&](HWND dlg) {
    ++asked;
    qvtest::Click(dlg, kReportStyleNone);
  }, -1);
  char path[MAX_PATH] = "/r/rep.htm";
  ChooseReportViewStyle(kReportTxt, nullptr, path, 0);
  ChooseReportViewStyle(kReportXls, nullptr, path, 1);
  qvtest::RemoveDialogScript(token);
  EXPECT_EQ(asked, 0);

  // A text viewer that does not start says so.
  g_calls = Calls();
  // FakeStart still records the attempt but returns FALSE, which must end in an error box.
  g_calls.startFails = true;
  token = qvtest::OnDialog(kReportStyleDialog, [](HWND dlg) { qvtest::Click(dlg, kReportStyleAscii); });
  ChooseReportViewStyle(kReportTxt, nullptr, path, 1);
  qvtest::RemoveDialogScript(token);
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.last().text, "Unable to launch Microsoft NOTEPAD.EXE in order to view the ASCII text file.");
  EXPECT_EQ(boxes_.last().type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
}

// Noon on 5 March 1998 in local time: tm_mon counts from zero, and tm_isdst of -1 lets mktime work
// out daylight saving.
TEST_F(DeliveryTest, OpenedAddressByOutputKind) {
  struct tm t{};
  t.tm_year = 98;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  int64_t now = static_cast<int64_t>(mktime(&t));
  // A file output gives back its path untouched, macros included, and ignores the remote address.
  // For an upload the remote address is used instead, with its macros filled in: %yyyy%%mm%
  // becomes 199803.
  EXPECT_EQ(ReportOutputAddress(kOutputFile, "/srv/rep_%yyyy%.htm", "ignored", now), "/srv/rep_%yyyy%.htm");
  EXPECT_EQ(ReportOutputAddress(kOutputFtp, "/local/x.htm", "host/dir/rep_%yyyy%%mm%.htm", now),
            "ftp://host/dir/rep_199803.htm");

  ASSERT_EQ(ShowReportOutput(nullptr, kOutputFile, "/srv/rep.htm", "", nullptr), 1);
  EXPECT_EQ(g_calls.shown, std::vector<std::string>{"/srv/rep.htm"});
}

// A report with one table, as the templates mark it.
constexpr const char* kOneTable =
    "<HTML><HEAD></HEAD><BODY><!-- QV_TABLE_STATS>2</QV_TABLE_STATS --><TABLE>"
    "<TR><TH><B>Page</B></TH><TH><B>Hits</B></TH></TR><TR><TD>/a.html</TD><TD>7</TD></TR></TABLE></BODY></HTML>";

TEST_F(DeliveryTest, OfficeFormsWithoutConverterOrTablesKeepTheHtmlReport) {
  // A converter path that does not exist makes the outcome the same whether or not the machine has
  // LibreOffice installed.
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "OfficeProgram", folder_.Path("no/such/soffice").c_str(),
                                         folder_.Path("qvm_site/qvm_site.ini").c_str()));
  struct Case {
    const char* name;
    const char* content;
    const char* kept;   // where the HTML ends up
    bool failed;
    const char* said;  // part of the one box, or null for none
  };
  // Only the .doc and .xls forms need the converter, so only they fail and fall back to rep.HTM.
  // The text forms find no table to write and leave the file, its name and its content alone.
  const Case cases[] = {
      {"rep.doc", "<HTML>doc</HTML>", "rep.HTM", true, "word-processor form needs LibreOffice"},
      {"rep.xls", kOneTable, "rep.HTM", true, "spreadsheet form needs LibreOffice"},
      {"rep.txt", "<HTML>no tables</HTML>", "rep.txt", false, nullptr},
      {"rep.CVS", "<HTML>no tables</HTML>", "rep.CVS", false, nullptr},
      {"rep.htm", "<HTML>page</HTML>", "rep.htm", false, nullptr},
      {"rep.log", "<HTML>other</HTML>", "rep.log", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_.Path("out"));
    folder_.Write(std::string("out/") + c.name, c.content);
    char path[MAX_PATH];
    // DeliverReportOutput writes the final name back into this buffer, so it is filled anew for
    // each case.
    std::snprintf(path, sizeof path, "%s", folder_.Path(std::string("out/") + c.name).c_str());
    bool failed = false;
    boxes_.Clear();
    DeliverReportOutput(path, nullptr, 0, nullptr, kOutputFile, ".TXT", &failed);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(std::string(path), folder_.Path(std::string("out/") + c.kept));
    EXPECT_EQ(folder_.Read(std::string("out/") + c.kept), c.content);
    if (!c.said) {
      EXPECT_EQ(boxes_.count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_NE(boxes_.last().text.find(c.said), std::string::npos) << boxes_.last().text;
    EXPECT_NE(boxes_.last().text.find(folder_.Path("out/rep.HTM")), std::string::npos) << boxes_.last().text;
    // The spreadsheet's tables were still written as text.
    if (c.content == kOneTable) {
      // The markup is stripped, cells are joined with a comma and a space, and each table row ends
      // in CR LF.
      EXPECT_EQ(folder_.Read("out/rep01.CMA"), "Page, Hits\r\n/a.html, 7\r\n");
    }
  }
}

TEST_F(DeliveryTest, MailedCommaDelimitedReportSendsItsTextCopy) {
  folder_.Write("out/rep.cma", kOneTable);
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s", folder_.Path("out/rep.cma").c_str());
  bool failed = false;
  EXPECT_EQ(DeliverReportOutput(path, nullptr, 0, nullptr, kOutputMail, ".TXT", &failed), 0);
  EXPECT_FALSE(failed);
  // The path now names the text copy, so whoever mails `path` afterwards takes rep.TXT and not the
  // HTML. The copy has a header row, a rule of 60 dashes, the data row and two blank lines.
  EXPECT_EQ(std::string(path), folder_.Path("out/rep.TXT"));
  EXPECT_EQ(folder_.Read("out/rep.TXT"), "Page, Hits\r\n" + std::string(60, '-') + "\r\n/a.html, 7\r\n\r\n\r\n");
}

// A converter standing in for LibreOffice: it notes its arguments, then answers as `body` says
// ("$out" is its output folder, "$in" the file it was given).
std::string FakeConverter(const sitetest::ProgramFolder& folder, const std::string& body) {
  const std::string path = folder.Path("fake-office");
  // The script notes one argument per line. Its `for` loop leaves the last argument, the input
  // file, in $in; its `while` loop drops arguments until --outdir is first, which makes $2 the
  // output folder.
  folder.Write("fake-office", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + folder.Path("args.txt") +
                                  "'\nfor a; do in=\"$a\"; done\nwhile [ \"$1\" != --outdir ]; do shift; done\nout=\"$2\"\n" +
                                  body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  EXPECT_TRUE(WritePrivateProfileStringA("Defaults", "OfficeProgram", path.c_str(),
                                         folder.Path("qvm_site/qvm_site.ini").c_str()));
  return path;
}

TEST_F(DeliveryTest, WordProcessorFormComesFromTheConverter) {
  // Puts a line before a copy of its input, so the result shows both that the converter ran and
  // what it was given to read.
  FakeConverter(folder_, "{ echo converted; cat \"$in\"; } > \"$out/report.doc\"");
  folder_.Write("out/rep.doc", "<HTML><HEAD></HEAD>x</HTML>");
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s", folder_.Path("out/rep.doc").c_str());
  bool failed = false;
  // The third argument is 1 here, and the finished document is opened; the calls that pass 0 do
  // not ask for that.
  EXPECT_EQ(DeliverReportOutput(path, nullptr, 1, nullptr, kOutputFile, ".TXT", &failed), 0);
  EXPECT_FALSE(failed) << LastErrorText();
  EXPECT_EQ(std::string(path), folder_.Path("out/rep.doc"));
  // The converter read a copy whose pictures still come from the report's folder.
  std::string expected = "converted\n<HTML><HEAD><BASE HREF=\"file://" + folder_.Path("out/") + "\"></HEAD>x</HTML>";
  EXPECT_EQ(folder_.Read("out/rep.doc"), expected);
  EXPECT_FALSE(fs::exists(folder_.Path("out/rep.HTM")));
  EXPECT_EQ(g_calls.started, std::vector<std::string>{"xdg-open " + folder_.Path("out/rep.doc")});
  // Its own profile and a private folder, gone after the run; headless, as separate arguments.
  std::string args = folder_.Read("args.txt");
  std::smatch input;
  // The last argument must be an absolute path ending in /report.html. The captured part is the
  // private folder, used below to check the profile's place and that the folder is gone.
  ASSERT_TRUE(std::regex_search(args, input, std::regex("\n(/[^\n]*)/report\\.html\n$"))) << args;
  EXPECT_NE(args.find("-env:UserInstallation=file://" + input[1].str() + "/profile\n"), std::string::npos) << args;
  EXPECT_NE(args.find("\n--headless\n"), std::string::npos) << args;
  // The filter name contains spaces yet sits on one line of the notes, so it arrived as a single
  // argument and was not split by a shell.
  EXPECT_NE(args.find("\n--convert-to\ndoc:MS Word 97\n"), std::string::npos) << args;
  EXPECT_FALSE(fs::exists(input[1].str()));
}

TEST_F(DeliveryTest, ConverterFailureKeepsTheHtmlAndSaysWhy) {
  FakeConverter(folder_, "echo 'Error: source file could not be loaded'; exit 1");
  folder_.Write("out/rep.doc", "<HTML>x</HTML>");
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s", folder_.Path("out/rep.doc").c_str());
  bool failed = false;
  // No job is passed to the call itself; the current job set by AsScheduledRun is what makes this
  // an unattended run.
  AsScheduledRun([&](ReportJob*) { DeliverReportOutput(path, nullptr, 0, nullptr, kOutputFile, ".TXT", &failed); });
  EXPECT_TRUE(failed);
  EXPECT_EQ(std::string(path), folder_.Path("out/rep.HTM"));
  EXPECT_EQ(folder_.Read("out/rep.HTM"), "<HTML>x</HTML>");
  EXPECT_FALSE(fs::exists(folder_.Path("out/rep.doc")));
  // The line the converter printed is quoted in parentheses as the reason.
  EXPECT_NE(LastErrorText().find("could not convert the report (Error: source file could not be loaded)"),
            std::string::npos)
      << LastErrorText();

  // Ending well without writing anything is no document either.
  FakeConverter(folder_, "exit 0");
  folder_.Write("out/rep.doc", "<HTML>y</HTML>");
  // The failed run above changed `path` to rep.HTM and set `failed`, so both are put back before
  // the second run.
  std::snprintf(path, sizeof path, "%s", folder_.Path("out/rep.doc").c_str());
  failed = false;
  AsScheduledRun([&](ReportJob*) { DeliverReportOutput(path, nullptr, 0, nullptr, kOutputFile, ".TXT", &failed); });
  EXPECT_TRUE(failed);
  // The rep.HTM left by the first failure is replaced, not kept: it now holds "y".
  EXPECT_EQ(folder_.Read("out/rep.HTM"), "<HTML>y</HTML>");
}

TEST(ConverterFolder, FoldersOfKilledProgramsAreRemoved) {
  qvtest::TempDir temp;
  const bool hadTmpdir = std::getenv("TMPDIR") != nullptr;
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string saved = hadTmpdir ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", temp.path().c_str(), 1);
  // A process that has ended, one that lives (this one's parent), and a folder of another kind.
  pid_t gone = 0;
  char program[] = "true";
  char* argv[] = {program, nullptr};
  ASSERT_EQ(posix_spawnp(&gone, "true", nullptr, nullptr, argv, environ), 0);
  // Until it is waited for, an ended child remains as a zombie and its process id still exists.
  waitpid(gone, nullptr, 0);
  const std::string stale = temp.path() + "/qvoffice-" + std::to_string(gone) + "-a1b2c3";
  // The parent is a process other than this one that is sure to be running, so its folder must
  // survive.
  const std::string living = temp.path() + "/qvoffice-" + std::to_string(getppid()) + "-d4e5f6";
  // Shares the start of the name but has no "-" and process id after it, so it must not be taken
  // for a converter folder.
  const std::string other = temp.path() + "/qvofficeX";
  for (const std::string& folder : {stale, living, other}) fs::create_directories(folder + "/profile");
  {
    // Create clears stale folders while making its own. The inner scope ends this object's life
    // before the final count.
    ConverterFolder folder;
    ASSERT_TRUE(folder.Create());
    // rfind with position 0 is a test for a prefix: the name carries this process's id, by which a
    // later run can tell whether its owner still lives.
    EXPECT_EQ(folder.Path().rfind(temp.path() + "/qvoffice-" + std::to_string(getpid()) + "-", 0), 0u) << folder.Path();
    EXPECT_TRUE(fs::is_directory(folder.Path() + "/out"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(living));
    EXPECT_TRUE(fs::exists(other));
  }
  if (hadTmpdir)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // The two left are `living` and `other`; `stale` went in Create, and the object's own folder
  // when its scope ended.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2) << "its own folder goes";
}

TEST(DeliveryText, ExtensionReplacementKeepsSpellingWhenEqual) {
  const struct {
    const char* path;
    const char* extension;
    const char* out;
  } cases[] = {{"rep.txt", ".TXT", "rep.txt"},      {"rep.htm", ".TXT", "rep.TXT"},
               {"/a.b/rep", ".HTM", "/a.b/rep.HTM"}, {"C:rep.x.cma", ".HTM", "C:rep.x.HTM"},
               {"rep", ".HTM", "rep.HTM"}};
  // An extension that differs only in case is left as spelled. Only the last one is replaced, so
  // C:rep.x.cma keeps ".x", and a dot in a folder name is no extension: /a.b/rep gains .HTM at its
  // end.
  for (const auto& c : cases) EXPECT_EQ(ReplaceExtension(c.path, c.extension), c.out) << c.path;
}

}  // namespace
}  // namespace report_delivery_test
