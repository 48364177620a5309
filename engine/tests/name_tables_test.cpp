// Name tables: counting names, the cache with its top list and "Others", the indexes, intervals,
// visitor details, the template scan and the context's lifetime.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "hitcore/analysis.h"
#include "qvwin.h"
#include "table_support.h"
#include "test_support.h"

namespace name_tables_test {
namespace {

struct Table {
  SummaryTable t{};
  Table() {
    t.size = kSummaryTableSize;
    t.version = kAnalysisVersion;
  }
  ~Table() { FreeNameTable(&t); }
  NameTableItem* item(DWORD slotPlus1) { return t.items[slotPlus1 - 1]; }
  std::string name(DWORD slotPlus1) { return item(slotPlus1)->qvString; }
};

DWORD Hits(Table& table, DWORD slotPlus1, DWORD hits, DWORD interval = 0) {
  for (DWORD i = 0; i < hits; ++i) EXPECT_TRUE(CountIntervalHit(table.item(slotPlus1), interval));
  return slotPlus1;
}

std::vector<DWORD> g_closed;
void RecordClosedVisit(AnalysisContext*, DWORD slot) { g_closed.push_back(slot); }

TEST(NameTable, CountsEachNameOnceWithoutRegardToCase) {
  Table table;
  const DWORD first = FindOrAddName(&table.t, "/Index.htm");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(FindOrAddName(&table.t, "/index.HTM"), first);
  const DWORD other = FindOrAddName(&table.t, "/other.htm");
  EXPECT_NE(other, first);
  EXPECT_EQ(table.t.qvCount, 2u);
  EXPECT_EQ(table.name(first), "/Index.htm");  // the first spelling seen is kept
  EXPECT_FALSE(HasOthersItem(&table.t));
  EXPECT_EQ(FindNameSlot(&table.t, "/INDEX.htm"), static_cast<LONG>(first - 1));
  EXPECT_EQ(FindNameSlot(&table.t, "/missing"), -1);
}

// A name is hashed in place with its length: bytes behind it never count, case never counts,
// and every length agrees with the form that measures the text itself.
TEST(NameTable, HashOfANameIsItsOwnWhateverItsLengthAndCase) {
  const std::string mixed = "/Docs/Index-Page_2024.HTML?x=1";
  for (size_t length = 0; length <= mixed.size(); ++length) {
    const std::string name = mixed.substr(0, length);
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The name at the start of a longer buffer, and at an odd address, with other bytes behind it.
    for (const std::string& behind : {std::string("ZZZZZZZZ"), std::string("\1xyzw!?q")}) {
      const std::string buffer = "#" + name + behind;
      EXPECT_EQ(HashNameNoCase(buffer.data() + 1, length), HashNameNoCase(name.c_str())) << length;
    }
    EXPECT_EQ(HashNameNoCase(folded.c_str(), length), HashNameNoCase(name.c_str())) << length;
  }
  EXPECT_NE(HashNameNoCase("/a.htm"), HashNameNoCase("/a.html"));
}

// Rows keep a name's length in 16 bits: names past that share one length mark and are still
// told apart by their text, on the index path and on the path of the name counted last.
TEST(NameTable, NamesLongerThanTheirLengthMarkStayApart) {
  Table table;
  const std::string a(70000, 'a');
  const std::string b = a.substr(0, a.size() - 1) + "b";
  const std::string c = a + "c";
  const std::string shorter(0xFFFE, 'a');
  std::vector<DWORD> slots;
  for (const std::string* name : {&a, &b, &c, &shorter}) slots.push_back(FindOrAddName(&table.t, name->c_str()));
  EXPECT_EQ(std::set<DWORD>(slots.begin(), slots.end()).size(), 4u);
  EXPECT_EQ(FindOrAddName(&table.t, b.c_str()), slots[1]);
  EXPECT_EQ(FindOrAddName(&table.t, a.c_str()), slots[0]);
  EXPECT_EQ(FindOrAddName(&table.t, MeasuredName(b.c_str(), b.size())), slots[1]);
  EXPECT_EQ(FindOrAddName(&table.t, MeasuredName(c.c_str(), c.size())), slots[2]);
  NoteRecentName(&table.t, slots[0] - 1);
  EXPECT_EQ(NameIndexFindRecent(&table.t, a.c_str(), a.size()), static_cast<LONG>(slots[0] - 1));
  for (const std::string* other : {&b, &c, &shorter}) {
    EXPECT_EQ(NameIndexFindRecent(&table.t, other->c_str(), other->size()), -1) << other->size();
  }
}

// A measured name is told by its length and its bytes, whatever its length against the word
// compares: a byte changed anywhere makes another spelling, another case finds the same row.
TEST(NameTable, MeasuredNamesAreToldByEveryByte) {
  Table table;
  const std::string text = "/abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t length = 1; length <= text.size(); ++length) {
    const std::string name = text.substr(0, length);
    const DWORD slot = FindOrAddName(&table.t, MeasuredName(name.c_str(), length));
    ASSERT_NE(slot, 0u);
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FindOrAddName(&table.t, MeasuredName(upper.c_str(), length)), slot) << length;
    EXPECT_TRUE(IndexedSpelling(table.item(slot), name.c_str(), length));
    EXPECT_EQ(IndexedSpelling(table.item(slot), upper.c_str(), length), upper == name) << length;
    for (size_t at = 0; at < length; ++at) {
      std::string other = name;
      other[at] = '#';
      EXPECT_FALSE(IndexedSpelling(table.item(slot), other.c_str(), length)) << length << " at " << at;
    }
  }
  EXPECT_EQ(table.t.qvCount, static_cast<DWORD>(text.size()));
}

TEST(NameTable, ManyNamesStayFindableAndKnownNamesCostNoAllocation) {
  // Both forms of the look-up: a power of two at most half full, and the fuller one of any size.
  for (const bool fuller : {false, true}) {
    SCOPED_TRACE(fuller);
    Table table;
    table.t.fullerIndex = fuller;
    constexpr int kNames = 20000;
    std::vector<DWORD> slots;
    const uint64_t before = AnalysisAllocationCount();
    for (int i = 0; i < kNames; ++i) slots.push_back(FindOrAddName(&table.t, ("/page" + std::to_string(i)).c_str()));
    const uint64_t growth = AnalysisAllocationCount() - before;
    // One item and one name per new name, plus a logarithmic number of array and index growths.
    EXPECT_LE(growth, 2u * kNames + 64);
    EXPECT_EQ(table.t.qvCount, static_cast<DWORD>(kNames));
    if (fuller) {
      EXPECT_LE(table.t.indexCapacity, kNames * 15u / 8);
    }

    const uint64_t counted = AnalysisAllocationCount();
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(FindOrAddName(&table.t, ("/PAGE" + std::to_string(i)).c_str()), slots[i]);
      }
    }
    EXPECT_EQ(AnalysisAllocationCount(), counted);
    std::set<DWORD> distinct(slots.begin(), slots.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
  }
}

TEST(NameTable, SortedIndexGivesPositionsAndInsertionPoints) {
  Table table;
  for (const char* name : {"delta", "Alpha", "charlie", "echo", "bravo", "golf", "foxtrot"}) FindOrAddName(&table.t, name);
  struct Case {
    const char* name;
    BOOL found;
    DWORD position;
  };
  const Case cases[] = {{"alpha", 1, 0}, {"BRAVO", 1, 1}, {"golf", 1, 6}, {"aardvark", 0, 0},
                        {"cat", 0, 2},   {"zulu", 0, 7},  {"echo", 1, 4}};
  for (const Case& c : cases) {
    DWORD position = 99;
    EXPECT_EQ(FindNameTableItem(c.name, &table.t, &position), c.found) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
  }
  // A new name makes the index stale; it is rebuilt on the next search.
  FindOrAddName(&table.t, "beta");
  DWORD position = 0;
  EXPECT_EQ(FindNameTableItem("charlie", &table.t, &position), 1);
  EXPECT_EQ(position, 3u);
}

// Visits: a silent visit is closed and folded into "Others"; its slot is reused.
TEST(NameTable, ExpiredVisitsFoldIntoOthers) {
  Table table;
  AnalysisContext context{};
  ReportVocabulary vocabulary;
  vocabulary.generic[kOthers] = "Everything else";
  context.vocabulary = &vocabulary;
  context.closeVisit = RecordClosedVisit;
  g_closed.clear();
  constexpr DWORD kTimeout = 50;
  DWORD isNew = 0;
  const DWORD a = Hits(table, InsertNameItem(1, &isNew, &context, &table.t, "a", "", 100, kTimeout, 0), 3, 1);
  EXPECT_EQ(isNew, 1u);
  const DWORD b = Hits(table, InsertNameItem(1, nullptr, &context, &table.t, "b", "", 110, kTimeout, 0), 4, 2);
  table.item(b)->qvTotalBytes = 1000;
  isNew = 0;
  EXPECT_EQ(InsertNameItem(1, &isNew, &context, &table.t, "A", "", 140, kTimeout, 0), a);  // touched at 140
  EXPECT_EQ(isNew, 0u);
  EXPECT_EQ(g_closed.size(), 0u);

  // At 161, b (110 + 50 < 161) expires; a (140 + 50) stays.
  const DWORD c = InsertNameItem(1, nullptr, &context, &table.t, "c", "", 161, kTimeout, 0);
  EXPECT_EQ(g_closed, std::vector<DWORD>{b - 1});
  EXPECT_EQ(c, b);  // the freed slot is taken again
  NameTableItem* others = table.t.items[0];
  EXPECT_STREQ(others->qvString, "Everything else");
  EXPECT_EQ(others->qvTotalByHits, 4u);
  EXPECT_EQ(ItemIntervalHits(others, 2), 4u);
  EXPECT_EQ(others->qvTotalBytes, 1000.0);

  // At 1000 both remaining visits expire, oldest first.
  InsertNameItem(1, nullptr, &context, &table.t, "d", "", 1000, kTimeout, 0);
  EXPECT_EQ(g_closed, (std::vector<DWORD>{b - 1, a - 1, c - 1}));
  EXPECT_EQ(others->qvTotalByHits, 7u);  // the sum of everything folded
  EXPECT_EQ(table.t.qvCount, 2u);        // "Others" and d
  EXPECT_EQ(table.t.DeleteCount, 1u);     // a and c freed, one slot taken again by d
  DWORD position = 0;
  EXPECT_EQ(FindNameTableItem("Everything else", &table.t, &position), 0);  // "Others" is never found
}

TEST(NameTable, VisitFoundByHostIsKeyedByItsCookie) {
  Table table;
  AnalysisContext context{};
  const DWORD visit = Hits(table, InsertNameItem(1, nullptr, &context, &table.t, "host1", "", 10, 1800, 0), 2);
  DWORD isNew = 0;
  EXPECT_EQ(InsertNameItem(1, &isNew, &context, &table.t, "host1", "cookie1", 20, 1800, 0), visit);
  EXPECT_EQ(isNew, 0u);
  EXPECT_EQ(table.name(visit), "cookie1");
  EXPECT_EQ(table.item(visit)->qvTotalByHits, 2u);  // counts kept
  EXPECT_EQ(InsertNameItem(1, &isNew, &context, &table.t, "host2", "cookie1", 30, 1800, 0), visit);
  EXPECT_EQ(isNew, 0u);
  const DWORD other = InsertNameItem(1, &isNew, &context, &table.t, "host1", "", 40, 1800, 0);
  EXPECT_EQ(isNew, 1u);  // the host alone names a new visit now
  EXPECT_NE(other, visit);
}

// Organisations: silent names leave the cache for a top list of maxTop - 1 entries; the weakest
// (first of equals from the head, i.e. the latest promoted) falls into "Others".
TEST(NameTable, TopListKeepsTheStrongestAndFoldsTheRest) {
  Table table;
  AnalysisContext context{};
  struct Name {
    const char* name;
    DWORD hits;
  };
  const Name names[] = {{"n1", 5}, {"n2", 1}, {"n3", 3}, {"n4", 2}, {"n5", 2}};
  for (const Name& n : names) Hits(table, InsertNameItem(0, nullptr, &context, &table.t, n.name, "", 0, 10, 3), n.hits);
  // All five expire, oldest cache entry first: n5, n4, n3 (evicts n4), n2 (evicts n5), n1 (evicts n2).
  InsertNameItem(0, nullptr, &context, &table.t, "z", "", 100, 10, 3);
  EXPECT_EQ(table.t.TopCount, 2u);
  EXPECT_EQ(table.t.items[0]->qvTotalByHits, 2u + 2u + 1u);
  std::set<std::string> top;
  for (LONG s = table.t.TopTableListHead; s != kNoSlot; s = table.t.items[s]->qvNextLink) top.insert(table.t.items[s]->qvString);
  EXPECT_EQ(top, (std::set<std::string>{"n1", "n3"}));
  EXPECT_EQ(table.t.qvCount, 4u);  // Others, n1, n3, z
}

// A hit for a name that became a top item makes a cached twin right behind it; searches prefer
// the top item, hits go to the twin, and the twin's counts join the top item when it expires.
TEST(NameTable, CachedTwinOfATopItemJoinsIt) {
  Table table;
  AnalysisContext context{};
  Hits(table, InsertNameItem(0, nullptr, &context, &table.t, "n3", "", 0, 10, 500), 3);
  InsertNameItem(0, nullptr, &context, &table.t, "x", "", 100, 10, 500);
  const LONG top = FindNameSlot(&table.t, "n3");
  ASSERT_GE(top, 0);
  ASSERT_EQ(table.t.items[top]->qvTopFlag, 1u);
  const DWORD twin = Hits(table, InsertNameItem(0, nullptr, &context, &table.t, "N3", "", 100, 10, 500), 4);
  EXPECT_NE(twin - 1, static_cast<DWORD>(top));
  EXPECT_EQ(FindNameSlot(&table.t, "n3"), top);
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "n3", "", 105, 10, 500), twin);
  DWORD position = 0;
  ASSERT_EQ(FindNameTableItem("n3", &table.t, &position), 1);
  EXPECT_EQ(table.t.sortedIndex[position], static_cast<DWORD>(top));
  EXPECT_EQ(table.t.sortedIndex[position + 1], twin - 1);

  InsertNameItem(0, nullptr, &context, &table.t, "y", "", 500, 10, 500);
  EXPECT_EQ(table.t.items[top]->qvTotalByHits, 3u + 4u);
  EXPECT_EQ(table.t.qvCount, 4u);  // Others, n3, x, y (in the twin's former slot)
  EXPECT_STREQ(table.t.items[twin - 1]->qvString, "y");
  EXPECT_EQ(table.t.items[0]->qvTotalByHits, 0u);
  EXPECT_EQ(table.t.TopCount, 2u);  // n3 and x
}

TEST(NameTable, ATableSmallerThanItsTopListFoldsNothing) {
  Table table;
  AnalysisContext context{};
  Hits(table, InsertNameItem(0, nullptr, &context, &table.t, "one", "", 0, 10, 500), 2);
  Hits(table, InsertNameItem(0, nullptr, &context, &table.t, "two", "", 0, 10, 500), 5);
  InsertNameItem(0, nullptr, &context, &table.t, "three", "", 100, 10, 500);
  EXPECT_EQ(table.t.TopCount, 2u);
  EXPECT_EQ(table.t.items[0]->qvTotalByHits, 0u);
  EXPECT_EQ(table.t.qvCount, 4u);
}

TEST(NameTable, PromotionWithoutRoomForATopListFails) {
  Table table;
  AnalysisContext context{};
  InsertNameItem(0, nullptr, &context, &table.t, "one", "", 0, 10, 1);
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "two", "", 100, 10, 1), 0u);
}

// Removals in a crowded index (backward shifts) must leave every other name reachable.
TEST(NameTable, ExpiryAmidManyNamesKeepsTheIndexWhole) {
  for (const bool fuller : {false, true}) {
    SCOPED_TRACE(fuller);
    Table table;
    table.t.fullerIndex = fuller;
    AnalysisContext context{};
    constexpr int kNames = 3000;
    auto host = [](int i) { return std::string("h").append(std::to_string(i)); };
    for (int i = 0; i < kNames; ++i) {
      // Every third name stays active; the others go silent at time i.
      InsertNameItem(1, nullptr, &context, &table.t, host(i).c_str(), "", static_cast<DWORD>(i), 5000, 0);
    }
    for (int i = 0; i < kNames; i += 3) {
      InsertNameItem(1, nullptr, &context, &table.t, host(i).c_str(), "", 6000, 5000, 0);
    }
    InsertNameItem(1, nullptr, &context, &table.t, "late", "", 8000, 5000, 0);
    for (int i = 0; i < kNames; ++i) {
      const LONG slot = FindNameSlot(&table.t, host(i).c_str());
      if (i % 3 == 0) {
        ASSERT_GE(slot, 0) << i;
        EXPECT_EQ(std::string(table.t.items[slot]->qvString), host(i));
      } else {
        EXPECT_EQ(slot, -1) << i;
      }
    }
    EXPECT_EQ(table.t.qvCount, static_cast<DWORD>(kNames / 3 + 2));
  }
}

// Visits come and go: a later visit's name takes the bytes an expired one of its length left,
// and no name still counted is touched by that (short, long and very long names alike).
TEST(NameTable, NamesOfExpiredVisitsAreReusedAndLiveOnesStayIntact) {
  Table table;
  AnalysisContext context{};
  auto visitor = [](int round, int i) {
    if (i % 50 == 7) return std::string(3000, static_cast<char>('a' + round));
    if (i % 50 == 8) return std::string(1, static_cast<char>('a' + round)) + std::to_string(i);
    return std::string(static_cast<size_t>(i % 40), '-').append("v").append(std::to_string(10000 + round * 1000 + i));
  };
  constexpr int kVisitors = 200;
  std::set<const char*> earlier;
  for (int round = 0; round < 4; ++round) {
    const DWORD now = static_cast<DWORD>(round * 100);
    for (int i = 0; i < kVisitors; ++i) {
      ASSERT_NE(InsertNameItem(1, nullptr, &context, &table.t, visitor(round, i).c_str(), "", now, 10, 0), 0u);
    }
    std::set<const char*> names;
    for (int i = 0; i < kVisitors; ++i) {
      const LONG slot = FindNameSlot(&table.t, visitor(round, i).c_str());
      ASSERT_GE(slot, 0) << round << " " << i;
      const char* name = table.t.items[slot]->qvString;
      EXPECT_EQ(std::string(name), visitor(round, i)) << round << " " << i;
      names.insert(name);
      // Names too short to hold a list link and very long ones are not reused.
      const size_t size = visitor(round, i).size() + 1;
      if (round > 0 && size >= sizeof(char*) && size < 100) {
        EXPECT_EQ(earlier.count(name), 1u) << round << " " << i;
      }
    }
    earlier = names;
  }
}

// A table of short rows (no visitor fields) packs them without the visitor fields; freeing a
// row clears its own bytes only, the last row of a block included, and a reused slot stays short.
TEST(NameTable, ShortRowsHoldTheirNamesAndFreeOnlyTheirOwnBytes) {
  Table table;
  table.t.shortRows = true;
  auto name = [](int i) { return "/page" + std::to_string(i); };
  constexpr int kRows = 30;  // over the first blocks of 8 and 16 rows
  for (int i = 0; i < kRows; ++i) {
    const DWORD slot = FindOrAddName(&table.t, name(i).c_str());
    ASSERT_EQ(slot, static_cast<DWORD>(i + 1));
    Hits(table, slot, static_cast<DWORD>(i + 1), static_cast<DWORD>(i % 5));
    EXPECT_EQ(RowBytes(table.item(slot)), kShortRowSize);
  }
  const char* bytes1 = reinterpret_cast<const char*>(table.item(2));
  EXPECT_EQ(reinterpret_cast<const char*>(table.item(3)) - bytes1, static_cast<ptrdiff_t>(kShortRowSize));
  for (DWORD freed : {7u, 23u, 3u}) {  // the last row of the first and second blocks, and one inside
    InvalidateNameIndex(&table.t);
    ReleaseSlot(&table.t, freed);
    --table.t.qvCount;
  }
  for (int i = 0; i < kRows; ++i) {
    const NameTableItem* row = table.t.items[i];
    if (i == 7 || i == 23 || i == 3) {
      EXPECT_TRUE(row->qvDeleted);
      continue;
    }
    EXPECT_EQ(std::string(row->qvString), name(i));
    EXPECT_EQ(row->qvTotalByHits, static_cast<DWORD>(i + 1));
    EXPECT_EQ(ItemIntervalHits(row, static_cast<DWORD>(i % 5)), static_cast<DWORD>(i + 1));
  }
  const DWORD again = FindOrAddName(&table.t, "/again");
  ASSERT_NE(again, 0u);
  EXPECT_EQ(again, 4u);  // the slot freed last is taken again
  EXPECT_EQ(RowBytes(table.item(again)), kShortRowSize);
}

TEST(NameTable, CacheListIsNewestFirstAndStableForEqualTimes) {
  Table table;
  AnalysisContext context{};
  for (auto [name, time] : std::vector<std::pair<const char*, DWORD>>{{"a", 10}, {"b", 30}, {"c", 20}, {"d", 30}}) {
    InsertNameItem(0, nullptr, &context, &table.t, name, "", time, 1000, 0);
  }
  std::vector<std::string> order;
  for (LONG s = table.t.DateListHead; s != kNoSlot; s = table.t.items[s]->qvNextLink) order.push_back(table.t.items[s]->qvString);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "c", "a"}));
  EXPECT_STREQ(table.t.items[table.t.DateListTail]->qvString, "a");
}

// A name seen again at a later time leads the list, whether it led it already or not, and the
// links stay whole both ways.
TEST(NameTable, CacheListTakesANameSeenAgainToTheHead) {
  Table table;
  AnalysisContext context{};
  const std::vector<std::pair<const char*, DWORD>> inserts{{"a", 10}, {"b", 20}, {"b", 25}, {"a", 30}, {"a", 40}, {"c", 40}, {"b", 50}};
  for (auto [name, time] : inserts) InsertNameItem(0, nullptr, &context, &table.t, name, "", time, 1000, 0);
  std::vector<std::string> forward;
  for (LONG s = table.t.DateListHead; s != kNoSlot; s = table.t.items[s]->qvNextLink) forward.push_back(table.t.items[s]->qvString);
  std::vector<std::string> backward;
  for (LONG s = table.t.DateListTail; s != kNoSlot; s = table.t.items[s]->qvPrevLink) backward.insert(backward.begin(), table.t.items[s]->qvString);
  EXPECT_EQ(forward, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(backward, forward);
  EXPECT_EQ(table.t.items[table.t.DateListHead]->qvLastDateTime, 50u);
}


// A name counted twice in a row is found again without the index, but only while it names the
// same cached row: not once that row went to the top list or left the table, and not for a name
// that only shares its slot or its length.
TEST(NameTable, RepeatedNameFindsItsRowOnlyWhileItIsThatRow) {
  Table table;
  AnalysisContext context{};
  constexpr DWORD kTimeout = 10;
  const DWORD a = InsertNameItem(0, nullptr, &context, &table.t, "host1", "", 0, kTimeout, 500);
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "host1", "", 5, kTimeout, 500), a);
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "HOST1", "", 5, kTimeout, 500), a);
  const DWORD b = InsertNameItem(0, nullptr, &context, &table.t, "host2", "", 5, kTimeout, 500);
  EXPECT_NE(b, a);  // same length, other bytes
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "host2", "", 5, kTimeout, 500), b);

  // At 100 both rows expire to the top list before the look-up: the hit makes a cached twin.
  const DWORD twin = InsertNameItem(0, nullptr, &context, &table.t, "host2", "", 100, kTimeout, 500);
  ASSERT_EQ(table.item(b)->qvTopFlag, 1u);
  EXPECT_NE(twin, b);
  EXPECT_EQ(table.item(twin)->qvTopFlag, 0u);
  EXPECT_EQ(InsertNameItem(0, nullptr, &context, &table.t, "host2", "", 100, kTimeout, 500), twin);

  // Without a top list an expired row folds into "Others" and its slot is taken by the next new
  // name; the old name is a new row then.
  Table plain;
  const DWORD first = InsertNameItem(1, nullptr, &context, &plain.t, "visitor", "", 0, kTimeout, 0);
  const DWORD reused = InsertNameItem(1, nullptr, &context, &plain.t, "another", "", 100, kTimeout, 0);
  EXPECT_EQ(reused, first);
  DWORD isNew = 0;
  const DWORD again = InsertNameItem(1, &isNew, &context, &plain.t, "visitor", "", 100, kTimeout, 0);
  EXPECT_EQ(isNew, 1u);
  EXPECT_NE(again, reused);
  EXPECT_EQ(plain.name(again), "visitor");
  EXPECT_EQ(plain.name(reused), "another");

  // An "Others" row added under a table moves its rows to other slots.
  Table moved;
  const DWORD before = FindOrAddName(&moved.t, "page");
  ASSERT_TRUE(AddOthersItem(&context, &moved.t, 0));
  const DWORD after = FindOrAddName(&moved.t, "page");
  EXPECT_NE(after, before);
  EXPECT_EQ(moved.name(after), "page");
  EXPECT_EQ(moved.t.qvCount, 2u);
}
// A measured name repeated in a cached table is found again without the full insert, and one
// back after others through the caller's rows found lately: the table ends as the same inserts
// of plain names leave it, through runs of one name with no change of time, a later time at the
// head and off it, another row expiring meanwhile, the name's own row expiring to the top list
// or to "Others" and its slot taken by another name.
TEST(NameTable, MeasuredRunsLeaveTheTableAsPlainInsertsDo) {
  for (const DWORD maxTop : {DWORD{0}, DWORD{3}}) {
    SCOPED_TRACE(maxTop);
    AnalysisContext context{};
    ReportVocabulary vocabulary;
    context.vocabulary = &vocabulary;
    context.closeVisit = RecordClosedVisit;
    constexpr DWORD kTimeout = 10;
    const std::vector<std::pair<std::string, DWORD>> inserts{
        {"a", 0},  {"a", 0},  {"a", 5},  {"b", 6},  {"a", 7},  {"a", 7},  {"a", 8},  {"b", 20}, {"b", 21},
        {"b", 25}, {"c", 26}, {"c", 26}, {"b", 40}, {"b", 40}, {"b", 41}, {"d", 50}, {"e", 55}, {"e", 61},
        {"e", 61}, {"e", 80}, {"e", 80}, {"a", 81}, {"a", 95}, {"f", 96}, {"a", 96}, {"f", 97}, {"g", 97},
        {"a", 98}, {"f", 98}, {"g", 99}, {"f", 99}, {"a", 99}};
    struct Run {
      Table table;
      std::vector<DWORD> rows, isNew, closed;
    };
    Run plain, measured, remembered;
    RecentRows recent;
    for (Run* run : {&plain, &measured, &remembered}) {
      g_closed.clear();
      for (const auto& [name, time] : inserts) {
        DWORD isNew = 0;
        const MeasuredName measuredName(name.c_str(), name.size());
        const DWORD row = run == &plain
                              ? InsertNameItem(1, &isNew, &context, &run->table.t, name.c_str(), "", time, kTimeout, maxTop)
                              : InsertMeasuredName(1, &isNew, &context, &run->table.t, measuredName, time, kTimeout,
                                                   maxTop, run == &remembered ? &recent : nullptr);
        ASSERT_NE(row, 0u);
        Hits(run->table, row, 1);
        run->rows.push_back(row);
        run->isNew.push_back(isNew);
      }
      run->closed = g_closed;
    }
    for (const Run* run : {&measured, &remembered}) {
      EXPECT_EQ(run->rows, plain.rows);
      EXPECT_EQ(run->isNew, plain.isNew);
      EXPECT_EQ(run->closed, plain.closed);
    }
    EXPECT_FALSE(plain.closed.empty());
    const auto state = [](Table& table) {
      std::vector<std::string> rows;
      for (DWORD slot = 0; slot < SlotsInUse(&table.t); ++slot) {
        const NameTableItem* item = table.t.items[slot];
        if (!item || item->qvDeleted) continue;
        rows.push_back(std::string(item->qvString) + " " + std::to_string(item->qvTotalByHits) + " " +
                       std::to_string(item->qvLastDateTime) + (item->qvTopFlag ? " top" : ""));
      }
      for (LONG s = table.t.DateListHead; s != kNoSlot; s = table.t.items[s]->qvNextLink) {
        rows.push_back(std::string("list ") + table.t.items[s]->qvString);
      }
      return rows;
    };
    EXPECT_EQ(state(measured.table), state(plain.table));
    EXPECT_EQ(state(remembered.table), state(plain.table));
  }
}

// A row kept among the rows found lately is taken only while it holds the name: a row that
// expired and went to a name of its own is passed over.
TEST(NameTable, RowsFoundLatelyAreTakenOnlyWhileTheyHoldTheName) {
  AnalysisContext context{};
  ReportVocabulary vocabulary;
  context.vocabulary = &vocabulary;
  Table table;
  RecentRows recent;
  auto insert = [&](const char* name, DWORD time, DWORD* isNew) {
    return InsertMeasuredName(0, isNew, &context, &table.t, MeasuredName(name, strlen(name)), time, 10, 0, &recent);
  };
  DWORD isNew = 0;
  const DWORD a = insert("a", 0, &isNew);
  insert("b", 1, &isNew);
  insert("c", 20, &isNew);  // "a" and "b" expire into "Others"; their slots are taken again
  const DWORD d = insert("d", 21, &isNew);
  EXPECT_EQ(d, a);
  insert("c", 22, &isNew);
  isNew = 0;
  const DWORD again = insert("a", 23, &isNew);
  EXPECT_EQ(isNew, 1u);
  EXPECT_EQ(table.name(again), "a");
  EXPECT_EQ(table.name(d), "d");
}

TEST(Intervals, SlotOfATime) {
  struct Case {
    DWORD count, seconds, start, t, expected;
  };
  const DWORD s = 1000000;
  const DWORD day = 12 * 86400;
  const Case cases[] = {
      {32, 3600, s, s, 0},                       // first second
      {32, 3600, s, s + 3599, 0},
      {32, 3600, s, s + 3600, 1},
      {32, 3600, s, s + 32 * 3600 - 1, 31},      // last second of the range
      {32, 3600, s, s + 32 * 3600, 0},           // past the range: wraps
      {32, 3600, s, s - 1, 22},                  // before the origin: unsigned wrap
      {7, 86400, day + 5000, day + 5000, 0},     // one-day intervals start at midnight
      {7, 86400, day + 5000, day + 86399, 0},
      {7, 86400, day + 5000, day + 86400, 1},
      {7, 86400, day + 5000, day + 7 * 86400 - 1, 6},
      {40, 60, s, s + 35 * 60, 3},               // a count above 32 is cut to 32
      {32, 0, s, s + 99, 0},                     // no seconds: everything in interval 0
      {32, 200000000, 0, 4000000000u, 20},       // a span beyond 32 bits does not wrap
  };
  for (const Case& c : cases) {
    AnalysisContext context{};
    SetIntervalLayout(&context, 3, c.count, c.seconds, c.start, c.start + 1);
    EXPECT_EQ(IntervalOf(&context, c.t), c.expected) << c.count << " x " << c.seconds << " at " << c.t;
    EXPECT_LE(context.intervalCount, kMaxIntervals);
  }
  AnalysisContext context{};
  SetIntervalLayout(&context, 9, 7, 86400, day + 5000, day + 7 * 86400);
  EXPECT_EQ(context.intervalOrigin, day);
  EXPECT_EQ(context.reportStart, day + 5000u);
}

TEST(Counting, IntervalHitsAndUsers) {
  NameTableItem item{};
  ASSERT_TRUE(CountIntervalHitAndUser(&item, 31, 1));
  ASSERT_TRUE(CountIntervalHitAndUser(&item, 31, 0));
  ASSERT_TRUE(CountIntervalHitAndUser(&item, 40, 1));  // beyond the counters: the totals only
  EXPECT_EQ(ItemIntervalHits(&item, 31), 2u);
  EXPECT_EQ(ItemIntervalUsers(&item, 31), 1u);
  EXPECT_EQ(ItemIntervalHits(&item, 40), 0u);
  EXPECT_EQ(item.qvTotalByHits, 3u);
  EXPECT_EQ(item.qvTotalByUsers, 2u);
  FreeItemIntervals(&item);
}

// An item keeps the first interval it is counted in by itself and the rest in a block of the
// intervals counted, grown as it needs up to one of every interval (a short row keeps 16-bit
// counters, a second interval in the item, until a count passes 65535): each interval reads back
// what was counted in it, through every way of counting and merging, whichever of the forms each
// side is in.
TEST(Counting, IntervalsReadBackWhateverTheirNumber) {
  struct Plain {
    DWORD hits[kMaxIntervals] = {};
    DWORD users[kMaxIntervals] = {};
  };
  // Counts (interval, hits, users) into the item and into the plain arrays beside it.
  auto count = [](NameTableItem* item, Plain* plain, const std::vector<std::array<DWORD, 3>>& counts) {
    for (const auto& [k, hits, users] : counts) {
      // A short row through the counting's short-row forms.
      const bool shortRow = (item->qvInBlock & kShortRow) != 0;
      for (DWORD h = 0; h < hits; ++h) ASSERT_TRUE(shortRow ? CountShortRowHit(item, k) : CountIntervalHit(item, k));
      for (DWORD u = 0; u < users; ++u) ASSERT_TRUE(shortRow ? CountShortRowUser(item, k) : CountIntervalUser(item, k));
      plain->hits[k] += hits;
      plain->users[k] += users;
    }
  };
  auto expectSame = [](const NameTableItem* item, const Plain& plain, const std::string& what) {
    DWORD hits[kMaxIntervals], users[kMaxIntervals];
    GetItemIntervals(item, hits, users);
    for (DWORD k = 0; k < kMaxIntervals; ++k) {
      EXPECT_EQ(ItemIntervalHits(item, k), plain.hits[k]) << what << " interval " << k;
      EXPECT_EQ(ItemIntervalUsers(item, k), plain.users[k]) << what << " interval " << k;
      EXPECT_EQ(hits[k], plain.hits[k]) << what << " interval " << k;
      EXPECT_EQ(users[k], plain.users[k]) << what << " interval " << k;
    }
  };
  const std::vector<std::array<DWORD, 3>> none, one = {{5, 2, 1}}, three = {{0, 1, 0}, {31, 1, 1}, {7, 3, 0}},
                                                 same = {{7, 1, 1}, {0, 2, 0}}, fresh = {{12, 1, 0}},
                                                 users = {{4, 0, 2}}, many = {{1, 1, 0}, {2, 2, 2}, {3, 3, 0}, {9, 1, 1}, {30, 4, 0}},
                                                 early = {{0, 1, 0}, {1, 2, 1}, {2, 1, 0}, {3, 1, 1}, {4, 3, 0}},
                                                 late = {{28, 1, 0}, {29, 1, 1}, {31, 2, 0}, {30, 1, 0}},
                                                 backwards = {{17, 1, 0}, {16, 1, 1}, {15, 2, 0}, {14, 1, 0}, {13, 1, 0},
                                                              {12, 1, 0}, {11, 4, 2}},
                                                 onward = {{10, 1, 0}, {11, 1, 0}, {12, 1, 1}, {13, 1, 0}, {14, 1, 0},
                                                           {15, 1, 0}, {16, 2, 0}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}};
  std::vector<std::array<DWORD, 3>> every, alternate;
  for (DWORD k = 0; k < kMaxIntervals; ++k) every.push_back({k, k % 3 + 1, k % 2});
  for (DWORD k = 0; k < 24; ++k) alternate.push_back({k % 2 ? 31 - k : k, 1, k % 3 == 0});
  // Counts that pass 16 bits alone, or only once merged.
  const std::vector<std::array<DWORD, 3>> wide = {{3, 70000, 1}, {9, 2, 65536}, {20, 1, 0}},
                                          twoPast = {{3, 1, 0}, {4, 70000, 1}}, twoNear = {{3, 40000, 0}, {4, 1, 1}},
                                          nearly = {{3, 40000, 0}, {4, 1, 1}, {9, 1, 40000}},
                                          nearlyEvery = [&] {
                                            auto counts = every;
                                            counts[6] = {6, 65535, 1};
                                            return counts;
                                          }();
  struct Case {
    const char* what;
    std::vector<std::array<DWORD, 3>> to, from;
  };
  const Case cases[] = {
      {"nothing into nothing", none, none},
      {"one into nothing", none, one},
      {"a second into one", one, fresh},
      {"a third into two", same, fresh},
      {"three into nothing", none, three},
      {"intervals it has into three", three, same},
      {"a fourth into three", three, fresh},
      {"users alone into three", three, users},
      {"many into one", one, many},
      {"one into many", many, one},
      {"many into many", many, many},
      {"a late run into an early one", early, late},
      {"an early run into a late one", late, early},
      {"a run counted backwards into one counted onward", onward, backwards},
      {"a fourth beside a run", onward, fresh},
      {"a run into one", one, onward},
      {"every interval into a run", onward, every},
      {"a run into every interval", every, onward},
      {"intervals from both ends in turn into three", three, alternate},
      {"counts past 16 bits into three", three, wide},
      {"three into counts past 16 bits", wide, three},
      {"counts that pass 16 bits once merged", nearly, nearly},
      {"two intervals, the second past 16 bits, into one", one, twoPast},
      {"two intervals that pass 16 bits once merged", twoNear, twoNear},
      {"a third into two near 16 bits", twoNear, fresh},
      {"every interval, one near 16 bits, into itself", nearlyEvery, nearlyEvery},
  };
  for (const Case& c : cases) {
    for (const uint8_t rowKind : {uint8_t{0}, kShortRow}) {
      SCOPED_TRACE(rowKind ? "short rows" : "full rows");
      NameTableItem to{}, from{};
      to.qvInBlock = from.qvInBlock = rowKind;
      Plain plainTo, plainFrom;
      count(&to, &plainTo, c.to);
      count(&from, &plainFrom, c.from);
      expectSame(&to, plainTo, std::string(c.what) + ", counted");
      expectSame(&from, plainFrom, std::string(c.what) + ", counted");
      ASSERT_TRUE(AddItemCounters(&to, &from));
      for (DWORD k = 0; k < kMaxIntervals; ++k) {
        plainTo.hits[k] += plainFrom.hits[k];
        plainTo.users[k] += plainFrom.users[k];
      }
      expectSame(&to, plainTo, std::string(c.what) + ", merged");
      expectSame(&from, plainFrom, std::string(c.what) + ", merged from");

      // Set from the arrays, over what the item held.
      NameTableItem set{};
      set.qvInBlock = rowKind;
      Plain before;
      count(&set, &before, one);
      ASSERT_TRUE(SetItemIntervals(&set, plainTo.hits, plainTo.users));
      expectSame(&set, plainTo, std::string(c.what) + ", set");
      FreeItemIntervals(&set);
      FreeItemIntervals(&to);
      FreeItemIntervals(&from);
    }
  }
}

TEST(VisitorDetails, EachSlotOnceAndPathsOfSixSteps) {
  NameTableItem visitor{};
  AnalysisContext context{};
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, 7), 1);
  EXPECT_EQ(visitor.qvTopNamesCount, 12u);
  EXPECT_EQ(visitor.topNames[DetailForms].size, kTopNameTableSize);
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, 7), 0);  // already there
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailForms, 7), 1);      // another list
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, 70000), 0);  // no 16-bit slot
  for (DWORD slot = 100; slot < 140; ++slot) AddVisitorDetail(&context, &visitor, DetailDocuments, slot);
  EXPECT_EQ(visitor.topNames[DetailDocuments].count, 41);
  EXPECT_EQ(visitor.topNames[DetailDocuments].slots[40], 139);
  // Every place of a long list, blocks and tail, is found; a slot sharing only its low byte with
  // one there is not.
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, 7), 0);
  for (DWORD slot = 100; slot < 140; ++slot) EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, slot), 0);
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, 100 + 256), 1);
  EXPECT_EQ(AddVisitorDetail(&context, &visitor, DetailDocuments, 139 + 512), 1);
  EXPECT_EQ(visitor.topNames[DetailDocuments].count, 43);

  TopNameTable& path = visitor.topNames[DetailPath];
  struct Step {
    DWORD slot, form;
    BOOL appended;
  };
  const Step steps[] = {{3, 0, 1}, {3, 0, 0}, {3, 1, 1}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1}, {8, 0, 0}, {70000, 0, 0}};
  for (const Step& s : steps) EXPECT_EQ(AppendPathStep(&context, &path.count, &path.steps, s.slot, s.form), s.appended) << s.slot;
  EXPECT_EQ(path.count, kMaxPathSteps);
  EXPECT_EQ(path.steps[1], 0x10003u);
  FreeVisitorLists(&visitor);

  // A short list is searched whole, and only up to its count: the values a list kept from an
  // ended visit are not its new visit's.
  NameTableItem ended{};
  for (DWORD slot = 1; slot <= 8; ++slot) EXPECT_EQ(AddVisitorDetail(&context, &ended, DetailDirectories, slot), 1);
  for (DWORD slot = 1; slot <= 8; ++slot) EXPECT_EQ(AddVisitorDetail(&context, &ended, DetailDirectories, slot), 0) << slot;
  EXPECT_EQ(AddVisitorDetail(&context, &ended, DetailDirectories, 9), 1);
  EXPECT_EQ(AddVisitorDetail(&context, &ended, DetailDirectories, 9), 0);
  FreeVisitorLists(&ended);  // kept for the thread's next visit
  NameTableItem next{};
  for (DWORD slot = 8; slot >= 1; --slot) EXPECT_EQ(AddVisitorDetail(&context, &next, DetailDirectories, slot), 1) << slot;
  EXPECT_EQ(next.topNames[DetailDirectories].count, 8);
  FreeVisitorLists(&next);
}

class TemplateScan : public ::testing::Test {
 protected:
  AnalysisContext context{};
  qvtest::TempDir dir;
};

TEST_F(TemplateScan, MarksTheTablesTheMarkersName) {
  const std::string path = dir.Write("t.htm",
                                     "<p>%%TopDocuments[20]%% and %%topdocuments[50]%%</p>%%TopSearchEnginesKeywordDetail%%"
                                     " %%TopUserSessions%% %%Unknown%% 50% off %%TopHours");
  ScanTemplateForTables(&context, path.c_str());
  const ReportTableEntry* list = GetReportTableList(&context);
  EXPECT_EQ(list[TableDocuments].needed, 1);
  EXPECT_EQ(list[TableDocuments].rows, 50);
  EXPECT_EQ(list[39].needed, 1);  // the entry named "TopSearchEngines"
  EXPECT_EQ(list[TableClientHosts].needed, 1);  // "TopUserSessions" begins with "TopUsers"
  EXPECT_EQ(list[TableHours].needed, 0);        // a marker that never closes
  EXPECT_EQ(list[TableGeneralStats].needed, 0);
  EXPECT_EQ(list[TableDocuments].empty, 1);
}

TEST_F(TemplateScan, MarkerAcrossTheReadWindowIsFound) {
  std::string text(10230, 'x');
  text += "%%TopDocuments[5]%% %%TopForms[3]%%";  // the first marker ends behind 10240 bytes
  text += std::string(12000, 'y') + "%%TopPaths[7]%%";
  ScanTemplateForTables(&context, dir.Write("big.htm", text).c_str());
  EXPECT_EQ(ReportTableAt(&context, TableDocuments).rows, 5);
  EXPECT_EQ(ReportTableAt(&context, TableForms).rows, 3);
  EXPECT_EQ(ReportTableAt(&context, TablePaths).rows, 7);
  EXPECT_EQ(ReportTableAt(&context, TableObsoletePaths).needed, 0);
}

TEST_F(TemplateScan, MissingTemplateNeedsNothing) {
  ScanTemplateForTables(&context, (dir / "none.htm").c_str());
  for (int n = 0; n < ReportTableCount; ++n) EXPECT_EQ(ReportTableAt(&context, n).needed, 0) << n;
}

TEST(MarkerText, BracketNumbers) {
  struct Case {
    const char* marker;
    int first, second;
  };
  const Case cases[] = {{"TopDocuments[20]", 20, 0}, {"TopX[1][30,4]", 30, 4}, {"TopX", 0, 0}, {"TopX[", 0, 0}, {"A[2,x]", 2, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseBracketNumber(c.marker), c.first) << c.marker;
    EXPECT_EQ(ParseBracketSecondNumber(c.marker), c.second) << c.marker;
  }
}

SearchWordEntry* Word(const char* text, DWORD hits) {
  auto* entry = static_cast<SearchWordEntry*>(calloc(1, sizeof(SearchWordEntry)));
  entry->text = AnalysisCopyText(text);
  entry->qvHits = hits;
  entry->qvSessions = hits / 2;
  return entry;
}

// A full context with every kind of owned data; the sanitizer reports whatever is not freed.
TEST(AnalysisContextLifetime, DestroyFreesTablesListsAndTheWorkingTemplate) {
  qvtest::TempDir dir;
  HGLOBAL handle = AllocAnalysisContext();
  ASSERT_NE(handle, nullptr);
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  EXPECT_EQ(context->size, kAnalysisContextSize);
  EXPECT_EQ(context->templateTable.version, kAnalysisVersion);
  ASSERT_EQ(AllocEmptyPeriodTables(context), 1);
  EXPECT_EQ(context->templateTable.TopTablesCount, 41u);
  EXPECT_EQ(ContextTable(context, 41), nullptr);

  const std::string working = dir.Write("TEMP1.HTM", "x");
  snprintf(context->workingTemplatePath, sizeof context->workingTemplatePath, "%s", working.c_str());
  context->DocumentTypes.count = 1;
  context->DocumentTypes.items = static_cast<char**>(calloc(1, sizeof(char*)));
  context->DocumentTypes.items[0] = AnalysisCopyText("htm");
  context->adCount = 1;
  context->adEntries = static_cast<AdEntry**>(calloc(1, sizeof(AdEntry*)));
  context->adEntries[0] = static_cast<AdEntry*>(calloc(1, sizeof(AdEntry)));
  context->intranetCount = 1;
  context->intranetPatterns = static_cast<IntranetPattern**>(calloc(1, sizeof(IntranetPattern*)));
  context->intranetPatterns[0] = static_cast<IntranetPattern*>(calloc(1, sizeof(IntranetPattern)));
  context->intranetPatterns[0]->domain = AnalysisCopyText("corp");

  SummaryTable* visitors = context->templateTable.TopUsersPtr;
  const DWORD visit = InsertNameItem(1, nullptr, context, visitors, "h", "", 5, 1800, 0);
  AddVisitorDetail(context, visitors->items[visit - 1], DetailDocuments, 1);
  SummaryTable* engines = ContextTable(context, TableSearchEngines);
  const DWORD engineSlot = FindOrAddName(engines, "finder");
  ASSERT_NE(engineSlot, 0u);
  NameTableItem* engine = engines->items[engineSlot - 1];
  engine->searchWords = static_cast<SearchWordEntry**>(calloc(2, sizeof(SearchWordEntry*)));
  engine->searchWords[0] = Word("cats", 1);
  engine->searchWords[1] = Word("dogs", 9);
  engine->qvTopNamesCount = 2;
  char text[16];
  GetSearchItemName(context, engines, 0, 0, text, sizeof text);
  EXPECT_STREQ(text, "finder");
  GetSearchDetailText(context, engines, 0, 0, text, sizeof text);
  EXPECT_STREQ(text, "dogs");  // sorted by hits when the name was read
  EXPECT_EQ(GetSearchDetailHits(engines, 0, 1), 1u);
  EXPECT_EQ(GetSearchDetailSessions(engines, 0, 0), 4u);
  GetSearchDetailText(context, engines, 0, 2, text, sizeof text);
  EXPECT_STREQ(text, "");
  GetSearchItemName(context, engines, 1, 0, text, sizeof text);
  EXPECT_STREQ(text, "");
  GlobalUnlock(handle);

  DestroyAnalysisContext(handle);
  EXPECT_FALSE(std::filesystem::exists(working));
}

}  // namespace
}  // namespace name_tables_test
