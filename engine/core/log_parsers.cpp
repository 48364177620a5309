// The completion step shared by the parsers, the derived values, and the parsers of the
// IIS, time-stamp, tab-separated, key=value, referrer and agent logs.
#include "log_parsers.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine_description.h"
#include "line_scanner.h"
#include "log_record.h"
#include "log_settings.h"
#include "log_text.h"

namespace {

// A fixed text placed behind the line, so that every text stays inside the record's buffer.
bool SetFixedText(HitRecord* record, const char* HitRecord::*field, const char* text) {
  char* copy = AppendRecordText(record, {text});
  if (!copy) return false;
  record->*field = copy;
  return true;
}

// The cookie form the engine counts visits by: digits.digits.digits.digits-digits.digits...
bool IsValidatedCookie(const char* cookie) {
  static constexpr char kSeparators[] = {'.', '.', '.', '-', '.', 0};
  const char* p = cookie;
  for (int group = 0; group < 6; ++group) {
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
    if (kSeparators[group] == 0) return true;
    if (*p++ != kSeparators[group]) return false;
  }
  return true;
}

uint32_t ClampToUint32(int64_t value) {
  if (value < 0) return 0;
  return value > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(value);
}

int32_t ClampToInt32(int64_t value) {
  if (value < INT32_MIN) return INT32_MIN;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Key names of key=value lines compare without case.
bool KeyIs(const char* key, const char* name) { return StartsWithNoCase(key, name) && key[std::strlen(name)] == 0; }

LineParseResult ParseSyntheticLine(LogParseState& state, HitRecord* record, const char* page, const char* referrer,
                                   const char* agent, uint16_t kind) {
  LineParseResult result;
  if (!BuildSyntheticLogLine(state, record, page, referrer, agent)) return result;
  record->time = FirstSeenLogTime(state, kind);
  result.rejected = false;
  return result;
}

// The bytes of the record's line buffer from `text` on (0 for a text elsewhere): all of them may
// be read, those behind the line's own too.
size_t ReadableBehind(const HitRecord* r, const char* text) {
  const char* buffer = r->lineBuffer;
  return buffer && text >= buffer && text < buffer + r->lineCapacity
             ? static_cast<size_t>(buffer + r->lineCapacity - text)
             : 0;
}

constexpr size_t kHostUnmeasured = SIZE_MAX;

// ReadLogNumber of a text with `readable` bytes from its start (ReadableBehind): one to seven
// digits and their end, the usual status and byte count, are read as one word, without a step
// (and a branch whose way depends on the count) for each digit.
[[gnu::always_inline]] inline int64_t ReadLogNumberAt(const char* text, size_t readable) {
  if (std::endian::native != std::endian::little || readable < 8) return ReadLogNumber(text);
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  constexpr uint64_t kZeros = 0x3030303030303030ull, kHigh = 0xF0F0F0F0F0F0F0F0ull;
  // Nonzero bytes where a byte is no digit: its high nibble is not 3, or its low one is past 9
  // (adding 6 carries into the high nibble). A carry out of a byte of 0xFA and above reaches only
  // the bytes behind that one, which are no longer the number's.
  const uint64_t other = ((word & kHigh) ^ kZeros) | (((word + 0x0606060606060606ull) & kHigh) ^ kZeros);
  const unsigned digits = other ? static_cast<unsigned>(std::countr_zero(other)) / 8 : 8;
  if (digits == 0 || digits == 8) return ReadLogNumber(text);
  // The digits moved to the word's end (the first digit's place worth most), zeros before them.
  uint64_t value = (word & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - digits));
  value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFull;
  value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFull;
  value = (value * 10000 + (value >> 32)) & 0xFFFFFFFFull;
  return static_cast<int64_t>(value);
}

// The steps of FinishLogRecord behind the date. A quoted request of a common-log line with a
// method outside the list is still a request (OPTIONS, PROPFIND, a scanner's bytes): a hit of
// the other method. The looser forms keep rejecting it, as their lines are told by less.
bool FinishRequest(LogParseState& state, uint16_t kind, HitRecord* r, size_t hostLength) {
  if (!ClassifyMethod(r, r->methodText) && kind != kLogKindCommon) return false;
  StoreRecordHost(state, r, hostLength != kHostUnmeasured ? hostLength : std::strlen(r->hostText));
  DeriveRecordValues(state, r);
  return true;
}

}  // namespace

uint32_t FirstSeenLogTime(LogParseState& state, uint16_t kind) {
  hitcore::FirstSeenTimes& seen = state.engine->FirstSeen;
  int slot = kind == kLogKindAgent ? 1 : 0;
  if (!seen.set[slot]) {
    seen.time[slot] = EngineNow();
    seen.set[slot] = true;
  }
  return seen.time[slot];
}

void DeriveRecordValues(const LogParseState& state, HitRecord* r) {
  if (r->referrerText[0] == '-' && r->referrerText[1] == 0) r->referrerLength = 0;
  DashToEmpty(r->referrerText);
  DashToEmpty(r->cookieText);
  if (!state.CookiesEnabled() || (state.CookiesValidated() && !IsValidatedCookie(r->cookieText)))
    r->cookieText = SharedEmptyText();
  r->status = ClampToInt32(ReadLogNumberAt(r->statusText, ReadableBehind(r, r->statusText)));
  if (r->status >= 200 && r->status <= 399) {
    r->success = 1;
  } else if (r->status >= 0 && r->status <= 99) {
    r->success = StartsWithNoCase(r->protocolText, "FTP") ? 1 : 0;
  } else {
    r->success = 0;
  }
  const char* bytes = r->methodCode == kMethodPut ? r->bytesReceivedText : r->bytesSentText;
  r->bytes = bytes[0] == '-' ? 0 : ClampToUint32(ReadLogNumberAt(bytes, ReadableBehind(r, bytes)));
  r->recordLength = kHitRecordLength;
  r->recordType = 0;
  r->headerTime = r->time;
  MeasureUnmeasuredTexts(r);
}

bool FinishLogRecord(LogParseState& state, uint16_t kind, HitRecord* r) {
  return FinishLogRecord(state, kind, r, kHostUnmeasured);
}

bool FinishLogRecord(LogParseState& state, uint16_t kind, HitRecord* r, size_t hostLength, bool urlMayHoldQuery) {
  if (urlMayHoldQuery) RewriteColdFusionURL(r, state.ColdFusionDisabled());
  std::tm fields;
  bool gmt = false;
  switch (kind) {
    case kLogKindCommon:
      if (!CommonLogDateToEngineTime(state.dates, r->dateText, ReadableBehind(r, r->dateText), &r->time)) return false;
      return FinishRequest(state, kind, r, hostLength);
    case kLogKindTimeStamp:
      if (!ParseTimeStampDate(r->dateText, &fields)) return false;
      break;
    case kLogKindIIS:
    case kLogKindTab: {
      LogParserSettings& settings = state.settings;
      if (!ParseLogDateText(state, r->dateText, state.LogDateOrder(), &fields)) return false;
      gmt = kind == kLogKindTab;
      // A forced order stays in force, in its "already seen a tab-separated line" form.
      if (kind == kLogKindTab && settings.forcedFormat >= 8 && settings.forcedFormat <= 10)
        settings.forcedFormat = static_cast<uint16_t>(settings.forcedFormat + 26);
      break;
    }
    default:
      return false;
  }
  if (!IsValidLogTime(fields)) return false;
  if (!(gmt ? GmtFieldsToEngineTime(state.dates, fields, &r->time)
            : LoggedFieldsToEngineTime(state.dates, fields, &r->time)))
    return false;
  return FinishRequest(state, kind, r, hostLength);
}

LineParseResult ParseIISLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  LineParseResult result;
  size_t i = 0;
  // The next field: it ends at a comma, and blanks after the comma are passed over. Null when
  // the line ends first.
  auto field = [&]() -> char* {
    size_t start = i;
    size_t end = sc.Find(i, ',');
    if (sc.At(end) != ',') return nullptr;
    i = sc.SkipBlanks(end + 1);
    return sc.EndField(start, end);
  };
  char* host = field();
  char* user = field();
  if (!user) return result;
  r->hostText = host;
  r->authUserText = user;
  DashToEmpty(r->authUserText);
  // Date and time are one text: "03/20/98, 7:55:20".
  size_t dateStart = i;
  size_t dateComma = sc.Find(i, ',');
  if (sc.At(dateComma) != ',') return result;
  i = dateComma + 1;
  if (!field()) return result;
  r->dateText = s + dateStart;
  char* service = field();
  if (!service || (!StartsWithNoCase(service, "W3SVC") && !StartsWithNoCase(service, "MSFTPSVC"))) return result;
  // Computer name, server address, time taken, bytes received and sent, status, system
  // status, method, target.
  char* fields[9];
  for (char*& text : fields) {
    if (!(text = field())) return result;
  }
  r->serverNameText = fields[0];
  r->serverText = std::strcmp(fields[1], "-") == 0 ? fields[0] : fields[1];
  r->bytesReceivedText = fields[3];
  r->bytesSentText = fields[4];
  r->statusText = fields[5];
  r->methodText = fields[7];
  r->urlText = CleanURL(fields[8]);
  // After the target: parameters, or agent, referrer[, cookie], parameters.
  size_t commas = 0;
  for (size_t k = i; !sc.IsEnd(k); ++k) commas += sc.At(k) == ',';
  char* agent = nullptr;
  char* referrer = nullptr;
  if (commas >= 3) {
    agent = field();
    referrer = field();
    if (!referrer) return result;
    r->agentText = agent;
    r->referrerText = referrer;
    if (commas >= 4) {
      char* cookie = field();
      if (!cookie) return result;
      size_t length = std::strlen(cookie);
      if (length >= 2 && cookie[0] == '"' && cookie[length - 1] == '"') {
        cookie[length - 1] = 0;
        ++cookie;
      }
      r->cookieText = cookie;
    }
  }
  char* parameters = field();
  if (!parameters) return result;
  if (parameters[0] != 0 && std::strcmp(parameters, "-") != 0) {
    if (agent) {
      DecodeURLEscapes(agent);
      DecodeURLEscapes(referrer);
    }
    char* url = AppendRecordText(r, {r->urlText, "?", parameters});
    if (!url) return result;
    r->urlText = url;
  }
  switch (NormalizeMethodWord(r)) {
    case 0:
      result.restartWindow = true;
      return result;
    case 1:
      if (!SetFixedText(r, &HitRecord::protocolText, "FTP")) return result;
      break;
    default:
      if (!SetFixedText(r, &HitRecord::protocolText, "HTTP/1.0")) return result;
      break;
  }
  if (!FinishLogRecord(state, kLogKindIIS, r)) return result;
  result.rejected = false;
  return result;
}

LineParseResult ParseTimeStampLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  LineParseResult result;
  if (sc.At(0) == '/') return result;
  // Single blanks separate: weekday, month, day, time, year, server, client, method.
  size_t i = sc.Find(0, ' ');
  if (sc.At(i) != ' ') return result;
  size_t dateStart = i + 1;
  i = dateStart;
  for (int word = 0; word < 4; ++word) {
    i = sc.Find(i, ' ');
    if (sc.At(i) != ' ') return result;
    if (word < 3) ++i;
  }
  r->dateText = sc.EndField(dateStart, i);
  const char* HitRecord::*words[] = {&HitRecord::serverText, &HitRecord::hostText, &HitRecord::methodText};
  for (auto word : words) {
    size_t start = i + 1;
    i = sc.Find(start, ' ');
    if (sc.At(i) != ' ') return result;
    r->*word = sc.EndField(start, i);
  }
  size_t urlStart = i + 1;
  i = urlStart;
  while (!sc.IsEnd(i) && sc.At(i) != ' ' && sc.At(i) != '<' && sc.At(i) != '>') ++i;
  if (sc.IsEnd(i)) return result;
  size_t protocolStart = i + 1;
  r->urlText = CleanURL(sc.EndField(urlStart, i));
  i = protocolStart;
  while (!sc.IsEnd(i) && sc.At(i) != ' ' && sc.At(i) != '<' && sc.At(i) != '>') ++i;
  r->protocolText = sc.EndField(protocolStart, i);
  if (!SetFixedText(r, &HitRecord::statusText, "200") || !SetFixedText(r, &HitRecord::bytesSentText, "0"))
    return result;
  if (!FinishLogRecord(state, kLogKindTimeStamp, r)) return result;
  result.rejected = false;
  return result;
}

LineParseResult ParseTabLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  LineParseResult result;
  // Thirteen tab-separated fields; a null entry is read and ignored.
  const char* HitRecord::*fields[12] = {&HitRecord::dateText,   &HitRecord::hostText,     &HitRecord::serverText,
                                         nullptr,              &HitRecord::authUserText, &HitRecord::methodText,
                                         &HitRecord::urlText,  &HitRecord::referrerText, nullptr,
                                         &HitRecord::agentText, &HitRecord::statusText,  &HitRecord::bytesSentText};
  size_t i = 0;
  char* url = nullptr;
  for (auto field : fields) {
    size_t start = i;
    while (!sc.IsEnd(i) && sc.At(i) != '\t') ++i;
    if (sc.At(i) != '\t') return result;
    s[i] = 0;
    if (field) r->*field = s + start;
    if (field == &HitRecord::urlText) url = s + start;
    ++i;
  }
  DashToEmpty(r->serverText);
  DashToEmpty(r->authUserText);
  r->urlText = CleanURL(url);
  if (!SetFixedText(r, &HitRecord::protocolText, "HTTP/1.0")) return result;
  if (!FinishLogRecord(state, kLogKindTab, r)) return result;
  result.rejected = false;
  return result;
}

LineParseResult ParseKeyValueLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  LineParseResult result;
  size_t brace = sc.Find(0, '{');
  if (sc.At(brace) != '{') return result;
  size_t word = brace;
  while (word > 0 && (sc.At(word - 1) == ' ' || sc.At(word - 1) == '\t')) --word;
  if (word < 3 || !StartsWithNoCase(s + word - 3, "log")) return result;
  SetDefaultHostClasses(state, r);
  enum : unsigned { kStart = 1, kHost = 2, kMethod = 4, kUrl = 8, kStatus = 16, kBytes = 32 };
  unsigned seen = 0;
  size_t i = brace;
  bool lineEnded = false;
  while (!lineEnded) {
    i = sc.Find(i, '{');
    if (sc.At(i) != '{') break;
    ++i;
    while (sc.At(i) == ' ' || sc.At(i) == '\t') ++i;
    size_t keyStart = i;
    while (!sc.IsEnd(i) && sc.At(i) != ' ' && sc.At(i) != '\t' && sc.At(i) != '}') ++i;
    size_t keyEnd = i;
    char* value = SharedEmptyText();
    if (sc.At(i) == '}') {
      ++i;  // "{key}": no value
    } else if (sc.IsEnd(i)) {
      lineEnded = true;
    } else {
      // The value may sit in braces of its own: "{agent {Mozilla/4.0 (compatible)}}".
      while (sc.At(i) == ' ' || sc.At(i) == '\t' || sc.At(i) == '{') ++i;
      size_t valueStart = i;
      while (!sc.IsEnd(i) && sc.At(i) != '}') ++i;
      lineEnded = sc.IsEnd(i);
      s[i] = 0;
      value = s + valueStart;
      if (!lineEnded) ++i;
    }
    s[keyEnd] = 0;
    const char* key = s + keyStart;
    if (KeyIs(key, "start")) {
      r->dateText = value;
      int64_t seconds = ReadLogNumber(value);
      if (seconds < 0 || seconds > static_cast<int64_t>(UINT32_MAX)) return result;
      r->time = static_cast<uint32_t>(seconds);
      seen |= kStart;
    } else if (KeyIs(key, "host")) {
      r->hostText = value;
      CopyBounded(r->clientHost, sizeof r->clientHost, value);
      seen |= kHost;
    } else if (KeyIs(key, "addr")) {
      r->serverText = value;
    } else if (KeyIs(key, "method")) {
      r->methodText = value;
      if (!ClassifyMethod(r, value)) return result;
      seen |= kMethod;
    } else if (KeyIs(key, "url")) {
      r->urlText = value;
      seen |= kUrl;
    } else if (KeyIs(key, "status")) {
      r->statusText = value;
      r->status = ClampToInt32(ReadLogNumber(value));
      r->success = r->status >= 200 && r->status <= 399;
      seen |= kStatus;
    } else if (KeyIs(key, "bytes")) {
      r->bytesSentText = r->bytesReceivedText = value;
      r->bytes = ClampToUint32(ReadLogNumber(value));
      seen |= kBytes;
    } else if (KeyIs(key, "agent")) {
      r->agentText = value;
    } else if (KeyIs(key, "referrer")) {
      r->referrerText = value;
    }
  }
  if (seen != (kStart | kHost | kMethod | kUrl | kStatus | kBytes)) return result;
  if (!ConvertEpochToRecordTime(r)) return result;
  // Once the line is no longer read: a long address is cut into a copy appended to it.
  if (!SetRecordServerHost(r, r->serverText)) return result;
  result.rejected = false;
  return result;
}

LineParseResult ParseReferrerLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  size_t arrow = 0;
  while (!sc.IsEnd(arrow) && !(sc.At(arrow) == ' ' && sc.At(arrow + 1) == '-' && sc.At(arrow + 2) == '>')) ++arrow;
  if (sc.IsEnd(arrow)) return LineParseResult{};
  size_t page = arrow;
  while (sc.At(page) == ' ' || sc.At(page) == '-' || sc.At(page) == '>') ++page;
  size_t end = sc.Find(page, 0);
  char* pageText = sc.EndField(page, end);
  TrimTrailingSpaces(s, arrow);
  return ParseSyntheticLine(state, r, pageText, s, nullptr, kLogKindReferrer);
}

LineParseResult ParseDatedReferrerLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  s[sc.Find(0, 0)] = 0;
  return ParseSyntheticLine(state, r, nullptr, s, nullptr, kLogKindReferrer);
}

LineParseResult ParseAgentLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  LineScanner sc(s, length);
  s[sc.Find(0, 0)] = 0;
  return ParseSyntheticLine(state, r, nullptr, nullptr, s, kLogKindAgent);
}

LogLineParser ParserForLogKind(uint16_t kind) { return hitcore::EngineParserForKind(hitcore::ThisEngine(), kind); }
