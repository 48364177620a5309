/*
 * Saves small crawls into scratch files, checks the bytes written and reads them back through the
 * database functions. The fixture points one crawl record at three files; Fill scans a page into
 * it and Save closes the mutexes before writing, so a test calls Fill before Save. After a good
 * save the records are gone from memory and reads go to the files, until LoadLinkDatabase brings
 * the array back. Later tests damage, cut or remove those files and look at the answer and the
 * message boxes. The last tests skip the files and work on records in memory and on the mutex
 * wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graph_test_support.h"
#include "link_db_codec.h"
#include "qvshell/password.h"
#include "qvwin/msgbox.h"
#include "qvwin/scratch_folder.h"

namespace link_database_test {
namespace {

// Binary mode keeps every CR LF as stored. A file that cannot be opened gives an empty string
// rather than an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters when a shorter damaged version replaces a longer file: no old tail may
// remain. The temporary stream closes at the end of the statement, so the bytes are on file before
// the next read.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// There is no bounds check: offset plus four must lie within the bytes, which is why the tests
// assert the file size first.
uint32_t Word(const std::string& bytes, size_t offset) { return GetLe32(&bytes[offset]); }

// Message boxes of the run, as "caption: text".
class BoxRecorder {
 public:
  // The hook captures this, so the recorder has to stay in place while it is installed. Answering
  // IDOK lets the tested code go on without a window.
  BoxRecorder() {
    previous_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view caption, UINT) {
      boxes.push_back(std::string(caption) + ": " + std::string(text));
      return IDOK;
    });
  }
  // Putting the earlier hook back leaves no pointer to the dead recorder behind.
  ~BoxRecorder() { qvp::SetMessageBoxHook(previous_); }
  std::vector<std::string> boxes;

 private:
  qvp::MessageBoxHook previous_;
};

// A crawl of three records saved into a scratch folder: the start page (parsed, with a title
// and a base), a page linked twice with a user and password in its address, and an image.
class SavedCrawl : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The paths go into fixed character
  // arrays, so snprintf bounds them by the size of each field.
  void SetUp() override {
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(crawl.ok);
    LinkAnalysisDataStruct& record = crawl.record;
    std::snprintf(record.databaseFile, sizeof record.databaseFile, "%s", folder.File("ZIROVEDA.DAT").c_str());
    std::snprintf(record.referenceFile, sizeof record.referenceFile, "%s", folder.File("ZIROVEDA.REF").c_str());
    std::snprintf(record.dynamicDataFile, sizeof record.dynamicDataFile, "%s", folder.File("ZIROVEDA.DYD").c_str());
  }

  // Record 0, the start page, exists before the scan. The two anchors lead to the same page, one
  // by full address and one by path, so they share record 1; the image becomes record 2.
  void Fill() {
    ASSERT_TRUE(crawl.Scan(R"(<a href="http://bob:pw@www.example.com/private.htm">p</a><a href="/private.htm">q</a>)"
                           R"(<img src="logo.gif" alt="logo">)"));
    LinkDatabaseItem& start = crawl.record.items[0];
    start.crawlFlags |= kCrawlParsed | kCrawlTaken;
    start.status = 200;
    SetLinkText(&crawl.record, &start, LinkTextField::Title, "Home page");
    SetLinkText(&crawl.record, &start, LinkTextField::Base, "/dir/");
  }

  // Closing the mutexes marks the crawl as over; a wait on one of them then returns 1 at once, as
  // the last test of the file shows.
  void Save() {
    CloseLinkMutexes(&crawl.record);
    ASSERT_EQ(SaveDatabaseFiles(&crawl.record), 1);
  }

  std::string Dat() { return ReadBytes(crawl.record.databaseFile); }

  // Declared before the record, so it is destroyed after it and the files outlive the record that
  // names them.
  qvp::ScratchFolder folder{"graphdb"};
  CrawlRecord crawl;
};

// Fixes the layout of all three files on the smallest crawl: a header of 276 bytes, then 936 bytes
// for each record in the .DAT file and 8 bytes for each list entry in the .REF file.
TEST_F(SavedCrawl, StartPageOnlyGivesOneRecordNamingItself) {
  Save();
  const std::string dat = Dat();
  ASSERT_EQ(dat.size(), 276u + 936u);
  // The name has 23 characters, so 24 bytes take in its closing zero. The explicit length is
  // needed because a plain literal would stop there.
  EXPECT_EQ(dat.substr(0, 24), std::string("Zovevevuv Rida Vidozizi\0", 24));
  EXPECT_EQ(Word(dat, 256), 2u);
  EXPECT_EQ(Word(dat, 260), 0u);
  EXPECT_EQ(Word(dat, 264), 71506u);
  // This word equals the size of one record, and the next one the size of one list entry.
  EXPECT_EQ(Word(dat, 268), 936u);
  EXPECT_EQ(Word(dat, 272), 8u);
  const size_t r = 276;
  EXPECT_EQ(dat.substr(r, 16), std::string("www.example.com\0", 16));
  EXPECT_EQ(dat.substr(r + 256, 11), std::string("/dir/a.htm\0", 11));
  EXPECT_EQ(Word(dat, r + 768), 0u);                 // index
  EXPECT_EQ(Word(dat, r + 776), kCrawlEntered);      // crawl flags
  EXPECT_EQ(Word(dat, r + 792), uint32_t(kUrlHttp));  // URL type
  EXPECT_EQ(Word(dat, r + 796), HashUrl("www.example.com", "/dir/a.htm"));
  EXPECT_EQ(Word(dat, r + 912), 1u);    // one parent
  EXPECT_EQ(Word(dat, r + 916), 0u);    // list slots are never stored
  // Offsets count from the start of the .REF file. The parent list follows the header at 276; its
  // single 8-byte entry puts the child list at 284.
  EXPECT_EQ(Word(dat, r + 920), 276u);  // parent list offset
  EXPECT_EQ(Word(dat, r + 924), 1u);    // one child
  EXPECT_EQ(Word(dat, r + 932), 284u);  // child list offset
  const std::string ref = ReadBytes(crawl.record.referenceFile);
  ASSERT_EQ(ref.size(), 276u + 16u);
  EXPECT_EQ(ref.substr(0, 276), dat.substr(0, 276));
  // Two entries of two little-endian words, record index and occurrences: parent 0 once, child 0
  // once. The start page is listed as its own parent and child.
  EXPECT_EQ(ref.substr(276), std::string("\0\0\0\0\1\0\0\0\0\0\0\0\1\0\0\0", 16));
  // With no title or other text set, the texts file is the common header and nothing more.
  EXPECT_EQ(ReadBytes(crawl.record.dynamicDataFile), dat.substr(0, 276));
  // The count survives the save although the array is released, and index checks on later reads
  // from the files depend on it.
  EXPECT_EQ(crawl.record.itemCount.load(), 1);
  EXPECT_FALSE(crawl.record.itemArrayPresent);
}

TEST_F(SavedCrawl, FilesMatchTheGoldenBytes) {
  Fill();
  Save();
  const std::string golden = QV_GRAPH_FIXTURES "/golden/";
  // With this variable set the expected files are rewritten from this run first, so the comparison
  // below then holds by construction. Look at the changed files before keeping them.
  if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) {
    for (const char* name : {"ZIROVEDA.DAT", "ZIROVEDA.REF", "ZIROVEDA.DYD"}) WriteBytes(golden + name, ReadBytes(folder.File(name)));
  }
  for (const char* name : {"ZIROVEDA.DAT", "ZIROVEDA.REF", "ZIROVEDA.DYD"}) {
    EXPECT_EQ(ReadBytes(folder.File(name)), ReadBytes(golden + name)) << name;
  }
}

// Follows one saved crawl through every way of reading it: single records from the files, lists,
// texts, a changed record, and last the whole database loaded into memory.
TEST_F(SavedCrawl, RoundTripThroughTheFiles) {
  Fill();
  Save();
  LinkAnalysisDataStruct& record = crawl.record;
  EXPECT_EQ(QVLA_CheckDatabaseVersion(&record, 2, 0), 1);
  EXPECT_EQ(QVLA_CheckDatabaseVersion(&record, 2, 1), 0);
  ASSERT_EQ(record.itemCount.load(), 3);

  LinkDatabaseItem start{};
  ASSERT_NE(QVLA_ReadDatabaseItem(&record, 0, &start), nullptr);
  // With three records the valid indexes are 0 to 2, so both neighbours of that range have to give
  // null.
  EXPECT_EQ(QVLA_ReadDatabaseItem(&record, -1, &start), nullptr);
  EXPECT_EQ(QVLA_ReadDatabaseItem(&record, 3, &start), nullptr);
  char title[128];
  QVLA_GetPageTitle(&record, start, title);
  EXPECT_STREQ(title, "Home page");
  EXPECT_EQ(ReadLinkText(&record, start, LinkTextField::Base), "/dir/");

  LinkDatabaseItem child{};
  std::string display;
  // Child 0 is the start page itself, so ordinal 1 is the private page. The -1 lets a child of
  // whatever status through; further down the same argument is 404 and selects by status.
  ASSERT_NE(QVLA_GetPageChild(&record, start, &display, 1, -1, 0, &child), nullptr);
  EXPECT_STREQ(child.path, "/private.htm");
  EXPECT_EQ(display, "/private.htm");
  EXPECT_EQ(child.crawlFlags & kCrawlOutside, 0u);
  QVLA_GetPageTitle(&record, child, title);
  EXPECT_STREQ(title, "This page not yet analyzed...");
  int count = 0;
  const std::vector<LinkReferenceEntry> parents = ReadParentList(&record, child, &count);
  // Both anchors sit on one page, so there is one parent entry with two occurrences rather than
  // two entries.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(parents[0].index, 0);
  EXPECT_EQ(parents[0].occurrences, 2);
  LinkDatabaseItem parent{};
  ASSERT_NE(QVLA_GetPageParent(&record, child, &display, 0, 1, &parent), nullptr);
  EXPECT_EQ(display, "http://www.example.com/dir/a.htm");
  EXPECT_EQ(QVLA_GetPageParent(&record, child, &display, 1, 1, &parent), nullptr);

  // The user and password lie scrambled in the texts file, never in the clear.
  const std::string dyd = ReadBytes(record.dynamicDataFile);
  EXPECT_EQ(dyd.find("bob"), std::string::npos);
  char text[kLinkTextSize];
  ASSERT_EQ(QVLA_GetDynamicData(&record, child.user, text), 1);
  // Finding the prefix with rfind at position 0 means the text begins with it.
  EXPECT_EQ(std::string(text).rfind("Encrypt://", 0), 0u);
  EXPECT_EQ(qvui::DecryptPassword(text, kLinkPasswordKey), "bob");
  // Offset 0 lies in the file header, where no text can start, so nothing is read.
  EXPECT_EQ(QVLA_GetDynamicData(&record, 0, text), 0);

  LinkDatabaseItem image{};
  ASSERT_NE(QVLA_GetPageChild(&record, start, &display, 2, -1, 0, &image), nullptr);
  EXPECT_EQ(image.fileType, kFileImage);
  // The scanned tag has alt but neither width nor height, which leaves exactly these two flags.
  EXPECT_EQ(image.attributeFlags, kAttrNoWidth | kAttrNoHeight);

  // A record written to the file reads back changed.
  image.status = 404;
  ASSERT_EQ(QVLA_WriteDatabaseItem(&record, image.index, &image), 1);
  LinkDatabaseItem again{};
  ASSERT_NE(QVLA_ReadDatabaseItem(&record, image.index, &again), nullptr);
  EXPECT_EQ(again.status, 404);
  // Only the image now has status 404, so ordinal 0 among the children with that status is the
  // image and not the first child. The result points to the caller's own buffer.
  EXPECT_EQ(QVLA_GetPageChild(&record, start, &display, 0, 404, 0, &again), &again);
  EXPECT_STREQ(again.path, "/dir/logo.gif");

  // Loaded whole, the records carry report flags that the selectors read.
  ASSERT_EQ(LoadLinkDatabase(&record), 1);
  // The flag is set in memory, written and loaded again, so finding it below shows that it went
  // through the file.
  record.items[2].reportFlags = kReportBroken;
  ASSERT_EQ(WriteLinkDatabaseItems(&record), 1);
  ASSERT_EQ(LoadLinkDatabase(&record), 1);
  EXPECT_EQ(GetNthBrokenLink(&record, 0, false, &display), &record.items[2]);
  EXPECT_EQ(display, "/dir/logo.gif");
  EXPECT_EQ(GetNthBrokenLink(&record, 1, false, nullptr), nullptr);
  EXPECT_EQ(GetNthBrokenLink(&record, 0, true, nullptr), nullptr);
}

// Each damaged .DAT is paired with good .REF and .DYD files, so the refusal can come from that one
// file. Afterwards the texts and lists files are damaged in turn, and at the end all three are
// removed.
TEST_F(SavedCrawl, DamagedFilesAreRefusedWithAMessage) {
  Fill();
  Save();
  BoxRecorder boxes;
  LinkAnalysisDataStruct& record = crawl.record;
  const std::string dat = Dat();
  const std::string ref = ReadBytes(record.referenceFile);
  const std::string dyd = ReadBytes(record.dynamicDataFile);

  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::string wrongIndex = dat;
  // 276 + 936 + 768 = 1980 is the index field of the second record, which has to hold 1, its own
  // position.
  PutLe32(&wrongIndex[276 + 936 + 768], 7);
  std::string badType = dat;
  PutLe32(&badType[276 + 792], 99);
  std::string listPastEnd = dat;
  // The child list would begin exactly at the end of the .REF file, so not even its first entry
  // exists.
  PutLe32(&listPastEnd[276 + 932], static_cast<uint32_t>(ref.size()));
  std::string negativeCount = dat;
  // Read as a signed count this is -1.
  PutLe32(&negativeCount[276 + 912], 0xFFFFFFFFu);
  std::string oldVersion = dat;
  PutLe32(&oldVersion[256], 1);
  const Damage damages[] = {
      {"cut", dat.substr(0, dat.size() - 100)},
      {"header_only_part", dat.substr(0, 200)},
      {"wrong_index", wrongIndex},
      {"bad_type", badType},
      {"list_past_end", listPastEnd},
      {"negative_count", negativeCount},
      {"old_version", oldVersion},
  };
  for (const Damage& damage : damages) {
    WriteBytes(record.databaseFile, damage.bytes);
    boxes.boxes.clear();
    EXPECT_EQ(LoadLinkDatabase(&record), 0) << damage.name;
    ASSERT_EQ(boxes.boxes.size(), 1u) << damage.name;
    EXPECT_NE(boxes.boxes[0].find("ZIROVEDA.DAT"), std::string::npos) << boxes.boxes[0];
    EXPECT_FALSE(record.itemArrayPresent);
  }
  WriteBytes(record.databaseFile, oldVersion);
  EXPECT_EQ(QVLA_CheckDatabaseVersion(&record, 2, 0), 0);
  WriteBytes(record.databaseFile, dat);
  // Reads accept only indexes below the count, so it is set by hand after the refused loads.
  record.itemCount = 3;

  // A text whose stored length runs past the file, or past a text's room, is not read.
  LinkDatabaseItem start{};
  ASSERT_NE(QVLA_ReadDatabaseItem(&record, 0, &start), nullptr);
  char text[kLinkTextSize];
  std::string longText = dyd;
  PutLe32(&longText[start.title], 100000);
  WriteBytes(record.dynamicDataFile, longText);
  EXPECT_EQ(QVLA_GetDynamicData(&record, start.title, text), 0);
  // A length of 600 fits in the file once 700 bytes are appended, so this refusal comes from the
  // room of a text and not from the file size.
  PutLe32(&longText[start.title], 600);
  longText.append(700, 'x');
  WriteBytes(record.dynamicDataFile, longText);
  EXPECT_EQ(QVLA_GetDynamicData(&record, start.title, text), 0);
  // Two bytes before the end there is no room for the four-byte length itself; offset 3, in the
  // next check, lies inside the header.
  EXPECT_EQ(QVLA_GetDynamicData(&record, static_cast<uint32_t>(longText.size()) - 2, text), 0);
  EXPECT_EQ(QVLA_GetDynamicData(&record, 3, text), 0);

  // A list that runs past the end of the lists file is not read.
  WriteBytes(record.referenceFile, ref.substr(0, 280));
  // Starts at -1 so that the 0 below shows the count was written. The file was cut at 280, in the
  // middle of the first entry.
  int count = -1;
  EXPECT_TRUE(ReadChildList(&record, start, &count).empty());
  EXPECT_EQ(count, 0);

  // Missing files are named.
  boxes.boxes.clear();
  std::remove(record.dynamicDataFile);
  std::remove(record.referenceFile);
  EXPECT_EQ(QVLA_GetDynamicData(&record, start.title, text), 0);
  EXPECT_TRUE(ReadChildList(&record, start, &count).empty());
  EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"Rida Vidozizi: Couldn't locate the dynamic data file.",
                                                   "Rida Vidozizi: Couldn't locate the reference list file."}));
  std::remove(record.databaseFile);
  EXPECT_EQ(QVLA_ReadDatabaseItem(&record, 0, &start), nullptr);
  EXPECT_EQ(QVLA_CheckDatabaseVersion(&record, 2, 0), 0);
}

TEST_F(SavedCrawl, DebugModeDumpsRecordsAndLists) {
  Fill();
  // The flag has to be set before Save, since the save writes the dump.
  crawl.record.flags |= kLinkDebugMode;
  Save();
  // Records are numbered from 1 here, one above their index. A record without children gets no
  // Children heading, and the start page, the one Fill marks as parsed, is the one shown as
  // analyzed.
  const char* const expected =
      "1: www.example.com/dir/a.htm - analyzed\r\n"
      "    Parents\r\n"
      "    1: www.example.com/dir/a.htm - analyzed\r\n"
      "    Children\r\n"
      "    1: www.example.com/dir/a.htm - analyzed\r\n"
      "    2: www.example.com/private.htm\r\n"
      "    3: www.example.com/dir/logo.gif\r\n"
      "\r\n"
      "2: www.example.com/private.htm\r\n"
      "    Parents\r\n"
      "    1: www.example.com/dir/a.htm - analyzed\r\n"
      "\r\n"
      "3: www.example.com/dir/logo.gif\r\n"
      "    Parents\r\n"
      "    1: www.example.com/dir/a.htm - analyzed\r\n"
      "\r\n";
  EXPECT_EQ(ReadBytes(folder.File("ZIROVEDA.DBG")), expected);
}

// The second crawl aims at the same .DAT and .REF but at a .DYD in a folder that does not exist.
// The first crawl's .DAT must come through byte for byte, and the second keeps its records in
// memory.
TEST_F(SavedCrawl, FailedSaveLeavesTheOldFiles) {
  Fill();
  Save();
  const std::string before = Dat();
  CrawlRecord second;
  ASSERT_TRUE(second.ok);
  std::snprintf(second.record.databaseFile, sizeof second.record.databaseFile, "%s", crawl.record.databaseFile);
  std::snprintf(second.record.referenceFile, sizeof second.record.referenceFile, "%s", crawl.record.referenceFile);
  std::snprintf(second.record.dynamicDataFile, sizeof second.record.dynamicDataFile, "%s",
                folder.File("missing/ZIROVEDA.DYD").c_str());
  BoxRecorder boxes;
  CloseLinkMutexes(&second.record);
  EXPECT_EQ(SaveDatabaseFiles(&second.record), 0);
  EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"Rida Vidozizi: Couldn't create the dynamic data file."}));
  EXPECT_EQ(Dat(), before);
  EXPECT_TRUE(second.record.itemArrayPresent);
}

TEST(LinkRecords, PathIsPercentEncodedWithinItsField) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ParsedUrl url;
  url.host = "www.example.com";
  // Each blank takes three characters once encoded. The field holds 511 characters and a zero, so
  // the slash and 170 escapes (1 + 170 * 3 = 511) fill it and the remaining blanks and the last
  // byte are dropped.
  url.path = "/" + std::string(200, ' ') + "\xE9";
  url.urlType = kUrlHttp;
  LinkAppendRequest request{&crawl.record.items[0], &url, 1, 0, 0, kTagAnchor, "", 0};
  const int32_t index = AppendDatabaseItem(&crawl.record, request);
  ASSERT_EQ(index, 1);
  const LinkDatabaseItem& item = crawl.record.items[index];
  std::string expected = "/";
  while (expected.size() + 3 <= 511) expected += "%20";
  EXPECT_EQ(std::string(item.path), expected);
  EXPECT_EQ(item.index, 1);
  // A path holding "#" is entered as decided.
  url.path = "/a#b";
  // The request holds a pointer to url, so the changed path is seen without building a new
  // request.
  request.hash = 2;
  const int32_t marked = AppendDatabaseItem(&crawl.record, request);
  EXPECT_EQ(crawl.record.items[marked].status, 200);
  EXPECT_NE(crawl.record.items[marked].crawlFlags & kCrawlTaken, 0u);
  EXPECT_EQ(crawl.record.items[marked].urlType, kUrlUndefined);
}

// The start page and 1000 links make 1001 records, just enough to need a second block. Records and
// lists on both sides of that step are then compared.
TEST(LinkRecords, SecondBlockLeavesEarlierRecordsAndListsAlone) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  std::string page;
  for (int i = 1; i <= 1000; ++i) page += "<a href=\"p" + std::to_string(i) + ".htm\">x</a>";
  ASSERT_TRUE(crawl.Scan(page));
  ASSERT_EQ(crawl.record.items.count(), 1001);
  EXPECT_EQ(crawl.record.items.blocks(), 2);
  EXPECT_STREQ(crawl.record.items[999].path, "/dir/p999.htm");
  EXPECT_STREQ(crawl.record.items[1000].path, "/dir/p1000.htm");
  // The start page heads its own child list, so the list holds 1001 entries and entry 1000 is the
  // last link.
  EXPECT_EQ(crawl.record.items.refs(0).children.size(), 1001u);
  EXPECT_EQ(crawl.record.items.refs(1000).parents[0].index, 0);
  // A second scan of the same page finds every link again through the index and the long list.
  ASSERT_TRUE(crawl.Scan(page));
  EXPECT_EQ(crawl.record.items.count(), 1001);
  EXPECT_EQ(crawl.record.items.refs(0).children[1000].occurrences, 2);
  EXPECT_EQ(crawl.record.items.refs(0).children[1].occurrences, 2);
}

TEST(LinkRecords, WriteBackKeepsWhatOtherWorkersSet) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ASSERT_TRUE(crawl.Scan(R"(<a href="x.htm">x</a>)"));
  LinkDatabaseItem copy{};
  ASSERT_NE(QVLA_ReadDatabaseItem(&crawl.record, 1, &copy), nullptr);
  // Stands for another worker changing the record after the copy was taken. The older copy says 1
  // redirect and status 200, and writing it back must undo neither change.
  crawl.record.items[1].redirectCount = 5;
  crawl.record.items[1].status = kStatusTooManyRedirects;
  copy.status = 200;
  copy.redirectCount = 1;
  ASSERT_EQ(WriteBackDatabaseItem(&crawl.record, 1, &copy), 1);
  EXPECT_EQ(crawl.record.items[1].redirectCount, 5);
  EXPECT_EQ(crawl.record.items[1].status, kStatusTooManyRedirects);
  // A record moved by a redirect is still the link found under its first address; its new
  // address, linked as such, is a link of its own.
  std::snprintf(copy.path, sizeof copy.path, "%s", "/moved.htm");
  ASSERT_EQ(QVLA_WriteDatabaseItem(&crawl.record, 1, &copy), 1);
  ASSERT_TRUE(crawl.Scan(R"(<a href="/moved.htm">m</a><a href="x.htm">x</a>)"));
  // The start page, the moved record and the new record for /moved.htm. The link x.htm finds
  // record 1 again and only raises its occurrences to 2.
  EXPECT_EQ(crawl.record.items.count(), 3);
  EXPECT_STREQ(crawl.record.items[2].path, "/moved.htm");
  ASSERT_EQ(crawl.record.items.refs(1).parents.size(), 1u);
  EXPECT_EQ(crawl.record.items.refs(1).parents[0].occurrences, 2);
}

TEST(LinkLocks, WaitGivesUpWhenTheRunStops) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  std::atomic<int> result{-1};
  // This thread takes the mutex before the other one starts, so the other can return only by
  // giving up.
  ASSERT_EQ(WaitForMutexPumping(&crawl.record, crawl.record.mutexes[kDatabaseMutex]), 1);
  std::thread other([&] { result = WaitForMutexPumping(&crawl.record, crawl.record.mutexes[kDatabaseMutex]); });
  while (result.load() == -1 && !crawl.record.StopRequested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    crawl.record.flags |= kLinkStopRequested;
  }
  // Joined before the result is compared and before the crawl it refers to goes away. The waiter
  // returned 0 and owns nothing, so the release below is this thread's own.
  other.join();
  EXPECT_EQ(result.load(), 0);
  ReleaseLinkMutex(crawl.record.mutexes[kDatabaseMutex]);
  // Closed mutexes mean the crawl is over: nothing to wait for.
  CloseLinkMutexes(&crawl.record);
  EXPECT_EQ(WaitForMutexPumping(&crawl.record, crawl.record.mutexes[kDatabaseMutex]), 1);
}

}  // namespace
}  // namespace link_database_test
