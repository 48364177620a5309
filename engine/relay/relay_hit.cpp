// Counting one proxy request: intervals and days, the visitor, cache results and errors, search
// words, sites and users with their user-on-site records, documents, transfers, extensions,
// agents, domain types, origin, organisations, weekdays and hours.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "day_summary.h"
#include "engine_texts.h"
#include "hitcore/keywords.h"
#include "log_settings.h"  // kTextNumericIP, kTextUnknown
#include "relay_analysis.h"
#include "table_support.h"

namespace relay {

namespace {

constexpr size_t kAgentSpan = 99;

// The tables each step of the counting reads alone.
constexpr uint64_t kFileTables = TableMask({TopDocuments, TopDownloads, TopUploads, TopExtensions});
constexpr uint64_t kStatusTables = TableMask({SummaryProxyStatus, DetailedProxyStatus});
constexpr uint64_t kErrorTables = TableMask({TopServerErrors, TopClientErrors});
constexpr uint64_t kSearchTables = TableMask({TopSearchEngines, TopSearchKeywords});
constexpr uint64_t kAgentTables = TableMask({TopBrowsers, TopPlatforms, TopSpiders, TopNetscape, TopExplorer});
constexpr uint64_t kOrganisationTables = TableMask({TopCompanies, TopStates, TopCities});

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

const char* TextOf(const char* text) { return text ? text : ""; }

// Whether the C text `item` is `text` but for case. Walks the item only as far as it matches,
// so the lists' entries need not be measured for each request.
bool ItemIsNoCase(const char* item, std::string_view text) {
  for (const char c : text) {
    if (*item == 0 || Lower(*item) != Lower(c)) return false;
    ++item;
  }
  return *item == 0;
}

bool InList(const TextList& list, std::string_view text) {
  if (text.empty()) {
    for (WORD n = 0; n < list.count; ++n) {
      if (list.items[n][0] == 0) return true;
    }
    return false;
  }
  // Most entries differ in their first character: only those that do not are compared on.
  const char first = Lower(text[0]);
  for (WORD n = 0; n < list.count; ++n) {
    const char* item = list.items[n];
    if (Lower(item[0]) == first && ItemIsNoCase(item + 1, text.substr(1))) return true;
  }
  return false;
}

// Counts a hit (and a user when `newVisit` is 1) in the row for `name` of table n, when the
// table is needed; false when memory ran out.
bool CountRow(AnalysisContext* context, int n, const char* name, DWORD interval, DWORD newVisit) {
  if (!TableNeeded(context, n)) return true;
  NameTableItem* row = FindOrAddRow(context, n, name);
  return row && CountShortRowHitAndUser(row, interval, newVisit);
}

// CountRow for a label whose row is remembered in `*hint`.
bool CountLabelRow(AnalysisContext* context, int n, const char* label, DWORD* hint, DWORD interval, DWORD newVisit) {
  if (!TableNeeded(context, n)) return true;
  NameTableItem* row = FindOrAddLabelRow(context, n, label, hint);
  return row && CountShortRowHitAndUser(row, interval, newVisit);
}

thread_local const VisitCloseSink* t_closeSink = nullptr;

void CloseVisit(void* owner, DWORD slot) {
  if (const VisitCloseSink* sink = t_closeSink) sink->closed(sink->owner, slot);
  FinishVisitorSession(static_cast<AnalysisContext*>(owner), slot);
}

NameInsertHooks HooksOf(AnalysisContext* context) { return NameInsertHooks{OthersText(context), CloseVisit, context}; }

}  // namespace

// A name of a user-on-site record: the row's own text when the record spells it the same way,
// else a copy. Either is the whole name the record is searched by. Null when memory runs out.
const char* RecordName(const char* rowName, const char* text, uint8_t owned, uint8_t* ownedNames) {
  if (rowName && strcmp(rowName, text) == 0) return rowName;
  char* copy = AnalysisCopyText(text);
  if (!copy) return nullptr;
  *ownedNames |= owned;
  return copy;
}

namespace {

// A name the record is counted under, measured and hashed once.
struct CountedName {
  const char* text = "";
  size_t length = 0;
  DWORD hash = 0;
  bool hashed = false;  // else a look-up hashes it if the row counted last is not it
  const DWORD* Hash() const { return hashed ? &hash : nullptr; }
};

CountedName Hashed(const char* text, size_t length) { return {text, length, HashNameNoCase(text, length), true}; }

// A look-up of a name in a table waits in turn for the index entry it probes first, the row
// array's entry, the row and the row's name, which lie at random over the run's memory. Each
// step is asked of the cache as soon as the one before has come in (the name's hash known first).
enum class ProbeStep { kIndex, kRowEntry, kRow, kName };

void PrefetchProbe(AnalysisContext* context, int n, DWORD hash, ProbeStep step) {
  const SummaryTable* table = ContextTable(context, n);
  if (!table || table->indexCapacity == 0) return;
  const NameIndexEntry* entry = &table->indexEntries[IndexHome(hash, table->indexCapacity, table->fullerIndex)];
  if (step == ProbeStep::kIndex) {
    __builtin_prefetch(entry);
    return;
  }
  if (entry->slot == kIndexEmpty || entry->hash != hash) return;
  if (step == ProbeStep::kRowEntry) {
    __builtin_prefetch(&table->items[entry->slot]);
  } else if (const NameTableItem* row = table->items[entry->slot]) {
    __builtin_prefetch(step == ProbeStep::kRow ? static_cast<const void*>(row) : row->qvString);
  }
}

// An extension of 1-7 characters and its length in one word, never 0; 0 for any other.
uint64_t ExtensionKey(std::string_view extension) {
  if (extension.empty() || extension.size() > 7) return 0;
  uint64_t key = extension.size();
  for (const char c : extension) key = key << 8 | static_cast<uint8_t>(c);
  return key;
}

// The type lists' answers for a non-empty extension, looked up in them once for each extension
// kept (the lists do not change during the analysis); an extension not kept is answered in
// `scratch`.
ExtensionKinds* KindsOf(AnalysisContext* context, std::string_view extension, ExtensionKinds* scratch) {
  static_assert(kExtensionKindsKept == 16, "the entry is the key's top four bits");
  const uint64_t key = ExtensionKey(extension);
  ExtensionKinds* kinds = key ? &context->extensionKinds[(key * 0x9E3779B97F4A7C15ull) >> 60] : scratch;
  if (key && kinds->key == key) return kinds;
  *kinds = {key, InList(context->DocumentTypes, extension), InList(context->DownloadTypes, extension), 0};
  return kinds;
}

// The domain-type suffix of a site: scanning from the end, the first tail after a "." longer
// than 2 characters; empty when there is none or the characters scanned are all digits.
std::string_view SuffixOf(std::string_view site) {
  bool digits = true;
  for (size_t n = site.size(); n-- > 0;) {
    const char c = site[n];
    if (c == '.') {
      if (site.size() - n - 1 > 2) return digits ? std::string_view() : site.substr(n + 1);
    } else if (!IsDigit(c)) {
      digits = false;
    }
  }
  return {};
}

struct Hit {
  Hit(AnalysisContext* analysis, ProxyHitRecord& hitRecord) : context(analysis), record(hitRecord) {}
  AnalysisContext* context;
  ProxyHitRecord& record;
  CountedName site;  // the record's site, when the site or user tables count it
  CountedName url;   // the URL the file tables count
  bool document = false;  // the documents table counts the URL
  DWORD interval = 0;
  DWORD isNew = 0;
  DWORD visitorSlot = 0;
  NameTableItem* visitor = nullptr;
  NameTableItem* pages = nullptr;  // holds the visit's file lists and last document
  bool organisationLooked = false;
  bool organisationFound = false;
  OrganizationRecord organisation;  // zeroed when first looked up: most hits never ask

  const OrganizationRecord* Organisation() {
    if (!organisationLooked) {
      organisationLooked = true;
      organisation = OrganizationRecord{};
      organisationFound = LookupOrganization(context, RecordDomain(record), &organisation) != 0;
    }
    return organisationFound ? &organisation : nullptr;
  }
};

bool CountVisitor(Hit& hit) {
  AnalysisContext* context = hit.context;
  TemplateTable& summary = context->templateTable;
  // A client back after a few others is found through the rows kept for it, without a hash.
  const char* host = hit.record.clientHost;
  const DWORD found = InsertMeasuredNameWith(HooksOf(context), 1, &hit.isNew, summary.TopUsersPtr,
                                             MeasuredName(host, strlen(host)), hit.record.time, context->CachedTime,
                                             kUnboundedTop, &context->recentVisitors);
  if (!found) return false;
  hit.visitorSlot = found - 1;
  hit.visitor = summary.TopUsersPtr->items[hit.visitorSlot];
  if (hit.isNew == 1) {
    ++summary.TodaysUsers;
    ++summary.visits[hit.interval];
  }
  if (!CountIntervalHit(hit.visitor, hit.interval)) return false;
  hit.visitor->qvTotalBytes += hit.record.bytes;
  return true;
}

// A row of the user tables (29 client addresses, 27 authenticated users): a hit, a user on a
// new visit, the bytes unless not modified; then the pair with the site.
// `siteHash` is the site row's name hash.
bool CountUser(Hit& hit, int table, const char* name, NameTableItem* site, DWORD siteHash, DWORD siteSlot) {
  DWORD slot = 0;
  NameTableItem* row = FindOrAddRow(hit.context, table, name, &slot);
  if (!row || !CountShortRowHit(row, hit.interval)) return false;
  if (hit.isNew == 1 && !CountShortRowUser(row, hit.interval)) return false;
  if (hit.record.status != 304) row->qvTotalBytes += hit.record.bytes;
  // An analysis that keeps no interval counts of the pairs counts them beyond the intervals.
  const DWORD pairInterval = hit.context->userSiteIntervals ? hit.interval : kMaxIntervals;
  // The rows were found by the pair's names, so their hashes (kept by their tables) are the names'.
  const PairNameHashes hashes{siteHash, IndexedNameHash(ContextTable(hit.context, table), slot), siteSlot, slot};
  CountUserOnSite(row, site, pairInterval, hit.record, table, &hit.context->userSiteBlocks, &hashes);
  return true;
}

// The site row (with the visitor's list of sites), then the users' rows and pairs with it; in a
// split analysis the lead counts the site and hands its row to the owner of the user tables.
bool CountSitesAndUsers(Hit& hit, RecordVisit* visit) {
  AnalysisContext* context = hit.context;
  const bool given = visit && visit->given;
  const bool asked = given ? visit->site != nullptr
                     : visit ? visit->sitesAsked
                             : TableNeeded(context, TopVisitedSites) || TableNeeded(context, TopUsers) ||
                                   TableNeeded(context, TopAuthUsers);
  if (!asked) return true;
  for (int n : {TopVisitedSites, TopUsers, TopAuthUsers}) {
    if (!OwnsTable(context, n)) continue;
    context->reportTables[n].needed = 1;
    context->reportTables[n].empty = 0;
  }
  const ProxyHitRecord& record = hit.record;
  NameTableItem* site = given ? visit->site : nullptr;
  DWORD siteHash = given ? visit->siteHash : 0;
  DWORD siteSlot = given ? visit->siteSlot : 0;
  if (!given) {
    site = FindOrAddRow(context, TopVisitedSites, hit.site.text, hit.site.length, hit.site.Hash(), &siteSlot);
    if (!site || !CountShortRowHit(site, hit.interval)) return false;
    if (record.success == 1 && AddTopNameValue(context, hit.visitor, VisitorSites, siteSlot) &&
        !CountShortRowUser(site, hit.interval)) {
      return false;
    }
    if (record.status != 304) site->qvTotalBytes += record.bytes;
    siteHash = IndexedNameHash(ContextTable(context, TopVisitedSites), siteSlot);
    if (visit) {
      visit->site = site;
      visit->siteHash = siteHash;
      visit->siteSlot = siteSlot;
    }
  }
  // The client and login-name tables are counted by one owner.
  if (!OwnsTable(context, TopUsers)) return true;
  if (!CountUser(hit, TopUsers, record.clientHost, site, siteHash, siteSlot)) return false;
  const char* user = TextOf(record.authUserText);
  return *user == 0 || CountUser(hit, TopAuthUsers, user, site, siteHash, siteSlot);
}

// A row of a file table (documents, downloads, uploads) for the URL, with a user when the row
// is new in the visitor's list; the row's slot, or -1 when memory ran out.
LONG CountFileRow(Hit& hit, int table, int list) {
  // The file tables' owner is given the visit's lists with each record.
  if (!hit.pages) return kNoSlot;
  DWORD slot = 0;
  NameTableItem* row = FindOrAddRow(hit.context, table, hit.url.text, hit.url.length, hit.url.Hash(), &slot);
  if (!row || !CountShortRowHit(row, hit.interval)) return kNoSlot;
  if (AddTopNameValue(hit.context, hit.pages, list, slot) && !CountShortRowUser(row, hit.interval)) return kNoSlot;
  return static_cast<LONG>(slot);
}

bool CountFiles(Hit& hit, bool upload, std::string_view extension, ExtensionKinds& kinds) {
  AnalysisContext* context = hit.context;
  TemplateTable& summary = context->templateTable;
  if (hit.document) {
    ++summary.DocumentHits;
    const LONG slot = CountFileRow(hit, TopDocuments, VisitorDocuments);
    if (slot == kNoSlot) return false;
    CountLastPageTime(hit.pages, summary.TopTablesPtr, static_cast<DWORD>(slot), hit.record.time);
  }
  if (upload) {
    if (TableNeeded(context, TopUploads) && CountFileRow(hit, TopUploads, VisitorUploads) == kNoSlot) return false;
  } else if (kinds.download && TableNeeded(context, TopDownloads)) {
    if (CountFileRow(hit, TopDownloads, VisitorDownloads) == kNoSlot) return false;
  }
  if (TableNeeded(context, TopExtensions) && !upload && !extension.empty() && hit.record.status != 304) {
    // Only the bytes written are set: an initialiser would clear all of the buffer each record.
    char name[kCountedUrlSize];
    name[0] = '*';
    name[1] = '.';
    const size_t take = std::min(extension.size(), sizeof name - 3);
    memcpy(name + 2, extension.data(), take);
    name[2 + take] = 0;
    NameTableItem* row = FindOrAddLabelRow(context, TopExtensions, name, &kinds.row);
    if (!row || !CountShortRowHit(row, hit.interval)) return false;
    row->qvTotalBytes += hit.record.bytes;
  }
  return true;
}

bool CountAgent(Hit& hit) {
  AnalysisContext* context = hit.context;
  bool any = false;
  for (int n : {TopBrowsers, TopPlatforms, TopSpiders, TopNetscape, TopExplorer}) any = any || TableNeeded(context, n);
  if (!any) return true;
  std::string_view agent(TextOf(hit.record.agentText));
  agent = agent.substr(0, agent.find("  "));
  char cut[kAgentSpan + 1];
  char upper[kAgentSpan + 1];
  const size_t length = std::min(agent.size(), kAgentSpan);
  for (size_t n = 0; n < length; ++n) {
    cut[n] = agent[n];
    upper[n] = Upper(agent[n]);
  }
  cut[length] = upper[length] = 0;
  const std::string_view upperAgent(upper, length);
  const std::string_view spider = SpiderNameOf(agent, upperAgent);
  if (!spider.empty()) {
    const std::string name(spider);
    if (!CountRow(context, TopSpiders, name.c_str(), hit.interval, hit.isNew)) return false;
  }
  const char* family = BrowserNameOf(upperAgent, OthersText(context));
  if (!family) family = cut;
  if (!CountRow(context, TopBrowsers, family, hit.interval, hit.isNew)) return false;
  const int versionTable = strcmp(family, "Microsoft Internet Explorer") == 0 ? TopExplorer
                           : strcmp(family, "Netscape") == 0                  ? TopNetscape
                                                                              : -1;
  if (versionTable >= 0 && TableNeeded(context, versionTable)) {
    char version[128];
    AppendBrowserVersion(agent, family, version, sizeof version);
    if (!CountRow(context, versionTable, version, hit.interval, hit.isNew)) return false;
  }
  const char* platform = PlatformNameOf(upperAgent);
  return CountRow(context, TopPlatforms, platform ? platform : OthersText(context), hit.interval, hit.isNew);
}

bool CountSuffix(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!TableNeeded(context, TopSuffixes)) return true;
  const std::string suffix(SuffixOf(hit.record.site));
  if (suffix.empty()) return true;
  for (WORD n = 0; n < context->suffixCount; ++n) {
    if (CompareNamesNoCase(context->suffixTexts[n], suffix.c_str()) == 0) {
      return CountRow(context, TopSuffixes, context->suffixLabels[n], hit.interval, hit.isNew);
    }
  }
  return true;
}

const char* CountryNameOf(const AnalysisContext* context, const char* code) {
  const std::string* name = context->vocabulary ? FindNameEntry(context->vocabulary->countries, code) : nullptr;
  return name ? name->c_str() : code;
}

const char* StateNameOf(const AnalysisContext* context, const char* code) {
  const std::string* name = context->vocabulary ? FindNameEntry(context->vocabulary->states, code) : nullptr;
  return name ? name->c_str() : code;
}

const char* LegendOf(const AnalysisContext* context, LegendText legend, const char* fallback) {
  return context->vocabulary ? context->vocabulary->legends[legend].c_str() : fallback;
}

// Where the first request of a visit comes from.
bool CountOrigin(Hit& hit) {
  AnalysisContext* context = hit.context;
  TemplateTable& summary = context->templateTable;
  char code[kCountrySize] = "US";
  bool resolved = false;
  const std::string_view site(hit.record.site);
  const size_t dot = site.find_last_of('.');
  if (dot != std::string_view::npos) {
    const std::string tail(site.substr(dot + 1));
    const bool numeric = std::all_of(tail.begin(), tail.end(), IsDigit);
    if (!numeric) {
      if (InList(context->USDomains, tail)) {
        resolved = true;
      } else if (tail.size() < 3) {
        snprintf(code, sizeof code, "%s", tail.c_str());
        resolved = true;
      } else if (context->organisationFile && context->organisationFile != INVALID_HANDLE_VALUE) {
        const OrganizationRecord* organisation = hit.Organisation();
        if (organisation && organisation->country[0]) {
          snprintf(code, sizeof code, "%s", organisation->country);
          resolved = true;
        }
      }
    }
  }
  for (char* c = code; *c; ++c) *c = Upper(*c);
  const bool everywhere = strcmp(context->country, "*") == 0;
  const bool home = everywhere || CompareNamesNoCase(code, context->country) == 0;
  if (!resolved) {
    ++summary.unresolvedVisits[hit.interval];
  } else if (!home) {
    ++summary.internationalVisits[hit.interval];
  } else {
    ++summary.domesticVisits[hit.interval];
  }
  if (resolved && !CountRow(context, TopCountries, code, hit.interval, 1)) return false;
  const char* visitorRow = !resolved   ? LegendOf(context, kLegendUnknown, "Unknown")
                           : everywhere ? CountryNameOf(context, context->country)
                           : home       ? code
                                        : LegendOf(context, kLegendInternational, "International");
  if (!CountRow(context, TopVisitors, visitorRow, hit.interval, 1)) return false;
  if (!resolved) return true;
  if (TableNeeded(context, TopStates) && (strcmp(code, "US") == 0 || strcmp(code, "CA") == 0)) {
    const OrganizationRecord* organisation = hit.Organisation();
    if (organisation && organisation->state[0] &&
        !CountRow(context, TopStates, organisation->state, hit.interval, 1)) {
      return false;
    }
  }
  if (TableNeeded(context, TopCities) && home) {
    const OrganizationRecord* organisation = hit.Organisation();
    if (organisation && organisation->city[0]) {
      char name[300];
      if (organisation->state[0]) {
        snprintf(name, sizeof name, "%s, %s, %s", organisation->city, StateNameOf(context, organisation->state),
                 CountryNameOf(context, code));
      } else {
        snprintf(name, sizeof name, "%s, %s", organisation->city, CountryNameOf(context, code));
      }
      if (!CountRow(context, TopCities, name, hit.interval, 1)) return false;
    }
  }
  return true;
}

bool CountOrganisation(Hit& hit) {
  AnalysisContext* context = hit.context;
  if (!TableNeeded(context, TopCompanies) && !TableNeeded(context, TopStates) && !TableNeeded(context, TopCities)) {
    return true;
  }
  const char* name = RecordDomain(hit.record);
  if (strcmp(name, LoadEngineString(kTextNumericIP)) == 0) {
    name = hit.record.clientHost[0] ? hit.record.clientHost : LoadEngineString(kTextUnknown);
  }
  SummaryTable* table = ContextTable(context, TopCompanies);
  context->reportTables[TopCompanies].empty = 0;
  const DWORD found = InsertNameItemWith(HooksOf(context), 0, nullptr, table, name, nullptr, hit.record.time,
                                         context->CachedTime, context->MaxTopCount);
  if (!found) return false;
  return CountShortRowHitAndUser(table->items[found - 1], hit.interval, hit.isNew);
}

bool CountCalendar(Hit& hit) {
  AnalysisContext* context = hit.context;
  const DWORD t = hit.record.time;
  if (TableNeeded(context, TopWeekdays)) {
    const ReportVocabulary* words = context->vocabulary;
    static const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto weekday = [words](DWORD n) { return words ? words->shortWeekdays[n].c_str() : kWeekdays[n]; };
    if (context->reportTables[TopWeekdays].empty) {
      for (DWORD n = 0; n < 7; ++n) {
        if (!FindOrAddRow(context, TopWeekdays, weekday(n))) return false;
      }
    }
    const DWORD day = (t / 86400 + 4) % 7;
    if (!CountLabelRow(context, TopWeekdays, weekday(day), &context->labelRows.weekdays[day], hit.interval, hit.isNew)) {
      return false;
    }
  }
  if (TableNeeded(context, TopHours)) {
    static const char* const kHours[24] = {
        "00:00-00:59", "01:00-01:59", "02:00-02:59", "03:00-03:59", "04:00-04:59", "05:00-05:59",
        "06:00-06:59", "07:00-07:59", "08:00-08:59", "09:00-09:59", "10:00-10:59", "11:00-11:59",
        "12:00-12:59", "13:00-13:59", "14:00-14:59", "15:00-15:59", "16:00-16:59", "17:00-17:59",
        "18:00-18:59", "19:00-19:59", "20:00-20:59", "21:00-21:59", "22:00-22:59", "23:00-23:59"};
    if (context->reportTables[TopHours].empty) {
      for (const char* label : kHours) {
        if (!FindOrAddRow(context, TopHours, label)) return false;
      }
    }
    const DWORD hour = t % 86400 / 3600;
    if (!CountLabelRow(context, TopHours, kHours[hour], &context->labelRows.hours[hour], hit.interval, hit.isNew)) {
      return false;
    }
  }
  return true;
}

}  // namespace

DWORD AnalysisIntervalOf(const AnalysisContext* context, DWORD t) {
  if (context->intervalLayout != IntervalLayout::ByRange) return MonthIntervalOf(context->intervalLayout, context->reportStart, t);
  return RangeIntervalOf(context->intervalOrigin, context->intervalCount, context->intervalSeconds, t);
}

void UpdateSummaryByDay(AnalysisContext* context, DWORD t) {
  UpdateDaySummary(context->templateTable, context->summaryDays,
                   context->vocabulary, t);
}

int AnalyzeHit(const HitSessionView& session, AnalysisContext* context, ProxyHitRecord& record, RecordVisit* visit) {
  TemplateTable& summary = context->templateTable;
  if (!summary.TopTablesPtr || !summary.TopUsersPtr) return 0;
  Hit hit{context, record};
  // The names of the tables probed at random first (the site measured and hashed where the
  // record was read, mostly), their probes asked of the cache while the visitor and the
  // statuses are counted.
  char url[kCountedUrlSize];
  size_t urlLength = 0;
  std::string_view extension;
  // A worker of a split analysis takes the visit and the site the lead found; the lead keeps the
  // visitors, the day and request totals and the tables that read the visitor's row.
  const bool lead = !visit || !visit->given;
  const bool sites = !lead                 ? false
                     : visit ? visit->sitesAsked
                             : TableNeeded(context, TopVisitedSites) || TableNeeded(context, TopUsers) ||
                                   TableNeeded(context, TopAuthUsers);
  // The URL and its extension, for the file tables and the extensions table.
  const bool files = OwnsAny(context, kFileTables);
  url[0] = 0;
  const bool prepared = CountedNamesPrepared(record);
  if (sites) hit.site = prepared ? CountedName{record.site, record.siteLength, record.siteHash, true}
                                 : Hashed(record.site, strlen(record.site));
  if (files && prepared) {
    urlLength = record.countedUrlLength;
    bool isPrefix = record.countedUrlIsPrefix;
    if (isPrefix) {
      memcpy(url, record.urlText, urlLength);
      url[urlLength] = 0;
    } else {
      (void)BuildCountedUrl(record, url, &isPrefix);
    }
    extension = std::string_view(url + record.extensionAt, urlLength - record.extensionAt);
  } else if (files) {
    bool isPrefix = false;
    urlLength = BuildCountedUrl(record, url, &isPrefix);
    extension = CountedUrlExtension(std::string_view(url, urlLength));
  }
  hit.url = {url, urlLength};
  // No extension: a document, no download, no extension row.
  ExtensionKinds scratch{0, true, false, 0};
  ExtensionKinds& kinds = extension.empty() ? scratch : *KindsOf(context, extension, &scratch);
  hit.document = TableNeeded(context, TopDocuments) && record.methodCode != kMethodPut && kinds.document;
  if (hit.document) hit.url = Hashed(url, urlLength);
  if (sites) PrefetchProbe(context, TopVisitedSites, hit.site.hash, ProbeStep::kIndex);
  if (hit.document) PrefetchProbe(context, TopDocuments, hit.url.hash, ProbeStep::kIndex);
  hit.interval = AnalysisIntervalOf(context, record.time);
  context->logFormat = record.logKind;
  if (lead && record.time != 0) UpdateSummaryByDay(context, record.time);

  if (TableNeeded(context, TopBandwidth) && record.bytes > 0) {
    NameTableItem* row = FindOrAddLabelRow(context, TopBandwidth, " ", &context->labelRows.bandwidth);
    if (!row || !CountShortRowHit(row, hit.interval)) return 0;
  }
  if (lead) {
    if (!CountVisitor(hit)) return 0;
    hit.pages = hit.visitor;
    if (visit) {
      visit->isNew = hit.isNew;
      visit->visitorSlot = hit.visitorSlot;
    }
  } else {
    hit.isNew = visit->isNew;
    hit.visitorSlot = visit->visitorSlot;
    hit.pages = visit->visitPages;
  }
  if (sites) PrefetchProbe(context, TopVisitedSites, hit.site.hash, ProbeStep::kRowEntry);
  if (hit.document) PrefetchProbe(context, TopDocuments, hit.url.hash, ProbeStep::kRowEntry);
  if (OwnsAny(context, kStatusTables) &&
      (!CountSummaryProxyStatus(record, context, hit.interval) || !CountDetailedProxyStatus(record, context, hit.interval))) {
    return 0;
  }
  if (sites) PrefetchProbe(context, TopVisitedSites, hit.site.hash, ProbeStep::kRow);
  if (hit.document) PrefetchProbe(context, TopDocuments, hit.url.hash, ProbeStep::kRow);
  if (record.success == 0 && OwnsAny(context, kErrorTables) &&
      !CountProxyError(record, context, hit.interval, hit.isNew)) {
    return 0;
  }
  if (OwnsAny(context, kSearchTables) &&
      !AnalyzeSearchKeywords(session, context, record, hit.interval, hit.isNew)) {
    return 0;
  }
  if (context->intranetCount > 0) {
    OrganizationRecord intranet{};
    MatchIntranetList(context, record.clientHost, sizeof record.clientHost, &intranet);
  }

  if (record.methodCode == kMethodOther) {
    if (lead) ++summary.otherMethodHits[hit.interval];
    return 1;
  }
  const bool upload = record.methodCode == kMethodPut;

  if (lead) {
    ++summary.TodaysHits;
    ++summary.hits[hit.interval];
    if (record.status == 304) {
      ++summary.cachedHits[hit.interval];
    } else if (record.success == 1) {
      summary.bytes[hit.interval] += record.bytes;
    } else {
      ++summary.failedHits[hit.interval];
    }
  }
  // The document row's name, compared by its look-up, is asked for while the users are counted.
  if (hit.document) PrefetchProbe(context, TopDocuments, hit.url.hash, ProbeStep::kName);
  if (!CountSitesAndUsers(hit, visit)) return 0;

  if (!CountFiles(hit, upload, extension, kinds)) return 0;
  if (OwnsAny(context, kAgentTables) && !CountAgent(hit)) return 0;
  if (!CountSuffix(hit)) return 0;
  if (hit.isNew == 1 && OwnsTable(context, TopCountries) && !CountOrigin(hit)) return 0;
  if (OwnsAny(context, kOrganisationTables) && !CountOrganisation(hit)) return 0;
  return CountCalendar(hit) ? 1 : 0;
}

// ---- User-on-site records ----

namespace {

// TrackUserSiteTime; `resetAfter`: the user's last record when every record of the user was reset
// before `current` was counted (null: none was). A second reset after the same last record would
// change only `current`, the one record counted since: it is reset alone instead of the list.
void TrackTime(NameTableItem* userRow, const ProxyHitRecord& record, UserOnSiteRecord* current,
               const UserOnSiteRecord* resetAfter) {
  UserSiteLists* lists = ListsOf(userRow);
  if (!lists) return;
  if (UserOnSiteRecord* last = lists->last) {
    // `current` was counted at this record's time.
    const DWORD lastTime = last == current ? record.time : LastHitTime(*lists);
    if (record.time > lastTime + kUserSiteVisitGap) {
      if (last != resetAfter) {
        ResetUserVisits(userRow);
      } else {
        SetCountedInVisit(current, false);
        if (current->timeOnSite == 0) current->timeOnSite = 1;
      }
    }
    if (last != current && last->timeOnSite == 0) {
      last->timeOnSite = 1;
    } else {
      last->timeOnSite = lastTime - last->firstTime;
    }
  }
  lists->last = current;
  lists->lastHitTime = record.time;
}

}  // namespace

int CountUserOnSite(NameTableItem* userRow, NameTableItem* siteRow, DWORD interval, const ProxyHitRecord& record,
                    int kind, RecordBlocks* blocks, const PairNameHashes* hashes) {
  if (record.site[0] == 0) return 1;
  const DWORD t = record.time;
  // A user back after a long pause starts a new visit of every site, this one included.
  const UserSiteLists* lists = ListsOf(userRow);
  const UserOnSiteRecord* resetAfter = nullptr;
  if (lists && lists->last && t > LastHitTime(*lists) + kUserSiteVisitGap) {
    resetAfter = lists->last;
    ResetUserVisits(userRow);
  }
  DWORD sitePosition = 0;
  DWORD userPosition = 0;
  UserOnSiteRecord* current =
      blocks ? FindCountedPair(blocks, userRow, siteRow, record, kind == TopUsers ? kUserList : kAuthUserList,
                               &sitePosition, &userPosition, hashes)
      : kind == TopUsers ? FindUserOnSiteRecord(userRow, siteRow, record, &sitePosition, &userPosition)
                         : FindAuthUserOnSiteRecord(userRow, siteRow, record, &sitePosition, &userPosition);
  if (current) {
    DWORD newVisit = 0;
    if (!CountedInVisit(*current)) {
      newVisit = 1;
      ++current->visits;
      current->firstTime = t;
      SetCountedInVisit(current, true);
    }
    ++current->hits;
    current->bytes += record.bytes;
    SetLastTime(current, t);
    (void)AddUserSiteInterval(current, interval, 1, newVisit, record.bytes);
  } else {
    current = kind == TopUsers ? NewUserOnSiteRecord(userRow, siteRow, sitePosition, userPosition, blocks)
                               : NewAuthUserOnSiteRecord(userRow, siteRow, sitePosition, userPosition, blocks);
    if (!current) return 1;
    const char* user = kind == TopUsers ? record.clientHost : TextOf(record.authUserText);
    if (current->ownedNames & kInBlock) {
      (void)NameBlockRecord(blocks, current, siteRow, hashes ? hashes->siteSlot : kNoName, record.site, userRow,
                            hashes ? hashes->userSlot : kNoName, user);
    } else {
      SetApartNames(current, RecordName(siteRow->qvString, record.site, kOwnsSite, &current->ownedNames),
                    RecordName(userRow->qvString, user, kOwnsWho, &current->ownedNames));
    }
    current->hits = 1;
    current->visits = 1;
    current->bytes = record.bytes;
    current->firstTime = t;
    SetLastTime(current, t);
    SetCountedInVisit(current, true);
    (void)AddUserSiteInterval(current, interval, 1, 1, record.bytes);
    if (blocks) (void)AddCountedPair(blocks, current, hashes);
  }
  TrackTime(userRow, record, current, resetAfter);
  SetCountedInVisit(current, true);
  return 1;
}

void TrackUserSiteTime(NameTableItem* userRow, const ProxyHitRecord& record, UserOnSiteRecord* current, DWORD) {
  TrackTime(userRow, record, current, nullptr);
}

void ResetUserVisits(NameTableItem* userRow) {
  UserSiteLists* lists = ListsOf(userRow);
  if (!lists) return;
  ForEachRecordOfVisit(*lists, [](UserOnSiteRecord* record) {
    SetCountedInVisit(record, false);
    if (record->timeOnSite == 0) record->timeOnSite = 1;
  });
}

// ---- Cache results and errors ----

namespace {

// The row of a cache status's legend in `table`: a hit and the bytes. Status 0 and statuses
// beyond the legends are not counted.
// `hints` has a row hint for each status.
int CountCacheStatus(AnalysisContext* context, int table, int32_t status, const std::string* legends, int count,
                     DWORD* hints, const ProxyHitRecord& record, DWORD interval) {
  if (!TableNeeded(context, table) || status <= 0 || status >= count || !legends) return 1;
  NameTableItem* row = FindOrAddLabelRow(context, table, legends[status].c_str(), &hints[status]);
  if (!row || !CountShortRowHit(row, interval)) return 0;
  row->qvTotalBytes += record.bytes;
  return 1;
}

}  // namespace

int CountSummaryProxyStatus(const ProxyHitRecord& record, AnalysisContext* context, DWORD interval) {
  return CountCacheStatus(context, SummaryProxyStatus, record.cacheSummary,
                          context->vocabulary ? context->vocabulary->engineWords.summaryStatus.data() : nullptr, kSummaryStatusCount,
                          context->labelRows.summaryStatus, record, interval);
}

int CountDetailedProxyStatus(const ProxyHitRecord& record, AnalysisContext* context, DWORD interval) {
  return CountCacheStatus(context, DetailedProxyStatus, record.cacheDetailed,
                          context->vocabulary ? context->vocabulary->engineWords.detailedStatus.data() : nullptr, kDetailedStatusCount,
                          context->labelRows.detailedStatus, record, interval);
}

int CountProxyError(const ProxyHitRecord& record, AnalysisContext* context, DWORD interval, DWORD newVisit) {
  TemplateTable& t = context->templateTable;
  struct Counter {
    int status;
    DWORD* counter;
  };
  const Counter server[] = {{500, &t.Failed500},     {501, &t.Failed501},     {502, &t.Failed502},
                            {503, &t.Failed503},     {504, &t.Failed504},     {505, &t.Failed505},
                            {1000, &t.Failed1000},   {10061, &t.Failed10061}, {10065, &t.Failed10065},
                            {11001, &t.Failed11001}};
  const Counter client[] = {{400, &t.Failed400}, {401, &t.Failed401}, {402, &t.Failed402}, {403, &t.Failed403},
                            {404, &t.Failed404}, {405, &t.Failed405}, {406, &t.Failed406}, {407, &t.Failed407}};
  const ReportVocabulary* words = context->vocabulary;
  auto text = [words](int status) {
    const std::string* found = words ? ReturnCodeTextOf(*words, status) : nullptr;
    return found ? found->c_str() : "";
  };
  for (const Counter& c : server) {
    if (c.status != record.status) continue;
    // A server or connection error is never a client error, whether or not its table is asked for.
    if (!TableNeeded(context, TopServerErrors)) return 1;
    if (!CountRow(context, TopServerErrors, text(c.status), interval, newVisit)) return 0;
    ++*c.counter;
    return 1;
  }
  if (!TableNeeded(context, TopClientErrors)) return 1;
  for (const Counter& c : client) {
    if (c.status != record.status) continue;
    if (!CountRow(context, TopClientErrors, text(c.status), interval, newVisit)) return 0;
    ++*c.counter;
    return 1;
  }
  char name[200];
  if (words) {
    FormatUndefinedStatusTo(*words, record.status, name, sizeof name);
  } else {
    snprintf(name, sizeof name, "%03d Incomplete / Undefined", record.status);
  }
  return CountRow(context, TopClientErrors, name, interval, newVisit) ? 1 : 0;
}

// ---- Look-ups ----

int MatchIntranetList(const AnalysisContext* context, char* text, size_t size, OrganizationRecord* out) {
  for (WORD n = 0; n < context->intranetCount; ++n) {
    const IntranetPattern* entry = context->intranet[n];
    if (!MatchDottedPattern(entry->pattern, text)) continue;
    snprintf(text, size, "%s", TextOf(entry->organisation));
    snprintf(out->city, sizeof out->city, "%s", TextOf(entry->city));
    snprintf(out->state, sizeof out->state, "%s", TextOf(entry->state));
    snprintf(out->country, sizeof out->country, "%s", TextOf(entry->country));
    return 1;
  }
  return 0;
}

BOOL LookupOrganization(const AnalysisContext* context, const char* domain, OrganizationRecord* record) {
  return LookupOrganizationIn(context->intranet, context->intranetCount, context->organisationFile,
                              context->organisationFileSize, domain, record);
}

// ---- Visits ----

int CountLastPageTime(NameTableItem* visitor, SummaryTable* tables, DWORD documentSlot, DWORD time) {
  if (!visitor) return 0;
  int result = 0;
  if (visitor->qvLastPageTime != 0) {
    const DWORD previous = visitor->qvLastPageTime;
    time = std::max(time, previous);
    visitor->qvTimeOnPages += time - previous;
    ++visitor->qvTimeOnPagesCount;
    if (NameTableItem* page = tables ? TableItem(&tables[TopDocuments], visitor->qvLastPageEntryItem) : nullptr) {
      page->qvTimeOnPages += time - previous;
      ++page->qvTimeOnPagesCount;
    }
    result = 1;
  }
  visitor->qvLastPageTime = time;
  visitor->qvLastPageEntryItem = documentSlot;
  return result;
}

void SetVisitCloseSink(const VisitCloseSink* sink) { t_closeSink = sink; }

void FinishVisitorSession(AnalysisContext* context, DWORD slot) {
  FinishVisit(context, TableItem(context->templateTable.TopUsersPtr, slot));
}

void FinishVisit(AnalysisContext* context, const NameTableItem* visitor) {
  // A top row holds visits already closed when they expired.
  if (!visitor || visitor->qvOverflow || visitor->qvDeleted || visitor->qvTopFlag) return;
  if (visitor->qvLastPageTime == 0 || visitor->qvTimeOnPagesCount == 0 || visitor->qvTimeOnPages == 0) return;
  context->templateTable.UserSessionsTime += visitor->qvTimeOnPages;
  ++context->templateTable.UserSessionsTimeCount;
}

void FinishVisitorSessions(AnalysisContext* context) {
  const SummaryTable* visitors = context->templateTable.TopUsersPtr;
  if (!visitors || !visitors->items) return;
  for (DWORD slot = 0; slot < SlotsInUse(visitors); ++slot) FinishVisitorSession(context, slot);
}

// ---- Search engines and words ----

int CountSearchEngine(const char* engine, AnalysisContext* context, DWORD interval, DWORD newVisit) {
  NameTableItem* row = FindOrAddRow(context, kEngineTable, engine);
  return row && CountShortRowHitAndUser(row, interval, newVisit) ? 1 : 0;
}

int AnalyzeSearchKeywords(const HitSessionView& session, AnalysisContext* context, const ProxyHitRecord& record,
                          DWORD interval, DWORD newVisit) {
  // The report's TopSearchEngines reads the engines' table and TopSearchKeywords the words'.
  const bool engines = TableNeeded(context, TopSearchEngines);
  const bool words = TableNeeded(context, TopSearchKeywords);
  if ((!engines && !words) || !context->vocabulary) return 1;
  ReportVocabulary& vocabulary = *context->vocabulary;
  if (!LoadKeywordsIni(vocabulary, session.programFolder ? session.programFolder : "")) return 0;
  if (!vocabulary.searchEngines || vocabulary.searchEngines->empty()) return 1;
  SearchMatch match;
  const SearchEngineEntry* engine = MatchSearchEngine(*vocabulary.searchEngines, TextOf(record.urlText), match);
  if (!engine) return 1;
  if (engines && !CountSearchEngine(engine->name.c_str(), context, interval, newVisit)) return 0;
  if (!words) return 1;
  char word[200];
  while (GetNextSearchWord(match, word, sizeof word)) {
    for (char* c = word; *c; ++c) *c = Lower(*c);
    if (word[0] == 0 || strcmp(word, "and") == 0 || strcmp(word, "or") == 0) continue;
    NameTableItem* row = FindOrAddRow(context, kKeywordTable, word);
    if (!row || !CountShortRowHitAndUser(row, interval, newVisit)) return 0;
  }
  return 1;
}

}  // namespace relay
