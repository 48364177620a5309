// The link module as the main program meets it: the plug-in loaded from the program folder,
// its entry points, and the profile and event operations it hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "link_module_support.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "link_wizard.h"
#include "link_language_page.h"
#include "qvwin/treeview.h"
#include "loopback_server.h"
#include "qvwin/controls.h"
#include "qvwin/ini.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/commctrl.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"

namespace link_module_test {
namespace {

// Loads the plug-in the way a host does and reaches its operations through three exported
// functions. The program folder is the test's own, so profiles, events and settings start out
// empty. Function pointers taken from the library die with it in TearDown.
class LinkPlugin : public ::testing::Test {
 protected:
  // The library comes from the build's program folder while its data folder is the temporary one
  // that folder_ has already set. A missing export ends the test here rather than in a call
  // through null.
  void SetUp() override {
    library_ = LoadLibraryA((std::string(QV_TEST_PROGRAM_DIR) + "/qvm_graph.so").c_str());
    ASSERT_NE(library_, nullptr);
    init_ = reinterpret_cast<InitializeSupportLibraryProc>(GetProcAddress(library_, PSL_EXPORT_INITIALIZE));
    supply_ = reinterpret_cast<SupplyCallbackProc>(GetProcAddress(library_, PSL_EXPORT_SUPPLY_CALLBACK));
    supported_ = reinterpret_cast<IsFunctionSupportedProc>(GetProcAddress(library_, PSL_EXPORT_IS_SUPPORTED));
    ASSERT_TRUE(init_ && supply_ && supported_);
  }
  // Runs after a failed SetUp too, when there may be no library to free.
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }
  template <typename F>
  F Op(int id) {
    // The cast is unchecked: F has to be the function type that belongs to the id. For an id that
    // is not offered the result is null and must not be called.
    return reinterpret_cast<F>(supported_(id));
  }
  // One whole profile pass as the host runs it: the summaries handed out.
  std::vector<ProfileSummary*> ProfilePass(int* last = nullptr) {
    // Each call is given the summary returned before it, and null starts a new pass. The walk ends
    // at the first result other than kDone: kEnd after the last profile, kFailed when there is
    // none at all.
    auto find = Op<PSL_FindProfileProc>(PSL_ID_FindProfile);
    std::vector<ProfileSummary*> out;
    ProfileSummary* previous = nullptr;
    for (;;) {
      ProfileSummary* next = nullptr;
      const int result = find(nullptr, previous, nullptr, &next);
      if (last) *last = result;
      if (result != PslResult::kDone) {
        // A call that hands out nothing must leave the output null, or a host could use a stale
        // summary.
        EXPECT_EQ(next, nullptr);
        break;
      }
      out.push_back(next);
      previous = next;
    }
    return out;
  }
  std::vector<ScheduledEvent*> EventPass(int* last = nullptr) {
    // Walks events as ProfilePass walks profiles. Events are tied to the summaries of the latest
    // profile pass, so run ProfilePass first when events are expected.
    auto find = Op<PSL_FindScheduledEventProc>(PSL_ID_FindScheduledEvent);
    std::vector<ScheduledEvent*> out;
    ScheduledEvent* previous = nullptr;
    for (;;) {
      ScheduledEvent* next = nullptr;
      const int result = find(nullptr, previous, &next);
      if (last) *last = result;
      if (result != PslResult::kDone) break;
      out.push_back(next);
      previous = next;
    }
    return out;
  }
  std::string WriteEvent(const std::string& name, const std::string& profile, uint32_t time) {
    // Zeroed first, so Active and the event path stay empty in the struct; the event pass is
    // expected to supply both. The strings are copied without a length check and must fit their
    // fields.
    ScheduledEvent e{};
    e.Time = time;
    e.RepeatType = EventRepeat::kDays;
    e.RepeatIncrement = 1;
    std::strcpy(LinkEventField(&e, LinkEventText::ProfilePath), profile.c_str());
    std::strcpy(LinkEventField(&e, LinkEventText::SaveAs), "mailto:web@shop.test");
    const std::string path = folder_.Module(name);
    EXPECT_TRUE(WriteLinkEventFile(&e, path.c_str()));
    return path;
  }

  // As a member it is built before SetUp loads the library and destroyed after TearDown frees it,
  // so the temporary program folder is in force for the library's whole life.
  LinkProgramFolder folder_;
  HMODULE library_ = nullptr;
  InitializeSupportLibraryProc init_ = nullptr;
  SupplyCallbackProc supply_ = nullptr;
  IsFunctionSupportedProc supported_ = nullptr;
};

TEST_F(LinkPlugin, EntryPointsIdentifyTheModule) {
  // The -1 values show that every output was really written, the zero for second included.
  int kind = -1, second = -1, id = -1;
  char name[100];
  EXPECT_EQ(init_(nullptr, &kind, &second, &id, name), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(id, ModuleIds::kLinkAnalysis);
  EXPECT_STREQ(name, "Link Analysis");
  // This export accepts a callback id with a null function and answers 0.
  EXPECT_EQ(supply_(HCB_StatusLine1, nullptr), 0);

  // Offered: the report, the operations on stored profiles and events and the scheduled run.
  // Not offered: the ids the module never has.
  for (int offered : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 22, 23, 26}) EXPECT_NE(supported_(offered), nullptr) << offered;
  // Together the two lists name each id from 0 to 29 once, so an operation added to the module has
  // to move from this list to the other.
  for (int absent : {0, 6, 10, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 27, 28, 29})
    EXPECT_EQ(supported_(absent), nullptr) << absent;
  auto help = Op<PSL_GetProfileHelpProc>(PSL_ID_GetProfileHelp);
  EXPECT_STREQ(help(0, 0),
               "Report on site quality and detect problem areas on your web site: broken links, slow pages, HTML "
               "syntax and more.");
}

TEST_F(LinkPlugin, ProfilePassesListEveryProfile) {
  int last = 0;
  // An empty module folder ends the pass with kFailed, while a pass that listed something ends
  // with kEnd.
  EXPECT_TRUE(ProfilePass(&last).empty());
  EXPECT_EQ(last, PslResult::kFailed);

  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\nWebServerName=www.shop.test\r\nStartingPage=/a/index.htm\r\n");
  // No description, and a local search mode: the summary then shows an empty description and the
  // folder instead of a web address.
  folder_.WriteModule("LINK1.LAP", "[Main]\r\nWebServerName=docs.test\r\nSearchMode=1\r\nLocalFilePath=/srv/docs/\r\n");
  // Repeated passes have to list the same two profiles again, with none left over from the pass
  // before.
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<ProfileSummary*> listed = ProfilePass(&last);
    EXPECT_EQ(last, PslResult::kEnd);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->Kind, 2);
    EXPECT_EQ(listed[0]->ModuleId, ModuleIds::kLinkAnalysis);
    EXPECT_STREQ(listed[0]->Description, "Shop");
    EXPECT_STREQ(listed[0]->LogLocation, "http://www.shop.test/a/index.htm");
    EXPECT_EQ(std::string(listed[0]->ProfileFile), folder_.Module("LINK0.LAP"));
    EXPECT_EQ(listed[0]->LogSize, 0u);
    EXPECT_EQ(listed[0]->ModuleProfile, nullptr);
    EXPECT_STREQ(listed[1]->Description, "");
    // The path has 10 characters, so finding it at size minus 10 means the location ends with it,
    // whatever stands in front.
    EXPECT_EQ(std::string(listed[1]->LogLocation).find("/srv/docs/"), std::string(listed[1]->LogLocation).size() - 10);
  }
}

// Three events, of which one names a profile that does not exist. The pass leaves that one out,
// and each of the others points to the very summary object of the last profile pass.
TEST_F(LinkPlugin, EventPassesTieEventsToTheirProfilesAndSkipOrphans) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\n");
  folder_.WriteModule("LINK1.LAP", "[Main]\r\nDescription=Docs\r\n");
  int last = 0;
  EXPECT_TRUE(EventPass(&last).empty());
  EXPECT_EQ(last, PslResult::kFailed);

  WriteEvent("LINK0.LAS", folder_.Module("link1.lap"), 1000);  // the path's case differs
  WriteEvent("LINK1.LAS", folder_.Module("LINK7.LAP"), 2000);  // no such profile
  WriteEvent("LINK2.LAS", folder_.Module("LINK0.LAP"), 3000);
  // Needed before the event pass, because the summaries collected here are the objects the events
  // are compared with.
  const std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 2u);
  const std::vector<ScheduledEvent*> events = EventPass(&last);
  EXPECT_EQ(last, PslResult::kEnd);
  ASSERT_EQ(events.size(), 2u);
  // The event names link1.lap in small letters and still finds LINK1.LAP, the second profile.
  EXPECT_EQ(events[0]->Profile, profiles[1]);
  EXPECT_EQ(events[0]->Time, 1000u);
  // The stored struct held 0 here, so the value comes from the reading side. The same goes for the
  // event path checked below.
  EXPECT_EQ(events[0]->Active, 1);
  EXPECT_EQ(events[0]->RepeatType, EventRepeat::kDays);
  EXPECT_STREQ(LinkEventField(events[0], LinkEventText::SaveAs), "mailto:web@shop.test");
  EXPECT_EQ(std::string(LinkEventField(events[0], LinkEventText::EventPath)), folder_.Module("LINK0.LAS"));
  EXPECT_EQ(events[1]->Profile, profiles[0]);
  EXPECT_EQ(events[1]->Time, 3000u);

  // Deleting an event removes its file; the next pass no longer has it.
  auto remove = Op<PSL_DeleteScheduledEventProc>(PSL_ID_DeleteScheduledEvent);
  EXPECT_EQ(remove(nullptr, events[0]), PslResult::kDone);
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAS")));
  // A new profile pass comes first again, so the events that follow refer to current summaries.
  // LINK1.LAS is still on file but stays out as an orphan, which leaves one event.
  ProfilePass();
  const std::vector<ScheduledEvent*> after = EventPass();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->Time, 3000u);
}

// The crawl folder LINK0 goes with everything in it, a saved page as well as the database files,
// and so does the profile file. The event file stays, and later passes skip it because its profile
// is gone.
TEST_F(LinkPlugin, DeletingAProfileRemovesItsFilesButNotItsEvents) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\n");
  for (const char* name : {"ZIROVEDA.DAT", "ZIROVEDA.REF", "ZIROVEDA.DYD", "PAGE0001.HTM"})
    folder_.WriteModule(std::string("LINK0/") + name, "x");
  const std::string event = WriteEvent("LINK0.LAS", folder_.Module("LINK0.LAP"), 1000);
  std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 1u);
  ASSERT_EQ(EventPass().size(), 1u);

  auto remove = Op<PSL_DeleteProfileProc>(PSL_ID_DeleteProfile);
  EXPECT_EQ(remove(nullptr, profiles[0]), PslResult::kDone);
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0")));
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAP")));
  EXPECT_TRUE(LinkProgramFolder::Exists(event));
  // The host still lists the summary until its next pass.
  EXPECT_STREQ(profiles[0]->Description, "Shop");

  int last = 0;
  EXPECT_TRUE(ProfilePass(&last).empty());
  EXPECT_TRUE(EventPass(&last).empty());
  // An event file is still there, so the pass ends with kEnd although it handed out nothing.
  EXPECT_EQ(last, PslResult::kEnd);
  // Checked again after the passes, which must not bring the folder back.
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0")));
}

// LINK0 and LINK2 are taken, so the copy gets the gap, LINK1, and not a name after the highest
// one.
TEST_F(LinkPlugin, CopyingAProfileWritesTheCopyUnderTheNextFreeName) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Site\r\nWebServerName=www.site.test\r\nNumber=7\r\n");
  folder_.WriteModule("LINK2.LAP", "[Main]\r\nDescription=Other\r\n");
  std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 2u);
  auto copy = Op<PSL_CopyProfileProc>(PSL_ID_CopyProfile);
  // A pointer that is plainly not null, so the check below proves that the cancelled copy cleared
  // it.
  ProfileSummary* out = reinterpret_cast<ProfileSummary*>(1);
  // The copy opens in the edit sheet; cancelled there, the copy stays for the next pass.
  qvtest::OnDialog(3000, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL)); });
  EXPECT_EQ(copy(nullptr, profiles[0], &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  const std::string copied = LinkProgramFolder::Read(folder_.Module("LINK1.LAP"));
  // Compared whole: apart from the description the text is carried over as it was, including the
  // key Number, and cancelling the sheet added nothing.
  EXPECT_EQ(copied, "[Main]\r\nDescription=Copy of Site\r\nWebServerName=www.site.test\r\nNumber=7\r\n");
  std::vector<ProfileSummary*> again = ProfilePass();
  ASSERT_EQ(again.size(), 3u);
  // Summaries come in the order of the file numbers, so the copy stands between the two older
  // profiles. Without a starting page its location ends in a single slash.
  EXPECT_STREQ(again[1]->Description, "Copy of Site");
  EXPECT_STREQ(again[1]->LogLocation, "http://www.site.test/");
}

TEST_F(LinkPlugin, InformationPanelShowsTheSelectedProfile) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\nWebServerName=www.shop.test\r\n");
  folder_.WriteModule("LINK1.LAP", "[Main]\r\nDescription=Docs\r\nWebServerName=docs.test\r\n");
  std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 2u);
  HWND area = CreateWindowExA(0, "STATIC", "", WS_VISIBLE, 0, 0, 600, 80, nullptr, nullptr, nullptr, nullptr);
  auto update = Op<PSL_UpdateMainPanelDataProc>(PSL_ID_UpdateMainPanelData);
  ASSERT_EQ(update(area, profiles[1], nullptr, kPanelDataShow), PslResult::kDone);
  // The panel is created inside the area handed in, so it is found as the area's first child.
  HWND panel = GetWindow(area, GW_CHILD);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_EQ(qvtest::GetText(panel, 1068), "Docs");
  EXPECT_EQ(qvtest::GetText(panel, 15004), "docs.test");
  EXPECT_EQ(qvtest::GetText(panel, 9070), "Description:");
  RECT r{};
  GetWindowRect(panel, &r);
  POINT at{r.left, r.top};
  // GetWindowRect gives screen coordinates; converted to the area's own they show a margin of two
  // pixels.
  ScreenToClient(area, &at);
  EXPECT_EQ(at.x, 2);
  EXPECT_EQ(at.y, 2);
  // The same panel serves the next profile; a null summary changes nothing; mode 2 hides it.
  ASSERT_EQ(update(area, profiles[0], profiles[1], 3), PslResult::kDone);
  // The same window is filled again, so updates do not pile up panels inside the area.
  EXPECT_EQ(GetWindow(area, GW_CHILD), panel);
  EXPECT_EQ(qvtest::GetText(panel, 1068), "Shop");
  // With a null summary and the hide mode the texts of the last profile remain and only the
  // visibility changes.
  ASSERT_EQ(update(area, nullptr, profiles[0], kPanelDataHide), PslResult::kDone);
  EXPECT_EQ(qvtest::GetText(panel, 15004), "www.shop.test");
  EXPECT_FALSE(IsWindowVisible(panel));
  // Destroying the area destroys the panel inside it as well, and this has to happen before
  // TearDown frees the library that made the panel.
  DestroyWindow(area);
}

// Separates crawling from delivery: the crawl finishes and saves its database although the site
// does not answer, and the run still counts as failed because the report has nowhere to go.
TEST_F(LinkPlugin, ScheduledRunWhoseReportCannotBeDeliveredFailsAndLogsWhy) {
  // The program folder is the test's own, so the socket library has to be copied into it for the
  // crawl.
  std::filesystem::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", folder_.Program("wsock32.so"));
  // Nothing listens on the site's port, and the target has no file, ftp or mail prefix.
  const std::string profile = folder_.WriteModule(
      "LINK0.LAP", "[Main]\r\nDescription=Down\r\nWebServerName=127.0.0.1:" + std::to_string(qvtest::FreePort()) +
                       "\r\nStartingPage=/index.htm\r\n");
  WriteEvent("LINK0.LAS", profile, 1000);
  ScheduledEvent stored{};
  // The stored event is read back and written again with a plain address as target, so every other
  // field stays as WriteEvent made it.
  ReadLinkEventFile(&stored, folder_.Module("LINK0.LAS").c_str());
  std::strcpy(LinkEventField(&stored, LinkEventText::SaveAs), "www.shop.test/report.htm");
  ASSERT_TRUE(WriteLinkEventFile(&stored, folder_.Module("LINK0.LAS").c_str()));
  // The scheduled run takes an event from a pass, and an event is handed out only when its profile
  // has been listed.
  ProfilePass();
  const std::vector<ScheduledEvent*> events = EventPass();
  ASSERT_EQ(events.size(), 1u);

  auto start = Op<PSL_StartScheduledEventProc>(PSL_ID_StartScheduledEvent);
  EXPECT_EQ(start(nullptr, events[0]), PslResult::kFailed);
  const std::string log = folder_.Read(folder_.Program("SCHEDLOG.TXT"));
  // The log must show the start and the reason, and must not claim a finished report.
  EXPECT_NE(log.find("Starting link analysis"), std::string::npos) << log;
  EXPECT_NE(log.find("is not a folder, an ftp:// address or a mailto: address"), std::string::npos) << log;
  EXPECT_EQ(log.find("Finished report"), std::string::npos) << log;
  // The crawl itself ran and was saved: the start page is in the database, unreachable.
  EXPECT_TRUE(folder_.Exists(folder_.Module("LINK0/ZIROVEDA.DAT")));
}

// The module's tab in the options window, as the options window drives it: the sheet made by
// function 22, OK and Cancel forwarded to it, function 23 when the window closes.
class LinkOptions : public LinkPlugin {
 protected:
  // The base loads the library first, since Open calls into it. The hook captures this and is
  // taken out again in TearDown.
  void SetUp() override {
    LinkPlugin::SetUp();
    boxes_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return answer;
    });
    window_ = CreateWindowExA(0, "STATIC", "", WS_VISIBLE, 0, 0, 700, 500, nullptr, nullptr, nullptr, nullptr);
  }
  // The order matters: leftover dialog scripts go first, then the windows while the library that
  // serves them is still loaded, then the hook, and the library last.
  void TearDown() override {
    qvtest::ClearDialogScripts();
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    DestroyWindow(window_);
    qvp::SetMessageBoxHook(boxes_);
    LinkPlugin::TearDown();
  }
  // Opens the tab; the shown page.
  HWND Open() {
    HBITMAP picture = nullptr;
    // Filled with -1 so that the rectangle 0, 0, 32, 32 can only have come from the call.
    int rect[4] = {-1, -1, -1, -1};
    char tab[100] = "", title[100] = "";
    sheet = Op<PSL_OnCreateOptionDialogProc>(PSL_ID_OnCreateOptionDialog)(window_, &picture, rect, tab, title);
    EXPECT_NE(sheet, nullptr);
    EXPECT_NE(picture, nullptr);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{0, 0, 32, 32}));
    EXPECT_STREQ(tab, "Link\r\nAnalysis");
    EXPECT_STREQ(title, "Link Analysis Options");
    if (!sheet) return nullptr;
    ShowWindow(sheet, SW_SHOW);  // as the options window shows the chosen module's sheet
    return qvtest::SheetPage(sheet);
  }
  HWND Page(int index) {
    // Changing pages fails when the current page refuses to be left. The tests use 0 for General
    // Options, 1 for Netiquette, 2 for Language and 3 for the file types.
    EXPECT_TRUE(qvtest::ChooseSheetPage(sheet, index)) << index;
    return qvtest::SheetPage(sheet);
  }
  // OK as the options window forwards it: 1 when a page refused.
  LRESULT Ok() { return SendMessageA(sheet, WM_COMMAND, IDOK, 0); }
  int Close(int ok) {
    // Function 23 is called while the sheet still exists, and the window is destroyed after it.
    // Clearing sheet keeps TearDown from touching it again.
    const int saved = Op<PSL_OnCloseOptionDialogProc>(PSL_ID_OnCloseOptionDialog)(ok);
    DestroyWindow(sheet);
    sheet = nullptr;
    return saved;
  }
  std::string Setting(const char* key) {
    char value[128] = "";
    // Asks for an empty default, so a missing key and an empty value look alike here.
    GetPrivateProfileStringA("Main", key, "", value, sizeof value, folder_.Module("ZIROVEDA.INI").c_str());
    return value;
  }

  // Set by Open and cleared by Close; a test that ends early leaves it to TearDown.
  HWND sheet = nullptr;
  std::vector<std::string> boxes;
  int answer = IDOK;  // what every message box answers

 private:
  HWND window_ = nullptr;
  // The hook that was installed before this one. Its name differs from the list of recorded texts
  // only by the underscore.
  qvp::MessageBoxHook boxes_;
};

TEST_F(LinkOptions, GeneralOptionsShowTheSettingsAndKeepValuesWithinLimits) {
  // Two settings are given and the others left out, so the page has to mix stored values with
  // defaults, such as 30 in the third field.
  folder_.WriteModule("ZIROVEDA.INI", "[Main]\r\nDialupTimeout=450\r\nNumThreads=12\r\n");
  HWND page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(qvtest::GetText(page, 1030), "12");
  EXPECT_EQ(qvtest::GetText(page, 1032), "450");
  EXPECT_EQ(qvtest::GetText(page, 1034), "30");
  EXPECT_EQ(qvtest::GetText(page, 1094), "1(min) - 600(max)");
  EXPECT_EQ(qvtest::GetText(page, 1095), "1(min) - 60(max)");
  // The arrows stop at the limits.
  EXPECT_TRUE(qvtest::ClickUpDown(page, 1031, 100));
  // A hundred steps up from 12 would reach 112; the arrows stop at the limit of 60.
  EXPECT_EQ(qvtest::GetText(page, 1030), "60");

  // Out of range: each field is replaced by its default with its own message; the sheet stays.
  qvtest::SetText(page, 1030, "0");
  // One above the limit of 600, while the 0 in the field before is one below its minimum of 1.
  qvtest::SetText(page, 1032, "601");
  EXPECT_EQ(Ok(), 1);
  // Both fields are checked in one go, with a box for each, so the second box belongs to the 1 to
  // 600 field.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1],
            "Changing one of the numerical values you've entered so that it's within program limits.\r\n"
            "The minimum value is 1.\r\nThe maximum value is 600.\r\nThe default value is 60.");
  EXPECT_EQ(qvtest::GetText(page, 1030), "20");
  EXPECT_EQ(qvtest::GetText(page, 1032), "60");
  EXPECT_EQ(Setting("NumThreads"), "12");  // nothing saved yet

  qvtest::SetText(page, 1030, "60");
  // The upper limit itself is valid, and the other field already holds its default 60, so nothing
  // is refused this time.
  EXPECT_EQ(Ok(), 0);
  EXPECT_EQ(Close(1), 1);
  EXPECT_EQ(Setting("NumThreads"), "60");
  // The stored 450 is gone: the default that replaced 601 is what gets saved, because it stood in
  // the field at OK.
  EXPECT_EQ(Setting("DialupTimeout"), "60");
  // Settings missing from the file before are written with their defaults as well.
  EXPECT_EQ(Setting("GeneralPurposeTimeout"), "30");
  EXPECT_EQ(Setting("UserAgent"), "Zovevevuv Rida Vidozizi");
  // Only the module's settings file was written: no profile appeared.
  EXPECT_FALSE(folder_.Exists(folder_.Module(".LAP")));
}

TEST_F(LinkOptions, NetiquetteOffersTheAgentsAndRefusesAnEmptyOne) {
  folder_.WriteModule("ZIROVEDA.INI", "[Main]\r\nUserAgent=Shop Checker/2\r\nInBetweenDelay=40\r\n");
  Open();
  HWND page = Page(1);
  HWND combo = GetDlgItem(page, 1051);
  // Fifty built-in agents and the stored one, which is not among them. It is appended last, so the
  // selected index is 50.
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 51);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 50);
  EXPECT_EQ(qvtest::GetText(page, 1054), "40");
  EXPECT_EQ(qvtest::GetText(page, 1092), "0(min) - 60(max)");

  // An emptied agent keeps the window open on this page: neither another page nor OK leaves it.
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowTextA(combo, "");
  // Leaving the page and pressing OK run the same check, which accounts for the two boxes counted
  // below.
  EXPECT_FALSE(qvtest::ChooseSheetPage(sheet, 0));
  EXPECT_EQ(Ok(), 1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes.back(), "Please enter a user agent name.");
  EXPECT_EQ(qvtest::SheetPage(sheet), page);

  ASSERT_TRUE(qvtest::ChooseComboItem(page, 1051, "MSIE/3.x (Win95)"));
  qvtest::SetText(page, 1054, "61");
  // The first OK only replaces 61 by the default 0 and keeps the window open; it takes a second OK
  // to accept the page.
  EXPECT_EQ(Ok(), 1);
  EXPECT_EQ(qvtest::GetText(page, 1054), "0");
  EXPECT_EQ(Ok(), 0);
  EXPECT_EQ(Close(1), 1);
  EXPECT_EQ(Setting("UserAgent"), "MSIE/3.x (Win95)");
  EXPECT_EQ(Setting("InBetweenDelay"), "0");

  // The first built-in agent is selected among the fifty, and the window opens where it was left.
  page = Open();
  EXPECT_EQ(qvtest::SheetPage(sheet), page);
  // The sheet was closed on page 1 and opens there again.
  EXPECT_EQ(SendMessageA(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0), 1);
  // The saved agent is now one of the built-in ones, so no extra entry is appended.
  EXPECT_EQ(SendMessageA(GetDlgItem(page, 1051), CB_GETCOUNT, 0, 0), 50);
  Close(2);
}

// Follows the word list of one file type through adding, applying, switching type and the limit of
// 100. Changes live in the list box until Apply or OK writes them to the settings file.
TEST_F(LinkOptions, FileTypeListsAreEditedAndAppliedWithinTheLimit) {
  folder_.WriteModule("ZIROVEDA.INI", "[FileExtensions]\r\nHTML=htm html \r\nText=txt \r\n");
  Open();
  HWND page = Page(3);
  HWND list = GetDlgItem(page, 16103);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
  // A word already listed is selected, not added again.
  qvtest::SetText(page, 16100, "HTM");
  ASSERT_TRUE(qvtest::Click(page, 1056));
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
  // HTM matches the listed htm without regard to case, so that entry is selected and the list
  // keeps its two words.
  EXPECT_EQ(SendMessageA(list, LB_GETSELCOUNT, 0, 0), 1);
  qvtest::SetText(page, 16100, "shtml");
  ASSERT_TRUE(qvtest::Click(page, 1056));
  ASSERT_TRUE(qvtest::Click(page, 1));
  // The stored line as written: each word followed by one blank.
  auto stored = [&](const std::string& key) {
    // Taken from the raw bytes and not through Setting, so that the blank after the last word
    // counts too.
    const std::string text = LinkProgramFolder::Read(folder_.Module("ZIROVEDA.INI"));
    // The leading line break ties the match to the start of a line, so a longer key that merely
    // ends in the same letters is not taken.
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::string("(none)");
    // Skips the line break, the key and the equals sign; the value then runs up to the carriage
    // return.
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\r', start) - start);
  };
  EXPECT_EQ(stored("HTML"), "htm html shtml ");
  // Another type shows its own list; unapplied changes are dropped.
  ASSERT_TRUE(qvtest::Click(page, 16101));
  ASSERT_TRUE(qvtest::Click(page, 1058));
  // Only the list box is empty now. Going to Text Files and back loads the three stored words
  // again, since nothing was applied.
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  ASSERT_TRUE(qvtest::ChooseComboItem(page, 1108, "Text Files"));
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
  ASSERT_TRUE(qvtest::ChooseComboItem(page, 1108, "HTML Files"));
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);

  // 101 words are refused and change nothing; 100 are written when the page is left.
  for (int i = 0; i < 98; ++i) {
    // 98 new words on top of the three stored ones make 101, one too many.
    qvtest::SetText(page, 16100, ("x" + std::to_string(i)).c_str());
    ASSERT_TRUE(qvtest::Click(page, 1056));
  }
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 101);
  ASSERT_TRUE(qvtest::Click(page, 1));
  EXPECT_EQ(boxes.back(), "Too many items in the list.  The maximum is 100.");
  EXPECT_EQ(stored("HTML"), "htm html shtml ");
  // Taking one word out gives exactly 100. OK then writes the list without a click on Apply.
  SendMessageA(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(Ok(), 0);
  const std::string written = stored("HTML");
  // Each word is followed by one blank, so counting blanks counts words.
  EXPECT_EQ(std::count(written.begin(), written.end(), ' '), 100);
  Close(1);
}

TEST_F(LinkOptions, CancelSavesNothing) {
  folder_.WriteModule("ZIROVEDA.INI", "[Main]\r\nNumThreads=12\r\n");
  HWND page = Open();
  qvtest::SetText(page, 1030, "33");
  EXPECT_EQ(SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0), 0);
  // Closing with 0 answers that nothing was saved, and the stored 12 stays although the field
  // showed 33.
  EXPECT_EQ(Close(0), 0);
  EXPECT_EQ(Setting("NumThreads"), "12");
}

// The Language page: the report languages of the module's TEMPLATE folder and their items.
class LinkLanguagePage : public LinkOptions {
 protected:
  // The number of colons in LANG.TRE gives the depth of an item, the braces its label and the
  // angle brackets its key. The text mixes both line endings, has a line without a colon, and ends
  // in an item without a line break, which the tree check expects to be left out.
  void SetUp() override {
    LinkOptions::SetUp();
    folder_.WriteModule("ZIROVEDA.INI", "[Language]\r\nReport=GERMAN\r\n");
    folder_.WriteModule("TEMPLATE/LANG.TRE",
                        ":{Tables}\r\n::{Top Pages} <TOP_PAGES>\n::{Broken} <BROKEN>\n:{Title} <TITLE>\nno colon {x}\n"
                        ":{Unfinished} <CUT>");
    // The .RPL file holds the texts in use and the .ORG file the copy that Restore reads. German
    // and French get no .ORG here.
    folder_.WriteModule("TEMPLATE/ENGLISH.RPL", kEnglish);
    folder_.WriteModule("TEMPLATE/ENGLISH.ORG", kEnglish);
    folder_.WriteModule("TEMPLATE/GERMAN.RPL", "<TOP_PAGES>{Beste Seiten}\r\n<TITLE>{Verweise}\r\n");
    folder_.WriteModule("TEMPLATE/FRENCH.RPL", "<TITLE>{Liens}\r\n");
  }
  // The language page shown, with its first activation done.
  HWND Language() {
    Open();
    return Page(2);
  }
  HWND Tree(HWND page) { return GetDlgItem(page, LanguageId::kTree); }
  // The parameter how is one of the TVGN_ codes; for the root the starting item is null.
  HTREEITEM Item(HWND page, HTREEITEM from, UINT how) {
    return reinterpret_cast<HTREEITEM>(SendMessageA(Tree(page), TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  }
  std::string Label(HWND page, HTREEITEM item) {
    char text[64] = "";
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = sizeof text;
    SendMessageA(Tree(page), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
  }
  // Waits for the messages to settle, because the page fills its text field in response to the
  // selection.
  void Select(HWND page, HTREEITEM item) {
    SendMessageA(Tree(page), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    qvtest::PumpUntilIdle();
  }
  std::vector<std::string> Languages(HWND page) {
    std::vector<std::string> out;
    HWND list = GetDlgItem(page, LanguageId::kLanguages);
    for (int i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) {
      // LB_GETTEXT takes no buffer size, so language names in these tests have to stay well under
      // 80 characters.
      char text[80] = "";
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  // A picture beside the build's program folder, for a person to look at.
  static void Snapshot(HWND window, const char* name) {
    const std::string shots = std::string(QV_TEST_PROGRAM_DIR) + "/../link_dialog_screens";
    std::filesystem::create_directories(shots);
    // A picture that cannot be saved fails the test; its looks are not compared with anything.
    EXPECT_TRUE(qvtest::SavePng(window, (shots + "/" + name).c_str()));
  }
  // The TITLE piece stands twice on purpose, so the tests can see that an edit or a replacement
  // reaches both copies.
  static constexpr const char* kEnglish = "<TOP_PAGES>{Top Pages}\r\n<BROKEN>{Broken}\r\n<TITLE>{Links}\r\n<TITLE>{Links}\r\n";
};

TEST_F(LinkLanguagePage, ShowsTheLanguagesAndTheItemTreeAndEditsKeepEveryOtherByte) {
  HWND page = Language();
  ASSERT_NE(page, nullptr);
  // The mark comes from the Report setting, GERMAN, and is part of the list text. Checks on the
  // list have to expect it.
  EXPECT_EQ(Languages(page), (std::vector<std::string>{"ENGLISH", "FRENCH", "GERMAN (Default)"}));
  // The tree: Tables with two leaves, then Title; a line without ":" names nothing.
  HTREEITEM tables = Item(page, nullptr, TVGN_ROOT);
  EXPECT_EQ(Label(page, tables), "Tables");
  HTREEITEM top = Item(page, tables, TVGN_CHILD);
  EXPECT_EQ(Label(page, top), "Top Pages");
  EXPECT_EQ(Label(page, Item(page, top, TVGN_NEXT)), "Broken");
  HTREEITEM title = Item(page, tables, TVGN_NEXT);
  EXPECT_EQ(Label(page, title), "Title");
  // Title is the last item: neither the line without a colon nor the unfinished last line made a
  // node.
  EXPECT_EQ(Item(page, title, TVGN_NEXT), nullptr);
  Select(page, top);
  Snapshot(sheet, "options_language.png");

  // ENGLISH, the first entry, is loaded; a changed item changes every copy of its piece.
  Select(page, title);
  EXPECT_EQ(qvtest::GetText(page, LanguageId::kContent), "Links");
  // Typed as a person types: a several-line field tells its page of typing, not of WM_SETTEXT.
  ASSERT_TRUE(qvtest::Focus(page, LanguageId::kContent));
  // Selects the whole text so that the typed words replace it and are not added to it.
  SendDlgItemMessageA(page, LanguageId::kContent, EM_SETSEL, 0, -1);
  qvtest::TypeText("All links");
  qvtest::PumpUntilIdle();
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kSave));
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("TEMPLATE/ENGLISH.RPL")),
            "<TOP_PAGES>{Top Pages}\r\n<BROKEN>{Broken}\r\n<TITLE>{All links}\r\n<TITLE>{All links}\r\n");

  // Restore the item from the .ORG copy, then switch language: No drops the change.
  qvtest::OnDialog(kRestoreDialog, [](HWND d) {
    // The script is registered before the click on Restore, as the dialog runs inside that click.
    Snapshot(d, "language_restore.png");
    EXPECT_TRUE(qvtest::PressOk(d));
  });
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kRestore));
  // The restored text is in the page only; the .RPL file still says All links, which the check
  // after the switch relies on.
  EXPECT_EQ(qvtest::GetText(page, LanguageId::kContent), "Links");
  // From here on message boxes are answered with No, so the switch to French gives up the restored
  // text.
  answer = IDNO;
  ASSERT_TRUE(qvtest::ChooseListItem(page, LanguageId::kLanguages, "FRENCH"));
  EXPECT_EQ(boxes.back(),
            "You've made changes to the current report language, do you want to save it before switch to the other?");
  EXPECT_EQ(qvtest::GetText(page, LanguageId::kContent), "Liens");
  EXPECT_NE(LinkProgramFolder::Read(folder_.Module("TEMPLATE/ENGLISH.RPL")).find("All links"), std::string::npos);

  // Set Default Language on FRENCH: written to this module's settings file only.
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kSetDefault));
  // The mark moves to the chosen language and German loses it.
  EXPECT_EQ(Languages(page), (std::vector<std::string>{"ENGLISH", "FRENCH (Default)", "GERMAN"}));
  char value[32] = "";
  GetPrivateProfileStringA("Language", "Report", "", value, sizeof value, folder_.Module("ZIROVEDA.INI").c_str());
  EXPECT_STREQ(value, "FRENCH");
  Close(2);
  // Closed while on Language: the next options window opens on General Options.
  HWND shown = Open();
  // Unlike the Netiquette page, the Language page is not remembered as the page to open on.
  EXPECT_EQ(SendMessageA(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(shown), 0), 0);
  Close(2);
}

TEST_F(LinkLanguagePage, AddFindReplaceAndRemoveLanguages) {
  HWND page = Language();
  ASSERT_NE(page, nullptr);
  // A name that would leave the folder is refused; a plain one gets its .ORG and .RPL.
  qvtest::OnDialog(kAddLanguageDialog, [&](HWND d) {
    // Joined to the TEMPLATE folder this name would land one level up, as EVIL.RPL in the module
    // folder, which is why that path is checked afterwards.
    qvtest::SetText(d, LanguageId::kNewName, "../EVIL");
    EXPECT_TRUE(qvtest::PressOk(d));
    // The refusal leaves the dialog open, so the same dialog then takes the second name.
    EXPECT_NE(boxes.back().find("may not hold"), std::string::npos);
    qvtest::SetText(d, LanguageId::kNewName, "SPANISH");
    Snapshot(d, "language_add.png");
    EXPECT_TRUE(qvtest::PressOk(d));
  });
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kAdd));
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("EVIL.RPL")));
  // A new language starts with the English texts in both files, the one in use and the one kept
  // for Restore.
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("TEMPLATE/SPANISH.ORG")), kEnglish);
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("TEMPLATE/SPANISH.RPL")), kEnglish);

  // Replace All "Links" by "Enlaces" in the items' texts: one item, both places.
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kFind));
  // This dialog stays open beside the page, so it is looked up and driven step by step instead of
  // through a script.
  HWND find = qvtest::FindDialog(kFindReplaceDialog);
  ASSERT_NE(find, nullptr);
  // With no search text there is nothing to find, so the button starts disabled and follows the
  // field.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(find, LanguageId::kFindNext)));
  qvtest::SetText(find, LanguageId::kFindText, "links");
  qvtest::SetText(find, LanguageId::kReplaceText, "Enlaces");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(find, LanguageId::kFindNext)));
  Snapshot(find, "language_find_replace.png");
  ASSERT_TRUE(qvtest::Click(find, LanguageId::kFindNext));
  // The search for links in small letters finds Links, so case does not count. The hit is selected
  // in the tree and shown in the page.
  EXPECT_EQ(qvtest::GetText(page, LanguageId::kContent), "Links");
  ASSERT_TRUE(qvtest::Click(find, LanguageId::kReplaceAll));
  // Counts items and not places in the file: TITLE stands twice there but is one item.
  EXPECT_EQ(boxes.back(), "1 Items replaced");
  qvtest::SetText(find, LanguageId::kFindText, "nowhere");
  ASSERT_TRUE(qvtest::Click(find, LanguageId::kFindNext));
  EXPECT_EQ(boxes.back(), "String Not Found!");
  ASSERT_TRUE(qvtest::PressCancel(find));
  // The replacement is in memory until now. Saving writes it to SPANISH.RPL, as the added language
  // became the current one.
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kSave));
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("TEMPLATE/SPANISH.RPL")),
            "<TOP_PAGES>{Top Pages}\r\n<BROKEN>{Broken}\r\n<TITLE>{Enlaces}\r\n<TITLE>{Enlaces}\r\n");

  ASSERT_TRUE(qvtest::ChooseListItem(page, LanguageId::kLanguages, "SPANISH"));
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kRemove));
  // Both files have to go; a remaining .ORG would be a restore copy without its language.
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("TEMPLATE/SPANISH.RPL")));
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("TEMPLATE/SPANISH.ORG")));
  EXPECT_EQ(Languages(page).front(), "ENGLISH");
  Close(2);
}

// French has both files here, and adding it again in small letters must leave both untouched
// instead of filling them with English texts.
TEST_F(LinkLanguagePage, AddNeverOverwritesALanguageOrItsRestoreCopy) {
  folder_.WriteModule("TEMPLATE/FRENCH.ORG", "<TITLE>{Liens}\r\n");
  HWND page = Language();
  ASSERT_NE(page, nullptr);
  qvtest::OnDialog(kAddLanguageDialog, [&](HWND d) {
    qvtest::SetText(d, LanguageId::kNewName, "french");  // names are compared without case
    EXPECT_TRUE(qvtest::PressOk(d));
    EXPECT_EQ(boxes.back(), "The report language french exists already.");
    // The refusal keeps the dialog open, so the script has to cancel it or the click on Add would
    // not return.
    EXPECT_TRUE(qvtest::PressCancel(d));
  });
  ASSERT_TRUE(qvtest::Click(page, LanguageId::kAdd));
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("TEMPLATE/FRENCH.RPL")), "<TITLE>{Liens}\r\n");
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("TEMPLATE/FRENCH.ORG")), "<TITLE>{Liens}\r\n");
  // No second entry appears for the name in small letters.
  EXPECT_EQ(Languages(page), (std::vector<std::string>{"ENGLISH", "FRENCH", "GERMAN (Default)"}));
  Close(2);
}

// Function 2 as the main panel runs it: the wizard for a new profile, the edit sheet for one
// that exists, driven page by page.
class LinkProfileSheets : public LinkOptions {
 protected:
  // A null summary starts the wizard and a given one opens the edit sheet. The call returns only
  // when the sheet is closed, so dialog scripts have to be registered before it.
  int Edit(ProfileSummary* summary, ProfileSummary** out) {
    return Op<PSL_EditProfileProc>(PSL_ID_EditProfile)(nullptr, summary, out);
  }
  std::string Key(const std::string& file, const char* section, const char* key) {
    // The default (none) tells a missing key from an empty value.
    char value[600] = "";
    GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, folder_.Module(file).c_str());
    return value;
  }
};

// The express way shows the setup choice and the starting address and ends there; whatever else a
// profile needs is saved with its defaults.
TEST_F(LinkProfileSheets, ExpressWizardAsksTwoPagesAndSavesTheDefaults) {
  std::vector<int> shown;
  qvtest::OnDialog(127, [&](HWND page) {
    shown.push_back(127);
    EXPECT_EQ(IsDlgButtonChecked(page, 1084), BST_CHECKED);
    // Finish cannot be pressed on the first page, so the wizard has to go on with Next.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(3000, [&](HWND page) {
    shown.push_back(3000);
    // Nothing typed: the description is asked for first, then a whole URL.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    // The first Finish stopped at the missing description. With one typed, the second stops at the
    // missing address, and the third goes through.
    qvtest::SetText(page, 14004, "Shop");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    qvtest::SetText(page, 1050, "www.shop.test/start/index.htm#top");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  // Registered only to be noticed: the verification page must not appear, so 6000 has to be
  // missing from the list.
  qvtest::OnDialog(6000, [&](HWND) { shown.push_back(6000); });
  ProfileSummary* made = nullptr;
  ASSERT_EQ(Edit(nullptr, &made), PslResult::kDone);
  EXPECT_EQ(shown, (std::vector<int>{127, 3000}));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Please enter a description.");
  EXPECT_EQ(boxes[1].rfind("Please enter a complete URL, with web server domain name and starting page.\r\n\r\n", 0), 0u);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->Description, "Shop");
  // The address was typed without a scheme and with #top; the scheme is added and the part from
  // the hash sign on is dropped.
  EXPECT_STREQ(made->LogLocation, "http://www.shop.test/start/index.htm");
  EXPECT_EQ(std::string(made->ProfileFile), folder_.Module("LINK0.LAP"));
  EXPECT_EQ(Key("LINK0.LAP", "Main", "StartingPage"), "/start/index.htm");
  // The default for the link kinds. In the advanced test, where ftp links are unticked, the same
  // key is 29, two less.
  EXPECT_EQ(Key("LINK0.LAP", "Main", "ServerLinks"), "31");
  EXPECT_EQ(Key("LINK0.LAP", "Main", "FileTypeLinks"), "32768");
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "NumFilters"), "0");
}

// Takes the advanced way through all four pages, then opens the finished profile for editing and
// cancels. Each script ends by pressing the button that leads to the next page.
TEST_F(LinkProfileSheets, AdvancedWizardVerifiesAndFiltersThenCancelWritesNothing) {
  qvtest::OnDialog(127, [&](HWND page) {
    EXPECT_TRUE(qvtest::Check(page, 1085, BST_CHECKED));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(3000, [&](HWND page) {
    qvtest::SetText(page, 14004, "Docs");
    qvtest::SetText(page, 1050, "docs.test/index.html");
    // Finish is not yet open on this page, unlike in the express way.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(6000, [&](HWND page) {
    // Depth controls follow the radio choice; 51 is replaced by 5 and the page stays.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1049)));
    EXPECT_TRUE(qvtest::Check(page, 1048, BST_CHECKED));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1049)));
    qvtest::SetText(page, 1049, "51");
    // The button is pressed but the page stays, because 51 is over the limit; the field now holds
    // 5 and the same script goes on to a second Next.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
    EXPECT_EQ(qvtest::GetText(page, 1049), "5");
    EXPECT_TRUE(qvtest::Check(page, 1024, BST_UNCHECKED));  // no ftp links
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(123, [&](HWND page) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1057)));
    // Add with nothing selected: a Subdirectory filter; a folder typed without a scheme.
    qvtest::OnDialog(132, [&](HWND filter) {
      EXPECT_EQ(IsDlgButtonChecked(filter, 1076), BST_CHECKED);
      // The empty address brings the message checked further down and keeps the dialog open for
      // the next line.
      EXPECT_TRUE(qvtest::PressOk(filter));  // empty: refused
      qvtest::SetText(filter, 1075, "docs.test/private");
      EXPECT_TRUE(qvtest::PressOk(filter));
    });
    EXPECT_TRUE(qvtest::Click(page, 1056));
    HWND list = GetDlgItem(page, 9000);
    ASSERT_EQ(ListView_GetItemCount(list), 1);
    char url[512] = {};
    ListView_GetItemText(list, 0, 0, url, sizeof url);
    // A filter for a folder gets the missing scheme in front and a slash at the end.
    EXPECT_STREQ(url, "http://docs.test/private/");
    qvtest::PumpUntilIdle();
    // Disabled while the list was empty, the button becomes usable once the new row is there.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1057)));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  ProfileSummary* made = nullptr;
  ASSERT_EQ(Edit(nullptr, &made), PslResult::kDone);
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Please enter a URL."), boxes.end());
  EXPECT_EQ(Key("LINK0.LAP", "Main", "SearchAllInsideLinks"), "0");
  EXPECT_EQ(Key("LINK0.LAP", "Main", "InsideSearchDepth"), "5");
  // The express default 31 less 2 for the ftp box that was unticked.
  EXPECT_EQ(Key("LINK0.LAP", "Main", "ServerLinks"), "29");
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "NumFilters"), "1");
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "URL1"), "http://docs.test/private/");
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "Flag1"), "1");

  // The edit sheet opens on Starting URL; its cancel leaves the file as it was.
  const std::string before = LinkProgramFolder::Read(folder_.Module("LINK0.LAP"));
  qvtest::OnDialog(3000, [&](HWND page) {
    EXPECT_EQ(qvtest::GetText(page, 14004), "Docs");
    EXPECT_EQ(qvtest::GetText(page, 1050), "docs.test/index.html");
    char caption[160] = {};
    // The caption belongs to the sheet around the page and carries the description in brackets.
    GetWindowTextA(qvtest::SheetOf(page), caption, sizeof caption);
    EXPECT_STREQ(caption, "Edit Link Analysis Profile (Docs)");
    qvtest::SetText(page, 14004, "Changed");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(Edit(made, nullptr), PslResult::kFailed);
  // Compared as raw bytes, so even a rewrite with the same settings in another form would show.
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("LINK0.LAP")), before);
}

// The counterpart of the cancelled copy: with OK the call returns kDone and hands out a summary of
// the new file LINK1.LAP.
TEST_F(LinkProfileSheets, CopyOpensTheEditSheetOnTheCopy) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Site\r\nWebServerName=www.site.test\r\nStartingPage=/\r\n");
  std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 1u);
  qvtest::OnDialog(3000, [&](HWND page) {
    EXPECT_EQ(qvtest::GetText(page, 14004), "Copy of Site");
    EXPECT_EQ(qvtest::GetText(page, 1050), "www.site.test/");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  ProfileSummary* copy = nullptr;
  ASSERT_EQ(Op<PSL_CopyProfileProc>(PSL_ID_CopyProfile)(nullptr, profiles[0], &copy), PslResult::kDone);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->Description, "Copy of Site");
  EXPECT_EQ(std::string(copy->ProfileFile), folder_.Module("LINK1.LAP"));
  EXPECT_EQ(Key("LINK1.LAP", "Main", "Description"), "Copy of Site");
  delete copy;
}

// Goes through the filter list with the mouse: toggling a row, opening one, and removing one after
// a question. The file is checked last, because the changes are written when OK closes the sheet.
TEST_F(LinkProfileSheets, FilterRowsToggleEditAndGoWithTheMouse) {
  folder_.WriteModule("LINK0.LAP",
                      "[Main]\r\nDescription=Site\r\nWebServerName=www.site.test\r\nStartingPage=/\r\n"
                      "[Filters]\r\nNumFilters=3\r\nFlag1=0\r\nURL1=http://www.site.test/a.htm\r\n"
                      "Flag2=1\r\nURL2=http://www.site.test/private/\r\nFlag3=0\r\nURL3=http://www.site.test/c.htm\r\n");
  std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 1u);
  std::vector<int> checks;
  std::string edited;
  qvtest::OnDialog(3000, [&](HWND page) {
    HWND filters = nullptr;
    ASSERT_TRUE(qvtest::ChooseSheetPage(page, 2));
    filters = qvtest::SheetPage(page);
    HWND list = GetDlgItem(filters, 9000);
    ASSERT_EQ(ListView_GetItemCount(list), 3);
    // The list view keeps the number of the state picture in bits 12 to 15 of the item state,
    // hence the shift.
    auto check = [&](int row) { return static_cast<int>(ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK) >> 12); };
    // Taken before any click, so these show the flags as loaded from the file: 0, 1, 0.
    checks = {check(0), check(1), check(2)};
    RECT row{};
    ListView_GetItemRect(list, 0, &row, LVIR_BOUNDS);
    // Half the height of the first row. The click that follows aims 4 pixels past the first
    // column, where the check picture lies.
    const int middle = (row.top + row.bottom) / 2;
    // A click on the first row's check picture toggles that row only.
    ASSERT_TRUE(qvtest::ClickAt(list, ListView_GetColumnWidth(list, 0) + 4, middle));
    qvtest::PumpUntilIdle();
    EXPECT_EQ(check(0), 1);
    // The second row was already 1 and must keep it, which shows the click reached one row only.
    EXPECT_EQ(check(1), 1);
    // A double click on a row's URL opens it in the filter dialog.
    qvtest::OnDialog(132, [&](HWND filter) {
      edited = qvtest::GetText(filter, 1075);
      EXPECT_TRUE(qvtest::PressCancel(filter));
    });
    ASSERT_TRUE(qvtest::ClickAt(list, 20, middle));
    qvtest::PumpUntilIdle();
    // The true asks for a double click, which opens the filter dialog answered by the script
    // above.
    ASSERT_TRUE(qvtest::ChooseListViewItem(filters, 9000, 0, true));
    qvtest::PumpUntilIdle();
    // Remove asks first; No keeps the row, Yes removes it.
    answer = IDNO;
    ASSERT_TRUE(qvtest::ChooseListViewItem(filters, 9000, 2));
    EXPECT_TRUE(qvtest::Click(filters, 1058));
    EXPECT_EQ(ListView_GetItemCount(list), 3);
    answer = IDYES;
    EXPECT_TRUE(qvtest::Click(filters, 1058));
    // The row stays selected after No, so the second click concerns the same row and this time it
    // goes.
    EXPECT_EQ(ListView_GetItemCount(list), 2);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  ASSERT_EQ(Edit(profiles[0], nullptr), PslResult::kDone);
  EXPECT_EQ(checks, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(edited, "http://www.site.test/a.htm");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Are you sure you want to remove this filter?"), 2);
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "NumFilters"), "2");
  // The toggled state was saved, where the file said 0 before.
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "Flag1"), "1");
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "URL2"), "http://www.site.test/private/");
  // The keys of the removed row are taken out of the file, not merely left beyond the new count.
  EXPECT_EQ(Key("LINK0.LAP", "Filters", "URL3"), "(none)");
}

TEST_F(LinkProfileSheets, UploadPathKeepsItsSchemeWhenTheSheetHasThePage) {
  // The module's own operations leave the page out; the wizard's entry point offers it.
  LinkAnalysisDataStruct record;
  struct Case {
    const char* stored;
    int scheme;
    const char* shown;
    const char* saved;
  } cases[] = {{"ftp://up.test/site/", 1, "up.test/site/", "ftp://up.test/site/"},
               {"HTTP://up.test/dav/", 2, "up.test/dav/", "http://up.test/dav/"},
               {"/srv/upload", 0, "/srv/upload", "file:///srv/upload"}};
  for (const Case& c : cases) {
    folder_.WriteModule("LINK0.LAP", std::string("[Main]\r\nDescription=Site\r\nWebServerName=www.site.test\r\n"
                                                 "StartingPage=/\r\nUploadPath=") + c.stored + "\r\n");
    // The -1 matches no case, so a round in which the upload page did not open would fail.
    int scheme = -1;
    std::string shown;
    // The first sheet opens on Starting URL; once closed on Upload Path it opens there.
    qvtest::OnDialog(3000, [&](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, 3)); });
    qvtest::OnDialog(140, [&](HWND upload) {
      scheme = static_cast<int>(SendDlgItemMessageA(upload, 1104, CB_GETCURSEL, 0, 0));
      shown = qvtest::GetText(upload, 1103);
      EXPECT_TRUE(qvtest::PressSheetButton(upload, PSBTN_OK));
    });
    // The last argument asks for the Upload Path page, which the edit operation of the module
    // leaves out.
    ASSERT_EQ(QVLA_DoLinkAnalysisWizard(nullptr, &record, 0, folder_.Module("LINK0.LAP").c_str(), kLinkProfileSheet, 1),
              1);
    EXPECT_EQ(scheme, c.scheme) << c.stored;
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Key("LINK0.LAP", "Main", "UploadPath"), c.saved);
    // In the second and third round the sheet opens on Upload Path directly, so the script for the
    // first page is left unused and has to be cleared before the next round.
    qvtest::ClearDialogScripts();
  }
}

// Every page and dialog of the profile sheets and the options tab, pictured beside the build's
// program folder for a person to look at: the wizard with its Upload Path page, both modes of
// Starting URL, the filter dialog and the login dialog of each kind.
TEST_F(LinkProfileSheets, EveryPageAndDialogIsPictured) {
  std::vector<std::string> taken;
  auto picture = [&](HWND window, const std::string& name) {
    const std::string shots = std::string(QV_TEST_PROGRAM_DIR) + "/../link_dialog_screens";
    std::filesystem::create_directories(shots);
    // Only saved pictures are listed, so the count at the end also notices a failed one.
    if (qvtest::SavePng(window, (shots + "/" + name).c_str())) taken.push_back(name);
  };
  auto login = [&](HWND page, int button, const std::string& name) {
    // The script has to be in place before the click, because the login dialog opens and closes
    // inside it.
    qvtest::OnDialog(kServerLoginDialog, [&](HWND d) {
      picture(d, name);
      EXPECT_TRUE(qvtest::PressCancel(d));
    });
    EXPECT_TRUE(qvtest::Click(page, button));
  };
  qvtest::OnDialog(kSetupChoicePage, [&](HWND page) {
    picture(qvtest::SheetOf(page), "wizard_setup_choice.png");
    EXPECT_TRUE(qvtest::Check(page, 1085, BST_CHECKED));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kStartingUrlPage, [&](HWND page) {
    qvtest::SetText(page, 14004, "Pictured site");
    qvtest::SetText(page, 1050, "www.pictured.test/index.html");
    picture(qvtest::SheetOf(page), "wizard_starting_url.png");
    login(page, 1020, "login_web_server.png");
    EXPECT_TRUE(qvtest::ChooseComboItem(page, 1046, 1));
    picture(qvtest::SheetOf(page), "wizard_starting_url_local.png");
    // Goes back to the web mode after the picture of the local one, so that Next checks the
    // address typed above.
    EXPECT_TRUE(qvtest::ChooseComboItem(page, 1046, 0));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kVerificationPage, [&](HWND page) {
    picture(qvtest::SheetOf(page), "wizard_verification.png");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kFiltersPage, [&](HWND page) {
    // The filter dialog is scripted from inside its page, so the list in the next picture has a
    // row in it.
    qvtest::OnDialog(kEditFilterDialog, [&](HWND d) {
      qvtest::SetText(d, 1075, "www.pictured.test/private");
      picture(d, "edit_exclude_filter.png");
      EXPECT_TRUE(qvtest::PressOk(d));
    });
    EXPECT_TRUE(qvtest::Click(page, 1056));
    qvtest::PumpUntilIdle();
    picture(qvtest::SheetOf(page), "wizard_filters.png");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kUploadPathPage, [&](HWND page) {
    EXPECT_TRUE(qvtest::ChooseComboItem(page, 1104, 1));
    qvtest::SetText(page, 1103, "ftp.pictured.test/site/");
    picture(qvtest::SheetOf(page), "wizard_upload_path.png");
    login(page, 1020, "login_ftp.png");
    // Cancel on the last page makes the wizard return 0, which is checked below.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  LinkAnalysisDataStruct record;
  EXPECT_EQ(QVLA_DoLinkAnalysisWizard(nullptr, &record, 1, folder_.Module("LINK0.LAP").c_str(), kLinkProfileSheet, 1),
            0);
  qvtest::ClearDialogScripts();

  Open();
  picture(sheet, "options_general.png");
  Page(1);
  picture(sheet, "options_netiquette.png");
  Page(3);
  picture(sheet, "options_file_types.png");
  // Closed with 0, so taking the pictures changes no settings.
  Close(0);
  // Nine from the wizard and its dialogs and three from the options tab. The Language page is
  // pictured by its own tests and is not counted here.
  EXPECT_EQ(taken.size(), 12u);
}

}  // namespace
}  // namespace link_module_test
