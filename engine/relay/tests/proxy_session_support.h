// Generated proxy logs in each line form with what they hold, and a fixture that registers
// the proxy engine in a program folder of its own and runs report sessions over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/name_tables.h"
#include "hitcore/templates.h"
#include "log_test_support.h"
#include "proxy_parsers.h"
#include "proxy_profile.h"
#include "proxy_profile_file.h"
#include "qvwin.h"
#include "relay_analysis.h"
#include "relay_session.h"
#include "test_support.h"

namespace relaytest {

// 2 January 2000, a Sunday, 00:00 (engine time), and the week from it.
constexpr DWORD kWeekStart = 946771200;
constexpr DWORD kWeekEnd = kWeekStart + 7 * 86400 - 1;

// ---- Generated proxy logs ----

struct Request {
  DWORD time;
  std::string client, site;
  DWORD bytes;
  std::string word;  // cache result as logged ("" where the form has none)
  int32_t summary;   // the class the word stands for
};

enum class Form { kBracketed, kDayName, kComma, kW3C };

struct NamedForm {
  Form form;
  const char* name;
};
inline constexpr NamedForm kForms[] = {
    {Form::kBracketed, "bracketed"}, {Form::kDayName, "day-name"}, {Form::kComma, "comma"}, {Form::kW3C, "W3C"}};

inline std::string Two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

inline std::tm Broken(DWORD t) {
  const time_t value = t;
  std::tm tm{};
  gmtime_r(&value, &tm);
  return tm;
}

inline std::string Clock(const std::tm& tm) { return Two(tm.tm_hour) + ":" + Two(tm.tm_min) + ":" + Two(tm.tm_sec); }

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// One line of the form; zones written as logged ("-0700") are kept as they stand.
inline std::string Line(Form form, const Request& r) {
  const std::tm tm = Broken(r.time);
  const std::string url = "http://" + r.site + "/page" + std::to_string(r.time % 7) + ".htm";
  const std::string year = std::to_string(tm.tm_year + 1900);
  switch (form) {
    case Form::kBracketed:
      return r.client + " - - [" + Two(tm.tm_mday) + "/" + kMonths[tm.tm_mon] + "/" + year + ":" + Clock(tm) +
             " -0700] \"GET " + url + " HTTP/1.0\" 200 " + std::to_string(r.bytes) + "\r\n";
    case Form::kDayName:
      return r.client + " - - [" + kDays[tm.tm_wday] + ", " + Two(tm.tm_mday) + " " + kMonths[tm.tm_mon] + " " + year +
             " " + Clock(tm) + " -0700] GET " + url + " " + r.word + " " + std::to_string(r.bytes) + "\r\n";
    case Form::kComma:
      return r.client + ", -, -, Y, " + Two(tm.tm_mon + 1) + "/" + Two(tm.tm_mday) + "/" + Two(tm.tm_year % 100) +
             ", " + Clock(tm) + std::string(9, ',') + std::to_string(r.bytes) + std::string(4, ',') + url + ", -, -, " +
             r.word + ", 200\r\n";
    case Form::kW3C:
      return year + "-" + Two(tm.tm_mon + 1) + "-" + Two(tm.tm_mday) + " " + Clock(tm) + " " + r.client + " GET " +
             url + " 200 " + std::to_string(r.bytes) + " " + r.word + "\r\n";
  }
  return {};
}

inline std::string Header(Form form) {
  return form == Form::kW3C ? "#Version: 1.0\r\n#Fields: date time c-ip cs-method cs-uri sc-status sc-bytes cached\r\n"
                            : "";
}

// A week of requests: clients and sites with distinct shares (so the top rows are known), any
// time of any day, cache results of every class the form can give.
inline std::vector<Request> Traffic(Form form, unsigned seed, int count) {
  struct Word {
    const char* text;
    int32_t summary;
  };
  static const Word kWords[] = {{"WRITTEN", relay::kCacheSummaryInternet},
                                {"NVCache", relay::kCacheSummaryCache},
                                {"CACHE_HIT", relay::kCacheSummaryCache},
                                {"CACHE_MISS", relay::kCacheSummaryInternet},
                                {"ERROR", relay::kCacheSummaryError}};
  std::mt19937 random(seed);
  std::vector<Request> out;
  for (int i = 0; i < count; ++i) {
    Request r;
    r.time = kWeekStart + random() % (7 * 86400);
    // Client n takes about n + 1 shares of the traffic, site n about 2n + 1.
    const unsigned c = random() % 15, s = random() % 36;
    r.client = "10.0.0." + std::to_string(c < 1 ? 1 : c < 3 ? 2 : c < 6 ? 3 : c < 10 ? 4 : 5);
    r.site = "site" + std::to_string(s < 1 ? 1 : s < 4 ? 2 : s < 9 ? 3 : s < 16 ? 4 : s < 25 ? 5 : 6) + ".example.com";
    r.bytes = 100 + random() % 5000;
    const Word& word = kWords[random() % std::size(kWords)];
    r.word = form == Form::kBracketed ? "" : word.text;
    r.summary = form == Form::kBracketed ? relay::kCacheSummaryInternet : word.summary;
    out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const Request& a, const Request& b) { return a.time < b.time; });
  return out;
}

inline std::string Log(Form form, const std::vector<Request>& requests) {
  std::string text = Header(form);
  for (const Request& r : requests) text += Line(form, r);
  return text;
}

// A stored template of a report's figures, one kind of line each: header figures first, then a
// chapter for each section with rows (a chapter's repeat blocks all take the row and column
// counts of its last section).
inline constexpr const char* kFiguresTemplate =
    "<HTML><BODY>\r\n"
    "H|hits|%%HeaderTotalHits%%\r\n"
    "H|users|%%HeaderTotalUniqueUsers%%\r\n"
    "H|sites|%%HeaderTotalSitesVisited%%\r\n"
    "H|bytes|%%HeaderTotalBytesTransferred%%\r\n"
    "Y|most|%%SummaryByDayMostActiveDayEverHits%%\r\n"
    "Y|least|%%SummaryByDayLeastActiveDayEverHits%%\r\n"
    "G|%%HeaderGeneratedOn%%\r\n"
    "P|%%ReportProcessTime%%\r\n"
    "%%UsersBeginChapter%%\r\n"
    "%%TopUsersBeginSection[TABLE, {Users}]%%\r\n"
    "%%%BeginRepeat%%%\r\n"
    "U|%%TopUsersTitle[~]%%|%%TopUsersHits[~]%%|%%TopUsersBytes[~]%%\r\n"
    "%%%EndRepeat[0,10]%%%\r\n"
    "%%TopUsersEndSection%%\r\n"
    "%%UsersEndChapter%%\r\n"
    "%%UserSitesBeginChapter%%\r\n"
    "%%TopUsersSiteDetailBeginSection[TABLE, {User sites}]%%\r\n"
    "%%%BeginRepeat%%%\r\n"
    "D|%%TopUsersSiteDetailUserName[~]%%|%%TopUsersSiteDetailSiteName[~]%%|%%TopUsersSiteDetailHits[~]%%|"
    "%%TopUsersSiteDetailBandwidth[~]%%\r\n"
    "%%%EndRepeat[0,10,10]%%%\r\n"
    "%%TopUsersSiteDetailEndSection%%\r\n"
    "%%UserSitesEndChapter%%\r\n"
    "%%SitesBeginChapter%%\r\n"
    "%%TopVisitedSitesBeginSection[TABLE, {Sites}]%%\r\n"
    "%%%BeginRepeat%%%\r\n"
    "S|%%TopVisitedSitesTitle[~]%%|%%TopVisitedSitesHits[~]%%|%%TopVisitedSitesBytes[~]%%\r\n"
    "%%%EndRepeat[0,10]%%%\r\n"
    "%%TopVisitedSitesEndSection%%\r\n"
    "%%TopBrowsersBeginSection[TABLE, {Browsers}]%%\r\n"
    "B|%%TopBrowsersTitle[0]%%\r\n"
    "%%TopBrowsersEndSection%%\r\n"
    "%%SitesEndChapter%%\r\n"
    "%%CacheBeginChapter%%\r\n"
    "%%SummaryProxyStatusBeginSection[TABLE, {Cache}]%%\r\n"
    "%%%BeginRepeat%%%\r\n"
    "C|%%SummaryProxyStatusTitle[~]%%|%%SummaryProxyStatusHits[~]%%|%%SummaryProxyStatusAsPercent[~]%%\r\n"
    "%%%EndRepeat[0,6]%%%\r\n"
    "%%SummaryProxyStatusEndSection%%\r\n"
    "%%CacheEndChapter%%\r\n"
    "%%DaysBeginChapter%%\r\n"
    "%%TopWeekdaysBeginSection[TABLE, {Days}]%%\r\n"
    "%%%BeginRepeat%%%\r\n"
    "W|%%TopWeekdaysTitle[~]%%|%%TopWeekdaysHits[~]%%\r\n"
    "%%%EndRepeat[0,9]%%%\r\n"
    "%%TopWeekdaysEndSection%%\r\n"
    "%%DaysEndChapter%%\r\n"
    "</BODY></HTML>\r\n";

// The figures template written as the module's stored template and its sections listed, each
// selected but the one whose marker is `leftOut`; the list is freed with it.
struct FiguresSections {
  FiguresSections() = default;
  FiguresSections(const FiguresSections&) = delete;
  FiguresSections& operator=(const FiguresSections&) = delete;
  ~FiguresSections() {
    if (handle) GlobalFree(handle);
  }
  [[nodiscard]] bool Use(qvtest::TempDir& dir, const std::string& leftOut = "") {
    const std::string stored = dir.Write("qvm_relay/Template/Template.var", kFiguresTemplate);
    char header[TEMPLATE_HEADER_SIZE] = "";
    if (!CVX_ReadTemplateSectionList(stored.c_str(), &count, &handle, header)) return false;
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(handle));
    for (WORD n = 0; n < count; ++n) list[n].Selected = leftOut != list[n].MarkerName;
    GlobalUnlock(handle);
    return true;
  }
  HGLOBAL handle = nullptr;
  WORD count = 0;
};

// ---- The engine around a session ----

class ProxySessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hitcore::ResetEngineState();
    qvp::SetProgramDir(dir_.path());
    ASSERT_EQ(relay::Register(0, 17742, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    datfiles_ = dir_ / "qvm_relay/datfiles/";
  }
  void TearDown() override {
    if (session_) relay::CloseReport(session_, nullptr);
    for (WORD slot = 0; slot < hitcore::kMaxClients; ++slot) (void)relay::Deregister(slot);
    hitcore::ResetEngineState();
    qvp::SetProgramDir("");
  }

  // Writes profile 00000001.prx reading `logPath` (with the caller's filter chain); its file name.
  std::string MakeProfile(const std::string& logPath, int32_t format = 0, relay::FilterStruct* filters = nullptr) {
    relay::ProxyProfile p{};
    p.Filters = filters;
    std::strcpy(p.Name, "00000001");
    std::strcpy(p.Extension, "prx");
    std::strcpy(p.Description, "Proxy");
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", logPath.c_str());
    p.LogFileFormat = format;
    EXPECT_EQ(relay::WriteProxyProfileFile((datfiles_ + "00000001.prx").c_str(), p), 1);
    return "00000001.prx";
  }

  // A session of `type` over the week (or the range given) writing reportPath_, with the chosen
  // template sections.
  relay::ReportSession* Open(DWORD type, short* error, DWORD start = kWeekStart, DWORD end = kWeekEnd,
                             HGLOBAL sections = nullptr, WORD sectionCount = 0) {
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%s", reportPath_.c_str());
    return relay::Cre8Report(nullptr, 0, &profile_, "00000001.prx", "Proxy", output, 1, start, end, type, 0, nullptr,
                             nullptr, "Weekly proxy report", sections, sectionCount, error);
  }

  // The report of the range written to reportPath_ by a whole session (type 6) with the chosen
  // sections; empty when it failed.
  std::string SessionReport(DWORD start, DWORD end, HGLOBAL sections, WORD sectionCount) {
    short error = -1;
    session_ = Open(6, &error, start, end, sections, sectionCount);
    EXPECT_NE(session_, nullptr);
    EXPECT_EQ(error, 0);
    if (!session_) return {};
    EXPECT_EQ(StepToEnd(session_), 0);
    EXPECT_EQ(relay::DoSummary(session_, nullptr, [](int, LPSTR, int) {}), 1);
    EXPECT_EQ(relay::CloseReport(session_, nullptr), 1);
    session_ = nullptr;
    return qvtest::ReadAll(reportPath_);
  }

  // Steps the session until it ends: its last error.
  short StepToEnd(relay::ReportSession* session) {
    short error = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
      int progress = 0;
      if (relay::PeekReport(session, &progress, &error) != 0) return error;
    }
    ADD_FAILURE() << "the session did not end";
    return error;
  }

  // A type-6 session over the profile's log whose tables for users, sites and cache classes are
  // needed (as a template naming them makes them), read to its end.
  relay::AnalysisContext* Analyse() {
    short error = -1;
    session_ = Open(6, &error);
    EXPECT_NE(session_, nullptr);
    EXPECT_EQ(error, 0);
    if (!session_) return nullptr;
    relay::AnalysisContext* context = relay::SessionAnalysis(session_);
    EXPECT_NE(context, nullptr);
    if (!context) return nullptr;
    for (int id : {relay::TopVisitedSites, relay::TopUsers, relay::SummaryProxyStatus, relay::DetailedProxyStatus})
      context->reportTables[id].needed = 1;
    EXPECT_EQ(StepToEnd(session_), 0);
    EXPECT_EQ(relay::ReportDonePercent(session_), 100);
    return context;
  }

  qvp::InstalledEnv env_;
  readertest::ScopedTZ tz_{"UTC0"};
  qvtest::TempDir dir_;
  std::string datfiles_;
  relay::ProxyProfile profile_{};
  std::string reportPath_ = "./report.htm";  // where a session writes its report
  relay::ReportSession* session_ = nullptr;
};

// The hits of each row of table `id`, by name.
inline std::map<std::string, DWORD> RowHits(relay::AnalysisContext* context, int id) {
  std::map<std::string, DWORD> hits;
  SummaryTable* table = relay::ContextTable(context, id);
  for (DWORD n = 0; table && n < table->qvCount; ++n) {
    NameTableItem** rows = GetTableRowsChecked(table, n);
    if (rows && rows[n]) hits[rows[n]->qvString] = rows[n]->qvTotalByHits;
  }
  return hits;
}

}  // namespace relaytest
