// The proxy period file: a small day written byte for byte as laid out by hand (user-on-site
// section, row list offsets, a site row with empty lists), a generated day that reads back and
// writes again to the same bytes, and the stored forms that the reader completes or refuses.
#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "le_bytes.h"
#include "relay_context_support.h"
#include "relay_trend.h"

namespace relay_period_file_test {
namespace {

using namespace relay;
using lebytes::GetU32;
using lebytes::PutF64;
using lebytes::PutU32;
using relaytest::kWeekStart;
using relaytest::ProxyContextTest;
using relay::TemplateTable;  // not the web-log engine's

// Bytes laid out by hand.
struct Layout {
  std::string bytes;
  // Points into the string's own buffer, which a later Append may move. Keep offsets across
  // appends and take a fresh pointer for each store.
  uint8_t* At(size_t at) { return reinterpret_cast<uint8_t*>(bytes.data()) + at; }
  // Copies the characters without their terminator. The closing zero comes from the zero fill of
  // Append, so the target must already be appended, with at least one byte to spare after the
  // text.
  void Text(size_t at, const char* text) { memcpy(At(at), text, strlen(text)); }
  // Grows the image by zero bytes and returns the offset where they begin, which stays valid
  // through later growth. Fields that nobody sets afterwards are thereby expected to be zero in
  // the written day.
  size_t Append(size_t size) {
    const size_t at = bytes.size();
    bytes.resize(at + size, '\0');
    return at;
  }
  size_t AppendName(const char* name) {
    const size_t at = Append(strlen(name) + 1);
    Text(at, name);
    return at;
  }
  void AppendWords(std::initializer_list<DWORD> words) {
    for (DWORD w : words) PutU32(At(Append(4)), w);
  }
  // A 388-byte row with its size and version words, no links, a name and a few counters.
  size_t AppendRow(DWORD name, DWORD hits = 0, double bytesMoved = 0) {
    const size_t at = Append(kProxyItemSize);
    PutU32(At(at), kProxyItemSize);
    PutU32(At(at + 4), 768);
    // The links at 20 and 24 use 0xFFFFFFFF for none, since 0 would be a valid slot number.
    PutU32(At(at + 20), 0xFFFFFFFF);
    PutU32(At(at + 24), 0xFFFFFFFF);
    PutU32(At(at + 36), hits);
    PutF64(At(at + 304), bytesMoved);
    // Rows refer to their name by file offset, so the name has to be appended before its row.
    PutU32(At(at + 332), name);
    return at;
  }
  // A 56-byte table header.
  void AppendHeader(DWORD live, DWORD chunk, DWORD items, DWORD index) {
    const size_t at = Append(kProxyTableHeaderSize);
    PutU32(At(at), kProxyTableHeaderSize);
    PutU32(At(at + 4), 768);
    PutU32(At(at + 12), live);
    // Five words, at 20, 24, 28, 32 and 36, hold the same 0xFFFFFFFF that rows use for an absent
    // link. They are set even for a table without rows.
    for (size_t head = 20; head <= 36; head += 4) PutU32(At(at + head), 0xFFFFFFFF);
    PutU32(At(at + 40), chunk);
    // An index offset of 0 stands for no sort index, and its count is then 0 as well. Otherwise
    // the index has one entry per live row: two live sites go with the two words {0, 1}.
    PutU32(At(at + 44), index ? live : 0);  // SortIndexCount
    PutU32(At(at + 48), items);
    PutU32(At(at + 52), index);
  }
};

// Takes a day from the context to bytes with Write and from bytes to a separate table with Read.
// Tables that were read belong to the fixture, so a test may hold pointers into them until
// TearDown, and after a successful Read the newest one is read_.back().
class ProxyPeriodFileTest : public ProxyContextTest {
 protected:
  std::string Write() {
    MemoryPeriodSink sink;
    // The source is whatever table the context holds at that moment. To write a day that was read,
    // a test swaps it into the context first and swaps it out again afterwards.
    EXPECT_TRUE(WriteTemplateTable(&context_->templateTable, &sink));
    return sink.bytes();
  }
  // The day read from the bytes (freed with the test), or null when they are refused.
  TemplateTable* Read(const std::string& bytes) {
    // The deque keeps earlier tables in place as it grows, so pointers returned by previous calls
    // stay valid. A refused table stays in it too, and must have been left without tables because
    // TearDown frees it like the others.
    TemplateTable& day = read_.emplace_back();
    if (RelocateTemplateTable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &day)) return &day;
    EXPECT_EQ(day.TopTablesPtr, nullptr);
    return nullptr;
  }
  void TearDown() override {
    // Runs before the base class takes down the context, while everything the fixture set up is
    // still there.
    for (TemplateTable& day : read_) FreePeriodTableItems(&day);
    ProxyContextTest::TearDown();
  }
  std::deque<TemplateTable> read_;
};

TEST_F(ProxyPeriodFileTest, SmallDayIsWrittenAsLaidOutByHand) {
  TemplateTable& t = context_->templateTable;
  t.TodayDateTime = kWeekStart;
  // Two hours into the day, which matches the interval number 2 passed to CountUserOnSite. The
  // per-interval words are therefore expected at 804 + 4 * 2 = 812 and 936 + 4 * 2 = 944, and the
  // bytes at 1072 + 8 * 2 = 1088.
  const DWORD when = kWeekStart + 2 * 3600;
  NameTableItem* user = FindOrAddRow(context_.get(), TopUsers, "10.0.0.1");
  NameTableItem* site = FindOrAddRow(context_.get(), TopVisitedSites, "www.a.com");
  ASSERT_NE(FindOrAddRow(context_.get(), TopVisitedSites, "www.b.com"), nullptr);  // no lists
  ProxyHitRecord& r = Record(when, "10.0.0.1", "www.a.com", "http://www.a.com/x.htm", 200, 1500);
  ASSERT_EQ(CountUserOnSite(user, site, 2, r, TopUsers), 1);
  UserOnSiteRecord* record = ListsOf(user)->sites[0];
  record->timeOnSite = 60;
  // Set by hand because CountUserOnSite is called directly here, without the full analysis of a
  // record. The values 7 and 1500.0 reappear at offsets 36 and 304 of the site's row.
  site->qvTotalByHits = 7;
  site->qvTotalBytes = 1500.0;

  Layout e;
  // The file header, whose first word is filled in last, once the offset of the closing block is
  // known. The first record therefore starts at 512, and that is the value both row lists hold.
  e.Append(512);
  const size_t recordAt = e.Append(kUserOnSiteSize);
  e.Text(recordAt, "www.a.com");
  e.Text(recordAt + 280, "10.0.0.1");
  PutU32(e.At(recordAt + 800), 1);
  PutU32(e.At(recordAt + 804 + 4 * 2), 1);
  PutU32(e.At(recordAt + 932), 1);
  PutU32(e.At(recordAt + 936 + 4 * 2), 1);
  PutF64(e.At(recordAt + 1064), 1500.0);
  PutF64(e.At(recordAt + 1072 + 8 * 2), 1500.0);
  PutU32(e.At(recordAt + 1328), 60);
  PutU32(e.At(recordAt + 1332), when);
  PutU32(e.At(recordAt + 1336), when);
  PutU32(e.At(recordAt + 1340), 1);
  const size_t siteListAt = e.bytes.size();
  e.AppendWords({512});  // the user row's site list
  const size_t userListAt = e.bytes.size();
  e.AppendWords({512});  // the site row's user list; the authenticated-user section is empty
  // Tables 0-9 hold no rows; TopVisitedSites comes straight after the sections.
  const DWORD siteA = static_cast<DWORD>(e.AppendName("www.a.com"));
  const DWORD siteB = static_cast<DWORD>(e.AppendName("www.b.com"));
  // The two site rows must be adjacent, because the table header gives one offset for both. That
  // is why both names are appended before the first row.
  const DWORD siteRows = static_cast<DWORD>(e.AppendRow(siteA, 7, 1500.0));
  PutU32(e.At(siteRows + 356), 1);
  PutU32(e.At(siteRows + 360), static_cast<DWORD>(userListAt));
  e.AppendRow(siteB);
  const DWORD siteIndex = static_cast<DWORD>(e.bytes.size());
  e.AppendWords({0, 1});
  const DWORD userName = static_cast<DWORD>(e.AppendName("10.0.0.1"));
  const DWORD userRows = static_cast<DWORD>(e.AppendRow(userName));
  PutU32(e.At(userRows + 344), 1);
  PutU32(e.At(userRows + 348), static_cast<DWORD>(siteListAt));
  // Besides its list, the user row names one record directly. Once read, this is the pointer
  // compared with the lists' last member below.
  PutU32(e.At(userRows + 380), static_cast<DWORD>(recordAt));
  const DWORD userIndex = static_cast<DWORD>(e.bytes.size());
  e.AppendWords({0});
  const DWORD headers = static_cast<DWORD>(e.bytes.size());
  // Headers stand in table-number order, one for each of the 34 tables, so a table without rows
  // still takes its 56 bytes.
  for (int n = 0; n < 34; ++n) {
    if (n == TopVisitedSites) {
      e.AppendHeader(2, 100, siteRows, siteIndex);
    } else if (n == TopUsers) {
      e.AppendHeader(1, 100, userRows, userIndex);
    } else {
      e.AppendHeader(0, 0, 0, 0);
    }
  }
  const DWORD sessions = static_cast<DWORD>(e.bytes.size());
  e.AppendHeader(0, 0, 0, 0);
  const size_t block = e.Append(kProxyTemplateTableSize);
  // The block comes from the engine's own encoder, so this comparison checks its place, its table
  // count and the offsets passed in, but not the layout of its other fields.
  EncodeTemplateTable(t, headers, sessions, e.At(block));
  PutU32(e.At(block + 3392), 34);
  PutU32(e.At(0), static_cast<DWORD>(block));

  const std::string written = Write();
  // Comparing byte by byte before the sizes reports the first offset that differs. The shorter
  // length bounds the loop, and the size check after it catches a missing or surplus tail.
  for (size_t at = 0; at < std::min(written.size(), e.bytes.size()); ++at) {
    ASSERT_EQ(written[at], e.bytes[at]) << "byte " << at;
  }
  ASSERT_EQ(written.size(), e.bytes.size());

  // Read back, the lists lead to one record held by both rows.
  ASSERT_NE(Read(written), nullptr);
  TemplateTable& back = read_.back();
  NameTableItem* userBack = back.TopTablesPtr[TopUsers].items[0];
  NameTableItem* siteBack = back.TopTablesPtr[TopVisitedSites].items[0];
  ASSERT_NE(ListsOf(userBack), nullptr);
  ASSERT_EQ(ListsOf(userBack)->siteCount, 1u);
  ASSERT_EQ(ListsOf(siteBack)->userCount, 1u);
  const UserOnSiteRecord* again = ListsOf(userBack)->sites[0];
  EXPECT_EQ(again, ListsOf(siteBack)->users[0]);
  EXPECT_EQ(again, ListsOf(userBack)->last);
  // These two checks compare addresses, not text: the record points at the name its row owns, so
  // it must not be used after that row is freed.
  EXPECT_EQ(SiteOf(*again, nullptr), siteBack->qvString);  // no copy of its own
  EXPECT_EQ(WhoOf(*again, nullptr), userBack->qvString);
  EXPECT_EQ(UserSiteIntervalAt(*again, 2).bytes, 1500.0);
  EXPECT_EQ(ListsOf(back.TopTablesPtr[TopVisitedSites].items[1]), nullptr);
}

TEST_F(ProxyPeriodFileTest, GeneratedDayReadsBackAndWritesTheSameBytes) {
  NeedAll();
  DWORD t = kWeekStart + 600;
  const char* sites[] = {"www.alpha.com", "News.Beta.org", "cdn.gamma.net", "WWW.ALPHA.COM"};
  for (int n = 0; n < 240; ++n) {
    // The clock moves 17 seconds a hit, and 4000 at n = 49, 99, 149 and 199. In all that is 236 *
    // 17 + 4 * 4000 = 20012 seconds, so the hits stay within one day while four pauses exceed an
    // hour.
    t += (n % 50 == 49) ? 4000 : 17;
    const std::string client = "192.168.0." + std::to_string(1 + n % 7);
    // Multiples of 3 go to ann, including those of 15. Other multiples of 5 go to Bob, and the
    // rest carry no user name, so both the address table and the authenticated-user table get
    // rows.
    const std::string user = n % 3 == 0 ? "ann" : n % 5 == 0 ? "Bob" : "";
    ProxyHitRecord& r = Record(t, client, sites[n % 4], std::string("http://x/") + std::to_string(n % 9) + ".htm",
                               n % 11 == 0 ? 404 : 200, 100 + n, kMethodGet, user);
    ASSERT_EQ(Analyze(r), 1);
  }
  const std::string first = Write();
  ASSERT_NE(Read(first), nullptr);
  TemplateTable& back = read_.back();
  std::swap(back, context_->templateTable);
  const std::string second = Write();
  // Swapping back returns each table to its owner, so the context and the fixture each free their
  // own.
  std::swap(back, context_->templateTable);
  EXPECT_EQ(first, second);

  // Every pair is reachable from both sides after reading.
  SummaryTable& users = back.TopTablesPtr[TopUsers];
  SummaryTable& auth = back.TopTablesPtr[TopAuthUsers];
  SummaryTable& siteTable = back.TopTablesPtr[TopVisitedSites];
  DWORD pairs = 0;
  for (SummaryTable* table : {&users, &auth}) {
    for (DWORD slot = 0; slot < SlotsInUse(table); ++slot) {
      const UserSiteLists* lists = ListsOf(table->items[slot]);
      if (!lists) continue;
      for (DWORD n = 0; n < lists->siteCount; ++n) {
        const UserOnSiteRecord* record = lists->sites[n];
        // Goes from the user's record to the site's row by name, then looks for the same record
        // pointer in that row's list. A negative slot means no such row and has to stop the test
        // before it is used as an index.
        const LONG site = FindNameSlot(&siteTable, SiteOf(*record, lists->names));
        ASSERT_GE(site, 0);
        const UserSiteLists* siteLists = ListsOf(siteTable.items[site]);
        const bool byUser = table == &users;
        // A site row keeps users known by address and authenticated users in separate lists with
        // separate counts, so the list has to match the table the user came from.
        UserOnSiteRecord* const* list = byUser ? siteLists->users : siteLists->authUsers;
        const DWORD count = byUser ? siteLists->userCount : siteLists->authUserCount;
        EXPECT_NE(std::find(list, list + count, record), list + count);
        ++pairs;
      }
    }
  }
  // Guards against a pass in which the loops above found no lists to check.
  EXPECT_GT(pairs, 20u);
  // Session summary rows keep their 32-bit lists.
  const SummaryTable* sessions = back.TopUsersPtr;
  DWORD withLists = 0;
  for (DWORD slot = 0; slot < SlotsInUse(sessions); ++slot) {
    const NameTableItem* row = sessions->items[slot];
    if (row->qvTopNamesCount == 0) continue;
    EXPECT_EQ(row->qvTopNamesCount, 12u);
    EXPECT_GT(row->topNames[VisitorSites].count, 0u);
    ++withLists;
  }
  EXPECT_GT(withLists, 0u);
}

// A stored record keeps 259 characters of a longer name; read back, it takes its row's whole
// name again, so the pair is found by that name as before it was stored.
TEST_F(ProxyPeriodFileTest, ALongUserNameReadsBackAsItsRowsName) {
  Need({TopUsers});
  const std::string longName(300, 'q');
  // The name given here is the authenticated user's, so the pair is looked up in TopAuthUsers
  // below, although only TopUsers was asked for.
  ASSERT_EQ(Analyze(Record(kWeekStart, "10.0.0.1", "www.a.com", "/", 200, 10, kMethodGet, longName)), 1);
  const std::string first = Write();
  ASSERT_NE(Read(first), nullptr);
  TemplateTable& back = read_.back();
  SummaryTable& auth = back.TopTablesPtr[TopAuthUsers];
  SummaryTable& sites = back.TopTablesPtr[TopVisitedSites];
  const LONG userSlot = FindNameSlot(&auth, longName.c_str());
  const LONG siteSlot = FindNameSlot(&sites, "www.a.com");
  ASSERT_GE(userSlot, 0);
  ASSERT_GE(siteSlot, 0);
  NameTableItem* user = auth.items[userSlot];
  ASSERT_EQ(ListsOf(user)->siteCount, 1u);
  const UserOnSiteRecord* record = ListsOf(user)->sites[0];
  EXPECT_EQ(WhoOf(*record, ListsOf(user)->names), user->qvString);
  DWORD sitePosition = 0, userPosition = 0;
  ProxyHitRecord& again = Record(kWeekStart + 5, "10.0.0.1", "www.a.com", "/", 200, 10, kMethodGet, longName);
  // A later hit with the full 300-character name must find the existing record. If the reader had
  // kept the shortened 259 characters, the names would differ and the lookup would miss.
  EXPECT_EQ(FindAuthUserOnSiteRecord(user, sites.items[siteSlot], again, &sitePosition, &userPosition), record);
  std::swap(back, context_->templateTable);
  const std::string second = Write();
  std::swap(back, context_->templateTable);
  EXPECT_EQ(first, second);
}

TEST_F(ProxyPeriodFileTest, ADayWithoutRecordsHasItsTablesRightAfterTheHeader) {
  ASSERT_NE(FindOrAddRow(context_.get(), TopWeekdays, "Sunday"), nullptr);
  const std::string bytes = Write();
  // With no records and no lists, both sections take no bytes, so the first name starts at 512.
  // The length 7 takes in the terminator.
  EXPECT_EQ(bytes.substr(512, 7), std::string("Sunday", 7));
  EXPECT_NE(Read(bytes), nullptr);
}

TEST_F(ProxyPeriodFileTest, FewerStoredTablesAreCompletedEmpty) {
  ASSERT_NE(FindOrAddRow(context_.get(), TopWeekdays, "Sunday"), nullptr);
  // Lowers the count only for the write, so the stored day has tables 0 to 19. The reader has to
  // supply 20 to 33 itself, with the size and version words of an ordinary header.
  context_->templateTable.TopTablesCount = 20;
  const std::string bytes = Write();
  context_->templateTable.TopTablesCount = 34;
  // The closing block is the last 3404 bytes of the file and its table count sits at 3392, which
  // is 12 bytes before the end.
  EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 3404 + 3392), 20u);
  ASSERT_NE(Read(bytes), nullptr);
  TemplateTable& back = read_.back();
  ASSERT_EQ(back.TopTablesCount, 34u);
  EXPECT_EQ(back.TopTablesPtr[TopWeekdays].qvCount, 1u);
  for (int n = 20; n < 34; ++n) {
    EXPECT_EQ(back.TopTablesPtr[n].qvCount, 0u) << n;
    EXPECT_EQ(back.TopTablesPtr[n].size, 56u) << n;
    EXPECT_EQ(back.TopTablesPtr[n].version, 768u) << n;
  }
  ASSERT_NE(back.TopUsersPtr, nullptr);
}

TEST_F(ProxyPeriodFileTest, ARecordWhoseSiteIsGoneEndsTheReading) {
  NameTableItem* user = FindOrAddRow(context_.get(), TopUsers, "10.0.0.1");
  NameTableItem* site = FindOrAddRow(context_.get(), TopVisitedSites, "www.a.com");
  ASSERT_EQ(CountUserOnSite(user, site, 0, Record(kWeekStart, "10.0.0.1", "www.a.com", "/"), TopUsers), 1);
  std::string bytes = Write();
  // Twelve bytes are eleven characters and the terminator. Only the record's copy of the name
  // changes; the site row has its own, so the two no longer agree.
  memcpy(bytes.data() + 512, "www.zzz.com", 12);  // the stored record's site
  EXPECT_EQ(Read(bytes), nullptr);
  EXPECT_EQ(relaytest::g_lastText, "Could not find site when reading UserOnSite records");
  EXPECT_EQ(relaytest::g_lastCaption, "Error");
}

TEST_F(ProxyPeriodFileTest, InconsistentListsFailTheWrite) {
  NameTableItem* user = FindOrAddRow(context_.get(), TopUsers, "10.0.0.1");
  NameTableItem* site = FindOrAddRow(context_.get(), TopVisitedSites, "www.a.com");
  ASSERT_EQ(CountUserOnSite(user, site, 0, Record(kWeekStart, "10.0.0.1", "www.a.com", "/"), TopUsers), 1);
  auto* record = reinterpret_cast<UserOnSiteRecordApart*>(ListsOf(user)->sites[0]);  // counted apart from blocks
  struct Case {
    const char* site;
    const char* message;
  };
  for (const Case& c : {Case{"www.nowhere.com", "Could not find site when writing UserOnSite records"},
                        Case{"", nullptr}}) {
    SCOPED_TRACE(c.message ? c.message : "unlisted");
    // Both cases damage the same live day, so the old values are kept and put back after each
    // write. Otherwise the second case would start from the first one's damage.
    const char* kept = record->site;
    DWORD keptCount = ListsOf(site)->userCount;
    if (c.message) {
      record->site = c.site;
    } else {
      ListsOf(site)->userCount = 0;  // the site row no longer lists the record
    }
    MemoryPeriodSink sink;
    // The write must report failure itself, as the sink may already have taken some bytes.
    EXPECT_FALSE(WriteTemplateTable(&context_->templateTable, &sink));
    EXPECT_EQ(relaytest::g_lastText,
              c.message ? c.message : "Site table did not contain pointer to UserOnSite record");
    EXPECT_EQ(relaytest::g_lastCaption, "Error");
    record->site = kept;
    ListsOf(site)->userCount = keptCount;
  }
}

TEST_F(ProxyPeriodFileTest, DamagedListsAreRefused) {
  NameTableItem* user = FindOrAddRow(context_.get(), TopUsers, "10.0.0.1");
  NameTableItem* siteA = FindOrAddRow(context_.get(), TopVisitedSites, "www.a.com");
  NameTableItem* siteB = FindOrAddRow(context_.get(), TopVisitedSites, "www.b.com");
  ASSERT_EQ(CountUserOnSite(user, siteA, 0, Record(kWeekStart, "10.0.0.1", "www.a.com", "/"), TopUsers), 1);
  ASSERT_EQ(CountUserOnSite(user, siteB, 0, Record(kWeekStart + 5, "10.0.0.1", "www.b.com", "/"), TopUsers), 1);
  const std::string good = Write();
  // The user's site list follows its two records; the sites' user lists follow that.
  const size_t siteList = 512 + 2 * kUserOnSiteSize;
  // Patches a fresh copy of the good bytes, so each case has exactly one damaged word.
  auto patched = [&](size_t at, DWORD value) {
    std::string bytes = good;
    PutU32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
    return bytes;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(good.data());
  // The closing block ends the file, and its word at 3396 gives the offset of the first table
  // header.
  const size_t headers = GetU32(bytes + good.size() - kProxyTemplateTableSize + 3396);
  // The user's list is two words, 512 and 512 + kUserOnSiteSize. Word +4 set to 512 repeats the
  // first record, and the file's size is the first offset past its end. Word +8 is the first
  // site's user list, which is made to name the second site's record. The last case claims 7 index
  // entries for a table with one row.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a record named twice", patched(siteList + 4, 512)},
      {"a record outside the file", patched(siteList, static_cast<DWORD>(good.size()))},
      {"a record inside the header", patched(siteList, 4)},
      {"a site list naming another record", patched(siteList + 8, 512 + kUserOnSiteSize)},
      {"a sort index counted wrong", patched(headers + TopUsers * kProxyTableHeaderSize + 44, 7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.bytes), nullptr) << c.what;
  }
  // The unpatched bytes still read, so the refusals above come from the patched words alone.
  EXPECT_NE(Read(good), nullptr);
}

TEST_F(ProxyPeriodFileTest, AWebLogDayIsRefusedNamingItsEngine) {
  std::ifstream in(QV_RELAY_FIXTURES "/../../../tests/fixtures/trenddb/day.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fixture that cannot be opened gives an empty string, which would be refused too and hide the
  // real cause.
  ASSERT_GT(bytes.size(), 512u);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The writer is named only when it is another engine; for the engine's own day the result is
  // null, as checked at the end.
  EXPECT_STREQ(PeriodFileWriter(hitcore::ThisEngine(), data, bytes.size()), "web-log engine");
  EXPECT_EQ(Read(bytes), nullptr);
  // A proxy day is the engine's own.
  const std::string own = Write();
  EXPECT_EQ(PeriodFileWriter(hitcore::ThisEngine(), reinterpret_cast<const uint8_t*>(own.data()), own.size()), nullptr);
}

}  // namespace

}  // namespace relay_period_file_test
