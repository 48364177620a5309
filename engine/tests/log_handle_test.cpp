// The log handle layer and compressed logs: type sniffing, unpacking of gzip and ZIP logs
// into the profile's unpack folder, their reuse, cancel and failure, and the error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "log_sources.h"
#include "log_unpack.h"
#include "logset_test_support.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "unzip.h"

namespace log_handle_test {
namespace {

using logtest::EngineMessage;
using logtest::ErrorRecorder;

// Opens, sizes, rewinds and reads a log in one go, the way the tests check content. A failed open
// is reported and gives an empty string, so the calling test goes on to its own comparison.
std::string ReadThroughHandle(const std::string& path) {
  LogHandle* log = LogOpenForReading(path.c_str());
  EXPECT_NE(log, INVALID_LOG_HANDLE) << path;
  if (log == INVALID_LOG_HANDLE) return {};
  // The buffer takes the whole size the handle reports and is cut to the bytes really read, so a
  // short read shows as a shorter text and not as trailing NULs.
  std::string out(LogGetFileSize(log), '\0');
  DWORD got = 0;
  EXPECT_EQ(LogSetFilePointer(log, 0, FILE_BEGIN), 0u);
  EXPECT_TRUE(LogReadFile(log, out.data(), static_cast<DWORD>(out.size()), &got, nullptr));
  out.resize(got);
  EXPECT_TRUE(LogCloseHandle(log));
  return out;
}

// Counts the progress calls and cancels on request.
struct Feedback {
  int percents = 0;
  std::vector<std::string> statuses;
  bool cancel = false;
  UnpackFeedback hooks;
  const UnpackFeedback* previous;
  // Installs the hooks for the whole process and keeps the ones that were there for the destructor
  // to put back. The lambdas capture nothing and find their object through context, so a Feedback
  // must stay at its address while it is installed.
  Feedback() {
    hooks.context = this;
    hooks.setPercent = [](void* c, int) { ++static_cast<Feedback*>(c)->percents; };
    hooks.setStatus = [](void* c, const char* t) { static_cast<Feedback*>(c)->statuses.push_back(t); };
    // The flag is read afresh at each call, so a test can set or clear cancel while the hooks stay
    // installed.
    hooks.pumpMessagesCheckCancel = [](void* c) { return static_cast<Feedback*>(c)->cancel; };
    previous = SetUnpackFeedback(&hooks);
  }
  ~Feedback() { SetUnpackFeedback(previous); }
};

// A program folder, a log folder and a profile whose archives unpack there.
class UnpackTest : public ::testing::Test {
 protected:
  qvtest::TempDir program;
  qvtest::TempDir logs;
  // Must stand behind program, whose path it takes. Members are destroyed in reverse order, so the
  // scope also ends before the folder goes.
  logtest::ProgramDirScope scope{program.path()};
  WORD flags = 0;
  // Holds the address of flags, which the tests read after an expansion to see the kinds of
  // archive met.
  LogSourceProfile profile{"0000ABCD.wlp", &flags};
  std::string plain = MakePlain();

  static std::string MakePlain() {
    std::vector<uint32_t> times;
    for (int i = 0; i < 3000; ++i) times.push_back(logtest::At(2024, 3, 1) + static_cast<uint32_t>(i) * 60);
    return logtest::MakeLog(times, 17).bytes;  // about 300 KB: several unpack blocks
  }
  std::string Folder() const { return UnpackFolder(profile.fileName); }
  std::string Ini() const { return Folder() + "QV_ZIP.INI"; }
  // A missing INI or key reads as 0, so the counter can be asked before anything was unpacked.
  UINT Counter() const { return GetPrivateProfileIntA("Main", "NumUnzippedFiles", 0, Ini().c_str()); }
  // The text may name several logs separated by "|" and may hold wildcards, as the tests below use
  // it.
  std::vector<LogFileEntry> Expand(const std::string& text, LogFileSummary* summary = nullptr) {
    return ExpandLogFileList(nullptr, profile, text, summary, true);
  }
  // Searching backwards from position 0 can match at the very start and nowhere else, which makes
  // it a prefix test. The sizeof counts the closing NUL, hence the -1; it works because the prefix
  // is an array and would go wrong with a pointer.
  static std::string Unprefixed(const LogFileEntry& e) {
    EXPECT_EQ(e.path.rfind(kUnpackedPrefix, 0), 0u) << e.path;
    return e.path.substr(sizeof(kUnpackedPrefix) - 1);
  }
};

TEST(CompressedFileType, SniffsContentNotNames) {
  qvtest::TempDir dir;
  std::string zip = logtest::Zip({{"a.log", "hello\n"}});
  // The two letters "PK" turn up twice in the text made from this, at offsets 0 and 602, with no
  // ZIP structure around them: the letters alone must not make a ZIP.
  std::string onePk = std::string("PK") + std::string(600, 'x');
  // The names contradict the content on purpose: a gzip called .log, a ZIP called .dat, a ZIP
  // starting 3002 bytes into an .exe, plain text called .gz, and a file of one byte, too short for
  // a signature.
  struct Case {
    const char* name;
    std::string bytes;
    WORD type;
  } cases[] = {
      {"access.log", logtest::Gzip("hello\n"), kFileGzip},
      {"logs.dat", zip, kFileZip},
      {"setup.exe", "MZ" + std::string(3000, '\x90') + zip, kFileZip},
      {"one.zip", onePk + "PK" + std::string(300, 'y'), kFileNotCompressed},
      {"plain.gz", "10.0.0.1 - - [01/Mar/2024:00:00:00 +0000] \"GET / HTTP/1.0\" 200 1\n", kFileNotCompressed},
      {"tiny.log", "P", kFileNotCompressed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCompressedFileType(dir.Write(c.name, c.bytes).c_str()), c.type) << c.name;
  }
  // A file that is not there counts as not compressed, the same answer as for plain text.
  EXPECT_EQ(GetCompressedFileType((dir / "missing.log").c_str()), kFileNotCompressed);
}

TEST_F(UnpackTest, GzipAndZipReadByteIdenticalToPlain) {
  std::string half = plain.substr(0, plain.size() / 2);
  std::string rest = plain.substr(plain.size() / 2);
  // The "logs/" entry is a folder: it must give no log and use up no number.
  std::string zip = logtest::Zip({{"part1.log", half}, {"logs/", ""}, {"part2.log", rest}});
  logs.Write("a.log.gz", logtest::Gzip(plain));
  logs.Write("b.zip", zip);
  logs.Write("c.zip", logtest::Zip({{"stored.log", plain}}, true));
  logs.Write("d.exe", "MZ" + std::string(5000, '\0') + zip);
  logs.Write("e.log", plain);
  ErrorRecorder errors;

  LogFileSummary summary{};
  // The indexes below rely on the wildcard giving the files in name order, a to e, with the
  // members of each archive in archive order.
  auto files = Expand(logs.path() + "/*", &summary);
  ASSERT_EQ(files.size(), 7u);  // gz, two members, stored member, two sfx members, plain
  EXPECT_EQ(ReadThroughHandle(files[0].path), plain);
  EXPECT_EQ(ReadThroughHandle(files[1].path), half);
  EXPECT_EQ(ReadThroughHandle(files[2].path), rest);
  EXPECT_EQ(ReadThroughHandle(files[3].path), plain);
  EXPECT_EQ(ReadThroughHandle(files[4].path) + ReadThroughHandle(files[5].path), plain);
  // A plain log is read where it lies: its path carries no prefix and nothing is copied to the
  // unpack folder.
  EXPECT_EQ(files[6].path, logs / "e.log");
  for (size_t i = 0; i < 6; ++i) {
    // The size listed is that of the unpacked text, not of the archive.
    EXPECT_EQ(files[i].size, ReadThroughHandle(files[i].path).size());
    EXPECT_EQ(Unprefixed(files[i]).rfind(Folder() + "UNZIP", 0), 0u);
  }
  // Compared whole, so a bit for any other kind would fail the test too.
  EXPECT_EQ(flags, LOGSOURCE_ZIP | LOGSOURCE_GZIP);
  EXPECT_EQ(summary.Kind, kLogSummaryPlain);  // the last file decides
  EXPECT_EQ(summary.Count, 7);
  // One for the gzip, two for b.zip, one for c.zip and two for d.exe make 6; the folder entry and
  // the plain log add nothing.
  EXPECT_EQ(Counter(), 6u);
  EXPECT_TRUE(errors.texts().empty());
}

TEST_F(UnpackTest, UnpackReusedWhileUnchangedRedoneAfterChange) {
  // The member names hold "=", "%" and a leading blank, which INI syntax treats specially;
  // unpacking and reuse must work with them all the same.
  std::string archive = logs.Write("logs.zip", logtest::Zip({{"a=b%.log", plain}, {" b.log", "x\n"}}));
  std::string gz = logs.Write("rot.log.gz", logtest::Gzip("first\n"));
  // Fixed times make the later change a certain 100 seconds, however fast the test runs and
  // however coarse the file system's times are.
  logtest::SetMTime(archive, 1700000000);
  logtest::SetMTime(gz, 1700000000);
  Feedback feedback;
  auto first = Expand(archive + "|" + gz);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(Counter(), 3u);
  // The status is set once for each archive, with its name and no folder: the ZIP has two members
  // but shows up once.
  EXPECT_EQ(feedback.statuses, (std::vector<std::string>{"logs.zip", "rot.log.gz"}));

  feedback.percents = 0;
  feedback.statuses.clear();
  auto again = Expand(archive + "|" + gz);
  ASSERT_EQ(again.size(), 3u);
  // The same paths, a counter still at 3 and no progress call together show that the first files
  // were taken again and not rewritten.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].path, first[i].path);
  EXPECT_EQ(Counter(), 3u);
  EXPECT_EQ(feedback.percents, 0);

  // Rotated in place: same names, new content.
  logs.Write("logs.zip", logtest::Zip({{"a=b%.log", "new\n"}}));
  logs.Write("rot.log.gz", logtest::Gzip("second\n"));
  logtest::SetMTime(archive, 1700000100);
  logtest::SetMTime(gz, 1700000100);
  auto after = Expand(archive + "|" + gz);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(ReadThroughHandle(after[0].path), "new\n");
  EXPECT_EQ(ReadThroughHandle(after[1].path), "second\n");
  // The counter goes on from 3: one member and one gzip make 5. Numbers of replaced files are not
  // given out again.
  EXPECT_EQ(Counter(), 5u);
  // All three old files go, also that of the second member, which the new archive no longer has.
  for (const LogFileEntry& old : first) EXPECT_FALSE(qvp::FileExists(Unprefixed(old))) << old.path;
}

// Numbers belong to the profile's folder, not to an archive: a.zip takes 1 and 2, b.zip goes on
// with 3. Deleting the temporary files removes the INI with the counter, so the next unpacking
// starts at 1 again.
TEST_F(UnpackTest, ArchivesShareTheCounterUntilTheFolderIsDeleted) {
  std::string a = logs.Write("a.zip", logtest::Zip({{"x.log", "1\n"}, {"y.log", "2\n"}}));
  std::string b = logs.Write("b.zip", logtest::Zip({{"x.log", "3\n"}}));
  auto files = Expand(a + "|" + b);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Unprefixed(files[0]), Folder() + "UNZIP1.LOG");
  EXPECT_EQ(Unprefixed(files[2]), Folder() + "UNZIP3.LOG");

  CVX_DeleteTempZIPFiles(profile.fileName.c_str());
  EXPECT_FALSE(qvp::FileExists(Ini()));
  files = Expand(b);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Unprefixed(files[0]), Folder() + "UNZIP1.LOG");
}

// Each case stops one unpacking, checks that no trace is left, then repeats it undisturbed. Had
// the broken run been recorded as done, the repeat would hand out its incomplete file.
TEST_F(UnpackTest, CancelledOrFailedUnpackRecordsNothing) {
  qvp::InstalledEnv env;
  std::string zip = logs.Write("c.zip", logtest::Zip({{"c.log", plain}}));
  std::string gz = logs.Write("c.log.gz", logtest::Gzip(plain));
  struct Case {
    std::string path;
    bool cancel;
    bool failWrite;
    std::vector<std::string> messages;
  } cases[] = {
      {zip, true, false, {}},
      {gz, true, false, {}},
      {zip, false, true, {EngineMessage(5716, zip)}},
      {gz, false, true, {EngineMessage(5717, gz)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ErrorRecorder errors;
    Feedback feedback;
    feedback.cancel = c.cancel;
    if (c.failWrite) {
      // A result other than 0 makes the write fail. Limiting it to paths with "UNZIP" lets the INI
      // beside them still be written.
      env.SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
        return point == qvp::FaultPoint::Write && path.find("UNZIP") != std::string_view::npos ? 28 : 0;
      });
    }
    EXPECT_TRUE(Expand(c.path).empty());
    env.SetFaultHook(nullptr);
    // A cancel is the user's own wish and shows no text; a failed write shows one, which differs
    // between ZIP and gzip.
    EXPECT_EQ(errors.texts(), c.messages);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) left.push_back(e.path().filename());
    // The INI may stay, but the partly written file must be gone.
    EXPECT_EQ(left, std::vector<std::string>{"QV_ZIP.INI"});

    feedback.cancel = false;
    auto files = Expand(c.path);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadThroughHandle(files[0].path), plain);
    // Empties the folder, so the next case finds neither files nor records of this one.
    CVX_DeleteTempZIPFiles(profile.fileName.c_str());
  }
}

// An archive rotated while it is unpacked (the old one moved away, a new one at its name) is
// not read: what was unpacked is of a file no longer named so. Nothing of it is kept, and the
// next expansion unpacks the archive now at the name.
TEST_F(UnpackTest, ArchiveChangedWhileUnpackedIsNotRead) {
  // Fifty lines of another month: shorter than the plain log and different in content, so the last
  // check can tell which archive was unpacked.
  std::vector<uint32_t> times;
  for (int i = 0; i < 50; ++i) times.push_back(logtest::At(2024, 4, 1) + static_cast<uint32_t>(i) * 60);
  const std::string newer = logtest::MakeLog(times).bytes;
  const struct {
    std::string name;
    std::string bytes, newBytes;
  } cases[] = {
      {"r.log.gz", logtest::Gzip(plain), logtest::Gzip(newer)},
      {"r.zip", logtest::Zip({{"r.log", plain}}), logtest::Zip({{"r.log", newer}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = logs.Write(c.name, c.bytes);
    // Static, because the hook below captures nothing and can still name a static variable.
    static std::function<void()> rotate;
    // Runs once: it clears itself, or the next pump call would rename the new archive away as
    // well. Clearing destroys the running lambda and its captures, so it has to be the last step.
    rotate = [&] {
      // Renaming first keeps the old file intact for whoever has it open, while the name goes to a
      // new file. Writing over it in place would instead change the bytes being read.
      std::filesystem::rename(path, path + ".1");
      logs.Write(c.name, c.newBytes);
      rotate = nullptr;
    };
    {
      // Both objects live in this inner block, so the second expansion below runs without the
      // rotating hook.
      ErrorRecorder errors;
      Feedback feedback;
      feedback.hooks.pumpMessagesCheckCancel = [](void*) {
        if (rotate) rotate();
        return false;
      };
      CVX_ClearLastLogError();
      EXPECT_TRUE(Expand(path).empty());
      // An empty rotate proves that the hook was called during the unpacking. It also means that
      // no reference to this round's variables outlives the round.
      EXPECT_EQ(rotate, nullptr) << "rotated while unpacked";
      EXPECT_EQ(errors.texts(), std::vector<std::string>{EngineMessage(kTextArchiveChanged, path)});
      EXPECT_EQ(CVX_GetLastLogError(nullptr, 0), kLogErrorArchive);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"QV_ZIP.INI"});
    auto files = Expand(path);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadThroughHandle(files[0].path), newer);
    CVX_DeleteTempZIPFiles(profile.fileName.c_str());
  }
}

TEST_F(UnpackTest, DamagedArchiveShowsItsMessage) {
  std::string zip = logtest::Zip({{"a.log", plain}, {"b.log", plain}});
  std::string badData = zip;
  // XOR with a nonzero value is sure to change the byte and keeps all lengths, so the directory
  // still fits and the damage shows only when the member is unpacked.
  badData[200] ^= 0x55;  // inside the first member's deflated data
  std::string badSecond = zip;
  // The last "PK\3\4" is the second member's local header, since directory entries carry another
  // mark. Header and name take 30 + 5 bytes, so 200 further on lies in the data.
  badSecond[zip.rfind(std::string("PK\3\4", 4)) + 200] ^= 0x55;  // the second member's data
  // The record that ends a ZIP takes 22 bytes without a comment, so cutting 30 removes it and the
  // tail of the directory before it.
  std::string noDirectory = zip.substr(0, zip.size() - 30);
  // A gzip ends in 8 bytes of checksum and length. One case zeroes just these: all data inflates
  // and the check at the end alone reveals the damage.
  std::string gzipped = logtest::Gzip(plain);
  struct Case {
    const char* name;
    std::string bytes;
    WORD message;
    size_t listed;
  } cases[] = {
      {"data.zip", badData, 5716, 0},
      {"cut.zip", noDirectory, 5716, 0},
      {"junk.zip", "PK" + std::string(1000, 'Z') + "PKPK", 5716, 0},
      {"cut.gz", gzipped.substr(0, gzipped.size() / 2), 5717, 0},
      {"crc.gz", gzipped.substr(0, gzipped.size() - 8) + std::string(8, '\0'), 5717, 0},
      // The first member unpacks, the second does not: the archive gives nothing.
      {"second.zip", badSecond, 5716, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorRecorder errors;
    std::string path = logs.Write(c.name, c.bytes);
    EXPECT_EQ(Expand(path).size(), c.listed);
    // Exactly one text for each archive, whatever the kind of damage.
    EXPECT_EQ(errors.texts(), std::vector<std::string>{EngineMessage(c.message, path)});
  }
}

// Unpacking stops at the smaller of [Defaults] MaxUnpackMB and MaxUnpackRatio times the
// archive's size, each with a text naming the key to raise. An archive that stops gives no
// member at all (a report of the members that fit would pass for the whole log), the file being
// written is deleted, and a bomb is stopped long before it is written out.
TEST_F(UnpackTest, UnpackingStopsAtTheSizeLimit) {
  qvp::InstalledEnv env;
  // The settings file lies under the program folder that the fixture's scope sets up.
  const std::string settings = program / "qvm_site/qvm_site.ini";
  std::filesystem::create_directories(program / "qvm_site");
  // Keeps the small log below the 1 MB limit. It also bounds big, which grows by one copy of plain
  // until it passes 1 MB and so stays below 2 MB.
  ASSERT_LT(plain.size(), 1u << 20);
  std::string big;
  while (big.size() <= (1u << 20)) big += plain;
  const std::string bomb(64u << 20, '\0');  // deflates about a thousand to one
  struct Case {
    std::string path;
    const char* maxMB;  // null: the default
    const char* ratio;  // null: the default
    WORD message;       // 0: within the limit
  } cases[] = {
      {logs.Write("big.log.gz", logtest::Gzip(big)), "1", nullptr, kTextUnpackLimit},
      {logs.Write("big.zip", logtest::Zip({{"a.log", plain}, {"b.log", big}})), "1", nullptr, kTextUnpackLimit},
      {logs.Write("small.log.gz", logtest::Gzip(plain)), "1", nullptr, 0},
      {logs.Write("bomb.gz", logtest::Gzip(bomb)), nullptr, nullptr, kTextUnpackRatio},
      {logs.Write("bomb.zip", logtest::Zip({{"a.log", plain}, {"b.log", bomb}})), nullptr, nullptr, kTextUnpackRatio},
      // A real log compresses about 10 to 40 times: far within the default ratio.
      {logs.Write("real.zip", logtest::Zip({{"a.log", big}})), nullptr, nullptr, 0},
      {logs.Write("real.gz", logtest::Gzip(big + big)), nullptr, "2", kTextUnpackRatio},
      // The smaller limit stops it (the program run tests tell the texts apart).
      {logs.Write("bomb1.gz", logtest::Gzip(bomb)), "1", nullptr, kTextUnpackLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A null value deletes the key, which brings back the default and clears what the case before
    // had set.
    ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "MaxUnpackMB", c.maxMB, settings.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "MaxUnpackRatio", c.ratio, settings.c_str()));
    ErrorRecorder errors;
    CVX_ClearLastLogError();
    uint64_t writes = 0;
    // Returns 0 throughout, so no write fails: the hook serves to count. It refers to this round's
    // counter and is taken out again before the round ends.
    env.SetFaultHook([&writes](qvp::FaultPoint point, std::string_view path) {
      if (point == qvp::FaultPoint::Write && path.find("UNZIP") != std::string_view::npos) ++writes;
      return 0;
    });
    auto files = Expand(c.path);
    env.SetFaultHook(nullptr);
    EXPECT_EQ(files.size(), c.message ? 0u : 1u);
    if (!c.message && files.size() == 1) {
      // Of the cases within the limit, the small log holds one copy of plain and the others hold
      // big.
      const size_t whole = c.path.find("small") != std::string::npos ? plain.size() : big.size();
      EXPECT_EQ(ReadThroughHandle(files[0].path).size(), whole);
    }
    std::vector<std::string> expected;
    if (c.message) expected.push_back(EngineMessage(c.message, c.path));
    EXPECT_EQ(errors.texts(), expected);
    // Both limits give the client the same code; the text shown tells which of the two was hit.
    EXPECT_EQ(CVX_GetLastLogError(nullptr, 0), c.message ? kLogErrorUnpackLimit : 0);
    // Each write is one block of at most 64 KB: a bomb leaves at most a few MB written.
    EXPECT_LE(writes * 65536, 16u << 20) << writes << " writes";
    size_t unpacked = 0;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) {
      if (e.path().filename() != "QV_ZIP.INI") ++unpacked;
    }
    // Members unpacked whole before the stop may stay for the next run; the stopped one goes.
    EXPECT_LE(unpacked, c.message ? 1u : files.size());
    CVX_DeleteTempZIPFiles(profile.fileName.c_str());
  }
}

// Members are numbered from 0 and folder entries count: with three entries, 2 is the last valid
// number and 3 gives kUnzipNoMember.
TEST(UnzipArchive, ListsMembersAndRefusesDamage) {
  std::string zip = logtest::Zip({{"a.log", "alpha\n"}, {"dir/", ""}, {"b.log", "beta\n"}});
  UnzipArchive archive;
  ASSERT_EQ(archive.OpenMemory(zip.data(), zip.size()), kUnzipOk);
  uint32_t count = 0;
  ASSERT_EQ(archive.Count(&count), kUnzipOk);
  ASSERT_EQ(count, 3u);
  UnzipMember m;
  ASSERT_EQ(archive.Member(2, &m), kUnzipOk);
  EXPECT_EQ(m.name, "b.log");
  EXPECT_EQ(m.size, 5u);
  EXPECT_EQ(m.time, logtest::At(2024, 3, 5));
  ASSERT_EQ(archive.Member(1, &m), kUnzipOk);
  EXPECT_TRUE(m.isDirectory);
  EXPECT_EQ(archive.Member(3, &m), kUnzipNoMember);
  std::string got;
  // The text may come in several pieces, so each is appended; the comma expression then gives true
  // as the callback's result.
  EXPECT_EQ(archive.Extract(0, [&](const char* d, size_t n) { return got.append(d, n), true; }), kUnzipOk);
  EXPECT_EQ(got, "alpha\n");

  UnzipArchive junk;
  std::string bytes(500, 'P');
  // No ZIP mark occurs in these bytes, and the refusal comes at opening, before any member is
  // asked for.
  EXPECT_EQ(junk.OpenMemory(bytes.data(), bytes.size()), kUnzipCannotOpen);
}

TEST(LogHandle, OpensFilesAndUnpackedNamesAndReportsFailures) {
  qvtest::TempDir dir;
  std::string path = dir.Write("Access.LOG", "0123456789");
  ErrorRecorder errors;

  // The prefix is taken off before opening, and "access.log" finds the file written as
  // "Access.LOG": letter case does not matter here.
  LogHandle* log = LogOpenForReading((std::string(kUnpackedPrefix) + dir.path() + "/access.log").c_str());
  ASSERT_NE(log, INVALID_LOG_HANDLE);
  EXPECT_EQ(LogHandleType(log), kLogHandleFile);
  EXPECT_EQ(LogGetFileSize(log), 10u);
  // Four back from the end of ten bytes is position 6. The read then asks for 8 bytes, gets the 4
  // that are left and still succeeds.
  EXPECT_EQ(LogSetFilePointer(log, -4, FILE_END), 6u);
  char buf[8] = {};
  DWORD got = 0;
  EXPECT_TRUE(LogReadFile(log, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "6789");
  EXPECT_TRUE(LogCloseHandle(log));

  // The invalid handle and null are treated alike: size and position are 0 and closing fails, with
  // no text shown.
  for (LogHandle* none : {INVALID_LOG_HANDLE, static_cast<LogHandle*>(nullptr)}) {
    EXPECT_EQ(LogGetFileSize(none), 0u);
    EXPECT_EQ(LogSetFilePointer(none, 5, FILE_BEGIN), 0u);
    EXPECT_FALSE(LogCloseHandle(none));
  }
  // A missing file is reported by the return value alone; the check after it proves that no text
  // appeared.
  EXPECT_EQ(LogOpenForReading((dir / "missing.log").c_str()), INVALID_LOG_HANDLE);
  EXPECT_TRUE(errors.texts().empty());

  // A handle opened for writing only cannot be read.
  LogHandle* writeOnly = LogCreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0);
  ASSERT_NE(writeOnly, INVALID_LOG_HANDLE);
  EXPECT_FALSE(LogReadFile(writeOnly, buf, sizeof buf, &got, nullptr));
  LogCloseHandle(writeOnly);
  // This handle came from no log open, so the text has no path to name and gives the value in
  // eight hex digits instead.
  EXPECT_FALSE(ReadFileChecked(reinterpret_cast<HANDLE>(0x1234), buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(errors.texts(), (std::vector<std::string>{"Error reading log file " + path + ".",
                                                      "Error reading from file handle 00001234."}));
}

// A FIFO with no writer, a folder and a file that cannot be opened are refused at once and
// noted for the client; none is shown by the engine itself.
TEST(LogHandle, RefusesWhatIsNotARegularFileWithoutWaiting) {
  qvp::InstalledEnv env;
  qvtest::TempDir dir;
  // Opening a FIFO to read normally blocks until a writer comes, so an engine that simply opened
  // it would hang here.
  const std::string fifo = logtest::MakeFifo(dir / "pipe.log");
  const std::string locked = dir.Write("locked.log", "x\n");
  // The refusal comes from the hook and not from file permissions, which would not stop a test run
  // as root.
  env.SetFaultHook([](qvp::FaultPoint point, std::string_view p) {
    return point == qvp::FaultPoint::Open && p.find("locked.log") != std::string_view::npos ? EACCES : 0;
  });
  ErrorRecorder errors;
  struct Case {
    std::string path;
    WORD noted;
  } cases[] = {{fifo, kLogErrorNotRegular}, {dir.path(), kLogErrorNotRegular}, {locked, kLogErrorCannotOpen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CVX_ClearLastLogError();
    // Neither start value is a result the checks below accept, so both calls must really have set
    // theirs.
    LogHandle* log = nullptr;
    WORD type = 99;
    ASSERT_TRUE(logtest::ReturnsWithoutWaitingOn(fifo, [&] {
      log = LogOpenForReading(c.path.c_str());
      type = GetCompressedFileType(c.path.c_str());
    }));
    EXPECT_EQ(log, INVALID_LOG_HANDLE);
    EXPECT_EQ(type, kFileNotCompressed);
    char noted[512] = "";
    // Read after both calls, so sniffing the type must leave the same error and path noted as
    // opening does.
    EXPECT_EQ(CVX_GetLastLogError(noted, sizeof noted), c.noted);
    EXPECT_EQ(noted, c.path);
  }
  env.SetFaultHook(nullptr);
  EXPECT_TRUE(errors.texts().empty());
}

// The first %s takes the argument and %% becomes one percent sign; every other placeholder stays
// as text, so no argument that was not passed is ever read.
TEST(EngineText, FormatsOnlyTheFirstStringArgument) {
  EXPECT_EQ(FormatEngineText("file \r\n%s.", "/a b"), "file \r\n/a b.");
  EXPECT_EQ(FormatEngineText("%d%% of %s and %s", "x"), "%d% of x and %s");
  EXPECT_EQ(FormatEngineText("String Not Found!", "x"), "String Not Found!");
}

// The key is the escaped name with the number put straight behind it. Since "%" is itself escaped,
// a name that really contains "%3D" becomes "%253D" and cannot collide with one containing "=".
TEST(UnpackIndexKey, EscapesWhatTheIniCannotHold) {
  EXPECT_EQ(UnpackIndexKey("access.log", 0), "access.log0");
  EXPECT_EQ(UnpackIndexKey("a=b%c", 12), "a%3Db%25c12");
  // A bracket at the start would look like a section and a blank at the end would be lost, so
  // these are escaped; "]", ";" and the inner blank stay. The ending "%201" is the blank "%20"
  // followed by the number 1.
  EXPECT_EQ(UnpackIndexKey("[x]; y ", 1), "%5Bx]; y%201");
  // An unescaped line break would split the key over two lines of the INI.
  EXPECT_EQ(UnpackIndexKey("a\r\nb", 2), "a%0D%0Ab2");
}

}  // namespace
}  // namespace log_handle_test
