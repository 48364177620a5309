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
  ExpectSplitsCountAsOne(analysistest::MixedLog(900, 97), false);
}

}  // namespace
