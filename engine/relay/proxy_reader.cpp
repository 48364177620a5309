#include "proxy_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "proxy_parsers.h"

namespace relay {
namespace {

constexpr int kCommaFormCommas = 21;

bool IsDayNameDate(std::string_view text) {
  static constexpr std::string_view kDays[] = {"[Mon,", "[Tue,", "[Wed,", "[Thu,", "[Fri,", "[Sat,", "[Sun,"};
  for (std::string_view day : kDays) {
    if (text.starts_with(day)) return true;
  }
  return false;
}

}  // namespace

const LogLineForms kProxyLineForms = {DetectLogLineFormat, LeavesStateAlone, ParseSurveyedLogLine};

bool LeavesStateAlone(uint16_t kind, const char* data) {
  switch (kind) {
    case kProxyFormBracketed:
    case kProxyFormComma:
    case kProxyFormDayName:
      return true;
    case kProxyFormW3C:
      return data[0] != '#';
    default:
      return false;
  }
}

uint16_t DetectLogLineFormat(LogReaderState& reader, const char* buffer, uint32_t start, uint32_t end,
                             const LineSurvey* survey) {
  const std::string_view line(buffer + start, end > start ? end - start : 0);
  if (line.starts_with("format=")) return kProxyFormNone;
  if (reader.w3cMode) return kProxyFormW3C;
  if (line.starts_with("#Version:") || line.starts_with("#Date:") || line.starts_with("#Fields:")) {
    reader.w3cMode = true;
    return kProxyFormW3C;
  }
  // What a scan of the line byte by byte would find, found with memchr: the line ends at its
  // first CR or LF; the 21st comma makes it the comma form unless a day-name date opens before.
  // The line's survey tells where it ends, how many commas and where its first bracket is.
  const char* text = line.data();
  size_t length = line.size();
  if (survey) {
    length = survey->stop;
  } else {
    for (const char end : {'\n', '\r'}) {
      if (const void* at = std::memchr(text, end, length)) length = static_cast<size_t>(static_cast<const char*>(at) - text);
    }
  }
  size_t commaEnd = length;  // where the 21st comma is, else the line's end
  int commas = 0;
  const bool fewCommas = survey && survey->commas < kCommaFormCommas;
  for (const char* p = text; !fewCommas && commas < kCommaFormCommas;) {
    const void* comma = std::memchr(p, ',', static_cast<size_t>(text + length - p));
    if (!comma) break;
    p = static_cast<const char*>(comma) + 1;
    if (++commas == kCommaFormCommas) commaEnd = static_cast<size_t>(p - 1 - text);
  }
  bool bracket = false;
  const char* from = survey ? text + std::min<size_t>(survey->firstBracket, commaEnd) : text;
  for (const char* p = from;;) {
    const void* open = std::memchr(p, '[', static_cast<size_t>(text + commaEnd - p));
    if (!open) break;
    const auto at = static_cast<size_t>(static_cast<const char*>(open) - text);
    if (IsDayNameDate(line.substr(at))) return kProxyFormDayName;
    bracket = true;
    p = static_cast<const char*>(open) + 1;
  }
  if (commas == kCommaFormCommas) return kProxyFormComma;
  const bool quote = std::memchr(text, '"', length) != nullptr;
  bracket = bracket || (survey ? survey->firstBracket < length : std::memchr(text, ']', length) != nullptr);
  if (quote) return kProxyFormBracketed;
  return bracket ? kProxyFormDayName : kProxyFormNone;
}

int ReadLogRecord(LogReaderState& reader, LogByteSource* source, uint64_t position, ProxyHitRecord* record,
                  uint64_t* next, uint32_t window) {
  const int result = ::ReadLogRecord(reader, source, position, record, next, window);
  if (result == kReadRecord) {
    const size_t siteLength = SetSiteFromURL(record);
    // Here, on the thread that parsed the line while it is in this core's cache: the counting
    // thread, which every record passes, finds its names measured and hashed.
    PrepareCountedNames(record, siteLength);
  } else {
    ClearProxyFields(record);
  }
  return result;
}

std::string ConvertODBCTimeText(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::string(text);
  const std::string_view date = text.substr(0, blank);
  std::string_view time = text.substr(blank + 1);
  const size_t separator = time.find_first_of(":.");
  if (separator == std::string_view::npos) return {};
  int hour = 0;
  for (char c : time.substr(0, separator)) {
    if (c < '0' || c > '9') break;
    if (hour < 1000) hour = hour * 10 + (c - '0');
  }
  if (text.find("PM") != std::string_view::npos && hour < 12) {
    hour += 12;
  } else if (text.find("AM") != std::string_view::npos && hour == 12) {
    hour = 0;
  }
  std::string_view rest = time.substr(separator);
  if (rest.ends_with("AM") || rest.ends_with("PM")) {
    rest.remove_suffix(2);
    if (rest.ends_with(' ')) rest.remove_suffix(1);
  }
  return std::string(date) + ", " + std::to_string(hour) + std::string(rest);
}

}  // namespace relay
