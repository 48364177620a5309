/*
 * Scheduled events are taken from record to file and back here, in a temporary folder that stands
 * in for the module's own. Single events go through WriteEventFile and ReadEventFile, which are
 * checked for exact bytes, full and overlong fields, and passwords stored scrambled or in the
 * clear. The older schedule, one file with a section per event, is split into numbered files by
 * MigrateLegacySchedule, which LoadScheduleEvents runs before it fills the event list. A fault
 * hook makes chosen file operations fail, to show that a failed write or conversion leaves the
 * earlier files as they were. The module folder and the event list are shared by the whole
 * program, so the fixture puts both back after each test.
 */
#include "event_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "event_list.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "site_module.h"
#include "test_support.h"

namespace event_files_test {
namespace {

class EventFilesTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    // The module folder is global state. It is saved here and restored in TearDown, or later tests
    // in the same program would look in a temporary folder that is gone.
    saved_ = site::Module().moduleFolder;
    site::Module().moduleFolder = dir_.path() + "/qvm_site/";
    std::filesystem::create_directories(Datfiles());
  }
  void TearDown() override {
    // Loaded events stay in a global list. Emptying it keeps one test's events out of the next
    // test's EventCount.
    site::FreeEventList();
    site::Module().moduleFolder = saved_;
  }
  std::string Datfiles() const { return dir_.path() + "/qvm_site/datfiles/"; }
  std::string Legacy() const { return dir_.path() + "/qvm_site/logsched.dat"; }
  // Binary mode keeps \n and \r\n just as the test gives them, which the byte comparisons need.
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be read at once.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  qvtest::TempDir dir_;
  std::string saved_;
};

EventFileRecord SampleRecord() {
  EventFileRecord r{};
  r.Version = 256;
  r.Immediate = 0;
  r.Active = 1;
  // 4000000000 is above 2147483647, so a signed 32-bit reading would turn it negative.
  r.Time = 4000000000u;  // after 2038: stored unsigned
  r.RepeatIncrement = 2;
  r.RepeatType = 3;
  std::strcpy(r.Memorized, "Weekly summary");
  std::strcpy(r.Server, "www");
  std::strcpy(r.SetName, "site1");
  std::strcpy(r.SetExtension, "lpf");
  std::strcpy(r.SetDescription, "Main site");
  r.Remote = 0;
  r.ActivityType = 3;
  std::strcpy(r.SaveAsUsername, "ann");
  std::strcpy(r.SaveAsPassword, "pw");
  std::strcpy(r.SaveAsFilename, "ftp://host/rep%20x.htm");
  r.SaveAsFileType = 2;
  return r;
}

TEST_F(EventFilesTest, WritesKeysInOrderWithScrambledPasswordAndReadsBack) {
  std::string path = Datfiles() + "log0000.las";
  EventFileRecord r = SampleRecord();
  ASSERT_TRUE(site::WriteEventFile(path.c_str(), r, site::kEventSection));
  EXPECT_EQ(Read(path),
            "[Main]\r\nVersion=256\r\nImmediate=0\r\nActive=1\r\nTime=4000000000\r\nRepeatIncrement=2\r\nRepeatType=3\r\n"
            "Remote=0\r\nActivityType=3\r\nSaveAsFileType=2\r\nMemorized=Weekly summary\r\nServer=www\r\nSetName=site1\r\n"
            "SetExtension=lpf\r\nSetDescription=Main site\r\nSaveAsFilename=ftp://host/rep%20x.htm\r\n"
            "SaveAsUsername=ann\r\nSaveAsPassword=Encrypt://2A2D\r\n");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Owner-only access, since the file holds a password that can be read back.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EventFileRecord back{};
  ASSERT_TRUE(site::ReadEventFile(path.c_str(), &back, site::kEventSection));
  EXPECT_EQ(back.Time, 4000000000u);
  EXPECT_EQ(back.RepeatType, 3);
  EXPECT_EQ(back.SaveAsFileType, 2);
  EXPECT_STREQ(back.SaveAsPassword, "pw");
  EXPECT_STREQ(back.SaveAsFilename, "ftp://host/rep%20x.htm");
  EXPECT_STREQ(back.SetExtension, "lpf");
}

TEST_F(EventFilesTest, PasswordInTheClearReadsAsItIs) {
  std::string path = Datfiles() + "log0000.las";
  Write(path, "[Main]\nVersion=256\nSaveAsPassword=secret\n");
  EventFileRecord r{};
  ASSERT_TRUE(site::ReadEventFile(path.c_str(), &r, site::kEventSection));
  EXPECT_STREQ(r.SaveAsPassword, "secret");
  ASSERT_TRUE(site::WriteEventFile(path.c_str(), r, site::kEventSection));
  EXPECT_NE(Read(path).find("SaveAsPassword=Encrypt://"), std::string::npos);
  EventFileRecord again{};
  ASSERT_TRUE(site::ReadEventFile(path.c_str(), &again, site::kEventSection));
  EXPECT_STREQ(again.SaveAsPassword, "secret");
}

// Every stored field at the most it holds comes back into itself and nowhere else.
TEST_F(EventFilesTest, EveryFieldAtItsFullWidthReadsBackIntoItself) {
  std::string path = Datfiles() + "log0000.las";
  EventFileRecord r{};
  // The 16-bit numbers are near the top of their range or have the high bit set, and no two are
  // alike, so a value cut, sign-extended or read into the wrong field shows up below.
  r.Version = 0xFFFE;  // 0xFFFF reads as no Version
  r.Immediate = 0xFFFF;
  r.Active = 0x8001;
  r.Time = 0xFFFFFFFFu;
  r.RepeatIncrement = 0xFFFD;
  r.RepeatType = 0x7FFF;
  r.Remote = 0xFF;
  r.ActivityType = 0xFFFC;
  r.SaveAsFileType = 0xFFFB;
  char letter = 'a';
  // Each text gets its own letter, a to h, in all but the last byte, which holds the terminator. A
  // text that runs into its neighbour or lands in another field then differs in letter or length.
  auto fill = [&letter](char* field, size_t size) {
    std::memset(field, letter++, size - 1);
    field[size - 1] = '\0';
  };
  fill(r.Memorized, sizeof r.Memorized);
  fill(r.Server, sizeof r.Server);
  fill(r.SetName, sizeof r.SetName);
  fill(r.SetExtension, sizeof r.SetExtension);
  fill(r.SetDescription, sizeof r.SetDescription);
  fill(r.SaveAsFilename, sizeof r.SaveAsFilename);
  fill(r.SaveAsUsername, sizeof r.SaveAsUsername);
  fill(r.SaveAsPassword, sizeof r.SaveAsPassword);
  ASSERT_TRUE(site::WriteEventFile(path.c_str(), r, site::kEventSection));

  EventFileRecord back{};
  ASSERT_TRUE(site::ReadEventFile(path.c_str(), &back, site::kEventSection));
  EXPECT_EQ(back.Version, r.Version);
  EXPECT_EQ(back.Immediate, r.Immediate);
  EXPECT_EQ(back.Active, r.Active);
  EXPECT_EQ(back.Time, r.Time);
  EXPECT_EQ(back.RepeatIncrement, r.RepeatIncrement);
  EXPECT_EQ(back.RepeatType, r.RepeatType);
  EXPECT_EQ(back.Remote, r.Remote);
  EXPECT_EQ(back.ActivityType, r.ActivityType);
  EXPECT_EQ(back.SaveAsFileType, r.SaveAsFileType);
  EXPECT_STREQ(back.Memorized, r.Memorized);
  EXPECT_STREQ(back.Server, r.Server);
  EXPECT_STREQ(back.SetName, r.SetName);
  EXPECT_STREQ(back.SetExtension, r.SetExtension);
  EXPECT_STREQ(back.SetDescription, r.SetDescription);
  EXPECT_STREQ(back.SaveAsFilename, r.SaveAsFilename);
  EXPECT_STREQ(back.SaveAsUsername, r.SaveAsUsername);
  EXPECT_STREQ(back.SaveAsPassword, r.SaveAsPassword);
  EXPECT_STREQ(back.EventFile, "");  // the path is not stored
}

// A report path longer than the event's field is never cut: the event keeps it whole, empty in
// its field so no run can take a cut one, and writing the event back stores it unchanged.
TEST_F(EventFilesTest, OverlongReportPathIsKeptWholeAndNeverCut) {
  const std::string path = Datfiles() + "log0000.las";
  // 5 + 200 + 1 + 131 + 9 characters make 346. The length is spread over two folders because a
  // single name is commonly limited to 255 characters.
  const std::string target = "/srv/" + std::string(200, 'r') + "/" + std::string(131, 's') + "/site.htm";
  ASSERT_EQ(target.size(), 346u);
  Write(path, "[Main]\nVersion=256\nSaveAsFilename=" + target + "\n");
  EventFileRecord r{};
  ASSERT_TRUE(site::ReadEventFile(path.c_str(), &r, site::kEventSection));
  EXPECT_STREQ(r.SaveAsFilename, "");
  EXPECT_EQ(r.OverlongSaveAs, target);
  // Changing another field forces a real rewrite. SaveAsFilename is empty at this point, so the
  // path in the file can come only from OverlongSaveAs; writing the field alone would lose the
  // target.
  r.Time = 5;
  ASSERT_TRUE(site::WriteEventFile(path.c_str(), r, site::kEventSection));
  EXPECT_NE(Read(path).find("SaveAsFilename=" + target + "\r\n"), std::string::npos) << Read(path);
}

TEST_F(EventFilesTest, OverlongTextsAndNumbersStayInTheirFields) {
  std::string path = Datfiles() + "log0000.las";
  Write(path, "[Main]\nVersion=256\nRemote=70000\nSetName=" + std::string(50, 'n') +
                  "\nSaveAsPassword=Encrypt://" + std::string(90, 'A') + "\n");
  EventFileRecord r{};
  ASSERT_TRUE(site::ReadEventFile(path.c_str(), &r, site::kEventSection));
  // 70000 does not fit the field and is held at its top, 255; plain truncation to a byte would
  // give 112.
  EXPECT_EQ(r.Remote, 0xFF);
  EXPECT_EQ(std::strlen(r.SetName), 14u);
  // 90 hex digits stand for 45 characters, more than the field takes, so the password stops at 40
  // and leaves room for the terminator.
  EXPECT_EQ(std::strlen(r.SaveAsPassword), 40u);
}

TEST_F(EventFilesTest, FreeNumbersAreReused) {
  Write(Datfiles() + "log0000.las", "");
  Write(Datfiles() + "log0002.las", "");
  // The lowest gap is used: 0000 and 0002 exist, so 0001 is next. An empty file still holds its
  // number. The count is kept per prefix, so "rep" starts at 0000 beside the log files.
  EXPECT_EQ(site::NewEventFileName(), Datfiles() + "log0001.las");
  EXPECT_EQ(site::FindFreeNumberedFile(Datfiles(), "rep", "*.txt"), Datfiles() + "rep0000.txt");
}

TEST_F(EventFilesTest, LegacyScheduleSplitsWithoutOverwriting) {
  Write(Datfiles() + "log0000.las", "[Main]\nVersion=256\nSetName=keep\n");
  // The first event ends its lines with \n and the second with \r\n, to show that the split copies
  // line ends as they are. Only the section names change, to [Main], and what stands before the
  // first section goes into no event file.
  std::string legacy =
      "; header comment dropped\n[Event0]\nVersion=256\nSaveAsFilename=file:///tmp/a%20b.htm\n"
      "[Event1]\r\nVersion=256\r\nActive=1\r\n";
  Write(Legacy(), legacy);
  ASSERT_TRUE(site::MigrateLegacySchedule());
  // Number 0000 is taken, so the two events go to 0001 and 0002 and the existing event is not
  // touched.
  EXPECT_EQ(Read(Datfiles() + "log0000.las"), "[Main]\nVersion=256\nSetName=keep\n");
  EXPECT_EQ(Read(Datfiles() + "log0001.las"), "[Main]\nVersion=256\nSaveAsFilename=file:///tmp/a%20b.htm\n");
  EXPECT_EQ(Read(Datfiles() + "log0002.las"), "[Main]\r\nVersion=256\r\nActive=1\r\n");
  // The backup is the old file byte for byte, with the header comment that the event files drop.
  EXPECT_EQ(Read(Legacy() + ".bak"), legacy);
  EXPECT_FALSE(std::filesystem::exists(Legacy()));
  EXPECT_TRUE(site::MigrateLegacySchedule());  // nothing left to do
}

TEST_F(EventFilesTest, FailedWriteKeepsTheOldFileAndOtherKeysSurviveAWrite) {
  std::string path = Datfiles() + "log0000.las";
  Write(path, "[Main]\r\nVersion=256\r\nFuture=kept\r\n[Other]\r\nx=1\r\n");
  EventFileRecord r = SampleRecord();
  ASSERT_TRUE(site::WriteEventFile(path.c_str(), r, site::kEventSection));
  const std::string written = Read(path);
  // Keys the record does not know stay in their section, after the known ones, and other sections
  // follow unchanged.
  EXPECT_NE(written.find("SaveAsPassword=Encrypt://2A2D\r\nFuture=kept\r\n[Other]\r\nx=1\r\n"), std::string::npos)
      << written;

  env_.SetFaultHook(
      [](qvp::FaultPoint point, std::string_view) { return point == qvp::FaultPoint::Write ? ENOSPC : 0; });
  r.Time = 5;
  EXPECT_FALSE(site::WriteEventFile(path.c_str(), r, site::kEventSection));
  env_.SetFaultHook(nullptr);
  EXPECT_EQ(Read(path), written);
}

// The older schedule file goes only when its backup and every event file are written.
TEST_F(EventFilesTest, LegacyScheduleStaysWhenItsConversionCannotBeWritten) {
  Write(Datfiles() + "log0000.las", "[Main]\nVersion=256\n");
  const std::string legacy = "[Event0]\nVersion=256\nTime=1\n[Event1]\nVersion=256\nTime=2\n";
  struct Case {
    qvp::FaultPoint point;
    const char* name;  // a part of the path that fails
  };
  // One case for each stage: the backup, the second event's contents, the first event's move into
  // place, and the removal of the old schedule. By the later stages some event files may already
  // exist and have to be taken away again.
  const Case cases[] = {{qvp::FaultPoint::Write, "logsched.dat.bak"},
                        {qvp::FaultPoint::Write, "log0002.las"},
                        {qvp::FaultPoint::Rename, "log0001.las"},
                        {qvp::FaultPoint::Remove, "logsched.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(Legacy(), legacy);
    const std::string name = c.name;
    env_.SetFaultHook([c, name](qvp::FaultPoint point, std::string_view path) {
      return point == c.point && path.find(name) != std::string_view::npos ? ENOSPC : 0;
    });
    EXPECT_FALSE(site::MigrateLegacySchedule());
    env_.SetFaultHook(nullptr);
    EXPECT_EQ(Read(Legacy()), legacy);
    // An event file left behind here would be loaded beside the one made by the next conversion,
    // and its event would be scheduled twice.
    EXPECT_FALSE(std::filesystem::exists(Datfiles() + "log0001.las"));
    EXPECT_FALSE(std::filesystem::exists(Datfiles() + "log0002.las"));
  }
  // The next load converts it.
  ASSERT_TRUE(site::LoadScheduleEvents());
  // The event that was there before plus the two converted ones; leftovers from the failed rounds
  // would raise the count.
  EXPECT_EQ(site::EventCount(), 3);
  EXPECT_FALSE(std::filesystem::exists(Legacy()));
}

TEST_F(EventFilesTest, LoadingSkipsFilesWithoutVersion) {
  Write(Datfiles() + "log0000.las", "[Main]\nVersion=256\n");
  Write(Datfiles() + "log0001.las", "[Main]\nActive=1\nSetName=x\n");
  Write(Datfiles() + "log0002.las", "");  // empty / short file
  Write(Datfiles() + "log0003.las", "garbage without section\x01\n");
  // A folder whose name ends in .las matches the pattern too and must not count as an event.
  std::filesystem::create_directories(Datfiles() + "dir.las");
  ASSERT_TRUE(site::LoadScheduleEvents());
  EXPECT_EQ(site::EventCount(), 1);
  // A file without a Version is passed over, not deleted.
  EXPECT_TRUE(std::filesystem::exists(Datfiles() + "log0001.las"));

  EventFileRecord r{};
  ASSERT_TRUE(site::ReadEventFile((Datfiles() + "log0000.las").c_str(), &r, site::kEventSection));
  EXPECT_EQ(r.Time, 0u);
  EXPECT_EQ(r.RepeatIncrement, 0);
  EXPECT_STREQ(r.Memorized, "");
}

TEST_F(EventFilesTest, LoadingMigratesTheLegacyFileFirst) {
  Write(Legacy(), "[Event0]\nVersion=256\nTime=5\n");
  ASSERT_TRUE(site::LoadScheduleEvents());
  // The new file is counted in the same load, so the conversion has to come before the folder is
  // searched.
  EXPECT_EQ(site::EventCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(Datfiles() + "log0000.las"));
}

}  // namespace
}  // namespace event_files_test
