// The proxy profile sheet driven headless as a user drives it: a new profile through the wizard
// read back by the proxy engine, edits that are cancelled or fail to write, a copy, the pages'
// refusals, the filter editor, the FTP browser behind the log-source login and the information
// panel.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filter_chain.h"
#include "info_panel.h"
#include "login_dialog.h"
#include "module_events.h"
#include "module_resource_ids.h"
#include "net_servers.h"
#include "pick_filter.h"
#include "qvwin.h"
#include "qvwin/env.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "relay_engine.h"
#include "relay_filter_editor.h"
#include "relay_module.h"
#include "relay_sheet.h"
#include "test_support.h"

namespace relay_sheet_test {
namespace {

namespace fs = std::filesystem;
using namespace proxy;
using namespace proxy::SheetId;
using relay::FilterStruct;

// The callbacks are plain function pointers with no context argument, so their counts have to live
// at namespace scope. SetUp zeroes both, which lets a test expect exactly 1 after its first event.
int g_eventsAdded = 0, g_eventsDeleted = 0;
// The comma expression counts the call and then returns 1. The event passed in is neither kept nor
// freed here.
int CountAdded(ScheduledEvent*) { return ++g_eventsAdded, 1; }
int CountDeleted(ScheduledEvent*) { return ++g_eventsDeleted, 1; }

// A null list gives the same empty text as a list without entries, so callers need no null check
// before comparing.
std::string ListText(const FilterStringList* list) {
  char text[300] = "";
  if (list) FilterStructToString(list, text, sizeof text);
  return text;
}

std::string Caption(HWND window) {
  char text[200] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Each test works on process-wide state: the module record, the profile store, the event list, the
// program folder and the dialog scripts. SetUp points that state at a temporary folder and
// TearDown puts it back, so the order inside both matters.
class RelaySheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module's texts and templates come from the program's pack; its files go to a folder
    // of the test's own.
    pack_ = LoadLibraryExA("qvm_relay.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(pack_, nullptr);
    // The copy has to be taken before the next lines overwrite the handles and folders, because
    // TearDown restores the whole record from it.
    saved_ = Module();
    Module().instance = Module().language = pack_;
    // The module remembers the page on which the last edit ended. Starting from 0 makes the sheet
    // open on the Title page, where most scripts are registered.
    Module().lastProfilePage = 0;
    qvp::SetProgramDir(dir_.path());
    CVX_InitApplicationPath(nullptr);
    Module().moduleFolder = dir_.path() + "/qvm_relay/";
    Module().dataFolder = Datfiles();
    // The tests read slot 9 as "event added" and slot 12 as "event deleted". The casts only fit
    // the counters to the common callback type; a caller has to cast back to the real signature.
    KeepCallback(9, reinterpret_cast<HostCallback>(&CountAdded));
    KeepCallback(12, reinterpret_cast<HostCallback>(&CountDeleted));
    g_eventsAdded = g_eventsDeleted = 0;
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    // A test that stops at a failed ASSERT never reaches its own reset of the hook. Clearing it
    // here keeps simulated write errors away from the cleanup below and from the next test.
    qvp::CurrentEnv().SetFaultHook({});
    DestroyInfoPanel();
    Store().FreeAll();
    FreeEventList();
    // The saved record goes back before the pack is freed, so the module never holds a handle to
    // an unloaded library.
    Module() = saved_;
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
    if (pack_) FreeLibrary(pack_);
  }

  // The trailing slash is part of the result: callers append a bare file name to it.
  std::string Datfiles() const { return dir_.path() + "/qvm_relay/datfiles/"; }
  // The path is built by the module's own function from the record, so a test looks where the
  // module itself would write.
  static std::string FileOf(const ProxyProfile* p) {
    char path[MAX_PATH];
    BuildProxyProfileFilename(path, p);
    return path;
  }

  // A stored, listed profile and its summary.
  ProfileSummary* Listed(const char* description, const char* log) {
    // calloc leaves every field not set below at zero or null. No filter chain is set here, yet
    // after creation the tests find one filter in it, "Include Everything".
    auto* p = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
    std::snprintf(p->Description, sizeof p->Description, "%s", description);
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", log);
    // Without this line the interval would stay 0. Ten lies inside the range of 5 to 59 that the
    // Database page demands for minutes.
    p->RealtimeReportInterval = 10;
    // The file is written first, and a non-zero result stops the condition before the record is
    // added to the store. CreateProxyProfile reports success as 0, the opposite of
    // ReadProxyProfile below.
    if (CreateProxyProfile(p) != 0 || !Store().Add(p)) return nullptr;
    ProfileSummary* s = Store().NewSummary();
    FillProfileSummary(p, s);
    return s;
  }
  static ProxyProfile* Record(ProfileSummary* s) { return static_cast<ProxyProfile*>(s->ModuleProfile); }

  // The profile file read back by the proxy engine.
  static std::shared_ptr<const ProxyProfile> ReadBack(const std::string& path) {
    // The record starts zeroed, so whatever a test finds in it came from the file. The deleter
    // releases the filter chain before the record, since a plain delete would lose the chain's
    // only pointer.
    std::shared_ptr<ProxyProfile> p(new ProxyProfile{}, [](ProxyProfile* q) {
      FreeFiltersForProfile(q);
      delete q;
    });
    // EXPECT is used because ASSERT needs a function that returns void. After a failed read the
    // caller still gets a valid, possibly incomplete, record.
    EXPECT_NE(ReadProxyProfile(path.c_str(), p.get(), 0), 0) << path;
    return p;
  }

  // One edit run: `script` acts on the page the sheet opens with.
  int EditOn(int templateId, ProfileSummary* s, const qvtest::DialogScript& script) {
    // The script has to be registered before the call below, which returns only when the sheet has
    // closed. The sheet opens on the remembered page, so a test that ended an earlier run
    // elsewhere must reset lastProfilePage before using the Title template again.
    qvtest::OnDialog(templateId, script);
    ProfileSummary* out = nullptr;
    return LogEditProfile(nullptr, s, &out);
  }

  // Declared first and therefore destroyed last, after the saved module record and the message box
  // recorder.
  qvtest::TempDir dir_;
  HINSTANCE pack_ = nullptr;
  ModuleState saved_;
  // Message boxes land here instead of waiting for a user. gtest builds a new fixture for each
  // test, so the count starts at 0, but it then adds up over all edits within one test.
  qvp::MessageBoxRecorder boxes_;
};

// One script per page is registered up front, and each ends by pressing the button that brings up
// the next page. The single LogEditProfile call then runs the whole chain, and the stored file is
// checked through the engine's reader rather than through the sheet's own data.
TEST_F(RelaySheetTest, WizardWritesANewProfileThatTheEngineReadsBackWithEveryField) {
  qvtest::OnDialog(kTitleTemplate, [](HWND page) {
    EXPECT_EQ(Caption(qvtest::SheetOf(page)), "Add Proxy Log Profile -- Title, URL");
    // The first page has nothing before it, so the Back button must refuse the press.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_BACK));
    EXPECT_EQ(qvtest::GetText(page, kLinkType), "file:///");
    EXPECT_EQ(qvtest::GetText(page, kBrowse), "Browse");
    EXPECT_TRUE(qvtest::SetText(page, kDescription, "Squid at HQ"));
    EXPECT_TRUE(qvtest::SetText(page, kLocation, "/var/log/squid/access.log"));
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kFormat, "Netscape Proxy Log File Format"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kDnsTemplate, [](HWND page) {
    EXPECT_EQ(Caption(qvtest::SheetOf(page)), "Add Proxy Log Profile -- DNS Lookup");
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kDnsList, "Always"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kFiltersTemplate, [](HWND page) {
    ASSERT_EQ(SendDlgItemMessageA(page, kFilterList, LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(qvtest::GetText(page, kFilterList), "");
    // Clicking Add opens the type picker and then the editor, and returns only when both are
    // closed. Both scripts therefore have to be in place before the click further down.
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) {
      EXPECT_TRUE(qvtest::Check(pick, PickFilterId::kExclude, BST_CHECKED));
      qvtest::PressOk(pick);
    });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      EXPECT_EQ(Caption(editor), "Add an exclude filter");
      // The offered name carries the filter's kind and a number. The chain has no exclude filter
      // yet, so numbering starts at 1.
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kName), "Exclude Filter 1");
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kUsersByIp), "");
      qvtest::SetText(editor, FilterId::kUsersByIp, "10.1.*");
      qvtest::SetText(editor, FilterId::kSites, "*.ads.example");
      qvtest::SetText(editor, FilterId::kKeywords, "poker");
      qvtest::SetText(editor, FilterId::kAuthUser, "guest user");
      qvtest::PressOk(editor);
    });
    EXPECT_TRUE(qvtest::Click(page, kFilterAdd));
    // One filter was there at the start and OK in the editor added the second. The list already
    // shows it when the click returns.
    EXPECT_EQ(SendDlgItemMessageA(page, kFilterList, LB_GETCOUNT, 0, 0), 2);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kDatabaseTemplate, [](HWND page) {
    qvtest::PumpUntilIdle();
    // A new profile keeps no database yet, so neither real-time box starts checked.
    EXPECT_EQ(IsDlgButtonChecked(page, kAnalyze), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kAnalyze)));
    EXPECT_EQ(qvtest::GetText(page, kSaveAs), "./REALTIME.HTM");
    // The Database page is the last one, so Next is refused and only Finish can end the wizard.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_NEXT));
    // The three boxes depend on each other: analysis is disabled until collection is checked, and
    // reports need both. The queue is drained after each step so that the next control is enabled
    // before it is used.
    EXPECT_TRUE(qvtest::Check(page, kCollect, BST_CHECKED));
    qvtest::PumpUntilIdle();
    EXPECT_TRUE(qvtest::Check(page, kAnalyze, BST_CHECKED));
    qvtest::PumpUntilIdle();
    EXPECT_TRUE(qvtest::Check(page, kBackground, BST_CHECKED));
    qvtest::PumpUntilIdle();
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kUnit, "Hours"));
    qvtest::PumpUntilIdle();
    // Two is accepted because the unit is Hours. With Minutes the lowest count is 5, as the
    // interval test shows.
    EXPECT_TRUE(qvtest::SetText(page, kCount, "2"));
    EXPECT_TRUE(qvtest::SetText(page, kSaveAs, "./proxy/hq.htm"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  ProfileSummary* created = nullptr;
  // ASSERT rather than EXPECT, because everything below reads through the profile that a
  // successful wizard hands back.
  ASSERT_EQ(LogEditProfile(nullptr, nullptr, &created), PslResult::kDone);
  EXPECT_EQ(boxes_.count(), 0u);
  ASSERT_NE(created, nullptr);
  const ProxyProfile* listed = Record(created);
  EXPECT_EQ(Store().profiles.size(), 1u);
  EXPECT_STREQ(created->Description, "Squid at HQ");
  EXPECT_EQ(g_eventsAdded, 1) << "real-time reports on: the host gets the profile's event";

  // Eight characters and the extension prx give names of the same shape as the stored fixture,
  // 0000002A.prx.
  EXPECT_EQ(std::strlen(listed->Name), 8u);
  EXPECT_STREQ(listed->Extension, "prx");
  const std::string file = FileOf(listed);
  // The new filter heads the chain, and the file holds the chain in its order.
  const std::string text = qvtest::ReadAll(file);
  // If the new filter were missing, find would return npos, the largest possible value, and the
  // comparison would fail as well.
  EXPECT_LT(text.find("Name=Exclude Filter 1"), text.find("Name=Include Everything"));
  const auto back = ReadBack(file);
  EXPECT_STREQ(back->Description, "Squid at HQ");
  EXPECT_STREQ(back->LogFilePath, "file:///var/log/squid/access.log");
  // The format is stored as a number: the Netscape entry chosen on the Title page comes back as 2.
  // In the same way "Always" on the DNS page comes back as 1.
  EXPECT_EQ(back->LogFileFormat, 2);
  EXPECT_EQ(back->DNSLookup, 1);
  EXPECT_EQ(back->IncrementalUpdate, 0);
  // Spindrel carries the state of the kCollect box, which the script checked.
  EXPECT_EQ(back->Spindrel, 1);
  EXPECT_EQ(back->RealtimeAnalysis, 1);
  EXPECT_EQ(back->RealtimeReports, 1);
  // Frequency holds the unit and interval the count, so 1 and 2 together mean every 2 hours.
  EXPECT_EQ(back->RealtimeReportFrequency, 1);
  EXPECT_EQ(back->RealtimeReportInterval, 2);
  EXPECT_STREQ(back->ReportSaveToPath, "./proxy/hq.htm");
  // The engine reads the chain back in file order: the filter added on the page first.
  ASSERT_NE(back->Filters, nullptr);
  const FilterStruct* added = back->Filters;
  const FilterStruct* everything = added->Next;
  ASSERT_NE(everything, nullptr);
  EXPECT_STREQ(everything->Name, "Include Everything");
  EXPECT_EQ(everything->FilterType, relay::kProxyFilterInclude);
  EXPECT_EQ(everything->Next, nullptr);
  EXPECT_STREQ(added->Name, "Exclude Filter 1");
  EXPECT_EQ(added->FilterType, relay::kProxyFilterExclude);
  EXPECT_EQ(ListText(added->UsersByIP), "10.1.*");
  EXPECT_EQ(ListText(added->Sites), "*.ads.example");
  EXPECT_EQ(ListText(added->Keywords), "poker");
  EXPECT_EQ(ListText(added->AuthUsers), "guest user");
}

// Cancelling must leave no trace in any of the three places a profile could show up: the returned
// summary, the store and the data folder.
TEST_F(RelaySheetTest, CancelledWizardWritesNothing) {
  qvtest::OnDialog(kTitleTemplate, [](HWND page) {
    qvtest::SetText(page, kDescription, "Never stored");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  ProfileSummary* out = nullptr;
  EXPECT_EQ(LogEditProfile(nullptr, nullptr, &out), PslResult::kCancelled);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(Store().profiles.empty());
  // fs::is_empty throws for a folder that does not exist, so the data folder itself must be there
  // even though no profile was written.
  EXPECT_TRUE(fs::is_empty(Datfiles()));
}

// Covers both ways of making a new profile, the wizard and the copy. When the write fails, neither
// may leave a file, a store entry or a summary, and the profile that was already there must keep
// its bytes.
TEST_F(RelaySheetTest, ProfileThatCannotBeWrittenIsNeitherListedNorLeftBehind) {
  ProfileSummary* s = Listed("Source", "file:///srv/source.log");
  ASSERT_NE(s, nullptr);
  const std::string sourceBytes = qvtest::ReadAll(FileOf(Record(s)));
  // The hook is asked at each fault point, and a non-zero result becomes the error of that
  // operation. Only renames touching a .prx path fail, so everything up to the final replacement
  // of the file still works.
  qvp::CurrentEnv().SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Rename && path.find(".prx") != std::string_view::npos ? EIO : 0;
  });
  // A new profile through the whole wizard.
  qvtest::OnDialog(kTitleTemplate, [](HWND page) {
    qvtest::SetText(page, kDescription, "Unwritable");
    qvtest::SetText(page, kLocation, "/srv/u.log");
    qvtest::PressSheetButton(page, PSBTN_NEXT);
  });
  // Neither page needs input here, so one script that only presses Next serves both.
  for (int id : {kDnsTemplate, kFiltersTemplate})
    qvtest::OnDialog(id, [](HWND page) { qvtest::PressSheetButton(page, PSBTN_NEXT); });
  qvtest::OnDialog(kDatabaseTemplate, [](HWND page) { qvtest::PressSheetButton(page, PSBTN_FINISH); });
  ProfileSummary* out = nullptr;
  EXPECT_EQ(LogEditProfile(nullptr, nullptr, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  // A copy.
  EXPECT_EQ(LogCopyProfile(nullptr, s, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  qvp::CurrentEnv().SetFaultHook({});
  // One box from the wizard and one from the copy. Both report the same text, because a copy is
  // also the creation of an entry.
  ASSERT_EQ(boxes_.count(), 2u);
  for (const auto& box : boxes_.boxes()) {
    EXPECT_EQ(box.text, "Trying to create entry.");
    EXPECT_EQ(box.caption, "Error...");
  }
  EXPECT_EQ(Store().profiles.size(), 1u);
  // Every directory entry is counted, whatever its extension, so a temporary file left over from
  // the failed rename would also make this fail.
  EXPECT_EQ(std::distance(fs::directory_iterator(Datfiles()), fs::directory_iterator()), 1);
  EXPECT_EQ(qvtest::ReadAll(FileOf(Record(s))), sourceBytes);
}

// The same change is tried three times: cancelled, stopped by a write error, and finally saved.
// The last run proves that the script really alters the profile, so the unchanged bytes of the
// first two are meaningful.
TEST_F(RelaySheetTest, CancelledOrFailedEditLeavesTheFileByteIdentical) {
  ProfileSummary* s = Listed("Kept", "file:///srv/kept.log");
  ASSERT_NE(s, nullptr);
  const std::string file = FileOf(Record(s));
  const std::string before = qvtest::ReadAll(file);
  ASSERT_FALSE(before.empty());

  EXPECT_EQ(EditOn(kTitleTemplate, s,
                   [](HWND page) {
                     qvtest::SetText(page, kDescription, "Changed");
                     EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
                   }),
            PslResult::kCancelled);
  EXPECT_EQ(qvtest::ReadAll(file), before);
  // The record in memory has to stay as it was too. If it took the new text while the file kept
  // the old one, the two would disagree until the next load.
  EXPECT_STREQ(Record(s)->Description, "Kept");

  // The file cannot be replaced: the old one stays and the user is told.
  qvp::CurrentEnv().SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Rename && path.find(".prx") != std::string_view::npos ? EIO : 0;
  });
  EXPECT_EQ(EditOn(kTitleTemplate, s,
                   [](HWND page) {
                     qvtest::SetText(page, kDescription, "Changed");
                     EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
                   }),
            PslResult::kFailed);
  qvp::CurrentEnv().SetFaultHook({});
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, "Trying to update entry.");
  EXPECT_EQ(boxes_.boxes()[0].caption, "Error...");
  EXPECT_EQ(qvtest::ReadAll(file), before);
  EXPECT_STREQ(Record(s)->Description, "Kept");

  EXPECT_EQ(EditOn(kTitleTemplate, s,
                   [](HWND page) {
                     qvtest::SetText(page, kDescription, "Changed");
                     EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
                   }),
            PslResult::kDone);
  // File and summary are checked separately: the summary is the host's view and has to be
  // refreshed along with the file.
  EXPECT_STREQ(ReadBack(file)->Description, "Changed");
  EXPECT_STREQ(s->Description, "Changed");
}

// A stored file with every kind of field (several sources, scrambled credentials, two filters
// in their order) found by the host's enumeration, then edited and closed with OK unchanged.
TEST_F(RelaySheetTest, StoredProfileClosedWithOkUnchangedIsWrittenBackByteIdentical) {
  const std::string golden = qvtest::ReadAll(std::string(QV_RELAY_MODULE_FIXTURES) + "/0000002A.prx");
  ASSERT_FALSE(golden.empty());
  // No profile has been created in this test, so the folder has to be made before the fixture can
  // be copied into it.
  fs::create_directories(Datfiles());
  const std::string file = Datfiles() + "0000002A.prx";
  fs::copy_file(std::string(QV_RELAY_MODULE_FIXTURES) + "/0000002A.prx", file);
  ProfileSummary* s = nullptr;
  // A null previous profile starts the enumeration, and passing the last result asks for the next
  // one. With a single file the second call must report the end.
  ASSERT_EQ(LogFindProfile(nullptr, nullptr, nullptr, &s), PslResult::kDone);
  ASSERT_NE(s, nullptr);
  ProfileSummary* end = nullptr;
  EXPECT_EQ(LogFindProfile(nullptr, s, nullptr, &end), PslResult::kEnd);
  // Listed as "PRX", the stored file keeps its own name: no second file beside it.
  EXPECT_STREQ(Record(s)->Extension, "PRX");
  EXPECT_EQ(ListText(Record(s)->Filters->UsersByIP), "10.0.* 192.168.1.5");

  EXPECT_EQ(EditOn(kTitleTemplate, s, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK)); }),
            PslResult::kDone);
  EXPECT_EQ(qvtest::ReadAll(file), golden);
  EXPECT_EQ(boxes_.count(), 0u);
  int profileFiles = 0;
  // The extension is compared without regard to case, so 0000002A.PRX next to the original would
  // raise the count to 2.
  for (const auto& entry : fs::directory_iterator(Datfiles()))
    profileFiles += qvp::EqualNoCase(entry.path().extension().string(), ".prx") ? 1 : 0;
  EXPECT_EQ(profileFiles, 1);
}

// Filters follow another rule than the rest of the sheet: closing the filter editor with OK writes
// them at once, while other fields wait for the sheet's own OK. The test changes one of each kind
// and then cancels.
TEST_F(RelaySheetTest, FilterChangesAreWrittenAtOnceAndACancelledSheetKeepsThem) {
  ProfileSummary* s = Listed("Filtered", "file:///srv/f.log");
  ASSERT_NE(s, nullptr);
  const std::string file = FileOf(Record(s));
  // Kept only to compare addresses later. It is never dereferenced, since the edit may release the
  // old chain.
  const FilterStruct* original = Record(s)->Filters;
  qvtest::OnDialog(kTitleTemplate, [&](HWND page) {
    // Page changes other than filters stay out of the file when the sheet is cancelled.
    qvtest::SetText(page, kDescription, "Not kept");
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters));
  });
  qvtest::OnDialog(kFiltersTemplate, [&](HWND page) {
    // OK without touching the picker selects an include filter, as the editor's caption confirms.
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) { qvtest::PressOk(pick); });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      EXPECT_EQ(Caption(editor), "Add an include filter");
      qvtest::SetText(editor, FilterId::kName, "Staff");
      qvtest::SetText(editor, FilterId::kUsersByIp, "10.2.*");
      qvtest::PressOk(editor);
    });
    EXPECT_TRUE(qvtest::Click(page, kFilterAdd));
    // Read while the sheet is still open, so the write must already have happened. The new filter
    // heads the chain and therefore becomes section Filter1.
    EXPECT_NE(qvtest::ReadAll(file).find("[Filter1]\r\nName=Staff\r\n"), std::string::npos);
    // The description typed on the Title page must not slip into the file together with the
    // filters.
    EXPECT_STREQ(ReadBack(file)->Description, "Filtered");
    // Cancel is pressed without draining the queue first. In the include rule test, where the
    // queue is drained after a filter change, the same button is already off.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  qvtest::OnDialog(kFiltersTemplate, [](HWND) {});  // a page shown again is not scripted twice
  ProfileSummary* out = nullptr;
  EXPECT_EQ(LogEditProfile(nullptr, s, &out), PslResult::kCancelled);
  qvtest::ClearDialogScripts();
  EXPECT_NE(qvtest::ReadAll(file).find("[Filter1]\r\nName=Staff\r\n"), std::string::npos);
  EXPECT_STREQ(ReadBack(file)->Description, "Filtered");
  // The module's record follows its file: the chain as written, not the one before.
  ASSERT_NE(Record(s)->Filters, nullptr);
  EXPECT_NE(Record(s)->Filters, original);
  EXPECT_STREQ(Record(s)->Filters->Name, "Staff");
  EXPECT_STREQ(Record(s)->Description, "Filtered");
}

TEST_F(RelaySheetTest, TitlePageRefusals) {
  ProfileSummary* s = Listed("Titled", "file:///srv/t.log");
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* description;
    int type;  // entry of the source combo
    const char* location;
    const char* message;  // null: accepted
  } cases[] = {
      {"", 0, "/srv/t.log", "Please enter a description for your log file."},
      {"Titled", 0, "", "Please specify a full path to your log file URL."},
      {"Titled", 1, "no-folder-here", "The URL path you supplied is invalid."},
      {"Titled", 1, "ftp.example.com/logs/access.log", nullptr},
  };
  // All cases share one profile. The refused ones end in Cancel and so leave the record alone, and
  // the accepted one comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "accepted");
    const size_t boxesBefore = boxes_.count();
    bool refused = false;
    const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
      qvtest::ChooseComboItem(page, kLinkType, c.type);
      qvtest::SetText(page, kDescription, c.description);
      qvtest::SetText(page, kLocation, c.location);
      qvtest::PressSheetButton(page, PSBTN_OK);
      // A refusal means that the sheet still exists and still shows the Title page. The window is
      // tested first, because after an accepted OK there is no sheet left to ask.
      refused = IsWindow(qvtest::SheetOf(page)) && qvtest::SheetPage(page) == page;
      // Without this press the sheet would stay open and LogEditProfile would not return.
      if (refused) qvtest::PressSheetButton(page, PSBTN_CANCEL);
    });
    if (c.message) {
      EXPECT_TRUE(refused);
      ASSERT_EQ(boxes_.count(), boxesBefore + 1);
      EXPECT_EQ(boxes_.boxes().back().text, c.message);
      EXPECT_EQ(result, PslResult::kCancelled);
    } else {
      EXPECT_EQ(result, PslResult::kDone);
      // The chosen prefix and the typed location are stored as one string, without the scheme
      // having been typed.
      EXPECT_STREQ(Record(s)->LogFilePath, "ftp://ftp.example.com/logs/access.log");
    }
  }
}

TEST_F(RelaySheetTest, TitlePageCutsTheDescriptionAndDropsCredentialsWithTheSourceType) {
  ProfileSummary* s = Listed("Remote", "ftp://ftp.example.com/logs/a.log");
  ASSERT_NE(s, nullptr);
  // The credentials go straight into the record, with a size of 41 for 40 characters and the
  // terminator.
  std::snprintf(Record(s)->LogFileUsername, 41, "%s", "ops");
  std::snprintf(Record(s)->LogFilePassword, 41, "%s", "pw");
  // One character more than a description can hold: of 81 typed, 80 must be stored.
  const std::string longer(81, 'd');
  EXPECT_EQ(EditOn(kTitleTemplate, s,
                   [&](HWND page) {
                     EXPECT_EQ(qvtest::GetText(page, kLinkType), "ftp://");
                     EXPECT_EQ(qvtest::GetText(page, kBrowse), "Details...");
                     EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kIncremental)));
                     qvtest::SetText(page, kDescription, longer.c_str());
                     // Away and back: the credentials are gone all the same.
                     qvtest::ChooseComboItem(page, kLinkType, "http://");
                     // The button's text follows the source type only after the queue has been
                     // drained.
                     qvtest::PumpUntilIdle();
                     EXPECT_EQ(qvtest::GetText(page, kBrowse), "Login...");
                     qvtest::ChooseComboItem(page, kLinkType, "ftp://");
                     EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
                   }),
            PslResult::kDone);
  EXPECT_EQ(std::string(Record(s)->Description), longer.substr(0, 80));
  EXPECT_STREQ(Record(s)->LogFileUsername, "");
  EXPECT_STREQ(Record(s)->LogFilePassword, "");
}

// The combo offers no entry for an odbc: source. The page must show none instead of falling back
// to another, and OK must put back the prefix that the location field leaves out.
TEST_F(RelaySheetTest, OdbcSourceShowsNoSourceEntryAndKeepsItsPrefix) {
  ProfileSummary* s = Listed("Warehouse", "odbc:ProxyLogs");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(EditOn(kTitleTemplate, s,
                   [](HWND page) {
                     // CB_ERR is the combo's answer when nothing is selected.
                     EXPECT_EQ(SendDlgItemMessageA(page, kLinkType, CB_GETCURSEL, 0, 0), CB_ERR);
                     qvtest::PumpUntilIdle();
                     EXPECT_EQ(qvtest::GetText(page, kBrowse), "Browse");
                     EXPECT_EQ(qvtest::GetText(page, kLocation), "ProxyLogs");
                     EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
                   }),
            PslResult::kDone);
  EXPECT_STREQ(Record(s)->LogFilePath, "odbc:ProxyLogs");
}

// Drives the Database page through a table of counts and file names. A count of 60 is refused
// while reports are on but silently replaced by 5 while they are off, and the .htm ending is
// accepted in either case of letters.
TEST_F(RelaySheetTest, DatabasePageIntervalSaveAsAndEnabling) {
  ProfileSummary* s = Listed("Timed", "file:///srv/timed.log");
  ASSERT_NE(s, nullptr);
  // Collection and analysis are switched on in the record, because otherwise the reports box and
  // its fields would be disabled.
  Record(s)->Spindrel = 1;
  Record(s)->RealtimeAnalysis = 1;
  Record(s)->RealtimeReports = 1;
  struct Case {
    bool reports;
    const char* count;
    const char* saveAs;
    const char* message;  // null: stored
    // Looked at only for cases that are stored; the refused ones carry 0 as a filler.
    int storedCount;
  } cases[] = {
      {true, "60", "./rt.htm", "Invalid report frequency entered.\r\nThe valid range is 5 to 59.\r\nAutomatically resetting to the default value (5).", 0},
      {false, "60", "./rt.htm", nullptr, 5},
      {true, "30", "/any/folder/rt.HTM", nullptr, 30},
      {true, "30", "./rt.txt", "Please enter a valid 'Save As:' filename.  You must specify the full path to the file, and you must also use a '.HTM' extension.", 0},
      {true, "30", "", "Please enter a valid 'Save As:' filename.  You must specify the full path to the file, and you must also use a '.HTM' extension.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.count) + " " + c.saveAs);
    // The second case stores reports as off, so the flag is set again to give each case the same
    // start.
    Record(s)->RealtimeReports = 1;
    const size_t boxesBefore = boxes_.count();
    std::string countAfter;
    // Each run ends on the Database page and the module remembers that. Without the reset the next
    // sheet would open there and not on the Title page that the script is registered for.
    Module().lastProfilePage = kPageTitle;
    const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
      ASSERT_TRUE(qvtest::ChooseSheetPage(page, kPageDatabase));
      HWND db = qvtest::SheetPage(page);
      qvtest::PumpUntilIdle();
      // The unit decides the allowed range, so Minutes is chosen explicitly to make 5 to 59 apply.
      qvtest::ChooseComboItem(db, kUnit, "Minutes");
      qvtest::PumpUntilIdle();
      qvtest::Check(db, kBackground, c.reports ? BST_CHECKED : BST_UNCHECKED);
      qvtest::PumpUntilIdle();
      qvtest::SetText(db, kCount, c.count);
      qvtest::SetText(db, kSaveAs, c.saveAs);
      qvtest::PressSheetButton(db, PSBTN_OK);
      if (IsWindow(db)) {
        // The field has to be read before Cancel destroys the window. It shows whether the page
        // really replaced the refused 60 with 5, as its message says.
        countAfter = qvtest::GetText(db, kCount);
        qvtest::PressSheetButton(db, PSBTN_CANCEL);
      }
    });
    if (c.message) {
      EXPECT_EQ(result, PslResult::kCancelled);
      ASSERT_EQ(boxes_.count(), boxesBefore + 1);
      EXPECT_EQ(boxes_.boxes().back().text, c.message);
      if (std::string(c.count) == "60") {
        EXPECT_EQ(countAfter, "5");
      }
    } else {
      EXPECT_EQ(result, PslResult::kDone);
      EXPECT_EQ(boxes_.count(), boxesBefore);
      EXPECT_EQ(Record(s)->RealtimeReportInterval, c.storedCount);
      EXPECT_EQ(Record(s)->RealtimeReports, c.reports ? 1 : 0);
    }
  }
}

// Two rules of the Database page: switching collection off also clears and disables what depends
// on it, and real-time analysis is refused for a source that is not a local file.
TEST_F(RelaySheetTest, DatabaseOffUnchecksRealtimeAndRemoteSourcesRefuseRealtimeAnalysis) {
  ProfileSummary* s = Listed("Levels", "ftp://ftp.example.com/logs/a.log");
  ASSERT_NE(s, nullptr);
  Record(s)->Spindrel = 1;
  Record(s)->RealtimeAnalysis = 1;
  Record(s)->RealtimeReports = 0;
  const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
    ASSERT_TRUE(qvtest::ChooseSheetPage(page, kPageDatabase));
    HWND db = qvtest::SheetPage(page);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(IsDlgButtonChecked(db, kAnalyze), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(db, kCount))) << "reports off: their fields are off";
    qvtest::Check(db, kCollect, BST_UNCHECKED);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(IsDlgButtonChecked(db, kAnalyze), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(db, kAnalyze)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(db, kBackground)));
    qvtest::Check(db, kCollect, BST_CHECKED);
    qvtest::PumpUntilIdle();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(db, kAnalyze)));
    // Checking collection again enables the analysis box but does not bring back its old check
    // mark; the user has to choose it anew.
    EXPECT_EQ(IsDlgButtonChecked(db, kAnalyze), BST_UNCHECKED);
    // Real-time analysis of an FTP log: refused, and the sheet goes to the Title page.
    qvtest::Check(db, kAnalyze, BST_CHECKED);
    qvtest::PumpUntilIdle();
    qvtest::PressSheetButton(db, PSBTN_OK);
    // OK must not have closed the sheet. The checks below use its windows, so the script stops
    // here if it did.
    ASSERT_TRUE(IsWindow(qvtest::SheetOf(page)));
    // The refusal arises on the Database page, but its cause is the source, so the sheet moves to
    // the page where the source can be changed.
    EXPECT_EQ(qvtest::SheetPage(page), page);
    qvtest::PressSheetButton(page, PSBTN_CANCEL);
  });
  EXPECT_EQ(result, PslResult::kCancelled);
  ASSERT_GE(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.boxes().back().text,
            "Sorry.  The 'real-time' analysis option is only available for 'local' files.\r\nPlease specify a local file, "
            "or turn off real-time analysis.");
}

// Walks one sheet through the whole life of a filter list: no selection, an unchanged edit, a
// cancelled addition, deletion down to nothing, and the rule that at least one include filter must
// exist before the sheet may close.
TEST_F(RelaySheetTest, FiltersPageSelectionDeletionAndTheIncludeRule) {
  ProfileSummary* s = Listed("Filters", "file:///srv/f.log");
  ASSERT_NE(s, nullptr);
  ProxyProfile* p = Record(s);
  // Named so that the next include filter is number 3.
  std::snprintf(p->Filters->Name, sizeof p->Filters->Name, "Include Filter 1");
  FilterStruct* second = CreateNewIncludeFilter();
  // Lower case on purpose: the search for a free name has to treat this as "Include Filter 2" and
  // move on to 3.
  std::snprintf(second->Name, sizeof second->Name, "include filter 2");
  // The lists of a new filter are allocated, so each is released before its pointer is cleared.
  // AuthUsers then stays null, to check that an unchanged edit copes with a missing list.
  FreeFilterStrings(second->AuthUsers);
  second->AuthUsers = nullptr;
  FreeFilterStrings(second->UsersByIP);
  second->UsersByIP = nullptr;
  FilterStringToStruct("10.9.* 10.8.*", &second->UsersByIP, TRUE);
  // The second filter is linked in front, giving the chain "include filter 2", then "Include
  // Filter 1".
  second->Next = p->Filters;
  p->Filters = second;

  const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
    ASSERT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters));
    HWND filters = qvtest::SheetPage(page);
    // Setting the selection to -1 clears it, which puts Edit in the state where it has nothing to
    // work on.
    SendDlgItemMessageA(filters, kFilterList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    qvtest::Click(filters, kFilterEdit);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, "No filter has been selected.");
    EXPECT_EQ(boxes_.boxes()[0].caption, "Edit Filter...");

    // An edit that changes nothing keeps the lists, the empty one too.
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      EXPECT_EQ(Caption(editor), "Edit an include filter");
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kAuthUser), "");
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kUsersByIp), "10.9.* 10.8.*");
      qvtest::PressOk(editor);
    });
    qvtest::ChooseListItem(filters, kFilterList, "include filter 2");
    qvtest::Click(filters, kFilterEdit);

    // A cancelled new filter leaves the chain as it was; the name offered skips both numbers.
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) { qvtest::PressOk(pick); });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kName), "Include Filter 3");
      qvtest::PressCancel(editor);
    });
    qvtest::Click(filters, kFilterAdd);
    EXPECT_EQ(SendDlgItemMessageA(filters, kFilterList, LB_GETCOUNT, 0, 0), 2);

    // Deleting every filter is allowed; leaving the page is not until an include filter exists.
    for (int i = 0; i < 2; ++i) {
      // Each deletion asks for confirmation, so one answer is queued per round. Index 0 serves
      // both rounds because the remaining filter moves up.
      boxes_.Answer(IDYES);
      qvtest::ChooseListItem(filters, kFilterList, 0);
      qvtest::Click(filters, kFilterDelete);
    }
    EXPECT_EQ(SendDlgItemMessageA(filters, kFilterList, LB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(filters, kFilterEdit)));
    qvtest::PressSheetButton(filters, PSBTN_OK);
    ASSERT_TRUE(IsWindow(filters));
    EXPECT_EQ(boxes_.boxes().back().text, "You must define at least one include filter for a report!");

    // An exclude filter alone lets no record pass: still refused.
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) {
      qvtest::Check(pick, PickFilterId::kExclude, BST_CHECKED);
      qvtest::PressOk(pick);
    });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) { qvtest::PressOk(editor); });
    qvtest::Click(filters, kFilterAdd);
    // The count is taken just before OK because the deletions have already added boxes of their
    // own.
    const size_t before = boxes_.count();
    qvtest::PressSheetButton(filters, PSBTN_OK);
    ASSERT_TRUE(IsWindow(filters));
    EXPECT_EQ(boxes_.count(), before + 1);
    // The filters were written: Cancel now reads Close and is off; an include filter lets the
    // sheet close.
    qvtest::PumpUntilIdle();
    EXPECT_FALSE(qvtest::PressSheetButton(filters, PSBTN_CANCEL));
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) { qvtest::PressOk(pick); });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) {
      // Both earlier include filters are gone, so number 1 is free again.
      EXPECT_EQ(qvtest::GetText(editor, FilterId::kName), "Include Filter 1");
      qvtest::PressOk(editor);
    });
    qvtest::Click(filters, kFilterAdd);
    EXPECT_TRUE(qvtest::PressSheetButton(filters, PSBTN_OK));
  });
  EXPECT_EQ(result, PslResult::kDone);
  const std::string text = qvtest::ReadAll(FileOf(p));
  // The include filter was added last and so comes first in the file, ahead of the exclude filter.
  // No third section may be left from the deleted ones.
  EXPECT_NE(text.find("[Filter1]\r\nName=Include Filter 1\r\nFilterType=include"), std::string::npos) << text;
  EXPECT_NE(text.find("[Filter2]\r\nName=Exclude Filter 1\r\nFilterType=exclude"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Filter3]"), std::string::npos);
}

TEST_F(RelaySheetTest, FilterChangeOffersToClearTheTrendDatabase) {
  ProfileSummary* s = Listed("Trend", "file:///srv/trend.log");
  ASSERT_NE(s, nullptr);
  // The profile collects data, so a changed filter can leave older records that no longer match
  // it.
  Record(s)->Spindrel = 1;
  const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
    ASSERT_TRUE(qvtest::ChooseSheetPage(page, kPageFilters));
    HWND filters = qvtest::SheetPage(page);
    qvtest::OnDialog(kPickFilterDialog, [](HWND pick) { qvtest::PressOk(pick); });
    qvtest::OnDialog(kEditFilterDialog, [](HWND editor) { qvtest::PressOk(editor); });
    qvtest::Click(filters, kFilterAdd);
    // Answering No declines the clearing only. The edit itself still has to end as done.
    boxes_.Answer(IDNO);
    qvtest::PressSheetButton(filters, PSBTN_OK);
  });
  EXPECT_EQ(result, PslResult::kDone);
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_NE(boxes_.boxes()[0].text.find("We recommend clearing the real-time database"), std::string::npos);
  // The second button must be the default, so that pressing Enter without reading does not take
  // the first one.
  EXPECT_EQ(boxes_.boxes()[0].type & MB_DEFBUTTON2, static_cast<UINT>(MB_DEFBUTTON2));
}

TEST_F(RelaySheetTest, CopyIsEditedUnderItsOwnNameAndACancelledCopyLeavesNoFile) {
  // Already at the limit of 80 characters, so that putting "Copy of " in front forces a cut.
  const std::string longest(80, 'c');
  ProfileSummary* s = Listed(longest.c_str(), "file:///srv/c.log");
  ASSERT_NE(s, nullptr);
  ProfileSummary* out = nullptr;
  qvtest::OnDialog(kTitleTemplate, [](HWND page) {
    EXPECT_EQ(Caption(qvtest::SheetOf(page)), "Edit Proxy Log Profile");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(LogCopyProfile(nullptr, s, &out), PslResult::kCancelled);
  EXPECT_EQ(out, nullptr);
  // The cancelled copy must leave nothing behind: the only file is the source's.
  EXPECT_EQ(std::distance(fs::directory_iterator(Datfiles()), fs::directory_iterator()), 1);

  qvtest::OnDialog(kTitleTemplate, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK)); });
  ASSERT_EQ(LogCopyProfile(nullptr, s, &out), PslResult::kDone);
  ASSERT_NE(out, nullptr);
  const ProxyProfile* copy = Record(out);
  EXPECT_STRNE(copy->Name, Record(s)->Name);
  // "Copy of " takes 8 characters, which leaves room for 72 of the original 80.
  EXPECT_EQ(std::string(copy->Description), "Copy of " + longest.substr(0, 72));
  // With a shared chain, editing or freeing the filters of one profile would damage the other.
  EXPECT_NE(copy->Filters, Record(s)->Filters) << "the copy has a chain of its own";
  const auto back = ReadBack(FileOf(copy));
  EXPECT_EQ(std::string(back->Description), "Copy of " + longest.substr(0, 72));
  EXPECT_STREQ(back->LogFilePath, "file:///srv/c.log");
  ASSERT_NE(back->Filters, nullptr);
  EXPECT_STREQ(back->Filters->Name, "Include Everything");
  EXPECT_EQ(Store().profiles.size(), 2u);
}

TEST_F(RelaySheetTest, RealtimeReportsOnAndOffAddAndDeleteTheHostsEvent) {
  ProfileSummary* s = Listed("Events", "file:///srv/e.log");
  ASSERT_NE(s, nullptr);
  Record(s)->Spindrel = 1;
  Record(s)->RealtimeAnalysis = 1;
  // Runs one edit that sets the reports box and the interval. The page is reset first because each
  // run leaves the Database page remembered.
  const auto setReports = [&](UINT state, const char* count) {
    Module().lastProfilePage = kPageTitle;
    return EditOn(kTitleTemplate, s, [=](HWND page) {
      ASSERT_TRUE(qvtest::ChooseSheetPage(page, kPageDatabase));
      HWND db = qvtest::SheetPage(page);
      qvtest::PumpUntilIdle();
      qvtest::Check(db, kBackground, state);
      qvtest::PumpUntilIdle();
      qvtest::SetText(db, kCount, count);
      qvtest::PressSheetButton(db, PSBTN_OK);
    });
  };
  ASSERT_EQ(setReports(BST_CHECKED, "10"), PslResult::kDone);
  EXPECT_EQ(Module().lastProfilePage, kPageDatabase) << "the next edit opens where this one ended";
  EXPECT_EQ(g_eventsAdded, 1);
  ASSERT_NE(Record(s)->ScheduledEvent, nullptr);
  // The pointer stays in use over the next edit: the check for 20 reads the same event, so it must
  // be updated in place and not replaced. After reports are switched off it is no longer touched.
  auto* event = static_cast<ScheduledEvent*>(Record(s)->ScheduledEvent);
  EXPECT_EQ(event->RepeatIncrement, 10);
  ASSERT_EQ(setReports(BST_CHECKED, "20"), PslResult::kDone);
  EXPECT_EQ(g_eventsAdded, 1) << "a changed interval updates the event the host has";
  EXPECT_EQ(event->RepeatIncrement, 20);
  ASSERT_EQ(setReports(BST_UNCHECKED, "20"), PslResult::kDone);
  EXPECT_EQ(g_eventsDeleted, 1);
}

TEST_F(RelaySheetTest, InformationPanelShowsTheSelectedProxyProfile) {
  HWND area = CreateWindowExA(0, "STATIC", "", WS_VISIBLE, 0, 0, 600, 80, nullptr, nullptr, nullptr, nullptr);
  ProfileSummary* s = Listed("Panel", "file:///srv/p.log");
  ASSERT_NE(s, nullptr);
  s->LogSize = 512;
  s->FirstLogTime = 1709287200;  // 2024-03-01 10:00:00
  // Zero stands for no known time and must appear as N/A, not as a date in 1970.
  s->LastLogTime = 0;
  ASSERT_EQ(LogUpdateMainPanelData(area, s, nullptr, kPanelDataShow), PslResult::kDone);
  HWND panel = InfoPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_EQ(qvtest::GetText(panel, InfoId::kLogSize), "512 K");
  EXPECT_EQ(qvtest::GetText(panel, InfoId::kFirstTime), "03/01/24 10:00:00");
  EXPECT_EQ(qvtest::GetText(panel, InfoId::kLastTime), "N/A");
  // A web-log profile's summary leaves the texts; command 2 hides the panel.
  ProfileSummary web = *s;
  web.ModuleId = 1;
  web.LogSize = 1;
  ASSERT_EQ(LogUpdateMainPanelData(area, &web, s, kPanelDataHide), PslResult::kDone);
  EXPECT_EQ(qvtest::GetText(panel, InfoId::kLogSize), "512 K");
  EXPECT_FALSE(IsWindowVisible(panel));
  // The panel is taken down before the window it was shown in. TearDown calls the same function
  // again, so it has to cope with a panel that is already gone.
  DestroyInfoPanel();
  DestroyWindow(area);
}

// The log-source login with the FTP browser listing through the proxy engine.
class RelayFtpSourceTest : public RelaySheetTest {
 protected:
  void SetUp() override {
    // The base part comes first: it sets the program folder that receives the libraries and loads
    // the pack handed to the registration.
    RelaySheetTest::SetUp();
    // The fixture moved the program folder to its temporary directory, so the network libraries
    // are copied there for the engine to find.
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/ftp4w32.so", dir_.path() + "/ftp4w32.so");
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", dir_.path() + "/wsock32.so");
    fs::create_directories(root_ / "logs/old");
    root_.Write("logs/access.log", "a");
    root_.Write("logs/old/deep.log", "d");
    root_.Write("readme.txt", "r");
    slot_ = CVX_Register(60, kEngineClientId, nullptr, nullptr, nullptr, pack_, 0, nullptr, nullptr);
  }
  void TearDown() override {
    // Deregistering comes before the base TearDown, which frees the pack that the client was
    // registered with.
    if (slot_ != kNoSlot) CVX_DeRegister(slot_);
    RelaySheetTest::TearDown();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // Reads the first column of the browser's file list, in the order shown.
  static std::vector<std::string> Items(HWND dlg) {
    HWND list = GetDlgItem(dlg, 12001);
    std::vector<std::string> items;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      char text[260] = "";
      ListView_GetItemText(list, i, 0, text, sizeof text);
      items.push_back(text);
    }
    return items;
  }

  qvtest::TempDir root_;
  // Declared after the folder it serves, so the server is built from an existing path and
  // destroyed before that folder.
  nettest::FtpServer server_{root_.path(), "u", "Secret-1"};
  WORD slot_ = kNoSlot;
};

// Follows the path from the Browse button through the login to the FTP browser, up one folder, and
// back with another file than the one the profile started with. The picked location and the
// credentials typed must all reach the stored file.
TEST_F(RelayFtpSourceTest, LoginBrowsesTheServerAndThePickedFileBecomesTheSource) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  ASSERT_NE(slot_, kNoSlot);
  ProfileSummary* s = Listed("Over FTP", ("ftp://" + Host() + "/logs/old/deep.log").c_str());
  ASSERT_NE(s, nullptr);
  // Filled inside the browser's script and compared after the sheet has closed.
  std::vector<std::string> seen;
  const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
    qvtest::PumpUntilIdle();
    qvtest::OnDialog(kFtpLoginDialog, [&](HWND login) {
      EXPECT_EQ(Caption(login), "FTP Server Login Info...");
      qvtest::SetText(login, LoginId::kUser, "u");
      qvtest::SetText(login, LoginId::kPassword, "Secret-1");
      qvtest::OnDialog(12000, [&](HWND browser) {
        // Opened in the folder of the file, with the file selected.
        EXPECT_EQ(qvtest::GetText(browser, 12002), "/logs/old");
        // Copied before going up a folder, because that replaces the contents of the list.
        seen = Items(browser);
        // Up one folder, then the file there.
        EXPECT_TRUE(qvtest::ChooseListViewItem(browser, 12001, "..", true));
        EXPECT_EQ(qvtest::GetText(browser, 12002), "/logs");
        EXPECT_TRUE(qvtest::ChooseListViewItem(browser, 12001, "access.log", true));
      });
      qvtest::Click(login, LoginId::kBrowse);
    });
    qvtest::Click(page, kBrowse);
    EXPECT_EQ(qvtest::GetText(page, kLocation), Host() + "/logs/access.log");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  // The parent entry is listed first, followed by the only file in logs/old.
  EXPECT_EQ(seen, (std::vector<std::string>{"..", "deep.log"}));
  ASSERT_EQ(result, PslResult::kDone);
  const auto back = ReadBack(FileOf(Record(s)));
  // The stored path keeps the port, since the test server does not listen on the standard one.
  EXPECT_EQ(std::string(back->LogFilePath), "ftp://" + Host() + "/logs/access.log");
  EXPECT_STREQ(back->LogFileUsername, "u");
  EXPECT_STREQ(back->LogFilePassword, "Secret-1");
}

// A refused login must change nothing: the login dialog stays open, the location is kept, and the
// single message box carries the engine's own text.
TEST_F(RelayFtpSourceTest, AFailedLogInShowsTheEnginesReasonAndKeepsTheLocation) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  ASSERT_NE(slot_, kNoSlot);
  ProfileSummary* s = Listed("Wrong password", ("ftp://" + Host() + "/logs/access.log").c_str());
  ASSERT_NE(s, nullptr);
  const int result = EditOn(kTitleTemplate, s, [&](HWND page) {
    qvtest::PumpUntilIdle();
    qvtest::OnDialog(kFtpLoginDialog, [&](HWND login) {
      qvtest::SetText(login, LoginId::kUser, "u");
      qvtest::SetText(login, LoginId::kPassword, "wrong");
      qvtest::Click(login, LoginId::kBrowse);
      EXPECT_TRUE(IsWindow(login)) << "nothing chosen: the login stays open";
      qvtest::PressCancel(login);
    });
    qvtest::Click(page, kBrowse);
    EXPECT_EQ(qvtest::GetText(page, kLocation), Host() + "/logs/access.log");
    qvtest::PressSheetButton(page, PSBTN_CANCEL);
  });
  EXPECT_EQ(result, PslResult::kCancelled);
  // The box tells the proxy engine's reason.
  char reason[256] = "";
  CVX_GetURLErrMsg(reason);
  // An empty reason would match an empty box, so the text is first checked to say something.
  EXPECT_STRNE(reason, "");
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, reason);
}

}  // namespace
}  // namespace relay_sheet_test
