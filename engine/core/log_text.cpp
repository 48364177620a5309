#include "log_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine_texts.h"
#include "host_classes.h"
#include "log_record.h"
#include "log_settings.h"
#include "text_utf8.h"

size_t SkipSpaces(const char* text, size_t index) {
  while (text[index] != 0 && text[index + 1] == ' ') ++index;
  return index;
}

void LimitURLLength(char* url) {
  size_t length = std::strlen(url);
  if (length <= 260) return;
  if (std::memchr(url, '?', length)) {
    std::memcpy(url + 256, "...", 4);
  } else {
    url[260] = 0;
  }
}

void DecodeURLEscapes(char* url) { DecodeEscapesToUtf8(url); }

void RewriteColdFusionURL(HitRecord* record, bool disabled) {
  if (disabled) return;
  // "dbml.exe?template=" within the first 259 characters, case ignored, then ".dbm" behind it.
  static constexpr std::string_view kBefore = "dbml.exe", kAfter = "template=";
  const char* url = record->urlText;
  // A measured URL needs no measuring up to the place the pattern must lie in.
  size_t length = record->urlLength != 0 ? std::min<size_t>(record->urlLength, 259) : strnlen(url, 259);
  auto sameNoCase = [url](size_t at, std::string_view word) {
    for (size_t k = 0; k < word.size(); ++k) {
      if (ToLowerAscii(url[at + k]) != word[k]) return false;
    }
    return true;
  };
  if (length < kBefore.size() + 1 + kAfter.size()) return;
  // Question marks from the first place the pattern can have one up to the last.
  const size_t lastQuestion = length - 1 - kAfter.size();
  for (size_t q = kBefore.size(); q <= lastQuestion; ++q) {
    const void* question = std::memchr(url + q, '?', lastQuestion + 1 - q);
    if (!question) return;
    q = static_cast<size_t>(static_cast<const char*>(question) - url);
    if (!sameNoCase(q - kBefore.size(), kBefore) || !sameNoCase(q + 1, kAfter)) continue;
    size_t target = q + 1 + kAfter.size();
    bool dbm = false;
    for (size_t k = target; k + 4 <= length && !dbm; ++k) dbm = sameNoCase(k, ".dbm");
    if (!dbm) return;
    record->urlText += target;
    record->urlLength = 0;  // measured again
    if (const char* amp = std::strchr(record->urlText, '&')) *const_cast<char*>(amp) = '?';
    return;
  }
}

int NormalizeMethodWord(HitRecord* record) {
  // The method text lies in the record's writable line buffer (or is the empty text).
  char* method = const_cast<char*>(record->methodText);
  size_t length = 0;
  for (; method[length]; ++length) method[length] = ToUpperAscii(method[length]);
  // The usual words hold neither "SENT" nor "CREATED": no search for those.
  const std::string_view word(method, length);
  if (word == "GET" || word == "POST" || word == "HEAD") return 2;
  if (std::strstr(method, "SENT")) {
    std::memcpy(method, "GET", 4);
    return 1;
  }
  if (std::strstr(method, "CREATED")) {
    std::memcpy(method, "PUT", 4);
    return 1;
  }
  if (std::strncmp(method, "GET", 3) == 0 || std::strncmp(method, "POST", 4) == 0 ||
      std::strncmp(method, "HEAD", 4) == 0)
    return 2;
  return 0;
}

bool ClassifyMethod(HitRecord* record, const char* method) {
  // The four words begin differently but for PUT and POST: the first letters tell which one to
  // compare (a NUL ends the comparison, it matches no letter).
  uint16_t code = kMethodOther;
  switch (ToUpperAscii(method[0])) {
    case 'G':
      if (ToUpperAscii(method[1]) == 'E' && ToUpperAscii(method[2]) == 'T') code = kMethodGet;
      break;
    case 'P':
      if (ToUpperAscii(method[1]) == 'U' && ToUpperAscii(method[2]) == 'T') {
        code = kMethodPut;
      } else if (ToUpperAscii(method[1]) == 'O' && ToUpperAscii(method[2]) == 'S' && ToUpperAscii(method[3]) == 'T') {
        code = kMethodPost;
      }
      break;
    case 'H':
      if (ToUpperAscii(method[1]) == 'E' && ToUpperAscii(method[2]) == 'A' && ToUpperAscii(method[3]) == 'D')
        code = kMethodHead;
      break;
    default:
      break;
  }
  record->methodCode = code;
  return code != kMethodOther || method[0] == 0;
}

const LogHostTexts& LogHostTextsOf(LogParseState& state) {
  LogHostTexts& texts = state.hostTexts;
  if (texts.known) return texts;
  const char* numericIP = LogEngineText(kTextNumericIP);
  const char* none = LogEngineText(kTextNone);
  const char* unknown = LogEngineText(kTextUnknown);
  const HostClassRefs before = texts.classes;
  texts = LogHostTexts{};
  CopyBounded(texts.numericIP, sizeof texts.numericIP, numericIP);
  CopyBounded(texts.none, sizeof texts.none, none);
  CopyBounded(texts.unknown, sizeof texts.unknown, unknown);
  // Each cut to its field; the texts kept before are taken again when they are the same (texts
  // the language lacks are asked for at every record).
  auto keep = [](const char* before, const char* text, size_t size) {
    const std::string_view cut(text, strnlen(text, size - 1));
    return before && cut == before ? before : KeepClassText(cut);
  };
  texts.classes.domainText = keep(before.domainText, texts.numericIP, kDomainSize);
  texts.classes.typeText = keep(before.typeText, texts.none, kDomainTypeSize);
  texts.classes.countryText = keep(before.countryText, texts.unknown, kCountrySize);
  // A text the language does not have yet is asked for again (a client may register later).
  texts.known = std::strcmp(numericIP, ENGINE_TEXT_NOT_FOUND) != 0 && std::strcmp(none, ENGINE_TEXT_NOT_FOUND) != 0 &&
                std::strcmp(unknown, ENGINE_TEXT_NOT_FOUND) != 0;
  return texts;
}

void SetDefaultHostClasses(LogParseState& state, HitRecord* record) {
  record->classes = LogHostTextsOf(state).classes;
}

void StoreRecordHost(LogParseState& state, HitRecord* record) {
  StoreRecordHost(state, record, std::strlen(record->hostText));
}

void StoreRecordHost(LogParseState& state, HitRecord* record, size_t length) {
  const char* name = record->hostText;
  record->clientHost[0] = 0;
  if (length <= 59) {
    std::memcpy(record->clientHost, name, length + 1);
  } else {
    // Keep the longest tail of whole domain labels that still fits.
    size_t cut = 0;
    for (size_t i = length - 1; i >= 1; --i) {
      if (name[i] != '.') continue;
      if (length - i <= 55) {
        cut = i;
        continue;
      }
      CopyBounded(record->clientHost, 60, name + cut);
      break;
    }
  }
  if (record->clientHost[0] == 0) CopyBounded(record->clientHost, 60, LogHostTextsOf(state).unknown);
  SetDefaultHostClasses(state, record);
}

bool BuildSyntheticLogLine(LogParseState& state, HitRecord* record, const char* page, const char* referrer,
                           const char* agent) {
  std::string_view pageText = page && *page ? page : "/";
  std::string_view referrerText = referrer && *referrer ? referrer : "-";
  std::string_view agentText = agent ? agent : "";
  static constexpr std::string_view kZero("\0", 1);
  // hostText, serverText, authUserText, dateText, methodText, urlText, protocolText,
  // statusText, bytesSentText, referrerText, agentText, bytesReceivedText, serverNameText,
  // cookieText, each zero-terminated.
  char* out = AppendRecordText(record, {"localhost", kZero, kZero, kZero, "01/Jan/1997:00:00:00 +0000", kZero,
                                        "GET", kZero, pageText, kZero, "HTTP/1.0", kZero, "200", kZero, "0", kZero,
                                        referrerText, kZero, agentText, kZero, "0", kZero, kZero});
  if (!out) return false;
  char* const start = out;
  const char* HitRecord::*order[] = {&HitRecord::hostText,     &HitRecord::serverText,        &HitRecord::authUserText,
                                &HitRecord::dateText,     &HitRecord::methodText,        &HitRecord::urlText,
                                &HitRecord::protocolText, &HitRecord::statusText,        &HitRecord::bytesSentText,
                                &HitRecord::referrerText, &HitRecord::agentText,         &HitRecord::bytesReceivedText,
                                &HitRecord::serverNameText, &HitRecord::cookieText};
  for (auto field : order) {
    record->*field = out;
    out += std::strlen(out) + 1;
  }
  CopyBounded(record->clientHost, sizeof record->clientHost, "localhost");
  record->serverHost = SharedEmptyText();
  SetDefaultHostClasses(state, record);
  record->methodCode = kMethodGet;
  record->status = 200;
  record->success = 1;
  record->recordLength = static_cast<uint32_t>(out - start);
  return true;
}

int64_t ReadSignedLogNumber(const char* text) {
  size_t i = 0;
  while (i < 19 && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < 19 && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < 19 && IsDigit(text[i]); ++i) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  if (value > static_cast<uint64_t>(INT64_MAX)) value = INT64_MAX;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

void CopyBounded(char* out, size_t size, const char* text) {
  size_t length = strnlen(text, size - 1);
  std::memcpy(out, text, length);
  out[length] = 0;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  // Only as much of the (possibly long) text as the prefix needs is looked at; the text's end
  // differs from every prefix character. The parsers ask this of every line.
  for (; *prefix; ++text, ++prefix) {
    if (ToLowerAscii(*text) != ToLowerAscii(*prefix)) return false;
  }
  return true;
}
