// The engine's .RPL variable table: part of the engine's state, used on the analysis thread only,
// so it takes no lock.
#include "rpl_variables.h"

#include "analysis_engine.h"
#include "qvwin.h"

namespace {

RplTable& Table() { return DefaultAnalysisEngine().rpl; }

}  // namespace

std::map<std::string, std::string, std::less<>> ParseRplVariables(std::string_view text) {
  std::map<std::string, std::string, std::less<>> out;
  size_t pos = 0;
  while (true) {
    size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 1, close - open - 1);
    size_t brace = text.find('{', close + 1);
    if (brace == std::string_view::npos) {
      pos = close + 1;
      continue;
    }
    size_t end = text.find('}', brace + 1);
    if (end == std::string_view::npos) break;
    out.emplace(std::string(name), std::string(text.substr(brace + 1, end - brace - 1)));
    pos = end + 1;
  }
  return out;
}

bool ReadRplVariables(const std::string& path) {
  RplTable& t = Table();
  if (!t.loadedPath.empty() && qvp::EqualNoCase(t.loadedPath, path)) return true;
  t.variables.clear();
  t.loadedPath.clear();  // a failed load must not leave the old name on an empty table
  std::string text;
  if (qvp::ReadWholeFile(path, text)) {
    t.variables = ParseRplVariables(text);
    t.loadedPath = path;
    return true;
  }
  MessageBoxA(nullptr, "Can't Load .Rpl file", "Load", MB_OK);
  return false;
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
