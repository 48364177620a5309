#include "proxy_reader.h"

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

const LogLineForms kProxyLineForms = {DetectLogLineFormat, LeavesStateAlone};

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

uint16_t DetectLogLineFormat(LogReaderState& reader, const char* buffer, uint32_t start, uint32_t end) {
  const std::string_view line(buffer + start, end > start ? end - start : 0);
  if (line.starts_with("format=")) return kProxyFormNone;
  if (reader.w3cMode) return kProxyFormW3C;
  if (line.starts_with("#Version:") || line.starts_with("#Date:") || line.starts_with("#Fields:")) {
    reader.w3cMode = true;
    return kProxyFormW3C;
  }
  uint16_t form = kProxyFormNone;
  bool quote = false;
  int commas = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    switch (line[i]) {
      case '\r':
      case '\n':
        i = line.size();
        break;
      case ',':
        if (++commas == kCommaFormCommas) return kProxyFormComma;
        break;
      case '"':
        quote = true;
        form = kProxyFormBracketed;
        break;
      case '[':
        if (IsDayNameDate(line.substr(i))) return kProxyFormDayName;
        form = kProxyFormBracketed;
        break;
      case ']':
        form = kProxyFormBracketed;
        break;
      default:
        break;
    }
  }
  if (form == kProxyFormBracketed && !quote) return kProxyFormDayName;
  return form;
}

int ReadLogRecord(LogReaderState& reader, LogByteSource* source, uint64_t position, ProxyHitRecord* record,
                  uint64_t* next, uint32_t window) {
  const int result = ::ReadLogRecord(reader, source, position, record, next, window);
  if (result == kReadRecord) {
    SetSiteFromURL(record);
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
