// The proxy analysis: its context with the summary counters (TemplateTable), the 34 report
// tables and the session summary table of client addresses, the per-user-per-site records
// (UserOnSiteRecord) with the lists that reach them from user and site rows, and the sorted
// indexes and row accessors the report writer reads.
//
// Tables are the trunk's SummaryTable / NameTableItem. Rows of TopUsers, TopAuthUsers and
// TopVisitedSites carry their user-on-site lists (UserSiteLists) in the item's `details`;
// rows of the session summary table carry their 12 TopNameTable lists there, with 32-bit row
// numbers as values. Everything hanging from the context is a C heap block released with free()
// (the vocabulary: FreeReportVocabulary).
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "hitcore/name_tables.h"
#include "hitcore/report_context.h"
#include "hitcore/vocabulary.h"
#include "proxy_record.h"
#include "relay_vocabulary.h"
#include "table_support.h"  // RecentRows
#include "qvshell/report_text.h"  // ReportStyle
#include "qvwin/types.h"

namespace relay {

// Sizes of the stored records.
constexpr DWORD kProxyContextSize = 6267;        // size word of the context and its TemplateTable
constexpr DWORD kProxyTemplateTableSize = 3404;  // the stored TemplateTable block
constexpr DWORD kProxyTableHeaderSize = 56;      // one stored SummaryTable header
constexpr DWORD kProxyItemSize = 388;            // one stored NameTableItem
constexpr DWORD kUserOnSiteSize = 1344;          // one stored UserOnSiteRecord
constexpr DWORD kProxyTableCount = 34;
constexpr DWORD kVisitorTopNames = 12;           // TopNameTable lists of a session summary row
// A user idle this long on its sites starts a new visit of every one of them (fixed, whatever
// CachedTime says).
constexpr DWORD kUserSiteVisitGap = 1800;
// Longest name the stored form of a user-on-site record keeps (its fields hold this many
// characters and a zero). In memory a record keeps the whole name it is searched by.
constexpr size_t kUserSiteNameSpan = 259;

// The report tables by id.
enum ProxyTableId : int {
  TopWeekdays = 0, TopHours = 1, TopExtensions = 2, TopSuffixes = 3, TopCountries = 4, TopForms = 5,
  TopDownloads = 6, TopDocuments = 7, TopDirectory = 8, TopCompanies = 9, TopVisitedSites = 10, TopReferers = 11,
  TopBrowsers = 12, TopPlatforms = 13, TopCities = 14, TopStates = 15, TopVisitors = 16, TopServerErrors = 17,
  TopClientErrors = 18, TopFormErrors = 19, GeneralStats = 20, TechnicalStats = 21, ActivityStats = 22,
  TopSpiders = 23, TopNetscape = 24, TopExplorer = 25, TopUploads = 26, TopAuthUsers = 27, TopBandwidth = 28,
  TopUsers = 29, TopSearchEngines = 30, TopSearchKeywords = 31, DetailedProxyStatus = 32, SummaryProxyStatus = 33,
};
// The search tables count swapped: keywords in table 30, engines in table 31.
constexpr int kKeywordTable = 30;
constexpr int kEngineTable = 31;
// The table a report table id reads (30 and 31 read each other's).
constexpr int TableOfReportId(int id) { return id == 30 ? 31 : id == 31 ? 30 : id; }

// Lists of a session summary row.
enum VisitorListId : int { VisitorDocuments = 0, VisitorDownloads = 1, VisitorUploads = 2, VisitorSites = 5 };

// ---- Stored summary ----

typedef DWORD IntervalRow[kMaxIntervals];

// The summary counters. Stored as the 3404-byte block of EncodeTemplateTable; its first 888
// bytes are the web-log engine's summary head.
struct TemplateTable {
  DWORD size;     // 6267
  DWORD version;  // 768
  DWORD TodayDateTime;
  char Today[kDayLabelSize];
  DWORD TodaysHits;
  DWORD TodaysUsers;
  DWORD daysCounted;
  DWORD weekdayHits, weekdayUsers, weekdayDays;
  DWORD weekendHits, weekendUsers, weekendDays;
  DWORD UserSessionsTimeCount;
  DWORD UserSessionsTime;
  DayRecord busiestDayByHits;
  DayRecord quietestDayByHits;  // starts at all bits set
  DayRecord busiestDayByUsers;
  DayRecord quietestDayByUsers;  // starts at all bits set
  IntervalRow visits;
  IntervalRow domesticVisits;
  IntervalRow internationalVisits;
  IntervalRow unresolvedVisits;
  DWORD DocumentHits;
  IntervalRow hits;           // requests with a recognised method
  IntervalRow cachedHits;     // status 304
  double bytes[kMaxIntervals];  // bytes of succeeded requests other than 304
  IntervalRow failedHits;
  IntervalRow otherMethodHits;
  DWORD Failed1000, Failed10061, Failed10065, Failed11001;
  DWORD Failed500, Failed501, Failed502, Failed503, Failed504, Failed505;
  DWORD Failed400, Failed401, Failed402, Failed403, Failed404, Failed405, Failed406, Failed407;
  DWORD TopTablesCount;        // 34
  SummaryTable* TopTablesPtr;  // the report tables
  SummaryTable* TopUsersPtr;   // the session summary table
};

// The stored block: every counter at its offset, the two table pointers given as the file
// offsets they are stored as. `out` holds kProxyTemplateTableSize bytes.
void EncodeTemplateTable(const TemplateTable& table, DWORD tablesOffset, DWORD usersOffset, uint8_t* out);
// The counters of a stored block (the pointers stay null; their file offsets go to the two
// outputs, either may be null).
void DecodeTemplateTable(const uint8_t* in, TemplateTable* table, DWORD* tablesOffset, DWORD* usersOffset);

// ---- User-on-site records ----

// One interval's counts of a user-on-site record.
struct UserSiteInterval {
  DWORD interval;
  DWORD hits;
  DWORD visits;
  double bytes;
};

// A number kept at any address.
template <class T>
class Unaligned {
 public:
  Unaligned& operator=(T value) {
    memcpy(bytes_, &value, sizeof value);
    return *this;
  }
  Unaligned& operator+=(T value) { return *this = static_cast<T>(T{*this} + value); }
  Unaligned& operator++() { return *this += 1; }
  operator T() const {
    T value;
    memcpy(&value, bytes_, sizeof value);
    return value;
  }

 private:
  uint8_t bytes_[sizeof(T)];
};
using PackedDouble = Unaligned<double>;
using PackedDword = Unaligned<DWORD>;

// One user's traffic on one site. Only the intervals counted are kept, and only by a record with
// room for them (kIntervalRoom: one read back, merged, or counted by an analysis that stores
// them; a report's records count totals only); the 1344-byte stored form is made by
// EncodeUserOnSiteRecord.
// A report holds a record for every pair its log has, so a record takes 33 bytes: a record of
// an analysis's blocks (kInBlock) holds its two names as 32-bit numbers in the blocks' names
// (RecordNames), its counts unaligned (records lie 33 bytes apart in their blocks; these
// processors load across an alignment boundary at no cost worth the padding), the visit's mark
// one of its flags, and the interval bookkeeping and last time only in the records that keep
// intervals (counting reads only the last time of a user's record counted last, which the
// user's lists keep: LastHitTime). A record made apart from the blocks (read back or merged)
// keeps its two names' texts behind its intervals (UserOnSiteRecordApart): SiteOf, UserOf and
// AuthUserOf read either kind.
struct UserOnSiteRecord {
  PackedDword site;  // a block record's name numbers (RecordNames); unused by a record apart
  PackedDword who;   // the client address, or the authenticated user of a kAuthRecord
  uint8_t ownedNames;  // kOwnsSite | kOwnsWho | kIntervalRoom | kInBlock | kAuthRecord | kCountedInVisit
  PackedDword hits;
  PackedDword visits;
  PackedDword timeOnSite;
  PackedDword firstTime;  // first hit of the current visit
  PackedDouble bytes;
};
static_assert(sizeof(UserOnSiteRecord) == 33 && alignof(UserOnSiteRecord) == 1);
// A record with room for its per-interval counts (marked kIntervalRoom) and its last time.
struct UserOnSiteRecordWithIntervals {
  UserOnSiteRecord record;
  PackedDword lastTime;   // the last hit counted
  uint8_t intervalCount;  // intervals kept
  uint8_t intervalCapacity;
  UserSiteInterval* intervals;  // in interval order; null while none is kept
};
// A record made apart from any blocks: always with room for intervals, and its names' texts
// (each owned when kOwnsSite / kOwnsWho says so; never null).
struct UserOnSiteRecordApart {
  UserOnSiteRecordWithIntervals withIntervals;
  const char* site;
  const char* who;
};
constexpr uint8_t kOwnsSite = 1;
constexpr uint8_t kOwnsWho = 2;
constexpr uint8_t kIntervalRoom = 4;  // the record is the `record` of a UserOnSiteRecordWithIntervals
constexpr uint8_t kInBlock = 8;  // the record lives in its analysis's RecordBlocks
constexpr uint8_t kAuthRecord = 16;  // the record belongs to an authenticated user
constexpr uint8_t kCountedInVisit = 32;  // counted in the user's current visit
// The record's last hit time (stored and merged); 0 for a record without room, which keeps none.
inline DWORD LastTimeOf(const UserOnSiteRecord& record) {
  return record.ownedNames & kIntervalRoom ? DWORD{reinterpret_cast<const UserOnSiteRecordWithIntervals*>(&record)->lastTime}
                                           : 0;
}
inline void SetLastTime(UserOnSiteRecord* record, DWORD time) {
  if (record->ownedNames & kIntervalRoom) reinterpret_cast<UserOnSiteRecordWithIntervals*>(record)->lastTime = time;
}
inline bool CountedInVisit(const UserOnSiteRecord& record) { return (record.ownedNames & kCountedInVisit) != 0; }
inline void SetCountedInVisit(UserOnSiteRecord* record, bool counted) {
  record->ownedNames = static_cast<uint8_t>(counted ? record->ownedNames | kCountedInVisit
                                                    : record->ownedNames & ~kCountedInVisit);
}

// The names of a RecordBlocks' records. A name spelled as its row is the row's slot in its
// table (sites: TopVisitedSites; users: TopUsers or, for a kAuthRecord, TopAuthUsers), taken
// while counting, when a table's slots stay where they are: the row's text is noted under that
// slot the first time. Any other name (spelled otherwise than its row, or under a slot that
// notes another text) is a copy of its own, numbered from kNameApart. A report's records far
// outnumber its site and user rows: a text pointer a row costs less than two in every record.
struct RecordNames {
  const char** bySlot[3];  // sites, users, authenticated users; null where not noted
  DWORD slots[3];          // entries of each
  char** apart;            // the copies, owned
  DWORD apartCount;
  DWORD apartRoom;
};
constexpr DWORD kNameApart = 0x80000000u;
constexpr DWORD kNoName = 0xFFFFFFFFu;  // "" (a record whose naming failed)
// The text of a name number of table kind `which` (0 sites, 1 users, 2 authenticated users). A
// slot's number is given out only once its text is noted.
inline const char* NameText(const RecordNames* names, int which, DWORD number) {
  if (number & kNameApart) return number == kNoName ? "" : names->apart[number & ~kNameApart];
  assert(number < names->slots[which] && names->bySlot[which][number]);
  return names->bySlot[which][number];
}
inline const UserOnSiteRecordApart* ApartOf(const UserOnSiteRecord& record) {
  return reinterpret_cast<const UserOnSiteRecordApart*>(&record);
}
// The record's site; `names` are those of the blocks it may come from (its lists' `names`).
inline const char* SiteOf(const UserOnSiteRecord& record, const RecordNames* names) {
  return record.ownedNames & kInBlock ? NameText(names, 0, record.site) : ApartOf(record)->site;
}
// The record's client address or authenticated user, whichever it belongs to.
inline const char* WhoOf(const UserOnSiteRecord& record, const RecordNames* names) {
  if (!(record.ownedNames & kInBlock)) return ApartOf(record)->who;
  return NameText(names, record.ownedNames & kAuthRecord ? 2 : 1, record.who);
}
// The record's client address ("" in an authenticated user's record) and authenticated user
// ("" in a client address's record).
inline const char* UserOf(const UserOnSiteRecord& record, const RecordNames* names) {
  return record.ownedNames & kAuthRecord ? "" : WhoOf(record, names);
}
inline const char* AuthUserOf(const UserOnSiteRecord& record, const RecordNames* names) {
  return record.ownedNames & kAuthRecord ? WhoOf(record, names) : "";
}
// Sets the names of a record apart: texts it does not own (null: "").
void SetApartNames(UserOnSiteRecord* record, const char* site, const char* who);

// The records of one analysis by their pair of names (site, and client address or
// authenticated user; without regard to case), so that counting a pair again costs one probe.
// Entries are 32-bit record numbers of RecordBlocks; beside them (in the same allocation) a
// byte of each entry's pair hash, never 0, so that a probe reads a record only when its byte
// matches; 0 = free. Its size is any number of entries (it grows by half), so that it holds its
// records at most four fifths full and mostly more than half.
struct PairLookup {
  DWORD* entries;
  uint8_t* tags;
  DWORD capacity;  // entries; 0 while none is made
  DWORD used;
};

// Room for the user-on-site records a log's counting makes, taken a block at a time (one
// allocation for many records) and released with the analysis, with their pair look-up. Records
// are numbered in the order they are taken; records made elsewhere (merged or read back) that
// join the look-up are numbered apart. In memory only.
struct RecordBlock;
struct RecordBlocks {
  RecordBlock** blocks;  // in the order taken; records come from the last one
  DWORD blockCount;
  DWORD blockRoom;
  DWORD used;            // records taken from the last block
  DWORD foreignCount;    // records of `foreign` (not of the blocks) in the look-up
  DWORD foreignRoom;
  UserOnSiteRecord** foreign;
  PairLookup pairs;      // the records counted through CountUserOnSite (unless appendNew)
  DWORD missedSiteHash;  // of the pair FindCountedPair found new last, for its user's look-up
  // The records' numbers in the order of their sites, made when more site rows' lists are asked
  // for (sitesOnDemand) than are found in their users' lists: the first bySiteShared by the
  // address of their site row's text, the rest (sites spelled otherwise than their rows) by name.
  DWORD* bySite;
  DWORD bySiteShared;
  DWORD bySiteCount;
  DWORD sitesFromUsers;  // site rows whose lists were made from the users' lists, not bySite
  DWORD recordSize;      // bytes a record of the blocks takes, fixed by the first block
  RecordNames* names;    // the records' names, made with the first block (the lists reach them)
  // Records are taken without room for interval counts (an analysis that keeps none).
  bool totalsOnly;
  // Pairs are found through their user row's look-up of sites (UserSiteLists::numbered), not
  // `pairs`, and the site rows get no lists while counting: only for an analysis whose records
  // all are counted through FindCountedPair, and whose lists nothing reads before counting
  // finishes (FinishCountedPairs).
  bool appendNew;
  // Counting is over and the site rows' lists are made only for the rows a report asks about
  // (SiteRowLists), from the users' lists or bySite: most rows are never shown.
  bool sitesOnDemand;
};
// Names a record just taken from the blocks: its site row `siteRow` at `siteSlot` of
// TopVisitedSites, spelled `site` by the hit, and its user's row at `userSlot` of its table,
// spelled `user` (a slot of kNoName: none known, the name is copied). False when memory runs out
// (the names left "").
bool NameBlockRecord(RecordBlocks* blocks, UserOnSiteRecord* record, const NameTableItem* siteRow, DWORD siteSlot,
                     const char* site, const NameTableItem* userRow, DWORD userSlot, const char* user);
// Records a block holds.
constexpr DWORD kRecordsPerBlock = 256;
// Record `number` of the blocks (numbered from 0 in the order taken).
inline UserOnSiteRecord* RecordAt(const RecordBlocks* blocks, DWORD number) {
  auto* block = reinterpret_cast<unsigned char*>(blocks->blocks[number / kRecordsPerBlock]);
  return reinterpret_cast<UserOnSiteRecord*>(block + size_t{number % kRecordsPerBlock} * blocks->recordSize);
}
// A zeroed record of the blocks (marked kInBlock, and kIntervalRoom unless the blocks count
// totals only); null when memory runs out.
UserOnSiteRecord* TakeBlockRecord(RecordBlocks* blocks);
// Frees every block with what its records own, and the pair look-up; their records must not be
// used any more.
void FreeRecordBlocks(RecordBlocks* blocks);

// The record's counts of interval k (zeros when it has none).
UserSiteInterval UserSiteIntervalAt(const UserOnSiteRecord& record, DWORD k);
// Adds to the record's interval k (below 32; later ones count in the totals only); false, with
// nothing changed, when memory runs out or the record has no room for intervals.
[[nodiscard]] bool AddUserSiteInterval(UserOnSiteRecord* record, DWORD k, DWORD hits, DWORD visits, double bytes);
// Frees the record with its owned names and intervals (null: nothing); a record of a block
// leaves its room to the block, owning nothing any more.
void FreeUserOnSiteRecord(UserOnSiteRecord* record);
// The stored form: names cut to 259 characters, the 32 interval slots filled from the kept ones.
// `out` holds kUserOnSiteSize bytes.
// `names`: those of the blocks the record may come from.
void EncodeUserOnSiteRecord(const UserOnSiteRecord& record, const RecordNames* names, uint8_t* out);
// A new record from its stored form, with room for intervals, owning its site and its client
// address (or, with `authUser`, its authenticated user); null when memory runs out.
UserOnSiteRecord* DecodeUserOnSiteRecord(const uint8_t* in, bool authUser);

// A hash look-up of a long list's records by their key (case-insensitive), so a record counted
// again is found without comparing names down the list. In memory only; built when first
// searched and kept up to date while records are added (a removal has it built anew).
struct RecordLookup {
  uint64_t* entries;  // a record's address with the top 16 bits of its key's hash above it; 0 = free
  DWORD mask;         // entries - 1; 0 while not built
  DWORD used;
  UserOnSiteRecord* pending;  // added to the list since the last search (named by then)
  bool stale;                 // to be built anew at the next search
};

// The lists a row of TopUsers or TopAuthUsers (sites) or of TopVisitedSites (users and
// authenticated users) holds. Each list is in ascending case-insensitive order of its key; an
// index holds the same records by time on site, largest first, built on first use.
struct UserSiteLists {
  DWORD siteCount;
  DWORD userCount;
  DWORD authUserCount;
  // In memory only: entries each list's array holds (0: exactly its count).
  DWORD siteRoom, userRoom, authUserRoom;
  union {
    UserOnSiteRecord** sites;
    // While `numbered`: a look-up of the records by site (laid out as PairLookup's: siteRoom
    // entries of a record number + 1, 0 free, then a byte of each entry's hash whose top bit is
    // the visit's mark, kVisitMark; a small one holds them in the order they came).
    DWORD* siteNumbers;
  };
  UserOnSiteRecord** siteIndex;
  UserOnSiteRecord** users;
  UserOnSiteRecord** userIndex;
  UserOnSiteRecord** authUsers;
  UserOnSiteRecord** authUserIndex;
  UserOnSiteRecord* last;  // the record this user touched last
  DWORD lastHitTime;       // the time `last` was counted at (kept here for records without room)
  // In memory only: the look-ups of the site, user and authenticated-user lists, made when a
  // long list is first searched by its key (counting finds its pairs through PairLookup).
  RecordLookup* lookups;
  // While a report counts, a user row's sites are a look-up of its records' numbers in these
  // blocks, through which its pairs are found (siteNumbers); counting's end makes it a list of
  // records.
  const RecordBlocks* numbered;
  // The names of the blocks' records in these lists (null while the lists hold none).
  const RecordNames* names;
};
// Calls `visit` with every record of the row's site list.
template <class Visit>
void ForEachSiteRecord(const UserSiteLists& lists, Visit visit) {
  if (!lists.numbered) {
    for (DWORD n = 0; n < lists.siteCount; ++n) visit(lists.sites[n]);
    return;
  }
  for (DWORD n = 0; n < lists.siteRoom; ++n) {
    if (lists.siteNumbers[n] != 0) visit(RecordAt(lists.numbered, lists.siteNumbers[n] - 1));
  }
}
// While a user's sites are `numbered`, this bit of an entry's byte marks a record counted since
// the user's visits were last ended, or the record counted last: only those can have changed
// since (a visit's mark on, or no time on site), so a user back after a pause reaches them alone
// instead of all its records, most of which lie far apart in the blocks.
constexpr uint8_t kVisitMark = 0x80;
// Calls `visit` with each record of the row's site list that counting may have changed since the
// last call (every record unless the sites are `numbered`), and unmarks them but the last.
template <class Visit>
void ForEachRecordOfVisit(UserSiteLists& lists, Visit visit) {
  if (!lists.numbered) {
    ForEachSiteRecord(lists, visit);
    return;
  }
  uint8_t* tags = reinterpret_cast<uint8_t*>(lists.siteNumbers + lists.siteRoom);
  for (DWORD n = 0; n < lists.siteRoom; ++n) {
    if (!(tags[n] & kVisitMark)) continue;
    UserOnSiteRecord* record = RecordAt(lists.numbered, lists.siteNumbers[n] - 1);
    visit(record);
    if (record != lists.last) tags[n] = static_cast<uint8_t>(tags[n] & ~kVisitMark);
  }
}
// The last time of the user's record counted last (`lists.last`, not null): its own when it keeps
// one, else the time it was counted at.
inline DWORD LastHitTime(const UserSiteLists& lists) {
  return lists.last->ownedNames & kIntervalRoom ? LastTimeOf(*lists.last) : lists.lastHitTime;
}
// The row's lists; null while it has none. (A session summary row's `details` are its
// TopNameTable lists, counted in qvTopNamesCount.)
inline UserSiteLists* ListsOf(const NameTableItem* row) {
  return row->qvTopNamesCount == 0 ? static_cast<UserSiteLists*>(row->details) : nullptr;
}
// The row's lists, made when it has none; null when memory runs out.
UserSiteLists* EnsureLists(NameTableItem* row);
// Frees the row's lists and indexes, and the records of its user and authenticated-user lists
// (a site row owns them; user rows only point to them).
void FreeUserSiteLists(NameTableItem* row);

// List kinds of SearchUserOnSiteList.
enum UserSiteListKind : int { kSiteList = 1, kUserList = 2, kAuthUserList = 3 };
// Searches a list for the record's site (kind 1), client address (2) or authenticated user (3),
// without regard to case: the record, with `*position` its place; else null with `*position`
// where the key would be inserted.
UserOnSiteRecord* SearchUserOnSiteList(UserOnSiteRecord* const* list, DWORD count, const RecordNames* names,
                                       const ProxyHitRecord& key, DWORD* position, int kind);
// The pair of a TopUsers row and a TopVisitedSites row for the record: both lists are searched;
// the same record (or none) from both is the result; a disagreement is shown ("Mismatch from
// FindUserOnSiteRecord", caption "Bad Problem") and gives none. When none is found the insert
// positions go out (a record found through a list's look-up leaves its position unset).
UserOnSiteRecord* FindUserOnSiteRecord(NameTableItem* userRow, NameTableItem* siteRow, const ProxyHitRecord& record,
                                       DWORD* sitePosition, DWORD* userPosition);
// The same for a TopAuthUsers row and the site's authenticated-user list.
UserOnSiteRecord* FindAuthUserOnSiteRecord(NameTableItem* authRow, NameTableItem* siteRow,
                                           const ProxyHitRecord& record, DWORD* sitePosition, DWORD* authPosition);
// Grows the row's list by one at `position` (later entries move up): 1, or 0 when memory runs
// out (the list unchanged).
BOOL InsertSiteListEntry(NameTableItem* row, UserOnSiteRecord* record, DWORD position);
BOOL InsertUserListEntry(NameTableItem* row, UserOnSiteRecord* record, DWORD position);
BOOL InsertAuthUserListEntry(NameTableItem* row, UserOnSiteRecord* record, DWORD position);
// A new zeroed record at both insert positions, or null with both lists as they were. With
// `blocks` the record is taken from them, else allocated on its own with room for intervals.
UserOnSiteRecord* NewUserOnSiteRecord(NameTableItem* userRow, NameTableItem* siteRow, DWORD sitePosition,
                                      DWORD userPosition, RecordBlocks* blocks = nullptr);
UserOnSiteRecord* NewAuthUserOnSiteRecord(NameTableItem* authRow, NameTableItem* siteRow, DWORD sitePosition,
                                          DWORD authPosition, RecordBlocks* blocks = nullptr);
// HashNameNoCase of a pair's site and user names, when the caller has them (its rows' hashes),
// and those rows' slots (kNoName: not known), which name a record of the blocks.
struct PairNameHashes {
  DWORD site;
  DWORD user;
  DWORD siteSlot = kNoName;
  DWORD userSlot = kNoName;
};
// FindUserOnSiteRecord (list kind kUserList) or FindAuthUserOnSiteRecord (kAuthUserList) for
// counting: the pair is looked up in the blocks' pair look-up first; when it is not there both
// lists are searched by halves (a record found joins the look-up) and the insert positions go
// out with none. `userRow` and `siteRow` are the rows found by the record's names.
UserOnSiteRecord* FindCountedPair(RecordBlocks* blocks, NameTableItem* userRow, NameTableItem* siteRow,
                                  const ProxyHitRecord& record, int listKind, DWORD* sitePosition,
                                  DWORD* userPosition, const PairNameHashes* hashes = nullptr);
// Puts the row's site, user and authenticated-user lists in ascending order of their keys (after
// records were appended unordered).
void SortUserSiteLists(NameTableItem* row);
// Enters a record with its names set into the blocks' pair look-up (with `hashes`: those of its
// names); false when memory runs out (it is then found through its lists).
bool AddCountedPair(RecordBlocks* blocks, UserOnSiteRecord* record, const PairNameHashes* hashes = nullptr);
// Adds hits, visits, time on site and bytes of `source`; the earlier non-zero first time and
// the later last time. Intervals are not merged.
void MergeUserOnSiteCounts(UserOnSiteRecord* target, const UserOnSiteRecord* source);

// ---- The context ----

// Where the rows of the labels counted on nearly every hit were found last (slot + 1; 0: not
// yet): such a row is taken again after one comparison of its name instead of a look-up.
struct LabelRowHints {
  DWORD bandwidth;
  DWORD summaryStatus[kSummaryStatusCount];
  DWORD detailedStatus[kDetailedStatusCount];
  DWORD weekdays[7];
  DWORD hours[24];
};

// What the document and download type lists say of an extension, kept for the few extensions
// most requests have. `key` packs the extension (ExtensionKey in counting); 0 is no entry.
struct ExtensionKinds {
  uint64_t key;
  bool document;
  bool download;
  DWORD row;  // the extensions table's row of "*.<extension>", a label row hint
};
constexpr size_t kExtensionKindsKept = 16;

// The proxy analysis of one report; its size word is 6267.
struct AnalysisContext : ReportContextCommon {
  HANDLE organisationFile;  // INVALID_HANDLE_VALUE when none is open
  DWORD organisationFileSize;
  LONG organisationFileLarge;  // 1 COMPANY.BIG, 0 COMPANY.SML
  WORD intranetCount;
  IntranetPattern** intranet;  // domain, description (`organisation`), city, state, country, pattern
  ReportVocabulary* vocabulary;  // owned (FreeReportVocabulary)
  TemplateTable templateTable;
  WORD logFormat;  // 1 after set-up, then the format code of the record analysed last
  // In memory only.
  ReportTableEntry reportTables[kProxyTableCount];
  RecordBlocks userSiteBlocks;  // the user-on-site records counting makes (freed last)
  // Whether user-on-site records keep their per-interval counts: only their stored form has
  // them, so an analysis that writes no period file (a report's) counts totals only.
  bool userSiteIntervals;
  LabelRowHints labelRows;
  RecentRows recentVisitors;  // the visitor rows found lately, by their names
  // The session's filter chain judged on the first record: 0 not yet, 1 every record passes
  // untested, 2 each record is tested.
  uint8_t filterDecision;
  ExtensionKinds extensionKinds[kExtensionKindsKept];
  // The tables this context counts of an analysis split over workers (bit n: table n), with the
  // counters that go with them; 0: every table.
  uint64_t ownedTables;
  // The workers of a split analysis put the report tables in report order as each ended counting.
  bool tablesInReportOrder;
};

// Ends counting of the context's user-on-site records when they were counted through their
// users' look-ups (a report's, RecordBlocks::appendNew): each look-up becomes the user's list of
// records at its count, put in order, and the site rows' lists are left to SiteRowLists. False
// when memory runs out (a user's list that could not be made is left empty).
bool FinishCountedPairs(AnalysisContext* context);
// FinishCountedPairs in parts, for a split over threads: EndCountedPairs first (false: the pairs
// were not counted through their users' look-ups, and nothing is left to do), then
// FinishUserPairs once for every row of the user and login-name tables, on any thread (false:
// memory ran out, the row's list is left empty).
bool EndCountedPairs(RecordBlocks* blocks);
bool FinishUserPairs(NameTableItem* row);
// The lists of a TopVisitedSites row: those it has, else (once a report's counting finished,
// RecordBlocks::sitesOnDemand) its users' and authenticated users' lists made from the records,
// in order; null when it has none. Throws std::bad_alloc when memory runs out: a report without
// the site's users would look complete.
UserSiteLists* SiteRowLists(AnalysisContext* context, NameTableItem* siteRow);

// A zeroed context with its size and version words (also in its TemplateTable), no organisation
// file and the report-table list at its start; null when memory runs out.
AnalysisContext* AllocAnalysisContext();
// The report-table list at its start: only 20-22 needed, every table empty.
void InitReportTableList(AnalysisContext* context);
// The template name of report table id n (0-33), else null.
const char* ProxyTableName(int n);
// Table n of the context, or null.
inline SummaryTable* ContextTable(AnalysisContext* context, int n) {
  TemplateTable& t = context->templateTable;
  if (n < 0 || !t.TopTablesPtr || static_cast<DWORD>(n) >= t.TopTablesCount) return nullptr;
  return &t.TopTablesPtr[n];
}
// Whether the analysis fills table n (its report-table entry is needed).
inline bool TableNeeded(const AnalysisContext* context, int n) {
  return n >= 0 && n < static_cast<int>(kProxyTableCount) && context->reportTables[n].needed == 1;
}
// Whether the context counts table n and its counters (it is not split, or owns it).
inline bool OwnsTable(const AnalysisContext* context, int n) {
  return context->ownedTables == 0 || (context->ownedTables >> n & 1) != 0;
}
// The bits of the tables given, as in `ownedTables`.
constexpr uint64_t TableMask(std::initializer_list<int> tables) {
  uint64_t mask = 0;
  for (int n : tables) mask |= uint64_t{1} << n;
  return mask;
}
// Whether the context counts any table of the mask (a part of the counting that reads those
// tables alone is passed over by the others of a split analysis).
inline bool OwnsAny(const AnalysisContext* context, uint64_t mask) {
  return context->ownedTables == 0 || (context->ownedTables & mask) != 0;
}
// Gives the TemplateTable its 34 table headers (size 56, version 768) and TopTablesCount; 1 / 0.
BOOL AllocSummaryTables(TemplateTable* summary);
// Gives the TemplateTable its session summary header; 1 / 0.
BOOL AllocSessionSummary(TemplateTable* summary);
// The vocabulary's "Others" text ("Others" without a vocabulary).
const char* OthersText(const AnalysisContext* context);

// Sets the list heads to -1; with `create` also item 0, "Others" (size 388, version 768,
// qvOverflow 1, qvLastDateTime -1), room for 100 items. 1 / 0.
BOOL InitNameTable(AnalysisContext* context, SummaryTable* table, DWORD create);
// Finds or adds `name` in table n: the row, or null when memory runs out; clears the empty flag
// of the report table that reads table n.
// With `slot`, the row's slot goes there too.
NameTableItem* FindOrAddRow(AnalysisContext* context, int n, const char* name, DWORD* slot = nullptr);
// FindOrAddRow of a name of `length` bytes whose HashNameNoCase the caller has made (null: made
// here when needed).
NameTableItem* FindOrAddRow(AnalysisContext* context, int n, const char* name, size_t length, const DWORD* hash,
                            DWORD* slot);
// FindOrAddRow for a label counted often (a legend, weekday or hour): the row at slot
// `*hint - 1` when it is there spelled as `label`; else as FindOrAddRow, `*hint` then set to
// the row's slot + 1 (0 when memory ran out).
// (Inline: it runs several times for every request.)
NameTableItem* FindOrAddLabelRowByName(AnalysisContext* context, int n, const char* label, DWORD* hint);
inline NameTableItem* FindOrAddLabelRow(AnalysisContext* context, int n, const char* label, DWORD* hint) {
  const SummaryTable* table = ContextTable(context, n);
  if (table && label && *hint != 0 && *hint - 1 < SlotsInUse(table) && table->items) {
    // A table holds one row a name (without regard to case): the row spelled as the label is
    // the one the look-up would find.
    NameTableItem* row = table->items[*hint - 1];
    if (row && row->qvString && !row->qvDeleted && !row->qvOverflow && strcmp(row->qvString, label) == 0) {
      context->reportTables[TableOfReportId(n)].empty = 0;
      return row;
    }
  }
  return FindOrAddLabelRowByName(context, n, label, hint);
}

// ---- Session summary rows ----

// Gives the row its 12 lists (size 14, version 768) unless it has them; 1 / 0.
BOOL AllocTopNameTables(NameTableItem* row);
// Adds the 32-bit value to list `entry` (0-11) of the row: 1 when added, 0 when it was there,
// the list is full (65535 values) or memory ran out.
BOOL AddTopNameValue(AnalysisContext* context, NameTableItem* row, int entry, DWORD value);

// ---- Indexes and row accessors (report writer) ----

// The row's index of its site list, user list or authenticated-user list, by time on site,
// largest first; built once. 1, or 0 when it cannot be (the accessors then give "").
BOOL BuildSiteIndex(NameTableItem* row);
BOOL BuildUserIndex(NameTableItem* row);
BOOL BuildAuthUserIndex(NameTableItem* row);
// Texts of row `row` of `table` into `out` (at most size - 1 characters); "" when the row or
// entry does not exist.
void GetUserRowName(AnalysisContext* context, SummaryTable* table, WORD row, int selector, char* out, size_t size);
void GetUserSiteName(AnalysisContext* context, SummaryTable* table, WORD row, DWORD n, char* out, size_t size);
void GetSiteRowName(AnalysisContext* context, SummaryTable* table, WORD row, int selector, char* out, size_t size);
void GetSiteUserName(AnalysisContext* context, SummaryTable* table, WORD row, DWORD n, char* out, size_t size);
void GetSiteAuthUserName(AnalysisContext* context, SummaryTable* table, WORD row, DWORD n, char* out, size_t size);

// Frees every row of the table (with the user-on-site lists and the records they own, or the
// session summary lists), the row array and the indexes; the header stays.
void FreeNameTableItems(SummaryTable* table);

}  // namespace relay
