// Counting search engines and keywords: the sorted detail lists that tie each keyword to its
// engines and each engine to its keywords.
#include <cstdlib>
#include <cstring>

#include "hitcore/keywords.h"

namespace {

constexpr size_t kWordBuffer = 200;

// Folds only A to Z and compares unsigned bytes, so the order does not depend on the locale.
// Search and insertion must both use this order, or the lists stop being searchable.
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb || ca == 0) return int(ca) - int(cb);
  }
}

// A null entry is what a failed insertion gives; that count is lost and nothing else happens.
void CountEntry(SearchWordEntry* entry, bool isNew) {
  if (!entry) return;
  ++entry->qvHits;
  if (isNew) ++entry->qvSessions;
}

}  // namespace

// The caller must pass the position that keeps the list sorted. Null means nothing was added and
// the old list still stands.
SearchWordEntry* InsertSearchWordEntry(uint32_t& count, SearchWordEntry**& entries, uint32_t position,
                                       const char* text) {
  if (position > count || count == UINT32_MAX) return nullptr;
  auto* entry = static_cast<SearchWordEntry*>(std::calloc(1, sizeof(SearchWordEntry)));
  char* copy = strdup(text);
  // `entries` is replaced only on success, since a failed realloc leaves the old block valid and
  // still owned by the list.
  auto* grown = entry && copy ? static_cast<SearchWordEntry**>(std::realloc(entries, (size_t{count} + 1) * sizeof *entries))
                              : nullptr;
  if (!grown) {
    std::free(copy);
    std::free(entry);
    return nullptr;
  }
  entries = grown;
  std::memmove(entries + position + 1, entries + position, (count - position) * sizeof *entries);
  entry->text = copy;
  entries[position] = entry;
  ++count;
  return entry;
}

SearchWordEntry* FindOrAddSearchWordEntry(uint32_t& count, SearchWordEntry**& entries, const char* text) {
  uint32_t lo = 0, hi = count;
  // Halves the range down to four or fewer candidates, then scans them. `lo = mid` cannot stall,
  // because mid lies above lo while more than four remain. With 10 entries and a text after them
  // all, lo goes 0, 5, 7; the scan passes 7 to 9 and the text is inserted at 10.
  while (hi - lo > 4) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = CompareNoCase(text, entries[mid]->text);
    if (c == 0) return entries[mid];
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  uint32_t at = lo;
  for (; at < hi; ++at) {
    int c = CompareNoCase(text, entries[at]->text);
    if (c == 0) return entries[at];
    // The first larger entry marks the place where the new one belongs.
    if (c < 0) break;
  }
  return InsertSearchWordEntry(count, entries, at, text);
}

void FreeSearchWordEntries(uint32_t& count, SearchWordEntry**& entries) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!entries[i]) continue;
    std::free(entries[i]->text);
    std::free(entries[i]);
  }
  std::free(entries);
  // The emptied list can be filled again, since realloc of a null pointer allocates.
  entries = nullptr;
  count = 0;
}

// Each side's list receives the other's name, so the link can be read from the engine or from the
// keyword.
void CountEngineKeywordPair(const SearchDetailRef& keyword, const SearchDetailRef& engine, bool isNew) {
  if (!keyword || !engine) return;
  CountEntry(FindOrAddSearchWordEntry(*engine.count, *engine.entries, keyword.name), isNew);
  CountEntry(FindOrAddSearchWordEntry(*keyword.count, *keyword.entries, engine.name), isNew);
}

bool CountSearchKeyword(SearchCounter& counter, const char* word, uint32_t interval, bool isNew,
                        const SearchDetailRef& engine) {
  char lowered[kWordBuffer];
  size_t n = 0;
  // A longer word is cut to 199 characters, so words that differ only after that are counted as
  // one.
  for (; word[n] && n + 1 < sizeof lowered; ++n)
    lowered[n] = (word[n] >= 'A' && word[n] <= 'Z') ? char(word[n] - 'A' + 'a') : word[n];
  lowered[n] = '\0';
  // Tested after lowering, so "AND" is left out too; skipping a connecting word counts as success.
  if (std::strcmp(lowered, "and") == 0 || std::strcmp(lowered, "or") == 0) return true;
  SearchDetailRef keyword = counter.CountKeyword(lowered, interval, isNew);
  if (!keyword) return false;
  if (engine) CountEngineKeywordPair(keyword, engine, isNew);
  return true;
}

bool AnalyzeSearchKeywords(ReportVocabulary& vocabulary, const std::string& programFolder, const char* referrer,
                           uint32_t interval, bool isNew, SearchCounter& counter) {
  if (!LoadKeywordsIni(vocabulary, programFolder)) return false;
  SearchMatch match;
  SearchDetailRef engineItem;
  // Without a matching engine `engineItem` stays empty, and CountSearchKeyword then leaves out the
  // pairing.
  if (const SearchEngineEntry* engine = MatchSearchEngine(*vocabulary.searchEngines, referrer, match))
    engineItem = counter.CountEngine(engine->name.c_str(), interval, isNew);
  char word[kWordBuffer];
  while (GetNextSearchWord(match, word, sizeof word)) CountSearchKeyword(counter, word, interval, isNew, engineItem);
  return true;
}
