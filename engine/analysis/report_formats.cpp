// The HTML escaping of data-derived text both engines' reports write, the settings tokenizer and
// the free names of a report's working files (the number formats are report_numbers.cpp).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwin/qvpath.h"
#include "report_labels.h"
#include "text_utf8.h"

namespace hitcore {

namespace {

constexpr DWORD kMaxTempNames = 65536;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) {
          // The page is UTF-8: a byte that starts no UTF-8 sequence is a Latin-1 character.
          const size_t n = Utf8SequenceAt(text.substr(i));
          if (n) {
            out.append(text.substr(i, n));
            i += n;
          } else {
            AppendLatin1Byte(out, static_cast<unsigned char>(c));
            ++i;
          }
          continue;
        }
        out += c;
    }
    ++i;
  }
}

char* TrimBlanks(char* text) {
  while (IsBlank(*text)) ++text;
  for (size_t n = std::strlen(text); n > 0 && IsBlank(text[n - 1]); --n) text[n - 1] = '\0';
  return text;
}

char* NextToken(char* text, const char* delimiters, char** position) {
  if (text) *position = text;
  char* token = *position;
  if (!token) return nullptr;
  for (char* p = token;; ++p) {
    if (*p == '\0') {
      *position = p;
      return nullptr;
    }
    if (std::strchr(delimiters, *p)) {
      *p = '\0';
      *position = p + 1;
      return token;
    }
  }
}

bool MakeTempHtmlName(std::string& path) {
  const std::string folder = path;
  for (DWORD n = 0; n < kMaxTempNames; ++n) {
    char name[24];
    snprintf(name, sizeof name, "TEMP%" PRIu32 ".HTM", n);
    std::string candidate = folder + name;
    if (!qvp::ResolveExisting(candidate)) {
      path = std::move(candidate);
      return true;
    }
  }
  return false;
}
}  // namespace hitcore
