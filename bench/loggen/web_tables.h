// The fixed vocabulary of the generated traffic: browsers, spiders, search engines, search
// words, outside referrers, host-name patterns and the words the site's paths are made of.
#pragma once

#include <cstdint>
#include <span>

namespace qvbench {

struct BrowserDef {
  const char* agent;
  uint16_t weight;
  bool http10;   // old clients speak HTTP/1.0
  bool favicon;  // newer browsers ask for /favicon.ico
  bool tool;     // a command-line fetcher: downloads only, no pages
};

struct SpiderDef {
  const char* agent;
  const char* hostPrefix;  // host name = prefix + last address byte + suffix; null = address only
  const char* hostSuffix;
  uint32_t net;            // the crawler's /24 network, top three bytes
  bool robots;             // fetches /robots.txt before crawling
  bool http10;
  bool head;               // checks pages with HEAD instead of GET
};

struct SearchEngineDef {
  const char* prefix;  // referrer text before the query words
  const char* suffix;  // referrer text after them
  uint16_t weight;
  uint8_t script;      // 0 Latin words, 1 Chinese, 2 Russian
};

// Browsers and tools used by ordinary visitors, old and new.
std::span<const BrowserDef> Browsers();
// Crawlers and link checkers; each gets one client of its own.
std::span<const SpiderDef> Spiders();
std::span<const SearchEngineDef> SearchEngines();
// Search words per script (already URL-encoded with %xx; "+" may join a quoted phrase).
std::span<const char* const> SearchWords(uint8_t script);
// Links from other sites (directories, forums, news, social sites).
std::span<const char* const> ExternalReferrers();
// Host-name patterns of clients: %1..%4 the address bytes, %n a small number, %x the address in hex.
std::span<const char* const> HostPatterns();
// Words for page, image and download names, and section folders.
std::span<const char* const> PageWords();
std::span<const char* const> ImageWords();
std::span<const char* const> SectionNames();
std::span<const char* const> UserNames();
// Requests of worm and vulnerability scanners (always missing on this site).
std::span<const char* const> ProbePaths();
// Pages that other pages still link to but that are gone.
std::span<const char* const> BrokenLinkPaths();

}  // namespace qvbench
