// The stored form of a period file "%08x.dat", one analysed day (little-endian; "offset" is a
// byte offset from the start of the file, 0 = none):
//
//   0          4     offset of the TemplateTable block
//   4          508   zero
//   512        ...   table blocks of report tables 0 .. TopTablesCount - 1
//   ...        60 x TopTablesCount  their SummaryTable headers (TopTablesPtr)
//   ...        ...   the VisitorTable's block, then its 60-byte header (TopUsersPtr)
//   size-1840  1840  the TemplateTable block
//
// Table block of a table with N = qvCount + DeleteCount slots: each slot's name with its NUL;
// each slot's detail list; N item records; the sort index (qvCount 32-bit slot numbers) when
// the table has one and qvCount is not 0.
//   Detail list of tables 39 and 40 (search-word list of k entries): the texts with their NULs,
//   then k search-word entries.
//   Any other table's list (top-name list of n entries): the values of each entry whose count
//   is not 0 (16-bit values; entry 11's are 32-bit), then n top-name entries.
// The records (TemplateTable block, SummaryTable header, item record, search-word and top-name
// entries) are laid out field by field in period_file_layout.h.
//
// Reading checks that the header is zero and the TemplateTable block is the file's last 1840
// bytes, every offset, count, record size and version word and text termination against the file,
// every slot number and link against the table, that every list of a table ends, and that no
// bytes are rebuilt twice (references sharing bytes); anything else is a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

// Called with the slot of a live, non-top VisitorTable item that has no name; it is stored
// without one.
using UnnamedVisitorProc = std::function<void(DWORD slot)>;

// Writes the day held by `summary` (its counters, its TopTablesCount report tables and its
// VisitorTable; missing header arrays are written as empty tables). Builds each table's
// name-sorted index first. False when the sink fails, memory runs out, an offset passes 32 bits,
// there are more than 41 tables or a path list is too long to store; the sink then holds a
// partial file.
[[nodiscard]] bool EncodePeriodFile(TemplateTable* summary, PeriodSink* sink, const UnnamedVisitorProc& unnamed = {});

// Loads a stored day into `out`: its counters, 41 report tables (missing ones empty) and the
// VisitorTable. False for a damaged file, with `out`'s counters undefined, no tables, and what
// is wrong (English) in `*why` when given.
[[nodiscard]] bool DecodePeriodFile(const uint8_t* data, size_t size, TemplateTable* out, const char** why = nullptr);
