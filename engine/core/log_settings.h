// What the log readers take from the rest of the engine: the regional and cookie settings
// read at registration, the forced date order of the profile being read, the engine texts
// that records carry, the error display for faulty W3C directives, and "now".
#pragma once

#include <cstdint>

struct LogParserSettings {
  // Profile LogFileFormat code when it forces a date order (8/34 month-day-year, 9/35
  // day-month-year, 10/36 year-month-day), else 0. Written by SetForcedLogFormat; a forced
  // 8, 9 or 10 becomes 34, 35 or 36 once a tab-separated line has been read.
  uint16_t forcedFormat = 0;
};

// The forced order of the engine's own reading (outside report sessions; each session's run
// keeps its own in its parse state).
LogParserSettings& LogParserConfig();

// Engine texts the readers use.
enum : uint32_t {
  kTextNumericIP = 5614,
  kTextNone = 5615,
  kTextUnknown = 5616,
  kTextExtendedFormatMessage = 5738,
  kTextExtendedFormatCaption = 5739,
};

// Engine text `id` in the client's language.
const char* LogEngineText(uint32_t id);
// Shows the client's texts `captionId` and `messageId` through its error display (no window,
// no texts, flag 0). false when no client registered an error display.
bool ShowLogErrorById(uint32_t captionId, uint32_t messageId);

// "Now" as an engine time: the local wall-clock reading on the platform clock, zone-free.
uint32_t EngineNow();
