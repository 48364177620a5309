// The user-on-site records: their kept intervals and stored form, the ordered lists of user and
// site rows that reach them, the paired look-up and insertion, and the time-on-site indexes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "error_display.h"
#include "le_bytes.h"
#include "relay_context.h"
#include "table_support.h"

namespace relay {

namespace {

using namespace lebytes;

// Record `n` of a block (from 0).
UserOnSiteRecord* BlockRecord(const RecordBlocks* blocks, RecordBlock* block, DWORD n) {
  // A block is kRecordsPerBlock records of the blocks' recordSize.
  return reinterpret_cast<UserOnSiteRecord*>(reinterpret_cast<unsigned char*>(block) + size_t{n} * blocks->recordSize);
}

// Records taken from the blocks so far.
DWORD RecordsTaken(const RecordBlocks* blocks) {
  return blocks->blockCount == 0 ? 0 : (blocks->blockCount - 1) * kRecordsPerBlock + blocks->used;
}

// The record with room for intervals; null for one without.
UserOnSiteRecordWithIntervals* WithIntervals(UserOnSiteRecord* record) {
  return record->ownedNames & kIntervalRoom ? reinterpret_cast<UserOnSiteRecordWithIntervals*>(record) : nullptr;
}
const UserOnSiteRecordWithIntervals* WithIntervals(const UserOnSiteRecord& record) {
  return record.ownedNames & kIntervalRoom ? reinterpret_cast<const UserOnSiteRecordWithIntervals*>(&record) : nullptr;
}

// A zeroed record on its own, with room for intervals and its names "".
UserOnSiteRecord* AllocRecordWithIntervals() {
  auto* made = static_cast<UserOnSiteRecordApart*>(AnalysisAllocZeroed(sizeof(UserOnSiteRecordApart)));
  if (!made) return nullptr;
  made->withIntervals.record.ownedNames = kIntervalRoom;
  made->site = made->who = "";
  return &made->withIntervals.record;
}

UserOnSiteRecordApart* ApartOf(UserOnSiteRecord* record) { return reinterpret_cast<UserOnSiteRecordApart*>(record); }

// Stored offsets of a UserOnSiteRecord.
constexpr size_t kSiteAt = 0, kSiteWidth = 280;
constexpr size_t kUserAt = 280, kUserWidth = 260;
constexpr size_t kAuthAt = 540, kAuthWidth = 260;
constexpr size_t kHitsAt = 800, kIntervalHitsAt = 804;
constexpr size_t kVisitsAt = 932, kIntervalVisitsAt = 936;
constexpr size_t kBytesAt = 1064, kIntervalBytesAt = 1072;
constexpr size_t kStoredNameRoom = kUserSiteNameSpan + 1;
constexpr size_t kTimeOnSiteAt = 1328, kLastTimeAt = 1332, kFirstTimeAt = 1336, kCountedAt = 1340;

// The whole name is the key: records keep whole names in memory (only their stored form is cut).
const char* KeyOf(const ProxyHitRecord& record, int kind) {
  const char* key = kind == kSiteList ? record.site : kind == kUserList ? record.clientHost : record.authUserText;
  return key ? key : "";
}

const char* RecordKey(const UserOnSiteRecord* entry, int kind, const RecordNames* names) {
  return kind == kSiteList ? SiteOf(*entry, names) : kind == kUserList ? UserOf(*entry, names) : AuthUserOf(*entry, names);
}

// Lists from this long are searched through their look-up; shorter ones by halves.
constexpr DWORD kLookupFrom = 8;
// A look-up entry is a record's address (user space: below 2^48) with a tag of its key's hash.
constexpr unsigned kTagShift = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kTagShift) - 1;

uint64_t TagOf(DWORD hash) { return uint64_t{hash >> 16} << kTagShift; }

void DropLookup(RecordLookup* lookup) {
  free(lookup->entries);
  *lookup = RecordLookup{};
}

bool PlaceInLookup(RecordLookup* lookup, UserOnSiteRecord* record, int kind, const RecordNames* names) {
  const auto address = reinterpret_cast<uintptr_t>(record);
  if ((address & ~kAddressMask) != 0) return false;
  const char* key = RecordKey(record, kind, names);
  const DWORD hash = HashNameNoCase(key ? key : "");
  DWORD i = hash & lookup->mask;
  while (lookup->entries[i] != 0) i = (i + 1) & lookup->mask;
  lookup->entries[i] = address | TagOf(hash);
  ++lookup->used;
  return true;
}

// At most three quarters of a look-up's entries are used: the tags keep probes cheap.
bool LookupHasRoomFor(const RecordLookup* lookup, uint64_t count) { return 4 * count <= 3 * (uint64_t{lookup->mask} + 1); }

// Builds the look-up of the list with room to grow; false, with none built, when memory runs out.
bool BuildLookup(RecordLookup* lookup, UserOnSiteRecord* const* list, DWORD count, int kind, const RecordNames* names) {
  DropLookup(lookup);
  uint64_t capacity = 16;
  while (3 * capacity < 4 * (uint64_t{count} + 1)) capacity <<= 1;
  if (capacity > 0x80000000u) return false;
  lookup->entries = static_cast<uint64_t*>(AnalysisAllocZeroed(capacity * sizeof(uint64_t)));
  if (!lookup->entries) return false;
  lookup->mask = static_cast<DWORD>(capacity - 1);
  for (DWORD n = 0; n < count; ++n) {
    if (!PlaceInLookup(lookup, list[n], kind, names)) {
      DropLookup(lookup);
      return false;
    }
  }
  return true;
}

// The look-up of the row's list of `kind` (made, not built, when `make`); null when there is none.
RecordLookup* ListLookup(UserSiteLists* lists, int kind, bool make) {
  if (!lists) return nullptr;
  if (!lists->lookups && make) lists->lookups = static_cast<RecordLookup*>(AnalysisAllocZeroed(3 * sizeof(RecordLookup)));
  return lists->lookups ? &lists->lookups[kind - kSiteList] : nullptr;
}

// The list's record keyed `wanted` through its look-up (brought up to date first). `*used` is
// false when the list is searched without one: too short, or it cannot be built.
UserOnSiteRecord* LookUp(UserSiteLists* lists, UserOnSiteRecord* const* list, DWORD count, const char* wanted,
                         int kind, bool* used) {
  *used = false;
  if (count < kLookupFrom) return nullptr;
  RecordLookup* lookup = ListLookup(lists, kind, true);
  if (!lookup) return nullptr;
  if (lookup->stale || lookup->mask == 0 || (lookup->pending && !LookupHasRoomFor(lookup, uint64_t{lookup->used} + 1))) {
    if (!BuildLookup(lookup, list, count, kind, lists->names)) return nullptr;
  } else if (UserOnSiteRecord* added = lookup->pending) {
    lookup->pending = nullptr;
    if (!PlaceInLookup(lookup, added, kind, lists->names)) {
      DropLookup(lookup);
      return nullptr;
    }
  }
  *used = true;
  const DWORD hash = HashNameNoCase(wanted);
  const uint64_t tag = TagOf(hash);
  for (DWORD i = hash & lookup->mask; lookup->entries[i] != 0; i = (i + 1) & lookup->mask) {
    const uint64_t entry = lookup->entries[i];
    if ((entry & ~kAddressMask) != tag) continue;
    auto* record = reinterpret_cast<UserOnSiteRecord*>(entry & kAddressMask);
    if (NamesEqualNoCase(RecordKey(record, kind, lists->names), wanted)) return record;
  }
  return nullptr;
}

// A record added to a list joins its look-up at the next search, when its names are set.
void NoteAdded(RecordLookup* lookup, UserOnSiteRecord* record) {
  if (!lookup || lookup->mask == 0) return;
  if (lookup->pending) {
    lookup->stale = true;
  } else {
    lookup->pending = record;
  }
}

// Grows a list by one pointer at `position`; its array grows by half again when full.
BOOL InsertListEntry(DWORD* count, DWORD* room, UserOnSiteRecord*** list, UserSiteLists* lists, int kind,
                     UserOnSiteRecord* record, DWORD position) {
  if (position > *count) return 0;
  const DWORD held = *room != 0 ? *room : *count;
  if (*count >= held) {
    const uint64_t wanted = std::max<uint64_t>(4, uint64_t{held} + held / 2);
    if (wanted > 0xFFFFFFFFu) return 0;
    auto* grown = static_cast<UserOnSiteRecord**>(AnalysisRealloc(*list, wanted * sizeof **list));
    if (!grown) return 0;
    *list = grown;
    *room = static_cast<DWORD>(wanted);
  }
  UserOnSiteRecord** entries = *list;
  memmove(entries + position + 1, entries + position, (*count - position) * sizeof *entries);
  entries[position] = record;
  ++*count;
  NoteAdded(ListLookup(lists, kind, false), record);
  return 1;
}

void RemoveListEntry(DWORD* count, UserOnSiteRecord** list, UserSiteLists* lists, int kind, DWORD position) {
  memmove(list + position, list + position + 1, (*count - position - 1) * sizeof *list);
  --*count;
  if (RecordLookup* lookup = ListLookup(lists, kind, false)) DropLookup(lookup);
}

// The list's record keyed `wanted` by halves, or its insert position.
UserOnSiteRecord* SearchByKey(UserOnSiteRecord* const* list, DWORD count, const RecordNames* names,
                              const char* wanted, DWORD* position, int kind) {
  DWORD low = 0;
  DWORD high = count;
  while (high - low > 4) {
    const DWORD middle = low + (high - low) / 2;
    const int order = CompareNamesNoCase(wanted, RecordKey(list[middle], kind, names));
    if (order == 0) {
      *position = middle;
      return list[middle];
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle;
    }
  }
  for (DWORD n = low; n < high; ++n) {
    const int order = CompareNamesNoCase(RecordKey(list[n], kind, names), wanted);
    if (order == 0) {
      *position = n;
      return list[n];
    }
    if (order > 0) {
      *position = n;
      return nullptr;
    }
  }
  *position = high;
  return nullptr;
}

// Searches both lists for the pair: through their look-ups when `listLookups`, else by halves.
UserOnSiteRecord* FindPair(NameTableItem* userRow, NameTableItem* siteRow, const ProxyHitRecord& record, int kind,
                           DWORD* sitePosition, DWORD* userPosition, bool listLookups) {
  UserSiteLists* userLists = ListsOf(userRow);
  UserSiteLists* siteLists = ListsOf(siteRow);
  UserOnSiteRecord* const* sites = userLists ? userLists->sites : nullptr;
  const DWORD siteCount = userLists ? userLists->siteCount : 0;
  UserOnSiteRecord* const* users = nullptr;
  DWORD userCount = 0;
  if (siteLists) {
    users = kind == kUserList ? siteLists->users : siteLists->authUsers;
    userCount = kind == kUserList ? siteLists->userCount : siteLists->authUserCount;
  }
  const char* siteKey = KeyOf(record, kSiteList);
  const char* userKey = KeyOf(record, kind);
  bool siteLooked = false;
  bool userLooked = false;
  UserOnSiteRecord* bySite = nullptr;
  UserOnSiteRecord* byUser = nullptr;
  if (listLookups) {
    bySite = LookUp(userLists, sites, siteCount, siteKey, kSiteList, &siteLooked);
    byUser = LookUp(siteLists, users, userCount, userKey, kind, &userLooked);
  }
  // A record not found still needs its insert position.
  if (!siteLooked || !bySite) {
    bySite = SearchByKey(sites, siteCount, userLists ? userLists->names : nullptr, siteKey, sitePosition, kSiteList);
  }
  if (!userLooked || !byUser) {
    byUser = SearchByKey(users, userCount, siteLists ? siteLists->names : nullptr, userKey, userPosition, kind);
  }
  if (bySite == byUser) return bySite;
  DisplayEngineErrorWithCaption(
      kind == kUserList ? "Mismatch from FindUserOnSiteRecord" : "Mismatch from FindAuthUserOnSiteRecord", "Bad Problem");
  return nullptr;
}

// ---- The pair look-up of the counted records ----

int ListKindOf(const UserOnSiteRecord* record) { return record->ownedNames & kAuthRecord ? kAuthUserList : kUserList; }

DWORD PairHash(const PairNameHashes& names, int kind) {
  uint64_t h = (uint64_t{names.site} << 32) | names.user;
  if (kind == kAuthUserList) h = ~h;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<DWORD>(h >> 32) ^ static_cast<DWORD>(h);
}

DWORD PairHash(const char* site, const char* user, int kind) {
  return PairHash(PairNameHashes{HashNameNoCase(site), HashNameNoCase(user)}, kind);
}

// Look-up entries of records not in the blocks: this bit with their place in `foreign`, plus one.
constexpr DWORD kForeignEntry = 0x80000000u;

// The record of a look-up entry.
UserOnSiteRecord* RecordOfEntry(const RecordBlocks* blocks, DWORD entry) {
  if (entry & kForeignEntry) return blocks->foreign[(entry & ~kForeignEntry) - 1];
  return RecordAt(blocks, entry - 1);
}

// The look-up entry of a record: its number in the blocks plus one, or (joining `foreign` when
// it is not of the blocks) its foreign entry; 0 when memory runs out.
DWORD EntryOfRecord(RecordBlocks* blocks, UserOnSiteRecord* record) {
  if (record->ownedNames & kInBlock) {
    // Mostly the record just taken: the last block is tried first.
    for (DWORD b = blocks->blockCount; b-- > 0;) {
      const auto* first = reinterpret_cast<const unsigned char*>(blocks->blocks[b]);
      const auto* at = reinterpret_cast<const unsigned char*>(record);
      if (at >= first && at < first + size_t{kRecordsPerBlock} * blocks->recordSize) {
        return b * kRecordsPerBlock + static_cast<DWORD>((at - first) / blocks->recordSize) + 1;
      }
    }
  }
  if (blocks->foreignCount + 1 >= kForeignEntry) return 0;
  if (blocks->foreignCount == blocks->foreignRoom) {
    const DWORD room = std::max<DWORD>(16, blocks->foreignRoom * 2);
    auto* grown = static_cast<UserOnSiteRecord**>(AnalysisRealloc(blocks->foreign, room * sizeof(UserOnSiteRecord*)));
    if (!grown) return 0;
    blocks->foreign = grown;
    blocks->foreignRoom = room;
  }
  blocks->foreign[blocks->foreignCount++] = record;
  return kForeignEntry | blocks->foreignCount;
}

// The byte of a pair hash kept beside its entry (never 0: a free entry's); the high bits choose
// the first probe.
uint8_t PairTag(DWORD hash) { return static_cast<uint8_t>(hash | 1); }

// Where a probe for `hash` starts (its high bits scaled to the look-up's size) and goes on.
DWORD FirstProbe(const PairLookup& pairs, DWORD hash) {
  return static_cast<DWORD>((uint64_t{hash} * pairs.capacity) >> 32);
}
DWORD NextProbe(const PairLookup& pairs, DWORD i) { return i + 1 == pairs.capacity ? 0 : i + 1; }

// Places the entry, its byte `tag`, at the first free one from `i`.
void PlaceEntryFrom(PairLookup* pairs, DWORD entry, uint8_t tag, DWORD i) {
  while (pairs->tags[i] != 0) i = NextProbe(*pairs, i);
  pairs->entries[i] = entry;
  pairs->tags[i] = tag;
  ++pairs->used;
}

void PlaceEntry(PairLookup* pairs, DWORD entry, DWORD hash) {
  PlaceEntryFrom(pairs, entry, PairTag(hash), FirstProbe(*pairs, hash));
}

void PlacePair(PairLookup* pairs, const UserOnSiteRecord* record, DWORD entry, const RecordNames* names,
               const PairNameHashes* hashes = nullptr) {
  const int kind = ListKindOf(record);
  PlaceEntry(pairs, entry,
             hashes ? PairHash(*hashes, kind) : PairHash(SiteOf(*record, names), RecordKey(record, kind, names), kind));
}

// ---- A user's look-up of its sites (a report's counting) ----

// The hash of a site in its user's look-up, from HashNameNoCase of its name.
DWORD UserSiteHash(DWORD siteHash) { return PairHash(PairNameHashes{siteHash, 0}, kSiteList); }

PairLookup SiteLookupOf(const UserSiteLists& lists) {
  return PairLookup{lists.siteNumbers, reinterpret_cast<uint8_t*>(lists.siteNumbers + lists.siteRoom), lists.siteRoom,
                    lists.siteCount};
}

// A user's look-up of at most this many entries holds its sites in the order they came, found by
// a scan of their tags: most users visit few sites, and such a look-up grows by copying, not by
// hashing every site's name again.
constexpr DWORD kScannedSites = 16;

// Where a probe of the user's look-up for `hash` starts.
DWORD FirstSiteProbe(const PairLookup& sites, DWORD hash) {
  return sites.capacity <= kScannedSites ? 0 : FirstProbe(sites, hash);
}

// The byte of a site's hash in its user's look-up: a pair tag without the visit's mark.
uint8_t SiteTag(DWORD hash) { return static_cast<uint8_t>(PairTag(hash) & ~kVisitMark); }

// Places a site's entry, marked as counted in the user's visit when `mark` is kVisitMark.
void PlaceSite(PairLookup* sites, DWORD entry, DWORD hash, uint8_t mark) {
  PlaceEntryFrom(sites, entry, SiteTag(hash) | mark, FirstSiteProbe(*sites, hash));
}

// The user's record of `site` (`hash` its UserSiteHash), or null; one found is about to be
// counted, and its entry is marked so (kVisitMark). `siteSlot` is the slot of the site's row
// (whose name is the same but for case), or kNoName: a record named by that slot is the site's
// without a comparison (while counting a table's slots stay where they are).
UserOnSiteRecord* FindUserSite(const UserSiteLists& lists, DWORD hash, const char* site, DWORD siteSlot) {
  if (lists.siteRoom == 0) return nullptr;
  // A user mostly asks for the site it asked for last (whose entry stays marked).
  if (siteSlot != kNoName && lists.last && lists.last->site == siteSlot) return lists.last;
  const PairLookup sites = SiteLookupOf(lists);
  const uint8_t tag = SiteTag(hash);
  for (DWORD i = FirstSiteProbe(sites, hash); sites.tags[i] != 0; i = NextProbe(sites, i)) {
    if ((sites.tags[i] & ~kVisitMark) != tag) continue;
    UserOnSiteRecord* found = RecordAt(lists.numbered, sites.entries[i] - 1);
    if ((siteSlot != kNoName && found->site == siteSlot) || NamesEqualNoCase(SiteOf(*found, lists.names), site)) {
      sites.tags[i] |= kVisitMark;
      return found;
    }
  }
  return nullptr;
}

// Enters record `number` of the site `hash` names into the user's look-up (marked: it is being
// counted), grown by a third
// (from 4 entries) to stay at most seven eighths full; false when memory runs out. The tag bytes
// keep a probe past other sites cheap, so the look-ups, held whole at counting's end, are kept
// fuller than the tables' own.
bool AddUserSite(UserSiteLists* lists, DWORD number, DWORD hash) {
  if (8 * (uint64_t{lists->siteCount} + 1) > 7 * uint64_t{lists->siteRoom}) {
    const uint64_t capacity =
        lists->siteRoom == 0 ? 4 : uint64_t{lists->siteRoom} + std::max<DWORD>(lists->siteRoom / 3, 1);
    if (capacity > 0x80000000u) return false;
    auto* entries = static_cast<DWORD*>(AnalysisAllocZeroed(capacity * (sizeof(DWORD) + 1)));
    if (!entries) return false;
    PairLookup grown{entries, reinterpret_cast<uint8_t*>(entries + capacity), static_cast<DWORD>(capacity), 0};
    const PairLookup held = SiteLookupOf(*lists);
    if (capacity <= kScannedSites) {
      // Still scanned: the entries keep their places.
      std::copy(held.entries, held.entries + held.used, grown.entries);
      std::copy(held.tags, held.tags + held.used, grown.tags);
    } else {
      for (DWORD i = 0; i < held.capacity; ++i) {
        if (held.tags[i] == 0) continue;
        const char* site = SiteOf(*RecordAt(lists->numbered, held.entries[i] - 1), lists->names);
        PlaceSite(&grown, held.entries[i], UserSiteHash(HashNameNoCase(site)), held.tags[i] & kVisitMark);
      }
    }
    free(lists->siteNumbers);
    lists->siteNumbers = entries;
    lists->siteRoom = static_cast<DWORD>(capacity);
  }
  PairLookup sites = SiteLookupOf(*lists);
  PlaceSite(&sites, number + 1, hash, kVisitMark);
  ++lists->siteCount;
  return true;
}

// Grows the look-up by half (at least 1024 entries), its records placed anew; false when memory
// runs out.
bool GrowPairs(RecordBlocks* blocks) {
  PairLookup* pairs = &blocks->pairs;
  const uint64_t capacity = pairs->capacity == 0 ? 1024 : uint64_t{pairs->capacity} + pairs->capacity / 2;
  if (capacity > 0x80000000u) return false;
  auto* entries = static_cast<DWORD*>(AnalysisAllocZeroed(capacity * (sizeof(DWORD) + 1)));
  if (!entries) return false;
  PairLookup grown{entries, reinterpret_cast<uint8_t*>(entries + capacity), static_cast<DWORD>(capacity), 0};
  const DWORD held = pairs->capacity;
  for (DWORD i = 0; i < held; ++i) {
    if (pairs->tags[i] != 0) PlacePair(&grown, RecordOfEntry(blocks, pairs->entries[i]), pairs->entries[i], blocks->names);
  }
  free(pairs->entries);
  *pairs = grown;
  return true;
}

// A user's look-up of sites made a list of its records, exactly its count; false when memory
// runs out (it is left empty).
bool ListNumberedSites(UserSiteLists* lists) {
  const DWORD count = lists->siteCount;
  auto* entries =
      count == 0 ? nullptr : static_cast<UserOnSiteRecord**>(AnalysisRealloc(nullptr, count * sizeof(UserOnSiteRecord*)));
  if (entries) {
    DWORD n = 0;
    ForEachSiteRecord(*lists, [&](UserOnSiteRecord* record) { entries[n++] = record; });
  }
  free(lists->siteNumbers);
  lists->sites = entries;
  lists->siteCount = entries ? count : 0;
  lists->siteRoom = 0;
  lists->numbered = nullptr;
  return entries || count == 0;
}

// Makes a record at both insert positions; `kind` says which list of the site row takes it.
UserOnSiteRecord* NewPairRecord(NameTableItem* userRow, NameTableItem* siteRow, DWORD sitePosition,
                                DWORD userPosition, int kind, RecordBlocks* blocks) {
  // A report's site rows get their lists when counting finishes.
  const bool siteListsLater = blocks && blocks->appendNew;
  UserSiteLists* userLists = EnsureLists(userRow);
  if (!userLists || (!siteListsLater && !EnsureLists(siteRow))) return nullptr;
  auto* record = blocks ? TakeBlockRecord(blocks) : AllocRecordWithIntervals();
  if (!record) return nullptr;
  if (blocks) {
    record->site = record->who = kNoName;
    userLists->names = blocks->names;
    if (!siteListsLater) ListsOf(siteRow)->names = blocks->names;
  }
  if (kind == kAuthUserList) record->ownedNames |= kAuthRecord;
  if (siteListsLater && userLists->siteCount == 0) userLists->numbered = blocks;
  bool placed = userLists->numbered ? AddUserSite(userLists, RecordsTaken(blocks) - 1, blocks->missedSiteHash)
                                    : InsertSiteListEntry(userRow, record, sitePosition);
  if (placed && !siteListsLater) {
    placed = kind == kUserList ? InsertUserListEntry(siteRow, record, userPosition)
                               : InsertAuthUserListEntry(siteRow, record, userPosition);
    if (!placed) RemoveListEntry(&userLists->siteCount, userLists->sites, userLists, kSiteList, sitePosition);
  }
  if (!placed) {
    FreeUserOnSiteRecord(record);
    return nullptr;
  }
  return record;
}

// Copies `count` records into a new index sorted by time on site, largest first.
BOOL BuildIndex(UserOnSiteRecord* const* list, DWORD count, UserOnSiteRecord*** index) {
  if (*index) return 1;
  if (count == 0) return 0;
  auto* made = static_cast<UserOnSiteRecord**>(AnalysisAllocZeroed(count * sizeof(UserOnSiteRecord*)));
  if (!made) return 0;
  std::copy(list, list + count, made);
  std::sort(made, made + count,
            [](const UserOnSiteRecord* a, const UserOnSiteRecord* b) { return a->timeOnSite > b->timeOnSite; });
  *index = made;
  return 1;
}

void CopyOut(const char* text, char* out, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  if (text) {
    while (n + 1 < size && text[n]) ++n;
    memcpy(out, text, n);
  }
  out[n] = 0;
}

}  // namespace

// ---- Intervals and stored form ----

UserSiteInterval UserSiteIntervalAt(const UserOnSiteRecord& record, DWORD k) {
  const UserOnSiteRecordWithIntervals* room = WithIntervals(record);
  for (uint8_t n = 0; room && room->intervals && n < room->intervalCount; ++n) {
    if (room->intervals[n].interval == k) return room->intervals[n];
  }
  return UserSiteInterval{k, 0, 0, 0.0};
}

bool AddUserSiteInterval(UserOnSiteRecord* record, DWORD k, DWORD hits, DWORD visits, double bytes) {
  if (k >= kMaxIntervals) return true;  // counted in the totals only
  UserOnSiteRecordWithIntervals* room = WithIntervals(record);
  if (!room) return false;
  UserSiteInterval** intervals = &room->intervals;
  // A log read in time order counts one interval after another: the newest entry comes first.
  for (int n = room->intervalCount - 1; n >= 0; --n) {
    UserSiteInterval& entry = (*intervals)[n];
    if (entry.interval != k) continue;
    entry.hits += hits;
    entry.visits += visits;
    entry.bytes += bytes;
    return true;
  }
  if (room->intervalCount == room->intervalCapacity) {
    const uint8_t capacity = static_cast<uint8_t>(
        std::min<int>(kMaxIntervals, room->intervalCapacity ? room->intervalCapacity * 2 : 2));
    auto* grown = static_cast<UserSiteInterval*>(AnalysisRealloc(*intervals, capacity * sizeof(UserSiteInterval)));
    if (!grown) return false;
    *intervals = grown;
    room->intervalCapacity = capacity;
  }
  (*intervals)[room->intervalCount++] = UserSiteInterval{k, hits, visits, bytes};
  return true;
}

void FreeUserOnSiteRecord(UserOnSiteRecord* record) {
  if (!record) return;
  if (UserOnSiteRecordWithIntervals* room = WithIntervals(record)) free(room->intervals);
  if (!(record->ownedNames & kInBlock)) {
    UserOnSiteRecordApart* apart = ApartOf(record);
    if (record->ownedNames & kOwnsSite) free(const_cast<char*>(apart->site));
    if (record->ownedNames & kOwnsWho) free(const_cast<char*>(apart->who));
    free(record);
    return;
  }
  // Its block frees every record it handed out once more (FreeRecordBlocks): nothing twice. Its
  // names belong to the blocks' names.
  record->site = record->who = kNoName;
  if (UserOnSiteRecordWithIntervals* room = WithIntervals(record)) {
    room->intervals = nullptr;
    room->intervalCount = room->intervalCapacity = 0;
  }
}

UserOnSiteRecord* TakeBlockRecord(RecordBlocks* blocks) {
  if (blocks->blockCount == 0 || blocks->used == kRecordsPerBlock) {
    // Record numbers stay below the foreign entries' bit.
    if (uint64_t{blocks->blockCount + 1} * kRecordsPerBlock >= kForeignEntry) return nullptr;
    if (blocks->blockCount == blocks->blockRoom) {
      const DWORD room = std::max<DWORD>(16, blocks->blockRoom * 2);
      auto* grown = static_cast<RecordBlock**>(AnalysisRealloc(blocks->blocks, room * sizeof(RecordBlock*)));
      if (!grown) return nullptr;
      blocks->blocks = grown;
      blocks->blockRoom = room;
    }
    if (blocks->blockCount == 0) {
      blocks->recordSize = blocks->totalsOnly ? sizeof(UserOnSiteRecord) : sizeof(UserOnSiteRecordWithIntervals);
    }
    if (!blocks->names) {
      blocks->names = static_cast<RecordNames*>(AnalysisAllocZeroed(sizeof(RecordNames)));
      if (!blocks->names) return nullptr;
    }
    auto* block = static_cast<RecordBlock*>(AnalysisAllocZeroed(size_t{kRecordsPerBlock} * blocks->recordSize));
    if (!block) return nullptr;
    blocks->blocks[blocks->blockCount++] = block;
    blocks->used = 0;
  }
  UserOnSiteRecord* record = BlockRecord(blocks, blocks->blocks[blocks->blockCount - 1], blocks->used++);
  record->ownedNames = blocks->recordSize == sizeof(UserOnSiteRecord) ? kInBlock : kInBlock | kIntervalRoom;
  return record;
}

void FreeRecordBlocks(RecordBlocks* blocks) {
  // Records no site row's list reached (their lists made on demand, or none) still own names.
  for (DWORD n = 0; n < RecordsTaken(blocks); ++n) FreeUserOnSiteRecord(RecordAt(blocks, n));
  for (DWORD b = 0; b < blocks->blockCount; ++b) free(blocks->blocks[b]);
  free(blocks->blocks);
  free(blocks->foreign);
  free(blocks->pairs.entries);
  free(blocks->bySite);
  if (RecordNames* names = blocks->names) {
    for (const char** texts : names->bySlot) free(texts);
    for (DWORD n = 0; n < names->apartCount; ++n) free(names->apart[n]);
    free(names->apart);
    free(names);
  }
  const bool totalsOnly = blocks->totalsOnly;
  *blocks = RecordBlocks{};
  blocks->totalsOnly = totalsOnly;
}

void SetApartNames(UserOnSiteRecord* record, const char* site, const char* who) {
  UserOnSiteRecordApart* apart = ApartOf(record);
  apart->site = site ? site : "";
  apart->who = who ? who : "";
}

namespace {

// The number of a record's name of table kind `which` (RecordNames::bySlot): the row's slot when
// `text` spells it as the row does and that slot notes the row's text (noted now if none), else
// a copy's; kNoName when memory runs out.
DWORD NameNumber(RecordNames* names, int which, const NameTableItem* row, DWORD slot, const char* text) {
  const char* rowName = row ? row->qvString : nullptr;
  if (rowName && slot < kNameApart && strcmp(rowName, text) == 0) {
    DWORD& room = names->slots[which];
    const char**& texts = names->bySlot[which];
    if (slot >= room) {
      // Grown by a quarter: slots come mostly in order, and a large array is remapped, not copied.
      const uint64_t wanted = std::max<uint64_t>(uint64_t{slot} + 1, uint64_t{room} + room / 4 + 64);
      const DWORD grownRoom = static_cast<DWORD>(std::min<uint64_t>(wanted, kNameApart));
      auto* grown = static_cast<const char**>(AnalysisRealloc(texts, grownRoom * sizeof(const char*)));
      if (!grown) return kNoName;
      std::fill(grown + room, grown + grownRoom, nullptr);
      texts = grown;
      room = grownRoom;
    }
    if (!texts[slot]) texts[slot] = rowName;
    if (texts[slot] == rowName) return slot;
  }
  if (names->apartCount == names->apartRoom) {
    const DWORD room = std::max<DWORD>(16, names->apartRoom * 2);
    if (room >= kNameApart - 1) return kNoName;
    auto* grown = static_cast<char**>(AnalysisRealloc(names->apart, room * sizeof(char*)));
    if (!grown) return kNoName;
    names->apart = grown;
    names->apartRoom = room;
  }
  char* copy = AnalysisCopyText(text);
  if (!copy) return kNoName;
  names->apart[names->apartCount] = copy;
  return kNameApart | names->apartCount++;
}

}  // namespace

bool NameBlockRecord(RecordBlocks* blocks, UserOnSiteRecord* record, const NameTableItem* siteRow, DWORD siteSlot,
                     const char* site, const NameTableItem* userRow, DWORD userSlot, const char* user) {
  RecordNames* names = blocks->names;
  record->site = NameNumber(names, 0, siteRow, siteSlot, site);
  record->who = NameNumber(names, record->ownedNames & kAuthRecord ? 2 : 1, userRow, userSlot, user);
  return record->site != kNoName && record->who != kNoName;
}

void EncodeUserOnSiteRecord(const UserOnSiteRecord& record, const RecordNames* names, uint8_t* out) {
  memset(out, 0, kUserOnSiteSize);
  // Each name keeps at most 259 characters, whatever its field's width.
  PutText(out + kSiteAt, SiteOf(record, names), kStoredNameRoom);
  PutText(out + kUserAt, UserOf(record, names), kStoredNameRoom);
  PutText(out + kAuthAt, AuthUserOf(record, names), kStoredNameRoom);
  PutU32(out + kHitsAt, record.hits);
  PutU32(out + kVisitsAt, record.visits);
  PutF64(out + kBytesAt, record.bytes);
  const UserOnSiteRecordWithIntervals* room = WithIntervals(record);
  for (uint8_t n = 0; room && room->intervals && n < room->intervalCount; ++n) {
    const UserSiteInterval& entry = room->intervals[n];
    const size_t k = entry.interval;
    PutU32(out + kIntervalHitsAt + 4 * k, entry.hits);
    PutU32(out + kIntervalVisitsAt + 4 * k, entry.visits);
    PutF64(out + kIntervalBytesAt + 8 * k, entry.bytes);
  }
  PutU32(out + kTimeOnSiteAt, record.timeOnSite);
  PutU32(out + kLastTimeAt, LastTimeOf(record));
  PutU32(out + kFirstTimeAt, record.firstTime);
  PutU32(out + kCountedAt, CountedInVisit(record) ? 1 : 0);
}

UserOnSiteRecord* DecodeUserOnSiteRecord(const uint8_t* in, bool authUser) {
  UserOnSiteRecord* record = AllocRecordWithIntervals();
  if (!record) return nullptr;
  // Each text field ends at its first zero or at its width, whichever comes first.
  auto text = [in](size_t at, size_t width) {
    const auto* start = reinterpret_cast<const char*>(in + at);
    const size_t length = strnlen(start, width);
    auto* copy = static_cast<char*>(malloc(length + 1));
    if (copy) {
      memcpy(copy, start, length);
      copy[length] = 0;
    }
    return copy;
  };
  char* site = text(kSiteAt, kSiteWidth);
  char* who = authUser ? text(kAuthAt, kAuthWidth) : text(kUserAt, kUserWidth);
  SetApartNames(record, site, who);
  record->ownedNames |= static_cast<uint8_t>((site ? kOwnsSite : 0) | (who ? kOwnsWho : 0) | (authUser ? kAuthRecord : 0));
  if (!site || !who) {
    FreeUserOnSiteRecord(record);
    return nullptr;
  }
  record->hits = GetU32(in + kHitsAt);
  record->visits = GetU32(in + kVisitsAt);
  record->bytes = GetF64(in + kBytesAt);
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    const DWORD hits = GetU32(in + kIntervalHitsAt + 4 * k);
    const DWORD visits = GetU32(in + kIntervalVisitsAt + 4 * k);
    const double bytes = GetF64(in + kIntervalBytesAt + 8 * k);
    if ((hits != 0 || visits != 0 || bytes != 0.0) && !AddUserSiteInterval(record, k, hits, visits, bytes)) {
      FreeUserOnSiteRecord(record);
      return nullptr;
    }
  }
  record->timeOnSite = GetU32(in + kTimeOnSiteAt);
  SetLastTime(record, GetU32(in + kLastTimeAt));
  record->firstTime = GetU32(in + kFirstTimeAt);
  SetCountedInVisit(record, GetU32(in + kCountedAt) != 0);
  return record;
}

// ---- Lists ----

UserSiteLists* EnsureLists(NameTableItem* row) {
  if (row->qvTopNamesCount != 0) return nullptr;
  if (!row->details) row->details = AnalysisAllocZeroed(sizeof(UserSiteLists));
  return ListsOf(row);
}

void FreeUserSiteLists(NameTableItem* row) {
  UserSiteLists* lists = ListsOf(row);
  if (!lists) return;
  for (DWORD n = 0; n < lists->userCount; ++n) FreeUserOnSiteRecord(lists->users[n]);
  for (DWORD n = 0; n < lists->authUserCount; ++n) FreeUserOnSiteRecord(lists->authUsers[n]);
  free(lists->sites);
  free(lists->siteIndex);
  free(lists->users);
  free(lists->userIndex);
  free(lists->authUsers);
  free(lists->authUserIndex);
  if (lists->lookups) {
    for (int n = 0; n < 3; ++n) DropLookup(&lists->lookups[n]);
    free(lists->lookups);
  }
  free(lists);
  row->details = nullptr;
}

UserOnSiteRecord* SearchUserOnSiteList(UserOnSiteRecord* const* list, DWORD count, const RecordNames* names,
                                       const ProxyHitRecord& key, DWORD* position, int kind) {
  return SearchByKey(list, count, names, KeyOf(key, kind), position, kind);
}

UserOnSiteRecord* FindUserOnSiteRecord(NameTableItem* userRow, NameTableItem* siteRow, const ProxyHitRecord& record,
                                       DWORD* sitePosition, DWORD* userPosition) {
  return FindPair(userRow, siteRow, record, kUserList, sitePosition, userPosition, true);
}

UserOnSiteRecord* FindAuthUserOnSiteRecord(NameTableItem* authRow, NameTableItem* siteRow,
                                           const ProxyHitRecord& record, DWORD* sitePosition, DWORD* authPosition) {
  return FindPair(authRow, siteRow, record, kAuthUserList, sitePosition, authPosition, true);
}

UserOnSiteRecord* FindCountedPair(RecordBlocks* blocks, NameTableItem* userRow, NameTableItem* siteRow,
                                  const ProxyHitRecord& record, int listKind, DWORD* sitePosition,
                                  DWORD* userPosition, const PairNameHashes* hashes) {
  if (blocks->appendNew) {
    // A report's pairs are found through their user's look-up; a new one goes at the end of the
    // user's list, its site's hash noted for that look-up (the site's lists are made later).
    const UserSiteLists* userLists = ListsOf(userRow);
    const char* site = KeyOf(record, kSiteList);
    const DWORD hash = UserSiteHash(hashes ? hashes->site : HashNameNoCase(site));
    UserOnSiteRecord* found =
        userLists && userLists->numbered ? FindUserSite(*userLists, hash, site, hashes ? hashes->siteSlot : kNoName)
                                         : nullptr;
    if (!found) {
      blocks->missedSiteHash = hash;
      *sitePosition = userLists ? userLists->siteCount : 0;
      *userPosition = 0;
    }
    return found;
  }
  const PairLookup& pairs = blocks->pairs;
  if (pairs.capacity != 0) {
    const char* site = KeyOf(record, kSiteList);
    const char* user = KeyOf(record, listKind);
    const DWORD hash = hashes ? PairHash(*hashes, listKind) : PairHash(site, user, listKind);
    const uint8_t tag = PairTag(hash);
    for (DWORD i = FirstProbe(pairs, hash); pairs.tags[i] != 0; i = NextProbe(pairs, i)) {
      if (pairs.tags[i] != tag) continue;
      UserOnSiteRecord* found = RecordOfEntry(blocks, pairs.entries[i]);
      if (ListKindOf(found) == listKind && NamesEqualNoCase(SiteOf(*found, blocks->names), site) &&
          NamesEqualNoCase(RecordKey(found, listKind, blocks->names), user)) {
        return found;
      }
    }
  }
  // Not counted through the look-up (none yet, or made by a merge): the lists know.
  UserOnSiteRecord* found = FindPair(userRow, siteRow, record, listKind, sitePosition, userPosition, false);
  if (found) (void)AddCountedPair(blocks, found);
  return found;
}

bool EndCountedPairs(RecordBlocks* blocks) {
  // An analysis that places its pairs as they come keeps its look-up (it may count on).
  if (!blocks->appendNew) return false;
  blocks->appendNew = false;
  blocks->sitesOnDemand = true;
  return true;
}

bool FinishUserPairs(NameTableItem* row) {
  UserSiteLists* lists = row ? ListsOf(row) : nullptr;
  if (!lists) return true;
  bool whole = true;
  if (lists->numbered) {
    whole = ListNumberedSites(lists);
  } else if (lists->siteRoom > lists->siteCount && lists->siteCount > 0) {
    auto* cut = static_cast<UserOnSiteRecord**>(AnalysisRealloc(lists->sites, lists->siteCount * sizeof(UserOnSiteRecord*)));
    if (cut) {
      lists->sites = cut;
      lists->siteRoom = 0;
    }
  }
  SortUserSiteLists(row);
  return whole;
}

bool FinishCountedPairs(AnalysisContext* context) {
  if (!EndCountedPairs(&context->userSiteBlocks)) return true;
  bool whole = true;
  for (int n : {TopUsers, TopAuthUsers}) {
    SummaryTable* table = ContextTable(context, n);
    for (DWORD slot = 0; table && slot < SlotsInUse(table); ++slot) whole = FinishUserPairs(table->items[slot]) && whole;
  }
  return whole;
}

namespace {

// The records by site (RecordBlocks::bySite), made once: first those naming their site by its
// row's own text, in the order of those texts' addresses (a row's records are found by its
// text's address), then those spelling it otherwise, in case-insensitive order of the spellings.
// False when memory runs out.
bool RecordsBySite(RecordBlocks* blocks) {
  if (blocks->bySite) return true;
  const DWORD taken = RecordsTaken(blocks);
  auto* numbers = static_cast<DWORD*>(AnalysisRealloc(nullptr, std::max<size_t>(taken, 1) * sizeof(DWORD)));
  if (!numbers) return false;
  DWORD shared = 0;
  DWORD end = taken;
  const RecordNames* names = blocks->names;
  const auto siteOf = [blocks, names](DWORD n) { return SiteOf(*RecordAt(blocks, n), names); };
  for (DWORD n = 0; n < taken; ++n) {
    // A record whose making failed kept no site, and belongs to no row.
    if (siteOf(n)[0] == 0) continue;
    if (RecordAt(blocks, n)->site & kNameApart) {
      numbers[--end] = n;
    } else {
      numbers[shared++] = n;
    }
  }
  std::sort(numbers, numbers + shared, [&](DWORD a, DWORD b) { return std::less<const char*>()(siteOf(a), siteOf(b)); });
  // Those spelled otherwise moved up to the end; they follow the others.
  std::copy(numbers + end, numbers + taken, numbers + shared);
  const DWORD count = shared + (taken - end);
  std::sort(numbers + shared, numbers + count, [&](DWORD a, DWORD b) { return CompareNamesNoCase(siteOf(a), siteOf(b)) < 0; });
  blocks->bySite = numbers;
  blocks->bySiteShared = shared;
  blocks->bySiteCount = count;
  return true;
}

// The records of the site row whose text is `site`: a range of each of bySite's two parts.
std::array<std::pair<const DWORD*, const DWORD*>, 2> RecordsOfSite(const RecordBlocks* blocks, const char* site) {
  const auto siteOf = [blocks](DWORD n) { return SiteOf(*RecordAt(blocks, n), blocks->names); };
  const auto before = std::less<const char*>();
  const DWORD* shared = blocks->bySite + blocks->bySiteShared;
  const DWORD* end = blocks->bySite + blocks->bySiteCount;
  const DWORD* own = std::lower_bound(static_cast<const DWORD*>(blocks->bySite), shared, site,
                                      [&](DWORD n, const char* key) { return before(siteOf(n), key); });
  const DWORD* ownEnd = std::upper_bound(own, shared, site,
                                         [&](const char* key, DWORD n) { return before(key, siteOf(n)); });
  const DWORD* spelled = std::lower_bound(
      shared, end, site, [&](DWORD n, const char* key) { return CompareNamesNoCase(siteOf(n), key) < 0; });
  const DWORD* spelledEnd = std::upper_bound(
      spelled, end, site, [&](const char* key, DWORD n) { return CompareNamesNoCase(key, siteOf(n)) < 0; });
  return {{{own, ownEnd}, {spelled, spelledEnd}}};
}

// The first site rows asked for find their records in the users' lists (ordered by site: a search
// by halves in each), which costs a pass over the user rows a site; a report that asks for more
// has every record ordered by site once (bySite, a number a record) instead.
constexpr DWORD kSitesFromUsers = 64;

// Appends the records of the site named `site` from every user's and authenticated user's list.
// A user has at most one record of a site: its lists are searched by the site's name.
void RecordsOfSiteInUsers(AnalysisContext* context, const char* site, std::vector<UserOnSiteRecord*>* found) {
  for (int n : {TopUsers, TopAuthUsers}) {
    SummaryTable* table = ContextTable(context, n);
    for (DWORD slot = 0; table && slot < SlotsInUse(table); ++slot) {
      const UserSiteLists* lists = table->items[slot] ? ListsOf(table->items[slot]) : nullptr;
      if (!lists || lists->numbered || lists->siteCount == 0) continue;
      UserOnSiteRecord* const* begin = lists->sites;
      UserOnSiteRecord* const* end = begin + lists->siteCount;
      const RecordNames* names = lists->names;
      UserOnSiteRecord* const* at = std::lower_bound(begin, end, site, [names](const UserOnSiteRecord* r, const char* key) {
        return CompareNamesNoCase(SiteOf(*r, names), key) < 0;
      });
      if (at == end) continue;
      const char* atSite = SiteOf(**at, names);
      if (atSite == site || CompareNamesNoCase(atSite, site) == 0) found->push_back(*at);
    }
  }
}

}  // namespace

UserSiteLists* SiteRowLists(AnalysisContext* context, NameTableItem* siteRow) {
  if (!siteRow) return nullptr;
  UserSiteLists* made = ListsOf(siteRow);
  RecordBlocks* blocks = context ? &context->userSiteBlocks : nullptr;
  if (made || !blocks || !blocks->sitesOnDemand || siteRow->qvTopNamesCount != 0 || !siteRow->qvString) return made;
  std::vector<UserOnSiteRecord*> found;
  if (blocks->sitesFromUsers < kSitesFromUsers) {
    ++blocks->sitesFromUsers;
    RecordsOfSiteInUsers(context, siteRow->qvString, &found);
  } else {
    if (!RecordsBySite(blocks)) throw std::bad_alloc();
    for (const auto& [first, last] : RecordsOfSite(blocks, siteRow->qvString)) {
      for (const DWORD* at = first; at != last; ++at) found.push_back(RecordAt(blocks, *at));
    }
  }
  const DWORD total = static_cast<DWORD>(found.size());
  DWORD users = 0;
  for (const UserOnSiteRecord* record : found) users += ListKindOf(record) == kUserList ? 1 : 0;
  if (total == 0) return nullptr;
  made = EnsureLists(siteRow);
  if (!made) throw std::bad_alloc();
  auto entriesOf = [](DWORD count) {
    return count ? static_cast<UserOnSiteRecord**>(AnalysisRealloc(nullptr, count * sizeof(UserOnSiteRecord*)))
                 : nullptr;
  };
  UserOnSiteRecord** entries = entriesOf(users);
  UserOnSiteRecord** authEntries = entriesOf(total - users);
  if ((users && !entries) || (total > users && !authEntries)) {
    free(entries);
    free(authEntries);
    FreeUserSiteLists(siteRow);
    throw std::bad_alloc();
  }
  for (UserOnSiteRecord* record : found) {
    if (ListKindOf(record) == kUserList) {
      entries[made->userCount++] = record;
    } else {
      authEntries[made->authUserCount++] = record;
    }
  }
  made->users = entries;
  made->authUsers = authEntries;
  made->names = blocks->names;
  SortUserSiteLists(siteRow);
  return made;
}

namespace {

// A list entry keyed for its sort by the first 16 bytes of its name folded as CompareNamesNoCase
// folds them (zeros after the name's end), as two words that order as those bytes do: most
// comparisons then read no name. Only names alike in all 16 bytes compare the rest, reached
// through their records.
struct PrefixKeyed {
  uint64_t high;
  uint64_t low;
  UserOnSiteRecord* record;
};

PrefixKeyed KeyedByPrefix(const char* name, UserOnSiteRecord* record) {
  uint64_t words[2] = {0, 0};
  const auto* at = reinterpret_cast<const unsigned char*>(name);
  for (int n = 0; n < 16 && at[n] != 0; ++n) {
    const unsigned char c = at[n] >= 'A' && at[n] <= 'Z' ? static_cast<unsigned char>(at[n] + 32) : at[n];
    words[n / 8] |= uint64_t{c} << (8 * (7 - n % 8));
  }
  return {words[0], words[1], record};
}

}  // namespace

void SortUserSiteLists(NameTableItem* row) {
  UserSiteLists* lists = ListsOf(row);
  if (!lists) return;
  // Each list's kind is fixed in its comparison, so that the key is read in place.
  const RecordNames* names = lists->names;
  auto sort = [names](UserOnSiteRecord** list, DWORD count, auto kind) {
    if (count < 2) return;
    constexpr int listKind = decltype(kind)::value;
    auto* keyed = static_cast<PrefixKeyed*>(malloc(count * sizeof(PrefixKeyed)));
    if (!keyed) {
      std::sort(list, list + count, [names](const UserOnSiteRecord* a, const UserOnSiteRecord* b) {
        return CompareNamesNoCase(RecordKey(a, listKind, names), RecordKey(b, listKind, names)) < 0;
      });
      return;
    }
    for (DWORD n = 0; n < count; ++n) keyed[n] = KeyedByPrefix(RecordKey(list[n], listKind, names), list[n]);
    std::sort(keyed, keyed + count, [names](const PrefixKeyed& a, const PrefixKeyed& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      // Alike in 16 bytes: the same name when it ended within them (its last byte 0).
      if ((a.low & 0xFF) == 0) return false;
      return CompareNamesNoCase(RecordKey(a.record, listKind, names) + 16, RecordKey(b.record, listKind, names) + 16) < 0;
    });
    for (DWORD n = 0; n < count; ++n) list[n] = keyed[n].record;
    free(keyed);
  };
  sort(lists->sites, lists->siteCount, std::integral_constant<int, kSiteList>{});
  sort(lists->users, lists->userCount, std::integral_constant<int, kUserList>{});
  sort(lists->authUsers, lists->authUserCount, std::integral_constant<int, kAuthUserList>{});
}

bool AddCountedPair(RecordBlocks* blocks, UserOnSiteRecord* record, const PairNameHashes* hashes) {
  // A report's record joined its user's look-up when it was made.
  if (blocks->appendNew) return true;
  PairLookup* pairs = &blocks->pairs;
  if (pairs->capacity == 0 || 5 * (uint64_t{pairs->used} + 1) > 4 * uint64_t{pairs->capacity}) {
    if (!GrowPairs(blocks)) return false;
  }
  const DWORD entry = EntryOfRecord(blocks, record);
  if (entry == 0) return false;
  PlacePair(pairs, record, entry, blocks->names, hashes);
  return true;
}

BOOL InsertSiteListEntry(NameTableItem* row, UserOnSiteRecord* record, DWORD position) {
  UserSiteLists* lists = EnsureLists(row);
  return lists && InsertListEntry(&lists->siteCount, &lists->siteRoom, &lists->sites, lists, kSiteList, record, position);
}

BOOL InsertUserListEntry(NameTableItem* row, UserOnSiteRecord* record, DWORD position) {
  UserSiteLists* lists = EnsureLists(row);
  return lists && InsertListEntry(&lists->userCount, &lists->userRoom, &lists->users, lists, kUserList, record, position);
}

BOOL InsertAuthUserListEntry(NameTableItem* row, UserOnSiteRecord* record, DWORD position) {
  UserSiteLists* lists = EnsureLists(row);
  return lists && InsertListEntry(&lists->authUserCount, &lists->authUserRoom, &lists->authUsers, lists, kAuthUserList, record, position);
}

UserOnSiteRecord* NewUserOnSiteRecord(NameTableItem* userRow, NameTableItem* siteRow, DWORD sitePosition,
                                      DWORD userPosition, RecordBlocks* blocks) {
  return NewPairRecord(userRow, siteRow, sitePosition, userPosition, kUserList, blocks);
}

UserOnSiteRecord* NewAuthUserOnSiteRecord(NameTableItem* authRow, NameTableItem* siteRow, DWORD sitePosition,
                                          DWORD authPosition, RecordBlocks* blocks) {
  return NewPairRecord(authRow, siteRow, sitePosition, authPosition, kAuthUserList, blocks);
}

void MergeUserOnSiteCounts(UserOnSiteRecord* target, const UserOnSiteRecord* source) {
  target->hits += source->hits;
  target->visits += source->visits;
  target->timeOnSite += source->timeOnSite;
  target->bytes += source->bytes;
  // A record made for the merge has no first time yet (0): the source's is the earliest.
  if (source->firstTime != 0 && (target->firstTime == 0 || source->firstTime < target->firstTime)) {
    target->firstTime = source->firstTime;
  }
  if (LastTimeOf(*source) > LastTimeOf(*target)) SetLastTime(target, LastTimeOf(*source));
}

// ---- Indexes and accessors ----

BOOL BuildSiteIndex(NameTableItem* row) {
  UserSiteLists* lists = ListsOf(row);
  return lists && BuildIndex(lists->sites, lists->siteCount, &lists->siteIndex);
}

BOOL BuildUserIndex(NameTableItem* row) {
  UserSiteLists* lists = ListsOf(row);
  return lists && BuildIndex(lists->users, lists->userCount, &lists->userIndex);
}

BOOL BuildAuthUserIndex(NameTableItem* row) {
  UserSiteLists* lists = ListsOf(row);
  return lists && BuildIndex(lists->authUsers, lists->authUserCount, &lists->authUserIndex);
}

namespace {

NameTableItem* RowOf(SummaryTable* table, WORD row) {
  NameTableItem** rows = GetTableRowsChecked(table, row);
  return rows ? rows[row] : nullptr;
}

// The n-th record of an index (built on demand), or null; its lists' names go to `*names`.
const UserOnSiteRecord* IndexEntry(NameTableItem* item, DWORD n, BOOL (*build)(NameTableItem*),
                                   UserOnSiteRecord** UserSiteLists::*index, DWORD UserSiteLists::*count,
                                   const RecordNames** names) {
  if (!item || !build(item)) return nullptr;
  const UserSiteLists* lists = ListsOf(item);
  *names = lists->names;
  return n < lists->*count ? (lists->*index)[n] : nullptr;
}

}  // namespace

void GetUserRowName(AnalysisContext*, SummaryTable* table, WORD row, int selector, char* out, size_t size) {
  NameTableItem* item = RowOf(table, row);
  CopyOut(item && selector == 0 ? item->qvString : "", out, size);
  if (item) BuildSiteIndex(item);
}

void GetUserSiteName(AnalysisContext*, SummaryTable* table, WORD row, DWORD n, char* out, size_t size) {
  const RecordNames* names = nullptr;
  const UserOnSiteRecord* record =
      IndexEntry(RowOf(table, row), n, BuildSiteIndex, &UserSiteLists::siteIndex, &UserSiteLists::siteCount, &names);
  CopyOut(record ? SiteOf(*record, names) : "", out, size);
}

void GetSiteRowName(AnalysisContext* context, SummaryTable* table, WORD row, int selector, char* out, size_t size) {
  NameTableItem* item = RowOf(table, row);
  CopyOut(item && selector == 0 ? item->qvString : "", out, size);
  if (item && SiteRowLists(context, item)) {
    BuildUserIndex(item);
    BuildAuthUserIndex(item);
  }
}

void GetSiteUserName(AnalysisContext* context, SummaryTable* table, WORD row, DWORD n, char* out, size_t size) {
  NameTableItem* item = RowOf(table, row);
  (void)SiteRowLists(context, item);
  const RecordNames* names = nullptr;
  const UserOnSiteRecord* record =
      IndexEntry(item, n, BuildUserIndex, &UserSiteLists::userIndex, &UserSiteLists::userCount, &names);
  CopyOut(record ? UserOf(*record, names) : "", out, size);
}

void GetSiteAuthUserName(AnalysisContext* context, SummaryTable* table, WORD row, DWORD n, char* out, size_t size) {
  NameTableItem* item = RowOf(table, row);
  (void)SiteRowLists(context, item);
  const RecordNames* names = nullptr;
  const UserOnSiteRecord* record =
      IndexEntry(item, n, BuildAuthUserIndex, &UserSiteLists::authUserIndex, &UserSiteLists::authUserCount, &names);
  CopyOut(record ? AuthUserOf(*record, names) : "", out, size);
}

}  // namespace relay
