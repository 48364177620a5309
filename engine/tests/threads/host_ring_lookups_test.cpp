// The host-name ring in fast mode with the real network library and a local DNS server
// (dnsmasq): many look-up threads at once, records still in log order with their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/session.h"
#include "host_cache.h"
#include "host_ring.h"
#include "log_record.h"
#include "net_libraries.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "report_run.h"
#include "report_session.h"
#include "test_support.h"
#include "tests/net_servers.h"

namespace {

std::vector<std::string> g_handed;

int Capture(ReportSession*, HitRecord* record) {
  g_handed.emplace_back(record->clientHost);
  return 1;
}

TEST(HostRingLookups, ThreadsOfTheNetworkLibraryKeepTheLogOrder) {
  constexpr int kKnown = 24;
  std::string hosts;
  for (int i = 1; i <= kKnown; ++i) hosts += "10.9.0." + std::to_string(i) + " h" + std::to_string(i) + ".ring.test\n";
  nettest::NameServer dns(hosts);
  if (!dns.started()) GTEST_SKIP() << "dnsmasq could not be started";
  nettest::ScopedEnv server{"QV_DNS_SERVER", dns.address()};
  qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  hitcore::ResetEngineState();
  ASSERT_EQ(LoadNetLibraries(), 1);
  ASSERT_TRUE(HostNameLookupsAvailable());
  qvtest::TempDir dir;
  ASSERT_TRUE(EngineHostCache().Open(dir.path(), 64));
  ReportAnalysisHooks hooks{nullptr, nullptr, &Capture, nullptr, nullptr};
  const ReportAnalysisHooks* previousHooks = GetReportAnalysisHooks();
  SetReportAnalysisHooks(&hooks);
  hitcore::Engine().Settings.MaxDNSThreads = 8;
  hitcore::Engine().Settings.DNSLookupQueueSize = 16;

  // Each known address three times over, and an unknown one between them.
  std::vector<std::string> clients, expected;
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i <= kKnown; ++i) {
      clients.push_back("10.9.0." + std::to_string(i));
      expected.push_back("h" + std::to_string(i) + ".ring.test");
    }
    clients.push_back("10.9.1.1");
    expected.push_back("10.9.1.1");
  }
  {
    auto session = std::make_unique<ReportSession>();
    session->Run = new ReportRun(hitcore::Engine());
    session->ReportType = kReportSummary;
    session->DnsLookup = 1;
    session->DnsTimeout = 60000;
    for (const std::string& c : clients) {
      HitRecord record;
      InitHitRecord(&record);
      std::snprintf(record.clientHost, sizeof record.clientHost, "%s", c.c_str());
      ASSERT_EQ(QueueRecordForDNS(session.get(), &record), 1);
      ASSERT_NE(CheckDNS(session.get()), kRingHandOverFailed);
    }
    WORD r;
    while ((r = CheckDNS(session.get())) == kRingHeadPending || r == kRingHeadPendingFull) Sleep(10);
    EXPECT_EQ(r, kRingEmpty);
    delete session->Run;
  }
  EXPECT_EQ(g_handed, expected);
  SetReportAnalysisHooks(previousHooks);
  hitcore::ResetEngineState();
  FreeNetLibraries();
}

}  // namespace
