// What the import steps share: the folders, the layout, the lists of imported profiles and
// reports that later steps map old names through, and the journal that makes a step safe to
// run again after an interruption.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal.h"
#include "old_folder.h"

namespace intake {

struct ImportedProfileNode {
  std::string description;
  std::string oldName;  // old file name up to its first dot
  std::string newName;  // the name the engine gave the new profile
  bool spindrel = false;
};

struct ImportedReportNode {
  std::string oldName;  // the old report's description
  std::string newDescription;
};

struct ImportContext {
  std::string oldFolder;      // O, canonical, ending in "/"
  bool newerLayout = false;
  std::string programFolder;  // P, ending in "/"
  std::vector<ImportedProfileNode> profiles;
  std::vector<ImportedReportNode> reports;
  Journal journal;
  // Shows the file a step works on (the please-wait window's file line); may be empty.
  std::function<void(const std::string&)> showFile;

  // D: the web-log data folder; M: the web-log module folder (both ending in "/").
  std::string DataFolder() const { return programFolder + "qvm_site/datfiles/"; }
  std::string ModuleFolder() const { return programFolder + "qvm_site/"; }
  // The old installation's web-log data folder of the layout, or nullopt when it has none.
  std::optional<std::string> OldDatfiles() const;
};

// Copies a text into a fixed field, cut to its size less the NUL (the decoders have checked it fits).
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A zero-filled record of the C heap, as the engine and module codecs expect, freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
std::unique_ptr<T, FreeDeleter> NewZeroed() {
  return std::unique_ptr<T, FreeDeleter>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// The path to write a target of the program folder at (the data folder's copy), its folders made.
std::string TargetPath(const std::string& path);
// Makes a folder of the program folder where targets are written (in the data folder).
void MakeTargetFolder(const std::string& folder);
void ShowFile(const ImportContext& ctx, const std::string& path);
// Logs each skipped entry as "\t<path>: skipped, <reason>" and empties the list.
void LogSkipped(std::vector<Skipped>* skipped);
// Writes a target atomically (mode 0600) and counts the write; false when it failed.
bool WriteTarget(const std::string& path, const std::string& bytes);

// The steps, each in the variant of the context's layout.
void ImportAdViews(ImportContext& ctx);
void ImportIntranet(ImportContext& ctx);
void ImportProfiles(ImportContext& ctx);
void ImportMemorizedReports(ImportContext& ctx);
void ImportSchedule(ImportContext& ctx);
void ImportSettings(ImportContext& ctx);
void ImportSpindrel(ImportContext& ctx);

}  // namespace intake
