// The engine's own .Rpl variable table: loaded on request only (never by a look-up), kept
// until another file is asked for. The file format and its parser are the library's.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "qvshell/report_text.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "report_templates.h"

namespace hitcore {

namespace {

struct EngineVarTable {
  std::mutex Lock;
  std::string LoadedPath;  // empty when the table holds no file
  std::vector<qvui::RplEntry> Entries;
};

EngineVarTable& Table() {
  static EngineVarTable* table = new EngineVarTable();  // lives to the end of the process
  return *table;
}

}  // namespace

bool GetEngineVar(std::string_view name, std::string& value) {
  value.clear();
  EngineVarTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  const qvui::RplEntry* entry = qvui::FindRplEntry(table.Entries, name);
  if (!entry) return false;
  value = entry->Value;
  return true;
}

}  // namespace hitcore

extern "C" {

QV_EXPORT BOOL fetchvar_ReadVarData(LPCSTR rplPath) {
  if (!rplPath) return FALSE;
  hitcore::EngineVarTable& table = hitcore::Table();
  std::unique_lock<std::mutex> guard(table.Lock);
  const std::string path = qvp::NativePath(rplPath);
  if (!table.LoadedPath.empty() && qvp::EqualNoCase(path, table.LoadedPath)) return TRUE;
  table.Entries.clear();
  // The table no longer holds the file loaded before, so that file is read again when asked for.
  table.LoadedPath.clear();
  std::string bytes;
  if (!qvp::ReadWholeFile(path, bytes)) {
    guard.unlock();
    hitcore::ShowTemplateMessage("Can't Load .Rpl file", "Load");
    return FALSE;
  }
  table.Entries = qvui::ParseRplText(bytes);
  qvui::SortRplEntries(table.Entries);
  table.LoadedPath = path;
  return TRUE;
}

QV_EXPORT BOOL fetchvar_GetVarData(LPCSTR name, LPSTR out) {
  if (out) out[0] = '\0';
  if (!name || !out) return FALSE;
  std::string value;
  if (!hitcore::GetEngineVar(name, value)) return FALSE;
  const size_t n = std::min<size_t>(value.size(), FETCHVAR_VALUE_SIZE - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return TRUE;
}

}  // extern "C"
