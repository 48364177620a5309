// Report order of the tables: sorting keys and ties, caching tables with "Others", folding of
// cached twins, the conservation of counts through the top list, and the finishing pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hitcore/analysis.h"
#include "qvwin.h"
#include "table_support.h"

namespace top_lists_test {
namespace {

// Fills small tables, either by writing counts straight into items or by passing names through the
// caching insert, then checks row order, slot links and totals. The caching tests steer everything
// with the time given to InsertNameItem: a jump beyond the timeout makes earlier names expire into
// the top list or "Others" before the next check. The finishing tests run the whole pass over a
// locked context and compare tables that are treated differently. The label tests use no tables;
// they set a vocabulary and an interval layout, which must be in place before a label is
// formatted.
struct Row {
  const char* name;
  DWORD hits;
  DWORD users;
};

// FindOrAddName returns the slot plus one, with 0 for failure, hence the `slot - 1` below. A
// failed ASSERT in here returns from this helper alone; the calling test runs on.
void Fill(SummaryTable* table, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    const DWORD slot = FindOrAddName(table, r.name);
    ASSERT_NE(slot, 0u);
    NameTableItem* item = table->items[slot - 1];
    item->qvTotalByHits = r.hits;
    item->qvTotalByUsers = r.users;
  }
}

// Reads `items`, not `rowOrder`, so it shows how the slots themselves were moved. An item without
// a name gives "" rather than a null string. The caller must pass no more rows than the table has
// items.
std::vector<std::string> Names(const SummaryTable* table, DWORD rows) {
  std::vector<std::string> names;
  for (DWORD i = 0; i < rows; ++i) names.push_back(table->items[i]->qvString ? table->items[i]->qvString : "");
  return names;
}

// Size and version are set before any table function sees the struct. The destructor frees the
// names even when an ASSERT leaves the test early.
struct Table {
  SummaryTable t{};
  Table() {
    t.size = kSummaryTableSize;
    t.version = kAnalysisVersion;
  }
  ~Table() { FreeNameTable(&t); }
};

TEST(SortNameTable, KeysAndTies) {
  // By hits b and e tie at 9 and a and c at 5; by users c and d tie at 7 and a and b at 1. Both
  // sorts therefore have two ties that the counts alone cannot settle.
  const std::vector<Row> rows = {{"a", 5, 1}, {"b", 9, 1}, {"c", 5, 7}, {"d", 0, 7}, {"e", 9, 0}};
  struct Case {
    int mode;
    std::vector<std::string> order;
  };
  // Equal counts keep the order in which the names were first counted.
  const Case cases[] = {{SortByHits, {"b", "e", "a", "c", "d"}}, {SortByUsers, {"c", "d", "a", "b", "e"}}};
  for (const Case& c : cases) {
    Table table;
    Fill(&table.t, rows);
    SortNameTable(&table.t, c.mode);
    EXPECT_EQ(Names(&table.t, table.t.qvCount), c.order) << c.mode;
    EXPECT_EQ(table.t.rowOrder, table.t.items);  // readers see the sorted items
    // Slots changed; names are still found where they now are.
    EXPECT_EQ(FindNameSlot(&table.t, "d"), static_cast<LONG>(c.mode == SortByHits ? 4 : 1));
  }
}

// The comparisons take pointers to item pointers, as qsort passes the elements of an item array.
// The larger count goes first: 10 hits against 2 is negative, 1 user against 3 is positive, and 10
// against 10 is 0, which leaves ties to the caller.
TEST(SortNameTable, Comparisons) {
  NameTableItem big{}, small{}, same{};
  big.qvTotalByHits = 10;
  small.qvTotalByHits = 2;
  same.qvTotalByHits = 10;
  big.qvTotalByUsers = 1;
  small.qvTotalByUsers = 3;
  NameTableItem* p[] = {&big, &small, &same};
  EXPECT_LT(CompareItemsByHits(&p[0], &p[1]), 0);
  EXPECT_GT(CompareItemsByHits(&p[1], &p[0]), 0);
  EXPECT_EQ(CompareItemsByHits(&p[0], &p[2]), 0);
  EXPECT_GT(CompareItemsByUsers(&p[0], &p[1]), 0);
}

// A caching table: "Others" stays the first row, freed slots sink behind the live rows, and
// the lists are linked anew so counting could go on.
TEST(SortTableItems, OthersFirstFreedSlotsLast) {
  Table table;
  AnalysisContext context{};
  // With a top limit of 0 there is no top list, so what expires is folded into "Others" in slot 0.
  for (const char* name : {"old1", "old2"}) InsertNameItem(0, nullptr, &context, &table.t, name, "", 0, 10, 0);
  // At time 100 the names from time 0 are past the timeout of 10. x and y take the two slots they
  // free and z needs a new one, which makes four slots in all.
  for (const Row& r : std::vector<Row>{{"x", 1, 0}, {"y", 8, 0}, {"z", 4, 0}}) {
    const DWORD slot = InsertNameItem(0, nullptr, &context, &table.t, r.name, "", 100, 10, 0);
    table.t.items[slot - 1]->qvTotalByHits = r.hits;
  }
  table.t.items[0]->qvTotalByHits = 50;  // "Others" would sort first by count, but stays first anyway
  ASSERT_EQ(table.t.DeleteCount, 0u);     // old1 and old2 were folded and their slots reused
  InsertNameItem(0, nullptr, &context, &table.t, "w", "", 200, 10, 0);  // x, y, z expire
  ASSERT_EQ(table.t.qvCount, 2u);
  // Three slots are freed and w takes one of them, which leaves two. qvCount counts live rows
  // only, here "Others" and w, so it is smaller than the number of slots in use.
  ASSERT_EQ(table.t.DeleteCount, 2u);
  table.t.items[FindNameSlot(&table.t, "w")]->qvTotalByHits = 3;

  SortTableItems(&table.t, SortByHits, 1);
  EXPECT_EQ(table.t.items[0]->qvOverflow, 1u);
  EXPECT_STREQ(table.t.items[1]->qvString, "w");
  EXPECT_EQ(table.t.items[2]->qvDeleted, 1u);
  EXPECT_EQ(table.t.items[3]->qvDeleted, 1u);
  // The date list starts at w in slot 1, behind "Others". The freed slots 2 and 3 are chained in
  // slot order, so the next new name gets slot 2.
  EXPECT_EQ(table.t.DateListHead, 1);
  EXPECT_EQ(table.t.DeleteListHead, 2);
  EXPECT_EQ(table.t.items[2]->qvNextLink, 3);
  // Counting goes on: the freed slots are reused, the known name is found.
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "W", "", 201, 10, 0), 2u);
  // The result is the slot plus one: 3 means slot 2, the head of the freed list.
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "v", "", 201, 10, 0), 3u);
}

// Client hosts have no "Others": the first host counted is sorted like every other row.
TEST(SortTableItems, PlainTableSortsItsFirstRowToo) {
  Table table;
  Fill(&table.t, {{"first", 1, 0}, {"second", 5, 0}, {"third", 3, 0}});
  SortTableItems(&table.t, SortByHits, 1);
  EXPECT_EQ(Names(&table.t, 3), (std::vector<std::string>{"second", "third", "first"}));
  // These names came in through FindOrAddName, without times, so there is no date list to link and
  // its head must stay kNoSlot.
  EXPECT_EQ(table.t.DateListHead, kNoSlot);
}

TEST(MergeDuplicateTableItems, CachedTwinJoinsItsTopItem) {
  Table table;
  AnalysisContext context{};
  InsertNameItem(0, nullptr, &context, &table.t, "acme.com", "", 0, 10, 500);
  // The insert is made for its effect: time 100 is past acme.com's timeout. `top` merely records
  // that the insert succeeded; it is not a slot.
  const DWORD top = InsertNameItem(0, nullptr, &context, &table.t, "other.org", "", 100, 10, 500) ? 1 : 0;
  ASSERT_EQ(top, 1u);  // acme.com expired into the top list
  const LONG acme = FindNameSlot(&table.t, "acme.com");
  table.t.items[acme]->qvTotalByHits = 2;
  ASSERT_TRUE(AddItemIntervals(table.t.items[acme], 4, 2, 0));
  // acme.com is already on the top list, yet the same name in other case gets a slot of its own in
  // the cache. That makes four live rows: "Others", acme.com, other.org and this twin.
  const DWORD twin = InsertNameItem(0, nullptr, &context, &table.t, "ACME.com", "", 150, 10, 500);
  NameTableItem* cached = table.t.items[twin - 1];
  cached->qvTotalByHits = 5;
  ASSERT_TRUE(AddItemIntervals(cached, 4, 5, 0));
  cached->qvTotalByUsers = 1;
  cached->qvTotalBytes = 512;
  ASSERT_EQ(table.t.qvCount, 4u);

  MergeDuplicateTableItems(&table.t);
  const NameTableItem* merged = table.t.items[acme];
  // 2 hits of the top item plus 5 of the twin, both in the total and in interval 4. The last time
  // is the later of the two, 150, not a sum.
  EXPECT_EQ(merged->qvTotalByHits, 7u);
  EXPECT_EQ(ItemIntervalHits(merged, 4), 7u);
  EXPECT_EQ(merged->qvTotalByUsers, 1u);
  EXPECT_EQ(merged->qvTotalBytes, 512.0);
  EXPECT_EQ(merged->qvLastDateTime, 150u);
  EXPECT_EQ(table.t.items[twin - 1]->qvDeleted, 1u);
  EXPECT_EQ(table.t.qvCount, 3u);  // the live rows: Others, acme.com, other.org
  // The twin's freed slot must end up behind the three live rows. Readers walk rows 0 to qvCount -
  // 1, so a freed row among them would show up as a null name.
  SortTableItems(&table.t, SortByHits, 0);
  for (DWORD row = 0; row < table.t.qvCount; ++row) EXPECT_NE(table.t.items[row]->qvString, nullptr) << row;
}

// Whatever leaves the top list is kept in "Others": nothing counted is lost.
TEST(TopList, OthersHoldsExactlyWhatWasCut) {
  Table table;
  AnalysisContext context{};
  constexpr DWORD kMaxTop = 6;
  DWORD counted = 0;
  // A fixed seed repeats the same names and hits from run to run.
  srand(7);
  for (DWORD round = 0; round < 40; ++round) {
    for (int i = 0; i < 25; ++i) {
      const std::string name = "org" + std::to_string(rand() % 60);
      // Rounds are 100 apart and the timeout is 50, so the names of one round have expired when
      // the next begins. With 60 possible names and little room on top, items keep entering and
      // leaving the list.
      const DWORD slot = InsertNameItem(0, nullptr, &context, &table.t, name.c_str(), "", round * 100, 50, kMaxTop);
      ASSERT_NE(slot, 0u);
      const DWORD hits = 1 + rand() % 5;
      // The remainder keeps the interval index between 0 and 31; rounds 32 to 39 add to intervals
      // 0 to 7 again. `counted` goes up by the same hits, so it is the reference for both sums
      // below.
      for (DWORD h = 0; h < hits; ++h) ASSERT_TRUE(CountIntervalHit(table.t.items[slot - 1], round % 32));
      counted += hits;
    }
  }
  // Time 100000 is far past the last round at 3900, so whatever was still cached expires now.
  // "last" gets no hits and leaves `counted` unchanged.
  InsertNameItem(0, nullptr, &context, &table.t, "last", "", 100000, 50, kMaxTop);
  // The limit is one more than the items the list holds: 6 leaves room for 5.
  EXPECT_EQ(table.t.TopCount, kMaxTop - 1);
  SortTableItems(&table.t, SortByHits, 1);
  DWORD kept = 0, intervals = 0;
  for (DWORD row = 0; row < table.t.qvCount; ++row) {
    kept += table.t.items[row]->qvTotalByHits;
    for (DWORD k = 0; k < kMaxIntervals; ++k) intervals += ItemIntervalHits(table.t.items[row], k);
  }
  // Totals and intervals are added up separately, because an eviction that carried over one but
  // not the other would pass a single check.
  EXPECT_EQ(kept, counted);
  EXPECT_EQ(intervals, counted);
  // Shows that something was really cut; otherwise the sums would match without "Others" having
  // taken part.
  EXPECT_GT(table.t.items[0]->qvTotalByHits, 0u);
  EXPECT_EQ(table.t.qvCount, 1 + (kMaxTop - 1) + 1);  // Others, the top list, "last"
  // Starts at row 1 because "Others" keeps its place whatever its count. The bound `row + 1` keeps
  // the second item of the pair within the live rows.
  for (DWORD row = 1; row + 1 < table.t.qvCount; ++row) {
    EXPECT_GE(table.t.items[row]->qvTotalByHits, table.t.items[row + 1]->qvTotalByHits);
  }
}

// Puts the same three rows into four tables. By hits they read p2, p3, p1, by users p1, p3, p2,
// and as filled p1, p2, p3. The three orders differ, so the order found tells which sort ran, or
// that none did.
class FinishTables : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = AllocAnalysisContext();
    context = static_cast<AnalysisContext*>(GlobalLock(handle));
    ASSERT_EQ(AllocEmptyPeriodTables(context), 1);
    const std::vector<Row> rows = {{"p1", 3, 9}, {"p2", 8, 1}, {"p3", 5, 5}};
    for (int n : {TableHours, TableDocuments, TableReferringSites, TableSearchEngines}) Fill(ContextTable(context, n), rows);
  }
  void TearDown() override {
    // The context pointer comes from the lock on the handle, so it must not be used from here on;
    // the lock is given back before the context is destroyed.
    GlobalUnlock(handle);
    DestroyAnalysisContext(handle);
  }
  std::vector<std::string> Order(int n) { return Names(ContextTable(context, n), 3); }
  HGLOBAL handle = nullptr;
  AnalysisContext* context = nullptr;
};

TEST_F(FinishTables, SortsByHitsAndKeepsFormerRowNumbers) {
  FinishReportTables(context, 1);
  EXPECT_EQ(Order(TableDocuments), (std::vector<std::string>{"p2", "p3", "p1"}));
  EXPECT_EQ(Order(TableSearchEngines), (std::vector<std::string>{"p2", "p3", "p1"}));
  EXPECT_EQ(Order(TableReferringSites), (std::vector<std::string>{"p1", "p3", "p2"}));  // always by users
  EXPECT_EQ(Order(TableHours), (std::vector<std::string>{"p1", "p2", "p3"}));          // calendar order kept
  const SummaryTable* documents = ContextTable(context, TableDocuments);
  // p2 was filled as row 1 and now stands in row 0; p1 was row 0 and is now last. The item carries
  // its former row along when it moves.
  EXPECT_EQ(documents->items[0]->qvOriginalIndex, 1u);
  EXPECT_EQ(documents->items[2]->qvOriginalIndex, 0u);

  ResetAllTableRowOrders(handle);
  EXPECT_EQ(documents->rowOrder, nullptr);
  // Without a row order the lookup falls back to `items`. With three rows, 2 is the last row
  // accepted and 3 gives null.
  EXPECT_EQ(GetTableRowsChecked(documents, 2), documents->items);
  EXPECT_EQ(GetTableRowsChecked(documents, 3), nullptr);
}

TEST_F(FinishTables, SortOrderTwoSortsByUsers) {
  // Must be set before the finishing pass, which reads it to choose the key. The referring sites
  // come out the same as under the default order.
  context->sortOrder = 2;
  FinishReportTables(context, 1);
  EXPECT_EQ(Order(TableDocuments), (std::vector<std::string>{"p1", "p3", "p2"}));
  EXPECT_EQ(Order(TableReferringSites), (std::vector<std::string>{"p1", "p3", "p2"}));
}

TEST_F(FinishTables, OlderContextWithoutTheLastTablesLeavesThemAlone) {
  // A count of 36 ends before the search engines table, so the pass must not touch it: a sort by
  // hits would have put p2 first. The full count is put back before the table is read and the
  // context destroyed.
  context->templateTable.TopTablesCount = 36;
  FinishReportTables(context, 1);
  context->templateTable.TopTablesCount = ReportTableCount;
  EXPECT_EQ(Order(TableSearchEngines), (std::vector<std::string>{"p1", "p2", "p3"}));
}

// timegm reads the fields as UTC, so the result does not depend on the machine's time zone. Years
// count from 1900 and months from 0: March 2024 is stored as 124 and 2. The seconds stay 0 from
// the initializer.
DWORD EngineTime(int year, int month, int day, int hour, int minute) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  return static_cast<DWORD>(timegm(&fields));
}

class IntervalLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 12; ++i) vocabulary.shortMonths[i] = months[i];
    for (int i = 0; i < 7; ++i) vocabulary.shortWeekdays[i] = days[i];
    // A scale holds the interval length in seconds, the number of intervals, the label format, the
    // name shown in brackets after a range, and the format for the ends of a range. The third has
    // 60 literal characters as its label format, to force a cut.
    vocabulary.scales = {{3600, 24, "%H:%M", "Day by Hours", "%d %b %Y %H:%M"},
                         {86400, 7, "%a %d", "Week by Days", "%d %b %Y"},
                         {60, 30, std::string(60, 'x'), "Long", "%H"}};
    context.vocabulary = &vocabulary;
  }
  // Checks the return value and hands back the text, so one call covers both. The text is read
  // even when 0 is expected, so a refused interval must still leave a terminated string.
  std::string Label(DWORD n, BOOL expected = 1) {
    char text[80];
    EXPECT_EQ(FormatIntervalLabel(&context, n, text, sizeof text), expected) << n;
    return text;
  }
  ReportVocabulary vocabulary;
  AnalysisContext context{};
};

TEST_F(IntervalLabels, HourlyIntervalsFromTheReportStart) {
  const DWORD start = EngineTime(2024, 3, 5, 10, 30);
  // The first number picks the scale in the vocabulary. 24 intervals of 3600 seconds make 86400,
  // and the inclusive end is one second less, which is why the range below closes at 10:29 and not
  // 10:30.
  SetIntervalLayout(&context, 0, 24, 3600, start, start + 86399);
  EXPECT_EQ(Label(0), "10:30");
  EXPECT_EQ(Label(1), "11:30");
  EXPECT_EQ(Label(23), "09:30");  // the last interval
  EXPECT_EQ(Label(24, 0), "");     // no such interval
  char range[120];
  FormatReportRangeLabel(&context, range, sizeof range);
  EXPECT_STREQ(range, "05 Mar 2024 10:30 - 06 Mar 2024 10:29 (Day by Hours)");
}

TEST_F(IntervalLabels, DailyIntervalsStartAtMidnightAfterTheFirst) {
  const DWORD start = EngineTime(2024, 3, 5, 10, 30);
  // 5 March 2024 is a Tuesday, so interval 6 falls on Monday the 11th, the day in which the given
  // end lies.
  SetIntervalLayout(&context, 1, 7, 86400, start, start + 6 * 86400);
  EXPECT_EQ(Label(0), "Tue 05");  // the report start itself
  EXPECT_EQ(Label(1), "Wed 06");
  EXPECT_EQ(Label(6), "Mon 11");
}

TEST_F(IntervalLabels, LabelIsCutToFiftyCharacters) {
  SetIntervalLayout(&context, 2, 30, 60, 0, 1800);
  EXPECT_EQ(Label(3).size(), 50u);
  char small[8];
  // Seven characters and the terminator fill the eight bytes. A cut label still counts as success.
  EXPECT_TRUE(FormatIntervalLabel(&context, 3, small, sizeof small));
  EXPECT_EQ(strlen(small), 7u);
}

}  // namespace
}  // namespace top_lists_test
