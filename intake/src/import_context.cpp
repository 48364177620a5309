/*
 * Turns a path in the program folder into one that can be written, and does the small jobs the
 * import steps share. A step gets its path from TargetPath and hands it to WriteTarget; entries
 * passed over in a search go through LogSkipped to the log.
 */
#include "import_context.h"

#include <filesystem>

#include "import_log.h"
#include "qvwin/atomic_file.h"
#include "qvwin/qvpath.h"

namespace intake {

std::optional<std::string> ImportContext::OldDatfiles() const {
  return newerLayout ? FindOldFolderPath(oldFolder, "qvm_site/datfiles") : FindOldFolder(oldFolder, "datfiles");
}

std::string TargetPath(const std::string& path) {
  // Targets of the program folder are written in the data folder; their folders are made there.
  const std::string program = qvp::ProgramDir() + "/";
  if (path.compare(0, program.size(), program) == 0) {
    const std::filesystem::path inData = std::filesystem::path(qvp::DataDir()) / path.substr(program.size());
    std::error_code ec;
    std::filesystem::create_directories(inData.parent_path(), ec);
  }
  return qvp::ResolveForCreate(path);
}

// The folder must end in "/": the added dot then stands for a file in it, so "a/b/" makes "a/b",
// where "a/b" would make just "a".
void MakeTargetFolder(const std::string& folder) { TargetPath(folder + "."); }

void ShowFile(const ImportContext& ctx, const std::string& path) {
  if (ctx.showFile) ctx.showFile(path);
}

void LogSkipped(std::vector<Skipped>* skipped) {
  for (const Skipped& s : *skipped) AppendImportLog("\t" + s.path + ": skipped, " + s.reason);
  skipped->clear();
}

bool WriteTarget(const std::string& path, const std::string& bytes) {
  const bool written = qvp::WriteFileAtomic(path, bytes, 0600);
  CountWrite();
  return written;
}

}  // namespace intake
