// What the log parsers keep between lines of one reading: the engine whose settings and
// first-seen times they follow, the forced date order, the day and zone-offset cache, the
// W3C column map and the host texts records start with. Every reading (a report run, the
// engine's own reading outside a session, a test) owns one, so readings never see each other's
// state.
#pragma once

#include <cstdint>
#include <ctime>

#include "engine_state.h"
#include "hitcore/hit_record.h"
#include "log_settings.h"

// Room for the widest form's column map (W3CForm::maxColumns limits each form).
constexpr int kW3CMaxColumns = 48;
constexpr int16_t kW3CNoColumn = -1;
constexpr int16_t kW3CUnknownField = -3;

// Known field names by index: 0 date, 1 cs-method, 2 c-ip, 3 cs-uri-stem, 4 cs-uri-query,
// 5 sc-bytes, 6 cs-bytes, 7 sc-status, 8 s-ip, 9 cs-username, 10 cs(Referer),
// 11 cs(User-Agent), 12 cs(Cookie), 13 time, and for the forms that know them 14 cached,
// 15 cs-uri.
struct W3CFieldMap {
  int16_t columns[kW3CMaxColumns];  // known-field index per column, -3 unknown, -1 none
  int count;
  bool dateSeen;
  bool timeSeen;
  bool errorShown;
};
// All columns -1, count 0, flags off.
W3CFieldMap ClearedW3CFieldMap();

// The zone the C library's conversions are under (tzset() changes these when TZ changes), as
// it was when a kept value was found.
struct LogZoneStamp {
  const char* names[2] = {nullptr, nullptr};
  long seconds = 0;
  int daylight = 0;
  // Whether the zone is still the one stamped, and the stamp of the zone now.
  bool Current() const {
    return names[0] == tzname[0] && names[1] == tzname[1] && seconds == timezone && daylight == ::daylight;
  }
  void Take() { *this = {{tzname[0], tzname[1]}, timezone, ::daylight}; }
};

// A log's lines come in time order, so most fall on the day and in the hour of the line
// before: the day's timegm and the hour's zone offset are kept rather than counted anew.
struct LogDateCache {
  bool dayKnown = false;
  int year = 0, month = 0, day = 0;
  time_t midnight = 0;
  bool hourKnown = false;
  time_t hourStart = 0;
  long offset = 0;
  LogZoneStamp zone;  // the zone the offset was found under
  // The hour of the last common-log date in its fixed form "dd/Mon/yyyy:hh:mm:ss +zzzz":
  // its text (minutes and seconds aside) and the engine time of its first second. Most lines
  // of a log share the hour of the line before, and need only their minutes and seconds read.
  bool hourTextKnown = false;
  char hourText[26] = {};
  int64_t hourTextTime = 0;
  bool hourTextGmt = false;  // counted with the zone below
  LogZoneStamp hourTextZone;
  // The same for the date and time texts of W3C lines ("yyyy-mm-dd", "hh:mm:ss", GMT): the
  // date text, the hour's two digits and the engine time of the hour's first second.
  bool w3cHourKnown = false;
  bool w3cColon = false;  // the date separator rule it was read with
  char w3cDate[20] = {};
  char w3cHour[2] = {};
  int64_t w3cHourTime = 0;
  LogZoneStamp w3cZone;
};

// The host classification texts every record starts with (numeric IP, none, unknown) in the
// engine's language, copied once the engine has them: reading then touches no text cache
// shared with the rest of the engine (LogHostTextsOf, log_text.h).
struct LogHostTexts {
  char numericIP[kDomainSize] = {};
  char none[kDomainTypeSize] = {};
  char unknown[kClientHostSize] = {};
  bool known = false;  // all three found in the engine's language
  // The classes every record starts with: the three texts cut to their fields, kept while the
  // engine is loaded (records may outlive this state).
  HostClassRefs classes = {};
};

struct LogParseState {
  hitcore::EngineState* engine = &hitcore::Engine();
  LogParserSettings settings;
  LogDateCache dates;
  W3CFieldMap w3c = ClearedW3CFieldMap();
  LogHostTexts hostTexts;

  int LogDateOrder() const { return engine->Regional.LogDateOrder; }
  char LogDateSeparator() const { return engine->Regional.LogDateSeparator; }
  char LogTimeSeparator() const { return engine->Regional.LogTimeSeparator; }
  bool ColdFusionDisabled() const { return engine->Settings.DisableColdFusion == 1; }
  bool CookiesEnabled() const { return engine->Settings.CookieEnable != 0; }
  bool CookiesValidated() const { return engine->Settings.CookieValidate != 0; }
};
