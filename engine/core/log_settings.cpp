#include "log_settings.h"

#include <ctime>

#include "qvwin.h"

namespace {

LogParserSettings g_settings;
LogReaderServices g_services;

}  // namespace

LogParserSettings& LogParserConfig() { return g_settings; }

void SetLogReaderServices(const LogReaderServices& services) { g_services = services; }

const LogReaderServices& GetLogReaderServices() { return g_services; }

const char* LogEngineText(uint32_t id) {
  if (g_services.loadText) {
    if (const char* text = g_services.loadText(id)) return text;
  }
  switch (id) {
    case kTextNumericIP:
      return "Numeric IP";
    case kTextNone:
      return "None";
    case kTextUnknown:
      return "Unknown";
    default:
      return "String Not Found!";
  }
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
