// The host-name cache: its two files byte for byte, reading them back, what it does with
// files that were cut or damaged, a short write and a flush, and how it stays bounded with more
// addresses than positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_cache.h"
#include "host_cache_layout.h"
#include "qvwin.h"
#include "qvwin/qvfault.h"
#include "test_support.h"

namespace host_cache_test {
namespace {

namespace fs = std::filesystem;
using hostcache::AddressWord;

const uint32_t kA = AddressWord(10, 0, 0, 7);
const uint32_t kB = AddressWord(192, 168, 1, 20);
const uint32_t kC = AddressWord(172, 16, 5, 1);
constexpr uint32_t kNow = 0x65E5A1C0;  // the fake clock's second while these tests write

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(HostCacheLayout, LineGoldenAndParse) {
  EXPECT_EQ(hostcache::FormatCacheLine("www.example.org", kB, 0x1A2B), "www.example.org 192.168.1.20 1A2B\r\n");
  // A failed look-up is stored under its own address text.
  EXPECT_EQ(hostcache::FormatCacheLine("10.0.0.7", kA, 0), "10.0.0.7 10.0.0.7 0\r\n");

  auto line = hostcache::ParseCacheLine("host.a 10.0.0.7 65E5A1C0\r\nnext 1.2.3.4 0\r\n");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->name, "host.a");
  EXPECT_EQ(line->address, kA);
  EXPECT_EQ(line->written, kNow);
  EXPECT_EQ(line->length, 26u);

  for (const char* bad : {"host.a 10.0.0.7 65E5A1C0", "host.a 10.0.0.7 65E5A1C0\r", "host.a 10.0.0.256 1\r\n",
                          "host.a 10.0.7 1\r\n", " 10.0.0.7 1\r\n", "host.a 10.0.0.7 \r\n", "host.a\x01x 1.2.3.4 1\r\n"})
    EXPECT_FALSE(hostcache::ParseCacheLine(bad)) << bad;
}

TEST(HostCacheLayout, IndexGoldenAndPositions) {
  hostcache::CacheIndex index{{kA, kB, 0}, {0x1234, 0, 0}};
  const std::vector<uint8_t> bytes = hostcache::EncodeCacheIndex(index);
  // Addresses as their four bytes, then offsets little-endian.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            Bytes({10, 0, 0, 7, 192, 168, 1, 20, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  hostcache::CacheIndex read;
  ASSERT_TRUE(hostcache::DecodeCacheIndex(bytes, 3, &read));
  EXPECT_EQ(read.address, index.address);
  EXPECT_EQ(read.offset, index.offset);
  // Fewer positions asked: the newest ones. More asked than stored: an empty index.
  ASSERT_TRUE(hostcache::DecodeCacheIndex(bytes, 1, &read));
  EXPECT_EQ(read.address, std::vector<uint32_t>{kA});
  EXPECT_EQ(read.offset, std::vector<uint32_t>{0x1234});
  ASSERT_TRUE(hostcache::DecodeCacheIndex(bytes, 5, &read));
  EXPECT_EQ(read.address, std::vector<uint32_t>(5, 0));
  EXPECT_FALSE(hostcache::DecodeCacheIndex(std::span(bytes).first(20), 3, &read));
}

class HostCacheFiles : public ::testing::Test {
 protected:
  void SetUp() override { env_.SetFakeClock(uint64_t{kNow} * 1000); }
  fs::path Lines() const { return dir_ / "NSLOOKUP.DTX"; }
  fs::path Index() const { return dir_ / "NSLOOKUP.DIN"; }
  std::string Folder() const { return dir_.path(); }

  // A cache in the folder holding kA, kB, kC answered in that order.
  void FillThree(uint32_t positions) {
    HostNameCache cache;
    ASSERT_TRUE(cache.Open(Folder(), positions));
    cache.Append(kA, "a.example");
    cache.Append(kB, "192.168.1.20");
    cache.Append(kC, "c.example");
    ASSERT_TRUE(cache.Close());
  }

  qvp::InstalledEnv env_;
  qvtest::TempDir dir_;
};

// The golden files hold the three answers of FillThree in an index of four positions.
TEST_F(HostCacheFiles, WritesTheGoldenFilesAndAnswersFromThem) {
  const fs::path golden = fs::path(QV_ENGINE_FIXTURES) / "nslookup";
  FillThree(4);
  EXPECT_EQ(qvtest::ReadAll(Lines()), qvtest::ReadAll(golden / "NSLOOKUP.DTX"));
  EXPECT_EQ(qvtest::ReadAll(Index()), qvtest::ReadAll(golden / "NSLOOKUP.DIN"));

  fs::remove(Lines());
  fs::remove(Index());
  fs::copy_file(golden / "NSLOOKUP.DTX", Lines());
  fs::copy_file(golden / "NSLOOKUP.DIN", Index());
  HostNameCache cache;
  ASSERT_TRUE(cache.Open(Folder(), 4));
  EXPECT_FALSE(cache.RebuiltAtOpen());
  EXPECT_EQ(cache.IndexCopy().address, (std::vector<uint32_t>{kC, kB, kA, 0}));
  EXPECT_EQ(cache.Find(kA).value_or("-"), "a.example");
  EXPECT_EQ(cache.Find(kB).value_or("-"), "192.168.1.20");
  EXPECT_EQ(cache.Find(kC).value_or("-"), "c.example");
  EXPECT_FALSE(cache.Find(AddressWord(1, 2, 3, 4)));
}

TEST_F(HostCacheFiles, FewerPositionsKeepTheNewestAndRewriteTheIndexShorter) {
  FillThree(4);
  {
    HostNameCache cache;
    ASSERT_TRUE(cache.Open(Folder(), 2));
    EXPECT_TRUE(cache.Find(kC));
    EXPECT_TRUE(cache.Find(kB));
    EXPECT_FALSE(cache.Find(kA));
    ASSERT_TRUE(cache.Close());
  }
  EXPECT_EQ(fs::file_size(Index()), 16u);
  // More positions than stored (the default is at least 7000): the index starts empty; the
  // answers stay in their file.
  HostNameCache cache;
  ASSERT_TRUE(cache.Open(Folder(), 0));
  EXPECT_EQ(cache.IndexCopy().address.size(), 7000u);
  EXPECT_FALSE(cache.Find(kC));
}

// Files that do not agree are never read past what they hold: the index is made again from
// the complete lines, and a line cut short is dropped from the file.
TEST_F(HostCacheFiles, DamagedFilesAreRebuiltFromCompleteLines) {
  struct Damage {
    const char* what;
    void (*apply)(const fs::path& lines, const fs::path& index);
    bool aKnown, bKnown, cKnown;
  };
  const Damage cases[] = {
      {"answer file cut inside its last line",
       [](const fs::path& lines, const fs::path&) { fs::resize_file(lines, fs::file_size(lines) - 5); }, true, true,
       false},
      {"index cut inside a position",
       [](const fs::path&, const fs::path& index) { fs::resize_file(index, fs::file_size(index) - 3); }, true, true,
       true},
      {"index offset pointing into a line",
       [](const fs::path&, const fs::path& index) {
         std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(16);
         f.put(3);
       },
       true, true, true},
      {"index offset beyond the answer file",
       [](const fs::path&, const fs::path& index) {
         std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(19);
         f.put(0x7F);
       },
       true, true, true},
      {"answer line overwritten",
       [](const fs::path& lines, const fs::path&) {
         std::fstream f(lines, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(2);
         f.write("\n\n\n", 3);
       },
       false, true, true},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    fs::remove(Lines());
    fs::remove(Index());
    FillThree(4);
    d.apply(Lines(), Index());
    HostNameCache cache;
    ASSERT_TRUE(cache.Open(Folder(), 4));
    EXPECT_TRUE(cache.RebuiltAtOpen());
    EXPECT_EQ(cache.Find(kA).has_value(), d.aKnown);
    EXPECT_EQ(cache.Find(kB).has_value(), d.bKnown);
    EXPECT_EQ(cache.Find(kC).has_value(), d.cKnown);
    if (d.cKnown) {
      EXPECT_EQ(cache.Find(kC).value_or("-"), "c.example");
    }
    // The file ends with a whole line again, so the next answer is read back whole.
    cache.Append(AddressWord(9, 9, 9, 9), "new.example");
    ASSERT_TRUE(cache.Close());
    HostNameCache again;
    ASSERT_TRUE(again.Open(Folder(), 4));
    EXPECT_FALSE(again.RebuiltAtOpen());
    EXPECT_EQ(again.Find(AddressWord(9, 9, 9, 9)).value_or("-"), "new.example");
  }
}

TEST_F(HostCacheFiles, ShortWriteSwitchesTheCacheOffAndLeavesTheIndexAsItWas) {
  FillThree(4);
  const std::string indexBefore = qvtest::ReadAll(Index());
  HostNameCache cache;
  ASSERT_TRUE(cache.Open(Folder(), 4));
  env_.SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path.ends_with("NSLOOKUP.DTX") ? ENOSPC : 0;
  });
  cache.Append(AddressWord(9, 9, 9, 9), "new.example");
  env_.SetFaultHook({});
  EXPECT_FALSE(cache.IsOn());
  EXPECT_FALSE(cache.Find(kA));
  EXPECT_TRUE(cache.Close());
  EXPECT_EQ(qvtest::ReadAll(Index()), indexBefore);
}

TEST_F(HostCacheFiles, SecondOpenOfTheSameFolderIsRefusedAndFlushEmpties) {
  FillThree(4);
  HostNameCache first;
  ASSERT_TRUE(first.Open(Folder(), 4));
  HostNameCache second;
  EXPECT_FALSE(second.Open(Folder(), 4));
  EXPECT_FALSE(second.IsOn());

  ASSERT_TRUE(first.Flush(Folder(), Folder(), 4));
  EXPECT_FALSE(first.Find(kA));
  EXPECT_EQ(fs::file_size(Lines()), 0u);
  ASSERT_TRUE(first.Close());
  EXPECT_EQ(qvtest::ReadAll(Index()), std::string(32, '\0'));
}

// Address number i (from 1) as an address word, and the name the tests give it.
uint32_t Nth(int i) { return AddressWord(10, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)); }
std::string NameOf(int i) { return "h" + std::to_string(i) + ".bound.test"; }

size_t LinesIn(const fs::path& file) {
  const std::string text = qvtest::ReadAll(file);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a report does with each address: the cached name, or a question and the answer kept.
// The questions asked.
int AskOver(HostNameCache& cache, int from, int to) {
  int asked = 0;
  for (int i = from; i <= to; ++i) {
    if (auto name = cache.Find(Nth(i))) {
      EXPECT_EQ(*name, NameOf(i));
      continue;
    }
    ++asked;
    cache.Append(Nth(i), NameOf(i));
  }
  return asked;
}

// More addresses than positions: the answers used last stay, a name found counts as used, the
// least recently used go, and neither file grows past what the positions allow.
TEST_F(HostCacheFiles, KeepsTheMostRecentlyUsedAndStaysBounded) {
  {
    HostNameCache cache;
    ASSERT_TRUE(cache.Open(Folder(), 0));
    EXPECT_EQ(AskOver(cache, 1, 7000), 7000);
    EXPECT_EQ(cache.Find(Nth(1)).value_or("-"), NameOf(1));  // used again: the newest now
    EXPECT_EQ(AskOver(cache, 7001, 7500), 500);
    ASSERT_TRUE(cache.Close());
  }
  EXPECT_EQ(LinesIn(Lines()), 7000u);
  EXPECT_EQ(fs::file_size(Index()), 7000u * 8);
  HostNameCache cache;
  ASSERT_TRUE(cache.Open(Folder(), 0));
  EXPECT_FALSE(cache.RebuiltAtOpen());
  for (int evicted : {2, 250, 501}) EXPECT_FALSE(cache.Find(Nth(evicted))) << evicted;
  for (int kept : {1, 502, 7000, 7001, 7500}) EXPECT_EQ(cache.Find(Nth(kept)).value_or("-"), NameOf(kept)) << kept;

  // A long run of new addresses: the answer file is cut down while the cache is open, and at
  // Close to the newest 7000.
  size_t most = 0;
  for (int i = 10001; i <= 30000; ++i) {
    cache.Append(Nth(i), NameOf(i));
    if (i % 500 == 0) most = std::max(most, LinesIn(Lines()));
  }
  EXPECT_LE(most, 17500u);
  ASSERT_TRUE(cache.Close());
  EXPECT_EQ(LinesIn(Lines()), 7000u);
  EXPECT_EQ(fs::file_size(Index()), 7000u * 8);
  ASSERT_TRUE(cache.Open(Folder(), 0));
  EXPECT_FALSE(cache.RebuiltAtOpen());
  EXPECT_FALSE(cache.Find(Nth(23000)));
  EXPECT_EQ(cache.Find(Nth(23001)).value_or("-"), NameOf(23001));
  EXPECT_EQ(cache.Find(Nth(30000)).value_or("-"), NameOf(30000));
}

// Reports over the same addresses, more of them than positions: after the first, each asks
// only for the addresses that did not fit, not for all of them over again.
TEST_F(HostCacheFiles, NextReportAsksOnlyForWhatDidNotFit) {
  for (int report = 0; report < 3; ++report) {
    HostNameCache cache;
    ASSERT_TRUE(cache.Open(Folder(), 1000));
    EXPECT_EQ(AskOver(cache, 1, 1200), report == 0 ? 1200 : 200) << "report " << report;
    ASSERT_TRUE(cache.Close());
    EXPECT_EQ(LinesIn(Lines()), 1000u);
  }
}

// A rewrite of the answer file that cannot be put in place leaves the old file, which the index
// still agrees with.
TEST_F(HostCacheFiles, FailedRewriteKeepsTheOldFiles) {
  {
    HostNameCache cache;
    ASSERT_TRUE(cache.Open(Folder(), 4));
    AskOver(cache, 1, 6);
    env_.SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
      return point == qvp::FaultPoint::Rename && path.ends_with("NSLOOKUP.DTX") ? EACCES : 0;
    });
    EXPECT_TRUE(cache.Close());
    env_.SetFaultHook({});
  }
  EXPECT_EQ(LinesIn(Lines()), 6u);
  EXPECT_FALSE(fs::exists(dir_ / "NSLOOKUP.DTX.new"));
  HostNameCache cache;
  ASSERT_TRUE(cache.Open(Folder(), 4));
  EXPECT_FALSE(cache.RebuiltAtOpen());
  EXPECT_EQ(cache.Find(Nth(6)).value_or("-"), NameOf(6));
  EXPECT_EQ(cache.Find(Nth(3)).value_or("-"), NameOf(3));
  EXPECT_FALSE(cache.Find(Nth(2)));
  ASSERT_TRUE(cache.Close());
  EXPECT_EQ(LinesIn(Lines()), 4u);
}

}  // namespace
}  // namespace host_cache_test
