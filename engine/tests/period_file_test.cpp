// Period files: the stored bytes of a small day laid out by hand, the empty day's size, a
// populated analysis through a write and a read, damaged files, and day writes that fail part
// way (the previous day stays readable and complete).
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/keywords.h"
#include "hitcore/trenddb.h"
#include "period_file_format.h"
#include "qvwin/qvfault.h"
#include "table_support.h"

namespace period_file_test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kDay1998Jan5 = 883958400;
constexpr DWORD kNone = 0xFFFFFFFFu;

// ---- Bytes laid out by hand ----

struct Bytes {
  std::string b;
  explicit Bytes(size_t size) : b(size, '\0') {}
  void u16(size_t at, WORD v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
  }
  void u32(size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  void f64(size_t at, double v) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    u32(at, static_cast<DWORD>(bits));
    u32(at + 4, static_cast<DWORD>(bits >> 32));
  }
  void text(size_t at, const char* s) { memcpy(&b[at], s, strlen(s) + 1); }
  // An item record with no links and the given references.
  void item(size_t at, DWORD name, DWORD detailCount, DWORD detailList) {
    u32(at + 0, 348);
    u32(at + 4, 768);
    u32(at + 20, kNone);
    u32(at + 24, kNone);
    u32(at + 332, name);
    u32(at + 336, detailCount);
    u32(at + 340, detailList);
  }
  // A table header as a plain table with items has it (lists empty, chunk 100).
  void header(size_t at, DWORD live, DWORD items, DWORD sort) {
    u32(at + 0, 60);
    u32(at + 4, 768);
    u32(at + 12, live);
    for (size_t f = 20; f <= 36; f += 4) u32(at + f, kNone);
    u32(at + 40, 100);
    u32(at + 52, items);
    u32(at + 56, sort);
  }
};

DWORD Get32(const std::string& b, size_t at) {
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// ---- Analyses ----

class Analysis {
 public:
  Analysis() : handle_(AllocAnalysisContext()), context_(static_cast<AnalysisContext*>(GlobalLock(handle_))) {}
  ~Analysis() {
    GlobalUnlock(handle_);
    DestroyAnalysisContext(handle_);
  }
  AnalysisContext* operator->() const { return context_; }
  AnalysisContext* get() const { return context_; }
  TemplateTable& summary() const { return context_->templateTable; }
  SummaryTable* table(int n) const { return n < 0 ? summary().TopUsersPtr : ContextTable(context_, n); }
  // Finds or adds a name in table n (-1: the VisitorTable).
  NameTableItem* add(int n, const char* name) {
    const DWORD slot = FindOrAddName(table(n), name);
    return slot ? table(n)->items[slot - 1] : nullptr;
  }
  std::string Encoded() const {
    MemoryPeriodSink sink;
    EXPECT_TRUE(EncodePeriodFile(&summary(), &sink));
    return sink.bytes();
  }

 private:
  HGLOBAL handle_;
  AnalysisContext* context_;
};

SearchWordEntry* AddSearchWord(NameTableItem* item, const char* text, DWORD hits, DWORD sessions) {
  SearchWordEntry* entry = FindOrAddSearchWordEntry(item->qvTopNamesCount, item->searchWords, text);
  entry->qvHits = hits;
  entry->qvSessions = sessions;
  return entry;
}

// The small day of the hand-made layout: one document, one search engine with one keyword,
// one visitor with a page and a three-step path.
void FillSmallDay(Analysis& a) {
  ASSERT_TRUE(AllocEmptyPeriodTables(a.get()));
  NameTableItem* doc = a.add(TableDocuments, "/a");
  doc->qvTotalByHits = 5;
  doc->qvTotalByUsers = 2;
  ASSERT_TRUE(AddItemIntervals(doc, 3, 5, 2));
  doc->qvTotalBytes = 1536.0;
  doc->qvTimeOnPages = 30;
  doc->qvTimeOnPagesCount = 1;
  NameTableItem* engine = a.add(TableSearchEngines, "Finder");
  engine->qvTotalByHits = 2;
  AddSearchWord(engine, "cats", 2, 1);
  NameTableItem* host = a.add(-1, "host");
  ASSERT_TRUE(AddVisitorDetail(a.get(), host, DetailDocuments, 7));
  TopNameTable& path = host->topNames[DetailPath];
  for (DWORD step : {3u, 5u, 0x20u}) {
    ASSERT_TRUE(AppendPathStep(a.get(), &path.count, &path.steps, step, step == 3 ? 1 : 0));
  }
  host->qvBanned = 1;
  TemplateTable& s = a.summary();
  s.TodayDateTime = kDay1998Jan5;
  strcpy(s.Today, "Jan/5/1998");
  s.TodaysHits = 7;
  s.hits[3] = 7;
  s.bytes[3] = 1536.0;
  s.Failed404 = 1;
  strcpy(s.busiestDayByHits.label, "Jan/5/1998");
  s.busiestDayByHits.value = 7;
}

TEST(PeriodFileFormat, SmallDayIsStoredAsLaidOut) {
  Analysis a;
  FillSmallDay(a);
  Bytes x(6150);
  x.u32(0, 4310);                          // the TemplateTable block
  x.text(512, "/a");                       // table 7: name, item, sort index
  x.item(515, 512, 0, 0);
  x.u32(515 + 36, 5);
  x.u32(515 + 40 + 12, 5);
  x.u32(515 + 168, 2);
  x.u32(515 + 172 + 12, 2);
  x.f64(515 + 304, 1536.0);
  x.u32(515 + 324, 30);
  x.u32(515 + 328, 1);
  x.u32(863, 0);
  x.text(867, "Finder");                   // table 40: name, keyword text, list entry, item, sort index
  x.text(874, "cats");
  x.u32(879 + 8, 2);
  x.u32(879 + 12, 1);
  x.u32(879 + 16, 874);
  x.item(899, 867, 1, 879);
  x.u32(899 + 36, 2);
  x.u32(1247, 0);
  for (size_t n = 0; n < 41; ++n) {        // the 41 headers
    x.u32(1251 + 60 * n, 60);
    x.u32(1251 + 60 * n + 4, 768);
  }
  x.header(1251 + 60 * 7, 1, 515, 863);
  x.header(1251 + 60 * 40, 1, 899, 1247);
  x.text(3711, "host");                    // the VisitorTable: name, values, 12 list entries, item
  x.u16(3716, 7);
  x.u32(3718, 0x10003);
  x.u32(3722, 5);
  x.u32(3726, 0x20);
  for (size_t j = 0; j < 12; ++j) {
    x.u32(3730 + 14 * j, 14);
    x.u32(3730 + 14 * j + 4, 768);
  }
  x.u16(3730 + 8, 1);
  x.u32(3730 + 10, 3716);
  x.u16(3730 + 14 * 11 + 8, 6);            // three 32-bit steps: six 16-bit units
  x.u32(3730 + 14 * 11 + 10, 3718);
  x.item(3898, 3711, 12, 3730);
  x.u32(3898 + 344, 1);
  x.u32(4246, 0);
  x.header(4250, 1, 3898, 4246);
  x.u32(4310 + 0, 5489);                   // the TemplateTable block
  x.u32(4310 + 4, 768);
  x.u32(4310 + 8, kDay1998Jan5);
  x.text(4310 + 12, "Jan/5/1998");
  x.u32(4310 + 72, 7);
  x.text(4310 + 116, "Jan/5/1998");
  x.u32(4310 + 176, 7);
  x.u32(4310 + 888 + 12, 7);
  x.f64(4310 + 1272 + 24, 1536.0);
  x.u32(4310 + 1808 + 16, 1);
  x.u32(4310 + 1828, 41);
  x.u32(4310 + 1832, 1251);
  x.u32(4310 + 1836, 4250);
  ASSERT_EQ(a.Encoded(), x.b);

  Analysis back;
  ASSERT_TRUE(DecodePeriodFile(reinterpret_cast<const uint8_t*>(x.b.data()), x.b.size(), &back.summary()));
  EXPECT_EQ(back.Encoded(), x.b);
  const NameTableItem* host = back.table(-1)->items[0];
  EXPECT_STREQ(host->qvString, "host");
  ASSERT_EQ(host->qvTopNamesCount, 12u);
  ASSERT_EQ(host->topNames[DetailPath].count, 3);
  EXPECT_EQ(host->topNames[DetailPath].steps[0], 0x10003u);
  EXPECT_EQ(host->topNames[DetailDocuments].slots[0], 7);
  const NameTableItem* engine = back.table(TableSearchEngines)->items[0];
  ASSERT_EQ(engine->qvTopNamesCount, 1u);
  EXPECT_STREQ(engine->searchWords[0]->text, "cats");
  EXPECT_EQ(engine->searchWords[0]->qvSessions, 1u);
  EXPECT_EQ(back.table(TableDocuments)->items[0]->qvTotalBytes, 1536.0);
  EXPECT_STREQ(back.summary().Today, "Jan/5/1998");
}

// A name counted in every interval and one counted in two: each interval's hits and users at its
// place in the stored item, and the same counters read back.
TEST(PeriodFileFormat, ItemIntervalsAreStoredInFullAndReadBack) {
  Analysis a;
  ASSERT_TRUE(AllocEmptyPeriodTables(a.get()));
  NameTableItem* many = a.add(TableDocuments, "/many");
  NameTableItem* few = a.add(TableDocuments, "/few");
  DWORD hits[2][kMaxIntervals] = {}, users[2][kMaxIntervals] = {};
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    hits[0][k] = k + 1;
    users[0][k] = k % 3;
  }
  hits[1][30] = 4;
  users[1][30] = 1;
  users[1][2] = 6;
  for (int i = 0; i < 2; ++i) {
    for (DWORD k = 0; k < kMaxIntervals; ++k) ASSERT_TRUE(AddItemIntervals(i == 0 ? many : few, k, hits[i][k], users[i][k]));
  }
  const std::string bytes = a.Encoded();
  const size_t items[2] = {512 + 6 + 5, 512 + 6 + 5 + kNameTableItemSize};  // behind the names "/many" and "/few"
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Get32(bytes, items[i]), kNameTableItemSize);
    for (DWORD k = 0; k < kMaxIntervals; ++k) {
      EXPECT_EQ(Get32(bytes, items[i] + 40 + 4 * k), hits[i][k]) << i << " interval " << k;
      EXPECT_EQ(Get32(bytes, items[i] + 172 + 4 * k), users[i][k]) << i << " interval " << k;
    }
  }

  Analysis back;
  ASSERT_TRUE(DecodePeriodFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back.summary()));
  EXPECT_EQ(back.Encoded(), bytes);
  for (int i = 0; i < 2; ++i) {
    const NameTableItem* item = back.table(TableDocuments)->items[i];
    for (DWORD k = 0; k < kMaxIntervals; ++k) {
      EXPECT_EQ(ItemIntervalHits(item, k), hits[i][k]) << i << " interval " << k;
      EXPECT_EQ(ItemIntervalUsers(item, k), users[i][k]) << i << " interval " << k;
    }
  }
}

TEST(PeriodFileFormat, EmptyDayHasTheStoredSize) {
  Analysis a;
  ASSERT_TRUE(AllocEmptyPeriodTables(a.get()));
  const std::string bytes = a.Encoded();
  ASSERT_EQ(bytes.size(), 4872u);
  EXPECT_EQ(Get32(bytes, 0), 3032u);
  EXPECT_EQ(Get32(bytes, 3032 + 1832), 512u);
  EXPECT_EQ(Get32(bytes, 3032 + 1836), 2972u);
  EXPECT_EQ(std::string(bytes, 4, 508), std::string(508, '\0'));
}

TEST(PeriodFileFormat, FewerStoredTablesReadBackAsAllTables) {
  Analysis a;
  FillSmallDay(a);
  a.summary().TopTablesCount = 36;  // an older day: tables 36 to 40 were not stored
  const std::string bytes = a.Encoded();
  a.summary().TopTablesCount = ReportTableCount;
  Analysis back;
  ASSERT_TRUE(DecodePeriodFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back.summary()));
  ASSERT_EQ(back.summary().TopTablesCount, 41u);
  EXPECT_EQ(back.table(TableDocuments)->qvCount, 1u);
  EXPECT_EQ(back.table(TableSearchEngines)->qvCount, 0u);
  EXPECT_EQ(back.table(TableSearchEngines)->size, 60u);
}

// A stored day with the layout of the small day, to be damaged.
std::string SmallDayBytes() {
  Analysis a;
  FillSmallDay(a);
  return a.Encoded();
}

TEST(PeriodFileFormat, DamagedFilesAreRefusedWithoutReadingOutside) {
  const std::string good = SmallDayBytes();
  const size_t size = good.size();
  ASSERT_EQ(size, 6150u);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"cut to 3 bytes", [](Bytes& x) { x.b.resize(3); }},
      {"cut by one byte", [](Bytes& x) { x.b.pop_back(); }},
      {"block offset past the end", [size](Bytes& x) { x.u32(0, size); }},
      {"more than 41 tables", [](Bytes& x) { x.u32(4310 + 1828, 42); }},
      {"headers past the end", [size](Bytes& x) { x.u32(4310 + 1832, size - 30); }},
      {"visitor header past the end", [size](Bytes& x) { x.u32(4310 + 1836, size - 20); }},
      {"item count beyond the file", [](Bytes& x) { x.u32(1671 + 12, 0x10000000); }},
      {"freed count beyond the file", [](Bytes& x) { x.u32(1671 + 16, 0xFFFFFFFF); }},
      {"items past the end", [size](Bytes& x) { x.u32(1671 + 52, size); }},
      {"items missing", [](Bytes& x) { x.u32(1671 + 52, 0); }},
      {"header size word", [](Bytes& x) { x.u32(1671, 56); }},
      {"item size word", [](Bytes& x) { x.u32(515, 347); }},
      {"name past the end", [size](Bytes& x) { x.u32(515 + 332, size + 10); }},
      {"name without its NUL", [size](Bytes& x) {
         x.u32(515 + 332, size - 2);
         x.b[size - 2] = x.b[size - 1] = 'x';
       }},
      {"sort index past the end", [size](Bytes& x) { x.u32(1671 + 56, size - 2); }},
      {"sorted slot beyond the table", [](Bytes& x) { x.u32(863, 1); }},
      {"link beyond the table", [](Bytes& x) { x.u32(515 + 24, 9); }},
      {"list head beyond the table", [](Bytes& x) { x.u32(1671 + 32, 1); }},
      {"freed slot the header does not count", [](Bytes& x) { x.u32(515 + 16, 1); }},
      {"list without an end", [](Bytes& x) {
         x.u32(1671 + 24, 0);
         x.u32(515 + 24, 0);
       }},
      {"search list beyond the file", [](Bytes& x) { x.u32(899 + 336, 0x1000000); }},
      {"search text past the end", [size](Bytes& x) { x.u32(879 + 16, size + 1); }},
      {"top-name list beyond the file", [](Bytes& x) { x.u32(3898 + 336, 0x1000000); }},
      {"top-name entry size word", [](Bytes& x) { x.u32(3730, 13); }},
      {"path values of odd length", [](Bytes& x) { x.u16(3730 + 14 * 11 + 8, 5); }},
      {"values past the end", [size](Bytes& x) { x.u32(3730 + 10, size - 1); }},
      {"values missing", [](Bytes& x) { x.u32(3730 + 10, 0); }},
      {"bit flip in the header's zeros", [](Bytes& x) { x.b[300] ^= 0x10; }},
      {"bytes after the counters", [](Bytes& x) { x.b.append(4, '\0'); }},
      {"counters not at the end", [size](Bytes& x) { x.u32(0, size - 1841); }},
      {"counters block size word", [](Bytes& x) { x.u32(4310, 5488); }},
      {"item version word", [](Bytes& x) { x.u32(515 + 4, 769); }},
      {"header version word", [](Bytes& x) { x.u32(1671 + 4, 0); }},
  };
  for (const Case& c : cases) {
    Bytes x(0);
    x.b = good;
    c.damage(x);
    // A copy of exactly the file's size, so any read beyond it is caught.
    std::vector<uint8_t> file(x.b.begin(), x.b.end());
    TemplateTable out{};
    EXPECT_FALSE(DecodePeriodFile(file.data(), file.size(), &out)) << c.what;
    EXPECT_EQ(out.TopTablesPtr, nullptr) << c.what;
    EXPECT_EQ(out.TopUsersPtr, nullptr) << c.what;
  }
}

// ---- Through the database ----

std::vector<UINT> g_shownIds;
void RecordError(HWND, LPCSTR, LPCSTR, UINT, UINT messageId, int) { g_shownIds.push_back(messageId); }

class PeriodFileTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    strcpy(profile_.Name, "0A1B2C3D");
    strcpy(profile_.Extension, "wlp");
    profile_.SpindrelFlag = SpindrelFiles;
    GenerateCorvexFilePath(profilePath_, &profile_);
    g_shownIds.clear();
    ASSERT_EQ(Register(Language(), RecordError), 0);
  }
  void TearDown() override {
    CloseRealtimeDatabase(OpenedRealtimeDatabase());
    EngineTest::TearDown();
  }

  std::string DayFolder() const { return setFolder_ + "0A1B2C3D.dat/daily/"; }
  RealtimeDatabase* Open() {
    return OpenRealtimeDatabase(&profile_, profilePath_, kDay1998Jan5, kDay1998Jan5 + 3600, 1);
  }

  // The day's entry, read again from the start.
  MasterTableEntry Entry(RealtimeDatabase* db) {
    MasterTableEntry entry{};
    SetEntryPointer(db, 0);
    EXPECT_TRUE(ReadNextMasterEntry(db, &entry));
    return entry;
  }

  // Writes the day with CurrentTime `current` and commits it: the write's result, and whether
  // the commit succeeded.
  std::pair<WORD, bool> Store(RealtimeDatabase* db, Analysis& a, DWORD current) {
    MasterTableEntry entry = Entry(db);
    entry.CurrentTime = current;
    const WORD written = WritePeriodFile(&entry, db, a.get());
    if (written != kPeriodWritten) {
      DiscardPeriodFileWrite(db, &entry);
      return {written, false};
    }
    return {written, RewriteLastEntry(db, &entry) != 0};
  }

  // The stored day: the entry's CurrentTime and the day's hits (0 when nothing is loaded).
  std::pair<DWORD, DWORD> Stored(RealtimeDatabase* db) {
    const MasterTableEntry entry = Entry(db);
    Analysis day;
    const WORD read = ReadPeriodFile(&entry, db, day.get());
    if (read != kPeriodLoaded) return {entry.CurrentTime, 0};
    return {entry.CurrentTime, day.summary().TodaysHits};
  }

  std::vector<std::string> PendingFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(DayFolder())) {
      if (e.path().extension() == ".new") names.push_back(e.path().filename());
    }
    return names;
  }

  CorvexEntry profile_{};
  char profilePath_[MAX_PATH];
};

// A rich day: a caching table with "Others", a top item and a freed slot; both search tables;
// visitors with and without lists; counters in every part of the block.
void FillRichDay(Analysis& a) {
  FillSmallDay(a);
  SummaryTable* hosts = a.table(TableClientHosts);
  // "a" expires into the top list, "b" takes its place there and "a" goes to "Others".
  const std::pair<const char*, DWORD> arrivals[] = {
      {"a.example", 0}, {"b.example", 10}, {"c.example", 1000}, {"d.example", 1000}};
  for (const auto& [name, now] : arrivals) {
    ASSERT_NE(InsertOrUpdateName(0, nullptr, a.get(), hosts, name, nullptr, now, 100, 2), 0u);
  }
  const LONG freed = FindNameSlot(hosts, "d.example");  // then a slot is freed
  ASSERT_GT(freed, 0);
  UnlinkItemFromList(hosts, freed);
  InvalidateNameIndex(hosts);
  ReleaseSlot(hosts, freed);
  --hosts->qvCount;
  NameTableItem* keyword = a.add(TableSearchKeywords, "dogs");
  AddSearchWord(keyword, "Finder", 3, 2);
  AddSearchWord(keyword, "Hunter", 1, 1);
  a.add(TableSearchKeywords, "no engines");
  a.add(-1, "quiet visitor")->qvLastPageTime = 77;
  for (int k = 0; k < 24; ++k) {
    a.summary().visits[k] = k;
    a.summary().otherMethodHits[k] = 100 + k;
    a.summary().bytes[k] = k * 0.5;
  }
  strcpy(a.summary().quietestDayByUsers.label, "Jan/4/1998");
  a.summary().quietestDayByUsers.value = kNoValueYet;
  a.summary().Failed503 = 9;
}

TEST_F(PeriodFileTest, PopulatedDayReadsBackAsWritten) {
  RealtimeDatabase* db = Open();
  ASSERT_NE(db, nullptr);
  Analysis a;
  FillRichDay(a);
  ASSERT_EQ(Store(db, a, kDay1998Jan5 + 3000), std::make_pair(kPeriodWritten, true));
  EXPECT_TRUE(PendingFiles().empty());
  const std::string stored = qvtest::ReadAll(DayFolder() + "34b02280.dat");
  // Stored days and the master file keep their bytes from build to build, so the days a user's
  // database holds stay readable (the fixtures also seed the fuzz targets of both decoders).
  EXPECT_EQ(stored, qvtest::ReadAll(std::string(QV_ENGINE_FIXTURES) + "/trenddb/day.dat"));
  EXPECT_EQ(qvtest::ReadAll(DayFolder() + "master.dat"),
            qvtest::ReadAll(std::string(QV_ENGINE_FIXTURES) + "/trenddb/master.dat"));

  Analysis back;
  const MasterTableEntry entry = Entry(db);
  ASSERT_EQ(ReadPeriodFile(&entry, db, back.get()), kPeriodLoaded);
  EXPECT_EQ(back.Encoded(), stored);
  EXPECT_EQ(a.Encoded(), stored);

  // The caching table keeps its "Others", its top item, its freed slot and its lists, and
  // counts on.
  SummaryTable* hosts = back.table(TableClientHosts);
  const SummaryTable* original = a.table(TableClientHosts);
  EXPECT_EQ(hosts->qvCount, 3u);
  EXPECT_EQ(hosts->TopCount, 1u);
  EXPECT_EQ(hosts->DeleteCount, 1u);
  EXPECT_EQ(hosts->itemCapacity, 100u);
  EXPECT_EQ(hosts->rowOrder, hosts->items);
  EXPECT_TRUE(HasOthersItem(hosts));
  EXPECT_EQ(hosts->DeleteListHead, original->DeleteListHead);
  EXPECT_EQ(FindNameSlot(hosts, "C.EXAMPLE"), FindNameSlot(a.table(TableClientHosts), "c.example"));
  const DWORD added = InsertOrUpdateName(0, nullptr, back.get(), hosts, "e.example", nullptr, 1001, 100, 2);
  EXPECT_EQ(added, static_cast<DWORD>(original->DeleteListHead) + 1);  // the freed slot is taken again
  EXPECT_EQ(hosts->DeleteCount, 0u);
  DWORD position = 0;
  EXPECT_TRUE(FindNameTableItem("b.example", hosts, &position));

  const NameTableItem* keyword = back.table(TableSearchKeywords)->items[0];
  ASSERT_EQ(keyword->qvTopNamesCount, 2u);
  EXPECT_STREQ(keyword->searchWords[1]->text, "Hunter");
  EXPECT_EQ(back.table(TableSearchKeywords)->items[1]->qvTopNamesCount, 0u);
  const NameTableItem* quiet = back.table(-1)->items[1];
  EXPECT_EQ(quiet->topNames, nullptr);
  EXPECT_EQ(quiet->qvLastPageTime, 77u);
  EXPECT_EQ(back.summary().bytes[23], 11.5);
  EXPECT_EQ(back.summary().quietestDayByUsers.value, kNoValueYet);
  EXPECT_EQ(back.summary().Failed503, 9u);
  EXPECT_TRUE(ReportTableAt(back.get(), TableSpiders).needed);
}

TEST_F(PeriodFileTest, EmptyDaysAndTheStoredSizeOfAnEmptyDay) {
  RealtimeDatabase* db = Open();
  ASSERT_NE(db, nullptr);
  Analysis day;
  const MasterTableEntry entry = Entry(db);
  EXPECT_EQ(ReadPeriodFile(&entry, db, day.get()), kPeriodEmpty);  // CurrentTime 0: nothing stored
  EXPECT_EQ(LastTrendRefusal(), TrendRefusal::None);

  Analysis empty;
  ASSERT_TRUE(AllocEmptyPeriodTables(empty.get()));
  ASSERT_EQ(Store(db, empty, kDay1998Jan5 + 10), std::make_pair(kPeriodWritten, true));
  EXPECT_EQ(fs::file_size(DayFolder() + "34b02280.dat"), 4872u);
  EXPECT_EQ(Stored(db), std::make_pair(kDay1998Jan5 + 10, 0u));
}

// A day whose entry says it is stored is read from its file or refused with a message naming
// the file and the day; it never reads as a day without records.
TEST_F(PeriodFileTest, StoredDaysThatCannotBeReadAreRefused) {
  const std::string file = "qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat";
  const std::string good = SmallDayBytes();  // its first record: 00:00:00 of the day
  const DWORD template0 = 4310;
  struct Case {
    const char* what;
    DWORD current;  // the entry's CurrentTime
    std::function<void(std::string&)> damage;
    WORD result;
  } cases[] = {
      {"file missing", kDay1998Jan5 + 5, [this](std::string&) { fs::remove(DayFolder() + "34b02280.dat"); },
       kPeriodDamaged},
      {"file empty", kDay1998Jan5 + 5, [](std::string& b) { b.clear(); }, kPeriodDamaged},
      {"file truncated", kDay1998Jan5 + 5, [](std::string& b) { b.resize(5000); }, kPeriodDamaged},
      {"first record before the day",
       kDay1998Jan5 + 5, [](std::string& b) { b[template0 + 8] = static_cast<char>(0x7f); }, kPeriodDamaged},
      {"first record after the day", kDay1998Jan5 + 86400,
       [](std::string& b) { b[template0 + 11] = static_cast<char>(b[template0 + 11] + 1); }, kPeriodDamaged},
      {"first record after the stored time", kDay1998Jan5 + 5,
       [](std::string& b) { b[template0 + 8] = static_cast<char>(b[template0 + 8] + 6); }, kPeriodDamaged},
      {"counts beyond their tables", kDay1998Jan5 + 5, [](std::string& b) { b[1671 + 12] = 9; }, kPeriodDamaged},
      {"sizes inconsistent", kDay1998Jan5 + 5, [](std::string& b) { b += "x"; }, kPeriodDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealtimeDatabase* db = Open();
    ASSERT_NE(db, nullptr);
    std::string bytes = good;
    dir_.Write(file, bytes);
    c.damage(bytes);
    if (fs::exists(DayFolder() + "34b02280.dat")) dir_.Write(file, bytes);
    MasterTableEntry entry = Entry(db);
    entry.CurrentTime = c.current;
    Analysis day;
    EXPECT_EQ(ReadPeriodFile(&entry, db, day.get()), c.result);
    EXPECT_EQ(day.summary().TopTablesPtr, nullptr);  // left as it was
    EXPECT_EQ(LastTrendRefusal(), TrendRefusal::Damaged);
    const std::string message = LastTrendRefusalText();
    EXPECT_NE(message.find(DayFolder() + "34b02280.dat"), std::string::npos) << message;
    EXPECT_NE(message.find("Jan/5/1998"), std::string::npos) << message;
    DestroyRealtimeDatabase(&profile_);
  }
}

// A day the proxy-log engine stored (its 3404-byte counters block with size word 6267 ends the
// file) is refused with the engine that wrote it named, not read as a damaged web-log day.
TEST_F(PeriodFileTest, TheProxyEnginesDayIsRefusedNamingThatEngine) {
  RealtimeDatabase* db = Open();
  ASSERT_NE(db, nullptr);
  Bytes x(512 + 3404);
  x.u32(0, 512);
  x.u32(512, 6267);
  x.u32(512 + 4, 768);
  x.u32(512 + 8, kDay1998Jan5);
  x.u32(512 + 3392, 34);
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat", x.b);
  MasterTableEntry entry = Entry(db);
  entry.CurrentTime = kDay1998Jan5 + 5;
  Analysis day;
  EXPECT_EQ(ReadPeriodFile(&entry, db, day.get()), kPeriodDamaged);
  EXPECT_EQ(day.summary().TopTablesPtr, nullptr);
  EXPECT_EQ(LastTrendRefusal(), TrendRefusal::Damaged);
  const std::string message = LastTrendRefusalText();
  EXPECT_NE(message.find(DayFolder() + "34b02280.dat"), std::string::npos) << message;
  EXPECT_NE(message.find("Jan/5/1998"), std::string::npos) << message;
  EXPECT_NE(message.find("written by the proxy-log engine"), std::string::npos) << message;
  EXPECT_NE(message.find("the web-log engine does not read it"), std::string::npos) << message;

  // Cut by a byte it is no day of either engine: a damaged file.
  x.b.pop_back();
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat", x.b);
  EXPECT_EQ(ReadPeriodFile(&entry, db, day.get()), kPeriodDamaged);
  EXPECT_EQ(std::string(LastTrendRefusalText()).find("proxy-log"), std::string::npos) << LastTrendRefusalText();
}

TEST_F(PeriodFileTest, FailedDayWritesLeaveTheStoredDay) {
  const DWORD first = kDay1998Jan5 + 100, second = kDay1998Jan5 + 200;
  struct Case {
    const char* what;
    qvp::FaultPoint point;
    const char* pathEnd;
    bool written;    // WritePeriodFile succeeds
    bool committed;  // the second day is the stored one afterwards
    bool refused;    // the write is refused as not stored, with the disk's reason (shown by the caller)
  } cases[] = {
      {"pending file cannot be made", qvp::FaultPoint::Open, ".new", false, false, true},
      {"disk full while writing", qvp::FaultPoint::Write, ".new", false, false, true},
      {"sync fails", qvp::FaultPoint::Fsync, ".new", false, false, true},
      {"master file cannot be replaced", qvp::FaultPoint::Rename, "master.dat", true, false, true},
      {"period file rename fails after the commit", qvp::FaultPoint::Rename, "34b02280.dat", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealtimeDatabase* db = Open();
    ASSERT_NE(db, nullptr);
    Analysis one, two;
    ASSERT_TRUE(AllocEmptyPeriodTables(one.get()));
    one.summary().TodaysHits = 1;
    FillSmallDay(two);
    ASSERT_EQ(Store(db, one, first), std::make_pair(kPeriodWritten, true));

    g_shownIds.clear();
    env_.SetFaultHook([&c](qvp::FaultPoint point, std::string_view path) {
      const std::string_view end = c.pathEnd;
      return point == c.point && path.size() >= end.size() && path.substr(path.size() - end.size()) == end ? ENOSPC : 0;
    });
    const auto [written, committed] = Store(db, two, second);
    env_.SetFaultHook({});
    EXPECT_EQ(written, c.written ? kPeriodWritten : kPeriodWriteFailed);
    EXPECT_EQ(g_shownIds, std::vector<UINT>{});
    EXPECT_EQ(LastTrendRefusal(), c.refused ? TrendRefusal::NotStored : TrendRefusal::None);
    if (c.refused) {
      const std::string message = LastTrendRefusalText();
      EXPECT_NE(message.find(qvp::SystemErrorText(ERROR_DISK_FULL)), std::string::npos) << message;
      EXPECT_NE(message.find("Jan/5/1998"), std::string::npos) << message;
    }
    ClearTrendRefusal();
    EXPECT_EQ(committed, c.committed);
    const std::pair<DWORD, DWORD> expected = c.committed ? std::make_pair(second, 7u) : std::make_pair(first, 1u);
    EXPECT_EQ(Stored(db), expected);

    // The day's entry moves on without new records: the stored day goes with it.
    MasterTableEntry entry = Entry(db);
    entry.CurrentTime += 50;
    ASSERT_TRUE(RewriteLastEntry(db, &entry));
    const std::pair<DWORD, DWORD> moved(expected.first + 50, expected.second);
    EXPECT_EQ(Stored(db), moved);

    CloseRealtimeDatabase(db);
    db = Open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(Stored(db), moved);
    EXPECT_TRUE(PendingFiles().empty());
    DestroyRealtimeDatabase(&profile_);
  }
}

TEST_F(PeriodFileTest, WritesLeftByACrashAreSettledOnOpen) {
  RealtimeDatabase* db = Open();
  ASSERT_NE(db, nullptr);
  Analysis one;
  ASSERT_TRUE(AllocEmptyPeriodTables(one.get()));
  one.summary().TodaysHits = 1;
  ASSERT_EQ(Store(db, one, kDay1998Jan5 + 100), std::make_pair(kPeriodWritten, true));
  CloseRealtimeDatabase(db);

  // Written but never committed (its stamp is not the entry's CurrentTime): dropped.
  const std::string later = SmallDayBytes();
  const std::string uncommitted = "qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat.34b02348.new";
  dir_.Write(uncommitted, later);
  db = Open();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Stored(db), std::make_pair(kDay1998Jan5 + 100, 1u));
  EXPECT_TRUE(PendingFiles().empty());
  CloseRealtimeDatabase(db);

  // Committed but not yet renamed (its stamp is the entry's CurrentTime): becomes the day.
  dir_.Write("qvm_site/datfiles/0A1B2C3D.dat/daily/34b02280.dat.34b022e4.new", later);
  db = Open();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Stored(db), std::make_pair(kDay1998Jan5 + 100, 7u));
  EXPECT_TRUE(PendingFiles().empty());
  EXPECT_EQ(qvtest::ReadAll(DayFolder() + "34b02280.dat"), later);
}

}  // namespace
}  // namespace period_file_test
