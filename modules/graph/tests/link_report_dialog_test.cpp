// Memorized link reports and the Create Link Analysis Report dialog, driven as a person does:
// the memorized list, the three pages' checks, Memorize, Delete and Start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link_module.h"
#include "link_module_support.h"
#include "link_report_dialog.h"
#include "link_settings.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"

namespace link_report_dialog_test {
namespace {

using namespace ReportId;

// The golden text is read with the same helper as the files the tests write, so an EXPECT_EQ
// between the two compares whole contents.
std::string Golden(const std::string& name) {
  return LinkProgramFolder::Read(std::string(QV_GRAPH_FIXTURES) + "/golden/" + name);
}

// Zeroing the struct first ends its strings and blanks whatever is not set below. The copies have
// no bound, so `file` must fit the struct's own buffer. The values differ from one another, so two
// fields swapped on writing or reading show up in the comparison.
MemorizedLinkReport SampleReport(const std::string& file) {
  MemorizedLinkReport r{};
  std::strcpy(r.file, file.c_str());
  std::strcpy(r.description, "Weekly check");
  std::strcpy(r.saveAsTarget, "ftp://reports.test/links/index.htm");
  r.saveAsKind = 1;
  std::strcpy(r.user, "uploader");
  std::strcpy(r.password, "s3cret");
  std::strcpy(r.language, "GERMAN");
  std::strcpy(r.style, "Classic");
  std::strcpy(r.title, "Site health");
  // Slot i holds 10 + i, giving 10 to 19, so a size that lands in the wrong slot is noticed: slot
  // 7 must come back as 17.
  for (int i = 0; i < 10; ++i) r.tableSizes[i] = 10 + i;
  return r;
}

// Writes a full report, compares it with the golden file, then reads it back and writes it again.
// A field lost by either the reader or the writer changes the second file.
TEST(MemorizedLinkReports, FileRoundTripsThroughItsGoldenForm) {
  LinkProgramFolder folder;
  const std::string path = folder.Module("LINK0.LAR");
  ASSERT_TRUE(WriteMemorizedLinkReport(SampleReport(path), path.c_str()));
  EXPECT_EQ(LinkProgramFolder::Read(path), Golden("LINK0.LAR"));
  // The report holds a password, so the file has to be readable and writable by its owner and by
  // nobody else.
  EXPECT_EQ(LinkProgramFolder::Mode(path), 0600u);

  // Read back and written to a fresh file: the same bytes.
  MemorizedLinkReport back;
  // The struct is filled with junk rather than zeros, so a field the reader leaves alone still
  // holds 0x55 bytes. If that field is written out, the second file differs from the first.
  std::memset(&back, 0x55, sizeof back);
  ASSERT_EQ(ReadMemorizedLinkReport(&back, path.c_str()), 1);
  EXPECT_STREQ(back.password, "s3cret");
  EXPECT_EQ(back.saveAsKind, 1);
  EXPECT_EQ(back.tableSizes[7], 17);
  const std::string again = folder.Module("LINK1.LAR");
  ASSERT_TRUE(WriteMemorizedLinkReport(back, again.c_str()));
  EXPECT_EQ(LinkProgramFolder::Read(again), LinkProgramFolder::Read(path));
}

// Each case is a broken or extreme file together with what must come out of it. The reader has to
// fall back to defaults for bad values and cut long text to its buffers.
TEST(MemorizedLinkReports, DamagedAndHostileFilesReadWithinLimits) {
  LinkProgramFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    int brokenLinks, kind;
    size_t descriptionLength, targetLength;
  };
  const std::string longText(5000, 'x');
  // BrokenLinks lands in slot 0. 2500 and 0 both lie outside 1 to 2000 and read as 50, while a
  // file that ends right after "BrokenLinks=7" still gives 7. URLType 2 reads as kind 0 and
  // URLType 3 is kept. A key cut to "BrokenLi" counts as absent.
  const std::vector<Case> cases = {
      {"limits", "[Main]\r\nBrokenLinks=2500\r\nURLType=2\r\n", 50, 0, 0, 0},
      {"zero and mail", "[Main]\r\nBrokenLinks=0\r\nURLType=3\r\n", 50, 3, 0, 0},
      {"cut mid-key", "[Main]\r\nMemorizedReportDescription=Short\r\nBrokenLi", 50, 0, 5, 0},
      {"cut mid-value", "[Main]\r\nBrokenLinks=7", 7, 0, 0, 0},
      {"over-long", "[Main]\r\nMemorizedReportDescription=" + longText + "\r\nSaveAsFilename=file:///" + longText +
                        "\r\nMemorizedReportTitle=" + longText + "\r\nBrokenLinks=" + longText + "\r\n",
       50, 0, 39, 259},
      {"binary", std::string("\0\xff\x01[Main\r\n=\r\n", 12), 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.WriteModule("LINK9.LAR", c.bytes);
    // Left uninitialised on purpose of the checks below: the defaults they expect can come from
    // nowhere but the reader.
    MemorizedLinkReport r;
    // Bad content is not a failed read. Even the binary bytes give 1, with defaults in the fields,
    // whereas the missing file further down gives 0.
    EXPECT_EQ(ReadMemorizedLinkReport(&r, path.c_str()), 1);
    EXPECT_EQ(r.tableSizes[0], c.brokenLinks);
    // No case sets slot 5, so this is its default of 10, unlike the 50 of slot 0.
    EXPECT_EQ(r.tableSizes[5], 10);
    EXPECT_EQ(r.saveAsKind, c.kind);
    EXPECT_EQ(std::strlen(r.description), c.descriptionLength);
    EXPECT_EQ(std::strlen(r.saveAsTarget), c.targetLength);
    // The title is checked against an upper limit, 255 characters, because the cases carry no
    // expected title length of their own.
    EXPECT_LE(std::strlen(r.title), 255u);
  }
  MemorizedLinkReport missing;
  // A file that is not there returns 0 but still fills in the defaults, so a caller that goes on
  // after the failure has usable sizes.
  EXPECT_EQ(ReadMemorizedLinkReport(&missing, folder.Module("none.LAR").c_str()), 0);
  EXPECT_EQ(missing.tableSizes[8], 10);
}

// Starting an event must refuse a report path that is not a memorized report of the module's
// folder, before a crawl begins.
TEST(MemorizedLinkReports, EventNamingAFileOutsideTheModuleFolderIsNotRun) {
  LinkProgramFolder folder;
  const std::string outside = folder.WriteProgram("LINK0.LAR", "[Main]\r\nSaveAsFilename=file:///tmp/x.htm\r\n");
  // Three ways to be wrong: a real report in the program folder, a path that begins with the
  // module folder but climbs out of it with "..", and a file name in the right folder that is not
  // a .LAR report.
  for (const std::string& path : {outside, folder.Module("../LINK0.LAR"), folder.Module("ZIROVEDA.INI")}) {
    SCOPED_TRACE(path);
    ScheduledEvent event{};
    // The profile path does lie in the module folder, so the log line checked below has to come
    // from the test of the report's path.
    std::strcpy(LinkEventField(&event, LinkEventText::ProfilePath), folder.Module("LINK0.LAP").c_str());
    std::strcpy(LinkEventField(&event, LinkEventText::MemorizedReport), path.c_str());
    EXPECT_EQ(graph::PSL_StartScheduledEvent(nullptr, &event), PslResult::kFailed);
    // The message holds the path, so each round looks for its own line even if earlier refusals
    // are still in the log.
    const std::string log = LinkProgramFolder::Read(folder.Program("SCHEDLOG.TXT"));
    EXPECT_NE(log.find("The memorized report " + path + " is not a memorized report of the link module's folder"),
              std::string::npos)
        << log;
  }
  // Nothing was crawled.
  EXPECT_FALSE(LinkProgramFolder::Exists(folder.Module("LINK0")));
}

// The dialog run in this process, the way operation 1 opens it.
class ReportDialog : public ::testing::Test {
 protected:
  // Sets up what the dialog reads before it opens: the message box hook, two report languages and
  // two styles. The hook that was there before is kept for TearDown.
  void SetUp() override {
    // No box waits for a person: its text is recorded, a yes/no question gets Yes and other boxes
    // get OK. That is why Delete goes ahead after its question in the tests below.
    boxes_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT type) {
      boxes.emplace_back(text);
      return (type & MB_YESNO) ? IDYES : IDOK;
    });
    // Empty templates are enough here, since these tests use the languages by name and do not
    // produce a report.
    folder_.WriteModule("TEMPLATE/ENGLISH.RPL", "");
    folder_.WriteModule("TEMPLATE/GERMAN.RPL", "");
    // Classic comes first, and it is the style the tests expect when no memorized report has
    // chosen one.
    folder_.WriteProgram("Style.ini", "[Zovevevuv Styles]\r\nStyle 1=Classic\r\nStyle 2=Modern\r\n");
  }
  void TearDown() override {
    // Scripts capture locals of the test by reference, so one that was not used must not be left
    // to run in a later test.
    qvtest::ClearDialogScripts();
    qvp::SetMessageBoxHook(boxes_);
  }
  // Runs the dialog with `script` once its posted loads are done; its result.
  INT_PTR Run(const std::function<void(HWND)>& script, int fromSchedule = 0, int noSaveTo = 0) {
    // `params` points at the fixture's `report`, which is how a test reads the dialog's outcome
    // after Run returns. `report` is not cleared here, so a second Run in one test starts with
    // what the first left in it.
    params = CreateLinkReportParams{nullptr, &report, fromSchedule, noSaveTo};
    // The script is registered before the dialog opens because the modal call below does not
    // return until the dialog ends. For the same reason `script` has to finish with something that
    // closes it: an accepted Start, Cancel, or Memorize from the schedule.
    qvtest::OnDialog(kCreateReportDialog, [&](HWND dialog) {
      qvtest::PumpUntilIdle();
      script(dialog);
    });
    // The tests rely on two results: 1 when the dialog was accepted and 0 when it was cancelled.
    return DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kCreateReportDialog), nullptr,
                           &CreateLinkReportDlg, reinterpret_cast<LPARAM>(&params));
  }
  // Gives null for a page the dialog did not create, as with Save To when noSaveTo is set.
  static HWND Page(int templateId) { return qvtest::FindDialog(templateId); }
  static int Tab(HWND dialog) { return static_cast<int>(SendDlgItemMessageA(dialog, kTab, TCM_GETCURSEL, 0, 0)); }
  static bool Shown(int templateId) { return IsWindowVisible(Page(templateId)) != FALSE; }
  // The default "(none)" tells a missing key from one that is present but empty; the first dialog
  // test depends on that when it expects LastReport to be \"\".
  std::string Ini(const char* section, const char* key, const std::string& file = "ZIROVEDA.INI") {
    char value[300] = "";
    GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, folder_.Module(file).c_str());
    return value;
  }
  // Memorize with the description typed into dialog 14000.
  void Memorize(HWND dialog, const char* description) {
    // Registered before the click, since the description dialog opens and closes while the click
    // on Memorize is still being handled.
    qvtest::OnDialog(kDescriptionDialog, [description](HWND d) {
      qvtest::SetText(d, kDescription, description);
      EXPECT_TRUE(qvtest::PressOk(d));
    });
    EXPECT_TRUE(qvtest::Click(dialog, kMemorize));
    // Lets the messages posted by Memorize run, so the list and the pages are up to date when the
    // caller looks at them.
    qvtest::PumpUntilIdle();
  }

  LinkProgramFolder folder_;
  MemorizedLinkReport report{};
  CreateLinkReportParams params{};
  std::vector<std::string> boxes;

 private:
  // The hook that SetUp replaced, not to be confused with `boxes`, which holds the recorded texts.
  qvp::MessageBoxHook boxes_;
};

// Covers a first use, with no .LAR file present: the defaults on the pages, the stop for a missing
// title and what Start hands back.
TEST_F(ReportDialog, WithoutMemorizedReportsStartWaitsForATitleAndTakesTheDefaultLanguage) {
  folder_.WriteModule("ZIROVEDA.INI", "[Language]\r\nReport=GERMAN\r\n");
  const INT_PTR result = Run([&](HWND dialog) {
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "No memorized reports found");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kDelete)));
    EXPECT_EQ(qvtest::GetText(dialog, kStart), "&Start...");
    // The dialog opens on the tab shown last; the person picks Content.
    EXPECT_TRUE(qvtest::SelectTab(dialog, kTab, 0));
    HWND content = Page(kContentPage);
    EXPECT_EQ(qvtest::GetText(content, kSize), "50");
    EXPECT_EQ(qvtest::GetText(content, kSizeRange), "1(min) - 2000(max)");
    EXPECT_TRUE(qvtest::ChooseListItem(content, kTables, "Largest/Slowest Pages"));
    // Each table has its own size, so choosing another one replaces the 50 by 10. Three clicks up
    // then make 13, which comes back in tableSizes[5].
    EXPECT_EQ(qvtest::GetText(content, kSize), "10");
    EXPECT_TRUE(qvtest::ClickUpDown(content, kSizeSpin, 3));
    EXPECT_EQ(qvtest::GetText(content, kSize), "13");
    HWND style = Page(kStylePage);
    // The page shows "(Default)", and Start turns it into the language named in the ini file, so
    // the report leaves the dialog with GERMAN.
    EXPECT_EQ(qvtest::GetText(style, kLanguage), "(Default)");
    EXPECT_EQ(qvtest::GetText(style, kStyle), "Classic");
    // No title: Start stops on the Style tab.
    EXPECT_TRUE(qvtest::Click(dialog, kStart));
    // The refused Start leaves the dialog open and brings up the Style tab, so the same script can
    // type the title and press Start again.
    EXPECT_EQ(Tab(dialog), 1);
    EXPECT_TRUE(Shown(kStylePage));
    EXPECT_FALSE(Shown(kContentPage));
    qvtest::SetText(style, kTitle, "Links of the shop");
    EXPECT_TRUE(qvtest::Click(dialog, kStart));
  });
  ASSERT_EQ(result, 1);
  // The missing title is pointed out by the change of tab alone, without a message box.
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(report.language, "GERMAN");
  EXPECT_STREQ(report.style, "Classic");
  EXPECT_STREQ(report.title, "Links of the shop");
  EXPECT_EQ(report.tableSizes[5], 13);
  EXPECT_EQ(report.saveAsKind, 0);
  EXPECT_EQ(std::string(report.saveAsTarget), "file://" + LinkReportsFolder() + "REPORT.HTM");
  // Start writes no memorized report, only the last one's name.
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAR")));
  // An empty value and not "(none)": Start does write the key, but no memorized report was in use
  // whose name it could hold.
  EXPECT_EQ(Ini("Main", "LastReport"), "");
}

// Follows one stored report through loading, overwriting, adding a second and deleting that second
// one, then checks that Cancel undoes none of it.
TEST_F(ReportDialog, MemorizeWritesNewOrSameNamedReportsAndDeleteRemovesThem) {
  const std::string weekly = folder_.Module("LINK0.LAR");
  MemorizedLinkReport stored = SampleReport(weekly);
  // The sample is an ftp report; target and kind are changed together because the Save To page
  // needs both to agree.
  std::strcpy(stored.saveAsTarget, "mailto:web@shop.test/report.htm");
  stored.saveAsKind = 3;
  stored.tableSizes[0] = 2500;  // over the maximum: read as the default
  ASSERT_TRUE(WriteMemorizedLinkReport(stored, weekly.c_str()));
  // The last report is remembered by its description, not by its file name.
  folder_.WriteModule("ZIROVEDA.INI", "[Main]\r\nLastReport=Weekly check\r\n");
  const INT_PTR result = Run([&](HWND dialog) {
    // The last report is chosen and loaded into the three pages.
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "Weekly check");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kDelete)));
    // The stored 2500 is above 2000, so the page shows the default of 50.
    EXPECT_EQ(qvtest::GetText(Page(kContentPage), kSize), "50");
    EXPECT_EQ(qvtest::GetText(Page(kStylePage), kLanguage), "GERMAN");
    EXPECT_EQ(qvtest::GetText(Page(kStylePage), kTitle), "Site health");
    HWND saveTo = Page(kSaveToPage);
    // The stored mailto target is split over three controls: the kind, the address before the
    // slash and the file name after it. Memorize puts them together again in SaveAsFilename.
    EXPECT_EQ(qvtest::GetText(saveTo, kKind), "mailto:");
    EXPECT_EQ(qvtest::GetText(saveTo, kMail), "web@shop.test");
    EXPECT_EQ(qvtest::GetText(saveTo, kTarget), "report.htm");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(saveTo, kBrowse)));

    // The same name in other case overwrites; a new name takes the next free file.
    qvtest::SetText(Page(kStylePage), kTitle, "Changed title");
    Memorize(dialog, "WEEKLY CHECK");
    // "WEEKLY CHECK" matches "Weekly check" without regard to case, so LINK0.LAR is written again
    // and no LINK1.LAR appears. The description in the file takes the new spelling.
    EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK1.LAR")));
    EXPECT_EQ(Ini("Main", "MemorizedReportTitle", "LINK0.LAR"), "Changed title");
    EXPECT_EQ(Ini("Main", "MemorizedReportDescription", "LINK0.LAR"), "WEEKLY CHECK");
    Memorize(dialog, "Daily");
    EXPECT_EQ(Ini("Main", "MemorizedReportDescription", "LINK1.LAR"), "Daily");
    EXPECT_EQ(Ini("Main", "SaveAsFilename", "LINK1.LAR"), "mailto:web@shop.test/report.htm");
    EXPECT_EQ(Ini("Main", "URLType", "LINK1.LAR"), "3");
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "Daily");

    // An empty description is refused in the description dialog.
    qvtest::OnDialog(kDescriptionDialog, [&](HWND d) {
      // OK with an empty text shows a message and leaves the description dialog open, so the
      // script has to cancel it or the click on Memorize would not return.
      qvtest::SetText(d, kDescription, "");
      EXPECT_TRUE(qvtest::PressOk(d));
      EXPECT_EQ(boxes.back(), "Please enter a description.");
      EXPECT_TRUE(qvtest::PressCancel(d));
    });
    // Clicked directly, because the Memorize helper would register its own script and expect OK to
    // succeed.
    EXPECT_TRUE(qvtest::Click(dialog, kMemorize));

    // Deletes the chosen report, "Daily" in LINK1.LAR. The hook answers Yes, and the list then
    // moves to the report that remains.
    EXPECT_TRUE(qvtest::Click(dialog, kDelete));
    qvtest::PumpUntilIdle();
    EXPECT_EQ(boxes.back(), "Are you sure you want to remove this memorized report?");
    EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK1.LAR")));
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "WEEKLY CHECK");
    // Cancel gives result 0, but the files written and deleted so far stay as they are.
    EXPECT_TRUE(qvtest::PressCancel(dialog));
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(LinkProgramFolder::Exists(weekly));
}

// The description is accepted first and the missing title stops the memorizing after it, so no
// file is written. The description is still kept: the later Start stores "Monthly" as LastReport.
TEST_F(ReportDialog, MemorizeWithAnEmptyTitleStopsThenStartWritesNoFile) {
  const INT_PTR result = Run([&](HWND dialog) {
    Memorize(dialog, "Monthly");
    EXPECT_EQ(Tab(dialog), 1);
    EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAR")));
    qvtest::SetText(Page(kStylePage), kTitle, "Monthly links");
    EXPECT_TRUE(qvtest::Click(dialog, kStart));
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAR")));
  EXPECT_EQ(Ini("Main", "LastReport"), "Monthly");
}

TEST_F(ReportDialog, ContentSizesOutsideTheLimitsGiveTheDefaultAndKeepTheTable) {
  const INT_PTR result = Run([&](HWND dialog) {
    EXPECT_TRUE(qvtest::SelectTab(dialog, kTab, 0));
    HWND content = Page(kContentPage);
    qvtest::SetText(content, kSize, "2001");
    // Leaving a table checks its size first. 2001 is one above the maximum, so the message
    // appears, the list stays on entry 0 and the size goes back to 50.
    EXPECT_TRUE(qvtest::ChooseListItem(content, kTables, 3));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("The maximum value is 2000."), std::string::npos);
    EXPECT_EQ(SendDlgItemMessageA(content, kTables, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(qvtest::GetText(content, kSize), "50");
    // Below the minimum of 1. The refusal also puts the default back, which is why the second
    // Start succeeds without new typing and slot 0 ends as 50.
    qvtest::SetText(content, kSize, "0");
    qvtest::SetText(Page(kStylePage), kTitle, "t");
    EXPECT_TRUE(qvtest::SelectTab(dialog, kTab, 1));
    EXPECT_TRUE(qvtest::Click(dialog, kStart));  // the Content tab is shown again with its message
    EXPECT_EQ(Tab(dialog), 0);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(qvtest::Click(dialog, kStart));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(report.tableSizes[0], 50);
}

// Runs the dialog once per case. A target must either be completed to a full address or be refused
// with one message.
TEST_F(ReportDialog, SaveToTargetsAreCheckedAndCompletedByKind) {
  struct Case {
    // Position in the kind list: 0 file, 1 ftp, 2 mail. It is not the stored kind, which is 3 for
    // mail.
    int kindIndex;
    const char* target;
    const char* mail;
    std::string expected;  // the whole target, or the message shown
  };
  const std::string folder = LinkReportsFolder();
  const std::vector<Case> cases = {
      {0, "./links.htm", "", "file://" + folder + "links.htm"},
      {0, "weekly/links.htm", "", "file://" + folder + "weekly/links.htm"},
      {0, "file:///srv/www/typed.htm", "", "file:///srv/www/typed.htm"},
      {0, "/srv/www/r.htm", "", "file:///srv/www/r.htm"},
      {0, "", "", "Please enter a \"save to\" address."},
      {1, "ftp.shop.test/reports/r.htm", "", "ftp://ftp.shop.test/reports/r.htm"},
      {1, "ftp.shop.test", "", "Invalid URL specified for the \"save as\" path."},
      {2, "report.htm", "web@shop.test", "mailto:web@shop.test/report.htm"},
      {2, "report.htm", "", "Please enter an e-Mail address."},
      {2, "report.htm", "web.shop.test", "Invalid URL specified for the \"save as\" path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + std::string(" / ") + c.mail);
    // Emptied for each case because the refusal branch expects exactly one message.
    boxes.clear();
    const INT_PTR result = Run([&](HWND dialog) {
      HWND saveTo = Page(kSaveToPage);
      EXPECT_TRUE(qvtest::SelectTab(dialog, kTab, 2));
      // The kind is chosen before the target is typed, since changing the kind puts that kind's
      // own default into the target field.
      EXPECT_TRUE(qvtest::ChooseComboItem(saveTo, kKind, c.kindIndex));
      qvtest::SetText(saveTo, kTarget, c.target);
      qvtest::SetText(saveTo, kMail, c.mail);
      qvtest::SetText(Page(kStylePage), kTitle, "t");
      EXPECT_TRUE(qvtest::Click(dialog, kStart));
      // After a refusal the dialog is still open on the Save To tab and must be cancelled for Run
      // to return. After a good Start there is no message, and nothing is left to close.
      if (IsWindow(dialog) && !boxes.empty()) {
        EXPECT_EQ(Tab(dialog), 2);
        EXPECT_TRUE(qvtest::PressCancel(dialog));
      }
    });
    // The result decides how `expected` is read, so a target wrongly accepted is compared with the
    // message text and fails.
    if (result == 1) {
      EXPECT_EQ(std::string(report.saveAsTarget), c.expected);
      EXPECT_EQ(report.saveAsKind, c.kindIndex == 2 ? 3 : c.kindIndex);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.expected);
    }
  }
}

// The kind decides which controls are visible, what the button says and which target is filled in.
TEST_F(ReportDialog, SwitchingTheKindShowsItsControlsAndDefaultTarget) {
  Run([&](HWND dialog) {
    HWND saveTo = Page(kSaveToPage);
    EXPECT_TRUE(qvtest::SelectTab(dialog, kTab, 2));
    const std::string folder = LinkReportsFolder();
    EXPECT_EQ(qvtest::GetText(saveTo, kKind), "file:///");
    EXPECT_EQ(qvtest::GetText(saveTo, kTarget), folder + "REPORT.HTM");
    EXPECT_EQ(qvtest::GetText(saveTo, kBrowse), "B&rowse");
    EXPECT_TRUE(qvtest::ChooseComboItem(saveTo, kKind, 2));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(saveTo, kMail)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(saveTo, kBrowse)));
    EXPECT_EQ(qvtest::GetText(saveTo, kExample), "report.htm");
    EXPECT_TRUE(qvtest::ChooseComboItem(saveTo, kKind, 0));
    // Coming back to the file kind fills in SUMMARY.HTM, not the REPORT.HTM the page opened with.
    EXPECT_EQ(qvtest::GetText(saveTo, kTarget), folder + "SUMMARY.HTM");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(saveTo, kMail)));
    EXPECT_TRUE(qvtest::ChooseComboItem(saveTo, kKind, 1));
    EXPECT_EQ(qvtest::GetText(saveTo, kTarget), "");
    EXPECT_EQ(qvtest::GetText(saveTo, kBrowse), "&Login");
    // Browse on a file target: the save dialog starts in the reports folder.
    EXPECT_TRUE(qvtest::ChooseComboItem(saveTo, kKind, 0));
    // Stands in for the save dialog and returns a chosen name, which has to appear in the target
    // field.
    qvtest::OnFileDialog([&](const qvtest::FileDialogRequest& request) -> std::optional<std::string> {
      EXPECT_EQ(request.title, "Report Filename");
      EXPECT_TRUE(request.save);
      return folder + "chosen.htm";
    });
    EXPECT_TRUE(qvtest::Click(saveTo, kBrowse));
    EXPECT_EQ(qvtest::GetText(saveTo, kTarget), folder + "chosen.htm");
    EXPECT_TRUE(qvtest::PressCancel(dialog));
  });
}

// The tab is remembered even when the dialog is cancelled, and a remembered tab that is missing
// next time falls back to the first one.
TEST_F(ReportDialog, TheLastShownTabOpensNextTimeWhenTheDialogHasIt) {
  Run([&](HWND dialog) {
    EXPECT_TRUE(qvtest::SelectTab(dialog, kTab, 2));
    EXPECT_TRUE(qvtest::PressCancel(dialog));
  });
  Run([&](HWND dialog) {
    EXPECT_EQ(Tab(dialog), 2);
    EXPECT_TRUE(Shown(kSaveToPage));
    EXPECT_TRUE(qvtest::PressCancel(dialog));
  });
  // The last two arguments are fromSchedule and noSaveTo. With the Save To page gone, the
  // remembered tab 2 does not exist.
  Run(
      [&](HWND dialog) {
        EXPECT_EQ(Tab(dialog), 0);  // no Save As / Mail To tab this time
        EXPECT_TRUE(Shown(kContentPage));
        EXPECT_TRUE(qvtest::PressCancel(dialog));
      },
      1, 1);
}

// Opened for a schedule, the dialog has to yield a memorized report: Memorize itself ends it with
// result 1, and no Start is pressed.
TEST_F(ReportDialog, FromTheScheduleTwoTabsAndMemorizeEndsTheDialog) {
  const INT_PTR result = Run(
      [&](HWND dialog) {
        EXPECT_EQ(SendDlgItemMessageA(dialog, kTab, TCM_GETITEMCOUNT, 0, 0), 2);
        EXPECT_EQ(Page(kSaveToPage), nullptr);
        EXPECT_EQ(qvtest::GetText(dialog, kStart), "OK");
        // Memorize needs a title, so without this line it would stop on the Style tab and the
        // dialog would stay open.
        qvtest::SetText(Page(kStylePage), kTitle, "Scheduled");
        // A picture of the description dialog beside the build's program folder.
        qvtest::OnDialog(kDescriptionDialog, [](HWND d) {
          qvtest::SetText(d, kDescription, "Nightly");
          const std::string shots = std::string(QV_TEST_PROGRAM_DIR) + "/../link_dialog_screens";
          std::filesystem::create_directories(shots);
          // The picture is taken before OK, while the window still exists.
          EXPECT_TRUE(qvtest::SavePng(d, (shots + "/memorize_description.png").c_str()));
          EXPECT_TRUE(qvtest::PressOk(d));
        });
        EXPECT_TRUE(qvtest::Click(dialog, kMemorize));
        qvtest::PumpUntilIdle();
      },
      1, 1);
  EXPECT_EQ(result, 1);
  // The caller gets the path of the new file in `report`, so it can tell which memorized report to
  // use.
  EXPECT_EQ(std::string(report.file), folder_.Module("LINK0.LAR"));
  EXPECT_EQ(Ini("Main", "MemorizedReportDescription", "LINK0.LAR"), "Nightly");
}

}  // namespace
}  // namespace link_report_dialog_test
