// The proxy module's stored files through the trunk's codecs: event files "prx%04d.pas" with
// the older "prxsched.dat", and memorized reports in the proxy layout, against golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "event_files.h"
#include "memorized.h"
#include "relay_module.h"
#include "test_support.h"

namespace relay_files_test {
namespace {

using namespace proxy;

// Binary mode keeps "\r\n" as stored, which the byte comparisons need. A file that cannot be
// opened reads as an empty string, not as an error.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const char* name) { return std::string(QV_RELAY_MODULE_FIXTURES) + "/" + name; }

// Points the module's folders at a temporary directory. Both paths end in a slash because file
// names are appended to them directly.
class RelayFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Module();
    Module().moduleFolder = dir_.path() + "/qvm_relay/";
    Module().dataFolder = Datfiles();
    std::filesystem::create_directories(Datfiles());
  }
  void TearDown() override {
    // Only the two folders changed in SetUp are put back; other changes a test makes to the
    // module's state stay.
    Module().moduleFolder = saved_.moduleFolder;
    Module().dataFolder = saved_.dataFolder;
  }
  std::string Datfiles() const { return dir_.path() + "/qvm_relay/datfiles/"; }

  qvtest::TempDir dir_;
  ModuleState saved_;
};

TEST_F(RelayFilesTest, EventFileRoundTripsByteForByteWithItsPasswordProtected) {
  const std::string golden = Read(Fixture("prx0000.pas"));
  const std::string path = Datfiles() + "prx0000.pas";
  // The unnamed stream is closed at the end of this statement, so the file is complete before it
  // is read.
  std::ofstream(path, std::ios::binary) << golden;
  EventFileRecord r{};
  ASSERT_TRUE(ReadEventFile(path.c_str(), &r, kEventSection));
  // The whole target in its one field, the password plain in memory; the write below checks the rest.
  EXPECT_STREQ(r.SaveAs, "ftp://reports.example.net/proxy/week.htm");
  EXPECT_STREQ(r.SaveAsPassword, "pw3");

  // A second name, so the comparison reads what was written and not the copied golden file. It can
  // only match if the password is protected to the same bytes each time.
  const std::string again = Datfiles() + "prx0001.pas";
  ASSERT_TRUE(WriteEventFile(again.c_str(), r, kEventSection));
  EXPECT_EQ(Read(again), golden);
  EXPECT_EQ(Read(again).find("pw3"), std::string::npos);
}

TEST_F(RelayFilesTest, PlainPasswordOfAnOlderFileReadsAsItIs) {
  const std::string path = Datfiles() + "prx0000.pas";
  // The value carries no mark of protection, so it is taken as plain text.
  std::ofstream(path, std::ios::binary) << "[Main]\r\nVersion=256\r\nSaveAsPassword=secret\r\n";
  EventFileRecord r{};
  ASSERT_TRUE(ReadEventFile(path.c_str(), &r, kEventSection));
  EXPECT_STREQ(r.SaveAsPassword, "secret");
}

TEST_F(RelayFilesTest, LegacyScheduleSplitsIntoEventFilesAndNewNamesFillGaps) {
  // Sections count from 1 and files from 0: [Event1] becomes prx0000.pas and [Event3] becomes
  // prx0002.pas, each with its section renamed to [Main].
  std::ofstream(Module().moduleFolder + "prxsched.dat", std::ios::binary)
      << "[Event1]\r\nVersion=256\r\nMemorized=A\r\n[Event2]\r\nVersion=256\r\nMemorized=B\r\n[Event3]\r\n"
         "Version=256\r\nMemorized=C\r\n";
  ASSERT_TRUE(MigrateLegacySchedule());
  EXPECT_FALSE(std::filesystem::exists(Module().moduleFolder + "prxsched.dat"));
  EXPECT_TRUE(std::filesystem::exists(Module().moduleFolder + "prxsched.dat.bak"));
  const char* memorized[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = Datfiles() + "prx000" + std::to_string(i) + ".pas";
    // Searching backwards from position 0 can only match at the start, so this tests that the file
    // begins with the section line.
    EXPECT_EQ(Read(path).rfind("[Main]\r\n", 0), 0u) << path;
    EventFileRecord r{};
    ASSERT_TRUE(ReadEventFile(path.c_str(), &r, kEventSection)) << path;
    EXPECT_STREQ(r.Memorized, memorized[i]);
  }
  EXPECT_EQ(ListEventFiles().size(), 3u);
  std::filesystem::remove(Datfiles() + "prx0001.pas");
  // The lowest free number is used: with 0000 and 0002 taken, the next name is 0001 and not 0003.
  EXPECT_EQ(NewEventFileName(), Datfiles() + "prx0001.pas");
}

TEST_F(RelayFilesTest, MemorizedReportRoundTripsInTheProxyLayout) {
  const std::string golden = Read(Fixture("weekly.mss"));
  auto r = std::make_unique<MemorizedReport>();
  DecodeMemorizedReport(golden, r.get());
  EXPECT_STREQ(r->Description, "Weekly proxy use");
  EXPECT_STREQ(r->SaveToPassword, "pw3");
  ASSERT_EQ(r->ContentCount, 2);
  EXPECT_EQ(r->Sections[1].Columns, 3);
  // Sub-elements follow the elements directly, one blank line a section.
  EXPECT_EQ(EncodeMemorizedReport(*r), golden);

  const std::string path = NewMemorizedReportFileName(kMemorizedSummary);
  // Report numbers start at 1 in an empty folder, while event files start at 0.
  EXPECT_EQ(path, Datfiles() + "00000001.MSS");
  ASSERT_EQ(WriteMemorizedReport(path.c_str(), r.get()), 1);
  EXPECT_EQ(Read(path), golden);
  auto back = std::make_unique<MemorizedReport>();
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "WEEKLY PROXY USE", false, back.get(), nullptr), 1);
  EXPECT_STREQ(back->ReportTitle, "Proxy week");
}

}  // namespace
}  // namespace relay_files_test
