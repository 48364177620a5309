// Reading the graph settings text of a chart marker.
#include "graph_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "qvwin/qvpath.h"
#include "vocabulary_text.h"

namespace hitcore {

namespace {

// Cuts spaces and tabs only, at both ends. The result is a view into the caller's text, and a
// blank text gives an empty view.
std::string_view Strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using qvp::StartsNoCase;

// The array's size is deduced from the argument, so a longer text is cut to N - 1 bytes and the
// zero always fits.
template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Walks the settings text token by token.
class Tokens {
 public:
  // Only a view is kept: the text must outlive the tokens read from it.
  explicit Tokens(std::string_view text) : text_(text) {}

  // The stripped text up to the first of `delimiters`, which is passed; false when none follows.
  bool Next(std::string_view delimiters, std::string_view& token, char* delimiter = nullptr) {
    const size_t end = text_.find_first_of(delimiters, pos_);
    // A failed read leaves the position and the caller's token as they were.
    if (end == std::string_view::npos) return false;
    token = Strip(text_.substr(pos_, end - pos_));
    if (delimiter) *delimiter = text_[end];
    pos_ = end + 1;
    return true;
  }
  // Moves past the next `c`; false when there is none.
  bool SkipPast(char c) {
    const size_t at = text_.find(c, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

struct ChartTypeName {
  std::string_view Prefix;
  uint8_t Type;
};
// Tried in this order, so "STACKEDBARS" is not read as "BAR...".
constexpr ChartTypeName kChartTypes[] = {{"STACKEDBAR", 0}, {"BAR", 1},  {"ZBAR", 2},    {"PIE", 3},
                                         {"AREA", 4},       {"LINE", 5}, {"TAPE", 5},    {"SIDEBAR", 6},
                                         {"SIDESTACKEDBAR", 7}};

}  // namespace

void DefaultGraphSettings(GraphSettings* s) {
  std::memset(s, 0, sizeof *s);
  s->ValueKind = 0;
  s->ChartType = 2;
  s->ThreeD = 1;
  s->Timeline = 1;
  s->RangeFrom = 0xFFFF;
  s->RangeTo = 0xFFFF;
  s->Total = 0;
  s->Size = 100;
  s->Colour = 0xFF0F;
}

// Each field is stored as soon as it is read, so a false return can leave `s` partly changed. Size
// and Colour are written only when the text gives them; the caller's values stand otherwise. For
// example "BAR=50, {Top}, 3D, Items {Page}, Hits {Hits}, 0-9]" gives type 1, size 50, title "Top",
// Timeline 0, value kind 0 and range 0 to 9.
bool ParseGraphSettingsText(std::string_view text, GraphSettings* s, int logKind) {
  // For these two log kinds the type, timeline, value kind and range are fixed whatever the text
  // says, but each part must still parse.
  const bool forced = logKind == kLogKindReferrer || logKind == kLogKindAgent;
  Tokens tokens(text);
  std::string_view token;

  // Chart type, optionally "=" size.
  if (!tokens.Next(",", token)) return false;
  std::string_view type = token;
  const size_t equals = token.find('=');
  if (equals != std::string_view::npos) {
    type = Strip(token.substr(0, equals));
    const auto size = static_cast<int32_t>(LeadingNumber(token.substr(equals + 1)));
    // A size below 10 becomes 25, so "=9" gives 25 while "=10" stays 10.
    s->Size = size < 10 ? 25 : size;
  }
  const ChartTypeName* found = nullptr;
  for (const ChartTypeName& name : kChartTypes) {
    // The text only has to begin with the name: "BARS" is taken as "BAR".
    if (StartsNoCase(type, name.Prefix)) {
      found = &name;
      break;
    }
  }
  if (!found) return false;
  s->ChartType = forced ? 1 : found->Type;

  // Title.
  if (!tokens.SkipPast('{') || !tokens.Next("}", token)) return false;
  CopyText(s->Title, token);

  // 3D or 2D.
  if (!tokens.SkipPast(',') || !tokens.Next(",", token)) return false;
  if (qvp::EqualNoCase(token, "3D")) {
    s->ThreeD = 1;
  } else if (qvp::EqualNoCase(token, "2D")) {
    s->ThreeD = 0;
  } else {
    return false;
  }

  // Timeline or Items, then the item label.
  if (!tokens.Next("{", token)) return false;
  if (qvp::EqualNoCase(token, "Timeline")) {
    s->Timeline = 1;
  } else if (qvp::EqualNoCase(token, "Items")) {
    s->Timeline = 0;
  } else {
    return false;
  }
  if (forced) s->Timeline = 0;
  if (!tokens.Next("}", token)) return false;
  CopyText(s->ItemLabel, token);

  // Value kind, then the value label.
  if (!tokens.SkipPast(',') || !tokens.Next("{", token)) return false;
  if (StartsNoCase(token, "Per") || token.starts_with('%')) {
    s->ValueKind = 1;
  } else if (StartsNoCase(token, "User")) {
    s->ValueKind = 2;
  } else if (StartsNoCase(token, "Hit")) {
    s->ValueKind = 0;
  } else if (StartsNoCase(token, "Byt")) {
    s->ValueKind = 3;
  } else {
    return false;
  }
  if (forced) s->ValueKind = 0;
  if (!tokens.Next("}", token)) return false;
  CopyText(s->ValueLabel, token);

  // Range "from-to".
  if (!tokens.SkipPast(',') || !tokens.Next("-", token)) return false;
  s->RangeFrom = s->RangeTo = static_cast<WORD>(LeadingNumber(token));
  // A comma, colon or bracket may close the range; the tail is then read from just after it.
  if (!tokens.Next(",:]", token)) return false;
  s->RangeTo = static_cast<WORD>(LeadingNumber(token));
  if (forced) {
    s->RangeFrom = 0;
    s->RangeTo = 9;
  }

  // Optional tail: colour and/or total.
  char delimiter = 0;
  // With no further colon or bracket there is no tail, and Colour and Total keep what `s` held.
  if (!tokens.Next(":]", token, &delimiter)) return true;
  // "Total" may stand in the colour's place, and is tested first so that it is not read as a hex
  // number.
  if (StartsNoCase(token, "Total")) {
    s->Total = 1;
    return true;
  }
  // strtoul needs a terminated string, which a view does not promise, hence the copy. An empty
  // colour, as in ",:Total]", keeps the present one.
  if (!token.empty()) s->Colour = static_cast<DWORD>(std::strtoul(std::string(token).c_str(), nullptr, 16));
  s->Total = 0;
  if (delimiter == ']') return true;  // "colour]": the settings end here
  if (!tokens.Next("]", token)) return false;
  // After the colon, nothing or "No Total" leaves Total at 0; other words than these and
  // "Total..." fail the parse.
  if (!token.empty() && !qvp::EqualNoCase(token, "No Total")) {
    if (!StartsNoCase(token, "Total")) return false;
    s->Total = 1;
  }
  return true;
}

}  // namespace hitcore
