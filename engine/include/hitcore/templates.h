// Report templates as the client modules see them: the section list from which the user picks
// a report's sections, the editable item list with the place of each section's settings, a
// chart's settings, and the engine's reader of .Rpl report-language files.
//
// A template is HTML with a "<QVHDR>" ... "</QVHDR>" description and "%%name%%" markers:
//   %%<family>BeginSection[<kind>, {<title>}]%%   first line of a section; kind GRAPH, TABLE,
//                                                 NOEDITGRAPH or NOEDITTABLE; the title holds
//                                                 a language-string name in "<" ">"
//   %%<family>EndSection%%                        last line of a section
//   %%<family>Graph[<graph settings>]%%           a chart (graph sections)
//   %%%BeginRepeat%%% ... %%%EndRepeat[start,count[,columns]]%%%   row lines of a table
//   lines holding BeginChapter ... EndChapter      a chapter of sections
// Lists come back in movable global memory blocks that the caller frees with GlobalFree.
#pragma once

#include <cstdint>

#include "qvwin/types.h"

// Section kinds.
#define TEMPLATE_KIND_GRAPH 1
#define TEMPLATE_KIND_TABLE 2
#define TEMPLATE_KIND_NOEDITGRAPH 3
#define TEMPLATE_KIND_NOEDITTABLE 4

// Size of the caller's header buffer: the header text is cut to TEMPLATE_HEADER_SIZE - 1.
#define TEMPLATE_HEADER_SIZE 1024
// Size of the caller's value buffer of fetchvar_GetVarData (values are cut to it less one).
#define FETCHVAR_VALUE_SIZE 20480

// A chart's settings (one graph marker). Chart types: 0 STACKEDBARS, 1 BARS, 2 ZBARS, 3 PIES,
// 4 AREAS, 5 LINES, 6 SIDEBARS, 7 SIDESTACKEDBARS. Value kinds: 0 hits, 1 percent of hits,
// 2 users, 3 kilobytes. Texts are NUL-terminated.
struct GraphSettings {
  uint8_t ValueKind;   // default 0
  uint8_t ChartType;   // default 2
  char Title[100];
  char ValueLabel[100];
  char ItemLabel[100];
  int32_t ThreeD;      // default 1
  int32_t Timeline;    // default 1: one series per row over the report's intervals
  WORD RangeFrom;      // default 0xFFFF: first row drawn (0-based)
  WORD RangeTo;        // default 0xFFFF: last row drawn
  int32_t Total;       // default 0: 1 adds a leading "Total" item or series
  int32_t Size;        // default 100: percent
  DWORD Colour;        // default 0xFF0F
};

// One section of a template's section list (CVX_ReadTemplateSectionList).
struct TemplateSectionInfo {
  int32_t Selected;      // 0 from the reader; the client sets 1 for the sections a report holds
  char Title[128];       // the language-string name in the section title's "<" ">", or empty
  char MarkerName[128];  // family name + "BeginSection"
  WORD Kind;             // 1-4, 0 unknown
  WORD ChartType;        // from the graph marker
  WORD RepeatStart;      // first number of the EndRepeat bracket
  WORD Count;            // rows (second EndRepeat number), or the graph's range-to
  WORD Columns;          // third EndRepeat number, 0 when absent
  int32_t ThreeD;        // from the graph marker
};

// One section of a template's item list (CVX_ReadTemplateItemList / CVX_WriteTemplateItemList).
struct TemplateSectionItem {
  int32_t Selected;
  char FileName[MAX_PATH];  // the template file the section was read from
  int32_t Edited;           // the client sets 1 when it changed the settings
  DWORD Start;              // byte offset of the BeginSection line in FileName
  WORD Length;              // bytes from Start through the EndSection line's line feed
  WORD Kind;
  char Title[100];          // the text between "{" and "}" of the BeginSection marker
  WORD SettingsOffset;      // the editable settings text, from Start
  WORD SettingsLength;
  union {
    GraphSettings Graph;  // graph kinds
    WORD RowCount;        // table kinds: the repeat block's row count
  };
};

extern "C" {

// Lists the template's sections as TemplateSectionInfo records in a new movable block (null
// when there are none) and copies its header text into `header` (TEMPLATE_HEADER_SIZE; left
// untouched without a header). 1 read; 0 when the file cannot be read (block freed).
[[nodiscard]] QV_EXPORT BOOL CVX_ReadTemplateSectionList(LPCSTR templatePath, WORD* count, HGLOBAL* block, LPSTR header);
// The template's sections as TemplateSectionItem records. Without `userCopy` every section of
// kinds 1 and 2 is selected; with it, a user section of the same kind (1 or 2) and title
// (without case) replaces the template's section and is selected, the others are not. 1 / 0.
[[nodiscard]] QV_EXPORT BOOL CVX_ReadTemplateItemList(LPCSTR templatePath, LPCSTR userCopy, WORD* count, HGLOBAL* block,
                                        LPSTR header);
// Writes a user copy: the first item's template up to its first section with `header` as its
// header, the selected sections (edited ones with their new settings), and the last item's
// template after its section. Replaces `outputPath` atomically; 1 / 0 (the old file stays).
[[nodiscard]] QV_EXPORT BOOL CVX_WriteTemplateItemList(LPCSTR outputPath, WORD count, HGLOBAL items, LPCSTR header);
// Loads the .Rpl file into the engine's variable table unless it is the one loaded last
// (compared without case). 1; 0 after the "Can't Load .Rpl file" message.
[[nodiscard]] QV_EXPORT BOOL fetchvar_ReadVarData(LPCSTR rplPath);
// Empties `out` (FETCHVAR_VALUE_SIZE) and copies the value of `name` (exact, case-sensitive).
// 1 found; 0 not found.
[[nodiscard]] QV_EXPORT BOOL fetchvar_GetVarData(LPCSTR name, LPSTR out);

}  // extern "C"
