// The trend database's folders, master.dat (stored bytes, creation, growth at both ends,
// damage), the walk over day entries, the one-open-handle rule, locking, deleting, and the
// day arithmetic and labels.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/trenddb.h"
#include "master_file.h"

namespace trenddb_test {
namespace {

namespace fs = std::filesystem;

// Checks a store that keeps one 64-byte entry per day behind a 448-byte header, first as plain
// bytes and then through an open database. The expected files are put together by hand, so encoder
// and decoder are not just compared with each other. One list of damages serves both the decoder
// and the open call. The database tests depend on a read position: an entry has to be read before
// it can be rewritten, and searching or resetting steps back so that the entry is read again.
// Period arithmetic and labels come last.
constexpr DWORD kDay = 86400;
constexpr DWORD k1998Jan5 = 883958400;  // 00:00:00, a Monday

// Stores the low byte first: 0x34B02280 becomes 80 22 B0 34. The string must already reach to `at
// + 4`, since indexing does not grow it.
void Put32(std::string& bytes, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Goes from the high byte down, the reverse of Put32. The cast to unsigned char matters: a byte
// such as 0x80 could otherwise be sign-extended and set the upper bits of the result.
DWORD Get32(const std::string& bytes, size_t at) {
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The 64 stored bytes of an entry, laid out by hand.
std::string EntryBytes(const char* name, DWORD start, DWORD end, DWORD current) {
  // The zero fill is part of the layout: the rest of the 20-byte name field and bytes 32 to 63
  // must be 0, and the decoder refuses an entry where they are not.
  std::string bytes(64, '\0');
  memcpy(bytes.data(), name, strlen(name));
  Put32(bytes, 20, start);
  Put32(bytes, 24, end);
  Put32(bytes, 28, current);
  return bytes;
}

// The header holds the format word 4 and otherwise zeros. Entry i starts at 448 + 64 * i, so the
// second day is at 512 and the third at 576; the damage cases below count on this.
std::string MasterBytes(const std::vector<std::string>& entries) {
  std::string bytes(448, '\0');
  Put32(bytes, 0, 4);
  for (const std::string& e : entries) bytes += e;
  return bytes;
}

TEST(MasterFile, EntryAndFileBytesFollowTheStoredLayout) {
  MasterTableEntry entry = MakeMasterEntry(k1998Jan5);
  entry.CurrentTime = k1998Jan5 + 3600;
  // A day's file is named after its start time in hexadecimal: 883958400 is 0x34b02280. One day
  // later is 0x15180 more, which gives 34b17400.
  const std::string expected = EntryBytes("34b02280.dat", k1998Jan5, k1998Jan5 + 86399, k1998Jan5 + 3600);
  uint8_t encoded[64];
  EncodeMasterEntry(entry, encoded);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(encoded), 64), expected);

  MasterTableEntry next = MakeMasterEntry(k1998Jan5 + kDay);
  const std::string file = EncodeMasterFile({entry, next});
  EXPECT_EQ(file, MasterBytes({expected, EntryBytes("34b17400.dat", k1998Jan5 + kDay, k1998Jan5 + kDay + 86399, 0)}));

  std::vector<MasterTableEntry> decoded;
  ASSERT_EQ(DecodeMasterFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &decoded), MasterDecode::Ok);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_STREQ(decoded[0].PeriodFileName, "34b02280.dat");
  EXPECT_EQ(decoded[0].CurrentTime, k1998Jan5 + 3600);
  // End times are inclusive: the second day ends one second before the third would begin.
  EXPECT_EQ(decoded[1].EndTime, k1998Jan5 + 2 * kDay - 1);
}

// Three stored days from 5 January 1998, the second stored up to 01:00.
std::string ThreeDays() {
  // The three days show the accepted states of the stored time: one past the day's end for a
  // complete day, a time within the day for a partial one, and 0 for a day with nothing stored.
  return MasterBytes({EntryBytes("34b02280.dat", k1998Jan5, k1998Jan5 + 86399, k1998Jan5 + 86400),
                      EntryBytes("34b17400.dat", k1998Jan5 + kDay, k1998Jan5 + kDay + 86399, k1998Jan5 + kDay + 3600),
                      EntryBytes("34b2c580.dat", k1998Jan5 + 2 * kDay, k1998Jan5 + 2 * kDay + 86399, 0)});
}

// What a damaged master file does to a reader: nothing is taken from it, and the day at fault
// (0: the file as a whole) is told.
struct MasterCorruption {
  const char* what;
  // Changes a private copy of the ThreeDays bytes and may also replace them entirely. Its offsets
  // assume those three entries.
  std::function<void(std::string&)> damage;
  DWORD day;
};
// In the offsets, 448 + 64 is the second day and 448 + 128 the third; within an entry 20 is the
// start, 24 the end and 28 the stored time. The limits are tested one second beyond what is
// allowed: a stored time may equal the next day's start, so the bad value is that plus 1. For a
// flipped start the day expected is the entry's original one, not the altered value.
const MasterCorruption kMasterCorruptions[] = {
    {"empty", [](std::string& b) { b.clear(); }, 0},
    {"header only", [](std::string& b) { b.resize(448); }, 0},
    {"truncated within a day", [](std::string& b) { b.resize(b.size() - 10); }, 0},
    {"bytes after the last day", [](std::string& b) { b += "xyz"; }, 0},
    {"bit flip in the format word", [](std::string& b) { b[0] ^= 0x01; }, 0},
    {"bit flip in the header's zeros", [](std::string& b) { b[200] ^= 0x40; }, 0},
    {"end before start", [](std::string& b) { Put32(b, 448 + 64 + 24, k1998Jan5 + kDay - 1); }, k1998Jan5 + kDay},
    {"end not the day's", [](std::string& b) { Put32(b, 448 + 64 + 24, k1998Jan5 + kDay + 5); }, k1998Jan5 + kDay},
    {"stored time before the day", [](std::string& b) { Put32(b, 448 + 64 + 28, k1998Jan5 + kDay - 1); },
     k1998Jan5 + kDay},
    {"stored time beyond the day's end", [](std::string& b) { Put32(b, 448 + 64 + 28, k1998Jan5 + 2 * kDay + 1); },
     k1998Jan5 + kDay},
    {"bit flip in a start", [](std::string& b) { b[448 + 128 + 22] ^= 0x01; }, k1998Jan5 + 2 * kDay},
    {"bit flip in a stored time", [](std::string& b) { b[448 + 64 + 31] ^= 0x20; }, k1998Jan5 + kDay},
    {"bit flip in a name", [](std::string& b) { b[448 + 64 + 3] ^= 0x02; }, k1998Jan5 + kDay},
    {"bit flip in a name's padding", [](std::string& b) { b[448 + 64 + 18] ^= 0x02; }, k1998Jan5 + kDay},
    {"bit flip in reserved bytes", [](std::string& b) { b[448 + 64 + 40] ^= 0x80; }, k1998Jan5 + kDay},
    {"gap between days", [](std::string& b) {
       // Start, end and name all move on by one day, so the entry agrees with itself. The gap can
       // be seen only by comparing it with the day before.
       Put32(b, 448 + 128 + 20, k1998Jan5 + 3 * kDay);
       Put32(b, 448 + 128 + 24, k1998Jan5 + 4 * kDay - 1);
       memcpy(&b[448 + 128], "34b41700.dat", 12);
     }, k1998Jan5 + 3 * kDay},
    {"last day beyond 32 bits", [](std::string& b) {
       // The first day still ends at 4294943999. The second would end at 4295030399, past the
       // largest 32-bit value 4294967295, so the sum written here wraps to 63103.
       b = MasterBytes({EntryBytes("fffe5380.dat", 4294857600u, 4294857600u + 86399u, 0),
                        EntryBytes("ffffa500.dat", 4294944000u, 4294944000u + 86399u, 0)});
     }, 4294944000u},
};

TEST(MasterFile, DecodingRefusesEveryDamageAndTellsTheDay) {
  const std::string good = ThreeDays();
  std::vector<MasterTableEntry> entries;
  // The undamaged bytes must decode first; otherwise the refusals below would not prove that the
  // damage caused them.
  ASSERT_EQ(DecodeMasterFile(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &entries), MasterDecode::Ok);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].CurrentTime, k1998Jan5 + kDay + 3600);
  for (const MasterCorruption& c : kMasterCorruptions) {
    // A fresh copy per case keeps one damage from adding to the next.
    std::string bytes = good;
    c.damage(bytes);
    MasterDamage damage;
    EXPECT_EQ(DecodeMasterFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &entries, &damage),
              MasterDecode::Damaged)
        << c.what;
    // `entries` still holds the three good days when the first case runs, so this also shows that
    // a refusal clears old content instead of just adding nothing.
    EXPECT_TRUE(entries.empty()) << c.what;
    EXPECT_EQ(damage.day, c.day) << c.what;
    EXPECT_STRNE(damage.what, "") << c.what;
  }
}

TEST(MasterFile, RangesCoverWholeDays) {
  // Both times lie in the same day, and the entry starts at midnight rather than at the time asked
  // for. In the second call the end is one second later, the first of the next day, and that is
  // enough for a second entry.
  std::vector<MasterTableEntry> one = MasterEntriesForRange(k1998Jan5 + 10, k1998Jan5 + 86399);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].StartTime, k1998Jan5);
  EXPECT_EQ(MasterEntriesForRange(k1998Jan5 + 86399, k1998Jan5 + 86400).size(), 2u);

  // Growing backwards by 36 hours adds two days in front; a 0 time extends nothing.
  std::vector<MasterTableEntry> entries = one;
  ASSERT_TRUE(ExtendMasterEntries(&entries, k1998Jan5 - 36 * 3600, 0));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].StartTime, k1998Jan5 - 2 * kDay);
  ASSERT_TRUE(ExtendMasterEntries(&entries, 0, k1998Jan5 + kDay));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].StartTime, k1998Jan5 + kDay);
  // The day holding this time ends beyond 32 bits, so it cannot be stored. The call fails and the
  // four entries stay as they were.
  EXPECT_FALSE(ExtendMasterEntries(&entries, 0, 0xFFFFFFF0u));
  EXPECT_EQ(entries.size(), 4u);
}

// Sets up a profile whose path decides where the store lies: its extension gives way to ".dat" and
// the day entries go into "daily" below that. The tests write files relative to the temporary
// folder but read them back through the full path; both lead to the same place.
class TrendDatabaseTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    strcpy(profile_.Name, "0A1B2C3D");
    strcpy(profile_.Extension, "wlp");
    profile_.SpindrelFlag = SpindrelFiles;
    GenerateCorvexFilePath(profilePath_, &profile_);
  }
  void TearDown() override {
    // The handle is shared by the whole process, so it must be closed before the base class takes
    // its folders down. It is null here after tests that closed or destroyed the database
    // themselves.
    CloseRealtimeDatabase(OpenedRealtimeDatabase());
    EngineTest::TearDown();
  }

  std::string DayFolder() const { return setFolder_ + "0A1B2C3D.dat/daily/"; }
  std::string Master() const { return qvtest::ReadAll(DayFolder() + "master.dat"); }
  RealtimeDatabase* Open(DWORD first, DWORD last) {
    return OpenRealtimeDatabase(&profile_, profilePath_, first, last, 1);
  }

  CorvexEntry profile_{};
  char profilePath_[MAX_PATH];
};

TEST_F(TrendDatabaseTest, FoldersOfAProfile) {
  char folder[MAX_PATH], daily[MAX_PATH];
  // The dot in the folder "a.b" must stay; only the extension of the file name is replaced.
  // Backslashes in the given path are kept, and the period folder is added with a slash.
  ConvertCorvexFileToRealTimeDir(&profile_, "C:\\a.b\\datfiles\\0A1B2C3D.wlp", folder, daily, PeriodDay);
  EXPECT_STREQ(folder, "C:\\a.b\\datfiles\\0A1B2C3D.dat");
  EXPECT_STREQ(daily, "C:\\a.b\\datfiles\\0A1B2C3D.dat/daily");
  ConvertCorvexFileToRealTimeDir(&profile_, "/x/y/0A1B2C3D.wlp", folder, daily, PeriodQuarter);
  EXPECT_STREQ(daily, "/x/y/0A1B2C3D.dat/quartrly");
  // A repository set in the profile replaces the whole derived path, so the profile file no longer
  // matters. A null second buffer asks for the main folder alone.
  strcpy(profile_.SpindrelRepository, "/store/site");
  ConvertCorvexFileToRealTimeDir(&profile_, "/x/y/0A1B2C3D.wlp", folder, nullptr, PeriodDay);
  EXPECT_STREQ(folder, "/store/site");
}

TEST_F(TrendDatabaseTest, OpeningMakesTheStoreAndGrowsItAtBothEnds) {
  RealtimeDatabase* db = Open(k1998Jan5 + 3600, k1998Jan5 + 7200);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(OpenedRealtimeDatabase(), db);
  EXPECT_EQ(Master().size(), 448u + 64u);  // one day
  MasterTableEntry entry;
  ASSERT_TRUE(ReadNextMasterEntry(db, &entry));
  // The rewrite goes to the entry read last, so the read above has to come first. The odd time
  // makes the entry recognizable after it has moved.
  entry.CurrentTime = k1998Jan5 + 7000;
  ASSERT_TRUE(RewriteLastEntry(db, &entry));
  EXPECT_FALSE(ReadNextMasterEntry(db, &entry));
  const std::string before = Master();

  // An older log adds two days in front (36 hours back) and the stored day moves by 128 bytes;
  // opening again closes the first handle.
  db = Open(k1998Jan5 - 36 * 3600, k1998Jan5 + kDay + 5);
  ASSERT_NE(db, nullptr);
  const std::string after = Master();
  ASSERT_EQ(after.size(), 448u + 4 * 64u);
  // The old entry went from offset 448 to 576 behind the two new days. All 64 bytes are compared,
  // so its stored time must have come along.
  EXPECT_EQ(after.substr(448 + 128, 64), before.substr(448, 64));
  // The days are now 3, 4, 5 and 6 January: 36 hours before the 5th is noon on the 3rd, and five
  // seconds into the 6th needs that whole day.
  EXPECT_EQ(Get32(after, 448 + 20), k1998Jan5 - 2 * kDay);
  EXPECT_EQ(Get32(after, 448 + 3 * 64 + 20), k1998Jan5 + kDay);

  // The current day is the first that reaches the log's start and is not complete.
  std::vector<MasterTableEntry> days(4);
  for (auto& d : days) ASSERT_TRUE(ReadNextMasterEntry(db, &d));
  // The loop has read to the end, so the position goes back to the first entry. It is set again
  // after the rewrite, because the search below must begin at the first day.
  SetEntryPointer(db, 0);
  days[0].CurrentTime = days[0].EndTime + 1;  // complete
  // Read for its effect: it makes the first day the last entry read, without which the rewrite
  // would be refused.
  ASSERT_TRUE(ReadNextMasterEntry(db, &entry));
  ASSERT_TRUE(RewriteLastEntry(db, &days[0]));
  SetEntryPointer(db, 0);
  // The time lies in the first day, but that one was just marked complete, so the search has to
  // move on to the second.
  profile_.FirstRecordTime = days[0].StartTime + 5;
  ASSERT_TRUE(FindCurrentMasterEntry(db, &profile_, &entry));
  EXPECT_EQ(entry.StartTime, days[1].StartTime);
  ASSERT_TRUE(ReadNextMasterEntry(db, &entry));  // stepped back: read again
  EXPECT_EQ(entry.StartTime, days[1].StartTime);
  // Steps back over the entry read last, so the same day comes up once more and can be read and
  // rewritten again.
  ResetToLastEntry(db);
  ASSERT_TRUE(ReadNextMasterEntry(db, &entry));
  EXPECT_EQ(entry.StartTime, days[1].StartTime);
  // The entry just read can only be rewritten with its own day.
  MasterTableEntry other = days[2];
  // The second day was read last, so writing the third over it is refused; otherwise a day could
  // end up in another day's place.
  EXPECT_FALSE(RewriteLastEntry(db, &other));
  SetEntryPointer(db, 0);
  // Setting the position forgets the last read. The entry would even fit this place, but nothing
  // has been read since, so the rewrite is refused.
  EXPECT_FALSE(RewriteLastEntry(db, &days[0]));
  // 10 January is later than the end of the last stored day, the 6th, so no entry reaches it.
  profile_.FirstRecordTime = k1998Jan5 + 5 * kDay;
  EXPECT_FALSE(FindCurrentMasterEntry(db, &profile_, &entry));

  CloseRealtimeDatabase(db);
  EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
}

// A damaged master file is refused whole and left as it is, with a message that names it and
// the day at fault.
TEST_F(TrendDatabaseTest, DamagedMasterFilesAreRefusedNamingTheFileAndDay) {
  ASSERT_EQ(Register(Language()), 0);  // month names for the day's label
  const std::string master = DayFolder() + "master.dat";
  const std::string stored = "qvm_site/datfiles/0A1B2C3D.dat/daily/master.dat";
  // Maps the day at fault to its text in the message, month first. A damage case that names
  // another day needs a line here, or the lookup below stops the test.
  const std::map<DWORD, std::string> labels = {
      {k1998Jan5 + kDay, "Jan/6/1998"}, {k1998Jan5 + 2 * kDay, "Jan/7/1998"}, {k1998Jan5 + 3 * kDay, "Jan/8/1998"},
      {4294944000u, "Feb/7/2106"}};
  for (const MasterCorruption& c : kMasterCorruptions) {
    SCOPED_TRACE(c.what);
    std::string bytes = ThreeDays();
    c.damage(bytes);
    dir_.Write(stored, bytes);
    // The range asked for is already covered by the stored days, so nothing but the damage can
    // make this fail. A refusal must leave neither an open handle nor a changed byte in the file.
    EXPECT_EQ(Open(k1998Jan5, k1998Jan5 + kDay), nullptr);
    EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
    EXPECT_EQ(qvtest::ReadAll(master), bytes);
    EXPECT_EQ(LastTrendRefusal(), TrendRefusal::Damaged);
    const std::string message = LastTrendRefusalText();
    EXPECT_NE(message.find(master), std::string::npos) << message;
    if (c.day != 0) {
      const auto label = labels.find(c.day);
      ASSERT_NE(label, labels.end());
      EXPECT_NE(message.find(" day " + label->second + ":"), std::string::npos) << message;
    }
  }
  // A sound file opens again and clears the refusal.
  dir_.Write(stored, ThreeDays());
  EXPECT_NE(Open(k1998Jan5, k1998Jan5 + kDay), nullptr);
  EXPECT_EQ(LastTrendRefusal(), TrendRefusal::None);
}

TEST_F(TrendDatabaseTest, ADatabaseHeldByAnotherCopyIsRefusedAsInUse) {
  // Opened once so that the folder exists, then closed so that the test itself can take the lock.
  ASSERT_NE(Open(k1998Jan5, k1998Jan5), nullptr);
  CloseRealtimeDatabase(OpenedRealtimeDatabase());
  const int fd = open(DayFolder().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // flock ties a lock to the open file description, not to the process. A second open of the same
  // folder therefore conflicts with it, and one process can play both copies.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Open(k1998Jan5, k1998Jan5), nullptr);
  EXPECT_EQ(LastTrendRefusal(), TrendRefusal::InUse);
  EXPECT_NE(std::string(LastTrendRefusalText()).find("0A1B2C3D.dat/daily"), std::string::npos);
  EXPECT_NE(std::string(LastTrendRefusalText()).find("in use by another copy"), std::string::npos);
  // Closing the descriptor gives up the lock, after which the same call succeeds.
  close(fd);
  EXPECT_NE(Open(k1998Jan5, k1998Jan5), nullptr);
}

// An atomic replace of master.dat that a crash interrupted leaves its temporary copy behind;
// the next open, holding the database, removes such copies and nothing else.
TEST_F(TrendDatabaseTest, LeftoversOfInterruptedMasterWritesAreRemoved) {
  ASSERT_NE(Open(k1998Jan5, k1998Jan5), nullptr);
  CloseRealtimeDatabase(OpenedRealtimeDatabase());
  const std::string folder = "qvm_site/datfiles/0A1B2C3D.dat/daily/";
  const char* const leftovers[] = {".master.dat.4242.0.tmp", ".master.dat.1.17.tmp"};
  // Each of these misses the pattern in one way: letters where a number belongs, a single number,
  // another file's name, no leading dot, or no relation at all. Loosening the match would delete
  // files that are not leftovers.
  const char* const others[] = {".master.dat.x.0.tmp", ".master.dat.12.tmp", ".other.dat.4242.0.tmp",
                                "master.dat.4242.0.tmp", "notes.tmp"};
  for (const char* name : leftovers) dir_.Write(folder + name, "partial");
  for (const char* name : others) dir_.Write(folder + name, "keep");
  // Taken before the reopening, to show that the clean-up leaves the real file as it was.
  const std::string master = Master();
  ASSERT_NE(Open(k1998Jan5, k1998Jan5), nullptr);
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(DayFolder() + name)) << name;
  for (const char* name : others) EXPECT_TRUE(fs::exists(DayFolder() + name)) << name;
  EXPECT_EQ(Master(), master);
}

TEST_F(TrendDatabaseTest, UnknownTimesExtendNothing) {
  // Zero means an unknown time. With both unknown there is no day to start a file with, so the
  // open fails, while one known time is enough for a single day. Once the file exists, even two
  // unknown times open it, and it keeps its one day.
  EXPECT_EQ(Open(0, 0), nullptr);  // nothing to make a new file from
  ASSERT_NE(Open(k1998Jan5 + kDay, 0), nullptr);
  EXPECT_EQ(Master().size(), 448u + 64u);
  ASSERT_NE(Open(0, 0), nullptr);
  EXPECT_EQ(Master().size(), 448u + 64u);
}

TEST_F(TrendDatabaseTest, DestroyingRemovesTheStore) {
  RealtimeDatabase* db = Open(k1998Jan5, k1998Jan5 + kDay);
  ASSERT_NE(db, nullptr);
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat", "day");
  // A pending file carries the name of its day's file with more behind it. It belongs to the store
  // too; if it stayed, the folder could not be removed.
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat.34b02290.new", "pending");
  // Called while the database is still open. The call closes the handle itself, so `db` must not
  // be used afterwards.
  DestroyRealtimeDatabase(&profile_);
  EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
  EXPECT_FALSE(fs::exists(setFolder_ + "0A1B2C3D.dat"));

  // A folder that holds other files stays.
  ASSERT_NE(Open(k1998Jan5, k1998Jan5), nullptr);
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/notes.txt", "mine");
  DestroyRealtimeDatabase(&profile_);
  EXPECT_TRUE(fs::exists(DayFolder() + "notes.txt"));
  // The store's own file goes even though the foreign one keeps the folder in place.
  EXPECT_FALSE(fs::exists(DayFolder() + "master.dat"));

  profile_.SpindrelFlag = SpindrelNone;
  DestroyRealtimeDatabase(&profile_);
  EXPECT_TRUE(fs::exists(DayFolder() + "notes.txt"));

  // A damaged store, whose day list names no day, goes all the same: it is what the refusal
  // message tells the user to do.
  profile_.SpindrelFlag = SpindrelFiles;
  // The note would keep the folder from being removed, as above, and hide whether the damaged
  // store itself goes.
  fs::remove(DayFolder() + "notes.txt");
  std::string damaged = ThreeDays();
  // Sets a reserved byte of the second entry, which is enough for the whole file to be refused.
  damaged[448 + 64 + 40] = 1;
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/master.dat", damaged);
  // With the list refused, this day file and the leftover below must be found without its help.
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/34b17400.dat", "day");
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/.master.dat.77.3.tmp", "partial");
  DestroyRealtimeDatabase(&profile_);
  EXPECT_FALSE(fs::exists(setFolder_ + "0A1B2C3D.dat"));
}

TEST(PeriodArithmetic, DaysWeeksMonthsQuartersYears) {
  EXPECT_EQ(GetPeriodStart(PeriodDay, k1998Jan5), k1998Jan5);
  // The last second of a day still belongs to it: rounding down gives the same midnight as for the
  // first second.
  EXPECT_EQ(GetPeriodStart(PeriodDay, k1998Jan5 + 86399), k1998Jan5);
  EXPECT_EQ(GetPeriodEnd(PeriodDay, k1998Jan5), k1998Jan5 + 86399);
  const DWORD feb28_2000 = 951696000;
  EXPECT_EQ(GetNextPeriodStart(PeriodDay, feb28_2000 + 100), feb28_2000 + kDay);  // 29 February
  EXPECT_EQ(GetPeriodStart(PeriodWeek, k1998Jan5 + 500), k1998Jan5 - kDay);       // Sunday 4 January
  // Weeks begin on Sunday. From Monday the 5th the next one starts six days later, on the 11th.
  EXPECT_EQ(GetNextPeriodStart(PeriodWeek, k1998Jan5), k1998Jan5 + 6 * kDay);
  EXPECT_EQ(GetPeriodStart(PeriodMonth, feb28_2000), 949363200u);                 // 1 February 2000
  EXPECT_EQ(GetPeriodEnd(PeriodMonth, feb28_2000), 951868799u);                   // 29 February, 23:59:59
  EXPECT_EQ(GetPeriodStart(PeriodQuarter, feb28_2000), 946684800u);               // 1 January 2000
  EXPECT_EQ(GetNextPeriodStart(PeriodQuarter, feb28_2000), 954547200u);           // 1 April 2000
  EXPECT_EQ(GetNextPeriodStart(PeriodYear, feb28_2000), 978307200u);              // 1 January 2001
  // The true end of this day does not fit in 32 bits. The result stops at the largest value;
  // wrapping around would give an end before the start.
  EXPECT_EQ(GetPeriodEnd(PeriodDay, 0xFFFFFFF0u), 0xFFFFFFFFu);
  EXPECT_EQ(GetNextPeriodStart(PeriodYear, 0xFFFFFFF0u), 0xFFFFFFFFu);
}

TEST_F(TrendDatabaseTest, PeriodLabelsFollowTheDateOrder) {
  ASSERT_EQ(Register(Language()), 0);
  char label[64];
  // Order 0 puts the month first, 1 the day and 2 the year. The week is labelled with its Sunday,
  // 4 January, although the time given lies on Monday the 5th.
  const struct {
    int kind, order;
    const char* text;
  } cases[] = {
      {PeriodDay, 0, "Jan/5/1998"},        {PeriodDay, 1, "5/Jan/1998"},  {PeriodDay, 2, "1998/Jan/5"},
      {PeriodWeek, 0, "Week of 1/4/1998"}, {PeriodMonth, 0, "January, 1998"}, {PeriodQuarter, 1, "Q1, 1998"},
      {PeriodYear, 2, "1998"},
  };
  for (const auto& c : cases) {
    // The date order is a setting of the engine, read while formatting, so it must be set before
    // the call. The last case leaves it at 2.
    hitcore::Engine().Regional.SystemDateOrder = c.order;
    FormatPeriodLabel(c.kind, k1998Jan5 + 4000, label, sizeof label);
    EXPECT_STREQ(label, c.text);
  }
  // Year first is still in force, so the full text would be 1998/Jan/5. Four bytes hold three
  // characters and the terminator.
  FormatPeriodLabel(PeriodDay, k1998Jan5, label, 4);
  EXPECT_STREQ(label, "199");  // cut to the buffer
}

}  // namespace
}  // namespace trenddb_test
