/*
 * Turns typed dates into 32-bit day starts and decides by plain comparison whether a stored day
 * falls to a deletion.
 */
#include "trend_maintenance_dialog.h"

#include <ctime>

namespace qvmod {

bool DayDeletionMatches(int kind, DWORD t, DWORD first, DWORD second) {
  switch (kind) {
    case DayDeletion::kBefore: return t < first;
    case DayDeletion::kAfter: return t > first;
    // Both ends are excluded, so equal bounds match nothing.
    case DayDeletion::kBetween: return first < t && t < second;
    case DayDeletion::kOn: return t == first;
    default: return false;
  }
}

DWORD DateTextToDayStart(const char* dateText) {
  WORD hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
  ParseIntlDateTime("0:0:0", dateText, &hour, &minute, &second, &month, &day, &year);
  struct tm fields {};
  fields.tm_year = TypedYearSince1900(year);
  fields.tm_mon = month;
  fields.tm_mday = day;
  // timegm reads the fields as UTC, so the machine's time zone cannot shift the midnight.
  time_t t = timegm(&fields);
  return t < 0 || t > 0xFFFFFFFF ? 0 : static_cast<DWORD>(t);
}

}  // namespace qvmod
