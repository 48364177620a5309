/*
 * Translates between a report range, the start and end times it covers, and the texts in the
 * dialog's four fields. UpdateReportRangeFields reads the typed texts, lets RangeFieldTexts choose
 * between them, a calculated span and the known span from KnownSpanOf, and writes the outcome
 * back. ReadCustomRangeTimes goes the other way and turns the fields into engine times through
 * CustomRangeTime. Engine times hold local wall-clock values without a zone, and both directions
 * depend on that.
 */
#include "report_ranges.h"

#include <ctime>

// Only CVX_CalculateRealtimeReportRange, whose form both engines share.
#include "hitcore/realtime.h"
#include "hitcore/settings.h"
#include "qvshell/dates.h"
#include "qvwin/controls.h"
#include "error_sink.h"
#include "module_state.h"

namespace qvmod {

namespace {

// The position is the range index that CVX_CalculateRealtimeReportRange receives and from which
// the stored RTRange is counted, so reordering the ids would put texts on the wrong ranges.
constexpr UINT kRangeTextIds[kRangeCount] = {
    9330, 9331, 9396, 9397, 9399, 9491, 9492, 9493, 9494, 9416, 9392, 9412, 9417, 9495, 9496, 9418, 9497,
    9498, 9413, 9414, 9499, 9502, 9500, 9613, 9415, 9332, 9333, 9334, 9335, 9419, 9336, 9337, 9422, 9338,
    9339, 9423, 9340, 9341, 9342, 9407, 9343, 9408, 9402, 9403, 9404, 9405, 9398, 9406, 9409};

constexpr UINT kTextInvalidCaption = 9220;
constexpr UINT kTextBadStartDate = 9221;
constexpr UINT kTextBadEndDate = 9222;
constexpr UINT kTextBadStartTime = 9223;
constexpr UINT kTextBadEndTime = 9224;
constexpr UINT kTextNotAvailable = 9100;

// Zero means unknown, and both ends are needed here, whereas KnownSpanOf accepts a log with just
// one of its times.
bool SecondSpanKnown(const ProfileTimes& p) { return p.databaseFirst && p.databaseLast; }

// "Now" as an engine time: the local wall clock read as if it had no zone.
DWORD EngineNowTime() {
  // At 14:00 local time in a zone two hours ahead of UTC, the result is the value of 14:00 UTC,
  // not of 12:00.
  time_t now = static_cast<time_t>(qvp::UnixNow());
  struct tm local{};
  localtime_r(&now, &local);
  return static_cast<DWORD>(timegm(&local));
}

std::string FieldText(HWND dialog, int id) {
  char text[16] = "";
  GetDlgItemTextA(dialog, id, text, 12);
  return text;
}

// Relies on consecutive control ids: the four fields from kStartTime to kEndDate and the four
// labels from kFirstLabel.
void EnableFields(HWND dialog, bool enable) {
  for (int id = RangeId::kStartTime; id <= RangeId::kEndDate; ++id) EnableWindow(GetDlgItem(dialog, id), enable);
  for (int i = 0; i < 4; ++i) EnableWindow(GetDlgItem(dialog, RangeId::kFirstLabel + i), enable);
  ShowWindow(GetDlgItem(dialog, RangeId::kHint), enable ? SW_SHOW : SW_HIDE);
}

}  // namespace

UINT RangeTextId(int index) { return index >= 0 && index < kRangeCount ? kRangeTextIds[index] : 0; }

// With both sources the span covers the two: a log of 100 to 500 and a database of 50 to 400 give
// 50 to 500. With neither, known stays false and both times are 0.
KnownSpan KnownSpanOf(const ProfileTimes& p) {
  KnownSpan span;
  bool logKnown = p.firstRecord || p.lastRecord;
  if (logKnown) {
    span = {true, p.firstRecord, p.lastRecord};
    if (SecondSpanKnown(p)) {
      span.start = std::min(span.start, p.databaseFirst);
      span.end = std::max(span.end, p.databaseLast);
    }
  } else if (SecondSpanKnown(p)) {
    span = {true, p.databaseFirst, p.databaseLast};
  }
  return span;
}

// Range 0 keeps the known span, a custom range is checked, and a range from 2 up is calculated
// from the known span when the log is available. Without the log but with database times, those
// later ranges show the known span.
RangeTexts RangeFieldTexts(int index, const ProfileTimes& profile, const RangeTexts& typed,
                           const std::string& notAvailable, UINT* invalidId, std::string* invalidValue) {
  *invalidId = 0;
  KnownSpan span = KnownSpanOf(profile);
  DWORD start = span.start, end = span.end;
  RangeTexts texts{notAvailable, notAvailable, notAvailable, notAvailable};
  if (index == kRangeCustom) {
    texts = typed;
  } else if (index >= 2 && profile.logAvailable) {
    CVX_CalculateRealtimeReportRange(index, &start, &end);
  }
  // With no times at all, a custom range returns its typed texts unchecked and the others return
  // the "not available" text.
  if (!profile.logAvailable && !SecondSpanKnown(profile)) return texts;
  if (index == kRangeCustom) {
    const struct {
      const std::string& value;
      bool date;
      UINT id;
    } checks[] = {{typed.startDate, true, kTextBadStartDate},
                  {typed.endDate, true, kTextBadEndDate},
                  {typed.startTime, false, kTextBadStartTime},
                  {typed.endTime, false, kTextBadEndTime}};
    // Stops at the first bad text, so one message is reported per call; dates are checked before
    // times.
    for (const auto& c : checks) {
      bool ok = c.date ? IsValidIntlDate(c.value.c_str()) : IsValidIntlTime(c.value.c_str());
      if (!ok) {
        *invalidId = c.id;
        *invalidValue = c.value;
        break;
      }
    }
    // A valid custom range returns exactly as typed; an invalid one falls through, and start and
    // end still hold the known span.
    if (!*invalidId) return texts;
  }
  // Range times carry no zone, so every span is broken down without one.
  char time1[16] = "", date1[16] = "", time2[16] = "", date2[16] = "";
  GetIntlDateTimeEx(FALSE, time1, date1, start);
  GetIntlDateTimeEx(FALSE, time2, date2, end);
  return {time1, date1, time2, date2};
}

void FillReportRangeCombo(HWND dialog, const void* job) {
  HWND list = GetDlgItem(dialog, RangeId::kList);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kRangeCount; ++i) {
    // Leaving out ranges 1 to 4 shifts the rest: without a job, list position 1 is range 5, so a
    // position is not a range index there.
    if (!job && i >= 1 && i <= 4) continue;
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(kRangeTextIds[i]).c_str()));
  }
  int select = 0;
  if (!job) {
    int stored = GetModuleProfileInt("Defaults", "RTRange", 0);
    // Undoes that shift: a stored 7 selects position 3, and 0 stays the first entry.
    select = stored != 0 ? stored - 4 : 0;
  }
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

void InitRangeFields(HWND dialog) {
  for (int id = RangeId::kStartTime; id <= RangeId::kEndDate; ++id) SetDlgItemTextA(dialog, id, "");
}

void UpdateReportRangeFields(HWND dialog, int index, const void* profile) {
  if (!profile) return;
  const ProfileTimes times = ThisModule().profileTimes(profile);
  EnableFields(dialog, index == kRangeCustom);
  // The typed texts must be read before the fields are overwritten below, as they are the only
  // source for a custom range.
  RangeTexts typed{FieldText(dialog, RangeId::kStartTime), FieldText(dialog, RangeId::kStartDate),
                   FieldText(dialog, RangeId::kEndTime), FieldText(dialog, RangeId::kEndDate)};
  UINT invalid = 0;
  std::string value;
  RangeTexts texts = RangeFieldTexts(index, times, typed, LangText(kTextNotAvailable), &invalid, &value);
  if (invalid) {
    char message[512];
    // The language text serves as the format and gets one argument, so it may hold at most one
    // placeholder, for a string.
    std::snprintf(message, sizeof message, LangText(invalid).c_str(), value.c_str());
    // Through the run's error sink: a hidden dialog of an unattended run has nobody to answer.
    DisplayReportError(dialog, LangText(kTextInvalidCaption).c_str(), message, 0, 0, 1);
  }
  SetDlgItemTextA(dialog, RangeId::kStartTime, texts.startTime.c_str());
  SetDlgItemTextA(dialog, RangeId::kStartDate, texts.startDate.c_str());
  SetDlgItemTextA(dialog, RangeId::kEndTime, texts.endTime.c_str());
  SetDlgItemTextA(dialog, RangeId::kEndDate, texts.endDate.c_str());
}

// Range 0 also disables the four fields. A null profile leaves them alone, but the list is still
// enabled.
void ResetReportRangeFields(HWND dialog, const void* profile) {
  UpdateReportRangeFields(dialog, kRangeAll, profile);
  EnableWindow(GetDlgItem(dialog, RangeId::kList), TRUE);
}

// For another range the fields keep their contents. The stored texts go in unchecked;
// RangeFieldTexts checks them at the next update for the custom range.
void ShowCustomRangeTimes(HWND dialog, const MemorizedReport& report) {
  if (report.ReportRange != kRangeCustom) return;
  SetDlgItemTextA(dialog, RangeId::kStartTime, report.StartTime);
  SetDlgItemTextA(dialog, RangeId::kStartDate, report.StartDate);
  SetDlgItemTextA(dialog, RangeId::kEndTime, report.StopTime);
  SetDlgItemTextA(dialog, RangeId::kEndDate, report.StopDate);
}

DWORD CustomRangeTime(const std::string& time, const std::string& date) {
  WORD hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
  ParseIntlDateTime(time.c_str(), date.c_str(), &hour, &minute, &second, &month, &day, &year);
  DWORD value = 0;
  Y2K_mktimeEx(hour, minute, second, month, day, year, &value);
  // (DWORD)-1 marks a date and time that could not be converted; the current time replaces it in
  // the same zoneless form.
  return value == static_cast<DWORD>(-1) ? EngineNowTime() : value;
}

void ReadCustomRangeTimes(HWND dialog, DWORD* start, DWORD* end, const void* profile) {
  if (!profile) return;
  const ProfileTimes times = ThisModule().profileTimes(profile);
  // The same test as in RangeFieldTexts: without known times the fields may hold no real times, so
  // the caller's values are kept.
  if (!times.logAvailable && !SecondSpanKnown(times)) return;
  auto field = [&](int id) {
    char text[16] = "";
    GetDlgItemTextA(dialog, id, text, 15);
    return std::string(text);
  };
  *start = CustomRangeTime(field(RangeId::kStartTime), field(RangeId::kStartDate));
  *end = CustomRangeTime(field(RangeId::kEndTime), field(RangeId::kEndDate));
}

}  // namespace qvmod
