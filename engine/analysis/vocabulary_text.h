// Small text helpers of the vocabulary and keyword readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A leading decimal number: blanks, an optional sign, digits; wrapped to 32 bits ("-1" gives
// 0xFFFFFFFF), 0 when there are no digits.
uint32_t LeadingNumber(std::string_view text);
// `text` without blanks and tabs at both ends.
std::string_view TrimBlanks(std::string_view text);
// ASCII-only lower case, in place.
void LowerAscii(std::string& text);
