// The stored form of "master.dat", the day list of a trend database (little-endian):
//
//   offset  size  content
//   0       4     format word, written as 4 (not interpreted when read)
//   4       444   zero
//   448+64n 64    entry n, laid out by masterfile::kEntry below
//
// The entries are consecutive days in ascending order; CurrentTime is 0 or lies within its day
// (EndTime + 1 when the day is complete). A reader takes nothing from a file that breaks any of
// this: a size that is not the header and whole entries, a header or reserved bytes that are
// not as written, a stored name that is not the day's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hitcore/trenddb.h"
#include "stored_layout.h"

constexpr size_t kMasterHeaderSize = 448;
constexpr size_t kMasterEntrySize = 64;
constexpr uint32_t kMasterFormatWord = 4;

// An entry: the day's period file name ("%08x.dat" of StartTime, NUL-padded), StartTime (a
// multiple of 86400), EndTime (StartTime + 86399), CurrentTime, then zeros.
namespace masterfile {
inline constexpr layout::Field kName = QV_STORED(MasterTableEntry, PeriodFileName, 0);
inline constexpr layout::Field kStartTime = QV_STORED(MasterTableEntry, StartTime, 20);
inline constexpr layout::Field kReserved = layout::Reserved(32, 32);
inline constexpr layout::Field kEntryFields[] = {
    kName,
    kStartTime,
    QV_STORED(MasterTableEntry, EndTime, 24),
    QV_STORED(MasterTableEntry, CurrentTime, 28),
    kReserved,
};
inline constexpr layout::Layout<MasterTableEntry> kEntry{kMasterEntrySize, kEntryFields};
static_assert(layout::Consistent(kEntry));
}  // namespace masterfile

// The 64 stored bytes of one entry.
void EncodeMasterEntry(const MasterTableEntry& entry, uint8_t* out);
// What is wrong with a stored master file: the entry at fault and its day, as far as they can
// be told, and a short English description.
struct MasterDamage {
  static constexpr size_t kWholeFile = static_cast<size_t>(-1);
  size_t entry = kWholeFile;  // index of the entry at fault, or kWholeFile
  DWORD day = 0;              // that entry's day start; 0 when it cannot be told
  const char* what = "";
};

// The entry of 64 stored bytes; null when they hold one whole day as written, else what is
// wrong with them.
[[nodiscard]] const char* DecodeMasterEntry(const uint8_t* in, MasterTableEntry* entry);

// The whole file for `entries`.
std::string EncodeMasterFile(const std::vector<MasterTableEntry>& entries);

enum class MasterDecode {
  Ok,
  Damaged,  // see MasterDamage; no entries are given
};
// The entries of a stored file (a missing file is the caller's: it is made anew).
[[nodiscard]] MasterDecode DecodeMasterFile(const uint8_t* data, size_t size, std::vector<MasterTableEntry>* entries,
                                            MasterDamage* damage = nullptr);

// One entry per day from the day holding `first` through the day holding `last` (at least the
// first day); empty when `first` lies beyond kLastDayStart's day.
std::vector<MasterTableEntry> MasterEntriesForRange(DWORD first, DWORD last);
// Adds the missing days in front (when `first` lies before the first day) and behind (when
// `last` lies after the last day); a 0 time extends nothing. False when a bound lies beyond
// the last representable day (nothing changed then).
[[nodiscard]] bool ExtendMasterEntries(std::vector<MasterTableEntry>* entries, DWORD first, DWORD last);
