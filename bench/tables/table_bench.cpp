// qvtablebench: counts a deterministic stream of client names into a caching name table (the
// way the organisations table is counted) and prints the time it took and a digest of the
// result, so runs before and after a change can be compared for speed and for equal results.
//   qvtablebench [records (default 2000000)] [distinct names (default 50000)]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hitcore/analysis.h"

namespace {

constexpr DWORD kCachedTime = 1800;  // the defaults of the analysis settings
constexpr DWORD kMaxTop = 500;

uint64_t Next(uint64_t& state) {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t records = argc > 1 ? strtoull(argv[1], nullptr, 10) : 2000000;
  const uint64_t names = argc > 2 ? strtoull(argv[2], nullptr, 10) : 50000;
  if (records == 0 || names == 0) {
    fprintf(stderr, "usage: qvtablebench [records] [distinct names]\n");
    return 2;
  }
  // Host-like names of mixed case; a few are popular, most come now and then.
  std::vector<std::string> pool;
  uint64_t state = 1;
  for (uint64_t n = 0; n < names; ++n) {
    pool.push_back((n % 3 == 0 ? "Host-" : "host-") + std::to_string(Next(state) % 100000000) + ".Example" +
                   std::to_string(n % 97) + ".net");
  }
  SummaryTable table{};
  table.size = kSummaryTableSize;
  table.version = kAnalysisVersion;
  AnalysisContext context{};
  const auto start = std::chrono::steady_clock::now();
  DWORD now = 1000000000;
  for (uint64_t r = 0; r < records; ++r) {
    const uint64_t draw = Next(state);
    now += static_cast<DWORD>(draw % 4);
    // Half the records name one of the first 1% of names, the rest any name.
    const uint64_t pick = (draw >> 8) % 2 == 0 ? (draw >> 16) % (names / 100 + 1) : (draw >> 16) % names;
    const DWORD slot = InsertNameItem(0, nullptr, &context, &table, pool[pick].c_str(), nullptr, now, kCachedTime, kMaxTop);
    if (slot == 0 || !CountIntervalHit(table.items[slot - 1], static_cast<DWORD>(r % kMaxIntervals))) {
      fprintf(stderr, "out of memory at record %llu\n", static_cast<unsigned long long>(r));
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SortTableItems(&table, SortByHits, 1);
  uint64_t digest = 1469598103934665603ull;
  for (DWORD row = 0; row < table.qvCount; ++row) {
    const NameTableItem* item = table.items[row];
    for (const char* p = item->qvString; p && *p; ++p) digest = (digest ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    digest = (digest ^ item->qvTotalByHits) * 1099511628211ull;
  }
  printf("%llu records, %llu names: %.3f s; %u rows, %u on the top list, Others %u hits, digest %016llx\n",
         static_cast<unsigned long long>(records), static_cast<unsigned long long>(names), seconds, table.qvCount,
         table.TopCount, table.qvCount ? table.items[0]->qvTotalByHits : 0, static_cast<unsigned long long>(digest));
  FreeNameTable(&table);
  return 0;
}
