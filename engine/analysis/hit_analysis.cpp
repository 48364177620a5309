// The per-hit analysis: one record counted into the context's summary counters, its visit and
// every report table the working template asks for. Names are built in stack buffers, so a
// record allocates only when a name enters a table.
#include "hitcore/hit_analysis.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_hash.h"
#include "day_summary.h"
#include "engine_state.h"
#include "engine_texts.h"
#include "filter_eval.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/keywords.h"
#include "qvwin/qvpath.h"
#include "table_support.h"
#include "url_rules.h"

namespace {

constexpr size_t kUrlSpan = 250;        // of urlText in page and form names
constexpr size_t kAdUrlSpan = 1023;     // of urlText in the ad match
constexpr size_t kAgentSpan = 99;
constexpr size_t kNameBuffer = 1024;    // page, form, directory and extension names
constexpr size_t kLongNameBuffer = 2048;  // referrers (their query cut) and authenticated users
constexpr UINT kTextNumericIP = 5614;
constexpr UINT kTextUnknown = 5616;
constexpr WORD kReferrerLog = 7;
constexpr WORD kAgentLog = 8;
constexpr WORD kIisLog = 3;
constexpr uint16_t kOtherMethod = 4;
// The hour rows, in calendar order.
constexpr const char* kHourNames[24] = {
    "00:00-00:59", "01:00-01:59", "02:00-02:59", "03:00-03:59", "04:00-04:59", "05:00-05:59",
    "06:00-06:59", "07:00-07:59", "08:00-08:59", "09:00-09:59", "10:00-10:59", "11:00-11:59",
    "12:00-12:59", "13:00-13:59", "14:00-14:59", "15:00-15:59", "16:00-16:59", "17:00-17:59",
    "18:00-18:59", "19:00-19:59", "20:00-20:59", "21:00-21:59", "22:00-22:59", "23:00-23:59",
};
constexpr size_t kHourNameLength = 11;

// The list is made ready once per record (AnalyzeHit), so these are plain loads and stores.
bool Needed(const AnalysisContext* context, int n) { return context->reportTables[n].needed != 0; }
void MarkFilled(AnalysisContext* context, int n) { context->reportTables[n].empty = 0; }

void Bump(IntervalCounters& row, DWORD interval) {
  if (interval < kMaxIntervals) ++row[interval];
}

std::string_view TextOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }
// A record text whose length the parser measured (0: not measured): the text's bytes are read
// only by the tables that count it.
std::string_view TextOf(const char* text, uint32_t length) {
  assert(length == 0 || (text && strlen(text) == length));
  return length ? std::string_view(text, length) : TextOf(text);
}

// A fixed record field copied with its NUL, whatever the record holds; its length returned. A
// host name mostly fits the first 16 bytes: whole blocks are copied while the NUL is looked for
// in them, without the two library calls.
template <size_t N>
size_t CopyField(char (&out)[N], const char (&field)[N]) {
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= N - 1; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
    if (const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())); zeros != 0) {
      const size_t n = at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
      return n;
    }
  }
#endif
  const size_t n = at + strnlen(field + at, N - 1 - at);
  memcpy(out + at, field + at, n - at);
  out[n] = 0;
  return n;
}

// Copies `text` into `out` (cut to the buffer) and returns it as a NUL-terminated name.
const char* NameOf(std::string_view text, char* out, size_t capacity) {
  size_t length = 0;
  out[0] = 0;
  AppendBounded(out, capacity, &length, text);
  return out;
}

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether the NUL-terminated `item` equals `text` without regard to ASCII case. The lists are
// scanned for every record, so an item stops at its first differing character, unmeasured.
bool ItemEqualsNoCase(const char* item, std::string_view text) {
  size_t n = 0;
  for (; n < text.size(); ++n) {
    if (item[n] == 0 || FoldAscii(item[n]) != FoldAscii(text[n])) return false;
  }
  return item[n] == 0;
}

bool InTextList(const TextList& list, std::string_view text) {
  for (WORD n = 0; n < list.count; ++n) {
    if (list.items[n] && ItemEqualsNoCase(list.items[n], text)) return true;
  }
  return false;
}

// The type lists' verdict on a page extension (not empty): the lists are scanned once for
// each extension the context meets, as a log names only a handful of them.
uint8_t ExtensionFlags(AnalysisContext* context, std::string_view extension) {
  auto scan = [&] {
    return static_cast<uint8_t>((InTextList(context->DocumentTypes, extension) ? kExtensionIsDocument : 0) |
                                (InTextList(context->DownloadTypes, extension) ? kExtensionIsDownload : 0));
  };
  if (extension.size() > sizeof(uint64_t)) return scan();
  uint64_t key = 0;
  for (size_t n = 0; n < extension.size(); ++n) key |= uint64_t{static_cast<unsigned char>(extension[n])} << (8 * n);
  ExtensionVerdict* verdicts = context->extensionVerdicts;
  for (int n = 0; n < kExtensionVerdicts; ++n) {
    if (verdicts[n].key == key && verdicts[n].length == extension.size()) return verdicts[n].flags;
  }
  // Extensions seen once (query texts behind a ".") take the entries in turn.
  ExtensionVerdict& verdict = verdicts[context->extensionVerdictNext++ % kExtensionVerdicts];
  verdict.key = key;
  verdict.length = static_cast<uint8_t>(extension.size());
  verdict.flags = scan();
  return verdict.flags;
}

// The bit of each of the report tables given, as in `ownedTables`.
template <typename... Tables>
constexpr uint64_t TableMask(Tables... n) {
  return ((uint64_t{1} << n) | ...);
}

// Whether the context counts any of the tables in `mask`: a split analysis gives each worker
// its own tables.
bool OwnsAnyOf(const AnalysisContext* context, uint64_t mask) {
  return context->ownedTables == 0 || (context->ownedTables & mask) != 0;
}
bool Owns(const AnalysisContext* context, int n) { return OwnsAnyOf(context, TableMask(n)); }

// The tables counted after the pages (referrers, users, agents, origins, the calendar).
constexpr uint64_t kTablesAfterPages =
    TableMask(TableReferrers, TableReferringSites, TableAuthUsers, TableBrowsers, TablePlatforms, TableSpiders,
              TableNetscape, TableExplorer, TableSuffixes, TableCountries, TableVisitorOrigin, TableStates,
              TableCities, TableOrganisations, TableWeekdays, TableHours);

// Whether the context keeps the summary counters the report shows. A split analysis keeps them
// beside the visitor table (with the statistics sections); the other workers' copies are dropped
// when the results move.
bool KeepsSummary(const AnalysisContext* context) { return Owns(context, TableGeneralStats); }
// Whether the context keeps the page counters of the summary (page, home page and form hits,
// visit durations): a split analysis keeps them beside the page tables and moves them at the end.
bool KeepsPageCounters(const AnalysisContext* context) { return Owns(context, TableDocuments); }

// The tables whose counting asks the type lists about the page's extension.
constexpr uint64_t kTypedTableMask = TableMask(TableDocuments, TableEntryPages, TableExitPages, TablePaths,
                                               TableSinglePage, TableTopBottom, TableDownloads);
// The tables that count the record's page name.
constexpr uint64_t kPageNameTableMask =
    kTypedTableMask | TableMask(TableUploads, TableExtensions, TableDirectories);

// Whether the record's page name is counted anywhere in this context.
bool WantsPageName(const AnalysisContext* context) {
  if (KeepsPageCounters(context)) return true;
  // A worker of a split analysis that owns none of them has them masked.
  if (!OwnsAnyOf(context, kPageNameTableMask)) return false;
  for (uint64_t tables = kPageNameTableMask; tables != 0; tables &= tables - 1) {
    if (Needed(context, __builtin_ctzll(tables))) return true;
  }
  return false;
}

// A page is hashed once for every table that counts it (documents, entry pages, downloads).
using Name = MeasuredName;

// Whether the live item is named `name` exactly. A name of known length is compared with the
// item's length first (kept while the table's index is built), so another row is mostly told
// without reading its text.
bool ItemNamed(const SummaryTable*, const NameTableItem* item, const char* name) {
  return strcmp(item->qvString, name) == 0;
}
bool ItemNamed(const SummaryTable* table, const NameTableItem* item, const Name& name) {
  if (table->indexCapacity == 0) return strcmp(item->qvString, name.Text()) == 0;
  return IndexedSpelling(item, name.Text(), name.Length());
}

DWORD FindOrAdd(SummaryTable* table, const char* name) { return FindOrAddName(table, name); }
DWORD FindOrAdd(SummaryTable* table, const Name& name) { return FindOrAddName(table, name); }

// The live item at `row` (slot + 1; 0: none) of the table when it is named `name`, else null.
template <typename N>
NameTableItem* RowNamed(SummaryTable* table, DWORD row, const N& name) {
  if (row == 0) return nullptr;
  NameTableItem* item = TableItem(table, row - 1);
  if (item && !item->qvDeleted && !item->qvOverflow && item->qvString && ItemNamed(table, item, name)) return item;
  return nullptr;
}

// The item of `name` (a text, or a Name) in table n, its slot in *slot; null when memory runs
// out. Consecutive records often name the same row (the day, the hour, a browser), so the row
// counted last in each table is tried before the look-up, and then *hint, a row the caller kept
// for this name (slot + 1; updated).
// A measured name may instead be kept among `recent`, the rows found lately by their names.
template <typename N>
NameTableItem* FindItem(AnalysisContext* context, int n, const N& name, DWORD* slot = nullptr,
                        DWORD* hint = nullptr, RecentRows* recent = nullptr) {
  SummaryTable* table = ContextTable(context, n);
  if (!table) return nullptr;
  DWORD& last = context->lastCountedSlot[n];
  NameTableItem* item = RowNamed(table, last, name);
  if constexpr (std::is_same_v<N, Name>) {
    if (!item && recent) hint = &recent->Of(name.Text(), name.Length());
  }
  if (!item && hint && *hint != last && (item = RowNamed(table, *hint, name)) != nullptr) last = *hint;
  if (!item) {
    const DWORD found = FindOrAdd(table, name);
    if (!found) return nullptr;
    last = found;
    item = table->items[found - 1];
  }
  if (hint) *hint = last;
  if (slot) *slot = last - 1;
  return item;
}

// Counts `name` in table n: a hit, and a user when `user` is 1.
template <typename N>
NameTableItem* Count(AnalysisContext* context, int n, const N& name, DWORD interval, DWORD user,
                     bool clearEmpty = true, DWORD* slot = nullptr, DWORD* hint = nullptr,
                     RecentRows* recent = nullptr) {
  if (clearEmpty) MarkFilled(context, n);
  NameTableItem* item = FindItem(context, n, name, slot, hint, recent);
  if (item && !CountIntervalHitAndUser(item, interval, user)) return nullptr;
  return item;
}

// Counts a hit of `name` in table n, and a user when the visit's detail list `list` takes it.
template <typename N>
bool CountWithVisitor(AnalysisContext* context, NameTableItem* visitor, int n, int list, const N& name,
                      DWORD interval, NameTableItem** out = nullptr, DWORD* hint = nullptr) {
  DWORD slot = 0;
  NameTableItem* item = Count(context, n, name, interval, 0, true, &slot, hint);
  if (!item) return false;
  if (AddVisitorDetail(context, visitor, list, slot) == 1 && !CountIntervalUser(item, interval)) return false;
  if (out) *out = item;
  return true;
}

WORD DetailCount(const NameTableItem* visitor, int list) {
  if (!visitor->topNames || static_cast<DWORD>(list) >= visitor->qvTopNamesCount) return 0;
  return visitor->topNames[list].count;
}

bool EnsureVisitorLists(NameTableItem* visitor) { return visitor->topNames || AllocVisitorDetails(visitor); }

// A path step of the visit; a step the path does not take is no failure.
bool AddPathStep(AnalysisContext* context, NameTableItem* visitor, DWORD slot, DWORD formFlag) {
  if (!EnsureVisitorLists(visitor)) return false;
  TopNameTable& path = visitor->topNames[DetailPath];
  AppendPathStep(context, &path.count, &path.steps, slot, formFlag);
  // The steps are reallocated to their count: a capacity the list kept from an earlier visit
  // no longer describes them.
  path.capacity = 0;
  return true;
}

// Search tables as the keyword analysis counts into them.
class ContextSearchCounter final : public SearchCounter {
 public:
  explicit ContextSearchCounter(AnalysisContext* context) : context_(context) {}
  SearchDetailRef CountEngine(const char* name, uint32_t interval, bool isNew) override {
    return CountIn(TableSearchEngines, name, interval, isNew);
  }
  SearchDetailRef CountKeyword(const char* word, uint32_t interval, bool isNew) override {
    return CountIn(TableSearchKeywords, word, interval, isNew);
  }

 private:
  SearchDetailRef CountIn(int n, const char* name, uint32_t interval, bool isNew) {
    NameTableItem* item = Count(context_, n, name, interval, isNew ? 1 : 0);
    if (!item) return {};
    SearchDetailRef ref;
    ref.name = item->qvString;
    ref.count = &item->qvTopNamesCount;
    ref.entries = &item->searchWords;
    return ref;
  }
  AnalysisContext* context_;
};

// AnalysisIntervalOf of a record's time. In the evenly divided layout an interval spans whole
// multiples of its seconds from the origin, so the span of the last record answers most
// records without the divisions.
DWORD RecordInterval(AnalysisContext* context, DWORD t) {
  if (context->intervalLayout != IntervalLayout::ByRange) return AnalysisIntervalOf(context, t);
  auto& last = context->lastInterval;
  const DWORD offset = t - context->intervalOrigin;
  // A zero-filled memory has no seconds and answers nothing.
  if (last.origin == context->intervalOrigin && last.seconds == context->intervalSeconds &&
      last.count == context->intervalCount && offset >= last.start && offset - last.start < last.seconds) {
    return last.interval;
  }
  const DWORD interval = IntervalOf(context, t);
  if (context->intervalSeconds != 0) {
    last.origin = context->intervalOrigin;
    last.seconds = context->intervalSeconds;
    last.count = context->intervalCount;
    last.start = offset - offset % context->intervalSeconds;
    last.interval = interval;
  }
  return interval;
}

}  // namespace

// Every record counts a hit in an hour row and, with bytes, in the bandwidth row (and in a
// weekday row when the template shows them): the rows' counts are held here by row and
// interval, so those records make no table look-up.
struct HeldCounts {
  enum : int { kHourRows = 0, kWeekdayRows = 24, kBandwidthRow = 31, kRows = 32 };
  struct Row {
    DWORD slot = 0;      // the row's slot + 1 in its table (0: never counted in it)
    uint32_t counted = 0;  // bit k: the row was counted in interval k through its table
    DWORD hits[kMaxIntervals] = {};
    DWORD users[kMaxIntervals] = {};
    DWORD laterHits = 0;  // intervals from 32 on count in the totals only
    DWORD laterUsers = 0;
  };
  Row rows[kRows];
  // The suffix row of the domain counted last (a client's records name one domain), and a run
  // of one suffix row in one interval, once it was counted there through the table.
  struct Suffix {
    bool known = false;
    uint8_t length = 0;
    char domain[kDomainSize];
    const char* const* texts = nullptr;  // the suffix list `index` is of
    WORD count = 0;
    int index = -1;  // -1: no suffix row
    // The entries of suffixes met lately (up to eight bytes, as written; length 0: unused): the
    // domain of another client mostly ends like one met before.
    struct Met {
      uint64_t key = 0;
      uint8_t length = 0;
      int index = -1;
    };
    static constexpr unsigned kMet = 8;
    Met met[kMet];
    unsigned nextMet = 0;
  };
  struct SuffixRun {
    bool holds = false;
    int index = 0;
    DWORD slot = 0;  // slot + 1
    DWORD interval = 0;
    DWORD hits = 0;
    DWORD users = 0;
  };
  Suffix suffix;
  SuffixRun suffixRun;
  bool held = false;  // any count is held
  // The language's numeric-IP text, which the parser writes as the domain of an address: loaded
  // once, not for every record (a text the language lacks is asked for again). Kept by a flush.
  struct NumericIP {
    bool known = false;
    size_t length = 0;  // beyond the buffer: no domain can be the text
    char text[kDomainSize];
  };
  NumericIP numericIP;
  // Rows of the visitors, client hosts and organisations found lately: tried before a name
  // is hashed.
  RecentRows visitorRows;
  RecentRows clientHostRows;
  RecentRows organisationRows;
};

void FreeHeldCounts(HeldCounts* held) { delete held; }

namespace {

__attribute__((noinline)) HeldCounts* MakeHeldCounts(AnalysisContext* context) {
  context->heldCounts = new (std::nothrow) HeldCounts;
  return context->heldCounts;
}
// The context's held counts, made at the first use; null when memory runs out. Inline: the
// suffix and calendar steps ask for every record.
inline HeldCounts* HeldCountsOf(AnalysisContext* context) {
  return context->heldCounts ? context->heldCounts : MakeHeldCounts(context);
}

// One of the held counts' memos of rows found lately; null when memory runs out.
inline RecentRows* RecentRowsOf(AnalysisContext* context, RecentRows HeldCounts::*rows) {
  HeldCounts* held = HeldCountsOf(context);
  return held ? &(held->*rows) : nullptr;
}

// What one record carries through the steps.
struct Hit {
  Hit(AnalysisContext* c, const HitRecord& r, const HitSessionView& s)
      : context(c), record(r), session(s), words(*c->vocabulary), time(static_cast<DWORD>(r.time)),
        interval(RecordInterval(c, time)), success(RecordAnswered(r)),
        formSucceeded(r.success != 0) {}
  AnalysisContext* context;
  const HitRecord& record;
  const HitSessionView& session;
  const ReportVocabulary& words;
  DWORD time;
  DWORD interval;
  bool success;        // answered: not a failed hit
  bool formSucceeded;  // answered 2xx or 3xx (as the record's success says); any other form failed
  DWORD isNew = 0;
  DWORD visitorSlot = 0;
  NameTableItem* visitor = nullptr;
  BOOL organisationFound = 0;
  OrganizationRecord organisation;
  std::string_view url;
  bool ftp = false;
  bool form = false;
  bool upload = false;

  // The record's host fields, copied on first use: most tables read none of them, and each
  // cache line of a record another core wrote costs a miss. The copy ends every name with a
  // zero whatever the record holds; the domain's may be rewritten (an intranet's name).
  const char* ClientHost() const { return ClientHostName().Text(); }
  // The client host measured, hashed once for the tables that count it (hosts, visits,
  // organisations).
  const Name& ClientHostName() const {
    if (!clientHostName_) clientHostName_.emplace(clientHost_, CopyField(clientHost_, record.clientHost));
    return *clientHostName_;
  }
  // The server host is a zero-terminated text of at most 99 bytes already.
  const char* ServerHost() const { return record.serverHost; }
  char* Domain() {
    if (!domainCopied_) {
      const char* domain = RecordDomain(record);
      const size_t length = strnlen(domain, sizeof domain_ - 1);
      memcpy(domain_, domain, length);
      domain_[length] = 0;
      domainLength_ = length;
      domainCopied_ = true;
    }
    return domain_;
  }
  // The domain measured when it was copied, or again after a rewrite.
  std::string_view DomainText() {
    Domain();
    if (!domainLength_) domainLength_ = strlen(domain_);
    return std::string_view(domain_, *domainLength_);
  }
  // The intranet rules may give the domain another name.
  void RewriteDomain() {
    if (context->intranetCount) {
      MatchIntranetAddress(context, ClientHost(), Domain(), sizeof domain_);
      domainLength_.reset();
    }
  }
  // Names go under the site root, not the record's server.
  bool UseSiteRoot() const { return session.overrideMultiHome || record.serverHost[0] == 0; }
  // The context's, measured when a page name first asks.
  std::string_view SiteRoot() const { return Measured(siteRoot_, context->siteRoot); }
  std::string_view HomePageFile() const { return Measured(homePageFile_, context->homePageFile); }
  // The two as the page memo found them, unmeasured.
  void KnowPageSettings(std::string_view siteRoot, std::string_view homePageFile) {
    siteRoot_ = siteRoot;
    homePageFile_ = homePageFile;
  }

 private:
  template <size_t N>
  static std::string_view Measured(std::optional<std::string_view>& view, const char (&text)[N]) {
    if (!view) view = std::string_view(text, strnlen(text, N));
    return *view;
  }
  mutable std::optional<std::string_view> siteRoot_;
  mutable std::optional<std::string_view> homePageFile_;
  mutable std::optional<Name> clientHostName_;
  bool domainCopied_ = false;
  std::optional<size_t> domainLength_;
  mutable char clientHost_[sizeof(HitRecord::clientHost)];
  char domain_[kDomainSize];
};

// Counts the record's visit; false when the record must not be counted further (`*result`
// then says whether that is a failure).
bool CountVisit(Hit& hit, int* result) {
  AnalysisContext* context = hit.context;
  // A closed visit stays as its visitor's row, and the visitor's later visits join it: the
  // table ranks visitors over the whole range, not only the visits open at its end.
  SummaryTable* visitors = context->templateTable.TopUsersPtr;
  const DWORD maxTop = context->dayTableLimit ? context->dayTableLimit : kUnboundedTop;
  const char* cookie = hit.record.cookieText;
  const DWORD found =
      cookie && *cookie
          ? InsertNameItem(1, &hit.isNew, context, visitors, hit.ClientHost(), cookie, hit.time, context->CachedTime,
                           maxTop)
          : InsertMeasuredName(1, &hit.isNew, context, visitors, hit.ClientHostName(), hit.time, context->CachedTime,
                               maxTop, RecentRowsOf(context, &HeldCounts::visitorRows));
  if (!found) {
    *result = 0;
    return false;
  }
  hit.visitorSlot = found - 1;
  hit.visitor = context->templateTable.TopUsersPtr->items[hit.visitorSlot];
  if (hit.isNew == 1 || hit.record.logKind == kReferrerLog) {
    if (!PassesReferrerFilters(hit.session.filters, &hit.record)) {
      hit.visitor->qvBanned = 1;
      *result = 1;
      return false;
    }
    ++context->templateTable.TodaysUsers;
    Bump(context->templateTable.visits, hit.interval);
    // The visitor's visits, as the totals count them.
    if (!CountIntervalUser(hit.visitor, hit.interval)) {
      *result = 0;
      return false;
    }
  } else if (hit.visitor->qvBanned) {
    *result = 1;
    return false;
  }
  if (!CountIntervalHit(hit.visitor, hit.interval)) {
    *result = 0;
    return false;
  }
  hit.visitor->qvTotalBytes += hit.record.bytes;
  return true;
}

// Failed hits are the fewer: kept out of line, their counting leaves the answered hits' code short.
[[gnu::noinline]] bool CountErrors(Hit& hit) {
  AnalysisContext* context = hit.context;
  TemplateTable& summary = hit.context->templateTable;
  const int status = hit.record.status;
  if (Needed(context, TableServerErrors) && status >= 500 && status <= 503) {
    DWORD* failed[] = {&summary.Failed500, &summary.Failed501, &summary.Failed502, &summary.Failed503};
    ++*failed[status - 500];
    const std::string& text = hit.words.returnCodes[kRc500 + (status - 500)];
    return Count(hit.context, TableServerErrors, text.c_str(), hit.interval, hit.isNew) != nullptr;
  }
  if (!Needed(context, TableClientErrors)) return true;
  char buffer[kNameBuffer];
  const char* text;
  if (status >= 400 && status <= 404) {
    DWORD* failed[] = {&summary.Failed400, &summary.Failed401, &summary.Failed402, &summary.Failed403,
                       &summary.Failed404};
    ++*failed[status - 400];
    text = hit.words.returnCodes[kRc400 + (status - 400)].c_str();
  } else {
    FormatUndefinedStatusTo(hit.words, status, buffer, sizeof buffer);
    text = buffer;
  }
  return Count(hit.context, TableClientErrors, text, hit.interval, hit.isNew) != nullptr;
}

bool CountSearch(Hit& hit) {
  AnalysisContext* context = hit.context;
  // The search tables are counted whether or not the template shows them, except by a worker
  // of a split analysis that does not own them.
  if (!Owns(context, TableSearchKeywords)) return true;
  ReportVocabulary& words = *context->vocabulary;
  if (!words.searchEngines && !LoadKeywordsIni(words, hit.session.programFolder ? hit.session.programFolder : "")) {
    return false;
  }
  const SearchEngineList& engines = *words.searchEngines;
  const char* referrer = hit.record.referrerText ? hit.record.referrerText : "";
  SearchMatch match;
  const SearchEngineEntry* engine =
      MatchSearchEngineRemembered(&context->referrerMemo, engines, referrer, hit.record.referrerLength, match);
  ContextSearchCounter counter(context);
  SearchDetailRef engineItem;
  if (engine) engineItem = counter.CountEngine(engine->name.c_str(), hit.interval, hit.isNew == 1);
  // Most referrers name no engine: no call for their words.
  if (!match.matched) return true;
  char word[200];
  while (GetNextSearchWord(match, word, sizeof word)) CountSearchKeyword(counter, word, hit.interval, hit.isNew == 1, engineItem);
  return true;
}

// The site prefix of pages ("http://" or "ftp://" and the server) or of forms ("http://").
size_t WritePrefix(const Hit& hit, const char* scheme, char* out, size_t capacity) {
  size_t length = 0;
  out[0] = 0;
  if (hit.UseSiteRoot()) {
    AppendBounded(out, capacity, &length, hit.SiteRoot());
  } else {
    AppendBounded(out, capacity, &length, scheme);
    AppendBounded(out, capacity, &length, hit.ServerHost());
  }
  return length;
}

bool CountForm(Hit& hit) {
  AnalysisContext* context = hit.context;
  TemplateTable& summary = context->templateTable;
  ++summary.FormHits;
  if (!hit.formSucceeded) ++summary.FailedFormHits;
  if (hit.formSucceeded &&
      (Needed(context, TableForms) || Needed(context, TableEntryPages) || Needed(context, TableExitPages) ||
       Needed(context, TablePaths) ||
       Needed(context, TableSinglePage))) {
    char name[kNameBuffer];
    size_t length = WritePrefix(hit, "http://", name, sizeof name);
    AppendBounded(name, sizeof name, &length, hit.url.substr(0, std::min(hit.url.size(), kUrlSpan)));
    if (char* query = strrchr(name, '?')) {
      *query = 0;
      length = static_cast<size_t>(query - name);
    }
    const Name form(name, length);
    MarkFilled(context, TableForms);
    MarkFilled(context, TablePaths);
    DWORD slot = 0;
    NameTableItem* item = FindItem(context, TableForms, form, &slot);
    if (!item || !CountIntervalHit(item, hit.interval)) return false;
    if (Needed(context, TablePaths) && !AddPathStep(context, hit.visitor, slot, 1)) return false;
    UpdateVisitTimeOnPage(context, 1, hit.visitor, slot, hit.time);
    if (AddVisitorDetail(context, hit.visitor, DetailForms, slot) == 1) {
      if (!CountIntervalUser(item, hit.interval)) return false;
      if (DetailCount(hit.visitor, DetailDocuments) == 0 && DetailCount(hit.visitor, DetailForms) == 1 &&
          !Count(context, TableEntryPages, form, hit.interval, 1)) {
        return false;
      }
    }
  }
  if (Needed(context, TableFormResults)) {
    const std::string& text = hit.words.generic[hit.formSucceeded ? kSuccessfulForms : kFailedForms];
    if (!Count(context, TableFormResults, text.c_str(), hit.interval, hit.isNew)) return false;
  }
  return true;
}

bool AllTokensIn(const char* tokens, WORD count, const char* text) {
  const char* token = tokens;
  for (WORD n = 0; n < count; ++n) {
    if (!strstr(text, token)) return false;
    token += strlen(token) + 1;
  }
  return true;
}

// Most profiles list no advertisements: the match stays out of the per-hit code.
[[gnu::noinline]] bool MatchAds(Hit& hit);

bool CountAds(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!context->adCount || !(Needed(context, TableAds) || Needed(context, TableAdClicks) ||
                             Needed(context, TableAdViews))) [[likely]] {
    return true;
  }
  return MatchAds(hit);
}

bool MatchAds(Hit& hit) {
  AnalysisContext* context = hit.context;
  char upper[kAdUrlSpan + 1];
  const size_t length = std::min(hit.url.size(), kAdUrlSpan);
  for (size_t n = 0; n < length; ++n) {
    const char c = hit.url[n];
    upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  upper[length] = 0;
  for (WORD n = 0; n < context->adCount; ++n) {
    const AdEntry* ad = context->adEntries[n];
    bool matched = false;
    if (ad->viewTokenCount && AllTokensIn(ad->viewTokens, ad->viewTokenCount, upper)) {
      matched = true;
      if (!Count(context, TableAds, ad->name, hit.interval, 0)) return false;
      if (!CountWithVisitor(context, hit.visitor, TableAdViews, DetailAdViews, ad->name, hit.interval)) return false;
    }
    if (ad->clickTokenCount && AllTokensIn(ad->clickTokens, ad->clickTokenCount, upper)) {
      matched = true;
      if (!Count(context, TableAds, ad->name, hit.interval, 0)) return false;
      if (!CountWithVisitor(context, hit.visitor, TableAdClicks, DetailAdClicks, ad->name, hit.interval)) return false;
    }
    if (matched) break;
  }
  return true;
}

// The page names of the URLs counted last, by URL: a site's pages and files are asked for again
// and again, and each name costs the prefix, the URL, the home page file and a hash. A name
// keeps the rows it was counted in last (tried by name before the tables' look-ups) and its
// first folder.
enum PageRow { kDocumentRow, kEntryRow, kDirectoryRow, kDownloadRow, kUploadRow, kExtensionRow, kPageRows };

}  // namespace

struct PageMemo {
  // Two slots a URL may take (the one used less lately gives way): a site's few hundred pages
  // and files then seldom push one another out.
  static constexpr size_t kWays = 2;
  static constexpr size_t kSlots = 1024;
  static constexpr size_t kNameSpan = 256;  // the name with its NUL; longer names are made each time
  static constexpr uint16_t kUnmeasured = 0xFFFF;
  static constexpr uint8_t kUnknownTypes = 0xFF;
  // The URL and the server are not kept apart: the name holds both as they were given.
  struct Slot {
    bool used = false;
    bool firstRecent = false;  // of the first slot of a pair: it is the one of the two used last
    bool ftp = false;
    bool rooted = false;    // named under the site root: the server is not in the name
    uint16_t urlAt = 0;     // where the URL stands in the name
    uint16_t urlLength = 0;
    uint16_t hostLength = 0;  // the server, in front of the URL's prefix end
    uint16_t length = 0;
    uint16_t prefixLength = 0;
    uint16_t extensionAt = 0;
    uint16_t extensionLength = 0;
    uint16_t directory = 0;  // the first folder's length, kUnmeasured until measured
    uint8_t types = 0;       // the type lists' verdict on the extension (ExtensionFlags), or kUnknownTypes
    DWORD rows[kPageRows] = {};
    // A run of the URL's records in one interval, held for its extension and folder rows, which
    // counted it in that interval through their tables (FlushHeldPageCounts adds them).
    struct Held {
      bool holds = false;
      DWORD interval = 0;
      DWORD hits = 0;
      DWORD nonCached = 0;  // hits other than 304 (folders)
      uint64_t bytes = 0;
    };
    enum { kHeldExtension, kHeldDirectory, kHeldRows };
    Held held[kHeldRows];
    char name[kNameSpan];
  };
  // What the names were made with; another site root or home page file forgets them.
  struct Setting {
    char text[sizeof AnalysisContext::siteRoot];
    size_t length = 0;
    std::string_view View() const { return std::string_view(text, length); }
    void Keep(std::string_view value) {
      length = std::min(value.size(), sizeof text);
      memcpy(text, value.data(), length);
    }
    // Whether the context's setting `value` (ending at its first NUL or its end) is the one
    // kept, told without measuring it.
    template <size_t N>
    bool Holds(const char (&value)[N]) const {
      // Asked for every page name: compared in place, without a call for the usual short text.
      return length <= N && (length == N || value[length] == 0) && SameNameBytes(text, value, length);
    }
  };
  static_assert(sizeof AnalysisContext::homePageFile <= sizeof Setting::text);
  Setting siteRoot;
  Setting homePageFile;
  // The slots written since the memo was made or renewed: looks and walks read only these.
  WrittenSlots<kSlots> written;
  Slot slots[kSlots];

  // Zero bytes are an empty memo: it comes from calloc, whose fresh pages cost nothing until a
  // slot on them is written (a small log fills a few of its hundreds of kilobytes).
  static PageMemo* New() { return static_cast<PageMemo*>(std::calloc(1, sizeof(PageMemo))); }
  size_t IndexOf(const Slot* slot) const { return static_cast<size_t>(slot - slots); }
  bool Written(const Slot* slot) const { return written.Has(IndexOf(slot)); }
  template <typename F>
  void EachWritten(F f) {
    written.Each([&](size_t n) { f(slots[n]); });
  }
};
static_assert(PageMemo::kWays == 2 && PageMemo::kSlots % PageMemo::kWays == 0);
static_assert(std::is_aggregate_v<PageMemo> && std::is_trivially_destructible_v<PageMemo>);

void FreePageMemo(PageMemo* memo) { std::free(memo); }

namespace {

// Adds the counts the memo's slot holds to its extension and folder rows and stops its holding.
void FlushHeldPageCounts(AnalysisContext* context, PageMemo::Slot& slot) {
  static constexpr struct {
    int held, table, row;
  } kHeld[] = {{PageMemo::Slot::kHeldExtension, TableExtensions, kExtensionRow},
               {PageMemo::Slot::kHeldDirectory, TableDirectories, kDirectoryRow}};
  for (const auto& h : kHeld) {
    PageMemo::Slot::Held& held = slot.held[h.held];
    if (held.hits != 0) {
      if (NameTableItem* item = AddHeldRowCounts(context, h.table, slot.rows[h.row], held.interval, held.hits, 0)) {
        item->qvTotalBytes += static_cast<double>(held.bytes);
        item->qvNonCachedTotalByHits += held.nonCached;
      }
    }
    held = PageMemo::Slot::Held{};
  }
}

// Adds the suffix run's counts to its row and ends the run.
void FlushSuffixRun(AnalysisContext* context, HeldCounts::SuffixRun& run) {
  AddHeldRowCounts(context, TableSuffixes, run.slot, run.interval, run.hits, run.users);
  run = HeldCounts::SuffixRun{};
}

}  // namespace

void FlushHeldCounts(AnalysisContext* context) {
  if (!context) return;
  FlushAgentMemo(context);
  if (context->pageMemo) {
    context->pageMemo->EachWritten([&](PageMemo::Slot& slot) { FlushHeldPageCounts(context, slot); });
  }
  HeldCounts* held = context->heldCounts;
  if (!held || !held->held) return;
  FlushSuffixRun(context, held->suffixRun);
  for (int r = 0; r < HeldCounts::kRows; ++r) {
    const HeldCounts::Row& row = held->rows[r];
    const int n = r == HeldCounts::kBandwidthRow ? TableBandwidth
                  : r >= HeldCounts::kWeekdayRows ? TableWeekdays
                                                  : TableHours;
    for (DWORD k = 0; k < kMaxIntervals; ++k) AddHeldRowCounts(context, n, row.slot, k, row.hits[k], row.users[k]);
    AddHeldRowCounts(context, n, row.slot, kMaxIntervals, row.laterHits, row.laterUsers);
  }
  // What is counted from now on starts through the tables again (their rows may be put in
  // another order by the reader); the memos of texts stay.
  for (HeldCounts::Row& row : held->rows) row = HeldCounts::Row{};
  held->held = false;
}

namespace {

// A record's page name: in the context's memo, or written into `buffer` (kNameBuffer bytes).
struct PageName {
  const char* text = nullptr;
  PageUrl url;
  PageMemo::Slot* slot = nullptr;  // null when the name is not remembered
  DWORD* Row(PageRow row) const { return slot ? &slot->rows[row] : nullptr; }
};

bool SameBytes(const char* at, std::string_view text) { return SameNameBytes(at, text.data(), text.size()); }

// The memo's names were made under other settings (a profile's site root or home page file):
// their held counts go to their rows and the slots are emptied.
[[gnu::cold, gnu::noinline]] void RenewPageMemo(Hit& hit, PageMemo* memo) {
  memo->EachWritten([&](PageMemo::Slot& slot) {
    FlushHeldPageCounts(hit.context, slot);
    slot.used = false;
  });
  memo->written.Clear();
  memo->siteRoot.Keep(hit.SiteRoot());
  memo->homePageFile.Keep(hit.HomePageFile());
}

PageName MakePageName(Hit& hit, std::string_view url, char* buffer) {
  PageName page;
  auto write = [&] {
    const size_t prefixLength = WritePrefix(hit, hit.ftp ? "ftp://" : "http://", buffer, kNameBuffer);
    page.text = buffer;
    page.url = FinishPageUrl(buffer, kNameBuffer, prefixLength, hit.ftp, url, hit.HomePageFile());
  };
  AnalysisContext* context = hit.context;
  PageMemo* memo = context->pageMemo;
  if (!memo) [[unlikely]] {
    memo = PageMemo::New();
    if (!memo) {
      write();
      return page;
    }
    context->pageMemo = memo;
  }
  if (memo->siteRoot.Holds(context->siteRoot) && memo->homePageFile.Holds(context->homePageFile)) [[likely]] {
    hit.KnowPageSettings(memo->siteRoot.View(), memo->homePageFile.View());
  } else {
    RenewPageMemo(hit, memo);
  }
  const bool rooted = hit.UseSiteRoot();
  const std::string_view host = rooted ? std::string_view() : std::string_view(hit.ServerHost());
  auto holds = [&](const PageMemo::Slot& s) {
    return memo->Written(&s) && s.used && s.urlLength == url.size() && s.hostLength == host.size() && s.ftp == hit.ftp &&
           s.rooted == rooted && SameBytes(s.name + s.urlAt, url) &&
           SameBytes(s.name + s.prefixLength - host.size(), host);
  };
  PageMemo::Slot* pair = &memo->slots[ByteHashSlot(url, PageMemo::kSlots / PageMemo::kWays) * PageMemo::kWays];
  PageMemo::Slot* slot = holds(pair[0]) ? &pair[0] : holds(pair[1]) ? &pair[1] : nullptr;
  const bool remembered = slot != nullptr;
  // Which of the two was used last is kept in the first, which every look-up reads: a name
  // found there touches only its own slot.
  const bool firstRecent = memo->Written(&pair[0]) && pair[0].firstRecent;
  if (!slot) slot = firstRecent ? &pair[1] : &pair[0];
  if (firstRecent != (slot == &pair[0])) {
    pair[0].firstRecent = slot == &pair[0];
    memo->written.Mark(memo->IndexOf(&pair[0]));
  }
  if (!remembered) {
    write();
    const size_t length = page.url.length;
    const size_t prefixLength = page.url.prefixLength;
    // The URL stands behind the prefix, or behind the "/" an FTP name puts between them.
    const size_t urlAt = length >= prefixLength + 1 + url.size() && buffer[prefixLength] == '/' &&
                                 (url.empty() || url[0] != '/') && SameBytes(buffer + prefixLength + 1, url)
                             ? prefixLength + 1
                             : prefixLength;
    if (length >= PageMemo::kNameSpan || prefixLength < host.size() || urlAt + url.size() > length ||
        !SameBytes(buffer + urlAt, url)) {
      return page;  // not remembered: the slot keeps its name
    }
    if (memo->Written(slot)) FlushHeldPageCounts(context, *slot);
    memo->written.Mark(memo->IndexOf(slot));
    slot->used = true;
    slot->ftp = hit.ftp;
    slot->rooted = rooted;
    slot->urlAt = static_cast<uint16_t>(urlAt);
    slot->urlLength = static_cast<uint16_t>(url.size());
    slot->hostLength = static_cast<uint16_t>(host.size());
    memcpy(slot->name, buffer, length);
    slot->name[length] = 0;
    slot->length = static_cast<uint16_t>(length);
    slot->prefixLength = static_cast<uint16_t>(prefixLength);
    slot->extensionAt = static_cast<uint16_t>(page.url.extension.empty() ? 0 : page.url.extension.data() - buffer);
    slot->extensionLength = static_cast<uint16_t>(page.url.extension.size());
    slot->directory = PageMemo::kUnmeasured;
    slot->types = PageMemo::kUnknownTypes;
    std::fill(std::begin(slot->rows), std::end(slot->rows), 0);
  }
  page.slot = slot;
  page.text = slot->name;
  page.url.prefixLength = slot->prefixLength;
  page.url.length = slot->length;
  page.url.extension = std::string_view(slot->name + slot->extensionAt, slot->extensionLength);
  return page;
}

// Whether the record's page holds the run of its records in the interval for the row counted in
// `table` (marked filled); a run of another interval is added to the row first.
bool HoldsPageRun(const Hit& hit, const PageName& name, int held, int table) {
  PageMemo::Slot* slot = name.slot;
  if (!slot) return false;
  if (slot->held[held].holds && slot->held[held].interval == hit.interval) {
    MarkFilled(hit.context, table);
    return true;
  }
  if (slot->held[held].holds) FlushHeldPageCounts(hit.context, *slot);
  return false;
}

// The record was counted in the row through its table: the page's later records in the interval
// are held.
void StartPageRun(const Hit& hit, const PageName& name, int held) {
  if (!name.slot) return;
  name.slot->held[held].holds = true;
  name.slot->held[held].interval = hit.interval;
}

bool CountPage(Hit& hit, const PageName& name) {
  const Name page(name.text, name.url.length);
  const PageUrl& url = name.url;
  AnalysisContext* context = hit.context;
  TemplateTable& summary = context->templateTable;
  const std::string_view pageText(page.Text(), url.length);
  // The type lists are asked only by the page and download steps, once for a remembered name.
  uint8_t types = 0;
  if (!url.extension.empty() && OwnsAnyOf(context, kTypedTableMask)) {
    if (name.slot && name.slot->types != PageMemo::kUnknownTypes) {
      types = name.slot->types;
    } else {
      types = ExtensionFlags(context, url.extension);
      if (name.slot) name.slot->types = types;
    }
  }
  if (!hit.upload && KeepsPageCounters(context)) {
    const bool iisRule = hit.record.logKind == kIisLog && !hitcore::Engine().Settings.OverrideIISHomePage;
    const bool hostMatches = hit.record.serverHost[0] == 0 || hit.session.overrideMultiHome ||
                             (!hit.SiteRoot().empty() && StartsWithNoCase(pageText, hit.SiteRoot()));
    if (IsHomePagePath(pageText.substr(url.prefixLength), hit.HomePageFile(), iisRule, hostMatches)) {
      Bump(summary.homePageHits, hit.interval);
    }
  }
  if (!hit.upload &&
      (Needed(context, TableDocuments) || Needed(context, TableEntryPages) || Needed(context, TableExitPages) ||
       Needed(context, TablePaths) ||
       Needed(context, TableSinglePage) || Needed(context, TableTopBottom)) &&
      (url.extension.empty() || (types & kExtensionIsDocument) != 0)) {
    MarkFilled(context, TableDocuments);
    MarkFilled(context, TableTopBottom);
    // A paths table given up stays empty in the report.
    if (Needed(context, TablePaths)) MarkFilled(context, TablePaths);
    ++summary.DocumentHits;
    DWORD slot = 0;
    NameTableItem* item = FindItem(context, TableDocuments, page, &slot, name.Row(kDocumentRow));
    if (!item || !CountIntervalHit(item, hit.interval)) return false;
    if (Needed(context, TablePaths) && !AddPathStep(context, hit.visitor, slot, 0)) return false;
    UpdateVisitTimeOnPage(context, 0, hit.visitor, slot, hit.time);
    if (AddVisitorDetail(context, hit.visitor, DetailDocuments, slot) == 1) {
      if (!CountIntervalUser(item, hit.interval)) return false;
      if (DetailCount(hit.visitor, DetailDocuments) == 1 && DetailCount(hit.visitor, DetailForms) == 0 &&
          !Count(context, TableEntryPages, page, hit.interval, 1, true, nullptr, name.Row(kEntryRow))) {
        return false;
      }
    }
  }
  if (hit.upload) {
    if (Needed(context, TableUploads) && !CountWithVisitor(context, hit.visitor, TableUploads, DetailUploads, page,
                                                          hit.interval, nullptr, name.Row(kUploadRow))) {
      return false;
    }
  } else if (!url.extension.empty() && Needed(context, TableDownloads) &&
             (types & kExtensionIsDownload) != 0) {
    if (!CountWithVisitor(context, hit.visitor, TableDownloads, DetailDownloads, page, hit.interval, nullptr,
                          name.Row(kDownloadRow))) {
      return false;
    }
  }
  if (Needed(context, TableExtensions) && !hit.upload && hit.record.status != 304) {
    if (HoldsPageRun(hit, name, PageMemo::Slot::kHeldExtension, TableExtensions)) {
      PageMemo::Slot::Held& held = name.slot->held[PageMemo::Slot::kHeldExtension];
      ++held.hits;
      held.bytes += hit.record.bytes;
      return true;
    }
    char text[kNameBuffer];
    text[0] = '*';
    text[1] = '.';
    const size_t length = std::min(url.extension.size(), sizeof text - 3);
    if (length) memcpy(text + 2, url.extension.data(), length);
    text[2 + length] = 0;
    NameTableItem* item = Count(context, TableExtensions, Name(text, 2 + length), hit.interval, 0, true, nullptr,
                                name.Row(kExtensionRow));
    if (!item) return false;
    item->qvTotalBytes += hit.record.bytes;
    StartPageRun(hit, name, PageMemo::Slot::kHeldExtension);
  }
  return true;
}

bool CountDirectory(Hit& hit, const PageName& page) {
  AnalysisContext* context = hit.context;
  if (!Needed(context, TableDirectories) || StartsWithNoCase(hit.url, "http://")) return true;
  const PageUrl& url = page.url;
  const std::string_view pageText(page.text, url.length);
  char name[kNameBuffer];
  // A page named under the site root begins with it as written (an empty root: with the URL,
  // which is not an "http://" one here).
  size_t directory = page.slot ? page.slot->directory : PageMemo::kUnmeasured;
  if (directory == PageMemo::kUnmeasured) {
    directory = hit.UseSiteRoot() ? FirstDirectoryLengthBehind(pageText, url.prefixLength)
                                  : FirstDirectoryLength(pageText, hit.SiteRoot());
    if (page.slot) page.slot->directory = static_cast<uint16_t>(directory);
  }
  if (HoldsPageRun(hit, page, PageMemo::Slot::kHeldDirectory, TableDirectories)) {
    const DWORD row = page.slot->rows[kDirectoryRow];
    NameTableItem* item = TableItem(ContextTable(context, TableDirectories), row - 1);
    if (item) {
      PageMemo::Slot::Held& held = page.slot->held[PageMemo::Slot::kHeldDirectory];
      ++held.hits;
      if (hit.record.status != 304) {
        ++held.nonCached;
        held.bytes += hit.record.bytes;
      }
      return AddVisitorDetail(context, hit.visitor, DetailDirectories, row - 1) != 1 ||
             CountIntervalUser(item, hit.interval);
    }
  }
  const size_t length = std::min(directory, sizeof name - 1);
  memcpy(name, page.text, length);
  name[length] = 0;
  NameTableItem* item = nullptr;
  if (!CountWithVisitor(hit.context, hit.visitor, TableDirectories, DetailDirectories, Name(name, length),
                        hit.interval, &item, page.Row(kDirectoryRow))) {
    return false;
  }
  if (hit.record.status != 304) {
    ++item->qvNonCachedTotalByHits;
    item->qvTotalBytes += hit.record.bytes;
  }
  StartPageRun(hit, page, PageMemo::Slot::kHeldDirectory);
  return true;
}

bool CountReferrer(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!(Needed(context, TableReferrers) || Needed(context, TableReferringSites))) return true;
  if (!(hit.isNew == 1 || hit.record.logKind == kReferrerLog)) return true;
  const std::string_view referrer = TextOf(hit.record.referrerText, hit.record.referrerLength);
  const char* noReferrer = hit.words.generic[kNoReferrer].c_str();
  if (Needed(context, TableReferrers)) {
    char name[kLongNameBuffer];
    const bool none = referrer.empty();
    const char* text = none ? noReferrer : NameOf(CutReferrerQuery(referrer), name, sizeof name);
    if (!Count(hit.context, TableReferrers, text, hit.interval, 1, !none)) return false;
  }
  if (Needed(context, TableReferringSites)) {
    char name[kNameBuffer];
    const bool none = referrer.empty();
    if (!none) ReferringSite(referrer, name, sizeof name);
    if (!Count(hit.context, TableReferringSites, none ? noReferrer : name, hit.interval, 1, !none)) return false;
  }
  return true;
}

bool CountAgentRows(Hit& hit, const AgentClass& agentClass, std::string_view agent);

bool CountAgent(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!(Needed(context, TableBrowsers) || Needed(context, TablePlatforms) || Needed(context, TableSpiders) ||
        Needed(context, TableNetscape) ||
        Needed(context, TableExplorer))) {
    return true;
  }
  const AgentClass* classified = ClassifyAgent(context, TextOf(hit.record.agentText, hit.record.agentLength));
  if (!classified) return false;
  const AgentClass& agentClass = *classified;
  const std::string_view agent(hit.record.agentText, agentClass.agentLength);
  if (!agent.empty()) {
    MarkFilled(context, TableBrowsers);
    MarkFilled(context, TablePlatforms);
  }
  // A run of one agent in one interval counts in the rows it counted in last.
  if (agentClass.holds && agentClass.heldInterval == hit.interval) {
    if (agentClass.spiderLength) MarkFilled(context, TableSpiders);
    if (agentClass.versionTable >= 0) MarkFilled(context, agentClass.versionTable);
    ++agentClass.heldHits;
    agentClass.heldUsers += hit.isNew == 1 ? 1 : 0;
    return true;
  }
  FlushHeldAgentCounts(context, agentClass);
  if (!CountAgentRows(hit, agentClass, agent)) return false;
  agentClass.holds = true;
  agentClass.heldInterval = hit.interval;
  return true;
}

// Counts the record in the agent tables' rows of its class.
bool CountAgentRows(Hit& hit, const AgentClass& agentClass, std::string_view agent) {
  AnalysisContext* context = hit.context;
  DWORD* const rows = agentClass.rows;
  char name[kAgentSpan + 1];
  if (agentClass.spiderLength &&
      !Count(context, TableSpiders, NameOf(agent.substr(0, agentClass.spiderLength), name, sizeof name), hit.interval,
             hit.isNew, true, nullptr, &rows[AgentClass::kSpiderRow])) {
    return false;
  }
  const std::string& othersText = hit.words.generic[kOthers];
  const Name others(othersText.c_str(), othersText.size());
  if (agentClass.others || agentClass.browser) {
    const Name browser = agentClass.others ? others : Name(agentClass.browser, agentClass.browserLength);
    if (!Count(context, TableBrowsers, browser, hit.interval, hit.isNew, false, nullptr,
               &rows[AgentClass::kBrowserRow])) {
      return false;
    }
  } else if (!Count(context, TableBrowsers, NameOf(agent.substr(0, std::min(agent.size(), kAgentSpan)), name, sizeof name),
                    hit.interval, hit.isNew, false, nullptr, &rows[AgentClass::kBrowserRow])) {
    return false;
  }
  if (agentClass.versionTable >= 0 &&
      !Count(context, agentClass.versionTable, Name(agentClass.version, agentClass.versionLength), hit.interval,
             hit.isNew, true, nullptr, &rows[AgentClass::kVersionRow])) {
    return false;
  }
  const Name platform = agentClass.platform ? Name(agentClass.platform, agentClass.platformLength) : others;
  return Count(context, TablePlatforms, platform, hit.interval, hit.isNew, false, nullptr,
               &rows[AgentClass::kPlatformRow]) != nullptr;
}

// The suffix list's entry of `suffix`, -1 when it has none.
int SuffixEntry(const AnalysisContext* context, std::string_view suffix) {
  for (WORD n = 0; n < context->suffixCount; ++n) {
    if (ItemEqualsNoCase(context->suffixTexts[n], suffix)) return n;
  }
  return -1;
}

// The suffix list's entry of the domain's suffix, -1 when it has none.
int SuffixIndex(const AnalysisContext* context, std::string_view domain) {
  const std::string_view suffix = DomainSuffix(domain);
  return suffix.empty() ? -1 : SuffixEntry(context, suffix);
}

// SuffixIndex, the list searched once for each suffix the memo meets lately.
int MetSuffixIndex(const AnalysisContext* context, HeldCounts::Suffix& memo, std::string_view domain) {
  const std::string_view suffix = DomainSuffix(domain);
  if (suffix.empty()) return -1;
  if (suffix.size() > sizeof(uint64_t)) return SuffixEntry(context, suffix);
  uint64_t key = 0;
  memcpy(&key, suffix.data(), suffix.size());
  for (const HeldCounts::Suffix::Met& met : memo.met) {
    if (met.length == suffix.size() && met.key == key) return met.index;
  }
  HeldCounts::Suffix::Met& met = memo.met[memo.nextMet++ % HeldCounts::Suffix::kMet];
  met.key = key;
  met.length = static_cast<uint8_t>(suffix.size());
  met.index = SuffixEntry(context, suffix);
  return met.index;
}

bool CountSuffix(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!Needed(context, TableSuffixes)) return true;
  const std::string_view domain = hit.DomainText();
  HeldCounts* held = HeldCountsOf(context);
  if (!held) {
    const int n = SuffixIndex(context, domain);
    return n < 0 || Count(context, TableSuffixes, context->suffixLabels[n], hit.interval, hit.isNew) != nullptr;
  }
  HeldCounts::Suffix& memo = held->suffix;
  if (memo.texts != context->suffixTexts || memo.count != context->suffixCount) {
    memo = HeldCounts::Suffix{};
    memo.texts = context->suffixTexts;
    memo.count = context->suffixCount;
  }
  if (!memo.known || memo.length != domain.size() || !SameNameBytes(memo.domain, domain.data(), domain.size())) {
    memo.index = MetSuffixIndex(context, memo, domain);
    memo.known = domain.size() <= sizeof memo.domain;
    memo.length = static_cast<uint8_t>(std::min(domain.size(), sizeof memo.domain));
    memcpy(memo.domain, domain.data(), memo.length);
  }
  const int n = memo.index;
  if (n < 0) return true;
  HeldCounts::SuffixRun& run = held->suffixRun;
  if (run.holds && run.index == n && run.interval == hit.interval) {
    MarkFilled(context, TableSuffixes);
    ++run.hits;
    run.users += hit.isNew == 1 ? 1 : 0;
    held->held = true;
    return true;
  }
  if (run.holds) FlushSuffixRun(context, run);
  DWORD slot = 0;
  if (!Count(context, TableSuffixes, context->suffixLabels[n], hit.interval, hit.isNew, true, &slot)) return false;
  run.holds = true;
  run.index = n;
  run.slot = slot + 1;
  run.interval = hit.interval;
  return true;
}

bool CountOrigin(Hit& hit) {
  AnalysisContext* context = hit.context;
  // The visit origin counters move with the country table at the end of a split analysis.
  if (hit.isNew != 1 || !Owns(context, TableCountries)) return true;
  TemplateTable& summary = context->templateTable;
  char code[sizeof(OrganizationRecord::country)] = "US";
  bool numeric = true;
  if (hit.organisationFound) {
    NameOf(hit.organisation.country, code, sizeof code);
    numeric = false;
  } else if (const std::string_view label = CountryLabel(hit.DomainText()); !label.empty()) {
    if (InTextList(context->USDomains, label)) {
      numeric = false;
    } else if (label.size() < 3) {
      NameOf(label, code, sizeof code);
      for (char* c = code; *c; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
      }
      numeric = false;
    }
  }
  const bool everyCountry = strcmp(context->country, "*") == 0;
  const bool domestic = everyCountry || qvp::EqualNoCase(code, context->country);
  if (numeric) {
    Bump(summary.numericVisits, hit.interval);
  } else if (domestic) {
    Bump(summary.domesticVisits, hit.interval);
  } else {
    Bump(summary.internationalVisits, hit.interval);
  }
  if (Needed(context, TableCountries) && !numeric && !Count(context, TableCountries, code, hit.interval, hit.isNew)) {
    return false;
  }
  if (Needed(context, TableVisitorOrigin)) {
    const char* origin;
    if (numeric) {
      origin = hit.words.legends[kLegendUnknown].c_str();
    } else if (everyCountry) {
      origin = GetCountryName(context, context->country);
    } else if (qvp::EqualNoCase(code, context->country)) {
      origin = code;
    } else {
      origin = hit.words.legends[kLegendInternational].c_str();
    }
    if (!Count(context, TableVisitorOrigin, origin, hit.interval, hit.isNew)) return false;
  }
  const OrganizationRecord& org = hit.organisation;
  if (Needed(context, TableStates) && !numeric && (qvp::EqualNoCase(code, "US") || qvp::EqualNoCase(code, "CA")) &&
      hit.organisationFound && org.state[0] && !Count(context, TableStates, org.state, hit.interval, hit.isNew)) {
    return false;
  }
  if (Needed(context, TableCities) && !numeric && domestic && hit.organisationFound && org.city[0] &&
      strcmp(org.city, "N/A") != 0) {
    char name[kNameBuffer];
    const char* country = GetCountryName(context, org.country);
    if (org.state[0]) {
      snprintf(name, sizeof name, "%s, %s, %s", org.city, GetStateName(context, org.state), country);
    } else {
      snprintf(name, sizeof name, "%s, %s", org.city, country);
    }
    if (!Count(context, TableCities, name, hit.interval, hit.isNew)) return false;
  }
  return true;
}

// Whether `domain` is the numeric-IP text.
bool IsNumericIPDomain(AnalysisContext* context, std::string_view domain) {
  HeldCounts* held = HeldCountsOf(context);
  if (!held) return domain == LoadEngineString(kTextNumericIP);
  HeldCounts::NumericIP& memo = held->numericIP;
  if (!memo.known) {
    const char* text = LoadEngineString(kTextNumericIP);
    const size_t length = strlen(text);
    memo.length = length < sizeof memo.text ? length : SIZE_MAX;
    if (length < sizeof memo.text) memcpy(memo.text, text, length);
    memo.known = strcmp(text, ENGINE_TEXT_NOT_FOUND) != 0;
  }
  return domain.size() == memo.length && SameNameBytes(domain.data(), memo.text, memo.length);
}

bool CountOrganisation(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!(Needed(context, TableOrganisations) || Needed(context, TableStates) ||
        Needed(context, TableCities))) return true;
  const std::string_view domain = hit.DomainText();
  const bool byHost = domain.empty() || IsNumericIPDomain(context, domain);
  MarkFilled(context, TableOrganisations);
  SummaryTable* table = ContextTable(context, TableOrganisations);
  DWORD found;
  if (!byHost) {
    found = InsertMeasuredName(0, nullptr, context, table, Name(domain.data(), domain.size()), hit.time,
                               context->CachedTime, context->MaxTopCount,
                               RecentRowsOf(context, &HeldCounts::organisationRows));
  } else if (hit.ClientHost()[0]) {
    found = InsertMeasuredName(0, nullptr, context, table, hit.ClientHostName(), hit.time, context->CachedTime,
                               context->MaxTopCount,
                               RecentRowsOf(context, &HeldCounts::organisationRows));
  } else {
    found = InsertNameItem(0, nullptr, context, table, LoadEngineString(kTextUnknown), nullptr, hit.time,
                           context->CachedTime, context->MaxTopCount);
  }
  return found && CountIntervalHitAndUser(table->items[found - 1], hit.interval, hit.isNew);
}

// Counts a hit (a user when `user` is 1) of the row named `text` (`length` bytes) in table n,
// held row `r` of the context's held counts: through the table at the row's first count in the
// interval, and held from then on.
__attribute__((noinline)) bool CountHeldRow(AnalysisContext* context, int n, int r, const char* text, size_t length,
                                            DWORD interval, DWORD user, bool clearEmpty) {
  const Name name(text, length);
  HeldCounts* held = HeldCountsOf(context);
  if (!held) return Count(context, n, name, interval, user, clearEmpty) != nullptr;
  HeldCounts::Row& row = held->rows[r];
  const DWORD users = user == 1 ? 1 : 0;
  if (interval >= kMaxIntervals && row.slot != 0) {
    if (clearEmpty) MarkFilled(context, n);
    ++row.laterHits;
    row.laterUsers += users;
    held->held = true;
    return true;
  }
  DWORD slot = 0;
  if (!Count(context, n, name, interval, user, clearEmpty, &slot)) return false;
  // Another row's name given for the same held row (a setting changed) keeps it counted in the table.
  if (row.slot != 0 && row.slot != slot + 1) return true;
  row.slot = slot + 1;
  if (interval < kMaxIntervals) row.counted |= uint32_t{1} << interval;
  return true;
}

// CountHeldRow, with a row already counted in the interval held here.
inline bool CountHeld(AnalysisContext* context, int n, int r, const char* text, size_t length, DWORD interval,
                      DWORD user, bool clearEmpty) {
  if (HeldCounts* held = context->heldCounts; held && interval < kMaxIntervals) {
    HeldCounts::Row& row = held->rows[r];
    if ((row.counted >> interval) & 1) {
      if (clearEmpty) MarkFilled(context, n);
      ++row.hits[interval];
      row.users[interval] += user == 1 ? 1 : 0;
      held->held = true;
      return true;
    }
  }
  return CountHeldRow(context, n, r, text, length, interval, user, clearEmpty);
}

// Weekdays and hours list every name in calendar order: the table is filled before its first count.
bool Prefilled(AnalysisContext* context, int n) {
  const SummaryTable* table = ContextTable(context, n);
  return table && !context->reportTables[n].empty && table->qvCount != 0;
}

bool PrefillTable(AnalysisContext* context, int n, const char* const* names, int count) {
  SummaryTable* table = ContextTable(context, n);
  if (!table) return false;
  if (Prefilled(context, n)) return true;
  MarkFilled(context, n);
  for (int k = 0; k < count; ++k) {
    if (!FindOrAddName(table, names[k])) return false;
  }
  return true;
}

bool CountCalendar(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (Needed(context, TableWeekdays)) {
    if (!Prefilled(context, TableWeekdays)) {
      const char* days[7];
      for (int d = 0; d < 7; ++d) days[d] = hit.words.shortWeekdays[d].c_str();
      if (!PrefillTable(context, TableWeekdays, days, 7)) return false;
    }
    const DWORD weekday = (hit.time / 86400 + 4) % 7;  // 1 January 1970 was a Thursday
    const std::string& day = hit.words.shortWeekdays[weekday];
    if (!CountHeld(context, TableWeekdays, HeldCounts::kWeekdayRows + static_cast<int>(weekday),
                   day.c_str(), day.size(), hit.interval, hit.isNew, false)) {
      return false;
    }
  }
  if (Needed(context, TableHours)) {
    if (!PrefillTable(context, TableHours, kHourNames, 24)) return false;
    const DWORD hour = (hit.time % 86400) / 3600;
    if (!CountHeld(context, TableHours, HeldCounts::kHourRows + static_cast<int>(hour),
                   kHourNames[hour], kHourNameLength, hit.interval, hit.isNew, false)) {
      return false;
    }
  }
  return true;
}

// Steps from the request class on; false on a failed table operation.
bool CountRequest(Hit& hit) {
  AnalysisContext* context = hit.context;
  TemplateTable& summary = context->templateTable;
  const HitRecord& record = hit.record;
  const bool wantsPage = WantsPageName(context);
  switch (record.methodCode) {
    case 0:
      // Only the form and page steps ask; a worker without their tables leaves the URL unread.
      if (wantsPage || Needed(context, TableForms) || Needed(context, TableFormResults))
        hit.form = hit.url.find('?') != std::string_view::npos;
      break;
    case 1:
      hit.upload = true;
      break;
    case 2:
      hit.form = true;
      break;
    default:
      break;
  }
  if (hit.success) ++summary.TodaysHits;
  Bump(summary.hits, hit.interval);
  if (record.status == 304) {
    Bump(summary.cachedHits, hit.interval);
  } else if (!hit.success) {
    Bump(summary.failedHits, hit.interval);
  } else if (hit.interval < kMaxIntervals) {
    summary.bytes[hit.interval] += record.bytes;
  }
  // A request outside the method list (a server's own OPTIONS *, a connection closed without a
  // request, a scanner's bytes) is a hit with its status and bytes, but names no page.
  const bool namesPage = record.methodCode < kOtherMethod;
  if (hit.form && !CountForm(hit)) return false;
  if (!hit.success) return true;

  if (namesPage && !CountAds(hit)) return false;
  if (namesPage && wantsPage) {
    // Told from its first letters: the protocol is not measured for it.
    const char* protocol = record.protocolText;
    hit.ftp = protocol && (protocol[0] | 0x20) == 'f' && (protocol[1] | 0x20) == 't' && (protocol[2] | 0x20) == 'p';
    char buffer[kNameBuffer];
    const PageName page = MakePageName(hit, hit.url.substr(0, std::min(hit.url.size(), kUrlSpan)), buffer);
    if (!hit.form && !CountPage(hit, page)) return false;
    if (!CountDirectory(hit, page)) return false;
  }
  // A worker of a split analysis that owns none of the later tables leaves them to their owners.
  if (!OwnsAnyOf(context, kTablesAfterPages)) return true;
  if (!CountReferrer(hit)) return false;
  // Most records name no user: the text is measured only when it holds one.
  if (summary.TopTablesCount > TableAuthUsers && Needed(context, TableAuthUsers) && record.authUserText &&
      record.authUserText[0]) {
    char name[kLongNameBuffer];
    if (!Count(context, TableAuthUsers, NameOf(TextOf(record.authUserText), name, sizeof name), hit.interval,
               hit.isNew))
      return false;
  }
  return CountAgent(hit) && CountSuffix(hit) && CountOrigin(hit) && CountOrganisation(hit) && CountCalendar(hit);
}

// A stored day keeps at most dayTableLimit client hosts: once a new host would pass the limit,
// the table goes on as a cached one like the organisations, the weakest hosts folding into
// "Others", so that a busy day's memory stays bounded. Below the limit it stays a plain table.
bool CountClientHost(Hit& hit) {
  AnalysisContext* context = hit.context;
  SummaryTable* table = ContextTable(context, TableClientHosts);
  const DWORD limit = context->dayTableLimit;
  if (limit == 0 || !table ||
      (!HasOthersItem(table) && (table->qvCount < limit || FindNameSlot(table, hit.ClientHost()) != kNoSlot))) {
    return Count(context, TableClientHosts, hit.ClientHostName(), hit.interval, hit.isNew, true, nullptr, nullptr,
                 RecentRowsOf(context, &HeldCounts::clientHostRows)) != nullptr;
  }
  MarkFilled(context, TableClientHosts);
  if (!AddOthersItem(context, table, 1)) return false;
  const DWORD found =
      InsertNameItem(0, nullptr, context, table, hit.ClientHost(), nullptr, hit.time, context->CachedTime, limit);
  return found && CountIntervalHitAndUser(table->items[found - 1], hit.interval, hit.isNew);
}

}  // namespace

DWORD AnalysisIntervalOf(const AnalysisContext* context, DWORD t) {
  if (context->intervalLayout == IntervalLayout::ByRange) return IntervalOf(context, t);
  return MonthIntervalOf(context->intervalLayout, context->reportStart, t);
}

void EnableReferrerLogTables(AnalysisContext* context) {
  ReportTableAt(context, TableReferrers).needed = 1;
  ReportTableAt(context, TableReferringSites).needed = 1;
}

void EnableAgentLogTables(AnalysisContext* context) {
  for (int n : {TableBrowsers, TablePlatforms, TableSpiders, TableNetscape, TableExplorer}) {
    ReportTableAt(context, n).needed = 1;
  }
}

int UpdateTimeOnPage(AnalysisContext* context, DWORD formFlag, DWORD visitorSlot, DWORD pageSlot, DWORD time) {
  return UpdateVisitTimeOnPage(context, formFlag, TableItem(context->templateTable.TopUsersPtr, visitorSlot), pageSlot,
                               time);
}

int UpdateVisitTimeOnPage(AnalysisContext* context, DWORD formFlag, NameTableItem* visitor, DWORD pageSlot, DWORD time) {
  if (!visitor) return 0;
  int result = 0;
  if (visitor->qvLastPageTime != 0) {
    const DWORD seconds = std::max(time, visitor->qvLastPageTime) - visitor->qvLastPageTime;
    visitor->qvTimeOnPages += seconds;
    ++visitor->qvTimeOnPagesCount;
    SummaryTable* pages = ContextTable(context, visitor->qvLastPageWasForm == 1 ? TableForms : TableDocuments);
    if (NameTableItem* page = TableItem(pages, visitor->qvLastPageEntryItem)) {
      page->qvTimeOnPages += seconds;
      ++page->qvTimeOnPagesCount;
    }
    result = 1;
  }
  visitor->qvLastPageWasForm = formFlag;
  visitor->qvLastPageTime = time;
  visitor->qvLastPageEntryItem = pageSlot;
  return result;
}

int AnalyzeHit(AnalysisContext* context, const HitRecord& record, const HitSessionView& session) {
  return AnalyzeHit(context, record, session, nullptr);
}

namespace {

// A referrer or agent log's record: false when the analysis counts another kind of log.
[[gnu::cold, gnu::noinline]] bool TakeFieldLogKind(AnalysisContext* context, WORD logKind) {
  if (context->analysisLogKind != 1 && context->analysisLogKind != logKind) return false;
  context->analysisLogKind = logKind;
  if (logKind == kReferrerLog) {
    EnableReferrerLogTables(context);
  } else {
    EnableAgentLogTables(context);
  }
  return true;
}

}  // namespace

int AnalyzeHit(AnalysisContext* context, const HitRecord& record, const HitSessionView& session, SharedVisit* visit) {
  if (!context || !context->vocabulary) return 0;
  if (!context->reportTablesReady) InitReportTableList(context);
  Hit hit(context, record, session);

  if (record.logKind == kReferrerLog || record.logKind == kAgentLog) [[unlikely]] {
    if (!TakeFieldLogKind(context, record.logKind)) return 1;
  } else {
    context->analysisLogKind = record.logKind;
  }
  // A record without a time (a referrer or agent log without dates) stays in the current day.
  if (KeepsSummary(context) && hit.time != 0 && !InCurrentDay(context->templateTable, hit.time)) {
    UpdateSummaryByDay(context, hit.time);
  }
  if (Needed(context, TableBandwidth) && record.bytes != 0 &&
      !CountHeld(context, TableBandwidth, HeldCounts::kBandwidthRow, " ", 1, hit.interval, 0, true)) {
    return 0;
  }

  hit.url = TextOf(record.urlText, record.urlLength);
  if (hit.success && visit && visit->given) {
    if (visit->banned) return 1;
    hit.isNew = visit->isNew;
    hit.visitor = visit->details;
  } else if (hit.success) {
    int result = 1;
    const bool counted = CountVisit(hit, &result);
    if (visit) {
      visit->banned = !counted && result == 1;
      visit->isNew = hit.isNew;
      visit->found = hit.visitor != nullptr;
      visit->visitorSlot = hit.visitorSlot;
    }
    if (!counted) return result;
  } else if (!CountErrors(hit)) {
    return 0;
  }
  if (hit.success && Needed(context, TableClientHosts) && !CountClientHost(hit)) return 0;
  if (!CountSearch(hit)) return 0;
  hit.RewriteDomain();
  if (hit.isNew == 1 && (Needed(context, TableCountries) || Needed(context, TableVisitorOrigin) ||
                         Needed(context, TableStates) ||
                         Needed(context, TableCities) || Needed(context, TableOrganisations))) {
    hit.organisationFound = LookupOrganization(context, context->organisationFileSize, hit.Domain(), &hit.organisation);
  }
  if (record.methodCode >= kOtherMethod) Bump(context->templateTable.otherMethodHits, hit.interval);
  return CountRequest(hit) ? 1 : 0;
}
