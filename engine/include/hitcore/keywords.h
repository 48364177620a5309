// Search engines and keywords: the engines are described in keywords.ini in the program folder
// (section [SearchEngines] "Engine%d" names them; each engine's section lists "ID%d" texts that
// identify it in a referrer and "KeywordIndicator%d" texts after which its query words start).
// A referrer of a listed engine counts the engine in the engines table and each query word,
// lower-cased and without "and"/"or", in the keywords table, each with the other's detail list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hitcore/analysis.h"  // SearchWordEntry
#include "hitcore/vocabulary.h"

// A detail list kept in case-insensitive text order: `count` pointers to malloc'ed entries.
// The analysis keeps one per item of the keyword and engine tables.
struct SearchDetailRef {
  const char* name = nullptr;           // the item's own name
  uint32_t* count = nullptr;            // its detail entry count
  SearchWordEntry*** entries = nullptr;  // its detail array
  explicit operator bool() const { return name && count && entries; }
};

// The entry for `text` (case ignored), inserted zero-filled at its sorted place when missing;
// null when memory runs out (the list is then unchanged).
SearchWordEntry* FindOrAddSearchWordEntry(uint32_t& count, SearchWordEntry**& entries, const char* text);
// A new zero-filled entry for `text` at `position` (entries from there move up); null when
// memory runs out or `position` > `count` (the list is then unchanged).
SearchWordEntry* InsertSearchWordEntry(uint32_t& count, SearchWordEntry**& entries, uint32_t position,
                                       const char* text);
// Frees every entry, its text and the array; count 0.
void FreeSearchWordEntries(uint32_t& count, SearchWordEntry**& entries);
// Adds a hit (and a session when `isNew`) of the engine to the keyword's list and of the
// keyword to the engine's list; an entry that cannot be added is not counted.
void CountEngineKeywordPair(const SearchDetailRef& keyword, const SearchDetailRef& engine, bool isNew);

// Reads the engine list of the keywords.ini at `path`; a missing file gives an empty list.
// Empty values are skipped; "NoMore" (exactly) ends a list like a missing key does.
SearchEngineList LoadSearchEngines(const std::string& path);
// Loads "<programFolder>/keywords.ini" onto the vocabulary unless it holds a list already;
// false when memory runs out.
[[nodiscard]] bool LoadKeywordsIni(VocabularyWords& vocabulary, const std::string& programFolder);

// The state of one referrer's match: a copy of its first 299 characters and where the query
// starts. Lives from MatchSearchEngine to the last GetNextSearchWord of one record.
struct SearchMatch {
  // Made for every record: only the text's end is set until a match writes it.
  SearchMatch() { text[0] = '\0'; }
  char text[300];
  bool matched = false;
  size_t position = 0;
};

// The engine whose ID occurs in the referrer (case-sensitive) with one of its indicators
// somewhere behind it and at least one character behind that, trying the engines, IDs and
// indicators listed last first; null when none. Sets `match` either way.
const SearchEngineEntry* MatchSearchEngine(const SearchEngineList& engines, const char* referrer, SearchMatch& match);
// The matches of the referrers an analysis saw last, so that a referrer seen again (a site's own
// pages refer to each other all the time) is not matched against every engine again.
struct ReferrerMemo;
void FreeReferrerMemo(ReferrerMemo* memo);
// MatchSearchEngine through *memo (made on first use; without memory the referrer is matched
// directly): the same engine and the same `match`, but for the text of a referrer that names no
// engine, which may be left as it was.
const SearchEngineEntry* MatchSearchEngineRemembered(ReferrerMemo** memo, const SearchEngineList& engines,
                                                     const char* referrer, SearchMatch& match);
// The same for a referrer whose length (strlen) the caller knows; 0 when it is not measured.
const SearchEngineEntry* MatchSearchEngineRemembered(ReferrerMemo** memo, const SearchEngineList& engines,
                                                     const char* referrer, size_t referrerLength,
                                                     SearchMatch& match);
// The next query word (at most `capacity` - 1 characters): the rest of the query is %XX-decoded
// at every call; words end at a double quote, "=", blank or "+"; "&" or the end ends the query.
// False when there is no further word.
bool GetNextSearchWord(SearchMatch& match, char* word, size_t capacity);
// Removes blanks and double quotes at both ends, in place; false when nothing is left.
bool TrimSearchWord(char* word);
// "%XX" (either case) becomes that byte, in one pass; a "%" without two hex digits stays.
// Decoded bytes that do not form UTF-8 are taken as Latin-1 and converted.
void DecodeEscapesInPlace(char* text);

// What the search analysis counts into: the analysis context's keyword table (39) and engine
// table (40). Each call clears the table's empty flag, finds or adds the name, counts a hit in
// `interval` and a user when `isNew`, and returns the item's detail list (empty when out of memory).
class SearchCounter {
 public:
  virtual ~SearchCounter() = default;
  virtual SearchDetailRef CountEngine(const char* name, uint32_t interval, bool isNew) = 0;
  virtual SearchDetailRef CountKeyword(const char* word, uint32_t interval, bool isNew) = 0;
};

// Counts a lower-cased keyword with its engine (no engine: `engine` empty); "and" and "or" are
// skipped. False when the keyword item could not be counted.
bool CountSearchKeyword(SearchCounter& counter, const char* word, uint32_t interval, bool isNew,
                        const SearchDetailRef& engine);
// The search analysis of one record: loads keywords.ini on first use, matches the referrer
// and counts its engine and keywords. False only when keywords.ini could not be loaded into
// memory; a word or pair that cannot be counted is skipped.
bool AnalyzeSearchKeywords(ReportVocabulary& vocabulary, const std::string& programFolder, const char* referrer,
                           uint32_t interval, bool isNew, SearchCounter& counter);
