// The stored form of "master.dat", the day list of a trend database (little-endian):
//
//   offset  size  content
//   0       4     format word, written as 4 (not interpreted when read)
//   4       444   zero
//   448+64n 64    entry n:
//                   0  20  period file name, "%08x.dat" of StartTime, NUL-padded
//                   20  4  StartTime (a multiple of 86400)
//                   24  4  EndTime (StartTime + 86399)
//                   28  4  CurrentTime
//                   32 32  zero
//
// The entries are consecutive days in ascending order. The stored name is never trusted: it is
// rebuilt from StartTime when read. Bytes after the last whole entry are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hitcore/trenddb.h"

constexpr size_t kMasterHeaderSize = 448;
constexpr size_t kMasterEntrySize = 64;
constexpr uint32_t kMasterFormatWord = 4;

// The 64 stored bytes of one entry.
void EncodeMasterEntry(const MasterTableEntry& entry, uint8_t* out);
// The entry of 64 stored bytes (name rebuilt from StartTime); false when its times are not one
// whole day.
bool DecodeMasterEntry(const uint8_t* in, MasterTableEntry* entry);

// The whole file for `entries`.
std::string EncodeMasterFile(const std::vector<MasterTableEntry>& entries);

enum class MasterDecode {
  Ok,
  NoEntry,  // shorter than the header and one whole entry: the file is made anew
  Damaged,  // an entry that is not a whole day, or days out of sequence
};
// The entries of a stored file.
MasterDecode DecodeMasterFile(const uint8_t* data, size_t size, std::vector<MasterTableEntry>* entries);

// One entry per day from the day holding `first` through the day holding `last` (at least the
// first day); empty when `first` lies beyond kLastDayStart's day.
std::vector<MasterTableEntry> MasterEntriesForRange(DWORD first, DWORD last);
// Adds the missing days in front (when `first` lies before the first day) and behind (when
// `last` lies after the last day); a 0 time extends nothing. False when a bound lies beyond
// the last representable day (nothing changed then).
bool ExtendMasterEntries(std::vector<MasterTableEntry>* entries, DWORD first, DWORD last);
