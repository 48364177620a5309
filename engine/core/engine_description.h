// What tells one engine built on the common trunk from another: its folders and profile files,
// the settings it reads, its report tables, the sizes of its stored records, the log formats its
// reader offers and the operations it supplies under their shared names. The trunk reads these
// from the description of the engine it is linked into (ThisEngine), never from literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "engine_state.h"
#include "hitcore/client.h"  // UpdateStatusProc
#include "qvwin/types.h"

struct AnalysisContext;
struct CorvexEntry;
struct AnalysisSetupInputs;
struct HitRecord;
struct HitSessionView;
struct LineParseResult;
struct LogParseState;
struct PeriodFileForm;  // period_file_format.h
struct VocabularyDescription;  // vocabulary_reader.h
struct LogLineForms;
struct ReportAnalysisHooks;
struct DetailReportHooks;
struct LogReaderHooks;
struct OdbcLogSourceOps;
struct TrendOdbcBackend;
class SplitCounting;

// A log line parser (log_parsers.h).
using LogLineParser = LineParseResult (*)(LogParseState& state, char* line, HitRecord* record, uint32_t length);

namespace hitcore {

struct ReportJob;

// ---- Settings ----

// The settings file a setting lives in: the main one in the program folder, or the engine's
// module settings file.
enum class SettingFile : uint8_t { Base, Module };

// How a setting's text becomes its value.
enum class SettingKind : uint8_t {
  Number,      // GetPrivateProfileInt: the default is a decimal text
  Text,        // the text, at most `capacity` - 1 characters
  TextNumber,  // the text's leading decimal number (atoi)
  TextFlag,    // 1 when the text starts with 't', 'T' or '1'
  TextChoice,  // the value of the first of `choices` the text equals (any case), else 0
};

// When a setting is read: at registration, and again when the client says the settings files
// changed (CVX_NotifyIniFileChanged).
enum SettingTime : uint8_t { kReadAtRegistration = 1, kReadOnChange = 2 };

struct SettingChoice {
  const char* text;
  int value;
};

using SettingMember = std::variant<int EngineSettings::*, DWORD EngineSettings::*, std::string EngineSettings::*>;

struct SettingEntry {
  SettingFile file;
  const char* section;
  const char* key;
  const char* defaultValue;
  SettingMember member;
  SettingKind kind = SettingKind::Number;
  uint8_t when = kReadAtRegistration;
  DWORD capacity = 32;   // text kinds: the buffer the text is read into
  int minimum = INT32_MIN;  // Number: smaller values are raised to it
  DWORD scale = 1;          // Number: stored as value x scale (seconds into milliseconds)
  std::span<const SettingChoice> choices = {};
};

// ---- Report tables ----

struct TableDescription {
  int id;            // the table's index, its identity in templates, stored days and databases
  const char* name;  // the name the template's markers use
  // The worker group that counts the table in a split analysis (0: the worker that keeps the
  // visitors); tables that read the same look-up or state share a group.
  int group;
  bool caching;  // a caching table: its cached rows fold into their top twins when it is finished
};

// What the shared steps do with a report table beyond counting it (TableRole::flags).
enum TableRoleFlag : uint8_t {
  kTableSection = 1,          // a report section (statistics) with no rows of its own
  kTableBounded = 2,          // a report of stored days gives it up past BigTableCutoff rows
  kTableHiddenWithOneRow = 4,  // a report of stored days hides it when it holds one row
  kTableSearchWords = 8,      // its rows carry search-word lists
  kTableBytesChart = 16,      // its chart shows the bytes per interval
  kTableKeptInOrder = 32,     // its rows stay in the order they were made (not sorted by counts)
  kTableSortedByUsers = 64,   // sorted by users whatever the report's order
  kTableSlotNamed = 128,      // other rows name its rows by slot: the slot before sorting is kept
};

// Roles of one report table (a table may have several entries); tables the list leaves out have
// none.
struct TableRole {
  int id;
  uint8_t flags;     // TableRoleFlag bits
  int rowsOf = -1;   // a table that shows the rows of table `rowsOf` instead of its own
};

// Sizes of the records of the engine's period files and trend database, as stored.
struct StoredSizes {
  DWORD summary;       // the TemplateTable block (its size word)
  DWORD tableHeader;   // one SummaryTable header
  DWORD item;          // one NameTableItem
  DWORD detailList;    // one TopNameTable
  DWORD version;       // the version word of every analysis record
};

// ---- Operations each engine supplies under the shared names ----

struct EngineOperations {
  // Creates an analysis context (with its tables when asked); 1 / 0.
  BOOL (*SetupAnalysis)(const AnalysisSetupInputs& inputs, BOOL withTables, HGLOBAL* handle, AnalysisContext** locked);
  // Counts one record that passed the filters; 0 ends the analysis.
  int (*AnalyzeHit)(AnalysisContext* context, const HitRecord& record, const HitSessionView& session);
  // Puts the report tables in report order.
  void (*FinishReportTables)(AnalysisContext* context, BOOL merge);
  // Ends an analysis before output; the context, or null.
  HGLOBAL (*FinishAnalysis)(HGLOBAL handle, AnalysisContext** locked);
  // Adds one stored day into a report analysis; false when stopped or out of memory.
  bool (*MergeAnalysis)(AnalysisContext* report, AnalysisContext* day, DWORD dayIndex, int percentFrom, int percentTo,
                        bool firstDay, bool lastDay, DWORD startHour, DWORD dayStart);
  // Writes the report file of an analysis from its working template; 1 / 0.
  int (*WriteReportFile)(const ReportJob& job, AnalysisContext* context, UpdateStatusProc status);
  // The first and last period dates of the profile's trend database into the profile.
  void (*GetSpindrelDateRange)(CorvexEntry* profile);
  // The engine's counting of an analysis split over `workers` workers (analysis_partition.h);
  // null when it cannot be split.
  std::unique_ptr<SplitCounting> (*StartSplitCounting)(AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                       const HitSessionView& view, int workers);
};

// ---- The trunk's seams ----

// What the trunk's layers call of the layers above them, as the engine puts them together (the
// record hand-over's analysis, the detail report, the record reader, the ODBC log source and
// the ODBC trend store). Part of the description, so that a library linking the trunk gets
// exactly its own engine's, whatever the order its objects are initialised in. A null entry:
// the engine has none of that kind. Tests may put stand-ins in their place (the Set... calls
// of each seam); a stand-in set back to null gives the engine's own again.
struct EngineSeams {
  const ::ReportAnalysisHooks* reportAnalysis;
  const ::DetailReportHooks* detailReport;
  const ::LogReaderHooks* logReader;
  const ::OdbcLogSourceOps* odbcLogSource;
  const ::TrendOdbcBackend* trendOdbc;
};

// ---- The description ----

struct EngineDescription {
  const char* engineName;        // the library's name, as messages name it
  const char* moduleFolder;      // folder of the engine's module under the program folder
  const char* settingsFile;      // the module settings file in that folder
  const char* profileExtension;  // of the profile files in the set folder, without the dot
  const char* profilePattern;    // "*." + the extension
  WORD clientId;                 // the client value the engine's module registers with
  std::span<const SettingEntry> settings;
  std::span<const TableDescription> tables;  // in index order
  StoredSizes stored;
  // The log line parsers by log kind (null: the kind is not read by a parser).
  std::span<const LogLineParser> parsers;
  EngineOperations operations;
  // ---- Trend files ----
  const char* displayName;          // the engine as messages name it ("web-log engine")
  const PeriodFileForm* periodFile;  // the engine's sections and records of a period file
  // ---- Report vocabulary ----
  const VocabularyDescription* vocabulary;  // the keyed REPORT.INI sections the engine reads
  EngineSeams seams;
  // The settings file whose [intl] iDate, sTime and sDate tell how logs write dates (the
  // system's [intl] values when it has none).
  SettingFile logDateSettings;
  // How the reader tells a line's form (its parser is that form's entry of `parsers`); null:
  // the reader's own detection of the web-log engine's forms.
  const LogLineForms* lineForms;
  std::span<const TableRole> tableRoles;  // the tables with roles, any order
  // How a report's log is read ahead on parsing threads: the bytes of the log in each chunk they
  // parse (0: 48 KB), and about the bytes of records and lines that wait parsed while no other
  // thread helps parse (0: 1 MB; at least one chunk beyond the parsers).
  uint32_t chunkBytes = 0;
  uint32_t aheadBytes = 0;
  // Where a report's counting is split, the records of each batch handed to its workers (0: 128),
  // and the batches that wait for its slowest worker at most (0: 16; never fewer than 3).
  uint32_t splitBatchRecords = 0;
  uint32_t splitQueueBatches = 0;
  // The fewest analysis workers over which a report's counting is split. With fewer, the
  // session's thread counts every record and one thread parses the log ahead beside it; with
  // two that split, one thread counts and the session's thread reads the log itself.
  int leastSplitWorkers = 2;
  // Where a report's counting is split (and its log read in chunks), the chunks' bytes (0:
  // chunkBytes), and threads that parse them beyond a quarter of the workers: with those, the
  // chunks started ahead are at least one a parser, none more waiting parsed.
  uint32_t splitChunkBytes = 0;
  int splitExtraParsers = 0;
};

// The role flags of table n (0: none).
inline uint8_t TableRoleFlags(const EngineDescription& engine, int n) {
  uint8_t flags = 0;
  for (const TableRole& role : engine.tableRoles)
    if (role.id == n) flags = static_cast<uint8_t>(flags | role.flags);
  return flags;
}
inline bool TableHasRole(const EngineDescription& engine, int n, TableRoleFlag flag) {
  return (TableRoleFlags(engine, n) & flag) != 0;
}
// The table whose rows table n shows: n itself unless its role names another.
inline int TableRowsOf(const EngineDescription& engine, int n) {
  for (const TableRole& role : engine.tableRoles)
    if (role.id == n && role.rowsOf >= 0) return role.rowsOf;
  return n;
}
// Whether table n is a caching table.
inline bool TableCaching(const EngineDescription& engine, int n) {
  return n >= 0 && static_cast<size_t>(n) < engine.tables.size() && engine.tables[static_cast<size_t>(n)].caching;
}

// The description of the engine this library is (each engine supplies its own).
const EngineDescription& ThisEngine();

// The parser of a log kind in the engine's list; null for kinds without one.
inline LogLineParser EngineParserForKind(const EngineDescription& engine, uint16_t kind) {
  return kind < engine.parsers.size() ? engine.parsers[kind] : nullptr;
}

// Reads every setting of the engine's table that is read at `when` into `settings`.
void ReadEngineSettings(const EngineDescription& engine, SettingTime when, EngineSettings& settings);

}  // namespace hitcore
