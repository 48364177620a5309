// The proxy engine's period-file form. In front of the shared tables lie two user-on-site
// sections (client addresses, then authenticated users): each user row's records in site-list
// order with the row's site list of their offsets, then every site row's list of the records'
// offsets. The 388-byte rows carry those lists as offsets behind the shared 344 bytes, the
// session summary rows' lists hold 32-bit row numbers, and the 3404-byte summary block ends the
// file. In memory a record stays compact; it takes its 1344-byte form only here.
#include "relay_trend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error_display.h"
#include "le_bytes.h"
#include "table_support.h"

namespace relay {

namespace {

using namespace lebytes;

// A row's list words behind the shared 344 bytes of its stored record.
constexpr size_t kTailSize = kProxyItemSize - 344;
constexpr size_t kSiteCountAt = 0, kSitesAt = 4;  // 8: site list index, stored as 0
constexpr size_t kUserCountAt = 12, kUsersAt = 16;  // 20: user list index
constexpr size_t kAuthCountAt = 24, kAuthsAt = 28;  // 32: authenticated-user list index
constexpr size_t kLastRecordAt = 36;                // 40: reserved
static_assert(kTailSize == 44);

constexpr const char kErrorCaption[] = "Error";

void ShowError(const char* text) { DisplayEngineErrorWithCaption(text, kErrorCaption); }

// The tables of a day whose rows carry user-on-site lists, as indexes of ProxySections::stored_.
int ListTableIndex(int table) {
  return table == TopVisitedSites ? 0 : table == TopAuthUsers ? 1 : table == TopUsers ? 2 : -1;
}

// The key of a record in a site row's user list (kind 29) or authenticated-user list (kind 27).
const char* UserKey(const UserOnSiteRecord* record, int kind, const RecordNames* names) {
  return kind == TopUsers ? UserOf(*record, names) : AuthUserOf(*record, names);
}

// The site row's list of the user table's kind.
UserOnSiteRecord** SiteRowList(UserSiteLists* lists, int kind, DWORD* count) {
  *count = kind == TopUsers ? lists->userCount : lists->authUserCount;
  return kind == TopUsers ? lists->users : lists->authUsers;
}

// Whether the site row's list holds the record (the list is in key order).
bool SiteRowHolds(UserSiteLists* lists, const UserOnSiteRecord* record, int kind) {
  if (!lists) return false;
  DWORD count = 0;
  UserOnSiteRecord** list = SiteRowList(lists, kind, &count);
  const RecordNames* names = lists->names;
  const char* key = UserKey(record, kind, names);
  UserOnSiteRecord** at =
      std::lower_bound(list, list + count, key, [kind, names](const UserOnSiteRecord* entry, const char* k) {
        return CompareNamesNoCase(UserKey(entry, kind, names), k) < 0;
      });
  for (; at != list + count && CompareNamesNoCase(UserKey(*at, kind, names), key) == 0; ++at) {
    if (*at == record) return true;
  }
  return std::find(list, list + count, record) != list + count;
}

// Points a read record's name at its row's text when they are spelled alike (a stored name is the
// row's cut to the stored width), so that a read record keeps no copy of its own and is found
// again by the row's whole name.
void ShareName(UserOnSiteRecord* record, const char* UserOnSiteRecordApart::*field, uint8_t owned, const char* rowName) {
  UserOnSiteRecordApart* apart = reinterpret_cast<UserOnSiteRecordApart*>(record);
  const char* name = apart->*field;
  if (!rowName || !(record->ownedNames & owned)) return;
  const bool cut = strlen(name) == kUserSiteNameSpan && strncmp(name, rowName, kUserSiteNameSpan) == 0;
  if (!cut && strcmp(name, rowName) != 0) return;
  free(const_cast<char*>(name));
  apart->*field = rowName;
  record->ownedNames = static_cast<uint8_t>(record->ownedNames & ~owned);
}

class ProxySections : public PeriodSections {
 public:
  explicit ProxySections(const StoredDay& day) : day_(day) {}

  bool WriteLeading(PeriodWriter& out) override {
    return WriteUserOnSiteSection(out, TopUsers) && WriteUserOnSiteSection(out, TopAuthUsers);
  }

  void EncodeItemTail(int table, DWORD, const NameTableItem& item, uint8_t* tail, size_t size) override {
    if (size < kTailSize || ListTableIndex(table) < 0) return;
    const UserSiteLists* lists = ListsOf(&item);
    if (!lists) return;
    if (table == TopVisitedSites) {
      PutList(tail + kUserCountAt, lists->userCount, userListAt_, &item);
      PutList(tail + kAuthCountAt, lists->authUserCount, authListAt_, &item);
      return;
    }
    PutList(tail + kSiteCountAt, lists->siteCount, siteListAt_, &item);
    const auto last = recordAt_.find(lists->last);
    PutU32(tail + kLastRecordAt, last != recordAt_.end() ? last->second : 0);
  }

  bool DecodeItemTail(int table, DWORD slot, const uint8_t* tail, size_t size, NameTableItem*) override {
    if (size < kTailSize) return false;
    const int index = ListTableIndex(table);
    if (index < 0) return true;
    std::vector<StoredLists>& rows = stored_[index];
    if (rows.size() <= slot) rows.resize(slot + 1);
    StoredLists& row = rows[slot];
    if (table == TopVisitedSites) {
      row.lists[0] = {GetU32(tail + kUserCountAt), GetU32(tail + kUsersAt)};
      row.lists[1] = {GetU32(tail + kAuthCountAt), GetU32(tail + kAuthsAt)};
    } else {
      row.lists[0] = {GetU32(tail + kSiteCountAt), GetU32(tail + kSitesAt)};
      row.last = GetU32(tail + kLastRecordAt);
    }
    return true;
  }

  bool ReadLeading(PeriodReader& in) override {
    if (ReadUserOnSiteRecords(in, TopUsers) && ReadUserOnSiteRecords(in, TopAuthUsers)) return true;
    // Nothing half-linked is left for the caller: the trunk frees only the tables' rows.
    for (int table : {TopVisitedSites, TopAuthUsers, TopUsers}) {
      SummaryTable* t = Table(table);
      for (DWORD slot = 0; t && t->items && slot < SlotsInUse(t); ++slot) {
        if (t->items[slot]) FreeUserSiteLists(t->items[slot]);
      }
    }
    return false;
  }

 private:
  // A list's count and stored offset.
  struct StoredList {
    DWORD count = 0;
    DWORD offset = 0;
  };
  // The stored lists of a row: a site row's user and authenticated-user lists, or a user row's
  // site list and its last record.
  struct StoredLists {
    StoredList lists[2];
    DWORD last = 0;
  };

  SummaryTable* Table(int n) const {
    SummaryTable* tables = *day_.tables;
    return tables && static_cast<DWORD>(n) < *day_.tableCount ? &tables[n] : nullptr;
  }

  static void PutList(uint8_t* at, DWORD count, const std::unordered_map<const NameTableItem*, DWORD>& offsets,
                      const NameTableItem* row) {
    const auto found = offsets.find(row);
    if (count == 0 || found == offsets.end()) return;
    PutU32(at, count);
    PutU32(at + 4, found->second);
  }

  [[nodiscard]] static bool AppendOffset(PeriodWriter& out, DWORD offset) {
    uint8_t bytes[4];
    PutU32(bytes, offset);
    return out.Append(bytes, sizeof bytes);
  }

  // The records of every row of user table `kind` (TopUsers or TopAuthUsers) with the row's site
  // list, then the matching list of every TopVisitedSites row.
  [[nodiscard]] bool WriteUserOnSiteSection(PeriodWriter& out, int kind) {
    SummaryTable* users = Table(kind);
    SummaryTable* sites = Table(TopVisitedSites);
    if (!users || !sites || !users->items) return true;
    uint8_t stored[kUserOnSiteSize];
    for (DWORD slot = 0; slot < SlotsInUse(users); ++slot) {
      const NameTableItem* row = users->items[slot];
      const UserSiteLists* lists = row ? ListsOf(row) : nullptr;
      if (!lists || lists->siteCount == 0) continue;
      const uint64_t recordsAt = out.Offset();
      for (DWORD n = 0; n < lists->siteCount; ++n) {
        const UserOnSiteRecord* record = lists->sites[n];
        const LONG site = FindNameSlot(sites, SiteOf(*record, lists->names));
        if (site < 0) {
          ShowError("Could not find site when writing UserOnSite records");
          return false;
        }
        if (!SiteRowHolds(ListsOf(sites->items[site]), record, kind)) {
          ShowError("Site table did not contain pointer to UserOnSite record");
          return false;
        }
        EncodeUserOnSiteRecord(*record, lists->names, stored);
        recordAt_[record] = out.Offset();
        if (!out.Append(stored, sizeof stored)) return false;
      }
      if (out.Offset() != recordsAt + uint64_t{kUserOnSiteSize} * lists->siteCount) {
        ShowError("Bad when writing UserOnSite records");
        return false;
      }
      const uint64_t listAt = out.Offset();
      siteListAt_[row] = out.Offset();
      for (DWORD n = 0; n < lists->siteCount; ++n) {
        if (!AppendOffset(out, recordAt_[lists->sites[n]])) return false;
      }
      if (out.Offset() != listAt + 4 * uint64_t{lists->siteCount}) {
        ShowError("Bad when writing site array");
        return false;
      }
    }
    for (DWORD slot = 0; sites->items && slot < SlotsInUse(sites); ++slot) {
      NameTableItem* row = sites->items[slot];
      const bool written = kind == TopUsers ? WriteSiteUserList(out, row) : WriteSiteAuthUserList(out, row);
      if (!written) return false;
    }
    return true;
  }

  [[nodiscard]] bool WriteSiteUserList(PeriodWriter& out, NameTableItem* row) {
    return WriteSiteList(out, row, TopUsers, &userListAt_, "Bad when writing user array");
  }
  [[nodiscard]] bool WriteSiteAuthUserList(PeriodWriter& out, NameTableItem* row) {
    return WriteSiteList(out, row, TopAuthUsers, &authListAt_, "Bad when writing authuser array");
  }

  // A site row's list of `kind` as the offsets its records were written at. A record no user
  // row wrote cannot be stored.
  [[nodiscard]] bool WriteSiteList(PeriodWriter& out, NameTableItem* row, int kind,
                                   std::unordered_map<const NameTableItem*, DWORD>* places, const char* bad) {
    UserSiteLists* lists = row ? ListsOf(row) : nullptr;
    if (!lists) return true;
    DWORD count = 0;
    UserOnSiteRecord** list = SiteRowList(lists, kind, &count);
    if (count == 0) return true;
    const uint64_t listAt = out.Offset();
    (*places)[row] = out.Offset();
    for (DWORD n = 0; n < count; ++n) {
      const auto found = recordAt_.find(list[n]);
      if (found == recordAt_.end()) {
        ShowError(bad);
        return false;
      }
      if (!AppendOffset(out, found->second)) return false;
    }
    if (out.Offset() != listAt + 4 * uint64_t{count}) {
      ShowError(bad);
      return false;
    }
    return true;
  }

  // The stored offsets of one list, or false when they do not lie in the file.
  [[nodiscard]] static bool ReadOffsets(PeriodReader& in, const StoredList& list, std::vector<DWORD>* offsets) {
    offsets->clear();
    if (list.count == 0) return true;
    const uint64_t bytes = 4 * uint64_t{list.count};
    if (list.offset < kPeriodHeaderSize || !in.Fits(list.offset, bytes) || !in.Spend(bytes)) return false;
    offsets->resize(list.count);
    for (DWORD n = 0; n < list.count; ++n) (*offsets)[n] = GetU32(in.data() + list.offset + 4 * n);
    return true;
  }

  // Rebuilds the records of user table `kind` (TopUsers with the sites' user lists, TopAuthUsers
  // with their authenticated-user lists): every list entry becomes the record it names.
  [[nodiscard]] bool ReadUserOnSiteRecords(PeriodReader& in, int kind) {
    SummaryTable* users = Table(kind);
    SummaryTable* sites = Table(TopVisitedSites);
    if (!users || !sites) return true;
    const int side = kind == TopUsers ? 0 : 1;
    const std::vector<StoredLists>& siteRows = stored_[ListTableIndex(TopVisitedSites)];
    const std::vector<StoredLists>& userRows = stored_[ListTableIndex(kind)];
    // Each site row's list, its entries still to be found (null) beside their stored offsets.
    std::unordered_map<DWORD, std::vector<DWORD>> pending;
    std::vector<DWORD> offsets;
    for (DWORD slot = 0; slot < siteRows.size(); ++slot) {
      const StoredList& list = siteRows[slot].lists[side];
      if (list.count == 0) continue;
      NameTableItem* row = TableItem(sites, slot);
      UserSiteLists* lists = row ? EnsureLists(row) : nullptr;
      if (!lists || !ReadOffsets(in, list, &offsets)) return false;
      auto** entries = static_cast<UserOnSiteRecord**>(AnalysisAllocZeroed(sizeof(UserOnSiteRecord*) * list.count));
      if (!entries) return false;
      (kind == TopUsers ? lists->users : lists->authUsers) = entries;
      (kind == TopUsers ? lists->userCount : lists->authUserCount) = list.count;
      pending[slot] = offsets;
    }
    for (DWORD slot = 0; slot < userRows.size(); ++slot) {
      const StoredList& list = userRows[slot].lists[0];
      if (list.count == 0) continue;
      NameTableItem* row = TableItem(users, slot);
      UserSiteLists* lists = row ? EnsureLists(row) : nullptr;
      if (!lists || !ReadOffsets(in, list, &offsets)) return false;
      lists->sites = static_cast<UserOnSiteRecord**>(AnalysisAllocZeroed(sizeof(UserOnSiteRecord*) * list.count));
      if (!lists->sites) return false;
      for (DWORD n = 0; n < list.count; ++n) {
        const DWORD at = offsets[n];
        if (at < kPeriodHeaderSize || !in.Fits(at, kUserOnSiteSize) || !read_.insert(at).second ||
            !in.Spend(kUserOnSiteSize)) {
          return false;
        }
        UserOnSiteRecord* record = DecodeUserOnSiteRecord(in.data() + at, kind == TopAuthUsers);
        if (!record) return false;
        const LONG site = FindNameSlot(sites, SiteOf(*record, nullptr));
        if (site < 0) {
          FreeUserOnSiteRecord(record);
          ShowError("Could not find site when reading UserOnSite records");
          return false;
        }
        // The site row owns the record: it must list it, once.
        UserSiteLists* siteLists = ListsOf(sites->items[site]);
        const auto stored = pending.find(static_cast<DWORD>(site));
        const auto entry = stored != pending.end() ? std::find(stored->second.begin(), stored->second.end(), at)
                                                   : std::vector<DWORD>::iterator{};
        if (!siteLists || stored == pending.end() || entry == stored->second.end()) {
          FreeUserOnSiteRecord(record);
          return false;
        }
        DWORD count = 0;
        UserOnSiteRecord** siteList = SiteRowList(siteLists, kind, &count);
        const size_t position = static_cast<size_t>(entry - stored->second.begin());
        *entry = 0;
        siteList[position] = record;
        ShareName(record, &UserOnSiteRecordApart::site, kOwnsSite, sites->items[site]->qvString);
        ShareName(record, &UserOnSiteRecordApart::who, kOwnsWho, row->qvString);
        lists->sites[n] = record;
        ++lists->siteCount;
        if (userRows[slot].last == at) lists->last = record;
        // Lists are searched by halves: each must be in ascending order of its key.
        if (n > 0 && CompareNamesNoCase(SiteOf(*lists->sites[n - 1], nullptr), SiteOf(*record, nullptr)) >= 0) return false;
      }
    }
    // Every entry of every site list named a record of some user row, and the lists are ordered.
    for (const auto& [slot, stored] : pending) {
      DWORD count = 0;
      UserOnSiteRecord** list = SiteRowList(ListsOf(sites->items[slot]), kind, &count);
      for (DWORD n = 0; n < count; ++n) {
        if (!list[n]) return false;
        if (n > 0 && CompareNamesNoCase(UserKey(list[n - 1], kind, nullptr), UserKey(list[n], kind, nullptr)) >= 0) return false;
      }
    }
    return true;
  }

  StoredDay day_;
  // Writing: where each record, site list, user list and authenticated-user list went.
  std::unordered_map<const UserOnSiteRecord*, DWORD> recordAt_;
  std::unordered_map<const NameTableItem*, DWORD> siteListAt_, userListAt_, authListAt_;
  // Reading: the stored lists of the rows of TopVisitedSites, TopAuthUsers and TopUsers, by slot,
  // and the records read so far (by offset: no record is rebuilt twice).
  std::vector<StoredLists> stored_[3];
  std::unordered_set<DWORD> read_;
};

std::unique_ptr<PeriodSections> MakeProxySections(const StoredDay& day) {
  return std::unique_ptr<PeriodSections>(new (std::nothrow) ProxySections(day));
}

void EncodeProxyCounters(const void* counters, std::span<const uint32_t, 3> refs, uint8_t* out) {
  EncodeTemplateTable(*static_cast<const TemplateTable*>(counters), refs[1], refs[2], out);
  PutU32(out + kProxyLogForm.tablesCountAt, refs[0]);
}

bool DecodeProxyCounters(const uint8_t* in, size_t available, void* counters, std::span<uint32_t, 3> refs) {
  if (available < kProxyTemplateTableSize || GetU32(in) != kProxyContextSize || GetU32(in + 4) != kAnalysisVersion) {
    return false;
  }
  auto* table = static_cast<TemplateTable*>(counters);
  DecodeTemplateTable(in, table, &refs[1], &refs[2]);
  refs[0] = table->TopTablesCount;
  return true;
}

// Every list of a session summary row holds 32-bit row numbers.
DetailValueForm ProxyDetailValues(DWORD) { return DetailValueForm{4, 1}; }

static_assert(kProxyLogForm.blockSize == kProxyTemplateTableSize && kProxyLogForm.blockSizeWord == kProxyContextSize);

}  // namespace

const PeriodFileForm kProxyPeriodFile{
    .stored = &kProxyLogForm,
    .EncodeCounters = EncodeProxyCounters,
    .DecodeCounters = DecodeProxyCounters,
    .searchListTables = {},
    .DetailValues = ProxyDetailValues,
    .MakeSections = MakeProxySections,
    .headerCountsSortIndex = true,
};

StoredDay StoredDayOf(TemplateTable* summary) {
  return {summary, &summary->TopTablesCount, &summary->TopTablesPtr, &summary->TopUsersPtr};
}

BOOL WriteTemplateTable(TemplateTable* summary, PeriodSink* sink) {
  return EncodeStoredDay(hitcore::ThisEngine(), StoredDayOf(summary), sink) ? 1 : 0;
}

BOOL RelocateTemplateTable(const uint8_t* data, size_t size, TemplateTable* out, const char** why) {
  TemplateTable read{};
  if (!DecodeStoredDay(hitcore::ThisEngine(), data, size, StoredDayOf(&read), why)) return 0;
  *out = read;
  return 1;
}

void FreePeriodTableItems(TemplateTable* summary) {
  if (summary->TopTablesPtr) {
    for (DWORD n = 0; n < summary->TopTablesCount; ++n) FreeNameTableItems(&summary->TopTablesPtr[n]);
    free(summary->TopTablesPtr);
  }
  if (summary->TopUsersPtr) {
    FreeNameTable(summary->TopUsersPtr);
    free(summary->TopUsersPtr);
  }
  summary->TopTablesPtr = nullptr;
  summary->TopUsersPtr = nullptr;
  summary->TopTablesCount = 0;
}

}  // namespace relay
