// A proxy report read ahead, its chunks parsed on several threads, counts what the reading on
// one thread counts: the same users, sites, cache classes and days in every proxy form, with
// chunks small enough that a log is many of them and a W3C log's directives fall inside them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "log_text.h"
#include "proxy_session_support.h"
#include "qvwin.h"
#include "record_read_ahead.h"

namespace relay_read_ahead_test {
namespace {

using namespace relaytest;

// The texts the reader gives unresolved hosts: with them known, chunks can be parsed apart.
constexpr const char* kTexts = R"(qvr 1
library RELAYTEXTS
language 1033 ENGLISH
strings
  5614 "Numeric IP"
  5615 "None"
  5616 "Unknown"
end
)";

class RelayReadAheadTest : public ProxySessionFixture {
 protected:
  void SetUp() override {
    ProxySessionFixture::SetUp();
    (void)relay::Deregister(0);
    dir_.Write("res/relaytexts/ENGLISH.qvr", kTexts);
    language_ = LoadLibraryA("relaytexts");
    ASSERT_NE(language_, nullptr);
    ASSERT_EQ(relay::Register(0, 17742, nullptr, nullptr, nullptr, language_, 0, nullptr, nullptr), 0);
  }
  void TearDown() override {
    SetReportReadAheadChunkBytes(0);
    ProxySessionFixture::TearDown();
    if (language_) FreeLibrary(language_);
  }

  // The figures of a whole analysis of the profile's log with `workers`.
  std::map<std::string, DWORD> Figures(int workers) {
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    std::map<std::string, DWORD> figures;
    relay::AnalysisContext* context = Analyse();
    if (!context) return figures;
    figures["records"] = static_cast<DWORD>(relay::ReportRecordCount(session_));
    for (int id : {relay::TopUsers, relay::TopVisitedSites, relay::SummaryProxyStatus, relay::DetailedProxyStatus})
      for (const auto& [name, hits] : RowHits(context, id)) figures[std::to_string(id) + " " + name] = hits;
    for (DWORD day = 0; day < context->intervalCount; ++day) {
      figures["hits " + std::to_string(day)] = context->templateTable.hits[day];
      figures["bytes " + std::to_string(day)] = static_cast<DWORD>(context->templateTable.bytes[day]);
    }
    EXPECT_EQ(relay::CloseReport(session_, nullptr), 1);
    session_ = nullptr;
    return figures;
  }

  HINSTANCE language_ = nullptr;
};

TEST_F(RelayReadAheadTest, ChunkedParsingCountsAsOneThread) {
  unsigned seed = 31;
  for (const NamedForm& f : kForms) {
    SCOPED_TRACE(f.name);
    std::vector<Request> requests = Traffic(f.form, seed++, 3000);
    std::string log = Log(f.form, requests);
    // A second header half way: a W3C log's directives in the middle of a chunk.
    if (f.form == Form::kW3C) log += Log(f.form, Traffic(f.form, seed++, 1000));
    MakeProfile(dir_.Write(std::string("logs/") + f.name + ".log", log));
    SetReportReadAheadChunkBytes(0);
    const std::map<std::string, DWORD> one = Figures(1);
    ASSERT_FALSE(one.empty());
    EXPECT_GE(one.at("records"), 3000u);
    for (uint64_t chunk : {uint64_t{0}, uint64_t{2048}}) {
      SCOPED_TRACE(testing::Message() << "chunks of " << chunk << " bytes");
      SetReportReadAheadChunkBytes(chunk);
      EXPECT_EQ(Figures(8), one);
    }
  }
  // The texts were the language's: the chunks were parsed apart, not read in order.
  LogReaderState reader;
  EXPECT_TRUE(LogHostTextsOf(reader.parse).known);
}

}  // namespace
}  // namespace relay_read_ahead_test
