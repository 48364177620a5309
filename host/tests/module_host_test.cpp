// The module host: loading and binding modules, the module list and the profile list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "event_list.h"
#include "host_callbacks.h"
#include "host_test_support.h"

using hosttest::ModuleExport;
using hosttest::ProgramFolder;

namespace module_host_test {
namespace {

std::vector<std::string> ListedModules() {
  std::vector<std::string> names;
  for (host::SupportLibraryEntry* e = host::FirstSupportLibrary(); e; e = e->next) names.emplace_back(e->displayName);
  return names;
}

std::vector<std::string> ListedProfiles() {
  std::vector<std::string> names;
  for (ProfileSummary* p : host::Profiles().OnUiThread()) names.emplace_back(p->Description);
  return names;
}

using AddProfileFn = ProfileSummary* (*)(const char*);

TEST(ModuleHost, AsksFunctionIdsAndSuppliesCallbacksInProtocolOrder) {
  ProgramFolder folder;
  folder.AddModule("qvm_record");
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  host::SupportLibraryEntry* entry = host::FirstSupportLibrary();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(ModuleExport<const char* (*)()>(entry, "FixtureLog")(),
            std::string("init fn1 fn2 fn3 fn4 fn6 fn5 fn28 fn7 fn8 fn10 fn9 fn11 fn13 fn15 fn16 fn17 fn18 fn19 "
                        "fn12 fn14 fn20 fn21 fn24 fn22 fn23 fn25 fn26 fn27 "
                        "cb5 cb1 cb2 cb3 cb4 cb6 cb7 cb8 cb11 cb9 cb10 cb12 cb13"));
  // Offered ids keep their operation, the others none.
  EXPECT_NE(entry->functions[PSL_ID_FindProfile], nullptr);
  EXPECT_EQ(entry->functions[PSL_ID_GenerateReport], nullptr);
  EXPECT_EQ(host::GetModuleFunction(1, PSL_ID_Shutdown), entry->functions[PSL_ID_Shutdown]);
  EXPECT_EQ(host::GetModuleFunction(2, PSL_ID_Shutdown), nullptr);
  // The callbacks a module gets are the host's.
  auto cb = ModuleExport<HostCallback (*)(int)>(entry, "FixtureCallback");
  EXPECT_EQ(cb(8), reinterpret_cast<HostCallback>(&host::FindProfileCallback));
  EXPECT_EQ(cb(13), reinterpret_cast<HostCallback>(&host::AddProfileCallback));
}

TEST(ModuleHost, SkipsRefusingAndIncompleteModulesAndOrdersById) {
  ProgramFolder folder;
  for (const char* m : {"qvm_relay", "qvm_refuse", "qvm_twin", "qvm_noexport", "qvm_record"}) folder.AddModule(m);
  folder.dir().Write("qvm_broken.so", "not a shared object");
  folder.dir().Write("other.so", "");
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  // Same id: load (name) order; then ascending ids.
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"Web Log Analysis", "Twin Analysis", "Proxy Analysis"}));
  EXPECT_STREQ(host::FindSupportLibrary(1)->displayName, "Web Log Analysis");
  EXPECT_EQ(host::FindSupportLibrary(2), nullptr);
}

TEST(ModuleHost, NoModuleLoadsNothingAndListsNoProfile) {
  ProgramFolder folder;
  EXPECT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 0);
  EXPECT_EQ(host::FirstSupportLibrary(), nullptr);
  EXPECT_EQ(host::EnumerateProfiles(nullptr), 0);
}

// A report run loads at start the modules that may take its request; one whose file note says it
// makes no command-line reports is loaded when every module is needed, once, and listed by id.
TEST(ModuleHost, ReportRunLoadsModulesWithoutCommandLineReportsWhenAllAreNeeded) {
  ProgramFolder folder;
  // The recorder has no note: it is loaded to be asked.
  for (const char* m : {"qvm_noted", "qvm_relay", "qvm_record"}) folder.AddModule(m);
  host::DeferModulesWithoutReports(true);
  const int listed = host::LoadSupportLibraries(folder.Folder().c_str());
  host::DeferModulesWithoutReports(false);
  ASSERT_EQ(listed, 1);
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"Web Log Analysis", "Proxy Analysis"}));
  const std::string noted = folder.dir() / "qvm_noted.so";
  EXPECT_EQ(dlopen(noted.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the noted module was mapped";
  EXPECT_EQ(host::LoadDeferredModules(), 1);
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"Web Log Analysis", "Link Analysis", "Proxy Analysis"}));
  EXPECT_EQ(host::LoadDeferredModules(), 0);
  // Outside a report run every module is loaded at start.
  host::ShutdownSupportLibraries();
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  EXPECT_EQ(ListedModules(), (std::vector<std::string>{"Web Log Analysis", "Link Analysis", "Proxy Analysis"}));
}

// A report run without a display loads a module left unloaded when a start has work for it, as
// the files its note names show: any scheduled-event file (an older schedule file too) or a
// profile with real-time reports. With none it stays unloaded, and loads when all are needed.
TEST(ModuleHost, ReportRunLoadsAModuleLeftUnloadedWhenItsFilesHoldWorkForAStart) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // under the program folder; "/" ends a folder
    bool loaded;
  } cases[] = {
      {"no files", {}, false},
      {"other files, a folder named like an event file, profiles without real-time reports",
       {{"noted/a.txt", "x"},
        {"noted/log0000.evt/", ""},
        {"noted/a.prf", "[Profile]\r\nRealtimeAnalysis=1\r\nRealtimeReports=0\r\n"},
        {"noted/b.prf", "[Other]\r\nRealtimeReports=1\r\n"}},
       false},
      {"an event file", {{"noted/log0000.evt", "[Main]\r\nVersion=256\r\n"}}, true},
      {"an event file named in another case", {{"Noted/LOG0001.EVT", ""}}, true},
      {"the older schedule file", {{"noted/old.dat", "[Event0]\r\nVersion=256\r\n"}}, true},
      {"a profile with real-time reports after one without",
       {{"noted/a.prf", "[Profile]\r\nRealtimeReports=0\r\n"}, {"noted/b.prf", "[Profile]\r\nRealtimeReports=1\r\n"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder;
    for (const char* m : {"qvm_noted", "qvm_record"}) folder.AddModule(m);
    for (const auto& [path, text] : c.files) {
      if (path.ends_with('/')) {
        std::filesystem::create_directories(folder.dir() / path);
      } else {
        folder.dir().Write(path, text);
      }
    }
    host::DeferModulesWithoutReports(true);
    ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
    host::DeferModulesWithoutReports(false);
    EXPECT_EQ(host::LoadDeferredModules(host::DeferredModules::kWithStartWork), c.loaded ? 1 : 0);
    EXPECT_EQ(host::FindSupportLibrary(2) != nullptr, c.loaded);
    const std::string noted = folder.dir() / "qvm_noted.so";
    void* mapped = dlopen(noted.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(mapped != nullptr, c.loaded);
    if (mapped) dlclose(mapped);
    // What is left loads when every module is needed.
    EXPECT_EQ(host::LoadDeferredModules(), c.loaded ? 0 : 1);
    EXPECT_EQ(ListedModules(), (std::vector<std::string>{"Web Log Analysis", "Link Analysis"}));
  }
}

TEST(ModuleHost, ShutdownCallsEveryModuleAndReleasesIt) {
  ProgramFolder folder;
  folder.AddModule("qvm_record");
  folder.AddModule("qvm_relay");
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  host::ShutdownSupportLibraries();
  EXPECT_EQ(host::FirstSupportLibrary(), nullptr);
  EXPECT_NE(qvtest::ReadAll(folder.dir() / "Web Log Analysis.log").find("shutdown"), std::string::npos);
  EXPECT_NE(qvtest::ReadAll(folder.dir() / "Proxy Analysis.log").find("shutdown"), std::string::npos);
}

TEST(ModuleHost, EnumerationSortsAllModulesWithoutRegardToCase) {
  ProgramFolder folder;
  folder.AddModule("qvm_record");
  folder.AddModule("qvm_relay");
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  auto web = ModuleExport<AddProfileFn>(host::FindSupportLibrary(1), "FixtureAddProfile");
  auto proxy = ModuleExport<AddProfileFn>(host::FindSupportLibrary(3), "FixtureAddProfile");
  web("beta");
  web("gamma");
  proxy("Alpha");
  web("alpha2");
  EXPECT_EQ(host::EnumerateProfiles(nullptr), 4);
  EXPECT_EQ(ListedProfiles(), (std::vector<std::string>{"Alpha", "alpha2", "beta", "gamma"}));
  EXPECT_EQ(host::FindProfileByName("alpha2")->ModuleId, 1);
  EXPECT_EQ(host::FindProfileByName("ALPHA2"), nullptr);  // exact case
  EXPECT_EQ(host::FindProfileByName(""), nullptr);
}

TEST(ModuleHost, RenewedProfileTakesItsScheduledEventsAlong) {
  ProgramFolder folder;
  folder.AddModule("qvm_record");
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  host::SupportLibraryEntry* m = host::FirstSupportLibrary();
  ProfileSummary* first = ModuleExport<AddProfileFn>(m, "FixtureAddProfile")("first");
  ModuleExport<AddProfileFn>(m, "FixtureAddProfile")("second");
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 2);

  ScheduledEvent event{};
  event.Profile = first;
  ASSERT_TRUE(host::AppendEventPointer(&event));
  ProfileSummary* renewed = ModuleExport<ProfileSummary* (*)(int)>(m, "FixtureRenewProfile")(0);
  ModuleExport<void (*)()>(m, "FixtureClearLog")();
  ASSERT_EQ(host::EnumerateProfiles(nullptr), 2);
  EXPECT_EQ(event.Profile, renewed);
  EXPECT_EQ(host::Profiles().OnUiThread()[0], renewed);
  // The module saw its existing entry at each position of the old list.
  EXPECT_EQ(std::string(ModuleExport<const char* (*)()>(m, "FixtureLog")()), "find:first find:second find:-");
  host::ClearEventList();
}

TEST(ModuleHost, CommandLineGoesToModulesUntilOneAnswers) {
  ProgramFolder folder;
  folder.AddModule("qvm_record");
  folder.AddModule("qvm_relay");
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);
  auto answer = [](int id) { return ModuleExport<void (*)(int)>(host::FindSupportLibrary(id), "FixtureSetCommandAnswer"); };
  EXPECT_EQ(host::OfferCommandLine(nullptr, "/r \"x\" \"y\""), host::CommandLineResult::kNotHandled);
  answer(3)(PslResult::kDone);
  EXPECT_EQ(host::OfferCommandLine(nullptr, "/r \"x\" \"y\""), host::CommandLineResult::kQueued);
  answer(1)(PslResult::kFailed);
  EXPECT_EQ(host::OfferCommandLine(nullptr, "/r \"x\" \"y\""), host::CommandLineResult::kRefused);
}

}  // namespace
}  // namespace module_host_test
