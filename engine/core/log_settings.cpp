#include "log_settings.h"

#include <ctime>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/engine.h"
#include "qvwin.h"

LogParserSettings& LogParserConfig() {
  static LogParserSettings settings;
  return settings;
}

int LogDateOrder() { return hitcore::Engine().Regional.LogDateOrder; }
char LogDateSeparator() { return hitcore::Engine().Regional.LogDateSeparator; }
char LogTimeSeparator() { return hitcore::Engine().Regional.LogTimeSeparator; }
bool ColdFusionDisabled() { return hitcore::Engine().Settings.DisableColdFusion == 1; }
bool CookiesEnabled() { return hitcore::Engine().Settings.CookieEnable != 0; }
bool CookiesValidated() { return hitcore::Engine().Settings.CookieValidate != 0; }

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
  return static_cast<uint32_t>(timegm(&fields));
}
