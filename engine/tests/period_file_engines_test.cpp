// The period-file codec over both engine descriptions: the web-log engine's, and a proxy-sized
// one (34 tables, 56-byte headers, 388-byte items, 14-byte detail entries, a 3404-byte counters
// block with size word 6267) whose form writes a section before the tables that its items refer
// to, as the proxy engine's user-on-site records are. Each description stores a day and reads
// it back, refuses damaged files, and names the other engine when given its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine_description.h"
#include "hitcore/analysis.h"
#include "hitcore/trenddb.h"
#include "le_bytes.h"
#include "period_file_format.h"
#include "summary_table_checks.h"
#include "table_support.h"

namespace period_file_engines_test {
namespace {

using lebytes::GetU32;
using lebytes::PutU32;

// ---- The proxy-sized description ----

// Its counters: the words of its block that the tests use, the tables, and what its leading
// section holds: one word for some items, by table and slot.
struct ProxyCounters {
  DWORD TodayDateTime = 0;
  DWORD TodaysHits = 0;
  DWORD TopTablesCount = 0;
  SummaryTable* TopTablesPtr = nullptr;
  SummaryTable* TopUsersPtr = nullptr;
  // A key is the table number, with -1 for the session table, and the item's zero-based slot.
  // Being ordered, the map also fixes the order in which the words are stored.
  std::map<std::pair<int, DWORD>, DWORD> marks;
};

constexpr uint32_t kProxyBlock = kProxyLogForm.blockSize;
constexpr uint32_t kProxyTablesAt = kProxyLogForm.tablesCountAt;

// out must have room for kProxyBlock bytes. Clearing it first gives the bytes that no counter
// fills a fixed value, so two encodings of one day compare equal. refs become three consecutive
// words at kProxyTablesAt: the table count, the offset of the table headers and the offset of the
// session header.
void EncodeProxyCounters(const void* counters, std::span<const uint32_t, 3> refs, uint8_t* out) {
  const auto& c = *static_cast<const ProxyCounters*>(counters);
  memset(out, 0, kProxyBlock);
  PutU32(out, kProxyLogForm.blockSizeWord);
  PutU32(out + 4, kAnalysisVersion);
  PutU32(out + 8, c.TodayDateTime);
  PutU32(out + 72, c.TodaysHits);
  for (int i = 0; i < 3; ++i) PutU32(out + kProxyTablesAt + 4 * i, refs[i]);
}

// The length is tested first, so neither word is read from a buffer too short for the block. On
// false, counters and refs stay as they were. The refs are handed on as the file has them, without
// a check of count or offsets here.
bool DecodeProxyCounters(const uint8_t* in, size_t available, void* counters, std::span<uint32_t, 3> refs) {
  if (available < kProxyBlock || GetU32(in) != kProxyLogForm.blockSizeWord || GetU32(in + 4) != kAnalysisVersion) {
    return false;
  }
  auto& c = *static_cast<ProxyCounters*>(counters);
  c.TodayDateTime = GetU32(in + 8);
  c.TodaysHits = GetU32(in + 72);
  for (int i = 0; i < 3; ++i) refs[i] = GetU32(in + kProxyTablesAt + 4 * i);
  return true;
}

// The list number is ignored: each detail list of this form has 4-byte values, which is why
// FillDay can store 70000 in one.
DetailValueForm ProxyDetailValues(DWORD) { return {4, 1}; }

// The leading section: each mark's word; an item's tail holds the offset of its word (0: none).
class ProxySections : public PeriodSections {
 public:
  explicit ProxySections(ProxyCounters* counters) : counters_(counters) {}

  // Must run before the items are encoded, because EncodeItemTail looks up the offsets noted here.
  // The offset is taken before the append, so it points at the word's first byte. For FillDay's
  // marks, {-1, 0} sorts first and gets kPeriodHeaderSize, and {3, 1} gets the place 4 bytes on.
  bool WriteLeading(PeriodWriter& out) override {
    for (const auto& [key, value] : counters_->marks) {
      at_[key] = out.Offset();
      uint8_t word[4];
      PutU32(word, value);
      if (!out.Append(word, 4)) return false;
    }
    return true;
  }
  // An item without a mark leaves its tail untouched, so the "none" value 0 relies on the caller
  // passing a zeroed tail.
  void EncodeItemTail(int table, DWORD slot, const NameTableItem&, uint8_t* tail, size_t size) override {
    const auto found = at_.find({table, slot});
    if (size >= 4 && found != at_.end()) PutU32(tail, found->second);
  }
  // Only notes the offset; the word itself is read by ReadLeading, which therefore has to run
  // after the items are decoded. A zero tail is a valid item without a mark, while a tail too
  // short for an offset fails the decoding.
  bool DecodeItemTail(int table, DWORD slot, const uint8_t* tail, size_t size, NameTableItem*) override {
    if (size < 4) return false;
    if (const DWORD at = GetU32(tail)) at_[{table, slot}] = at;
    return true;
  }
  // Marks from before the read are dropped, so the result holds just what the items refer to.
  bool ReadLeading(PeriodReader& in) override {
    counters_->marks.clear();
    for (const auto& [key, at] : at_) {
      // The offset comes straight from the file and may be any number. It must lie behind the file
      // header, with all 4 bytes inside the file, before the word is fetched.
      if (at < kPeriodHeaderSize || !in.Fits(at, 4) || !in.Spend(4)) return false;
      counters_->marks[key] = GetU32(in.data() + at);
    }
    return true;
  }

 private:
  // Borrowed from the day being coded, which has to outlive this object.
  ProxyCounters* counters_;
  // File offset of each mark's word, under the same keys as marks. WriteLeading fills it when a
  // day is stored, DecodeItemTail when one is read.
  std::map<std::pair<int, DWORD>, DWORD> at_;
};

// day.counters is untyped, so the cast holds only for a day whose counters are a ProxyCounters, as
// Day::day() supplies for the proxy kind. The result is null when memory runs out, since the
// nothrow form of new does not throw.
std::unique_ptr<PeriodSections> MakeProxySections(const StoredDay& day) {
  return std::unique_ptr<PeriodSections>(new (std::nothrow) ProxySections(static_cast<ProxyCounters*>(day.counters)));
}

const PeriodFileForm kProxyPeriodFile{
    .stored = &kProxyLogForm,
    .EncodeCounters = EncodeProxyCounters,
    .DecodeCounters = DecodeProxyCounters,
    .searchListTables = {},
    .DetailValues = ProxyDetailValues,
    .MakeSections = MakeProxySections,
};

const std::vector<hitcore::TableDescription>& ProxyTables() {
  static const std::vector<hitcore::TableDescription> tables = [] {
    std::vector<hitcore::TableDescription> t;
    for (int n = 0; n < 34; ++n) t.push_back({n, "", 0, false});
    return t;
  }();
  return tables;
}

// Starts as a copy of the web-log engine's description, so a field not replaced here keeps that
// engine's value. The summary value 6267 is the word at the start of the counters block and not
// its length; it has to equal the blockSizeWord that EncodeProxyCounters writes.
const hitcore::EngineDescription& ProxyEngine() {
  static const hitcore::EngineDescription engine = [] {
    hitcore::EngineDescription e = hitcore::ThisEngine();
    e.tables = ProxyTables();
    e.stored = {.summary = 6267, .tableHeader = 56, .item = 388, .detailList = 14, .version = kAnalysisVersion};
    e.displayName = kProxyLogForm.displayName;
    e.periodFile = &kProxyPeriodFile;
    return e;
  }();
  return engine;
}

// ---- A day of either engine ----

enum class Engine { Web, Proxy };

const hitcore::EngineDescription& Described(Engine e) { return e == Engine::Web ? hitcore::ThisEngine() : ProxyEngine(); }

// Owns one day's tables and has counters for both engines, of which kind_ selects the set in use.
// Copying is disabled because two copies would release the same tables.
class Day {
 public:
  explicit Day(Engine e) : kind_(e), engine_(Described(e)) {}
  // Also runs for days whose decoding was refused, where the table pointers are still null.
  ~Day() { FreeStoredDayTables(engine_, day()); }
  Day(const Day&) = delete;
  Day& operator=(const Day&) = delete;

  // Builds a view whose pointers lead into this object, so an assignment such as *day().tables =
  // tables changes the member itself. The view must not outlive the Day.
  StoredDay day() {
    if (kind_ == Engine::Web) return StoredDayOf(&web_);
    return {&proxy_, &proxy_.TopTablesCount, &proxy_.TopTablesPtr, &proxy_.TopUsersPtr};
  }
  DWORD& hits() { return kind_ == Engine::Web ? web_.TodaysHits : proxy_.TodaysHits; }
  // Gives the proxy counters' marks for either kind, so FillDay needs no branch; for a web day
  // they are not part of the counters that day() hands to the codec.
  std::map<std::pair<int, DWORD>, DWORD>& marks() { return proxy_.marks; }
  // A negative n means the session table. Needs AllocTables or a successful Decode first, and n is
  // not checked against the table count.
  SummaryTable* table(int n) { return n < 0 ? *day().sessions : &(*day().tables)[n]; }

  // calloc's zeroed memory makes each table start out empty. Call it once on a fresh Day, since it
  // overwrites the pointers without releasing earlier tables.
  void AllocTables() {
    const size_t count = engine_.tables.size();
    auto* tables = static_cast<SummaryTable*>(calloc(count, sizeof(SummaryTable)));
    auto* sessions = static_cast<SummaryTable*>(calloc(1, sizeof(SummaryTable)));
    ASSERT_TRUE(tables && sessions);
    *day().tables = tables;
    *day().tableCount = static_cast<DWORD>(count);
    *day().sessions = sessions;
  }
  // FindOrAddName returns a slot counted from 1, with 0 for failure, hence the minus one. The keys
  // of marks count from 0: "/b", added second, gets slot 2 here and is marked as {3, 1}.
  NameTableItem* add(int n, const char* name) {
    const DWORD slot = FindOrAddName(table(n), name);
    return slot ? table(n)->items[slot - 1] : nullptr;
  }
  std::string Encoded() {
    MemoryPeriodSink sink;
    EXPECT_TRUE(EncodeStoredDay(engine_, day(), &sink));
    return sink.bytes();
  }
  bool Decode(const std::string& bytes, const char** why = nullptr) {
    // An exact-size copy, so a read past the end is caught.
    std::vector<uint8_t> file(bytes.begin(), bytes.end());
    return DecodeStoredDay(engine_, file.data(), file.size(), day(), why);
  }
  const hitcore::EngineDescription& engine() const { return engine_; }

 private:
  Engine kind_;
  const hitcore::EngineDescription& engine_;
  TemplateTable web_{};
  ProxyCounters proxy_;
};

// A table that is no search table in either engine, and the session table's detail list.
constexpr int kPlainTable = 3;
constexpr DWORD kDocumentsList = 0;

// A failed ASSERT in here leaves only this function; the calling test goes on with a partly filled
// day.
void FillDay(Day& d) {
  d.AllocTables();
  d.hits() = 7;
  NameTableItem* a = d.add(kPlainTable, "/a");
  NameTableItem* b = d.add(kPlainTable, "/b");
  ASSERT_TRUE(a && b);
  a->qvTotalByHits = 5;
  // Adds 5 hits and 2 users to interval 3. The item's total is a separate field, which is why it
  // is set to 5 by hand above.
  ASSERT_TRUE(AddItemIntervals(a, 3, 5, 2));
  b->qvTotalBytes = 1536.0;
  NameTableItem* host = d.add(-1, "host");
  ASSERT_TRUE(host);
  ASSERT_TRUE(tablecheck::AttachTopNameLists(host, kVisitorDetailLists, d.engine().stored));
  TopNameTable& list = host->topNames[kDocumentsList];
  const DetailValueForm form = d.engine().periodFile->DetailValues(kDocumentsList);
  // The values' width depends on the engine, so the block is sized from the form: two 4-byte
  // values take 8 bytes in the proxy's. steps and slots below are the 32-bit and 16-bit views of
  // this block.
  list.values = calloc(2, form.bytes);
  ASSERT_TRUE(list.values);
  list.count = 2;
  if (form.bytes == 4) {
    list.steps[0] = 7;
    // Cut to 16 bits it would read back as 4464, so a codec that narrows the values is noticed.
    list.steps[1] = 70000;  // a row number beyond 16 bits where the values are 32-bit
  } else {
    list.slots[0] = 7;
    list.slots[1] = 9;
  }
  // Marks the second item, "/b", and leaves "/a" without one, so both kinds of tail are stored.
  d.marks()[{kPlainTable, 1}] = 0xABCD;
  d.marks()[{-1, 0}] = 42;
}

// Where the records of an encoded day lie.
struct Places {
  // All are byte offsets from the start of the file.
  size_t block, tables, sessions, plainHeader, plainItems;
};
// Follows the offsets without bounds checks, so it is for undamaged days only. The file's first
// word leads to the counters block, whose words behind the table count lead to the headers. Table
// 3's header then lies 180 bytes into the web engine's 60-byte headers, or 168 into the proxy's
// 56-byte ones.
Places Locate(const hitcore::EngineDescription& engine, const std::string& b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  Places at{};
  at.block = GetU32(p);
  at.tables = GetU32(p + at.block + engine.periodFile->stored->tablesCountAt + 4);
  at.sessions = GetU32(p + at.block + engine.periodFile->stored->tablesCountAt + 8);
  at.plainHeader = at.tables + size_t{engine.stored.tableHeader} * kPlainTable;
  // A header's last two words are the offsets of its items and of its sort index, so counting back
  // from the end works for both header sizes: 52 of 60 and 48 of 56.
  at.plainItems = GetU32(p + at.plainHeader + engine.stored.tableHeader - 8);
  return at;
}

class PeriodFileEngines : public ::testing::TestWithParam<Engine> {};

INSTANTIATE_TEST_SUITE_P(BothEngines, PeriodFileEngines, ::testing::Values(Engine::Web, Engine::Proxy),
                         [](const auto& info) { return info.param == Engine::Web ? "Web" : "Proxy"; });

TEST_P(PeriodFileEngines, DayIsStoredInTheEnginesSizesAndReadBack) {
  Day d(GetParam());
  FillDay(d);
  const hitcore::EngineDescription& engine = d.engine();
  const std::string bytes = d.Encoded();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const Places at = Locate(engine, bytes);
  // The counters block is the last record and ends exactly at the end of the file.
  ASSERT_EQ(at.block, bytes.size() - engine.periodFile->stored->blockSize);
  EXPECT_EQ(GetU32(p + at.block), engine.stored.summary);
  EXPECT_EQ(GetU32(p + at.block + engine.periodFile->stored->tablesCountAt), engine.tables.size());
  // The headers lie one after another, the session header right before the counters.
  EXPECT_EQ(at.sessions + engine.stored.tableHeader, at.block);
  for (size_t n = 0; n < engine.tables.size(); ++n) {
    EXPECT_EQ(GetU32(p + at.tables + engine.stored.tableHeader * n), engine.stored.tableHeader) << n;
  }
  EXPECT_EQ(GetU32(p + at.plainHeader + 12), 2u);
  EXPECT_EQ(GetU32(p + at.plainItems), engine.stored.item);
  EXPECT_EQ(GetU32(p + at.plainItems + engine.stored.item), engine.stored.item);  // the second item
  EXPECT_EQ(GetU32(p + at.plainItems + 36), 5u);
  // With nothing before them the tables start behind the header; the proxy form's section
  // comes first.
  const size_t leading = GetParam() == Engine::Proxy ? 8 : 0;
  // The proxy day has two marks of 4 bytes each, so its first name starts 8 bytes later. The
  // explicit length 3 keeps the closing NUL in the comparison.
  EXPECT_EQ(std::string(bytes, kPeriodHeaderSize + leading, 3), std::string("/a\0", 3));

  Day back(GetParam());
  const char* why = nullptr;
  ASSERT_TRUE(back.Decode(bytes, &why)) << why;
  // Encoding the day again compares everything the codec stores; the checks below pick out single
  // values to show they also landed in the right fields.
  EXPECT_EQ(back.Encoded(), bytes);
  EXPECT_EQ(back.hits(), 7u);
  ASSERT_EQ(*back.day().tableCount, engine.tables.size());
  const SummaryTable* plain = back.table(kPlainTable);
  EXPECT_EQ(plain->size, engine.stored.tableHeader);
  ASSERT_EQ(plain->qvCount, 2u);
  EXPECT_STREQ(plain->items[0]->qvString, "/a");
  EXPECT_EQ(ItemIntervalUsers(plain->items[0], 3), 2u);
  EXPECT_EQ(plain->items[1]->qvTotalBytes, 1536.0);
  const NameTableItem* host = back.table(-1)->items[0];
  // All twelve lists come back, although just one of them was given values.
  ASSERT_EQ(host->qvTopNamesCount, 12u);
  EXPECT_EQ(host->topNames[kDocumentsList].size, engine.stored.detailList);
  ASSERT_EQ(host->topNames[kDocumentsList].count, 2);
  if (GetParam() == Engine::Proxy) {
    EXPECT_EQ(host->topNames[kDocumentsList].steps[1], 70000u);
    const std::map<std::pair<int, DWORD>, DWORD> marks = {{{kPlainTable, 1}, 0xABCD}, {{-1, 0}, 42}};
    EXPECT_EQ(back.marks(), marks);
  } else {
    EXPECT_EQ(host->topNames[kDocumentsList].slots[1], 9);
  }
}

TEST_P(PeriodFileEngines, FewerStoredTablesReadBackAsAllTables) {
  Day d(GetParam());
  FillDay(d);
  *d.day().tableCount = kPlainTable;  // an older day: the tables from the plain one on not stored
  // With a count of 3, tables 0 to 2 are written. The full count is put back straight after, so d
  // is a complete day again when it is destroyed.
  const std::string bytes = d.Encoded();
  *d.day().tableCount = static_cast<DWORD>(d.engine().tables.size());
  Day back(GetParam());
  ASSERT_TRUE(back.Decode(bytes));
  ASSERT_EQ(*back.day().tableCount, d.engine().tables.size());
  // The plain table had two items in d; it was not stored, so it comes back empty, yet with its
  // header size set like a stored one.
  EXPECT_EQ(back.table(kPlainTable)->qvCount, 0u);
  EXPECT_EQ(back.table(kPlainTable)->size, d.engine().stored.tableHeader);
}

TEST_P(PeriodFileEngines, DamagedFilesAreRefusedWithoutReadingOutside) {
  Day d(GetParam());
  FillDay(d);
  const hitcore::EngineDescription& engine = d.engine();
  const std::string good = d.Encoded();
  const size_t size = good.size();
  const Places at = Locate(engine, good);
  // Offset of the table count word; the offsets of the table headers and of the session header
  // follow at 4 and 8 bytes behind it.
  const size_t count = at.block + engine.periodFile->stored->tablesCountAt;
  const DWORD header = engine.stored.tableHeader;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut to 3 bytes", [](std::string& b) { b.resize(3); }},
      {"cut by one byte", [](std::string& b) { b.pop_back(); }},
      {"cut before the counters", [&](std::string& b) { b.resize(at.block); }},
      {"counters offset past the end", [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(b.data()), size); }},
      {"one table more than the engine has",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[count]), engine.tables.size() + 1); }},
      {"headers past the end", [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[count + 4]), size - 30); }},
      {"session header past the end",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[count + 8]), size - 20); }},
      {"item count beyond the file",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[at.plainHeader + 12]), 0x10000000); }},
      {"items past the end",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[at.plainHeader + header - 8]), size); }},
      {"sort index past the end",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[at.plainHeader + header - 4]), size - 2); }},
      {"header size word of the other engine",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[at.plainHeader]), header == 60 ? 56 : 60); }},
      {"item size word of the other engine",
       [&](std::string& b) {
         // Puts in the other engine's item size, 388 for 348 or the reverse, so the word is
         // plausible but wrong for this reader.
         PutU32(reinterpret_cast<uint8_t*>(&b[at.plainItems]), engine.stored.item == 348 ? 388 : 348);
       }},
      {"item name past the end",
       [&](std::string& b) { PutU32(reinterpret_cast<uint8_t*>(&b[at.plainItems + 332]), size + 10); }},
      {"detail list beyond the file",
       [&](std::string& b) {
         // The session table's first item is "host". The word at 336 is its number of detail
         // lists, raised from 12 to 16777216, far more than the file could hold.
         const size_t items = GetU32(reinterpret_cast<const uint8_t*>(&b[at.sessions + header - 8]));
         PutU32(reinterpret_cast<uint8_t*>(&b[items + 336]), 0x1000000);
       }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so a refusal comes from that one change.
    std::string bytes = good;
    c.damage(bytes);
    Day out(GetParam());
    EXPECT_FALSE(out.Decode(bytes)) << c.what;
    // A refused day must leave no partly built tables behind in the caller's pointers.
    EXPECT_EQ(*out.day().tables, nullptr) << c.what;
    EXPECT_EQ(*out.day().sessions, nullptr) << c.what;
  }
}

// The section an item refers to is checked like the tables: a reference out of the file is a
// damaged file.
TEST(PeriodFileEnginesProxy, LeadingSectionReferenceOutsideTheFileIsRefused) {
  Day d(Engine::Proxy);
  FillDay(d);
  std::string bytes = d.Encoded();
  const Places at = Locate(d.engine(), bytes);
  // Skips one whole item to reach "/b", the one with the mark; the tail starts 344 bytes into an
  // item.
  const size_t tail = at.plainItems + d.engine().stored.item + 344;  // the second item's tail
  ASSERT_EQ(GetU32(reinterpret_cast<const uint8_t*>(&bytes[tail])), kPeriodHeaderSize + 4);  // its word's place
  // The offset itself still lies inside the file, but the 4-byte word there would run 2 bytes past
  // the end. A check of the start alone would let it through.
  PutU32(reinterpret_cast<uint8_t*>(&bytes[tail]), static_cast<uint32_t>(bytes.size() - 2));
  Day out(Engine::Proxy);
  EXPECT_FALSE(out.Decode(bytes));
}

// A day of one engine read by the other: refused, and the engine that wrote it is told.
TEST_P(PeriodFileEngines, TheOtherEnginesDayIsRefusedNamingItsEngine) {
  const Engine other = GetParam() == Engine::Web ? Engine::Proxy : Engine::Web;
  Day d(other);
  FillDay(d);
  const std::string bytes = d.Encoded();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const hitcore::EngineDescription& reader = Described(GetParam());
  // Null means that no other engine is recognised, which covers both the reader's own files and
  // damaged ones. The name is therefore checked for null before it is compared as a string.
  ASSERT_NE(PeriodFileWriter(reader, p, bytes.size()), nullptr);
  EXPECT_STREQ(PeriodFileWriter(reader, p, bytes.size()), Described(other).displayName);
  EXPECT_EQ(PeriodFileWriter(Described(other), p, bytes.size()), nullptr);  // its own
  Day out(GetParam());
  EXPECT_FALSE(out.Decode(bytes));
  // A damaged file of the other engine is not taken for one of its days.
  const std::string cut = bytes.substr(0, bytes.size() - 1);
  // One byte less and the counters block no longer ends where the file does, so the intact size
  // word in it is not enough to name the engine.
  EXPECT_EQ(PeriodFileWriter(reader, reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), nullptr);
}

}  // namespace
}  // namespace period_file_engines_test
