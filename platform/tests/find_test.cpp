/*
 * Runs wildcard searches through FindFirstFileA, FindNextFileA and FindClose against a small
 * temporary folder and checks what comes back. The fixture writes the same files before each test,
 * and the pattern tests go through one helper that flattens a whole search into a list of names or
 * a single error entry. The later tests call the API directly, to look at the returned record and
 * at the life of a search handle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/file.h"
#include "test_support.h"

namespace {

// Every name a search yields, or the error of FindFirstFile as "error <n>".
std::vector<std::string> Names(const std::string& query) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(query.c_str(), &fd);
  // A failed search becomes a one-element list, so the tables can expect "error 2" just like a
  // list of names.
  if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
  std::vector<std::string> out;
  // FindFirstFileA has already filled in the first match, so it is stored before asking for the
  // next.
  do out.emplace_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  // Read before FindClose, which could change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  return out;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mixed case, a name without an extension and a subfolder each give some pattern below
    // something to tell apart.
    for (const char* n : {"Access.LOG", "error.log", "README", "ex991231.log", "Sub/inner.txt"}) t.Write(n, "12345");
  }
  qvtest::TempDir t;
};

TEST_F(FindTest, WildcardsMatchWithoutCaseInNameOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    V names;
  } cases[] = {
      {"*.log", {"Access.LOG", "error.log", "ex991231.log"}},
      {"*.LOG", {"Access.LOG", "error.log", "ex991231.log"}},
      {"*.*", {".", "..", "Access.LOG", "error.log", "ex991231.log", "README", "Sub"}},
      {"*", {".", "..", "Access.LOG", "error.log", "ex991231.log", "README", "Sub"}},
      {"*.", {".", "..", "README", "Sub"}},
      {"readme", {"README"}},
      {"EX??????.log", {"ex991231.log"}},
      {"E*", {"error.log", "ex991231.log"}},
      {"missing*", {"error 2"}},
  };
  // The expected order ignores case: "ex991231.log" comes before "README", which a plain byte
  // comparison would put first.
  for (const auto& c : cases) EXPECT_EQ(Names(t / c.pattern), c.names) << c.pattern;
}

TEST_F(FindTest, FolderPartResolvesWithoutCaseAndBackslashes) {
  EXPECT_EQ(Names(t.path() + "\\SUB\\*.TXT"), std::vector<std::string>{"inner.txt"});
  // A missing folder, or a file used as one, gives 3; an existing folder with no matching name
  // gives 2.
  EXPECT_EQ(Names(t / "nowhere/*.*"), std::vector<std::string>{"error 3"});
  EXPECT_EQ(Names(t / "README/*"), std::vector<std::string>{"error 3"});
  EXPECT_EQ(Names(t.path() + "/"), std::vector<std::string>{"error 2"});
}

TEST_F(FindTest, ReportsAttributesSizesAndShortNames) {
  // 70000 bytes do not fit in 16 bits, and the name is too long for 8.3: its alias drops the
  // spaces, keeps "LONGFI", adds "~1" and cuts the extension to three letters.
  t.Write("long file name.html", std::string(70000, 'x'));
  struct Case {
    const char* name;
    DWORD attributes;
    DWORD size;
    const char* alias;
  } cases[] = {
      {"Access.LOG", FILE_ATTRIBUTE_ARCHIVE, 5, ""},
      {"Sub", FILE_ATTRIBUTE_DIRECTORY, 0, ""},
      {"long file name.html", FILE_ATTRIBUTE_ARCHIVE, 70000, "LONGFI~1.HTM"},
  };
  for (const auto& c : cases) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((t / c.name).c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_STREQ(fd.cFileName, c.name);
    EXPECT_EQ(fd.dwFileAttributes, c.attributes) << c.name;
    EXPECT_EQ(fd.nFileSizeLow, c.size) << c.name;
    EXPECT_EQ(fd.nFileSizeHigh, 0u);
    EXPECT_STREQ(fd.cAlternateFileName, c.alias);
    EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_TRUE(FindClose(h));
  }
}

TEST_F(FindTest, SearchHandlesAreCheckedAndEndCleanly) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((t / "readme").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The only match came with the handle, so the first step already finds the end.
  EXPECT_FALSE(FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_FALSE(FindNextFileA(h, &fd));  // stays exhausted
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(h));

  // A file handle is not a search handle.
  HANDLE file = CreateFileA((t / "README").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindClose(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
