// Lexing of resource-file lines: words, quoted strings with C escapes, "|", "#" comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvp {

struct Token {
  enum Kind { kWord, kString, kPipe } kind;
  std::string text;  // a string's bytes after escapes
};

// Splits a line; false with a message for an unterminated string or an unknown escape.
// Escapes: \r \n \t \" \\ \xN and \xNN (any byte value).
[[nodiscard]] bool Tokenize(std::string_view line, std::vector<Token>* out, std::string* err);

// A decimal or 0x-hexadecimal number, optionally negative; empty when malformed or beyond 32 bits.
[[nodiscard]] std::optional<int64_t> ParseNumber(std::string_view s);

}  // namespace qvp
