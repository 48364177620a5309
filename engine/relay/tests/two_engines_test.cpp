// Both engine libraries are built on the same trunk; loaded side by side in one process, each
// keeps its own engine: its folders, its settings file and its registrations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "proxy_profile.h"
#include "hitcore/settings.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace two_engines_test {
namespace {

// Opens a library from the test program folder. RTLD_LOCAL keeps its symbols out of the global
// scope, which matters because both libraries export the same names. There is no destructor that
// closes the handle, so a library stays loaded after the object is gone.
struct EngineLibrary {
  explicit EngineLibrary(const char* file)
      : handle(dlopen((std::string(QV_TEST_PROGRAM_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  // The cast is unchecked: F must be the exact signature of the export. Check the handle first,
  // because on Linux a null handle makes dlsym search the global scope instead of failing.
  template <typename F>
  F* Find(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  void* handle;
};

// The proxy engine's registration: its module's folder gives the set folder.
using ProxyRegister = WORD(int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult, HINSTANCE module,
                           HINSTANCE language, DWORD flags, HANDLE token, DisplayReportErrorProc errorProc);
using ProxyDeregister = WORD(WORD slot);

// The two registration calls have different signatures in each engine and are therefore template
// parameters; the other three exports share one signature. A name that is not found leaves a null
// pointer, so Complete() has to hold before any call is made.
template <typename Register, typename Deregister>
struct EngineCalls {
  explicit EngineCalls(const EngineLibrary& library)
      : registerClient(library.Find<Register>("CVX_Register")),
        deregister(library.Find<Deregister>("CVX_DeRegister")),
        mainPath(library.Find<decltype(CVX_GetMainPath)>("CVX_GetMainPath")),
        datfilesPath(library.Find<decltype(CVX_GetDatfilesPath)>("CVX_GetDatfilesPath")),
        moduleInt(library.Find<decltype(GetModuleProfileInt)>("GetModuleProfileInt")) {}
  bool Complete() const { return registerClient && deregister && mainPath && datfilesPath && moduleInt; }
  // The buffer starts as an empty string, so a getter that writes nothing yields an empty path.
  std::string Path(decltype(CVX_GetMainPath)* get) const {
    char path[MAX_PATH] = "";
    get(path);
    return path;
  }
  Register* registerClient;
  Deregister* deregister;
  decltype(CVX_GetMainPath)* mainPath;
  decltype(CVX_GetDatfilesPath)* datfilesPath;
  decltype(GetModuleProfileInt)* moduleInt;
};

TEST(TwoEngines, EachLibraryKeepsItsOwnFoldersSettingsAndRegistrations) {
  qvtest::TempDir dir;
  // Set before the libraries are opened and registered, since both engines find their own folder
  // below this one.
  qvp::SetProgramDir(dir.path());
  // The same section and key hold 111 here and 222 in the other engine's file, so the value read
  // back tells which settings file was used.
  dir.Write("qvm_site/qvm_site.ini", "[defaults]\r\nLogFileReloadSize=111\r\n");
  dir.Write("qvm_relay/qvm_relay.ini", "[defaults]\r\nLogFileReloadSize=222\r\n");
  std::filesystem::create_directories(dir / "qvm_site/datfiles");
  std::filesystem::create_directories(dir / "qvm_relay/datfiles");

  const EngineLibrary hitcoreLibrary("hitcore.so"), relaycoreLibrary("relaycore.so");
  ASSERT_TRUE(hitcoreLibrary.handle) << dlerror();
  ASSERT_TRUE(relaycoreLibrary.handle) << dlerror();
  const EngineCalls<decltype(CVX_Register), decltype(CVX_DeRegister)> web(hitcoreLibrary);
  const EngineCalls<ProxyRegister, ProxyDeregister> proxy(relaycoreLibrary);
  ASSERT_TRUE(web.Complete());
  ASSERT_TRUE(proxy.Complete());
  // Both were looked up under one name; different addresses prove that each lookup stayed within
  // its own library.
  ASSERT_NE(reinterpret_cast<void*>(web.registerClient), reinterpret_cast<void*>(proxy.registerClient));

  // One registration each: both get the first slot, as each library has its own slots.
  const std::string webSet = dir / "qvm_site/datfiles/", proxySet = dir / "qvm_relay/datfiles/";
  EXPECT_EQ(web.registerClient(webSet.c_str(), 0, 17742, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(proxy.registerClient(0, 17742, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
  // The web engine's second registration gets slot 1, the next in its own count, although the
  // proxy engine registered in between.
  EXPECT_EQ(web.registerClient(webSet.c_str(), 0, 17742, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  // The web engine was given its set folder and answers with that folder's parent; the proxy
  // engine was given no folder at all. The paths end in a slash, which the comparison includes.
  EXPECT_EQ(web.Path(web.mainPath), dir / "qvm_site/");
  EXPECT_EQ(proxy.Path(proxy.mainPath), dir / "qvm_relay/");
  EXPECT_EQ(web.Path(web.datfilesPath), webSet);
  EXPECT_EQ(proxy.Path(proxy.datfilesPath), proxySet);
  EXPECT_EQ(web.moduleInt("defaults", "LogFileReloadSize", 0), 111);
  EXPECT_EQ(proxy.moduleInt("defaults", "LogFileReloadSize", 0), 222);

  // Both web registrations are undone first, so the proxy's result of 0 shows that its slot 0 was
  // not touched by them.
  web.deregister(1);
  web.deregister(0);
  EXPECT_EQ(proxy.deregister(0), 0);
  // The libraries stay loaded: the process's other tests may have loaded them too.
  qvp::SetProgramDir("");
}

// The filter exports under one name build each engine's own record: the web-log engine's nine
// lists with a code table, the proxy engine's four lists; the list codec is shared.
TEST(TwoEngines, FilterExportsGiveEachEngineItsOwnRecord) {
  const EngineLibrary hitcoreLibrary("hitcore.so"), relaycoreLibrary("relaycore.so");
  ASSERT_TRUE(hitcoreLibrary.handle && relaycoreLibrary.handle) << dlerror();

  using WebNew = FilterStruct*();
  using WebCopy = FilterStruct*(const FilterStruct*);
  using WebFree = void(FilterStruct*);
  auto* webInclude = hitcoreLibrary.Find<WebNew>("CreateNewIncludeFilter");
  auto* webCopy = hitcoreLibrary.Find<WebCopy>("MakeCopyOfFilter");
  auto* webFree = hitcoreLibrary.Find<WebFree>("FreeFilters");
  ASSERT_TRUE(webInclude && webCopy && webFree);
  FilterStruct* web = webInclude();
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->ReturnCodes[0], FILTER_ANY_CODE);
  ASSERT_NE(web->Directory, nullptr);
  EXPECT_STREQ(web->Directory->Text, "/");
  // The copy is checked through a different list from the one read on the original, so it must
  // carry more than the first list.
  FilterStruct* webTwin = webCopy(web);
  ASSERT_NE(webTwin, nullptr);
  EXPECT_STREQ(webTwin->Files->Text, "*.*");
  // The original is chained behind its copy, so one call frees both; web must not be freed
  // separately.
  webTwin->Next = web;
  webFree(webTwin);

  using ProxyNew = relay::FilterStruct*();
  using ProxyCopy = relay::FilterStruct*(const relay::FilterStruct*);
  using ProxyFreeOne = void(relay::FilterStruct*);
  using ProxyFreeProfile = void(relay::ProxyProfile*);
  auto* proxyInclude = relaycoreLibrary.Find<ProxyNew>("CreateNewIncludeFilter");
  auto* proxyExclude = relaycoreLibrary.Find<ProxyNew>("CreateNewExcludeFilter");
  auto* proxyBlank = relaycoreLibrary.Find<ProxyNew>("AllocateBlankFilter");
  auto* proxyCopy = relaycoreLibrary.Find<ProxyCopy>("MakeCopyOfFilter");
  auto* proxyFreeOne = relaycoreLibrary.Find<ProxyFreeOne>("FreeOneFilter");
  auto* proxyFreeProfile = relaycoreLibrary.Find<ProxyFreeProfile>("FreeFiltersForProfile");
  auto* toText = relaycoreLibrary.Find<decltype(FilterStructToString)>("FilterStructToString");
  auto* toList = relaycoreLibrary.Find<decltype(FilterStringToStruct)>("FilterStringToStruct");
  ASSERT_TRUE(proxyInclude && proxyExclude && proxyBlank && proxyCopy && proxyFreeOne && proxyFreeProfile && toText &&
              toList);
  relay::FilterStruct* include = proxyInclude();
  ASSERT_NE(include, nullptr);
  EXPECT_EQ(include->FilterType, relay::kProxyFilterInclude);
  // A new include filter accepts everything: each of the four lists is a single entry holding "*".
  for (FilterStringList* list : {include->UsersByIP, include->Sites, include->Keywords, include->AuthUsers}) {
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->Text, "*");
    EXPECT_EQ(list->Next, nullptr);
  }
  relay::FilterStruct* exclude = proxyExclude();
  ASSERT_NE(exclude, nullptr);
  EXPECT_EQ(exclude->FilterType, relay::kProxyFilterExclude);
  // The exclude filter starts without a users list, whereas the include filter starts with "*"
  // there.
  EXPECT_EQ(exclude->UsersByIP, nullptr);

  // The list codec through relaycore: Sites split at blanks and commas and joined by one blank;
  // AuthUsers whole, blanks and all.
  relay::FilterStruct* blank = proxyBlank();
  ASSERT_NE(blank, nullptr);
  // The address of the list head is passed because the call builds the list and stores its first
  // entry there. TRUE splits the text into entries; FALSE below keeps "John Smith" as one entry.
  toList("a.example.com, b.example.com", &blank->Sites, TRUE);
  toList("John Smith", &blank->AuthUsers, FALSE);
  char text[400];
  toText(blank->Sites, text, sizeof text);
  EXPECT_STREQ(text, "a.example.com b.example.com");
  toText(blank->AuthUsers, text, sizeof text);
  EXPECT_STREQ(text, "John Smith");
  relay::FilterStruct* copy = proxyCopy(blank);
  ASSERT_NE(copy, nullptr);
  // Different list heads with equal text show that the lists were duplicated, not shared, which is
  // what allows blank to be freed below while its copy is still in use.
  ASSERT_NE(copy->Sites, blank->Sites);
  toText(copy->Sites, text, sizeof text);
  EXPECT_STREQ(text, "a.example.com b.example.com");
  proxyFreeOne(blank);
  proxyFreeOne(exclude);

  // A profile's chain goes with its head cleared.
  relay::ProxyProfile profile{};
  // The include filter is hung behind the copy, so the profile owns both and neither is passed to
  // FreeOneFilter.
  copy->Next = include;
  profile.Filters = copy;
  // Takes the profile and not the filter, so that it can clear the head pointer after freeing the
  // chain; otherwise the profile would still point at freed filters.
  proxyFreeProfile(&profile);
  EXPECT_EQ(profile.Filters, nullptr);
}

}  // namespace

}  // namespace two_engines_test
