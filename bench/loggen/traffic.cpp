/*
 * Simulates visits to the site and writes their requests as one log in time order. Run splits the
 * wanted lines over days and hours; for each hour StartVisits queues new visits whose budgets add
 * up to the hour's share, and EmitUntil takes the earliest visit, lets Step fill one Hit, writes
 * it and queues the visit again until its budget is spent. Everything random comes from `rng_`, so
 * the order of the draws is part of the result. `query_` and `cookie_` hold the text of one
 * request at a time, which works because each Hit is written before the next Step.
 */
#include "traffic.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "rng.h"
#include "schedule.h"
#include "site_model.h"
#include "web_tables.h"

// Every random draw is its own statement: C++ leaves the order of operands within an
// expression open, and a different order would give a different log.

namespace qvbench {
namespace {

// Marks "no page" and "nothing pending"; zero cannot, since it is the index of the home page.
constexpr uint32_t kNone = UINT32_MAX;
constexpr int64_t kDay = 86400;

// Relative traffic by weekday (Sunday first) and by hour of the day.
const uint64_t kWeekdayWeight[7] = {60, 100, 105, 104, 102, 92, 58};
// Hours that weigh less than 30, here 0 to 7, count as quiet in Run and get a larger share of
// crawlers.
const uint64_t kHourWeight[24] = {22, 15, 11, 8, 7, 8, 12, 22, 45, 70, 85, 92,
                                  90, 88, 92, 95, 90, 80, 68, 62, 60, 55, 45, 32};

enum class VisitKind : uint8_t { Browse, Crawl, Scan };

// What a visit has to remember between two requests. It lives in a pool slot, and while it waits
// its slot number is in the queue exactly once.
struct Visit {
  int64_t time;
  uint32_t client;
  uint32_t budget;      // requests still to make
  uint32_t page;        // page being viewed, kNone before the first
  uint32_t objectNext;  // its embedded objects still to fetch: [objectNext, objectEnd)
  uint32_t objectEnd;
  uint32_t pending;     // a URL to ask for next (after a redirect, a login or an aborted download)
  // 206 asks for the rest of a download; any other value makes StepBrowse request `pending` as a
  // page.
  uint16_t pendingStatus;
  int64_t pendingDelay; // seconds until that request
  VisitKind kind;
  bool returning;       // the client came before: cached objects answer 304
  bool favicon;         // the browser still has to ask for the icon
  bool authed;          // credentials sent for the members' area
  uint32_t probe;       // scanners: next probe
  uint16_t refLength;
  char ref[400];        // the referrer of the entry page
};

// An answer's size, or none (-1) for a cached or header-only answer.
int64_t SizeUnless(bool none, uint32_t bytes) { return none ? -1 : static_cast<int64_t>(bytes); }

class TrafficGenerator {
 public:
  // The generator keeps a reference to `options`, so they have to outlive it.
  TrafficGenerator(const LoggenOptions& options, LogSink sink, void* context)
      : opt_(options),
        site_(BuildSite(options.seed, options.urls, options.hosts)),
        rng_(options.seed, 2),
        writer_(options.format, options.zoneMinutes),
        sink_(sink),
        context_(context) {
    periodStart_ = options.startDay * kDay;
    // The first second after the period; requests are held below it.
    periodEnd_ = periodStart_ + static_cast<int64_t>(options.days) * kDay;
    // The number of lines written before the second W3C header: with 10 lines it comes before the
    // sixth. A log of fewer than two lines never reaches the switch.
    w3cSwitchAt_ = options.lines >= 2 ? options.lines / 2 : UINT64_MAX;
    // Has to be at least the 2 * kMaxLineBytes that Emit wants free before it writes.
    buffer_.resize(1 << 16);
  }

  bool Run();

 private:
  void StartVisits(int64_t slotStart, uint64_t quota, bool quietHour);
  void EmitUntil(int64_t limit);
  // The Step functions fill `hit` and return the seconds until the visit's next request; EmitUntil
  // adds them to the visit's time.
  int64_t Step(Visit& v, Hit& hit);
  int64_t StepBrowse(Visit& v, Hit& hit);
  int64_t StepCrawl(Visit& v, Hit& hit);
  int64_t StepScan(Visit& v, Hit& hit);
  void Navigate(Visit& v, Hit& hit);
  void RequestPage(Visit& v, Hit& hit, uint32_t page, bool retry = false);
  void MakeEntryReferrer(Visit& v);
  size_t AppendWords(char* out, uint8_t script, uint32_t count);
  std::string_view PageReferrer(const Visit& v) const;
  void Emit(const Hit& hit);
  bool Flush();

  const LoggenOptions& opt_;
  Site site_;
  Rng rng_;
  LineWriter writer_;
  LogSink sink_;
  void* context_;
  // Goes false when the sink refuses a chunk and stays false, which ends the loops in Run and
  // EmitUntil.
  bool ok_ = true;

  int64_t periodStart_ = 0, periodEnd_ = 0;
  uint64_t written_ = 0, w3cSwitchAt_ = 0;
  VisitPool<Visit> pool_;
  VisitQueue queue_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  char query_[320];
  char cookie_[64];
};

bool TrafficGenerator::Run() {
  if (opt_.format == LogFormat::W3C) {
    const char* end = writer_.WriteW3CDirectives(buffer_.data(), periodStart_, W3CLayout::Basic);
    used_ = static_cast<size_t>(end - buffer_.data());
  }
  // The days add up to exactly `lines`, and the hours to their day, so the log gets the requested
  // number of lines.
  const std::vector<uint64_t> perDay = PlanLinesPerDay(opt_.lines, opt_.days, opt_.startDay, kWeekdayWeight, rng_);
  for (uint32_t d = 0; d < opt_.days && ok_; ++d) {
    const int64_t dayStart = periodStart_ + static_cast<int64_t>(d) * kDay;
    uint64_t perHour[24];
    PlanLinesPerHour(perDay[d], kHourWeight, rng_, perHour);
    for (int h = 0; h < 24 && ok_; ++h) {
      const int64_t slotStart = dayStart + h * 3600;
      StartVisits(slotStart, perHour[h], kHourWeight[h] < 30);
      // Visits of later hours start at or after this limit, so everything before it can be written
      // now without breaking the time order. Visits that run on stay queued.
      EmitUntil(slotStart + 3600);
    }
  }
  EmitUntil(INT64_MAX);
  // The last part-filled buffer still has to go out; the result is also false when an earlier
  // chunk was refused.
  return Flush() && ok_;
}

void TrafficGenerator::StartVisits(int64_t slotStart, uint64_t quota, bool quietHour) {
  const uint32_t browsers = static_cast<uint32_t>(site_.clients.size()) - site_.spiderCount - site_.scannerCount;
  // Each visit takes its budget out of the quota, so the loop ends when the hour's lines are all
  // given out. Every kind of visit draws a budget of at least 1; a budget of 0 would make no
  // progress here and would wrap when EmitUntil counts it down.
  while (quota > 0) {
    const uint32_t slot = pool_.Take();
    // The reference holds only until the next Take, which may move the slots.
    Visit& v = pool_[slot];
    // A fresh Visit is all zeros, which would mean the home page here and in `pending`.
    v.page = kNone;
    v.pending = kNone;
    const int64_t offset = static_cast<int64_t>(rng_.Below(3600));
    v.time = slotStart + offset;
    // Crawlers keep going at night, so their share grows while people sleep.
    const uint32_t spiderShare = quietHour ? 25 : 8;
    uint64_t budget;
    // The count is tested first because Pick needs a table with a positive total.
    if (site_.spiderCount && rng_.Percent(spiderShare)) {
      v.kind = VisitKind::Crawl;
      v.client = site_.spiderPick.Pick(rng_);
      budget = static_cast<uint64_t>(rng_.Range(3, 40));
    } else if (site_.scannerCount && rng_.Permille(6)) {
      v.kind = VisitKind::Scan;
      // Clients are stored as crawlers, scanners, browsers, so the counts serve as offsets into
      // the list.
      v.client = site_.spiderCount + static_cast<uint32_t>(rng_.Below(site_.scannerCount));
      // At most one full round of the probe list, from a random starting point.
      budget = static_cast<uint64_t>(rng_.Range(1, static_cast<int64_t>(site_.probes.size())));
      v.probe = static_cast<uint32_t>(rng_.Below(site_.probes.size()));
    } else {
      v.kind = VisitKind::Browse;
      const uint32_t first = site_.spiderCount + site_.scannerCount;
      // Half the visits go to any browser client alike and half by popularity, so there are
      // regulars but rare clients turn up too.
      const bool anyone = rng_.Percent(50);
      v.client = first + (anyone ? static_cast<uint32_t>(rng_.Below(browsers)) : site_.browserPick.Pick(rng_));
      const uint64_t pages = 1 + rng_.Below(4);
      const uint64_t spread = rng_.Below(4);
      const uint64_t extra = rng_.Below(9);
      // Gives 1 to 28 requests, with short visits common: 2 pages, spread 3 and extra 5 make 17,
      // while a spread of 0 leaves only the pages.
      budget = pages + spread * extra;
      const Client& c = site_.clients[v.client];
      v.favicon = Browsers()[c.agent].favicon;
      MakeEntryReferrer(v);
    }
    // Judged by requests already written and not changed during the visit, so on a client's first
    // visit nothing is answered from its cache.
    v.returning = site_.clients[v.client].lastVisit >= 0;
    // The last visit of the hour is cut to fit: a budget of 17 with 5 lines left becomes 5.
    v.budget = static_cast<uint32_t>(std::min(budget, quota));
    quota -= v.budget;
    queue_.Push(v.time, slot);
  }
}

void TrafficGenerator::EmitUntil(int64_t limit) {
  Hit hit;
  while (ok_ && !queue_.Empty() && queue_.NextTime() < limit) {
    const uint32_t slot = queue_.Pop();
    Visit& v = pool_[slot];
    // Clears what the previous request set, such as a user name, a query or a referrer.
    hit = Hit{};
    hit.time = v.time;
    const int64_t delay = Step(v, hit);
    Client& c = site_.clients[v.client];
    // Updated only after Step, which reads `firstVisit` to decide on the cookie: the client's very
    // first request must go out without one.
    if (c.firstVisit < 0) c.firstVisit = v.time;
    c.lastVisit = v.time;
    Emit(hit);
    if (--v.budget == 0) {
      pool_.Release(slot);
      continue;
    }
    // Keeps late visits inside the period: a request due 30 seconds after 23:59:50 on the last day
    // is logged at 23:59:59.
    v.time = std::min(v.time + delay, periodEnd_ - 1);
    queue_.Push(v.time, slot);
  }
}

int64_t TrafficGenerator::Step(Visit& v, Hit& hit) {
  const Client& c = site_.clients[v.client];
  hit.ip = c.ip;
  hit.host = c.name;
  if (opt_.cookies && c.kind == ClientKind::Browser && c.firstVisit >= 0) {
    // The server's tracking cookie: address, first visit and a per-client suffix.
    char* out = WriteIpText(cookie_, c.ip);
    *out++ = '-';
    out = WriteDecimal(out, static_cast<uint64_t>(c.firstVisit));
    *out++ = '.';
    // Depends on the address alone, so a client keeps its suffix for the whole log. It is written
    // with leading zeros: 42 becomes 042.
    const uint32_t suffix = (c.ip * 2654435761u) % 1000;
    *out++ = static_cast<char>('0' + suffix / 100);
    *out++ = static_cast<char>('0' + suffix / 10 % 10);
    *out++ = static_cast<char>('0' + suffix % 10);
    hit.cookie = std::string_view(cookie_, static_cast<size_t>(out - cookie_));
  }
  int64_t delay;
  switch (v.kind) {
    case VisitKind::Crawl: delay = StepCrawl(v, hit); break;
    case VisitKind::Scan: delay = StepScan(v, hit); break;
    default: delay = StepBrowse(v, hit); break;
  }
  // Has to follow the step function, which sets the agent and the method that these sizes depend
  // on.
  hit.bytesIn = static_cast<uint32_t>(180 + rng_.Below(420)) + static_cast<uint32_t>(hit.agent.size());
  if (hit.method == "POST") hit.bytesIn += static_cast<uint32_t>(200 + rng_.Below(1800));
  const uint32_t wait = static_cast<uint32_t>(rng_.Below(250));
  // Time grows with the size, 1 ms per 20000 bytes: 2,000,000 bytes add 100 ms. The -1 of an
  // answer without a body counts as zero.
  hit.millis = 15 + wait + static_cast<uint32_t>((hit.bytes > 0 ? hit.bytes : 0) / 20000);
  return delay;
}

std::string_view TrafficGenerator::PageReferrer(const Visit& v) const {
  // Until a page has been shown, the visitor still carries the referrer it arrived with, which may
  // be empty.
  if (v.page == kNone) return std::string_view(v.ref, v.refLength);
  return site_.urls[v.page].link;
}

int64_t TrafficGenerator::StepBrowse(Visit& v, Hit& hit) {
  const Client& c = site_.clients[v.client];
  const BrowserDef& browser = Browsers()[c.agent];
  hit.agent = browser.agent;
  hit.http10 = browser.http10;
  hit.method = "GET";

  // Tools fetch one download after another and never open a page, so the steps below do not apply
  // to them.
  if (browser.tool && !site_.downloads.empty()) {
    const SiteUrl& url = site_.urls[site_.downloads[site_.downloadPick.Pick(rng_)]];
    hit.path = url.path;
    hit.bytes = url.bytes;
    return static_cast<int64_t>(1 + rng_.Below(60));
  }
  // The order of these branches is the order of a real page load: first what is pending, then the
  // page's objects, then the icon, and only then a new click.
  if (v.pending != kNone) {
    const uint32_t target = v.pending;
    // Cleared before the request, because RequestPage may set it again: a redirected members'
    // folder can still ask for a login.
    v.pending = kNone;
    if (v.pendingStatus == 206) {
      // Resuming an aborted download: the rest of the file.
      const SiteUrl& url = site_.urls[target];
      hit.path = url.path;
      hit.referrer = PageReferrer(v);
      // The aborted part was less than half the file, so the rest is drawn from half to all of it:
      // 500 to 1000 for a file of 1000 bytes.
      const uint64_t part = rng_.Below(url.bytes / 2 + 1);
      hit.status = 206;
      hit.bytes = static_cast<int64_t>(url.bytes / 2 + part);
    } else {
      RequestPage(v, hit, target, true);
    }
  } else if (v.page != kNone && v.objectNext < v.objectEnd) {
    const SiteUrl& url = site_.urls[site_.objects[v.objectNext++]];
    hit.path = url.path;
    hit.referrer = site_.urls[v.page].link;
    const bool cached = v.returning && rng_.Percent(30);
    hit.status = cached ? 304 : 200;
    hit.bytes = SizeUnless(cached, url.bytes);
  } else if (v.page != kNone && v.favicon) {
    // Cleared at once, so the icon is asked for at most once in a visit.
    v.favicon = false;
    const SiteUrl& url = site_.urls[site_.favicon];
    hit.path = url.path;
    const bool cached = v.returning && rng_.Percent(60);
    hit.status = cached ? 304 : 200;
    hit.bytes = SizeUnless(cached, url.bytes);
  } else {
    Navigate(v, hit);
  }

  // A follow-up request keeps its own delay and skips the reading pause.
  if (v.pending != kNone) return v.pendingDelay;
  // A page's images follow it within a second or so; then the visitor reads before clicking on.
  if (v.objectNext < v.objectEnd || (v.page != kNone && v.favicon)) return rng_.Percent(80) ? 0 : 1;
  // A pause of 5 to 29 seconds; in 40 % of the cases up to 149 more are added.
  const uint64_t pause = 5 + rng_.Below(25);
  const uint64_t linger = rng_.Percent(40) ? rng_.Below(150) : 0;
  return static_cast<int64_t>(pause + linger);
}

// The next thing the visitor clicks: a page, the search form, an order, a download, a dead link.
void TrafficGenerator::Navigate(Visit& v, Hit& hit) {
  // The entry page is drawn by popularity. A visitor refused at the entry comes back here, since
  // `page` is still unset.
  if (v.page == kNone) {
    RequestPage(v, hit, site_.pages[site_.pagePick.Pick(rng_)]);
    return;
  }
  const SiteUrl& here = site_.urls[v.page];
  hit.referrer = here.link;
  // One roll serves all the tests below, and a band whose condition fails falls through to the
  // later ones. On a section 0 page a roll of 8 places an order; in another section it goes on to
  // the download draw and then to a page of the same section.
  const uint64_t roll = rng_.Below(100);
  const bool downloadPage = here.section == site_.downloadSection || here.section == site_.docsSection;

  if (roll < 6) {
    const SiteUrl& url = site_.urls[site_.search];
    std::memcpy(query_, "q=", 2);
    const uint32_t words = static_cast<uint32_t>(1 + rng_.Below(3));
    // `n` counts the two bytes of "q=" as well. AppendWords checks no bounds, so `query_` has to
    // hold three of the longest words and the paging text.
    size_t n = 2 + AppendWords(query_ + 2, 0, words);
    static const char* const kPaging[] = {"&max=10", "&max=20&sort=date", "&max=50"};
    const char* paging = kPaging[rng_.Below(3)];
    std::memcpy(query_ + n, paging, std::strlen(paging));
    n += std::strlen(paging);
    hit.path = url.path;
    hit.query = std::string_view(query_, n);
    const bool failed = rng_.Percent(4);
    // Drawn for failed searches too, so the outcome does not shift the draws that follow.
    const uint64_t extra = rng_.Below(8000);
    hit.status = failed ? 500 : 200;
    hit.bytes = failed ? 535 : static_cast<int64_t>(url.bytes + extra);
    return;
  }
  if (roll < 8 && !site_.broken.empty()) {
    const SiteUrl& url = site_.urls[site_.broken[rng_.Below(site_.broken.size())]];
    hit.path = url.path;
    hit.status = 404;
    hit.bytes = static_cast<int64_t>(200 + url.path.size());
    return;
  }
  if (roll < 11 && (here.section == 0 || roll == 10)) {
    // Orders come from product pages, feedback from anywhere.
    const SiteUrl& url = site_.urls[roll == 10 ? site_.feedback : site_.order];
    hit.method = "POST";
    hit.path = url.path;
    const bool failed = rng_.Percent(6);
    hit.status = failed ? 500 : 200;
    hit.bytes = failed ? 535 : url.bytes;
    return;
  }
  const bool download = downloadPage ? rng_.Percent(35) : rng_.Percent(3);
  if (download && !site_.downloads.empty()) {
    const uint32_t index = site_.downloads[site_.downloadPick.Pick(rng_)];
    const SiteUrl& url = site_.urls[index];
    hit.path = url.path;
    if (url.kind == UrlKind::Document && rng_.Percent(25)) {
      // Document viewers fetch by byte ranges.
      hit.status = 206;
      hit.bytes = static_cast<int64_t>(rng_.Range(1024, 65536));
    } else if (rng_.Percent(15)) {
      // An aborted download, resumed a little later.
      hit.bytes = static_cast<int64_t>(rng_.Below(url.bytes / 2));
      v.pending = index;
      v.pendingStatus = 206;
      v.pendingDelay = static_cast<int64_t>(20 + rng_.Below(600));
    } else {
      hit.bytes = url.bytes;
    }
    return;
  }

  uint32_t next;
  if (roll < 45 && here.section != kNoSection) {
    const std::vector<uint32_t>& pages = site_.sectionPages[here.section];
    next = pages[rng_.Below(pages.size())];
  } else if (roll < 52) {
    next = site_.home;
  } else {
    next = site_.pages[site_.pagePick.Pick(rng_)];
  }
  // Most visitors without an account keep out of the members' area after the first refusal.
  const uint8_t section = site_.urls[next].section;
  // Both values are kNoSection when the home page is next on a site without a members' area; the
  // first test keeps that from counting as a match.
  if (section != kNoSection && section == site_.membersSection && site_.clients[v.client].user < 0 && rng_.Percent(85))
    next = site_.home;
  RequestPage(v, hit, next);
}

// Asks for a page: a folder without its slash is redirected, the members' area wants a login.
// A `retry` follows a redirect or a login and is not redirected again.
void TrafficGenerator::RequestPage(Visit& v, Hit& hit, uint32_t page, bool retry) {
  const SiteUrl& url = site_.urls[page];
  const Client& c = site_.clients[v.client];
  hit.path = url.path;
  // Read before `page` moves on below, so it names the page the visitor comes from.
  hit.referrer = PageReferrer(v);
  if (!retry && url.kind == UrlKind::Directory && rng_.Percent(4)) {
    hit.path = std::string_view(url.path).substr(0, url.path.size() - 1);
    hit.status = 301;
    hit.bytes = static_cast<int64_t>(230 + url.path.size());
    // `page` is left alone, so the repeated request carries the same referrer as the redirected
    // one.
    v.pending = page;
    v.pendingStatus = 200;
    v.pendingDelay = rng_.Percent(80) ? 0 : 1;
    return;
  }
  if (url.section != kNoSection && url.section == site_.membersSection) {
    // A member is refused once per visit, then `authed` lets the repeat through. A visitor without
    // an account is refused each time and goes on from the page seen before.
    if (c.user < 0 || !v.authed) {
      hit.status = 401;
      hit.bytes = 401;
      if (c.user >= 0) {
        // The browser asks for credentials; the member types them in.
        v.authed = true;
        v.pending = page;
        v.pendingStatus = 200;
        v.pendingDelay = static_cast<int64_t>(3 + rng_.Below(12));
      }
      return;
    }
    hit.user = UserNames()[static_cast<size_t>(c.user)];
  }
  const bool cached = v.returning && rng_.Percent(8);
  hit.status = cached ? 304 : 200;
  hit.bytes = SizeUnless(cached, url.bytes);
  // Only an answered page becomes the current one. Its objects are fetched after a 304 as well,
  // each with its own chance of being cached.
  v.page = page;
  v.objectNext = url.firstObject;
  v.objectEnd = url.firstObject + url.objectCount;
}

int64_t TrafficGenerator::StepCrawl(Visit& v, Hit& hit) {
  Client& c = site_.clients[v.client];
  const SpiderDef& spider = Spiders()[c.agent];
  hit.agent = spider.agent;
  hit.http10 = spider.http10;
  hit.method = spider.head ? "HEAD" : "GET";
  // Drawn before the branches, so every way out returns the same kind of delay, 2 to 39 seconds.
  const int64_t delay = static_cast<int64_t>(2 + rng_.Below(38));
  // For crawlers `page` only records that the robots step is behind them; it does not name the
  // page being read.
  if (spider.robots && v.page == kNone) {
    v.page = site_.robots;
    const SiteUrl& url = site_.urls[site_.robots];
    hit.method = "GET";
    hit.path = url.path;
    const bool cached = v.returning && rng_.Percent(30);
    hit.status = cached ? 304 : 200;
    hit.bytes = SizeUnless(cached, url.bytes);
    return delay;
  }
  v.page = site_.robots;
  if (!site_.broken.empty() && rng_.Percent(3)) {
    // Stale index entries.
    const SiteUrl& url = site_.urls[site_.broken[rng_.Below(site_.broken.size())]];
    hit.path = url.path;
    hit.status = 404;
    hit.bytes = SizeUnless(spider.head, static_cast<uint32_t>(200 + url.path.size()));
    return delay;
  }
  uint32_t page;
  // The cursor belongs to the client, so a later visit goes on where the last one stopped and
  // wraps after the final page. Polite crawlers skip the members' area; the loop ends because the
  // home page has no section.
  do page = site_.pages[c.crawlCursor++ % site_.pages.size()];
  while (spider.robots && site_.urls[page].section != kNoSection && site_.urls[page].section == site_.membersSection);
  const SiteUrl& url = site_.urls[page];
  hit.path = url.path;
  // Only crawlers that do not read robots.txt get here with such a page.
  if (url.section != kNoSection && url.section == site_.membersSection) {
    hit.status = 401;
    hit.bytes = 401;
    return delay;
  }
  const bool cached = v.returning && rng_.Percent(25);
  hit.status = cached ? 304 : 200;
  hit.bytes = SizeUnless(cached || spider.head, url.bytes);
  return delay;
}

int64_t TrafficGenerator::StepScan(Visit& v, Hit& hit) {
  // Wraps around the list: with 10 probes and a start at 8 the order is 8, 9, 0, 1.
  const SiteUrl& url = site_.urls[site_.probes[v.probe++ % site_.probes.size()]];
  hit.method = "GET";
  hit.path = url.path;
  hit.http10 = true;
  hit.status = 404;
  hit.bytes = static_cast<int64_t>(200 + url.path.size());
  return static_cast<int64_t>(rng_.Below(3));
}

// Search words joined by "+", from the words of the engine's language; returns the length.
size_t TrafficGenerator::AppendWords(char* out, uint8_t script, uint32_t count) {
  const auto words = SearchWords(script);
  size_t n = 0;
  // No index equals the table size, so the first word is taken as drawn.
  size_t last = words.size();
  for (uint32_t i = 0; i < count; ++i) {
    size_t index = rng_.Below(words.size());
    // Moves on to the next word, wrapping at the end, instead of drawing again, so each word costs
    // one call to Below.
    if (index == last) index = (index + 1) % words.size();  // no word twice in a row
    last = index;
    const char* word = words[index];
    const size_t length = std::strlen(word);
    if (i) out[n++] = '+';
    std::memcpy(out + n, word, length);
    n += length;
  }
  return n;
}

// Where a visitor comes from: nowhere (typed or bookmarked), a search engine, another site,
// or an old tab of this site.
void TrafficGenerator::MakeEntryReferrer(Visit& v) {
  // Out of 100 visits about 40 come from nowhere, 38 from a search engine, 17 from another site
  // and 5 from a page of this one.
  const uint64_t roll = rng_.Below(100);
  std::string_view text;
  if (roll < 40) {
    v.refLength = 0;
    return;
  }
  if (roll < 78) {
    // Built on the first use and kept, since the weights depend only on the engine table.
    static const WeightedPick kEngines = [] {
      WeightedPick pick;
      for (const SearchEngineDef& engine : SearchEngines()) pick.Add(engine.weight);
      return pick;
    }();
    const SearchEngineDef& engine = SearchEngines()[kEngines.Pick(rng_)];
    const size_t prefix = std::strlen(engine.prefix);
    std::memcpy(v.ref, engine.prefix, prefix);
    const uint32_t words = static_cast<uint32_t>(1 + rng_.Below(3));
    // Nothing is cut here, so prefix, three words and suffix of each engine have to fit into
    // `ref`.
    size_t n = prefix + AppendWords(v.ref + prefix, engine.script, words);
    const size_t suffix = std::strlen(engine.suffix);
    std::memcpy(v.ref + n, engine.suffix, suffix);
    v.refLength = static_cast<uint16_t>(n + suffix);
    return;
  }
  if (roll < 95) {
    text = ExternalReferrers()[rng_.Below(ExternalReferrers().size())];
  } else {
    text = site_.urls[site_.pages[rng_.Below(site_.pages.size())]].link;
  }
  // Longer referrers are cut to the size of `ref`; the length is stored because no terminator is
  // written.
  const size_t length = std::min(text.size(), sizeof v.ref);
  std::memcpy(v.ref, text.data(), length);
  v.refLength = static_cast<uint16_t>(length);
}

void TrafficGenerator::Emit(const Hit& hit) {
  // Leaves room for two lines' worth of text, as one call may write the W3C header and a line. If
  // the sink refuses, the line is dropped and not counted.
  if (buffer_.size() - used_ < 2 * kMaxLineBytes && !Flush()) return;
  char* out = buffer_.data() + used_;
  if (written_ == w3cSwitchAt_ && opt_.format == LogFormat::W3C) {
    // A server restart with a wider column set, half way through.
    out = writer_.WriteW3CDirectives(out, hit.time, W3CLayout::Extended);
  }
  out = writer_.Write(out, hit);
  used_ = static_cast<size_t>(out - buffer_.data());
  ++written_;
}

bool TrafficGenerator::Flush() {
  // A sink that has refused once is not called again.
  if (used_ && ok_) ok_ = sink_(context_, buffer_.data(), used_);
  // Emptied even after a refusal, so the same bytes are never sent twice.
  used_ = 0;
  return ok_;
}

}  // namespace

bool GenerateLog(const LoggenOptions& options, LogSink sink, void* context) {
  TrafficGenerator generator(options, sink, context);
  return generator.Run();
}

}  // namespace qvbench
