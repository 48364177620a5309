// Memorized reports: the newer layout's report files get an "(Imported)" description, the
// older layout's binary reports become report files with the sections of their templates.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hitcore/templates.h"
#include "import_context.h"
#include "import_log.h"
#include "memorized.h"
#include "old_formats.h"
#include "qvwin/memory.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

constexpr size_t kReportLimit = 1u << 20;
constexpr int kSummaryKind = qvmod::kMemorizedSummary;


std::string ImportedDescription(const std::string& old) { return "(Imported) " + old.substr(0, 28); }

// The content sections of an old report's template: every section a user may edit, in
// template order; none when the template cannot be read.
void ReadTemplateSections(const std::string& path, qvmod::MemorizedReport* r) {
  WORD count = 0;
  HGLOBAL block = nullptr;
  char header[TEMPLATE_HEADER_SIZE] = "";
  if (!CVX_ReadTemplateSectionList(path.c_str(), &count, &block, header) || !block) return;
  const auto* sections = static_cast<const TemplateSectionInfo*>(GlobalLock(block));
  int taken = 0;
  for (int i = 0; sections && i < count && i < qvmod::kMaxMemorizedSections; ++i) {
    const TemplateSectionInfo& s = sections[i];
    if (s.Kind != TEMPLATE_KIND_GRAPH && s.Kind != TEMPLATE_KIND_TABLE) continue;
    TemplateSectionInfo& e = r->Sections[taken++];
    e = s;
    e.Selected = 1;
    e.Columns = 0;
    if (s.Kind == TEMPLATE_KIND_TABLE) {
      e.ChartType = 0;
      e.ThreeD = 0;
    }
  }
  if (sections) GlobalUnlock(block);
  GlobalFree(block);
  r->ContentCount = static_cast<uint16_t>(taken);
}

// The new report of an old binary one; false with the reason.
bool ConvertOldReport(const ImportContext& ctx, const std::string& bytes, qvmod::MemorizedReport* r,
                      std::string* oldDescription, std::string* why) {
  OldReport old;
  *why = DecodeOldReport(bytes, &old);
  if (!why->empty()) return false;
  *oldDescription = old.description;
  CopyField(r->Description, ImportedDescription(old.description));
  CopyField(r->ReportTitle, old.description);
  CopyField(r->SaveReportAs, old.saveTo);
  CopyField(r->SaveToUserName, old.saveToUser);
  CopyField(r->SaveToPassword, old.saveToPassword);
  CopyField(r->ReportLanguage, old.language);
  CopyField(r->ReportStyle, "(default)");
  r->OrderBy = old.orderBy;
  r->ReportRange = ConvertRangeCode(old.rangeCode);
  CopyField(r->StartTime, old.startTime);
  CopyField(r->StartDate, old.startDate);
  CopyField(r->StopTime, old.stopTime);
  CopyField(r->StopDate, old.stopDate);
  std::vector<Skipped> skipped;
  if (!old.templateName.empty()) {
    if (auto path = FindOldRelativeFile(ctx.oldFolder, old.templateName, &skipped)) ReadTemplateSections(*path, r);
  }
  LogSkipped(&skipped);
  return true;
}

// A newer report file with its new description; false with the reason.
bool ConvertNewReport(const std::string& bytes, qvmod::MemorizedReport* r, std::string* oldDescription) {
  char description[101] = "";
  if (!qvmod::GetMemorizedString("[General]", "Description", description, sizeof description, bytes)) {
    std::strcpy(description, "No description");
  }
  *oldDescription = description;
  qvmod::DecodeMemorizedReport(bytes, r);
  CopyField(r->Description, ImportedDescription(description));
  return true;
}

// True when the report file at `path` is whole and carries the new description.
bool IsOurReport(const std::string& path, const std::string& description) {
  auto found = qvp::ResolveExisting(path);
  std::string bytes, why;
  char stored[101] = "";
  return found && ReadOldFile(*found, kReportLimit, &bytes, &why) &&
         qvmod::GetMemorizedString("[General]", "Description", stored, sizeof stored, bytes) && description == stored;
}

void ReportConverted(ImportContext& ctx, const std::string& key, ImportedReportNode node) {
  (void)ctx.journal.Set("report", key, true, {node.oldName, node.newDescription});
  AppendImportLog("\tMemorized report \"" + node.newDescription + "\" converted");
  ctx.reports.push_back(std::move(node));
}

void ImportOneReport(ImportContext& ctx, const std::string& path) {
  ShowFile(ctx, path);
  const std::string key = qvp::ToLowerAscii(FileNameOf(path));
  if (const Journal::Entry* e = ctx.journal.Find("report", key)) {
    if (e->done && e->fields.size() == 2) {
      AppendImportLog("\tMemorized report \"" + e->fields[1] + "\" converted");
      ctx.reports.push_back({e->fields[0], e->fields[1]});
      return;
    }
    // Written before the run stopped: the report file is whole, only the journal lags. A
    // report another program made under that name meanwhile is not taken for ours.
    if (!e->done && e->fields.size() == 3 && IsOurReport(e->fields[0], e->fields[2])) {
      ReportConverted(ctx, key, {e->fields[1], e->fields[2]});
      return;
    }
  }
  auto report = NewZeroed<qvmod::MemorizedReport>();
  if (!report) return;
  std::string bytes, why, oldDescription = FileNameOf(path);
  bool ok = ReadOldFile(path, kReportLimit, &bytes, &why) &&
            (ctx.newerLayout ? ConvertNewReport(bytes, report.get(), &oldDescription)
                             : ConvertOldReport(ctx, bytes, report.get(), &oldDescription, &why));
  std::string target;
  for (int attempt = 0; ok && attempt < 100; ++attempt) {
    target = qvmod::NewMemorizedReportFileName(kSummaryKind);
    if (!ctx.journal.Set("report", key, false, {target, oldDescription, report->Description})) {
      ok = false, why = "the import journal cannot be written";
    } else if (!qvp::ResolveExisting(target)) {
      break;  // still free once reserved; taken meanwhile by another program: the next one
    }
  }
  if (ok) {
    ok = qvmod::WriteMemorizedReport(TargetPath(target).c_str(), report.get()) == 1;
    CountWrite();
    if (!ok) why = "the new report cannot be written";
  }
  if (!ok) {
    AppendImportLog("\tMemorized report \"" + oldDescription + "\" conversion failed");
    AppendImportLog("\t" + path + ": skipped, " + why);
    return;
  }
  ReportConverted(ctx, key, {oldDescription, report->Description});
}

}  // namespace

void ImportMemorizedReports(ImportContext& ctx) {
  std::vector<Skipped> skipped;
  auto datfiles = ctx.OldDatfiles();
  if (!datfiles) return;
  const std::vector<std::string> files = ListOldFiles(*datfiles, ctx.newerLayout ? "*.mss" : "*.ms", &skipped);
  LogSkipped(&skipped);
  for (const std::string& path : files) ImportOneReport(ctx, path);
}

}  // namespace intake
