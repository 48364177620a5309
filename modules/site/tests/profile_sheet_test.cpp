// The profile sheet driven as a user drives it: a new profile made through the wizard and
// reported by the real program, its filters edited through the sheet with the next report
// following, a cancelled edit leaving the profile file as it was, and the pages' refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "custom_text.h"
#include "filter_dialogs.h"
#include "hitcore/settings.h"
#include "hitcore/filter.h"
#include "login_dialog.h"
#include "profile_ops.h"
#include "profile_sheet.h"
#ifndef QV_HOST_MODULES
#define QV_HOST_MODULES ""
#endif
#include "program_test_support.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "site_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace site;
using namespace site::SheetId;

// Binary mode keeps line ends and every byte as stored, which the byte-for-byte comparisons need.
// A file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A headline figure of a report page: the number in the cell after the label's cell.
long Figure(const std::string& html, const std::string& label) {
  // For the label "All hits" a following cell of 1,234 gives 1234, because the commas are dropped
  // and reading stops at the next tag. A missing label gives -1, which cannot be mistaken for a
  // count of 0; a cell without digits makes std::stol throw.
  const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  size_t at = html.find(head);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + head.size(); i < html.size() && html[i] != '<'; ++i)
    if (html[i] != ',') digits += html[i];
  return std::stol(digits);
}

// The sample log's lines by status: all of them, and those the failed-codes pick list names.
struct Tally {
  long all = 0, failed = 0;
};
Tally CountSample(const std::string& log) {
  Tally t;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    ++t.all;
    // The first quote opens the request and the next quote followed by a space closes it, so the
    // status starts two characters further on: in "GET / HTTP/1.0" 404 12 the number read is 404.
    size_t quote = line.find("\" ", line.find('"') + 1);
    int status = std::atoi(line.c_str() + quote + 2);
    // The same nine codes as the text the "Failed Only" choice puts into the filter editor, so
    // this count can be compared with the report after that filter. Each comparison adds 0 or 1.
    for (int code : {400, 401, 402, 403, 404, 500, 501, 502, 503}) t.failed += status == code;
  }
  return t;
}

// Runs the module inside a private copy of the program, with the real sheet behind the seam. Tests
// first leave scripts for the dialogs they expect, then call the operation that opens them.
class ProfileSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the module is created and the data folder looked up afterwards, and the
    // profile files must land in the copy, where Data() looks for them.
    qvp::SetProgramDir(copy_.dir().path());
    // Held by pointer so that it can be created here, after the program folder is set; a plain
    // member would already exist before SetUp runs.
    module_ = std::make_unique<sitetest::LinkedModule>();
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_->pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    // From here LogEditProfile opens the real property sheet.
    InstallProfileSheetSeam();
  }
  void TearDown() override {
    // Scripts left unused by a failed test must not answer the dialogs of the next one.
    qvtest::ClearDialogScripts();
    qvtest::ClearFileDialogScripts();
    CVX_DeRegister(slot_);
    module_.reset();
    // Restores the shared program folder before copy_, a member, is destroyed after TearDown.
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }

  fs::path Data() const { return copy_.dir() / "qvm_site/datfiles"; }
  // Needs a summary whose ModuleProfile is set, since the file name is put together from the
  // record's name and extension.
  std::string FileOf(const ProfileSummary* s) const {
    const auto* p = static_cast<const CorvexEntry*>(s->ModuleProfile);
    return (Data() / (std::string(p->Name) + "." + p->Extension)).string();
  }

  // Runs `quorvane /rf` on the profile file and returns the report page.
  std::string Report(const std::string& profileFile, const std::string& name) {
    const fs::path page = copy_.dir() / ("Reports/" + name + "/report.htm");
    // The stream is a temporary, closed at the end of this statement, so the settings are
    // completely written before the program starts and reads them.
    std::ofstream(Data() / (name + ".MSS"), std::ios::binary)
        << "[General]\r\nDescription=" << name << "\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
        << "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=" << page.string()
        << "\r\n\r\n[Content]\r\n";
    // Both files are passed by bare name, not by path. The fixed time zone keeps the machine's own
    // zone out of the report.
    progtest::ProgramProcess run(copy_, {"/rf", fs::path(profileFile).filename().string(), name + ".MSS"}, {"TZ=UTC"});
    const int status = run.Wait();
    // Not fatal: if the run fails and leaves no page, the function returns an empty string and
    // Figure then answers -1 for its labels.
    EXPECT_EQ(status, 0) << run.Errors();
    return ReadAll(page);
  }

  // A stored profile in the profile list, with its summary in `summary`; null when it could not
  // be stored.
  CorvexEntry* ListedProfile(const char* description, const char* log, ProfileSummary* summary) {
    auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(p->Description, sizeof p->Description, "%s", description);
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", log);
    // The profile is listed only if storing it returned 0, because the second call is not made
    // when the first one fails.
    if (CVX_CreateCorvexEntry(p) != 0 || AddProfileToList(p) != 1) return nullptr;
    FillProfileSummary(p, summary);
    return p;
  }

  // A profile edited through the sheet: each page script in turn, then the result.
  int Edit(ProfileSummary* summary) {
    // The page scripts must be in place before this call, since the sheet opens, runs and closes
    // inside LogEditProfile.
    ProfileSummary* out = nullptr;
    return LogEditProfile(nullptr, summary, &out);
  }

  // First of the members and so destroyed last, after the module that works in its folder.
  progtest::ProgramCopy copy_;
  std::unique_ptr<sitetest::LinkedModule> module_;
  WORD slot_ = kNoSlot;
  qvp::MessageBoxRecorder boxes_;
};

TEST_F(ProfileSheetTest, WizardMakesAProfileWhoseFiltersTheSheetEditsForTheNextReport) {
  const fs::path log = copy_.dir() / "samples/access.log";
  // The expected figures are counted from the log itself, independently of the program whose
  // report they check.
  const Tally tally = CountSample(ReadAll(log));
  // Without a failed line in the sample the report would look the same with and without the
  // exclude filter, and the test would show nothing.
  ASSERT_GT(tally.failed, 0);

  // Each script runs when its page appears, and its last step moves the wizard on to the next
  // page, so the scripts chain from Title to Database. Capturing by reference is fine because they
  // run while LogEditProfile is still on the stack.
  qvtest::OnDialog(kTitleTemplate, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    char caption[200] = "";
    GetWindowTextA(sheet, caption, sizeof caption);
    EXPECT_STREQ(caption, "Add Web Log Profile -- Title, URL");
    // The first page has nothing before it, so Back cannot be pressed.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_BACK));
    EXPECT_TRUE(qvtest::SetText(page, kDescription, "Sample site"));
    EXPECT_TRUE(qvtest::SetText(page, kLocation, log.c_str()));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kDnsTemplate, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT)); });
  qvtest::OnDialog(kHomeTemplate, [](HWND page) {
    EXPECT_EQ(SendDlgItemMessageA(page, kHomeType, CB_GETCURSEL, 0, 0), 2);  // http while adding
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kFiltersTemplate, [](HWND page) {
    EXPECT_EQ(SendDlgItemMessageA(page, kFilterList, LB_GETCOUNT, 0, 0), 1);  // "Include Everything"
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kDatabaseTemplate, [](HWND page) {
    EXPECT_EQ(IsDlgButtonChecked(page, kAnalyze), BST_UNCHECKED);
    // The default report name is there although real-time analysis is off.
    EXPECT_EQ(qvtest::GetText(page, kSaveAs), "./REALTIME.HTM");
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_NEXT));  // the last page
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  ProfileSummary* created = nullptr;
  ASSERT_EQ(LogEditProfile(nullptr, nullptr, &created), PslResult::kDone);
  ASSERT_NE(created, nullptr);
  const std::string file = FileOf(created);
  EXPECT_NE(ReadAll(file).find("Description=Sample site"), std::string::npos);

  // A new profile's only filter lets everything through, so the report must match the raw tally.
  std::string page = Report(file, "before");
  EXPECT_EQ(Figure(page, "All hits"), tally.all);
  EXPECT_EQ(Figure(page, "Failed hits"), tally.failed);

  // An exclude filter of the failed codes, chosen from the pick list, written at once.
  qvtest::OnDialog(kTitleTemplate, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters)); });
  // The scripts for the two inner dialogs are set before the click on Add, because that click
  // opens the pick dialog and then the editor, and returns only after both have closed.
  qvtest::OnDialog(kFiltersTemplate, [&](HWND page) {
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) {
      EXPECT_TRUE(qvtest::Check(pick, FilterId::kExclude, BST_CHECKED));
      qvtest::PressOk(pick);
    });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      char title[200] = "";
      GetWindowTextA(editor, title, sizeof title);
      // Numbering goes by kind: the filter already in the profile is an include filter, so the
      // first exclude filter gets number 1.
      EXPECT_STREQ(title, "Exclude Filter 1");
      HWND codes = GetDlgItem(editor, FilterId::kCodes);
      SendMessageA(codes, CB_SHOWDROPDOWN, TRUE, 0);
      EXPECT_TRUE(qvtest::ChooseComboItem(editor, FilterId::kCodes, "Failed Only"));
      // The choice is a shorthand: the field ends up holding the codes themselves, and those are
      // what the file stores.
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kCodes), "400 401 402 403 404 500 501 502 503");
      qvtest::PressOk(editor);
    });
    EXPECT_TRUE(qvtest::Click(page, kFilterAdd));
    EXPECT_EQ(SendDlgItemMessageA(page, kFilterList, LB_GETCOUNT, 0, 0), 2);
    // Checked while the sheet is still open: adding a filter writes the profile file without
    // waiting for OK.
    EXPECT_NE(ReadAll(file).find("ReturnCodes=400 401 402 403 404 500 501 502 503"), std::string::npos);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  ASSERT_EQ(Edit(created), PslResult::kDone);

  page = Report(file, "after");
  // The excluded lines leave the total as well. With 100 lines of which 8 failed, the second
  // report would show 92 hits and 0 failed hits.
  EXPECT_EQ(Figure(page, "All hits"), tally.all - tally.failed);
  EXPECT_EQ(Figure(page, "Failed hits"), 0);
}

TEST_F(ProfileSheetTest, CancelLeavesTheProfileFileByteIdenticalAndTheNextEditOpensWhereTheLastEnded) {
  ProfileSummary summary{};
  CorvexEntry* p = ListedProfile("Kept", "file:///srv/kept.log", &summary);
  ASSERT_NE(p, nullptr);
  const std::string file = (Data() / (std::string(p->Name) + ".wlp")).string();
  // Taken after the profile was stored and before the sheet opens, as the state both cancelled
  // edits must leave behind.
  const std::string before = ReadAll(file);

  qvtest::OnDialog(kTitleTemplate, [](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    char caption[200] = "";
    GetWindowTextA(sheet, caption, sizeof caption);
    EXPECT_STREQ(caption, "Edit Web Log Profile");
    // Changes are made on two pages and the first is left before the cancel, so changes taken over
    // on leaving a page must be dropped too.
    EXPECT_TRUE(qvtest::SetText(page, kDescription, "Changed"));
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kLinkType, "ftp://"));
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageDns));
  });
  qvtest::OnDialog(kDnsTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kDnsList, "Always"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(Edit(&summary), PslResult::kCancelled);
  EXPECT_EQ(ReadAll(file), before);
  // The live record in the list stays as it was, not only the file.
  EXPECT_STREQ(p->Description, "Kept");

  // The DNS page was shown last: the next edit opens on it.
  qvtest::OnDialog(kDnsTemplate, [](HWND page) {
    // SheetPage gives the page the sheet is showing, so equality means this page is in front and
    // not merely created.
    EXPECT_EQ(qvtest::SheetPage(page), page);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(Edit(&summary), PslResult::kCancelled);
  EXPECT_EQ(ReadAll(file), before);
}

// Help on each page and in the filter dialogs opens its topic of the module's help file, one
// topic while adding and another while editing.
TEST_F(ProfileSheetTest, HelpOpensThePageTopicWhileAddingAndWhileEditing) {
  // A replacement browser that records each page it is asked to open, so the test can read back
  // which topics were called for.
  const std::string browser = qvtest::WriteRecordingBrowser(copy_.dir() / "bin/browser");
  ASSERT_TRUE(WritePrivateProfileStringA("Browser", "Path", browser.c_str(), (copy_.dir() / "quorvane.ini").c_str()));
  const fs::path pages = copy_.dir() / "qvm_site/Help/english/qvm_site";
  site::Module().helpFile = copy_.dir() / "qvm_site/Help/english/qvm_site.hlp";  // as the module's start-up sets it
  std::vector<std::string> expected;
  // In the order of the Help presses below: the title page while adding, then, while editing, the
  // DNS page, the filters page, the pick dialog and the filter editor.
  for (const char* topic : {"4003", "4027", "4029", "4047", "4048"}) {
    fs::create_directories(pages);
    // The temporary stream creates an empty file for the topic; the content does not matter, only
    // which page is opened.
    std::ofstream(pages / (std::string(topic) + ".html"));
    expected.push_back((pages / (std::string(topic) + ".html")).string() + "\n");
  }
  // Not among the expected pages, so a Help press that opened the index instead of its topic would
  // fail the comparison.
  std::ofstream(pages / "index.html");

  qvtest::OnDialog(kTitleTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_HELP));
    // Cancelling from the first page ends the wizard without a new profile; only the topic for
    // adding is wanted here.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  ProfileSummary* created = nullptr;
  EXPECT_EQ(LogEditProfile(nullptr, nullptr, &created), PslResult::kCancelled);

  ProfileSummary summary{};
  CorvexEntry* p = ListedProfile("Helped", "file:///srv/help.log", &summary);
  ASSERT_NE(p, nullptr);
  qvtest::OnDialog(kTitleTemplate, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageDns)); });
  qvtest::OnDialog(kDnsTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_HELP));
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters));
  });
  qvtest::OnDialog(kFiltersTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_HELP));
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) {
      EXPECT_TRUE(qvtest::Click(pick, FilterId::kHelp));
      qvtest::PressOk(pick);
    });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      EXPECT_TRUE(qvtest::Click(editor, FilterId::kHelp));
      // The editor is cancelled, so this Add click serves only to reach the Help buttons of both
      // dialogs.
      qvtest::PressCancel(editor);
    });
    EXPECT_TRUE(qvtest::Click(page, kFilterAdd));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(Edit(&summary), PslResult::kCancelled);
  // The whole list is compared, so both the topics and their order count.
  EXPECT_EQ(qvtest::RecordedPages(browser, expected.size()), expected);
  EXPECT_EQ(boxes_.count(), 0u) << boxes_.last().text;
}

TEST_F(ProfileSheetTest, TitlePageRefusesWhatCannotBeALogLocation) {
  struct Case {
    const char* description;
    const char* type;
    const char* location;
    const char* message;  // empty: accepted
    const char* stored;
  };
  const Case cases[] = {
      {"", "file:///", "/srv/a.log", "Please enter a description for your log file.", ""},
      {"Site", "file:///", "", "Please specify a full path to your log file URL.", ""},
      {"Site", "ftp://", "/logs/a.log", "The URL path you supplied is invalid.", ""},
      {"Site", "ftp://", "host.test\\logs", "The URL path you supplied is invalid.", ""},
      {"Site", "ftp://", "host.test/logs/a.log", "", "ftp://host.test/logs/a.log"},
      {"Site", "file:///", "/srv/a.log", "", "file:///srv/a.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.location);
    boxes_.Clear();
    // RunProfileSheet is called directly on a local record that never joins the profile list, so
    // the test has only its filter chain to free at the end of each case.
    CorvexEntry profile{};
    std::snprintf(profile.Description, sizeof profile.Description, "Before");
    profile.Filters = CreateNewIncludeFilter();
    ASSERT_EQ(CVX_CreateCorvexEntry(&profile), 0);
    qvtest::OnDialog(kTitleTemplate, [&](HWND page) {
      EXPECT_TRUE(qvtest::SetText(page, kDescription, c.description));
      EXPECT_TRUE(qvtest::ChooseComboItem(page, kLinkType, c.type));
      EXPECT_TRUE(qvtest::SetText(page, kLocation, c.location));
      EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
      if (*c.message) {
        EXPECT_EQ(qvtest::SheetPage(page), page);  // still open on the page
        // A refused OK leaves the sheet running, so the script has to cancel it or RunProfileSheet
        // would not return. An accepted OK has already closed it.
        EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
      }
    });
    const int confirmed = RunProfileSheet(nullptr, false, &profile, 0, nullptr, 0, nullptr);
    // 1 means confirmed; a refusal followed by Cancel gives 0.
    EXPECT_EQ(confirmed, *c.message ? 0 : 1);
    EXPECT_EQ(boxes_.count(), *c.message ? 1u : 0u);
    if (*c.message) {
      EXPECT_EQ(boxes_.last().text, c.message);
    } else {
      EXPECT_STREQ(profile.LogFilePath, c.stored);
    }
    FreeFiltersForProfile(&profile);
  }
}

TEST_F(ProfileSheetTest, FiltersPageNamesNewFiltersByTheFreeNumberAndRefusesAnEmptyChain) {
  CorvexEntry profile{};
  std::snprintf(profile.Description, sizeof profile.Description, "Site");
  std::snprintf(profile.LogFilePath, sizeof profile.LogFilePath, "file:///srv/a.log");
  ASSERT_EQ(CVX_CreateCorvexEntry(&profile), 0);
  // Storing a profile without filters gives it one, so the chain has a first entry that can be
  // renamed here.
  std::snprintf(profile.Filters->Name, sizeof profile.Filters->Name, "Include Filter 3");
  FilterStruct* one = CreateNewIncludeFilter();
  // Written in lower case on purpose: it still takes number 1. With 1 and 3 in use, the new filter
  // must be called "Include Filter 2".
  std::snprintf(one->Name, sizeof one->Name, "include filter 1");
  one->Next = profile.Filters;
  // The chain now runs from number 1 to number 3, so a free number found by counting filters or by
  // taking the highest plus one would be wrong.
  profile.Filters = one;
  std::string newName;
  qvtest::OnDialog(kTitleTemplate, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters)); });
  qvtest::OnDialog(kFiltersTemplate, [&](HWND page) {
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) { qvtest::PressOk(pick); });
    qvtest::OnDialog(kEditFilterDialog, [&](HWND editor) {
      // Read from the editor before it closes, since this is the name proposed for the new filter.
      newName = qvtest::GetText(editor, FilterId::kName);
      qvtest::PressOk(editor);
    });
    EXPECT_TRUE(qvtest::Click(page, kFilterAdd));
    // Delete all three, each after its question.
    for (int i = 0; i < 3; ++i) {
      // The answer is queued before the click, because the question is asked and answered while
      // the click is being handled.
      boxes_.Answer(IDYES);
      // Index 0 each time: after a deletion the next filter moves up to the front.
      EXPECT_TRUE(qvtest::ChooseListItem(page, kFilterList, 0));
      EXPECT_TRUE(qvtest::Click(page, kFilterDelete));
    }
    EXPECT_EQ(SendDlgItemMessageA(page, kFilterList, LB_GETCOUNT, 0, 0), 0);
    // With nothing left to select, the Edit button is disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kFilterEdit)));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
    // OK with an empty chain is refused and the sheet stays open, which is why a Cancel follows.
    EXPECT_EQ(boxes_.last().caption, "No filters defined for this report!");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(RunProfileSheet(nullptr, false, &profile, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(newName, "Include Filter 2");
  // The deletions reached the file at once, cancelled sheet or not.
  EXPECT_EQ(ReadAll(Data() / (std::string(profile.Name) + ".wlp")).find("[Filter"), std::string::npos);
}

TEST_F(ProfileSheetTest, DatabasePageChecksTheIntervalTheSaveAsNameAndRemoteLogs) {
  struct Case {
    const char* log;
    int unit;
    const char* count;
    const char* saveAs;
    const char* message;
  };
  // A real-time report path longer than the profile holds is refused by name, never cut.
  static const std::string longSaveAs = "/srv/" + std::string(150, 'r') + "/" + std::string(130, 's') + "/rt.htm";
  // The path is 5 + 150 + 1 + 130 + 7 = 293 characters, beyond the 255 allowed. The table below
  // keeps pointers into both strings, so they must outlive it.
  static const std::string longMessage = "The report path is too long (255 at most): " + longSaveAs;
  // The count is checked against the chosen unit: 30 is refused for unit 1, whose range ends at
  // 23, while 7 passes for unit 2. The FTP log is refused here although the title page accepts
  // such a location, because real-time analysis needs a local file.
  const Case cases[] = {
      {"file:///srv/a.log", 0, "10", longSaveAs.c_str(), longMessage.c_str()},
      {"file:///srv/a.log", 1, "30", "./REALTIME.HTM",
       "Invalid report frequency entered.\r\nThe valid range is 1 to 23.\r\nAutomatically resetting to the default value (1)."},
      {"file:///srv/a.log", 0, "10", "./REALTIME.TXT",
       "Please enter a valid 'Save As:' filename.  You must specify the full path to the file, and you must also use a '.HTM' extension."},
      {"ftp://host.test/a.log", 0, "10", "./REALTIME.HTM",
       "Sorry.  The 'real-time' analysis option is only available for 'local' files.\r\nPlease specify a local file, or turn off real-time analysis."},
      {"file:///srv/a.log", 2, "7", "./Realtime.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    boxes_.Clear();
    CorvexEntry profile{};
    ASSERT_EQ(CVX_CreateCorvexEntry(&profile), 0);
    std::snprintf(profile.Description, sizeof profile.Description, "Site");
    std::snprintf(profile.LogFilePath, sizeof profile.LogFilePath, "%s", c.log);
    profile.SpindrelFlag = 1;
    // Both real-time switches are on, so the page has an interval, a report name and a log
    // location to check.
    profile.RealtimeAnalysis = profile.RealtimeReports = 1;
    qvtest::OnDialog(kTitleTemplate, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageDatabase)); });
    qvtest::OnDialog(kDatabaseTemplate, [&](HWND page) {
      // The unit is chosen and the message queue emptied before the count is typed, so a late
      // reaction to the choice cannot arrive after the count.
      EXPECT_TRUE(qvtest::ChooseComboItem(page, kUnit, c.unit));
      qvtest::PumpUntilIdle();
      EXPECT_TRUE(qvtest::SetText(page, kCount, c.count));
      EXPECT_TRUE(qvtest::SetText(page, kSaveAs, c.saveAs));
      EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
      if (*c.message) {
        EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
      }
    });
    const int confirmed = RunProfileSheet(nullptr, false, &profile, 0, nullptr, 0, nullptr);
    EXPECT_EQ(confirmed, *c.message ? 0 : 1);
    if (*c.message) {
      ASSERT_GE(boxes_.count(), 1u);
      // Only the first box is compared and more are allowed; the first one names the reason for
      // the refusal.
      EXPECT_EQ(boxes_.boxes()[0].text, c.message);
    } else {
      EXPECT_EQ(boxes_.count(), 0u);
      // The frequency field stores the position of the chosen unit and the interval field stores
      // the count.
      EXPECT_EQ(profile.RealtimeReportFrequency, 2);
      EXPECT_EQ(profile.RealtimeReportInterval, 7);
      EXPECT_STREQ(profile.ReportSaveToPath, "./Realtime.html");
    }
    if (c.unit == 1) {
      EXPECT_EQ(profile.RealtimeReportInterval, 0);  // refused: nothing stored
    }
    FreeFiltersForProfile(&profile);
  }
}

// With a trend database, each page whose change calls for a fresh database asks until the
// first Yes; turning the database off asks once more, after the sheet closed.
TEST_F(ProfileSheetTest, DatabaseQuestionsStopAtTheFirstYes) {
  // Allocated on the heap, unlike the local records of the tests that call RunProfileSheet
  // directly, because this one goes on the module's profile list.
  auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  std::snprintf(p->Description, sizeof p->Description, "Trend");
  std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "/srv/trend.log");
  // Set before the profile is created, so it already collects into a database when the sheet
  // opens.
  p->SpindrelFlag = 1;
  ASSERT_EQ(CVX_CreateCorvexEntry(p), 0);
  ASSERT_EQ(AddProfileToList(p), 1);
  ProfileSummary summary{};
  FillProfileSummary(p, &summary);
  qvtest::OnDialog(kTitleTemplate, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageDns)); });
  // Changes the look-up setting and moves on to the home page, the first of three changes that
  // call for a fresh database.
  qvtest::OnDialog(kDnsTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kDnsList, "Always"));
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageHome));
  });
  qvtest::OnDialog(kHomeTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kHomeType, "http://"));
    EXPECT_TRUE(qvtest::SetText(page, kHomeFolder, "www.example.com/"));
    EXPECT_TRUE(qvtest::SetText(page, kHomePage, "index.html"));
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters));
  });
  qvtest::OnDialog(kFiltersTemplate, [](HWND page) {
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) { qvtest::PressOk(pick); });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) { qvtest::PressOk(editor); });
    EXPECT_TRUE(qvtest::Click(page, kFilterAdd));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  // Answers are used in the order they are queued: No for the DNS change, then Yes for the home
  // page, after which the new filter raises no question.
  boxes_.Answer(IDNO);
  boxes_.Answer(IDYES);
  ASSERT_EQ(Edit(&summary), PslResult::kDone);
  ASSERT_EQ(boxes_.count(), 2u);  // the filters' question is not asked after the Yes
  EXPECT_NE(boxes_.boxes()[0].text.find("changes to the DNS lookup"), std::string::npos);
  EXPECT_NE(boxes_.boxes()[1].text.find("changes to the home page url"), std::string::npos);
  EXPECT_STREQ(p->HomePageName, "http://www.example.com/index.html");

  boxes_.Clear();
  // The sheet opens again on the Filters page, shown last.
  qvtest::OnDialog(kFiltersTemplate, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageDatabase)); });
  qvtest::OnDialog(kDatabaseTemplate, [](HWND page) {
    EXPECT_TRUE(qvtest::Check(page, kCollect, BST_UNCHECKED));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  ASSERT_EQ(Edit(&summary), PslResult::kDone);
  ASSERT_EQ(boxes_.count(), 1u);
  // This is the later question about the database as a whole, not one of the per-page questions.
  // The flag is 0 afterwards.
  EXPECT_EQ(boxes_.last().caption, "Delete Report Profile Database?");
  EXPECT_EQ(p->SpindrelFlag, 0);
}

TEST(ProfileSheetParts, HomePageSplitsAtItsLastSeparatorAndJoinsWithTheFoldersOwn) {
  struct Case {
    const char* text;
    const char* folder;
    const char* page;
  };
  // The last slash or backslash stays with the folder. Text without a separator is all page, and
  // text that ends in one is all folder with an empty page.
  for (const Case& c : {Case{"www.example.com/docs/index.html", "www.example.com/docs/", "index.html"},
                        Case{"c:\\web\\default.htm", "c:\\web\\", "default.htm"}, Case{"index.html", "", "index.html"},
                        Case{"www.example.com/", "www.example.com/", ""}}) {
    std::string folder, page;
    SplitHomePageText(c.text, &folder, &page);
    EXPECT_EQ(folder, c.folder) << c.text;
    EXPECT_EQ(page, c.page) << c.text;
  }
  // A separator is added only when the folder does not end in one, in the style the folder already
  // uses: a slash for a URL, a backslash for "c:\web".
  EXPECT_EQ(JoinHomePageText("www.example.com", "index.html"), "www.example.com/index.html");
  EXPECT_EQ(JoinHomePageText("c:\\web", "a.htm"), "c:\\web\\a.htm");
  // A slash at the start of the page is kept, so a folder that also ends in one gives a double
  // slash.
  EXPECT_EQ(JoinHomePageText("www.example.com/", "/index.html"), "www.example.com//index.html");
  EXPECT_EQ(JoinHomePageText("", "index.html"), "");  // an empty folder clears the home page
}

TEST(ProfileSheetParts, RemoteOwnerKeepsAnOwnerTheSystemNoLongerLists) {
  // As the list shows them: groups in brackets, users bare. The stored form has a "g" or "u" in
  // front instead, and "Anyone" is stored as empty text.
  std::vector<std::string> entries = {"Anyone", "[staff]", "[web]", "alice"};
  EXPECT_EQ(OwnerSelection(&entries, "gWEB"), 2);  // groups without regard to case
  EXPECT_EQ(OwnerSelection(&entries, "ualice"), 3);
  EXPECT_EQ(OwnerSelection(&entries, ""), 0);
  const size_t before = entries.size();
  // "Alice" is not in the list, so it is appended and its index, 4, returned. The stored owner can
  // then be shown and saved again unchanged, as the round trip below checks.
  const int at = OwnerSelection(&entries, "uAlice");  // users exactly: not "alice"
  ASSERT_EQ(entries.size(), before + 1);
  EXPECT_EQ(entries[static_cast<size_t>(at)], "Alice");
  EXPECT_EQ(OwnerFromEntry(entries[static_cast<size_t>(at)], false), "uAlice");
  EXPECT_EQ(OwnerFromEntry("[web]", false), "gweb");
  // Told by the flag that the entry is the one for anyone, the conversion gives an empty owner
  // instead of a user called "Anyone".
  EXPECT_EQ(OwnerFromEntry("Anyone", true), "");
}

TEST_F(ProfileSheetTest, LoginDialogTakesTheFieldsOnlyOnOk) {
  ServerLoginInfo info{};
  info.kind = kServerHttp;
  std::strcpy(info.user, "old");
  std::strcpy(info.password, "secret");
  // Cancel goes first because both passes share info: it must leave the old values in place, and
  // the OK pass then overwrites them.
  for (bool ok : {false, true}) {
    qvtest::OnDialog(kHttpLoginDialog, [&](HWND dialog) {
      EXPECT_EQ(GetDlgItem(dialog, LoginId::kBrowse), nullptr);  // FTP only
      qvtest::SetText(dialog, LoginId::kUser, "new");
      qvtest::SetText(dialog, LoginId::kPassword, "other");
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);  // swallowed
      EXPECT_TRUE(IsWindow(dialog));
      qvtest::Click(dialog, ok ? LoginId::kOk : LoginId::kCancel);
    });
    EXPECT_EQ(RunServerLogin(nullptr, &info), ok ? IDOK : IDCANCEL);
    EXPECT_STREQ(info.user, ok ? "new" : "old");
    EXPECT_STREQ(info.password, ok ? "other" : "secret");
  }
}

}  // namespace

namespace {

// Every page present (web access on, a file database, look-ups allowed), each shown in turn
// with its fields, and saved as a picture beside the program folder for a look at the layout.
TEST_F(ProfileSheetTest, EveryPageAndDialogShowsItsFields) {
  // Web access has to be on for the Remote Reports page to be part of the sheet.
  ASSERT_TRUE(WriteBaseProfileString("Defaults", "WebEnable", "TRUE"));
  // The note on the database page is drawn by a window of this class, and no such window can be
  // created before the class is registered.
  RegisterCustomTextClass(Module().instance);
  const std::string pictures = std::string(QV_TEST_PROGRAM_DIR) + "/../profile_sheet_";
  // The first pass uses the file database and visits each page; the second uses ODBC and visits
  // only the database page.
  for (int odbc : {0, 1}) {
    ASSERT_TRUE(WriteModuleProfileString("Defaults", "AllowTabulon", "1"));
    ASSERT_TRUE(WriteModuleProfileString("Defaults", "AllowSpindrelODBC", odbc ? "1" : "0"));
    CorvexEntry profile{};
    std::snprintf(profile.Description, sizeof profile.Description, "Pictured");
    std::snprintf(profile.LogFilePath, sizeof profile.LogFilePath, "ftp://ftp.example.com/logs/access.log");
    std::snprintf(profile.HomePageName, sizeof profile.HomePageName, "http://www.example.com/index.html");
    std::snprintf(profile.LogOwner, sizeof profile.LogOwner, "groot");
    profile.SpindrelFlag = 1;
    ASSERT_EQ(CVX_CreateCorvexEntry(&profile), 0);
    // One control for each page, in page order, so that finding fields[i] shows that page i is
    // really the one in front.
    const int fields[kPageCount] = {kFormat, kDnsList, kHomePage, kFilterList, kSaveAs, kOwnerList, kFolder, kConfigureIp};
    std::vector<std::string> shown;
    qvtest::OnDialog(kTitleTemplate, [&](HWND first) {
      for (int i = 0; i < kPageCount; ++i) {
        if (odbc && i != kPageDatabase) continue;
        ASSERT_TRUE(qvtest::ChooseSheetPage(first, i)) << i;
        qvtest::PumpUntilIdle();
        HWND page = qvtest::SheetPage(first);
        EXPECT_NE(GetDlgItem(page, fields[i]), nullptr) << i;
        char caption[200] = "";
        GetWindowTextA(page, caption, sizeof caption);
        // Collected in the order visited and compared afterwards with the expected titles, which
        // fixes both the wording and the order of the pages.
        shown.emplace_back(caption);
        const std::string png = pictures + std::to_string(i) + (odbc ? "_odbc" : "") + ".png";
        EXPECT_TRUE(qvtest::SavePng(qvtest::SheetOf(first), png.c_str()));
      }
      // The note of the file database is drawn by the label window over its hidden placeholder.
      if (!odbc) {
        // Eight tabs do not fit one row: they wrap, each whole inside the strip.
        HWND tab = PropSheet_GetTabControl(qvtest::SheetOf(first));
        RECT strip{};
        GetClientRect(tab, &strip);
        const LRESULT tabs = SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0);
        EXPECT_EQ(tabs, kPageCount);
        for (LRESULT t = 0; t < tabs; ++t) {
          RECT r{};
          SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(t), reinterpret_cast<LPARAM>(&r));
          // A tab whose right edge passes the strip's width would be cut off; with wrapped rows
          // each tab has to end inside it.
          EXPECT_LE(r.right, strip.right) << "tab " << t;
        }
        ASSERT_TRUE(qvtest::ChooseSheetPage(first, kPageDatabase));
        HWND page = qvtest::SheetPage(first);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kNote)));
        EXPECT_NE(FindWindowExA(page, nullptr, "Zovevevuv Custom Text", nullptr), nullptr);
      }
      EXPECT_TRUE(qvtest::PressSheetButton(first, PSBTN_CANCEL));
    });
    EXPECT_EQ(RunProfileSheet(nullptr, false, &profile, 0, nullptr, 0, nullptr), 0);
    if (!odbc) {
      EXPECT_EQ(shown, (std::vector<std::string>{"Title, URL", "DNS Lookup", "Home Page", "Filters", "Database and Real-Time",
                                                 "Remote Reports", "Advanced Spindrel", "Tabulon"}));
    }
    FreeFiltersForProfile(&profile);
  }
  // The dialogs the pages open.
  const int dialogs[] = {kPickFilterDialog, kEditFilterDialog, kFtpLoginDialog, kHttpLoginDialog};
  for (int id : dialogs) {
    // Captured by value: the script runs later, when the dialog opens, and by then the loop's id
    // no longer exists.
    qvtest::OnDialog(id, [pictures, id](HWND dialog) {
      const std::string png = pictures + "dialog_" + std::to_string(id) + ".png";
      EXPECT_TRUE(qvtest::SavePng(dialog, png.c_str()));
      qvtest::PressCancel(dialog);
    });
  }
  EXPECT_EQ(RunPickFilter(nullptr), IDCANCEL);
  CorvexEntry profile{};
  FilterStruct* filter = CreateNewIncludeFilter();
  std::snprintf(filter->Name, sizeof filter->Name, "Include Filter 1");
  profile.Filters = filter;
  // Cancelling the editor gives 0, where the pick and login dialogs give IDCANCEL.
  EXPECT_EQ(EditProfileFilter(nullptr, &profile, filter), 0);
  // The kind decides which of the two login templates opens, so both scripts set above are used.
  for (int16_t kind : {int16_t(kServerFtp), int16_t(kServerHttp)}) {
    ServerLoginInfo info{};
    info.kind = kind;
    EXPECT_EQ(RunServerLogin(nullptr, &info), IDCANCEL);
  }
  FreeFiltersForProfile(&profile);
}

}  // namespace

#include "module_host.h"
#include "settings.h"

namespace {

// The real plug-in loaded by the host: the panel's New command reaches the wizard, and the
// detection command the Apache and nginx detectors.
TEST(LoadedModuleSheet, NewOpensTheWizardAndDetectionIsOffered) {
  sitetest::ProgramFolder folder;
  folder.Copy("qvm_site.so");
  // Makes the host work out its settings paths afresh for this folder. The same call at the end
  // keeps later tests from using paths into a folder that is gone.
  host::ResetSettingsPaths();
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  qvp::MessageBoxRecorder boxes;
  std::string caption;
  // The plug-in is loaded into this process, so a script set here also reaches the dialogs it
  // opens.
  qvtest::OnDialog(kTitleTemplate, [&](HWND page) {
    char text[200] = "";
    GetWindowTextA(qvtest::SheetOf(page), text, sizeof text);
    caption = text;
    qvtest::PressSheetButton(page, PSBTN_CANCEL);
  });
  // Fetched from the loaded library by module number and function id, the way the host reaches a
  // plug-in, and not linked in as in the other tests.
  auto edit = reinterpret_cast<PSL_EditProfileProc>(host::GetModuleFunction(1, PSL_ID_EditProfile));
  ASSERT_NE(edit, nullptr);
  ProfileSummary* out = nullptr;
  EXPECT_EQ(edit(nullptr, nullptr, &out), PslResult::kCancelled);
  EXPECT_EQ(caption, "Add Web Log Profile -- Title, URL");
  EXPECT_TRUE(fs::is_empty(folder.Path("qvm_site/datfiles")));  // the cancelled profile's file is gone

  auto detect = reinterpret_cast<PSL_WindowProc>(host::GetModuleFunction(1, PSL_ID_AutoDetectLogFiles));
  ASSERT_NE(detect, nullptr);
  qvtest::TempDir root;  // no server configured there
  // Points detection at an empty folder, so a web server installed on the test machine cannot
  // change the outcome.
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "DetectRoot", root.path().c_str(),
                                         folder.Path("qvm_site/qvm_site.ini").c_str()));
  EXPECT_EQ(detect(nullptr), 2);
  EXPECT_EQ(boxes.last().caption, "No Log Files Detected");
  // Profiles are freed while the plug-in is still loaded, and the libraries are shut down after
  // that. From then on edit and detect must not be called, since they point into the plug-in.
  host::FreeProfileArray(nullptr);
  host::ShutdownSupportLibraries();
  host::ResetSettingsPaths();
}

}  // namespace
