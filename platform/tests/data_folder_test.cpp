// The data folder beside a read-only install folder: reads fall back to the shipped defaults,
// writes, deletes and renames stay in the data folder, listings merge both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qvwin/atomic_file.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `root` with its bytes: what "unchanged" means for the install folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? std::string("<dir>") : Slurp(e.path().string());
  }
  return out;
}

class DataFolderTest : public ::testing::Test {
 protected:
  qvtest::TempDir install_, data_, outside_;
  std::string in_, da_;
  std::map<std::string, std::string> shipped_;

  void SetUp() override {
    in_ = install_.path();
    da_ = data_.path();
    install_.Write("Settings.ini", "[Main]\r\nColor=blue\r\nSize=3\r\n");
    install_.Write("ADVIEWS.TXT", "abc");
    install_.Write("qvm_site/datfiles/a.prf", "install a");
    install_.Write("qvm_site/datfiles/b.prf", "install b");
    install_.Write("qvm_site/Template/main.htm", "template");
    shipped_ = Snapshot(in_);
    qvp::SetProgramDir(in_);
    qvp::SetDataDir(da_);
  }
  void TearDown() override {
    qvp::SetDataDir("");
    qvp::SetProgramDir("");
    // Whatever a test did, the install folder is as shipped.
    EXPECT_EQ(Snapshot(in_), shipped_);
  }

  std::string Read(const std::string& path) {
    std::string text;
    if (qvp::ReadWholeFile(path, text).status != qvp::ReadStatus::Ok) return "<missing>";
    return text;
  }
  bool Create(const std::string& path, const std::string& bytes, DWORD disposition = CREATE_ALWAYS) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
  }
};

TEST_F(DataFolderTest, ReadsTheDataCopyElseTheInstalledDefault) {
  EXPECT_EQ(Read(in_ + "/qvm_site/datfiles/a.prf"), "install a");
  data_.Write("qvm_site/datfiles/A.PRF", "user a");  // found without case, as any file is
  EXPECT_EQ(Read(in_ + "/qvm_site/datfiles/a.prf"), "user a");
  // The same relative name under the data folder falls back too, so paths built from either agree.
  EXPECT_EQ(Read(da_ + "/qvm_site/datfiles/b.prf"), "install b");
  EXPECT_EQ(Read(da_ + "/Settings.ini").substr(0, 6), "[Main]");
  // A relative path from the install folder as the current folder is the same file.
  const std::string cwd = fs::current_path().string();
  ASSERT_EQ(chdir(in_.c_str()), 0);
  EXPECT_EQ(Read("qvm_site/datfiles/a.prf"), "user a");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(DataFolderTest, WritesLandInTheDataFolderUnderTheSameName) {
  struct Case {
    const char* what;
    std::string path;
    std::function<bool(const std::string&)> write;
    std::string expectedInData;
  };
  std::vector<Case> cases = {
      {"CreateFile", in_ + "/SCHEDLOG.TXT", [&](const std::string& p) { return Create(p, "log"); }, "SCHEDLOG.TXT"},
      {"folders made as the install has them", in_ + "/qvm_site/Template/TEMP0.HTM",
       [&](const std::string& p) { return Create(p, "log"); }, "qvm_site/Template/TEMP0.HTM"},
      {"atomic write, install spelling kept", in_ + "/QVM_SITE/DATFILES/NEW.PRF",
       [](const std::string& p) { return qvp::WriteFileAtomic(p, "log"); }, "qvm_site/datfiles/NEW.PRF"},
      {"replacing file", in_ + "/qvm_site/report.htm",
       [](const std::string& p) { return qvp::ReplaceFileWhole(p, "log"); }, "qvm_site/report.htm"},
      {"stdio", in_ + "/qvm_site/datfiles/c.prf",
       [](const std::string& p) {
         FILE* f = qvp::FOpen(p, "wb");
         bool ok = f && std::fputs("log", f) >= 0;
         return f && std::fclose(f) == 0 && ok;
       },
       "qvm_site/datfiles/c.prf"},
      // ".." is folded before the folder is known: no spelling reaches the install folder.
      {"through the data folder's parent", da_ + "/../" + fs::path(in_).filename().string() + "/x.txt",
       [&](const std::string& p) { return Create(p, "log"); }, "x.txt"},
      {"up and back into the install folder", in_ + "/qvm_site/../qvm_site/./datfiles/d.prf",
       [&](const std::string& p) { return Create(p, "log"); }, "qvm_site/datfiles/d.prf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.write(c.path));
    EXPECT_EQ(Slurp(da_ + "/" + c.expectedInData), "log");
    EXPECT_EQ(Read(c.path), "log");
  }
  // A folder neither has stays missing: the write fails as it would without a data folder.
  EXPECT_FALSE(Create(in_ + "/nowhere/x.txt", "log"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists(da_ + "/nowhere"));
}

TEST_F(DataFolderTest, UpdatingADefaultChangesTheUsersCopyOnly) {
  // Opened for writing in place: the default is copied first, so what is not overwritten stays.
  HANDLE h = CreateFileA((in_ + "/advIews.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(Slurp(da_ + "/ADVIEWS.TXT"), "Zbc");
  // The copy is the user's to write even when the default was installed read-only.
  EXPECT_TRUE(fs::status(da_ + "/ADVIEWS.TXT").permissions() == (fs::status(da_ + "/ADVIEWS.TXT").permissions() |
                                                                   fs::perms::owner_write));
  // Appending continues the default's text.
  FILE* f = qvp::FOpen(in_ + "/qvm_site/datfiles/b.prf", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs(" more", f);
  std::fclose(f);
  EXPECT_EQ(Slurp(da_ + "/qvm_site/datfiles/b.prf"), "install b more");
  // Reading alone copies nothing.
  FILE* r = qvp::FOpen(in_ + "/qvm_site/datfiles/a.prf", "rb");
  ASSERT_NE(r, nullptr);
  std::fclose(r);
  EXPECT_FALSE(fs::exists(da_ + "/qvm_site/datfiles/a.prf"));
  // A new file refuses a name the install folder already has.
  EXPECT_FALSE(Create(in_ + "/qvm_site/datfiles/a.prf", "x", CREATE_NEW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST_F(DataFolderTest, ListingMergesBothFoldersTheUsersCopyWinning) {
  data_.Write("qvm_site/datfiles/B.PRF", "user's b, longer");
  data_.Write("qvm_site/datfiles/c.prf", "c");
  std::vector<std::pair<std::string, DWORD>> seen;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((in_ + "/qvm_site/datfiles/*.prf").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do seen.emplace_back(fd.cFileName, fd.nFileSizeLow);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  const std::vector<std::pair<std::string, DWORD>> expected = {{"a.prf", 9}, {"B.PRF", 16}, {"c.prf", 1}};
  EXPECT_EQ(seen, expected);
  // A folder only the data folder has lists too; one neither has is missing.
  data_.Write("Reports/r.htm", "r");
  EXPECT_NE(FindFirstFileA((in_ + "/Reports/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA((in_ + "/None/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(DataFolderTest, ProfileStringsReadDefaultsAndWriteAWholeCopy) {
  const std::string ini = in_ + "/Settings.ini";
  char buf[64];
  GetPrivateProfileStringA("Main", "Color", "", buf, sizeof buf, ini.c_str());
  EXPECT_STREQ(buf, "blue");
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Color", "red", ini.c_str()));
  GetPrivateProfileStringA("Main", "Color", "", buf, sizeof buf, ini.c_str());
  EXPECT_STREQ(buf, "red");
  // The user's copy starts from the default, so the keys not written are kept.
  EXPECT_EQ(Slurp(da_ + "/Settings.ini"), "[Main]\r\nColor=red\r\nSize=3\r\n");
  // A bare name is the program folder's file, as before.
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Size", "4", "Settings.ini"));
  EXPECT_EQ(GetPrivateProfileIntA("Main", "Size", 0, ini.c_str()), 4u);
}

TEST_F(DataFolderTest, DeleteAndRenameChangeTheDataFolderOnly) {
  // A shipped default cannot be removed or renamed away.
  EXPECT_FALSE(DeleteFileA((in_ + "/qvm_site/datfiles/a.prf").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileA((in_ + "/qvm_site/datfiles/a.prf").c_str(), (in_ + "/qvm_site/datfiles/z.prf").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RemoveDirectoryA((in_ + "/qvm_site/Template").c_str()));
  EXPECT_FALSE(DeleteFileA((in_ + "/missing.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The user's copy is: removing it brings the default back.
  ASSERT_TRUE(Create(in_ + "/qvm_site/datfiles/a.prf", "user a"));
  ASSERT_TRUE(DeleteFileA((in_ + "/qvm_site/datfiles/a.prf").c_str()));
  EXPECT_EQ(Read(in_ + "/qvm_site/datfiles/a.prf"), "install a");

  ASSERT_TRUE(Create(in_ + "/qvm_site/datfiles/n.prf", "new"));
  ASSERT_TRUE(MoveFileA((in_ + "/qvm_site/datfiles/n.prf").c_str(), (in_ + "/qvm_site/datfiles/m.prf").c_str()));
  EXPECT_EQ(Slurp(da_ + "/qvm_site/datfiles/m.prf"), "new");
  EXPECT_FALSE(fs::exists(da_ + "/qvm_site/datfiles/n.prf"));

  ASSERT_TRUE(CreateDirectoryA((in_ + "/Reports").c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(da_ + "/Reports"));
  EXPECT_FALSE(CreateDirectoryA((in_ + "/qvm_site").c_str(), nullptr));  // the install folder has it
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(qvp::MakeDirs(in_ + "/Reports/Web Analysis/Sample"));
  EXPECT_TRUE(fs::is_directory(da_ + "/Reports/Web Analysis/Sample"));
  ASSERT_TRUE(RemoveDirectoryA((in_ + "/Reports/Web Analysis/Sample").c_str()));
  EXPECT_FALSE(fs::exists(da_ + "/Reports/Web Analysis/Sample"));
}

TEST_F(DataFolderTest, PathsOutsideBothFoldersAreUntouched) {
  const std::string file = outside_.path() + "/log.txt";
  ASSERT_TRUE(Create(file, "outside"));
  EXPECT_EQ(Slurp(file), "outside");
  ASSERT_TRUE(DeleteFileA(file.c_str()));
  // A folder whose name only starts like the install folder's is another folder.
  const std::string sibling = in_ + "-other";
  ASSERT_TRUE(fs::create_directory(sibling));
  EXPECT_TRUE(Create(sibling + "/f.txt", "x"));
  EXPECT_TRUE(fs::exists(sibling + "/f.txt"));
  fs::remove_all(sibling);
  EXPECT_TRUE(fs::is_empty(da_));
}

TEST(DataFolderChoice, WritableProgramFolderIsItsOwnElseTheUsersFolder) {
  qvtest::TempDir program, home;
  qvp::SetProgramDir(program.path());
  const char* keep[] = {"QV_DATA_DIR", "XDG_DATA_HOME", "HOME"};
  std::map<std::string, std::string> saved;
  for (const char* k : keep)
    if (const char* v = std::getenv(k)) saved[k] = v;
  unsetenv("QV_DATA_DIR");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", home.path().c_str(), 1);
  qvp::SetDataDir("");  // the environment is read again only on a new choice

  EXPECT_EQ(qvp::DataDir(), program.path());  // a build's folder keeps its data
  ASSERT_EQ(chmod(program.path().c_str(), 0555), 0);
  qvp::SetDataDir("");  // the choice is made again (a running program makes it once)
  EXPECT_EQ(qvp::DataDir(), home.path() + "/.local/share/zovevevuv");
  setenv("XDG_DATA_HOME", (home.path() + "/xdg").c_str(), 1);
  EXPECT_EQ(qvp::DataDir(), home.path() + "/.local/share/zovevevuv");  // kept until chosen again
  qvp::SetDataDir("");
  EXPECT_EQ(qvp::DataDir(), home.path() + "/xdg/zovevevuv");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  qvp::SetDataDir("");
  EXPECT_EQ(qvp::DataDir(), home.path() + "/.local/share/zovevevuv");
  // Nothing is made until something is written, and then only the user may enter.
  EXPECT_FALSE(fs::exists(home.path() + "/.local"));
  ASSERT_TRUE(qvp::WriteFileAtomic(program.path() + "/SCHEDLOG.TXT", "x"));
  struct stat st;
  ASSERT_EQ(stat((home.path() + "/.local/share/zovevevuv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(home.path() + "/.local/share/zovevevuv/SCHEDLOG.TXT"));
  setenv("QV_DATA_DIR", (home.path() + "/service/").c_str(), 1);
  qvp::SetDataDir("");
  EXPECT_EQ(qvp::DataDir(), home.path() + "/service");
  // A new program folder makes the choice again.
  unsetenv("QV_DATA_DIR");
  qvtest::TempDir other;
  qvp::SetProgramDir(other.path());
  EXPECT_EQ(qvp::DataDir(), other.path());

  chmod(program.path().c_str(), 0700);
  for (const char* k : keep) {
    if (saved.count(k))
      setenv(k, saved[k].c_str(), 1);
    else
      unsetenv(k);
  }
  qvp::SetProgramDir("");
  qvp::SetDataDir("");
}

}  // namespace
