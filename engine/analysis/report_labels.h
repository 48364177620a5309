// Small routines of the report writer: the number formats of the report tables, HTML escaping
// of data-derived text, the tokenizer of the chart settings, the working files of a report and
// the translation of a merged analysis into another report language.
#pragma once

#include <string>
#include <string_view>

#include "hitcore/analysis.h"
#include "hitcore/templates.h"
#include "qvwin/types.h"
#include "row_names.h"
#include "shared_variables.h"  // FormatPercent, FormatDuration

namespace hitcore {

// The value truncated toward zero to a signed 32-bit integer (clamped to its range) with a ','
// before every third digit from the right: 999.9 gives "999", 12345 gives "12,345".
std::string FormatNumberWithCommas(double value);

// Appends `text` with '&', '<', '>' and '"' written as HTML entities, for a UTF-8 page: bytes
// outside well-formed UTF-8 sequences are taken as Latin-1 characters.
void AppendHtmlEscaped(std::string& out, std::string_view text);

// Skips leading blanks and tabs and overwrites trailing ones with zeros, in place; returns the
// first kept character.
char* TrimBlanks(char* text);
// The next token of `text` (or, for null, of the text at `*position`) up to one of
// `delimiters`, which is overwritten with a zero; null when the text ends before a delimiter.
// `*position` is the caller's scan position, moved behind the token.
char* NextToken(char* text, const char* delimiters, char** position);

// `path` holds a folder (ending in a separator); it becomes the folder followed by the first
// "TEMP%d.HTM" (n from 0) under which neither a file nor a folder exists. Nothing is created.
// False when every name up to 65535 is taken.
bool MakeTempHtmlName(std::string& path);

// Builds the report's working files into the context: the image page path (a free name in
// programFolder + "Base/Images/") and the working template (a free name in moduleFolder +
// "Template/") from "referlog.var", "agentlog.var" or "template.var" by the analysis log kind,
// with the selected sections. 1 when the working template was built, else 0.
[[nodiscard]] BOOL PrepareWorkingTemplate(AnalysisContext* context, const char* programFolder, const char* moduleFolder,
                            const TemplateSectionInfo* sections, WORD sectionCount);

// Renames the rows of the vocabulary-named tables (visitor origin, weekdays, status tables, form
// results, suffixes) from the words of `oldWords` to those of the context's vocabulary, writes
// the generated-on text anew and replaces the month names of the busiest and quietest day
// labels. 1; 0 when memory for a new row name was lacking (the tables after it keep their names).
BOOL TranslateTableNames(AnalysisContext* context, const ReportVocabulary& oldWords);

}  // namespace hitcore
