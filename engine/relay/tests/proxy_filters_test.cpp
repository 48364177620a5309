// Proxy filters: the wildcard rules, the chain's include and exclude tests and the keyword test
// through the search engines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter_eval.h"
#include "log_record.h"
#include "proxy_filters.h"

namespace relay {
namespace {

TEST(ProxyFilters, WildcardPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    int expected;
  } cases[] = {
      {"*", "", 1},
      {"*", "anything", 1},
      {"www.example.com", "WWW.Example.COM", 1},
      {"www.example.com", "www.example.com.au", 0},
      {"*.example.com", "ads.example.com", 1},
      {"*.example.com", "example.com", 0},  // shorter than the rest of the pattern
      {"*.example.com", ".com", 0},
      {"10.0.*", "10.0.3.4", 1},
      {"10.0.*", "110.0.3.4", 0},
      {"*ads*", "www.ads.net", 1},
      {"*ads*", "xads", 1},  // the very end counts
      {"*ads*", "ad", 0},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a failure, and the message names the pair that
    // failed.
    EXPECT_EQ(MatchWildcardPattern(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
  }
}

// Holds one chain, one record and one search engine. Tests build the chain with Add and judge
// records with Passes, which reuses the same record and overwrites its four tested fields on each
// call.
class ProxyFilterChain : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProxyHitRecord(&record_);
    // One engine on finder.example whose query words follow "q=", so "?q=cheap+flights" gives the
    // words cheap and flights.
    engines_.push_back({"Finder", {"finder.example"}, {"q="}});
  }
  void TearDown() override {
    // Frees every filter linked by Add, so the tests do not free the chain themselves; it is null
    // where none was added.
    FreeFilters(chain_);
    FreeHitRecordLine(&record_);
  }
  // Adds a filter at the chain's end: lists as "UsersByIP|Sites|Keywords|AuthUsers" texts.
  void Add(int type, const char* users, const char* sites, const char* keywords, const char* authUsers) {
    FilterStruct* f = AllocateBlankFilter();
    f->FilterType = type;
    FilterStringToStruct(users, &f->UsersByIP, TRUE);
    FilterStringToStruct(sites, &f->Sites, TRUE);
    FilterStringToStruct(keywords, &f->Keywords, TRUE);
    // Unlike the other lists, this one is not split at spaces, so "John Smith" stays a single
    // item. If it were split, the user "John" would be caught by the exclude filter in
    // IncludeAndExcludeTogether.
    FilterStringToStruct(authUsers, &f->AuthUsers, FALSE);
    // Walks the links themselves and not the filters, so an empty chain needs no special case: the
    // new filter is then stored in chain_.
    FilterStruct** tail = &chain_;
    while (*tail) tail = &(*tail)->Next;
    *tail = f;
  }
  int Passes(const char* client, const char* site, const char* user, const char* url) {
    // The client and site are copied into the record's own buffers, so the texts used in tests
    // must fit there.
    std::strcpy(record_.clientHost, client);
    std::strcpy(record_.site, site);
    record_.authUserText = user;
    record_.urlText = url;
    return PassesFilters(chain_, &record_, &engines_);
  }

  FilterStruct* chain_ = nullptr;
  ProxyHitRecord record_;
  SearchEngineList engines_;
};

TEST_F(ProxyFilterChain, AnEmptyChainPassesEverything) { EXPECT_EQ(Passes("10.0.0.1", "a.com", "", "http://a.com/"), 1); }

TEST_F(ProxyFilterChain, AFilterWithEmptyListsMatchesEverything) {
  // An empty list sets no condition on its field.
  Add(kProxyFilterInclude, "", "", "", "");
  EXPECT_EQ(Passes("10.0.0.1", "a.com", "", "http://a.com/"), 1);
}

TEST_F(ProxyFilterChain, OnlyExcludeFiltersLetNothingPass) {
  Add(kProxyFilterExclude, "", "*.ads.example", "", "");
  // The site does not match the exclude filter, and still the record fails: a record needs an
  // include filter that matches it.
  EXPECT_EQ(Passes("10.0.0.1", "www.example.com", "", "http://www.example.com/"), 0);
}

TEST_F(ProxyFilterChain, IncludeAndExcludeTogether) {
  // The two addresses are alternatives; matching either is enough, unlike the keyword items
  // further down.
  Add(kProxyFilterInclude, "10.0.* 192.168.1.5", "", "", "");
  Add(kProxyFilterExclude, "", "*.ads.example", "", "");
  Add(kProxyFilterExclude, "", "", "", "John Smith");
  EXPECT_EQ(Passes("10.0.7.7", "www.example.com", "", "http://www.example.com/"), 1);
  EXPECT_EQ(Passes("192.168.1.5", "www.example.com", "", "http://www.example.com/"), 1);
  // Refused because no include filter matches, while the next two are refused by an exclude filter
  // although the first filter matches them.
  EXPECT_EQ(Passes("192.168.1.6", "www.example.com", "", "http://www.example.com/"), 0);
  EXPECT_EQ(Passes("10.0.7.7", "banner.ads.example", "", "http://banner.ads.example/"), 0);
  EXPECT_EQ(Passes("10.0.7.7", "www.example.com", "john smith", "http://www.example.com/"), 0);
  EXPECT_EQ(Passes("10.0.7.7", "www.example.com", "John", "http://www.example.com/"), 1);
}

TEST_F(ProxyFilterChain, KeywordsMatchTheQueryWordsOfAKnownSearchEngine) {
  Add(kProxyFilterInclude, "", "", "cheap* *flight*", "");
  // Every item must match some query word.
  EXPECT_EQ(Passes("h", "finder.example", "", "http://finder.example/search?q=cheap+flights"), 1);
  // "cheap*" finds its word, but "*flight*" finds none.
  EXPECT_EQ(Passes("h", "finder.example", "", "http://finder.example/search?q=cheap+hotels"), 0);
  // No engine, no keywords.
  EXPECT_EQ(Passes("h", "other.example", "", "http://other.example/search?q=cheap+flights"), 0);
  // Without an engine list no query words are found, so a real keyword cannot match, while "*"
  // holds even then.
  EXPECT_EQ(MatchesSearchKeyword(nullptr, "http://finder.example/search?q=cheap", "cheap"), 0);
  EXPECT_EQ(MatchesSearchKeyword(nullptr, "http://finder.example/search?q=cheap", "*"), 1);
}

// A chain judged to pass every record is never evaluated per record: each judgement is checked
// against the records' own results, empty fields among them.
TEST_F(ProxyFilterChain, ChainsJudgedToPassEveryRecord) {
  // The arguments of one Add call, so that a case can list a whole chain.
  struct Filter {
    int type;
    const char* users;
    const char* sites;
    const char* keywords;
    const char* authUsers;
  };
  // `passesAll` is the judgement on the chain alone and `results` what the records really get.
  // True is allowed only with "1111"; false with "1111" is no contradiction, it only means that
  // the records must be tested. In "10.0.* 192.*" the second record's empty client matches neither
  // item, hence "1011". An exclude filter with empty lists matches every record, hence "0000".
  struct Case {
    std::vector<Filter> chain;
    bool passesAll;
    const char* results;  // for each record below: '1' passes, '0' filtered out
  } cases[] = {
      {{}, true, "1111"},
      {{{kProxyFilterInclude, "*", "*", "*", "*"}}, true, "1111"},
      {{{kProxyFilterInclude, "", "", "", ""}}, true, "1111"},
      {{{kProxyFilterInclude, "* 10.0.*", "*", "* *", ""}}, true, "1111"},  // a first "*" holds
      {{{kProxyFilterInclude, "10.0.* 192.*", "*", "*", "*"}}, false, "1011"},
      {{{kProxyFilterInclude, "10.0.* *", "*", "*", "*"}}, false, "1111"},  // tested, and holds
      {{{kProxyFilterInclude, "*", "*", "cheap* *", "*"}}, false, "0001"},
      {{{kProxyFilterInclude, "*", "*", "*", "ann"}}, false, "0001"},
      {{{kProxyFilterInclude, "*", "*.com", "*", "*"}}, false, "1000"},
      {{{kProxyFilterInclude, "10.*", "", "", ""}, {kProxyFilterInclude, "*", "*", "*", "*"}}, true, "1111"},
      {{{kProxyFilterInclude, "*", "*", "*", "*"}, {kProxyFilterExclude, "", "a.com", "", ""}}, false, "0111"},
      {{{kProxyFilterInclude, "*", "*", "*", "*"}, {kProxyFilterExclude, "", "", "", ""}}, false, "0000"},
      {{{kProxyFilterExclude, "", "nothing.example", "", ""}}, false, "0000"},
  };
  // The order gives the columns of `results`. The second record is empty throughout, to show that
  // "*" accepts an empty field; only the last has a user and search words.
  struct Record {
    const char* client;
    const char* site;
    const char* user;
    const char* url;
  } records[] = {{"10.0.0.1", "a.com", "", "http://a.com/"},
                 {"", "", "", ""},
                 {"192.168.1.1", "b.net", "", "http://b.net/x"},
                 {"10.0.0.2", "finder.example", "Ann", "http://finder.example/s?q=cheap+flights"}};
  for (const Case& c : cases) {
    FreeFilters(chain_);
    // Add starts from chain_, so a pointer to the freed chain would be followed there.
    chain_ = nullptr;
    for (const Filter& f : c.chain) Add(f.type, f.users, f.sites, f.keywords, f.authUsers);
    EXPECT_EQ(ChainPassesEveryRecord(chain_), c.passesAll) << c.results;
    std::string results;
    for (const Record& r : records) results += Passes(r.client, r.site, r.user, r.url) ? '1' : '0';
    EXPECT_EQ(results, c.results);
  }
}

TEST(ProxyFilterRecords, NewFiltersAndCopies) {
  FilterStruct* include = CreateNewIncludeFilter();
  // ASSERT stops the test here, since the next lines read through the pointer.
  ASSERT_NE(include, nullptr);
  EXPECT_EQ(include->FilterType, kProxyFilterInclude);
  for (const FilterStringList* list : {include->UsersByIP, include->Sites, include->Keywords, include->AuthUsers}) {
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->Text, "*");
    EXPECT_EQ(list->Next, nullptr);
  }
  FilterStruct* exclude = CreateNewExcludeFilter();
  EXPECT_EQ(exclude->FilterType, kProxyFilterExclude);
  EXPECT_EQ(exclude->UsersByIP, nullptr);
  // Links the two so that the copy's Next has something to show.
  include->Next = exclude;
  std::strcpy(include->Name, "All");

  FilterStruct* copy = MakeCopyOfFilter(include);
  EXPECT_STREQ(copy->Name, "All");
  EXPECT_EQ(copy->Next, exclude);  // one filter is copied; its link is the caller's
  // The lists are duplicated, so that the copy can be freed without touching the original's.
  EXPECT_NE(copy->Sites, include->Sites);
  EXPECT_STREQ(copy->Sites->Text, "*");
  // The copy still points to the exclude filter, so only this one filter may be freed, not the
  // chain behind it.
  FreeOneFilter(copy);
  EXPECT_FALSE(ChainPassesEveryRecord(include));  // the exclude filter after it
  // Cuts the link before FreeFilters, which would otherwise free the exclude filter too, and the
  // last line would free it a second time.
  include->Next = nullptr;
  EXPECT_TRUE(ChainPassesEveryRecord(include));
  FreeFilters(include);
  FreeOneFilter(exclude);
}

}  // namespace
}  // namespace relay
