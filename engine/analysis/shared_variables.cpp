// The template variables both engines' reports give alike.
#include "shared_variables.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine_description.h"
#include "hitcore/analysis_setup.h"  // LocalNow
#include "hitcore/settings.h"
#include "qvwin/qvpath.h"
#include "report_dates.h"
#include "report_writer.h"
#include "table_access.h"
#include "time_helpers.h"

namespace hitcore {

namespace {

constexpr DWORD kSecondsPerDay = 86400;

// Most names differ from an entry within their first letters: those are looked at here, inline,
// before the full comparison. Setting the 0x20 bit makes the two cases of a letter one byte and
// leaves equal bytes equal, so a difference seen here is a difference without case too.
bool HeadsMayMatch(std::string_view text, std::string_view prefix) {
  const size_t head = std::min<size_t>(prefix.size(), 8);
  for (size_t i = 0; i < head; ++i)
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
  return true;
}

// Replaces the marker by the text that asks for its column to be removed, and flags it as a
// bookmark as the Begin markers do.
void SetRemoveColumn(MarkerText& out) {
  out.text = "%%RemoveColumn%%";
  out.bookmark = 1;
}

// A zero sum never reaches FormatPercent, so an empty table, where `all` is zero too, gives "0"
// instead of a division by zero.
std::string ShareOrZero(DWORD sum, DWORD all) { return sum ? FormatPercent(sum, all) : "0"; }

// The division drops the remainder: 10 hits in 3 days give "3". A report of zero days gives "0".
std::string PerDay(uint64_t value, DWORD days) { return days ? NumberText(value / days) : "0"; }

// Hits or users of the weekday rows named by the vocabulary's short names `indexes` (0 Sunday).
DWORD WeekdaySum(const VocabularyWords* words, const SummaryTable* weekdays, std::initializer_list<int> indexes,
                 bool users) {
  // Without a vocabulary the rows' names are unknown, so the sum is zero.
  if (!words) return 0;
  DWORD sum = 0;
  for (int i : indexes) {
    const char* name = words->shortWeekdays[i].c_str();
    // Rows are found by name, so the weekday table must be named in the language of `words`; after
    // a change of language the rows have to be renamed first.
    sum += users ? GetTableUsersByName(weekdays, name) : GetTableHitsByName(weekdays, name);
  }
  return sum;
}

// Gives the style text for a "Style_" name, or null for an unknown one. `bracket` matters only for
// the repeating-row names, whose colours alternate: 0 and 2 take the odd colours, 1 and 3 the even
// ones.
const char* StyleValue(const ReportStyle& s, std::string_view name, int bracket) {
  const bool odd = bracket % 2 == 0;  // rows counted from 0: row 0 is the first, odd row
  if (VariableStartsWith(name, "Style_RepeatRowTextColor")) return odd ? s.OddRowTextColor : s.EvenRowTextColor;
  if (VariableStartsWith(name, "Style_RepeatRowBackgroundColor"))
    return odd ? s.OddRowBackgroundColor : s.EvenRowBackgroundColor;
  struct Field {
    std::string_view name;
    const char* value;
  };
  const Field fields[] = {
      {"Style_BackgroundColor", s.PageBackgroundColor},
      {"Style_StandardTextColor", s.PageTextColor},
      {"Style_SectionBackgroundColor", s.SectionBackgroundColor},
      {"Style_SectionTextColor", s.SectionTextColor},
      {"Style_TitleBackgroundColor", s.TitleBackgroundColor},
      {"Style_TitleTextColor", s.TitleTextColor},
      {"Style_SubTitleBackgroundColor", s.SubTitleBackgroundColor},
      {"Style_SubTitleTextColor", s.SubTitleTextColor},
      {"Style_OddRowBackgroundColor", s.OddRowBackgroundColor},
      {"Style_OddRowTextColor", s.OddRowTextColor},
      {"Style_EvenRowBackgroundColor", s.EvenRowBackgroundColor},
      {"Style_EvenRowTextColor", s.EvenRowTextColor},
      {"Style_TableFrameColor", s.TableFrameColor},
      {"Style_BackgroundPicture", s.BackgroundPicture},
      {"Style_LogoPicture", s.LogoFile},
      {"Style_LogoFile", s.LogoFile},
      {"Style_StandardFontName", s.StandardFontName},
      {"Style_SectionFontName", s.SectionFontName},
      {"Style_TitleFontName", s.TitleFontName},
      {"Style_SubTitleFontName", s.SubTitleFontName},
      {"Style_TableFontName", s.TableFontName},
      {"Style_NumberAlignment", s.NumberAlignment},
  };
  for (const Field& f : fields) {
    if (VariableIs(name, f.name)) return f.value;
  }
  return nullptr;
}

// Table item counts and name sizes over the tables.
void TotalsOverTables(const TableTotalsInput& in, DWORD& items, DWORD& nameSize) {
  items = 0;
  nameSize = 0;
  const auto add = [&](const SummaryTable* table) {
    if (!table) return;
    // Each row counts as an item, including one without a name; the name size covers only rows
    // that have one.
    items += table->qvCount;
    NameTableItem** rows = GetTableRows(table);
    for (DWORD n = 0; rows && table->items && n < table->qvCount; ++n) {
      // The terminating null is included, so a row named "home" adds 5.
      if (rows[n] && rows[n]->qvString) nameSize += static_cast<DWORD>(std::strlen(rows[n]->qvString) + 1);
    }
  };
  for (DWORD n = 0; in.tables && n < in.tableCount; ++n) add(&in.tables[n]);
  // The visitors table is handed over apart from the array and is added to the same totals.
  add(in.visitors);
}

}  // namespace

bool VariableRestStartsWith(std::string_view text, std::string_view prefix) {
  return HeadsMayMatch(text, prefix) && qvp::StartsNoCase(text, prefix);
}

bool VariableRestIs(std::string_view a, std::string_view b) { return HeadsMayMatch(a, b) && qvp::EqualNoCase(a, b); }

std::string NumberText(uint64_t value) {
  // The largest 64-bit value has 20 digits, so 24 bytes hold any number with its null.
  char text[24];
  snprintf(text, sizeof text, "%" PRIu64, value);
  return text;
}

// FormatPercent takes 32-bit values, so both sums are halved together until they fit, which keeps
// their ratio but for the bits shifted out. 3,000,000,000 of 6,000,000,000 is halved once to
// 1,500,000,000 of 3,000,000,000, still one half.
std::string PercentOfSums(uint64_t a, uint64_t b) {
  while (a > 0xFFFFFFFFu || b > 0xFFFFFFFFu) {
    a >>= 1;
    b >>= 1;
  }
  return FormatPercent(static_cast<DWORD>(a), static_cast<DWORD>(b));
}

// Without a vocabulary the built-in scales are used, with an index beyond the last one pulled back
// to it.
DWORD SummedIntervals(const ReportContextCommon& context, const VocabularyWords* words) {
  const IntervalScale& scale =
      words ? ScaleAt(*words, context.intervalScale)
            : BuiltInScales()[std::min<size_t>(context.intervalScale, BuiltInScales().size() - 1)];
  // The cap keeps IntervalSum from reading past kMaxIntervals values, whatever the scale says.
  return std::min<DWORD>(scale.intervals, kMaxIntervals);
}

// Adds in 64 bits, because the 32-bit interval values may overflow a DWORD together. `row` must
// hold at least SummedIntervals values.
uint64_t IntervalSum(const ReportContextCommon& context, const VocabularyWords* words, const DWORD* row) {
  uint64_t sum = 0;
  const DWORD count = SummedIntervals(context, words);
  for (DWORD k = 0; k < count; ++k) sum += row[k];
  return sum;
}

DWORD DaysOfReport(DWORD reportStart, DWORD reportEnd, DWORD now) {
  // A report range that reaches into the future counts only up to now, so days yet to come do not
  // lower the averages.
  const DWORD end = std::min(reportEnd, now);
  // Also keeps the unsigned subtraction below from wrapping round; PerDay turns the zero into "0".
  if (end <= reportStart) return 0;
  // Rounds a started day up to a whole one: 86400 seconds are 1 day, and 90000 seconds give 176399
  // / 86400 = 2.
  return (end - reportStart + kSecondsPerDay - 1) / kSecondsPerDay;
}

// Finds the row with the most or the fewest hits. An empty table, or a winning row without a name,
// gives an empty text.
std::string ExtremeRowName(const SummaryTable* table, bool most) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows || !table->items) return {};
  const NameTableItem* best = nullptr;
  for (DWORD n = 0; n < table->qvCount; ++n) {
    const NameTableItem* row = rows[n];
    if (!row) continue;
    // The comparison is strict, so among rows with equal hits the first one stays.
    if (!best || (most ? row->qvTotalByHits > best->qvTotalByHits : row->qvTotalByHits < best->qvTotalByHits))
      best = row;
  }
  return best && best->qvString ? best->qvString : "";
}

void SetGeneratedOnText(ReportContextCommon& context, const VocabularyWords* words) {
  const struct tm now = LocalNow();
  const DateTextNames names = ReportDateNames(words);
  // Without a vocabulary a built-in format stands in for the translated one.
  const char* format = words ? words->intl[kGeneratedOnFormat].c_str() : "%A %B %d, %Y - %T";
  FormatDateTime(context.generatedOnText, sizeof context.generatedOnText, format, &now, &names);
}

void SetReportRangeText(ReportContextCommon& context, const VocabularyWords* words) {
  const DateTextNames names = ReportDateNames(words);
  char from[48];
  char to[48];
  FormatDateTime(from, sizeof from, "%D %T", GmTimeOf(&context.reportStart), &names);
  FormatDateTime(to, sizeof to, "%D %T", GmTimeOf(&context.reportEnd), &names);
  // Each end has its own buffer, and snprintf cuts the joined text to the size of the context's
  // field.
  snprintf(context.reportRangeText, sizeof context.reportRangeText, "%s - %s", from, to);
}

// True means the name belongs here, even when `out` was left as it came; false lets the caller try
// other groups of variables.
bool SetupTextVariable(std::string_view name, const ReportContextCommon& context, UpdateStatusProc status,
                       MarkerText& out) {
  if (VariableIs(name, "ZovevevuvPath")) {
    // The shared images folder: the folder of the image page's name.
    const std::string path = context.imagePagePath;
    const size_t cut = path.find_last_of("/\\:");
    // A slash is dropped but a drive colon is kept: "/srv/images/a.gif" gives "/srv/images", and
    // "C:a.gif" gives "C:". A name without a folder gives an empty text.
    out.text = cut == std::string::npos ? "" : path.substr(0, path[cut] == ':' ? cut + 1 : cut);
  } else if (VariableIs(name, "ZovevevuvINIFile")) {
    char folder[MAX_PATH] = "";
    CVX_GetMainPath(folder);
    out.text = std::string(folder) + ThisEngine().settingsFile;
  } else if (VariableIs(name, "MSWordAutoExitOrNot")) {
  } else if (VariableIs(name, "MSWordAutoPrintOrNot")) {
    out.DropLine();
  } else if (VariableIs(name, "MSWordProgressWindow")) {
    // With no status callback there is no window to ask for; the name is still recognised, and
    // `out` stays as it was.
    if (!status) return true;
    char text[kVariableBufferSize] = "";
    status(0, text, 1);
    // Ends the text even if the callback filled the whole buffer.
    text[sizeof text - 1] = '\0';
    out.text = text;
  } else if (VariableIs(name, "TitleLogDescription")) {
    out.text = context.profileDescription;
  } else if (VariableIs(name, "HeaderGeneratedOn")) {
    out.text = context.generatedOnText;
  } else {
    return false;
  }
  return true;
}

// Sums the hits or users of the hours that the vocabulary lists as working hours or as after
// hours. An hour is found by its row's name, and without a vocabulary the sum is zero.
DWORD SumHourRows(const VocabularyWords* words, const SummaryTable* hours, bool afterHours, bool users) {
  if (!words) return 0;
  const HourList& list = afterHours ? words->afterHours : words->workHours;
  DWORD sum = 0;
  // A day has 24 hours, so a larger count in the list is not followed.
  for (uint16_t i = 0; i < std::min<uint16_t>(list.count, 24); ++i) {
    char name[24];
    // Builds the form the table's rows must be named in: hour 8 looks for "08:00-08:59".
    snprintf(name, sizeof name, "%02u:00-%02u:59", list.hours[i], list.hours[i]);
    sum += users ? GetTableUsersByName(hours, name) : GetTableHitsByName(hours, name);
  }
  return sum;
}

// Answers the weekday, weekend, working-hours and after-hours names, and gives false for any
// other. Percentages are shares of the hits of the whole table, not of the listed rows alone.
bool WeekdayHourVariable(std::string_view name, const VocabularyWords* words, const SummaryTable* weekdays,
                         const SummaryTable* hours, MarkerText& out) {
  // Summed only for the names that show a share: every marker passes through here.
  const auto allWeekdayHits = [weekdays] { return weekdays ? SumTableHits(weekdays, weekdays->qvCount, 0) : 0; };
  const auto allHourHits = [hours] { return hours ? SumTableHits(hours, hours->qvCount, 0) : 0; };
  // Positions in the vocabulary's short names, where 0 is Sunday: 1 to 5 are Monday to Friday, and
  // 0 and 6 make up the weekend.
  const auto weekday = {1, 2, 3, 4, 5};
  const auto weekend = {0, 6};
  if (VariableIs(name, "TopWeekdaysWeekdayHits")) {
    out.text = NumberText(WeekdaySum(words, weekdays, weekday, false));
  } else if (VariableIs(name, "TopWeekdaysWeekdayAsPercent")) {
    out.text = ShareOrZero(WeekdaySum(words, weekdays, weekday, false), allWeekdayHits());
  } else if (VariableIs(name, "TopWeekdaysWeekdayUsers")) {
    out.text = NumberText(WeekdaySum(words, weekdays, weekday, true));
  } else if (VariableIs(name, "TopWeekdaysWeekendHits")) {
    out.text = NumberText(WeekdaySum(words, weekdays, weekend, false));
  } else if (VariableIs(name, "TopWeekdaysWeekendAsPercent")) {
    out.text = ShareOrZero(WeekdaySum(words, weekdays, weekend, false), allWeekdayHits());
  } else if (VariableIs(name, "TopWeekdaysWeekendUsers")) {
    out.text = NumberText(WeekdaySum(words, weekdays, weekend, true));
  } else if (VariableIs(name, "TopHoursWorkHoursHits")) {
    out.text = NumberText(SumHourRows(words, hours, false, false));
  } else if (VariableIs(name, "TopHoursWorkHoursAsPercent")) {
    out.text = ShareOrZero(SumHourRows(words, hours, false, false), allHourHits());
  } else if (VariableIs(name, "TopHoursWorkHoursUsers")) {
    out.text = NumberText(SumHourRows(words, hours, false, true));
  } else if (VariableIs(name, "TopHoursAfterHoursHits")) {
    out.text = NumberText(SumHourRows(words, hours, true, false));
  } else if (VariableIs(name, "TopHoursAfterHoursAsPercent")) {
    out.text = ShareOrZero(SumHourRows(words, hours, true, false), allHourHits());
  } else if (VariableIs(name, "TopHoursAfterHoursUsers")) {
    out.text = NumberText(SumHourRows(words, hours, true, true));
  } else {
    return false;
  }
  return true;
}

// The three daily figures share the same number of days, so a report of zero days shows "0" for
// each of them.
bool HeaderAverageText(std::string_view name, const HeaderAverageFigures& f, MarkerText& out) {
  if (VariableIs(name, "HeaderAveragePageImprPerDay")) {
    out.text = PerDay(f.documentHits, f.days);
  } else if (VariableIs(name, "HeaderAverageHitsPerDay")) {
    out.text = PerDay(f.successfulHits, f.days);
  } else if (VariableIs(name, "HeaderAverageUsersPerDay")) {
    out.text = PerDay(f.visits, f.days);
  } else if (VariableIs(name, "HeaderAverageUsersTime")) {
    // Whole-second division: 5 seconds over 10 sessions give 0, which is shown as "N/A" just like
    // a report without sessions.
    const DWORD seconds = f.sessionCount ? f.sessionTime / f.sessionCount : 0;
    out.text = seconds ? FormatDuration(seconds) : "N/A";
  } else {
    return false;
  }
  return true;
}

// Fills `out` for the names it knows and leaves it alone otherwise; unlike its neighbours it does
// not tell the caller which of the two happened.
void SummaryByDayText(std::string_view n, const DaySummaryFigures& s, const SummaryTable* weekdays,
                      MarkerText& out) {
  // Weekend averages are per weekend, not per day: two days count as one weekend, and an odd day
  // is rounded up, so 5 days give 3. With 2 days and 300 users the average is 300.
  const DWORD weekendDivisor = s.weekendDays > 1 ? (s.weekendDays + 1) / 2 : s.weekendDays;
  const auto ratio = [](DWORD value, DWORD days) { return NumberText(days ? value / days : 0); };
  const auto label = [](const DayRecord* day) {
    // strnlen bounds the read to the label's array, so a label that fills it without a null is
    // still copied correctly.
    return day ? std::string(day->label, strnlen(day->label, sizeof day->label)) : std::string();
  };
  if (VariableIs(n, "SummaryByDayAvgUsersOnWeekdays")) {
    out.text = ratio(s.weekdayUsers, s.weekdayDays);
  } else if (VariableIs(n, "SummaryByDayAvgHitsOnWeekdays")) {
    out.text = ratio(s.weekdayHits, s.weekdayDays);
  } else if (VariableIs(n, "SummaryByDayAvgUsersOnWeekends")) {
    out.text = ratio(s.weekendUsers, weekendDivisor);
  } else if (VariableIs(n, "SummaryByDayAvgHitsOnWeekends")) {
    out.text = ratio(s.weekendHits, weekendDivisor);
  } else if (VariableIs(n, "SummaryByDayMostActiveDayOfWeek")) {
    out.text = ExtremeRowName(weekdays, true);
  } else if (VariableIs(n, "SummaryByDayLeastActiveDayOfWeek")) {
    out.text = ExtremeRowName(weekdays, false);
  } else if (VariableIs(n, "SummaryByDayMostActiveDayEver")) {
    out.text = label(s.busiest);
  } else if (VariableIs(n, "SummaryByDayMostActiveDayEverHits")) {
    out.text = NumberText(s.busiest ? s.busiest->value : 0);
  } else if (VariableIs(n, "SummaryByDayLeastActiveDayEver")) {
    out.text = label(s.quietest);
  } else if (VariableIs(n, "SummaryByDayLeastActiveDayEverHits")) {
    // kNoValueYet marks a quietest day that was never given a value; it must not be printed as a
    // number.
    out.text = !s.quietest || s.quietest->value == kNoValueYet ? "N/A" : NumberText(s.quietest->value);
  }
}

// Gives 1 when the name is answered, which includes markers that need no change of `out`, and 0
// when it is unknown. `text` must end with a null; the bracket number is read from it.
int ReportTailVariable(const char* text, const ReportContextCommon& context, const TableTotalsInput& totals,
                       std::span<const ColumnSwitch> moreColumns, DWORD (*now)(), MarkerText& out) {
  const std::string_view name(text);
  const ReportStyle& style = context.style;
  if (VariableIs(name, "ReportProcessTime")) {
    const DWORD at = now();
    // The clock is asked only for this name. If it reads earlier than the creation time, zero is
    // shown instead of a wrapped unsigned difference.
    out.text = FormatDuration(at > context.creationTime ? at - context.creationTime : 0);
    return 1;
  }
  // The tables are walked only for names with this prefix. One that matches none of the three
  // endings falls through to the tests below and ends up unknown.
  if (VariableStartsWith(name, "TopTotalsDebugElem")) {
    DWORD items = 0;
    DWORD nameSize = 0;
    TotalsOverTables(totals, items, nameSize);
    if (VariableStartsWith(name, "TopTotalsDebugElemCount")) {
      out.text = NumberText(items);
      return 1;
    }
    if (VariableStartsWith(name, "TopTotalsDebugElemNameSize")) {
      out.text = NumberText(nameSize);
      return 1;
    }
    if (VariableStartsWith(name, "TopTotalsDebugElemSize")) {
      // Widened before multiplying, as items times item size may exceed 32 bits.
      out.text = NumberText(static_cast<uint64_t>(items) * totals.itemSize);
      return 1;
    }
  }
  if (VariableStartsWith(name, "Style_")) {
    if (VariableIs(name, "Style_FrameWidth")) {
      out.text = std::to_string(style.FrameWidth);
      return 1;
    }
    const char* value = StyleValue(style, name, ParseBracketNumber(text));
    if (!value) return 0;
    out.text = value;
    return 1;
  }
  if (VariableStartsWith(name, "BeginShortDescription") || VariableStartsWith(name, "BeginLongDescription") ||
      VariableStartsWith(name, "BeginColumn_")) {
    // Marks where a column begins. Whether the column is dropped is decided at the matching End
    // marker.
    out.text = "%%BookMarkColumn%%";
    out.bookmark = 1;
    return 1;
  }
  if (VariableStartsWith(name, "EndShortDescription")) {
    // The short and long End markers test the same switch in opposite ways, so exactly one of the
    // two descriptions is removed.
    if (style.LongDescription) SetRemoveColumn(out);
    return 1;
  }
  if (VariableStartsWith(name, "EndLongDescription")) {
    if (!style.LongDescription) SetRemoveColumn(out);
    return 1;
  }
  if (VariableStartsWith(name, "EndColumn_")) {
    // The first three table columns are switched by the report style; the caller adds the switches
    // of its own columns through `moreColumns`.
    const ColumnSwitch styleColumns[] = {
        {"EndColumn_Hits", style.TableColumns[0] != 0},
        {"EndColumn_PercentOfTotal", style.TableColumns[1] != 0},
        {"EndColumn_UserSessions", style.TableColumns[2] != 0},
    };
    for (std::span<const ColumnSwitch> list : {std::span<const ColumnSwitch>(styleColumns), moreColumns}) {
      for (const ColumnSwitch& c : list) {
        // Names match by prefix and the first hit decides, so an entry of the style's list takes
        // precedence over one in `moreColumns` that begins alike.
        if (!VariableStartsWith(name, c.name)) continue;
        if (!c.kept) SetRemoveColumn(out);
        return 1;
      }
    }
    // A column that no list mentions is kept, and its marker counts as handled.
    return 1;
  }
  if (VariableStartsWith(name, "ColumnCount_")) {
    // The bracket holds the number of columns with everything shown, and hidden columns are taken
    // off it. For "ColumnCount_HU[4]" the flags are 5, bits 0 and 2; if only column 2 is off the
    // result is 3, while column 1 being off changes nothing.
    int count = ParseBracketNumber(text);
    struct Counted {
      std::string_view name;
      unsigned flags;  // bit i: column flag i is counted
    };
    // The opening bracket is part of each name, so "HP[" cannot match a marker that says "HPU[".
    const Counted counted[] = {{"ColumnCount_HPU[", 7}, {"ColumnCount_HP[", 3}, {"ColumnCount_HU[", 5},
                               {"ColumnCount_PU[", 6}};
    for (const Counted& c : counted) {
      if (!VariableStartsWith(name, c.name)) continue;
      for (int flag = 0; flag < 3; ++flag) {
        if ((c.flags >> flag & 1) && !style.TableColumns[flag]) --count;
      }
      break;
    }
    out.text = std::to_string(count);
    return 1;
  }
  if (VariableStartsWith(name, "ReportHeader")) {
    out.text = context.reportTitle;
    return 1;
  }
  return 0;
}

}  // namespace hitcore
