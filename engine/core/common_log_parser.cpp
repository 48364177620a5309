// Common and combined log lines and their variants: a server word before or after the date,
// user names with blanks, referrer, agent and cookie in quotes, a bracketed cookie, the
// "request, agent| referrer, protocol" embedded form, and agent/referrer written on the
// following line.
#include <cstring>

#include "log_parsers.h"
#include "log_record.h"
#include "log_text.h"

namespace {

inline bool IsEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

size_t SkipBlanks(const char* s, size_t i) {
  while (s[i] == ' ') ++i;
  return i;
}

// Index of the first `c` from `i`, or of the line end when that comes first. strcspn stops at
// the zero byte by itself and passes over long fields (referrer, agent) many bytes at a time.
size_t FindInLine(const char* s, size_t i, char c) {
  const char stops[4] = {'\r', '\n', c, 0};
  return i + std::strcspn(s + i, stops);
}

// Ends the field at `at` (zero byte, trailing blanks removed) and returns its text.
char* EndField(char* s, size_t start, size_t at) {
  TrimTrailingSpaces(s, at);
  return s + start;
}

// Index behind the terminator at `i` (a second CR or LF belongs to the same terminator).
size_t AfterTerminator(const char* s, size_t i) {
  if (!IsLineEnd(s[i])) return i;
  ++i;
  if (IsLineEnd(s[i])) ++i;
  return i;
}

char* CleanURL(char* url) {
  LimitURLLength(url);
  DecodeURLEscapes(url);
  return url;
}

// Agent and referrer written on the line after the request; returns the new consumed count.
size_t ReadFollowOnLine(char* s, HitRecord* record, size_t next) {
  if (s[next] == '/') {
    size_t end = FindInLine(s, next, 0);
    if (!IsLineEnd(s[end])) return next;
    size_t blanks = 0, third = 0, last = 0;
    for (size_t i = next; i < end; ++i) {
      if (s[i] != ' ') continue;
      if (++blanks == 3) third = i;
      last = i;
    }
    if (blanks < 3) return next;
    size_t after = AfterTerminator(s, end);
    s[end] = 0;
    record->referrerText = s + last + 1;
    s[last] = 0;
    record->agentText = third < last ? s + third + 1 : SharedEmptyText();
    return after;
  }
  size_t stop = next;
  while (!IsEnd(s[stop]) && s[stop] != '[' && s[stop] != ']' && s[stop] != '|') ++stop;
  if (s[stop] != '|') return next;
  size_t end = FindInLine(s, stop, 0);
  if (!IsLineEnd(s[end])) return next;
  size_t after = AfterTerminator(s, end);
  s[end] = 0;
  s[stop] = 0;
  record->agentText = s + next;
  record->referrerText = s + SkipBlanks(s, stop + 1);
  return after;
}

// "GET /url, agent| referrer, [?query ]protocol" status bytes. `comma` ends the URL.
[[nodiscard]] bool ParseEmbeddedRequestFields(char* s, HitRecord* record, size_t urlStart, size_t comma) {
  record->urlText = CleanURL(EndField(s, urlStart, comma));
  if (IsEnd(s[comma + 1])) return false;
  size_t agentStart = comma + 2;
  size_t bar = FindInLine(s, agentStart, '|');
  if (s[bar] != '|' || IsEnd(s[bar + 1])) return false;
  record->agentText = EndField(s, agentStart, bar);
  size_t referrerStart = bar + 2;
  size_t comma2 = FindInLine(s, referrerStart, ',');
  if (s[comma2] != ',') return false;
  record->referrerText = CleanURL(EndField(s, referrerStart, comma2));
  size_t protocolStart = SkipBlanks(s, comma2 + 1);
  size_t quote = FindInLine(s, protocolStart, '"');
  if (s[quote] != '"') return false;
  size_t question = protocolStart;
  while (question < quote && s[question] != '?') ++question;
  char* query = nullptr;
  if (question < quote) {
    size_t lastBlank = quote;
    for (size_t i = question; i < quote; ++i) {
      if (s[i] == ' ') lastBlank = i;
    }
    query = s + question;
    if (lastBlank < quote) {
      record->protocolText = EndField(s, lastBlank + 1, quote);
      TrimTrailingSpaces(s, lastBlank);
    } else {
      s[quote] = 0;
    }
  } else {
    record->protocolText = EndField(s, protocolStart, quote);
  }
  size_t statusStart = SkipBlanks(s, quote + 1);
  size_t statusEnd = FindInLine(s, statusStart, ' ');
  if (s[statusEnd] != ' ') return false;
  size_t bytesStart = SkipBlanks(s, statusEnd + 1);
  if (IsEnd(s[bytesStart])) return false;
  size_t bytesEnd = FindInLine(s, bytesStart, 0);
  record->statusText = EndField(s, statusStart, statusEnd);
  record->bytesSentText = EndField(s, bytesStart, bytesEnd);
  if (query && *query) {
    char* url = AppendRecordText(record, {record->urlText, query});
    if (!url) return false;
    record->urlText = url;
  }
  return true;
}

// Whether a comma at `comma` inside the quoted request starts the embedded form: a "|"
// must follow before the request's closing quote. Otherwise the comma is part of the URL.
bool IsEmbeddedForm(const char* s, size_t comma) {
  for (size_t i = comma + 1; !IsEnd(s[i]) && s[i] != '"'; ++i) {
    if (s[i] == '|') return true;
  }
  return false;
}

// The opening quote of a quoted field at `i` is passed over.
size_t OpenQuoted(const char* s, size_t i) { return s[i] == '"' ? i + 1 : i; }

// Behind a closing quote at `quote`: the next quoted field when blanks and a quote follow.
size_t NextQuoted(const char* s, size_t quote) {
  size_t i = SkipBlanks(s, quote + 1);
  return s[i] == '"' ? i : quote + 1;
}

}  // namespace

LineParseResult ParseCommonLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t /*length*/) {
  LineParseResult result;
  // Fields that end at the line end overwrite its first terminator byte: note where the
  // line ends first.
  const size_t lineEnd = FindInLine(s, 0, 0);
  if (!IsLineEnd(s[lineEnd])) return result;
  const size_t afterLine = AfterTerminator(s, lineEnd);
  // State 0: the client host.
  size_t i = FindInLine(s, 0, ' ');
  if (s[i] != ' ') return result;
  r->hostText = EndField(s, 0, i);
  i = SkipBlanks(s, i + 1);
  size_t dateStart;
  // Two single-blank-separated words before the "[": server and user.
  size_t word1End = FindInLine(s, i, ' ');
  size_t word2End = s[word1End] == ' ' ? FindInLine(s, word1End + 1, ' ') : word1End;
  if (s[word1End] == ' ' && s[word2End] == ' ' && s[word2End + 1] == '[') {
    r->serverText = EndField(s, i, word1End);
    if (std::strchr(r->serverText, '/')) r->serverText = SharedEmptyText();
    DashToEmpty(r->serverText);
    r->authUserText = EndField(s, word1End + 1, word2End);
    DashToEmpty(r->authUserText);
    dateStart = word2End + 2;
  } else {
    // State 1: the server word.
    size_t end = FindInLine(s, i, ' ');
    if (s[end] != ' ') return result;
    r->serverText = EndField(s, i, end);
    if (std::strchr(r->serverText, '/')) r->serverText = SharedEmptyText();
    DashToEmpty(r->serverText);
    i = SkipBlanks(s, end + 1);
    // State 2: the user, which runs on to the "[" when it holds blanks.
    size_t userStart = i;
    end = FindInLine(s, i, ' ');
    if (s[end] != ' ') return result;
    size_t bracket;
    if (s[end + 1] == '[') {
      bracket = end + 1;
    } else {
      bracket = FindInLine(s, end, '[');
      if (s[bracket] != '[') return result;
      end = bracket;
    }
    r->authUserText = EndField(s, userStart, end);
    DashToEmpty(r->authUserText);
    dateStart = bracket + 1;
  }
  // State 3: the date, then an optional server word.
  size_t dateEnd = FindInLine(s, dateStart, ']');
  if (s[dateEnd] != ']') return result;
  r->dateText = EndField(s, dateStart, dateEnd);
  i = SkipBlanks(s, dateEnd + 1);
  if (s[i] != '"') {
    size_t end = FindInLine(s, i, ' ');
    if (s[end] != ' ') return result;
    r->serverText = EndField(s, i, end);
    DashToEmpty(r->serverText);
    i = SkipBlanks(s, end + 1);
  }
  // State 4: the method, behind the request's opening quote.
  if (s[i] != '"') return result;
  size_t methodEnd = FindInLine(s, i + 1, ' ');
  if (s[methodEnd] != ' ') return result;
  r->methodText = EndField(s, i + 1, methodEnd);
  // State 5: the URL.
  size_t urlStart = methodEnd + 1;
  size_t urlEnd = urlStart;
  for (;; ++urlEnd) {
    char c = s[urlEnd];
    if (IsEnd(c)) return result;
    if (c == ' ' || c == '"') break;
    if (c == ',' && IsEmbeddedForm(s, urlEnd)) {
      if (!ParseEmbeddedRequestFields(s, r, urlStart, urlEnd)) return result;
      if (!FinishLogRecord(state, kLogKindCommon, r)) return result;
      result.rejected = false;
      return result;
    }
  }
  char ended = s[urlEnd];
  char* url = CleanURL(EndField(s, urlStart, urlEnd));
  if (char* question = std::strchr(url, '?'); question && question[1] == 0) *question = 0;
  r->urlText = url;
  bool proxyRequest = StartsWithNoCase(r->urlText, "http://");
  i = urlEnd + 1;
  if (ended == ' ') {
    // State 6: the protocol up to the closing quote.
    size_t end = FindInLine(s, i, '"');
    if (s[end] != '"') return result;
    r->protocolText = EndField(s, i, end);
    i = end + 1;
  }
  i = SkipBlanks(s, i);
  // State 7: the status, then on to the byte count.
  size_t statusEnd = FindInLine(s, i, ' ');
  if (s[statusEnd] != ' ') return result;
  r->statusText = EndField(s, i, statusEnd);
  i = SkipBlanks(s, statusEnd + 1);
  while (!IsEnd(s[i]) && s[i] != '-' && !IsDigit(s[i])) ++i;
  // State 8: the byte count and what may follow it.
  size_t bytesStart = i;
  size_t bytesEnd = i;
  while (!IsEnd(s[bytesEnd]) && s[bytesEnd] != ' ') ++bytesEnd;
  bool atEnd = IsEnd(s[bytesEnd]);
  i = atEnd ? bytesEnd : SkipBlanks(s, bytesEnd + 1);
  r->bytesSentText = EndField(s, bytesStart, bytesEnd);
  enum class Next { End, Referrer, Cookie } next = Next::End;
  size_t cookieStart = 0;
  if (!atEnd && !IsEnd(s[i])) {
    if (s[i] == '[') {
      size_t close1 = FindInLine(s, i, ']');
      size_t open2 = s[close1] == ']' ? FindInLine(s, close1, '[') : close1;
      size_t close2 = s[open2] == '[' ? FindInLine(s, open2, ']') : open2;
      if (s[close2] != ']') return result;
      cookieStart = i;
      i = close2 + 1;
      next = Next::Cookie;
    } else if (s[i] == '"') {
      next = Next::Referrer;
    } else {
      size_t wordEnd = i;
      while (!IsEnd(s[wordEnd]) && s[wordEnd] != ' ') ++wordEnd;
      bool wordAtEnd = IsEnd(s[wordEnd]);
      if (proxyRequest) {
        if (wordAtEnd) return result;
        i = lineEnd;
      } else if (s[i] == '(') {
        if (wordAtEnd) {
          i = wordEnd;
        } else {
          i = wordEnd + 1;
          next = Next::Referrer;
        }
      } else {
        size_t wordStart = i;
        i = wordAtEnd ? wordEnd : SkipBlanks(s, wordEnd + 1);
        r->serverText = EndField(s, wordStart, wordEnd);
        DashToEmpty(r->serverText);
        if (s[i] == '"') next = Next::Referrer;
      }
    }
  }
  if (next == Next::Referrer) {
    // States 9 and 10: referrer and agent in quotes; a line end ends the line.
    i = OpenQuoted(s, i);
    size_t quote = FindInLine(s, i, '"');
    if (s[quote] == '"') {
      r->referrerText = CleanURL(EndField(s, i, quote));
      i = OpenQuoted(s, NextQuoted(s, quote));
      quote = FindInLine(s, i, '"');
      if (s[quote] == '"') {
        r->agentText = EndField(s, i, quote);
        i = NextQuoted(s, quote);
        cookieStart = i;
        next = Next::Cookie;
      } else {
        i = quote;
      }
    } else {
      i = quote;
    }
  }
  if (next == Next::Cookie) {
    // State 11: the cookie, stored when a closing quote ends it.
    size_t start = OpenQuoted(s, cookieStart);
    size_t end = i > start ? i : start;
    while (!IsEnd(s[end]) && s[end] != '"') ++end;
    if (s[end] == '"') {
      r->cookieText = EndField(s, start, end);
      i = end + 1;
    } else {
      i = end;
    }
  }
  // State 12: anything after a blank is passed over up to the line end.
  size_t consumed = ReadFollowOnLine(s, r, afterLine);
  if (!FinishLogRecord(state, kLogKindCommon, r)) return result;
  result.consumed = static_cast<uint32_t>(consumed);
  result.rejected = false;
  return result;
}
