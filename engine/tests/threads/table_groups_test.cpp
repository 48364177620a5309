// The split analysis's workers, queue and table groups with an engine other than the web-log
// one: three tables in two groups and a counting of their own. The lead leaves each record's
// place in the log for the others, which count their tables with it; every split gives what
// one pass over the records gives.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis_partition.h"
#include "engine_description.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "log_record.h"

namespace table_groups_test {
namespace {

using hitcore::EngineDescription;
using hitcore::TableDescription;

// Table 0 (group 0): the sum of the records' bytes; table 1 (group 1): the sum of each record's
// place times its status; table 2 (group 1): the records whose place is odd and that failed.
constexpr TableDescription kTestTables[] = {
    {0, "Bytes", 0, false},
    {1, "Places", 1, false},
    {2, "OddFailures", 1, false},
};

struct Tables {
  std::array<uint64_t, 3> value{};
};

// What the lead worker leaves: each record's place in the log.
struct PlaceLead final : BatchLead {
  std::vector<uint64_t> places;
  bool Prepare(size_t records) override {
    places.assign(records, 0);
    return true;
  }
};

struct TestCounting;
TestCounting* g_lastCounting = nullptr;  // the counting of the partition made last, while it lives

// The counting the test engine plugs into the workers.
struct TestCounting final : SplitCounting {
  TestCounting(Tables* main, int workers) : main(main), workers(workers) {
    const EngineDescription& engine = Engine();
    for (int w = 0; w < workers; ++w) owned.push_back(WorkerTables(engine, w, workers));
    own.resize(static_cast<size_t>(workers));
  }
  ~TestCounting() override {
    if (g_lastCounting == this) g_lastCounting = nullptr;
  }
  static const EngineDescription& Engine();

  std::unique_ptr<BatchLead> NewLead() override { return std::make_unique<PlaceLead>(); }
  bool Count(int worker, const BatchRecords& batch) override {
    auto& lead = static_cast<PlaceLead&>(*batch.lead);
    Tables& tables = own[static_cast<size_t>(worker)];
    const uint64_t mask = owned[static_cast<size_t>(worker)];
    for (size_t n = 0; n < batch.records.size(); ++n) {
      batch.Touch(n);
      const HitRecord& r = *batch.records[n];
      if (r.status == 999) return false;  // the counting fails on this record
      if (worker == 0) lead.places[n] = placesSeen++;
      const uint64_t place = lead.places[n];
      if (mask & 1) tables.value[0] += r.bytes;
      if (mask & 2) tables.value[1] += place * static_cast<uint64_t>(r.status);
      if ((mask & 4) && place % 2 == 1 && r.status >= 400) ++tables.value[2];
    }
    return true;
  }
  void Finish(bool counted) override {
    ++finishes;
    finishedCounted = counted;
    if (!counted) return;
    for (size_t w = 0; w < own.size(); ++w) {
      for (size_t n = 0; n < 3; ++n) {
        if (owned[w] & (uint64_t{1} << n)) main->value[n] += own[w].value[n];
      }
    }
  }

  Tables* main;
  int workers;
  std::vector<uint64_t> owned;
  std::vector<Tables> own;
  uint64_t placesSeen = 0;  // the lead's own
  int finishes = 0;
  bool finishedCounted = false;
};

std::unique_ptr<SplitCounting> StartTestCounting(AnalysisContext* main, const AnalysisSetupInputs&,
                                                 const HitSessionView&, int workers) {
  auto counting = std::make_unique<TestCounting>(reinterpret_cast<Tables*>(main), workers);
  g_lastCounting = counting.get();
  return counting;
}

EngineDescription MakeTestEngine() {
  EngineDescription engine{};
  engine.engineName = "testcore";
  engine.tables = kTestTables;
  engine.operations.StartSplitCounting = StartTestCounting;
  return engine;
}
const EngineDescription kTestEngine = MakeTestEngine();
const EngineDescription& TestCounting::Engine() { return kTestEngine; }

struct Record {
  uint32_t bytes;
  int32_t status;
};

std::vector<Record> MakeLog(size_t count) {
  std::vector<Record> log;
  uint32_t seed = 7;
  for (size_t n = 0; n < count; ++n) {
    seed = seed * 1103515245u + 12345u;
    log.push_back({seed % 5000, (seed >> 8) % 3 == 0 ? 404 : 200});
  }
  return log;
}

Tables CountedInOnePass(const std::vector<Record>& log) {
  Tables t;
  for (size_t n = 0; n < log.size(); ++n) {
    t.value[0] += log[n].bytes;
    t.value[1] += n * static_cast<uint64_t>(log[n].status);
    if (n % 2 == 1 && log[n].status >= 400) ++t.value[2];
  }
  return t;
}

// Hands the log to a split of the test engine; false when a record was refused or the finish failed.
bool CountSplit(const std::vector<Record>& log, int workers, bool threaded, Tables* main) {
  std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(
      kTestEngine, reinterpret_cast<AnalysisContext*>(main), AnalysisSetupInputs{}, HitSessionView{}, workers, threaded);
  if (!split) return false;
  EXPECT_EQ(split->Workers(), 2);  // two groups: two workers at most
  HitRecord record;
  InitHitRecord(&record);
  bool ok = true;
  for (const Record& r : log) {
    record.bytes = r.bytes;
    record.status = r.status;
    if (!split->Add(record)) {
      ok = false;
      break;
    }
  }
  FreeHitRecordLine(&record);
  return split->Finish() && ok;
}

TEST(TableGroups, GroupsComeFromTheDescription) {
  EXPECT_EQ(TableGroupCount(kTestEngine), 2);
  EXPECT_EQ(MostWorkers(2), 2);
  EXPECT_EQ(WorkerTables(kTestEngine, 0, 2), 1u);
  EXPECT_EQ(WorkerTables(kTestEngine, 1, 2), 6u);
  EXPECT_EQ(WorkerTables(kTestEngine, 0, 1), 7u);
}

TEST(TableGroups, ATestEngineSplitCountsAsOnePass) {
  const std::vector<Record> log = MakeLog(5000);  // some forty batches
  const Tables one = CountedInOnePass(log);
  for (bool threaded : {false, true}) {
    for (int workers : {2, 4}) {
      SCOPED_TRACE(std::to_string(workers) + (threaded ? " threaded" : " in turn"));
      Tables main;
      ASSERT_TRUE(CountSplit(log, workers, threaded, &main));
      EXPECT_EQ(main.value, one.value);
      EXPECT_EQ(g_lastCounting, nullptr);  // gone with the partition
    }
  }
}

TEST(TableGroups, AFailedCountFailsTheFinishAndMovesNothing) {
  std::vector<Record> log = MakeLog(1000);
  log[700].status = 999;
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    Tables main;
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(
        kTestEngine, reinterpret_cast<AnalysisContext*>(&main), AnalysisSetupInputs{}, HitSessionView{}, 2, threaded);
    ASSERT_NE(split, nullptr);
    TestCounting* counting = g_lastCounting;
    HitRecord record;
    InitHitRecord(&record);
    for (const Record& r : log) {
      record.bytes = r.bytes;
      record.status = r.status;
      if (!split->Add(record)) break;
    }
    FreeHitRecordLine(&record);
    EXPECT_FALSE(split->Finish());
    EXPECT_EQ(counting->finishes, 1);
    EXPECT_FALSE(counting->finishedCounted);
    EXPECT_EQ(main.value, Tables{}.value);
  }
}

TEST(TableGroups, OneGroupDoesNotSplit) {
  static constexpr TableDescription kOneGroup[] = {{0, "Only", 0, false}};
  EngineDescription engine = kTestEngine;
  engine.tables = kOneGroup;
  Tables main;
  EXPECT_EQ(AnalysisPartition::Start(engine, reinterpret_cast<AnalysisContext*>(&main), AnalysisSetupInputs{},
                                     HitSessionView{}, 4, false),
            nullptr);
}

}  // namespace
}  // namespace table_groups_test
