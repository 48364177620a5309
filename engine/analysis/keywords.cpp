// Search engines of keywords.ini, matching a referrer against them and splitting its query into
// keywords.
#include "hitcore/keywords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "byte_hash.h"
#include "qvwin.h"
#include "text_utf8.h"

namespace {

constexpr DWORD kIniBuffer = 260;
constexpr size_t kMaxWord = 199;  // characters collected into one word
constexpr const char* kEndOfList = "NoMore";

// Values of "<prefix>1", "<prefix>2", ... of `section` up to the first missing key or "NoMore".
std::vector<std::string> ReadNumberedList(const char* section, const char* prefix, const std::string& path) {
  std::vector<std::string> values;
  char key[64];
  char value[kIniBuffer];
  for (unsigned n = 1;; ++n) {
    std::snprintf(key, sizeof key, "%s%u", prefix, n);
    GetPrivateProfileStringA(section, key, kEndOfList, value, kIniBuffer, path.c_str());
    if (std::strcmp(value, kEndOfList) == 0) break;
    if (value[0] != '\0') values.emplace_back(value);  // an empty ID would match every referrer
  }
  return values;
}

bool IsWordBreak(char c) { return c == '"' || c == '=' || c == ' ' || c == '+'; }

}  // namespace

SearchEngineList LoadSearchEngines(const std::string& path) {
  const qvp::SettingsReadBatch batch;  // one look at the file for its hundreds of keys
  SearchEngineList engines;
  for (std::string& name : ReadNumberedList("SearchEngines", "Engine", path)) {
    SearchEngineEntry e;
    e.name = std::move(name);
    e.ids = ReadNumberedList(e.name.c_str(), "ID", path);
    e.indicators = ReadNumberedList(e.name.c_str(), "KeywordIndicator", path);
    engines.push_back(std::move(e));
  }
  return engines;
}

bool LoadKeywordsIni(VocabularyWords& vocabulary, const std::string& programFolder) {
  if (vocabulary.searchEngines) return true;
  try {
    vocabulary.searchEngines = LoadSearchEngines(qvp::JoinPath(programFolder, "keywords.ini"));
    return true;
  } catch (const std::bad_alloc&) {
    vocabulary.searchEngines.reset();
    return false;
  }
}

namespace {

// The pairs of adjacent bytes a text holds, hashed into 1,024 bits. A text without one of an
// ID's pairs cannot hold the ID, so most IDs are ruled out without a search.
class BytePairs {
 public:
  explicit BytePairs(std::string_view text) {
    for (size_t n = 1; n < text.size(); ++n) Set(Key(text[n - 1], text[n]));
  }
  bool MayHold(const std::string& id) const {
    for (size_t n = 1; n < id.size(); ++n) {
      if (!Has(Key(id[n - 1], id[n]))) return false;
    }
    return true;
  }

 private:
  static unsigned Key(char a, char b) {
    return (static_cast<unsigned char>(a) * 33u + static_cast<unsigned char>(b)) & 1023u;
  }
  void Set(unsigned key) { bits_[key >> 6] |= uint64_t{1} << (key & 63); }
  bool Has(unsigned key) const { return (bits_[key >> 6] >> (key & 63)) & 1; }
  uint64_t bits_[16] = {};
};

// MatchSearchEngine of a referrer already cut to the match's buffer.
const SearchEngineEntry* MatchCut(const SearchEngineList& engines, std::string_view referrer, SearchMatch& match) {
  if (!referrer.empty()) std::memcpy(match.text, referrer.data(), referrer.size());
  match.text[referrer.size()] = 0;
  match.matched = false;
  match.position = 0;
  const BytePairs pairs(referrer);
  // Later entries of the file take precedence, so a specific engine listed after a general
  // one wins.
  for (auto engine = engines.rbegin(); engine != engines.rend(); ++engine) {
    for (auto id = engine->ids.rbegin(); id != engine->ids.rend(); ++id) {
      if (!pairs.MayHold(*id)) continue;
      const char* found = std::strstr(match.text, id->c_str());
      if (!found) continue;
      const char* behind = found + id->size();
      for (auto indicator = engine->indicators.rbegin(); indicator != engine->indicators.rend(); ++indicator) {
        const char* at = std::strstr(behind, indicator->c_str());
        if (!at || at[indicator->size()] == '\0') continue;
        match.matched = true;
        match.position = static_cast<size_t>(at - match.text) + indicator->size();
        return &*engine;
      }
    }
  }
  return nullptr;
}

// The referrer cut to a match's buffer; `length` 0 when it is not measured.
std::string_view CutReferrer(const char* referrer, size_t length) {
  if (!referrer) return {};
  if (length == 0) length = strnlen(referrer, sizeof SearchMatch::text - 1);
  return std::string_view(referrer, std::min(length, sizeof SearchMatch::text - 1));
}

}  // namespace

const SearchEngineEntry* MatchSearchEngine(const SearchEngineList& engines, const char* referrer, SearchMatch& match) {
  return MatchCut(engines, CutReferrer(referrer, 0), match);
}

struct ReferrerMemo {
  // Direct-mapped by the referrer's text; a thousand slots hold a site's own pages and the
  // search pages most often followed.
  static constexpr size_t kSlots = 1024;
  // A slot is in use once written (`written`).
  struct Slot {
    uint16_t length = 0;
    int32_t engine = 0;  // index in `engines`, -1 for none
    uint32_t position = 0;
    char text[sizeof(SearchMatch::text)];
  };
  const SearchEngineList* engines = nullptr;  // the list the slots' indexes refer to
  WrittenSlots<kSlots> written;  // the slots filled for `engines`: looks read only these
  Slot slots[kSlots];
  // A page's images and scripts follow it with the page as their referrer: the slot used last
  // is tried before the text is hashed.
  Slot* last = nullptr;

  // Zero bytes are an empty memo: it comes from calloc, whose fresh pages cost nothing until a
  // slot on them is filled (a small log fills a few of its hundreds of kilobytes).
  static ReferrerMemo* New() { return static_cast<ReferrerMemo*>(std::calloc(1, sizeof(ReferrerMemo))); }
};
static_assert(std::is_aggregate_v<ReferrerMemo> && std::is_trivially_destructible_v<ReferrerMemo>);

void FreeReferrerMemo(ReferrerMemo* memo) { std::free(memo); }

const SearchEngineEntry* MatchSearchEngineRemembered(ReferrerMemo** memo, const SearchEngineList& engines,
                                                     const char* referrer, SearchMatch& match) {
  return MatchSearchEngineRemembered(memo, engines, referrer, 0, match);
}

const SearchEngineEntry* MatchSearchEngineRemembered(ReferrerMemo** memo, const SearchEngineList& engines,
                                                     const char* referrer, size_t referrerLength,
                                                     SearchMatch& match) {
  // The engines are matched on the text cut to the match's buffer: referrers equal in it match alike.
  const std::string_view text = CutReferrer(referrer, referrerLength);
  if (!*memo) *memo = ReferrerMemo::New();
  ReferrerMemo* remembered = *memo;
  if (!remembered) return MatchCut(engines, text, match);
  if (remembered->engines != &engines) {
    remembered->written.Clear();
    remembered->engines = &engines;
  }
  const auto used = [&](const ReferrerMemo::Slot& s) {
    return remembered->written.Has(static_cast<size_t>(&s - remembered->slots));
  };
  const size_t length = text.size();
  bool held = false;
  ReferrerMemo::Slot& slot = RecentSlotOfPair(
      remembered->slots, ReferrerMemo::kSlots, remembered->last, text,
      [&](const ReferrerMemo::Slot& s) {
        return used(s) && s.length == length && std::memcmp(s.text, text.data(), length) == 0;
      },
      used, &held);
  if (held) {
    // Most referrers name no engine (a site's own pages): their text is not read again.
    match.matched = slot.engine >= 0;
    if (!match.matched) return nullptr;
    if (length) std::memcpy(match.text, text.data(), length);
    match.text[length] = 0;
    match.position = slot.position;
    return &engines[static_cast<size_t>(slot.engine)];
  }
  const SearchEngineEntry* engine = MatchCut(engines, text, match);
  if (length) std::memcpy(slot.text, match.text, length);
  slot.length = static_cast<uint16_t>(length);
  slot.engine = engine ? static_cast<int32_t>(engine - engines.data()) : -1;
  slot.position = static_cast<uint32_t>(match.position);
  remembered->written.Mark(static_cast<size_t>(&slot - remembered->slots));
  return engine;
}

void DecodeEscapesInPlace(char* text) { DecodeEscapesToUtf8(text); }

bool TrimSearchWord(char* word) {
  size_t len = std::strlen(word);
  size_t b = 0;
  while (b < len && (word[b] == ' ' || word[b] == '"')) ++b;
  while (len > b && (word[len - 1] == ' ' || word[len - 1] == '"')) --len;
  std::memmove(word, word + b, len - b);
  word[len - b] = '\0';
  return len > b;
}

bool GetNextSearchWord(SearchMatch& match, char* word, size_t capacity) {
  if (!match.matched || capacity == 0) return false;
  char* rest = match.text + match.position;
  DecodeEscapesInPlace(rest);
  char collected[kMaxWord + 1];
  size_t n = 0;
  for (;;) {
    char c = match.text[match.position];
    if (c == '\0' || c == '&') {
      collected[n] = '\0';
      if (!TrimSearchWord(collected)) return false;
      break;
    }
    ++match.position;
    if (IsWordBreak(c)) {
      collected[n] = '\0';
      if (TrimSearchWord(collected)) break;
      n = 0;
      continue;
    }
    if (n < kMaxWord) collected[n++] = c;
  }
  // The word cut to the caller's buffer, as a printf of it would.
  const size_t length = std::min(std::strlen(collected), capacity - 1);
  std::memcpy(word, collected, length);
  word[length] = '\0';
  return true;
}
