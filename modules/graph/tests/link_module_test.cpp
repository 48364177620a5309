// The link module as the main program meets it: the plug-in loaded from the program folder,
// its entry points, and the profile and event operations it hands out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "link_module_support.h"
#include "link_settings.h"
#include "loopback_server.h"
#include "qvwin/module.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"

namespace link_module_test {
namespace {

class LinkPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA((std::string(QV_TEST_PROGRAM_DIR) + "/qvm_graph.so").c_str());
    ASSERT_NE(library_, nullptr);
    init_ = reinterpret_cast<InitializeSupportLibraryProc>(GetProcAddress(library_, PSL_EXPORT_INITIALIZE));
    supply_ = reinterpret_cast<SupplyCallbackProc>(GetProcAddress(library_, PSL_EXPORT_SUPPLY_CALLBACK));
    supported_ = reinterpret_cast<IsFunctionSupportedProc>(GetProcAddress(library_, PSL_EXPORT_IS_SUPPORTED));
    ASSERT_TRUE(init_ && supply_ && supported_);
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }
  template <typename F>
  F Op(int id) {
    return reinterpret_cast<F>(supported_(id));
  }
  // One whole profile pass as the host runs it: the summaries handed out.
  std::vector<ProfileSummary*> ProfilePass(int* last = nullptr) {
    auto find = Op<PSL_FindProfileProc>(PSL_ID_FindProfile);
    std::vector<ProfileSummary*> out;
    ProfileSummary* previous = nullptr;
    for (;;) {
      ProfileSummary* next = nullptr;
      const int result = find(nullptr, previous, nullptr, &next);
      if (last) *last = result;
      if (result != PslResult::kDone) {
        EXPECT_EQ(next, nullptr);
        break;
      }
      out.push_back(next);
      previous = next;
    }
    return out;
  }
  std::vector<ScheduledEvent*> EventPass(int* last = nullptr) {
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

  LinkProgramFolder folder_;
  HMODULE library_ = nullptr;
  InitializeSupportLibraryProc init_ = nullptr;
  SupplyCallbackProc supply_ = nullptr;
  IsFunctionSupportedProc supported_ = nullptr;
};

TEST_F(LinkPlugin, EntryPointsIdentifyTheModule) {
  int kind = -1, second = -1, id = -1;
  char name[100];
  EXPECT_EQ(init_(nullptr, &kind, &second, &id, name), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(id, ModuleIds::kLinkAnalysis);
  EXPECT_STREQ(name, "Link Analysis");
  EXPECT_EQ(supply_(HCB_StatusLine1, nullptr), 0);

  // Offered: the operations on stored profiles and events and the scheduled run. Not offered:
  // the ids the module never has, and those whose dialogs are not part of it yet.
  for (int offered : {3, 4, 5, 8, 9, 11, 12, 26}) EXPECT_NE(supported_(offered), nullptr) << offered;
  for (int absent : {0, 1, 2, 6, 7, 10, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29})
    EXPECT_EQ(supported_(absent), nullptr) << absent;
  auto help = Op<PSL_GetProfileHelpProc>(PSL_ID_GetProfileHelp);
  EXPECT_STREQ(help(0, 0),
               "Report on site quality and detect problem areas on your web site: broken links, slow pages, HTML "
               "syntax and more.");
}

TEST_F(LinkPlugin, ProfilePassesListEveryProfile) {
  int last = 0;
  EXPECT_TRUE(ProfilePass(&last).empty());
  EXPECT_EQ(last, PslResult::kFailed);

  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\nWebServerName=www.shop.test\r\nStartingPage=/a/index.htm\r\n");
  folder_.WriteModule("LINK1.LAP", "[Main]\r\nWebServerName=docs.test\r\nSearchMode=1\r\nLocalFilePath=/srv/docs/\r\n");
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
    EXPECT_EQ(std::string(listed[1]->LogLocation).find("/srv/docs/"), std::string(listed[1]->LogLocation).size() - 10);
  }
}

TEST_F(LinkPlugin, EventPassesTieEventsToTheirProfilesAndSkipOrphans) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\n");
  folder_.WriteModule("LINK1.LAP", "[Main]\r\nDescription=Docs\r\n");
  int last = 0;
  EXPECT_TRUE(EventPass(&last).empty());
  EXPECT_EQ(last, PslResult::kFailed);

  WriteEvent("LINK0.LAS", folder_.Module("link1.lap"), 1000);  // the path's case differs
  WriteEvent("LINK1.LAS", folder_.Module("LINK7.LAP"), 2000);  // no such profile
  WriteEvent("LINK2.LAS", folder_.Module("LINK0.LAP"), 3000);
  const std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 2u);
  const std::vector<ScheduledEvent*> events = EventPass(&last);
  EXPECT_EQ(last, PslResult::kEnd);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->Profile, profiles[1]);
  EXPECT_EQ(events[0]->Time, 1000u);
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
  ProfilePass();
  const std::vector<ScheduledEvent*> after = EventPass();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->Time, 3000u);
}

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
  EXPECT_EQ(last, PslResult::kEnd);
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0")));
}

TEST_F(LinkPlugin, CopyingAProfileWritesTheCopyUnderTheNextFreeName) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Site\r\nWebServerName=www.site.test\r\nNumber=7\r\n");
  folder_.WriteModule("LINK2.LAP", "[Main]\r\nDescription=Other\r\n");
  std::vector<ProfileSummary*> profiles = ProfilePass();
  ASSERT_EQ(profiles.size(), 2u);
  auto copy = Op<PSL_CopyProfileProc>(PSL_ID_CopyProfile);
  ProfileSummary* out = reinterpret_cast<ProfileSummary*>(1);
  // The copy's editing step is not available: the operation ends as a cancelled edit, and the
  // copy stays for the next pass.
  EXPECT_EQ(copy(nullptr, profiles[0], &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  const std::string copied = LinkProgramFolder::Read(folder_.Module("LINK1.LAP"));
  EXPECT_EQ(copied, "[Main]\r\nDescription=Copy of Site\r\nWebServerName=www.site.test\r\nNumber=7\r\n");
  std::vector<ProfileSummary*> again = ProfilePass();
  ASSERT_EQ(again.size(), 3u);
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
  HWND panel = GetWindow(area, GW_CHILD);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_EQ(qvtest::GetText(panel, 1068), "Docs");
  EXPECT_EQ(qvtest::GetText(panel, 15004), "docs.test");
  EXPECT_EQ(qvtest::GetText(panel, 9070), "Description:");
  RECT r{};
  GetWindowRect(panel, &r);
  POINT at{r.left, r.top};
  ScreenToClient(area, &at);
  EXPECT_EQ(at.x, 2);
  EXPECT_EQ(at.y, 2);
  // The same panel serves the next profile; a null summary changes nothing; mode 2 hides it.
  ASSERT_EQ(update(area, profiles[0], profiles[1], 3), PslResult::kDone);
  EXPECT_EQ(GetWindow(area, GW_CHILD), panel);
  EXPECT_EQ(qvtest::GetText(panel, 1068), "Shop");
  ASSERT_EQ(update(area, nullptr, profiles[0], kPanelDataHide), PslResult::kDone);
  EXPECT_EQ(qvtest::GetText(panel, 15004), "www.shop.test");
  EXPECT_FALSE(IsWindowVisible(panel));
  DestroyWindow(area);
}

TEST_F(LinkPlugin, ScheduledRunWhoseReportCannotBeDeliveredFailsAndLogsWhy) {
  std::filesystem::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", folder_.Program("wsock32.so"));
  // Nothing listens on the site's port, and the target has no file, ftp or mail prefix.
  const std::string profile = folder_.WriteModule(
      "LINK0.LAP", "[Main]\r\nDescription=Down\r\nWebServerName=127.0.0.1:" + std::to_string(qvtest::FreePort()) +
                       "\r\nStartingPage=/index.htm\r\n");
  WriteEvent("LINK0.LAS", profile, 1000);
  ScheduledEvent stored{};
  ReadLinkEventFile(&stored, folder_.Module("LINK0.LAS").c_str());
  std::strcpy(LinkEventField(&stored, LinkEventText::SaveAs), "www.shop.test/report.htm");
  ASSERT_TRUE(WriteLinkEventFile(&stored, folder_.Module("LINK0.LAS").c_str()));
  ProfilePass();
  const std::vector<ScheduledEvent*> events = EventPass();
  ASSERT_EQ(events.size(), 1u);

  auto start = Op<PSL_StartScheduledEventProc>(PSL_ID_StartScheduledEvent);
  EXPECT_EQ(start(nullptr, events[0]), PslResult::kFailed);
  const std::string log = folder_.Read(folder_.Program("SCHEDLOG.TXT"));
  EXPECT_NE(log.find("Starting link analysis"), std::string::npos) << log;
  EXPECT_NE(log.find("is not a folder, an ftp:// address or a mailto: address"), std::string::npos) << log;
  EXPECT_EQ(log.find("Finished report"), std::string::npos) << log;
  // The crawl itself ran and was saved: the start page is in the database, unreachable.
  EXPECT_TRUE(folder_.Exists(folder_.Module("LINK0/ZIROVEDA.DAT")));
}

}  // namespace
}  // namespace link_module_test
