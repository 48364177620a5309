// A fixture for analysis tests: a program folder with settings, profile and list files written
// by the test, a working template naming the tables a test needs, synthetic requests, and
// readers of the counted tables.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis_partition.h"
#include "engine_test_support.h"
#include "hitcore/analysis.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/hit_record.h"
#include "hitcore/profile.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"

namespace analysistest {

// 2024-03-04 (a Monday) 00:00:00, engine time.
inline constexpr DWORD kMonday = 1709510400;

// One synthetic request; the record made of it points into it.
struct Request {
  DWORD time = kMonday + 3600;
  std::string host = "10.0.0.1";
  std::string url = "/index.html";
  int status = 200;
  uint16_t method = 0;
  uint32_t bytes = 1000;
  std::string agent;
  std::string referrer;
  std::string cookie;
  std::string user;
  std::string domain;
  std::string server;
  std::string protocol = "HTTP/1.0";
  uint16_t logKind = 1;
};

inline HitRecord MakeRecord(const Request& r) {
  HitRecord h{};
  h.time = static_cast<int32_t>(r.time);
  h.headerTime = h.time;
  h.methodCode = r.method;
  h.bytes = r.bytes;
  h.status = r.status;
  h.success = (r.status >= 200 && r.status < 400) ? 1 : 0;
  h.logKind = r.logKind;
  snprintf(h.clientHost, sizeof h.clientHost, "%s", r.host.c_str());
  h.classes.domainText = r.domain.c_str();
  h.serverHost = r.server.c_str();
  h.protocolText = r.protocol.c_str();
  h.urlText = r.url.c_str();
  h.authUserText = r.user.c_str();
  h.referrerText = r.referrer.c_str();
  h.agentText = r.agent.c_str();
  h.cookieText = r.cookie.c_str();
  // Measured, as the parsers measure them.
  h.urlLength = static_cast<uint32_t>(r.url.size());
  h.referrerLength = static_cast<uint32_t>(r.referrer.size());
  h.agentLength = static_cast<uint32_t>(r.agent.size());
  static const char kEmpty[] = "";
  h.serverText = h.statusText = h.bytesReceivedText = h.bytesSentText = h.methodText = h.hostText = h.dateText =
      h.serverNameText = kEmpty;
  return h;
}

// A template that names every report table.
inline std::string AllTables() {
  std::string text;
  for (int n = 0; n < ReportTableCount; ++n) {
    if (n == TableObsoletePaths) continue;
    text += std::string("%%") + ReportTableName(n) + "%%\n";
  }
  return text;
}

// `count` visits' requests of a few clients, `step` seconds apart (so visits pause past a short
// cache time): pages, forms, downloads, errors, informational answers, searches, agents and
// users, enough names to overflow a small top list.
inline std::vector<Request> MixedLog(int count, DWORD step) {
  const char* urls[] = {"/", "/a.html", "/b/c.html", "/cgi-bin/f.cgi?x=1", "/d/file.zip", "/img/p.gif", "/b/"};
  const int statuses[] = {200, 200, 304, 404, 500, 200, 401, 101};  // 101: a websocket's upgrade
  const char* agents[] = {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Googlebot/2.1", "",
                          "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0"};
  std::vector<Request> log;
  for (int i = 0; i < count; ++i) {
    Request r;
    r.time = kMonday + static_cast<DWORD>(i) * step;
    r.host = "10.0." + std::to_string(i % 3) + "." + std::to_string((i * 7) % 23);
    r.url = urls[(i * 5) % 7] + std::string(i % 11 == 0 ? "?n=" + std::to_string(i % 900) : "");
    r.status = statuses[(i * 3) % 8];
    r.method = i % 13 == 0 ? 2 : 0;
    r.agent = agents[(i / 3) % 4];
    if (i % 4 == 0) r.referrer = "http://www.google.com/search?q=word" + std::to_string(i % 9);
    if (i % 6 == 1) r.referrer = "http://site" + std::to_string(i % 17) + ".example/";
    r.user = i % 19 == 0 ? "user" + std::to_string(i % 5) : "";
    log.push_back(r);
  }
  return log;
}

// Visits that each fetch the same files, folders and ads, in rounds `gap` seconds apart (a round
// lasts under 300 s: with a cache time of 300 s and a gap of 600 every visit closes between
// rounds). Each round's hosts change, so a
// host's second visit closes into its first one's row and a new host takes the freed slot in
// the visitor table; the hosts' requests interleave. *visits gets the number of visits.
inline constexpr const char* kVisitFiles[] = {"/d/x.zip", "/d/x.zip", "/b/c.html", "/pub/y.zip", "/img/banner.gif",
                                              "/cgi-bin/click.cgi?ad=1", "/b/d.html", "/d/x.zip"};
inline std::vector<Request> VisitListLog(int rounds, DWORD gap, int* visits) {
  std::vector<Request> log;
  *visits = 0;
  for (int round = 0; round < rounds; ++round) {
    const DWORD start = kMonday + static_cast<DWORD>(round) * gap;
    // Three to five hosts of twelve, a different mix each round.
    const int hosts = 3 + round % 3;
    *visits += hosts;
    int step = 0;
    for (const char* url : kVisitFiles) {
      for (int h = 0; h < hosts; ++h) {
        Request r;
        r.time = start + static_cast<DWORD>(step++) * 7;
        r.host = "192.168.1." + std::to_string((round * 5 + h * 7) % 12);
        r.url = url;
        log.push_back(r);
      }
    }
  }
  return log;
}

// Visits of pages and forms for the tables counted as visits close (entries, exits, paths,
// single-page visits), in rounds `gap` seconds apart (a round lasts under 300 s, so with a cache
// time of 300 s every visit of a round closes at the next one, and the last round's at the end).
// Hosts change from round to round, so closed visits join their hosts' rows and new hosts take
// the slots they leave; a host's requests interleave with the others'. Some visits are a single
// page (once or reloaded), some a single form. Each visit's pages are in `visitPages`.
inline constexpr const char* kVisitPages[] = {"/", "/a.html", "/b/c.html", "/cgi-bin/f.cgi?x=1", "/d.html",
                                              "/b/", "/e.htm"};
inline std::vector<Request> PageVisitLog(int rounds, DWORD gap, std::vector<std::vector<std::string>>* visitPages) {
  std::vector<Request> log;
  visitPages->clear();
  for (int round = 0; round < rounds; ++round) {
    const DWORD start = kMonday + static_cast<DWORD>(round) * gap;
    const int hosts = 2 + round % 4;
    std::vector<std::vector<std::string>> visits;
    for (int h = 0; h < hosts; ++h) {
      const int kind = (round + h) % 6;
      std::vector<std::string> pages;
      if (kind == 0) {
        pages = {kVisitPages[(round + h) % 7]};  // one page
      } else if (kind == 1) {
        pages = {"/d.html", "/d.html"};  // one page, reloaded
      } else if (kind == 2) {
        pages = {"/cgi-bin/f.cgi?x=1"};  // one form
      } else {
        for (int k = 0; k < kind; ++k) pages.push_back(kVisitPages[(round * 3 + h + k * 2) % 7]);
      }
      visits.push_back(pages);
    }
    int step = 0;
    for (size_t k = 0; k < 5; ++k) {
      for (int h = 0; h < hosts; ++h) {
        if (k >= visits[static_cast<size_t>(h)].size()) continue;
        Request r;
        r.time = start + static_cast<DWORD>(step++) * 11;
        r.host = "172.16.0." + std::to_string((round * 3 + h * 5) % 9);
        r.url = visits[static_cast<size_t>(h)][k];
        // In odd rounds a visit first seen by its host is known by its cookie from then on.
        if (round % 2 == 1 && k > 0) r.cookie = "id=" + r.host;
        log.push_back(r);
      }
    }
    for (auto& pages : visits) visitPages->push_back(pages);
  }
  return log;
}

class AnalysisTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    session_.programFolder = dir_.path().c_str();
    dir_.Write("qvm_site/Template/ENGLISH.RPL", "<Language>{English}");
  }

  void TearDown() override {
    FreeAnalysisContext(&handle_, &context_);
    EngineTest::TearDown();
  }

  void WriteModuleSettings(const std::string& defaults) {
    dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\n" + defaults);
  }
  void WriteProfile(const std::string& homePage, const std::string& description = "Test site") {
    dir_.Write("qvm_site/datfiles/00000001.wlp",
               "[Profile]\r\nVersion=4\r\nDescription=" + description + "\r\nHomePageName=" + homePage + "\r\n");
  }

  // Sets the analysis up over [start, end] with a working template holding `templateText`.
  bool Setup(const std::string& templateText, DWORD start = kMonday, DWORD end = kMonday + 7 * 86400 - 1) {
    template_ = templateText;
    templatePath_ = dir_.Write("work/TEMP0.HTM", templateText);
    moduleFolder_ = dir_.path() + "/qvm_site/";
    AnalysisSetupInputs in;
    in.programFolder = dir_.path().c_str();
    in.moduleFolder = moduleFolder_.c_str();
    in.setFolder = setFolder_.c_str();
    in.profileFileName = "00000001.wlp";
    in.languageName = "ENGLISH";
    in.rangeStart = start;
    in.rangeEnd = end;
    in.sessionTemplatePath = "session.var";
    in.prepareWorkingFiles = [](AnalysisContext* context, void* user) -> BOOL {
      snprintf(context->workingTemplatePath, sizeof context->workingTemplatePath, "%s",
               static_cast<AnalysisTest*>(user)->templatePath_.c_str());
      return 1;
    };
    in.user = this;
    inputs_ = in;
    return SetupAnalysis(in, 1, &handle_, &context_) == 1;
  }

  // Opens a summary session of `profile` (already created) over the test week with its first
  // table section selected, and steps it to the end of its log. The caller closes the session
  // and frees `*sections`; null (with a failure added) when the session could not be opened.
  HGLOBAL RunSummarySession(WORD slot, CorvexEntry* profile, HGLOBAL* sections, WORD* error) {
    const std::string fileName = std::string(profile->Name) + ".wlp";
    *sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
    static_cast<TemplateSectionInfo*>(GlobalLock(*sections))->Selected = 1;
    GlobalUnlock(*sections);
    char output[MAX_PATH] = "./out";
    HGLOBAL session = nullptr;
    if (CVX_Cre8Report(nullptr, slot, profile, fileName.c_str(), "Site", output, sizeof output, &session, 76, 0, kMonday,
                       static_cast<LONG>(kMonday + 7 * 86400 - 1), kReportSummary, 0, nullptr, "ENGLISH", "Title",
                       *sections, 1, error) != 0) {
      ADD_FAILURE() << "the summary session could not be opened: error " << *error;
      return nullptr;
    }
    for (int steps = 0; steps < 100; ++steps) {
      int refresh = 0;
      if (CVX_PeekReport(slot, session, &refresh, error) != 0) break;
    }
    return session;
  }

  int Analyze(const Request& r) { return AnalyzeHit(context_, MakeRecord(r), session_); }
  void AnalyzeAll(const std::vector<Request>& log) {
    for (const Request& r : log) ASSERT_EQ(Analyze(r), 1) << r.url;
  }
  void Finish() { ASSERT_EQ(FinishAnalysis(handle_, &context_), handle_); context_ = Locked(); }

  // The context after FinishAnalysis left it unlocked: locked again for the checks.
  AnalysisContext* Locked() {
    auto* c = static_cast<AnalysisContext*>(GlobalLock(handle_));
    return c;
  }

  // Every table's rows and the summary counters of the context, finished first: two contexts
  // that counted alike give the same text.
  std::string FinishedTables() {
    Finish();
    std::string text;
    for (int n = 0; n < ReportTableCount; ++n) {
      text += "table " + std::to_string(n) + " needed " + std::to_string(ReportTableAt(context_, n).needed) +
              " empty " + std::to_string(ReportTableAt(context_, n).empty) + ":";
      for (const auto& [name, hits] : Hits(n)) text += " " + name + "=" + std::to_string(hits);
      for (const auto& [name, users] : Users(n)) text += " " + name + "/" + std::to_string(users);
      text += "\n";
    }
    // Rows counted as visits close follow the order the visits closed in; the visitors keep
    // their time on pages.
    for (int n : {TableForms, TableDocuments, TableEntryPages, TableExitPages, TableSinglePage, TablePaths}) {
      text += RowsInSlotOrder(Table(n)) + "\n";
    }
    text += RowsInSlotOrder(Summary().TopUsersPtr) + "\n";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&Summary());
    text += std::string(reinterpret_cast<const char*>(bytes), offsetof(TemplateTable, TopTablesCount));
    return text;
  }

  // The finished tables of `log` counted by one context (what every split must give); the
  // context is freed again. Empty when it could not be set up.
  std::string TablesOfOne(const std::vector<Request>& log) {
    if (!Setup(AllTables())) return {};
    AnalyzeAll(log);
    std::string one = FinishedTables();
    FreeAnalysisContext(&handle_, &context_);
    return one;
  }

  // `log` counted by one context, then by 2, 3 and 5 (on threads of their own when `threaded`):
  // each split must give the tables of one; `check` then looks at the split's finished context.
  void ExpectSplitsCountAsOne(const std::vector<Request>& log, bool threaded, const std::function<void()>& check = {}) {
    const std::string one = TablesOfOne(log);
    ASSERT_FALSE(one.empty());
    for (int workers : {2, 3, 5, 6}) {
      SCOPED_TRACE(workers);
      ASSERT_TRUE(Setup(AllTables()));
      std::unique_ptr<AnalysisPartition> split = AnalysisPartition::Start(context_, inputs_, session_, workers, threaded);
      ASSERT_NE(split, nullptr);
      for (const Request& r : log) ASSERT_TRUE(split->Add(MakeRecord(r)));
      ASSERT_TRUE(split->Finish());
      split.reset();
      EXPECT_TRUE(FinishedTables() == one);
      if (check) check();
      FreeAnalysisContext(&handle_, &context_);
    }
  }

  // A table's live rows in slot order (the order names first came): name, hits, users and
  // time on pages.
  static std::string RowsInSlotOrder(const SummaryTable* t) {
    std::string text;
    if (!t || !t->items) return text;
    for (DWORD s = 0; s < t->qvCount + t->DeleteCount; ++s) {
      const NameTableItem* item = t->items[s];
      if (!item || item->qvDeleted || !item->qvString) continue;
      text += std::string(item->qvString) + "=" + std::to_string(item->qvTotalByHits) + "/" +
              std::to_string(item->qvTotalByUsers) + "/" + std::to_string(item->qvTimeOnPages) + ":" +
              std::to_string(item->qvTimeOnPagesCount) + " ";
    }
    return text;
  }

  // The counts held beside the tables are added first, as every reader of the tables does.
  SummaryTable* Table(int n) {
    FlushHeldCounts(context_);
    return ContextTable(context_, n);
  }
  TemplateTable& Summary() { return context_->templateTable; }

  // Name -> hits of a table's live items ("Others" left out while it holds nothing).
  std::map<std::string, DWORD> Hits(int n) { return Tally(n, false); }
  std::map<std::string, DWORD> Users(int n) { return Tally(n, true); }
  std::map<std::string, DWORD> Tally(int n, bool users) {
    std::map<std::string, DWORD> out;
    SummaryTable* t = Table(n);
    if (!t || !t->items) return out;
    for (DWORD s = 0; s < t->qvCount + t->DeleteCount; ++s) {
      const NameTableItem* item = t->items[s];
      if (!item || item->qvDeleted || !item->qvString) continue;
      if (item->qvOverflow && item->qvTotalByHits == 0) continue;
      out[item->qvString] += users ? item->qvTotalByUsers : item->qvTotalByHits;
    }
    return out;
  }

  HitSessionView session_;
  AnalysisSetupInputs inputs_;
  HGLOBAL handle_ = nullptr;
  AnalysisContext* context_ = nullptr;
  std::string template_;
  std::string templatePath_;
  std::string moduleFolder_;
};

}  // namespace analysistest
