// Text routines shared by the log parsers. All work in place on zero-terminated text inside
// a record's line buffer; case folding is ASCII only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hitcore/hit_record.h"
#include "log_parse_state.h"
#include "log_record.h"

// Put a zero byte at `index`, then turn the blanks just before it into zero bytes: where the
// text ends now.
// Inline: the line parsers end every field through it.
inline size_t TrimTrailingSpaces(char* text, size_t index) {
  text[index] = 0;
  while (index > 0 && text[index - 1] == ' ') text[--index] = 0;
  return index;
}
// Advance `index` while the character after it is a blank; the new index.
size_t SkipSpaces(const char* text, size_t index);
// A field equal to "-" becomes the shared empty text. Inline: asked of several fields a line.
inline void DashToEmpty(const char*& field) {
  if (field[0] == '-' && field[1] == 0) field = SharedEmptyText();
}
// Cut a URL longer than 260 characters to 260, or to 256 plus "..." when it holds a "?".
void LimitURLLength(char* url);
// Every "%" with two hex digits becomes that byte, in one pass (no second decoding); decoded
// bytes that do not form UTF-8 are taken as Latin-1 and converted (text_utf8.h).
void DecodeURLEscapes(char* url);
// A URL field as every log form keeps it: cut to 260 characters, %XX decoded.
inline char* CleanURL(char* url) {
  LimitURLLength(url);
  DecodeURLEscapes(url);
  return url;
}
// CleanURL of a URL `length` bytes long, without measuring it first; its length after. Without
// `mayHoldEscapes` the URL holds no "%". Inline: the line parsers clean a URL a line.
inline size_t CleanURL(char* url, size_t length, bool mayHoldEscapes = true) {
  if (length > 260) {
    LimitURLLength(url);
    length = std::strlen(url);
  }
  if (mayHoldEscapes && std::memchr(url, '%', length)) {
    DecodeURLEscapes(url);
    length = std::strlen(url);
  }
  return length;
}
// ".../dbml.exe?template=/x.dbm&a=1" becomes "/x.dbm?a=1" unless `disabled` (the engine's
// DisableColdFusion setting).
void RewriteColdFusionURL(HitRecord* record, bool disabled);
// Upper-case methodText; "SENT" in it gives "GET", "CREATED" gives "PUT" (result 1, FTP);
// GET, POST or HEAD at its start gives 2 (HTTP); anything else 0.
int NormalizeMethodWord(HitRecord* record);
// methodCode from a case-insensitive prefix GET/PUT/POST/HEAD, else 4 (the other method).
// false for a non-empty text outside the list, which the caller may reject.
bool ClassifyMethod(HitRecord* record, const char* method);
// clientHost from hostText (at most 59 characters, long names cut at a dot; "Unknown" when
// nothing fits), and the parse-time domain, domain type and country texts.
void StoreRecordHost(LogParseState& state, HitRecord* record);
// The same for a hostText whose length (strlen) the parser knows.
void StoreRecordHost(LogParseState& state, HitRecord* record, size_t hostLength);
// The classification texts every parsed record starts with (5614, 5615, 5616).
void SetDefaultHostClasses(LogParseState& state, HitRecord* record);
// The state's host texts, taken from the engine's language while they are not all known.
const LogHostTexts& LogHostTextsOf(LogParseState& state);
// A request for `page` ("/" when null or empty) from localhost with the referrer ("-" when
// null or empty) and agent, as referrer and agent logs give it; the texts go behind the line.
// false when memory runs out.
bool BuildSyntheticLogLine(LogParseState& state, HitRecord* record, const char* page, const char* referrer,
                           const char* agent);

// Decimal number of a text as the engine reads log numbers: at most 19 characters, leading
// blanks and a sign allowed, stopping at the first non-digit.
int64_t ReadSignedLogNumber(const char* text);
// The same; inline for the usual text of digits alone (status and byte count of every line).
inline int64_t ReadLogNumber(const char* text) {
  if (text[0] < '0' || text[0] > '9') return ReadSignedLogNumber(text);
  // Nineteen digits stay below 2^64.
  uint64_t value = 0;
  for (int i = 0; i < 19 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

// Copy at most size - 1 bytes of `text` into `out`, zero-terminated.
void CopyBounded(char* out, size_t size, const char* text);

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Whether `text` begins with `prefix`, ASCII case ignored.
bool StartsWithNoCase(const char* text, const char* prefix);
