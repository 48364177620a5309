#include "qvwin/env.h"
#include "qvwin/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace {

// The bytes of a literal with embedded NULs, without the compiler's final NUL.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// A temporary folder that also plays the program folder, so bare names and win.ini land in it.
class IniTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override { qvp::SetProgramDir(dir_.path()); }
  void TearDown() override {
    qvp::SetProgramDir("");
  }

  std::string Get(const char* section, const char* key, const char* def, const std::string& file,
                  DWORD size = 256) {
    std::string buf(size, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
    return buf.substr(0, n);
  }

  // A list read: the returned bytes and the NUL after them (a cut list has one more NUL).
  std::string List(const char* section, const std::string& file, DWORD size, DWORD* ret) {
    std::string buf(size, '\x7f');
    *ret = GetPrivateProfileStringA(section, nullptr, "unused", buf.data(), size, file.c_str());
    if (*ret + 2 == size) {
      EXPECT_EQ(buf[size - 1], '\0');
    }
    return buf.substr(0, *ret + 1);
  }

  qvtest::TempDir dir_;
};

const char kSample[] =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[General]\r\n"
    "Name = Alpha  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "HalfQuote=\"abc\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Empty=\r\n"
    "\t Indented\t=\tyes\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "Number=-1\r\n"
    "\r\n"
    "[general]\r\n"
    "Name=Shadowed\r\n"
    "Other=in second copy\r\n"
    "[C:\\logs\\a[1].zip]x]\r\n"
    "Member%3D1=unpacked\r\n"
    "[ Spaced Section ] trailing text\r\n"
    "k=v\r\n"
    "eq = a = b\r\n";

TEST_F(IniTest, ReadsFollowWin32Rules) {
  std::string f = dir_.Write("sample.ini", kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  } cases[] = {
      {"General", "Name", "d", "Alpha"},
      {"GENERAL", "nAmE", "d", "Alpha"},                  // case of section and key ignored
      {"General", "Quoted", "d", "  spaced  "},           // one pair of quotes removed
      {"General", "HalfQuote", "d", "\"abc"},             // a lone quote stays
      {"General", "Dup", "d", "first"},                   // first key wins
      {"General", "Empty", "d", ""},                      // present but empty: not the default
      {"General", "Indented", "d", "yes"},                // key and value trimmed of tabs too
      {"General", "Commented", "d", "d"},                 // comment lines are not keys
      {"General", "Other", "d", "d"},                     // the second [general] is shadowed
      {"C:\\logs\\a[1].zip]x", "Member%3D1", "d", "unpacked"},  // header read to the last "]"
      {"Spaced Section", "k", "d", "v"},
      {"Spaced Section", "EQ", "d", "a = b"},             // split at the first "="
      {"General", "orphan", "d", "d"},                    // lines before any section belong to none
      {"Missing", "x", "dflt   ", "dflt"},                // default loses trailing blanks
      {"Missing", "x", nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get(c.section, c.key, c.def, f), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniTest, MissingFileGivesTheDefault) {
  SetLastError(0);
  EXPECT_EQ(Get("General", "Name", "fallback", dir_ / "nothere.ini"), "fallback");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileIntA("General", "Number", 7, (dir_ / "nothere.ini").c_str()), 7u);
  DWORD n = 0;
  EXPECT_EQ(List(nullptr, dir_ / "nothere.ini", 16, &n), Bytes("\0"));
  EXPECT_EQ(n, 0u);
}

TEST_F(IniTest, LfOnlyFilesAndFileNamesWithoutCaseAreRead) {
  dir_.Write("Module.INI", "[Main]\nAuthor=Jane\nCompany = Acme\n[Next]\nx=1");
  EXPECT_EQ(Get("main", "author", "", "module.ini"), "Jane");  // bare name: program folder
  EXPECT_EQ(Get("Main", "Company", "", dir_ / "MODULE.ini"), "Acme");
  EXPECT_EQ(Get("Next", "x", "", "module.ini"), "1");  // last line without a line end
}

TEST_F(IniTest, ValuesAreCutToTheBuffer) {
  std::string f = dir_.Write("cut.ini", "[s]\r\nk=abcdefgh\r\n");
  char buf[5];
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, f.c_str()), 4u);  // nSize-1
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(GetPrivateProfileStringA("s", "missing", "0123456789", buf, sizeof buf, f.c_str()), 4u);
  EXPECT_STREQ(buf, "0123");
}

TEST_F(IniTest, ListsOfSectionsKeysAndLinesAreCutLikeWin32) {
  std::string f = dir_.Write("lists.ini", kSample);
  DWORD n = 0;
  const std::string all_names = Bytes("General\0C:\\logs\\a[1].zip]x\0Spaced Section\0\0");
  EXPECT_EQ(List(nullptr, f, 256, &n), all_names);  // [general] is listed once
  EXPECT_EQ(n, all_names.size() - 1);
  std::string via_api(256, '\x7f');
  EXPECT_EQ(GetPrivateProfileSectionNamesA(via_api.data(), 256, f.c_str()), n);
  EXPECT_EQ(via_api.substr(0, n + 1), all_names);

  EXPECT_EQ(List("general", f, 256, &n), Bytes("Name\0Quoted\0HalfQuote\0Dup\0Empty\0Indented\0NoEquals\0Number\0\0"));

  // Cut lists: nSize-2 bytes of the list, then two NULs.
  EXPECT_EQ(List(nullptr, f, 11, &n), Bytes("General\0C\0"));
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(List(nullptr, f, 10, &n), Bytes("General\0\0"));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(List("nosuchsection", f, 8, &n), Bytes("\0"));
  EXPECT_EQ(n, 0u);

  std::string sec(256, '\x7f');
  n = GetPrivateProfileSectionA("GENERAL", sec.data(), 256, f.c_str());
  const std::string lines = Bytes(
      "Name=Alpha\0Quoted=\"  spaced  \"\0HalfQuote=\"abc\0Dup=first\0dup=second\0Empty=\0"
      "Indented=yes\0NoEquals\0Number=-1\0\0");
  EXPECT_EQ(sec.substr(0, n + 1), lines);
  EXPECT_EQ(n, lines.size() - 1);
  n = GetPrivateProfileSectionA("General", sec.data(), 14, f.c_str());
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(sec.substr(0, 14), Bytes("Name=Alpha\0Q\0\0"));
}

TEST_F(IniTest, IntegersParseLikeWin32AndWrapTo32Bits) {
  struct Case {
    const char* text;
    UINT expected;
  } cases[] = {
      {"42", 42},           {"  17  ", 17},        {"+7", 7},           {"-1", 0xFFFFFFFFu},
      {"0x1F", 31},         {"0XfF", 255},         {"-0x10", 0xFFFFFFF0u}, {"12abc", 12},
      {"\"99\"", 99},       {"0x", 0},             {"4294967296", 0},   {"4294967295", 0xFFFFFFFFu},
      {"abc", 5},           {"", 5},               {"-", 5},            {"- 3", 5},
  };
  for (const auto& c : cases) {
    std::string f = dir_.Write("int.ini", std::string("[n]\r\nv=") + c.text + "\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("n", "v", 5, f.c_str()), c.expected) << c.text;
  }
  std::string f = dir_.Write("int16.ini", "[n]\r\nv=-1\r\n");
  WORD narrow = static_cast<WORD>(GetPrivateProfileIntA("n", "v", 0, f.c_str()));
  EXPECT_EQ(narrow, 65535);
  EXPECT_EQ(GetPrivateProfileIntA("n", "missing", -2, f.c_str()), static_cast<UINT>(-2));
}

TEST_F(IniTest, WritesChangeOneLineAndKeepTheRestByteForByte) {
  std::string f = dir_.Write("keep.ini",
                             "; header comment\n"
                             "[A]\n"
                             "  one = 1   ; not a comment\n"
                             "two=2\n"
                             "\n"
                             "garbage line\n"
                             "[B]\r\n"
                             "x=\"q\"\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("a", "TWO", "22", f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f),
            "; header comment\n"
            "[A]\n"
            "  one = 1   ; not a comment\n"
            "two=22\r\n"  // stored spelling of the key, CR LF for the written line
            "\n"
            "garbage line\n"
            "[B]\r\n"
            "x=\"q\"\r\n");
  // A new key goes after the section's last non-blank line; a new section at the end.
  ASSERT_TRUE(WritePrivateProfileStringA("B", "y", "new", f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("A", "three", "3", f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("C", "z", " padded ", f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f),
            "; header comment\n"
            "[A]\n"
            "  one = 1   ; not a comment\n"
            "two=22\r\n"
            "\n"
            "garbage line\n"
            "three=3\r\n"
            "[B]\r\n"
            "x=\"q\"\r\n"
            "y=new\r\n"
            "[C]\r\n"
            "z= padded \r\n");
  EXPECT_EQ(Get("C", "z", "", f), "padded");
  EXPECT_EQ(Get("A", "one", "", f), "1   ; not a comment");
}

TEST_F(IniTest, WritesCreateTheFileInTheProgramFolderWithPrivateMode) {
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Password", "secret", "new.ini"));
  std::string f = dir_ / "new.ini";
  EXPECT_EQ(qvtest::ReadAll(f), "[Main]\r\nPassword=secret\r\n");
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file found without case is updated, not doubled.
  ASSERT_TRUE(WritePrivateProfileStringA("main", "User", "u", "NEW.INI"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NEW.INI"));
  EXPECT_EQ(qvtest::ReadAll(f), "[Main]\r\nPassword=secret\r\nUser=u\r\n");
}

TEST_F(IniTest, AppendingToAFileWithoutFinalLineEndAddsOne) {
  std::string f = dir_.Write("noeol.ini", "[A]\nk=v");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "n", "1", f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f), "[A]\nk=v\r\nn=1\r\n");
  std::string g = dir_.Write("noeol2.ini", "[A]");
  ASSERT_TRUE(WritePrivateProfileStringA("B", "n", "1", g.c_str()));
  EXPECT_EQ(qvtest::ReadAll(g), "[A]\r\n[B]\r\nn=1\r\n");
}

TEST_F(IniTest, DeletesRemoveKeysAndSections) {
  std::string f = dir_.Write("del.ini",
                             "[A]\r\nk=1\r\nK=2\r\nm=3\r\n[B]\r\nb=1\r\n[a]\r\nk=4\r\n[C]\r\nc=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "k", nullptr, f.c_str()));
  EXPECT_EQ(Get("A", "k", "gone", f), "gone");
  EXPECT_EQ(qvtest::ReadAll(f), "[A]\r\nm=3\r\n[B]\r\nb=1\r\n[a]\r\nk=4\r\n[C]\r\nc=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("a", nullptr, nullptr, f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f), "[B]\r\nb=1\r\n[C]\r\nc=1\r\n");
  EXPECT_EQ(Get("A", "m", "gone", f), "gone");
  // Deleting what is not there writes nothing and creates no file.
  ASSERT_TRUE(WritePrivateProfileStringA("X", "y", nullptr, f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("X", nullptr, nullptr, (dir_ / "absent.ini").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.ini"));
}

TEST_F(IniTest, InputThatWouldAddKeysOrSectionsIsRefused) {
  const std::string original = "[Defaults]\r\nHTTPProxy=\r\n";
  std::string f = dir_.Write("inject.ini", original);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Defaults", "HTTPProxy", "x\r\nWebAdmin=u"},
      {"Defaults", "HTTPProxy", "x\nWebAdmin=u"},
      {"Defaults", "HTTPProxy", "x\r"},
      {"Defaults", "Web\nAdmin", "u"},
      {"Defaults\r\n[Other", "k", "v"},
      {"Defaults", "WebAdmin=u", "v"},
      {"Defaults", "[Other]", "v"},
      {"Defaults", " ;hidden", "v"},
      {nullptr, "k", "v"},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, f.c_str())) << c.key;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.key;
  }
  const char bad_section[] = "a=1\0b\r\nc=2\0";
  EXPECT_FALSE(WritePrivateProfileSectionA("Defaults", bad_section, f.c_str()));
  const char new_header[] = "a=1\0[Admin]\0";
  EXPECT_FALSE(WritePrivateProfileSectionA("Defaults", new_header, f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f), original);
}

TEST_F(IniTest, WholeSectionsAreReplacedOrCreated) {
  std::string f = dir_.Write("sec.ini", "[A]\r\nold=1\r\n; note\r\nold2=2\r\n\r\n[B]\r\nb=1\r\n");
  const char entries[] = "x=1\0y = 2\0";  // the literal adds the closing NUL
  ASSERT_TRUE(WritePrivateProfileSectionA("a", entries, f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f), "[A]\r\nx=1\r\ny = 2\r\n\r\n[B]\r\nb=1\r\n");
  ASSERT_TRUE(WritePrivateProfileSectionA("New", entries, f.c_str()));
  EXPECT_EQ(Get("New", "y", "", f), "2");
  ASSERT_TRUE(WritePrivateProfileSectionA("B", nullptr, f.c_str()));
  EXPECT_EQ(Get("B", "b", "gone", f), "gone");
  const char empty[] = "\0";
  ASSERT_TRUE(WritePrivateProfileSectionA("A", empty, f.c_str()));
  EXPECT_EQ(qvtest::ReadAll(f), "[A]\r\n\r\n[New]\r\nx=1\r\ny = 2\r\n");
}

TEST_F(IniTest, FailedWriteLeavesFileAndCachedValues) {
  std::string f = dir_.Write("fail.ini", "[A]\r\nk=old\r\n");
  EXPECT_EQ(Get("A", "k", "", f), "old");
  env_.SetFaultHook([](qvp::FaultPoint p, std::string_view) { return p == qvp::FaultPoint::Rename ? ENOSPC : 0; });
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "new", f.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  env_.SetFaultHook(nullptr);
  EXPECT_EQ(qvtest::ReadAll(f), "[A]\r\nk=old\r\n");
  EXPECT_EQ(Get("A", "k", "", f), "old");
}

TEST_F(IniTest, CacheNoticesOutsideChanges) {
  std::string f = dir_.Write("cache.ini", "[A]\r\nk=one\r\n");
  EXPECT_EQ(Get("A", "k", "", f), "one");
  struct stat before {};
  ASSERT_EQ(stat(f.c_str(), &before), 0);

  // Same size, same inode, rewritten in place: the modification time tells.
  {
    std::ofstream(f, std::ios::binary | std::ios::in | std::ios::out) << "[A]\r\nk=two\r\n";
  }
  timespec later[2] = {before.st_atim, before.st_mtim};
  later[1].tv_nsec = (later[1].tv_nsec + 1) % 1000000000;
  if (later[1].tv_nsec == 0) ++later[1].tv_sec;
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), later, 0), 0);
  EXPECT_EQ(Get("A", "k", "", f), "two");

  // Same size and time, but a new file renamed over it: the inode tells.
  std::string other = dir_.Write("other.tmp", "[A]\r\nk=six\r\n");
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), later, 0), 0);
  ASSERT_EQ(std::rename(other.c_str(), f.c_str()), 0);
  EXPECT_EQ(Get("A", "k", "", f), "six");

  // Gone: the default again.
  std::filesystem::remove(f);
  EXPECT_EQ(Get("A", "k", "none", f), "none");
}

// Inside a read batch a file is looked at once, present or missing: an outside change shows
// after the batch, the thread's own writes show at once, another thread is not held to the
// batch.
TEST_F(IniTest, ReadBatchSeesTheFileOnceAndItsOwnWrites) {
  std::string f = dir_.Write("batch.ini", "[A]\r\nk=one\r\n");
  std::string late = dir_.path() + "/late.ini";
  {
    const qvp::SettingsReadBatch batch;
    EXPECT_EQ(Get("A", "k", "", f), "one");
    dir_.Write("batch.ini", "[A]\r\nk=two, longer\r\n");
    EXPECT_EQ(Get("A", "k", "", f), "one");
    std::string other;
    std::thread([&] { other = Get("A", "k", "", f); }).join();
    EXPECT_EQ(other, "two, longer");
    {
      const qvp::SettingsReadBatch inner;
      EXPECT_EQ(Get("A", "k", "", f), "one");
    }
    EXPECT_EQ(Get("A", "k", "", f), "one");  // the outer batch still holds

    ASSERT_TRUE(WritePrivateProfileStringA("A", "m", "mine", f.c_str()));
    EXPECT_EQ(Get("A", "k", "", f), "two, longer");
    EXPECT_EQ(Get("A", "m", "", f), "mine");

    EXPECT_EQ(Get("A", "k", "none", late), "none");
    dir_.Write("late.ini", "[A]\r\nk=here\r\n");
    SetLastError(0);
    EXPECT_EQ(Get("A", "k", "none", late), "none");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  dir_.Write("batch.ini", "[A]\r\nk=three, longest\r\n");
  EXPECT_EQ(Get("A", "k", "", f), "three, longest");
  EXPECT_EQ(Get("A", "k", "none", late), "here");
}

// Where a settings file was found is remembered; moving, removing or recreating it must still
// lead reads and writes to the file that is there now.
TEST_F(IniTest, FilesFoundWithoutCaseAreFoundAgainAfterTheyMove) {
  std::filesystem::create_directory(dir_ / "Sub");
  dir_.Write("Sub/Site.INI", "[A]\r\nk=one\r\n");
  const std::string wanted = dir_ / "sub/site.ini";
  EXPECT_EQ(Get("A", "k", "", wanted), "one");

  // Its folder renamed, and another folder and file of other case made where it was.
  ASSERT_TRUE(MoveFileA((dir_ / "Sub").c_str(), (dir_ / "Old").c_str()));
  std::filesystem::create_directory(dir_ / "SUB");
  dir_.Write("SUB/SITE.ini", "[A]\r\nk=two\r\n");
  EXPECT_EQ(Get("A", "k", "", wanted), "two");

  // The file removed and made again under another case.
  ASSERT_TRUE(DeleteFileA((dir_ / "SUB/SITE.ini").c_str()));
  EXPECT_EQ(Get("A", "k", "gone", wanted), "gone");
  dir_.Write("SUB/site.INI", "[A]\r\nk=three\r\n");
  EXPECT_EQ(Get("A", "k", "", wanted), "three");

  // A write goes into that file, not a new one beside it.
  ASSERT_TRUE(WritePrivateProfileStringA("A", "n", "4", wanted.c_str()));
  EXPECT_EQ(qvtest::ReadAll(dir_ / "SUB/site.INI"), "[A]\r\nk=three\r\nn=4\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "SUB"), {}), 1);

  // Removed, then made by a write: read back from the new file.
  ASSERT_TRUE(DeleteFileA((dir_ / "SUB/site.INI").c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "five", wanted.c_str()));
  EXPECT_EQ(Get("A", "k", "", wanted), "five");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "SUB/site.ini"));
}

TEST_F(IniTest, ConcurrentWritersLoseNoKeys) {
  std::string f = dir_ / "threads.ini";
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &f] {
      for (int i = 0; i < 15; ++i) {
        std::string key = std::to_string(t * 100 + i);
        EXPECT_TRUE(WritePrivateProfileStringA("S", key.c_str(), "v", f.c_str()));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string buf(4096, 0);
  DWORD n = GetPrivateProfileSectionA("S", buf.data(), 4096, f.c_str());
  size_t lines = 0;
  for (DWORD i = 0; i < n; ++i) lines += buf[i] == 0;
  EXPECT_EQ(lines, 90u);
}

TEST_F(IniTest, WinIniIntlHasUsDefaults) {
  char buf[64];
  // No win.ini at all: the keys the suite reads still answer.
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"iDate", "0"}, {"sDate", "/"}, {"sTime", ":"}, {"sCountry", "United States"},
               {"SSHORTDATE", "M/d/yyyy"}, {"sLongDate", "dddd, MMMM dd, yyyy"}, {"iFirstDayOfWeek", "6"}};
  for (const auto& c : cases) {
    GetProfileStringA("intl", c.key, "caller", buf, sizeof buf);
    EXPECT_STREQ(buf, c.expected) << c.key;
  }
  EXPECT_EQ(GetProfileIntA("intl", "iDate", 99), 0u);
  EXPECT_EQ(GetProfileIntA("INTL", "iCountry", 99), 1u);
  GetProfileStringA("intl", "NotARegionalKey", "caller", buf, sizeof buf);
  EXPECT_STREQ(buf, "caller");
  GetProfileStringA("Other", "sDate", "caller", buf, sizeof buf);
  EXPECT_STREQ(buf, "caller");

  // Values in the file win; the table fills only what is missing.
  ASSERT_TRUE(WriteProfileStringA("intl", "iDate", "1"));
  ASSERT_TRUE(WriteProfileStringA("intl", "sDate", "."));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "win.ini"));
  EXPECT_EQ(GetProfileIntA("intl", "iDate", 0), 1u);
  GetProfileStringA("intl", "sDate", "", buf, sizeof buf);
  EXPECT_STREQ(buf, ".");
  GetPrivateProfileStringA("intl", "sTime", "caller", buf, sizeof buf, "WIN.INI");
  EXPECT_STREQ(buf, ":");
}

}  // namespace
