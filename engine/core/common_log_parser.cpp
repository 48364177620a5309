// Common and combined log lines and their variants: a server word before or after the date,
// user names with blanks, referrer, agent and cookie in quotes, a bracketed cookie, the
// "request, agent| referrer, protocol" embedded form, and agent/referrer written on the
// following line.
#include <cstdint>
#include <cstring>

#include "line_scanner.h"
#include "log_parsers.h"
#include "log_record.h"
#include "log_text.h"

namespace {

// Apache writes a quote inside a quoted field as \" and a backslash as \\: the text between
// text[0] and text[length] gets the quote and backslash they stand for, in place; its new
// length. Other escapes (\xhh, \n) stay as written: their bytes would be control or 8-bit
// bytes in texts that reports show.
[[gnu::cold]] size_t Unescape(char* text, size_t length) {
  size_t out = 0;
  for (size_t in = 0; in < length; ++in) {
    if (text[in] == '\\' && in + 1 < length && (text[in + 1] == '"' || text[in + 1] == '\\')) ++in;
    text[out++] = text[in];
  }
  text[out] = 0;
  return out;
}

// One line being parsed: the scanner over the copy, the record its fields go to, and the
// scan position between the steps.
class CommonLine {
 public:
  enum class Request { Rejected, Embedded, Plain };

  // `bytes`: the rarer bytes the line may hold (a backslash: its quoted fields may hold escapes).
  CommonLine(char* s, HitRecord* record, uint32_t length, FramedLineBytes bytes, const LineMasks* masks,
             uint32_t lineEnd)
      : sc_(s, length, masks, lineEnd), r_(record), backslash_(bytes.backslash), percent_(bytes.percent) {}

  // The client host, then the server and user words before the "[" of the date.
  [[nodiscard]] bool HostServerAndUser() {
    const LineScanner::Field host = sc_.Plain(0);
    if (!host.closed) return false;
    if (VirtualHostAndClient(host.end)) return true;
    r_->hostText = sc_.EndField(host.begin, host.end, &hostLength_);
    const size_t i = sc_.SkipBlanks(host.end + 1);
    // Two single-blank-separated words before the "[": server and user.
    const size_t word1End = sc_.Find(i, ' ');
    const size_t word2End = sc_.At(word1End) == ' ' ? sc_.Find(word1End + 1, ' ') : word1End;
    if (sc_.At(word1End) == ' ' && sc_.At(word2End) == ' ' && sc_.At(word2End + 1) == '[') [[likely]] {
      SetServer(sc_.EndField(i, word1End), true);
      r_->authUserText = sc_.EndField(word1End + 1, word2End);
      DashToEmpty(r_->authUserText);
      bracket_ = word2End + 1;
      return true;
    }
    return ServerAndSpacedUser(i, word1End);
  }

  // The server word alone, then the user, which runs on to the "[" when it holds blanks.
  [[gnu::cold, gnu::noinline]] bool ServerAndSpacedUser(size_t i, size_t word1End) {
    if (sc_.At(word1End) != ' ') return false;
    SetServer(sc_.EndField(i, word1End), true);
    const size_t userStart = sc_.SkipBlanks(word1End + 1);
    size_t end = sc_.Find(userStart, ' ');
    if (sc_.At(end) != ' ') return false;
    if (sc_.At(end + 1) == '[') {
      bracket_ = end + 1;
    } else {
      bracket_ = sc_.Find(end, '[');
      if (sc_.At(bracket_) != '[') return false;
      end = bracket_;
    }
    r_->authUserText = sc_.EndField(userStart, end);
    DashToEmpty(r_->authUserText);
    return true;
  }

  // The date, then an optional server word before the request's opening quote.
  [[nodiscard]] bool DateAndServer() {
    // Most dates have the fixed form "dd/Mon/yyyy:hh:mm:ss +zzzz", 26 bytes.
    const LineScanner::Field date = sc_.Bracketed(bracket_, 27);
    if (!date.closed) return false;
    r_->dateText = sc_.Take(date);
    i_ = sc_.SkipBlanks(date.end + 1);
    if (sc_.At(i_) != '"') {
      const LineScanner::Field server = sc_.Plain(i_);
      if (!server.closed) return false;
      SetServer(sc_.Take(server), false);
      i_ = sc_.SkipBlanks(server.end + 1);
    }
    return sc_.At(i_) == '"';
  }

  // The method, the URL and the protocol inside the request's quotes. A request that is one
  // word ("-" from nginx, "" from Apache, a scanner's bytes) is a method alone.
  [[nodiscard]] Request ReadRequest() {
    bool escaped = false;
    const size_t methodEnd = FindInQuoted<' '>(i_ + 1, &escaped);
    if (sc_.IsEnd(methodEnd)) return Request::Rejected;
    const bool methodAlone = sc_.At(methodEnd) == '"';
    size_t length = 0;
    char* method = sc_.EndField(i_ + 1, methodEnd, &length);
    if (escaped) Unescape(method, length);
    r_->methodText = method;
    if (methodAlone) {
      DashToEmpty(r_->methodText);
      i_ = sc_.SkipBlanks(methodEnd + 1);
      return Request::Plain;
    }
    const size_t urlStart = methodEnd + 1;
    size_t urlEnd = urlStart;
    escaped = false;
    for (;; ++urlEnd) {
      urlEnd = FindInQuoted<' ', ','>(urlEnd, &escaped);
      const char c = sc_.At(urlEnd);
      if (sc_.IsEnd(urlEnd)) return Request::Rejected;
      if (c == ' ' || c == '"') break;
      if (IsEmbeddedForm(urlEnd)) [[unlikely]] {
        return EmbeddedRequest(urlStart, urlEnd) ? Request::Embedded : Request::Rejected;
      }
    }
    const char ended = sc_.At(urlEnd);
    char* url = sc_.EndField(urlStart, urlEnd, &length);
    if (escaped) length = Unescape(url, length);
    length = CleanURL(url, length, percent_);
    // A question mark that ends the URL, with no other before it, goes.
    if (length > 0 && url[length - 1] == '?' && !std::memchr(url, '?', length - 1)) url[--length] = 0;
    r_->urlText = url;
    r_->urlLength = static_cast<uint32_t>(length);
    proxyRequest_ = (url[0] == 'h' || url[0] == 'H') && StartsWithNoCase(url, "http://");
    i_ = urlEnd + 1;
    if (ended == ' ') {
      // The protocol up to the closing quote.
      escaped = false;
      const size_t end = FindInQuoted<'"'>(i_, &escaped);
      if (sc_.At(end) != '"') return Request::Rejected;
      char* protocol = sc_.EndField(i_, end, &length);
      if (escaped) Unescape(protocol, length);
      r_->protocolText = protocol;
      i_ = end + 1;
    }
    i_ = sc_.SkipBlanks(i_);
    return Request::Plain;
  }

  // The status, the byte count, and what follows them on the line.
  [[nodiscard]] bool StatusBytesAndRest() {
    const LineScanner::Field status = sc_.Plain(i_);
    if (!status.closed) return false;
    r_->statusText = sc_.Take(status);
    size_t i = sc_.SkipBlanks(status.end + 1);
    while (!sc_.IsEnd(i) && sc_.At(i) != '-' && !IsDigit(sc_.At(i))) ++i;
    const LineScanner::Field bytes = sc_.Plain(i);
    i_ = bytes.closed ? sc_.SkipBlanks(bytes.end + 1) : bytes.end;
    r_->bytesSentText = sc_.Take(bytes);
    if (!bytes.closed || sc_.IsEnd(i_)) return true;
    return RestOfLine();
  }

  // Agent and referrer written on the line after the request, from `next`; returns the bytes
  // used (`next` when the following line is not of that form).
  size_t FollowOnLine(size_t next) {
    if (sc_.At(next) == '/') [[unlikely]] return SlashFollowOnLine(next);
    size_t stop = next;
    while (!sc_.IsEnd(stop) && sc_.At(stop) != '[' && sc_.At(stop) != ']' && sc_.At(stop) != '|') ++stop;
    if (sc_.At(stop) != '|') [[likely]] return next;
    return BarFollowOnLine(next, stop);
  }

  // The following line "/... agent words referrer".
  [[gnu::cold, gnu::noinline]] size_t SlashFollowOnLine(size_t next) {
    char* s = sc_.Text();
    const size_t end = sc_.Find(next, 0);
    if (!IsLineEnd(sc_.At(end))) return next;
    size_t blanks = 0, third = 0, last = 0;
    for (size_t i = next; i < end; ++i) {
      if (s[i] != ' ') continue;
      if (++blanks == 3) third = i;
      last = i;
    }
    if (blanks < 3) return next;
    const size_t after = sc_.AfterTerminator(end);
    s[end] = 0;
    r_->referrerText = s + last + 1;
    s[last] = 0;
    r_->agentText = third < last ? s + third + 1 : SharedEmptyText();
    r_->referrerLength = r_->agentLength = 0;  // measured when the record is finished
    return after;
  }

  // The following line "agent| referrer", its bar at `stop`.
  [[gnu::cold, gnu::noinline]] size_t BarFollowOnLine(size_t next, size_t stop) {
    char* s = sc_.Text();
    const size_t end = sc_.Find(stop, 0);
    if (!IsLineEnd(sc_.At(end))) return next;
    const size_t after = sc_.AfterTerminator(end);
    s[end] = 0;
    s[stop] = 0;
    r_->agentText = s + next;
    r_->referrerText = s + sc_.SkipBlanks(stop + 1);
    r_->referrerLength = r_->agentLength = 0;
    return after;
  }

  // The length of hostText, as ended.
  size_t HostLength() const { return hostLength_; }

 private:
  // A server word; one holding a "/" is no server name when it comes before the date.
  [[gnu::always_inline]] void SetServer(char* text, bool beforeDate) {
    r_->serverText = text;
    DashToEmpty(r_->serverText);  // most often: "-" holds no "/" either
    if (beforeDate && r_->serverText[0] && std::strchr(r_->serverText, '/')) r_->serverText = SharedEmptyText();
  }

  // Behind the byte count: a bracketed cookie, quoted referrer, agent and cookie, or a server
  // word (passed over for proxy requests; a "(" word comes before the referrer).
  [[nodiscard]] bool RestOfLine() {
    size_t i = i_;
    const char c = sc_.At(i);
    if (c == '[') [[unlikely]] {
      const size_t close1 = sc_.Find(i, ']');
      const size_t open2 = sc_.At(close1) == ']' ? sc_.Find(close1, '[') : close1;
      const size_t close2 = sc_.At(open2) == '[' ? sc_.Find(open2, ']') : open2;
      if (sc_.At(close2) != ']') return false;
      Cookie(i, close2 + 1);
      return true;
    }
    if (c != '"') {
      const LineScanner::Field word = sc_.Plain(i);
      if (proxyRequest_) return word.closed;
      if (c == '(') {
        if (!word.closed) return true;
        i = word.end + 1;
      } else {
        i = word.closed ? sc_.SkipBlanks(word.end + 1) : word.end;
        SetServer(sc_.Take(word), false);
        if (sc_.At(i) != '"') return true;
      }
    }
    ReferrerAndAgent(i);
    return true;
  }

  // Referrer and agent in quotes, then the cookie; a line end ends the line.
  void ReferrerAndAgent(size_t i) {
    i = OpenQuoted(i);
    bool escaped = false;
    size_t quote = FindInQuoted<'"'>(i, &escaped);
    if (sc_.At(quote) != '"') return;
    size_t length = 0;
    char* referrer = sc_.EndField(i, quote, &length);
    if (escaped) length = Unescape(referrer, length);
    r_->referrerLength = static_cast<uint32_t>(CleanURL(referrer, length, percent_));
    r_->referrerText = referrer;
    i = OpenQuoted(NextQuoted(quote));
    escaped = false;
    quote = FindInQuoted<'"'>(i, &escaped);
    if (sc_.At(quote) != '"') return;
    char* agent = sc_.EndField(i, quote, &length);
    if (escaped) length = Unescape(agent, length);
    r_->agentText = agent;
    r_->agentLength = static_cast<uint32_t>(length);
    i = NextQuoted(quote);
    // Most lines end behind the agent: no cookie to look for.
    if (!sc_.IsEnd(i)) Cookie(i, i);
  }

  // The cookie from `cookieStart`, stored when a closing quote ends it; the search for that
  // quote starts at `from` when that lies further on.
  void Cookie(size_t cookieStart, size_t from) {
    const size_t start = OpenQuoted(cookieStart);
    bool escaped = false;
    const size_t end = FindInQuoted<'"'>(from > start ? from : start, &escaped);
    if (sc_.At(end) != '"') return;
    size_t length = 0;
    char* cookie = sc_.EndField(start, end, &length);
    if (escaped) Unescape(cookie, length);
    r_->cookieText = cookie;
  }

  // "GET /url, agent| referrer, [?query ]protocol" status bytes. `comma` ends the URL.
  [[nodiscard, gnu::cold, gnu::noinline]] bool EmbeddedRequest(size_t urlStart, size_t comma) {
    r_->urlText = CleanURL(sc_.EndField(urlStart, comma));
    if (sc_.IsEnd(comma + 1)) return false;
    const LineScanner::Field agent = sc_.Plain(comma + 2, '|');
    if (!agent.closed || sc_.IsEnd(agent.end + 1)) return false;
    r_->agentText = sc_.Take(agent);
    const LineScanner::Field referrer = sc_.Plain(agent.end + 2, ',');
    if (!referrer.closed) return false;
    r_->referrerText = CleanURL(sc_.Take(referrer));
    const size_t protocolStart = sc_.SkipBlanks(referrer.end + 1);
    const size_t quote = sc_.Find(protocolStart, '"');
    if (sc_.At(quote) != '"') return false;
    const char* query = ProtocolAndQuery(protocolStart, quote);
    const LineScanner::Field status = sc_.Plain(sc_.SkipBlanks(quote + 1));
    if (!status.closed) return false;
    const size_t bytesStart = sc_.SkipBlanks(status.end + 1);
    if (sc_.IsEnd(bytesStart)) return false;
    const size_t bytesEnd = sc_.Find(bytesStart, 0);
    r_->statusText = sc_.Take(status);
    r_->bytesSentText = sc_.EndField(bytesStart, bytesEnd);
    if (query && *query) {
      char* url = AppendRecordText(r_, {r_->urlText, query});
      if (!url) return false;
      r_->urlText = url;
    }
    return true;
  }

  // The embedded form's "[?query ]protocol" up to the closing quote; returns the query or null.
  [[gnu::cold]] const char* ProtocolAndQuery(size_t protocolStart, size_t quote) {
    char* s = sc_.Text();
    size_t question = protocolStart;
    while (question < quote && s[question] != '?') ++question;
    if (question >= quote) {
      r_->protocolText = sc_.EndField(protocolStart, quote);
      return nullptr;
    }
    size_t lastBlank = quote;
    for (size_t i = question; i < quote; ++i) {
      if (s[i] == ' ') lastBlank = i;
    }
    if (lastBlank < quote) {
      r_->protocolText = sc_.EndField(lastBlank + 1, quote);
      TrimTrailingSpaces(s, lastBlank);
    } else {
      s[quote] = 0;
    }
    return s + question;
  }

  // Whether a comma at `comma` inside the quoted request starts the embedded form: a "|"
  // must follow before the request's closing quote. Otherwise the comma is part of the URL.
  [[gnu::noinline]] bool IsEmbeddedForm(size_t comma) const {
    bool escaped = false;
    return sc_.At(FindInQuoted<'|'>(comma + 1, &escaped)) == '|';
  }

  // Index of the first `stop` from `i` inside a quoted field, of its closing quote, or of the
  // line end, whichever comes first. Escaped quotes and backslashes are passed over and noted
  // in *escaped.
  // The stops are template arguments, so that the scanner's find is settled for them where it
  // is made rather than on every call.
  template <char kStop>
  size_t FindInQuoted(size_t i, bool* escaped) const {
    // Most lines hold no backslash: their fields end at the first quote.
    return backslash_ ? FindEscaped(i, kStop, escaped) : sc_.FindAny(i, kStop, '"', '"');
  }
  template <char kStop1, char kStop2>
  size_t FindInQuoted(size_t i, bool* escaped) const {
    return backslash_ ? FindEscaped(i, kStop1, kStop2, escaped) : sc_.FindAny(i, kStop1, kStop2, '"');
  }
  [[gnu::noinline]] size_t FindEscaped(size_t i, char stop, bool* escaped) const {
    return FindEscaped(i, stop, stop, escaped);
  }
  [[gnu::noinline]] size_t FindEscaped(size_t i, char stop1, char stop2, bool* escaped) const {
    for (;;) {
      i = sc_.FindAnyOf(i, stop1, stop2, '"', '\\');
      if (sc_.At(i) != '\\') return i;
      const char next = sc_.At(i + 1);
      if (next == '"' || next == '\\') {
        *escaped = true;
        i += 2;
      } else {
        ++i;
      }
    }
  }

  // Debian's virtual-host form "name:port client ident user [": the first word (ending at
  // `hostEnd`) names the server, the second the client. The name holds one colon (an IPv6
  // client holds two or more) followed by the port's digits, and a client follows it, not
  // "-", so "host - user name [" keeps its reading.
  [[nodiscard]] bool VirtualHostAndClient(size_t hostEnd) {
    char* s = sc_.Text();
    // Most words hold no colon in their last eight bytes (where ":port" would be): told from one
    // word, without reading the digits an address ends with one at a time.
    if (hostEnd >= 8) {
      uint64_t word;
      std::memcpy(&word, s + hostEnd - 8, sizeof word);
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      const uint64_t x = word ^ (kOnes * ':');
      if (((x - kOnes) & ~x & (kOnes << 7)) == 0) [[likely]] return false;
    }
    // The port's digits (one to five), read from the word's end.
    size_t portStart = hostEnd;
    while (portStart > 0 && hostEnd - portStart < 6 && IsDigit(s[portStart - 1])) --portStart;
    if (portStart == hostEnd || hostEnd - portStart > 5 || portStart < 2 || s[portStart - 1] != ':') [[likely]] {
      return false;
    }
    return VirtualHostWords(hostEnd, portStart);
  }

  [[gnu::cold, gnu::noinline]] bool VirtualHostWords(size_t hostEnd, size_t portStart) {
    char* s = sc_.Text();
    if (std::memchr(s, ':', portStart - 1)) return false;
    // Three single-blank-separated words, then the date's "[".
    const size_t clientStart = hostEnd + 1;
    const size_t clientEnd = sc_.Find(clientStart, ' ');
    const size_t identEnd = sc_.At(clientEnd) == ' ' ? sc_.Find(clientEnd + 1, ' ') : clientEnd;
    const size_t userEnd = sc_.At(identEnd) == ' ' ? sc_.Find(identEnd + 1, ' ') : identEnd;
    if (sc_.At(userEnd) != ' ' || sc_.At(userEnd + 1) != '[') return false;
    if (clientEnd == clientStart || identEnd == clientEnd + 1 || userEnd == identEnd + 1) return false;
    if (clientEnd == clientStart + 1 && s[clientStart] == '-') return false;
    SetServer(sc_.EndField(0, portStart - 1), true);
    r_->hostText = sc_.EndField(clientStart, clientEnd, &hostLength_);
    r_->authUserText = sc_.EndField(identEnd + 1, userEnd);
    DashToEmpty(r_->authUserText);
    bracket_ = userEnd + 1;
    return true;
  }

  // The opening quote of a quoted field at `i` is passed over.
  size_t OpenQuoted(size_t i) const { return sc_.At(i) == '"' ? i + 1 : i; }

  // Behind a closing quote at `quote`: the next quoted field when blanks and a quote follow.
  size_t NextQuoted(size_t quote) const {
    const size_t i = sc_.SkipBlanks(quote + 1);
    return sc_.At(i) == '"' ? i : quote + 1;
  }

  LineScanner sc_;
  HitRecord* r_;
  size_t hostLength_ = 0;  // of hostText
  size_t bracket_ = 0;     // the date's opening bracket
  size_t i_ = 0;        // where the next step starts
  bool proxyRequest_ = false;
  bool backslash_;  // the line holds a backslash: quoted fields may hold escapes
  bool percent_;    // the line holds a "%": URLs may hold escapes
};

}  // namespace

LineParseResult ParseCommonLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length) {
  const LineScanner scan(s, length);
  const size_t lineEnd = scan.Find(0, 0);
  if (!IsLineEnd(scan.At(lineEnd))) return LineParseResult{};
  FramedLineBytes bytes;
  bytes.backslash = std::memchr(s, '\\', lineEnd) != nullptr;
  return ParseFramedCommonLogLine(state, s, r, length, static_cast<uint32_t>(lineEnd), bytes);
}

LineParseResult ParseFramedCommonLogLine(LogParseState& state, char* s, HitRecord* r, uint32_t length,
                                         uint32_t lineEnd, FramedLineBytes bytes, const LineMasks* masks) {
  LineParseResult result;
  CommonLine line(s, r, length, bytes, masks, lineEnd);
  // Fields that end at the line end overwrite its first terminator byte: note where the
  // line ends first.
  const LineScanner scan(s, length);
  const size_t afterLine = scan.AfterTerminator(lineEnd);
  if (!line.HostServerAndUser() || !line.DateAndServer()) return result;
  const CommonLine::Request request = line.ReadRequest();
  if (request == CommonLine::Request::Rejected) return result;
  uint32_t consumed = 0;
  if (request == CommonLine::Request::Plain) {
    if (!line.StatusBytesAndRest()) return result;
    consumed = static_cast<uint32_t>(line.FollowOnLine(afterLine));
  }
  // A URL holds a "?" only when the line holds one, or a "%" that may stand for one.
  if (!FinishLogRecord(state, kLogKindCommon, r, line.HostLength(), bytes.question || bytes.percent)) return result;
  result.consumed = consumed;
  result.rejected = false;
  return result;
}
