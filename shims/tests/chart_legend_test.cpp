// Chart legends list every item or series drawn, each with a colour of its own, or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "gswdll32/chart_draw.h"
#include "gswdll32/chart_render.h"

namespace {

// A chart as the report writer sizes it (`size` percent of an 800 x 600 display) with `items`
// bars of one series and a legend for each.
gsw::Chart BarChart(int items, int size) {
  gsw::Chart c;
  double w = 800 / 1.33, h = 600 / 2.0;
  c.width = int32_t((w + w / 20) * size / 100);
  c.height = int32_t((h + h / 20) * size / 100);
  c.title = "Hits by hour";
  c.points = items;
  c.series = 1;
  c.colorCount = std::max(15, items);
  c.legend.maxEntries = items;
  for (int i = 0; i < items; ++i) {
    c.itemLabels.push_back(std::to_string(i + 1) + ".");
    c.legends.push_back(std::to_string(i + 1) + ". " + (i < 10 ? "0" : "") + std::to_string(i) + ":00-" +
                        std::to_string(i) + ":59");
    c.values.push_back(10.0 + i);
  }
  return c;
}

TEST(ChartLegend, ListsEveryItemOrNone) {
  struct Case {
    int items, size;
    bool all;  // every entry shown (else every entry or none)
  } cases[] = {
      {4, 100, true}, {15, 100, true}, {24, 100, true}, {51, 100, true}, {24, 50, true}, {51, 25, false},
  };
  for (const Case& k : cases) {
    gsw::Chart c = BarChart(k.items, k.size);
    const int32_t shown = gsw::LegendEntriesShown(c);
    if (k.all) {
      EXPECT_EQ(shown, k.items) << k.items << " items at " << k.size << "%";
    } else {
      EXPECT_TRUE(shown == 0 || shown == k.items) << shown << " of " << k.items;
    }
  }
  gsw::Chart hidden = BarChart(24, 100);
  hidden.legend.placement = qvgsw::kLegendHidden;
  EXPECT_EQ(gsw::LegendEntriesShown(hidden), 0);
}

TEST(ChartLegend, EveryEntryHasItsOwnColour) {
  std::set<uint32_t> colours;
  for (int i = 0; i < qvgsw::kMaxLegends; ++i) colours.insert(gsw::SeriesColor(i, qvgsw::kMaxLegends));
  EXPECT_EQ(colours.size(), size_t(qvgsw::kMaxLegends));
  EXPECT_EQ(gsw::SeriesColor(15, 15), gsw::SeriesColor(0, 15));  // a shorter cycle repeats
}

}  // namespace
