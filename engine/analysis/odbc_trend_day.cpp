// One stored day in the ODBC trend tables: written in batches of rows, one insert statement
// each, inside one transaction, read back with keyed selects and checked as a period file is.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine_description.h"
#include "odbc_trend_store.h"
#include "progress_plumbing.h"
#include "summary_table_checks.h"
#include "table_support.h"

namespace trendodbc {
namespace {

constexpr int kSearchKeywordsTable = TableSearchKeywords;
constexpr int kSearchEnginesTable = TableSearchEngines;
constexpr int kWidePathList = 11;          // the top-name list whose values are 32-bit
// Row kinds that follow the template's nine counters, which take 0 to 8. They keep an item's hits
// and users apart in the interval table, and mark the byte rows of the double interval table.
constexpr DWORD kItemHitsRows = 9;
constexpr DWORD kItemUsersRows = 10;
constexpr DWORD kTemplateBytesRows = 11;
constexpr size_t kNameColumn = 249;        // characters a name or search word keeps
constexpr DWORD kMaxStoredSlots = 1u << 26;  // beyond any table the analysis builds
constexpr const char* kReadCaption = "Reading ODBC Tables Error";

// Link and Unlink are a pair: the in-memory mark for no slot becomes the stored mark and back,
// while other values pass through with the same 32 bits.
DWORD Link(LONG v) { return v == kNoSlot ? kStoredNoSlot : static_cast<DWORD>(v); }
LONG Unlink(DWORD v) { return v == kStoredNoSlot ? kNoSlot : static_cast<LONG>(v); }

// The text cut to the column, never inside a UTF-8 sequence.
std::string_view Cut(const char* text) {
  std::string_view t = text ? text : "";
  if (t.size() <= kNameColumn) return t;
  // When the first byte dropped is a continuation byte, the cut moves back to the start of its
  // character. With a two-byte character at offsets 248 and 249, the result keeps 248 bytes.
  size_t n = kNameColumn;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  return t.substr(0, n);
}

// The TemplateTable's nine counter rows in their stored order.
IntervalCounters* CounterRows(TemplateTable& t, DWORD dataType) {
  // The position in this array is the data type number stored with each row, so reordering it
  // would load days already stored into the wrong counters.
  IntervalCounters* rows[] = {&t.visits,     &t.domesticVisits, &t.internationalVisits,
                              &t.numericVisits, &t.hits,       &t.homePageHits,
                              &t.cachedHits, &t.failedHits,     &t.otherMethodHits};
  return dataType < 9 ? rows[dataType] : nullptr;
}

bool Stopped() { return DispatchIdleCallback(1, nullptr, "", 0, -1, 0) == kIdleCancelled; }

// A column value for an insert.
struct V {
  V(uint32_t n) : number(n) {}  // NOLINT: values are written inline
  V(std::string_view t) : text(t), isText(true) {}
  uint32_t number = 0;
  // Not owned: the text must stay alive until Insert returns, which by then has copied it or
  // written it into an array literal.
  std::string_view text;
  bool isText = false;
};

class DayWriter {
 public:
  // Call Prepare first, then queue rows through Table, Template and Master, then FlushAll. Rows
  // reach the data source when a batch fills or at the final flush, and the class never commits:
  // WriteODBCTables ends the transaction. A false from any method means the whole write has to be
  // given up.
  DayWriter(Store& s, DWORD start) : s_(s), start_(start), arrays_(TakesColumnArrays(s)) {}

  // Whether the client asked to stop, asked now unless it already has.
  bool Stop() {
    stopped_ = stopped_ || Stopped();
    return stopped_;
  }
  // Lets the caller tell a stop from a data source failure, since both come back from the methods
  // as false.
  bool stopped() const { return stopped_; }

  bool Prepare() {
    for (int t = 0; t < kTableCount; ++t) {
      const TableId id = static_cast<TableId>(t);
      batchRows_[t] = RowsPerInsert(s_, id);
      inserts_[t] = std::make_unique<OdbcStatement>(s_.connection);
      // An array insert has the same text for any number of rows, while the other form has the row
      // count built into its SQL. That is why only the latter needs another statement for a short
      // batch.
      const std::string sql = arrays_ ? ColumnArrayInsertSql(s_, id) : InsertSql(s_, id, batchRows_[t]);
      if (!OdbcOk(inserts_[t]->Report(inserts_[t]->Prepare(sql), "SQLPrepare"))) {
        return false;
      }
    }
    return true;
  }

  // Queues one row; a full batch goes to the data source at once.
  bool Insert(TableId t, const char* step, std::initializer_list<V> values) {
    Pending& p = pending_[t];
    // Kept with the queue because the rows may be sent much later, and an error is then reported
    // under this name.
    p.step = step;
    if (arrays_) {
      // Straight into each column's array literal: no copy of the row is kept.
      if (p.literals.empty()) p.literals.resize(values.size() + 1);
      // The start time leads every row, so callers pass only the columns after it. The list of
      // literals is sized by the table's first row; each later row must bring as many values, or
      // the arrays would differ in length.
      AppendArrayElement(&p.literals[0], V(start_));
      size_t c = 1;
      for (const V& v : values) AppendArrayElement(&p.literals[c++], v);
      return ++p.rows < batchRows_[t] || Flush(t);
    }
    // Texts are copied here because the batch outlives the caller's views, such as the byte total
    // that Table builds anew for each slot.
    p.values.emplace_back(start_);
    for (const V& v : values) {
      if (v.isText) {
        p.values.emplace_back(std::string(v.text));
      } else {
        p.values.emplace_back(v.number);
      }
    }
    // With a batch of 3, the first two rows return true without being sent and the third returns
    // the result of Flush.
    return ++p.rows < batchRows_[t] || Flush(t);
  }

  // Sends what every table still has queued.
  bool FlushAll() {
    for (int t = 0; t < kTableCount; ++t) {
      if (!Flush(static_cast<TableId>(t))) return false;
    }
    return true;
  }

  // Every slot's detail, interval and name rows, the sort index and the header of one table.
  bool Table(SummaryTable* table, DWORD type) {
    // A table without items writes only its header row.
    const DWORD slots = table->items ? SlotsInUse(table) : 0;
    if (slots != 0 && !BuildSortedIndex(table)) return false;
    const NameTableItem blank{};
    const bool search = type == kSearchKeywordsTable || type == kSearchEnginesTable;
    for (DWORD slot = 0; slot < slots; ++slot) {
      // An empty slot still gets a name row, made from a blank item, because reading demands
      // exactly one row for every slot.
      const NameTableItem& item = table->items[slot] ? *table->items[slot] : blank;
      // Stays 0 when the item has no detail list, whatever its own count says, so that reading
      // does not look for details that were not written.
      DWORD details = 0;
      if (search && item.searchWords) {
        details = item.qvTopNamesCount;
        if (!SearchRows(item, type)) return false;
      } else if (type == kVisitorTableType && item.topNames) {
        details = item.qvTopNamesCount;
        if (!TopNameRows(item, slot)) return false;
      }
      IntervalCounters hits, users;
      GetItemIntervals(&item, hits, users);
      for (DWORD i = 0; i < kMaxIntervals; ++i) {
        // Zero intervals are left out to save rows. Reading starts from zeroed counters, so a
        // missing row means 0.
        if (hits[i] && !Insert(kDwordInterval, "Write DwordInterval Table", {type, slot, kItemHitsRows, i, hits[i]})) {
          return false;
        }
      }
      for (DWORD i = 0; i < kMaxIntervals; ++i) {
        if (users[i] && !Insert(kDwordInterval, "Write DwordInterval Table", {type, slot, kItemUsersRows, i, users[i]})) {
          return false;
        }
      }
      // V carries numbers of 32 bits only, so the total, a double, travels as text and is turned
      // back by TextToDouble.
      const std::string bytes = DoubleToIntegerText(item.qvTotalBytes);
      // The order here is fixed by DayReader::Names, which reads by column number: start time and
      // type are columns 1 and 2, the slot is 3, the byte total 14, the name 21 and the banned
      // flag 22.
      if (!Insert(kName, "Write NameTable",
                  {type, slot, item.qvOverflow, item.qvTopFlag, item.qvDeleted, Link(item.qvPrevLink),
                   Link(item.qvNextLink), Link(static_cast<LONG>(item.qvLastDateTime)), item.qvOriginalIndex,
                   item.qvTotalByHits, item.qvTotalByUsers, item.qvNonCachedTotalByHits, std::string_view(bytes),
                   item.qvLastPageWasForm, item.qvLastPageTime, item.qvLastPageEntryItem, item.qvTimeOnPages,
                   item.qvTimeOnPagesCount, details, Cut(item.qvString), item.qvBanned})) {
        return false;
      }
      // Asks after slots 63, 127 and so on, which keeps the client responsive without a callback
      // for every row.
      if (slot % 64 == 63 && Stop()) return false;
    }
    // Counts the index rows written. It becomes the header's last column, where 0 tells the reader
    // that there is no index to load.
    DWORD sorted = 0;
    if (table->sortedIndex && table->qvCount != 0 && slots != 0) {
      for (; sorted < table->qvCount; ++sorted) {
        if (!Insert(kSortIndex, "Write SortIndex Table", {type, sorted, table->sortedIndex[sorted]})) return false;
      }
    }
    // After the start time, these values become h[1] to h[11] in DayReader::Table, so a change of
    // order has to be made in both places.
    return Insert(kSummary, "Write SummaryTable",
                  {type, table->TopCount, table->qvCount, Link(static_cast<LONG>(table->DeleteCount)),
                   Link(table->DeleteListHead), Link(table->DateListHead), Link(table->DateListTail),
                   Link(table->TopTableListHead), Link(table->TopTableListTail), table->ChunkSize, sorted});
  }

  bool Template(const TemplateTable& t) {
    for (DWORD d = 0; d < 9; ++d) {
      // The cast only lets CounterRows serve both writing and reading; the counters are not
      // changed here.
      const IntervalCounters& rows = *CounterRows(const_cast<TemplateTable&>(t), d);
      for (DWORD i = 0; i < kMaxIntervals; ++i) {
        if (rows[i] && !Insert(kDwordInterval, "Write DwordInterval Table",
                               {kTemplateRowsType, kTemplateRowsType, d, i, rows[i]})) {
          return false;
        }
      }
    }
    for (DWORD i = 0; i < kMaxIntervals; ++i) {
      if (t.bytes[i] == 0) continue;
      const std::string value = DoubleToIntegerText(t.bytes[i]);
      if (!Insert(kDoubleInterval, "Write DoubleInterval Table",
                  {kTemplateRowsType, kTemplateRowsType, kTemplateBytesRows, i, std::string_view(value)})) {
        return false;
      }
    }
    if (Stop()) return false;
    // The length is bounded by the array, so a text that fills it without a terminator does not
    // run on into the next field.
    const std::string_view today(t.Today, strnlen(t.Today, sizeof t.Today));
    // The two table pointers are stored as 1 or 0, which tells ReadDay whether there are tables
    // and visitors to load. The counters between the date text and these flags must keep the order
    // of the list in DayReader::Template.
    return Insert(kTemplate, "Write TemplateTable",
                  {t.TodayDateTime, today, t.TodaysHits, t.TodaysUsers, t.UserSessionsTimeCount, t.UserSessionsTime,
                   t.DocumentHits, t.FormHits, t.FailedFormHits, t.Failed500, t.Failed501, t.Failed502, t.Failed503,
                   t.Failed400, t.Failed401, t.Failed402, t.Failed403, t.Failed404, t.TopTablesCount,
                   t.TopTablesPtr ? 1u : 0u, t.TopUsersPtr ? 1u : 0u});
  }

  bool Master(const MasterTableEntry& e) {
    char label[64];
    FormatPeriodLabel(PeriodDay, e.StartTime, label, sizeof label);
    return Insert(kMaster, "Write MasterTable", {e.CurrentTime, e.EndTime, std::string_view(label)});
  }

 private:
  bool SearchRows(const NameTableItem& item, DWORD type) {
    // Each row holds the entry's text first and the item's own name second. A keyword item "tea"
    // with an engine entry "X" goes to the engine table as X, tea; an engine item "X" with the
    // entry "tea" goes to the keyword table as tea, X.
    for (DWORD i = 0; i < item.qvTopNamesCount; ++i) {
      const SearchWordEntry* e = item.searchWords[i];
      if (!e) continue;
      const bool ok = type == kSearchKeywordsTable
                          ? Insert(kSearchEngine, "Write Engine Detail",
                                   {Cut(e->text), Cut(item.qvString), e->qvHits, e->qvSessions})
                          : Insert(kSearchKeyword, "Write Keyword Detail",
                                   {Cut(e->text), Cut(item.qvString), e->qvHits, e->qvSessions});
      if (!ok) return false;
    }
    return true;
  }

  bool TopNameRows(const NameTableItem& item, DWORD slot) {
    for (DWORD j = 0; j < item.qvTopNamesCount; ++j) {
      const TopNameTable& list = item.topNames[j];
      if (!list.values) continue;
      for (WORD v = 0; v < list.count; ++v) {
        // The two members differ in width: one list keeps 32-bit steps, the others 16-bit slots,
        // so reading the wrong one would mix up neighbouring values.
        const DWORD value = j == kWidePathList ? list.steps[v] : list.slots[v];
        if (!Insert(kTopName, "Write TopNameTable", {slot, j, value})) return false;
      }
    }
    return true;
  }

  // One queued column value: a number, or a text owned until the batch is sent.
  struct Value {
    Value(uint32_t n) : number(n) {}  // NOLINT: queued inline
    Value(std::string t) : text(std::move(t)), isText(true) {}  // NOLINT
    uint32_t number = 0;
    std::string text;
    bool isText = false;
  };
  // What one table has waiting. Either values or literals is in use, never both, as arrays_
  // decides for the whole write.
  struct Pending {
    const char* step = "";
    size_t rows = 0;
    std::vector<Value> values;
    std::vector<std::string> literals;  // the column arrays, for a data source that takes them
  };

  // One statement for the queued rows: the prepared full batch, or one made for a shorter
  // remainder. Values stay bound parameters either way.
  bool Flush(TableId t) {
    Pending& p = pending_[t];
    if (p.rows == 0) return true;
    if (arrays_) return FlushArrays(t);
    std::unique_ptr<OdbcStatement> remainder;
    OdbcStatement* st = inserts_[t].get();
    // The prepared insert has markers for a full batch only. With a batch of 50 and 130 rows, two
    // batches use it and the last 30 rows get a statement of their own.
    if (p.rows != batchRows_[t]) {
      remainder = std::make_unique<OdbcStatement>(s_.connection);
      if (!OdbcOk(remainder->Report(remainder->Prepare(InsertSql(s_, t, p.rows)), p.step))) return false;
      st = remainder.get();
    }
    st->ClearParams();
    for (const Value& v : p.values) {
      if (v.isText) {
        st->AddText(v.text);
      } else {
        st->AddInt(v.number);
      }
    }
    // The queue is emptied whether or not the execute succeeds, since a failure ends the whole
    // write and nothing is sent twice.
    p.rows = 0;
    p.values.clear();
    return OdbcOk(st->Report(st->Execute(), p.step));
  }

  // The queued rows as one array literal per column, through the one prepared statement.
  bool FlushArrays(TableId t) {
    Pending& p = pending_[t];
    OdbcStatement* st = inserts_[t].get();
    st->ClearParams();
    // Closes each column's array and binds it as one text, so three rows with the numbers 1, 2 and
    // 3 arrive as {1,2,3}. Clearing keeps the list of columns but leaves each literal empty, which
    // makes the next element open a new array.
    for (std::string& literal : p.literals) {
      literal.push_back('}');
      st->AddText(literal);
      literal.clear();
    }
    p.rows = 0;
    return OdbcOk(st->Report(st->Execute(), p.step));
  }

  static void AppendArrayElement(std::string* literal, const V& v) {
    // An empty literal means this is the first element, so it gets the opening brace instead of a
    // comma.
    literal->push_back(literal->empty() ? '{' : ',');
    if (!v.isText) {
      char digits[16];
      // Numbers are written as signed 32-bit values, so 4294967295 becomes -1. The longest result,
      // -2147483648, has 11 characters and fits the buffer.
      const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(v.number)).ptr;
      literal->append(digits, end);
      return;
    }
    // Quoted always: an empty text, "NULL" or one with blanks would read as something else.
    literal->push_back('"');
    std::string_view rest = v.text;
    // Copies the stretch before each quote or backslash, then that character behind a backslash:
    // a"b becomes a\"b. Unescaped, a quote in a name would end the element early.
    for (size_t special; (special = rest.find_first_of("\"\\")) != std::string_view::npos;) {
      literal->append(rest.substr(0, special));
      literal->push_back('\\');
      literal->push_back(rest[special]);
      rest.remove_prefix(special + 1);
    }
    literal->append(rest);
    literal->push_back('"');
  }

  Store& s_;
  DWORD start_;
  // Decided once in the constructor, because the prepared SQL, the form of the queue and the way
  // it is flushed must all agree.
  bool arrays_;
  bool stopped_ = false;
  // This and the two arrays below are indexed by TableId.
  std::unique_ptr<OdbcStatement> inserts_[kTableCount];
  size_t batchRows_[kTableCount] = {};
  Pending pending_[kTableCount];
};

// ---- Reading ----

class DayReader {
 public:
  // Prepare must succeed before Template or Table, which run its statements. Results go into
  // structures the caller owns, and a failed read leaves what it has allocated so far attached to
  // them, for ReadODBCTables to free.
  DayReader(Store& s, DWORD start) : s_(s), start_(start) {}

  // Keyed selects of every table but the master and template tables and those read whole.
  bool Prepare() {
    for (int t = kSummary; t < kTableCount; ++t) {
      if (t == kDwordInterval || t == kTopName) continue;
      const trendodbc::Table& table = Tables()[t];
      std::string sql = "SELECT * FROM " + s_.Name(static_cast<TableId>(t)) + " WHERE ";
      // One marker for each column of the table's index, joined by AND. Select binds the start
      // time first and then its keys, so the index columns have to come in that order.
      for (size_t i = 0; i < table.index.size(); ++i) sql += std::string(i ? " AND " : "") + s_.Col(table.index[i]) + " = ?";
      selects_[t] = std::make_unique<OdbcStatement>(s_.connection);
      if (!OdbcOk(selects_[t]->Report(selects_[t]->Prepare(sql), "SQLPrepare"))) return false;
    }
    return true;
  }

  // The template row into `t`: 23, 22 when the day has none, 24 when it cannot be read.
  WORD Template(TemplateTable* t, DWORD* tablesFlag, DWORD* visitorsFlag) {
    OdbcStatement st(s_.connection);
    st.AddInt(start_);
    if (st.Report(st.ExecDirect("SELECT * FROM " + s_.Name(kTemplate) + " WHERE " + s_.Col("StartTime") + " = ?"),
                  "SQLExecDirect") == SQL_ERROR) {
      return kPeriodDamaged;
    }
    SQLRETURN r = st.Fetch();
    // A day that is not stored is reported apart from one that fails to read.
    if (r == SQL_NO_DATA) return kPeriodEmpty;
    if (!OdbcOk(r)) return kPeriodDamaged;
    DWORD v[22] = {};
    std::string today;
    for (int c = 1; c <= 22; ++c) {
      // Column c lands in v[c - 1], except column 3, the date text, whose place in v stays unused.
      if (c == 3 ? !st.GetText(c, &today) : !st.GetInt(c, &v[c - 1])) return kPeriodDamaged;
    }
    // Neither is a stored column, so both are set to what this engine uses.
    t->size = hitcore::ThisEngine().stored.summary;
    t->version = hitcore::ThisEngine().stored.version;
    t->TodayDateTime = v[1];
    snprintf(t->Today, sizeof t->Today, "%s", today.c_str());
    DWORD* counters[] = {&t->TodaysHits, &t->TodaysUsers, &t->UserSessionsTimeCount, &t->UserSessionsTime,
                         &t->DocumentHits, &t->FormHits, &t->FailedFormHits, &t->Failed500, &t->Failed501,
                         &t->Failed502, &t->Failed503, &t->Failed400, &t->Failed401, &t->Failed402, &t->Failed403,
                         &t->Failed404, &t->TopTablesCount};
    // The 17 counters fill from v[3] to v[19], which leaves v[20] and v[21] for the two flags.
    for (size_t i = 0; i < std::size(counters); ++i) *counters[i] = v[3 + i];
    *tablesFlag = v[20];
    *visitorsFlag = v[21];
    // The quietest day is not stored with the day, so both values start out as unknown instead of
    // the 0 left by zeroing.
    t->quietestDayByHits.value = kNoValueYet;
    t->quietestDayByUsers.value = kNoValueYet;
    // The count comes from the data source and decides how many tables ReadDay fills, so it may
    // not exceed the number this engine has.
    if (t->TopTablesCount > hitcore::ThisEngine().tables.size()) return kPeriodDamaged;
    for (DWORD d = 0; d < 9; ++d) {
      if (!Intervals(kTemplateRowsType, kTemplateRowsType, d, *CounterRows(*t, d))) return kPeriodDamaged;
    }
    return Bytes(t) ? kPeriodLoaded : kPeriodDamaged;
  }

  // One table's header, items, details and sort index: 23, 24 or 8.
  WORD Table(DWORD type, SummaryTable* table) {
    OdbcStatement& sum = Select(kSummary, {type});
    if (!OdbcOk(sum.Fetch())) return Refuse(nullptr);
    DWORD h[12] = {};
    for (int c = 1; c <= 12; ++c) {
      if (!sum.GetInt(c, &h[c - 1])) return Refuse(nullptr);
    }
    // Only one row is wanted, so the cursor is closed by hand before the statement runs again for
    // the next table.
    sum.CloseCursor();
    table->TopCount = h[2];
    table->qvCount = h[3];
    table->DeleteCount = static_cast<DWORD>(Unlink(h[4]));
    table->DeleteListHead = Unlink(h[5]);
    table->DateListHead = Unlink(h[6]);
    table->DateListTail = Unlink(h[7]);
    table->TopTableListHead = Unlink(h[8]);
    table->TopTableListTail = Unlink(h[9]);
    table->ChunkSize = h[10];
    const DWORD sortCount = h[11];
    // Added in 64 bits, as two damaged 32-bit counts could wrap: 4294967295 plus 2 would come out
    // as 1 and pass the limit below.
    const uint64_t slots64 = uint64_t{table->qvCount} + table->DeleteCount;
    if (slots64 == 0) return kPeriodLoaded;
    if (slots64 > kMaxStoredSlots) return Refuse(nullptr);
    const DWORD slots = static_cast<DWORD>(slots64);
    for (LONG head : {table->DeleteListHead, table->DateListHead, table->DateListTail, table->TopTableListHead,
                      table->TopTableListTail}) {
      if (!tablecheck::SlotRef(head, slots)) return Refuse(nullptr);
    }
    // Room as the tables grow it: whole chunks with space for one more item.
    const DWORD chunk = (table->ChunkSize == 0 || table->ChunkSize > 0x10000) ? kTableChunkSize : table->ChunkSize;
    // With chunks of 100, 250 slots get room for 300, and 99 slots get 200, because one more item
    // would already fill the first chunk. A chunk size of 0 or above 65536 is replaced for this
    // sum only; the header keeps the stored one.
    const uint64_t room = ((slots64 + 1) / chunk + 1) * chunk;
    auto** items = static_cast<NameTableItem**>(AnalysisAllocZeroed(sizeof(NameTableItem*) * room));
    if (!items) return Refuse(nullptr);
    // Attached at once, so that a later failure leaves the array where the caller's clean-up finds
    // it. Both pointers share the one array.
    table->items = items;
    table->rowOrder = items;
    table->itemCapacity = static_cast<DWORD>(room);
    if (sortCount != 0 || table->DeleteCount != 0) {
      table->sortedIndex = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) * room));
      if (!table->sortedIndex) return Refuse(nullptr);
    }
    // All items exist before Names runs, because its rows may come in any slot order and each is
    // written straight to its item.
    for (DWORD s = 0; s < slots; ++s) {
      items[s] = NewNameItem();
      if (!items[s]) return Refuse(nullptr);
    }
    WORD r = Names(type, table, slots);
    if (r != kPeriodLoaded) return r;
    // This has to follow Names: Details takes the number of entries and the search name from
    // fields that Names has filled in.
    for (DWORD s = 0; s < slots; ++s) {
      NameTableItem* item = items[s];
      IntervalCounters hits{}, users{};
      if (!Intervals(type, s, kItemHitsRows, hits) || !Intervals(type, s, kItemUsersRows, users)) {
        return kPeriodDamaged;
      }
      if (!SetItemIntervals(item, hits, users)) return Refuse(nullptr);
      if (!Details(type, s, item)) return Refuse(nullptr);
      if (s % 64 == 63 && Stopped()) return kPeriodReadStopped;
    }
    if (sortCount != 0 && table->qvCount > 0) {
      r = SortIndex(type, table, slots);
      if (r != kPeriodLoaded) return r;
    }
    // Checked last, when the links of all items are in place.
    return tablecheck::ListsSound(table, slots) ? kPeriodLoaded : Refuse(nullptr);
  }

 private:
  // Shows a message only when given a text, and returns the damaged code either way. Intervals and
  // Bytes use it just for the message.
  WORD Refuse(const char* text) {
    if (text) ShowOdbcMessage(kReadCaption, text);
    return kPeriodDamaged;
  }

  // Runs the table's one prepared statement with the start time and the keys. Another call for the
  // same table reuses that statement, so its rows must be read before then.
  OdbcStatement& Select(TableId t, std::initializer_list<V> keys) {
    OdbcStatement& st = *selects_[t];
    st.ClearParams();
    st.AddInt(start_);
    for (const V& k : keys) {
      if (k.isText) {
        st.AddText(k.text);
      } else {
        st.AddInt(k.number);
      }
    }
    // Describes the latest Select only, so callers check it before selecting again. The header
    // read in Table goes without it and relies on the fetch to fail.
    failed_ = st.Report(st.Execute(), "SQLExecute") == SQL_ERROR;
    return st;
  }

  // The day's rows of a table, read once with one statement: a statement per item would cost a
  // round trip to the data source for each of a busy day's hundred thousand rows. Rows are kept
  // in the order the data source gives them within one key.
  struct IntervalRow {
    // For item rows, order is the slot; template rows carry kTemplateRowsType in both type and
    // order.
    DWORD type, order, dataType, interval, value;
  };
  struct TopNameRow {
    DWORD slot, list, value;
  };

  // Appends the values to one flat list, row after row: two rows of three columns give six
  // numbers, which the callers cut up again. The entries of columns are positions in the table's
  // description, counted from 0.
  bool LoadDayRows(TableId t, const std::vector<int>& columns, std::vector<DWORD>* out) {
    const trendodbc::Table& table = Tables()[t];
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += std::string(i ? ", " : "") + s_.Col(table.columns[static_cast<size_t>(columns[i])].name);
    }
    sql += " FROM " + s_.Name(t) + " WHERE " + s_.Col("StartTime") + " = ?";
    OdbcStatement st(s_.connection);
    st.AddInt(start_);
    if (st.Report(st.ExecDirect(sql), "SQLExecDirect") == SQL_ERROR) return false;
    SQLRETURN r;
    while (OdbcOk(r = st.Fetch())) {
      for (size_t i = 0; i < columns.size(); ++i) {
        DWORD v = 0;
        // Numbered by place in this select, not by place in the table.
        if (!st.GetInt(static_cast<int>(i + 1), &v)) return false;
        out->push_back(v);
      }
    }
    // The loop also ends on an error, so only the end of the data counts as a complete read;
    // otherwise a broken read would pass for a short day.
    return r == SQL_NO_DATA;
  }

  bool LoadIntervalRows() {
    // A flag and not a test for an empty list, so that a day without rows is not queried again for
    // every item.
    if (intervalsLoaded_) return true;
    std::vector<DWORD> v;
    if (!LoadDayRows(kDwordInterval, {1, 2, 3, 4, 5}, &v)) return false;
    intervals_.reserve(v.size() / 5);
    for (size_t i = 0; i + 5 <= v.size(); i += 5) intervals_.push_back({v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4]});
    // Intervals searches with equal_range on the same three fields, so the two comparisons must
    // stay alike.
    std::stable_sort(intervals_.begin(), intervals_.end(), [](const IntervalRow& a, const IntervalRow& b) {
      return std::tie(a.type, a.order, a.dataType) < std::tie(b.type, b.order, b.dataType);
    });
    intervalsLoaded_ = true;
    return true;
  }

  bool LoadTopNameRows() {
    if (topNamesLoaded_) return true;
    std::vector<DWORD> v;
    if (!LoadDayRows(kTopName, {1, 2, 3}, &v)) return false;
    topNames_.reserve(v.size() / 3);
    for (size_t i = 0; i + 3 <= v.size(); i += 3) topNames_.push_back({v[i], v[i + 1], v[i + 2]});
    // The sort must be stable: rows of one slot and list have equal keys, and their incoming order
    // becomes the order of the values in the list.
    std::stable_sort(topNames_.begin(), topNames_.end(), [](const TopNameRow& a, const TopNameRow& b) {
      return std::tie(a.slot, a.list) < std::tie(b.slot, b.list);
    });
    topNamesLoaded_ = true;
    return true;
  }

  bool Intervals(DWORD type, DWORD order, DWORD dataType, IntervalCounters& out) {
    if (!LoadIntervalRows()) return false;
    const IntervalRow key{type, order, dataType, 0, 0};
    const auto [from, to] =
        std::equal_range(intervals_.begin(), intervals_.end(), key, [](const IntervalRow& a, const IntervalRow& b) {
          return std::tie(a.type, a.order, a.dataType) < std::tie(b.type, b.order, b.dataType);
        });
    for (auto row = from; row != to; ++row) {
      // The number is used as an array index, so it is checked before the write. If an interval
      // comes twice, the later row wins.
      if (row->interval >= kMaxIntervals) {
        Refuse("Illegal value for interval number.");
        return false;
      }
      out[row->interval] = row->value;
    }
    return true;
  }

  bool Bytes(TemplateTable* t) {
    OdbcStatement& st = Select(kDoubleInterval, {kTemplateRowsType, kTemplateRowsType, kTemplateBytesRows});
    if (failed_) return false;
    SQLRETURN r;
    while (OdbcOk(r = st.Fetch())) {
      DWORD slot = 0;
      std::string value;
      // Columns 1 to 4 are the start time and the three keys, so the interval is column 5 and its
      // value column 6.
      if (!st.GetInt(5, &slot) || !st.GetText(6, &value)) return false;
      if (slot >= kMaxIntervals) {
        Refuse("Illegal value for interval number.");
        return false;
      }
      t->bytes[slot] = TextToDouble(value);
    }
    return r == SQL_NO_DATA;
  }

  WORD Names(DWORD type, SummaryTable* table, DWORD slots) {
    OdbcStatement& st = Select(kName, {type});
    if (failed_) return kPeriodDamaged;
    // Together with the row count this proves that each slot has exactly one row. With 3 slots,
    // rows for 0, 1 and 1 are refused at the third, and rows for 0 and 1 alone at the end.
    std::vector<bool> seen(slots, false);
    DWORD rows = 0;
    SQLRETURN r;
    while (OdbcOk(r = st.Fetch())) {
      if (++rows > slots) return Refuse("Actual name table count is larger than expected count.");
      DWORD v[22] = {};
      std::string bytes, name;
      // Columns 1 and 2 are the keys of the select. Columns 14 and 21 are texts; the others go to
      // v[c - 1].
      for (int c = 3; c <= 22; ++c) {
        const bool ok = c == 14 ? st.GetText(c, &bytes) : c == 21 ? st.GetText(c, &name) : st.GetInt(c, &v[c - 1]);
        if (!ok) return kPeriodDamaged;
      }
      const DWORD slot = v[2];
      if (slot >= slots || seen[slot]) return Refuse(nullptr);
      seen[slot] = true;
      NameTableItem* item = table->items[slot];
      item->qvOverflow = FlagOfWord(v[3]);
      item->qvTopFlag = FlagOfWord(v[4]);
      item->qvDeleted = FlagOfWord(v[5]);
      item->qvPrevLink = Unlink(v[6]);
      item->qvNextLink = Unlink(v[7]);
      item->qvLastDateTime = static_cast<DWORD>(Unlink(v[8]));
      item->qvOriginalIndex = v[9];
      item->qvTotalByHits = v[10];
      item->qvTotalByUsers = v[11];
      item->qvNonCachedTotalByHits = v[12];
      item->qvTotalBytes = TextToDouble(bytes);
      item->qvLastPageWasForm = FlagOfWord(v[14]);
      item->qvLastPageTime = v[15];
      item->qvLastPageEntryItem = v[16];
      item->qvTimeOnPages = v[17];
      item->qvTimeOnPagesCount = v[18];
      // For now this is only the stored count; Details takes it over and sets up the entries to
      // match.
      item->qvTopNamesCount = v[19];
      item->qvBanned = FlagOfWord(v[21]);
      if (!tablecheck::SlotRef(item->qvPrevLink, slots) || !tablecheck::SlotRef(item->qvNextLink, slots)) return Refuse(nullptr);
      // No name reads back as none; a live visitor always has its (possibly empty) name.
      if (!name.empty() || (type == kVisitorTableType && !item->qvDeleted)) {
        item->qvString = AnalysisCopyText(name.c_str());
        if (!item->qvString) return kPeriodDamaged;
      }
    }
    if (r != SQL_NO_DATA || rows != slots) return Refuse(nullptr);
    return kPeriodLoaded;
  }

  bool Details(DWORD type, DWORD slot, NameTableItem* item) {
    const DWORD count = item->qvTopNamesCount;
    // Reset first, so that an early return does not leave a count for entries that were never
    // attached.
    item->qvTopNamesCount = 0;
    if (count == 0) return true;
    if (type == kSearchKeywordsTable || type == kSearchEnginesTable) return SearchWords(type, item, count);
    // Only visitor items have top-name lists, so a count on an item of another table type means a
    // damaged day.
    if (type != kVisitorTableType || count > 64) return false;
    if (!tablecheck::AttachTopNameLists(item, count)) return false;
    TopNameTable* lists = item->topNames;
    std::vector<DWORD> values;
    if (!LoadTopNameRows()) return false;
    for (DWORD j = 0; j < count; ++j) {
      const TopNameRow key{slot, j, 0};
      const auto [from, to] =
          std::equal_range(topNames_.begin(), topNames_.end(), key, [](const TopNameRow& a, const TopNameRow& b) {
            return std::tie(a.slot, a.list) < std::tie(b.slot, b.list);
          });
      values.clear();
      for (auto row = from; row != to; ++row) {
        // Limits a list to 32767 values, which also keeps its length within the 16-bit count set
        // below.
        if (values.size() >= 0x7FFF) return false;
        values.push_back(row->value);
      }
      if (values.empty()) continue;
      const bool wide = j == static_cast<DWORD>(kWidePathList);
      TopNameTable& list = lists[j];
      list.values = AnalysisAllocZeroed(values.size() * (wide ? 4 : 2));
      if (!list.values) return false;
      list.count = static_cast<WORD>(values.size());
      for (size_t k = 0; k < values.size(); ++k) {
        if (wide) {
          list.steps[k] = values[k];
        } else {
          // Refused instead of cut: 65536 would become slot 0 and point at a different item.
          if (values[k] > 0xFFFF) return false;
          list.slots[k] = static_cast<WORD>(values[k]);
        }
      }
    }
    return true;
  }

  // A keyword's engines are the rows its engines wrote, and an engine's keywords likewise.
  bool SearchWords(DWORD type, NameTableItem* item, DWORD count) {
    if (count > kMaxStoredSlots) return false;
    // Cut in the same way as when written, so that the key equals the stored name.
    const std::string_view name = Cut(item->qvString);
    OdbcStatement& st = type == kSearchKeywordsTable ? Select(kSearchKeyword, {name}) : Select(kSearchEngine, {name});
    if (failed_) return false;
    auto** entries = static_cast<SearchWordEntry**>(AnalysisAllocZeroed(sizeof(SearchWordEntry*) * count));
    if (!entries) return false;
    // The list is attached before it is filled, and the count rises with each entry, so after a
    // failure the item counts just the entries that exist.
    item->searchWords = entries;
    DWORD got = 0;
    SQLRETURN r;
    while (got < count && OdbcOk(r = st.Fetch())) {
      std::string text;
      DWORD hits = 0, sessions = 0;
      if (!st.GetText(3, &text) || !st.GetInt(4, &hits) || !st.GetInt(5, &sessions)) return false;
      auto* e = static_cast<SearchWordEntry*>(AnalysisAllocZeroed(sizeof(SearchWordEntry)));
      if (!e) return false;
      entries[got] = e;
      item->qvTopNamesCount = ++got;
      e->qvHits = hits;
      e->qvSessions = sessions;
      e->text = AnalysisCopyText(text.c_str());
      if (!e->text) return false;
    }
    // The loop may stop at the expected count with rows still waiting, so the cursor is closed by
    // hand. Extra rows are ignored, while too few fail the read.
    st.CloseCursor();
    if (got < count) return false;
    // The select asks for no order, so the entries are sorted here.
    SortSearchWordList(item);
    return true;
  }

  WORD SortIndex(DWORD type, SummaryTable* table, DWORD slots) {
    OdbcStatement& st = Select(kSortIndex, {type});
    if (failed_) return kPeriodDamaged;
    DWORD rows = 0;
    SQLRETURN r;
    while (OdbcOk(r = st.Fetch())) {
      if (++rows > table->qvCount) return Refuse("Actual sort index count is larger than expected count.");
      DWORD at = 0, slot = 0;
      if (!st.GetInt(3, &at) || !st.GetInt(4, &slot)) return kPeriodDamaged;
      if (at >= table->qvCount || slot >= slots) return Refuse(nullptr);
      table->sortedIndex[at] = slot;
    }
    if (r != SQL_NO_DATA) return kPeriodDamaged;
    // An index with fewer rows than items is accepted but marked as not valid.
    table->sortedIndexValid = rows == table->qvCount ? 1 : 0;
    return kPeriodLoaded;
  }


  Store& s_;
  DWORD start_;
  bool failed_ = false;
  std::unique_ptr<OdbcStatement> selects_[kTableCount];
  bool intervalsLoaded_ = false;
  std::vector<IntervalRow> intervals_;
  bool topNamesLoaded_ = false;
  std::vector<TopNameRow> topNames_;
};

// The template row comes first, because its count and flags decide which tables are allocated and
// read. Everything is attached to loaded as it is made, and the caller frees it on any result but
// kPeriodLoaded.
WORD ReadDay(Store& s, const MasterTableEntry* entry, TemplateTable* loaded) {
  DayReader reader(s, entry->StartTime);
  if (!reader.Prepare()) return kPeriodDamaged;
  DWORD tablesFlag = 0, visitorsFlag = 0;
  WORD r = reader.Template(loaded, &tablesFlag, &visitorsFlag);
  if (r != kPeriodLoaded) return r;
  const DWORD count = loaded->TopTablesCount;
  if (!AllocSummaryTables(loaded)) return kPeriodDamaged;
  // Made even when the day has no stored visitors, so a loaded day has a visitor table, if an
  // empty one.
  loaded->TopUsersPtr = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable)));
  if (!loaded->TopUsersPtr) return kPeriodDamaged;
  loaded->TopUsersPtr->size = hitcore::ThisEngine().stored.tableHeader;
  loaded->TopUsersPtr->version = hitcore::ThisEngine().stored.version;
  if (tablesFlag) {
    for (DWORD n = 0; n < count; ++n) {
      // The table's position doubles as the type number its rows are stored under, as in
      // WriteODBCTables.
      r = reader.Table(n, &loaded->TopTablesPtr[n]);
      if (r != kPeriodLoaded) return r;
      if (Stopped()) return kPeriodReadStopped;
    }
  }
  if (visitorsFlag) return reader.Table(kVisitorTableType, loaded->TopUsersPtr);
  return kPeriodLoaded;
}

}  // namespace

WORD WriteODBCTables(Store& s, const MasterTableEntry* entry, AnalysisContext* analysis) {
  TemplateTable& t = analysis->templateTable;
  (void)TakeOdbcCancel();
  DayWriter writer(s, entry->StartTime);
  // The day's old rows go first, inside the same transaction, so writing a day again replaces it
  // and a rollback brings the old rows back. From here on the first failure skips every later
  // step.
  bool ok = DeleteDayRows(s, entry->StartTime) && writer.Prepare();
  for (DWORD n = 0; ok && t.TopTablesPtr && n < t.TopTablesCount; ++n) ok = writer.Table(&t.TopTablesPtr[n], n);
  if (ok && writer.Stop()) ok = false;
  if (ok && t.TopUsersPtr) ok = writer.Table(t.TopUsersPtr, kVisitorTableType);
  // FlushAll has to come before the commit, or the rows of batches that never filled up would be
  // missing from the stored day.
  ok = ok && writer.Template(t) && !writer.Stop() && writer.Master(*entry) && writer.FlushAll() &&
       s.connection.Commit();
  // A statement cancelled by a stop ends the write as stopped.
  const bool cancelled = TakeOdbcCancel();
  if (!ok) {
    // The day stays as it was stored before: nothing of this write is kept.
    s.connection.Rollback();
    // A stop by the client and a real failure get different codes; a stop counts whether it was
    // seen between rows or cancelled a running statement.
    return writer.stopped() || cancelled ? kPeriodOdbcWriteFailed : kPeriodWriteFailed;
  }
  return kPeriodWritten;
}

WORD ReadODBCTables(Store& s, const MasterTableEntry* entry, AnalysisContext* analysis) {
  TemplateTable loaded{};
  (void)TakeOdbcCancel();
  // Reads into a local template, so a failed or stopped read leaves the analysis with the tables
  // it had.
  WORD r = ReadDay(s, entry, &loaded);
  s.connection.Rollback();  // reading changes nothing; this ends the read's transaction
  if (r != kPeriodLoaded && TakeOdbcCancel()) r = kPeriodReadStopped;
  if (r != kPeriodLoaded) {
    FreeSessionNameTables(&loaded);
    return r;
  }
  FreeSessionNameTables(&analysis->templateTable);
  // Copies the pointers, so the tables now belong to the analysis and loaded must not be freed.
  // The old tables were released just before, as this overwrites the last pointers to them.
  analysis->templateTable = loaded;
  return kPeriodLoaded;
}

}  // namespace trendodbc
