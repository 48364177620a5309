// The report styles file "Style.ini": one reader and one writer of a style's section for the
// style wizard and the report writers, and the style list of section "Zovevevuv Styles".
//
// Layout: section "Zovevevuv Styles" holds "Style 1", "Style 2", ... (numbered from 1, the list
// ends at the first missing or empty key), each a style name; every style has a section of
// that name with the keys of kStyleColorKeys, kStyleFontKeys, "Background Filename",
// "Logo Filename", "Table Columns" (the digits 0-3 of the shown columns), "Sort By",
// "Number Alignment" ("LEFT", "RIGHT" or "CENTER"), "Long Description", "Frame Page",
// "Frame Width" and "TOC Width", written in that order. Colours are six upper-case hex digits
// RRGGBB; in memory a colour has red in the low byte (COLORREF).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvshell/export.h"
#include "qvwin/types.h"

namespace qvui {

inline constexpr int kStyleColorCount = 13;
inline constexpr int kStyleFontCount = 5;
inline constexpr int kStyleColumnCount = 4;
inline constexpr const char* kStyleListSection = "Zovevevuv Styles";

QVUI_API extern const char* const kStyleColorKeys[kStyleColorCount];
QVUI_API extern const char* const kStyleFontKeys[kStyleFontCount];

enum class StyleAlignment : int32_t { Center = 1, Left = 2, Right = 3 };

// One style's section as read.
struct StyleSettings {
  COLORREF colors[kStyleColorCount] = {};
  std::string fonts[kStyleFontCount];
  std::string background;  // empty: none
  std::string logo;
  bool shown[kStyleColumnCount] = {};  // Hits, Hits Percent, User Session, User Session Percent
  int32_t sortBy = 1;
  std::string alignmentText;  // as written, at most 7 characters; the report writers use it
  StyleAlignment alignment = StyleAlignment::Center;
  int32_t longDescription = 1;
  int32_t framePage = 0;
  int32_t frameWidth = 1;
  int32_t tocWidth = 20;
};

// What absent colour keys read as: the wizard reads black, the report writers their colours.
enum class StyleColourDefaults { Wizard, Report };

// The section `style` of `file` (a missing file or section gives every default).
QVUI_API StyleSettings ReadStyleSettings(const char* file, const char* style, StyleColourDefaults colours,
                                         int longDescriptionDefault);
// Writes every key of the section in the layout's order. False when a write failed.
[[nodiscard]] QVUI_API bool WriteStyleSettings(const char* file, const char* style, const StyleSettings& settings);

// The style names in list order.
QVUI_API std::vector<std::string> ReadStyleNames(const char* file);
// Writes the list as keys "Style 1".."Style n", deleting the keys n+1..oldCount.
[[nodiscard]] QVUI_API bool WriteStyleNames(const char* file, const std::vector<std::string>& names, size_t oldCount);
// Renames the section: only a section header line naming `from` (without case) changes, never
// text inside values. False when the file cannot be read or written, when no such section
// exists, or when another section already has the new name.
[[nodiscard]] QVUI_API bool RenameStyleSection(const char* file, const char* from, const char* to);
// Deletes the style's whole section. False when the file cannot be written.
[[nodiscard]] QVUI_API bool DeleteStyleSection(const char* file, const char* style);

// "%06X" of the colour as RRGGBB.
QVUI_API std::string StyleColourText(COLORREF colour);
// The first six characters as a hexadecimal RRGGBB number (0 when they hold none).
QVUI_API COLORREF ParseStyleColour(std::string_view text);
// The digits of the shown columns, ascending ("013").
QVUI_API std::string StyleColumnsText(const bool shown[kStyleColumnCount]);
QVUI_API const char* StyleAlignmentText(StyleAlignment alignment);

}  // namespace qvui
