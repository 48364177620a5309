/*
 * Checks the path and text helpers by comparing whole results with literal strings. The helpers
 * write into buffers owned by the caller, so the tests hand them arrays of MAX_PATH bytes and also
 * try the full and overlong cases. Paths may use slashes, backslashes or both, and the last of
 * either kind divides the folder from the name. The last test needs the application path set
 * before it is read back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvshell/helpers.h"

namespace path_helpers_test {
namespace {

struct SplitCase {
  const char* path;
  const char* directory;
  const char* name;
};

TEST(PathHelpers, SplitsAtTheLastSlashOrBackslash) {
  const SplitCase cases[] = {
      {"/srv/logs/access.log", "/srv/logs/", "access.log"},
      {"report.htm", "", "report.htm"},
      {"C:\\Reports\\index.htm", "C:\\Reports\\", "index.htm"},
      {"/srv/mixed\\sub/name", "/srv/mixed\\sub/", "name"},
      {"/srv/logs/", "/srv/logs/", ""},
      {"", "", ""},
  };
  for (const SplitCase& c : cases) {
    // Both buffers start with text, so a helper that leaves its output untouched for an empty part
    // fails the comparison with "".
    char dir[MAX_PATH] = "junk";
    char name[MAX_PATH] = "junk";
    QVUI_IsolateDirectory(c.path, dir);
    QVUI_IsolateFilename(c.path, name);
    EXPECT_STREQ(dir, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

TEST(PathHelpers, AppendsASeparatorOnlyWhenMissing) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/logs", "/srv/logs/"}, {"/srv/logs/", "/srv/logs/"}, {"C:\\logs\\", "C:\\logs\\"}, {"", ""}};
  for (const auto& [in, out] : cases) {
    char buf[MAX_PATH];
    std::strcpy(buf, in);
    QVUI_AppendBackslash(buf);
    EXPECT_STREQ(buf, out);
  }
  // A full buffer is left alone rather than overrun.
  std::string full(MAX_PATH - 1, 'a');
  char buf[MAX_PATH];
  std::strcpy(buf, full.c_str());
  QVUI_AppendBackslash(buf);
  EXPECT_EQ(std::string(buf), full);
}

TEST(PathHelpers, ExtensionsBelongToTheNamePart) {
  char path[MAX_PATH] = "/srv/logs/access.log.gz";
  char* cut = QVUI_StripExtension(path);
  ASSERT_NE(cut, nullptr);
  // The returned pointer marks where the extension began. That place now holds the terminator, and
  // only ".gz" is gone because the cut is made at the last dot.
  EXPECT_EQ(cut, path + std::strlen("/srv/logs/access.log"));
  EXPECT_STREQ(path, "/srv/logs/access.log");

  char dotted_folder[MAX_PATH] = "../a.b/file";
  EXPECT_EQ(QVUI_StripExtension(dotted_folder), nullptr);
  EXPECT_STREQ(dotted_folder, "../a.b/file");

  char ext[MAX_PATH];
  GetFileExtension("/a.b/file", ext);
  EXPECT_STREQ(ext, "");
  GetFileExtension("\\a\\file.HTM", ext);
  EXPECT_STREQ(ext, ".HTM");

  char replaced[MAX_PATH] = "log";
  ReplaceFileExtension(replaced, ".bak");
  EXPECT_STREQ(replaced, "log.bak");
  std::strcpy(replaced, "/x/report.htm");
  ReplaceFileExtension(replaced, ".txt");
  EXPECT_STREQ(replaced, "/x/report.txt");
}

TEST(PathHelpers, ConstructsFullNames) {
  char out[MAX_PATH];
  EXPECT_STREQ(QVUI_ConstructFullFilename("/srv", "a.log", out), "/srv/a.log");
  EXPECT_STREQ(QVUI_ConstructFullFilename("/srv/", "a.log", out), "/srv/a.log");
  EXPECT_STREQ(QVUI_ConstructFullFilename("", "a.log", out), "a.log");
  std::string long_dir(300, 'd');
  QVUI_ConstructFullFilename(long_dir.c_str(), "a.log", out);
  // 300 letters plus the name do not fit, so the result is cut to MAX_PATH - 1 characters and
  // still ends with a zero.
  EXPECT_EQ(std::strlen(out), MAX_PATH - 1u);
}

TEST(PathHelpers, FileListBytesBecomeZeros) {
  char filter[] = "Logs\1*.log\1";
  QVUI_ConvertFileList(filter);
  // Comparing all 12 bytes, not just a C string, shows both zeros at the end: the converted
  // separator and the literal's own terminator.
  EXPECT_EQ(std::string(filter, sizeof filter), std::string("Logs\0*.log\0\0", 12));
}

TEST(PathHelpers, TokensAndBlanks) {
  char out[32];
  const char* text = "alpha beta";
  // The result points at the blank that ended the token, or is null once the text is used up,
  // which lets a caller loop until null.
  EXPECT_EQ(CopyToken(out, text, 0), text + 5);
  EXPECT_STREQ(out, "alpha");
  EXPECT_EQ(CopyToken(out, "alpha", 0), nullptr);
  EXPECT_STREQ(out, "alpha");
  const char* word = "alphabet";
  // A limit of 3 stops the copy inside the word, and the rest can be read from the returned place;
  // 0 means no limit.
  EXPECT_EQ(CopyToken(out, word, 3), word + 3);
  EXPECT_STREQ(out, "alp");
  const char* blanks = "  x";
  EXPECT_EQ(CopyToken(out, blanks, 0), blanks);  // callers skip blanks first
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CopyToken(out, "", 0), nullptr);
  EXPECT_EQ(SkipBlanks(blanks), blanks + 2);
  EXPECT_EQ(SkipBlanks(" \t "), nullptr);
  EXPECT_EQ(SkipBlanks(nullptr), nullptr);
}

TEST(PathHelpers, ProgramFolderFiles) {
  char dir[MAX_PATH];
  char ini[MAX_PATH];
  QVUI_GetLocalDirectory(nullptr, dir);
  QVUI_GetConfigFilePath(ini);
  ASSERT_GT(std::strlen(dir), 1u);
  EXPECT_EQ(dir[std::strlen(dir) - 1], '/');
  EXPECT_EQ(std::string(ini), std::string(dir) + "quorvane.ini");
  char app[MAX_PATH];
  CVX_InitApplicationPath(nullptr);
  EXPECT_EQ(QVUI_GetApplicationPath(app, MAX_PATH), static_cast<int>(std::strlen(dir)));
  EXPECT_STREQ(app, dir);
}

}  // namespace
}  // namespace path_helpers_test
