// Trend databases: the day files of each imported profile that keeps one are copied beside
// the new profile, and the master file is converted to the current version.
#include <cstring>

#include "import_context.h"
#include "import_log.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

constexpr size_t kDayFileLimit = 1u << 30;
constexpr size_t kMasterHeader = 448;
constexpr size_t kMasterRecord = 64;

// The master file in the current version: the header's first word 4, then each whole record
// with its last 32 bytes cleared; a cut last record is left out.
bool ConvertMaster(const std::string& bytes, std::string* out) {
  if (bytes.size() < kMasterHeader) return false;
  *out = bytes.substr(0, kMasterHeader);
  const char version[4] = {4, 0, 0, 0};
  std::memcpy(out->data(), version, sizeof version);
  for (size_t at = kMasterHeader; at + kMasterRecord <= bytes.size(); at += kMasterRecord) {
    std::string record = bytes.substr(at, kMasterRecord);
    std::memset(record.data() + 32, 0, 32);
    *out += record;
  }
  return true;
}

void ImportOneDatabase(ImportContext& ctx, const std::string& oldDatfiles, const ImportedProfileNode& node) {
  std::vector<Skipped> skipped;
  auto source = FindOldFolderPath(oldDatfiles, node.oldName + ".dat/daily", &skipped);
  LogSkipped(&skipped);
  if (!source) return;
  const std::string target = ctx.DataFolder() + node.newName + ".dat/daily/";
  bool ok = true, any = false, sawMaster = false;
  // Every file is rewritten whole from the old one, so a second run changes nothing.
  for (const std::string& path : ListOldFiles(*source, "*.dat", &skipped)) {
    const std::string name = FileNameOf(path);
    ShowFile(ctx, path);
    std::string bytes, why, converted;
    const bool master = qvp::EqualNoCase(name, "master.dat");
    if (!master) any = true;
    sawMaster = sawMaster || master;
    if (!ReadOldFile(path, kDayFileLimit, &bytes, &why)) {
      AppendImportLog("\t" + path + ": skipped, " + why);
      ok = false;
      continue;
    }
    if (master && !ConvertMaster(bytes, &converted)) {
      AppendImportLog("\t" + path + ": skipped, cut before the end of its header");
      ok = false;
      continue;
    }
    if (!WriteTarget(TargetPath(target + (master ? "master.dat" : name)), master ? converted : bytes)) ok = false;
  }
  LogSkipped(&skipped);
  if (!any) return;
  if (!sawMaster) {
    AppendImportLog("\t" + *source + "master.dat: missing");
    ok = false;
  }
  AppendImportLog(ok ? "\tSuccessfully converted Spindrel database for \"" + node.description + "\""
                     : "\tFailed to converted Spindrel database for \"" + node.description + "\"");
}

}  // namespace

void ImportSpindrel(ImportContext& ctx) {
  auto datfiles = ctx.OldDatfiles();
  if (!datfiles) return;
  for (const ImportedProfileNode& node : ctx.profiles) {
    if (node.spindrel) ImportOneDatabase(ctx, *datfiles, node);
  }
}

}  // namespace intake
