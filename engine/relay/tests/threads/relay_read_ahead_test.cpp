// A proxy report read ahead, its chunks parsed on several threads, counts what the reading on
// one thread counts: the same users, sites, cache classes and days in every proxy form, with
// chunks small enough that a log is many of them and a W3C log's directives fall inside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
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

// A report of many users on many sites (so a user's and a site's lists are long, and a site is
// logged in more than one spelling), some with a login name, with pauses that end visits.
std::string BusyLog() {
  std::mt19937 random(7);
  std::string log;
  DWORD t = kWeekStart;
  for (int i = 0; i < 6000; ++i) {
    t += random() % 190 + (random() % 50 == 0 ? 2400 : 0);
    if (t > kWeekEnd) break;
    const unsigned client = random() % 40;
    const unsigned site = random() % 12 == 0 ? 1 : random() % 90;
    const std::tm tm = Broken(t);
    const std::string user = client % 3 == 0 ? "user" + std::to_string(client) : "-";
    const std::string host = (site % 7 == 0 && random() % 2 ? "Site" : "site") + std::to_string(site) + ".example.com";
    log += "10.0.0." + std::to_string(client + 1) + " - " + user + " [" + Two(tm.tm_mday) + "/" + kMonths[tm.tm_mon] + "/" +
           std::to_string(tm.tm_year + 1900) + ":" + Clock(tm) + " +0000] \"GET http://" + host + "/p" +
           std::to_string(random() % 30) + (random() % 4 ? ".htm" : ".gif") + " HTTP/1.0\" 200 " +
           std::to_string(100 + random() % 9000) + "\r\n";
  }
  return log;
}

// The report without the lines of the clock: when it was made and how long it took.
std::string WithoutClock(const std::string& report) {
  std::istringstream lines(report);
  std::string out, line;
  while (std::getline(lines, line)) {
    if (line.rfind("P|", 0) != 0 && line.rfind("G|", 0) != 0) out += line + "\n";
  }
  return out;
}

TEST_F(RelayReadAheadTest, ReportOfManyWorkersIsTheReportOfOne) {
  MakeProfile(dir_.Write("logs/busy.log", BusyLog()));
  FiguresSections figures;
  ASSERT_TRUE(figures.Use(dir_, "TopBrowsersBeginSection"));
  std::filesystem::create_directories(dir_ / "out");
  reportPath_ = dir_ / "out/report.htm";
  const auto report = [&](int workers, uint64_t chunk) {
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    SetReportReadAheadChunkBytes(chunk);
    return WithoutClock(SessionReport(kWeekStart, kWeekEnd, figures.handle, figures.count));
  };
  const std::string one = report(1, 0);
  ASSERT_NE(one.find("U|10.0.0."), std::string::npos);
  ASSERT_NE(one.find("D|"), std::string::npos);
  for (const auto& [workers, chunk] : {std::pair{8, uint64_t{0}}, std::pair{8, uint64_t{4096}}, std::pair{3, uint64_t{1500}}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, chunks of " << chunk << " bytes");
    EXPECT_EQ(report(workers, chunk), one);
  }
}

}  // namespace
}  // namespace relay_read_ahead_test
