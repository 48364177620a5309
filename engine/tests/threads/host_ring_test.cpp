// The host-name ring with look-ups that answer when the test lets them: records leave in log
// order, an address is asked once, answers and failures reach the cache, a full ring waits,
// a cancel drops records, both modes answer through the DNS window and time out, and a
// failed hand-over neither strands later records nor goes unheard.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_state.h"
#include "hitcore/session.h"
#include "host_cache.h"
#include "host_lookup.h"
#include "host_ring.h"
#include "log_record.h"
#include "qvwin.h"
#include "report_run.h"
#include "report_session.h"
#include "test_support.h"

namespace host_ring_test {
namespace {

// The test's resolver: names by address text, "fail" for no answer; an address may be held
// until the test lets it go. Answers as the library does: the host entry into the caller's
// buffer, then a message to the window. Counts the questions per address.
struct FakeResolver {
  struct Request {
    HANDLE handle;
    HWND window;
    UINT message;
    char* buffer;
    int size;
    std::string address;
  };
  std::mutex mutex;
  std::map<std::string, std::string> names;
  std::map<std::string, int> asked;
  std::map<std::string, bool> held;
  std::vector<std::string> silent;  // never answered
  std::vector<Request> waiting;     // held requests
  int cancels = 0;
  int nextHandle = 100;

  void Answer(const Request& r) {
    auto it = names.find(r.address);
    WORD error = 0;
    if (it == names.end() || it->second == "fail") {
      error = 11004;
    } else {
      char* name = r.buffer + 32;
      std::snprintf(name, static_cast<size_t>(r.size) - 32, "%s", it->second.c_str());
      std::memcpy(r.buffer, &name, sizeof name);
    }
    PostMessageA(r.window, r.message, reinterpret_cast<WPARAM>(r.handle), MAKELONG(0, error));
  }
  void Release(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    held[address] = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->address == address) {
        Answer(*it);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  int Asked(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    return asked[address];
  }
};

FakeResolver* g_resolver = nullptr;

std::string TextOf(const char* address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, address, text, sizeof text);
  return text;
}

uint32_t WINAPI FakeInetAddr(const char* text) {
  in_addr a{};
  return inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : kNoAddress;
}

HANDLE WINAPI FakeAsync(HWND window, UINT message, const char* address, int, int, char* buffer, int size) {
  FakeResolver& r = *g_resolver;
  const std::string key = TextOf(address);
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.asked[key];
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(++r.nextHandle));
  for (const std::string& s : r.silent)
    if (s == key) return handle;
  const FakeResolver::Request request{handle, window, message, buffer, size, key};
  if (r.held[key])
    r.waiting.push_back(request);
  else
    r.Answer(request);
  return handle;
}

// Once it returns, the request is never answered.
int WINAPI FakeCancel(HANDLE handle) {
  FakeResolver& r = *g_resolver;
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.cancels;
  std::erase_if(r.waiting, [&](const FakeResolver::Request& w) { return w.handle == handle; });
  return 0;
}

const HostLookupApi kFakeApi = {FakeInetAddr, FakeAsync, FakeCancel};

class HostRingTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    g_resolver = &resolver_;
    SetLookupApiForTests(&kFakeApi);
    hitcore::ResetEngineState();
    ASSERT_TRUE(EngineHostCache().Open(dir_.path(), 64));
    hooks_ = {nullptr, nullptr, &Capture, nullptr, nullptr};
    previousHooks_ = GetReportAnalysisHooks();
    SetReportAnalysisHooks(&hooks_);
    resolver_.names = {{"10.0.0.1", "one.example"}, {"10.0.0.2", "two.example"}, {"10.0.0.3", "fail"},
                       {"10.0.0.4", "four.example"}, {"10.0.0.9", "server.example"}};
  }
  void TearDown() override {
    session_.reset();
    // The engine's own analysis stays installed for the tests that run after these.
    SetReportAnalysisHooks(previousHooks_);
    SetLookupApiForTests(nullptr);
    hitcore::ResetEngineState();
    g_resolver = nullptr;
  }

  struct Session {
    ReportSession s{};
    Session(DWORD mode) {
      s.Run = new ReportRun(hitcore::Engine());
      s.ReportType = kReportSummary;
      s.DnsLookup = mode;
      s.DnsTimeout = 60000;
    }
    ~Session() { delete s.Run; }
  };
  ReportSession* Start(DWORD mode, DWORD capacity = 100) {
    hitcore::Engine().Settings.DNSLookupQueueSize = capacity;
    session_ = std::make_unique<Session>(mode);
    return &session_->s;
  }

  // Queues one record per client host (a server host after a "|"), draining after each as the
  // session does. The last CheckDNS result.
  WORD Queue(ReportSession* s, std::initializer_list<const char*> hosts) {
    WORD r = kRingEmpty;
    for (const char* host : hosts) {
      HitRecord record;
      InitHitRecord(&record);
      std::string text = host;
      const size_t bar = text.find('|');
      std::snprintf(record.clientHost, sizeof record.clientHost, "%s", text.substr(0, bar).c_str());
      if (bar != std::string::npos) {
        EXPECT_TRUE(SetRecordServerHost(&record, text.c_str() + bar + 1));
      }
      EXPECT_EQ(QueueRecordForDNS(s, &record), 1);
      r = CheckDNS(s);
      FreeHitRecordLine(&record);
      if (r == kRingHandOverFailed) break;
    }
    return r;
  }
  // Drains until the ring is empty (or a hand-over fails); 0 when an entry stays pending
  // through many passes (a look-up thread answers within a few).
  static WORD Settle(ReportSession* s) {
    for (int pass = 0; pass < 5000000; ++pass) {
      const WORD r = CheckDNS(s);
      if (r != kRingHeadPending && r != kRingHeadPendingFull) return r;
      std::this_thread::yield();
    }
    return 0;
  }

  static int Capture(ReportSession*, HitRecord* record) {
    handed_.push_back(std::string(record->clientHost) + (record->serverHost[0] ? "|" : "") + record->serverHost);
    return failAt_ != static_cast<int>(handed_.size());
  }

  static inline std::vector<std::string> handed_;
  static inline int failAt_ = 0;
  ReportAnalysisHooks hooks_{};
  const ReportAnalysisHooks* previousHooks_ = nullptr;
  FakeResolver resolver_;
  qvtest::TempDir dir_;
  std::unique_ptr<Session> session_;

 public:
  HostRingTest() {
    handed_.clear();
    failAt_ = 0;
  }
};

TEST_F(HostRingTest, RecordsLeaveInLogOrderAndEachAddressIsAskedOnce) {
  ReportSession* s = Start(1);
  resolver_.held["10.0.0.1"] = true;
  EXPECT_EQ(Queue(s, {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3", "host.example", "0.0.0.0", "10.0.0.2"}),
            kRingHeadPending);
  EXPECT_TRUE(handed_.empty());  // the first record's look-up still runs
  resolver_.Release("10.0.0.1");
  EXPECT_EQ(Settle(s), kRingEmpty);
  EXPECT_EQ(handed_, (std::vector<std::string>{"one.example", "two.example", "one.example", "10.0.0.3",
                                               "host.example", "0.0.0.0", "two.example"}));
  EXPECT_EQ(resolver_.Asked("10.0.0.1"), 1);
  EXPECT_EQ(resolver_.Asked("10.0.0.2"), 1);
  EXPECT_EQ(resolver_.Asked("10.0.0.3"), 1);
  EXPECT_EQ(resolver_.Asked("0.0.0.0"), 0);
  EXPECT_TRUE(HostLookupStarted(s));

  // The next run answers from the cache, the failure included, and asks nothing.
  ReportSession* next = Start(1);
  handed_.clear();
  EXPECT_EQ(Queue(next, {"10.0.0.3", "10.0.0.2", "10.0.0.1"}), kRingEmpty);
  EXPECT_EQ(handed_, (std::vector<std::string>{"10.0.0.3", "two.example", "one.example"}));
  EXPECT_EQ(resolver_.Asked("10.0.0.1") + resolver_.Asked("10.0.0.2") + resolver_.Asked("10.0.0.3"), 3);
  EXPECT_FALSE(HostLookupStarted(next));
  // "0.0.0.0" was never cached.
  EXPECT_FALSE(EngineHostCache().Find(0));
}

TEST_F(HostRingTest, ServerHostsAndAutomaticMode) {
  struct Case {
    const char* what;
    int disableServer;
    DWORD mode;
    std::vector<std::string> expected;
    int serverAsked;
  };
  const Case cases[] = {
      {"server looked up", 0, 1, {"one.example|server.example", "host.example|server.example"}, 1},
      {"server lookup disabled", 1, 1, {"one.example|10.0.0.9", "host.example|10.0.0.9"}, 0},
      // The first client name turns look-ups off: the next address stays as it is.
      {"automatic", 0, 2, {"host.example|server.example", "10.0.0.1|10.0.0.9"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resolver_.asked.clear();
    handed_.clear();
    ReportSession* s = Start(c.mode);
    hitcore::Engine().Settings.DisableServerLookup = c.disableServer;
    if (c.mode == 2) {
      Queue(s, {"host.example|10.0.0.9", "10.0.0.1|10.0.0.9"});
      EXPECT_EQ(s->DnsLookup, 0u);
    } else {
      Queue(s, {"10.0.0.1|10.0.0.9", "host.example|10.0.0.9"});
    }
    EXPECT_EQ(Settle(s), kRingEmpty);
    EXPECT_EQ(handed_, c.expected);
    EXPECT_EQ(resolver_.Asked("10.0.0.9"), c.serverAsked);
    ASSERT_TRUE(EngineHostCache().Flush(dir_.path(), dir_.path(), 64));  // the next case asks again
  }
}

// A ring of two slots with one look-up at a time: the reader waits, the order holds.
TEST_F(HostRingTest, SmallRingWaitsAndKeepsOrder) {
  hitcore::Engine().Settings.MaxDNSThreads = 1;
  ReportSession* s = Start(1, 2);
  std::vector<std::string> expected;
  std::vector<std::string> hosts;
  for (int i = 0; i < 12; ++i) {
    hosts.push_back("10.0.1." + std::to_string(i));
    resolver_.names[hosts.back()] = "h" + std::to_string(i) + ".example";
    expected.push_back(resolver_.names[hosts.back()]);
  }
  for (const std::string& h : hosts) Queue(s, {h.c_str()});
  EXPECT_EQ(Settle(s), kRingEmpty);
  EXPECT_EQ(handed_, expected);
}

TEST_F(HostRingTest, CancelledRecordsAreNotHandedOn) {
  ReportSession* s = Start(1);
  resolver_.held["10.0.0.1"] = true;
  Queue(s, {"10.0.0.1", "10.0.0.2", "10.0.0.1"});
  CancelPendingDNS(s);
  resolver_.Release("10.0.0.1");
  EXPECT_EQ(Settle(s), kRingEmpty);
  EXPECT_TRUE(handed_.empty());
}

// A failed hand-over ends the session, but the ring (the real-time update's lives on) still
// drains: a record linked to the failed one is not left waiting for ever.
TEST_F(HostRingTest, FailedHandOverLeavesNoLinkedRecordWaiting) {
  ReportSession* s = Start(1);
  failAt_ = 1;
  resolver_.held["10.0.0.1"] = true;
  Queue(s, {"10.0.0.1", "10.0.0.1"});
  resolver_.Release("10.0.0.1");
  EXPECT_EQ(Settle(s), kRingHandOverFailed);
  EXPECT_EQ(Settle(s), kRingEmpty);
  EXPECT_EQ(handed_, (std::vector<std::string>{"one.example", "one.example"}));
}

// A hand-over that fails while a full ring is drained for the next record is reported by the
// next drain, not lost.
TEST_F(HostRingTest, FailureWhileTheRingIsFullIsReported) {
  env_.SetFakeClock(1700000000000);
  ReportSession* s = Start(1, 2);
  s->DnsTimeout = 0xFFFFFFFF;  // the fake clock runs fast while the ring waits: no time-out
  failAt_ = 1;
  resolver_.held["10.0.0.1"] = true;
  Queue(s, {"10.0.0.1", "10.0.0.2"});
  // The full ring's wait moves the fake clock: then the first look-up answers.
  const uint64_t listener = qvp::AddClockListener([this] { resolver_.Release("10.0.0.1"); });
  EXPECT_EQ(Queue(s, {"10.0.0.4"}), kRingHandOverFailed);
  qvp::RemoveClockListener(listener);
  EXPECT_EQ(handed_.front(), "one.example");
  Settle(s);
}

TEST_F(HostRingTest, SlowModeAnswersThroughTheWindowAndTimesOut) {
  env_.SetFakeClock(1700000000000);
  hitcore::Engine().Settings.ForceSlowDNS = 1;
  resolver_.silent = {"10.0.0.4"};
  ReportSession* s = Start(1);
  s->DnsTimeout = 3000;
  EXPECT_EQ(Queue(s, {"10.0.0.1", "10.0.0.4", "10.0.0.3", "10.0.0.1"}), kRingEmpty);
  EXPECT_EQ(handed_, (std::vector<std::string>{"one.example", "10.0.0.4", "10.0.0.3", "one.example"}));
  EXPECT_EQ(resolver_.cancels, 1);
  EXPECT_EQ(resolver_.Asked("10.0.0.1"), 1);
  // The time-out is cached like a failure.
  EXPECT_EQ(EngineHostCache().Find(FakeInetAddr("10.0.0.4")).value_or("-"), "10.0.0.4");
}

// A fast-mode look-up that does not come back within the session's time-out leaves the
// address, and the records behind it go on; its request is cancelled.
TEST_F(HostRingTest, FastLookupThatHangsTimesOut) {
  env_.SetFakeClock(1700000000000);
  ReportSession* s = Start(1);
  s->DnsTimeout = 2000;
  resolver_.held["10.0.0.1"] = true;
  EXPECT_EQ(Queue(s, {"10.0.0.1"}), kRingHeadPending);
  env_.AdvanceClock(1000);
  EXPECT_EQ(CheckDNS(s), kRingHeadPending);
  env_.AdvanceClock(1001);
  EXPECT_EQ(CheckDNS(s), kRingEmpty);
  Queue(s, {"10.0.0.2"});
  EXPECT_EQ(Settle(s), kRingEmpty);
  EXPECT_EQ(handed_, (std::vector<std::string>{"10.0.0.1", "two.example"}));
  EXPECT_EQ(resolver_.cancels, 1);
  resolver_.Release("10.0.0.1");
}

// The asynchronous answer's name is taken only when it lies wholly inside the answer buffer.
TEST(HostEntryName, StaysInsideTheBuffer) {
  char buffer[64] = {};
  const auto pointTo = [&](const char* at) { std::memcpy(buffer, &at, sizeof at); };
  std::memcpy(buffer + 16, "host.example", 13);
  pointTo(buffer + 16);
  EXPECT_STREQ(HostEntryNameIn(buffer, sizeof buffer), "host.example");
  EXPECT_STREQ(HostEntryNameIn(buffer, 20), "");  // its terminator lies beyond the answer
  static const char outside[] = "elsewhere";
  pointTo(outside);
  EXPECT_STREQ(HostEntryNameIn(buffer, sizeof buffer), "");
  pointTo(nullptr);
  EXPECT_STREQ(HostEntryNameIn(buffer, sizeof buffer), "");
}

}  // namespace
}  // namespace host_ring_test
