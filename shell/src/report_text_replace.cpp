// Template replacement: a copy of a template with the unwanted description blocks removed,
// the language strings filled in from a .Rpl file and the style markers from a report style.
#include <cstdlib>
#include <string>

#include "helpers_internal.h"
#include "qvshell/report_text.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"

namespace qvui {

namespace {

// Turns a template into a finished report page in three passes over a text held in memory.
// DropDescriptionBlocks removes the description form that is not wanted, ReplaceLanguageStrings
// fills in the names looked up in the .Rpl file, and ReplaceStyleMarkers puts in colours, fonts
// and sizes. The order matters: strings in a dropped block are never looked up, and a style marker
// inside a language string is still replaced. Each pass keeps a `copied` position, before which
// the input is either in the output or dropped on purpose.
constexpr std::string_view kDescriptionTail = "Description%%";
constexpr std::string_view kLangOpen = "LANG_STR<";
constexpr std::string_view kStyleOpen = "%%Style_";

// Style keys matched whole (without case) and the field each one gives.
struct StyleKey {
  std::string_view Key;
  const char* (*Value)(const ReportStyle&);
};

// Because keys are compared whole, the order of the rows does not matter: "BackgroundColor" cannot
// catch "SectionBackgroundColor". The lambdas capture nothing, which is what lets them be stored
// as plain function pointers.
const StyleKey kStyleKeys[] = {
    {"BackgroundColor", [](const ReportStyle& s) -> const char* { return s.PageBackgroundColor; }},
    {"StandardTextColor", [](const ReportStyle& s) -> const char* { return s.PageTextColor; }},
    {"SectionBackgroundColor", [](const ReportStyle& s) -> const char* { return s.SectionBackgroundColor; }},
    {"SectionTextColor", [](const ReportStyle& s) -> const char* { return s.SectionTextColor; }},
    {"TitleBackgroundColor", [](const ReportStyle& s) -> const char* { return s.TitleBackgroundColor; }},
    {"TitleTextColor", [](const ReportStyle& s) -> const char* { return s.TitleTextColor; }},
    {"SubTitleBackgroundColor", [](const ReportStyle& s) -> const char* { return s.SubTitleBackgroundColor; }},
    {"SubTitleTextColor", [](const ReportStyle& s) -> const char* { return s.SubTitleTextColor; }},
    {"OddRowBackgroundColor", [](const ReportStyle& s) -> const char* { return s.OddRowBackgroundColor; }},
    {"OddRowTextColor", [](const ReportStyle& s) -> const char* { return s.OddRowTextColor; }},
    {"EvenRowBackgroundColor", [](const ReportStyle& s) -> const char* { return s.EvenRowBackgroundColor; }},
    {"EvenRowTextColor", [](const ReportStyle& s) -> const char* { return s.EvenRowTextColor; }},
    {"TableFrameColor", [](const ReportStyle& s) -> const char* { return s.TableFrameColor; }},
    {"BackgroundPicture", [](const ReportStyle& s) -> const char* { return s.BackgroundPicture; }},
    {"LogoFile", [](const ReportStyle& s) -> const char* { return s.LogoFile; }},
    {"StandardFontName", [](const ReportStyle& s) -> const char* { return s.StandardFontName; }},
    {"SectionFontName", [](const ReportStyle& s) -> const char* { return s.SectionFontName; }},
    {"TitleFontName", [](const ReportStyle& s) -> const char* { return s.TitleFontName; }},
    {"SubTitleFontName", [](const ReportStyle& s) -> const char* { return s.SubTitleFontName; }},
    {"TableFontName", [](const ReportStyle& s) -> const char* { return s.TableFontName; }},
};

// True for an odd row number in the key's "[n]"; a key without a number counts as row 0.
bool OddRowNumber(std::string_view key) {
  const size_t bracket = key.find('[');
  if (bracket == std::string_view::npos) return false;
  // Copied into a string because atol needs a terminated text. It stops at the first character
  // that is no digit, so "RepeatRowTextColor[3]" gives "3]", then 3, which is odd; a bracket
  // without a number gives 0 and counts as even.
  const std::string digits(key.substr(bracket + 1));
  return std::atol(digits.c_str()) % 2 != 0;
}

// Tries the whole-key table first and then looks for known words inside the key, which allows for
// a row number such as "[2]" after the name. These later tests respect case, unlike the table. An
// unknown key gives an empty string, so its marker disappears from the page.
std::string StyleValue(std::string_view key, const ReportStyle& style) {
  for (const StyleKey& entry : kStyleKeys) {
    if (qvp::EqualNoCase(key, entry.Key)) return entry.Value(style);
  }
  if (key.find("RepeatRowBackgroundColor") != std::string_view::npos) {
    return OddRowNumber(key) ? style.OddRowBackgroundColor : style.EvenRowBackgroundColor;
  }
  if (key.find("RepeatRowTextColor") != std::string_view::npos) {
    return OddRowNumber(key) ? style.OddRowTextColor : style.EvenRowTextColor;
  }
  if (key.find("FrameWidth") != std::string_view::npos) return std::to_string(style.FrameWidth);
  if (key.find("NumberAlignment") != std::string_view::npos) return style.NumberAlignment;
  return {};
}

}  // namespace

// With longDescription set, "a%%BeginShortDescription%%x%%EndShortDescription%%b" becomes "ab",
// because the short block is the unwanted one. Without it the same text becomes "axb": both
// markers go and the content stays.
std::string DropDescriptionBlocks(std::string_view text, bool longDescription) {
  const std::string_view dropBegin = longDescription ? "BeginShortDescription" : "BeginLongDescription";
  const std::string_view dropEnd = longDescription ? "EndShortDescription" : "EndLongDescription";
  std::string out;
  size_t copied = 0;  // text before this is in `out` or dropped
  size_t search = 0;
  for (;;) {
    const size_t tail = text.find(kDescriptionTail, search);
    if (tail == std::string_view::npos) break;
    const size_t markerEnd = tail + kDescriptionTail.size();
    // Moves on before any test, so a marker that is left alone is not found again and the loop
    // always advances.
    search = markerEnd;
    // The "%%" that opens this marker, never in text already handled.
    size_t open = tail >= 2 ? text.rfind("%%", tail - 2) : std::string_view::npos;
    // The length test on the line above keeps tail - 2 from wrapping round to a huge position when
    // the word stands at the very start of the text.
    if (open == std::string_view::npos || open < copied) continue;
    const std::string_view marker = text.substr(open, markerEnd - open);
    // Only the nearest "%%" before the word counts, so in "%%Title%% Description%%" the candidate
    // is "%% Description%%", which is no begin or end marker and stays in the text.
    if (!marker.starts_with("%%Begin") && !marker.starts_with("%%End")) continue;
    out.append(text.substr(copied, open - copied));
    copied = markerEnd;
    // Takes off the two percent signs at each end, so "%%BeginLongDescription%%" is compared as
    // "BeginLongDescription".
    const std::string_view name = marker.substr(2, marker.size() - 4);
    if (!qvp::EqualNoCase(name, dropBegin)) continue;  // marker dropped, content kept
    const size_t end = text.find(dropEnd, markerEnd);
    if (end == std::string_view::npos) break;  // only the begin marker goes; the rest stays
    size_t after = end + dropEnd.size();
    // The end was found by its name alone, so its closing "%%" is skipped here if it is there;
    // otherwise it would be left on the page.
    if (text.substr(after, 2) == "%%") after += 2;
    // Both positions jump past the block, so markers inside the dropped content are not looked at.
    copied = search = after;
  }
  out.append(text.substr(copied));
  return out;
}

// Hands the result over piece by piece: "a LANG_STR<T> b" calls `out` with "a ", with the value of
// T and with " b". A piece is valid only during the call, since the looked-up value is a temporary
// string, so `out` must use or copy it at once. Values are not searched for further markers.
void ReplaceLanguageStrings(std::string_view text, const std::function<std::string(std::string_view name)>& lookup,
                            const std::function<void(std::string_view piece)>& out) {
  size_t copied = 0;
  for (;;) {
    const size_t open = text.find(kLangOpen, copied);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('>', open + kLangOpen.size());
    if (close == std::string_view::npos) break;  // kept as text
    out(text.substr(copied, open - copied));
    out(lookup(text.substr(open + kLangOpen.size(), close - open - kLangOpen.size())));
    copied = close + 1;
  }
  out(text.substr(copied));
}

// Collects the pieces of the overload above into one string, copying each as it arrives.
std::string ReplaceLanguageStrings(std::string_view text,
                                   const std::function<std::string(std::string_view name)>& lookup) {
  std::string out;
  ReplaceLanguageStrings(text, lookup, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

// The key runs up to the next '%'. In "%%Style_TitleTextColor%%" it starts at 8, the percent sign
// is at 22 and copying goes on at 24.
std::string ReplaceStyleMarkers(std::string_view text, const ReportStyle& style) {
  std::string out;
  size_t copied = 0;
  for (;;) {
    const size_t open = text.find(kStyleOpen, copied);
    if (open == std::string_view::npos) break;
    const size_t keyStart = open + kStyleOpen.size();
    const size_t percent = text.find('%', keyStart);
    if (percent == std::string_view::npos) break;  // kept as text
    out.append(text.substr(copied, open - copied));
    out += StyleValue(text.substr(keyStart, percent - keyStart), style);
    // The limit matters when the '%' is the last character: a start beyond the end of the text
    // would make substr throw.
    copied = std::min(percent + 2, text.size());
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qvui

namespace {

// Writes `bytes` as the whole new content of `path` (created anew, shared for reading).
[[nodiscard]] bool WriteOutput(const char* path, const std::string& bytes) {
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A write that stores fewer bytes than asked for counts as a failure, and the flush makes the
  // result wait until the data has been passed to the device. The handle is closed in either case.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && SetEndOfFile(file) && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

}  // namespace

// Needs a template and an output path. The output file is opened only after all three passes are
// done, so a template that cannot be read leaves an existing output untouched.
extern "C" BOOL QVUI_RplAndStyleReplacement(LPCSTR templatePath, LPCSTR rplPath, LPCSTR styleSection,
                                            LPCSTR styleFile, LPCSTR outputPath) {
  if (!templatePath || !outputPath) return FALSE;
  ReportStyle style;
  ReadReportStyle(&style, styleSection, styleFile);

  std::string text;
  if (!qvp::ReadWholeFile(templatePath, text)) {
    MessageBoxA(nullptr, qvui::FillText("Cannot Load %s file", {templatePath}).c_str(), "Load Error", MB_OK);
    return FALSE;
  }
  text = qvui::DropDescriptionBlocks(text, style.LongDescription != 0);

  // A .Rpl file that fails to load is reported once for the whole replacement.
  std::string failedPath;
  const std::string rpl = rplPath ? rplPath : "";
  text = qvui::ReplaceLanguageStrings(text, [&](std::string_view name) {
    std::string value;
    // A name that cannot be found gives an empty string, so the marker vanishes instead of showing
    // up in the report. The shared failedPath is what lets GetVarValue skip a file that already
    // failed during this run.
    if (!qvui::GetVarValue(name, rpl, value, &failedPath)) return std::string();
    if (value.size() > QVUI_RPL_VALUE_MAX) value.resize(QVUI_RPL_VALUE_MAX);
    return value;
  });
  text = qvui::ReplaceStyleMarkers(text, style);

  if (!WriteOutput(outputPath, text)) {
    MessageBoxA(nullptr, qvui::FillText("Cannot Open %s file", {outputPath}).c_str(), "Open Error", MB_OK);
    return FALSE;
  }
  return TRUE;
}
