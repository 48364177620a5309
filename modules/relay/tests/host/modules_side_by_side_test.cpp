// Both log modules loaded by the host from one program folder, as the program loads them: each
// binds under its own id and to its own engine, the panel's tabs follow the module ids, and each
// module's profiles reach the host's one list. The test program links neither engine, so each
// module's engine calls can only reach the engine it loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hitcore/profile.h"
#include "module_host.h"
#include "proxy_profile.h"
#include "qvwin/qvpath.h"
#include "settings.h"
#include "test_support.h"

namespace modules_side_by_side_test {
namespace {

// A program folder with both modules, their engines and resource packs.
class ProgramFolder {
 public:
  ProgramFolder() {
    for (const char* item : {"qvm_site.so", "qvm_relay.so", "hitcore.so", "relaycore.so", "gswdll32.so",
                             "res/qvm_site", "res/qvm_relay"}) {
      std::filesystem::create_directories(std::filesystem::path(dir_ / item).parent_path());
      std::filesystem::copy(std::string(QV_TEST_PROGRAM_DIR) + "/" + item, dir_ / item,
                            std::filesystem::copy_options::recursive);
    }
    qvp::SetProgramDir(dir_.path());
  }
  ~ProgramFolder() { qvp::SetProgramDir(QV_TEST_PROGRAM_DIR); }
  std::string Path(const std::string& relative) const { return dir_ / relative; }
  std::string Folder() const { return dir_.path() + "/"; }

 private:
  qvtest::TempDir dir_;
};

template <typename F>
F* EngineCall(const char* engine, const char* name) {
  void* library = dlopen(engine, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  auto* f = reinterpret_cast<F*>(dlsym(library, name));
  dlclose(library);
  return f;
}

TEST(ModulesSideBySide, HostLoadsBothModulesAndListsEachOnesProfiles) {
  ProgramFolder folder;
  host::ResetSettingsPaths();
  ASSERT_EQ(host::LoadSupportLibraries(folder.Folder().c_str()), 1);

  // The panel's tabs and the module chooser list the modules in the order of their ids.
  std::vector<std::pair<int, std::string>> modules;
  for (host::SupportLibraryEntry* m = host::FirstSupportLibrary(); m; m = m->next)
    modules.emplace_back(m->moduleId, m->displayName);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0], std::make_pair(1, std::string("Web Log Analysis")));
  EXPECT_EQ(modules[1], std::make_pair(3, std::string("Proxy Analysis")));
  host::SupportLibraryEntry* proxy = host::FindSupportLibrary(3);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->kind, 1);
  EXPECT_EQ(proxy->supplyCallback(13, nullptr), 0);
  auto help = reinterpret_cast<PSL_GetProfileHelpProc>(host::GetModuleFunction(3, PSL_ID_GetProfileHelp));
  ASSERT_NE(help, nullptr);
  EXPECT_STREQ(help(0, 0), "Analyze and report on Internet usage by your organization: bandwidth, cache utilization, "
                           "productivity monitoring, and security.");
  // Each module keeps its profiles in its own data folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("qvm_relay/datfiles")));

  // Proxy profiles written by the proxy engine the module loaded, a web profile by the web one.
  auto* create = EngineCall<int(relay::ProxyProfile*)>("relaycore.so", "CreateProxyProfile");
  ASSERT_NE(create, nullptr);
  for (const char* description : {"beta proxy", "Alpha proxy"}) {
    relay::ProxyProfile p{};
    std::snprintf(p.Description, sizeof p.Description, "%s", description);
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", folder.Path("logs/access.log").c_str());
    std::snprintf(p.LogOwner, sizeof p.LogOwner, "uann");
    // A filter of the test's own, so the engine adds none for the test to free.
    relay::FilterStruct everything{};
    std::snprintf(everything.Name, sizeof everything.Name, "Everything");
    everything.FilterType = relay::kProxyFilterInclude;
    p.Filters = &everything;
    ASSERT_EQ(create(&p), 0);
  }
  auto* createWeb = EngineCall<WORD(CorvexEntry*)>("hitcore.so", "CVX_CreateCorvexEntry");
  auto* freeFilters = EngineCall<void(CorvexEntry*)>("hitcore.so", "FreeFiltersForProfile");
  ASSERT_TRUE(createWeb && freeFilters);
  CorvexEntry web{};
  std::snprintf(web.Description, sizeof web.Description, "Main site");
  ASSERT_EQ(createWeb(&web), 0);
  freeFilters(&web);

  ASSERT_EQ(host::EnumerateProfiles(nullptr), 3);
  std::vector<std::string> proxies;
  int webCount = 0;
  for (ProfileSummary* s : host::Profiles().OnUiThread()) {
    ASSERT_NE(s->ModuleProfile, nullptr);
    if (s->ModuleId == 1) {
      ++webCount;
      continue;
    }
    ASSERT_EQ(s->ModuleId, 3);
    EXPECT_EQ(s->Kind, 1);
    EXPECT_STREQ(s->LogOwner, "uann") << "the owner travels in the summary";
    std::string file = s->ProfileFile;
    EXPECT_EQ(file.size(), 12u) << file;
    EXPECT_STRCASEEQ(file.substr(8).c_str(), ".prx");
    proxies.push_back(s->Description);
  }
  EXPECT_EQ(webCount, 1);
  EXPECT_EQ(proxies, (std::vector<std::string>{"Alpha proxy", "beta proxy"}));

  host::FreeProfileArray(nullptr);
  host::ShutdownSupportLibraries();
  host::ResetSettingsPaths();
}

// A report run loads at start only the module that makes command-line reports, as each module's
// file note says: the proxy module and its engine are loaded when every module is needed.
TEST(ModulesSideBySide, ReportRunLoadsTheProxyModuleWhenEveryModuleIsNeeded) {
  ProgramFolder folder;
  host::ResetSettingsPaths();
  host::DeferModulesWithoutReports(true);
  const int listed = host::LoadSupportLibraries(folder.Folder().c_str());
  host::DeferModulesWithoutReports(false);
  ASSERT_EQ(listed, 1);
  ASSERT_NE(host::FindSupportLibrary(1), nullptr);
  EXPECT_NE(host::FindSupportLibrary(1)->functions[PSL_ID_CommandLineReport], nullptr);
  EXPECT_EQ(host::FindSupportLibrary(3), nullptr);
  void* engine = dlopen("relaycore.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(engine, nullptr) << "the proxy engine was loaded";
  if (engine) dlclose(engine);

  ASSERT_EQ(host::LoadDeferredModules(), 1);
  host::SupportLibraryEntry* proxy = host::FindSupportLibrary(3);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->functions[PSL_ID_CommandLineReport], nullptr) << "its note says it makes no such reports";
  EXPECT_EQ(host::FirstSupportLibrary()->moduleId, 1);
  host::ShutdownSupportLibraries();
  host::ResetSettingsPaths();
}

}  // namespace
}  // namespace modules_side_by_side_test
