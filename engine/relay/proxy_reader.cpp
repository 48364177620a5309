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

const LogLineForms kProxyLineForms = {DetectLogLineFormat, ProxyParserForForm};

}  // namespace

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

void UseProxyLineForms(LogReaderState& reader) { reader.forms = &kProxyLineForms; }

int ReadLogRecord(LogReaderState& reader, LogByteSource* source, uint64_t position, ProxyHitRecord* record,
                  uint64_t* next, uint32_t window) {
  UseProxyLineForms(reader);
  const int result = ::ReadLogRecord(reader, source, position, record, next, window);
  if (result == kReadRecord) {
    SetSiteFromURL(record);
  } else {
    ClearProxyFields(record);
  }
  return result;
}

}  // namespace relay
