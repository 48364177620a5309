// The engine's .RPL variable table: part of the engine's state, used on the analysis thread only,
// so it takes no lock.
#include "rpl_variables.h"

#include "analysis_engine.h"
#include "qvshell/report_text.h"
#include "qvwin.h"

namespace {

RplTable& Table() { return DefaultAnalysisEngine().rpl; }

// Of two entries with the same name the first stays.
std::map<std::string, std::string, std::less<>> ToTable(std::vector<qvui::RplEntry>& entries) {
  std::map<std::string, std::string, std::less<>> out;
  for (qvui::RplEntry& e : entries) out.emplace(std::move(e.Name), std::move(e.Value));
  return out;
}

}  // namespace

std::map<std::string, std::string, std::less<>> ParseRplVariables(std::string_view text) {
  std::vector<qvui::RplEntry> entries = qvui::ParseRplText(text, qvui::RplNameEnd::FromOpen);
  return ToTable(entries);
}

bool ReadRplVariables(const std::string& path) {
  RplTable& t = Table();
  if (!t.loadedPath.empty() && qvp::EqualNoCase(t.loadedPath, path)) return true;
  t.variables.clear();
  t.loadedPath.clear();  // a failed load must not leave the old name on an empty table
  std::vector<qvui::RplEntry> entries;
  if (!qvui::LoadRplFile(path, qvui::RplNameEnd::FromOpen, entries)) return false;
  t.variables = ToTable(entries);
  t.loadedPath = path;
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
