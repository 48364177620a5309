/*
 * Checks how a list of remote log files is built, named, stored, compared with the previous run
 * and deleted. Listing lines from a server supply sizes and names, each item gets a short local
 * name in the download folder, and the list goes to a state file that the next run reads back. One
 * rule runs through the naming, reading and deleting tests: a local path outside the download
 * folder is not accepted and its file is not touched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "download_list.h"
#include "test_support.h"

namespace download_list_test {
namespace {

using namespace hitcore;

// Gives an empty string when the file cannot be opened.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Covers Unix and DOS style lines. A folder, an unreadable line and an empty line all give 0, so 0
// does not tell an empty file from an unknown size.
TEST(DownloadListTest, SizeFromListingLines) {
  struct Case {
    const char* line;
    uint64_t size;
  } cases[] = {
      {"-rw-r--r--   1 owner    group      123456 Dec 14 10:00 access.log", 123456},
      {"-rw-r--r--\t1 owner group 6000000000 Dec 14 10:00 big.log", 6000000000ull},  // beyond 32 bits
      {"12-14-26  10:00AM               5000 access.log", 5000},
      {"12-14-26  10:00PM       <DIR>          logs", 0},
      {"garbage", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ListingLineSize(c.line), c.size) << c.line;
}

TEST(DownloadListTest, LocalNamesAreShortSafeAndUnique) {
  DownloadList list;
  // The local names are left empty, which marks the items as still needing one.
  for (const char* remote : {"/logs/access_log.2026.txt", "/other/access_log.1.txt", "/x/..", "/x/a:b\x01.log"})
    list.items.push_back({false, "", remote, "line"});
  list.items.push_back({false, "/f/kept.log", "/y/kept.log", "line"});
  AssignLocalFileNames(list, "/f/");
  // "access_log" is cut to its first 8 characters, "access_l", and the extension comes from behind
  // the last dot, so "2026" drops out.
  EXPECT_EQ(list.items[0].local, "/f/access_l.txt");      // 8 before the first dot, 3 after the last
  // The remote folder plays no part in the local name, so this also comes out as "access_l.txt";
  // four letters and a four-digit counter keep the two apart.
  EXPECT_EQ(list.items[1].local, "/f/acce0000.txt");      // the same short name: counter form
  EXPECT_EQ(list.items[2].local, "/f/log");               // ".." never becomes a name
  EXPECT_EQ(list.items[3].local, "/f/a_b_.log");          // separators and control bytes replaced
  EXPECT_EQ(list.items[4].local, "/f/kept.log");          // an assigned name stays
  for (const DownloadItem& item : list.items) EXPECT_TRUE(InsideFolder(item.local, "/f/")) << item.local;
}

TEST(DownloadListTest, StateFileKeepsItemsAndDropsForeignPaths) {
  qvtest::TempDir dir;
  DownloadPaths paths = DownloadPathsFor(dir.path(), "0000001A.wlp");
  // Both paths come from the profile's file name with its extension replaced.
  EXPECT_EQ(paths.stateFile, dir / "0000001A.dir");
  EXPECT_EQ(paths.folder, dir / "0000001A.ftp/");
  DownloadList list;
  list.logPath = "ftp://host/logs/*.log";
  list.items.push_back({false, paths.folder + "a.log", "/logs/a.log", "-rw 1 o g 10 Dec 1 10:00 a.log"});
  // The empty listing checks that an item without one still takes up its full three lines.
  list.items.push_back({false, paths.folder + "b.log", "/logs/b.log", ""});
  ASSERT_TRUE(WriteDownloadList(paths.stateFile, list));
  // The log path comes first, then three CR LF lines per item: local name, remote name, listing.
  // The text ends in two CR LF pairs because the second item's listing is an empty line; dropping
  // that line would shift the items after it.
  EXPECT_EQ(Slurp(paths.stateFile), "ftp://host/logs/*.log\r\n" + paths.folder +
                                        "a.log\r\n/logs/a.log\r\n-rw 1 o g 10 Dec 1 10:00 a.log\r\n" + paths.folder +
                                        "b.log\r\n/logs/b.log\r\n\r\n");
  // The file may be read and written by its owner and by nobody else.
  EXPECT_EQ(std::filesystem::status(paths.stateFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  DownloadList back = ReadDownloadList(paths.stateFile, paths.folder);
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.logPath, list.logPath);
  EXPECT_EQ(back.items[0].listing, list.items[0].listing);
  EXPECT_EQ(back.items[1].local, list.items[1].local);

  // A hand-edited file: an item without remote name is not counted, and a local name outside
  // the download folder is forgotten, never written or deleted.
  std::string text = "p\r\n/etc/passwd\r\n/r/1\r\nL1\r\n" + paths.folder + "x\r\n\r\nL2\r\n" + paths.folder +
                     "../escape\r\n/r/3\r\nL3\r\n";
  // Of the three items the second is dropped, so index 1 is the third one written. Its local name
  // does start with the download folder but climbs out through "..", so comparing prefixes alone
  // would not catch it.
  DownloadList odd = DecodeDownloadList(text, paths.folder);
  ASSERT_EQ(odd.items.size(), 2u);
  EXPECT_EQ(odd.items[0].local, "");
  EXPECT_EQ(odd.items[1].remote, "/r/3");
  EXPECT_EQ(odd.items[1].local, "");
}

TEST(DownloadListTest, PreviousRunDecidesWhatIsFetchedAndDeleted) {
  qvtest::TempDir dir;
  const std::string folder = dir.path() + "/p.ftp/";
  const std::string unchanged = dir.Write("p.ftp/same.log", "x");
  const std::string changed = dir.Write("p.ftp/chg.log", "x");
  const std::string gone = dir.Write("p.ftp/gone.log", "x");
  const std::string outside = dir.Write("keep.txt", "x");
  DownloadList previous;
  previous.items = {{false, unchanged, "/l/same.log", "L same"},
                    {false, changed, "/l/chg.log", "L old"},
                    {false, folder + "lost.log", "/l/lost.log", "L lost"},  // state says fetched, file missing
                    {false, gone, "/l/gone.log", "L gone"},
                    {false, outside, "/l/out.log", "L out"}};
  DownloadList now;
  now.items = {{false, "", "/l/same.log", "L same"},
               {false, "", "/l/chg.log", "L new"},
               {false, "", "/l/lost.log", "L lost"},
               {false, "", "/l/new.log", "L"}};
  // The merge changes the list it is given, so each mode works on its own copy of `now`.
  DownloadList detect = now;
  // Skipping takes an unchanged listing line and a copy still on disk. The first item has both;
  // the second has a new line, the third lost its copy, and the fourth was not in the previous
  // list.
  MergePreviousList(detect, previous, folder, true);
  EXPECT_TRUE(detect.items[0].skip);
  EXPECT_FALSE(detect.items[1].skip);
  EXPECT_FALSE(detect.items[2].skip);
  EXPECT_FALSE(detect.items[3].skip);
  EXPECT_EQ(detect.items[1].local, changed);  // fetched again under its old name
  // The server no longer lists this file, so its old copy is removed.
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(outside));  // never deleted: not in the download folder

  DownloadList always = now;
  MergePreviousList(always, previous, folder, false);
  // With detection off, even the unchanged file that is still on disk is fetched again.
  for (const DownloadItem& item : always.items) EXPECT_FALSE(item.skip);
}

TEST(DownloadListTest, DeletingAStateFileRemovesItsCopiesOnly) {
  qvtest::TempDir dir;
  DownloadPaths paths = DownloadPathsFor(dir.path(), "00000002.wlp");
  const std::string a = dir.Write("00000002.ftp/a.log", "a");
  const std::string part = dir.Write("00000002.part/a.log", "partial");
  const std::string outside = dir.Write("precious.txt", "p");
  DownloadList list;
  list.items = {{false, a, "/a.log", "L"}, {false, outside, "/b.log", "L"}};
  // Written by hand: a writer never names a file outside the folder, a damaged file might.
  dir.Write("00000002.dir", "x\r\n" + a + "\r\n/a.log\r\nL\r\n" + outside + "\r\n/b.log\r\nL\r\n");
  // Just the state file's path is passed, so the folders of finished and partial copies must be
  // worked out from it.
  DeleteFTPListingFiles(paths.stateFile);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(paths.stateFile));
  EXPECT_FALSE(std::filesystem::exists(paths.folder));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

// Servers echo a listed file with or without its path and the ls -l columns; each form names
// the file by its last path component. A name with control bytes is never listed, and control
// bytes elsewhere in a long line do not reach the state file.
TEST(DownloadListTest, ListingEntriesMatchByTheirLastPathComponent) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {
      {"-rw-r--r--   1 loguser  0               3 Dec 16 00:25 /logs/apache_logs", "apache_logs"},
      {"-rw-r--r--   1 owner group 3 Dec 16  2025 logs/apache_logs", "apache_logs"},
      {"-rw-r--r--   1 owner group 3 Dec 16 00:25 apache_logs", "apache_logs"},
      {"-rw-r--r--   1 owner group 3 Dec 16 00:25 my access_log", "my access_log"},
      {"lrwxrwxrwx   1 owner group 3 Dec 16 00:25 current -> access.1", "current"},
      {"12-14-26  10:00AM               5000 \\logs\\access.log", "access.log"},
      {"/logs/apache_logs", "apache_logs"},
      {"apache_logs\r", "apache_logs"},
  };
  // Spaces belong to the name, a link is named without its target, backslashes separate folders
  // too, and a trailing CR is dropped.
  for (const Case& c : cases) EXPECT_EQ(ListingFileName(c.line), c.name) << c.line;

  const std::vector<std::string> longLines = {
      "-rw-r--r--   1 o g 7 Dec 16 00:25 /stats/my access_log",
      "-rw-r--r--   1 o g 5 Dec 16 00:25 /stats/access_log",
      "-rw-r--r-- 1 o 9 Dec 16 00:25 /stats/short.gz",  // no group column
  };
  // The whole name has to match: "my access_log" comes first and ends in the same letters, but is
  // not taken.
  EXPECT_EQ(ListingLineFor(longLines, "access_log"), longLines[1]);
  EXPECT_EQ(ListingLineFor(longLines, "my access_log"), longLines[0]);
  EXPECT_EQ(ListingLineFor(longLines, "short.gz"), longLines[2]);
  // The beginning of a name is no match either, and no match gives an empty string.
  EXPECT_EQ(ListingLineFor(longLines, "access"), "");

  DownloadList list;
  // The explicit length of 9 keeps the zero byte and what follows it; without it the string would
  // end at "evil". The length of 41 below does the same for that name's listing line.
  const std::vector<std::string> names = {"/stats/access_log", std::string("evil\0.log", 9), "esc\x1b[2J.log",
                                          "/stats/access_log", "..", "ok.log"};
  const std::vector<std::string> lines = {
      "-rw-r--r-- 1 o g 5 Dec 16 00:25 /stats/access_log",
      std::string("-rw-r--r-- 1 o g 5 Dec 16 00:25 evil\0.log", 41),
      "-rw-r--r-- 1 o g 5 Dec 16 00:25 esc\x1b[2J.log",
      "-rw-r--r-- 1 \x1b[31mo g 5 Dec 16 00:25 ok.log",
  };
  // Six names leave two items: the names with control bytes, the repeated access_log and ".." are
  // dropped.
  AddListedItems(list, "/stats", names, lines);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].remote, "/stats/access_log");
  // A name that came without a path gets the listed folder in front, while "/stats/access_log" is
  // kept as it is.
  EXPECT_EQ(list.items[1].remote, "/stats/ok.log");
  // A control byte outside the name does not cost the item its place; it is replaced by a question
  // mark.
  EXPECT_EQ(list.items[1].listing, "-rw-r--r-- 1 ?[31mo g 5 Dec 16 00:25 ok.log");
}

}  // namespace
}  // namespace download_list_test
