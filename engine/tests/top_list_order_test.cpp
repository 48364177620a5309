// The eviction order of a caching table's top list: the heap must name the same item as a walk
// of the list (fewest hits, the first of equals from the head), also while counts grow, after
// the lists are linked anew, and through the cache itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hitcore/analysis.h"
#include "table_support.h"
#include "top_list_order.h"

namespace top_list_order_test {
namespace {

// A table freed however the test ends.
struct OwnedTable {
  SummaryTable t{};
  OwnedTable() {
    t.size = kSummaryTableSize;
    t.version = kAnalysisVersion;
  }
  ~OwnedTable() { FreeNameTable(&t); }
};

// A caching table whose top list the test fills by hand, with the list as the test sees it.
struct TopTable {
  SummaryTable t{};
  std::vector<DWORD> list;  // slots, head first
  TopTable() {
    t.size = kSummaryTableSize;
    t.version = kAnalysisVersion;
    EXPECT_EQ(InitNameTable(nullptr, &t, 1), 1);
  }
  ~TopTable() { FreeNameTable(&t); }
  DWORD Promote(const std::string& name, DWORD hits) {
    const DWORD slot = FindOrAddName(&t, name.c_str()) - 1;
    t.items[slot]->qvTotalByHits = hits;
    t.items[slot]->qvTopFlag = 1;
    ++t.TopCount;
    InsertTopItemIntoList(&t, slot);
    list.insert(list.begin(), slot);
    return slot;
  }
  void Remove(DWORD slot) {
    UnlinkItemFromTopTableList(&t, slot);
    t.items[slot]->qvTopFlag = 0;
    --t.TopCount;
    std::erase(list, slot);
  }
  // The rule written out: fewest hits, the first of equals from the head.
  LONG Expected() const {
    LONG best = kNoSlot;
    for (DWORD slot : list) {
      if (best == kNoSlot || t.items[slot]->qvTotalByHits < t.items[best]->qvTotalByHits) best = static_cast<LONG>(slot);
    }
    return best;
  }
};

TEST(TopListOrder, WeakestOfFixedLists) {
  struct Case {
    const char* what;
    std::vector<DWORD> hits;  // in promotion order (the last is the head)
    DWORD weakest;            // index into `hits`
  };
  const Case cases[] = {
      {"one item", {4}, 0},
      {"distinct counts", {5, 2, 9, 3}, 1},
      {"all equal: the latest promoted", {3, 3, 3, 3}, 3},
      {"equal lowest apart: the later one", {1, 7, 1, 8}, 2},
      {"equal lowest, head not among them", {2, 2, 5}, 1},
      {"zero counts", {0, 6, 0, 0, 6}, 3},
      {"lowest at the tail", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
  };
  for (const Case& c : cases) {
    TopTable table;
    std::vector<DWORD> slots;
    for (size_t i = 0; i < c.hits.size(); ++i) slots.push_back(table.Promote(std::string("n").append(std::to_string(i)), c.hits[i]));
    EXPECT_EQ(WeakestTopItem(&table.t), static_cast<LONG>(slots[c.weakest])) << c.what;
    EXPECT_EQ(WeakestTopItemByScan(&table.t), static_cast<LONG>(slots[c.weakest])) << c.what;
  }
  TopTable empty;
  EXPECT_EQ(WeakestTopItem(&empty.t), kNoSlot);
}

// Promotions, evictions of the weakest and growing counts in random order, including removals
// the heap does not expect and a relinking of the lists.
TEST(TopListOrder, AgreesWithTheListRuleUnderRandomCounting) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    TopTable table;
    int names = 0;
    const DWORD maxTop = 2 + random() % 40;
    for (int step = 0; step < 3000; ++step) {
      const unsigned action = random() % 100;
      if (action < 50 && !table.list.empty()) {
        // Small counts, so ties are common.
        const DWORD slot = table.list[random() % table.list.size()];
        table.t.items[slot]->qvTotalByHits += random() % 3;
      } else if (action < 95) {
        if (table.list.size() + 1 >= maxTop) {
          const LONG weakest = WeakestTopItem(&table.t);
          ASSERT_EQ(weakest, table.Expected()) << "seed " << seed << " step " << step;
          table.Remove(static_cast<DWORD>(weakest));
        }
        table.Promote(std::string("n").append(std::to_string(names++)), random() % 4);
      } else if (action < 98 && !table.list.empty()) {
        table.Remove(table.list[random() % table.list.size()]);
      } else {
        // After the end-of-run sort the lists are linked by slot; later evictions follow that list.
        SortTableItems(&table.t, SortByHits, 0);
        table.list.clear();
        for (LONG s = table.t.TopTableListHead; s != kNoSlot; s = table.t.items[s]->qvNextLink) table.list.push_back(static_cast<DWORD>(s));
      }
      if (step % 7 == 0) {
        ASSERT_EQ(WeakestTopItem(&table.t), table.Expected()) << "seed " << seed << " step " << step;
      }
    }
  }
}

// Through the cache: equal lowest counts give up the item promoted last, and the heap follows
// counts that grow after promotion.
TEST(TopListOrder, CacheEvictsTheLatestPromotedOfEqualLowest) {
  OwnedTable owned;
  SummaryTable& t = owned.t;
  AnalysisContext context{};
  constexpr DWORD kTimeout = 10, kMaxTop = 4;  // three top items
  auto count = [&](const char* name, DWORD now, DWORD hits) {
    const DWORD slot = InsertNameItem(0, nullptr, &context, &t, name, "", now, kTimeout, kMaxTop);
    ASSERT_NE(slot, 0u);
    for (DWORD h = 0; h < hits; ++h) ASSERT_TRUE(CountIntervalHit(t.items[slot - 1], 0));
  };
  auto onTop = [&](const char* name) {
    for (LONG s = t.TopTableListHead; s != kNoSlot; s = t.items[s]->qvNextLink) {
      if (std::string(t.items[s]->qvString) == name) return true;
    }
    return false;
  };
  // a, b and c are promoted in that order with 2 hits each when x comes.
  count("a", 100, 2);
  count("b", 101, 2);
  count("c", 102, 2);
  count("x", 200, 5);
  ASSERT_TRUE(onTop("a") && onTop("b") && onTop("c"));
  // x is promoted; of the equal lowest, c (promoted last) leaves. b gets a cached twin.
  count("b", 300, 4);
  EXPECT_FALSE(onTop("c"));
  EXPECT_TRUE(onTop("a") && onTop("b") && onTop("x"));
  EXPECT_EQ(t.items[0]->qvTotalByHits, 2u);
  // b's twin joins b (6 hits), then y's promotion takes a, not b, whose count grew on the list.
  count("y", 301, 3);
  count("z", 400, 0);
  EXPECT_FALSE(onTop("a"));
  EXPECT_TRUE(onTop("b") && onTop("x") && onTop("y"));
  EXPECT_EQ(t.items[0]->qvTotalByHits, 2u + 2u);
  const LONG b = FindNameSlot(&t, "b");
  ASSERT_NE(b, kNoSlot);
  EXPECT_EQ(t.items[b]->qvTotalByHits, 2u + 4u);
}

// Items leaving the cache take their index entries with them, also after a rename through a
// cookie and after a rename outside the table's operations (which drops the index).
TEST(NameIndex, ExpiredItemsLeaveTheIndexAfterRenames) {
  OwnedTable owned;
  SummaryTable& t = owned.t;
  AnalysisContext context{};
  constexpr DWORD kTimeout = 10, kNoTop = 0;  // whatever expires goes to "Others"
  auto insert = [&](const char* name, const char* key, DWORD now) {
    return InsertNameItem(0, nullptr, &context, &t, name, key, now, kTimeout, kNoTop);
  };
  ASSERT_NE(insert("host-1", "", 100), 0u);
  ASSERT_NE(insert("HOST-1", "cookie-a", 101), 0u);  // known by its cookie from now on
  ASSERT_NE(insert("delta", "", 200), 0u);           // cookie-a expires
  ASSERT_EQ(t.indexUsed, 1u);
  for (const char* gone : {"cookie-a", "host-1"}) EXPECT_EQ(FindNameSlot(&t, gone), kNoSlot) << gone;

  const DWORD alpha = insert("alpha", "", 300);
  ASSERT_NE(alpha, 0u);
  char* renamed = AnalysisCopyText("beta");
  ASSERT_NE(renamed, nullptr);
  FreeItemName(&t, t.items[alpha - 1]);
  t.items[alpha - 1]->qvString = renamed;
  InvalidateNameIndex(&t);
  EXPECT_EQ(FindNameSlot(&t, "Beta"), static_cast<LONG>(alpha - 1));
  EXPECT_EQ(FindNameSlot(&t, "alpha"), kNoSlot);
  ASSERT_NE(insert("gamma", "", 400), 0u);  // beta expires
  EXPECT_EQ(t.qvCount, 2u);                 // Others and gamma
  ASSERT_EQ(t.indexUsed, 1u);
  for (const char* gone : {"alpha", "beta", "delta"}) EXPECT_EQ(FindNameSlot(&t, gone), kNoSlot) << gone;
  // The freed slots take new names that are found where they went.
  const DWORD again = insert("Beta", "", 401);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(FindNameSlot(&t, "BETA"), static_cast<LONG>(again - 1));
}

}  // namespace
}  // namespace top_list_order_test
