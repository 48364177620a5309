// The engine's .RPL variable table: part of the engine's state, used on the analysis thread only,
// so it takes no lock.
#include "rpl_variables.h"

#include <sys/stat.h>

#include "analysis_engine.h"
#include "qvshell/report_text.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"

namespace {

RplTable& Table() { return DefaultAnalysisEngine().rpl; }

// Of two entries with the same name the first stays.
std::map<std::string, std::string, std::less<>> ToTable(std::vector<qvui::RplEntry>& entries) {
  std::map<std::string, std::string, std::less<>> out;
  for (qvui::RplEntry& e : entries) out.emplace(std::move(e.Name), std::move(e.Value));
  return out;
}

// The file's identity and version (a missing file has the empty stamp).
RplTable::Stamp StampOf(const std::string& path) {
  RplTable::Stamp stamp;
  struct stat st {};
  const auto found = qvp::ResolveExisting(path);
  if (!found || stat(found->c_str(), &st) != 0) return stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedSec = st.st_mtim.tv_sec;
  stamp.modifiedNsec = st.st_mtim.tv_nsec;
  stamp.changedSec = st.st_ctim.tv_sec;
  stamp.changedNsec = st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

std::map<std::string, std::string, std::less<>> ParseRplVariables(std::string_view text) {
  std::vector<qvui::RplEntry> entries = qvui::ParseRplText(text, qvui::RplNameEnd::FromOpen);
  return ToTable(entries);
}

bool ReadRplVariables(const std::string& path) {
  RplTable& t = Table();
  // Taken before reading: an edit during the read is seen by the next call.
  const RplTable::Stamp stamp = StampOf(path);
  if (!t.loadedPath.empty() && qvp::EqualNoCase(t.loadedPath, path) && stamp == t.stamp) return true;
  t.variables.clear();
  t.loadedPath.clear();  // a failed load must not leave the old name on an empty table
  std::vector<qvui::RplEntry> entries;
  if (!qvui::LoadRplFile(path, qvui::RplNameEnd::FromOpen, entries)) return false;
  t.variables = ToTable(entries);
  t.loadedPath = path;
  t.stamp = stamp;
  return true;
}

const std::string* FindRplVariable(std::string_view name) {
  RplTable& t = Table();
  auto it = t.variables.find(name);
  return it == t.variables.end() ? nullptr : &it->second;
}

void ResetRplVariables() {
  RplTable& t = Table();
  t.loadedPath.clear();
  t.variables.clear();
}
