/*
 * Reads numbers, trims blanks and lowers letters by plain character comparisons, so the results do
 * not depend on the locale.
 */
#include "vocabulary_text.h"

uint32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
  return negative ? 0u - value : value;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  // A text of blanks alone leaves here; substr with npos as its start would throw.
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

void LowerAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}
