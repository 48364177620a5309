/*
 * Runs the Win32 file calls against real files on a POSIX system and checks results, last-error
 * codes and what is left on disk. Tests mostly build files in a TempDir, act through the Win32
 * names, then look at the outcome with std::filesystem, stat or qvtest::ReadAll, so the layer does
 * not vouch for itself. Handles carry a file pointer from one call to the next, so the steps
 * inside a test depend on their order. Last-error is shared in the same way and has to be read
 * straight after the call it belongs to. Faults come from a hook on an environment installed for a
 * scope.
 */
#include "qvwin/env.h"
#include "qvwin/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "qvwin/error.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;

// Failure shows as INVALID_HANDLE_VALUE, not as null, so callers compare with that. The caller
// owns the handle and has to close it.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
}

// Starts at the handle's current pointer and leaves it after the last byte read. A failed read
// ends the loop just as the end of the file does, so an error shows up only as a shorter string.
std::string ReadRest(HANDLE h) {
  std::string out;
  char buf[64];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

// A short write counts as a failure: true needs both a successful call and the full byte count.
bool Write(HANDLE h, std::string_view bytes) {
  DWORD put = 0;
  return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
}

// Reads the names straight from the disk, so they keep the case they are stored in. The set makes
// the order of the directory irrelevant; subfolders are named but not entered.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A fault hook of the scope's own.
struct FaultScope : qvp::InstalledEnv {
  // The base class is constructed first, so its environment exists before the hook is set on it.
  // The hook returns an errno value to make the operation fail, or 0 to let it through.
  explicit FaultScope(qvp::FaultHook hook) { SetFaultHook(std::move(hook)); }
};

TEST(File, OpenResolvesMixedCaseAndBackslashesAndCreateKeepsTheGivenCase) {
  qvtest::TempDir t;
  t.Write("Data/Access.LOG", "log bytes");
  HANDLE h = Open(t.path() + "\\DATA\\access.log", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadRest(h), "log bytes");
  EXPECT_TRUE(CloseHandle(h));

  // Only the parts that exist are matched without regard to case: "data" leads to the folder
  // "Data", while the new last part is stored exactly as written.
  h = Open(t / "data/New File.Txt", kRW, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(Listing(t / "Data"), (std::set<std::string>{"Access.LOG", "New File.Txt"}));
}

// Runs each disposition with and without an existing file. Two of them, CREATE_ALWAYS and
// OPEN_ALWAYS, succeed on an existing file and still report ERROR_ALREADY_EXISTS, so the last
// error carries meaning on success too.
TEST(File, DispositionsFollowWin32) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* content;  // afterwards; nullptr = no file
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_NEW, false, true, NO_ERROR, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, NO_ERROR, ""},
      {OPEN_EXISTING, true, true, NO_ERROR, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, false, true, NO_ERROR, ""},
      {TRUNCATE_EXISTING, true, true, NO_ERROR, ""},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps a file created by one row from turning the next row's
    // "absent" into "exists".
    qvtest::TempDir t;
    if (c.exists) t.Write("f.dat", "old");
    // A value no row expects: the rows with NO_ERROR pass only if a successful open really resets
    // the last error.
    SetLastError(12345);
    HANDLE h = Open(t / "F.DAT", kRW, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.exists;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition << " " << c.exists;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // An existing file keeps its name "f.dat", while a created one is stored as "F.DAT" as the
    // call spelled it, so the content is read from whichever is there.
    if (c.content)
      EXPECT_EQ(qvtest::ReadAll(fs::exists(t / "f.dat") ? t / "f.dat" : t / "F.DAT"), c.content);
    else
      EXPECT_TRUE(fs::is_empty(t.path()));
  }
}

// A missing folder gives ERROR_PATH_NOT_FOUND, as opposed to ERROR_FILE_NOT_FOUND for a missing
// last part. Disposition 9 is not a defined one, and TRUNCATE_EXISTING is refused because the
// handle asks for no write access.
TEST(File, OpenErrorsAndAccessChecks) {
  qvtest::TempDir t;
  t.Write("ro.txt", "x");
  // On POSIX root may write to a file whatever its mode, so the refusal expected below has to come
  // from a look at the mode bits and not from the system's open.
  chmod((t / "ro.txt").c_str(), 0444);
  fs::create_directory(t / "dir");
  struct Case {
    std::string path;
    DWORD access, disposition, flags, error;
  } cases[] = {
      {t / "missing/f.txt", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {t / "missing/f.txt", kRW, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
      {t / "RO.txt", kRW, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},  // read-only even for root
      {t / "dir", GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {t / "x", GENERIC_READ, 9, 0, ERROR_INVALID_PARAMETER},
      {t / "ro.txt", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.path, c.access, c.disposition, c.flags), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // A folder opens for queries with backup semantics.
  HANDLE h = Open(t / "DIR", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  // Reading through a write-only handle and writing through a read-only one are refused.
  h = Open(t / "ro.txt", GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(Write(h, "y"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  h = Open(t / "w.txt", GENERIC_WRITE, CREATE_ALWAYS);
  char c;
  // Starts at a nonzero value to show that a refused read sets the count to 0 and does not leave
  // it alone.
  DWORD got = 7;
  EXPECT_FALSE(ReadFile(h, &c, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  // Nothing has been opened since the close, so the old handle value cannot have been given out
  // again and must be reported as invalid.
  EXPECT_FALSE(ReadFile(h, &c, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The file is visible under its name for as long as the handle is open; closing the handle is
  // what removes it.
  h = Open(t / "scratch.tmp", kRW, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  EXPECT_TRUE(Write(h, "gone soon"));
  EXPECT_TRUE(fs::exists(t / "scratch.tmp"));
  CloseHandle(h);
  EXPECT_FALSE(fs::exists(t / "scratch.tmp"));
}

// Wraps both ends of a pipe, one for reading and one for writing. The handle uses the very
// descriptor it was given, and closing the handle closes that descriptor.
TEST(File, DescriptorHandlesReadPipesAsWindowsDoes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  HANDLE rd = qvp::HandleFromFd(fds[0], true, false);
  HANDLE wr = qvp::HandleFromFd(fds[1], false, true);
  EXPECT_EQ(qvp::FdOfHandle(rd), fds[0]);
  EXPECT_EQ(GetFileType(rd), static_cast<DWORD>(FILE_TYPE_PIPE));
  EXPECT_TRUE(Write(wr, "abc"));
  EXPECT_TRUE(FlushFileBuffers(wr));
  // The write end has to be closed before the second read below. While a writer exists, a read on
  // an empty pipe waits for data, and the test would hang.
  EXPECT_TRUE(CloseHandle(wr));
  char buf[16];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(rd, buf, sizeof buf, &got, nullptr));  // what is there, without waiting for more
  EXPECT_EQ(std::string(buf, got), "abc");
  // POSIX reports the end of a pipe as a successful read of 0 bytes; here it has to become a
  // failure with ERROR_BROKEN_PIPE, unlike the end of a disk file, which succeeds with 0 bytes.
  EXPECT_FALSE(ReadFile(rd, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_TRUE(CloseHandle(rd));
  EXPECT_EQ(qvp::FdOfHandle(rd), -1);
}

TEST(File, MovesAcrossFileSystemsOnlyWhenCopyIsAllowed) {
  qvtest::TempDir t;
  struct stat a, b;
  // The case needs two different devices. If the temporary folder is itself on the /dev/shm file
  // system, a plain rename would work and nothing would be tested.
  if (stat(t.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system";
  std::string src = t.Write("Move.Me", "payload");
  // The process id keeps test runs going on at the same time from using the same target. The file
  // lies outside the TempDir, so it is removed by hand at the end.
  std::string dst = "/dev/shm/qvtest-move-" + std::to_string(getpid());
  // With no flags the move may only rename, which cannot cross devices. The source must survive
  // this, since the next move starts from it.
  EXPECT_FALSE(MoveFileExA(src.c_str(), dst.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  // MoveFileA allows the copy, so the bytes are carried over and the source is deleted afterwards.
  EXPECT_TRUE(MoveFileA((t / "move.me").c_str(), dst.c_str()));
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(qvtest::ReadAll(dst), "payload");
  fs::remove(dst);
}

TEST(File, ReadWriteSeekAndSize) {
  qvtest::TempDir t;
  HANDLE h = Open(t / "rw.bin", kRW, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(h, "hello world"));
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);

  struct Seek {
    LONG distance;
    DWORD method;
    DWORD expected;
  } seeks[] = {{6, FILE_BEGIN, 6}, {-5, FILE_END, 6}, {-2, FILE_CURRENT, 4}, {20, FILE_BEGIN, 20}};
  // The seeks run in order on an 11-byte file: 6 from the start, 11 - 5 = 6, then 6 - 2 = 4, then
  // 20, which lies past the end and is allowed. The third result depends on the second.
  for (const auto& s : seeks) EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.expected);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The pointer stayed at 20: past the end a read gives 0 bytes and succeeds.
  char buf[8];
  DWORD got = 9;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);
  SetFilePointer(h, 6, nullptr, FILE_BEGIN);
  EXPECT_EQ(ReadRest(h), "world");

  // SetEndOfFile cuts at the pointer; a positioned read leaves the pointer after the data.
  SetFilePointer(h, 5, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  // The braces zero the whole structure, including OffsetHigh, which forms the upper half of the
  // position.
  OVERLAPPED ov{};
  ov.Offset = 1;
  EXPECT_TRUE(ReadFile(h, buf, 3, &got, &ov));
  EXPECT_EQ(std::string(buf, got), "ell");
  // The read took 3 bytes at offset 1, so on this handle, opened without FILE_FLAG_OVERLAPPED, the
  // pointer ends at 1 + 3 = 4 and not at the 5 it had before.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(qvtest::ReadAll(t / "rw.bin"), "hello");
}

// An overlapped handle's pointer is not moved by positioned reads and writes (readers on several
// threads give every read its position); reads at the pointer still go on from it.
TEST(File, OverlappedHandlePositionedCallsLeaveThePointer) {
  qvtest::TempDir t;
  HANDLE h = Open(t / "ov.bin", kRW, CREATE_NEW, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(h, "hello world"));
  // Puts the pointer at 2, a place that neither positioned call below touches or ends at, so any
  // movement would show.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  char buf[8];
  DWORD got = 0;
  OVERLAPPED ov{};
  ov.Offset = 6;
  EXPECT_TRUE(ReadFile(h, buf, 5, &got, &ov));
  EXPECT_EQ(std::string(buf, got), "world");
  // InternalHigh receives the number of bytes transferred.
  EXPECT_EQ(ov.InternalHigh, 5u);
  ov.Offset = 0;
  EXPECT_TRUE(WriteFile(h, "J", 1, &got, &ov));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 2u);
  EXPECT_TRUE(ReadFile(h, buf, 3, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "llo");
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(qvtest::ReadAll(t / "ov.bin"), "Jello world");
}

TEST(File, HighPartReachesPast4GBOnASparseFile) {
  qvtest::TempDir t;
  HANDLE h = Open(t / "big.bin", kRW, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The high part is both input and output. Together with the low part it makes one 64-bit
  // distance, here 1 * 4 GB + 16. Writing one byte there gives a size of 4 GB + 17, which is why
  // the size splits into 1 and 17.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);  // 4 GB + 16
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(Write(h, "Z"));
  DWORD size_high = 0;
  EXPECT_EQ(GetFileSize(h, &size_high), 17u);
  EXPECT_EQ(size_high, 1u);

  // Without a high part, a position past 4 GB cannot be reported and is refused.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A genuine low part of 0xFFFFFFFF succeeds with NO_ERROR.
  high = 0;
  // The low part 0xFFFFFFFF has the same bits as INVALID_SET_FILE_POINTER, so only the last error
  // tells success from failure. A stale error is planted first to show that success clears it.
  // With a high part of 0, the -1 counts as the unsigned position 4294967295.
  SetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(high, 0);
  // A negative 64-bit distance back from the end lands on the byte written.
  LARGE_INTEGER move, pos;
  move.QuadPart = -1;
  EXPECT_TRUE(SetFilePointerEx(h, move, &pos, FILE_END));
  // The size is 4 GB + 17, so one byte back from the end is 4 GB + 16, where the "Z" was written.
  EXPECT_EQ(pos.QuadPart, (int64_t{1} << 32) + 16);
  EXPECT_EQ(ReadRest(h), "Z");
  EXPECT_TRUE(CloseHandle(h));
}

// FILETIME counts 100 ns steps from 1601. The Unix epoch lies 11644473600 seconds later, which
// times 10,000,000 gives the constant below. One second before 1601 cannot be represented and
// becomes 0.
TEST(File, FileTimesConvertAndRoundTrip) {
  FILETIME epoch = qvp::FileTimeFromUnix(0);
  EXPECT_EQ((uint64_t{epoch.dwHighDateTime} << 32) | epoch.dwLowDateTime, 116444736000000000ull);
  FILETIME before1601 = qvp::FileTimeFromUnix(-11644473601LL);
  EXPECT_EQ(before1601.dwLowDateTime | before1601.dwHighDateTime, 0u);
  uint32_t ns = 0;
  // -1 s plus 500 ns is -0.9999995 s. Rounding down gives second -1 with 500 ns left over;
  // rounding towards zero would give second 0 and a negative rest.
  EXPECT_EQ(qvp::UnixFromFileTime(qvp::FileTimeFromUnix(-1, 500), &ns), -1);  // before 1970 rounds down
  EXPECT_EQ(ns, 500u);

  qvtest::TempDir t;
  HANDLE h = Open(t / "t.txt", kRW, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The nanoseconds are a multiple of 100, so nothing is lost in the 100 ns steps and the
  // comparison can be exact.
  FILETIME written = qvp::FileTimeFromUnix(1000000000, 123456700);
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
  FILETIME got{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(got.dwHighDateTime, written.dwHighDateTime);
  EXPECT_TRUE(CloseHandle(h));
  struct stat st;
  ASSERT_EQ(stat((t / "t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
}

TEST(File, FaultHookFailsWritesOpensAndRenames) {
  qvtest::TempDir t;
  HANDLE h = Open(t / "full.dat", kRW, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    // The file was opened before the hook was set, so this shows that the fault strikes at the
    // write itself and that the hook is told the path of an open handle.
    FaultScope fault([](qvp::FaultPoint p, std::string_view path) {
      return p == qvp::FaultPoint::Write && path.ends_with("full.dat") ? ENOSPC : 0;
    });
    DWORD put = 9;
    EXPECT_FALSE(WriteFile(h, "abc", 3, &put, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(put, 0u);
  }
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(qvtest::ReadAll(t / "full.dat"), "");

  // This hook stays in force to the end of the test. The listing below still works because it goes
  // through std::filesystem and not through the hooked calls; it shows that the failed
  // CREATE_ALWAYS left no file behind.
  FaultScope fault([](qvp::FaultPoint p, std::string_view) {
    return p == qvp::FaultPoint::Open ? EACCES : p == qvp::FaultPoint::Rename ? EIO : 0;
  });
  EXPECT_EQ(Open(t / "other.dat", kRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileA((t / "full.dat").c_str(), (t / "moved.dat").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(Listing(t.path()), std::set<std::string>{"full.dat"});
}

// An HFILE is a small number that names an entry in the same table as a HANDLE, so both kinds of
// call see the same file pointer and access rights.
TEST(File, SixteenBitCallsShareTheHandleTable) {
  qvtest::TempDir t;
  HFILE hf = _lcreat((t / "Old.Dat").c_str(), 0);
  ASSERT_NE(hf, HFILE_ERROR);
  EXPECT_EQ(_lwrite(hf, "0123456789", 10), 10u);
  EXPECT_EQ(_llseek(hf, 4, FILE_BEGIN), 4);
  EXPECT_EQ(_lwrite(hf, "", 0), 0u);  // zero bytes cut the file at the pointer
  EXPECT_EQ(_llseek(hf, 0, FILE_END), 4);
  EXPECT_EQ(_llseek(hf, -1, FILE_BEGIN), HFILE_ERROR);
  EXPECT_EQ(_lclose(hf), 0);
  EXPECT_EQ(_lclose(hf), HFILE_ERROR);

  hf = _lopen((t / "OLD.DAT").c_str(), OF_READ | OF_SHARE_DENY_NONE);
  ASSERT_NE(hf, HFILE_ERROR);
  char buf[8] = {};
  EXPECT_EQ(_lread(hf, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "01");
  // The same number works as a HANDLE.
  DWORD got = 0;
  // Two of the four bytes "0123" were taken by _lread, so ReadFile goes on at the shared pointer
  // and gets "23", though it asks for 8.
  EXPECT_TRUE(ReadFile(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hf)), buf, 8, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "23");
  EXPECT_EQ(_lwrite(hf, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_lclose(hf), 0);
  EXPECT_EQ(_lopen((t / "none.dat").c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(File, OpenFileFillsTheRecord) {
  qvtest::TempDir t;
  t.Write("Keep.ini", "k");
  OFSTRUCT of;
  // With OF_EXIST the call answers 1 and leaves nothing to close. The record receives the path as
  // stored on disk, not as the caller spelled it.
  EXPECT_EQ(OpenFile((t / "keep.INI").c_str(), &of, OF_EXIST), 1);
  EXPECT_STREQ(of.szPathName, (t / "Keep.ini").c_str());
  EXPECT_EQ(of.nErrCode, 0);

  EXPECT_EQ(OpenFile((t / "gone.ini").c_str(), &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);

  HFILE hf = OpenFile((t / "New.ini").c_str(), &of, OF_CREATE | OF_WRITE);
  ASSERT_NE(hf, HFILE_ERROR);
  EXPECT_EQ(_lwrite(hf, "abc", 3), 3u);
  EXPECT_EQ(_lclose(hf), 0);
  // No name is passed: OF_REOPEN takes it from szPathName in the record, so this has to follow the
  // successful create that filled it.
  hf = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
  ASSERT_NE(hf, HFILE_ERROR);
  char buf[4] = {};
  EXPECT_EQ(_lread(hf, buf, 4), 3u);
  EXPECT_EQ(_lclose(hf), 0);

  EXPECT_EQ(OpenFile((t / "NEW.INI").c_str(), &of, OF_DELETE), 1);
  EXPECT_FALSE(fs::exists(t / "New.ini"));
  // OF_PARSE only works out the path. The folder "a" does not exist, so "a/.." must be dropped
  // from the text without a look at the disk.
  EXPECT_EQ(OpenFile((t / "a/../x.ini").c_str(), &of, OF_PARSE), 0);
  EXPECT_STREQ(of.szPathName, (t / "x.ini").c_str());
}

TEST(File, AttributesMapToModeBits) {
  qvtest::TempDir t;
  t.Write("f.txt", "x");
  fs::create_directory(t / "D");
  EXPECT_EQ(GetFileAttributesA((t / "F.TXT").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA((t / "d").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA((t / "nope").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA((t / "nope/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  EXPECT_TRUE(SetFileAttributesA((t / "F.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  struct stat st;
  ASSERT_EQ(stat((t / "f.txt").c_str(), &st), 0);
  // The read-only attribute stands for having no write bit at all, for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributesA((t / "f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  // POSIX lets a file be unlinked whatever its own mode, as the folder's permissions decide. The
  // Win32 refusal therefore needs a check of the file's attribute.
  EXPECT_FALSE(DeleteFileA((t / "f.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(SetFileAttributesA((t / "f.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA((t / "f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_TRUE(GetFileAttributesExA((t / "f.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 1u);
}

TEST(File, DeleteAndMoveFollowWin32) {
  qvtest::TempDir t;
  t.Write("a.txt", "A");
  t.Write("b.txt", "B");
  fs::create_directory(t / "dir");
  EXPECT_FALSE(DeleteFileA((t / "dir").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA((t / "none.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(MoveFileA((t / "A.TXT").c_str(), (t / "B.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The replaced entry keeps its stored name "b.txt" although the call said "B.TXT"; only the
  // content changes.
  EXPECT_TRUE(MoveFileExA((t / "A.TXT").c_str(), (t / "B.TXT").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Listing(t.path()), (std::set<std::string>{"b.txt", "dir"}));
  EXPECT_EQ(qvtest::ReadAll(t / "b.txt"), "A");
  // A change of case only renames the entry.
  EXPECT_TRUE(MoveFileA((t / "b.txt").c_str(), (t / "Report.TXT").c_str()));
  // Looked up without regard to case, the target is the source itself. That must not count as an
  // existing target, or a change of case would fail with ERROR_ALREADY_EXISTS.
  EXPECT_TRUE(MoveFileA((t / "report.txt").c_str(), (t / "REPORT.txt").c_str()));
  EXPECT_TRUE(MoveFileA((t / "DIR").c_str(), (t / "sub").c_str()));
  EXPECT_EQ(Listing(t.path()), (std::set<std::string>{"REPORT.txt", "sub"}));
  EXPECT_FALSE(MoveFileA((t / "report.txt").c_str(), (t / "no/where.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(DeleteFileA((t / "Report.Txt").c_str()));
  EXPECT_EQ(Listing(t.path()), std::set<std::string>{"sub"});
}

TEST(File, CopyKeepsBytesModeAndTimeAndHonoursFailIfExists) {
  qvtest::TempDir t;
  std::string src = t.Write("Src.bin", std::string(300000, 'q'));
  chmod(src.c_str(), 0640);
  // The first entry is the access time and the second the modification time, so the copy is
  // expected to show 2000.
  struct timespec times[2] = {{1000, 0}, {2000, 0}};
  utimensat(AT_FDCWD, src.c_str(), times, 0);
  t.Write("dst.bin", "old");

  // TRUE means fail if the target exists, and "DST.bin" does exist as "dst.bin".
  EXPECT_FALSE(CopyFileA((t / "src.BIN").c_str(), (t / "DST.bin").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(qvtest::ReadAll(t / "dst.bin"), "old");

  EXPECT_TRUE(CopyFileA((t / "src.BIN").c_str(), (t / "DST.bin").c_str(), FALSE));
  EXPECT_EQ(qvtest::ReadAll(t / "dst.bin"), std::string(300000, 'q'));
  struct stat st;
  ASSERT_EQ(stat((t / "dst.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  EXPECT_TRUE(CopyFileA((t / "src.BIN").c_str(), (t / "New.bin").c_str(), TRUE));

  EXPECT_FALSE(CopyFileA((t / "none").c_str(), (t / "x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA((t / "src.bin").c_str(), (t / "src.bin").c_str(), FALSE));

  // A write failing midway leaves the old target and no temporary file.
  {
    // The hook matches on the target's name, so the copy has to report the final path for its
    // writes, whatever name the bytes are gathered under.
    FaultScope fault([](qvp::FaultPoint p, std::string_view path) {
      return p == qvp::FaultPoint::Write && path.ends_with("dst.bin") ? ENOSPC : 0;
    });
    // The earlier copy filled the target with the source's bytes, so it is set back to "old" to
    // tell an untouched target from a replaced one.
    t.Write("dst.bin", "old");
    EXPECT_FALSE(CopyFileA((t / "Src.bin").c_str(), (t / "dst.bin").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  EXPECT_EQ(qvtest::ReadAll(t / "dst.bin"), "old");
  EXPECT_EQ(Listing(t.path()), (std::set<std::string>{"New.bin", "Src.bin", "dst.bin"}));
}

TEST(File, TempFileNamesAreUniqueAndWellFormed) {
  qvtest::TempDir t;
  char a[MAX_PATH], b[MAX_PATH];
  UINT ua = GetTempFileNameA(t.path().c_str(), "qvlog", 0, a);
  UINT ub = GetTempFileNameA(t.path().c_str(), "qvlog", 0, b);
  ASSERT_NE(ua, 0u);
  ASSERT_NE(ub, 0u);
  EXPECT_NE(ua, ub);
  EXPECT_STRNE(a, b);
  char expected[32];
  // The name is made of the first three characters of the prefix and the number as four hex
  // digits, so "qvlog" with 0x1A2B would give "qvl1A2B.tmp".
  std::snprintf(expected, sizeof expected, "/qvl%04X.tmp", ua);
  EXPECT_EQ(std::string(a), t.path() + expected);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));

  EXPECT_EQ(GetTempFileNameA(t.path().c_str(), "ab", 0x1A, a), 0x1Au);
  EXPECT_EQ(std::string(a), t / "ab001A.tmp");
  EXPECT_FALSE(fs::exists(a));  // a given number creates nothing
  EXPECT_EQ(GetTempFileNameA((t / "none").c_str(), "ab", 0, a), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  // Numbers already taken are skipped.
  UINT n = GetTempFileNameA(t.path().c_str(), "z", 0, a);
  ASSERT_NE(n, 0u);
  for (UINT k = 1; k <= 5; ++k) {
    char name[16];
    // Numbers wrap at 16 bits. For n = 0xFFFE the names taken are FFFF, 0000, 0001, 0002 and 0003.
    std::snprintf(name, sizeof name, "z%04X.tmp", (n + k) & 0xFFFF);
    t.Write(name, "taken");
  }
  UINT m = GetTempFileNameA(t.path().c_str(), "z", 0, b);
  ASSERT_NE(m, 0u);
  // The masked difference stays right across the wrap: for n = 0xFFFE and m = 0x0004 it is 6, the
  // first value past the five names taken.
  EXPECT_GT((m - n) & 0xFFFF, 5u);
  EXPECT_EQ(qvtest::ReadAll(b), "");
}

TEST(File, FoldersAndSystemPaths) {
  qvtest::TempDir t;
  EXPECT_TRUE(CreateDirectoryA((t / "Logs").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA((t / "LOGS").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA((t / "a/b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Creates the missing levels in one call, accepts both separators, and goes into the existing
  // "Logs" instead of making a second "logs" beside it.
  EXPECT_TRUE(qvp::MakeDirs(t / "logs\\2024/Jan"));
  EXPECT_TRUE(fs::is_directory(t / "Logs/2024/Jan"));
  EXPECT_FALSE(RemoveDirectoryA((t / "LOGS").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(RemoveDirectoryA((t / "logs/2024/JAN").c_str()));
  t.Write("file", "x");
  EXPECT_FALSE(RemoveDirectoryA((t / "file").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(qvp::MakeDirs(t / "file/sub"));

  EXPECT_TRUE(qvp::IsDirectory(t / "LOGS"));
  EXPECT_FALSE(qvp::FileExists(t / "LOGS"));
  EXPECT_TRUE(qvp::FileExists(t / "FILE"));
  std::string content;
  EXPECT_TRUE(qvp::ReadWholeFile(t / "File", content));
  EXPECT_EQ(content, "x");
  EXPECT_FALSE(qvp::ReadWholeFile(t / "none", content));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  FILE* f = qvp::FOpen(t / "FILE", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(qvp::FOpen(t / "none", "r"), nullptr);
  f = qvp::FOpen(t / "LOGS/New.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(t / "Logs/New.txt"));

  char buf[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), qvp::ProgramDir().size());
  EXPECT_EQ(std::string(buf), qvp::ProgramDir());
  // When the path fits, the result is its length without the terminator. When it does not, the
  // result is the size needed, with the terminator counted.
  EXPECT_EQ(GetSystemDirectoryA(buf, 2), qvp::ProgramDir().size() + 1);  // too small: size needed
  EXPECT_EQ(GetDriveTypeA(t.path().c_str()), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeA((t / "none").c_str()), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  ULARGE_INTEGER avail, total, free;
  EXPECT_TRUE(GetDiskFreeSpaceExA(t.path().c_str(), &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(avail.QuadPart, total.QuadPart);
  DWORD spc, bps, fc, tc;
  EXPECT_TRUE(GetDiskFreeSpaceA(t.path().c_str(), &spc, &bps, &fc, &tc));
  EXPECT_EQ(bps, 512u);
  EXPECT_FALSE(GetDiskFreeSpaceExA((t / "none").c_str(), &avail, &total, &free));
}

// Whole-file reads say why they failed and never take more than the caller allows.
TEST(File, ReadWholeFileStatusesAndLimit) {
  qvtest::TempDir t;
  t.Write("ten.txt", "0123456789");
  ASSERT_TRUE(CreateDirectoryA((t / "folder").c_str(), nullptr));
  const struct {
    const char* name;
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. A limit of 0 does
    // not mean unlimited.
    size_t limit;
    qvp::ReadStatus status;
    DWORD error;
    const char* content;
  } cases[] = {
      {"TEN.TXT", 10, qvp::ReadStatus::Ok, 0, "0123456789"},
      {"ten.txt", 9, qvp::ReadStatus::TooLarge, ERROR_FILE_TOO_LARGE, ""},
      {"ten.txt", 0, qvp::ReadStatus::TooLarge, ERROR_FILE_TOO_LARGE, ""},
      {"none.txt", 10, qvp::ReadStatus::Missing, ERROR_FILE_NOT_FOUND, ""},
      {"folder", 10, qvp::ReadStatus::CannotOpen, ERROR_ACCESS_DENIED, ""},
  };
  for (const auto& c : cases) {
    // Old content shows that a failed read empties the string and does not leave earlier data that
    // could be taken for the file's.
    std::string content = "stale";
    SetLastError(0);
    const qvp::ReadResult r = qvp::ReadWholeFile(t / c.name, content, c.limit);
    EXPECT_EQ(r.status, c.status) << c.name << " " << c.limit;
    EXPECT_EQ(static_cast<bool>(r), c.status == qvp::ReadStatus::Ok) << c.name;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.limit;
    }
    EXPECT_EQ(content, c.content) << c.name << " " << c.limit;
  }
  // A file that is not regular has no size up front: the limit holds while reading.
  std::string content;
  // /dev/zero never ends, so a limit checked only against a size known beforehand would let this
  // read go on without end.
  EXPECT_EQ(qvp::ReadWholeFile("/dev/zero", content, 100000).status, qvp::ReadStatus::TooLarge);
  EXPECT_TRUE(content.empty());
}

TEST(File, CurrentTempAndFullPaths) {
  qvtest::TempDir t;
  fs::create_directory(t / "Work");
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // TempDir goes away; otherwise later tests would start in a deleted folder.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  EXPECT_TRUE(SetCurrentDirectoryA((t / "WORK").c_str()));
  char buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  // The system reports the current folder with symbolic links resolved, so the expected path is
  // made canonical as well.
  EXPECT_EQ(std::string(buf, n), fs::canonical(t / "Work").string());

  struct Case {
    const char* in;
    std::string full;
    const char* part;
  } cases[] = {
      {"a.txt", std::string(buf) + "/a.txt", "a.txt"},
      {"..\\x\\.\\y.log", fs::canonical(t.path()).string() + "/x/y.log", "y.log"},
      {"/a/b/../../../c", "/c", "c"},
      {"/a/b/", "/a/b/", nullptr},
  };
  // Paths are worked out as text, so "x" need not exist. In "/a/b/../../../c" the third ".." has
  // nothing left to remove and stops at the root. A path ending in a separator has no file part,
  // so the pointer is null.
  for (const auto& c : cases) {
    char out[MAX_PATH];
    LPSTR part = nullptr;
    EXPECT_EQ(GetFullPathNameA(c.in, sizeof out, out, &part), c.full.size()) << c.in;
    EXPECT_EQ(std::string(out), c.full);
    EXPECT_EQ(part ? std::string(part) : "(null)", c.part ? c.part : "(null)") << c.in;
  }
  // "/abc" has 4 characters and does not fit in 2, so the result is the size needed with the
  // terminator, 5.
  EXPECT_EQ(GetFullPathNameA("/abc", 2, buf, nullptr), 5u);
  EXPECT_FALSE(SetCurrentDirectoryA("no-such-folder"));
  EXPECT_EQ(chdir(saved), 0);

  const char* old = std::getenv("TMPDIR");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv. The pointer itself
  // is used later only to tell whether the variable was set, so an unset one stays unset.
  std::string keep = old ? old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), 9u);
  EXPECT_STREQ(buf, "/var/tmp/");
  unsetenv("TMPDIR");
  GetTempPathA(sizeof buf, buf);
  EXPECT_STREQ(buf, "/tmp/");
  if (old) setenv("TMPDIR", keep.c_str(), 1);
}

}  // namespace
