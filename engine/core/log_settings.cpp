/*
 * Connects the log readers to the default run's parse settings, the engine's texts, the client's
 * error display and the local clock.
 */
#include "log_settings.h"

#include <ctime>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/engine.h"
#include "qvwin.h"
#include "report_run.h"

LogParserSettings& LogParserConfig() { return DefaultReportRun().reader.parse.settings; }

const char* LogEngineText(uint32_t id) { return LoadEngineString(id); }

bool ShowLogErrorById(uint32_t captionId, uint32_t messageId) {
  if (!glpfnDisplayReportError) return false;
  glpfnDisplayReportError(nullptr, nullptr, nullptr, captionId, messageId, 0);
  return true;
}

uint32_t EngineNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::tm fields{};
  fields.tm_year = now.wYear - 1900;
  fields.tm_mon = now.wMonth - 1;
  fields.tm_mday = now.wDay;
  fields.tm_hour = now.wHour;
  fields.tm_min = now.wMinute;
  fields.tm_sec = now.wSecond;
  // timegm takes the fields as UTC, so noon local time yields the number for noon UTC, with no
  // zone shift.
  return static_cast<uint32_t>(timegm(&fields));
}
