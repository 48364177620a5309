/*
 * Checks the filter code from the bottom up: the text forms of return codes and pattern lists,
 * then the matching of a single list, of folder and file patterns together, and last the verdict
 * of whole filter chains on hit records. The matching tests build their lists and chains with the
 * same parser the first test covers, so a change in parsing shows up in them as well. Chains free
 * their filters when they go out of scope, while a list built on its own is freed by the test that
 * built it. Expected values are written out or counted from the URLs without calling the matcher.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_eval.h"
#include "hitcore/filter.h"
#include "hitcore/hit_record.h"

namespace filter_test {
namespace {

// A filter chain owned by the test.
struct Chain {
  FilterStruct* head = nullptr;
  // Frees the whole chain, including a head that a test set by hand. A copied Chain would free the
  // same filters a second time, so helpers and case tables take chains by reference.
  ~Chain() { FreeFilters(head); }
  // Appends a filter: type, codes text, then key=value lists ("Users=a b").
  FilterStruct* Add(int type, const char* codes, std::vector<std::string> lists, int subDirs = 1) {
    FilterStruct* f = AllocateBlankFilter();
    f->FilterType = type;
    f->IncludeSubDirs = subDirs;
    // A null codes text leaves the return codes as AllocateBlankFilter made them, which is how a
    // test says that the status is no criterion.
    if (codes) ReturnCodeStringToStruct(codes, f);
    for (const std::string& entry : lists) {
      // The split is at the first equals sign, so the value may hold more of them. "Files=*.gif
      // *.png" gives the key "Files" and the value "*.gif *.png".
      size_t eq = entry.find('=');
      std::string key = entry.substr(0, eq), value = entry.substr(eq + 1);
      // Maps each key to its list in the new filter. With split true the value becomes one pattern
      // per word; with false it stays one pattern, blanks and commas included, as "(no referrer)"
      // needs. A key that is not in this table is passed over silently, so a misspelt one leaves
      // the filter without that criterion.
      struct {
        const char* key;
        FilterStringList** list;
        bool split;
      } keys[] = {{"Users", &f->Users, true},         {"MultiHomeDomain", &f->MultiHomeDomain, true},
                  {"Directory", &f->Directory, true}, {"Files", &f->Files, true},
                  {"Referrer", &f->Referrer, false},  {"AdClick", &f->AdClick, false},
                  {"AdView", &f->AdView, false},      {"SearchKeywords", &f->SearchKeywords, true}};
      for (auto& k : keys)
        if (key == k.key) FilterStringToStruct(value.c_str(), k.list, k.split);
    }
    // Walks to the last Next pointer, or to head itself while the chain is empty, so both cases
    // end in the same assignment. Filters stay in the order they were added, also behind a head
    // set by hand.
    FilterStruct** tail = &head;
    while (*tail) tail = &(*tail)->Next;
    *tail = f;
    // The pointer is for looking at or changing the filter; the chain still owns it, so callers
    // must not free it.
    return f;
  }
};

// A record as the reader hands it on: its URL measured.
HitRecord Record(int status, const char* client, const char* url, const char* referrer = "",
                 const char* server = "10.0.0.1") {
  HitRecord r{};
  r.status = status;
  std::strcpy(r.clientHost, client);
  r.serverHost = server;
  r.urlText = url;
  // The length counts the query too: "/x.GIF?v=1" measures 10.
  r.urlLength = static_cast<uint32_t>(std::strlen(url));
  r.referrerText = referrer;
  return r;
}

// A record whose URL was left unmeasured (length 0), as a synthetic record's may be.
HitRecord Unmeasured(HitRecord r) {
  // The record came in by value, so the caller's own record keeps its measured length and both
  // forms can be tested side by side.
  r.urlLength = 0;
  return r;
}

// Parses text into a list of its own, which the caller releases with FreeFilterStrings. Text
// without a pattern leaves the pointer null, so an empty list and no list are the same thing.
FilterStringList* List(const char* text, BOOL split = TRUE) {
  FilterStringList* list = nullptr;
  FilterStringToStruct(text, &list, split);
  return list;
}

// Joins a list back into text with one blank between patterns. The capacity handed on is the true
// size of the buffer, since the limit cases below depend on it.
std::string Text(const FilterStringList* list, int capacity = 400) {
  std::vector<char> out(capacity);
  FilterStructToString(list, out.data(), capacity);
  return out.data();
}

// One filter takes several code texts in turn, so each parse has to replace what the one before
// left behind.
TEST(FilterText, ReturnCodesAndLists) {
  FilterStruct* f = AllocateBlankFilter();
  char text[400];
  ReturnCodeStringToStruct("200,304 404", f);
  EXPECT_EQ(f->ReturnCodes[2], 404);
  ReturnCodeStructToString(f, text, sizeof text);
  EXPECT_STREQ(text, "200 304 404");
  ReturnCodeStringToStruct("*", f);
  EXPECT_EQ(f->ReturnCodes[0], FILTER_ANY_CODE);
  ReturnCodeStructToString(f, text, sizeof text);
  EXPECT_STREQ(text, "*");
  ReturnCodeStringToStruct("301 x 404", f);  // a piece without digits ends the table
  EXPECT_EQ(f->ReturnCodes[0], 301);
  EXPECT_EQ(f->ReturnCodes[1], 0);
  std::string many;
  // Offers the codes 101 to 125. The twentieth, 120, has to be in entry 19, whatever becomes of
  // the five after it.
  for (int i = 1; i <= 25; ++i) many += std::to_string(100 + i) + " ";
  ReturnCodeStringToStruct(many.c_str(), f);
  EXPECT_EQ(f->ReturnCodes[19], 120);
  FreeOneFilter(f);

  // Blanks and commas both separate, and empty pieces between them make no pattern, so three
  // patterns remain. Unsplit, the next text keeps its comma and blank and stays a single node.
  FilterStringList* split = List(" a,b ,, c ");
  EXPECT_EQ(Text(split), "a b c");
  FilterStringList* whole = List("http://x/?a=1, b", FALSE);
  EXPECT_EQ(Text(whole), "http://x/?a=1, b");
  EXPECT_EQ(whole->Next, nullptr);
  EXPECT_EQ(List(""), nullptr);

  // Patterns are appended while the text stays below capacity - 2: 397 of 400 fit, 398 do not.
  struct Case {
    size_t second;
    size_t kept;
  } limits[] = {{197, 397}, {198, 199}};
  // The first pattern has 199 characters. With 197 more and a blank the text is 397 long and fits,
  // but " c" would make it 399. With 198 the second pattern would reach 398 and is left out; "c"
  // alone would then give only 201, yet it is not added either.
  for (const Case& c : limits) {
    std::string value = std::string(199, 'a') + " " + std::string(c.second, 'b') + " c";
    FilterStringList* list = List(value.c_str());
    EXPECT_EQ(Text(list).size(), c.kept) << c.second;  // after the first misfit nothing is added
    FreeFilterStrings(list);
  }
  FreeFilterStrings(split);
  FreeFilterStrings(whole);
}

// A copy must share no list with its original: both are freed here, and a shared node would be
// freed twice. Writing into the copy's text shows that the characters are separate as well.
TEST(FilterRecords, CopiesAreDeep) {
  FilterStruct* original = CreateNewIncludeFilter();
  std::strcpy(original->Name, "All");
  FilterStruct* copy = MakeCopyOfFilter(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->Name, "All");
  EXPECT_EQ(copy->ReturnCodes[0], FILTER_ANY_CODE);
  EXPECT_NE(copy->Files, original->Files);
  EXPECT_STREQ(copy->Files->Text, "*.*");
  EXPECT_STREQ(copy->Spare->Text, "*");
  copy->Files->Text[0] = 'x';
  EXPECT_STREQ(original->Files->Text, "*.*");
  FreeOneFilter(copy);
  FreeOneFilter(original);
}

// The patterns of a case are alternatives, so one match is enough, and case is ignored. With whole
// set a pattern must cover the entire text, with a star at either end standing for any run of
// characters; without it the pattern may be found anywhere inside.
TEST(FilterMatch, WildcardPatterns) {
  struct Case {
    const char* patterns;
    const char* text;
    int whole;
    int expected;
  } cases[] = {
      {"*", "anything", 1, 1},
      {"www.test", "WWW.TEST", 1, 1},
      {"www.test", "www.test.org", 1, 0},
      {"*.test", "a.b.TEST", 1, 1},
      {"*.test", "test", 1, 0},
      {"10.0.*", "10.0.3.4", 1, 1},
      {"*shop*", "myshopping", 1, 1},
      {"*.gif abc", "xabc", 1, 0},  // the first pattern's star does not carry over
      {"*.gif abc", "abc", 1, 1},
      {"a*b", "a*b", 1, 1},  // an inner star is a plain character
      {"a*b", "axb", 1, 0},
      {"banner", "/ads/BANNER1.gif", 0, 1},
      {"*.gif", "/x.gif", 0, 0},  // searched anywhere, its own star stays literal
      {"*", "", 0, 1},
  };
  for (const Case& c : cases) {
    FilterStringList* list = List(c.patterns);
    EXPECT_EQ(MatchWildcardList(list, c.text, c.whole), c.expected) << c.patterns << " / " << c.text;
    FreeFilterStrings(list);
  }
}

// Where both lists are given, both must accept the URL; a null list sets no condition. With
// subDirs 0 the file must lie directly in the named folder, so "/" refuses "/any/where.htm" but
// takes "/where.htm". Query and fragment do not count as part of the file name.
TEST(FilterMatch, DirectoriesAndFiles) {
  struct Case {
    const char* directory;  // null: no directory list
    const char* files;      // null: no file list
    int subDirs;
    const char* url;
    int expected;
  } cases[] = {
      {"/docs", nullptr, 1, "/docs/a/b.html", 1},
      {"/docs", nullptr, 1, "/docsother/x.html", 0},
      {"/docs", nullptr, 1, "/docs/x.html", 1},
      {"/docs", nullptr, 0, "/docs/x.html", 1},
      {"/docs", nullptr, 0, "/docs/a/b.html", 0},
      {"/docs/", nullptr, 1, "/DOCS/a/b.html", 1},
      {"/", nullptr, 1, "/any/where.htm", 1},
      {"/", nullptr, 0, "/any/where.htm", 0},
      {"/", nullptr, 0, "/", 1},
      {"/dir", "a.htm", 0, "/dir/a.htm?x=1#top", 1},
      {"/dir", "a.htm", 0, "http://dir/a.htm", 1},
      {nullptr, "*.gif *.jpg", 0, "/img/logo.JPG", 1},
      {nullptr, "*.gif *.jpg", 0, "/img/logo.png", 0},
      {nullptr, "index.*", 0, "/a/index.html", 1},
      {nullptr, "ind*.htm", 0, "/a/index.htm", 1},
      {nullptr, "ind*.htm", 0, "/a/main.htm", 0},
      {nullptr, "*.htm", 0, "/a/index", 1},  // no extension: neither base name nor extension to test
      {nullptr, "*.*", 0, "/x/y.z", 1},
      {nullptr, "report", 0, "/a/report.pdf", 1},
      {nullptr, "report", 0, "/a/summary.pdf", 0},
      {nullptr, "*.gif", 0, "/logo.png", 0},  // a URL at the root: empty directory, its name the file part
      {nullptr, "*.gif", 0, "/logo.gif", 1},
      {"/", nullptr, 0, "/logo.png", 1},
      {"/docs", nullptr, 1, "/docs.html", 0},
      // Lists that pass every file still leave the folder to decide.
      {"/", "*.*", 0, "/any/where.htm", 0},
      {"/", "*.*", 0, "/where.htm", 1},
      {"/", "*", 1, "/any/where.htm", 1},
      {"/docs", "*.*", 1, "/other/x.htm", 0},
      {"\\", "*.*", 1, "/any/where.htm", 1},
  };
  for (const Case& c : cases) {
    FilterStringList* directories = c.directory ? List(c.directory) : nullptr;
    FilterStringList* files = c.files ? List(c.files) : nullptr;
    EXPECT_EQ(MatchDirectoryAndFiles(directories, files, c.subDirs, c.url), c.expected)
        << (c.directory ? c.directory : "-") << " " << (c.files ? c.files : "-") << " " << c.url;
    FreeFilterStrings(directories);
    FreeFilterStrings(files);
  }
}

// Filters over a small log of files at the site root and below it; each expectation is counted
// from the URLs themselves.
TEST(FilterMatch, UrlsAtTheSiteRootHaveAFileAndNoDirectory) {
  const std::vector<std::string> urls = {"/index.html", "/a.gif",          "/robots.txt", "/page.htm",
                                         "/img/b.gif",  "/docs/c.htm",     "/x.GIF?v=1",  "/docs/sub/d.htm"};
  // A second way to judge a file name, independent of the matcher. It drops the query and lowers
  // the case, so "/x.GIF?v=1" counts as a .gif; the size test keeps the subtraction from wrapping
  // on a URL shorter than the ending.
  auto endsWith = [](std::string url, const std::string& end) {
    url = url.substr(0, url.find('?'));
    for (char& c : url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return url.size() >= end.size() && url.compare(url.size() - end.size(), end.size(), end) == 0;
  };
  auto passing = [&](const Chain& chain) {
    int n = 0;
    for (const std::string& url : urls) {
      const HitRecord r = Record(200, "client.net", url.c_str());
      // The verdict is 1 or 0, so adding it up counts the URLs that pass.
      n += PassesFilters(chain.head, &r);
    }
    return n;
  };
  // For the eight URLs this gives 5 that are not .gif, 3 that end in .htm, with "/index.html" not
  // among them, and 5 with a single slash, which lie at the root.
  int notGif = 0, htm = 0, atRoot = 0;
  for (const std::string& url : urls) {
    notGif += !endsWith(url, ".gif");
    htm += endsWith(url, ".htm");
    atRoot += std::count(url.begin(), url.end(), '/') == 1;
  }

  Chain noImages;
  // The exclusion needs an include filter in front of it, because a chain that only excludes
  // admits nothing.
  noImages.head = CreateNewIncludeFilter();
  noImages.Add(FILTER_EXCLUDE, nullptr, {"Files=*.gif"});
  EXPECT_EQ(passing(noImages), notGif);
  Chain onlyHtm;
  onlyHtm.Add(FILTER_INCLUDE, nullptr, {"Files=*.htm"});
  EXPECT_EQ(passing(onlyHtm), htm);
  Chain rootOnly;
  rootOnly.Add(FILTER_INCLUDE, nullptr, {"Directory=/"}, 0);
  EXPECT_EQ(passing(rootOnly), atRoot);
}

// A record passes when an include filter takes it and no exclude filter does; a chain whose
// filters hold no criteria lets it pass. Different lists in one filter must all agree, except that
// an ad click and an ad view are alternatives to each other.
TEST(FilterMatch, IncludeAndExcludeChains) {
  Chain none;
  Chain everything;
  FilterStruct* all = CreateNewIncludeFilter();
  everything.head = all;
  Chain noCriteria;
  noCriteria.Add(FILTER_INCLUDE, nullptr, {});
  noCriteria.Add(FILTER_EXCLUDE, nullptr, {"Referrer=*"});  // a referrer list is no criterion here
  Chain excludeOnly;
  excludeOnly.Add(FILTER_EXCLUDE, "404", {});
  Chain site;  // include the shop's pages, but not errors, images or the office
  site.Add(FILTER_INCLUDE, nullptr, {"Directory=/shop", "MultiHomeDomain=10.0.0.*"});
  site.Add(FILTER_EXCLUDE, "404 500", {});
  site.Add(FILTER_EXCLUDE, nullptr, {"Files=*.gif *.png"});
  site.Add(FILTER_EXCLUDE, nullptr, {"Users=*.office.test 192.168.*"});
  Chain ads;  // include ad clicks or ad views for one keyword
  // "/c/CLICK?summer-sale" meets both the click pattern and the keyword. "/c/click?winter" lacks
  // the keyword and "/summer/index.html" lacks the ad, so each fails on one half.
  ads.Add(FILTER_INCLUDE, "*", {"AdClick=click", "AdView=view", "SearchKeywords=*summer*"});

  const HitRecord shopPage = Record(200, "client.net", "/shop/item.html");
  const HitRecord shopImage = Record(200, "client.net", "/shop/logo.gif");
  const HitRecord shopError = Record(404, "client.net", "/shop/gone.html");
  const HitRecord office = Record(200, "pc1.office.test", "/shop/item.html");
  const HitRecord lan = Record(200, "192.168.1.7", "/shop/item.html");
  const HitRecord otherServer = Record(200, "client.net", "/shop/item.html", "", "172.16.0.1");
  const HitRecord home = Record(200, "client.net", "/index.html");
  const HitRecord adClick = Record(200, "client.net", "/c/CLICK?summer-sale");
  const HitRecord adPlain = Record(200, "client.net", "/c/click?winter");
  const HitRecord noAd = Record(200, "client.net", "/summer/index.html");
  // With the length at 0 the verdict must be the same as for the measured record, both for a page
  // that passes and for one that is refused.
  const HitRecord shopPageUnmeasured = Unmeasured(shopPage);
  const HitRecord homeUnmeasured = Unmeasured(home);

  struct Case {
    const char* name;
    const Chain& chain;
    const HitRecord& record;
    int expected;
  } cases[] = {
      {"no filters", none, shopError, 1},
      {"include everything", everything, shopError, 1},
      {"filters without criteria", noCriteria, shopError, 1},
      {"exclude only, not matched", excludeOnly, shopPage, 0},
      {"exclude only, matched", excludeOnly, shopError, 0},
      {"site page", site, shopPage, 1},
      {"site page, URL unmeasured", site, shopPageUnmeasured, 1},
      {"site outside directory, URL unmeasured", site, homeUnmeasured, 0},
      {"site image", site, shopImage, 0},
      {"site error", site, shopError, 0},
      {"site office", site, office, 0},
      {"site lan", site, lan, 0},
      {"site other server", site, otherServer, 0},
      {"site outside directory", site, home, 0},
      {"ad click with keyword", ads, adClick, 1},
      {"ad click without keyword", ads, adPlain, 0},
      {"keyword without ad", ads, noAd, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PassesFilters(c.chain.head, &c.record), c.expected) << c.name;
}

// Referrer lists are judged by a function of their own, since PassesFilters does not count them as
// a criterion. The rule is the same: an include must take the record and no exclude may.
TEST(FilterMatch, ReferrerFilters) {
  Chain direct;
  // This pattern stands for an empty referrer, so a record that has one is refused.
  direct.Add(FILTER_INCLUDE, nullptr, {"Referrer=(no referrer)"});
  Chain notSearch;
  notSearch.Add(FILTER_INCLUDE, nullptr, {"Referrer=*"});
  notSearch.Add(FILTER_EXCLUDE, nullptr, {"Referrer=*search*"});
  Chain excludeOnly;  // like exclude-only chains, an exclude-only referrer filter admits nothing
  excludeOnly.Add(FILTER_EXCLUDE, nullptr, {"Referrer=*search*"});
  Chain none;

  const HitRecord empty = Record(200, "c", "/", "");
  const HitRecord search = Record(200, "c", "/", "http://search.test/?q=x");
  const HitRecord link = Record(200, "c", "/", "http://blog.test/");
  struct Case {
    const char* name;
    const Chain& chain;
    const HitRecord& record;
    int expected;
  } cases[] = {
      {"no referrer admitted", direct, empty, 1},     {"a referrer refused", direct, link, 0},
      {"exclude search", notSearch, search, 0},       {"other referrer", notSearch, link, 1},
      {"no referrer lists", none, search, 1},         {"exclude-only referrer", excludeOnly, link, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PassesReferrerFilters(c.chain.head, &c.record), c.expected) << c.name;
}

}  // namespace
}  // namespace filter_test
