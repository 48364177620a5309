// Reading a server's answer and building a request: pure functions over bytes, bounded by
// their inputs, so the fetch code and the tests share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link_types.h"

// The header block of an answer: from its start up to the first blank line ("\r\n\r\n",
// "\n\n" or "\r\r"), or the whole text when there is none.
std::string_view HttpHeaderBlock(std::string_view text);
// The bytes after the header block's blank line (empty when there is none).
std::string_view HttpBody(std::string_view text);
// The value of header `name` (without ":", any case) from the header lines after the status
// line: the text after the colon and blanks, up to the line end, at most outSize - 1
// characters. Only whole names at line starts match. False when absent or empty.
bool GetHeaderValue(std::string_view text, std::string_view name, std::string* out, size_t outSize);
// The status of a status line "HTTP/x.y NNN ..."; 0 when the answer has none.
int32_t ParseHttpStatus(std::string_view text);
// A Last-Modified value in the RFC 1123 or RFC 850 form (also asctime's), read as local time;
// 0 when nothing could be read.
int32_t ParseLastModified(std::string_view value);
// The text between <TITLE> and </TITLE> (any case), at most 127 characters.
std::string ExtractPageTitle(std::string_view page);
// The text from the first "META " (any case) through the next ">", at most 255 characters.
std::string ExtractMetaText(std::string_view page);
// The day names "Sun" to "Sat" and month names "Jan" to "Dec" of HTTP dates.
extern const char* const kLinkDayNames[7];
extern const char* const kLinkMonthNames[12];
// The HREF value of a BASE tag (at most 511 characters); false when there is none.
bool FindBaseHref(std::string_view page, std::string* href);
// Standard Base64 (RFC 2045 alphabet, "=" padding).
std::string Base64Encode(std::string_view text);

// Takes a Set-Cookie value apart: the cookie (up to the first ";"), and the host and path it
// belongs to: the domain and path attributes when given (a domain with a leading "." gets
// "www" in front), else `host` and `path`. False for an empty cookie.
bool ParseSetCookie(std::string_view value, std::string_view host, std::string_view path, LinkCookieEntry* out);

// What goes into one request.
struct HttpRequestParts {
  std::string_view method;
  std::string_view host;
  std::string_view path;
  int32_t hostPort = 80;     // the port the Host line shows
  bool viaProxy = false;     // the request line carries the full address
  std::string_view proxyLogin;  // "user:password" for Proxy-Authorization, empty for none
  std::string_view user;        // Authorization, sent when both are non-empty
  std::string_view password;
  std::string_view cookie;      // empty for none
  std::string_view userAgent;   // empty for none
};
// The HTTP/1.0 request text. False (nothing built) when any part holds CR, LF or NUL, which
// would let a page or a profile add header lines.
bool BuildHttpRequest(const HttpRequestParts& parts, std::string* out);
// The request as the debug log shows it: the values of the two authorization lines left out.
std::string MaskRequestCredentials(std::string_view request);

// One row of the status-text table.
struct LinkStatusText {
  int32_t code;
  const char* text;
};
extern const LinkStatusText kLinkStatusTexts[59];
// The row of `code`, or null.
const LinkStatusText* FindStatusEntry(int32_t code);
