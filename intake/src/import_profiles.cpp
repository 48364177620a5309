// Web-log profiles: the newer layout's profile files are read and written again by the engine,
// the older layout's binary profiles are converted into new profile records with their filters.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hitcore/adviews.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "import_context.h"
#include "import_log.h"
#include "old_formats.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

constexpr size_t kProfileLimit = 4u << 20;

struct EntryDeleter {
  void operator()(CorvexEntry* e) const {
    if (!e) return;
    FreeFiltersForProfile(e);
    FreeTabulon(e->TabulonIP);
    FreeTabulon(e->TabulonAuthUser);
    std::free(e);
  }
};
using EntryPtr = std::unique_ptr<CorvexEntry, EntryDeleter>;

EntryPtr NewEntry() { return EntryPtr(static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)))); }

ProfileCapacities Capacities() {
  CorvexEntry* e = nullptr;
  FilterStruct* f = nullptr;
  return {sizeof e->Description - 1,  sizeof e->LogFilePath - 1,    sizeof e->LogFileUsername - 1,
          sizeof e->HomePageName - 1, sizeof e->ReportSaveToPath - 1, sizeof e->ODBCDataSource - 1,
          sizeof e->LogOwner - 1,     sizeof e->ODBCSpindrel - 1,   sizeof f->Name - 1};
}

// The names of the ads of the current advertising list.
std::vector<std::string> CurrentAdNames() {
  std::vector<std::string> names;
  FILE* file = CVX_OpenAdViewsDataFile();
  if (!file) return names;
  char name[kAdNameBuffer], view[kAdTextBuffer], click[kAdTextBuffer];
  for (;;) {
    name[0] = view[0] = click[0] = '\0';
    const int got = CVX_GetAdViewsEntry(file, name, view, click);
    if (got < 0) return names;  // a bad line closed the file
    if (got == 0) break;
    if (name[0]) names.push_back(name);
  }
  CVX_CloseAdViewsDataFile(file);
  return names;
}

// Adds the patterns of `text` to a list; an include filter's list holding only its default
// pattern loses that first.
void AddPatterns(FilterStringList** list, const std::string& text, bool include) {
  if (include && *list && !(*list)->Next) {
    const char* only = (*list)->Text;
    if (std::strcmp(only, "*") == 0 || std::strcmp(only, "*.*") == 0 || std::strcmp(only, "/") == 0) {
      FreeFilterStrings(*list);
      *list = nullptr;
    }
  }
  FilterStringList* added = nullptr;
  FilterStringToStruct(text.c_str(), &added, TRUE);
  FilterStringList** end = list;
  while (*end) end = &(*end)->Next;
  *end = added;
}

bool IsAd(const std::string& text, const std::vector<std::string>& ads) {
  return text == "*" || std::find(ads.begin(), ads.end(), text) != ads.end();
}

// The new filter of an old one, or null when memory ran out.
FilterStruct* ConvertFilter(const OldFilter& old, const std::vector<std::string>& ads) {
  FilterStruct* f = old.include ? CreateNewIncludeFilter() : CreateNewExcludeFilter();
  if (!f) return nullptr;
  CopyField(f->Name, old.name);
  for (const OldCriterion& c : old.criteria) {
    switch (c.type) {
      case 0x1600: AddPatterns(&f->Directory, c.text, old.include); break;
      case 0x1700: AddPatterns(&f->Files, c.text, old.include); break;
      case 0x1800: f->IncludeSubDirs = !c.text.empty() && c.text[0] == 1 ? 1 : 0; break;
      case 0x2900: AddPatterns(&f->MultiHomeDomain, c.text, old.include); break;
      case 0x3000: AddPatterns(&f->Users, c.text, old.include); break;
      case 0x3400: ReturnCodeStringToStruct(c.text.c_str(), f); break;
      case 0x3600: AddPatterns(&f->Referrer, c.text, old.include); break;
      case 0x3700:
        // An ad the current list lacks cannot be counted: the criterion is dropped.
        if (IsAd(c.text, ads)) {
          AddPatterns(&f->AdView, c.text, old.include);
          AddPatterns(&f->AdClick, c.text, old.include);
        }
        break;
      default: break;
    }
  }
  return f;
}

// Fills a new entry from an old binary profile; false with the reason.
bool ConvertOldProfile(const std::string& bytes, const std::vector<std::string>& ads, CorvexEntry* e,
                       std::string* description, std::string* why) {
  OldProfile old;
  *why = DecodeOldProfile(bytes, Capacities(), &old);
  if (!why->empty()) return false;
  *description = old.description;
  e->Version = 4;
  CopyField(e->Description, old.description);
  CopyField(e->LogFilePath, old.logFilePath);
  CopyField(e->LogFileUsername, old.logFileUsername);
  CopyField(e->LogFilePassword, old.logFilePassword);
  CopyField(e->HomePageName, old.homePageName);
  CopyField(e->HomePageUsername, old.homePageUsername);
  CopyField(e->HomePagePassword, old.homePagePassword);
  e->DNSLookup = old.dnsLookup;
  e->SpindrelFlag = old.spindrelFlag;
  e->RunFlag = static_cast<WORD>(old.wordAfterSpindrelFlag);
  e->RealtimeAnalysis = old.realtimeAnalysis;
  e->IncrementalUpdate = old.incrementalUpdate;
  e->RealtimeReportFrequency = old.realtimeReportFrequency;
  e->RealtimeReportInterval = old.realtimeReportInterval;
  e->RealtimeReports = old.realtimeReports;
  CopyField(e->ReportSaveToPath, old.reportSaveToPath);
  CopyField(e->ODBCDataSource, old.odbcDataSource);
  CopyField(e->LogOwner, old.logOwner);
  CopyField(e->ODBCSpindrel, old.odbcSpindrel);
  // Each converted filter goes in front, so the list holds them last first.
  for (const OldFilter& f : old.filters) {
    FilterStruct* converted = ConvertFilter(f, ads);
    if (!converted) {
      *why = "not enough memory for its filters";
      return false;
    }
    converted->Next = e->Filters;
    e->Filters = converted;
  }
  return true;
}

// A profile file opens with its [Profile] section; the reader's defaults would make a profile
// of any other text.
bool HasProfileSection(const std::string& text) {
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.size() - at >= 9 && qvp::EqualNoCase(text.substr(at, 9), "[Profile]")) return true;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return false;
}

bool IsExcluded(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return qvp::EqualNoCase(name, n); });
}

void Converted(ImportContext& ctx, const std::string& key, ImportedProfileNode node) {
  (void)ctx.journal.Set("profile", key, true, {node.oldName, node.newName, node.description, node.spindrel ? "1" : "0"});
  AppendImportLog("\tProfile \"" + node.description + "\" converted");
  ctx.profiles.push_back(std::move(node));
}

// The new profile as written by a run that stopped before its journal caught up: the file of
// the reserved name, when it reads back as this old profile's conversion. Another program may
// have made a profile of that name meanwhile; that one is never taken for ours.
bool ReadBackReserved(const ImportContext& ctx, const std::string& name, const CorvexEntry& converted,
                      CorvexEntry* written) {
  const std::string target = ctx.DataFolder() + name + ".wlp";
  return qvp::ResolveExisting(target) && ReadCorvexFile(target.c_str(), written) == 4 &&
         std::strcmp(written->Description, converted.Description) == 0 &&
         std::strcmp(written->LogFilePath, converted.LogFilePath) == 0;
}

// Gives the entry the next free profile name, journaled as pending before anything is written
// under it; false when the journal cannot be written.
bool ReserveProfileName(ImportContext& ctx, const std::string& key, CorvexEntry* entry) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    __BuildUniqueCorvexFileName(nullptr, entry->Name, entry->Extension);
    if (!ctx.journal.Set("profile", key, false, {entry->Name})) return false;
    // Taken meanwhile by another program: the next one.
    if (!qvp::ResolveExisting(ctx.DataFolder() + entry->Name + ".wlp")) return true;
  }
  return false;
}

// Writes the entry under its reserved name only, so a run stopped after the write finds it
// there (the engine's create would choose a name of its own). A converted profile, like a
// created one, admits everything when it has no filter of its own.
bool WriteUnderReservedName(CorvexEntry* entry, bool addDefaultFilter) {
  if (addDefaultFilter && !entry->Filters) {
    FilterStruct* everything = CreateNewIncludeFilter();
    if (!everything) return false;
    CopyField(everything->Name, "Include Everything");
    entry->Filters = everything;
  }
  return CVX_UpdateCorvexEntry(entry) == 0;
}

// One old profile file: from the journal when imported before, else converted and written.
void ImportOneProfile(ImportContext& ctx, const std::string& path, const std::vector<std::string>& ads) {
  ShowFile(ctx, path);
  const std::string file = FileNameOf(path);
  const std::string key = qvp::ToLowerAscii(file);
  const std::string oldName = NameToFirstDot(file);
  const Journal::Entry* e = ctx.journal.Find("profile", key);
  if (e && e->done && e->fields.size() == 4) {
    AppendImportLog("\tProfile \"" + e->fields[2] + "\" converted");
    ctx.profiles.push_back({e->fields[2], e->fields[0], e->fields[1], e->fields[3] == "1"});
    return;
  }
  EntryPtr entry = NewEntry();
  if (!entry) return;
  std::string description = ctx.newerLayout ? path : file, why;
  bool ok;
  if (ctx.newerLayout) {
    std::string bytes;
    ok = ReadOldFile(path, kProfileLimit, &bytes, &why);
    if (ok && (!HasProfileSection(bytes) || ReadCorvexFile(path.c_str(), entry.get()) != 4)) {
      ok = false, why = "not a readable profile";
    }
  } else {
    std::string bytes;
    ok = ReadOldFile(path, kProfileLimit, &bytes, &why) && ConvertOldProfile(bytes, ads, entry.get(), &description, &why);
  }
  if (ok && e && !e->done && e->fields.size() == 1) {
    // Written before the run stopped: the profile file is whole, only the journal lags.
    EntryPtr written = NewEntry();
    if (written && ReadBackReserved(ctx, e->fields[0], *entry, written.get())) {
      Converted(ctx, key, {written->Description, oldName, e->fields[0], written->SpindrelFlag == 1});
      return;
    }
  }
  if (ok && !ReserveProfileName(ctx, key, entry.get())) ok = false, why = "the import journal cannot be written";
  if (ok) {
    ok = WriteUnderReservedName(entry.get(), !ctx.newerLayout);
    CountWrite();
    if (!ok) why = std::string("the new profile cannot be written: ") + qvp::SystemErrorText(GetLastError());
  }
  if (!ok) {
    AppendImportLog("\tProfile \"" + description + "\" conversion failed");
    AppendImportLog("\t" + path + ": skipped, " + why);
    return;
  }
  Converted(ctx, key, {entry->Description, oldName, entry->Name, entry->SpindrelFlag == 1});
}

}  // namespace

void ImportProfiles(ImportContext& ctx) {
  std::vector<Skipped> skipped;
  auto datfiles = ctx.OldDatfiles();
  if (!datfiles) return;
  std::vector<std::string> files;
  for (const std::string& path : ListOldFiles(*datfiles, ctx.newerLayout ? "*.wlp" : "*.qv", &skipped)) {
    const std::string name = FileNameOf(path);
    if (ctx.newerLayout ? IsExcluded(name, {"file.wlp", "ftp.wlp", "http.wlp", "intranet.wlp"})
                        : IsExcluded(name, {"sample1.qv", "sample2.qv", "sample3.qv", "sample4.qv"})) {
      continue;
    }
    files.push_back(path);
  }
  LogSkipped(&skipped);
  const std::vector<std::string> ads = ctx.newerLayout ? std::vector<std::string>{} : CurrentAdNames();
  for (const std::string& path : files) ImportOneProfile(ctx, path, ads);
}

}  // namespace intake
