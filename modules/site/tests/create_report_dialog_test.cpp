// The Create Report dialog driven as a user drives it: its defaults, memorizing and deleting
// settings, the format's effect on the file name, Start running the report once, the hidden
// drive of scheduled runs, and the memorize-only form of the event dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "content_sections.h"
#include "create_report_dialog.h"
#include "login_dialog.h"
#include "create_report_pages.h"
#include "hitcore/settings.h"
#include "memorized.h"
#include "profile_ops.h"
#include "progress_window.h"
#include "hitcore/templates.h"
#include "qvshell/dialog_ui.h"
#include "qvwin/commctrl.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "qvwin/testapi.h"
#include "report_error.h"
#include "report_delivery.h"
#include "report_file_dialogs.h"
#include "module_resource_ids.h"
#include "site_test_support.h"

namespace create_report_dialog_test {
namespace {

using namespace site;
namespace fs = std::filesystem;

constexpr int kMainDialog = kCreateReportDialog, kRangePage = kRangePageTemplate, kFormatPage = kFormatPageTemplate,
              kSaveAsPage = kSaveAsPageTemplate, kStylePage = kStylePageTemplate;

std::string ComboSelection(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return "<none>";
  char text[300] = "";
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Title(HWND dialog) {
  char text[300] = "";
  GetWindowTextA(dialog, text, sizeof text);
  return text;
}

std::vector<std::string> shown_;  // documents the runs opened
BOOL RecordShown(HWND, LPCSTR address) {
  shown_.emplace_back(address);
  return TRUE;
}
BOOL NoStart(LPCSTR, LPCSTR) { return FALSE; }

// The Create Report dialog and its pages that exist now, by template.
std::vector<int> ReportDialogsNow() {
  std::vector<int> found;
  for (int id : {kMainDialog, kRangePage, kFormatPage, kSaveAsPage, kStylePage, kContentPageTemplate})
    if (qvtest::FindDialog(id)) found.push_back(id);
  return found;
}

std::set<HWND> TopWindows() {
  std::set<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM into) {
        reinterpret_cast<std::set<HWND>*>(into)->insert(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

int ComboCount(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0)); }

class CreateReportDialogTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    folder_.CopyReportFiles();
    Module().slot = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr,
                                 &DisplayReportError);
    ASSERT_NE(Module().slot, kNoSlot);
    std::string log;
    for (int i = 0; i < 20; ++i) log += sitetest::AccessLine(i % 5, 1 + i % 3, i, i % 4, 100 + i);
    profile_ = sitetest::NewSiteProfile(folder_, log);
    ASSERT_NE(profile_, nullptr);
    job_ = ReportJob{nullptr, profile_, nullptr, nullptr, JobMode::kGenerate};
    // Reports are opened into a list, not a browser.
    shown_.clear();
    transport_ = LoadedTransport();
    transport_.showDocument = &RecordShown;
    transport_.startProgram = &NoStart;
    SetTransport(&transport_);
  }
  void TearDown() override {
    SetTransport(nullptr);
    qvtest::ClearDialogScripts();
    CVX_DeleteSet(profile_, (std::string(profile_->Name) + ".wlp").c_str(), 1, 0);
    FreeProfileRecord(profile_);
    CVX_DeRegister(Module().slot);
    Module().slot = kNoSlot;
  }

  // Writes a memorized report; returns its path.
  std::string Memorized(const char* description, const char* target) {
    auto record = std::make_unique<MemorizedReport>();
    std::memset(record.get(), 0, sizeof *record);
    std::snprintf(record->Description, sizeof record->Description, "%s", description);
    std::snprintf(record->SaveReportAs, sizeof record->SaveReportAs, "%s", target);
    std::string path = NewMemorizedReportFileName(kMemorizedSummary);
    EXPECT_EQ(WriteMemorizedReport(path.c_str(), record.get()), 1);
    return path;
  }
  // Adds the template's sections the user may choose (every second one when `everySecond`),
  // each with settings of its own; a title is stored only with sections.
  void AddTemplateSections(MemorizedReport* record, bool everySecond) {
    const std::vector<TemplateSectionInfo> sections = sitetest::ChoosableSections(folder_);
    ASSERT_FALSE(sections.empty());
    for (size_t i = 0; i < sections.size() && record->ContentCount < 99; i += everySecond ? 2 : 1) {
      TemplateSectionInfo section = sections[i];
      section.Selected = 1;
      section.ThreeD = 1;
      section.Count = 7;
      record->Sections[record->ContentCount++] = section;
    }
  }
  std::vector<std::string> MemorizedFiles() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder_.Path("qvm_site/datfiles")))
      if (e.path().extension() == ".MSS") files.push_back(e.path().string());
    return files;
  }
  // Opens the dialog interactively; `script` runs on it once it waits for the user.
  INT_PTR Open(qvtest::DialogScript script, uint16_t flags = 0) {
    request_ = CreateReportRequest{&job_, flags, {}};
    qvtest::OnDialog(kMainDialog, std::move(script));
    return OpenCreateReportDialog(nullptr, &request_);
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  qvp::MessageBoxRecorder boxes_;
  CorvexEntry* profile_ = nullptr;
  ReportJob job_{};
  CreateReportRequest request_{};
  DeliveryTransport transport_{};
};

TEST_F(CreateReportDialogTest, OpensWithItsDefaultsWithoutMemorizedReports) {
  bool ran = false;
  INT_PTR result = Open([&](HWND dlg) {
    ran = true;
    EXPECT_EQ(Title(dlg), "Create Report (Site)");
    EXPECT_EQ(ComboCount(dlg, CrId::kMemorizedList), 1);
    EXPECT_EQ(ComboSelection(dlg, CrId::kMemorizedList), "<< None Selected >>");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, CrId::kName)));
    EXPECT_EQ(SendDlgItemMessageA(dlg, CrId::kTab, TCM_GETITEMCOUNT, 0, 0), 5);
    HWND range = qvtest::FindDialog(kRangePage), format = qvtest::FindDialog(kFormatPage);
    HWND saveAs = qvtest::FindDialog(kSaveAsPage), style = qvtest::FindDialog(kStylePage);
    ASSERT_TRUE(range && format && saveAs && style);
    EXPECT_TRUE(IsWindowVisible(range));
    EXPECT_FALSE(IsWindowVisible(saveAs));
    EXPECT_EQ(ComboSelection(range, RangeId::kList), "All of Log");
    EXPECT_EQ(ComboCount(range, RangeId::kList), 49);
    EXPECT_EQ(ComboSelection(format, CrId::kFormatList), "HTML Document");
    EXPECT_EQ(ComboSelection(saveAs, CrId::kDestination), "file:///");
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), ".\\REPORT.HTM");
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kBrowse), "Browse");
    EXPECT_EQ(ReportDialog().settings.style, "(Default)");
    EXPECT_EQ(ComboSelection(style, CrId::kLanguage), "(Default)") << "ENGLISH names no listed language exactly";
    EXPECT_EQ(ComboCount(style, CrId::kLanguage), 2) << "(Default) and English.rpl";

    // Page switching shows one page at a time.
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 2));
    EXPECT_TRUE(IsWindowVisible(saveAs));
    EXPECT_FALSE(IsWindowVisible(range));
    ASSERT_TRUE(qvtest::ChooseComboItem(saveAs, CrId::kDestination, "mailto:"));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(saveAs, CrId::kAddress)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(saveAs, CrId::kBrowse)));
    ASSERT_TRUE(qvtest::ChooseComboItem(saveAs, CrId::kDestination, "ftp://"));
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kBrowse), "Login...");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(saveAs, CrId::kAddress)));
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 0));

    std::string png = std::string(std::getenv("QV_PROGRAM_DIR")) + "/../create_report_dialog.png";
    EXPECT_TRUE(qvtest::SavePng(dlg, png.c_str()));
    EXPECT_TRUE(qvtest::PressCancel(dlg));
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Content().block, nullptr) << "the section list lives for one opening";
}

// The Tab key walks the tab control, the shown page's fields, then Memorize and Delete.
TEST_F(CreateReportDialogTest, TabKeyFollowsTheShownPage) {
  Open([&](HWND dlg) {
    auto tab = [](bool shift = false) {
      qvtest::PressKey(VK_TAB, shift);
      qvtest::PumpUntilIdle();
      return GetDlgCtrlID(GetFocus());
    };
    ASSERT_TRUE(qvtest::Focus(dlg, CrId::kTab));
    EXPECT_EQ(tab(), RangeId::kList) << "into the range page";
    EXPECT_EQ(tab(true), CrId::kTab);
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 3));
    ASSERT_TRUE(qvtest::Focus(dlg, CrId::kTab));
    EXPECT_EQ(tab(), CrId::kLanguage);
    EXPECT_EQ(tab(), CrId::kStyle);
    EXPECT_EQ(tab(), CrId::kMemorize) << "out of the page to Memorize";
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 4));
    ASSERT_TRUE(qvtest::Focus(dlg, CrId::kTab));
    EXPECT_EQ(tab(), CrId::kMemorize) << "the content page keeps the style page's order, whose fields are hidden now";
    qvtest::PressCancel(dlg);
  });
}

// A real-time report runs hidden from the real-time settings: their memorized report and
// range, and the profile's own target.
TEST_F(CreateReportDialogTest, RealtimeReportUsesTheRealtimeSettings) {
  std::string path = Memorized("Realtime", "ignored.htm");
  fs::rename(path, folder_.Path("qvm_site/datfiles/REAL_HTM.MSS"));
  ASSERT_TRUE(WriteModuleProfileString("Defaults", "RTRange", "25"));
  std::snprintf(profile_->ReportSaveToPath, sizeof profile_->ReportSaveToPath, "%s", folder_.Path("out/rt.htm").c_str());
  ReportJob job{nullptr, profile_, nullptr, nullptr, JobMode::kRealtime};
  SetCurrentJob(&job);
  EXPECT_EQ(RunUnattendedReport(nullptr, &job), 1) << LastErrorText();
  SetCurrentJob(nullptr);
  EXPECT_TRUE(fs::exists(folder_.Path("out/rt.htm")));
  EXPECT_FALSE(fs::exists(folder_.Path("Reports/Web Analysis/ignored.htm")));

  // A page that cannot be written fails the run with the file and the reason; the report stays.
  const std::string before = folder_.Read("out/rt.htm");
  const std::string page = folder_.Path("out/rt.htm");
  std::snprintf(profile_->ReportSaveToPath, sizeof profile_->ReportSaveToPath, "%s", page.c_str());
  env_.SetFaultHook([page](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path == page ? ENOSPC : 0;
  });
  SetCurrentJob(&job);
  EXPECT_EQ(RunUnattendedReport(nullptr, &job), 0);
  SetCurrentJob(nullptr);
  env_.SetFaultHook(nullptr);
  EXPECT_EQ(LastErrorText(), "Failed to create " + page + ": There is not enough space on the disk.");
  EXPECT_EQ(folder_.Read("out/rt.htm"), before);
}

// The format rewrites the file name's extension; HTML leaves a document type alone.
TEST_F(CreateReportDialogTest, FormatRewritesTheExtension) {
  struct Case {
    const char* path;
    int format;
    const char* documentTypes;
    const char* expected;
  } cases[] = {
      {"report.htm", 1, "", "report.DOC"},
      {"report.DOC", 0, "", "report.HTM"},
      {"report.DOC", 0, "rtf doc", "report.DOC"},
      {"report.html", 0, "", "report.html"},  // an empty list is the engine's page types
      {"c:\\a.b\\report", 0, "", "c:\\a.b\\report.HTM"},
      {"/out.d/report", 4, "", "/out.d/report.TXT"},
      {"report.html", 3, "", "report.CMA"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteModuleProfileString("Defaults", "DocumentTypes", c.documentTypes));
    EXPECT_EQ(ApplyFormatExtension(c.path, c.format), c.expected) << c.path << " " << c.format;
  }
  ASSERT_TRUE(WriteModuleProfileString("Defaults", "DocumentTypes", "rtf  doc"));
  EXPECT_EQ(IsDocumentTypeExtension(".RTF"), 1);
  EXPECT_EQ(IsDocumentTypeExtension(".DOC"), 1);
  EXPECT_EQ(IsDocumentTypeExtension(".rt"), 0);
  EXPECT_EQ(IsDocumentTypeExtension("."), 0);

  ASSERT_TRUE(WriteModuleProfileString("Defaults", "DocumentTypes", ""));
  Open([&](HWND dlg) {
    HWND format = qvtest::FindDialog(kFormatPage), saveAs = qvtest::FindDialog(kSaveAsPage);
    qvtest::SetText(saveAs, CrId::kPath, "report.htm");
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 1));
    ASSERT_TRUE(qvtest::ChooseComboItem(format, CrId::kFormatList, "Microsoft Word Document"));
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), "report.DOC");
    ASSERT_TRUE(qvtest::ChooseComboItem(format, CrId::kFormatList, "HTML Document"));
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), "report.HTM");
    // The format list's icon of an entry is its position.
    int icon = -1;
    ComboIconQuery query{3, &icon};
    SendMessageA(format, QVUI_COMBO_ICON_QUERY, 0, reinterpret_cast<LPARAM>(&query));
    EXPECT_EQ(icon, 3);
    qvtest::PressCancel(dlg);
  });
}

// Browse opens the Save As dialog in the default report folder and keeps a choice inside it
// relative; a name with date macros proposes only its file name.
TEST_F(CreateReportDialogTest, BrowsePicksTheReportFile) {
  std::string reports = folder_.Path("Reports/Web Analysis");
  std::vector<qvtest::FileDialogRequest> seen;
  qvtest::OnFileDialog(
      [&](const qvtest::FileDialogRequest& r) -> std::optional<std::string> {
        seen.push_back(r);
        return seen.size() == 1 ? reports + "/x.htm" : folder_.Path("elsewhere.htm");
      },
      2);
  Open([&](HWND dlg) {
    HWND saveAs = qvtest::FindDialog(kSaveAsPage);
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 2));
    ASSERT_TRUE(qvtest::Click(saveAs, CrId::kBrowse));
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), "./x.htm");
    EXPECT_EQ(ReportDialog().settings.target, "./x.htm");
    qvtest::SetText(saveAs, CrId::kPath, "rep_%YMONTH%.htm");
    ASSERT_TRUE(qvtest::Click(saveAs, CrId::kBrowse));
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), folder_.Path("elsewhere.htm"));
    qvtest::PressCancel(dlg);
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].save);
  EXPECT_EQ(seen[0].title, "Summarize To...");
  EXPECT_EQ(seen[0].filters.size(), 5u);
  EXPECT_EQ(seen[0].initialFile, reports + "/REPORT.HTM");
  EXPECT_EQ(seen[1].initialFile, reports + "/rep_%YMONTH%.htm") << "the macro path is not opened, its name is offered";
}

// Choosing a memorized report fills every page from it; the list's icons follow the targets.
TEST_F(CreateReportDialogTest, ChoosingAMemorizedReportAppliesIt) {
  Memorized("Uploaded", "ftp://host.example/dir/r.DOC");
  Memorized("Mailed", "mailto:me@example.com/r.htm");
  Open([&](HWND dlg) {
    HWND saveAs = qvtest::FindDialog(kSaveAsPage), format = qvtest::FindDialog(kFormatPage);
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Uploaded"));
    EXPECT_EQ(ComboSelection(saveAs, CrId::kDestination), "ftp://");
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), "host.example/dir/r.DOC");
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kBrowse), "Login...");
    EXPECT_EQ(ComboSelection(format, CrId::kFormatList), "Microsoft Word Document");
    int icon = -1;
    ComboIconQuery query{static_cast<int>(SendDlgItemMessageA(dlg, CrId::kMemorizedList, CB_GETCURSEL, 0, 0)), &icon};
    SendMessageA(dlg, QVUI_COMBO_ICON_QUERY, 0, reinterpret_cast<LPARAM>(&query));
    EXPECT_EQ(icon, 1) << "word-processor output";

    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Mailed"));
    EXPECT_EQ(ComboSelection(saveAs, CrId::kDestination), "mailto:");
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kAddress), "me@example.com");
    EXPECT_EQ(qvtest::GetText(saveAs, CrId::kPath), "r.htm");
    qvtest::PressCancel(dlg);
  });
  EXPECT_STREQ(request_.Name, "Mailed");
}

// Memorize asks for a name: an existing description is overwritten, another entry's name is
// refused, and Delete removes the chosen report after asking.
TEST_F(CreateReportDialogTest, MemorizeOverwritesAndDeleteRemoves) {
  std::string daily = Memorized("Daily", ".\\daily.htm");
  Memorized("Weekly", ".\\weekly.htm");
  int nameDialogs = 0;
  qvtest::OnDialog(
      kMemorizeNameDialog,
      [&](HWND name) {
        if (++nameDialogs == 2) {
          EXPECT_EQ(qvtest::GetText(name, MemorizeId::kField), "") << "the none entry proposes no name";
          qvtest::PressCancel(name);
          return;
        }
        EXPECT_EQ(qvtest::GetText(name, MemorizeId::kField), "Daily") << "the chosen entry is proposed";
        qvtest::SetText(name, MemorizeId::kField, "weekly");
        qvtest::Click(name, MemorizeId::kSave);
        EXPECT_EQ(boxes_.last().text, "Sorry.  That memorized report name is already in use.  Please create a unique name.");
        EXPECT_TRUE(IsWindow(name)) << "the name dialog stays open";
        qvtest::SetText(name, MemorizeId::kField, "");
        qvtest::Click(name, MemorizeId::kSave);
        EXPECT_EQ(boxes_.last().caption, "Invalid Memorize Name...");
        qvtest::SetText(name, MemorizeId::kField, "DAILY");
        qvtest::Click(name, MemorizeId::kSave);
      },
      2);
  Open([&](HWND dlg) {
    HWND style = qvtest::FindDialog(kStylePage);
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Daily"));
    qvtest::SetText(style, CrId::kTitle, "New title");
    ASSERT_TRUE(qvtest::Click(dlg, CrId::kMemorize));
    EXPECT_EQ(nameDialogs, 1);
    EXPECT_EQ(ComboSelection(dlg, CrId::kMemorizedList), "DAILY");

    boxes_.Answer(IDYES);
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Weekly"));
    ASSERT_TRUE(qvtest::Click(dlg, CrId::kDelete));
    EXPECT_EQ(boxes_.last().caption, "Delete Memorized Report...");
    EXPECT_EQ(ComboSelection(dlg, CrId::kMemorizedList), "<< None Selected >>");
    EXPECT_EQ(ComboCount(dlg, CrId::kMemorizedList), 2);
    ASSERT_TRUE(qvtest::Click(dlg, CrId::kDelete));
    EXPECT_EQ(boxes_.last().text, "No memorized report exists with this description.");
    ASSERT_TRUE(qvtest::Click(dlg, CrId::kMemorize));
    EXPECT_EQ(nameDialogs, 2);
    qvtest::PressCancel(dlg);
  });
  ASSERT_EQ(MemorizedFiles().size(), 1u) << "overwritten in place, the other deleted";
  auto record = std::make_unique<MemorizedReport>();
  ReadMemorizedReport(daily.c_str(), record.get());
  EXPECT_STREQ(record->Description, "DAILY");
  EXPECT_STREQ(record->ReportTitle, "New title");
  EXPECT_STREQ(record->SaveReportAs, ".\\daily.htm") << "the HTML format keeps a page-type extension";
}

// The run's output path: a bare or relative file name goes into the Web Analysis report
// folder with the format's extension; other targets lose only their prefix.
TEST_F(CreateReportDialogTest, OutputPathOfTheTarget) {
  std::string reports = folder_.Path("Reports/Web Analysis");
  struct Case {
    const char* target;
    int format;
    int kind;
    std::string expected;
  } cases[] = {
      {"REPORT", 4, 0, reports + "/REPORT.TXT"},
      {".\\sub\\r", 0, 0, reports + "/sub/r.HTM"},
      {"./r.doc", 4, 0, reports + "/r.doc"},
      {"file:///abs/x", 1, 0, "/abs/x.DOC"},
      {"ftp://host/dir/r.htm", 0, 1, "host/dir/r.htm"},
      {"mailto:me@example.com/r.htm", 0, 3, "me@example.com/r.htm"},
  };
  for (const Case& c : cases) {
    int kind = -1;
    EXPECT_EQ(ReportOutputPath(c.target, c.format, &kind), c.expected) << c.target;
    EXPECT_EQ(kind, c.kind) << c.target;
  }
}

// Start with the bare name REPORT runs into the default report folder; the choice is
// remembered as the last summary.
TEST_F(CreateReportDialogTest, StartRunsIntoTheReportFolder) {
  Memorized("Plain", "REPORT");
  INT_PTR result = Open([&](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Plain"));
    qvtest::Click(dlg, CrId::kStart);
  });
  EXPECT_EQ(result, 1) << LastErrorText();
  EXPECT_TRUE(fs::exists(folder_.Path("Reports/Web Analysis/REPORT.HTM")));
  ASSERT_EQ(shown_.size(), 1u) << "the interactive run opens its report";
  char last[40] = "";
  GetModuleProfileString("Report", "Last Summary", "", last, sizeof last);
  EXPECT_STREQ(last, "Plain");

  // The next opening starts from the remembered report.
  Open([&](HWND dlg) {
    EXPECT_EQ(ComboSelection(dlg, CrId::kMemorizedList), "Plain");
    EXPECT_EQ(qvtest::GetText(qvtest::FindDialog(kSaveAsPage), CrId::kPath), "REPORT");
    qvtest::PressCancel(dlg);
  });
}

// A report path past the old 260-character limit is written whole, extension included; one
// longer than any path Linux takes is refused by name, and nothing is written.
TEST_F(CreateReportDialogTest, LongReportPathsAreWrittenWholeOrRefused) {
  Memorized("Plain", "REPORT");
  std::string deep = folder_.Path("deep");
  for (int i = 0; i < 4; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
  const std::string longPath = deep + "/site.report.htm";
  ASSERT_GT(longPath.size(), 400u);
  auto start = [&](const std::string& target) {
    return Open([&](HWND dlg) {
      ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Plain"));
      qvtest::SetText(qvtest::FindDialog(kSaveAsPage), CrId::kPath, target.c_str());
      qvtest::Click(dlg, CrId::kStart);
      // A refused target keeps the dialog open for a correction.
      if (qvtest::FindDialog(kMainDialog)) qvtest::PressCancel(dlg);
    });
  };
  EXPECT_EQ(start(longPath), 1) << LastErrorText();
  EXPECT_NE(qvtest::ReadAll(longPath).find("<HTML>"), std::string::npos);
  const auto written = std::distance(fs::directory_iterator(deep), fs::directory_iterator{});

  const std::string tooLong = deep + "/" + std::string(PATH_MAX, 'x') + ".htm";
  EXPECT_NE(start(tooLong), 1);
  EXPECT_NE(LastErrorText().find("The report path is too long"), std::string::npos) << LastErrorText();
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator{}), written) << "nothing more written";
}

// A report path longer than a memorized report holds (346 characters) is never cut: stored in
// the file it is refused by a box naming it when the report is chosen, and Start then writes
// nothing; typed in the dialog, memorizing it is refused by name and no file is written.
TEST_F(CreateReportDialogTest, ReportPathLongerThanTheMemorizedFieldIsRefusedByName) {
  const std::string out = folder_.Path("out");
  std::string longPath = out;
  while (longPath.size() + 9 < 346) longPath += "/" + std::string(std::min<size_t>(100, 346 - 9 - longPath.size() - 1), 'd');
  longPath += "/site.htm";
  ASSERT_EQ(longPath.size(), 346u);
  folder_.Write("qvm_site/datfiles/0000000A.MSS",
                "[General]\r\nDescription=Long\r\n\r\n[SaveAs]\r\nSaveReportAs=" + longPath + "\r\n\r\n[Content]\r\n");
  Open([&](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Long"));
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_NE(boxes_.last().text.find(longPath), std::string::npos) << boxes_.last().text;
    EXPECT_EQ(qvtest::GetText(qvtest::FindDialog(kSaveAsPage), CrId::kPath), "");
    qvtest::Click(dlg, CrId::kStart);
    if (qvtest::FindDialog(kMainDialog)) qvtest::PressCancel(dlg);
  });
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(folder_.Path("Reports/Web Analysis/REPORT.HTM")));

  const auto files = MemorizedFiles();
  qvtest::OnDialog(kMemorizeNameDialog, [](HWND name) {
    qvtest::SetText(name, MemorizeId::kField, "Typed");
    qvtest::Click(name, MemorizeId::kSave);
  });
  Open([&](HWND dlg) {
    qvtest::SetText(qvtest::FindDialog(kSaveAsPage), CrId::kPath, longPath.c_str());
    qvtest::Click(dlg, CrId::kMemorize);
    qvtest::PressCancel(dlg);
  });
  EXPECT_NE(boxes_.last().text.find(longPath), std::string::npos) << boxes_.last().text;
  EXPECT_EQ(MemorizedFiles(), files);
}

// A second Start while the first run pumps messages finds the run begun: one run, so one
// report of the missing log.
TEST_F(CreateReportDialogTest, StartActsOnce) {
  std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", folder_.Path("logs/gone.log").c_str());
  INT_PTR result = Open([&](HWND dlg) {
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(CrId::kStart, BN_CLICKED), 0);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(CrId::kStart, BN_CLICKED), 0);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.last().caption, "Could Not Open Log");
}

// A scheduled event whose memorized report is gone still runs, hidden, to its own target.
TEST_F(CreateReportDialogTest, ScheduledEventWithoutItsMemorizedReportUsesItsTarget) {
  auto event = std::make_unique<EventFileRecord>();
  std::memset(event.get(), 0, sizeof *event);
  std::strcpy(event->Memorized, "Gone");
  event->ActivityType = 3;
  std::snprintf(event->SaveAsFilename, sizeof event->SaveAsFilename, "%s", folder_.Path("out/event").c_str());
  ReportJob job{event.get(), profile_, nullptr, nullptr, JobMode::kScheduled};
  bool shown = false;
  qvtest::OnDialog(kMainDialog, [&](HWND) { shown = true; });
  SetCurrentJob(&job);
  EXPECT_EQ(RunUnattendedReport(nullptr, &job), 1) << LastErrorText();
  SetCurrentJob(nullptr);
  EXPECT_FALSE(shown) << "the dialog is never shown";
  EXPECT_TRUE(fs::exists(folder_.Path("out/event.HTM")));
  EXPECT_EQ(boxes_.count(), 0u);
}

// An FTP destination's Login button opens the server login; memorized settings keep the login.
TEST_F(CreateReportDialogTest, FtpDestinationLoginIsMemorized) {
  Open([&](HWND dlg) {
    ASSERT_TRUE(qvtest::SelectTab(dlg, CrId::kTab, 2));
    HWND saveAs = qvtest::FindDialog(kSaveAsPage);
    ASSERT_TRUE(qvtest::ChooseComboItem(saveAs, CrId::kDestination, "ftp://"));
    qvtest::SetText(saveAs, CrId::kPath, "ftp.example.com/up/r.htm");
    qvtest::OnDialog(kFtpLoginDialog, [](HWND login) {
      qvtest::SetText(login, LoginId::kUser, "uploader");
      qvtest::SetText(login, LoginId::kPassword, "Up-load-1");
      qvtest::Click(login, LoginId::kOk);
    });
    EXPECT_TRUE(qvtest::Click(saveAs, CrId::kBrowse));
    qvtest::OnDialog(kMemorizeNameDialog, [](HWND name) {
      qvtest::SetText(name, MemorizeId::kField, "Uploaded");
      qvtest::Click(name, MemorizeId::kSave);
    });
    EXPECT_TRUE(qvtest::Click(dlg, CrId::kMemorize));
    qvtest::PressCancel(dlg);
  });
  ASSERT_EQ(MemorizedFiles().size(), 1u);
  std::string text = folder_.Read("qvm_site/datfiles/" + fs::path(MemorizedFiles()[0]).filename().string());
  EXPECT_NE(text.find("SaveReportAs=ftp://ftp.example.com/up/r.htm\r\nSaveToUserName=uploader\r\n"), std::string::npos)
      << text;
}

// The event dialog's form: no Save As page, a name field, and a file without a target.
TEST_F(CreateReportDialogTest, MemorizeOnlyWritesNoTarget) {
  INT_PTR result = Open(
      [&](HWND dlg) {
        EXPECT_EQ(Title(dlg), "Create Memorized Report (Site)");
        EXPECT_EQ(qvtest::GetText(dlg, CrId::kStart), "&Memorize");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, CrId::kMemorizedList)));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, CrId::kName)));
        EXPECT_EQ(SendDlgItemMessageA(dlg, CrId::kTab, TCM_GETITEMCOUNT, 0, 0), 4);
        EXPECT_EQ(qvtest::FindDialog(kSaveAsPage), nullptr);
        ASSERT_TRUE(qvtest::Click(dlg, CrId::kStart));
        EXPECT_EQ(boxes_.last().text, "Please enter a memorized report name.");
        EXPECT_TRUE(IsWindow(dlg));
        qvtest::SetText(dlg, CrId::kName, "Nightly");
        qvtest::Click(dlg, CrId::kStart);
      },
      kCreateReportMemorizeOnly);
  EXPECT_EQ(result, IDOK);
  EXPECT_STREQ(request_.Name, "Nightly");
  ASSERT_EQ(MemorizedFiles().size(), 1u);
  std::string text = folder_.Read("qvm_site/datfiles/" + fs::path(MemorizedFiles()[0]).filename().string());
  EXPECT_NE(text.find("[SaveAs]\r\nSaveReportAs=\r\nSaveToUserName=\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Description=Nightly\r\n"), std::string::npos);
}

// Scheduled, command-line, remote and real-time runs get their settings without a window: while
// the report is written neither the dialog nor any of its pages exists, hidden or not, and the
// only new window is the run's hidden progress window.
TEST_F(CreateReportDialogTest, UnattendedRunsOpenNoWindow) {
  Memorized("Weekly", folder_.Path("out/weekly.htm").c_str());
  fs::rename(Memorized("Realtime", "ignored.htm"), folder_.Path("qvm_site/datfiles/REAL_HTM.MSS"));
  auto event = std::make_unique<EventFileRecord>();
  std::memset(event.get(), 0, sizeof *event);
  std::strcpy(event->Memorized, "Weekly");
  event->ActivityType = 3;
  struct Case {
    const char* name;
    EventFileRecord* event;
    uint16_t mode;
    const char* output;
  } cases[] = {
      {"scheduled", event.get(), JobMode::kScheduled, "out/weekly.htm"},
      {"real-time", nullptr, JobMode::kRealtime, "out/rt.htm"},
  };
  for (const Case& c : cases) {
    const std::string output = folder_.Path(c.output);
    // A real-time report goes to the profile's own target.
    std::snprintf(profile_->ReportSaveToPath, sizeof profile_->ReportSaveToPath, "%s", output.c_str());
    const std::set<HWND> before = TopWindows();
    bool seen = false;
    std::vector<int> dialogs;
    std::set<HWND> during;
    HWND progress = nullptr;
    // The run's progress window is scripted while the run pumps its messages.
    int token = qvtest::OnDialog(kProgressDialog, [&](HWND window) {
      seen = true;
      dialogs = ReportDialogsNow();
      during = TopWindows();
      progress = window;
    });
    // Through the dialog's own entry, as the module's operations reach it.
    ReportJob job{c.event, profile_, nullptr, nullptr, c.mode};
    CreateReportRequest request{&job, 0, {}};
    SetCurrentJob(&job);
    EXPECT_EQ(OpenCreateReportDialog(nullptr, &request), 1) << c.name << ": " << LastErrorText();
    SetCurrentJob(nullptr);
    qvtest::RemoveDialogScript(token);
    EXPECT_TRUE(fs::exists(output)) << c.name;
    ASSERT_TRUE(seen) << c.name;
    EXPECT_TRUE(dialogs.empty()) << c.name;
    for (HWND window : during) {
      if (!before.count(window)) {
        EXPECT_EQ(window, progress) << c.name << ": a window besides the progress window";
      }
    }
    EXPECT_EQ(TopWindows(), before) << c.name;
  }
}

// A scheduled run that fires while the dialog is open (its modal loop runs the scheduler) runs
// its own settings; the open dialog keeps its own and runs them after.
TEST_F(CreateReportDialogTest, UnattendedRunAndOpenDialogKeepTheirOwnSettings) {
  auto write = [&](const char* description, const std::string& target, const char* title) {
    auto record = std::make_unique<MemorizedReport>();
    std::memset(record.get(), 0, sizeof *record);
    std::snprintf(record->Description, sizeof record->Description, "%s", description);
    std::snprintf(record->SaveReportAs, sizeof record->SaveReportAs, "%s", target.c_str());
    std::snprintf(record->ReportTitle, sizeof record->ReportTitle, "%s", title);
    AddTemplateSections(record.get(), false);
    ASSERT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(kMemorizedSummary).c_str(), record.get()), 1);
  };
  write("Weekly", folder_.Path("out/weekly.htm"), "Weekly title");
  write("Mine", folder_.Path("out/mine.htm"), "My title");
  auto event = std::make_unique<EventFileRecord>();
  std::memset(event.get(), 0, sizeof *event);
  std::strcpy(event->Memorized, "Weekly");
  event->ActivityType = 3;
  INT_PTR result = Open([&](HWND dlg) {
    HWND style = qvtest::FindDialog(kStylePage);
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Mine"));
    ReportJob job{event.get(), profile_, nullptr, nullptr, JobMode::kScheduled};
    SetCurrentJob(&job);
    EXPECT_EQ(RunUnattendedReport(nullptr, &job), 1) << LastErrorText();
    SetCurrentJob(nullptr);
    EXPECT_EQ(ReportDialog().settings.target, folder_.Path("out/mine.htm"));
    EXPECT_EQ(qvtest::GetText(style, CrId::kTitle), "My title");
    EXPECT_NE(Content().block, nullptr) << "the dialog's section list stays";
    qvtest::Click(dlg, CrId::kStart);
  });
  EXPECT_EQ(result, 1) << LastErrorText();
  const std::string weekly = folder_.Read("out/weekly.htm"), mine = folder_.Read("out/mine.htm");
  EXPECT_NE(weekly.find("Weekly title"), std::string::npos);
  EXPECT_EQ(weekly.find("My title"), std::string::npos);
  EXPECT_NE(mine.find("My title"), std::string::npos);
  EXPECT_EQ(mine.find("Weekly title"), std::string::npos);
}

// A memorized report chosen and memorized again under its name is written back byte for byte:
// range with its custom times, target and login, language, title and sections.
TEST_F(CreateReportDialogTest, MemorizedReportRoundTripsThroughTheDialog) {
  auto record = std::make_unique<MemorizedReport>();
  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->Description, "Round");
  std::strcpy(record->SaveReportAs, "ftp://ftp.example.com/up/round.htm");
  std::strcpy(record->SaveToUserName, "uploader");
  std::strcpy(record->SaveToPassword, "s3cret");
  std::strcpy(record->ReportLanguage, "English");
  record->ReportRange = kRangeCustom;
  std::strcpy(record->StartTime, "00:00:00");
  std::strcpy(record->StartDate, "03/01/24");
  std::strcpy(record->StopTime, "23:59:59");
  std::strcpy(record->StopDate, "03/31/24");
  std::strcpy(record->ReportTitle, "Round trip");
  AddTemplateSections(record.get(), true);
  ASSERT_GT(record->ContentCount, 1);
  const std::string path = NewMemorizedReportFileName(kMemorizedSummary);
  ASSERT_EQ(WriteMemorizedReport(path.c_str(), record.get()), 1);
  const std::string before = folder_.Read("qvm_site/datfiles/" + fs::path(path).filename().string());

  qvtest::OnDialog(kMemorizeNameDialog, [](HWND name) { qvtest::Click(name, MemorizeId::kSave); });
  Open([&](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, CrId::kMemorizedList, "Round"));
    ASSERT_TRUE(qvtest::Click(dlg, CrId::kMemorize));
    qvtest::PressCancel(dlg);
  });
  ASSERT_EQ(MemorizedFiles().size(), 1u) << "written over itself";
  EXPECT_EQ(folder_.Read("qvm_site/datfiles/" + fs::path(path).filename().string()), before);
}

}  // namespace
}  // namespace create_report_dialog_test
