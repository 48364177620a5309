// The ODBC log source. Drivers differ in what they offer (bookmarks, scrollable cursors), so
// the rows are read forward once, each into its text line and time, and served from memory.
#include "odbc_log_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine_state.h"
#include "log_parse_state.h"
#include "log_parsers.h"
#include "log_reader.h"
#include "log_unpack.h"
#include "odbc_api.h"
#include "odbc_state.h"
#include "progress_plumbing.h"
#include "text_utf8.h"

namespace {

// Positions are row numbers scaled by this step, not byte offsets, so a line's real length plays
// no part in them. Position 250 falls in row 2, and the position after that row is 300. Size, seek
// and read must all use the same step.
constexpr uint64_t kRowSpan = 100;
// The limit counts the closing CR LF, so the longest line kept has 2047 bytes.
constexpr size_t kMaxLine = 2048;
constexpr UINT kMsgRowsIndexed = 1056;
constexpr UINT kMsgSorting = 1047;

// The source's state behind LogHandle::odbc.
struct OdbcSource {
  // Shared with the engine's held index when the connection text matches, so the rows outlive
  // whichever of the two owners lets go first.
  std::shared_ptr<OdbcLogRows> rows;
  uint64_t position = 0;
};

OdbcSource* SourceOf(const LogHandle* log) { return log ? static_cast<OdbcSource*>(log->odbc) : nullptr; }

// `word` must be given in upper case, because only the text is converted before the search.
bool ContainsNoCase(const std::string& text, const char* word) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper.find(word) != std::string::npos;
}

// SendMessageA returns only after the window has handled the message, so `l` may point into a
// caller's local string. Without a progress window the message is dropped.
void Post(UINT message, WPARAM w, LPARAM l) {
  if (HWND window = ProgressWindow()) SendMessageA(window, message, w, l);
}

// The table the rows come from: the data source's first table ("logfile" when it lists none,
// or for an "MS Access" source, whose table list holds system tables).
std::string FindLogTable(OdbcConnection& c, bool access) {
  if (access) return "logfile";
  OdbcStatement s(c);
  std::string name = "logfile";
  SQLCHAR type[] = "TABLE";
  // Column 3 of the SQLTables result is the table name. Only the first row is fetched, and a
  // failed call or an empty name leaves "logfile" in place.
  if (s.valid() && OdbcOk(c.lib()->api.Tables(s.handle(), nullptr, 0, nullptr, 0, nullptr, 0, type, SQL_NTS)) &&
      OdbcOk(s.Fetch())) {
    std::string found;
    if (s.GetText(3, &found) && !found.empty()) name = found;
  }
  (void)c.Commit();
  return name;
}

// Column 3's date and time in the line's form; false when the driver gives neither a timestamp
// nor a text.
bool RowDateTime(OdbcStatement& s, bool access, int order, std::string* out) {
  if (!access) {
    SQL_TIMESTAMP_STRUCT t{};
    SQLLEN indicator = 0;
    const OdbcLibrary* lib = EngineOdbc();
    // A failed read or a null timestamp isn't final: control falls through to reading the same
    // column as text.
    if (lib && OdbcOk(lib->api.GetData(s.handle(), 3, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator)) &&
        indicator != SQL_NULL_DATA) {
      *out = FormatODBCTimestamp(order, t.year, t.month, t.day, t.hour, t.minute, t.second);
      return true;
    }
  }
  std::string text;
  if (!s.GetText(3, &text)) return false;
  *out = ConvertODBCTimeText(order, text);
  return true;
}

// A failed read, a null and an empty value all become "-", so the field keeps its place in the
// comma-separated line.
std::string TextColumn(OdbcStatement& s, int n) {
  std::string v;
  bool null = false;
  if (!s.GetText(n, &v, &null) || null || v.empty()) return "-";
  return v;
}

// The 32 bits are printed as signed, so 4294967295 comes out as "-1". A failed read gives "0".
std::string IntColumn(OdbcStatement& s, int n) {
  uint32_t v = 0;
  if (!s.GetInt(n, &v)) v = 0;
  return std::to_string(static_cast<int32_t>(v));
}

// Reads every row of the source. Rows whose date does not parse or whose line would be too
// long are left out. Null when the source cannot be read (reported) or the client cancelled
// while `indexing`.
std::shared_ptr<OdbcLogRows> ReadRows(const std::string& connection, bool indexing) {
  OdbcLibrary* lib = EngineOdbc();
  if (!lib) return nullptr;
  OdbcConnection c(lib);
  if (!c.Connect(connection)) return nullptr;
  const bool access = connection.find("MS Access") != std::string::npos;
  std::string table;
  // The name becomes part of the SELECT text below, so a name that Quote refuses ends the read
  // here.
  if (!c.Quote(FindLogTable(c, access), &table)) {
    ShowOdbcMessage("ODBC Error", "The log table's name is not a plain name.");
    return nullptr;
  }
  OdbcStatement s(c);
  if (s.Report(s.ExecDirect("SELECT * FROM " + table), "SQLExecDirect") == SQL_ERROR || !s.valid()) return nullptr;
  auto rows = std::make_shared<OdbcLogRows>();
  rows->connection = connection;
  LogParseState parse;
  // One date order serves the whole read, because each date is written in this order and then
  // parsed back with it.
  const int order = parse.LogDateOrder();
  size_t reported = 0;
  for (;;) {
    SQLRETURN r = s.Fetch();
    if (r == SQL_NO_DATA) break;
    if (!OdbcOk(r)) {
      s.Report(r, "SQLFetch");
      return nullptr;
    }
    // Columns are taken in their order: not every driver gives them in any other.
    std::string line = TextColumn(s, 1) + ", " + TextColumn(s, 2) + ", ";
    std::string when;
    if (!RowDateTime(s, access, order, &when)) continue;
    std::tm fields{};
    uint32_t time = 0;
    // The time is taken from the text that goes into the line, so the sort key and the visible
    // date agree.
    if (!ParseLogDateText(parse, when.c_str(), order, &fields) || !LoggedFieldsToEngineTime(parse.dates, fields, &time)) {
      continue;
    }
    line += when + ", ";
    for (int n = 4; n <= 6; ++n) line += TextColumn(s, n) + ", ";
    // Columns 7 to 11 are read as numbers and the others as text. Column 3 already holds a comma
    // between date and time, so 14 columns give 15 fields.
    for (int n = 7; n <= 11; ++n) line += IntColumn(s, n) + ", ";
    for (int n = 12; n <= 14; ++n) line += TextColumn(s, n) + ", ";
    line += "\r\n";
    if (line.size() >= kMaxLine) continue;
    rows->rows.push_back({time, std::move(line)});
    if (indexing) {
      // The count is sent after 301 kept rows, then after 602, and so on.
      if (rows->rows.size() - reported > 300) {
        reported = rows->rows.size();
        std::string count = std::to_string(reported);
        Post(kMsgRowsIndexed, 0, reinterpret_cast<LPARAM>(count.c_str()));
      }
      // Cancelling discards all the rows read so far, as the caller gets null instead of a partial
      // set.
      if (PumpMessagesCheckCancel()) return nullptr;
    }
  }
  (void)c.Commit();
  return rows;
}

bool OpenSource(const char* path, LogHandle* log) {
  // Skips the five characters of "odbc:" without checking them, so the caller must have matched
  // that prefix already.
  const std::string connection = path + 5;
  OdbcEngineState& state = OdbcState();
  auto source = std::make_unique<OdbcSource>();
  // A match serves the held rows in time order without touching the database; otherwise the rows
  // come in table order.
  if (state.held && state.held->connection == connection) {
    source->rows = state.held;
  } else {
    source->rows = ReadRows(connection, false);
    if (!source->rows) return false;
  }
  log->kind = kLogHandleOdbc;
  // Ownership passes to the handle here, and ReleaseODBCLogHandle deletes the source.
  log->odbc = source.release();
  return true;
}

uint64_t SourceSize(LogHandle* log) {
  OdbcSource* s = SourceOf(log);
  return s ? s->rows->rows.size() * kRowSpan : 0;
}

uint64_t SeekSource(LogHandle* log, int64_t distance, DWORD method) {
  OdbcSource* s = SourceOf(log);
  if (!s) return 0;
  const uint64_t rows = s->rows->rows.size();
  // FILE_END ignores the distance, and a negative distance counts as 0. The result is rounded down
  // to a row start, so 250 becomes 200.
  uint64_t row = method == FILE_END ? rows : (distance < 0 ? 0 : static_cast<uint64_t>(distance) / kRowSpan);
  if (method == FILE_CURRENT) row = (s->position + (distance < 0 ? 0 : static_cast<uint64_t>(distance))) / kRowSpan;
  s->position = row * kRowSpan;
  return s->position;
}

}  // namespace

const OdbcLogSourceOps kOdbcLogSourceOps = {OpenSource,       SourceSize,      SeekSource,          CloseODBCLogSource,
                                            IndexODBCLogRows, ReadODBCLogLine, ReleaseODBCLogHandle};

// An order other than 1 or 2 gives month, day, year.
std::string FormatODBCTimestamp(int order, int year, int month, int day, int hour, int minute, int second) {
  char text[80];
  if (order == 1) {
    snprintf(text, sizeof text, "%d/%d/%d, %d:%d:%d", day, month, year, hour, minute, second);
  } else if (order == 2) {
    snprintf(text, sizeof text, "%d/%d/%d, %d:%d:%d", year, month, day, hour, minute, second);
  } else {
    snprintf(text, sizeof text, "%d/%d/%d, %d:%d:%d", month, day, year, hour, minute, second);
  }
  return text;
}

// With order 1, "2026-12-14 09:05:03" becomes "14/12/2026, 9:05:03": only the hour loses its
// leading zero. A text without a blank is taken as a date alone and gets hour 0.
std::string ConvertODBCTimeText(int order, const std::string& text) {
  const size_t blank = text.find(' ');
  std::string date = text.substr(0, blank);
  std::string time = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  // The length test comes first so that `date[4]` exists; 8 characters is the shortest form, as in
  // "2026-1-2".
  if (date.size() >= 8 && date.size() <= 10 && date[4] == '-') {
    const size_t second = date.find('-', 5);
    if (second != std::string::npos && std::all_of(date.begin(), date.begin() + 4, ::isdigit)) {
      const std::string y = date.substr(0, 4), m = date.substr(5, second - 5), d = date.substr(second + 1);
      date = order == 1 ? d + "/" + m + "/" + y : order == 2 ? y + "/" + m + "/" + d : m + "/" + d + "/" + y;
    }
  }
  const bool pm = ContainsNoCase(text, "PM");
  const bool am = ContainsNoCase(text, "AM");
  // The hour is the number before the first ':' or '.'; the rest keeps its text.
  const size_t cut = time.find_first_of(":.");
  int hour = atoi(time.substr(0, cut).c_str());
  std::string rest = cut == std::string::npos ? std::string() : time.substr(cut);
  // The markers with a leading blank are tried first, so the blank goes away together with the
  // marker.
  for (const char* marker : {" AM", " PM", " am", " pm", "AM", "PM", "am", "pm"}) {
    const size_t at = rest.find(marker);
    if (at != std::string::npos) rest.erase(at, strlen(marker));
  }
  // 3 PM becomes 15 while 12 PM stays 12; 12 AM becomes 0.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  return date + ", " + std::to_string(hour) + rest;
}

int ReadODBCLogLine(LogHandle* log, uint64_t position, char* buffer, uint32_t capacity, uint32_t* length,
                    uint64_t* next) {
  *length = 0;
  OdbcSource* s = SourceOf(log);
  if (!s) return kReadEnd;
  const uint64_t row = position / kRowSpan;
  if (row >= s->rows->rows.size()) return kReadEnd;
  const std::string& line = s->rows->rows[row].line;
  // A line longer than the buffer is cut and no terminating zero is added. The next position is
  // still the following row, so the cut part isn't delivered later.
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(line.size(), capacity));
  memcpy(buffer, line.data(), n);
  *length = n;
  *next = row * kRowSpan + kRowSpan;
  s->position = *next;
  return kReadRecord;
}

bool IndexODBCLogRows(const char* connectionText) {
  OdbcEngineState& state = OdbcState();
  const std::string connection = connectionText ? connectionText : "";
  if (state.held && state.held->connection == connection) return true;
  // The new rows stay local until they are complete and sorted, so a failure or cancel leaves the
  // earlier index held, and no open handle sees its rows change order.
  std::shared_ptr<OdbcLogRows> rows = ReadRows(connection, true);
  if (!rows) return false;
  Post(WM_USER, 0, 0);
  Post(kMsgSorting, 0, 0);
  // Rows keep their table order within one second, as a file's lines do.
  std::stable_sort(rows->rows.begin(), rows->rows.end(),
                   [](const OdbcLogRow& a, const OdbcLogRow& b) { return a.time < b.time; });
  state.held = std::move(rows);
  Post(WM_USER, 100, 0);
  return true;
}

void ReleaseODBCLogHandle(LogHandle* log) {
  if (OdbcSource* s = SourceOf(log)) {
    delete s;
    log->odbc = nullptr;
  }
}

// The held index is dropped even when `log` is null; other open handles on the same rows keep them
// through their own share.
void CloseODBCLogSource(LogHandle* log) {
  ReleaseODBCLogHandle(log);
  OdbcState().held.reset();
}

extern "C" QV_EXPORT void CVX_CloseODBC(LogHandle* log) {
  // SourceOf reads through any pointer that isn't null, so the invalid-handle value must become
  // null first.
  if (log == INVALID_LOG_HANDLE) log = nullptr;
  CloseODBCLogSource(log);
}
