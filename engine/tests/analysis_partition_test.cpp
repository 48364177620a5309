// The analysis split by table groups, its contexts counting in turn on one thread (what it falls
// back to without threads): the finished tables are those one context counts.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "analysis_partition.h"
#include "analysis_test_support.h"

namespace {

using analysistest::AnalysisTest;
using analysistest::Request;

class AnalysisPartitionTest : public AnalysisTest {};

TEST_F(AnalysisPartitionTest, ContextsCountingInTurnGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=4\r\nCachedTime=300\r\n");
  dir_.Write("QVINTRA.TXT", "intranet.example,Intranet,Paris,,FR,10.0.1.*\r\n");
  const std::vector<Request> log = analysistest::MixedLog(900, 97);
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  AnalyzeAll(log);
  const std::string one = FinishedTables();
  FreeAnalysisContext(&handle_, &context_);

  for (int workers : {2, 3, 5}) {
    SCOPED_TRACE(workers);
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, workers, false);
    ASSERT_NE(split, nullptr);
    for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
    ASSERT_TRUE(split->Finish());
    split.reset();
    EXPECT_TRUE(FinishedTables() == one);
    FreeAnalysisContext(&handle_, &context_);
  }
}

}  // namespace
