// A small case-insensitive scanner that picks elements out of HTML pages held in memory.
// Case folding is ASCII only; bytes above 127 compare as they are.
#include <cstring>

#include "qvshell/helpers.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

extern "C" {

char QVUI_UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Blanks, tabs and line ends are passed over, and *remaining drops by one for each, so the
// returned pointer and the count keep describing the same rest of the page. The count is tested
// before the byte is read, so no terminating zero is needed.
LPSTR QVUI_EatWhitespace(LPSTR text, int* remaining) {
  while (*remaining > 0 && (IsBlank(*text) || IsLineEnd(*text))) {
    ++text;
    --*remaining;
  }
  return text;
}

// Line ends stop the run even with blanksAllowed. A null out only skips the text. With out given,
// at most outSize - 1 bytes are taken and the rest stays unread for the next call: outSize 4 on
// "title" copies "tit" and returns a pointer to "le".
LPSTR QVUI_EatNonWhitespace(LPSTR text, int* remaining, LPSTR out, int outSize, BOOL blanksAllowed) {
  int copied = 0;
  while (*remaining > 0 && !IsLineEnd(*text) && (blanksAllowed || !IsBlank(*text))) {
    if (out) {
      if (copied >= outSize - 1) break;
      out[copied++] = *text;
    }
    ++text;
    --*remaining;
  }
  if (out && outSize > 0) out[copied] = '\0';
  return text;
}

LPSTR QVUI_FindString(LPSTR start, LPSTR end, LPCSTR text) {
  size_t len = std::strlen(text);
  if (end < start || len == 0) return nullptr;
  char first = QVUI_UpperCase(text[0]);
  char last = QVUI_UpperCase(text[len - 1]);
  for (char* p = start; static_cast<size_t>(end - p) >= len; ++p) {
    // The two end characters are a cheap test that can drop a position before the full comparison.
    // The loop condition keeps p[len - 1] below end.
    if (QVUI_UpperCase(p[0]) != first || QVUI_UpperCase(p[len - 1]) != last) continue;
    size_t i = 0;
    while (i < len && QVUI_UpperCase(p[i]) == QVUI_UpperCase(text[i])) ++i;
    if (i == len) return p;
  }
  return nullptr;
}

LPSTR QVUI_FindEnclosedString(LPSTR start, LPCSTR opening, LPCSTR closing, LPSTR end, int* remaining,
                              int* outLength, BOOL insideTag) {
  const size_t open_len = std::strlen(opening);
  const size_t close_len = std::strlen(closing);
  const size_t min_len = open_len + close_len + (insideTag ? 2 : 0);
  if (*remaining < 0 || static_cast<size_t>(*remaining) < min_len) return nullptr;

  char* from = start;
  while (end > from && static_cast<size_t>(end - from) > min_len) {
    char* open = QVUI_FindString(from, end, opening);
    if (!open) return nullptr;
    if (insideTag) {
      // The opening must stand inside a tag: going back, "<" comes before any ">".
      bool in_tag = false;
      for (char* q = open + 1; q > from;) {
        --q;
        if (*q == '<' || *q == '>') {
          in_tag = *q == '<';
          break;
        }
      }
      if (!in_tag) return nullptr;
    }
    char* after_open = open + open_len;
    char* close = QVUI_FindString(after_open, end, closing);
    if (!close) {
      from = after_open;
      continue;
    }
    if (insideTag) {
      // ... and the tag must not end before the closing text does start.
      char* q = open + 1;
      while (q < end && *q != '>' && *q != '<') ++q;
      if (q >= end || *q != '>' || q < close) {
        from = after_open;
        continue;
      }
    }
    // The result lies just past the closing text, and outLength covers both markers. With
    // "ab[x]cd", "[" and "]" outside a tag, outLength is 3, while *remaining drops by 5 because it
    // also counts the "ab" before the opening. A failed search leaves both as they were.
    char* result = close + close_len;
    if (outLength) *outLength = static_cast<int>(result - open);
    *remaining -= static_cast<int>(result - start);
    return result;
  }
  return nullptr;
}

}  // extern "C"
