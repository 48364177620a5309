// The report range list (whole log, custom span, spans ending now, spans from the log's end or
// start), its control and the four start/end fields that show the chosen range's span.
#pragma once

#include <string>

#include "memorized.h"
#include "qvwin.h"
#include "module_description.h"
#include "module_resource_ids.h"

namespace qvmod {

constexpr int kRangeCount = 49;
constexpr int kRangeAll = 0;
constexpr int kRangeCustom = 1;

// The string id of a range's text (0 for an index outside the list).
UINT RangeTextId(int index);

// The whole known span of a profile: the log's times, the trend database's, or both merged.
struct KnownSpan {
  bool known = false;
  DWORD start = 0;
  DWORD end = 0;
};
KnownSpan KnownSpanOf(const ProfileTimes& times);
// The same for one of the module's profile records.
template <typename Profile>
KnownSpan ProfileKnownSpan(const Profile& profile) {
  return KnownSpanOf(ThisModule().profileTimes(&profile));
}

// The four field texts.
struct RangeTexts {
  std::string startTime, startDate, endTime, endDate;
};
// What the fields show for range `index`: the typed texts for a valid custom range, the
// engine's span, or "N/A" (`notAvailable`). An invalid custom text sets *invalidId (9221-9224)
// and *invalidValue; the fields then show the known span.
RangeTexts RangeFieldTexts(int index, const ProfileTimes& times, const RangeTexts& typed,
                           const std::string& notAvailable, UINT* invalidId, std::string* invalidValue);
template <typename Profile>
RangeTexts RangeFieldTexts(int index, const Profile& profile, const RangeTexts& typed, const std::string& notAvailable,
                           UINT* invalidId, std::string* invalidValue) {
  return RangeFieldTexts(index, ThisModule().profileTimes(&profile), typed, notAvailable, invalidId, invalidValue);
}

// Fills the range list: all ranges selecting 0 with a job (any record); without one the
// real-time choice (0 and 5-48), selecting [Defaults] RTRange - 4.
void FillReportRangeCombo(HWND dialog, const void* job);
// Empties the four fields.
void InitRangeFields(HWND dialog);
// The profile arguments below are the module's profile records (null: nothing is done).
// Enables and fills the fields for a range; an invalid custom text is reported in a box.
void UpdateReportRangeFields(HWND dialog, int index, const void* profile);
// The fields of range 0, and the range list enabled.
void ResetReportRangeFields(HWND dialog, const void* profile);
// Puts a memorized custom range into the fields.
void ShowCustomRangeTimes(HWND dialog, const MemorizedReport& report);
// Converts the custom fields into engine times (a field pair that gives no time is "now");
// the outputs stay when the profile's times are not known.
void ReadCustomRangeTimes(HWND dialog, DWORD* start, DWORD* end, const void* profile);
// The custom span of four texts in engine time, (DWORD)-1 taken as now.
DWORD CustomRangeTime(const std::string& time, const std::string& date);

}  // namespace qvmod
