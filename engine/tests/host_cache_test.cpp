// The host-name cache: its two files byte for byte, reading them back, and what it does with
// files that were cut or damaged, a short write and a flush.
#include <gtest/gtest.h>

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

}  // namespace
