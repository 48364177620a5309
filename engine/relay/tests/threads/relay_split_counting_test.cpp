// A proxy report's counting split over workers by table leaves the tables, their report order,
// the users' lists of sites and the totals one worker leaves: every table asked for, of logs with users and login names, search requests, agents,
// errors of every kind, uploads and other methods and numeric clients, visits closed by pauses
// and left open, read where the read ahead keeps the records and (a compressed log) from the
// session's own record.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>

#include "logset_test_support.h"
#include "proxy_session_support.h"
#include "relay_analysis.h"
#include "relay_session_state.h"

namespace relay_split_counting_test {
namespace {

using namespace relaytest;

constexpr const char* kStatuses[] = {"200", "200", "200", "304", "404", "403", "500", "503", "10061", "407", "299"};
constexpr const char* kAgents[] = {"Mozilla/4.0 (compatible; MSIE 5.01; Windows NT)", "Mozilla/4.7 [en] (X11; Linux)",
                                   "Googlebot/2.1", "-"};

// The URL of request i: pages, images, downloads and searches on a few dozen sites.
std::string Url(std::mt19937& random) {
  const unsigned site = random() % 40;
  if (random() % 9 == 0) return "http://www.google.com/search?q=proxy+word" + std::to_string(random() % 6);
  const char* const kEnds[] = {".htm", ".gif", ".zip", "/", ".exe", ".jpg"};
  return "http://" + std::string(site % 5 == 0 ? "10.1.0." : "site") + std::to_string(site) +
         (site % 5 == 0 ? "" : site % 3 ? ".example.com" : ".example.de") + "/d" + std::to_string(random() % 4) + "/p" +
         std::to_string(random() % 25) + kEnds[random() % std::size(kEnds)];
}

// A week of 4,000 requests from 30 clients (a quarter with login names), with pauses that end
// visits, each line made by `line` from the request's time, client number and random source.
template <class Line>
std::string Week(unsigned seed, Line line) {
  std::mt19937 random(seed);
  std::string log;
  DWORD t = kWeekStart;
  for (int i = 0; i < 4000 && t < kWeekEnd - 3000; ++i) {
    t += random() % 150 + (random() % 60 == 0 ? 2500 : 0);
    log += line(Broken(t), random() % 30, random);
  }
  return log;
}

std::string LoginOf(unsigned client) { return client % 4 == 0 ? "user" + std::to_string(client) : "-"; }

// The comma form: login names, agents, cache results and statuses.
std::string CommaLog(unsigned seed) {
  return Week(seed, [](const std::tm& tm, unsigned client, std::mt19937& random) {
    const char* const kWords[] = {"WRITTEN", "NVCache", "CACHE_HIT", "CACHE_MISS", "ERROR"};
    return "10.0.0." + std::to_string(client + 1) + ", " + LoginOf(client) + ", " +
           kAgents[random() % std::size(kAgents)] + ", Y, " + Two(tm.tm_mon + 1) + "/" + Two(tm.tm_mday) + "/" +
           Two(tm.tm_year % 100) + ", " + Clock(tm) + std::string(9, ',') + std::to_string(random() % 9000) +
           std::string(4, ',') + Url(random) + ", -, -, " + kWords[random() % std::size(kWords)] + ", " +
           kStatuses[random() % std::size(kStatuses)] + "\r\n";
  });
}

// The bracketed form, with named clients, uploads and methods the counting leaves out.
std::string BracketedLog(unsigned seed) {
  return Week(seed, [](const std::tm& tm, unsigned client, std::mt19937& random) {
    const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "PROPFIND"};
    return (client % 7 == 0 ? "host" + std::to_string(client) + ".example.org" : "10.0.0." + std::to_string(client + 1)) +
           " - " + LoginOf(client) + " [" + Two(tm.tm_mday) + "/" + kMonths[tm.tm_mon] + "/" +
           std::to_string(tm.tm_year + 1900) + ":" + Clock(tm) + " +0000] \"" + kMethods[random() % std::size(kMethods)] +
           " " + Url(random) + " HTTP/1.0\" " + kStatuses[random() % std::size(kStatuses)] + " " +
           std::to_string(random() % 9000) + "\r\n";
  });
}

class RelaySplitCountingTest : public ProxySessionFixture {
 protected:
  // Every table of a whole analysis of the profile's log with `workers`, row by row in report
  // order with the users' sites, and the summary's counters; empty when the session failed.
  std::map<std::string, std::string> Tables(int workers) {
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    std::map<std::string, std::string> tables;
    short error = -1;
    session_ = Open(6, &error);
    if (!session_ || error != 0) {
      ADD_FAILURE() << "no session";
      return tables;
    }
    relay::AnalysisContext* context = relay::SessionAnalysis(session_);
    for (ReportTableEntry& table : context->reportTables) table.needed = 1;
    // A few records in, the counting has been split when the log is parsed on two threads.
    int progress = 0;
    short stepError = 0;
    while (relay::ReportRecordCount(session_) < 10 && relay::PeekReport(session_, &progress, &stepError) == 0) {
    }
    EXPECT_EQ(session_->split != nullptr, workers >= 8);
    EXPECT_EQ(StepToEnd(session_), 0);
    EXPECT_TRUE(relay::FinishAnalysis(context));
    for (int id = 0; id < static_cast<int>(relay::kProxyTableCount); ++id) {
      const SummaryTable* table = relay::ContextTable(context, id);
      for (DWORD n = 0; table && n < SlotsInUse(table); ++n) {
        const NameTableItem* row = table->items[n];
        if (!row || row->qvDeleted) continue;
        std::string& kept = tables[std::to_string(id) + " " + std::to_string(n) + " " + row->qvString];
        kept = std::to_string(row->qvTotalByHits) + " " + std::to_string(row->qvTotalByUsers) + " " +
               std::to_string(row->qvTotalBytes) + " " + std::to_string(row->qvTimeOnPages);
        const relay::UserSiteLists* lists = id == relay::TopUsers || id == relay::TopAuthUsers ? relay::ListsOf(row) : nullptr;
        for (DWORD s = 0; lists && s < lists->siteCount; ++s) {
          const relay::UserOnSiteRecord& pair = *lists->sites[s];
          kept += std::string(" | ") + relay::SiteOf(pair, lists->names) + " " + std::to_string(pair.hits);
        }
      }
      tables["needed " + std::to_string(id)] = std::to_string(context->reportTables[id].needed) + " " +
                                               std::to_string(context->reportTables[id].empty);
    }
    // The visits still open, with their last document and time on documents (closed at the end).
    const SummaryTable* visitors = context->templateTable.TopUsersPtr;
    for (DWORD n = 0; visitors && n < SlotsInUse(visitors); ++n) {
      const NameTableItem* row = visitors->items[n];
      if (!row || row->qvDeleted || row->qvTopFlag) continue;
      tables["visitor " + std::to_string(n) + " " + row->qvString] =
          std::to_string(row->qvLastPageTime) + " " + std::to_string(row->qvLastPageEntryItem) + " " +
          std::to_string(row->qvTimeOnPages) + " " + std::to_string(row->qvTimeOnPagesCount);
    }
    // The counters before the table pointers, bytes as they are.
    const auto* summary = reinterpret_cast<const char*>(&context->templateTable);
    tables["summary"] = std::string(summary, offsetof(relay::TemplateTable, TopTablesCount));
    EXPECT_EQ(relay::CloseReport(session_, nullptr), 1);
    session_ = nullptr;
    return tables;
  }
};

TEST_F(RelaySplitCountingTest, WorkersCountTheTablesOfOne) {
  // A compressed log is not read ahead: its records are the session's own.
  const std::pair<const char*, std::string> logs[] = {
      {"split.log", CommaLog(5)}, {"bracketed.log", BracketedLog(6)}, {"bracketed.log.gz", logtest::Gzip(BracketedLog(7))}};
  for (const auto& [name, log] : logs) {
    SCOPED_TRACE(name);
    MakeProfile(dir_.Write(std::string("logs/") + name, log));
    const std::map<std::string, std::string> one = Tables(1);
    ASSERT_GT(one.size(), 300u);
    for (int workers : {2, 8}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      EXPECT_EQ(Tables(workers), one);
    }
  }
}

}  // namespace
}  // namespace relay_split_counting_test
