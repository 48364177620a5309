/*
 * Turns a seed and two counts into a web site and its audience. BuildUrls lays down the paths with
 * their sizes and gives the pages their embedded objects; BuildClients then adds crawlers,
 * scanners and browsers. Both draw from one Rng, so adding, dropping or moving a draw can change
 * everything drawn after it. URLs are referred to by their index in Site::urls, and the ranks of a
 * WeightedPick follow the order of the list it is used with. BuildUrls has to run first, because a
 * crawler's starting point is drawn from the finished page list.
 */
#include "site_model.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "web_tables.h"

namespace qvbench {
namespace {

template <typename T>
const T& PickFrom(Rng& rng, std::span<const T> items) {
  // `items` must not be empty: Below(0) gives 0, and there would be no element 0 to return.
  return items[rng.Below(items.size())];
}

template <typename T>
void Shuffle(Rng& rng, std::vector<T>& items) {
  // Fisher-Yates from the back: slot i - 1 swaps with a slot drawn from 0 to i - 1, itself
  // included. std::shuffle would not do here, since library implementations may draw from the
  // generator differently.
  for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[rng.Below(i)]);
}

class SiteBuilder {
 public:
  SiteBuilder(Site& site, Rng& rng) : site_(site), rng_(rng) {}

  // Adds a URL unless its path exists; returns its index or -1 when taken.
  int64_t Add(std::string path, UrlKind kind, uint8_t section, uint32_t bytes) {
    if (!paths_.insert(path).second) return -1;
    SiteUrl url{std::move(path), {}, kind, section, bytes, 0, 0};
    url.link = std::string(kSiteOrigin) + url.path;
    site_.urls.push_back(std::move(url));
    return static_cast<int64_t>(site_.urls.size() - 1);
  }

  // Adds the first free path that `make` produces; `make` gets the attempt number.
  template <typename Make>
  uint32_t AddUnique(Make make, UrlKind kind, uint8_t section, uint32_t bytes) {
    // Nothing limits the attempts, so `make` has to widen its choice as `attempt` grows, or a
    // crowded folder would loop for good.
    for (uint32_t attempt = 0;; ++attempt) {
      const int64_t index = Add(make(attempt), kind, section, bytes);
      if (index >= 0) return static_cast<uint32_t>(index);
    }
  }

  // Used as an argument, this draw comes before the draws made inside the call, such as those of
  // `make` in AddUnique.
  uint32_t Size(uint32_t lo, uint32_t hi) { return static_cast<uint32_t>(rng_.Range(lo, hi)); }

 private:
  Site& site_;
  Rng& rng_;
  std::unordered_set<std::string> paths_;
};

std::string SectionFolder(uint8_t section) { return std::string("/") + SectionNames()[section] + "/"; }

void BuildUrls(Site& site, Rng& rng, uint32_t urlCount) {
  SiteBuilder b(site, rng);
  // The number of section-less paths added one by one below, shared images included; another such
  // path has to raise it, or the site gets one URL too many.
  const uint32_t fixedCount = 11;
  // One more section for every 40 URLs beyond the fixed ones, as far as there are names: 91 URLs
  // ask for 3 + 80 / 40 = 5.
  const uint32_t sections = std::min<uint32_t>(static_cast<uint32_t>(SectionNames().size()),
                                               3 + (urlCount - fixedCount) / 40);
  const uint32_t spare = urlCount - fixedCount - sections;
  const uint32_t brokenCount = std::min<uint32_t>(static_cast<uint32_t>(BrokenLinkPaths().size()),
                                                  std::max<uint32_t>(1, spare / 60));
  const uint32_t probeCount = std::min<uint32_t>(static_cast<uint32_t>(ProbePaths().size()),
                                                 std::max<uint32_t>(1, spare / 60));
  const uint32_t rest = spare - brokenCount - probeCount;
  const uint32_t downloadCount = std::max<uint32_t>(2, rest / 12);
  const uint32_t imageCount = rest * 3 / 10;
  // Pages take what the other shares leave, so rounding never changes the total. With 30 URLs and
  // 3 sections, `spare` is 16; one broken link and one probe leave 14, split into 2 downloads, 4
  // images and 8 pages.
  const uint32_t pageCount = rest - downloadCount - imageCount;

  auto fixed = [&](const char* path, UrlKind kind, uint32_t lo, uint32_t hi) {
    return static_cast<uint32_t>(b.Add(path, kind, kNoSection, b.Size(lo, hi)));
  };
  site.home = fixed("/", UrlKind::Home, 6000, 24000);
  site.robots = fixed("/robots.txt", UrlKind::Robots, 60, 400);
  site.favicon = fixed("/favicon.ico", UrlKind::Favicon, 318, 5430);
  const uint32_t style = fixed("/css/site.css", UrlKind::Style, 4000, 20000);
  const uint32_t script = fixed("/js/menu.js", UrlKind::Script, 2000, 60000);
  site.search = fixed("/cgi-bin/search.cgi", UrlKind::SearchForm, 3000, 15000);
  site.order = fixed("/cgi-bin/order.pl", UrlKind::PostForm, 1500, 4000);
  site.feedback = fixed("/cgi-bin/feedback.cgi", UrlKind::PostForm, 1200, 2500);
  // A braced list is evaluated left to right, so the three size draws keep their order.
  const uint32_t common[] = {style, script, fixed("/images/logo.gif", UrlKind::Image, 2000, 9000),
                             fixed("/images/nav.gif", UrlKind::Image, 800, 4000),
                             fixed("/images/spacer.gif", UrlKind::Image, 43, 43)};

  site.sectionPages.resize(sections);
  std::vector<uint32_t> folders;
  for (uint8_t s = 0; s < sections; ++s) {
    const std::string name = SectionNames()[s];
    if (name == "members") site.membersSection = s;
    if (name == "download") site.downloadSection = s;
    if (name == "docs") site.docsSection = s;
    folders.push_back(static_cast<uint32_t>(b.Add(SectionFolder(s), UrlKind::Directory, s, b.Size(3000, 16000))));
    // The folder goes in first, so a section's list is never empty when a visitor draws a page
    // from it.
    site.sectionPages[s].push_back(folders.back());
  }

  for (uint32_t i = 0; i < brokenCount; ++i) b.Add(BrokenLinkPaths()[i], UrlKind::Broken, kNoSection, 0);
  for (uint32_t i = 0; i < probeCount; ++i) b.Add(ProbePaths()[i], UrlKind::Probe, kNoSection, 0);

  std::vector<uint32_t> pages;
  uint32_t pageSerial = 0;
  // The two-way draw below adds up: with 5 sections, the first two each expect 20 % + 60 % / 5 =
  // 32 % of the pages and the other three 12 % each.
  for (uint32_t i = 0; i < pageCount; ++i) {
    // Products and support hold most pages; the others share the rest.
    const uint8_t s = static_cast<uint8_t>(rng.Percent(40) ? rng.Below(std::min<uint32_t>(2, sections)) : rng.Below(sections));
    const uint32_t index = b.AddUnique(
        [&](uint32_t attempt) {
          std::string path = SectionFolder(s) + PickFrom(rng, PageWords());
          // The first attempt is one word, the next two are word-word, and from the fourth on a
          // serial shared by all sections is added, so the names cannot run out.
          if (attempt > 0) path += std::string("-") + PickFrom(rng, PageWords());
          if (attempt > 2) path += std::to_string(++pageSerial);  // a crowded section
          return path + ".html";
        },
        UrlKind::Page, s, b.Size(1500, 45000));
    pages.push_back(index);
    site.sectionPages[s].push_back(index);
  }

  // Image names count up per word, so they never clash.
  std::vector<uint32_t> images;
  std::vector<uint32_t> imageSerials(ImageWords().size(), 0);
  static const char* const kImageTypes[] = {".gif", ".jpg", ".png"};
  for (uint32_t i = 0; i < imageCount; ++i) {
    const uint32_t type = static_cast<uint32_t>(rng.Below(3));
    const size_t word = rng.Below(ImageWords().size());
    const uint64_t step = 1 + rng.Below(3);
    imageSerials[word] += static_cast<uint32_t>(step);
    std::string path = std::string("/images/") + ImageWords()[word] + std::to_string(imageSerials[word]) + kImageTypes[type];
    images.push_back(static_cast<uint32_t>(
        b.Add(std::move(path), UrlKind::Image, kNoSection, type == 0 ? b.Size(200, 12000) : b.Size(4000, 90000))));
  }

  static const char* const kPackages[] = {".zip", ".exe", ".tar.gz"};
  for (uint32_t i = 0; i < downloadCount; ++i) {
    // Items 2, 5, 8 and so on are PDFs, so a site with the minimum of two downloads has none.
    const bool pdf = i % 3 == 2;
    site.downloads.push_back(b.AddUnique(
        [&](uint32_t attempt) {
          std::string path = pdf ? "/docs/" : "/download/";
          path += PickFrom(rng, PageWords());
          if (pdf) {
            if (attempt) {
              path += '-';
              path += std::to_string(attempt);
            }
            return path + "-guide.pdf";
          }
          // One draw per statement: the order of operands within an expression is unspecified.
          path += '-';
          path += std::to_string(rng.Range(1, 4));
          path += '.';
          // The range grows with each attempt, so a free name turns up even when many are taken.
          path += std::to_string(rng.Below(10 + attempt));
          return path + kPackages[rng.Below(3)];
        },
        pdf ? UrlKind::Document : UrlKind::Download, kNoSection,
        pdf ? b.Size(80000, 6000000) : b.Size(200000, 25000000)));
  }
  site.downloadPick.AddZipf(site.downloads.size(), 1);

  for (SiteUrl& url : site.urls) {
    if (url.kind == UrlKind::Broken) site.broken.push_back(static_cast<uint32_t>(&url - site.urls.data()));
    if (url.kind == UrlKind::Probe) site.probes.push_back(static_cast<uint32_t>(&url - site.urls.data()));
  }

  // Popularity: the home page, then the folders, then the pages in random order.
  Shuffle(rng, pages);
  site.pages.push_back(site.home);
  site.pages.insert(site.pages.end(), folders.begin(), folders.end());
  site.pages.insert(site.pages.end(), pages.begin(), pages.end());
  // Ranks follow the order of `pages`: the home page weighs twice as much as the first folder and
  // three times as much as the next entry.
  site.pagePick.AddZipf(site.pages.size(), 0);

  for (uint32_t page : site.pages) {
    SiteUrl& url = site.urls[page];
    // Each page owns one unbroken slice of the flat list. If the list holds 20 entries and the
    // page draws 3 images of its own, the slice starts at 20 and counts 5 + 3 = 8.
    url.firstObject = static_cast<uint32_t>(site.objects.size());
    site.objects.insert(site.objects.end(), std::begin(common), std::end(common));
    const uint32_t own = url.kind == UrlKind::Page ? static_cast<uint32_t>(rng.Below(5)) : static_cast<uint32_t>(rng.Range(2, 6));
    for (uint32_t i = 0; i < own && !images.empty(); ++i) site.objects.push_back(images[rng.Below(images.size())]);
    url.objectCount = static_cast<uint32_t>(site.objects.size()) - url.firstObject;
  }
}

bool IsPublic(uint32_t ip) {
  const uint32_t first = ip >> 24;
  return first >= 12 && first <= 222 && first != 100 && first != 127 && first != 169 && first != 172 &&
         first != 192 && first != 198;
}

// A bijection on 32-bit values: distinct inputs give distinct addresses, so no set is needed.
uint32_t Mix32(uint32_t x) {
  // Each step can be undone: a value xored with its own right shift, and a product with an odd
  // constant modulo 2^32. An even constant would make different inputs collide.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

// `serial` stands in for %n; it grows per pattern, which keeps the names distinct.
std::string ExpandHostPattern(const char* pattern, uint32_t ip, uint32_t serial) {
  std::string out;
  char digits[8];
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    ++p;
    if (*p >= '1' && *p <= '4') {
      // %1 shifts by 24 and gives the first octet, %4 shifts by 0 and gives the last.
      out += std::to_string((ip >> (8 * ('4' - *p))) & 0xFF);
    } else if (*p == 'n') {
      out += std::to_string(serial);
    } else if (*p == 'x') {
      static const char kHex[] = "0123456789ABCDEF";
      for (int i = 0; i < 8; ++i) digits[i] = kHex[(ip >> (28 - 4 * i)) & 0xF];
      out.append(digits, 8);
    }
  }
  return out;
}

void BuildClients(Site& site, Rng& rng, uint32_t hostCount) {
  // 100 hosts ask for 5 crawlers, capped by the table, and 1 scanner. Below 4 hosts there are no
  // crawlers and below 10 no scanners, so at least one browser client remains.
  const uint32_t spiderCount = hostCount < 4 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(Spiders().size()), std::max<uint32_t>(1, hostCount / 20));
  const uint32_t scannerCount = hostCount < 10 ? 0 : std::max<uint32_t>(1, hostCount / 200);
  site.spiderCount = spiderCount;
  site.scannerCount = scannerCount;
  site.clients.reserve(hostCount);

  // Crawlers sit in their own networks; everyone else gets the next public address of a
  // shuffled sequence that avoids the crawlers' ones.
  std::vector<uint32_t> spiderIps;
  uint32_t counter = static_cast<uint32_t>(rng.Next());
  auto nextIp = [&] {
    for (;;) {
      const uint32_t ip = Mix32(counter++);
      // Crawler addresses do not come from the mixed sequence, so they need this check. It works
      // because crawlers are created first and the list is complete by the first call.
      if (IsPublic(ip) && std::find(spiderIps.begin(), spiderIps.end(), ip) == spiderIps.end()) return ip;
    }
  };
  std::vector<uint32_t> serials(HostPatterns().size(), 0);

  WeightedPick browserWeights;
  for (const BrowserDef& browser : Browsers()) browserWeights.Add(browser.weight);

  for (uint32_t i = 0; i < hostCount; ++i) {
    Client c{0, {}, ClientKind::Browser, 0, -1, -1, -1, 0};
    if (i < spiderCount) {
      const SpiderDef& spider = Spiders()[i];
      c.kind = ClientKind::Spider;
      c.agent = static_cast<uint16_t>(i);
      c.ip = (spider.net << 8) | static_cast<uint32_t>(rng.Range(1, 254));
      spiderIps.push_back(c.ip);
      if (spider.hostPrefix) c.name = spider.hostPrefix + std::to_string(c.ip & 0xFF) + spider.hostSuffix;
      c.crawlCursor = static_cast<uint32_t>(rng.Below(site.pages.size()));
    } else if (i < spiderCount + scannerCount) {
      c.kind = ClientKind::Scanner;
      c.ip = nextIp();
    } else {
      c.ip = nextIp();
      c.agent = static_cast<uint16_t>(browserWeights.Pick(rng));
      if (rng.Percent(4)) c.user = static_cast<int16_t>(rng.Below(UserNames().size()));
      if (rng.Percent(45)) {
        const size_t pattern = rng.Below(HostPatterns().size());
        const uint64_t step = 1 + rng.Below(9);
        serials[pattern] += static_cast<uint32_t>(step);
        c.name = ExpandHostPattern(HostPatterns()[pattern], c.ip, serials[pattern]);
      }
    }
    site.clients.push_back(std::move(c));
  }
  const uint32_t browsers = hostCount - spiderCount - scannerCount;
  site.spiderPick.AddZipf(spiderCount, 0);
  // The flattening grows with the crowd so that a few clients do not dominate: with 1000 browsers
  // it is 50, and rank 50 still weighs about half of rank 0 (1/101 against 1/51).
  site.browserPick.AddZipf(browsers, browsers / 20);
}

}  // namespace

Site BuildSite(uint64_t seed, uint32_t urlCount, uint32_t hostCount) {
  Site site;
  // The traffic generator draws from stream 2 of the same seed, so extra draws there leave the
  // site unchanged.
  Rng rng(seed, 1);
  // Fewer URLs than the minimum could make the unsigned subtractions in BuildUrls wrap around.
  BuildUrls(site, rng, std::max(urlCount, kMinUrls));
  BuildClients(site, rng, std::max<uint32_t>(hostCount, 1));
  return site;
}

}  // namespace qvbench

