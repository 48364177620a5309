// Encoding and decoding of master.dat and the day arithmetic of its entries.
#include "master_file.h"

#include <cstdio>
#include <cstring>

#include "le_bytes.h"

using lebytes::GetU32;
using lebytes::PutU32;

// Converts the day list between entries in memory and the bytes of master.dat, and builds or
// widens such a list. Creating an entry takes only its day start; the end time and file name are
// derived from it. Decoding relies on this: it rebuilds the entry from the stored start, encodes
// it again and compares the names. Range building and extension work in whole days, so their lists
// keep the unbroken order that the file decoder demands.
MasterTableEntry MakeMasterEntry(DWORD dayStart) {
  MasterTableEntry entry{};
  entry.StartTime = dayStart;
  entry.EndTime = dayStart + (kSecondsPerDay - 1);
  entry.CurrentTime = 0;
  BuildPeriodFileName(entry.PeriodFileName, &entry);
  return entry;
}

// `out` must have room for a whole PeriodFileName, since that field's size is the limit used here.
// A start of 86400 gives "00015180.dat".
void BuildPeriodFileName(char* out, const MasterTableEntry* entry) {
  snprintf(out, sizeof entry->PeriodFileName, "%08x.dat", static_cast<unsigned>(entry->StartTime));
}

void EncodeMasterEntry(const MasterTableEntry& entry, uint8_t* out) {
  // The name is always the day's own, whatever the entry holds.
  MasterTableEntry named = entry;
  BuildPeriodFileName(named.PeriodFileName, &named);
  layout::Encode(masterfile::kEntry, named, out);
}

// `*entry` is filled before the name and reserved bytes are checked, so it counts only when null
// is returned.
const char* DecodeMasterEntry(const uint8_t* in, MasterTableEntry* entry) {
  MasterTableEntry stored;
  if (!layout::Decode(masterfile::kEntry, in, kMasterEntrySize, &stored)) return "it is shorter than an entry";
  const DWORD start = stored.StartTime;
  const DWORD end = stored.EndTime;
  const DWORD current = stored.CurrentTime;
  if (end < start) return "its end time lies before its start";
  if (start % kSecondsPerDay != 0 || start > kLastDayStart || end != start + (kSecondsPerDay - 1)) {
    return "its times are not one whole day";
  }
  // The bound is end + 1 because a complete day stores the next day's start: for the day 86400 to
  // 172799, 172800 passes and 172801 is refused.
  if (current != 0 && (current < start || current > end + 1)) return "its stored time lies outside the day";
  *entry = MakeMasterEntry(start);
  entry->CurrentTime = current;
  // The stored name to the byte, padding included: what encoding the day gives.
  uint8_t name[kMasterEntrySize];
  EncodeMasterEntry(*entry, name);
  if (memcmp(in + masterfile::kName.at, name + masterfile::kName.at, masterfile::kName.size()) != 0) {
    return "its file name is not the day's";
  }
  for (size_t at = masterfile::kReserved.at; at < masterfile::kReserved.at + masterfile::kReserved.size(); ++at) {
    if (in[at] != 0) return "its reserved bytes are not zero";
  }
  return nullptr;
}

std::string EncodeMasterFile(const std::vector<MasterTableEntry>& entries) {
  // The zero fill supplies the header bytes behind the format word, which the decoder requires to
  // be zero.
  std::string bytes(kMasterHeaderSize + kMasterEntrySize * entries.size(), '\0');
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());
  PutU32(out, kMasterFormatWord);
  for (size_t n = 0; n < entries.size(); ++n) {
    EncodeMasterEntry(entries[n], out + kMasterHeaderSize + kMasterEntrySize * n);
  }
  return bytes;
}

MasterDecode DecodeMasterFile(const uint8_t* data, size_t size, std::vector<MasterTableEntry>* entries,
                              MasterDamage* damage) {
  entries->clear();
  MasterDamage found;
  // Days decoded before the fault are dropped too, so a damaged file never yields a partial list.
  auto refuse = [&](const char* what) {
    found.what = what;
    if (damage) *damage = found;
    entries->clear();
    return MasterDecode::Damaged;
  };
  // This must come first: the unsigned subtraction below would wrap for a size under the header's.
  if (size < kMasterHeaderSize + kMasterEntrySize) return refuse("it is shorter than its header and one day");
  if ((size - kMasterHeaderSize) % kMasterEntrySize != 0) return refuse("it does not end with a whole day");
  if (GetU32(data) != kMasterFormatWord) return refuse("its format word is not a master file's");
  for (size_t at = 4; at < kMasterHeaderSize; ++at) {
    if (data[at] != 0) return refuse("its header bytes are not zero");
  }
  const size_t count = (size - kMasterHeaderSize) / kMasterEntrySize;
  entries->reserve(count);
  for (size_t n = 0; n < count; ++n) {
    const uint8_t* in = data + kMasterHeaderSize + kMasterEntrySize * n;
    // Set before decoding so that a refusal names this entry; header faults leave it at
    // kWholeFile.
    found.entry = n;
    // The day the entry stands for: its own start when that is a day, else the one after the
    // entry before.
    const DWORD start = GetU32(in + masterfile::kStartTime.at);
    // If the entry after day 86400 has the start 100, the day reported is 172800.
    found.day = start % kSecondsPerDay == 0 && start <= kLastDayStart ? start
                : n > 0                                                ? entries->back().StartTime + kSecondsPerDay
                                                                       : 0;
    MasterTableEntry entry;
    if (const char* what = DecodeMasterEntry(in, &entry)) return refuse(what);
    // Gaps, repeated days and descending order all fail here.
    if (n > 0 && entry.StartTime != entries->back().StartTime + kSecondsPerDay) {
      return refuse("it does not follow the day before");
    }
    entries->push_back(entry);
  }
  return MasterDecode::Ok;
}

std::vector<MasterTableEntry> MasterEntriesForRange(DWORD first, DWORD last) {
  std::vector<MasterTableEntry> entries;
  DWORD day = first - first % kSecondsPerDay;
  if (day > kLastDayStart) return entries;
  // Without this cut, the loop could run past the last representable day looking for an end time
  // that reaches `last`.
  if (last > kLastDayStart + (kSecondsPerDay - 1)) last = kLastDayStart + (kSecondsPerDay - 1);
  for (;;) {
    entries.push_back(MakeMasterEntry(day));
    // Tested after the push, so a `last` before `first` still gives one day.
    if (entries.back().EndTime >= last) break;
    day += kSecondsPerDay;
  }
  return entries;
}

bool ExtendMasterEntries(std::vector<MasterTableEntry>* entries, DWORD first, DWORD last) {
  if (entries->empty()) return false;
  const DWORD lastEnd = kLastDayStart + (kSecondsPerDay - 1);
  // Both bounds are checked before either insertion, so a refusal leaves the list unchanged.
  if ((first != 0 && first > lastEnd) || (last != 0 && last > lastEnd)) return false;
  const DWORD head = entries->front().StartTime;
  if (first != 0 && first < head) {
    // Ending at head - 1, the last second of the day before, joins the new days to the old without
    // overlap.
    std::vector<MasterTableEntry> front = MasterEntriesForRange(first, head - 1);
    entries->insert(entries->begin(), front.begin(), front.end());
  }
  const DWORD tail = entries->back().EndTime;
  if (last != 0 && last > tail) {
    std::vector<MasterTableEntry> back = MasterEntriesForRange(tail + 1, last);
    entries->insert(entries->end(), back.begin(), back.end());
  }
  return true;
}
