// The proxy log generator: the same options give the same bytes; every line of each proxy
// form is read back by the proxy engine's own reader with the client, user, URL, status, bytes,
// time and cache class of the request it was written from; Squid's native lines hold what the
// request was; and the traffic has the statuses, methods, cache classes and shape it claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "log_format.h"
#include "loggen_test_support.h"
#include "proxy_log_support.h"
#include "proxy_traffic.h"

namespace qvbench {
namespace {

LoggenOptions Options(ProxyFormat format, uint64_t lines, uint32_t days = 7) {
  LoggenOptions o = SmallLog(lines, days);
  o.proxy = true;
  o.proxyFormat = format;
  o.sites = 400;
  return o;
}

std::string Generate(const LoggenOptions& options) { return Generated(GenerateProxyLog, options); }

// A request as the test keeps it (the generator's texts live only until its next request).
struct Request {
  int64_t time;
  uint32_t millis;
  std::string ip, user, method, host, path, type, agent;
  uint16_t port;
  uint16_t status;
  NetError error;
  int64_t bytes;
  CacheClass cache;
  ProxyHit hit;  // its texts point into the strings above
};

std::vector<Request> Requests(const LoggenOptions& options) {
  ProxyTraffic traffic(options);
  std::vector<Request> all;
  ProxyHit hit;
  while (traffic.Next(hit)) {
    char ip[16];
    const std::string ipText(ip, static_cast<size_t>(WriteIpText(ip, hit.ip) - ip));
    all.push_back({hit.time, hit.millis, ipText, std::string(hit.user), std::string(hit.method),
                   std::string(hit.host), std::string(hit.path), std::string(hit.type), std::string(hit.agent), hit.port, hit.status,
                   hit.error, hit.bytes, hit.cache, hit});
  }
  for (Request& r : all) {
    r.hit.user = r.user;
    r.hit.method = r.method;
    r.hit.host = r.host;
    r.hit.path = r.path;
    r.hit.type = r.type;
    r.hit.agent = r.agent;
  }
  return all;
}

// %XX escapes decoded, as the proxy parsers store URLs.
std::string Decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The URL the proxy forms show: a tunnel as "http://host:443/".
std::string FormUrl(const Request& r) {
  std::string url = "http://" + r.host;
  if (r.port != 80) url += ":" + std::to_string(r.port);
  return url + (r.path.empty() ? "/" : r.path);
}

uint32_t ExpectedStatus(const Request& r, ProxyFormat form) {
  if (r.error == NetError::None || (form != ProxyFormat::Comma && form != ProxyFormat::W3C)) return r.status;
  return r.error == NetError::Timeout ? 10060 : r.error == NetError::Refused ? 10061 : 11001;
}

// (detailed, summary) cache status each form's line must give the proxy engine.
std::pair<int32_t, int32_t> ExpectedCache(const Request& r, ProxyFormat form) {
  using C = CacheClass;
  const bool fromCache = r.cache == C::Hit || r.cache == C::MemHit || r.cache == C::ImsHit;
  if (form == ProxyFormat::DayName) {
    // The status 200 carries a word; any other status decides by itself.
    if (r.status == 200) return {0, fromCache || r.cache == C::RefreshHit ? 2 : 1};
    if (r.status == 304 || r.status == 205) return {0, 2};
    return {0, r.status >= 200 && r.status < 400 ? 1 : 0};
  }
  switch (r.cache) {
    case C::Miss: return {1, 1};
    case C::RefreshMiss: return {2, 1};
    case C::RefreshHit: return {3, 2};
    case C::Hit:
    case C::MemHit: return {4, 2};
    case C::ImsHit: return form == ProxyFormat::Bracketed ? std::pair{4, 2} : std::pair{0, 2};
    case C::NoStore:
    case C::Denied: return {5, 1};
    case C::Aborted: return {6, 3};
  }
  return {-1, -1};
}

TEST(ProxyLoggen, SameOptionsSameBytesAndTheAskedLineCount) {
  for (ProxyFormat form : {ProxyFormat::Squid, ProxyFormat::Bracketed, ProxyFormat::DayName, ProxyFormat::Comma,
                           ProxyFormat::W3C}) {
    const LoggenOptions o = Options(form, 3000);
    const std::string a = Generate(o);
    EXPECT_TRUE(a == Generate(o));
    const std::vector<std::string> lines = Lines(a);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.starts_with("#"); }),
              3000);
    LoggenOptions other = o;
    other.seed = 43;
    EXPECT_TRUE(a != Generate(other));
    // The file is the requests written one by one.
    ProxyLineWriter writer(form, o.zoneMinutes);
    std::string expected(4096, '\0');
    expected.resize(static_cast<size_t>(writer.WriteHeader(expected.data(), o.startDay * 86400) - expected.data()));
    char line[kMaxProxyLineBytes];
    for (const Request& r : Requests(o)) expected.append(line, static_cast<size_t>(writer.Write(line, r.hit) - line));
    EXPECT_TRUE(a == expected) << static_cast<int>(form);
  }
}

TEST(ProxyLoggen, TimeMovesForwardAndStaysInThePeriod) {
  const LoggenOptions o = Options(ProxyFormat::Squid, 20000, 14);
  const std::vector<Request> all = Requests(o);
  ASSERT_EQ(all.size(), 20000u);
  for (size_t i = 1; i < all.size(); ++i) {
    ASSERT_TRUE(all[i].time > all[i - 1].time ||
                (all[i].time == all[i - 1].time && all[i].millis >= all[i - 1].millis))
        << i;
  }
  EXPECT_GE(all.front().time, o.startDay * 86400);
  EXPECT_LT(all.back().time, (o.startDay + o.days) * 86400);
}

class ProxyFormsRead : public relaytest::ProxyLogTest {};

TEST_F(ProxyFormsRead, EveryLineIsTheRequestItWasWrittenFrom) {
  relaytest::ScopedTZ tz("UTC0");
  for (ProxyFormat form : {ProxyFormat::Bracketed, ProxyFormat::DayName, ProxyFormat::Comma, ProxyFormat::W3C}) {
    NewReader();
    const LoggenOptions o = Options(form, 4000);
    const std::vector<Request> requests = Requests(o);
    const std::vector<relaytest::ProxyHit> read = ReadAll(Generate(o));
    ASSERT_EQ(read.size(), requests.size()) << static_cast<int>(form);
    for (size_t i = 0; i < read.size(); ++i) {
      const Request& r = requests[i];
      const relaytest::ProxyHit& got = read[i];
      const std::string where = "form " + std::to_string(static_cast<int>(form)) + " line " + std::to_string(i);
      EXPECT_EQ(got.time, static_cast<uint32_t>(r.time)) << where;
      EXPECT_EQ(got.host, r.ip) << where;
      EXPECT_EQ(got.user, r.user) << where;
      EXPECT_EQ(got.url, Decoded(FormUrl(r))) << where;
      EXPECT_EQ(got.site, r.host) << where;
      EXPECT_EQ(got.status, static_cast<int32_t>(ExpectedStatus(r, form))) << where;
      EXPECT_EQ(got.bytes, static_cast<uint32_t>(r.bytes)) << where;
      // The comma form has no method field; the others show a tunnel as a GET.
      if (form != ProxyFormat::Comma) {
        EXPECT_EQ(got.method, r.path.empty() ? "GET" : r.method) << where;
      }
      const auto [detailed, summary] = ExpectedCache(r, form);
      EXPECT_EQ(got.detailed, detailed) << where;
      EXPECT_EQ(got.summary, summary) << where;
      if (HasFailure()) return;
    }
  }
}

// Squid's native line, read field by field.
TEST(ProxyLoggen, SquidLinesHoldTheRequest) {
  LoggenOptions o = Options(ProxyFormat::Squid, 4000);
  o.zoneMinutes = 60;  // Squid's times are GMT
  const std::vector<Request> requests = Requests(o);
  const std::vector<std::string> lines = Lines(Generate(o));
  ASSERT_EQ(lines.size(), requests.size());
  static const std::regex squid(
      R"(^(\d{10})\.(\d{3}) +(\d+) (\d+\.\d+\.\d+\.\d+) ([A-Z_]+)/(\d{3}) (\d+) (GET|POST|HEAD|CONNECT) (\S+) (\S+) )"
      R"((NONE/-|DIRECT/\d+\.\d+\.\d+\.\d+) (\S+)$)");
  static const std::map<CacheClass, std::string> kAction = {
      {CacheClass::Miss, "TCP_MISS"},         {CacheClass::RefreshMiss, "TCP_REFRESH_MISS"},
      {CacheClass::RefreshHit, "TCP_REFRESH_HIT"}, {CacheClass::Hit, "TCP_HIT"},
      {CacheClass::MemHit, "TCP_MEM_HIT"},    {CacheClass::ImsHit, "TCP_IMS_HIT"},
      {CacheClass::NoStore, "TCP_MISS"},      {CacheClass::Denied, "TCP_DENIED"},
      {CacheClass::Aborted, "TCP_MISS"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const Request& r = requests[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, squid)) << lines[i];
    EXPECT_EQ(std::stoll(m[1]), r.time - 3600) << lines[i];
    EXPECT_EQ(std::stoul(m[2]), r.millis) << lines[i];
    EXPECT_EQ(m[4].str(), r.ip) << lines[i];
    EXPECT_EQ(m[5].str(), kAction.at(r.cache)) << lines[i];
    EXPECT_EQ(std::stoul(m[6]), r.status) << lines[i];
    EXPECT_EQ(std::stoll(m[7]), r.bytes) << lines[i];
    EXPECT_EQ(m[8].str(), r.method) << lines[i];
    EXPECT_EQ(m[9].str(), r.path.empty() ? r.host + ":443" : FormUrl(r)) << lines[i];
    EXPECT_EQ(m[10].str(), r.user.empty() ? "-" : r.user) << lines[i];
    // Answers from the cache, refusals and failed connections name no origin server.
    const bool origin = r.error == NetError::None && r.cache != CacheClass::Hit && r.cache != CacheClass::MemHit &&
                        r.cache != CacheClass::ImsHit && r.cache != CacheClass::Denied;
    EXPECT_EQ(m[11].str().starts_with("DIRECT/"), origin) << lines[i];
    if (HasFailure()) return;
  }
}

// What a benchmark needs the traffic to hold, with a share of each in a mid-sized log.
TEST(ProxyLoggen, TrafficHasItsMixAndShape) {
  const LoggenOptions o = Options(ProxyFormat::Squid, 60000, 14);
  const std::vector<Request> all = Requests(o);
  std::map<CacheClass, int> classes;
  std::map<uint16_t, int> statuses;
  std::map<std::string, int> methods;
  std::map<NetError, int> errors;
  std::set<std::string> users, sites;
  int64_t working = 0, night = 0, weekend = 0, searches = 0;
  std::map<std::string, std::set<int64_t>> daysOfClient;
  std::map<std::string, int64_t> lastOfClient;
  int returns = 0;
  for (const Request& r : all) {
    ++classes[r.cache];
    ++statuses[r.status];
    ++methods[r.method];
    ++errors[r.error];
    if (!r.user.empty()) users.insert(r.user);
    sites.insert(r.host);
    const int64_t day = r.time / 86400;
    const int64_t hour = r.time % 86400 / 3600;
    const uint32_t weekday = WeekdayFromDays(day);
    if (weekday == 0 || weekday == 6) ++weekend;
    else if (hour >= 9 && hour < 17) ++working;
    else if (hour < 6) ++night;
    if (r.path.find("search") != std::string::npos && r.path.find("q=") != std::string::npos) ++searches;
    auto last = lastOfClient.find(r.ip);
    if (last != lastOfClient.end() && r.time - last->second > 1800) ++returns;
    lastOfClient[r.ip] = r.time;
  }
  for (int c = 0; c < kCacheClassCount; ++c) EXPECT_GT(classes[static_cast<CacheClass>(c)], 20) << c;
  for (uint16_t s : {200, 302, 304, 403, 404, 407, 500, 502, 503, 504}) EXPECT_GT(statuses[s], 10) << s;
  for (const char* m : {"GET", "POST", "HEAD", "CONNECT"}) EXPECT_GT(methods[m], 40) << m;
  for (NetError e : {NetError::Timeout, NetError::Refused, NetError::NoHost}) EXPECT_GT(errors[e], 5);
  EXPECT_GT(users.size(), 40u);
  EXPECT_GT(sites.size(), 200u);
  EXPECT_GT(searches, 300);
  EXPECT_GT(returns, 1000);  // clients come back after idle spells
  // Working hours on weekdays carry most of it; nights and weekends little.
  EXPECT_GT(working, static_cast<int64_t>(all.size()) / 2);
  EXPECT_LT(night, static_cast<int64_t>(all.size()) / 50);
  EXPECT_LT(weekend, static_cast<int64_t>(all.size()) / 8);
}

}  // namespace
}  // namespace qvbench
