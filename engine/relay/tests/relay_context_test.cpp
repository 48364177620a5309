// The proxy context's records: stored forms, report-table list, user-on-site lists, indexes and
// the session summary rows' lists.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "le_bytes.h"
#include "relay_context_support.h"

namespace relay_context_test {
namespace {

using namespace relay;
using relaytest::ProxyContextTest;

// Writes the low byte first by shifting, so the expected bytes do not depend on the host's byte
// order: 768, which is 0x300, becomes 00 03 00 00.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutDouble(uint8_t* at, double v) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

TEST(UserOnSiteRecordTest, StoredFormIsByteExactAndRoundTrips) {
  const std::string longSite(300, 's');
  UserOnSiteRecordApart apart{};
  UserOnSiteRecord& record = apart.withIntervals.record;
  // The flag tells that the record is the head of a structure with room for intervals. It has to
  // be set before the intervals are added: without it AddUserSiteInterval refuses interval 5, as
  // the end of this test shows.
  record.ownedNames = kIntervalRoom;
  SetApartNames(&record, longSite.c_str(), "10.0.0.7");
  record.hits = 3;
  record.visits = 2;
  record.bytes = 1750.5;
  record.timeOnSite = 42;
  SetLastTime(&record, 946771300);
  record.firstTime = 946771200;
  SetCountedInVisit(&record, true);
  // The arguments after the interval are hits, visits and bytes. The intervals come out of order
  // (5, 1, 31), and the totals set above stay as they are: 3 hits are stored although interval 32
  // brings 9 more.
  ASSERT_TRUE(AddUserSiteInterval(&record, 5, 1, 1, 250.0));
  ASSERT_TRUE(AddUserSiteInterval(&record, 1, 2, 1, 1500.5));
  ASSERT_TRUE(AddUserSiteInterval(&record, 31, 0, 0, 0.25));
  ASSERT_TRUE(AddUserSiteInterval(&record, 32, 9, 9, 9.0));  // beyond the counters: totals only

  // The record as the stored layout lays it out, made by hand.
  uint8_t expected[kUserOnSiteSize] = {};
  memset(expected, 's', 279);  // the site field is 280 bytes, its text at most 259
  memset(expected + 259, 0, 21);
  memcpy(expected + 280, "10.0.0.7", 8);
  // A total comes before its 32 counters: hits at 800 and 804, visits at 932 (804 + 32 * 4) and
  // 936, bytes at 1064 (936 + 32 * 4) and 1072. The eight-byte counters end at 1072 + 32 * 8 =
  // 1328, where the time on site begins.
  Put32(expected + 800, 3);
  Put32(expected + 804 + 4 * 1, 2);
  Put32(expected + 804 + 4 * 5, 1);
  Put32(expected + 932, 2);
  Put32(expected + 936 + 4 * 1, 1);
  Put32(expected + 936 + 4 * 5, 1);
  PutDouble(expected + 1064, 1750.5);
  PutDouble(expected + 1072 + 8 * 1, 1500.5);
  PutDouble(expected + 1072 + 8 * 5, 250.0);
  PutDouble(expected + 1072 + 8 * 31, 0.25);
  Put32(expected + 1328, 42);
  Put32(expected + 1332, 946771300);
  Put32(expected + 1336, 946771200);
  Put32(expected + 1340, 1);

  uint8_t stored[kUserOnSiteSize];
  EncodeUserOnSiteRecord(record, nullptr, stored);
  // The comparison covers the whole stored size, so fields left unset and the rest of each text
  // field must be written as zeros, for `stored` itself starts uninitialised.
  EXPECT_EQ(0, memcmp(stored, expected, kUserOnSiteSize));

  UserOnSiteRecord* decoded = DecodeUserOnSiteRecord(stored, false);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::string(SiteOf(*decoded, nullptr)), longSite.substr(0, 259));
  EXPECT_STREQ(UserOf(*decoded, nullptr), "10.0.0.7");
  EXPECT_STREQ(AuthUserOf(*decoded, nullptr), "");
  // Three intervals are held although 32 are stored: those whose counters are all zero are left
  // out, while interval 31 stays for its 0.25 bytes alone. Reading one that is not held, such as
  // 7, gives zeros.
  EXPECT_EQ(reinterpret_cast<const UserOnSiteRecordWithIntervals*>(decoded)->intervalCount, 3);
  EXPECT_EQ(UserSiteIntervalAt(*decoded, 1).hits, 2u);
  EXPECT_EQ(UserSiteIntervalAt(*decoded, 7).hits, 0u);
  uint8_t again[kUserOnSiteSize];
  EncodeUserOnSiteRecord(*decoded, nullptr, again);
  EXPECT_EQ(0, memcmp(again, expected, kUserOnSiteSize));
  FreeUserOnSiteRecord(decoded);
  free(apart.withIntervals.intervals);

  // A record without room for intervals counts its totals only, and stores none.
  UserOnSiteRecordApart totalsApart = apart;
  UserOnSiteRecord& totals = totalsApart.withIntervals.record;
  // The copy still holds the pointer to the intervals released above, so the flag must be cleared
  // before the calls that follow; with it cleared they touch no interval.
  totals.ownedNames = 0;
  EXPECT_FALSE(AddUserSiteInterval(&totals, 5, 1, 1, 1.0));
  // Interval 32 lies past the 32 counters (0 to 31), so there is nothing to keep and the call
  // succeeds even without room; a false result means that an interval with a counter could not be
  // kept.
  EXPECT_TRUE(AddUserSiteInterval(&totals, 32, 1, 1, 1.0));
  EncodeUserOnSiteRecord(totals, nullptr, stored);
  EXPECT_EQ(lebytes::GetU32(stored + 804 + 4 * 5), 0u);
  EXPECT_EQ(lebytes::GetU32(stored + 800), 3u);

  // Held in memory a pair costs a small fraction of its stored form.
  EXPECT_LE(sizeof(UserOnSiteRecord), kUserOnSiteSize / 10);
  RecordProperty("UserOnSiteRecordBytesInMemory", static_cast<int>(sizeof(UserOnSiteRecord)));
}

TEST(TemplateTableTest, StoredBlockKeepsItsOffsets) {
  relay::TemplateTable t{};
  t.size = kProxyContextSize;
  t.version = kAnalysisVersion;
  // The values run 11, 12, 13 and on, all different, so a field written at another's offset shows
  // up as a wrong number. Element 31 is the last of its row: unresolvedVisits[31] must land at 756
  // + 4 * 31 = 880, right before DocumentHits at 884.
  t.TodayDateTime = 11;
  snprintf(t.Today, sizeof t.Today, "%s", "January 02, 2000");
  t.TodaysHits = 12;
  t.UserSessionsTime = 13;
  snprintf(t.quietestDayByUsers.label, sizeof t.quietestDayByUsers.label, "%s", "Q");
  t.quietestDayByUsers.value = 14;
  t.unresolvedVisits[31] = 15;
  t.DocumentHits = 16;
  t.hits[0] = 17;
  t.cachedHits[2] = 18;
  t.bytes[3] = 19.5;
  t.otherMethodHits[31] = 20;
  t.Failed1000 = 21;
  t.Failed505 = 22;
  t.Failed407 = 23;
  t.TopTablesCount = kProxyTableCount;

  uint8_t block[kProxyTemplateTableSize];
  // Pointers do not go into the block as they are: the caller passes the two 32-bit values to
  // store for the tables and the users, found again at 3396 and 3400.
  EncodeTemplateTable(t, 0x1000, 0x2000, block);
  auto at = [&block](size_t offset) { return lebytes::GetU32(block + offset); };
  EXPECT_EQ(at(0), 6267u);
  EXPECT_EQ(at(4), 768u);
  EXPECT_EQ(at(8), 11u);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 12), "January 02, 2000");
  EXPECT_EQ(at(72), 12u);
  EXPECT_EQ(at(112), 13u);
  // A day's record takes 64 bytes, a 60-byte label and then a 4-byte count, so the fourth record
  // starts at 116 + 3 * 64 = 308 and its value is at 368.
  EXPECT_EQ(block[116 + 3 * 64], 'Q');
  EXPECT_EQ(at(116 + 3 * 64 + 60), 14u);
  EXPECT_EQ(at(756 + 4 * 31), 15u);
  EXPECT_EQ(at(884), 16u);
  EXPECT_EQ(at(888), 17u);
  EXPECT_EQ(at(1144 + 8), 18u);
  EXPECT_EQ(lebytes::GetF64(block + 1272 + 24), 19.5);
  EXPECT_EQ(at(1656 + 4 * 31), 20u);
  EXPECT_EQ(at(3320), 21u);
  // The offsets fit one 4-byte counter per code: 505 is 5 counters after 3336, 407 is 7 counters
  // after 3360, and the 400 to 407 group ends at 3360 + 8 * 4 = 3392, where the table count
  // follows.
  EXPECT_EQ(at(3336 + 20), 22u);
  EXPECT_EQ(at(3360 + 28), 23u);
  EXPECT_EQ(at(3392), 34u);
  EXPECT_EQ(at(3396), 0x1000u);
  EXPECT_EQ(at(3400), 0x2000u);
  // `block` is not cleared beforehand, so these zeros must be written by the encoder.
  for (size_t n = 1016; n < 1144; ++n) ASSERT_EQ(block[n], 0) << n;  // the unused row
  for (size_t n = 1784; n < 3320; ++n) ASSERT_EQ(block[n], 0) << n;  // the reserved area

  relay::TemplateTable back{};
  DWORD tables = 0, users = 0;
  DecodeTemplateTable(block, &back, &tables, &users);
  EXPECT_EQ(tables, 0x1000u);
  EXPECT_EQ(users, 0x2000u);
  EXPECT_EQ(back.TopTablesPtr, nullptr);
  uint8_t again[kProxyTemplateTableSize];
  EncodeTemplateTable(back, tables, users, again);
  EXPECT_EQ(0, memcmp(block, again, sizeof block));
}

TEST_F(ProxyContextTest, ReportTableListStartsWithTheStatisticsSections) {
  relay::AnalysisContext* c = context_.get();
  EXPECT_EQ(c->size, kProxyContextSize);
  EXPECT_EQ(c->templateTable.size, kProxyContextSize);
  EXPECT_EQ(c->templateTable.TopTablesCount, 34u);
  for (int n = 0; n < 34; ++n) {
    EXPECT_EQ(c->reportTables[n].needed, (n >= 20 && n <= 22) ? 1 : 0) << n;
    EXPECT_EQ(c->reportTables[n].empty, 1) << n;
    EXPECT_STREQ(c->reportTables[n].name, ProxyTableName(n));
    EXPECT_EQ(Table(n)->size, 56u);
    EXPECT_EQ(Table(n)->version, 768u);
  }
  EXPECT_STREQ(ProxyTableName(10), "TopVisitedSites");
  EXPECT_STREQ(ProxyTableName(29), "TopUsers");
  EXPECT_STREQ(ProxyTableName(33), "SummaryProxyStatus");
  // The search tables are read swapped: a row of the engines' table fills TopSearchEngines.
  EXPECT_EQ(TableOfReportId(TopSearchEngines), 31);
  EXPECT_EQ(TableOfReportId(TopSearchKeywords), 30);
  ASSERT_NE(FindOrAddRow(c, kEngineTable, "Example"), nullptr);
  EXPECT_EQ(c->reportTables[TopSearchEngines].empty, 0);
  EXPECT_EQ(c->reportTables[TopSearchKeywords].empty, 1);
}

TEST_F(ProxyContextTest, InitNameTableMakesTheOthersRow) {
  SummaryTable* table = Table(TopCompanies);
  ASSERT_TRUE(InitNameTable(context_.get(), table, 1));
  EXPECT_EQ(table->qvCount, 1u);
  EXPECT_EQ(table->ChunkSize, 100u);
  EXPECT_EQ(table->DateListHead, -1);
  NameTableItem* others = table->items[0];
  EXPECT_EQ(others->qvOverflow, 1u);
  EXPECT_EQ(others->qvLastDateTime, 0xFFFFFFFFu);
  EXPECT_STREQ(others->qvString, "Others");
  EXPECT_NE(others->qvString, context_->vocabulary->generic[kOthers].c_str());  // its own copy
}

TEST_F(ProxyContextTest, TopNameValuesAreCountedOnce) {
  NameTableItem row{};
  // The row starts without lists: the first value added makes all twelve. The result is 1 for a
  // value that was added, 0 for one its list has already or for a list number past 11.
  EXPECT_EQ(AddTopNameValue(context_.get(), &row, VisitorSites, 70000), 1);
  EXPECT_EQ(AddTopNameValue(context_.get(), &row, VisitorSites, 3), 1);
  EXPECT_EQ(AddTopNameValue(context_.get(), &row, VisitorSites, 70000), 0);
  EXPECT_EQ(AddTopNameValue(context_.get(), &row, VisitorDocuments, 70000), 1);
  EXPECT_EQ(AddTopNameValue(context_.get(), &row, 12, 1), 0);
  ASSERT_EQ(row.qvTopNamesCount, 12u);
  EXPECT_EQ(row.topNames[VisitorSites].count, 2);
  EXPECT_EQ(row.topNames[0].size, 14u);
  EXPECT_EQ(row.topNames[11].version, 768u);
  EXPECT_EQ(AllocTopNameTables(&row), 1);  // kept as it is
  EXPECT_EQ(row.topNames[VisitorSites].count, 2);
  FreeVisitorLists(&row);
}

// A list of records keyed by site names, for the search.
struct SiteList {
  std::vector<std::string> names;
  std::vector<UserOnSiteRecordApart> records;
  // The search takes an array of pointers; these point into `records`, which must not be resized
  // after the constructor, and a copied SiteList would still point into the first one's records.
  std::vector<UserOnSiteRecord*> pointers;
  // The names must come in sorted, since the search relies on their order. `records` takes its
  // size from `names`, which works because `names` is declared, and so initialised, first.
  explicit SiteList(std::vector<std::string> sorted) : names(std::move(sorted)), records(names.size()) {
    for (size_t n = 0; n < names.size(); ++n) {
      UserOnSiteRecord* record = &records[n].withIntervals.record;
      SetApartNames(record, names[n].c_str(), "");
      pointers.push_back(record);
    }
  }
};

TEST_F(ProxyContextTest, ListSearchFindsWithoutCaseAndGivesInsertPositions) {
  struct Case {
    size_t size;
    const char* key;
    bool found;
    DWORD position;
  };
  // Lists "b", "d", "f", ... (every other letter); sizes 0 to 10 cover the linear-only spans
  // (up to 4) and the bisected ones.
  const Case cases[] = {
      {0, "b", false, 0},  {1, "a", false, 0},  {1, "B", true, 0},   {1, "c", false, 1},  {4, "a", false, 0},
      {4, "h", true, 3},   {4, "z", false, 4},  {4, "E", false, 2},  {10, "a", false, 0}, {10, "P", true, 7},
      {10, "t", true, 9},  {10, "u", false, 10}, {10, "j", true, 4}, {10, "k", false, 5}, {7, "N", true, 6},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    // Ten names are b, d, f, h, j, l, n, p, r, t: "P" is found at 7, while "k" falls between j (4)
    // and l (5) and gives 5.
    for (size_t n = 0; n < c.size; ++n) names.push_back(std::string(1, static_cast<char>('b' + 2 * n)));
    SiteList list(names);
    relay::ProxyHitRecord& key = Record(relaytest::kWeekStart, "10.0.0.1", c.key, "/");
    // Set to a number no case expects, so a search that leaves the position unwritten, for an
    // empty list say, fails the check.
    DWORD position = 99;
    UserOnSiteRecord* found = SearchUserOnSiteList(list.pointers.data(), static_cast<DWORD>(c.size), nullptr, key, &position, kSiteList);
    EXPECT_EQ(found != nullptr, c.found) << c.size << " " << c.key;
    EXPECT_EQ(position, c.position) << c.size << " " << c.key;
  }
}

TEST_F(ProxyContextTest, NewRecordsGoIntoBothListsInOrder) {
  NameTableItem user{};
  NameTableItem siteA{}, siteB{}, siteC{};
  const char* names[] = {"b.example", "a.example", "c.example"};
  NameTableItem* sites[] = {&siteB, &siteA, &siteC};
  for (int n = 0; n < 3; ++n) {
    relay::ProxyHitRecord& r = Record(relaytest::kWeekStart, "10.0.0.1", names[n], "/");
    DWORD sitePosition = 0, userPosition = 0;
    // Creation takes two steps: the failed search yields one position in the user's site list and
    // one in the site's user list, and NewUserOnSiteRecord inserts at these. Nothing may be
    // inserted in either list between the two calls.
    ASSERT_EQ(FindUserOnSiteRecord(&user, sites[n], r, &sitePosition, &userPosition), nullptr);
    UserOnSiteRecord* made = NewUserOnSiteRecord(&user, sites[n], sitePosition, userPosition);
    ASSERT_NE(made, nullptr);
    // The names are given after the record is listed, but must be there before the next search,
    // which compares them.
    SetApartNames(made, names[n], "10.0.0.1");
    // The order by time (c, a, b) differs from the order by name (a, b, c); equal orders would
    // hide an index that was never sorted.
    made->timeOnSite = static_cast<DWORD>(10 * n);  // b 0, a 10, c 20
  }
  const UserSiteLists* lists = ListsOf(&user);
  ASSERT_EQ(lists->siteCount, 3u);
  EXPECT_STREQ(SiteOf(*lists->sites[0], nullptr), "a.example");
  EXPECT_STREQ(SiteOf(*lists->sites[2], nullptr), "c.example");
  EXPECT_EQ(ListsOf(&siteA)->userCount, 1u);
  EXPECT_EQ(ListsOf(&siteA)->users[0], lists->sites[0]);

  // Found again under any case, from both sides.
  relay::ProxyHitRecord& again = Record(relaytest::kWeekStart, "10.0.0.1", "B.EXAMPLE", "/");
  DWORD sitePosition = 0, userPosition = 0;
  EXPECT_EQ(FindUserOnSiteRecord(&user, &siteB, again, &sitePosition, &userPosition), lists->sites[1]);
  EXPECT_EQ(sitePosition, 1u);
  EXPECT_EQ(relaytest::g_shown, 0);

  // The index orders by time on site, largest first; the accessors read it.
  SummaryTable table{};
  NameTableItem* rows[] = {&user};
  table.items = table.rowOrder = rows;
  table.qvCount = 1;
  user.qvString = const_cast<char*>("10.0.0.1");
  char out[64];
  GetUserRowName(context_.get(), &table, 0, 0, out, sizeof out);
  EXPECT_STREQ(out, "10.0.0.1");
  GetUserRowName(context_.get(), &table, 0, 1, out, sizeof out);
  EXPECT_STREQ(out, "");
  const char* byTime[] = {"c.example", "a.example", "b.example", ""};
  for (DWORD n = 0; n < 4; ++n) {
    GetUserSiteName(context_.get(), &table, 0, n, out, sizeof out);
    EXPECT_STREQ(out, byTime[n]) << n;
  }
  GetUserSiteName(context_.get(), &table, 1, 0, out, sizeof out);  // no such row
  EXPECT_STREQ(out, "");
  user.qvString = nullptr;

  FreeUserSiteLists(&user);
  for (NameTableItem* site : sites) FreeUserSiteLists(site);
}

TEST_F(ProxyContextTest, ListsThatDisagreeAreReportedAndTreatedAsNotFound) {
  NameTableItem user{}, site{};
  relay::ProxyHitRecord& r = Record(relaytest::kWeekStart, "10.0.0.1", "a.example", "/", 200, 1, kMethodGet, "ann");
  auto* stray = static_cast<UserOnSiteRecord*>(calloc(1, sizeof(UserOnSiteRecordApart)));
  SetApartNames(stray, "a.example", "ann");
  stray->ownedNames = kAuthRecord;
  ASSERT_TRUE(InsertSiteListEntry(&user, stray, 0));  // only the user's side knows it
  DWORD sitePosition = 0, userPosition = 0;
  // The record is found on the user's side but not on the site's. The search then reports the
  // mismatch and returns null, as for a pair never seen; the insertion below uses userPosition as
  // this search left it.
  EXPECT_EQ(FindAuthUserOnSiteRecord(&user, &site, r, &sitePosition, &userPosition), nullptr);
  EXPECT_EQ(relaytest::g_shown, 1);
  EXPECT_EQ(relaytest::g_lastCaption, "Bad Problem");
  EXPECT_EQ(relaytest::g_lastText, "Mismatch from FindAuthUserOnSiteRecord");
  ASSERT_TRUE(InsertAuthUserListEntry(&site, stray, userPosition));
  EXPECT_EQ(FindAuthUserOnSiteRecord(&user, &site, r, &sitePosition, &userPosition), stray);
  EXPECT_EQ(relaytest::g_shown, 1);
  FreeUserSiteLists(&user);
  FreeUserSiteLists(&site);  // owns the record
}

TEST_F(ProxyContextTest, LongListsFindTheirRecordsUnderAnyCase) {
  // Long enough that both lists are searched through their look-ups; records made in a
  // shuffled order, named after they are listed, as counting does.
  constexpr int kSites = 40;
  NameTableItem user{};
  std::vector<NameTableItem> sites(kSites);
  std::vector<std::string> names;
  // 17 and 40 have no common factor, so n * 17 % 40 takes each number from 0 to 39 once: 0, 17,
  // 34, 11 and on.
  for (int n = 0; n < kSites; ++n) names.push_back("s" + std::to_string((n * 17) % kSites) + ".example");
  std::vector<UserOnSiteRecord*> made;
  for (int n = 0; n < kSites; ++n) {
    relay::ProxyHitRecord& r = Record(relaytest::kWeekStart, "10.0.0.1", names[n].c_str(), "/");
    DWORD sitePosition = 0, userPosition = 0;
    ASSERT_EQ(FindUserOnSiteRecord(&user, &sites[n], r, &sitePosition, &userPosition), nullptr) << names[n];
    UserOnSiteRecord* record = NewUserOnSiteRecord(&user, &sites[n], sitePosition, userPosition);
    ASSERT_NE(record, nullptr);
    SetApartNames(record, names[n].c_str(), "10.0.0.1");
    made.push_back(record);
  }
  const UserSiteLists* lists = ListsOf(&user);
  ASSERT_EQ(lists->siteCount, static_cast<DWORD>(kSites));
  for (DWORD n = 1; n < lists->siteCount; ++n) EXPECT_LT(CompareNamesNoCase(SiteOf(*lists->sites[n - 1], nullptr), SiteOf(*lists->sites[n], nullptr)), 0);
  for (int n = 0; n < kSites; ++n) {
    std::string upper = names[n];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    relay::ProxyHitRecord& r = Record(relaytest::kWeekStart, "10.0.0.1", upper.c_str(), "/");
    DWORD sitePosition = 0, userPosition = 0;
    EXPECT_EQ(FindUserOnSiteRecord(&user, &sites[n], r, &sitePosition, &userPosition), made[n]) << upper;
  }
  // A name not listed is not found, with its place in the order.
  relay::ProxyHitRecord& absent = Record(relaytest::kWeekStart, "10.0.0.1", "s10a.example", "/");
  DWORD sitePosition = 0, userPosition = 0;
  NameTableItem other{};
  EXPECT_EQ(FindUserOnSiteRecord(&user, &other, absent, &sitePosition, &userPosition), nullptr);
  // "s10a" sorts after "s10." because "." comes before "a", and before "s11" because "0" comes
  // before "1", so the position is that of s11.example.
  EXPECT_STREQ(SiteOf(*lists->sites[sitePosition - 1], nullptr), "s10.example");
  EXPECT_STREQ(SiteOf(*lists->sites[sitePosition], nullptr), "s11.example");
  // A record only the user's long list knows is a disagreement.
  auto* stray = static_cast<UserOnSiteRecord*>(calloc(1, sizeof(UserOnSiteRecordApart)));
  SetApartNames(stray, "s10a.example", "10.0.0.1");
  ASSERT_TRUE(InsertSiteListEntry(&user, stray, sitePosition));
  EXPECT_EQ(FindUserOnSiteRecord(&user, &other, absent, &sitePosition, &userPosition), nullptr);
  EXPECT_EQ(relaytest::g_shown, 1);
  EXPECT_EQ(relaytest::g_lastText, "Mismatch from FindUserOnSiteRecord");
  FreeUserSiteLists(&user);
  // The stray record was never entered in a site's list, so no site releases it; it is freed by
  // hand after the user's list that pointed to it is gone.
  free(stray);
  for (NameTableItem& site : sites) FreeUserSiteLists(&site);
}

// A record of the blocks names its site and user by their rows' slots; a name spelled otherwise
// than its row, or under a slot that noted another row's text (a table sorted, then counted on),
// is a copy of its own. Every name reads back as it was given, and the copies go with the blocks.
TEST(UserOnSiteRecordTest, BlockRecordsNameTheirRowsBySlot) {
  RecordBlocks blocks{};
  blocks.totalsOnly = true;
  NameTableItem siteA{}, siteB{}, user{};
  siteA.qvString = const_cast<char*>("a.example");
  siteB.qvString = const_cast<char*>("b.example");
  user.qvString = const_cast<char*>("ann");
  struct Case {
    const NameTableItem* site;
    DWORD siteSlot;
    const char* siteName;
    DWORD userSlot;
    bool auth;
    bool siteShared;  // named by its slot, not by a copy
  };
  // The cases share one RecordBlocks and their order matters: the first notes slot 3 as a.example,
  // so the third, which brings b.example under slot 3, needs a copy. Slot 700 shows that the noted
  // slots may have gaps.
  const Case cases[] = {
      {&siteA, 3, "a.example", 1, false, true},
      {&siteA, 3, "A.Example", 1, true, false},   // spelled otherwise
      {&siteB, 3, "b.example", 1, false, false},  // slot 3 noted a.example
      {&siteB, 700, "b.example", 0, true, true},  // past the slots noted so far
      {&siteA, kNoName, "a.example", 1, false, false},  // no slot known
  };
  std::vector<UserOnSiteRecord*> made;
  for (const Case& c : cases) {
    UserOnSiteRecord* record = TakeBlockRecord(&blocks);
    ASSERT_NE(record, nullptr);
    // NameBlockRecord has no argument for the kind of user, so the flag must be on the record
    // before the call; it is added with |= to keep flags TakeBlockRecord may have set.
    if (c.auth) record->ownedNames |= kAuthRecord;
    ASSERT_TRUE(NameBlockRecord(&blocks, record, c.site, c.siteSlot, c.siteName, &user, c.userSlot, "ann"));
    made.push_back(record);
  }
  // Read back only after all five are named, so a later naming that disturbs an earlier record, by
  // moving the noted slots for example, is caught.
  for (size_t n = 0; n < made.size(); ++n) {
    const Case& c = cases[n];
    const UserOnSiteRecord& record = *made[n];
    EXPECT_STREQ(SiteOf(record, blocks.names), c.siteName) << n;
    EXPECT_EQ(SiteOf(record, blocks.names) == c.site->qvString, c.siteShared) << n;
    EXPECT_STREQ(c.auth ? AuthUserOf(record, blocks.names) : UserOf(record, blocks.names), "ann") << n;
    EXPECT_STREQ(c.auth ? UserOf(record, blocks.names) : AuthUserOf(record, blocks.names), "") << n;
  }
  // Client addresses and login names are numbered in tables of their own.
  EXPECT_EQ(WhoOf(*made[0], blocks.names), user.qvString);
  EXPECT_EQ(WhoOf(*made[1], blocks.names), user.qvString);
  uint8_t stored[kUserOnSiteSize];
  EncodeUserOnSiteRecord(*made[1], blocks.names, stored);
  EXPECT_STREQ(reinterpret_cast<const char*>(stored), "A.Example");
  EXPECT_STREQ(reinterpret_cast<const char*>(stored + 540), "ann");
  FreeRecordBlocks(&blocks);
}

TEST(UserOnSiteRecordTest, MergeAddsCountsAndWidensTheTimes) {
  UserOnSiteRecordWithIntervals targetRoom{};  // room for intervals, which the merge leaves empty
  UserOnSiteRecord& target = targetRoom.record;
  target.ownedNames = kIntervalRoom;
  UserOnSiteRecordWithIntervals withIntervals{};
  UserOnSiteRecord& source = withIntervals.record;
  source.ownedNames = kIntervalRoom;
  target.hits = 2, target.visits = 1, target.timeOnSite = 5, target.bytes = 10, target.firstTime = 200;
  source.hits = 3, source.visits = 2, source.timeOnSite = 7, source.bytes = 2.5, source.firstTime = 100;
  SetLastTime(&target, 300);
  SetLastTime(&source, 250);
  ASSERT_TRUE(AddUserSiteInterval(&source, 3, 3, 2, 2.5));
  MergeUserOnSiteCounts(&target, &source);
  // Counts are added (2 + 3 hits, 10 + 2.5 bytes), the first time becomes the earlier of 200 and
  // 100, and the last time the later of 300 and 250.
  EXPECT_EQ(target.hits, 5u);
  EXPECT_EQ(target.visits, 3u);
  EXPECT_EQ(target.timeOnSite, 12u);
  EXPECT_EQ(target.bytes, 12.5);
  EXPECT_EQ(target.firstTime, 100u);
  EXPECT_EQ(LastTimeOf(target), 300u);
  EXPECT_EQ(targetRoom.intervalCount, 0);  // intervals are not merged
  EXPECT_EQ(targetRoom.intervals, nullptr);
  // A first time of 0 means none is known: the merge must keep 150, where taking the smaller
  // number would give 0.
  source.firstTime = 0;
  target.firstTime = 150;
  MergeUserOnSiteCounts(&target, &source);
  EXPECT_EQ(target.firstTime, 150u);
  free(withIntervals.intervals);
}

}  // namespace

}  // namespace relay_context_test
