// Report templates inside the engine: reading a template's sections, writing a user copy,
// building a report's working template (selected sections, expanded repeat blocks, language
// strings) and the engine's .Rpl variable table. Parsing works on the whole template text in
// memory; every offset is checked against the text, so malformed templates cannot overrun.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hitcore/report_context.h"
#include "hitcore/templates.h"
#include "qvwin/types.h"

namespace hitcore {

// The leading keyword of `text` without case: NOEDITGRAPH 3, NOEDITTABLE 4, GRAPH 1, TABLE 2, else 0.
WORD ParseSectionKind(std::string_view text);

// The text between the first "<QVHDR>" and the next "</QVHDR>" (without case); false when absent.
bool FindTemplateHeader(std::string_view text, std::string_view& header);

// The template's sections as the section list holds them (Selected 0).
std::vector<TemplateSectionInfo> ScanSectionInfos(std::string_view text);
// The template's sections as the item list holds them (Selected 0, FileName = `fileName`).
// False when a section or its settings do not fit the 16-bit lengths and offsets, the text is
// longer than 32-bit offsets reach, or `fileName` does not fit.
bool ScanSectionItems(std::string_view text, std::string_view fileName, std::vector<TemplateSectionItem>& items);

// The new settings text of an edited item (graph kinds: the settings text; table kinds: the row
// count; other kinds: empty). False for a chart type or value kind out of range.
[[nodiscard]] bool FormatItemSettings(const TemplateSectionItem& item, std::string& out);

// Appends `length` bytes of `file` from `offset` (kCopyToEnd: to its end) to `out`, with the
// header text between "<QVHDR>" and "</QVHDR>" replaced by `header` when given. False when the
// range lies beyond the file (a short read).
constexpr size_t kCopyToEnd = static_cast<size_t>(-1);
[[nodiscard]] bool CopyTemplateRange(std::string_view file, size_t offset, size_t length, const char* header, std::string& out);

// Where the working template goes: text is collected and, with a file, written out in pieces.
class TemplateOutput {
 public:
  TemplateOutput() = default;
  explicit TemplateOutput(HANDLE file) : file_(file) {}
  void Append(std::string_view text);
  void Append(char c);
  // Writes what is collected to the file; false once any write failed.
  [[nodiscard]] bool Flush();
  const std::string& Text() const { return text_; }

 private:
  HANDLE file_ = nullptr;
  std::string text_;
  bool failed_ = false;
};

// Writes `chapter` to `out`, each repeat block once per row (and column) of `record` (none when
// null): "^" the row number from 1, "~" the row plus RepeatStart (and "," column). True when
// the text held a repeat block.
bool ExpandRepeatBlocks(const TemplateSectionInfo* record, TemplateOutput& out, std::string_view chapter);

// Writes the working template of a stored template: the text before the first chapter, each
// chapter with only its selected sections (chapters without one left out), and the text after
// the last chapter. A template without chapters is written as it stands.
void BuildWorkingText(std::string_view stored, const TemplateSectionInfo* sections, WORD count, TemplateOutput& out);

// Builds the working template `workingPath` from `moduleFolder` + "Template/" + `templateName`
// with the selected `sections`. 1; 0 without sections or after a message ("Can't Load template
// file" / "Cannot Save template file!").
[[nodiscard]] BOOL BuildWorkingTemplate(const char* workingPath, const char* moduleFolder, const TemplateSectionInfo* sections,
                          WORD count, const char* templateName);

// Names the report's working files in the context, each the first free "TEMP%d.HTM" of its
// folder: the image page path in programFolder + "Base/Images/" (pictures are copied from its
// folder) and the working template in moduleFolder + "Template/", which is then built from the
// stored template `templateName` with the selected sections. 1 built, else 0.
[[nodiscard]] BOOL PrepareWorkingFiles(ReportContextCommon* context, const char* programFolder, const char* moduleFolder,
                                       const TemplateSectionInfo* sections, WORD sectionCount,
                                       const char* templateName);

// Language options of one report: the database look-ups that change two table titles.
struct LanguageSubstitutes {
  bool TabulonAuthUser = false;  // the authenticated-user look-up exists and is enabled
  bool TabulonIP = false;        // the client-address look-up exists and is enabled
};

// `text` with each LANG_STR<name> replaced from the engine's variable table.
std::string ExpandLanguageText(std::string_view text, const LanguageSubstitutes& substitutes);

// Loads `moduleFolder` + "Template/" + `languageName` + ".RPL" and replaces the language strings
// of the working template in place. 1; 0 after "Cannot Load template file" or a failed write.
[[nodiscard]] BOOL ExpandLanguageStrings(const char* workingPath, const char* moduleFolder, const char* languageName,
                           const LanguageSubstitutes& substitutes);

// The value of `name` in the engine's variable table (the one fetchvar_ReadVarData loads);
// false, with an empty value, when unknown.
bool GetEngineVar(std::string_view name, std::string& value);

// Shows a failure through the client's error display when one is registered (which logs it in
// unattended runs), else as a plain OK box.
void ShowTemplateMessage(const char* text, const char* caption);

}  // namespace hitcore
