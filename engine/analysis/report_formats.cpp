// The text formats both engines' reports write (percentages, counts, durations, HTML-escaped
// data), the settings tokenizer and the free names of a report's working files.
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

std::string FormatPercent(DWORD a, DWORD b) {
  if (b == 0) return "0%";
  const double ratio = static_cast<double>(a) * 10000.0 / static_cast<double>(b);
  const DWORD v = ratio >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(ratio);
  char text[32];
  if (v % 100 == 0) {
    snprintf(text, sizeof text, "%" PRIu32 "%%", v / 100);
  } else if (v % 10 != 0) {
    snprintf(text, sizeof text, "%" PRIu32 ".%02" PRIu32 "%%", v / 100, v % 100);
  } else {
    snprintf(text, sizeof text, "%" PRIu32 ".%1" PRIu32 "%%", v / 100, (v % 100) / 10);
  }
  return text;
}

std::string FormatNumberWithCommas(double value) {
  int32_t whole = 0;
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= 2147483647.0) {
    whole = INT32_MAX;
  } else if (value <= -2147483648.0) {
    whole = INT32_MIN;
  } else {
    whole = static_cast<int32_t>(value);
  }
  char digits[16];
  snprintf(digits, sizeof digits, "%" PRId32, whole);
  std::string_view text(digits);
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && (text.size() - i) % 3 == 0) out += ',';
    out += text[i];
  }
  return out;
}

std::string FormatDuration(DWORD seconds) {
  char text[32];
  snprintf(text, sizeof text, "%02" PRIu32 ":%02" PRIu32 ":%02" PRIu32, seconds / 3600, seconds / 60 % 60,
           seconds % 60);
  return text;
}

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
