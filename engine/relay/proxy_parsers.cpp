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

// Comma-separated lines.
constexpr int kCommaFields = 23;
enum : int {
  kCommaClient = 0,
  kCommaUser = 1,
  kCommaAgent = 2,
  kCommaDate = 4,
  kCommaTime = 5,
  kCommaSecondBytes = 13,
  kCommaBytes = 14,
  kCommaUrl = 18,
  kCommaOtherUrl = 19,
  kCommaCacheResult = 21,
  kCommaStatus = 22,
};

ProxyHitRecord* Proxy(HitRecord* record) { return static_cast<ProxyHitRecord*>(record); }

// A URL field as every form keeps it: cut to 260 characters, %XX decoded.
char* CleanURL(char* url) {
  LimitURLLength(url);
  DecodeURLEscapes(url);
  return url;
}

bool IsDash(const char* text) { return text[0] == '-' && text[1] == 0; }

uint64_t ByteCount(const char* text) {
  if (!text[0] || IsDash(text)) return 0;
  const int64_t value = ReadLogNumber(text);
  return value > 0 ? static_cast<uint64_t>(value) : 0;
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

// Sixteen names, 48 columns, the agent as it stands, dates with "-" or ":", malformed lines
// and directives shown.
const W3CForm kProxyW3CForm = {16, 48, false, true, true, ExtraW3CField, FinishRecordFields};

}  // namespace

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

LineParseResult ParseBracketedLogLine(LogParseState& state, char* s, HitRecord* record, uint32_t length) {
  ProxyHitRecord* r = Proxy(record);
  ClearProxyFields(r);
  const LineParseResult rejected;
  LineScanner sc(s, length);

  const size_t hostEnd = sc.Find(0, ' ');
  if (sc.IsEnd(hostEnd)) return rejected;
  r->hostText = sc.EndField(0, hostEnd);

  // Server and user: two single tokens before the date, or a server token and a user that
  // runs (blanks and all) up to the date's "[".
  const size_t server = sc.SkipBlanks(hostEnd + 1);
  const size_t serverEnd = sc.Find(server, ' ');
  if (sc.IsEnd(serverEnd)) return rejected;
  const size_t user = sc.SkipBlanks(serverEnd + 1);
  const size_t userEnd = sc.Find(user, ' ');
  size_t open = sc.IsEnd(userEnd) ? userEnd : sc.SkipBlanks(userEnd + 1);
  size_t userCut = userEnd;
  if (sc.IsEnd(userEnd) || sc.At(open) != '[') {
    open = sc.Find(user, '[');
    if (sc.At(open) != '[') return rejected;
    userCut = open;
  }
  r->serverText = sc.EndField(server, serverEnd);
  r->authUserText = sc.EndField(user, userCut);
  DashToEmpty(r->serverText);
  DashToEmpty(r->authUserText);

  const LineScanner::Field date = sc.Bracketed(open);
  if (!date.closed) return rejected;
  r->dateText = sc.Take(date);

  size_t i = sc.SkipBlanks(date.end + 1);
  if (sc.At(i) != '"') return rejected;
  const LineScanner::Field method = sc.Plain(i + 1);
  if (!method.closed) return rejected;
  r->methodText = sc.Take(method);

  i = sc.SkipBlanks(method.end + 1);
  const size_t urlEnd = sc.FindAnyOf(i, ' ', '"');
  if (sc.IsEnd(urlEnd)) return rejected;
  const bool urlQuoted = sc.At(urlEnd) == '"';
  size_t urlLength = 0;
  char* url = sc.EndField(i, urlEnd, &urlLength);
  if (urlLength > 0 && url[urlLength - 1] == '?') url[urlLength - 1] = 0;
  r->urlText = CleanURL(url);

  size_t afterRequest = urlEnd + 1;
  if (!urlQuoted) {
    const size_t protocol = sc.SkipBlanks(urlEnd + 1);
    const size_t quote = sc.Find(protocol, '"');
    if (sc.IsEnd(quote)) return rejected;
    r->protocolText = sc.EndField(protocol, quote);
    afterRequest = quote + 1;
  }

  i = sc.SkipBlanks(afterRequest);
  const size_t statusEnd = sc.Find(i, ' ');
  if (sc.IsEnd(statusEnd)) return rejected;
  r->statusText = sc.EndField(i, statusEnd);
  i = statusEnd + 1;
  while (!sc.IsEnd(i) && !IsDigit(sc.At(i)) && sc.At(i) != '-') ++i;
  if (sc.IsEnd(i)) return rejected;

  size_t end = sc.Find(i, ' ');
  bool more = !sc.IsEnd(end);
  r->bytesSentText = sc.EndField(i, end);
  for (int field = kFirstTailField; more && field <= kCacheResultField; ++field) {
    i = sc.SkipBlanks(end + 1);
    if (sc.IsEnd(i)) break;
    end = sc.Find(i, ' ');
    more = !sc.IsEnd(end);
    if (field == kSecondBytesField) {
      r->bytesReceivedText = sc.EndField(i, end);
    } else if (field == kCacheResultField) {
      SetCacheResultText(r, sc.EndField(i, end));
    }
  }
  return Finished(state, ProxyDateKind::kBracketed, r);
}

LineParseResult ParseDayNameLogLine(LogParseState& state, char* s, HitRecord* record, uint32_t length) {
  ProxyHitRecord* r = Proxy(record);
  ClearProxyFields(r);
  const LineParseResult rejected;
  LineScanner sc(s, length);

  const size_t hostEnd = sc.Find(0, ' ');
  if (sc.IsEnd(hostEnd)) return rejected;
  r->hostText = sc.EndField(0, hostEnd);

  // "- -" or "--" means no user; else the user follows the "-" up to the date's "[".
  const size_t dash = sc.Find(hostEnd + 1, '-');
  if (sc.At(dash) != '-') return rejected;
  size_t open;
  const size_t afterBlanks = sc.SkipBlanks(dash + 1);
  if (sc.At(dash + 1) == '-' || (sc.At(dash + 1) == ' ' && sc.At(afterBlanks) == '-')) {
    open = sc.SkipBlanks((sc.At(dash + 1) == '-' ? dash + 1 : afterBlanks) + 1);
    if (sc.At(open) != '[') return rejected;
  } else {
    open = sc.Find(afterBlanks, '[');
    if (sc.At(open) != '[') return rejected;
    r->authUserText = sc.EndField(afterBlanks, open);
  }

  const LineScanner::Field date = sc.Bracketed(open);
  if (!date.closed) return rejected;
  r->dateText = sc.Take(date);

  size_t i = sc.SkipBlanks(date.end + 1);
  if (sc.At(i) == '"') ++i;
  const LineScanner::Field method = sc.Plain(i);
  if (!method.closed) return rejected;
  r->methodText = sc.Take(method);

  i = sc.SkipBlanks(method.end + 1);
  const size_t urlEnd = sc.FindAnyOf(i, ' ', '"');
  if (sc.IsEnd(urlEnd)) return rejected;
  const bool urlQuoted = sc.At(urlEnd) == '"';
  r->urlText = CleanURL(sc.EndField(i, urlEnd));

  // Behind an unquoted URL the cache result (the request then succeeded); behind a quoted
  // one the status.
  i = sc.SkipBlanks(urlEnd + 1);
  const size_t wordEnd = sc.Find(i, ' ');
  if (sc.IsEnd(wordEnd)) return rejected;
  if (urlQuoted) {
    r->statusText = sc.EndField(i, wordEnd);
  } else {
    SetCacheResultText(r, sc.EndField(i, wordEnd));
  }
  i = sc.SkipBlanks(wordEnd + 1);
  if (sc.IsEnd(i)) return rejected;
  r->bytesSentText = sc.EndField(i, sc.Find(i, ' '));

  // Last: the appended text may move the line copy.
  if (!urlQuoted) {
    char* status = AppendRecordText(r, {"200"});
    if (!status) return rejected;
    r->statusText = status;
  }
  return Finished(state, ProxyDateKind::kBracketed, r);
}

LineParseResult ParseCommaLogLine(LogParseState& state, char* s, HitRecord* record, uint32_t length) {
  ProxyHitRecord* r = Proxy(record);
  ClearProxyFields(r);
  const LineParseResult rejected;
  LineScanner sc(s, length);

  size_t starts[kCommaFields], ends[kCommaFields];
  size_t i = 0;
  for (int field = 0; field < kCommaFields; ++field) {
    starts[field] = i;
    ends[field] = sc.Find(i, ',');
    if (sc.At(ends[field]) != ',') {
      if (field < kCommaStatus) return rejected;
      break;
    }
    i = sc.SkipBlanks(ends[field] + 1);
  }
  auto take = [&](int field) { return sc.EndField(starts[field], ends[field]); };

  // The URL: the first of two fields that is an absolute "http://" URL.
  char* url = take(kCommaUrl);
  if (!StartsWithNoCase(url, "http://")) {
    url = take(kCommaOtherUrl);
    if (!StartsWithNoCase(url, "http://")) return rejected;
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

  if (!FinishProxyRecord(state, ProxyDateKind::kOrdered, r)) return rejected;
  // The form has no method: its requests count as GET.
  if (r->methodCode == kMethodOther) r->methodCode = kMethodGet;
  LineParseResult result;
  result.rejected = false;
  return result;
}

LineParseResult ParseW3CLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length) {
  ClearProxyFields(Proxy(record));
  return ParseW3CLogLineAs(kProxyW3CForm, state, line, record, length);
}

LogLineParser ProxyParserForForm(uint16_t form) {
  switch (form) {
    case kProxyFormBracketed: return ParseBracketedLogLine;
    case kProxyFormComma: return ParseCommaLogLine;
    case kProxyFormW3C: return ParseW3CLogLine;
    case kProxyFormDayName: return ParseDayNameLogLine;
    default: return nullptr;
  }
}

}  // namespace relay
