// Report text helpers: the report-language variable files (".Rpl"), the report style read
// from the style settings file, template replacement (description blocks, LANG_STR<name>,
// %%Style_key%%) and the table-of-contents page of a framed report.
//
// .Rpl format: each entry is "<" name ">" followed (after any text) by "{" value "}"; names
// and values are taken as they stand (not trimmed, case-sensitive); a value may span lines.
// Names sort with the word-sort comparator (qvp::WordSortCompare), which ties only identical
// texts, so look-ups are exact.
//
// Failure boxes have no owner, no icon and an OK button; they never block (the platform's
// message-box hook answers or logs them).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvshell/export.h"
#include "qvwin/types.h"

// Longest variable value the template replacement and QVUI_GetVarData hand out; a caller's
// value buffer holds QVUI_RPL_VALUE_MAX + 1 characters.
#define QVUI_RPL_VALUE_MAX 20479

// One report style as the report writers read it (colours are "#" + at most six hex digits).
struct ReportStyle {
  char PageBackgroundColor[8];
  char PageTextColor[8];
  char SectionBackgroundColor[8];
  char SectionTextColor[8];
  char TitleBackgroundColor[8];
  char TitleTextColor[8];
  char SubTitleBackgroundColor[8];
  char SubTitleTextColor[8];
  char OddRowBackgroundColor[8];
  char OddRowTextColor[8];
  char EvenRowBackgroundColor[8];
  char EvenRowTextColor[8];
  char TableFrameColor[8];
  char BackgroundPicture[MAX_PATH];
  char LogoFile[MAX_PATH];
  char StandardFontName[64];
  char SectionFontName[64];
  char TitleFontName[64];
  char SubTitleFontName[64];
  char TableFontName[64];
  char NumberAlignment[8];
  int32_t FrameWidth;
  int32_t LongDescription;
  int32_t TableColumns[4];  // 0 hits, 1 percent of total, 2 user sessions, 3 kept unused
  int32_t SortBy;
  int32_t FramePage;
  int32_t TocWidth;  // percent of the window given to the table of contents
};

extern "C" {

// Loads the .Rpl file as the process-wide variable table (emptied first). 1 on success; 0 with
// the box "Can't Load .Rpl file" ("Load") when the file cannot be read, leaving the table empty
// and the remembered file name as it was.
[[nodiscard]] QVUI_API BOOL QVUI_ReadVarData(LPCSTR rplPath);
// Empties `out` (QVUI_RPL_VALUE_MAX + 1 characters), loads `rplPath` first when it differs
// (without case) from the file last loaded, then copies the value of `name` (cut to
// QVUI_RPL_VALUE_MAX). 1 when found; 0 when not found or the load failed.
[[nodiscard]] QVUI_API BOOL QVUI_GetVarData(LPCSTR name, LPSTR out, LPCSTR rplPath);
// Writes `outputPath` from the template: description blocks of the unwanted kind dropped,
// LANG_STR<name> replaced from the .Rpl file, %%Style_key%% from the style section. 1 when
// written; 0 after the box "Cannot Load %s file" ("Load Error") or "Cannot Open %s file"
// ("Open Error").
[[nodiscard]] QVUI_API BOOL QVUI_RplAndStyleReplacement(LPCSTR templatePath, LPCSTR rplPath, LPCSTR styleSection,
                                          LPCSTR styleFile, LPCSTR outputPath);
// Writes the table-of-contents page of the pages in `pageList` (zero-terminated paths ended
// by an empty one), each anchor a link opening in `targetFrame`. 1 when every page was read
// and the page completed; 0 after a box (a page that cannot be read leaves the file cut short).
[[nodiscard]] QVUI_API BOOL QVUI_GenerateTocHtml(LPCSTR pageList, LPCSTR targetFrame, LPCSTR styleSection, LPCSTR styleFile,
                                   LPCSTR outputPath);
// Fills every field of `style` from the section of the style file; missing keys give defaults
// ("Long Description" 0).
QVUI_API void ReadReportStyle(ReportStyle* style, LPCSTR styleSection, LPCSTR styleFile);

}  // extern "C"

namespace qvui {

// ReadReportStyle with the value a missing "Long Description" takes: the web-log report writer
// shows long descriptions unless told otherwise (1), template replacement does not (0).
QVUI_API void ReadReportStyle(ReportStyle* style, LPCSTR styleSection, LPCSTR styleFile, int longDescriptionDefault);

// One .Rpl entry.
struct RplEntry {
  std::string Name;
  std::string Value;
};

// Where the ">" that ends an entry's name is looked for. The library's table looks from the end
// of the previous entry, so a stray ">" before the next "<" breaks the pairing (the entry gets
// an empty name); the engine's table pairs each "<" with the next ">".
enum class RplNameEnd { FromPreviousEntry, FromOpen };

// The entries of a .Rpl text in file order.
QVUI_API std::vector<RplEntry> ParseRplText(std::string_view text,
                                            RplNameEnd nameEnd = RplNameEnd::FromPreviousEntry);
// The entries of the .Rpl file at `path` in file order; false, with `entries` empty, after the
// box "Can't Load .Rpl file" ("Load") when the file cannot be read.
[[nodiscard]] QVUI_API bool LoadRplFile(const std::string& path, RplNameEnd nameEnd, std::vector<RplEntry>& entries);
// Stable sort by name with the word-sort comparator: equal names keep their file order.
QVUI_API void SortRplEntries(std::vector<RplEntry>& entries);
// Binary search of sorted entries; the first of equal names, or null.
QVUI_API const RplEntry* FindRplEntry(const std::vector<RplEntry>& sorted, std::string_view name);

// One item of a .Rpl text as the report-language editor edits it: the first "<name>" (the
// tag, case-sensitive) and the first "{" and "}" after it. Offsets into the text.
struct RplItemSpan {
  size_t tag = 0;         // where the tag begins
  size_t valueBegin = 0;  // after the "{"
  size_t valueEnd = 0;    // at the "}"
};
// The span of `tag` ("<name>" with its brackets); nothing when the tag or its braces are missing.
QVUI_API std::optional<RplItemSpan> FindRplItem(std::string_view text, std::string_view tag);
// The item's value; false when it has none.
QVUI_API bool GetRplItem(std::string_view text, std::string_view tag, std::string& value);
// Gives the item `value` (which may not hold "}"): every occurrence of the item's old text,
// from its tag through its "}", is replaced, and every other byte kept. False when the tag is
// missing or the value holds "}".
[[nodiscard]] QVUI_API bool SetRplItem(std::string& text, std::string_view tag, std::string_view value);

// The value of `name`, loading `rplPath` first as QVUI_GetVarData does; false when not found.
// With `failedPath` given, a path whose load failed once is not tried (nor boxed) again while
// it holds that path; a failed load stores the path there.
[[nodiscard]] QVUI_API bool GetVarValue(std::string_view name, std::string_view rplPath, std::string& value,
                          std::string* failedPath = nullptr);

// The three passes of the template replacement, each over the previous result.
// Drops the description blocks of the other kind and every Begin/End description marker.
QVUI_API std::string DropDescriptionBlocks(std::string_view text, bool longDescription);
// Replaces each LANG_STR<name> by lookup(name) (empty when unknown).
QVUI_API std::string ReplaceLanguageStrings(std::string_view text,
                                            const std::function<std::string(std::string_view name)>& lookup);
// The same handed to `out` piece by piece, in order, instead of gathered in one text.
QVUI_API void ReplaceLanguageStrings(std::string_view text,
                                     const std::function<std::string(std::string_view name)>& lookup,
                                     const std::function<void(std::string_view piece)>& out);
// Replaces each %%Style_key%% by its value in `style`.
QVUI_API std::string ReplaceStyleMarkers(std::string_view text, const ReportStyle& style);

// The table-of-contents rows of one page (with the heading when `first`); `fileName` is the
// page's name in the links.
QVUI_API std::string TocPageText(std::string_view page, std::string_view fileName, std::string_view targetFrame,
                                 const ReportStyle& style, bool first);
// One page of a table of contents: its text and its name in the links.
struct TocPage {
  std::string_view text;
  std::string_view fileName;
};
// The whole table-of-contents page for `pages`, as QVUI_GenerateTocHtml writes it.
QVUI_API std::string TocHtmlText(const std::vector<TocPage>& pages, std::string_view targetFrame,
                                 const ReportStyle& style);

}  // namespace qvui
