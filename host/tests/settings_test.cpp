// quorvane.ini accessors, the first-use set-up and the import offer.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "common/resource_ids.h"
#include "host_test_support.h"
#include "qvwin/env.h"
#include "qvwin/ini.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvfault.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"

using hosttest::ProgramFolder;

namespace settings_test {
namespace {

// A null value deletes the key, as WritePrivateProfileString defines it. The assertion ends only
// this helper when it fails, and the calling test runs on.
void WriteIni(const ProgramFolder& folder, const char* section, const char* key, const char* value) {
  ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, (folder.Folder() + "quorvane.ini").c_str()));
}

// A missing key and a key stored empty both come back as "", so a check against "" cannot tell
// them apart.
std::string ReadIni(const ProgramFolder& folder, const char* section, const char* key) {
  char buf[300];
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, (folder.Folder() + "quorvane.ini").c_str());
  return buf;
}

TEST(Settings, DefaultsAndRanges) {
  ProgramFolder folder;
  EXPECT_EQ(host::ReadCPUUsageSetting(), 100);
  EXPECT_EQ(host::ReadListRefreshRateSetting(), 30);
  char text[30];
  host::ReadProgramLanguage(text);
  EXPECT_STREQ(text, "ENGLISH");
  host::ReadCountrySetting(text);
  EXPECT_STREQ(text, "US");
  WriteIni(folder, "Defaults", "CPUUsage", "250");
  // The stored 250 is not used. The result equals the default of 100, so this line alone does not
  // tell a fallback from a cut to the upper limit.
  EXPECT_EQ(host::ReadCPUUsageSetting(), 100);
  WriteIni(folder, "Defaults", "CPUUsage", "40");
  EXPECT_EQ(host::ReadCPUUsageSetting(), 40);
  // The negative offset checks that the sign survives being stored as text.
  host::WriteListPosition(12, -3);
  int start = 0, offset = 0;
  host::ReadListPosition(&start, &offset);
  EXPECT_EQ(start, 12);
  EXPECT_EQ(offset, -3);
  EXPECT_EQ(host::ImportOfferEnabled(), 1);
  host::DisableImportOffer();
  EXPECT_EQ(host::ImportOfferEnabled(), 0);
}

// A setting the disk refuses is told on stderr, and the stored value stays as it was.
TEST(Settings, FailedWritesAreReported) {
  qvp::InstalledEnv env;
  ProgramFolder folder;
  // Stored before the fault hook is set, so there is an old value for the refused write to leave
  // in place.
  host::WriteProgramLanguage("FRENCH");
  // Writes get ENOSPC, as on a full disk, while the other fault points get 0.
  env.SetFaultHook([](qvp::FaultPoint at, std::string_view) { return at == qvp::FaultPoint::Write ? ENOSPC : 0; });
  testing::internal::CaptureStderr();
  host::WriteProgramLanguage("GERMAN");
  host::WriteListPosition(4, 2);
  const std::string told = testing::internal::GetCapturedStderr();
  env.SetFaultHook({});
  EXPECT_NE(told.find("[Language] Program cannot be saved"), std::string::npos) << told;
  EXPECT_NE(told.find("[Defaults] ListStart cannot be saved"), std::string::npos) << told;
  EXPECT_EQ(ReadIni(folder, "Language", "Program"), "FRENCH");
  // ListStart was never stored before the refused write, so unchanged here means still absent.
  EXPECT_EQ(ReadIni(folder, "Defaults", "ListStart"), "");
}

TEST(Settings, ProgramLanguageNames) {
  // Case does not matter, and both an empty and an unknown name fall back to English, 1033.
  const std::pair<const char*, LANGID> cases[] = {{"", 1033},       {"ENGLISH", 1033}, {"french", 1036},
                                                   {"German", 1031}, {"JAPANESE", 1041}, {"KLINGON", 1033}};
  for (auto [name, id] : cases) EXPECT_EQ(host::LanguageIdFromName(name), id) << name;
}

// The lambdas hold their own copies of the maps, so the reader outlives the arguments. The key
// path is ignored and values are found by exact name alone. A missing value returns false and
// leaves the output untouched.
host::RegistryReader FakeRegistry(std::map<std::string, std::string> texts, std::map<std::string, DWORD> numbers) {
  host::RegistryReader r;
  r.text = [texts](const char*, const char* value, std::string* out) {
    auto at = texts.find(value);
    if (at == texts.end()) return false;
    *out = at->second;
    return true;
  };
  r.number = [numbers](const char*, const char* value, DWORD* out) {
    auto at = numbers.find(value);
    if (at == numbers.end()) return false;
    *out = at->second;
    return true;
  };
  return r;
}

TEST(Settings, BrowserProxyImport) {
  auto ie = FakeRegistry({{"ProxyServer", "HTTP=Proxy.Example.COM:8080;ftp=ftp.example.com:21"}}, {{"ProxyEnable", 1}});
  // The entry for http is picked from the list, its prefix dropped and the host put in lower case:
  // HTTP=Proxy.Example.COM:8080 gives proxy.example.com:8080.
  EXPECT_EQ(host::BrowserProxySetting("C:/Program Files/Plus!/IEXPLORE.EXE", ie), "proxy.example.com:8080");
  auto ieOff = FakeRegistry({{"ProxyServer", "proxy:80"}}, {{"ProxyEnable", 0}});
  // A stored server counts for nothing while ProxyEnable is 0.
  EXPECT_EQ(host::BrowserProxySetting("/x/iexplore.exe", ieOff), "");
  auto ns = FakeRegistry({{"HTTP_Proxy", "Cache.Example.org"}, {"Http_ProxyPort", "0"}}, {{"Proxy Type", 1}});
  // A port of 0 is left off, so the host stands alone; the next case joins 3128 on with a colon.
  EXPECT_EQ(host::BrowserProxySetting("/x/NETSCAPE.EXE", ns), "cache.example.org");
  auto nsPort = FakeRegistry({{"HTTP_Proxy", "cache"}, {"Http_ProxyPort", "3128"}}, {{"Proxy Type", 1}});
  EXPECT_EQ(host::BrowserProxySetting("/x/netscape.exe", nsPort), "cache:3128");
  // The same registry gave a proxy above. The program's file name decides which values are read,
  // and a browser that is neither of the two gets none.
  EXPECT_EQ(host::BrowserProxySetting("/usr/bin/firefox", ie), "");
}

TEST(Settings, FirstUseKeepsAStoredBrowserAndRecordsItsKind) {
  ProgramFolder folder;
  bool asked = false;
  // The detector refers to the local variable asked, so it has to be taken out again before the
  // test returns.
  host::SetBrowserDetector([&](std::string* path) {
    asked = true;
    *path = "/opt/other/netscape.exe";
    return true;
  });
  WriteIni(folder, "Browser", "Path", "/opt/ie/IEXPLORE.EXE");
  EXPECT_EQ(host::RunFirstUseSetup(nullptr), 1);
  EXPECT_FALSE(asked);
  EXPECT_EQ(ReadIni(folder, "Browser", "Path"), "/opt/ie/IEXPLORE.EXE");
  // The kind follows the file name in the path: IEXPLORE.EXE gives 1 here and netscape.exe gives 0
  // below.
  EXPECT_EQ(host::BrowserKind(), 1);

  // Deleting the key brings back the state without a browser, so the second run has to ask the
  // detector.
  WriteIni(folder, "Browser", "Path", nullptr);
  EXPECT_EQ(host::RunFirstUseSetup(nullptr), 1);
  EXPECT_TRUE(asked);
  EXPECT_EQ(ReadIni(folder, "Browser", "Path"), "/opt/other/netscape.exe");
  EXPECT_EQ(host::BrowserKind(), 0);
  EXPECT_EQ(ReadIni(folder, "Defaults", "ProxyEnable"), "");  // the registry holds no proxy
  host::SetBrowserDetector(nullptr);
}

TEST(Settings, ImportIsOfferedOnlyForAnotherUnmigratedFolder) {
  ProgramFolder folder;
  std::string prev = folder.Folder() + "qv_prev.ini";
  std::string self = folder.dir().path();
  std::string upper = self;
  // toupper is undefined for negative values other than EOF, so each char passes through unsigned
  // char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(host::ShouldOfferImport());  // no qv_prev.ini
  ASSERT_TRUE(WritePrivateProfileStringA("Previous", "InstallPath", upper.c_str(), prev.c_str()));
  EXPECT_FALSE(host::ShouldOfferImport());  // this folder in another case, no second path
  ASSERT_TRUE(WritePrivateProfileStringA("Previous", "InstallPath2", "/old/install", prev.c_str()));
  // One path to another folder is enough, even though InstallPath still names this one.
  EXPECT_TRUE(host::ShouldOfferImport());
  ASSERT_TRUE(WritePrivateProfileStringA("Previous", "InstallPath", "/old/install", prev.c_str()));
  EXPECT_TRUE(host::ShouldOfferImport());
  ASSERT_TRUE(WritePrivateProfileStringA("Previous", "Migrated", "1", prev.c_str()));
  EXPECT_FALSE(host::ShouldOfferImport());
  // Migrated goes back to 0 so that the refusal below can come only from the disabled offer.
  ASSERT_TRUE(WritePrivateProfileStringA("Previous", "Migrated", "0", prev.c_str()));
  host::DisableImportOffer();
  EXPECT_FALSE(host::ShouldOfferImport());
}

// The fixture supplies an earlier install path, the resource library and a panel window. Tests
// script the dialog's answer, call OfferImport, and then look at the started program, the panel's
// queue and the stored offer flag.
class ImportOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.AddFromDist("res");
    ASSERT_TRUE(WritePrivateProfileStringA("Previous", "InstallPath", "/old/install", (folder_.Folder() + "qv_prev.ini").c_str()));
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
    panel_ = CreateWindowExA(0, "STATIC", "panel", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(panel_);
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
    // The starter and the dialog scripts are set outside the fixture, and starters refer to locals
    // of the test, so both are cleared before the next one.
    host::SetProgramStarter(nullptr);
    qvtest::ClearDialogScripts();
  }
  // The filter takes WM_CLOSE alone, and taking it removes it, so a second call reports only a
  // further close.
  bool ClosePosted() {
    MSG m;
    return PeekMessageA(&m, panel_, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
  }
  ProgramFolder folder_;
  HWND panel_ = nullptr;
};

TEST_F(ImportOffer, AcceptedStartsTheImportAndClosesThePanel) {
  std::string started;
  host::SetProgramStarter([&](const std::string& path) {
    started = path;
    return true;
  });
  // The script is set up before OfferImport, which shows the dialog. The box is checked before the
  // button is clicked, so the choice is already in place when the dialog is answered.
  qvtest::OnDialog(host::kImportDialog, [](HWND dlg) {
    qvtest::Check(dlg, host::kImportDoNotOffer, BST_CHECKED);
    qvtest::Click(dlg, host::kImportNow);
  });
  host::OfferImport(panel_);
  EXPECT_EQ(started, folder_.Folder() + "qvintake");
  EXPECT_TRUE(ClosePosted());
  EXPECT_EQ(host::ImportOfferEnabled(), 0);  // "do not offer again" was checked
}

TEST_F(ImportOffer, MissingImportProgramIsReportedAndTheProgramGoesOn) {
  qvp::MessageBoxRecorder boxes;
  qvtest::OnDialog(host::kImportDialog, [](HWND dlg) { qvtest::Click(dlg, host::kImportNow); });
  host::OfferImport(panel_);  // the real starter: there is no qvintake in the folder
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Unable to launch the Zovevevuv Import Program.");
  EXPECT_EQ(boxes.last().caption, "Error");
  // The panel closes only after a successful start, so after a failed one it stays. The offer also
  // stays on, because the script did not check the box.
  EXPECT_FALSE(ClosePosted());
  EXPECT_EQ(host::ImportOfferEnabled(), 1);
}

TEST_F(ImportOffer, DeclinedStartsNothing) {
  bool started = false;
  // This is an assignment, not a comparison: it records the call and returns true, as a successful
  // start would.
  host::SetProgramStarter([&](const std::string&) { return started = true; });
  qvtest::OnDialog(host::kImportDialog, [](HWND dlg) { qvtest::Click(dlg, host::kImportNotNow); });
  host::OfferImport(panel_);
  EXPECT_FALSE(started);
  EXPECT_FALSE(ClosePosted());
}

}  // namespace
}  // namespace settings_test
