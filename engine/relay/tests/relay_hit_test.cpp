// The proxy per-hit analysis: a generated request stream against a count made here, and the
// rules' edge cases one by one.
#include <algorithm>
#include <cctype>
#include <strings.h>
#include <map>
#include <set>

#include "relay_context_support.h"

namespace relay_hit_test {
namespace {

using namespace relay;
using relaytest::kWeekStart;
using relaytest::ProxyContextTest;

// The record's URL as a read leaves it: a measured text of the record's line (`line`, kept by
// the caller).
void PutUrlInLine(relay::ProxyHitRecord& r, const char* line) {
  r.lineBuffer = const_cast<char*>(line);
  r.lineLength = static_cast<uint32_t>(strlen(line)) + 1;
  r.urlText = r.lineBuffer;
  r.urlLength = static_cast<uint32_t>(strlen(line));
}

std::string Fold(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// What one generated request is.
struct Request {
  DWORD time;
  std::string client, site, user;
  int status;
  DWORD bytes;
  uint16_t method;
  int32_t summary, detailed;
};

// A deterministic stream: 3 days, 12 clients, 9 sites spelled in mixed case, some users signed
// in, some pauses longer than a visit, every status class and method kind.
std::vector<Request> GenerateStream() {
  std::vector<Request> out;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  const char* sites[] = {"www.alpha.com", "news.beta.org", "cdn.gamma.net", "delta.co.uk", "10.1.2.3",
                         "shop.epsilon.de", "mail.zeta.com", "www.eta.edu", "files.theta.gov"};
  const int statuses[] = {200, 200, 200, 200, 304, 304, 404, 500, 10061, 408, 407, 206};
  DWORD t = kWeekStart + 3600;
  for (int n = 0; n < 4000; ++n) {
    t += next(100) == 0 ? 2500 : next(60);  // now and then a pause longer than a visit
    Request r;
    r.time = t;
    r.client = "192.168.0." + std::to_string(1 + next(12));
    std::string site = sites[next(9)];
    if (next(3) == 0) std::transform(site.begin(), site.end(), site.begin(), ::toupper);
    r.site = site;
    r.user = next(4) == 0 ? (next(2) ? "Ann" : "ann") : next(5) == 0 ? "bob" : "";
    r.status = statuses[next(12)];
    r.bytes = next(5000);
    r.method = next(25) == 0 ? kMethodOther : next(20) == 0 ? kMethodPost : kMethodGet;
    r.summary = static_cast<int32_t>(next(4));
    r.detailed = static_cast<int32_t>(next(9));
    out.push_back(r);
  }
  return out;
}

struct PairModel {
  DWORD hits = 0, visits = 0;
  double bytes = 0;
  bool counted = false;
};

struct NameModel {
  DWORD hits = 0, users = 0;
  double bytes = 0;
};

TEST_F(ProxyContextTest, GeneratedStreamMatchesAnIndependentCount) {
  NeedAll();
  const std::vector<Request> stream = GenerateStream();

  // The count, made from the stream alone.
  std::map<std::string, DWORD> visitorLast;           // client -> last request time
  std::map<std::string, std::set<std::string>> visitSites;  // client -> sites with a user this visit
  std::map<std::string, NameModel> sites, users, authUsers;
  std::map<std::pair<std::string, std::string>, PairModel> pairs, authPairs;
  std::map<std::string, DWORD> userLast;  // user-on-site: last time per user row
  std::map<int32_t, NameModel> byClass, byDetail;
  std::map<DWORD, DWORD> hitsPerDay;
  DWORD requests = 0, other = 0, notModified = 0, failed = 0, visits = 0;
  DWORD failed500 = 0, failed10061 = 0, failed404 = 0, failed407 = 0, undefined408 = 0;
  double bytesPerDay[7] = {};

  auto countPair = [](std::map<std::pair<std::string, std::string>, PairModel>& model,
                      std::map<std::string, DWORD>& last, const std::string& user, const std::string& site, DWORD t,
                      DWORD bytes) {
    auto found = last.find(user);
    if (found != last.end() && t > found->second + 1800) {
      for (auto& [key, pair] : model) {
        if (key.first == user) pair.counted = false;
      }
    }
    last[user] = t;
    PairModel& pair = model[{user, site}];
    if (!pair.counted) ++pair.visits;
    pair.counted = true;
    ++pair.hits;
    pair.bytes += bytes;
  };

  for (const Request& r : stream) {
    const std::string site = Fold(r.site);
    const bool success = r.status >= 200 && r.status < 400;
    auto last = visitorLast.find(r.client);
    const bool isNew = last == visitorLast.end() || r.time > last->second + 1800;
    visitorLast[r.client] = r.time;
    if (isNew) {
      ++visits;
      visitSites[r.client].clear();
    }
    if (r.summary > 0) {
      ++byClass[r.summary].hits;
      byClass[r.summary].bytes += r.bytes;
    }
    if (r.detailed > 0) ++byDetail[r.detailed].hits;
    if (!success) {
      if (r.status == 500) ++failed500;
      if (r.status == 10061) ++failed10061;
      if (r.status == 404) ++failed404;
      if (r.status == 407) ++failed407;
      if (r.status == 408) ++undefined408;
    }
    if (r.method == kMethodOther) {
      ++other;
      continue;
    }
    ++requests;
    ++hitsPerDay[(r.time - kWeekStart) / 86400];
    if (r.status == 304) {
      ++notModified;
    } else if (success) {
      bytesPerDay[(r.time - kWeekStart) / 86400] += r.bytes;
    } else {
      ++failed;
    }
    const DWORD counted = r.status == 304 ? 0 : r.bytes;
    NameModel& s = sites[site];
    ++s.hits;
    if (success && visitSites[r.client].insert(site).second) ++s.users;
    s.bytes += counted;
    NameModel& u = users[r.client];
    ++u.hits;
    if (isNew) ++u.users;
    u.bytes += counted;
    countPair(pairs, userLast, r.client, site, r.time, r.bytes);
    if (!r.user.empty()) {
      NameModel& a = authUsers[Fold(r.user)];
      ++a.hits;
      if (isNew) ++a.users;
      a.bytes += counted;
      countPair(authPairs, userLast, "auth:" + Fold(r.user), site, r.time, r.bytes);
    }
  }

  for (const Request& r : stream) {
    relay::ProxyHitRecord& record = Record(r.time, r.client, r.site, "http://" + r.site + "/index.html", r.status,
                                           r.bytes, r.method, r.user, "Mozilla/4.0 (compatible; MSIE 5.0)");
    record.cacheSummary = r.summary;
    record.cacheDetailed = r.detailed;
    ASSERT_EQ(Analyze(record), 1);
  }
  ASSERT_TRUE(relay::FinishAnalysis(context_.get()));

  const relay::TemplateTable& t = context_->templateTable;
  DWORD sumHits = 0, sumOther = 0, sumCached = 0, sumFailed = 0, sumVisits = 0;
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    sumHits += t.hits[k];
    sumOther += t.otherMethodHits[k];
    sumCached += t.cachedHits[k];
    sumFailed += t.failedHits[k];
    sumVisits += t.visits[k];
  }
  EXPECT_EQ(sumHits, requests);
  EXPECT_EQ(sumOther, other);
  EXPECT_EQ(sumCached, notModified);
  EXPECT_EQ(sumFailed, failed);
  EXPECT_EQ(sumVisits, visits);
  for (DWORD day = 0; day < 7; ++day) EXPECT_DOUBLE_EQ(t.bytes[day], bytesPerDay[day]) << day;
  EXPECT_EQ(t.daysCounted, hitsPerDay.size());
  DWORD busiest = 0, quietest = 0xFFFFFFFF;
  for (auto& [day, hits] : hitsPerDay) {
    busiest = std::max(busiest, hits);
    quietest = std::min(quietest, hits);
  }
  EXPECT_EQ(t.busiestDayByHits.value, busiest);
  EXPECT_EQ(t.quietestDayByHits.value, quietest);
  EXPECT_EQ(t.Failed500, failed500);
  EXPECT_EQ(t.Failed10061, failed10061);
  EXPECT_EQ(t.Failed404, failed404);
  EXPECT_EQ(t.Failed407, failed407);

  // Sites, users and authenticated users: one row per name without regard to case.
  auto checkTable = [this](int id, const std::map<std::string, NameModel>& model) {
    SummaryTable* table = Table(id);
    ASSERT_EQ(table->qvCount, model.size()) << id;
    for (const auto& [name, want] : model) {
      NameTableItem* row = Row(id, name.c_str());
      ASSERT_NE(row, nullptr) << id << " " << name;
      EXPECT_EQ(row->qvTotalByHits, want.hits) << id << " " << name;
      EXPECT_EQ(row->qvTotalByUsers, want.users) << id << " " << name;
      EXPECT_DOUBLE_EQ(row->qvTotalBytes, want.bytes) << id << " " << name;
    }
    // In report order: the largest hit counts first.
    std::vector<DWORD> want;
    for (const auto& [name, m] : model) want.push_back(m.hits);
    std::sort(want.rbegin(), want.rend());
    for (size_t n = 0; n < want.size(); ++n) EXPECT_EQ(table->rowOrder[n]->qvTotalByHits, want[n]) << id << " row " << n;
  };
  checkTable(TopVisitedSites, sites);
  checkTable(TopUsers, users);
  checkTable(TopAuthUsers, authUsers);

  // Every pair of a user and a site is one record, reached from both sides.
  auto checkPairs = [this](int userTable, const std::map<std::pair<std::string, std::string>, PairModel>& model,
                           const char* prefix) {
    size_t records = 0;
    for (const auto& [key, want] : model) {
      const std::string user = key.first.substr(strlen(prefix));
      NameTableItem* userRow = Row(userTable, user.c_str());
      NameTableItem* siteRow = Row(TopVisitedSites, key.second.c_str());
      ASSERT_TRUE(userRow && siteRow) << user << " " << key.second;
      relay::ProxyHitRecord& probe = Record(0, user, key.second, "/", 200, 0, kMethodGet, user);
      DWORD a = 0, b = 0;
      const UserOnSiteRecord* found = userTable == TopUsers ? FindUserOnSiteRecord(userRow, siteRow, probe, &a, &b)
                                                            : FindAuthUserOnSiteRecord(userRow, siteRow, probe, &a, &b);
      ASSERT_NE(found, nullptr) << user << " " << key.second;
      EXPECT_EQ(found->hits, want.hits) << user << " " << key.second;
      EXPECT_EQ(found->visits, want.visits) << user << " " << key.second;
      EXPECT_DOUBLE_EQ(found->bytes, want.bytes) << user << " " << key.second;
      const RecordNames* names = context_->userSiteBlocks.names;
      EXPECT_EQ(userTable == TopUsers ? AuthUserOf(*found, names)[0] : UserOf(*found, names)[0], 0);
      DWORD intervalHits = 0;
      for (DWORD k = 0; k < kMaxIntervals; ++k) intervalHits += UserSiteIntervalAt(*found, k).hits;
      EXPECT_EQ(intervalHits, want.hits);
      ++records;
    }
    size_t listed = 0;
    SummaryTable* table = Table(userTable);
    for (DWORD n = 0; n < table->qvCount; ++n) listed += ListsOf(table->items[n]) ? ListsOf(table->items[n])->siteCount : 0;
    EXPECT_EQ(listed, records);
  };
  checkPairs(TopUsers, pairs, "");
  std::map<std::pair<std::string, std::string>, PairModel> authByName;
  for (const auto& [key, pair] : authPairs) authByName[{key.first, key.second}] = pair;
  checkPairs(TopAuthUsers, authByName, "auth:");
  EXPECT_EQ(relaytest::g_shown, 0);

  // Hit ratio by cache class.
  for (int32_t status = 1; status < 4; ++status) {
    NameTableItem* row = Row(SummaryProxyStatus, context_->vocabulary->engineWords.summaryStatus[status].c_str());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->qvTotalByHits, byClass[status].hits);
    EXPECT_DOUBLE_EQ(row->qvTotalBytes, byClass[status].bytes);
  }
  EXPECT_EQ(Row(SummaryProxyStatus, context_->vocabulary->engineWords.summaryStatus[0].c_str()), nullptr);
  for (int32_t status = 1; status < 9; ++status) {
    NameTableItem* row = Row(DetailedProxyStatus, context_->vocabulary->engineWords.detailedStatus[status].c_str());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->qvTotalByHits, byDetail[status].hits);
  }
  NameTableItem* undefined = Row(TopClientErrors, "408 Incomplete / Undefined");
  ASSERT_NE(undefined, nullptr);
  EXPECT_EQ(undefined->qvTotalByHits, undefined408);
  ASSERT_NE(Row(TopServerErrors, "10061 Connection Refused By Destination"), nullptr);
  EXPECT_EQ(Row(TopServerErrors, "10061 Connection Refused By Destination")->qvTotalByHits, failed10061);
}

TEST_F(ProxyContextTest, OtherMethodsCountOnlyForTheVisitorCacheAndErrors) {
  NeedAll();
  relay::ProxyHitRecord& r = Record(kWeekStart + 100, "10.0.0.1", "www.a.com", "http://www.a.com/x.zip", 404, 700,
                                    kMethodOther, "ann");
  r.cacheSummary = 3;
  ASSERT_EQ(Analyze(r), 1);
  const relay::TemplateTable& t = context_->templateTable;
  EXPECT_EQ(t.otherMethodHits[0], 1u);
  EXPECT_EQ(t.TodaysHits, 0u);
  EXPECT_EQ(t.hits[0], 0u);
  EXPECT_EQ(t.TodaysUsers, 1u);
  EXPECT_EQ(t.Failed404, 1u);
  EXPECT_EQ(Table(SummaryProxyStatus)->qvCount, 1u);
  EXPECT_EQ(Table(TopVisitedSites)->qvCount, 0u);
  EXPECT_EQ(Table(TopUsers)->qvCount, 0u);
  EXPECT_EQ(Table(TopDownloads)->qvCount, 0u);
  EXPECT_EQ(Table(TopWeekdays)->qvCount, 0u);
  const LONG visitor = FindNameSlot(t.TopUsersPtr, "10.0.0.1");
  ASSERT_NE(visitor, kNoSlot);
  EXPECT_EQ(t.TopUsersPtr->items[visitor]->qvTotalByHits, 1u);
  EXPECT_EQ(t.TopUsersPtr->items[visitor]->qvTotalBytes, 700.0);
}

TEST_F(ProxyContextTest, NotModifiedAndFailedRequestsCountAsHitsOnly) {
  NeedAll();
  ASSERT_EQ(Analyze(Record(kWeekStart + 10, "10.0.0.1", "www.a.com", "http://www.a.com/p.gif", 304, 900)), 1);
  NameTableItem* site = Row(TopVisitedSites, "www.a.com");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->qvTotalByHits, 1u);
  EXPECT_EQ(site->qvTotalBytes, 0.0);
  EXPECT_EQ(site->qvTotalByUsers, 1u);
  EXPECT_EQ(Row(TopUsers, "10.0.0.1")->qvTotalBytes, 0.0);
  EXPECT_EQ(Table(TopExtensions)->qvCount, 0u);
  EXPECT_EQ(context_->templateTable.cachedHits[0], 1u);
  // A failed request of another visit: a hit of the site, but no user.
  ASSERT_EQ(Analyze(Record(kWeekStart + 10, "10.0.0.2", "www.a.com", "http://www.a.com/q.gif", 404, 50)), 1);
  EXPECT_EQ(site->qvTotalByHits, 2u);
  EXPECT_EQ(site->qvTotalByUsers, 1u);
  EXPECT_EQ(site->qvTotalBytes, 50.0);
  EXPECT_EQ(Row(TopExtensions, "*.gif")->qvTotalBytes, 50.0);
}

TEST_F(ProxyContextTest, ServerTextGoesOnlyBeforeABarePath) {
  Need({TopDownloads, TopDocuments});
  struct Case {
    const char* url;
    const char* server;
    const char* protocol;
    const char* row;
  } cases[] = {
      {"pub/a.zip", "ftp.x.org", "FTP", "ftp://ftp.x.org/pub/a.zip"},
      {"/pub/b.zip", "ftp.x.org", "ftp", "ftp://ftp.x.org/pub/b.zip"},
      {"/c.zip", "www.y.com", "HTTP/1.0", "http://www.y.com/c.zip"},
      {"http://www.z.com/d.zip?x=1", "10.0.0.9", "HTTP/1.0", "http://www.z.com/d.zip"},
      // The first "?" ends the row's name, in the server's text too.
      {"/e.zip?y=2.txt", "www.y.com", "HTTP/1.0", "http://www.y.com/e.zip"},
      {"/f.txt", "w?x.com", "HTTP/1.0", "http://w"},
      {"http://www.z.com/dir.v2/", "", "HTTP/1.0", "http://www.z.com/dir.v2/"},
  };
  // Each request three times: as read (the URL measured by the parse, then its counted names
  // prepared as the reader does), with the URL measured only, and with the URL to measure.
  for (const int form : {0, 1, 2}) {
    for (const Case& c : cases) {
      relay::ProxyHitRecord& r = Record(kWeekStart, "10.0.0.1", "x", c.url, 200, 1, kMethodGet, "", "", c.protocol, c.server);
      r.urlLength = form < 2 ? static_cast<uint32_t>(strlen(c.url)) : 0;
      if (form == 0) {
        PutUrlInLine(r, Keep(c.url));
        PrepareCountedNames(&r);
        ASSERT_TRUE(CountedNamesPrepared(r)) << c.url;
      }
      ASSERT_EQ(Analyze(r), 1);
    }
  }
  auto hitsOf = [](const NameTableItem* row) { return row ? row->qvTotalByHits : 0u; };
  for (int n = 0; n < 5; ++n) EXPECT_EQ(hitsOf(Row(TopDownloads, cases[n].row)), 3u) << cases[n].row;
  EXPECT_EQ(Table(TopDownloads)->qvCount, 5u);
  // A last path part without a "." has no extension: a document.
  EXPECT_EQ(hitsOf(Row(TopDocuments, "http://www.z.com/dir.v2/")), 3u);
  EXPECT_EQ(hitsOf(Row(TopDocuments, "http://w")), 3u);
  EXPECT_EQ(context_->templateTable.DocumentHits, 6u);
}

TEST_F(ProxyContextTest, PreparedNamesHoldOnlyForTheURLTheyWereMadeOf) {
  Need({TopDocuments});
  // A URL pointed elsewhere after the read, and one shortened where it is, are counted by what
  // they are now.
  relay::ProxyHitRecord& moved = Record(kWeekStart, "10.0.0.1", "www.a.com", "");
  PutUrlInLine(moved, Keep("http://www.a.com/a.html"));
  PrepareCountedNames(&moved);
  moved.urlText = Keep("http://www.a.com/longer/b.htm?q=1");
  moved.urlLength = 0;
  ASSERT_EQ(Analyze(moved), 1);
  std::string line = "http://www.a.com/c.html.bak";
  relay::ProxyHitRecord& cut = Record(kWeekStart, "10.0.0.1", "www.a.com", "");
  PutUrlInLine(cut, line.c_str());
  PrepareCountedNames(&cut);
  line[23] = 0;
  cut.urlLength = 23;
  ASSERT_EQ(Analyze(cut), 1);
  EXPECT_NE(Row(TopDocuments, "http://www.a.com/longer/b.htm"), nullptr);
  EXPECT_NE(Row(TopDocuments, "http://www.a.com/c.html"), nullptr);
  EXPECT_EQ(Table(TopDocuments)->qvCount, 2u);
}

TEST_F(ProxyContextTest, ExtensionsAreTypedWholeAndWithoutRegardToCase) {
  Need({TopDownloads, TopDocuments, TopExtensions});
  struct Case {
    const char* url;
    bool document;
    bool download;
  } cases[] = {
      {"http://www.a.com/a.HTML", true, false},   {"http://www.a.com/b.Htm", true, false},
      {"http://www.a.com/c.ht", false, false},    {"http://www.a.com/d.htmlx", false, false},
      {"http://www.a.com/e.xhtml", false, false}, {"http://www.a.com/f.ZIP", false, true},
      {"http://www.a.com/g.z", false, true},      {"http://www.a.com/h.zz", false, false},
      {"http://www.a.com/i.", true, false},       {"http://www.a.com/dir/", true, false},
  };
  // Twice, with forty other extensions between: the answers kept for an extension, and those
  // pushed out by others, stay the lists' answers.
  DWORD documents = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "www.a.com", c.url)), 1);
      documents += c.document ? 1 : 0;
      const std::string row(c.url);
      EXPECT_EQ(Row(TopDocuments, row.c_str()) != nullptr, c.document) << c.url;
      EXPECT_EQ(Row(TopDownloads, row.c_str()) != nullptr, c.download) << c.url;
    }
    for (int n = 0; n < 40; ++n) {
      const std::string url = "http://www.a.com/f.x" + std::to_string(n);
      ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "www.a.com", url.c_str())), 1);
      EXPECT_EQ(Row(TopDocuments, url.c_str()), nullptr) << url;
    }
  }
  EXPECT_EQ(context_->templateTable.DocumentHits, documents);
  // The extension rows are named by the extension as spelled.
  for (const char* name : {"*.HTML", "*.Htm", "*.htmlx", "*.ZIP", "*.z", "*.x0", "*.x39"}) {
    const NameTableItem* row = Row(TopExtensions, name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->qvTotalByHits, 2u) << name;
  }
}

TEST_F(ProxyContextTest, AnAuthenticatedRequestMakesTwoRecords) {
  Need({TopUsers});
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "www.a.com", "/", 200, 10, kMethodGet, "ann")), 1);
  NameTableItem* site = Row(TopVisitedSites, "www.a.com");
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(ListsOf(site)->userCount, 1u);
  ASSERT_EQ(ListsOf(site)->authUserCount, 1u);
  const UserOnSiteRecord* byAddress = ListsOf(site)->users[0];
  const UserOnSiteRecord* byName = ListsOf(site)->authUsers[0];
  const RecordNames* names = ListsOf(site)->names;
  EXPECT_STREQ(UserOf(*byAddress, names), "10.0.0.1");
  EXPECT_STREQ(AuthUserOf(*byAddress, names), "");
  EXPECT_STREQ(UserOf(*byName, names), "");
  EXPECT_STREQ(AuthUserOf(*byName, names), "ann");
  EXPECT_TRUE(context_->reportTables[TopAuthUsers].needed && context_->reportTables[TopVisitedSites].needed);
}

// A name longer than the stored form keeps is one record however often it comes (the site's
// list long enough to be searched through its look-up, and short); only the stored form is cut.
TEST_F(ProxyContextTest, ALongUserNameIsOneRecord) {
  Need({TopUsers});
  boxes_.Clear();
  const std::string longName = std::string(280, 'n') + "-ann";
  for (const char* site : {"www.a.com", "www.b.com"}) {
    if (std::string(site) == "www.a.com") {
      for (int n = 0; n < 9; ++n) {
        ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", site, "/", 200, 10, kMethodGet, "u" + std::to_string(n))), 1);
      }
    }
    for (DWORD n = 0; n < 3; ++n) {
      ASSERT_EQ(Analyze(Record(kWeekStart + 10 + n, "10.0.0.2", site, "/", 200, 10, kMethodGet, longName)), 1);
    }
  }
  NameTableItem* user = Row(TopAuthUsers, longName.c_str());
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(ListsOf(user)->siteCount, 2u);
  EXPECT_EQ(ListsOf(Row(TopVisitedSites, "www.a.com"))->authUserCount, 10u);
  EXPECT_EQ(ListsOf(Row(TopVisitedSites, "www.b.com"))->authUserCount, 1u);
  for (const UserOnSiteRecord* record : {ListsOf(user)->sites[0], ListsOf(user)->sites[1]}) {
    EXPECT_EQ(record->hits, 3u);
    EXPECT_EQ(record->visits, 1u);
    uint8_t stored[kUserOnSiteSize];
    EncodeUserOnSiteRecord(*record, ListsOf(user)->names, stored);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored + 540)), longName.substr(0, 259));
  }
  EXPECT_EQ(boxes_.count(), 0u) << boxes_.last().text;
}

// A report's analysis appends new pairs to their lists as they come; finishing puts every list
// in order, as the lists of an analysis that inserts each pair at its place. A site row's lists
// are made only when asked for, from the records.
TEST_F(ProxyContextTest, AppendedPairsAreOrderedWhenTheAnalysisFinishes) {
  Need({TopUsers});
  context_->userSiteBlocks.appendNew = true;
  const char* sites[] = {"c.com", "A.com", "b.com", "a.com", "d.com", "B.com"};
  DWORD t = kWeekStart;
  for (const char* site : sites) {
    for (const char* client : {"10.0.0.2", "10.0.0.1"}) {
      const char* user = client[7] == '1' ? "zed" : "amy";
      ASSERT_EQ(Analyze(Record(t++, client, site, "/", 200, 10, kMethodGet, user)), 1);
    }
  }
  // A new user of a site spelled otherwise: the record keeps its own spelling.
  ASSERT_EQ(Analyze(Record(t++, "10.0.0.3", "C.COM", "/", 200, 10, kMethodGet, "")), 1);
  // Back after a long pause: every site of the user starts a new visit.
  ASSERT_EQ(Analyze(Record(t + kUserSiteVisitGap + 1, "10.0.0.1", "d.com", "/", 200, 10, kMethodGet, "")), 1);
  const UserSiteLists* lists = ListsOf(Row(TopUsers, "10.0.0.1"));
  ASSERT_EQ(lists->siteCount, 4u);
  EXPECT_NE(lists->numbered, nullptr);  // a look-up of its records by site while counting
  std::set<std::string> counted;
  ForEachSiteRecord(*lists, [&](const UserOnSiteRecord* record) { counted.insert(std::string(SiteOf(*record, lists->names))); });
  EXPECT_EQ(counted, (std::set<std::string>{"c.com", "A.com", "b.com", "d.com"}));
  ASSERT_TRUE(FinishAnalysis(context_.get()));
  // Counting is over: the tables' name look-ups are released (a look-up by name makes them anew).
  for (int n : {TopUsers, TopAuthUsers, TopVisitedSites}) EXPECT_EQ(Table(n)->indexCapacity, 0u);
  EXPECT_EQ(lists->numbered, nullptr);
  const char* order[] = {"A.com", "b.com", "c.com", "d.com"};
  for (DWORD n = 0; n < 4; ++n) {
    EXPECT_STREQ(SiteOf(*lists->sites[n], lists->names), order[n]);
    EXPECT_EQ(lists->sites[n]->hits, n == 2 ? 1u : 2u);
    EXPECT_EQ(lists->sites[n]->visits, n == 3 ? 2u : 1u);
    EXPECT_EQ(CountedInVisit(*lists->sites[n]), n == 3);
  }
  EXPECT_FALSE(context_->userSiteBlocks.appendNew);
  NameTableItem* aRow = Row(TopVisitedSites, "a.com");
  EXPECT_EQ(ListsOf(aRow), nullptr);
  UserSiteLists* a = SiteRowLists(context_.get(), aRow);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SiteRowLists(context_.get(), aRow), a);  // made once
  ASSERT_EQ(a->userCount, 2u);
  EXPECT_STREQ(UserOf(*a->users[0], a->names), "10.0.0.1");
  ASSERT_EQ(a->authUserCount, 2u);
  EXPECT_STREQ(AuthUserOf(*a->authUsers[0], a->names), "amy");
  EXPECT_STREQ(AuthUserOf(*a->authUsers[1], a->names), "zed");
  const UserSiteLists* c = SiteRowLists(context_.get(), Row(TopVisitedSites, "c.com"));
  ASSERT_EQ(c->userCount, 3u);
  EXPECT_STREQ(UserOf(*c->users[2], c->names), "10.0.0.3");
  EXPECT_STREQ(SiteOf(*c->users[2], c->names), "C.COM");
  // A row the records do not name gets none.
  EXPECT_EQ(SiteRowLists(context_.get(), FindOrAddRow(context_.get(), TopVisitedSites, "e.com")), nullptr);
  // A list made on demand grows as any other, and each record is released once (with its site
  // row or its block; the sanitizers watch the frees).
  uint8_t stored[kUserOnSiteSize];
  EncodeUserOnSiteRecord(*a->users[1], a->names, stored);
  UserOnSiteRecord* added = DecodeUserOnSiteRecord(stored, false);
  ASSERT_NE(added, nullptr);
  const UserOnSiteRecord* first = a->users[0];
  ASSERT_TRUE(InsertUserListEntry(aRow, added, 2));
  ASSERT_EQ(a->userCount, 3u);
  EXPECT_EQ(a->users[0], first);
  EXPECT_EQ(a->users[2], added);
}

// A user's look-up of sites finds each pair again while it grows from a few sites, scanned in
// the order they came, to many, placed by hash; a site asked for again at once, or in another
// spelling, is the same record.
TEST_F(ProxyContextTest, AppendedPairsAreFoundAgainAsTheirLookUpGrows) {
  Need({TopUsers});
  context_->userSiteBlocks.appendNew = true;
  constexpr int kSites = 40;
  auto site = [](int n) { return "s" + std::to_string(n) + ".com"; };
  DWORD t = kWeekStart;
  for (int n = 0; n < kSites; ++n) {
    ASSERT_EQ(Analyze(Record(t++, "10.0.0.1", site(n), "/", 200, 10, kMethodGet, "")), 1);
    ASSERT_EQ(Analyze(Record(t++, "10.0.0.1", site(n), "/", 200, 10, kMethodGet, "")), 1);
    // Every site so far, latest first, when the look-up is still scanned and once it is hashed.
    if (n == 9 || n == kSites - 1) {
      for (int k = n; k >= 0; --k) ASSERT_EQ(Analyze(Record(t++, "10.0.0.1", site(k), "/", 200, 10, kMethodGet, "")), 1);
    }
  }
  ASSERT_EQ(Analyze(Record(t++, "10.0.0.1", "S7.COM", "/", 200, 10, kMethodGet, "")), 1);
  const UserSiteLists* lists = ListsOf(Row(TopUsers, "10.0.0.1"));
  ASSERT_EQ(lists->siteCount, DWORD{kSites});
  ASSERT_TRUE(FinishAnalysis(context_.get()));
  std::map<std::string, DWORD> hits;
  for (DWORD n = 0; n < lists->siteCount; ++n) hits[std::string(SiteOf(*lists->sites[n], lists->names))] = lists->sites[n]->hits;
  for (int n = 0; n < kSites; ++n) EXPECT_EQ(hits[site(n)], n <= 9 ? 4u + (n == 7) : 3u) << site(n);
}

// A report given up before its counting finished: the names its records own (a site spelled
// otherwise than its row) are released with the records' blocks (the leak check watches).
TEST_F(ProxyContextTest, ARecordsOwnNamesGoWithItsBlocksWhenCountingNeverFinished) {
  Need({TopUsers});
  context_->userSiteBlocks.appendNew = true;
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "a.com", "/", 200, 10, kMethodGet, "")), 1);
  ASSERT_EQ(Analyze(Record(kWeekStart + 1, "10.0.0.2", "A.COM", "/", 200, 10, kMethodGet, "Amy")), 1);
  UserOnSiteRecord* spelled = nullptr;
  ForEachSiteRecord(*ListsOf(Row(TopUsers, "10.0.0.2")), [&](UserOnSiteRecord* record) { spelled = record; });
  ASSERT_NE(spelled, nullptr);
  EXPECT_STREQ(SiteOf(*spelled, context_->userSiteBlocks.names), "A.COM");
  EXPECT_TRUE(DWORD{spelled->site} & kNameApart);  // a copy of its own
  context_.reset();
}

// A report's analysis appends its pairs and makes the sites' lists only when counting finishes;
// it must end with the lists of an analysis that inserts every pair at its place. 1,500 pairs
// (every one counted twice, the second time spelled in capitals) fill several record blocks and
// grow the users' look-ups of their sites (amy's to 500), and the other analysis's pair look-up
// past its first size. All 500 sites' lists are asked for: the first found in their users'
// lists, the rest through the records ordered by site.
TEST_F(ProxyContextTest, AReportsLongListsEndAsThoseOfPairsInsertedInOrder) {
  relaytest::ContextPtr inserted = NewContext();
  for (relay::AnalysisContext* c : {context_.get(), inserted.get()}) c->reportTables[TopUsers].needed = 1;
  context_->userSiteBlocks.appendNew = true;
  context_->userSiteBlocks.totalsOnly = true;
  context_->userSiteIntervals = false;
  DWORD t = kWeekStart;
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 0; n < 500; ++n) {
      const int s = n * 7919 % 500;  // the sites in a scrambled order
      std::string site = "site" + std::to_string(s) + ".com";
      if (pass == 1) std::transform(site.begin(), site.end(), site.begin(), ::toupper);
      for (const char* client : {"10.0.0.3", "10.0.0.1", "10.0.0.2"}) {
        const std::string user = client[7] == '1' ? "amy" : client[7] == '2' && s % 2 ? "Bob" : "";
        for (relay::AnalysisContext* c : {context_.get(), inserted.get()}) {
          HitSessionView session;
          session.programFolder = dir_.path().c_str();
          ASSERT_EQ(AnalyzeHit(session, c, Record(t, client, site, "/", 200, 10 + s, kMethodGet, user)), 1);
        }
        ++t;
      }
    }
  }
  // The pairs are found through their users' look-ups of sites, made lists when counting is over.
  EXPECT_EQ(context_->userSiteBlocks.pairs.entries, nullptr);
  ASSERT_NE(ListsOf(Row(TopAuthUsers, "amy"))->numbered, nullptr);
  ASSERT_TRUE(FinishAnalysis(context_.get()));
  ASSERT_TRUE(FinishAnalysis(inserted.get()));
  EXPECT_EQ(ListsOf(Row(TopAuthUsers, "amy"))->numbered, nullptr);

  const RecordNames* an = context_->userSiteBlocks.names;
  const RecordNames* bn = inserted->userSiteBlocks.names;
  auto same = [an, bn](const UserOnSiteRecord* a, const UserOnSiteRecord* b) {
    return std::string(SiteOf(*a, an)) == SiteOf(*b, bn) && std::string(UserOf(*a, an)) == UserOf(*b, bn) &&
           std::string(AuthUserOf(*a, an)) == AuthUserOf(*b, bn) && a->hits == b->hits && a->visits == b->visits &&
           a->bytes == b->bytes && a->timeOnSite == b->timeOnSite;
  };
  std::set<const UserOnSiteRecord*> byUsers, bySites;
  for (int n : {TopUsers, TopAuthUsers, TopVisitedSites}) {
    SummaryTable* table = ContextTable(inserted.get(), n);
    for (DWORD slot = 0; slot < SlotsInUse(table); ++slot) {
      const UserSiteLists* expected = ListsOf(table->items[slot]);
      if (!expected) continue;
      NameTableItem* row = Row(n, table->items[slot]->qvString);
      const UserSiteLists* lists = n == TopVisitedSites ? SiteRowLists(context_.get(), row) : ListsOf(row);
      ASSERT_NE(lists, nullptr) << table->items[slot]->qvString;
      for (auto list : {&UserSiteLists::sites, &UserSiteLists::users, &UserSiteLists::authUsers}) {
        const DWORD count = list == &UserSiteLists::sites ? lists->siteCount
                            : list == &UserSiteLists::users ? lists->userCount : lists->authUserCount;
        const DWORD expectedCount = list == &UserSiteLists::sites ? expected->siteCount
                                    : list == &UserSiteLists::users ? expected->userCount : expected->authUserCount;
        ASSERT_EQ(count, expectedCount) << table->items[slot]->qvString;
        for (DWORD k = 0; k < count; ++k) {
          EXPECT_TRUE(same((lists->*list)[k], (expected->*list)[k])) << table->items[slot]->qvString << " " << k;
          (list == &UserSiteLists::sites ? byUsers : bySites).insert((lists->*list)[k]);
        }
      }
    }
  }
  EXPECT_EQ(context_->userSiteBlocks.sitesFromUsers, 64u);
  EXPECT_NE(context_->userSiteBlocks.bySite, nullptr);
  // Every record is listed once by its user and once by its site; each was counted twice.
  EXPECT_EQ(byUsers.size(), 500u * 3 + 500u / 2 + 500u);
  EXPECT_EQ(byUsers, bySites);
  const UserSiteLists* amy = ListsOf(Row(TopAuthUsers, "amy"));
  ASSERT_EQ(amy->siteCount, 500u);
  EXPECT_STREQ(SiteOf(*amy->sites[0], amy->names), "site0.com");
  EXPECT_STREQ(SiteOf(*amy->sites[499], amy->names), "site99.com");
  EXPECT_EQ(amy->sites[499]->hits, 2u);
  const UserSiteLists* site7 = SiteRowLists(context_.get(), Row(TopVisitedSites, "site7.com"));
  ASSERT_EQ(site7->userCount, 3u);
  ASSERT_EQ(site7->authUserCount, 2u);
  EXPECT_STREQ(AuthUserOf(*site7->authUsers[0], site7->names), "amy");
  EXPECT_STREQ(AuthUserOf(*site7->authUsers[1], site7->names), "Bob");
}

TEST_F(ProxyContextTest, AnIdleUserStartsNewVisitsOnEverySite) {
  Need({TopUsers});
  const DWORD t0 = kWeekStart + 1000;
  ASSERT_EQ(Analyze(Record(t0, "10.0.0.1", "a.com", "/")), 1);
  ASSERT_EQ(Analyze(Record(t0 + 60, "10.0.0.1", "b.com", "/")), 1);  // a.com was visited once: 1 second
  ASSERT_EQ(Analyze(Record(t0 + 90, "10.0.0.1", "b.com", "/")), 1);
  ASSERT_EQ(Analyze(Record(t0 + 4000, "10.0.0.1", "b.com", "/")), 1);  // back after a pause
  ASSERT_EQ(Analyze(Record(t0 + 4010, "10.0.0.1", "a.com", "/")), 1);
  NameTableItem* user = Row(TopUsers, "10.0.0.1");
  const UserSiteLists* lists = ListsOf(user);
  ASSERT_EQ(lists->siteCount, 2u);
  const UserOnSiteRecord* a = lists->sites[0];
  const UserOnSiteRecord* b = lists->sites[1];
  EXPECT_STREQ(SiteOf(*a, lists->names), "a.com");
  EXPECT_EQ(a->visits, 2u);
  EXPECT_EQ(b->visits, 2u);
  EXPECT_EQ(b->hits, 3u);
  // b's new visit had one hit when the user moved on: 1 second; a kept its 1 second.
  EXPECT_EQ(b->timeOnSite, 1u);
  EXPECT_EQ(a->timeOnSite, 1u);
  EXPECT_EQ(b->firstTime, t0 + 4000);
  // The report lists a user's sites by time on site.
  char out[32];
  SummaryTable* table = Table(TopUsers);
  GetUserRowName(context_.get(), table, 0, 0, out, sizeof out);
  EXPECT_STREQ(out, "10.0.0.1");
  GetUserSiteName(context_.get(), table, 0, 2, out, sizeof out);
  EXPECT_STREQ(out, "");
  // Back after another pause on a new site: the others' visits end, the new record's has begun.
  ASSERT_EQ(Analyze(Record(t0 + 9000, "10.0.0.1", "c.com", "/")), 1);
  const UserOnSiteRecord* c = nullptr;
  ForEachSiteRecord(*ListsOf(user), [&](const UserOnSiteRecord* record) {
    if (std::string(SiteOf(*record, lists->names)) == "c.com") c = record;
  });
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(CountedInVisit(*c));
  EXPECT_EQ(c->timeOnSite, 1u);
  EXPECT_FALSE(CountedInVisit(*a));
  EXPECT_FALSE(CountedInVisit(*b));
  EXPECT_EQ(a->timeOnSite, 0u);  // its one hit, the last before the pause
}

// A report's counting ends a returning user's visits only on the records counted since its last
// pause (and the one counted last): its records must end as those of an analysis that inserts
// every pair at its place. Pauses come after visits of one site (the same one again, or another),
// of a few and of many sites, some before and some after a user's look-up of its sites grows
// past its scanned size; a record may sit through several pauses untouched.
TEST_F(ProxyContextTest, AReportsPausedUsersEndTheirVisitsAsInsertedPairsDo) {
  relaytest::ContextPtr inserted = NewContext();
  for (relay::AnalysisContext* c : {context_.get(), inserted.get()}) c->reportTables[TopUsers].needed = 1;
  context_->userSiteBlocks.appendNew = true;
  DWORD t = kWeekStart;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int n = 0; n < 3000; ++n) {
    const char* client = next(3) == 0 ? "10.0.0.2" : "10.0.0.1";
    // Bursts of a few sites, now and then a wide one over up to 60 sites.
    const uint32_t span = (n / 200) % 3 == 2 ? 60 : 1 + (n / 37) % 5;
    const std::string site = "s" + std::to_string(next(span) + (n / 500) * 7) + ".com";
    const std::string user = next(4) == 0 ? "amy" : "";
    for (relay::AnalysisContext* c : {context_.get(), inserted.get()}) {
      HitSessionView session;
      session.programFolder = dir_.path().c_str();
      ASSERT_EQ(AnalyzeHit(session, c, Record(t, client, site, "/", 200, 10, kMethodGet, user)), 1);
    }
    t += next(10) == 0 ? 4000 + next(3000) : next(120);
  }
  ASSERT_TRUE(FinishAnalysis(context_.get()));
  ASSERT_TRUE(FinishAnalysis(inserted.get()));
  const RecordNames* an = context_->userSiteBlocks.names;
  const RecordNames* bn = inserted->userSiteBlocks.names;
  for (int n : {TopUsers, TopAuthUsers}) {
    SummaryTable* table = ContextTable(inserted.get(), n);
    for (DWORD slot = 0; slot < SlotsInUse(table); ++slot) {
      const UserSiteLists* expected = ListsOf(table->items[slot]);
      const UserSiteLists* lists = ListsOf(Row(n, table->items[slot]->qvString));
      ASSERT_TRUE(expected && lists);
      ASSERT_EQ(lists->siteCount, expected->siteCount);
      for (DWORD k = 0; k < lists->siteCount; ++k) {
        const UserOnSiteRecord& a = *lists->sites[k];
        const UserOnSiteRecord& b = *expected->sites[k];
        SCOPED_TRACE(std::string(table->items[slot]->qvString) + " " + SiteOf(b, bn));
        EXPECT_STREQ(SiteOf(a, an), SiteOf(b, bn));
        EXPECT_EQ(DWORD{a.visits}, DWORD{b.visits});
        EXPECT_EQ(DWORD{a.timeOnSite}, DWORD{b.timeOnSite});
        EXPECT_EQ(DWORD{a.firstTime}, DWORD{b.firstTime});
        EXPECT_EQ(CountedInVisit(a), CountedInVisit(b));
      }
    }
  }
}

// A report's lists are sorted by their names' first 16 bytes, folded, before the rest: names that
// end within them, differ only past them or only by case there must keep the order of
// CompareNamesNoCase.
TEST_F(ProxyContextTest, AReportsListsOrderNamesAlikeInTheirFirst16BytesByTheRest) {
  Need({TopUsers});
  context_->userSiteBlocks.appendNew = true;
  const std::vector<std::string> sites = {
      "www.sixteen-char", "WWW.SIXTEEN-CHAR.b", "www.sixteen-chaR.aa", "www.sixteen-chas", "www.sixteen-cha",
      "www.sixteen-char.A.x", "www.sixteen-char.a", "www.sixteen-char~", "www.Sixteen-char.",  "a", "B", "www.\xe9te.fr",
  };
  DWORD t = kWeekStart;
  for (const std::string& site : sites) {
    ASSERT_EQ(Analyze(Record(t++, "10.0.0.1", site, "/")), 1);
    // The site's users come sorted as well: clients alike in 16 bytes.
    for (const char* client : {"10.0.0.1", "fe80::1:2:3:4:5:B", "FE80::1:2:3:4:5:a", "fe80::1:2:3:4:5", "10.0.0.10"}) {
      ASSERT_EQ(Analyze(Record(t++, client, site, "/")), 1);
    }
  }
  ASSERT_TRUE(FinishAnalysis(context_.get()));
  auto inOrder = [](const std::vector<std::string>& names) {
    for (size_t n = 1; n < names.size(); ++n) {
      if (CompareNamesNoCase(names[n - 1].c_str(), names[n].c_str()) >= 0) return false;
    }
    return true;
  };
  const UserSiteLists* user = ListsOf(Row(TopUsers, "10.0.0.1"));
  ASSERT_EQ(user->siteCount, sites.size());
  std::vector<std::string> listed;
  for (DWORD n = 0; n < user->siteCount; ++n) listed.push_back(SiteOf(*user->sites[n], user->names));
  EXPECT_TRUE(inOrder(listed)) << ::testing::PrintToString(listed);
  const UserSiteLists* site = SiteRowLists(context_.get(), Row(TopVisitedSites, "www.sixteen-char"));
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(site->userCount, 5u);
  listed.clear();
  for (DWORD n = 0; n < site->userCount; ++n) listed.push_back(UserOf(*site->users[n], site->names));
  EXPECT_TRUE(inOrder(listed)) << ::testing::PrintToString(listed);
}

TEST_F(ProxyContextTest, ALabelsRowIsTakenFromItsHintOnlyWhereTheRowIsSpelledSo) {
  Need({TopHours});
  DWORD aSlot = 0, bSlot = 0;
  NameTableItem* a = relay::FindOrAddRow(context_.get(), TopHours, "a", &aSlot);
  NameTableItem* b = relay::FindOrAddRow(context_.get(), TopHours, "b", &bSlot);
  ASSERT_TRUE(a && b);
  struct Case {
    DWORD hint;
    const char* label;
    NameTableItem* row;  // null: a new row
  } cases[] = {
      {bSlot + 1, "b", b}, {bSlot + 1, "a", a}, {0, "a", a}, {1000, "b", b}, {bSlot + 1, "B", b}, {aSlot + 1, "c", nullptr},
  };
  for (const Case& c : cases) {
    DWORD hint = c.hint;
    NameTableItem* row = relay::FindOrAddLabelRow(context_.get(), TopHours, c.label, &hint);
    ASSERT_NE(row, nullptr) << c.label;
    EXPECT_EQ(strcasecmp(row->qvString, c.label), 0) << c.label;
    if (c.row) {
      EXPECT_EQ(row, c.row) << c.label;
    }
    ASSERT_GT(hint, 0u) << c.label;
    EXPECT_EQ(Table(TopHours)->items[hint - 1], row) << c.label;
  }
  EXPECT_EQ(Table(TopHours)->qvCount, 3u);
}

TEST_F(ProxyContextTest, WeekdaysAndHoursListEveryRowInOrder) {
  Need({TopWeekdays, TopHours});
  ASSERT_EQ(Analyze(Record(kWeekStart + 2 * 86400 + 13 * 3600, "10.0.0.1", "a.com", "/")), 1);  // Tuesday 13:xx
  ASSERT_TRUE(relay::FinishAnalysis(context_.get()));
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  SummaryTable* weekdays = Table(TopWeekdays);
  ASSERT_EQ(weekdays->qvCount, 7u);
  for (DWORD n = 0; n < 7; ++n) EXPECT_STREQ(weekdays->rowOrder[n]->qvString, days[n]);
  EXPECT_EQ(weekdays->rowOrder[2]->qvTotalByHits, 1u);
  SummaryTable* hours = Table(TopHours);
  ASSERT_EQ(hours->qvCount, 24u);
  EXPECT_STREQ(hours->rowOrder[0]->qvString, "00:00-00:59");
  EXPECT_STREQ(hours->rowOrder[23]->qvString, "23:00-23:59");
  EXPECT_EQ(hours->rowOrder[13]->qvTotalByHits, 1u);
}

TEST_F(ProxyContextTest, OriginAndOrganisationsOfANewVisit) {
  Need({TopCities, TopCountries, TopVisitors, TopSuffixes});
  context_->suffixCount = 1;
  context_->suffixTexts = static_cast<char**>(calloc(1, sizeof(char*)));
  context_->suffixLabels = static_cast<const char**>(calloc(1, sizeof(char*)));
  context_->suffixTexts[0] = strdup("com");
  context_->suffixLabels[0] = context_->vocabulary->suffixLabels[kSuffixCom].c_str();
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "www.a.com", "/")), 1);
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.2", "www.b.fr", "/")), 1);
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.3", "10.9.9.9", "/")), 1);
  ASSERT_EQ(Analyze(Record(kWeekStart + 5, "10.0.0.3", "www.c.fr", "/")), 1);  // not a new visit
  const relay::TemplateTable& t = context_->templateTable;
  EXPECT_EQ(t.domesticVisits[0], 1u);
  EXPECT_EQ(t.internationalVisits[0], 1u);
  EXPECT_EQ(t.unresolvedVisits[0], 1u);
  EXPECT_EQ(Row(TopCountries, "FR")->qvTotalByHits, 1u);
  EXPECT_EQ(Row(TopVisitors, "US")->qvTotalByUsers, 1u);
  EXPECT_EQ(Row(TopVisitors, "International")->qvTotalByHits, 1u);
  EXPECT_EQ(Row(TopVisitors, "Unknown")->qvTotalByHits, 1u);
  EXPECT_EQ(Row(TopSuffixes, "Company (.com)")->qvTotalByHits, 1u);
  // Only TopCities asked for: the organisations are still counted (numeric clients by address).
  ASSERT_NE(Row(TopCompanies, "10.0.0.1"), nullptr);
  EXPECT_EQ(Row(TopCompanies, "10.0.0.3")->qvTotalByHits, 2u);
}

TEST_F(ProxyContextTest, ErrorsByCode) {
  Need({TopServerErrors, TopClientErrors});
  for (int status : {10061, 408, 502, 400}) ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "a.com", "/", status)), 1);
  EXPECT_EQ(Row(TopServerErrors, "10061 Connection Refused By Destination")->qvTotalByHits, 1u);
  EXPECT_EQ(Row(TopServerErrors, "502 Temporarily Overloaded")->qvTotalByHits, 1u);
  EXPECT_EQ(Row(TopClientErrors, "408 Incomplete / Undefined")->qvTotalByHits, 1u);
  EXPECT_EQ(Row(TopClientErrors, "400 Bad Request")->qvTotalByHits, 1u);
  const relay::TemplateTable& t = context_->templateTable;
  EXPECT_EQ(t.Failed10061 + t.Failed502 + t.Failed400, 3u);
  EXPECT_EQ(Table(TopClientErrors)->qvCount, 2u);
}

TEST_F(ProxyContextTest, IntranetAddressesAreNamedByTheirDescription) {
  Need({TopUsers});
  auto* entry = static_cast<IntranetPattern*>(calloc(1, sizeof(IntranetPattern)));
  entry->domain = strdup("corp.example");
  entry->organisation = strdup("Head Office");
  entry->city = strdup("Springfield");
  entry->state = strdup("IL");
  entry->country = strdup("US");
  ASSERT_TRUE(SplitDottedName(&entry->pattern, "10.1.*.*"));
  context_->intranet = static_cast<IntranetPattern**>(calloc(1, sizeof(IntranetPattern*)));
  context_->intranet[0] = entry;
  context_->intranetCount = 1;
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.1.2.3", "a.com", "/")), 1);
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.2.2.3", "a.com", "/")), 1);
  EXPECT_NE(Row(TopUsers, "Head Office"), nullptr);
  EXPECT_NE(Row(TopUsers, "10.2.2.3"), nullptr);
  EXPECT_EQ(Row(TopUsers, "10.1.2.3"), nullptr);
}

}  // namespace

}  // namespace relay_hit_test
