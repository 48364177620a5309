// The stored form of a period file "%08x.dat", one analysed day (little-endian; "offset" is a
// byte offset from the start of the file, 0 = none). Every engine stores its days in this form,
// with the record sizes and table count of its description (EngineDescription::stored, tables)
// and its own sections and record ends (its PeriodFileForm):
//
//   0          4     offset of the TemplateTable block
//   4          508   zero
//   512        ...   the engine's leading sections (the web-log engine has none)
//   ...        ...   table blocks of report tables 0 .. TopTablesCount - 1
//   ...        H x TopTablesCount  their SummaryTable headers (TopTablesPtr), H the header size
//   ...        ...   the session table's block, then its header (TopUsersPtr)
//   size-B     B     the TemplateTable block, B its size (web-log engine: 1840 bytes)
//
// Table block of a table with N = qvCount + DeleteCount slots: each slot's name with its NUL;
// each slot's detail list; N item records; the sort index (qvCount 32-bit slot numbers) when
// the table has one and qvCount is not 0.
//   Detail list of a search table (web-log engine: tables 39 and 40; a list of k entries): the
//   texts with their NULs, then k search-word entries.
//   Any other table's list (top-name list of n entries): the values of each entry whose count
//   is not 0 (each entry's width and count unit are the engine's: the web-log engine's values
//   are 16-bit, entry 11's 32-bit counted in 16-bit units), then n top-name entries.
// A table header holds its shared 48 bytes, zeros, then the offsets of the items and of the
// sort index in its last 8 bytes; an item record its shared 344 bytes, then the engine's own
// (web-log engine: qvBanned). The records are laid out field by field in period_file_layout.h.
//
// Reading checks that the header is zero and the TemplateTable block is the file's last bytes,
// every offset, count, record size and version word and text termination against the file,
// every slot number and link against the table, that every list of a table ends, and that no
// bytes are rebuilt twice (references sharing bytes); anything else is a damaged file. A file
// in another engine's form is told apart (PeriodFileWriter) so that its refusal names the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine_description.h"
#include "hitcore/analysis.h"
#include "period_file_layout.h"

// Where the encoder's bytes go: appended in order, and the first word patched at the end.
class PeriodSink {
 public:
  virtual ~PeriodSink() = default;
  [[nodiscard]] virtual bool Append(const uint8_t* data, size_t size) = 0;
  [[nodiscard]] virtual bool PatchFirstWord(uint32_t value) = 0;
};

// A sink into memory.
class MemoryPeriodSink : public PeriodSink {
 public:
  bool Append(const uint8_t* data, size_t size) override;
  bool PatchFirstWord(uint32_t value) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One stored day as the codec sees it: the engine's counters (its TemplateTable) and the tables
// hanging from them.
struct StoredDay {
  void* counters;
  DWORD* tableCount;        // TopTablesCount
  SummaryTable** tables;    // TopTablesPtr: *tableCount headers
  SummaryTable** sessions;  // TopUsersPtr: the session (visitor) table
};

// The file being written, as an engine's sections write into it.
class PeriodWriter {
 public:
  virtual ~PeriodWriter() = default;
  // The offset the next byte is written at.
  virtual DWORD Offset() const = 0;
  // False when the sink fails or the file would pass 32 bits of offset.
  [[nodiscard]] virtual bool Append(const void* data, size_t size) = 0;
};

// The stored file being read, as an engine's sections read from it: every read is checked with
// Fits, and every byte rebuilt is paid for with Spend, so references that share bytes cannot
// multiply the memory asked for.
class PeriodReader {
 public:
  virtual ~PeriodReader() = default;
  virtual const uint8_t* data() const = 0;
  virtual size_t size() const = 0;
  // The `length` bytes at `offset` lie within the file.
  bool Fits(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }
  [[nodiscard]] virtual bool Spend(uint64_t bytes) = 0;
};

// The parts of a period file that only its engine has: sections before the tables, and the end
// of each item record behind its shared 344 bytes. One object serves one file, so what the
// sections wrote (offsets) can be given to the items that refer to it, and what the items refer
// to can be resolved once every table is read.
class PeriodSections {
 public:
  virtual ~PeriodSections() = default;
  // Writes the sections between the 512-byte header and the first table.
  [[nodiscard]] virtual bool WriteLeading(PeriodWriter& out) = 0;
  // The `size` bytes of the item's record behind the shared ones. `table` is the table's
  // number, -1 the session table.
  virtual void EncodeItemTail(int table, DWORD slot, const NameTableItem& item, uint8_t* tail, size_t size) = 0;
  // Reads them back; false when they are not sound.
  [[nodiscard]] virtual bool DecodeItemTail(int table, DWORD slot, const uint8_t* tail, size_t size,
                                            NameTableItem* item) = 0;
  // Once every table is read: the leading sections the items refer to; false when not sound.
  [[nodiscard]] virtual bool ReadLeading(PeriodReader& in) = 0;
};

// How the values of top-name entry `list` are stored: their width in bytes (2 or 4; in memory
// `slots` or `steps`) and how many units the stored count gives one value.
struct DetailValueForm {
  uint8_t bytes;
  uint8_t countUnits;
};

// An engine's period-file form: what the codec takes from the engine beside its stored sizes.
struct PeriodFileForm {
  const StoredEngineForm* stored;  // its entry in kStoredEngineForms
  // The TemplateTable block of `stored->blockSize` bytes from the counters, with `refs`: the
  // number of stored tables, the offset of their headers, the offset of the session header.
  void (*EncodeCounters)(const void* counters, std::span<const uint32_t, 3> refs, uint8_t* out);
  // Reads the block into the counters and `refs`; false when it is not the engine's block.
  bool (*DecodeCounters)(const uint8_t* in, size_t available, void* counters, std::span<uint32_t, 3> refs);
  // The tables whose detail lists are search-word lists.
  std::span<const int> searchListTables;
  DetailValueForm (*DetailValues)(DWORD list);
  // The sections object for one file of `day`; null when memory runs out.
  std::unique_ptr<PeriodSections> (*MakeSections)(const StoredDay& day);
  // Word 44 of a table header counts the entries of the table's stored sort index (else it is
  // stored as held in memory and not read).
  bool headerCountsSortIndex = false;
};

// Called with the slot of a live, non-top session-table item that has no name; it is stored
// without one.
using UnnamedVisitorProc = std::function<void(DWORD slot)>;

// Writes `day` in `engine`'s form (missing header arrays are written as empty tables). Builds
// each table's name-sorted index first. False when the sink fails, memory runs out, an offset
// passes 32 bits, there are more tables than the engine has or a detail list is too long to
// store; the sink then holds a partial file.
[[nodiscard]] bool EncodeStoredDay(const hitcore::EngineDescription& engine, const StoredDay& day, PeriodSink* sink,
                                   const UnnamedVisitorProc& unnamed = {});

// Loads a stored day of `engine`'s form into `out`: its counters, all of the engine's tables
// (missing ones empty) and the session table. False for a damaged file, with the counters
// undefined, no tables, and what is wrong (English) in `*why` when given.
[[nodiscard]] bool DecodeStoredDay(const hitcore::EngineDescription& engine, const uint8_t* data, size_t size,
                                   const StoredDay& out, const char** why = nullptr);

// Frees the tables of a day (search lists first) and clears its table pointers and count.
void FreeStoredDayTables(const hitcore::EngineDescription& engine, const StoredDay& day);

// The display name of the other engine whose form a file has, when it is not `engine`'s own;
// null when the file is not in any other engine's form.
const char* PeriodFileWriter(const hitcore::EngineDescription& engine, const uint8_t* data, size_t size);

// ---- This (web-log) engine's days ----

// The web-log engine's form: its TemplateTable block, the search lists of tables 39 and 40,
// its detail-list values, no leading sections and qvBanned behind the shared item.
extern const PeriodFileForm kWebPeriodFile;

// The day held by a TemplateTable.
StoredDay StoredDayOf(TemplateTable* summary);

// EncodeStoredDay of this engine for `summary`: its counters, its report tables and its
// VisitorTable.
[[nodiscard]] bool EncodePeriodFile(TemplateTable* summary, PeriodSink* sink, const UnnamedVisitorProc& unnamed = {});

// DecodeStoredDay of this engine into `out`.
[[nodiscard]] bool DecodePeriodFile(const uint8_t* data, size_t size, TemplateTable* out, const char** why = nullptr);
