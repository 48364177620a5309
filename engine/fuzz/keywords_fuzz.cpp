// Referrer parsing: engine match and query-word splitting over arbitrary referrer bytes, and
// the keyword counting behind them.
#include <cstdint>
#include <cstring>
#include <string>

#include "hitcore/keywords.h"

namespace {

// Engine and keyword counts share one table here, so all words of a run pile up in the same
// entries and are released together by the destructor.
class NullCounter : public SearchCounter {
 public:
  ~NullCounter() override { FreeSearchWordEntries(count_, entries_); }
  SearchDetailRef CountEngine(const char*, uint32_t, bool) override { return {"engine", &count_, &entries_}; }
  SearchDetailRef CountKeyword(const char* word, uint32_t, bool) override {
    // The longest word let through has 199 characters, which with its zero makes 200 bytes.
    if (std::strlen(word) >= 200 || !word[0]) __builtin_trap();  // words fit their buffer and are never empty
    return {"keyword", &count_, &entries_};
  }

 private:
  uint32_t count_ = 0;
  SearchWordEntry** entries_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ReportVocabulary vocabulary = [] {
    ReportVocabulary v;
    v.searchEngines = SearchEngineList{{"Finder", {"finder.", "find"}, {"?q=", "&q=", "q="}},
                                       {"Hunter", {"hunt"}, {"query=", "%"}},
                                       {"Any", {"/"}, {"="}}};
    return v;
  }();
  // The copy supplies the terminating zero that c_str() callers need; a zero byte inside the input
  // ends the referrer early.
  std::string referrer(reinterpret_cast<const char*>(data), size);
  NullCounter counter;
  AnalyzeSearchKeywords(vocabulary, "", referrer.c_str(), 0, size % 2 == 0, counter);
  SearchMatch match;
  MatchSearchEngine(*vocabulary.searchEngines, referrer.c_str(), match);
  // Room for two characters and the zero, so nearly every word meets the buffer limit.
  char small[3];
  // Ends only when the splitter reports no more words; one that stopped advancing would show up as
  // a hang.
  while (GetNextSearchWord(match, small, sizeof small)) {
  }
  return 0;
}
