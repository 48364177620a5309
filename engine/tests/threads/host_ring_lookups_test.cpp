// The host-name ring in fast mode with the real network library and a local DNS server
// (dnsmasq): many look-ups at once, records still in log order with their names; and
// against a server slow to answer, the look-ups overlap instead of waiting for each other.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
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

namespace host_ring_lookups_test {
namespace {

std::vector<std::string> g_handed;

int Capture(ReportSession*, HitRecord* record) {
  g_handed.emplace_back(record->clientHost);
  return 1;
}

// A name server that answers every reverse question after `delay`, naming 10.8.x.y
// "h-10-8-x-y.delay.test", and counts the most questions it held unanswered at once.
class DelayedNameServer {
 public:
  explicit DelayedNameServer(std::chrono::milliseconds delay) : delay_(delay) {
    thread_.Start([this] { Serve(); });
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(socket_.port()); }
  int mostAtOnce() const { return most_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    std::string reply;
    sockaddr_in to;
  };

  // The answer to a PTR question, or nothing for anything else.
  static std::string Reply(const unsigned char* q, size_t n) {
    std::vector<std::string> labels;
    size_t at = 12;
    while (at < n && q[at] != 0) {
      const size_t len = q[at];
      if (len > 63 || at + 1 + len > n) return {};
      labels.emplace_back(reinterpret_cast<const char*>(q + at + 1), len);
      at += 1 + len;
    }
    if (at + 5 > n || labels.size() != 6) return {};
    const size_t questionEnd = at + 5;
    const std::string name = "h-" + labels[3] + "-" + labels[2] + "-" + labels[1] + "-" + labels[0];
    std::string rdata;
    for (const std::string& label : {name, std::string("delay"), std::string("test")})
      rdata += static_cast<char>(label.size()) + label;
    rdata += '\0';
    std::string reply(reinterpret_cast<const char*>(q), questionEnd);
    reply[2] = static_cast<char>(0x81);  // a response to a recursive question
    reply[3] = static_cast<char>(0x80);
    reply.replace(4, 8, std::string("\0\1\0\1\0\0\0\0", 8));
    reply += std::string("\xC0\x0C\0\x0C\0\x01\0\0\0\x3C", 10);  // the question's name, PTR, IN, 60 s
    reply += static_cast<char>(rdata.size() >> 8);
    reply += static_cast<char>(rdata.size() & 0xFF);
    return reply + rdata;
  }

  void Serve() {
    std::deque<Held> held;
    for (;;) {
      int waitMs = 50;
      if (!held.empty())
        waitMs = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - Clock::now()).count()));
      pollfd p[2] = {{socket_.fd(), POLLIN, 0}, {thread_.stop_fd(), POLLIN, 0}};
      if (poll(p, 2, waitMs) < 0 || p[1].revents) return;
      while (p[0].revents & POLLIN) {
        unsigned char q[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(socket_.fd(), q, sizeof q, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        std::string reply = Reply(q, static_cast<size_t>(n));
        if (reply.empty()) continue;
        held.push_back({Clock::now() + delay_, std::move(reply), from});
        most_ = std::max(most_.load(), static_cast<int>(held.size()));
      }
      while (!held.empty() && held.front().due <= Clock::now()) {
        const Held& h = held.front();
        sendto(socket_.fd(), h.reply.data(), h.reply.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
        held.pop_front();
      }
    }
  }

  std::chrono::milliseconds delay_;
  qvtest::LoopbackSocket socket_{SOCK_DGRAM};
  std::atomic<int> most_{0};
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

// Drains until the ring is empty, waiting between drains as the session does.
WORD DrainAll(ReportSession* session) {
  WORD r;
  while ((r = CheckDNS(session)) == kRingHeadPending || r == kRingHeadPendingFull) WaitForHostAnswer(session, 10);
  return r;
}

TEST(HostRingLookups, LookUpsOfTheNetworkLibraryKeepTheLogOrder) {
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
  g_handed.clear();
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
    EXPECT_EQ(DrainAll(session.get()), kRingEmpty);
    delete session->Run;
  }
  EXPECT_EQ(g_handed, expected);
  SetReportAnalysisHooks(previousHooks);
  hitcore::ResetEngineState();
  FreeNetLibraries();
}

// Each answer takes 300 ms: asked one after another, 200 addresses would take a minute, a few
// dozen at a time still seconds. With the default settings the look-ups are all out together.
TEST(HostRingLookups, LookUpsOfASlowServerOverlap) {
  using namespace std::chrono;
  constexpr int kAddresses = 200;
  DelayedNameServer dns(milliseconds(300));
  nettest::ScopedEnv server{"QV_DNS_SERVER", dns.address()};
  qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  hitcore::ResetEngineState();
  ASSERT_EQ(LoadNetLibraries(), 1);
  qvtest::TempDir dir;
  ASSERT_TRUE(EngineHostCache().Open(dir.path(), 0));
  ReportAnalysisHooks hooks{nullptr, nullptr, &Capture, nullptr, nullptr};
  const ReportAnalysisHooks* previousHooks = GetReportAnalysisHooks();
  SetReportAnalysisHooks(&hooks);
  g_handed.clear();

  std::vector<std::string> expected;
  const auto start = steady_clock::now();
  {
    auto session = std::make_unique<ReportSession>();
    session->Run = new ReportRun(hitcore::Engine());
    session->ReportType = kReportSummary;
    session->DnsLookup = 1;
    session->DnsTimeout = 60000;
    for (int i = 0; i < kAddresses; ++i) {
      const std::string x = std::to_string(i / 100), y = std::to_string(i % 100 + 1);
      HitRecord record;
      InitHitRecord(&record);
      std::snprintf(record.clientHost, sizeof record.clientHost, "10.8.%s.%s", x.c_str(), y.c_str());
      expected.push_back("h-10-8-" + x + "-" + y + ".delay.test");
      ASSERT_EQ(QueueRecordForDNS(session.get(), &record), 1);
      ASSERT_NE(CheckDNS(session.get()), kRingHandOverFailed);
    }
    EXPECT_EQ(DrainAll(session.get()), kRingEmpty);
    delete session->Run;
  }
  const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
  EXPECT_EQ(g_handed, expected);
  EXPECT_GE(dns.mostAtOnce(), 100);
  EXPECT_LT(took, seconds(20));
  SetReportAnalysisHooks(previousHooks);
  hitcore::ResetEngineState();
  FreeNetLibraries();
}

}  // namespace
}  // namespace host_ring_lookups_test
