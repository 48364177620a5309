/*
 * Takes a server's raw answer apart, prepares the next request, and maps status codes to their
 * texts. Answers pass through as string views: one helper cuts the header block, and the value
 * look-up and the body split both rely on that cut, so they agree on where the headers end. The
 * page scanners search the text for fixed tag words in either case and do not parse the HTML.
 * Nothing is kept between calls, and the tables are constant, so the functions can be called in
 * any order.
 */
#include "http_response.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "url_tools.h"

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F can have.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The position of `needle` in `text` at or after `from`, any case; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  // An empty needle counts as absent, so a caller never gets a match of length zero.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && Upper(text[i + k]) == Upper(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// `outSize` counts a terminating NUL as a C buffer would: 512 keeps at most 511 characters, and 0
// gives an empty string instead of wrapping round.
std::string Bounded(std::string_view text, size_t outSize) {
  return std::string(text.substr(0, outSize > 0 ? outSize - 1 : 0));
}

// The table row whose word begins `word` over the word's length (any case), or -1.
int MatchName(std::string_view word, const char* const* table, int rows) {
  // Table words are prefixes, so both "Sun" and "Sunday" give row 0.
  for (int i = 0; i < rows; ++i) {
    if (StartsWithNoCase(word, table[i])) return i;
  }
  return -1;
}

// Reads leading digits and stops at the first other character; an empty word gives 0. The limit is
// tested before each digit is added, so the value cannot overflow: "1234567890" stops at 123456.
int ReadNumber(std::string_view word) {
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9' || value > 100000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The length 3 is given because the set holds a NUL, at which a view made from the bare literal
// would end.
bool HasLineBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

// The row numbers are used directly as tm_wday and tm_mon, so Sunday and January must stay at row
// 0.
const char* const kLinkDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLinkMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view HttpHeaderBlock(std::string_view text) {
  size_t end = std::string_view::npos;
  // Takes the earliest of the three blank-line forms; npos is the largest value, so an absent form
  // never wins the minimum.
  for (std::string_view blank : {"\r\n\r\n", "\n\n", "\r\r"}) end = std::min(end, text.find(blank));
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string_view HttpBody(std::string_view text) {
  for (std::string_view blank : {"\r\n\r\n", "\n\n", "\r\r"}) {
    const size_t at = text.find(blank);
    // Only the blank line that ended the header block counts. If the headers end with "\n\n" and
    // the body holds "\r\n\r\n", the first form is found further on, fails this test, and the loop
    // goes on to the second.
    if (at != std::string_view::npos && HttpHeaderBlock(text).size() == at) return text.substr(at + blank.size());
  }
  return {};
}

bool GetHeaderValue(std::string_view text, std::string_view name, std::string* out, size_t outSize) {
  std::string_view head = HttpHeaderBlock(text);
  // Starting at the first line break skips the status line; a text of one line has no headers to
  // search.
  size_t line = head.find_first_of("\r\n");
  while (line != std::string_view::npos) {
    while (line < head.size() && (head[line] == '\r' || head[line] == '\n')) ++line;
    if (line >= head.size()) break;
    const size_t end = std::min(head.find_first_of("\r\n", line), head.size());
    std::string_view header = head.substr(line, end - line);
    // The size test keeps the index in range, and the colon must follow the name at once, so
    // "Content" does not match "Content-Type: x".
    if (header.size() > name.size() && header[name.size()] == ':' && StartsWithNoCase(header, name)) {
      std::string_view value = Trim(header.substr(name.size() + 1));
      // An empty value ends the search, even if the same header comes again later, and leaves
      // `out` unchanged.
      if (value.empty()) return false;
      *out = Bounded(value, outSize);
      return true;
    }
    line = end;
  }
  return false;
}

// For "HTTP/1.0 404 Not Found" the first blank is at 8, trimming leaves "404 Not Found", and
// cutting at the first non-digit leaves "404".
int32_t ParseHttpStatus(std::string_view text) {
  if (!StartsWithNoCase(text, "HTTP/")) return 0;
  const size_t end = std::min(text.find_first_of("\r\n"), text.size());
  std::string_view line = text.substr(0, end);
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view code = Trim(line.substr(blank));
  code = code.substr(0, std::min(code.find_first_not_of("0123456789"), code.size()));
  // Up to five digits are accepted, which ReadNumber reads in full; a longer run counts as no
  // status.
  return code.empty() || code.size() > 5 ? 0 : ReadNumber(code);
}

int32_t ParseLastModified(std::string_view value) {
  // A copy is needed because the separators are overwritten below. `words` holds views into it, so
  // it must not change once the splitting has begun.
  std::string text(value.substr(0, 63));
  for (char& c : text) {
    if (c == ',' || c == ':' || c == '-') c = ' ';
  }
  // "Tue, 15-Mar-22 10:20:30 GMT" becomes Tue, 15, Mar, 22, 10, 20, 30, GMT, so the dashed and the
  // blank-separated forms give the same sequence.
  std::vector<std::string_view> words;
  std::string_view rest(text);
  while (!rest.empty()) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    if (end > 0) words.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  std::tm tm{};
  size_t w = 0;
  // Past the last word this gives an empty view, which ReadNumber turns into 0 and MatchName into
  // -1, so a short value needs no checks of its own.
  auto next = [&]() -> std::string_view { return w < words.size() ? words[w++] : std::string_view(); };
  // The first word is used up even when it is no day name; the fields after it are read by
  // position.
  if (const int day = MatchName(next(), kLinkDayNames, 7); day >= 0) tm.tm_wday = day;
  std::string_view dayOfMonth = next();
  // asctime's form names the month before the day.
  if (MatchName(dayOfMonth, kLinkMonthNames, 12) >= 0) {
    tm.tm_mon = MatchName(dayOfMonth, kLinkMonthNames, 12);
    tm.tm_mday = ReadNumber(next());
    // This form has the time before the year, so the three words are taken first and converted
    // afterwards.
    const std::string_view h = next(), m = next(), s = next();
    tm.tm_year = ReadNumber(next());
    tm.tm_hour = ReadNumber(h), tm.tm_min = ReadNumber(m), tm.tm_sec = ReadNumber(s);
  } else {
    tm.tm_mday = ReadNumber(dayOfMonth);
    // An unknown month is read as January, as -1 is not a valid tm_mon.
    tm.tm_mon = std::max(0, MatchName(next(), kLinkMonthNames, 12));
    tm.tm_year = ReadNumber(next());
    tm.tm_hour = ReadNumber(next());
    tm.tm_min = ReadNumber(next());
    tm.tm_sec = ReadNumber(next());
  }
  // Without a day of the month nothing useful was read; mktime would turn day 0 into the last day
  // of the month before.
  if (tm.tm_mday == 0) return 0;
  // Two-digit years: 70-99 are the 1900s, the rest this century.
  if (tm.tm_year > 1900) tm.tm_year -= 1900;
  else if (tm.tm_year < 70) tm.tm_year += 100;
  // The years were brought to tm's count from 1900: 1994 gives 94, 94 stays, and 22 gives 122.
  tm.tm_isdst = 0;
  const std::time_t t = std::mktime(&tm);
  // The result is stored in 32 bits, so times before 1970 or beyond INT32_MAX seconds count as
  // unreadable.
  if (t == static_cast<std::time_t>(-1) || t < 0 || t > INT32_MAX) return 0;
  return static_cast<int32_t>(t);
}

std::string ExtractPageTitle(std::string_view page) {
  const size_t start = FindNoCase(page, "<TITLE>");
  if (start == std::string_view::npos) return {};
  // 7 is the length of "<TITLE>".
  const size_t from = start + 7;
  const size_t end = FindNoCase(page, "</TITLE>", from);
  if (end == std::string_view::npos) return {};
  // 127 characters and a NUL fill the 128 bytes that QVLA_GetPageTitle writes.
  return std::string(page.substr(from, std::min<size_t>(end - from, 127)));
}

std::string ExtractMetaText(std::string_view page) {
  const size_t start = FindNoCase(page, "META ");
  if (start == std::string_view::npos) return {};
  const size_t end = page.find('>', start);
  if (end == std::string_view::npos) return {};
  // The closing ">" is included unless the limit cuts it off: "<META name=x>" gives "META
  // name=x>".
  return std::string(page.substr(start, std::min<size_t>(end + 1 - start, 255)));
}

bool FindBaseHref(std::string_view page, std::string* href) {
  // "<BASE" also begins "<BASEFONT"; a tag without a usable HREF is passed over and the search
  // goes on one character further.
  for (size_t at = FindNoCase(page, "<BASE"); at != std::string_view::npos; at = FindNoCase(page, "<BASE", at + 1)) {
    const size_t close = page.find('>', at);
    // With no ">" from here on, no later tag can be complete either.
    if (close == std::string_view::npos) return false;
    std::string_view tag = page.substr(at, close - at);
    const size_t attr = FindNoCase(tag, "HREF");
    if (attr == std::string_view::npos) continue;
    std::string_view rest = Trim(tag.substr(attr + 4));
    if (rest.empty() || rest.front() != '=') continue;
    rest = Trim(rest.substr(1));
    char quote = 0;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) quote = rest.front(), rest.remove_prefix(1);
    // A quoted value runs to the same quote character, an unquoted one to the next blank or line
    // break. When the closing quote is missing, the rest of the tag is taken.
    const size_t end = quote ? rest.find(quote) : std::min(rest.find_first_of(" \t\r\n"), rest.size());
    std::string_view value = rest.substr(0, std::min(end, rest.size()));
    if (value.empty()) continue;
    *href = Bounded(value, 512);
    return true;
  }
  return false;
}

std::string Base64Encode(std::string_view text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  // Three bytes become four characters of 6 bits each. "Hi" gives v = 0x486900, whose groups are
  // 18, 6 and 36, so the result is "SGk=".
  for (size_t i = 0; i < text.size(); i += 3) {
    const size_t n = std::min<size_t>(3, text.size() - i);
    // Without the cast a byte above 0x7F would be sign-extended and spoil the bits of its
    // neighbours.
    uint32_t v = static_cast<unsigned char>(text[i]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(text[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

bool ParseSetCookie(std::string_view value, std::string_view host, std::string_view path, LinkCookieEntry* out) {
  value = value.substr(0, 511);
  const size_t semicolon = std::min(value.find(';'), value.size());
  std::string_view cookie = Trim(value.substr(0, semicolon));
  if (cookie.empty()) return false;
  std::string cookieHost(host), cookiePath(path);
  std::string_view attributes = value.substr(semicolon);
  // At the top of each round the rest is either empty or begins with ";", which is why one
  // character can be dropped unseen.
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ";"
    const size_t end = std::min(attributes.find(';'), attributes.size());
    std::string_view attribute = Trim(attributes.substr(0, end));
    attributes.remove_prefix(end);
    const size_t equals = attribute.find('=');
    // Attributes without a value, such as "secure", are skipped. If an attribute comes twice, the
    // last non-empty one counts.
    if (equals == std::string_view::npos) continue;
    std::string_view name = Trim(attribute.substr(0, equals));
    std::string_view text = Trim(attribute.substr(equals + 1));
    if (text.empty()) continue;
    if (EqualsNoCase(name, "domain")) cookieHost = (text.front() == '.' ? "www" : "") + std::string(text);
    else if (EqualsNoCase(name, "path")) cookiePath = std::string(text);
  }
  std::snprintf(out->host, sizeof out->host, "%s", cookieHost.c_str());
  std::snprintf(out->path, sizeof out->path, "%s", cookiePath.c_str());
  // The cookie is a view without a terminator, so its length is passed as the precision; the cut
  // to 511 above keeps it within an int.
  std::snprintf(out->value, sizeof out->value, "%.*s", static_cast<int>(cookie.size()), cookie.data());
  return true;
}

bool BuildHttpRequest(const HttpRequestParts& p, std::string* out) {
  // All text parts are checked before anything is built, so a refusal leaves `out` unchanged.
  for (std::string_view part : {p.method, p.host, p.path, p.proxyLogin, p.user, p.password, p.cookie, p.userAgent}) {
    if (HasLineBreak(part)) return false;
  }
  const std::string port = std::to_string(p.hostPort);
  std::string r;
  r.append(p.method).append(" ");
  if (p.viaProxy) r.append("http://").append(p.host);
  // The path is appended as it is, straight after the method's blank or the proxy form's host, so
  // it has to bring its own leading "/".
  r.append(p.path).append(" HTTP/1.0\r\nHost: ").append(p.host).append(":").append(port).append("\r\n");
  r.append("Connection: close\r\n");
  if (!p.proxyLogin.empty()) r.append("Proxy-Authorization: Basic ").append(Base64Encode(p.proxyLogin)).append("\r\n");
  if (!p.user.empty() && !p.password.empty()) {
    r.append("Authorization: Basic ")
        .append(Base64Encode(std::string(p.user) + ":" + std::string(p.password)))
        .append("\r\n");
  }
  if (!p.cookie.empty()) r.append("Cookie: ").append(p.cookie).append("\r\n");
  if (!p.userAgent.empty()) r.append("User-Agent: ").append(p.userAgent).append("\r\n");
  // The empty line ends the header block; the request has no body.
  r.append("Accept: */*\r\n\r\n");
  *out = std::move(r);
  return true;
}

std::string MaskRequestCredentials(std::string_view request) {
  std::string out;
  while (!request.empty()) {
    const size_t end = request.find("\r\n");
    std::string_view line = request.substr(0, end);
    for (std::string_view name : {"Authorization:", "Proxy-Authorization:"}) {
      // The view now refers to the name alone, so the value never reaches `out`; other lines are
      // copied unchanged.
      if (StartsWithNoCase(line, name)) line = name;
    }
    out.append(line);
    if (end == std::string_view::npos) break;
    out.append("\r\n");
    request.remove_prefix(end + 2);
  }
  return out;
}

// Codes from 50000 up are the module's own, for failures that come with no HTTP status. The size
// is also declared in the header: with fewer rows than 59 the rest would be filled with code 0 and
// a null text.
const LinkStatusText kLinkStatusTexts[59] = {
    {0, "Unverified"},
    {100, "Continue"},
    {101, "Switching protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative information"},
    {204, "No content"},
    {205, "Reset content"},
    {206, "Partial content"},
    {300, "Multiple choices"},
    {301, "Moved permanently (redirected)"},
    {302, "Moved temporarily (redirected)"},
    {303, "See other"},
    {304, "Not modified"},
    {305, "Use proxy"},
    {400, "Bad request"},
    {401, "Unauthorized"},
    {402, "Payment forbidden"},
    {403, "Forbidden"},
    {404, "URL not found"},
    {405, "Method not allowed"},
    {406, "Not acceptable"},
    {407, "Proxy authentication required"},
    {408, "Request timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length required"},
    {412, "Precondition failed"},
    {413, "Request entity too large"},
    {414, "Request URI too large"},
    {415, "Unsupported media type"},
    {500, "Internal server error"},
    {501, "Not implemented"},
    {502, "Bad gateway"},
    {503, "Service unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
    {50000, "Domain name or IP resolution"},
    {50001, "Invalid socket"},
    {50002, "Unable to connect to the URL"},
    {50003, "Transmit error"},
    {50004, "Receive error"},
    {50005, "Premature disconnect"},
    {50006, "Memory allocation error"},
    {50007, "Malformed e-Mail address detected"},
    {50008, "Asynchronous select error"},
    {50009, "Too many redirects"},
    {50010, "HTML syntax -- no equals sign"},
    {50011, "HTML syntax -- no leading double-quote"},
    {50012, "HTML syntax -- no trailing double-quote"},
    {50013, "HTML syntax -- unexpected character found"},
    {50014, "HTML syntax -- unexpected end of data"},
    {50015, "HTML syntax -- URL too long"},
    {50016, "Aborted"},
    {50017, "Timeout on disconnect"},
    {50018, "Timeout on connect"},
    {50019, "Timeout on transmit"},
    {50020, "Timeout on domain name resolution"},
};

// The pointer is into the constant table, so it stays valid and must not be freed. A code without
// a row, such as 299, gives null.
const LinkStatusText* FindStatusEntry(int32_t code) {
  for (const LinkStatusText& row : kLinkStatusTexts) {
    if (row.code == code) return &row;
  }
  return nullptr;
}
