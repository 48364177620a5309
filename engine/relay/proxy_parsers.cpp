// Parsers of the proxy line forms. Fields are cut in place (a zero byte at their end, trailing
// blanks removed); every read goes through the bounded LineScanner, so no line, however
// malformed, is read past its copy.
#include "proxy_parsers.h"

#include <cstring>

#include "line_scanner.h"
#include "log_record.h"
#include "log_text.h"
#include "w3c_parser.h"

namespace relay {
namespace {

// The shared date reader knows the forced orders by the web-log engine's codes.
constexpr uint16_t kSharedForcedCodeOffset = 4;

// Bracketed lines: the fields behind the byte count that are read, by their number.
constexpr int kFirstTailField = 9;
constexpr int kSecondBytesField = 12;
constexpr int kCacheResultField = 21;

// Comma-separated lines: 23 fields, those read by their number.
constexpr int kCommaFields = 23;
enum : int { kCommaClient = 0, kCommaUser = 1, kCommaAgent = 2, kCommaDate = 4, kCommaTime = 5 };
enum : int { kCommaSecondBytes = 13, kCommaBytes = 14, kCommaUrl = 18, kCommaOtherUrl = 19 };
enum : int { kCommaCacheResult = 21, kCommaStatus = 22 };

ProxyHitRecord* Proxy(HitRecord* record) { return static_cast<ProxyHitRecord*>(record); }

// What the field helpers give for a line that ends too soon.
constexpr size_t kRefused = SIZE_MAX;

bool IsDash(const char* text) { return text[0] == '-' && text[1] == 0; }

uint64_t ByteCount(const char* text) {
  if (!text[0] || IsDash(text)) return 0;
  const int64_t value = ReadLogNumber(text);
  return value > 0 ? static_cast<uint64_t>(value) : 0;
}

// The start of the blank-separated forms: the proxy values cleared, the client host cut at the
// first blank. The index of that blank, or kRefused.
size_t TakeClientHost(LineScanner& sc, ProxyHitRecord* r) {
  ClearProxyFields(r);
  const size_t end = sc.Find(0, ' ');
  if (sc.IsEnd(end)) return kRefused;
  r->hostText = sc.EndField(0, end);
  return end;
}

// The date between the "[" at `open` and its "]", then the method up to a blank (a leading
// double quote dropped; where `quoted`, required). Where the URL starts, or kRefused.
size_t TakeDateAndMethod(LineScanner& sc, size_t open, ProxyHitRecord* r, bool quoted) {
  const LineScanner::Field date = sc.Bracketed(open);
  if (!date.closed) return kRefused;
  r->dateText = sc.Take(date);
  size_t i = sc.SkipBlanks(date.end + 1);
  if (sc.At(i) == '"') {
    ++i;
  } else if (quoted) {
    return kRefused;
  }
  const LineScanner::Field method = sc.Plain(i);
  if (!method.closed) return kRefused;
  r->methodText = sc.Take(method);
  return sc.SkipBlanks(method.end + 1);
}

// The URL from `i` up to a blank or a double quote (a lone "?" at its end dropped where
// `dropLoneQuery`), cut and decoded. The index of what ended it (*quoted: a double quote), or
// kRefused.
size_t TakeURL(LineScanner& sc, size_t i, ProxyHitRecord* r, bool dropLoneQuery, bool* quoted) {
  const size_t end = sc.FindAnyOf(i, ' ', '"');
  if (sc.IsEnd(end)) return kRefused;
  *quoted = sc.At(end) == '"';
  size_t length = 0;
  char* url = sc.EndField(i, end, &length);
  if (dropLoneQuery && length > 0 && url[length - 1] == '?') url[--length] = 0;
  r->urlLength = static_cast<uint32_t>(CleanURL(url, length));
  r->urlText = url;
  return end;
}

// Where a short field from `i` ends: its first blank or the line end, as LineScanner::Find
// would say; without masks found byte by byte (the tail's fields are mostly "-" or a word,
// shorter than the word-wise search's set-up).
size_t ShortFieldEnd(const LineScanner& sc, size_t i) {
  if (sc.Masked(i)) return sc.Find(i, ' ');
  while (!sc.IsEnd(i) && sc.At(i) != ' ') ++i;
  return i;
}

LineParseResult Finished(LogParseState& state, ProxyDateKind kind, ProxyHitRecord* r) {
  LineParseResult result;
  result.rejected = !FinishProxyRecord(state, kind, r);
  return result;
}

void ExtraW3CField(HitRecord* record, int16_t field, char* text) {
  ProxyHitRecord* r = Proxy(record);
  if (field == kW3CFieldCached) {
    SetCacheResultText(r, text);
  } else if (field == kW3CFieldWholeUri) {
    // Used as it stands when the line has no stem.
    r->urlText = text;
    r->urlLength = 0;
  }
}

}  // namespace

const W3CForm kProxyW3CForm = {16, 48, false, true, true, ExtraW3CField, FinishRecordFields};

int SetForcedLogFormat(LogParseState& state, int32_t code) {
  if (code >= kProxyLogMicrosoftUS && code <= kProxyLogMicrosoftJapanese) {
    state.settings.forcedFormat = static_cast<uint16_t>(code + kSharedForcedCodeOffset);
    return 1;
  }
  state.settings.forcedFormat = 0;
  return 0;
}

void FinishRecordFields(const LogParseState& state, HitRecord* record) {
  ProxyHitRecord* r = Proxy(record);
  DeriveRecordValues(state, r);
  const uint64_t sum = ByteCount(r->bytesReceivedText) + ByteCount(r->bytesSentText);
  r->bytes = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
  ClassifyCacheResult(r);
  r->recordLength = kProxyHitRecordLength;
}

bool FinishProxyRecord(LogParseState& state, ProxyDateKind kind, ProxyHitRecord* r) {
  if (kind == ProxyDateKind::kBracketed) {
    if (!CommonLogDateToEngineTime(state.dates, r->dateText, &r->time)) return false;
  } else {
    std::tm fields;
    if (!ParseLogDateText(state, r->dateText, state.LogDateOrder(), &fields)) return false;
    if (!LoggedFieldsToEngineTime(state.dates, fields, &r->time)) return false;
  }
  if (!ClassifyMethod(r, r->methodText)) return false;
  StoreRecordHost(state, r);
  FinishRecordFields(state, r);
  return true;
}

namespace {

LineParseResult ParseBracketed(LogParseState& state, LineScanner& sc, HitRecord* record) {
  ProxyHitRecord* r = Proxy(record);
  const size_t hostEnd = TakeClientHost(sc, r);
  if (hostEnd == kRefused) return {};

  // Server and user: two single tokens before the date, or a server token and a user that
  // runs (blanks and all) up to the date's "[".
  const size_t server = sc.SkipBlanks(hostEnd + 1);
  const size_t serverEnd = sc.Find(server, ' ');
  if (sc.IsEnd(serverEnd)) return {};
  const size_t user = sc.SkipBlanks(serverEnd + 1);
  const size_t userEnd = sc.Find(user, ' ');
  size_t open = sc.IsEnd(userEnd) ? userEnd : sc.SkipBlanks(userEnd + 1);
  size_t userCut = userEnd;
  if (sc.IsEnd(userEnd) || sc.At(open) != '[') {
    open = sc.Find(user, '[');
    if (sc.At(open) != '[') return {};
    userCut = open;
  }
  r->serverText = sc.EndField(server, serverEnd);
  r->authUserText = sc.EndField(user, userCut);
  DashToEmpty(r->serverText);
  DashToEmpty(r->authUserText);

  const size_t url = TakeDateAndMethod(sc, open, r, true);
  if (url == kRefused) return {};
  bool urlQuoted = false;
  const size_t urlEnd = TakeURL(sc, url, r, true, &urlQuoted);
  if (urlEnd == kRefused) return {};
  size_t afterRequest = urlEnd + 1;
  if (!urlQuoted) {
    const size_t protocol = sc.SkipBlanks(urlEnd + 1);
    const size_t quote = sc.Find(protocol, '"');
    if (sc.IsEnd(quote)) return {};
    r->protocolText = sc.EndField(protocol, quote);
    afterRequest = quote + 1;
  }

  size_t i = sc.SkipBlanks(afterRequest);
  const size_t statusEnd = sc.Find(i, ' ');
  if (sc.IsEnd(statusEnd)) return {};
  r->statusText = sc.EndField(i, statusEnd);
  i = statusEnd + 1;
  while (!sc.IsEnd(i) && !IsDigit(sc.At(i)) && sc.At(i) != '-') ++i;
  if (sc.IsEnd(i)) return {};

  size_t end = sc.Find(i, ' ');
  bool more = !sc.IsEnd(end);
  r->bytesSentText = sc.EndField(i, end);
  if (more && sc.Masked(end)) {
    // The two fields read, found by counting the fields before them in the masks.
    const size_t second = sc.NthRunStart(end, kSecondBytesField - kFirstTailField + 1);
    if (sc.IsEnd(second)) return Finished(state, ProxyDateKind::kBracketed, r);
    const size_t secondEnd = sc.Find(second, ' ');
    const size_t cache = sc.NthRunStart(secondEnd, kCacheResultField - kSecondBytesField);
    r->bytesReceivedText = sc.EndField(second, secondEnd);
    if (!sc.IsEnd(cache)) SetCacheResultText(r, sc.EndField(cache, sc.Find(cache, ' ')));
    return Finished(state, ProxyDateKind::kBracketed, r);
  }
  for (int field = kFirstTailField; more && field <= kCacheResultField; ++field) {
    i = sc.SkipBlanks(end + 1);
    if (sc.IsEnd(i)) break;
    end = ShortFieldEnd(sc, i);
    more = !sc.IsEnd(end);
    if (field == kSecondBytesField) {
      r->bytesReceivedText = sc.EndField(i, end);
    } else if (field == kCacheResultField) {
      SetCacheResultText(r, sc.EndField(i, end));
    }
  }
  return Finished(state, ProxyDateKind::kBracketed, r);
}

LineParseResult ParseDayName(LogParseState& state, LineScanner& sc, HitRecord* record) {
  ProxyHitRecord* r = Proxy(record);
  const size_t hostEnd = TakeClientHost(sc, r);
  if (hostEnd == kRefused) return {};

  // "- -" or "--" means no user; else the user follows the "-" up to the date's "[".
  const size_t dash = sc.Find(hostEnd + 1, '-');
  if (sc.At(dash) != '-') return {};
  size_t open;
  const size_t afterBlanks = sc.SkipBlanks(dash + 1);
  if (sc.At(dash + 1) == '-' || (sc.At(dash + 1) == ' ' && sc.At(afterBlanks) == '-')) {
    open = sc.SkipBlanks((sc.At(dash + 1) == '-' ? dash + 1 : afterBlanks) + 1);
    if (sc.At(open) != '[') return {};
  } else {
    open = sc.Find(afterBlanks, '[');
    if (sc.At(open) != '[') return {};
    r->authUserText = sc.EndField(afterBlanks, open);
  }

  const size_t url = TakeDateAndMethod(sc, open, r, false);
  if (url == kRefused) return {};
  bool urlQuoted = false;
  const size_t urlEnd = TakeURL(sc, url, r, false, &urlQuoted);
  if (urlEnd == kRefused) return {};

  // Behind an unquoted URL the cache result (the request then succeeded); behind a quoted
  // one the status.
  size_t i = sc.SkipBlanks(urlEnd + 1);
  const size_t wordEnd = sc.Find(i, ' ');
  if (sc.IsEnd(wordEnd)) return {};
  if (urlQuoted) {
    r->statusText = sc.EndField(i, wordEnd);
  } else {
    SetCacheResultText(r, sc.EndField(i, wordEnd));
  }
  i = sc.SkipBlanks(wordEnd + 1);
  if (sc.IsEnd(i)) return {};
  r->bytesSentText = sc.EndField(i, sc.Find(i, ' '));

  // Last: the appended text may move the line copy.
  if (!urlQuoted) {
    char* status = AppendRecordText(r, {"200"});
    if (!status) return {};
    r->statusText = status;
  }
  return Finished(state, ProxyDateKind::kBracketed, r);
}

LineParseResult ParseComma(LogParseState& state, LineScanner& sc, HitRecord* record) {
  ProxyHitRecord* r = Proxy(record);
  ClearProxyFields(r);

  size_t starts[kCommaFields], ends[kCommaFields];
  size_t i = 0;
  for (int field = 0; field < kCommaFields; ++field) {
    starts[field] = i;
    ends[field] = sc.Find(i, ',');
    if (sc.At(ends[field]) != ',') {
      if (field < kCommaStatus) return {};
      break;
    }
    i = sc.SkipBlanks(ends[field] + 1);
  }
  auto take = [&](int field) { return sc.EndField(starts[field], ends[field]); };

  // The URL: the first of two fields that is an absolute "http://" URL.
  char* url = take(kCommaUrl);
  if (!StartsWithNoCase(url, "http://")) {
    url = take(kCommaOtherUrl);
    if (!StartsWithNoCase(url, "http://")) return {};
  }
  r->urlText = CleanURL(url);

  char* client = take(kCommaClient);
  r->hostText = IsDash(client) ? SharedEmptyText() : client;  // the host then is "Unknown"
  r->authUserText = take(kCommaUser);
  DashToEmpty(r->authUserText);
  char* agent = take(kCommaAgent);
  if (agent[0] != '-') r->agentText = agent;
  // Date and time fields are read as one text, the comma between them kept.
  r->dateText = sc.EndField(starts[kCommaDate], ends[kCommaTime]);
  r->bytesReceivedText = take(kCommaSecondBytes);
  r->bytesSentText = take(kCommaBytes);
  SetCacheResultText(r, take(kCommaCacheResult));
  r->statusText = take(kCommaStatus);

  if (!FinishProxyRecord(state, ProxyDateKind::kOrdered, r)) return {};
  // The form has no method: its requests count as GET.
  if (r->methodCode == kMethodOther) r->methodCode = kMethodGet;
  LineParseResult result;
  result.rejected = false;
  return result;
}

}  // namespace

LineParseResult ParseBracketedLogLine(LogParseState& state, char* s, HitRecord* record, uint32_t length) {
  LineScanner sc(s, length);
  return ParseBracketed(state, sc, record);
}

LineParseResult ParseDayNameLogLine(LogParseState& state, char* s, HitRecord* record, uint32_t length) {
  LineScanner sc(s, length);
  return ParseDayName(state, sc, record);
}

LineParseResult ParseCommaLogLine(LogParseState& state, char* s, HitRecord* record, uint32_t length) {
  LineScanner sc(s, length);
  return ParseComma(state, sc, record);
}

LineParseResult ParseW3CLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length) {
  ClearProxyFields(Proxy(record));
  return ParseW3CLogLineAs(kProxyW3CForm, state, line, record, length);
}

LineParseResult ParseSurveyedLogLine(uint16_t kind, LogParseState& state, char* line, HitRecord* record,
                                     uint32_t length, const LineSurvey& survey, const LineMasks* masks) {
  LineScanner sc(line, length, masks, survey.stop);
  switch (kind) {
    case kProxyFormBracketed:
      return ParseBracketed(state, sc, record);
    case kProxyFormDayName:
      return ParseDayName(state, sc, record);
    case kProxyFormComma:
      return ParseComma(state, sc, record);
    case kProxyFormW3C:
      // Directives and tab-separated lines are read without the masks (tabs separate too).
      if (survey.tabs == 0 && line[0] != '#') {
        ClearProxyFields(Proxy(record));
        return ParseFramedW3CLogLineAs(kProxyW3CForm, state, line, record, length, survey.stop, masks);
      }
      return relay::ParseW3CLogLine(state, line, record, length);
    default:
      return {};
  }
}

}  // namespace relay
