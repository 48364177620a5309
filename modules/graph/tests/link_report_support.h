// A small link database written to its three files, for the report summary, template and
// report-file tests: a site www.example.com whose start page /dir/a.htm links to pages,
// images, outside pages and mail addresses of every class the summary tells apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "graph_test_support.h"
#include "link_database.h"
#include "qvwin/qvpath.h"
#include "test_support.h"
#include "url_tools.h"

// One link of the fixture as the test describes it.
struct FixtureLink {
  const char* host;
  const char* path;
  int32_t urlType;
  bool outside;
  int32_t fileType;
  int32_t status;
  int32_t size;
  int32_t lastModified;
  const char* title;         // null: none
  uint32_t attributeFlags;
  std::vector<int> parents;  // records that link to it, once per occurrence
  int32_t firstStatus = 0;   // with a redirect source: the status before the redirect
};

// Index 0 is the start page, entered by the seed.
inline std::vector<FixtureLink> FixtureLinks() {
  return {
      {"www.example.com", "/dir/a.htm", kUrlHttp, false, kFileHtml, 200, 3000, 1000000000, "Home", 0, {}},
      {"www.example.com", "/dir/b.htm", kUrlHttp, false, kFileHtml, 200, 1500, 1100000000, "Bee & <b>", 0, {0}},
      {"www.example.com", "/dir/missing.htm", kUrlHttp, false, kFileHtml, 404, 0, 0, nullptr, 0, {0, 0, 1}},
      {"www.example.com", "/dir/moved.htm", kUrlHttp, false, kFileHtml, 200, 200, 0, "Moved", 0, {0}, 301},
      {"www.example.com", "/dir/pic.gif", kUrlHttp, false, kFileImage, 200, 4096, 0, nullptr, 0, {0, 1}},
      {"www.example.com", "/dir/noalt.gif", kUrlHttp, false, kFileImage, 200, 1024, 0, nullptr, kAttrNoAlt, {0, 12}},
      {"www.example.com", "/dir/gone.jpg", kUrlHttp, false, kFileImage, 404, 0, 0, nullptr, 0, {0}},
      {"other.org", "/x.htm", kUrlHttp, true, kFileHtml, 404, 0, 0, nullptr, 0, {0}},
      {"other.org", "/y.htm", kUrlHttp, true, kFileHtml, kStatusConnectError, 0, 0, nullptr, 0, {0}},
      {"www.example.com", "mailto:bad@nodot", kUrlMailto, true, kFileHtml, kStatusBadEmail, 0, 0, nullptr, 0, {0}},
      {"www.example.com", "mailto:ok@a.b", kUrlMailto, true, kFileHtml, 0, 0, 0, nullptr, 0, {0}},
      {"www.example.com", "/QV_ERROR00000001bad<x", kUrlUndefined, false, kFileHtml, kStatusUnexpectedChar, 0, 0,
       nullptr, 0, {0}},
      {"www.example.com", "/dir/c.htm", kUrlHttp, false, kFileHtml, 200, 500, 1000000000, nullptr, 0, {0}},
      {"www.example.com", "/dir/slow.htm", kUrlHttp, false, kFileHtml, kStatusResolveError, 0, 0, nullptr, 0, {1}},
      {"www.example.com", "ftp://ftp.example.com/f.zip", kUrlFtp, true, kFileCompressed, 0, 0, 0, nullptr, 0, {0}},
  };
}

// The fixture's files in a folder of their own, and a record that names them.
class FixtureDatabase {
 public:
  FixtureDatabase() {
    LinkAnalysisDataStruct& r = crawl.record;
    const std::vector<FixtureLink> links = FixtureLinks();
    for (size_t i = 1; i < links.size(); ++i) {
      const FixtureLink& l = links[i];
      ParsedUrl url;
      url.host = l.host;
      url.path = l.path;
      url.urlType = l.urlType;
      url.urlFlags = l.outside ? uint32_t{kCrawlOutside} : 0u;
      const LinkDatabaseItem parent = r.items[l.parents[0]];
      LinkAppendRequest request{&parent, &url, HashUrl(l.host, l.path), 0, l.attributeFlags, 0, "", 0};
      AppendDatabaseItem(&r, request);
    }
    // Further occurrences once every record exists.
    for (size_t i = 1; i < links.size(); ++i) {
      const std::vector<int>& parents = links[i].parents;
      for (size_t p = 1; p < parents.size(); ++p) {
        AddItemReference(&r, static_cast<int32_t>(i), parents[p], 0);
        AddItemReference(&r, parents[p], static_cast<int32_t>(i), 1);
      }
    }
    for (size_t i = 0; i < links.size(); ++i) {
      const FixtureLink& l = links[i];
      LinkDatabaseItem& item = r.items[static_cast<int32_t>(i)];
      item.urlType = l.urlType;
      item.fileType = l.fileType;
      item.status = l.status;
      item.size = l.size;
      item.lastModified = l.lastModified;
      item.attributeFlags = l.attributeFlags;
      item.crawlFlags |= kCrawlTaken | (l.outside ? uint32_t{kCrawlOutside} : 0u);
      if (l.title != nullptr) {
        item.crawlFlags |= kCrawlParsed;
        SetLinkText(&r, &item, LinkTextField::Title, l.title);
      }
      if (l.firstStatus != 0) {
        item.firstStatus = l.firstStatus;
        SetLinkText(&r, &item, LinkTextField::RedirectSource, "/dir/old-moved.htm");
      }
    }
    r.items[12].crawlFlags |= kCrawlParsed;  // a parsed page without a title
    std::snprintf(r.description, sizeof r.description, "Example site");
    std::snprintf(r.reportTitle, sizeof r.reportTitle, "Link check");
    for (int i = 0; i < 10; ++i) r.tableSizes[i] = 50;
    const std::string data = dir.path() + "/";
    std::snprintf(r.dataFolder, sizeof r.dataFolder, "%s", data.c_str());
    std::snprintf(r.databaseFile, sizeof r.databaseFile, "%sZIROVEDA.DAT", data.c_str());
    std::snprintf(r.referenceFile, sizeof r.referenceFile, "%sZIROVEDA.REF", data.c_str());
    std::snprintf(r.dynamicDataFile, sizeof r.dynamicDataFile, "%sZIROVEDA.DYD", data.c_str());
    saved = crawl.ok && SaveDatabaseFiles(&r) == 1;
  }
  LinkAnalysisDataStruct& record() { return crawl.record; }

  qvtest::TempDir dir;
  CrawlRecord crawl;
  bool saved = false;
};
