// The simulated web site and its audience, built once from the seed: the URLs with their sizes,
// the images each page embeds, the popularity of pages and downloads, and the client hosts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rng.h"

namespace qvbench {

enum class UrlKind : uint8_t {
  Home,       // "/"
  Directory,  // "/section/"
  Page,       // an HTML page
  Image,
  Style,
  Script,
  Download,   // .zip, .exe, .tar.gz
  Document,   // .pdf
  SearchForm, // GET with a query
  PostForm,   // POST target
  Robots,
  Favicon,
  Broken,     // linked from the site but gone (404)
  Probe,      // asked for by scanners (404)
};

struct SiteUrl {
  std::string path;      // request path, may hold a query for probes
  std::string link;      // absolute URL, the referrer of what this page embeds and links
  UrlKind kind;
  uint8_t section;       // index into SectionNames(), 0xFF for none
  uint32_t bytes;        // size of a full answer
  uint32_t firstObject;  // embedded objects: Site::objects[firstObject, +objectCount)
  uint32_t objectCount;
};

enum class ClientKind : uint8_t { Browser, Spider, Scanner };

struct Client {
  uint32_t ip;
  std::string name;      // empty when the log shows the address only
  ClientKind kind;
  uint16_t agent;        // index into Browsers() or Spiders() by kind
  int16_t user;          // index into UserNames(), -1 without an account
  int64_t firstVisit;    // time of the first request, -1 before it (the cookie's birth)
  int64_t lastVisit;     // time of the latest request, -1 before the first
  uint32_t crawlCursor;  // spiders: next page rank to crawl
};

constexpr uint8_t kNoSection = 0xFF;

struct Site {
  std::vector<SiteUrl> urls;
  std::vector<uint32_t> objects;   // flat embedded-object lists
  std::vector<uint32_t> pages;     // navigable pages by popularity: home, folders, pages
  WeightedPick pagePick;           // over `pages`
  std::vector<std::vector<uint32_t>> sectionPages;  // pages of each section, folder first
  std::vector<uint32_t> downloads; // downloads and documents by popularity
  WeightedPick downloadPick;
  std::vector<uint32_t> broken;
  std::vector<uint32_t> probes;
  uint32_t home = 0, robots = 0, favicon = 0, search = 0, order = 0, feedback = 0;
  uint8_t membersSection = kNoSection;
  uint8_t downloadSection = kNoSection;
  uint8_t docsSection = kNoSection;

  std::vector<Client> clients;     // spiders, then scanners, then browsers
  uint32_t spiderCount = 0, scannerCount = 0;
  WeightedPick spiderPick;         // the big search engines crawl most
  WeightedPick browserPick;        // Zipf-like over the browser clients
};

constexpr uint32_t kMinUrls = 30;
constexpr const char* kSiteOrigin = "http://www.example.com";

// Builds a site of exactly `urlCount` (>= kMinUrls) distinct paths and `hostCount` (>= 1) clients.
Site BuildSite(uint64_t seed, uint32_t urlCount, uint32_t hostCount);

}  // namespace qvbench
