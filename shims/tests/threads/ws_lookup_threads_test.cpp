// Blocking look-ups from many threads at once, as the engine's fast host-name mode runs them:
// each thread's answer is its own and stays valid until that thread's next look-up.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/net_servers.h"
#include "tests/ws_binding.h"

namespace {

TEST(WinsockThreads, ConcurrentReverseLookUpsKeepPerThreadAnswers) {
  constexpr int kThreads = 16;
  std::string hosts;
  for (int i = 0; i < kThreads; ++i) hosts += "10.7.0." + std::to_string(i + 1) + " host" + std::to_string(i) + ".test\n";
  nettest::NameServer dns(hosts);
  if (!dns.started()) GTEST_SKIP() << "dnsmasq could not be started";
  nettest::ScopedEnv server{"QV_DNS_SERVER", dns.address()};
  nettest::Winsock ws;
  ASSERT_TRUE(ws.Complete());
  nettest::Winsock::Started started(ws);

  std::vector<std::string> names(kThreads), again(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      nettest::Winsock::Started own(ws);  // each look-up thread starts WinSock for itself
      uint32_t address = ws.inet_addr(("10.7.0." + std::to_string(i + 1)).c_str());
      hostent* h = ws.gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
      if (h) names[i] = h->h_name;
      std::this_thread::yield();
      // Other threads' look-ups ran meanwhile; this thread's entry is unchanged.
      if (h) again[i] = h->h_name;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(names[i], "host" + std::to_string(i) + ".test");
    EXPECT_EQ(again[i], names[i]);
  }
}

}  // namespace
