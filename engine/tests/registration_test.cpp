/*
 * Exercises registering clients with the engine and the state that comes and goes with a
 * registration: slots, network libraries, texts, settings and error reports. The tests register
 * through the fixture's helper, then look at the engine's globals or call its exported functions.
 * That state is shared by the whole process, so the order of registering, changing files and
 * deregistering inside a test is part of what it checks. Errors reach the tests through a callback
 * that appends to a global list.
 */
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "chart_kit.h"
#include "engine_test_support.h"
#include "engine_texts.h"
#include "hitcore/profile.h"
#include "net_libraries.h"

namespace registration_test {
namespace {

using enginetest::EngineTest;

struct ReportedError {
  std::string caption, message;
  UINT captionId, messageId;
  int flag;
};
// The callback is a plain function with no context argument, so its records go to a global. A test
// that counts them clears the list first.
std::vector<ReportedError> g_errors;

// Null texts are stored as empty strings, because building a std::string from a null pointer is
// undefined.
void RecordError(HWND, LPCSTR caption, LPCSTR message, UINT captionId, UINT messageId, int flag) {
  g_errors.push_back({caption ? caption : "", message ? message : "", captionId, messageId, flag});
}

using RegistrationTest = EngineTest;

TEST_F(RegistrationTest, AtMostThreeLiveRegistrationsAndFreedSlotsAreReused) {
  EXPECT_EQ(Register(), 0);
  EXPECT_EQ(Register(), 1);
  EXPECT_EQ(Register(), 2);
  EXPECT_EQ(Register(), CVX_FAILED);

  CVX_DeRegister(1);
  CVX_DeRegister(1);  // a free slot is ignored and frees no second place
  EXPECT_EQ(Register(), 1);
  EXPECT_EQ(Register(), CVX_FAILED);

  // Slots 0, 1 and 2 are all taken at this point, so the loop leaves none in use and the next
  // registration starts again at 0.
  for (WORD slot = 0; slot < 3; ++slot) CVX_DeRegister(slot);
  EXPECT_EQ(Register(), 0);
  EXPECT_EQ(hitcore::SetFolder(), setFolder_);
}

TEST_F(RegistrationTest, WithoutNetworkPointerNothingIsBound) {
  Register();
  EXPECT_EQ(hitcore::Engine().NetworkAvailable, 0);
  // Starts at -1 so that the 0 expected below proves the registration wrote the value.
  int net = -1;
  Register(nullptr, nullptr, &net);
  EXPECT_EQ(net, 0);  // no WinSock or FTP library in the program folder: local logs only
  EXPECT_EQ(hitcore::Engine().NetworkAvailable, 0);
}

// The two network libraries from the program folder: both or neither stay bound.
TEST_F(RegistrationTest, NetworkNeedsBothLibraries) {
  const std::string built = QV_TEST_PROGRAM_DIR;
  std::filesystem::copy_file(built + "/wsock32.so", dir_ / "wsock32.so");
  int net = -1;
  Register(nullptr, nullptr, &net);
  EXPECT_EQ(net, 0);  // the FTP library is missing, so WinSock is released too
  EXPECT_EQ(WinsockProc(WinsockFn::WSAStartup), nullptr);

  std::filesystem::copy_file(built + "/ftp4w32.so", dir_ / "ftp4w32.so");
  WORD slot = Register(nullptr, nullptr, &net);
  EXPECT_EQ(net, 1);
  EXPECT_EQ(hitcore::Engine().NetworkAvailable, 1);
  EXPECT_NE(WinsockProc(WinsockFn::accept), nullptr);
  EXPECT_NE(FtpProc(FtpFn::FtpOpenConnection), nullptr);
  // The registration made before the FTP library was copied still holds its slot, yet ending this
  // one unbinds both libraries.
  CVX_DeRegister(slot);
  EXPECT_EQ(hitcore::Engine().NetworkAvailable, 0);
  EXPECT_EQ(FtpProc(FtpFn::FtpInit), nullptr);
}

TEST_F(RegistrationTest, TextsComeFromTheLanguageModuleOrFallBack) {
  Register(Language());
  EXPECT_STREQ(LoadEngineString(5628), "Jan");
  EXPECT_STREQ(LoadEngineString(5600), "String Not Found!");
  EXPECT_STREQ(LoadEngineString(9999), "String Not Found!");
  const char* countries = LoadEngineTextResource(5613);
  EXPECT_STREQ(countries, "World Wide,*\r\nGermany (DE),DE\r\n");
  // The text resource ends with a second zero byte after its terminator, so a reader can walk it
  // as a list of strings.
  EXPECT_EQ(countries[std::strlen(countries) + 1], '\0');
  EXPECT_STREQ(LoadEngineTextResource(5614), "String Not Found!");
}

TEST_F(RegistrationTest, SecondRegistrationKeepsTheCacheAndDeregisterEmptiesIt) {
  WORD first = Register(Language());
  const char* cached = LoadEngineString(5629);
  Register(Language());
  // Compares addresses, not characters: the second registration must return the very same cached
  // text.
  EXPECT_EQ(LoadEngineString(5629), cached);
  CVX_DeRegister(first);
  hitcore::Engine().Language = nullptr;  // a cached text would survive this; a freed cache cannot
  EXPECT_STREQ(LoadEngineString(5629), "String Not Found!");
}

TEST_F(RegistrationTest, SetStringsByFixedId) {
  Register(Language());
  // Here size is the room the engine is told it has, terminator included: with 8, "Include" takes
  // seven characters and the zero byte. The unknown id is printed in hexadecimal, so 561 appears
  // as 231.
  struct Case {
    UINT id;
    int size;
    const char* expected;
  } cases[] = {
      {0, 64, "Get"},
      {0x1800, 64, "Include SubDirs:\r\rNo\r\rYes\r"},
      {561, 64, "Unknown StringID=231"},  // an id of the table whose text the module lacks
      {0x1234, 64, "Unknown StringID=1234"},
      {0x1800, 8, "Include"},
  };
  for (const Case& c : cases) {
    // Longer than the largest size passed, so the byte just past the stated room exists and shows
    // an overrun when its 'x' is gone.
    char out[80];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(CVX_GetSetString(0, c.id, out, c.size), 0);
    EXPECT_STREQ(out, c.expected) << c.id;
    EXPECT_EQ(out[c.size], 'x') << c.id;
  }
}

TEST_F(RegistrationTest, SetListChangesAreCounted) {
  Register();
  DWORD seen = 0;
  BOOL changed = 0;
  // The caller keeps the last count it saw. Its 0 differs from the engine's 12345, so the first
  // query reports a change and updates it; the second finds both equal.
  CVX_QuerySetListChange(0, &seen, &changed, 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(seen, 12345u);
  CVX_QuerySetListChange(0, &seen, &changed, 0);
  EXPECT_EQ(changed, 0);
  CVX_DeleteSet(nullptr, "00000001.wlp", 0, 0);
  CVX_QuerySetListChange(0, &seen, &changed, 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(seen, 12346u);
}

TEST_F(RegistrationTest, RegistrationAndNotifiedSettings) {
  dir_.Write("quorvane.ini",
             "[Defaults]\r\nProxyEnable=True\r\nHttpProxy=proxy.test:8080\r\nHttpProxyAuth=user:secret\r\n"
             "[eMail]\r\nSMTPServer=smtp.test\r\nMailTimeout=15\r\n");
  dir_.Write("qvm_site/qvm_site.ini",
             "[Defaults]\r\nDNSTimeout=3\r\nDNSLookupQueueSize=1\r\nLogFileReloadSize=0\r\nFTPDownload=once\r\n"
             "FTPPassive=1\r\nTransferTimeout=45\r\nAnalysisWorkers=3\r\n[Cookie]\r\nValidate=0\r\n[intl]\r\niDate=1\r\n"
             "sDate=.\r\n");
  // The environment's worker count would override the file's.
  const char* workers = std::getenv("QV_ANALYSIS_WORKERS");
  // The text is copied before the variable is removed, since the pointer from getenv may not
  // outlive that. Afterwards the pointer is only tested for null, to know whether there is
  // anything to restore.
  const std::string savedWorkers = workers ? workers : "";
  unsetenv("QV_ANALYSIS_WORKERS");
  Register();
  if (workers) setenv("QV_ANALYSIS_WORKERS", savedWorkers.c_str(), 1);
  CVX_NotifyIniFileChanged(0);
  const hitcore::EngineSettings& s = hitcore::Engine().Settings;
  // The file gives seconds and the setting holds milliseconds: 3 becomes 3000. The queue size of 1
  // below is raised to 2, while a reload size of 0 is kept.
  EXPECT_EQ(s.DNSTimeoutMs, 3000u);
  EXPECT_EQ(s.DNSLookupQueueSize, 2u);
  EXPECT_EQ(s.LogFileReloadSize, 0u);
  EXPECT_EQ(s.AnalysisWorkers, 3);
  EXPECT_EQ(s.FTPDownload, 2);
  EXPECT_EQ(s.FTPPassive, 1);
  EXPECT_EQ(s.TransferTimeout, 45);
  EXPECT_EQ(s.ProxyEnable, 1);
  EXPECT_EQ(s.HttpProxy, "proxy.test:8080");
  // The Base64 form of "user:secret", ready for a basic authorization header.
  EXPECT_EQ(s.ProxyAuthorization, "dXNlcjpzZWNyZXQ=");
  // Neither file names a sender, so the address is built from the SMTP server's name; the reply
  // address follows it.
  EXPECT_EQ(s.MailFrom, "quorvane@smtp.test");
  EXPECT_EQ(s.MailReplyTo, "quorvane@smtp.test");
  EXPECT_EQ(s.MailSubject, "Zovevevuv Report");
  EXPECT_EQ(s.MailTimeout, 15);
  EXPECT_EQ(s.CookieEnable, 1);
  EXPECT_EQ(s.CookieValidate, 0);
  EXPECT_EQ(s.TitleCacheSize, 500);
  EXPECT_EQ(s.TitleCacheLifespan, 86400);
  // Log dates follow the module's [intl]; the system values stay the regional defaults.
  const hitcore::RegionalSettings& r = hitcore::Engine().Regional;
  EXPECT_EQ(r.LogDateOrder, 1);
  EXPECT_EQ(r.LogDateSeparator, '.');
  EXPECT_EQ(r.LogTimeSeparator, ':');
  EXPECT_EQ(r.SystemDateOrder, 0);
  EXPECT_EQ(r.SystemDateSeparator, '/');
}

TEST_F(RegistrationTest, RegionalSettingsAreReadOnlyOnce) {
  Register();
  dir_.Write("qvm_site/qvm_site.ini", "[intl]\r\niDate=2\r\n");
  CVX_DeRegister(0);
  Register();
  // The file now says 2, but the value read at the first registration stays, even though no
  // registration was live in between.
  EXPECT_EQ(hitcore::Engine().Regional.LogDateOrder, 0);
}

TEST_F(RegistrationTest, MissingChartKitIsReportedOnceAndRegistrationGoesOn) {
  g_errors.clear();
  WORD slot = Register(nullptr, RecordError);
  InitGSWLibrary(1, nullptr);
  // Registration and the explicit start together give one report. The assertion stops the test
  // here, because the lines below index the first entry.
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].caption, "Zovevevuv");
  EXPECT_EQ(g_errors[0].message, CHART_KIT_FAILED_TEXT);
  EXPECT_EQ(g_errors[0].captionId, 0u);
  EXPECT_EQ(g_errors[0].flag, 0);
  EXPECT_EQ(ChartKitModule(), nullptr);
  InitGSWLibrary(0, nullptr);  // the per-report start applies to old Windows NT only
  EXPECT_EQ(g_errors.size(), 1u);
  CVX_DeRegister(slot);
  EXPECT_EQ(Register(nullptr, RecordError), 0);
}

}  // namespace
}  // namespace registration_test
