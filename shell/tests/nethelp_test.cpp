/*
 * Checks the Base64 encoder and the host-name lookup with its cache. A scripted resolver answers
 * from a table and records each name it is asked for, so the recorded calls tell a cache hit or a
 * converted dotted address from a real lookup. Addresses are in network byte order, with
 * 0xFFFFFFFF for a name that gives none.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <string>
#include <vector>

#include "qvshell/nethelp.h"

namespace nethelp_test {
namespace {

TEST(Base64, EncodesWithPadding) {
  // One byte left over at the end gives two characters and ==, two give three and =.
  const std::pair<std::string, std::string> cases[] = {
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"\xff\xfe\x80", "//6A"},  // high bytes are unsigned octets
  };
  for (const auto& [in, out] : cases) {
    char buf[64];
    Base64Encode(in.c_str(), buf);
    EXPECT_STREQ(buf, out.c_str()) << in;
  }
}

// A scripted resolver: names of `table` resolve, every call is recorded.
class HostCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvui::SetHostResolver([this](std::string_view name, uint32_t* address) {
      calls.emplace_back(name);
      auto it = table.find(std::string(name));
      if (it == table.end()) return false;
      *address = it->second;
      return true;
    });
  }
  // The resolver captures this fixture, so it must be removed before the fixture is destroyed.
  void TearDown() override { qvui::SetHostResolver(nullptr); }

  DWORD Resolve(const std::string& name) {
    DWORD address = 0;
    // The return value is 0 even for an unknown name; only the address tells failure.
    EXPECT_EQ(GetHostByName(name.c_str(), &address), 0);
    return address;
  }

  std::map<std::string, uint32_t> table;
  std::vector<std::string> calls;
};

TEST_F(HostCacheTest, DottedNamesAreConvertedWithoutLookUp) {
  EXPECT_EQ(Resolve("10.1.2.3"), inet_addr("10.1.2.3"));
  EXPECT_EQ(Resolve("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(Resolve("1.2.3.4.5"), 0xFFFFFFFFu);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(IsDottedAddress(""));
  EXPECT_FALSE(IsDottedAddress("10.0.0.a"));
}

TEST_F(HostCacheTest, TwentyFirstNameEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 21; ++i) table["host" + std::to_string(i)] = htonl(0x0A000000u + i);
  for (int i = 0; i < 20; ++i) Resolve("host" + std::to_string(i));
  Resolve("host0");  // a hit refreshes host0, so host1 is now the oldest
  EXPECT_EQ(calls.size(), 20u);

  // The address ends in 0x14, which is 20; storing this name in the full cache of 20 drops host1.
  EXPECT_EQ(Resolve("host20"), htonl(0x0A000014u));
  calls.clear();
  Resolve("host0");
  Resolve("host2");
  Resolve("host20");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Resolve("host1"), htonl(0x0A000001u));
  EXPECT_EQ(calls, std::vector<std::string>{"host1"});
}

TEST_F(HostCacheTest, FailuresAreNotCached) {
  EXPECT_EQ(Resolve("flaky"), 0xFFFFFFFFu);
  // The name resolves from now on, and the second recorded call shows that the earlier failure was
  // not served again.
  table["flaky"] = htonl(0x7F000002u);
  EXPECT_EQ(Resolve("flaky"), htonl(0x7F000002u));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(Resolve("Flaky"), 0xFFFFFFFFu);  // names compare exactly
}

}  // namespace
}  // namespace nethelp_test
