/*
 * Checks how Windows-style paths are mapped onto a file system that tells upper from lower case.
 * Backslashes become slashes, and each part of the path is matched to the name really on disk;
 * ResolveExisting gives nothing when a part is missing, while ResolveForCreate keeps names that do
 * not exist yet. Wildcards, the program directory and the case-blind comparison are covered as
 * well.
 */
#include "qvwin/qvpath.h"

#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

using qvp::ResolveExisting;
using qvp::ResolveForCreate;
using qvp::WildcardMatch;

TEST(Path, NativePathTurnsBackslashesAndCollapsesRuns) {
  EXPECT_EQ(qvp::NativePath("a\\b\\\\c/d"), "a/b/c/d");
  // The double backslash of a server path is a run like any other, so one slash is left.
  EXPECT_EQ(qvp::NativePath("\\\\server\\x"), "/server/x");
  EXPECT_EQ(qvp::NativePath(""), "");
}

TEST(Path, ResolvesMixedCaseAndBackslashInput) {
  qvtest::TempDir t;
  t.Write("Reports/Site One/Index.HTML", "x");
  std::string base = t.path();
  EXPECT_EQ(ResolveExisting(base + "/reports/SITE ONE/index.html"), base + "/Reports/Site One/Index.HTML");
  EXPECT_EQ(ResolveExisting(base + "\\REPORTS\\site one\\INDEX.html"), base + "/Reports/Site One/Index.HTML");
  // A slash at the end survives the lookup.
  EXPECT_EQ(ResolveExisting(base + "/Reports/"), base + "/Reports/");
  EXPECT_FALSE(ResolveExisting(base + "/reports/missing/index.html"));
  EXPECT_FALSE(ResolveExisting(""));
}

// Needs a case-sensitive file system, or the two files would be one. "L" sorts before "l" in byte
// order, so "Log.Txt" finds LOG.TXT.
TEST(Path, ExactNameWinsOverCaseInsensitiveOne) {
  qvtest::TempDir t;
  t.Write("log.txt", "a");
  t.Write("LOG.TXT", "b");
  EXPECT_EQ(ResolveExisting(t / "LOG.TXT"), t / "LOG.TXT");
  EXPECT_EQ(ResolveExisting(t / "log.txt"), t / "log.txt");
  // No exact match: the first in byte order is chosen, every time.
  EXPECT_EQ(ResolveExisting(t / "Log.Txt"), t / "LOG.TXT");
}

// A path that exists as written comes back as written; one that does not is walked, so a
// wrong-case folder before "..", or a file named as a folder, is resolved as before.
TEST(Path, ExistingSpellingIsKeptAndOthersAreWalked) {
  qvtest::TempDir t;
  t.Write("Reports/Site One/Index.HTML", "x");
  std::string base = t.path();
  // The link shows that a folder reached through it keeps the link's name in the result and is not
  // replaced by its target.
  ASSERT_EQ(symlink((base + "/Reports").c_str(), (base + "/Linked").c_str()), 0);
  const struct {
    std::string asked;
    std::optional<std::string> resolved;
  } cases[] = {
      {base + "/Reports/../Reports/./Site One/Index.HTML", base + "/Reports/../Reports/./Site One/Index.HTML"},
      {base + "/reports/../Reports/Site One/index.html", base + "/Reports/../Reports/Site One/Index.HTML"},
      {base + "/Linked/site one/Index.HTML", base + "/Linked/Site One/Index.HTML"},
      {base + "/Reports/Site One/Index.HTML/", base + "/Reports/Site One/Index.HTML/"},
      {base + "/Reports/Site One/index.html/", base + "/Reports/Site One/Index.HTML/"},
      {base + "/Reports/Site One/Index.HTML/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveExisting(c.asked), c.resolved) << c.asked;
  // The folder is corrected to "Site One", but the new name stays as typed.
  EXPECT_EQ(ResolveForCreate(base + "/Reports/site one/New.txt"), base + "/Reports/Site One/New.txt");
}

TEST(Path, CreateKeepsNewNamesAndFindsExistingOnes) {
  qvtest::TempDir t;
  t.Write("Data/Master.DAT", "x");
  EXPECT_EQ(ResolveForCreate(t / "DATA/new File.txt"), t / "Data/new File.txt");
  EXPECT_EQ(ResolveForCreate(t / "data/master.dat"), t / "Data/Master.DAT");
  // Nothing matches from the first missing folder on, so the path comes back as given and no
  // folder is created.
  EXPECT_EQ(ResolveForCreate(t / "missing/x.txt"), t / "missing/x.txt");
}

// "*.*" also takes names without a dot, "*." takes only those, and "?" stands for exactly one
// character, so "?.txt" does not match "ab.txt".
TEST(Path, WildcardsIgnoreCaseAndFollowWindowsDotRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.log", "ACCESS.LOG", true},   {"*.log", "access.log.gz", false}, {"ex??????.log", "EX991231.log", true},
      {"*.*", "README", true},         {"*", ".hidden", true},            {"access*", "access_log", true},
      {"a*b*c", "axxbyyc", true},      {"a*b*c", "axxbyy", false},        {"*.", "noext", true},
      {"*.", "has.ext", false},        {"log*.*", "logfile", true},       {"?.txt", "ab.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(Path, ProgramDirComesFromTheEnvironmentOrOverride) {
  std::string before = qvp::ProgramDir();
  EXPECT_FALSE(before.empty());
  qvp::SetProgramDir("/tmp/somewhere/");
  EXPECT_EQ(qvp::ProgramDir(), "/tmp/somewhere");
  // An empty string removes the override, which also leaves the setting clean for later tests.
  qvp::SetProgramDir("");
  EXPECT_EQ(qvp::ProgramDir(), before);
}

// Only "A" to "Z" match their lower case: every pair of bytes, in the words compared eight
// bytes at a time and in the bytes behind them.
TEST(Path, EqualNoCaseFoldsOnlyAsciiLetters) {
  // "[" (91) and "{" (123) also lie 32 apart, yet must stay different, since 91 is outside "A" to
  // "Z".
  auto fold = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const std::string base = "Abcdefghijklm";
  // `base` has 13 bytes: 0 and 7 are the ends of the first eight-byte word, 8 and 12 the ends of
  // the five bytes behind it.
  for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{12}}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        std::string x = base, y = base;
        x[at] = static_cast<char>(a);
        y[at] = static_cast<char>(b);
        ASSERT_EQ(qvp::EqualNoCase(x, y), fold(a) == fold(b)) << at << " " << a << " " << b;
      }
    }
  }
  EXPECT_TRUE(qvp::StartsNoCase("%%TOPPAGES%% rest", "%%TopPages%%"));
  // The first eight bytes agree, so only the length can tell these two apart.
  EXPECT_FALSE(qvp::EqualNoCase("abcdefgh", "abcdefghi"));
}
