/*
 * Turns one line of text into typed tokens, and number text into integers. Tokenize walks the line
 * with one index that ReadQuoted advances by reference, so after a string the scan resumes just
 * past its closing quote. A bad string stops the scan with a message in `err`, and tokens found
 * before it stay in `out`. ParseNumber works on text already cut out and shares just HexValue with
 * the string escapes.
 */
#include "qvr_lex.h"

namespace qvp {
namespace {

// Line ends are not space here: a '\r' or '\n' left in the line becomes part of a word.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted string at line[i] == '"'; `i` ends past the closing quote.
[[nodiscard]] bool ReadQuoted(std::string_view line, size_t& i, std::string* out, std::string* err) {
  ++i;
  while (i < line.size()) {
    // Plain characters, most of a string, are copied a stretch at a time.
    size_t plain = i;
    while (plain < line.size() && line[plain] != '"' && line[plain] != '\\') ++plain;
    out->append(line.substr(i, plain - i));
    i = plain;
    if (i >= line.size()) break;
    // The index moves before the test, so on a closing quote `i` is already past it, as the caller
    // needs.
    if (line[i++] == '"') return true;
    if (i >= line.size()) break;
    char e = line[i++];
    switch (e) {
      case 'r': out->push_back('\r'); break;
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case 'x': {
        // At most two digits are taken, so "\x414" gives the byte 0x41 and then a plain '4'.
        int v = 0, digits = 0;
        while (digits < 2 && i < line.size() && HexValue(line[i]) >= 0) v = v * 16 + HexValue(line[i++]), ++digits;
        if (digits == 0) {
          *err = "\\x needs hex digits";
          return false;
        }
        out->push_back(static_cast<char>(v));
        break;
      }
      default:
        *err = std::string("unknown escape \\") + e;
        return false;
    }
  }
  *err = "unterminated string";
  return false;
}

}  // namespace

// Splits a line into words, strings and "|"; "#" outside a string starts a comment.
bool Tokenize(std::string_view line, std::vector<Token>* out, std::string* err) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '|') {
      out->push_back({Token::kPipe, "|"});
      ++i;
    } else if (c == '"') {
      Token t{Token::kString, {}};
      if (!ReadQuoted(line, i, &t.text, err)) return false;
      out->push_back(std::move(t));
    } else {
      size_t start = i;
      while (i < line.size() && !IsSpace(line[i]) && line[i] != '"' && line[i] != '|' && line[i] != '#') ++i;
      // A word also ends at a quote, pipe or "#" without a space: ab"c"|d gives four tokens.
      out->push_back({Token::kWord, std::string(line.substr(start, i - start))});
    }
  }
  return true;
}

// A decimal or 0x-hexadecimal number, optionally negative; empty when malformed or beyond 32 bits.
std::optional<int64_t> ParseNumber(std::string_view s) {
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short for this branch, stays decimal and fails at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    int d = HexValue(c);
    // HexValue accepts letters in either base, so the comparison with `base` is what rejects "1a"
    // as a decimal.
    if (d < 0 || d >= base) return std::nullopt;
    v = v * base + d;
    // Testing after each digit keeps `v` far from int64_t overflow. The limit is on the magnitude,
    // so -0xFFFFFFFF still passes.
    if (v > 0xFFFFFFFFll) return std::nullopt;
  }
  return neg ? -v : v;
}

}  // namespace qvp
