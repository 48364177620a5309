// The working template of one report: the stored template with only the selected sections,
// the repeat blocks written out once per row, and the language strings filled in.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io_helpers.h"
#include "qvshell/report_text.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "report_labels.h"
#include "report_templates.h"

namespace hitcore {

namespace {

constexpr size_t kNotFound = std::string_view::npos;
constexpr std::string_view kBeginChapter = "BeginChapter";
constexpr std::string_view kEndChapter = "EndChapter";
constexpr std::string_view kBeginSection = "BeginSection";
constexpr std::string_view kEndSection = "EndSection";
constexpr std::string_view kBeginRepeat = "%%%BeginRepeat%%%";
constexpr std::string_view kEndRepeat = "%%%EndRepeat";
constexpr size_t kFlushSize = 65536;
constexpr size_t kMaxMarkerName = 259;

size_t LineStart(std::string_view text, size_t at) {
  const size_t lf = at == 0 ? kNotFound : text.rfind('\n', at - 1);
  return lf == kNotFound ? 0 : lf + 1;
}

// The offset just after the line feed ending the line that holds `at` (the text's end without one).
size_t AfterLine(std::string_view text, size_t at) {
  const size_t lf = text.find('\n', at);
  return lf == kNotFound ? text.size() : lf + 1;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Skips at most `n` line-end characters (a fixed skip would cut text from LF-only templates).
size_t SkipLineEnds(std::string_view text, size_t at, int n) {
  while (n-- > 0 && at < text.size() && IsLineEnd(text[at])) ++at;
  return at;
}

// The first section record with this marker name (without case) and kind.
const TemplateSectionInfo* FindSection(const TemplateSectionInfo* sections, WORD count, std::string_view name,
                                       WORD kind) {
  for (WORD i = 0; i < count; ++i) {
    const TemplateSectionInfo& s = sections[i];
    const std::string_view marker(s.MarkerName, strnlen(s.MarkerName, sizeof s.MarkerName));
    if (s.Kind == kind && qvp::EqualNoCase(marker, name)) return &s;
  }
  return nullptr;
}

// One block's row lines: the block without line ends, "^" and "~" filled in per row and column.
void WriteRows(const TemplateSectionInfo* record, std::string_view block, TemplateOutput& out) {
  std::string line;
  for (char c : block) {
    if (!IsLineEnd(c)) line += c;
  }
  const unsigned rows = record ? record->Count : 0;
  const unsigned columns = record ? record->Columns : 0;
  const unsigned start = record ? record->RepeatStart : 0;
  // The line's text between its "^" and "~" marks, found once for all rows.
  std::vector<std::string_view> texts;
  std::string marks;
  for (size_t from = 0;;) {
    const size_t mark = line.find_first_of("^~", from);
    texts.push_back(std::string_view(line).substr(from, mark == std::string::npos ? std::string::npos : mark - from));
    if (mark == std::string::npos) break;
    marks += line[mark];
    from = mark + 1;
  }
  std::string row;
  for (unsigned r = 0; r < rows; ++r) {
    const std::string number = std::to_string(r + 1), repeat = std::to_string(r + start);
    for (unsigned c = 0; c < (columns ? columns : 1); ++c) {
      row.clear();
      for (size_t i = 0; i < marks.size(); ++i) {
        row.append(texts[i]);
        if (marks[i] == '^') {
          row += number;
        } else {
          row += repeat;
          if (columns) row.append(",").append(std::to_string(c));
        }
      }
      row.append(texts.back());
      row += "\r\n";
      out.Append(row);
    }
  }
}

// Writes one chapter with its selected sections; nothing when none is selected.
void WriteChapter(std::string_view chapter, const TemplateSectionInfo* sections, WORD count, TemplateOutput& out) {
  struct Span {
    size_t Begin, End;
  };
  std::vector<Span> selected;
  const TemplateSectionInfo* lastRecord = nullptr;
  size_t firstSection = kNotFound;
  size_t lastSectionEnd = 0;
  size_t pos = 0;
  for (;;) {
    const size_t begin = chapter.find(kBeginSection, pos);
    if (begin == kNotFound) break;
    const size_t end = chapter.find(kEndSection, begin + kBeginSection.size());
    if (end == kNotFound) break;  // a section without its end is no section
    const size_t lineStart = LineStart(chapter, begin);
    const size_t sectionEnd = AfterLine(chapter, end);
    if (firstSection == kNotFound) firstSection = lineStart;

    // The marker name runs from the "%%" on the section's line through "BeginSection".
    const std::string_view lead = chapter.substr(lineStart, begin - lineStart);
    const size_t percent = lead.rfind("%%");
    const size_t nameStart = percent == kNotFound ? begin : lineStart + percent + 2;
    std::string_view name = chapter.substr(nameStart, begin + kBeginSection.size() - nameStart);
    if (name.size() > kMaxMarkerName) name = name.substr(0, kMaxMarkerName);
    const size_t after = begin + kBeginSection.size();
    const WORD kind = after < chapter.size() && chapter[after] == '['
                          ? ParseSectionKind(chapter.substr(after + 1, AfterLine(chapter, after) - after - 1))
                          : 0;
    // The rows of the chapter's repeat blocks come from its last section that is kept: a
    // later section left out must not empty the tables of those before it.
    const TemplateSectionInfo* record = FindSection(sections, count, name, kind);
    if (record && record->Selected == 1) {
      selected.push_back({lineStart, sectionEnd});
      lastRecord = record;
    }
    lastSectionEnd = sectionEnd;
    pos = sectionEnd;
  }
  if (selected.empty()) return;

  std::string rebuilt(chapter.substr(0, firstSection));
  rebuilt += "\r\n";
  for (size_t i = 0; i < selected.size(); ++i) {
    rebuilt.append(chapter.substr(selected[i].Begin, selected[i].End - selected[i].Begin));
    if (i + 1 < selected.size()) rebuilt += "\r\n";
  }
  rebuilt.append(chapter.substr(SkipLineEnds(chapter, lastSectionEnd, 2)));
  ExpandRepeatBlocks(lastRecord, out, rebuilt);
}

}  // namespace

void TemplateOutput::Append(std::string_view text) {
  text_.append(text);
  // A failed write sticks, and the final Flush reports it.
  if (file_ && text_.size() >= kFlushSize) (void)Flush();
}

void TemplateOutput::Append(char c) { Append(std::string_view(&c, 1)); }

bool TemplateOutput::Flush() {
  if (file_ && !text_.empty() && !failed_) {
    DWORD written = 0;
    if (!WriteFile(file_, text_.data(), static_cast<DWORD>(text_.size()), &written, nullptr) ||
        written != text_.size()) {
      failed_ = true;
    }
  }
  if (file_) text_.clear();
  return !failed_;
}

bool ExpandRepeatBlocks(const TemplateSectionInfo* record, TemplateOutput& out, std::string_view text) {
  size_t begin = text.find(kBeginRepeat);
  if (begin == kNotFound) {
    out.Append(text);
    return false;
  }
  out.Append(text.substr(0, begin));
  while (begin != kNotFound) {
    const size_t blockStart = begin + kBeginRepeat.size();
    const size_t end = text.find(kEndRepeat, blockStart);
    WriteRows(record, text.substr(blockStart, (end == kNotFound ? text.size() : end) - blockStart), out);
    if (end == kNotFound) break;
    const size_t close = text.find("%%%", end + kEndRepeat.size());
    const size_t resume = close == kNotFound ? text.size() : close + 3;
    begin = text.find(kBeginRepeat, resume);
    out.Append(text.substr(resume, (begin == kNotFound ? text.size() : begin) - resume));
  }
  return true;
}

void BuildWorkingText(std::string_view stored, const TemplateSectionInfo* sections, WORD count, TemplateOutput& out) {
  size_t chapter = stored.find(kBeginChapter);
  if (chapter == kNotFound) {
    out.Append(stored);
    return;
  }
  out.Append(stored.substr(0, LineStart(stored, chapter)));
  out.Append("\r\n");
  size_t lastEnd = 0;
  while (chapter != kNotFound) {
    const size_t start = LineStart(stored, chapter);
    const size_t endMarker = stored.find(kEndChapter, chapter + kBeginChapter.size());
    const size_t end = endMarker == kNotFound ? stored.size() : AfterLine(stored, endMarker);
    WriteChapter(stored.substr(start, end - start), sections, count, out);
    lastEnd = end;
    chapter = stored.find(kBeginChapter, end);
  }
  out.Append(stored.substr(SkipLineEnds(stored, lastEnd, 1)));
}

BOOL BuildWorkingTemplate(const char* workingPath, const char* moduleFolder, const TemplateSectionInfo* sections,
                          WORD count, const char* templateName) {
  if (!sections || !workingPath || !moduleFolder || !templateName) return FALSE;
  const std::string storedPath =
      qvp::JoinPath(qvp::NativePath(moduleFolder), std::string("Template/") + qvp::NativePath(templateName));
  std::string stored;
  if (!qvp::ReadWholeFile(storedPath, stored)) {
    ShowTemplateMessage("Can't Load template file", "Load");
    return FALSE;
  }
  HANDLE file = CreateFileA(workingPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ShowTemplateMessage("Cannot Save template file!", "Save");
    return FALSE;
  }
  TemplateOutput out(file);
  BuildWorkingText(stored, sections, count, out);
  const bool ok = out.Flush() && SetEndOfFile(file);
  CloseHandle(file);
  if (!ok) {
    DeleteFileA(workingPath);
    ShowTemplateMessage("Cannot Save template file!", "Save");
    return FALSE;
  }
  return TRUE;
}

BOOL PrepareWorkingFiles(ReportContextCommon* context, const char* programFolder, const char* moduleFolder,
                         const TemplateSectionInfo* sections, WORD sectionCount, const char* templateName) {
  std::string images = qvp::JoinPath(qvp::NativePath(programFolder ? programFolder : ""), "Base/Images/");
  std::string working = qvp::JoinPath(qvp::NativePath(moduleFolder ? moduleFolder : ""), "Template/");
  if (!MakeTempHtmlName(images) || !MakeTempHtmlName(working)) return 0;
  std::snprintf(context->imagePagePath, sizeof context->imagePagePath, "%s", images.c_str());
  std::snprintf(context->workingTemplatePath, sizeof context->workingTemplatePath, "%s", working.c_str());
  return BuildWorkingTemplate(context->workingTemplatePath, moduleFolder, sections, sectionCount, templateName);
}

namespace {

// The language strings' values, with the substitutes' names.
std::function<std::string(std::string_view)> LanguageValues(const LanguageSubstitutes& substitutes) {
  return [substitutes](std::string_view name) {
    // With a database look-up the user tables take the look-up's titles.
    if (substitutes.TabulonAuthUser && name == "TopAuthUsersTC") name = "TopAuthUsersTabulonTC";
    if (substitutes.TabulonIP && name == "TopUsersTC") name = "TopUsersTabulonTC";
    std::string value;
    GetEngineVar(name, value);
    return value;
  };
}

// The expanded template is written back through a block of this size.
constexpr size_t kExpandedBlock = 65536;

}  // namespace

std::string ExpandLanguageText(std::string_view text, const LanguageSubstitutes& substitutes) {
  return qvui::ReplaceLanguageStrings(text, LanguageValues(substitutes));
}

BOOL ExpandLanguageStrings(const char* workingPath, const char* moduleFolder, const char* languageName,
                           const LanguageSubstitutes& substitutes) {
  if (!workingPath) return FALSE;
  if (moduleFolder && languageName) {
    // A language file that cannot be loaded has shown its message; its strings expand empty.
    (void)fetchvar_ReadVarData(qvp::JoinPath(qvp::NativePath(moduleFolder),
                                       std::string("Template/") + languageName + ".RPL")
                             .c_str());
  }
  HANDLE file = CreateFileA(workingPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ShowTemplateMessage("Cannot Load template file", "Load");
    return FALSE;
  }
  // The template is read into a text of its size and its expansion written back over it a block
  // at a time: a text grown by doubling and a second one for the whole expansion had every
  // report touch over a megabyte of fresh pages before its page was begun.
  std::string text;
  text.reserve(static_cast<size_t>(GetFileSize64(file)));
  char buffer[16384];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  ok = ok && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
  if (ok) {
    std::string block;
    block.reserve(kExpandedBlock);
    const auto write = [&](std::string_view bytes) {
      DWORD written = 0;
      ok = ok && WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
    };
    qvui::ReplaceLanguageStrings(text, LanguageValues(substitutes), [&](std::string_view piece) {
      if (block.size() + piece.size() > kExpandedBlock) {
        write(block);
        block.clear();
      }
      if (piece.size() > kExpandedBlock)
        write(piece);
      else
        block.append(piece);
    });
    write(block);
    ok = ok && SetEndOfFile(file);
  }
  CloseHandle(file);
  return ok ? TRUE : FALSE;
}

}  // namespace hitcore
