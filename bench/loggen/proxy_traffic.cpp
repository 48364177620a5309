#include "proxy_traffic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "log_format.h"
#include "rng.h"
#include "schedule.h"
#include "web_tables.h"

// Every random draw is its own statement: C++ leaves the order of operands within an
// expression open, and a different order would give a different log.

namespace qvbench {
namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr int64_t kDay = 86400;
constexpr int64_t kVisitGap = 1800;  // a client's visits lie more than this apart

// An office: little on weekends and at night, most in working hours with a lunch dip.
const uint64_t kWeekdayWeight[7] = {12, 100, 104, 103, 101, 92, 15};
const uint64_t kHourWeight[24] = {2, 1, 1, 1, 1, 2, 5, 25, 80, 100, 96, 90,
                                  62, 84, 95, 92, 82, 52, 22, 12, 10, 8, 6, 4};

enum class SiteKind : uint8_t { Web, Secure, Download, Search, Blocked };

struct OutsideSite {
  std::string name;
  uint32_t ip;
  SiteKind kind;
  uint32_t pages;       // distinct pages
  uint32_t objects;     // embedded objects of a page, at most
  uint32_t engine;      // Search: index into the engines
};

struct Engine {
  std::string_view path;    // the query path before the words
  std::string_view suffix;  // after them
  uint8_t script;
  uint32_t site;
};

struct Member {
  uint32_t ip;
  std::string user;  // empty: the proxy knows the client by its address only
  uint16_t agent;    // index into Browsers()
  bool active;       // a visit is under way
  int64_t lastSeen;  // time of the latest request, -1 before the first
};

struct Visit {
  int64_t time;
  uint32_t member;
  uint32_t budget;        // requests still to make
  uint32_t site;          // site being browsed, kNone before the first
  uint32_t page;
  uint32_t objectNext;    // the page's objects still to fetch: [objectNext, objectEnd)
  uint32_t objectEnd;
  uint32_t tunnelsLeft;   // further connections a browser opens to an https site
  uint32_t retrySite;     // the request refused for want of credentials, asked again next
  uint32_t retryPage;
  bool returning;         // the client's browser holds cached copies
  bool challenged;        // the proxy asked for credentials; the next request carries them
  bool followRedirect;    // the next request is the target of a redirect
};

const char* const kSurnames[] = {
    "smith", "jones", "brown", "miller", "davis", "garcia", "wilson", "moore", "taylor", "anderson",
    "thomas", "martin", "lee", "white", "harris", "clark", "lewis", "walker", "young", "king",
    "wright", "lopez", "hill", "scott", "green", "adams", "baker", "nelson", "carter", "mitchell",
    "mueller", "schmidt", "tanaka", "suzuki", "rossi", "dubois", "novak", "kowalski", "silva", "berg",
};
const char* const kTlds[] = {"com", "com", "com", "net", "org", "de", "co.uk", "fr", "info", "nl", "it", "jp"};
const char* const kSiteWords[] = {
    "news", "daily", "tech", "shop", "travel", "sport", "world", "city", "green", "blue", "net", "web",
    "soft", "data", "cloud", "media", "photo", "music", "game", "food", "home", "auto", "bank", "health",
    "market", "guide", "forum", "wiki", "mail", "video", "radio", "star", "best", "free", "smart", "open",
};
const char* const kDownloadExt[] = {".zip", ".exe", ".pdf", ".tar.gz", ".msi", ".iso"};

uint64_t Mix(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t state = a ^ (b * 0x9E3779B97F4A7C15ull) ^ (c * 0xC2B2AE3D27D4EB4Full);
  return SplitMix64(state);
}

std::string_view DownloadType(std::string_view ext) {
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".exe" || ext == ".msi") return "application/octet-stream";
  if (ext == ".tar.gz") return "application/x-gzip";
  if (ext == ".iso") return "application/x-iso9660-image";
  return "application/zip";
}

}  // namespace

class ProxyTrafficModel {
 public:
  explicit ProxyTrafficModel(const LoggenOptions& options);
  bool Next(ProxyHit& hit);

 private:
  void BuildSites();
  void BuildMembers();
  void StartVisits(int64_t slotStart, uint64_t quota);
  int64_t Step(Visit& v, ProxyHit& hit);
  int64_t Navigate(Visit& v, ProxyHit& hit);
  int64_t RequestPage(Visit& v, ProxyHit& hit, uint32_t site, uint32_t page);
  void FetchObject(Visit& v, ProxyHit& hit);
  int64_t Search(Visit& v, ProxyHit& hit);
  int64_t Download(Visit& v, ProxyHit& hit);
  int64_t Tunnel(Visit& v, ProxyHit& hit, uint32_t site);
  // The first tunnel to an https site; the browser opens a few more right after.
  int64_t OpenSecureSite(Visit& v, ProxyHit& hit, uint32_t site) {
    v.site = site;
    v.objectNext = v.objectEnd = 0;
    v.tunnelsLeft = static_cast<uint32_t>(rng_.Below(sites_[site].objects / 2 + 1));
    return Tunnel(v, hit, site);
  }
  std::string_view PagePath(uint32_t site, uint32_t page, bool& dynamic);
  CacheClass StaticClass(uint32_t hitPercent);
  void SetSite(ProxyHit& hit, uint32_t site) const {
    hit.host = sites_[site].name;
    hit.serverIp = sites_[site].ip;
  }
  void Finish(const Visit& v, ProxyHit& hit);

  const LoggenOptions opt_;
  Rng rng_;
  std::vector<OutsideSite> sites_;
  WeightedPick sitePick_;
  WeightedPick pageRank_;   // Zipf over page ranks, reduced modulo a site's pages
  std::vector<Engine> engines_;
  WeightedPick enginePick_;
  std::vector<uint32_t> downloadSites_;
  std::vector<Member> members_;
  WeightedPick memberPick_;
  WeightedPick agentPick_;

  int64_t periodStart_ = 0, periodEnd_ = 0;
  std::vector<uint64_t> perDay_;
  uint32_t day_ = 0, hour_ = 0;  // the next hour to start visits in
  uint64_t perHour_[24] = {};
  int64_t slotEnd_ = INT64_MIN;
  int64_t lastTime_ = INT64_MIN;
  uint32_t lastMillis_ = 0;

  VisitPool<Visit> pool_;
  VisitQueue queue_;
  uint32_t finishedSlot_ = kNone;  // freed once its last request has been handed out
  char path_[512];
};

ProxyTrafficModel::ProxyTrafficModel(const LoggenOptions& options) : opt_(options), rng_(options.seed, 7) {
  periodStart_ = options.startDay * kDay;
  periodEnd_ = periodStart_ + static_cast<int64_t>(options.days) * kDay;
  pageRank_.AddZipf(4096, 1);
  BuildSites();
  BuildMembers();
  perDay_ = PlanLinesPerDay(opt_.lines, opt_.days, opt_.startDay, kWeekdayWeight, rng_);
}

// The search engines first, then sites named from words; a few are on the proxy's block list.
void ProxyTrafficModel::BuildSites() {
  Rng rng(opt_.seed, 8);
  std::unordered_set<std::string> taken;
  for (const SearchEngineDef& def : SearchEngines()) {
    const std::string_view prefix = def.prefix;
    if (!prefix.starts_with("http://")) continue;  // an https engine is only a tunnel to the proxy
    const size_t slash = prefix.find('/', 7);
    const std::string host(prefix.substr(7, slash - 7));
    if (!taken.insert(host).second) continue;
    Engine engine{prefix.substr(slash), def.suffix, def.script, static_cast<uint32_t>(sites_.size())};
    engines_.push_back(engine);
    enginePick_.Add(def.weight);
    const uint32_t ip = static_cast<uint32_t>(0x40000000u + rng.Below(0x80000000u));
    sites_.push_back({host, ip, SiteKind::Search, 50, 6, static_cast<uint32_t>(engines_.size() - 1)});
  }
  const uint32_t wanted = std::max<uint32_t>(opt_.sites, static_cast<uint32_t>(sites_.size()) + 1);
  const size_t words = std::size(kSiteWords);
  while (sites_.size() < wanted) {
    std::string name = rng.Percent(70) ? "www." : "";
    name += kSiteWords[rng.Below(words)];
    name += kSiteWords[rng.Below(words)];
    if (rng.Percent(15)) name += std::to_string(rng.Below(100));
    name += '.';
    name += kTlds[rng.Below(std::size(kTlds))];
    if (!taken.insert(name).second) continue;
    OutsideSite site{std::move(name), 0, SiteKind::Web, 0, 0, 0};
    site.ip = static_cast<uint32_t>(0x40000000u + rng.Below(0x80000000u));
    const uint64_t roll = rng.Below(100);
    site.kind = roll < 30 ? SiteKind::Secure : roll < 35 ? SiteKind::Download : roll < 37 ? SiteKind::Blocked
                                                                                         : SiteKind::Web;
    const uint64_t small = rng.Below(40);
    site.pages = static_cast<uint32_t>(rng.Percent(20) ? 200 + rng.Below(4000) : 3 + small);
    site.objects = static_cast<uint32_t>(2 + rng.Below(25));
    if (site.kind == SiteKind::Download) downloadSites_.push_back(static_cast<uint32_t>(sites_.size()));
    sites_.push_back(std::move(site));
  }
  // The engines are among the most visited; the rest fall off by rank.
  for (size_t i = 0; i < sites_.size(); ++i)
    sitePick_.Add(i < engines_.size() ? (uint64_t{1} << 40) / (4 + i) : (uint64_t{1} << 40) / (i + 2));
}

void ProxyTrafficModel::BuildMembers() {
  Rng rng(opt_.seed, 9);
  for (const BrowserDef& b : Browsers()) agentPick_.Add(b.weight);
  std::unordered_set<std::string> users;
  members_.resize(opt_.hosts);
  for (uint32_t i = 0; i < opt_.hosts; ++i) {
    Member& m = members_[i];
    // 10.x.y.z: 200 clients per subnet.
    m.ip = 0x0A000000u | ((i / 200 + 1) << 8) | (i % 200 + 10);
    m.agent = static_cast<uint16_t>(agentPick_.Pick(rng));
    m.active = false;
    m.lastSeen = -1;
    if (!rng.Percent(55)) continue;
    std::string user(1, static_cast<char>('a' + rng.Below(26)));
    user += kSurnames[rng.Below(std::size(kSurnames))];
    if (!users.insert(user).second) user += std::to_string(i);  // names have no digits: unique
    m.user = user;
  }
  memberPick_.AddZipf(opt_.hosts, 20);
}

void ProxyTrafficModel::StartVisits(int64_t slotStart, uint64_t quota) {
  while (quota > 0) {
    const int64_t offset = static_cast<int64_t>(rng_.Below(3600));
    const uint32_t slot = pool_.Take();
    Visit& v = pool_[slot];
    v.time = slotStart + offset;
    v.site = kNone;
    v.retrySite = kNone;
    // A client busy in a visit, or back within half an hour, is passed over for another.
    uint32_t member = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
      member = memberPick_.Pick(rng_);
      const Member& m = members_[member];
      if (!m.active && (m.lastSeen < 0 || m.lastSeen + kVisitGap < v.time)) break;
    }
    Member& m = members_[member];
    if (!m.active && m.lastSeen >= 0 && m.lastSeen + kVisitGap >= v.time) v.time = m.lastSeen + kVisitGap + 1;
    v.time = std::min(v.time, periodEnd_ - 1);
    v.member = member;
    m.active = true;
    v.returning = m.lastSeen >= 0;
    const uint64_t base = 4 + rng_.Below(30);
    const uint64_t heavy = rng_.Percent(20) ? rng_.Below(250) : 0;
    v.budget = static_cast<uint32_t>(std::min(base + heavy, quota));
    quota -= v.budget;
    queue_.Push(v.time, slot);
  }
}

bool ProxyTrafficModel::Next(ProxyHit& hit) {
  if (finishedSlot_ != kNone) {
    pool_.Release(finishedSlot_);
    finishedSlot_ = kNone;
  }
  // Visits start hour by hour; an hour's requests go out before the next hour's visits start.
  while (queue_.Empty() || queue_.NextTime() >= slotEnd_) {
    if (day_ >= opt_.days) {
      if (queue_.Empty()) return false;
      slotEnd_ = INT64_MAX;  // the period is over: what is left runs out
      continue;
    }
    if (hour_ == 0) PlanLinesPerHour(perDay_[day_], kHourWeight, rng_, perHour_);
    const int64_t slotStart = periodStart_ + static_cast<int64_t>(day_) * kDay + hour_ * 3600;
    StartVisits(slotStart, perHour_[hour_]);
    slotEnd_ = slotStart + 3600;
    if (++hour_ == 24) {
      hour_ = 0;
      ++day_;
    }
  }
  const uint32_t slot = queue_.Pop();
  Visit& v = pool_[slot];
  hit = ProxyHit{};
  hit.time = v.time;
  const int64_t delay = Step(v, hit);
  Member& m = members_[v.member];
  m.lastSeen = v.time;
  // Milliseconds keep the lines of one second in order.
  const uint32_t jump = static_cast<uint32_t>(rng_.Below(hit.time == lastTime_ ? 40 : 1000));
  hit.millis = hit.time == lastTime_ ? std::min<uint32_t>(999, lastMillis_ + jump) : jump;
  lastTime_ = hit.time;
  lastMillis_ = hit.millis;
  if (--v.budget == 0) {
    m.active = false;
    finishedSlot_ = slot;
  } else {
    v.time = std::min(v.time + delay, periodEnd_ - 1);
    queue_.Push(v.time, slot);
  }
  return true;
}

// Fills in what every request has: client, user, agent, the origin's address, the time taken.
void ProxyTrafficModel::Finish(const Visit& v, ProxyHit& hit) {
  const Member& m = members_[v.member];
  hit.ip = m.ip;
  hit.agent = Browsers()[m.agent].agent;
  if (hit.cache != CacheClass::Denied || hit.status != 407) hit.user = m.user;
  const uint32_t wait = static_cast<uint32_t>(rng_.Below(120));
  switch (hit.cache) {
    case CacheClass::Hit:
    case CacheClass::MemHit:
    case CacheClass::ImsHit:
    case CacheClass::Denied: hit.elapsed = wait / 10; break;
    default:
      hit.elapsed = 40 + wait * 4 + static_cast<uint32_t>(std::min<int64_t>(hit.bytes / 150, 3'000'000));
      if (hit.error == NetError::Timeout) hit.elapsed = 60000 + wait;
      break;
  }
}

int64_t ProxyTrafficModel::Step(Visit& v, ProxyHit& hit) {
  int64_t delay;
  const Member& m = members_[v.member];
  if (!m.user.empty() && !v.challenged) {
    // The first request of a visit meets the proxy's login; the browser asks again at once
    // with the credentials.
    v.challenged = true;
    v.retrySite = sitePick_.Pick(rng_);
    const uint32_t rank = pageRank_.Pick(rng_);
    v.retryPage = rank % sites_[v.retrySite].pages;
    SetSite(hit, v.retrySite);
    if (sites_[v.retrySite].kind == SiteKind::Secure) {
      hit.method = "CONNECT";
      hit.port = 443;
    } else {
      bool dynamic;
      hit.method = "GET";
      hit.path = PagePath(v.retrySite, v.retryPage, dynamic);
    }
    hit.status = 407;
    hit.cache = CacheClass::Denied;
    hit.bytes = 1700 + static_cast<int64_t>(rng_.Below(200));
    hit.type = "text/html";
    delay = 0;
  } else if (v.retrySite != kNone) {
    const uint32_t site = v.retrySite;
    v.retrySite = kNone;
    if (sites_[site].kind == SiteKind::Secure) {
      delay = OpenSecureSite(v, hit, site);
    } else {
      delay = RequestPage(v, hit, site, v.retryPage);
    }
  } else if (v.site != kNone && v.tunnelsLeft > 0) {
    --v.tunnelsLeft;
    delay = Tunnel(v, hit, v.site);
  } else if (v.site != kNone && v.objectNext < v.objectEnd) {
    FetchObject(v, hit);
    delay = rng_.Percent(85) ? 0 : 1;
  } else if (v.followRedirect) {
    v.followRedirect = false;
    const uint32_t page = static_cast<uint32_t>(rng_.Below(sites_[v.site].pages));
    delay = RequestPage(v, hit, v.site, page);
  } else {
    delay = Navigate(v, hit);
  }
  Finish(v, hit);
  return delay;
}

// The next thing the user does: search, download, post a form, or go to a page.
int64_t ProxyTrafficModel::Navigate(Visit& v, ProxyHit& hit) {
  const uint64_t roll = rng_.Below(1000);
  if (roll < 70 && !engines_.empty()) return Search(v, hit);
  if (roll < 100) return Download(v, hit);
  uint32_t site = v.site;
  if (site == kNone || sites_[site].kind == SiteKind::Secure || sites_[site].kind == SiteKind::Search ||
      rng_.Percent(40))
    site = sitePick_.Pick(rng_);
  if (sites_[site].kind == SiteKind::Secure) return OpenSecureSite(v, hit, site);
  if (roll < 130 && v.site == site) {
    // A form on the page: posted, mostly answered with a redirect to a result page.
    const int32_t n = snprintf(path_, sizeof path_, "/cgi-bin/form%u.cgi", static_cast<unsigned>(v.page % 7));
    hit.method = "POST";
    SetSite(hit, site);
    hit.path = std::string_view(path_, static_cast<size_t>(n));
    hit.cache = CacheClass::NoStore;
    hit.type = "text/html";
    const bool redirect = rng_.Percent(60);
    hit.status = redirect ? 302 : 200;
    hit.bytes = redirect ? 420 : 3000 + static_cast<int64_t>(rng_.Below(20000));
    v.followRedirect = redirect;
    return redirect ? 0 : static_cast<int64_t>(5 + rng_.Below(40));
  }
  const uint32_t rank = pageRank_.Pick(rng_);
  return RequestPage(v, hit, site, rank % sites_[site].pages);
}

// A page: what can go wrong on the way, then the page with its objects to follow.
int64_t ProxyTrafficModel::RequestPage(Visit& v, ProxyHit& hit, uint32_t site, uint32_t page) {
  const OutsideSite& s = sites_[site];
  bool dynamic = false;
  hit.method = "GET";
  SetSite(hit, site);
  hit.path = PagePath(site, page, dynamic);
  hit.type = "text/html";
  v.site = site;
  v.page = page;
  v.objectNext = v.objectEnd = 0;
  const int64_t think = static_cast<int64_t>(5 + rng_.Below(40));
  // Now and then the user steps away for a while; the visit goes on (a break under half an hour).
  const int64_t pause = rng_.Permille(30) ? static_cast<int64_t>(300 + rng_.Below(1200)) : 0;
  if (s.kind == SiteKind::Blocked) {
    hit.status = 403;
    hit.cache = CacheClass::Denied;
    hit.bytes = 1400 + static_cast<int64_t>(rng_.Below(300));
    v.site = kNone;
    return think;
  }
  const uint64_t roll = rng_.Below(1000);
  if (roll < 6) {
    hit.error = roll < 2 ? NetError::Timeout : roll < 4 ? NetError::Refused : NetError::NoHost;
    hit.status = hit.error == NetError::Timeout ? 504 : 503;
    hit.cache = CacheClass::NoStore;
    hit.bytes = 1500 + static_cast<int64_t>(rng_.Below(300));
    v.site = kNone;
    return think;
  }
  // Answers without the page: a server error (status 0 here: one of them drawn), a dead link, a
  // refusal by the site, a redirect.
  static const struct {
    uint16_t below, status, base, spread;
  } kFailures[] = {{14, 0, 300, 1500}, {34, 404, 500, 800}, {37, 403, 400, 400}, {62, 302, 300, 200}};
  for (const auto& failure : kFailures) {
    if (roll >= failure.below) continue;
    static const uint16_t kServerErrors[] = {500, 502, 503, 504};
    hit.status = failure.status ? failure.status : kServerErrors[rng_.Below(4)];
    hit.cache = CacheClass::NoStore;
    hit.bytes = failure.base + static_cast<int64_t>(rng_.Below(failure.spread));
    if (hit.status != 302) return think;
    v.followRedirect = true;
    return 0;
  }
  if (roll < 72) {
    // A feed reader or an update check: the headers only.
    hit.method = "HEAD";
    hit.status = 200;
    hit.cache = rng_.Percent(50) ? CacheClass::RefreshHit : CacheClass::RefreshMiss;
    hit.bytes = 250 + static_cast<int64_t>(rng_.Below(150));
    return think;
  }
  const uint64_t size = Mix(opt_.seed, site, page) % 60000 + 4000;
  hit.status = 200;
  if (dynamic) {
    hit.cache = CacheClass::NoStore;
  } else if (v.returning && rng_.Percent(6)) {
    hit.cache = CacheClass::ImsHit;
    hit.status = 304;
  } else {
    const uint64_t c = rng_.Below(100);
    hit.cache = c < 10   ? CacheClass::Hit
                : c < 14 ? CacheClass::MemHit
                : c < 24 ? CacheClass::RefreshHit
                : c < 34 ? CacheClass::RefreshMiss
                         : CacheClass::Miss;
  }
  hit.bytes = hit.status == 304 ? 250 + static_cast<int64_t>(rng_.Below(150)) : static_cast<int64_t>(size);
  const uint32_t objects = static_cast<uint32_t>(rng_.Below(s.objects + 1));
  v.objectNext = 0;
  v.objectEnd = objects;
  return objects ? (rng_.Percent(80) ? 0 : 1) : think + pause;
}

// An image, script or style sheet of the page being viewed; the popular ones are in the cache.
void ProxyTrafficModel::FetchObject(Visit& v, ProxyHit& hit) {
  const OutsideSite& s = sites_[v.site];
  const uint32_t k = v.objectNext++;
  // Pages share their site's objects: low numbers (logos, scripts) on every page.
  const uint64_t h = Mix(opt_.seed ^ 0x5A5A, v.site, uint64_t{v.page} * 64 + k);
  const uint32_t object = static_cast<uint32_t>(k < 3 ? k : h % (s.pages * 2 + 8));
  const uint64_t kind = Mix(opt_.seed, v.site, object + 0x10000) % 10;
  int n;
  if (kind < 6) {
    static const char* const kExt[] = {".gif", ".jpg", ".png"};
    const auto words = ImageWords();
    n = snprintf(path_, sizeof path_, "/images/%s%u%s", words[object % words.size()], object, kExt[kind % 3]);
    hit.type = kind % 3 == 0 ? "image/gif" : kind % 3 == 1 ? "image/jpeg" : "image/png";
  } else if (kind < 9) {
    n = snprintf(path_, sizeof path_, "/js/%s%u.js", PageWords()[object % PageWords().size()], object);
    hit.type = "application/x-javascript";
  } else {
    n = snprintf(path_, sizeof path_, "/css/style%u.css", object % 4);
    hit.type = "text/css";
  }
  hit.method = "GET";
  SetSite(hit, v.site);
  hit.path = std::string_view(path_, static_cast<size_t>(n));
  hit.status = 200;
  if (v.returning && rng_.Percent(15)) {
    hit.cache = CacheClass::ImsHit;
    hit.status = 304;
    hit.bytes = 200 + static_cast<int64_t>(rng_.Below(150));
    return;
  }
  const uint32_t popular = object < 3 ? 70 : 45;
  hit.cache = StaticClass(popular);
  hit.bytes = static_cast<int64_t>(Mix(opt_.seed, v.site, object) % 90000 + 300);
  if (rng_.Permille(4)) {
    hit.status = 404;
    hit.cache = CacheClass::NoStore;
    hit.bytes = 500 + static_cast<int64_t>(rng_.Below(300));
  }
}

// Hit in `hitPercent` of cases (a fifth of them from memory), else revalidated or fetched.
CacheClass ProxyTrafficModel::StaticClass(uint32_t hitPercent) {
  const uint64_t c = rng_.Below(100);
  if (c < hitPercent) return c * 5 < hitPercent ? CacheClass::MemHit : CacheClass::Hit;
  if (c < hitPercent + 8) return CacheClass::RefreshHit;
  if (c < hitPercent + 12) return CacheClass::RefreshMiss;
  return CacheClass::Miss;
}

int64_t ProxyTrafficModel::Search(Visit& v, ProxyHit& hit) {
  const Engine& engine = engines_[enginePick_.Pick(rng_)];
  char* out = WriteText(path_, engine.path);
  const auto words = SearchWords(engine.script);
  const uint32_t count = static_cast<uint32_t>(1 + rng_.Below(3));
  size_t last = words.size();
  for (uint32_t i = 0; i < count; ++i) {
    size_t index = rng_.Below(words.size());
    if (index == last) index = (index + 1) % words.size();  // no word twice in a row
    last = index;
    if (i) *out++ = '+';
    out = WriteText(out, words[index]);
  }
  out = WriteText(out, engine.suffix);
  hit.method = "GET";
  SetSite(hit, engine.site);
  hit.path = std::string_view(path_, static_cast<size_t>(out - path_));
  hit.status = 200;
  hit.cache = CacheClass::NoStore;
  hit.type = "text/html";
  hit.bytes = 15000 + static_cast<int64_t>(rng_.Below(45000));
  // The result page's logo and scripts, then the user reads and clicks a result.
  v.site = engine.site;
  v.page = 0;
  v.objectNext = 0;
  v.objectEnd = static_cast<uint32_t>(rng_.Below(sites_[engine.site].objects + 1));
  return v.objectEnd ? 0 : static_cast<int64_t>(4 + rng_.Below(30));
}

int64_t ProxyTrafficModel::Download(Visit& v, ProxyHit& hit) {
  const uint32_t site =
      downloadSites_.empty() ? sitePick_.Pick(rng_) : downloadSites_[rng_.Below(downloadSites_.size())];
  // Few files are fetched by many: a Zipf rank picks the file.
  const uint32_t file = pageRank_.Pick(rng_) % 400;
  const uint64_t h = Mix(opt_.seed ^ 0xD0, site, file);
  const char* ext = kDownloadExt[h % std::size(kDownloadExt)];
  const auto words = PageWords();
  const int n = snprintf(path_, sizeof path_, "/files/%s-%u.%u%s", words[(h >> 8) % words.size()], file,
                         static_cast<unsigned>((h >> 16) % 10), ext);
  hit.method = "GET";
  SetSite(hit, site);
  hit.path = std::string_view(path_, static_cast<size_t>(n));
  hit.type = DownloadType(ext);
  hit.status = 200;
  // Most files are a few megabytes; one in twenty is an image of tens of them.
  const uint64_t spread = (h >> 40) % 20 == 0 ? 40'000'000 : 4'000'000;
  const int64_t size = static_cast<int64_t>(200'000 + (h >> 8) % spread);
  if (rng_.Percent(12)) {
    hit.cache = CacheClass::Aborted;
    hit.bytes = static_cast<int64_t>(rng_.Below(static_cast<uint64_t>(size / 2)));
  } else {
    hit.cache = file < 20 && rng_.Percent(60) ? CacheClass::Hit : CacheClass::Miss;
    hit.bytes = size;
  }
  v.site = kNone;
  v.objectNext = v.objectEnd = 0;
  return static_cast<int64_t>(10 + rng_.Below(120));
}

// A connection to an https site: the proxy sees its host and bytes only.
int64_t ProxyTrafficModel::Tunnel(Visit& v, ProxyHit& hit, uint32_t site) {
  hit.method = "CONNECT";
  SetSite(hit, site);
  hit.port = 443;
  hit.status = 200;
  hit.cache = CacheClass::NoStore;
  const uint64_t small = rng_.Below(60000);
  hit.bytes = static_cast<int64_t>(2000 + small + (rng_.Percent(10) ? rng_.Below(3'000'000) : 0));
  if (rng_.Permille(5)) {
    hit.error = NetError::Refused;
    hit.status = 503;
    hit.bytes = 1500;
    v.tunnelsLeft = 0;
  }
  if (v.tunnelsLeft > 0) return rng_.Percent(80) ? 0 : 1;
  return static_cast<int64_t>(5 + rng_.Below(60));
}

// "/" for the first page; otherwise a section folder and a page name, some of them scripts
// with a query (`dynamic`, which a cache does not keep).
std::string_view ProxyTrafficModel::PagePath(uint32_t site, uint32_t page, bool& dynamic) {
  dynamic = false;
  if (page == 0) return "/";
  const uint64_t h = Mix(opt_.seed, site, page);
  const auto sections = SectionNames();
  const auto words = PageWords();
  int n;
  if (h % 10 == 0) {
    dynamic = true;
    n = snprintf(path_, sizeof path_, "/%s/view.php?id=%u", sections[(h >> 8) % sections.size()], page);
  } else {
    n = snprintf(path_, sizeof path_, "/%s/%s-%u.html", sections[(h >> 8) % sections.size()],
                 words[(h >> 16) % words.size()], page);
  }
  return std::string_view(path_, static_cast<size_t>(n));
}

ProxyTraffic::ProxyTraffic(const LoggenOptions& options) : model_(std::make_unique<ProxyTrafficModel>(options)) {}
ProxyTraffic::~ProxyTraffic() = default;
bool ProxyTraffic::Next(ProxyHit& hit) { return model_->Next(hit); }

bool GenerateProxyLog(const LoggenOptions& options, LogSink sink, void* context) {
  ProxyTraffic traffic(options);
  ProxyLineWriter writer(options.proxyFormat, options.zoneMinutes);
  std::vector<char> buffer(1 << 16);
  char* out = writer.WriteHeader(buffer.data(), options.startDay * kDay);
  ProxyHit hit;
  for (uint64_t n = 0; n < options.lines && traffic.Next(hit); ++n) {
    if (static_cast<size_t>(buffer.data() + buffer.size() - out) < kMaxProxyLineBytes) {
      if (!sink(context, buffer.data(), static_cast<size_t>(out - buffer.data()))) return false;
      out = buffer.data();
    }
    out = writer.Write(out, hit);
  }
  return sink(context, buffer.data(), static_cast<size_t>(out - buffer.data()));
}

}  // namespace qvbench
