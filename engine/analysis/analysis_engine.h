// The analysis library's engine-wide state, in one object with one owner: what the exported
// calls reach without naming a report (the last summary error, the real-time stop, the trend
// database left open and its refusal, the layout a range computation chose), and the caches
// every analysis and report shares. Everything that belongs to one analysis, one report write
// or one update pass lives in the AnalysisContext, the ReportWrite or the RealtimeUpdate instead.
// One per loaded library, used from the engine's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hitcore/trenddb.h"
#include "hitcore/vocabulary.h"
#include "realtime_steps.h"
#include "report_writer.h"

namespace hitcore {
struct ChartKitCalls;
struct ImagingCalls;
}  // namespace hitcore

// The report-language variables of the .RPL file loaded last. Written by the analysis set-up
// (the vocabulary) and by the template calls; read by the report writer.
struct RplTable {
  std::string loadedPath;  // empty: nothing loaded
  // The loaded file as it was read; a file edited in place or put in its place differs, and is
  // read again.
  struct Stamp {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
    bool operator==(const Stamp&) const = default;
  } stamp;
  std::map<std::string, std::string, std::less<>> variables;
};

// The interval layout the last range computation chose for the next real-time report, with the
// month starts of that range's year.
struct MonthTable {
  IntervalLayout layout = IntervalLayout::ByRange;
  std::vector<DWORD> starts;  // 13 or 25 month starts from 1 January of the range's year
};

// The trend database the last open left open (the next open closes it), a stand-in for the
// engine's ODBC back end (null: the description's), and why the last open was refused.
struct TrendState {
  RealtimeDatabase* openDatabase = nullptr;
  const TrendOdbcBackend* odbc = nullptr;
  TrendRefusal refusal = TrendRefusal::None;
  std::string refusalText;
  bool refusalOfFile = false;  // a NotStored refusal of the file store (not of an ODBC source)
  std::string refusalShown;  // the refusal the real-time loop reported last (reported once)
};

struct AnalysisEngine {
  hitcore::ReportWriterState writer;
  RplTable rpl;
  RealtimeRuntime realtime;
  MonthTable months;
  TrendState trend;
  // Allocations of table records and names since the library was loaded (written during
  // analysis, by every worker of a split analysis; benchmarks and tests read it to see that a
  // known name costs none).
  std::atomic<uint64_t> allocations{0};
  // Tests: the chart libraries' entry points every report uses instead of loading them.
  const hitcore::ChartKitCalls* testKit = nullptr;
  const hitcore::ImagingCalls* testImaging = nullptr;
};

// The engine of the loaded library.
AnalysisEngine& DefaultAnalysisEngine();
