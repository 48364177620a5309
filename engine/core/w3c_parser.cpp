#include "w3c_parser.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>
#include <vector>

#include "line_scanner.h"
#include "log_byte_source.h"
#include "log_record.h"
#include "log_settings.h"
#include "log_text.h"

namespace {

enum : int16_t {
  kFieldDate = 0,
  kFieldMethod = 1,
  kFieldClientIp = 2,
  kFieldUriStem = 3,
  kFieldUriQuery = 4,
  kFieldBytesSent = 5,
  kFieldBytesReceived = 6,
  kFieldStatus = 7,
  kFieldServerIp = 8,
  kFieldUserName = 9,
  kFieldReferrer = 10,
  kFieldAgent = 11,
  kFieldCookie = 12,
  kFieldTime = 13,
  kSharedFields = 14,
  kKnownFields = 16,
};

constexpr std::string_view kFieldNames[kKnownFields] = {
    "date",      "cs-method",   "c-ip",        "cs-uri-stem",    "cs-uri-query", "sc-bytes", "cs-bytes", "sc-status",
    "s-ip",      "cs-username", "cs(Referer)", "cs(User-Agent)", "cs(Cookie)",   "time",     "cached",   "cs-uri"};

// Record text each known field goes to; null for the fields set aside (date, time, URL parts).
const char* HitRecord::*const kFieldTargets[kSharedFields] = {
    nullptr,
    &HitRecord::methodText,
    &HitRecord::hostText,
    nullptr,
    nullptr,
    &HitRecord::bytesSentText,
    &HitRecord::bytesReceivedText,
    &HitRecord::statusText,
    &HitRecord::serverText,
    &HitRecord::authUserText,
    &HitRecord::referrerText,
    &HitRecord::agentText,
    &HitRecord::cookieText,
    nullptr,
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Copy at most `limit` characters of line[start, end) into `out`.
void SetAside(char* out, size_t limit, const char* line, size_t start, size_t end) {
  size_t length = end - start < limit ? end - start : limit;
  std::memcpy(out, line + start, length);
  out[length] = 0;
}

// Decimal digits at *p (at least one); advances *p.
[[nodiscard]] bool ReadDigits(const char*& p, int* value) {
  if (!IsDigit(*p)) return false;
  int64_t number = 0;
  while (IsDigit(*p)) {
    if (number < 100000) number = number * 10 + (*p - '0');
    ++p;
  }
  *value = static_cast<int>(number);
  return true;
}

// "1998-01-05" (or "1998:01:05" where `colon`): year minus 1900, month minus 1, day.
[[nodiscard]] bool ParseW3CDate(const char* text, bool colon, std::tm* out) {
  const char* p = text;
  auto separator = [&] {
    const char c = *p++;
    return c == '-' || (colon && c == ':');
  };
  int year, month, day;
  if (!ReadDigits(p, &year) || !separator() || !ReadDigits(p, &month) || !separator() || !ReadDigits(p, &day))
    return false;
  if (*p != 0) return false;
  out->tm_year = year - 1900;
  out->tm_mon = month - 1;
  out->tm_mday = day;
  return true;
}

// "10:00" or "10:00:00", seconds possibly with a fraction.
[[nodiscard]] bool ParseW3CTime(const char* text, std::tm* out) {
  const char* p = text;
  int hour, minute, second = 0;
  if (!ReadDigits(p, &hour) || *p++ != ':' || !ReadDigits(p, &minute)) return false;
  if (*p == ':') {
    ++p;
    if (!ReadDigits(p, &second)) return false;
  }
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p;
  }
  if (*p != 0) return false;
  out->tm_hour = hour;
  out->tm_min = minute;
  out->tm_sec = second;
  return true;
}

}  // namespace

const W3CForm kWebW3CForm = {kSharedFields, 42, true, false, false, nullptr, DeriveRecordValues};

W3CFieldMap ClearedW3CFieldMap() {
  W3CFieldMap map{};
  for (auto& column : map.columns) column = kW3CNoColumn;
  return map;
}

void ShowExtendedFormatError(W3CFieldMap& map) {
  if (map.errorShown) return;
  if (ShowLogErrorById(kTextExtendedFormatCaption, kTextExtendedFormatMessage)) map.errorShown = true;
}

int ParseW3CFieldsDirective(W3CFieldMap& map, const char* text, size_t start, size_t end, const W3CForm& form) {
  map = ClearedW3CFieldMap();
  const int maxColumns = form.maxColumns < kW3CMaxColumns ? form.maxColumns : kW3CMaxColumns;
  size_t i = start;
  while (i < end && IsBlank(text[i])) ++i;
  bool overlong = false;
  while (i < end && !EndsLine(text[i])) {
    if (map.count == maxColumns) {
      overlong = form.strict;
      break;
    }
    size_t nameStart = i;
    while (i < end && !EndsLine(text[i]) && !IsBlank(text[i])) ++i;
    std::string_view name(text + nameStart, i - nameStart);
    int16_t index = kW3CUnknownField;
    for (int16_t k = 0; k < form.knownFields && k < kKnownFields; ++k) {
      if (name == kFieldNames[k]) index = k;
    }
    map.columns[map.count++] = index;
    if (index == kFieldDate) map.dateSeen = true;
    if (index == kFieldTime) map.timeSeen = true;
    while (i < end && IsBlank(text[i])) ++i;
  }
  if (map.count > 0 && map.dateSeen && map.timeSeen && !overlong) return 1;
  ShowExtendedFormatError(map);
  map.columns[0] = kW3CNoColumn;
  return 0;
}

int ParseW3CDateDirective(const char* /*line*/) { return 0; }

int SniffW3CFields(W3CFieldMap& map, LogByteSource* source, bool* found, const W3CForm& form) {
  *found = false;
  char data[4096];
  uint32_t got = 0;
  if (!source->ReadAt(0, data, sizeof data, &got) || got == 0) return 1;
  std::string_view view(data, got);
  size_t hit = view.find("#Fields:");
  if (hit == std::string_view::npos) return 1;
  *found = true;
  return ParseW3CFieldsDirective(map, data, hit + 8, got, form);
}

namespace {

// Whether base[hit] (base read from `from`) begins a line as the reader frames lines: the log's
// start or a line end before it, zero bytes between them (the padding a crash leaves) passed over.
bool StartsLine(LogByteSource& source, const char* base, size_t hit, uint64_t from) {
  size_t i = hit;
  while (i > 0 && base[i - 1] == 0) --i;
  if (i > 0) return base[i - 1] == '\n' || base[i - 1] == '\r';
  // Padding that reaches back past the bytes at hand.
  for (uint64_t position = from; position > 0; --position) {
    char c = 0;
    uint32_t got = 0;
    if (!source.ReadAt(position - 1, &c, 1, &got) || got != 1) return false;
    if (c != 0) return c == '\n' || c == '\r';
  }
  return true;
}

}  // namespace

bool FindW3CFieldsLineBefore(LogByteSource& source, uint64_t position, uint64_t floor, uint64_t* at, uint32_t block) {
  constexpr std::string_view kDirective = "#Fields:";
  if (block == 0) block = kW3CBackScanBlock;
  std::vector<char> data;
  uint64_t end = position;
  while (end > floor) {
    const uint64_t begin = end - floor > block ? end - block : floor;
    // One byte before the block tells a line start; the directive may run past the block's end.
    const uint64_t from = begin > 0 ? begin - 1 : 0;
    const size_t want = static_cast<size_t>(end - from) + kDirective.size();
    data.resize(want);
    uint32_t got = 0;
    if (!source.ReadAt(from, data.data(), static_cast<uint32_t>(want), &got) || got == 0) return false;
    const char* base = data.data();
    const size_t lowest = static_cast<size_t>(begin - from);  // the byte before the block is only looked at
    size_t limit = static_cast<size_t>(end - from);           // a hit starts before `end`
    if (limit > got) limit = got;
    // A '#' is rare in a log's data lines: only those are looked at.
    while (limit > lowest) {
      const void* mark = memrchr(base + lowest, '#', limit - lowest);
      if (!mark) break;
      const size_t hit = static_cast<size_t>(static_cast<const char*>(mark) - base);
      const uint64_t start = from + hit;
      if (got - hit >= kDirective.size() && std::memcmp(base + hit, kDirective.data(), kDirective.size()) == 0 &&
          StartsLine(source, base, hit, from)) {
        *at = start;
        return true;
      }
      limit = hit;
    }
    end = begin;
  }
  return false;
}

size_t ExtractW3CField(char* line, size_t end, size_t start, char** out) {
  size_t next = end;
  if (!EndsLine(line[end])) {
    next = end + 1;
    while (IsBlank(line[next])) ++next;
  }
  TrimTrailingSpaces(line, end);
  char* text = line + start;
  if (text[0] == '"') {
    // Unquote in place: "" stands for one quote, a single quote ends the value.
    char* write = text;
    for (const char* read = text + 1; *read; ++read) {
      if (*read == '"') {
        if (read[1] != '"') break;
        ++read;
      }
      *write++ = *read;
    }
    *write = 0;
  }
  *out = text[0] == '-' && text[1] == 0 ? SharedEmptyText() : text;
  return next;
}

namespace {

// Every "+" of `text` becomes a blank. An agent holds one every dozen bytes or so: the text is
// passed over sixteen bytes at a time rather than searched from one "+" to the next.
void PlusesToBlanks(char* text) {
  const size_t length = std::strlen(text);
  size_t at = 0;
#if defined(__SSE2__)
  if (length >= 16) {
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i swap = _mm_set1_epi8('+' ^ ' ');
    auto block = [&](size_t from) {
      auto* p = reinterpret_cast<__m128i*>(text + from);
      const __m128i v = _mm_loadu_si128(p);
      _mm_storeu_si128(p, _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, plus), swap)));
    };
    for (; at + 16 <= length; at += 16) block(at);
    // The last bytes as the sixteen that end the text (a blank made already stays one).
    if (at < length) block(length - 16);
    return;
  }
#endif
  for (; at < length; ++at) {
    if (text[at] == '+') text[at] = ' ';
  }
}

// The parse of a line; with `masks` (a line without tabs) the separators are found in them.
LineParseResult ParseW3CLine(const W3CForm& form, LogParseState& state, char* s, HitRecord* r, uint32_t length,
                             uint32_t lineEnd, const LineMasks* masks) {
  W3CFieldMap& map = state.w3c;
  LineParseResult result;
  const LineScanner sc = masks ? LineScanner(s, length, masks, lineEnd) : LineScanner(s, length);
  const std::string_view line(s, length);
  if (line.starts_with("#Date:")) {
    ParseW3CDateDirective(s);
    return result;
  }
  if (line.starts_with("#Fields:")) {
    // A faulty directive leaves the map empty (its message shown): the data lines behind it
    // are rejected until a sound one comes.
    (void)ParseW3CFieldsDirective(map, s, 8, length, form);
    return result;
  }
  if (sc.At(0) == '#' || map.columns[0] == kW3CNoColumn) return result;

  // Set aside as they come; only read as texts.
  char date[20], time[20], query[300];
  date[0] = time[0] = query[0] = 0;
  // The stem is taken where it stands once the line is read (most lines have no query).
  size_t stemStart = 0, stemEnd = 0;
  int column = 0;
  bool separatorAtEnd = false;  // the last value was followed by a blank before the line end
  size_t i = sc.SkipBlanksAndTabs(0);
  while (!sc.IsEnd(i)) {
    // A quoted stretch may hold blanks; "" inside it is part of the value. The stretches
    // between quotes are passed over many bytes at a time.
    size_t start = i;
    bool quoted = false;
    for (;;) {
      if (!quoted) {
        // The separator is a blank or a tab: a line in the masks holds no tab.
        i = masks ? sc.FindAny(i, ' ', '"', '"') : sc.FindAny(i, ' ', '\t', '"');
        if (sc.At(i) != '"') break;  // a blank or the line end
        quoted = true;
        ++i;
      } else {
        i = sc.Find(i, '"');
        if (sc.At(i) != '"') break;  // the line end
        if (sc.At(i + 1) == '"') {
          i += 2;
          continue;
        }
        quoted = false;
        ++i;
      }
    }
    size_t end = i;
    if (column >= map.count) return result;
    int16_t field = map.columns[column++];
    if (field == kW3CNoColumn) return result;
    const size_t next = sc.IsEnd(end) ? end : sc.SkipBlanksAndTabs(end + 1);
    separatorAtEnd = !sc.IsEnd(end) && sc.IsEnd(next);
    switch (field) {
      case kW3CUnknownField:
        break;
      case kFieldDate:
        SetAside(date, 19, s, start, end);
        break;
      case kFieldTime:
        SetAside(time, 19, s, start, end);
        break;
      case kFieldUriStem:
        stemStart = start;
        stemEnd = end;
        break;
      case kFieldUriQuery:
        SetAside(query, 299, s, start, end);
        break;
      default: {
        char* text;
        ExtractW3CField(s, end, start, &text);
        if (field >= kSharedFields) {
          if (form.extraField) form.extraField(r, field, text);
          break;
        }
        r->*kFieldTargets[field] = text;
        if (field == kFieldAgent && form.agentPlusIsBlank) PlusesToBlanks(text);
        break;
      }
    }
    i = next;
  }
  // In the strict form a blank before the line end starts one more, empty value.
  if (form.strict && separatorAtEnd) {
    if (column >= map.count) return result;
    ++column;
  }
  // Every declared column must have been present.
  if (column != map.count) {
    if (form.strict && column < (map.count < form.knownFields ? map.count : form.knownFields))
      ShowExtendedFormatError(map);
    return result;
  }

  if (std::strcmp(query, "-") == 0) query[0] = 0;
  // At most 299 characters of the stem count.
  const size_t stemLength = stemEnd - stemStart < 299 ? stemEnd - stemStart : 299;
  if (stemLength > 0 && !(stemLength == 1 && s[stemStart] == '-')) {
    if (!query[0]) {
      // Ended in place: the byte behind it is its separator, its line end or its own.
      char* url = s + stemStart;
      url[stemLength] = 0;
      LimitURLLength(url);
      DecodeURLEscapes(url);
      r->urlText = url;
    } else {
      char url[600];
      std::memcpy(url, s + stemStart, stemLength);
      url[stemLength] = '?';
      std::strcpy(url + stemLength + 1, query);
      LimitURLLength(url);
      DecodeURLEscapes(url);
      char* copy = AppendRecordText(r, {url});
      if (!copy) return result;
      r->urlText = copy;
    }
  }
  r->protocolText = SharedEmptyText();

  // Most lines fall in the hour of the line before.
  if (!W3CDateTimeInKeptHour(state.dates, date, time, form.colonDateSeparator, &r->time)) {
    std::tm fields{};
    if (!ParseW3CDate(date, form.colonDateSeparator, &fields) || !ParseW3CTime(time, &fields) ||
        !IsValidLogTime(fields))
      return result;
    if (!KeepW3CDateTime(state.dates, date, time, form.colonDateSeparator, fields, &r->time)) return result;
  }

  char* protocol = nullptr;
  switch (NormalizeMethodWord(r)) {
    case 0:
      result.restartWindow = true;
      return result;
    case 1:
      protocol = AppendFixedRecordText(r, "FTP");
      break;
    default:
      protocol = AppendFixedRecordText(r, "HTTP/1.0");
      break;
  }
  if (!protocol) return result;
  r->protocolText = protocol;
  if (!ClassifyMethod(r, r->methodText)) return result;
  StoreRecordHost(state, r);
  form.finish(state, r);
  result.rejected = false;
  return result;
}

}  // namespace

LineParseResult ParseW3CLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  return ParseW3CLine(kWebW3CForm, state, s, r, length, 0, nullptr);
}

LineParseResult ParseW3CLogLineAs(const W3CForm& form, LogParseState& state, char* s, HitRecord* r,
                                  uint32_t length) {
  return ParseW3CLine(form, state, s, r, length, 0, nullptr);
}

LineParseResult ParseFramedW3CLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length,
                                      uint32_t lineEnd, const LineMasks* masks) {
  return ParseW3CLine(kWebW3CForm, state, s, r, length, lineEnd, masks);
}

LineParseResult ParseFramedW3CLogLineAs(const W3CForm& form, LogParseState& state, char* s, HitRecord* r,
                                        uint32_t length, uint32_t lineEnd, const LineMasks* masks) {
  return ParseW3CLine(form, state, s, r, length, lineEnd, masks);
}
