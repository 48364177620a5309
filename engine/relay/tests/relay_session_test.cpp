// The proxy report session end to end over generated logs in each proxy form, its log set
// (empty logs, rotation sets), and the profile-side operations around it: deleting a profile,
// the quick refresh of its log, the engine's folders and the FTP folder listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/name_tables.h"
#include "hitcore/transfer.h"  // CVX_PeekURL
#include "log_test_support.h"
#include "logset_test_support.h"
#include "net_calls.h"
#include "net_servers.h"
#include "proxy_filters.h"
#include "proxy_parsers.h"
#include "proxy_profile.h"
#include "proxy_profile_file.h"
#include "proxy_session_support.h"
#include "qvwin.h"
#include "qvwin/testapi.h"
#include "transfer_state.h"
#include "relay_analysis.h"
#include "relay_session.h"
#include "relay_session_state.h"
#include "test_support.h"

namespace relay_session_test {
namespace {

namespace fs = std::filesystem;
using relay::ProxyProfile;

using namespace relaytest;

using ProxySessionTest = ProxySessionFixture;

// The name of the first row in report order.
std::string TopRow(relay::AnalysisContext* context, int id) {
  SummaryTable* table = relay::ContextTable(context, id);
  NameTableItem** rows = table ? GetTableRowsChecked(table, 0) : nullptr;
  return rows && rows[0] ? rows[0]->qvString : "";
}

template <typename Key>
std::string MostOf(const std::map<Key, DWORD>& counts) {
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// Every proxy form, read through a session, gives the figures a count of the generated requests
// gives: requests and bytes per day, users, sites, hits by cache class, the top user and site.
TEST_F(ProxySessionTest, ContextFiguresEqualAnIndependentCountInEveryForm) {
  unsigned seed = 7;
  for (const NamedForm& f : kForms) {
    SCOPED_TRACE(f.name);
    const std::vector<Request> requests = Traffic(f.form, seed++, 600);
    const std::string log = dir_.Write(std::string("logs/") + f.name + ".log", Log(f.form, requests));
    MakeProfile(log);
    relay::AnalysisContext* context = Analyse();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(relay::ReportRecordCount(session_), static_cast<int>(requests.size()));
    ASSERT_EQ(context->intervalSeconds, 86400u);

    std::map<DWORD, DWORD> hitsPerDay;
    std::map<DWORD, double> bytesPerDay;
    std::map<std::string, DWORD> users, sites;
    std::map<int32_t, DWORD> classes;
    for (const Request& r : requests) {
      const DWORD day = (r.time - context->intervalOrigin) / context->intervalSeconds;
      ++hitsPerDay[day];
      bytesPerDay[day] += r.bytes;
      ++users[r.client];
      ++sites[r.site];
      ++classes[r.summary];
    }
    const relay::TemplateTable& t = context->templateTable;
    for (DWORD day = 0; day < context->intervalCount; ++day) {
      EXPECT_EQ(t.hits[day], hitsPerDay[day]) << "day " << day;
      EXPECT_DOUBLE_EQ(t.bytes[day], bytesPerDay[day]) << "day " << day;
    }
    EXPECT_EQ(RowHits(context, relay::TopUsers), users);
    EXPECT_EQ(RowHits(context, relay::TopVisitedSites), sites);
    std::map<std::string, DWORD> byLegend;
    for (const auto& [summary, hits] : classes) byLegend[context->vocabulary->engineWords.summaryStatus[static_cast<size_t>(summary)]] = hits;
    EXPECT_EQ(RowHits(context, relay::SummaryProxyStatus), byLegend);

    EXPECT_TRUE(relay::FinishAnalysis(context));
    EXPECT_EQ(TopRow(context, relay::TopUsers), MostOf(users));
    EXPECT_EQ(TopRow(context, relay::TopVisitedSites), MostOf(sites));
    EXPECT_STREQ(context->reportTitle, "Weekly proxy report");
    EXPECT_EQ(relay::CloseReport(session_, nullptr), 1);
    session_ = nullptr;
  }
}

// A new profile's include filter lets every record through untested; an exclude filter after it
// has each record tested.
TEST_F(ProxySessionTest, FiltersOfTheProfileDecideWhichRecordsAreCounted) {
  const std::vector<Request> requests = Traffic(kForms[0].form, 11, 400);
  const std::string log = dir_.Write("logs/filtered.log", Log(kForms[0].form, requests));
  std::map<std::string, DWORD> sites;
  for (const Request& r : requests) ++sites[r.site];
  const std::string dropped = MostOf(sites);
  for (const bool exclude : {false, true}) {
    SCOPED_TRACE(exclude);
    relay::FilterStruct* chain = relay::CreateNewIncludeFilter();
    ASSERT_NE(chain, nullptr);
    std::strcpy(chain->Name, "Everything");
    if (exclude) {
      chain->Next = relay::CreateNewExcludeFilter();
      ASSERT_NE(chain->Next, nullptr);
      std::strcpy(chain->Next->Name, "Busiest site");
      FilterStringToStruct(dropped.c_str(), &chain->Next->Sites, TRUE);
    }
    MakeProfile(log, 0, chain);
    relay::FreeFilters(chain);
    relay::AnalysisContext* context = Analyse();
    ASSERT_NE(context, nullptr);
    std::map<std::string, DWORD> expected = sites;
    if (exclude) expected.erase(dropped);
    EXPECT_EQ(RowHits(context, relay::TopVisitedSites), expected);
    EXPECT_EQ(relay::CloseReport(session_, nullptr), 1);
    session_ = nullptr;
  }
}

// With host-name look-ups on, records wait in the host-name ring as copies: the proxy values
// (site, cache result) travel with them.
TEST_F(ProxySessionTest, RecordsQueuedForLookUpKeepTheirProxyValues) {
  std::vector<Request> requests = Traffic(Form::kDayName, 3, 40);
  // Clients logged by name need no answer from the network, yet queue as copies.
  for (Request& r : requests) r.client = "pc" + r.client.substr(r.client.rfind('.') + 1) + ".example.org";
  const std::string log = dir_.Write("logs/a.log", Log(Form::kDayName, requests));
  MakeProfile(log);
  short error = -1;
  session_ = Open(6, &error);
  ASSERT_NE(session_, nullptr);
  relay::AnalysisContext* context = relay::SessionAnalysis(session_);
  for (int id : {relay::TopVisitedSites, relay::TopUsers, relay::SummaryProxyStatus}) context->reportTables[id].needed = 1;
  session_->core.DnsLookup = 1;
  ASSERT_EQ(StepToEnd(session_), 0);
  std::map<std::string, DWORD> users, sites, byLegend;
  for (const Request& r : requests) {
    ++users[r.client];
    ++sites[r.site];
    ++byLegend[context->vocabulary->engineWords.summaryStatus[static_cast<size_t>(r.summary)]];
  }
  EXPECT_EQ(RowHits(context, relay::TopUsers), users);
  EXPECT_EQ(RowHits(context, relay::TopVisitedSites), sites);
  EXPECT_EQ(RowHits(context, relay::SummaryProxyStatus), byLegend);
}

// A rotation set whose files were copied (one modification time for all): every file of the set
// is read, in the order of its records, and the refresh spans them all.
TEST_F(ProxySessionTest, RotationSetOfCopiedFilesIsReadWhole) {
  std::vector<Request> all = Traffic(Form::kDayName, 11, 90);
  const std::vector<Request> oldest(all.begin(), all.begin() + 30), older(all.begin() + 30, all.begin() + 60),
      current(all.begin() + 60, all.end());
  const std::string a = dir_.Write("logs/access.log", Log(Form::kDayName, current));
  const std::string b = dir_.Write("logs/access.log.1", Log(Form::kDayName, older));
  const std::string c = dir_.Write("logs/access.log.2.gz", logtest::Gzip(Log(Form::kDayName, oldest)));
  for (const std::string& file : {a, b, c}) logtest::SetMTime(file, 1790000000);
  MakeProfile(dir_ / "logs/access.log*");

  relay::AnalysisContext* context = Analyse();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(relay::ReportRecordCount(session_), 90);
  DWORD hits = 0;
  for (DWORD day = 0; day < context->intervalCount; ++day) hits += context->templateTable.hits[day];
  EXPECT_EQ(hits, 90u);

  ProxyProfile p{};
  std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", (dir_ / "logs/access.log*").c_str());
  EXPECT_EQ(relay::FastRefresh(&p, nullptr), 1);
  EXPECT_EQ(p.FirstRecordTime, all.front().time);
  EXPECT_EQ(p.LastRecordTime, all.back().time);
}

TEST_F(ProxySessionTest, EmptyLogsFailCreationWith8002) {
  dir_.Write("logs/a.log", "");
  dir_.Write("logs/b.log", "");
  MakeProfile(dir_ / "logs/*.log");
  short error = 0;
  EXPECT_EQ(Open(6, &error), nullptr);
  EXPECT_EQ(static_cast<WORD>(error), 0x8002);

  // Logs with records, none in the range: no detailed code.
  dir_.Write("logs/a.log", Log(Form::kBracketed, Traffic(Form::kBracketed, 1, 5)));
  error = 1;
  EXPECT_EQ(Open(6, &error, kWeekEnd + 86400, kWeekEnd + 2 * 86400), nullptr);
  EXPECT_EQ(error, 0);
  // A profile file that cannot be read.
  std::filesystem::remove(datfiles_ + "00000001.prx");
  error = 1;
  EXPECT_EQ(Open(6, &error), nullptr);
  EXPECT_EQ(error, 0);
}

// The session reads with its own profile's date order, whatever profile the engine last
// scanned, and leaves the engine's order as it found it.
TEST_F(ProxySessionTest, TheSessionsProfileForcesItsDateOrder) {
  // Day before month (the European form) on the comma line: 05/01/00 is 5 January.
  Request r{kWeekStart + 3 * 86400 + 3600, "10.0.0.1", "a.example.com", 10, "CACHE_HIT", relay::kCacheSummaryCache};
  std::string line = Line(Form::kComma, r);
  line.replace(line.find("01/05/00"), 8, "05/01/00");
  const std::string log = dir_.Write("logs/eu.log", line);
  MakeProfile(log, relay::kProxyLogMicrosoftEuropean);
  EXPECT_EQ(relay::SetForcedLogFormat(relay::kProxyLogMicrosoftUS), 1);
  const uint16_t usOrder = DefaultLogReader().parse.settings.forcedFormat;
  EXPECT_NE(usOrder, 0);
  relay::AnalysisContext* context = Analyse();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->templateTable.hits[3], 1u);
  EXPECT_EQ(DefaultLogReader().parse.settings.forcedFormat, usOrder);
  EXPECT_EQ(relay::SetForcedLogFormat(relay::kProxyLogBorderManager), 0);
  EXPECT_EQ(DefaultLogReader().parse.settings.forcedFormat, 0);
}

// The summary: finished tables in report order, the report words loaded again and the
// callbacks given back; a session without an analysis has no summary.
TEST_F(ProxySessionTest, SummaryFinishesTheAnalysisAndGivesTheCallbacksBack) {
  const std::vector<Request> requests = Traffic(Form::kBracketed, 5, 50);
  MakeProfile(dir_.Write("logs/a.log", Log(Form::kBracketed, requests)));
  static int idleCalls = 0;
  hitcore::ClientCallbacks& callbacks = hitcore::Engine().Callbacks;
  callbacks.SavedIdle = [] { ++idleCalls; };
  callbacks.Idle = nullptr;

  short error = 0;
  relay::ReportSession* counting = Open(5, &error);
  ASSERT_NE(counting, nullptr);
  EXPECT_EQ(StepToEnd(counting), 0);
  EXPECT_EQ(relay::DoSummary(counting, [](WORD) { return 1; }, nullptr), 0);
  EXPECT_EQ(callbacks.Idle, callbacks.SavedIdle);
  EXPECT_EQ(relay::CloseReport(counting, nullptr), 1);

  relay::AnalysisContext* context = Analyse();
  ASSERT_NE(context, nullptr);
  const relay::ReportVocabulary* before = context->vocabulary;
  callbacks.Idle = nullptr;
  (void)relay::DoSummary(session_, [](WORD) { return 1; }, nullptr);
  EXPECT_NE(context->vocabulary, before);
  EXPECT_NE(relay::ContextTable(context, relay::TopUsers)->rowOrder, nullptr);
  EXPECT_EQ(callbacks.Idle, callbacks.SavedIdle);
  EXPECT_EQ(callbacks.Continue, nullptr);
}

// ---- Around the session ----

TEST_F(ProxySessionTest, DeletingAProfileRemovesItsListingOnlyForPrxNames) {
  dir_.Write("qvm_relay/datfiles/0000000A.PRX", "[Profile]\r\n");
  dir_.Write("qvm_relay/datfiles/0000000A.DIR", "");
  dir_.Write("qvm_relay/datfiles/0000000B.txt", "x");
  dir_.Write("qvm_relay/datfiles/0000000B.DIR", "");
  const DWORD before = hitcore::Engine().SetListChangeCounter;
  EXPECT_EQ(relay::DeleteSet(nullptr, "0000000A.PRX"), 0);
  EXPECT_FALSE(fs::exists(datfiles_ + "0000000A.PRX"));
  EXPECT_FALSE(fs::exists(datfiles_ + "0000000A.DIR"));
  EXPECT_EQ(relay::DeleteSet(nullptr, "0000000B.txt"), 0);
  EXPECT_FALSE(fs::exists(datfiles_ + "0000000B.txt"));
  EXPECT_TRUE(fs::exists(datfiles_ + "0000000B.DIR"));
  EXPECT_EQ(hitcore::Engine().SetListChangeCounter, before + 2);
}

TEST_F(ProxySessionTest, FastRefreshReadsTheLogButOnlyALocalPlainLogIsAvailable) {
  const std::vector<Request> requests = Traffic(Form::kDayName, 9, 20);
  const std::string log = dir_.Write("logs/a.log", Log(Form::kDayName, requests));
  const struct {
    std::string path;
    uint8_t available;
    uint16_t flag;
  } cases[] = {
      {log, 1, 0x01},
      {"ftp://127.0.0.1" + log, 0, 0x02},
      {"HTTP://127.0.0.1" + log, 0, 0x04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProxyProfile p{};
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", c.path.c_str());
    p.LogAvailable = 1;
    p.LogSourceFlags = 0x40;  // bits are only ever added
    std::string told;
    static std::string* seen;
    seen = &told;
    std::strcpy(p.Description, "Proxy");
    EXPECT_EQ(relay::FastRefresh(&p, [](LPCSTR description) { *seen = description; }), 1);
    EXPECT_EQ(told, "Proxy");
    EXPECT_EQ(p.LogAvailable, c.available);
    EXPECT_EQ(p.LogSourceFlags, c.flag | 0x40);
    EXPECT_EQ(p.FirstRecordTime, requests.front().time);
    EXPECT_EQ(p.LastRecordTime, requests.back().time);
    EXPECT_EQ(p.LogSizeKB, static_cast<int32_t>((fs::file_size(log) + 1023) / 1024));
  }
  // A gzip log is read but is not available as it lies.
  ProxyProfile gz{};
  const std::string packed = dir_.Write("logs/b.log.gz", logtest::Gzip(Log(Form::kDayName, requests)));
  std::snprintf(gz.LogFilePath, sizeof gz.LogFilePath, "%s", packed.c_str());
  EXPECT_EQ(relay::FastRefresh(&gz, nullptr), 1);
  EXPECT_EQ(gz.LogAvailable, 0);
  EXPECT_EQ(gz.LogSourceFlags, 0x10);
  EXPECT_EQ(gz.FirstRecordTime, requests.front().time);
}

TEST_F(ProxySessionTest, ApplicationFoldersAreMadeOnAFreshInstallationAndReused) {
  qvtest::TempDir fresh;
  qvp::SetProgramDir(fresh.path());
  fs::create_directories(fresh / "reports");  // an existing folder is reused whatever its case
  relay::InitApplicationPath(nullptr);
  for (const char* folder : {"qvm_relay", "qvm_relay/datfiles", "qvm_relay/template", "reports/Proxy Analysis"})
    EXPECT_TRUE(fs::is_directory(fresh / folder)) << folder;
  EXPECT_FALSE(fs::exists(fresh / "Reports"));
  char path[MAX_PATH];
  relay::GetTemplatePath(path);
  EXPECT_EQ(std::string(path), fresh / "qvm_relay/template/");
  relay::GetBaseTemplatePath(path);
  EXPECT_EQ(std::string(path), fresh / "base/template/");
  relay::GetReportsPath(path);
  EXPECT_EQ(std::string(path), fresh / "Reports/Proxy Analysis/");
  relay::StripTrailingSlash(path);
  EXPECT_EQ(std::string(path), fresh / "Reports/Proxy Analysis");
  relay::StripTrailingSlash(path);
  EXPECT_EQ(std::string(path), fresh / "Reports/Proxy Analysis");
  qvp::SetProgramDir(dir_.path());
}

// ---- The FTP folder listing ----

class ProxyFtpTest : public ProxySessionTest {
 protected:
  void SetUp() override {
    ProxySessionTest::SetUp();
    for (const char* lib : {"wsock32.so", "ftp4w32.so"})
      fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/" + lib, dir_ / lib);
    (void)relay::Deregister(0);
    int net = 0;
    ASSERT_EQ(relay::Register(0, 17742, nullptr, &net, nullptr, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(net, 1) << "the network libraries did not bind";
    root_.Write("logs/a.log", "a\n");
    root_.Write("top.txt", "t\n");
  }
  qvtest::TempDir root_;
  nettest::FtpServer server_{root_.path(), "u", "pw"};
};

TEST_F(ProxyFtpTest, ListsTheFolderOrTheServersCurrentOne) {
  if (!server_.started()) GTEST_SKIP() << "the FTP server could not be started";
  hitcore::net::Bound()->FtpSetDefaultPort(server_.port());
  char folder[300] = "/logs", shortPath[MAX_PATH] = "", longPath[MAX_PATH] = "";
  ASSERT_EQ(relay::GetFTPDirectory("127.0.0.1", "u", "pw", folder, sizeof folder, shortPath, longPath), 0);
  EXPECT_EQ(std::string(shortPath), datfiles_ + "shortdir.ftp");
  EXPECT_EQ(std::string(longPath), datfiles_ + "longdir.ftp");
  EXPECT_EQ(qvtest::ReadAll(shortPath), "a.log\r\n");
  EXPECT_NE(qvtest::ReadAll(longPath).find("a.log"), std::string::npos);

  // A folder the server does not have: its current folder, named back.
  std::strcpy(folder, "/nope");
  ASSERT_EQ(relay::GetFTPDirectory("127.0.0.1", "u", "pw", folder, sizeof folder, shortPath, nullptr), 0);
  EXPECT_STREQ(folder, "/");
  EXPECT_NE(qvtest::ReadAll(shortPath).find("top.txt"), std::string::npos);

  EXPECT_EQ(relay::GetFTPDirectory("127.0.0.1", "u", "wrong", folder, sizeof folder, nullptr, nullptr), -1);
}

// The profile download reads a proxy profile file (its log path, mode and scrambled
// credentials) and refreshes the proxy record from the downloaded copy, read as a proxy log.
TEST_F(ProxyFtpTest, DownloadReadsTheProxyProfileAndRefreshesItsRecord) {
  if (!server_.started()) GTEST_SKIP() << "the FTP server could not be started";
  const std::vector<Request> requests = Traffic(Form::kDayName, 4, 30);
  const std::string log = Log(Form::kDayName, requests);
  root_.Write("logs/proxy.log", log);
  relay::ProxyProfile stored{};
  std::strcpy(stored.Name, "00000001");
  std::strcpy(stored.Extension, "prx");
  std::snprintf(stored.LogFilePath, sizeof stored.LogFilePath, "ftp://127.0.0.1:%d/logs/proxy.log", server_.port());
  std::strcpy(stored.LogFileUsername, "u");
  std::strcpy(stored.LogFilePassword, "pw");
  ASSERT_EQ(relay::WriteProxyProfileFile((datfiles_ + "00000001.prx").c_str(), stored), 1);

  HGLOBAL handle = nullptr;
  ASSERT_EQ(relay::OpenURL(nullptr, "00000001.prx", &handle), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (CVX_PeekURL() == 0 && std::chrono::steady_clock::now() < until) {
    qvtest::PumpUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  relay::ProxyProfile record = stored;
  record.LogAvailable = 0;
  ASSERT_EQ(relay::CloseURL(handle, &record), 0);
  EXPECT_EQ(qvtest::ReadAll(datfiles_ + "00000001.ftp/proxy.log"), log);
  EXPECT_EQ(record.LogAvailable, 1);
  EXPECT_EQ(record.FirstRecordTime, requests.front().time);
  EXPECT_EQ(record.LastRecordTime, requests.back().time);
  EXPECT_EQ(record.LogSizeKB, static_cast<int32_t>((log.size() + 1023) / 1024));
  hitcore::ReleaseDownloadedLog();

  // A profile whose file cannot be read starts nothing.
  EXPECT_EQ(relay::OpenURL(nullptr, "00000002.prx", &handle), 0xFFFF);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace

}  // namespace relay_session_test
