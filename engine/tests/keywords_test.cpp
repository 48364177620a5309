/*
 * Checks how a referrer is turned into a search engine and its keywords. LoadKeywordsIni fills the
 * engine list of a vocabulary, MatchSearchEngine finds the engine and the place where the query
 * starts, and GetNextSearchWord then takes one word after another from that SearchMatch.
 * AnalyzeSearchKeywords joins these steps and reports to a SearchCounter, played here by
 * FakeTables, which keeps engines and words with detail lists pointing at each other. The memo of
 * recent referrers is held against direct matching, and direct matching against a plain search
 * written out in SearchedEngine.
 */
#include "hitcore/keywords.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <vector>

#include "qvwin.h"
#include "test_support.h"

namespace keywords_test {
namespace {

// The program folder holds a copy of content/.
std::string ContentDir() { return qvp::ProgramDir(); }

// Tables 39 and 40 as plain maps: names, hits, users and each item's detail list.
class FakeTables : public SearchCounter {
 public:
  struct Item {
    std::string name;
    uint32_t hits = 0, users = 0;
    uint32_t count = 0;
    // Filled by the code under test through the pointers that Count hands out, and released in
    // ~FakeTables. It holds `count` entries and stays null until the first one is added.
    SearchWordEntry** entries = nullptr;
    std::map<std::string, std::pair<uint32_t, uint32_t>> Details() const {
      std::map<std::string, std::pair<uint32_t, uint32_t>> d;
      // Entries are keyed by their text, as pairs of hits first and sessions second.
      for (uint32_t i = 0; i < count; ++i) d[entries[i]->text] = {entries[i]->qvHits, entries[i]->qvSessions};
      return d;
    }
  };
  ~FakeTables() override {
    for (auto* table : {&engines, &keywords})
      for (auto& [name, item] : *table) FreeSearchWordEntries(item.count, item.entries);
  }
  SearchDetailRef CountEngine(const char* name, uint32_t, bool isNew) override { return Count(engines, name, isNew); }
  SearchDetailRef CountKeyword(const char* word, uint32_t, bool isNew) override {
    // An empty reference tells the caller that the word could not be counted.
    if (failKeywords) return {};
    return Count(keywords, word, isNew);
  }
  std::vector<std::string> KeywordNames() const {
    std::vector<std::string> names;
    // A std::map is walked in byte order, so the names come out sorted and without duplicates.
    // Expected lists must be written that way: a search for red, shoes, boots is listed as boots,
    // red, shoes.
    for (const auto& [name, item] : keywords) names.push_back(name);
    return names;
  }

  std::map<std::string, Item> engines, keywords;
  bool failKeywords = false;

 private:
  // Hands out pointers into the map's own item. They stay valid while other names are added,
  // because std::map does not move its elements. The name is copied into the item so that the
  // returned text lives as long as the item does.
  static SearchDetailRef Count(std::map<std::string, Item>& table, const char* name, bool isNew) {
    Item& item = table[name];
    item.name = name;
    ++item.hits;
    // Hits grow with every call, users only when the caller marks the visit as new.
    if (isNew) ++item.users;
    return {item.name.c_str(), &item.count, &item.entries};
  }
};

// Sets the list directly, so no keywords.ini is needed; that is why the tests can pass a folder
// that does not exist.
ReportVocabulary WithEngines(SearchEngineList engines) {
  ReportVocabulary v;
  v.searchEngines = std::move(engines);
  return v;
}

// The order matters, since an engine listed later wins. "img.finder.example" also contains
// "finder.example", so Finder Images has to stand behind Finder to be found at all. IDs are
// compared with case, hence the two spellings for Hunter.
const SearchEngineList kEngines = {
    {"Finder", {"finder.example"}, {"?q=", "&q="}},
    {"Hunter", {"hunt.example", "Hunt.Example"}, {"query="}},
    {"Finder Images", {"img.finder.example"}, {"?q="}},
};

// Words are put in lower case, and "and" and "or" are dropped in whatever case. A decoded %26 ends
// the query like a plain "&", so "rock%26roll" leaves "rock". In "a+%2541" the first decoding
// gives %41 and the second "A", which falls together with the "a" before it. A query of blanks
// alone still counts the engine, but an indicator with nothing behind it matches none.
TEST(SearchKeywords, ReferrersToEnginesAndWords) {
  struct Case {
    const char* referrer;
    const char* engine;  // "" = none
    std::vector<std::string> keywords;
  } cases[] = {
      {"http://www.finder.example/search?q=red+shoes&x=1", "Finder", {"red", "shoes"}},
      {"http://www.finder.example/search?q=Red+AND+Shoes+or+Boots", "Finder", {"boots", "red", "shoes"}},
      {"http://www.finder.example/?q=%22blue+whale%22", "Finder", {"blue", "whale"}},
      {"http://www.finder.example/?q=big%20cat", "Finder", {"big", "cat"}},
      {"http://www.finder.example/?lang=en&q=a=b", "Finder", {"a", "b"}},
      {"http://www.finder.example/?q=rock%26roll+music", "Finder", {"rock"}},
      {"http://www.finder.example/?q=a+%2541", "Finder", {"a"}},  // the rest is decoded again
      {"http://www.finder.example/?q=++%20+", "Finder", {}},
      {"http://www.finder.example/search?q=", "", {}},
      {"http://WWW.FINDER.EXAMPLE/?q=upper", "", {}},
      {"http://www.finder.example/?Q=upper", "", {}},
      {"http://Hunt.Example/?query=mixed", "Hunter", {"mixed"}},
      {"http://img.finder.example/?q=cats", "Finder Images", {"cats"}},
      {"http://www.finder.example/go?to=hunt.example/?query=x", "Hunter", {"x"}},
      {"http://elsewhere.example/?q=nothing", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.referrer);
    ReportVocabulary v = WithEngines(kEngines);
    FakeTables tables;
    ASSERT_TRUE(AnalyzeSearchKeywords(v, "/nonexistent", c.referrer, 3, true, tables));
    if (*c.engine) {
      // Exactly one engine is credited, even when the IDs of several occur in the referrer.
      ASSERT_EQ(tables.engines.size(), 1u);
      EXPECT_EQ(tables.engines.begin()->first, c.engine);
    } else {
      EXPECT_TRUE(tables.engines.empty());
    }
    EXPECT_EQ(tables.KeywordNames(), c.keywords);
  }
}

// Engines escape their queries as UTF-8 today and as Latin-1 in older referrers; both spellings of
// a word are one keyword, in UTF-8.
TEST(SearchKeywords, EscapedWordsAreUtf8WhateverTheirEscaping) {
  struct Line {
    const char* referrer;
    // A hex escape in a C++ literal takes every hex digit that follows, so "\xBC" and "ber" are
    // written as two literals; joined, the "be" would become part of the number.
    std::vector<std::string> words;  // as UTF-8
  } lines[] = {
      {"http://www.finder.example/?q=caf%C3%A9+cr%C3%A8me", {"caf\xC3\xA9", "cr\xC3\xA8me"}},
      {"http://www.finder.example/?q=caf%E9", {"caf\xC3\xA9"}},
      {"http://www.finder.example/?q=na%EFve+caf%c3%a9", {"na\xC3\xAFve", "caf\xC3\xA9"}},
      {"http://hunt.example/?query=%E6%9D%B1%E4%BA%AC+%C3%BCber", {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xC3\xBC" "ber"}},
      {"http://hunt.example/?query=%FCber", {"\xC3\xBC" "ber"}},
  };
  ReportVocabulary v = WithEngines(kEngines);
  // One set of tables serves all lines, so the spellings have to meet in the same item: "café"
  // comes as %C3%A9, %E9 and %c3%a9 and must end with 3 hits, and "über" with 2.
  FakeTables tables;
  std::map<std::string, uint32_t> expected;
  for (const Line& line : lines) {
    for (const std::string& word : line.words) ++expected[word];
    ASSERT_TRUE(AnalyzeSearchKeywords(v, "/nonexistent", line.referrer, 0, true, tables));
  }
  std::map<std::string, uint32_t> counted;
  for (const auto& [name, item] : tables.keywords) counted[name] = item.hits;
  EXPECT_EQ(counted, expected);
}

// A word longer than the buffer loses its end, and the next call goes on behind the whole word: of
// 250 letters 199 fit beside the terminator, and then comes "next", not the 51 letters left over.
TEST(SearchKeywords, WordsAreCutToTheirBuffers) {
  SearchEngineList engines = {{"Finder", {"finder."}, {"q="}}};
  SearchMatch m;
  std::string longWord(250, 'w');
  ASSERT_TRUE(MatchSearchEngine(engines, ("http://finder.x/?q=" + longWord + "+next").c_str(), m));
  char word[200];
  ASSERT_TRUE(GetNextSearchWord(m, word, sizeof word));
  EXPECT_EQ(std::string(word), std::string(199, 'w'));
  ASSERT_TRUE(GetNextSearchWord(m, word, sizeof word));
  EXPECT_STREQ(word, "next");
  char small[4];
  ASSERT_TRUE(MatchSearchEngine(engines, "finder.x?q=abcdef", m));
  ASSERT_TRUE(GetNextSearchWord(m, small, sizeof small));
  EXPECT_STREQ(small, "abc");
  // Only the first 299 characters of a referrer are looked at.
  std::string far = "finder.x?a=" + std::string(290, 'p') + "&q=hidden";
  // The text before "&q=" is 11 + 290 = 301 characters long, so the indicator lies outside the
  // part looked at. The failed match must also clear what `m` held from the match before, or the
  // next call would return an old word.
  EXPECT_EQ(MatchSearchEngine(engines, far.c_str(), m), nullptr);
  EXPECT_FALSE(GetNextSearchWord(m, word, sizeof word));
}

// Each search is entered twice, under the word with the engine as detail and under the engine with
// the word as detail. The second visit is not new, so it adds hits but no sessions: "lamp" has 2
// hits and 1 session under Finder, "desk" 1 and 0.
TEST(SearchKeywords, PairsCountHitsAndSessionsBothWays) {
  ReportVocabulary v = WithEngines(kEngines);
  FakeTables tables;
  ASSERT_TRUE(AnalyzeSearchKeywords(v, "", "http://finder.example/?q=lamp", 0, true, tables));
  ASSERT_TRUE(AnalyzeSearchKeywords(v, "", "http://finder.example/?q=Lamp+desk", 1, false, tables));
  ASSERT_TRUE(AnalyzeSearchKeywords(v, "", "http://hunt.example/?query=lamp", 2, true, tables));
  const auto& lamp = tables.keywords.at("lamp");
  EXPECT_EQ(lamp.hits, 3u);
  EXPECT_EQ(lamp.users, 2u);
  using Counts = std::map<std::string, std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(lamp.Details(), (Counts{{"Finder", {2, 1}}, {"Hunter", {1, 1}}}));
  EXPECT_EQ(tables.engines.at("Finder").Details(), (Counts{{"desk", {1, 0}}, {"lamp", {2, 1}}}));
  EXPECT_EQ(tables.engines.at("Finder").hits, 2u);

  // A keyword that cannot be counted is skipped; the engine still counts.
  tables.failKeywords = true;
  ASSERT_TRUE(AnalyzeSearchKeywords(v, "", "http://finder.example/?q=chair", 3, true, tables));
  EXPECT_EQ(tables.engines.at("Finder").hits, 3u);
  EXPECT_EQ(tables.keywords.count("chair"), 0u);
}

TEST(SearchWordList, KeepsCaseInsensitiveOrder) {
  uint32_t count = 0;
  SearchWordEntry** entries = nullptr;
  const char* words[] = {"pear", "Apple", "fig", "kiwi", "banana", "Cherry", "date", "lime",
                         "grape", "mango", "elder", "honeydew", "Ice", "jack", "nut", "orange"};
  for (const char* w : words) ASSERT_NE(FindOrAddSearchWordEntry(count, entries, w), nullptr);
  ASSERT_EQ(count, 16u);
  // Strictly less, so this also proves that no two entries are equal apart from case.
  for (uint32_t i = 1; i < count; ++i) EXPECT_LT(strcasecmp(entries[i - 1]->text, entries[i]->text), 0) << i;
  for (const char* w : words) {
    SearchWordEntry* e = FindOrAddSearchWordEntry(count, entries, w);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text, w);
  }
  // A spelling that differs only in case finds the existing entry, which keeps the spelling it was
  // added with.
  SearchWordEntry* apple = FindOrAddSearchWordEntry(count, entries, "APPLE");
  EXPECT_STREQ(apple->text, "Apple");
  EXPECT_EQ(count, 16u);
  // With 16 entries the positions 0 to 16 can be inserted at, 16 being the end. Position 17 would
  // leave a gap and is refused.
  EXPECT_EQ(InsertSearchWordEntry(count, entries, 17, "beyond"), nullptr);
  FreeSearchWordEntries(count, entries);
  // Freeing also resets the caller's variables, so they again describe an empty list.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(entries, nullptr);
}

// "NoMore" ends the engine list, so Engine4 is not read. Within [First] the empty ID2 is passed
// over and ID3 is still taken, but the absent KeywordIndicator2 ends its list before the third.
TEST(KeywordsIni, ListsEndAtAMissingKeyOrNoMore) {
  qvtest::TempDir dir;
  dir.Write("keywords.ini",
            "[SearchEngines]\r\nEngine1=First\r\nEngine2=Second\r\nEngine3=NoMore\r\nEngine4=Never\r\n"
            "[First]\r\nID1=first.example\r\nID2=\r\nID3=www.first.example\r\nKeywordIndicator1=s=\r\n"
            "KeywordIndicator3=skipped=\r\n"
            "[Second]\r\nID1=first.example\r\nKeywordIndicator1=k=\r\n");
  ReportVocabulary v;
  ASSERT_TRUE(LoadKeywordsIni(v, dir.path()));
  ASSERT_TRUE(v.searchEngines);
  const SearchEngineList& e = *v.searchEngines;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].ids, (std::vector<std::string>{"first.example", "www.first.example"}));
  EXPECT_EQ(e[0].indicators, (std::vector<std::string>{"s="}));
  SearchMatch m;
  // Both engines' IDs occur: the one listed later wins when its indicator follows.
  EXPECT_EQ(MatchSearchEngine(e, "http://first.example/?s=a&k=b", m)->name, "Second");
  EXPECT_EQ(MatchSearchEngine(e, "http://first.example/?s=a", m)->name, "First");

  // Loaded once per vocabulary: a changed file is not read again.
  dir.Write("keywords.ini", "[SearchEngines]\r\n");
  ASSERT_TRUE(LoadKeywordsIni(v, dir.path()));
  EXPECT_EQ(v.searchEngines->size(), 2u);

  // A folder without the ini file is no error. The list is set but empty, so a vocabulary that was
  // loaded without engines differs from one that was not loaded yet.
  ReportVocabulary none;
  ASSERT_TRUE(LoadKeywordsIni(none, dir.path() + "/missing"));
  EXPECT_TRUE(none.searchEngines->empty());
}

// Several referrers fit more than one engine or hold look-alike parameters: Google Images beside
// Google, Yahoo Japan beside Yahoo, "oq=" beside "q=", and "pg=q&q=classic", where the word must
// be "classic". Changing the order of the shipped list can break these cases.
TEST(KeywordsIni, ShippedListKnowsTodaysEngines) {
  ReportVocabulary v;
  ASSERT_TRUE(LoadKeywordsIni(v, ContentDir()));
  struct Case {
    const char* referrer;
    const char* engine;
    const char* firstWord;
  } cases[] = {
      {"https://www.google.com/search?client=firefox-b-d&q=log+analysis", "Google", "log"},
      {"https://www.google.co.uk/search?q=weather&oq=weather", "Google", "weather"},
      {"https://images.google.com/images?q=kittens", "Google Images", "kittens"},
      {"https://www.bing.com/search?q=web+statistics&form=QBLH", "Bing", "web"},
      {"https://duckduckgo.com/?q=privacy&t=h_", "DuckDuckGo", "privacy"},
      {"https://search.yahoo.com/search?p=news", "Yahoo", "news"},
      {"https://search.yahoo.co.jp/search?p=tokyo", "Yahoo Japan", "tokyo"},
      {"https://yandex.ru/search/?text=moscow", "Yandex", "moscow"},
      {"https://www.baidu.com/s?wd=beijing", "Baidu", "beijing"},
      {"https://www.ecosia.org/search?method=index&q=trees", "Ecosia", "trees"},
      {"http://www.altavista.com/cgi-bin/query?pg=q&q=classic", "AltaVista", "classic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.referrer);
    SearchMatch m;
    const SearchEngineEntry* e = MatchSearchEngine(*v.searchEngines, c.referrer, m);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, c.engine);
    char word[200];
    ASSERT_TRUE(GetNextSearchWord(m, word, sizeof word));
    EXPECT_STREQ(word, c.firstWord);
  }
}

// The memo of recent referrers answers exactly as matching each referrer afresh: repeated and
// evicted referrers, texts equal only in their first 299 characters, and another engine list.
TEST(KeywordsIni, RememberedMatchesAreTheDirectOnes) {
  ReportVocabulary v;
  ASSERT_TRUE(LoadKeywordsIni(v, ContentDir()));
  const SearchEngineList& shipped = *v.searchEngines;
  const std::vector<std::string> searches = {"https://www.google.com/search?q=log+analysis",
                                             "https://www.bing.com/search?q=web+statistics&form=QBLH",
                                             "https://duckduckgo.com/?q=privacy&t=h_"};
  // 23 + 280 = 303 characters, so whatever is appended lies behind the first 299.
  const std::string longPage = "http://www.example.com/" + std::string(280, 'a');
  std::vector<std::string> referrers;
  size_t expectedMatches = 0;
  for (int round = 0; round < 3; ++round) {
    for (int page = 0; page < 700; ++page) {  // more pages than the memo holds
      // The later rounds mix repeats with new names. In round 1 the odd pages are moved up by 7,
      // so page 1 and page 8 both give "page8.htm"; in round 2 the shift is 0, 7 or 14.
      referrers.push_back("http://www.example.com/page" + std::to_string(page % (round + 1) * 7 + page) + ".htm");
      if (page % 3 == 0) referrers.push_back(referrers.back());  // a page's files follow it
      if (page % 50 == 0) {
        referrers.push_back(searches[static_cast<size_t>(page / 50) % searches.size()]);
        ++expectedMatches;
      }
    }
    referrers.push_back("");
    // Equal in the first 299 characters: the query behind them is never seen.
    referrers.push_back(longPage + "/search?q=first");
    referrers.push_back(longPage + "/search?q=second");
  }
  // Starts as null. The first call creates the memo through the pointer's address, and the caller
  // has to release it with FreeReferrerMemo.
  ReferrerMemo* memo = nullptr;
  size_t matches = 0;
  for (const std::string& referrer : referrers) {
    SCOPED_TRACE(referrer);
    SearchMatch direct;
    SearchMatch remembered;
    const SearchEngineEntry* want = MatchSearchEngine(shipped, referrer.c_str(), direct);
    const SearchEngineEntry* got = MatchSearchEngineRemembered(&memo, shipped, referrer.c_str(), remembered);
    // Compares addresses, not names: the memo has to return the entry of the very list it was
    // given.
    ASSERT_EQ(got, want);
    EXPECT_EQ(remembered.matched, direct.matched);
    // Without a match the other fields of a remembered result carry no meaning, so they are
    // compared only after this check.
    if (!direct.matched) continue;
    EXPECT_STREQ(remembered.text, direct.text);
    ++matches;
    EXPECT_EQ(remembered.position, direct.position);
    // Both results are read on from, as a remembered match must be usable for taking words just
    // like a direct one.
    char a[200];
    char b[200];
    ASSERT_TRUE(GetNextSearchWord(direct, a, sizeof a));
    ASSERT_TRUE(GetNextSearchWord(remembered, b, sizeof b));
    EXPECT_STREQ(b, a);
  }
  // 14 searches in each of 3 rounds make 42. Without this count the test would also pass if both
  // ways found nothing.
  EXPECT_EQ(matches, expectedMatches);

  // The same memo with another list: its answers are that list's.
  qvtest::TempDir dir;
  dir.Write("keywords.ini", "[SearchEngines]\r\nEngine1=Only\r\n[Only]\r\nID1=www.example.com\r\nKeywordIndicator1=page\r\n");
  ReportVocabulary other;
  ASSERT_TRUE(LoadKeywordsIni(other, dir.path()));
  SearchMatch m;
  // The referrer "page0.htm" names no engine in the shipped list but one in this list. Asking with
  // the shipped list again right afterwards must give null, so an answer kept for one list may not
  // serve the other.
  const SearchEngineEntry* only = MatchSearchEngineRemembered(&memo, *other.searchEngines, referrers[0].c_str(), m);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->name, "Only");
  EXPECT_EQ(MatchSearchEngineRemembered(&memo, shipped, referrers[0].c_str(), m), nullptr);
  FreeReferrerMemo(memo);
}

// The engine a plain search of every ID and indicator finds, the last listed first.
const SearchEngineEntry* SearchedEngine(const SearchEngineList& engines, const std::string& referrer, size_t* position) {
  // Cut to what a SearchMatch can hold, less the terminator, so that this search sees no more of a
  // referrer than the matcher does.
  const std::string text = referrer.substr(0, sizeof SearchMatch::text - 1);
  for (auto engine = engines.rbegin(); engine != engines.rend(); ++engine) {
    for (auto id = engine->ids.rbegin(); id != engine->ids.rend(); ++id) {
      const size_t found = text.find(*id);
      if (found == std::string::npos) continue;
      for (auto indicator = engine->indicators.rbegin(); indicator != engine->indicators.rend(); ++indicator) {
        const size_t at = text.find(*indicator, found + id->size());
        // An indicator at the very end has no word behind it. It does not count, and the search
        // goes on with the next candidate.
        if (at == std::string::npos || at + indicator->size() == text.size()) continue;
        *position = at + indicator->size();
        return &*engine;
      }
    }
  }
  return nullptr;
}

// Referrers that hold an ID's bytes in pairs but not the ID itself, IDs of one and two bytes,
// bytes above 0x7F, and an ID cut by the end of the 299 characters looked at: the engine found
// (directly, remembered, with the referrer's length given or measured) is the one a plain search
// finds.
TEST(SearchKeywords, EnginesAreThoseAPlainSearchFinds) {
  const SearchEngineList engines = {
      {"Pairs", {"abcab"}, {"?q="}},
      {"Short", {"z", "\xE9t"}, {"k="}},
      {"Edge", {"edge.example"}, {"q="}},
  };
  const std::string pad(285, 'p');
  const std::vector<std::string> referrers = {
      "http://abcab/?q=one",  "http://cabca/?q=none", "http://ab.ca.bc/?q=none", "http://bcabcab/?q=two",
      "http://x/?z&k=three",  "http://x/?k=none",     "http://caf\xE9t/?k=four", "http://caf\xE9/t?k=none",
      pad + "edge.example?q=x", pad + "xxxxxedge.example?q=x",  "http://edge.example/?q=",  "",
  };
  ReferrerMemo* memo = nullptr;
  // The second round repeats referrers the memo has already been asked about, so remembered
  // answers are checked as well as fresh ones.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& referrer : referrers) {
      SCOPED_TRACE(referrer);
      size_t position = 0;
      const SearchEngineEntry* want = SearchedEngine(engines, referrer, &position);
      SearchMatch direct, measured, given;
      EXPECT_EQ(MatchSearchEngine(engines, referrer.c_str(), direct), want);
      EXPECT_EQ(MatchSearchEngineRemembered(&memo, engines, referrer.c_str(), measured), want);
      EXPECT_EQ(MatchSearchEngineRemembered(&memo, engines, referrer.c_str(), referrer.size(), given), want);
      for (const SearchMatch* m : {&direct, &measured, &given}) {
        EXPECT_EQ(m->matched, want != nullptr);
        // The memo leaves the text of a referrer that names no engine unwritten.
        if (want || m == &direct) {
          EXPECT_EQ(std::string(m->text), referrer.substr(0, sizeof m->text - 1));
        }
        // SearchedEngine sets the position only when it finds an engine, so there is nothing to
        // compare otherwise.
        if (want) {
          EXPECT_EQ(m->position, position);
        }
      }
    }
  }
  FreeReferrerMemo(memo);
}

// Both helpers change the text in place, hence arrays and not literals. Trimming takes blanks and
// quotes from both ends and returns false when nothing is left. Decoding replaces only a "%" with
// two hex digits behind it: "%4G" stays, and in "%%2F" the first "%" stays while the rest becomes
// "/".
TEST(SearchKeywords, TrimAndDecodeHelpers) {
  char a[] = " \"quoted\" ";
  EXPECT_TRUE(TrimSearchWord(a));
  EXPECT_STREQ(a, "quoted");
  char b[] = " \"\" ";
  EXPECT_FALSE(TrimSearchWord(b));
  char c[] = "%41%4a%4G%%2F%";
  DecodeEscapesInPlace(c);
  EXPECT_STREQ(c, "AJ%4G%/%");
}

}  // namespace
}  // namespace keywords_test
