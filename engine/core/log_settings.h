// What the log readers take from the rest of the engine: the regional and cookie settings
// read at registration, the forced date order of the profile being read, the engine texts
// that records carry, and the error display for faulty W3C directives.
#pragma once

#include <cstdint>

struct LogParserSettings {
  int32_t dateOrder = 0;        // log iDate: 0 month-day-year, 1 day-month-year, 2 year-month-day
  char dateSeparator = '/';     // log sDate
  char timeSeparator = ':';     // log sTime
  bool disableColdFusion = false;  // [defaults] DisableColdFusion
  bool cookieEnable = true;        // [Cookie] Enable
  bool cookieValidate = true;      // [Cookie] Validate
  // Profile LogFileFormat code when it forces a date order (8/34 month-day-year, 9/35
  // day-month-year, 10/36 year-month-day), else 0. Written by SetForcedLogFormat.
  uint16_t forcedFormat = 0;
};

// The engine-wide settings (registration and the log-set opening write them).
LogParserSettings& LogParserConfig();

// Engine texts the readers use.
enum : uint32_t {
  kTextNumericIP = 5614,
  kTextNone = 5615,
  kTextUnknown = 5616,
  kTextExtendedFormatMessage = 5738,
  kTextExtendedFormatCaption = 5739,
};

struct LogReaderServices {
  // The engine's text by id (the client's language); null: built-in English texts.
  const char* (*loadText)(uint32_t id) = nullptr;
  // Shows an error whose caption and message are string ids of the client (no window, no
  // texts, flag 0); null when no client registered an error callback.
  void (*showErrorById)(uint32_t captionId, uint32_t messageId) = nullptr;
};

// Installed by registration; the readers call through it.
void SetLogReaderServices(const LogReaderServices& services);
const LogReaderServices& GetLogReaderServices();
// Engine text `id` through the installed loader (built-in English for 5614-5616 otherwise).
const char* LogEngineText(uint32_t id);

// "Now" as an engine time: the local wall-clock reading on the platform clock, zone-free.
uint32_t EngineNow();
