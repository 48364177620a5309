// Both engine libraries are built on the same trunk; loaded side by side in one process, each
// keeps its own engine: its folders, its settings file and its registrations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hitcore/engine.h"
#include "hitcore/settings.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace {

struct EngineLibrary {
  explicit EngineLibrary(const char* file)
      : handle(dlopen((std::string(QV_TEST_PROGRAM_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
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

template <typename Register, typename Deregister>
struct EngineCalls {
  explicit EngineCalls(const EngineLibrary& library)
      : registerClient(library.Find<Register>("CVX_Register")),
        deregister(library.Find<Deregister>("CVX_DeRegister")),
        mainPath(library.Find<decltype(CVX_GetMainPath)>("CVX_GetMainPath")),
        datfilesPath(library.Find<decltype(CVX_GetDatfilesPath)>("CVX_GetDatfilesPath")),
        moduleInt(library.Find<decltype(GetModuleProfileInt)>("GetModuleProfileInt")) {}
  bool Complete() const { return registerClient && deregister && mainPath && datfilesPath && moduleInt; }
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
  qvp::SetProgramDir(dir.path());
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
  ASSERT_NE(reinterpret_cast<void*>(web.registerClient), reinterpret_cast<void*>(proxy.registerClient));

  // One registration each: both get the first slot, as each library has its own slots.
  const std::string webSet = dir / "qvm_site/datfiles/", proxySet = dir / "qvm_relay/datfiles/";
  EXPECT_EQ(web.registerClient(webSet.c_str(), 0, 17742, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(proxy.registerClient(0, 17742, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(web.registerClient(webSet.c_str(), 0, 17742, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  EXPECT_EQ(web.Path(web.mainPath), dir / "qvm_site/");
  EXPECT_EQ(proxy.Path(proxy.mainPath), dir / "qvm_relay/");
  EXPECT_EQ(web.Path(web.datfilesPath), webSet);
  EXPECT_EQ(proxy.Path(proxy.datfilesPath), proxySet);
  EXPECT_EQ(web.moduleInt("defaults", "LogFileReloadSize", 0), 111);
  EXPECT_EQ(proxy.moduleInt("defaults", "LogFileReloadSize", 0), 222);

  web.deregister(1);
  web.deregister(0);
  EXPECT_EQ(proxy.deregister(0), 0);
  // The libraries stay loaded: the process's other tests may have loaded them too.
  qvp::SetProgramDir("");
}

}  // namespace
