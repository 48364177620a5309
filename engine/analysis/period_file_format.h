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
// each slot's detail list; N item records of 348 bytes; the sort index (qvCount 32-bit slot
// numbers) when the table has one and qvCount is not 0.
//   Detail list of tables 39 and 40 (search-word list of k entries): the texts with their NULs,
//   then k entries of 20 bytes: 0, 0, hits, sessions, text offset.
//   Any other table's list (top-name list of n entries): the values of each entry whose count
//   is not 0 (16-bit values; entry 11's are 32-bit), then n packed 14-byte entries: size 14,
//   version 768, 16-bit count (entry 11: twice its 32-bit values), values offset.
// Item record (348): 0 size 348, 4 version 768, 8 qvOverflow, 12 qvTopFlag, 16 qvDeleted,
//   20 qvPrevLink, 24 qvNextLink, 28 qvLastDateTime, 32 qvOriginalIndex, 36 qvTotalByHits,
//   40 hits x 32, 168 qvTotalByUsers, 172 users x 32, 300 qvNonCachedTotalByHits,
//   304 qvTotalBytes (double), 312 qvLastPageWasForm, 316 qvLastPageTime,
//   320 qvLastPageEntryItem, 324 qvTimeOnPages, 328 qvTimeOnPagesCount, 332 name offset,
//   336 qvTopNamesCount, 340 detail list offset, 344 qvBanned.
// SummaryTable header (60): 0 size 60, 4 version 768, 8 TopCount, 12 qvCount, 16 DeleteCount,
//   20 DeleteListHead, 24 DateListHead, 28 DateListTail, 32 TopTableListHead,
//   36 TopTableListTail, 40 ChunkSize, 44 unused, 48 zero, 52 item records offset,
//   56 sort index offset.
// TemplateTable block (1840): 0 size 5489, 4 version 768, 8 TodayDateTime, 12 Today[60],
//   72 TodaysHits, 76 TodaysUsers, 80 days counted, 84-92 weekday hits, users, days,
//   96-104 weekend hits, users, days, 108 UserSessionsTimeCount, 112 UserSessionsTime,
//   116/176 busiest day by hits (label[60], value), 180/240 quietest by hits,
//   244/304 busiest by users, 308/368 quietest by users, 372 visits x 32,
//   500 domestic visits x 32, 628 international visits x 32, 756 numeric visits x 32,
//   884 DocumentHits, 888 hits x 32, 1016 home-page hits x 32, 1144 cached hits x 32,
//   1272 bytes x 32 (doubles), 1528 failed hits x 32, 1656 other-method hits x 32,
//   1784 FormHits, 1788 FailedFormHits, 1792 Failed500-503, 1808 Failed400-404,
//   1828 TopTablesCount, 1832 TopTablesPtr, 1836 TopUsersPtr.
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

constexpr size_t kPeriodHeaderSize = 512;
constexpr size_t kTemplateBlockSize = 1840;
constexpr size_t kSearchWordEntrySize = 20;
constexpr int kPathDetailList = 11;  // the top-name entry whose values are 32-bit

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
