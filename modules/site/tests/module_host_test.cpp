// The real qvm_site.so loaded by the host's loading code from a copy of the program folder:
// binding, the profile list with log statistics, copy, delete and command-line requests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "hitcore/filter.h"
#include "qvwin/msgbox.h"
#include "module_host.h"
#include "progress_display.h"
#include "qvwin/message.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"
#include "realtime_loop.h"
#include "settings.h"
#include "site_test_support.h"

namespace {

// Runs the host's own loading code on a copy of the module in a program folder of its own. Tests
// add profiles with AddProfile, list them with EnumerateProfiles and then call module functions by
// id.
class LoadedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Copy("qvm_site.so");
    // The settings paths outlive a single test, so they are reset before loading and again in
    // TearDown.
    host::ResetSettingsPaths();
    ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
    entry_ = host::FindSupportLibrary(1);
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    // The profile list goes first, while the module is still loaded, because its entries carry a
    // ModuleProfile pointer.
    host::FreeProfileArray(nullptr);
    host::ShutdownSupportLibraries();
    host::ResetSettingsPaths();
  }

  // A profile file in the module's data folder, written by the engine; its "name.ext".
  std::string AddProfile(const char* description, const std::string& log) {
    // Name and extension start out empty and are filled in when the engine creates the profile.
    // The value returned is built from them.
    CorvexEntry p{};
    std::snprintf(p.Description, sizeof p.Description, "%s", description);
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", log.c_str());
    EXPECT_EQ(CVX_CreateCorvexEntry(&p), 0);
    // The profile is a local, so only its filters are freed. A record from CVX_GetSet needs
    // std::free as well.
    FreeFiltersForProfile(&p);
    return std::string(p.Name) + "." + p.Extension;
  }
  std::vector<std::string> ProfileFiles() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder_.Path("qvm_site/datfiles")))
      if (e.path().extension() == ".wlp") names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  template <typename T>
  T Function(int id) {
    // The cast is not checked: the caller has to name the function type that belongs to the id. An
    // id the module does not support comes back as null.
    return reinterpret_cast<T>(host::GetModuleFunction(1, id));
  }

  sitetest::ProgramFolder folder_;
  host::SupportLibraryEntry* entry_ = nullptr;
};

TEST_F(LoadedModuleTest, BindsAsTheWebLogModule) {
  EXPECT_STREQ(entry_->displayName, "Web Log Analysis");
  EXPECT_EQ(entry_->moduleId, 1);
  EXPECT_EQ(entry_->kind, 1);
  EXPECT_EQ(entry_->secondFlag, 1);
  // These ids stay null and the ones in the next list are bound. Ids in neither list are not
  // checked here.
  for (int id : {6, 10, 16, 27}) EXPECT_EQ(entry_->functions[id], nullptr) << id;
  for (int id : {1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 20, 24, 26, 28}) EXPECT_NE(entry_->functions[id], nullptr) << id;
  // Both neighbours of the valid range, 0 and 29, are refused.
  EXPECT_EQ(entry_->isFunctionSupported(0), nullptr);
  EXPECT_EQ(entry_->isFunctionSupported(29), nullptr);
  EXPECT_EQ(entry_->supplyCallback(11, nullptr), 0);  // callback 11 is never kept
  auto help = Function<PSL_GetProfileHelpProc>(PSL_ID_GetProfileHelp);
  EXPECT_STREQ(help(1, 1000), "Analyze and report on web server usage, volume of traffic, browsing patterns, "
                              "quantity and quality of visitors and much more...");
  // The data folder exists with both levels.
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path("qvm_site/datfiles")));
}

TEST_F(LoadedModuleTest, PanelListsProfilesWithTheirLogStatistics) {
  folder_.Write("logs/access.log",
                "10.0.0.1 - - [10/Oct/2026:13:55:36 +0000] \"GET /a.htm HTTP/1.0\" 200 2326\r\n"
                "10.0.0.2 - - [11/Oct/2026:09:00:00 +0000] \"GET /b.htm HTTP/1.0\" 200 100\r\n"
                "10.0.0.3 - - [12/Oct/2026:08:30:05 +0000] \"GET /c.htm HTTP/1.0\" 404 0\r\n");
  // Added in reverse of the expected order, so the checks below show that the list is sorted by
  // description.
  AddProfile("beta site", folder_.Path("logs/access.log"));
  AddProfile("Alpha site", folder_.Path("logs/missing.log"));
  // Enumerating makes the list; the refresh after it reads the logs for sizes and times.
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 2);
  host::RefreshAllProfiles(nullptr);
  std::vector<ProfileSummary*> list = host::Profiles().OnUiThread();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->Description, "Alpha site");
  EXPECT_STREQ(list[1]->Description, "beta site");
  for (ProfileSummary* s : list) {
    EXPECT_EQ(s->Kind, 1);
    EXPECT_EQ(s->ModuleId, 1);
    EXPECT_NE(s->ModuleProfile, nullptr);
  }
  // The log has only a few hundred bytes, and its size still shows as 1 and not as 0.
  EXPECT_EQ(list[1]->LogSize, 1u);
  EXPECT_EQ(list[1]->FirstLogTime, 1791640536u);  // 2026-10-10 13:55:36
  EXPECT_EQ(list[1]->LastLogTime, 1791793805u);   // 2026-10-12 08:30:05
  EXPECT_STREQ(list[1]->LogLocation, folder_.Path("logs/access.log").c_str());
  // A profile whose log does not exist stays in the list, with both times 0.
  EXPECT_EQ(list[0]->FirstLogTime, 0u);
  EXPECT_EQ(list[0]->LastLogTime, 0u);
  // A second pass finds the same profiles again.
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 2);
  // Run once more to show that a pass replaces the list and does not add to it.
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 2);
  EXPECT_STREQ(host::Profiles().OnUiThread()[0]->Description, "Alpha site");
}

TEST_F(LoadedModuleTest, CopyMakesANewFileAndDeleteRemovesIt) {
  // The description is 80 characters long. "Copy of " takes 8, so the copy keeps the first 72 of
  // them and is again 80 characters long.
  std::string longText(80, 'x');
  longText.replace(0, 5, "Site ");
  std::string original = AddProfile(longText.c_str(), "/no/such.log");
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 1);
  ProfileSummary* source = host::Profiles().OnUiThread()[0];
  ProfileSummary* copy = nullptr;
  // The copy opens in the profile sheet, taken as it is.
  qvtest::OnDialog(9700, [](HWND page) { qvtest::PressSheetButton(page, PSBTN_OK); });
  ASSERT_EQ(Function<PSL_CopyProfileProc>(PSL_ID_CopyProfile)(nullptr, source, &copy), 1);
  ASSERT_NE(copy, nullptr);
  std::vector<std::string> files = ProfileFiles();
  ASSERT_EQ(files.size(), 2u);
  std::string copyFile = copy->ProfileFile;
  EXPECT_NE(copyFile, original);
  // Read back from the file, so the check covers what was stored and not just the summary in
  // memory.
  CorvexEntry* stored = CVX_GetSet(copyFile.c_str());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored->Description), "Copy of " + longText.substr(0, 72));
  EXPECT_STREQ(stored->LogFilePath, "/no/such.log");
  FreeFiltersForProfile(stored);
  std::free(stored);

  // The summary goes to the module only this once; afterwards the list is made anew and not looked
  // at through the old pointers.
  ASSERT_EQ(Function<PSL_DeleteProfileProc>(PSL_ID_DeleteProfile)(nullptr, copy), 1);
  EXPECT_EQ(ProfileFiles(), std::vector<std::string>{original});
  // The next pass lists only the source.
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 1);
}

TEST_F(LoadedModuleTest, CommandLineRequestsForOtherModulesAreNotTaken) {
  AddProfile("Main Site", "/no/such.log");
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 1);
  auto offer = Function<PSL_CommandLineReportProc>(PSL_ID_CommandLineReport);
  // No profile here is called "Proxy Site", so the request is declined without a trace in the
  // scheduler's log.
  EXPECT_EQ(offer(nullptr, "quorvane /r \"Proxy Site\" \"Daily\""), PslResult::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("SCHEDLOG.TXT")));

  // A profile of this module whose memorized report is not found fails, with the reason logged.
  EXPECT_EQ(offer(nullptr, "quorvane /r \"main SITE\" \"No Such Report\""), PslResult::kFailed);
  std::string log = folder_.Read("SCHEDLOG.TXT");
  EXPECT_NE(log.find("Command Line Scheduled Report\r\n\tFailed\r\n\tquorvane /r \"main SITE\""), std::string::npos);
  EXPECT_NE(log.find("\tThe profile \"Main Site\" has no memorized report \"No Such Report\"."), std::string::npos) << log;

  // A line without a report request is a failure with a logged reason, unlike a request that names
  // an unknown profile.
  EXPECT_EQ(offer(nullptr, "quorvane /x"), PslResult::kFailed);
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find("holds no report request"), std::string::npos);
}

}  // namespace

namespace {

TEST(ModuleStartup, RefusesTheHostWhenTheEngineTakesNoMoreClients) {
  sitetest::ProgramFolder folder;
  folder.Copy("qvm_site.so");
  host::ResetSettingsPaths();
  std::string data = folder.Path("qvm_site/datfiles/");
  std::vector<WORD> slots;
  // Takes every free slot until the engine answers 0xFFFF. The loaded module registers with the
  // same engine and finds none left.
  for (WORD slot; (slot = CVX_Register(data.c_str(), 60, 1, nullptr, nullptr, nullptr, nullptr, nullptr)) != 0xFFFF;)
    slots.push_back(slot);
  qvp::MessageBoxRecorder boxes;
  // The refusal shows one message and leaves no library entry behind.
  EXPECT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 0);
  EXPECT_EQ(host::FindSupportLibrary(1), nullptr);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().caption, "Error!");
  EXPECT_EQ(boxes.last().text, "Failed to register with HITCORE.DLL");
  // Giving the slots back is enough for a second try to succeed, so the failed load has left
  // nothing in its way.
  for (WORD slot : slots) CVX_DeRegister(slot);
  // With a free slot the module loads.
  EXPECT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  host::ShutdownSupportLibraries();
  host::ResetSettingsPaths();
}

}  // namespace

namespace {

// The panel's real-time pass over the real module: trend databases come up to date sweep by
// sweep, and a stop request that arrives while the engine reads ends the pass, to be resumed.
class RealtimePassTest : public LoadedModuleTest {
 protected:
  void SetUp() override {
    // The base part runs first, since the log and the profile go into the folder and the module it
    // sets up.
    LoadedModuleTest::SetUp();
    std::string log;
    // Four days with 50 requests each.
    for (int day = 1; day <= 4; ++day)
      for (int i = 0; i < 50; ++i) log += sitetest::AccessLine(i, day, i % 60, i, 10);
    folder_.Write("logs/access.log", log);
    CorvexEntry p{};
    std::snprintf(p.Description, sizeof p.Description, "Live Site");
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", folder_.Path("logs/access.log").c_str());
    // Both flags are set for the profile that the real-time pass is to work on.
    p.SpindrelFlag = 1;
    p.RealtimeAnalysis = 1;
    ASSERT_EQ(CVX_CreateCorvexEntry(&p), 0);
    FreeFiltersForProfile(&p);
    ASSERT_EQ(host::EnumerateProfiles(nullptr), 1);
  }
  // Days stored in the profile's daily trend folder.
  size_t StoredFiles() {
    // Counts all files below the data folder except the profiles themselves. The absolute number
    // has no meaning here; the test only compares counts between passes.
    size_t n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder_.Path("qvm_site/datfiles")))
      n += e.is_regular_file() && e.path().extension() != ".wlp";
    return n;
  }
  static LRESULT CALLBACK StopOnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) {
      // This runs inside RunRealtimeLoop, when a message is let through during the reading, so the
      // stop request arrives in the middle of a pass.
      host::RequestStop(nullptr, &Resumed);
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
  // The stop request is given a function to call; this test has nothing to do there.
  static void CALLBACK Resumed() {}
};

TEST_F(RealtimePassTest, StopRequestEndsThePassAndTheNextPassCompletes) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &StopOnMessage;
  wc.lpszClassName = "RealtimeStopper";
  RegisterClassA(&wc);
  // The window has no visible style and serves just to receive the posted message.
  HWND stopper = CreateWindowExA(0, "RealtimeStopper", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // Waiting in the queue until the engine's progress callback lets messages through.
  PostMessageA(stopper, WM_USER + 7, 0, 0);
  // True means the pass was stopped before its end; the passes below return false because they ran
  // to completion.
  EXPECT_TRUE(host::RunRealtimeLoop(nullptr));
  size_t afterStop = StoredFiles();

  EXPECT_FALSE(host::RunRealtimeLoop(nullptr));
  size_t complete = StoredFiles();
  // More files than after the stop show both that the first pass ended early and that the second
  // one finished the work.
  EXPECT_GT(complete, afterStop);
  // Up to date: another pass has nothing to add.
  EXPECT_FALSE(host::RunRealtimeLoop(nullptr));
  EXPECT_EQ(StoredFiles(), complete);
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  DestroyWindow(stopper);
  UnregisterClassA("RealtimeStopper", nullptr);
}

}  // namespace
