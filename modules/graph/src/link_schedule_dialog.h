// The Schedule Link Analysis dialog, which makes and changes a link event file, and the date
// and time fields it reads and writes in the regional order and separators of [intl].
#pragma once

#include <cstdint>

#include "common/plugin.h"
#include "qvwin/dialog.h"

constexpr int kScheduleDialog = 7000;

namespace ScheduleId {
constexpr int kPicture = 9040, kMemorized = 9085, kNew = 9090, kProfile = 9095;
constexpr int kTime = 1058, kDate = 1059, kRepeatCount = 1060, kRepeatUnit = 1061;
constexpr int kKind = 9080, kTarget = 1055, kBrowse = 1056, kExample = 1057;
constexpr int kMailLabel = 9050, kMailExample = 9060, kMail = 9065;
constexpr int kMemorizedLabel = 9070, kProfileLabel = 9071, kTimeGroup = 1063, kSaveGroup = 1064, kHelp = 1062;
}  // namespace ScheduleId

// The texts of a time value (seconds since 1970; 0: the current time plus five minutes) as
// local time (`local` 1) or UTC: date "%02d" fields joined by sDate in iDate order, the year
// as years since 1900 below 100 and in full from 2000; time hour, minute and second joined by
// sTime. A value that cannot be broken down gives "N/A" and an empty time. Buffers of 16 bytes.
void FormatIntlDateTime(int local, char* timeText, char* dateText, int64_t value);
// 1 with the day, month (0-11) and years since 1900 of a date text in iDate order: a year must
// be given (1970 or later in full, 70-99 in two digits, 100-1899 as years since 1900), month
// 1-12, day 1-31 (1-29 in February); else 0.
int ParseIntlDate(const char* text, int* day, int* month, int* year);
// Hour, minute and second of a time text split at sTime; missing parts are 0.
void ParseIntlTime(const char* text, int* hour, int* minute, int* second);

// Dialog procedure of 7000 over a ScheduledEvent; 1 after the event file was written, else 0.
INT_PTR CALLBACK ScheduleLinkAnalysisDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace graph {
// Function id 7: edits the event (null: a new one) in the dialog; 1 with the saved event in
// *out, 3 when cancelled or its profile is unknown.
int PSL_EditScheduledEvent(HWND parent, ScheduledEvent* event, ScheduledEvent** out);
}  // namespace graph
