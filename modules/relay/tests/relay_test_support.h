// A temporary program folder for the proxy module's tests, with the module's resource pack
// loaded as data, the proxy engine registered there, and profiles the tests put in the
// module's array with host summaries of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>

#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "qvwin/testapi.h"
#include "test_support.h"

namespace relaytest {

inline std::list<ProfileSummary>* g_summaries = nullptr;

// Host callback 8: the summary of a listed profile; 3 for one the host does not know.
inline int FindProfile(void* record, ProfileSummary** out) {
  *out = nullptr;
  for (ProfileSummary& s : *g_summaries)
    if (s.ModuleProfile == record) *out = &s;
  return *out ? 1 : 3;
}

class RelayModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_PROGRAM_DIR) + "/res/qvm_relay", dir_ / "res/qvm_relay",
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir_ / "qvm_relay/datfiles");
    qvp::SetProgramDir(dir_.path());
    pack_ = LoadLibraryExA("qvm_relay.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(pack_, nullptr);
    proxy::Module().instance = pack_;
    proxy::Module().language = pack_;
    proxy::Module().moduleFolder = Path("qvm_relay/");
    proxy::Module().dataFolder = Path("qvm_relay/datfiles/");
    proxy::Module().slot = CVX_Register(60, proxy::kEngineClientId, nullptr, &net_, pack_, pack_, 0, nullptr,
                                        &DisplayReportError);
    ASSERT_NE(proxy::Module().slot, qvmod::kNoSlot);
    g_summaries = &summaries_;
    qvmod::KeepCallback(HCB_FindProfile, reinterpret_cast<HostCallback>(&FindProfile));
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    proxy::ModuleCleanUp();
    proxy::Module() = proxy::ModuleState();
    g_summaries = nullptr;
    if (pack_) FreeLibrary(pack_);
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }

  std::string Path(const std::string& relative) const { return dir_.path() + "/" + relative; }
  std::string Datfile(const std::string& name) const { return Path("qvm_relay/datfiles/" + name); }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A profile record in the module's array, with a host summary; owned by the module's store.
  relay::ProxyProfile* AddProfile(const char* name, const char* description) {
    auto* p = static_cast<relay::ProxyProfile*>(std::calloc(1, sizeof(relay::ProxyProfile)));
    std::snprintf(p->Name, sizeof p->Name, "%s", name);
    std::snprintf(p->Extension, sizeof p->Extension, "prx");
    std::snprintf(p->Description, sizeof p->Description, "%s", description);
    EXPECT_TRUE(proxy::Store().Add(p));
    summaries_.emplace_back();
    proxy::FillProfileSummary(p, &summaries_.back());
    return p;
  }
  ProfileSummary* SummaryOf(const relay::ProxyProfile* p) {
    for (ProfileSummary& s : summaries_)
      if (s.ModuleProfile == p) return &s;
    return nullptr;
  }

  qvtest::TempDir dir_;
  HINSTANCE pack_ = nullptr;
  int net_ = 0;
  std::list<ProfileSummary> summaries_;
};

}  // namespace relaytest
