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
using analysistest::kMonday;
using analysistest::Request;

// Visits of a few clients that pause past the cache time, pages, forms, downloads, errors,
// searches and agents: enough names to overflow a small top list.
std::vector<Request> Log() {
  const char* urls[] = {"/", "/a.html", "/b/c.html", "/cgi-bin/f.cgi?x=1", "/d/file.zip", "/img/p.gif", "/b/"};
  const int statuses[] = {200, 200, 304, 404, 500, 200, 401};
  const char* agents[] = {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Googlebot/2.1", "",
                          "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0"};
  std::vector<Request> log;
  for (int i = 0; i < 900; ++i) {
    Request r;
    r.time = kMonday + static_cast<DWORD>(i) * 97;
    r.host = "10.0." + std::to_string(i % 3) + "." + std::to_string((i * 7) % 23);
    r.url = urls[(i * 5) % 7] + std::string(i % 11 == 0 ? "?n=" + std::to_string(i) : "");
    r.status = statuses[(i * 3) % 7];
    r.method = i % 13 == 0 ? 2 : 0;
    r.agent = agents[(i / 3) % 4];
    if (i % 4 == 0) r.referrer = "http://www.google.com/search?q=word" + std::to_string(i % 9);
    if (i % 6 == 1) r.referrer = "http://site" + std::to_string(i % 17) + ".example/";
    r.user = i % 19 == 0 ? "user" + std::to_string(i % 5) : "";
    log.push_back(r);
  }
  return log;
}

class AnalysisPartitionTest : public AnalysisTest {
 protected:
  // Every table's rows and the summary counters of the finished context.
  std::string Finished() {
    Finish();
    std::string text;
    for (int n = 0; n < ReportTableCount; ++n) {
      text += "table " + std::to_string(n) + " needed " + std::to_string(ReportTableAt(context_, n).needed) +
              " empty " + std::to_string(ReportTableAt(context_, n).empty) + ":";
      for (const auto& [name, hits] : Hits(n)) text += " " + name + "=" + std::to_string(hits);
      for (const auto& [name, users] : Users(n)) text += " " + name + "/" + std::to_string(users);
      text += "\n";
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&Summary());
    text += std::string(reinterpret_cast<const char*>(bytes), offsetof(TemplateTable, TopTablesCount));
    return text;
  }
};

TEST_F(AnalysisPartitionTest, ContextsCountingInTurnGiveTheTablesOfOne) {
  WriteModuleSettings("MaxTopCount=4\r\nCachedTime=300\r\n");
  dir_.Write("QVINTRA.TXT", "intranet.example,Intranet,Paris,,FR,10.0.1.*\r\n");
  const std::vector<Request> log = Log();
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  AnalyzeAll(log);
  const std::string one = Finished();
  FreeAnalysisContext(&handle_, &context_);

  for (int workers : {2, 3, 5}) {
    SCOPED_TRACE(workers);
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, workers, false);
    ASSERT_NE(split, nullptr);
    for (const Request& r : log) ASSERT_TRUE(split->Add(analysistest::MakeRecord(r)));
    ASSERT_TRUE(split->Finish());
    split.reset();
    EXPECT_TRUE(Finished() == one);
    FreeAnalysisContext(&handle_, &context_);
  }
}

}  // namespace
