// The .Rpl report-language variable files and the process-wide variable table. The table is
// shared by every caller of the library; look-up and crawler threads may reach it, so one
// mutex guards it and its remembered file name.
#include <algorithm>
#include <cstring>

#include "qvshell/report_text.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/strings.h"

namespace qvui {

// Reads and edits texts made of <name>{value} entries and keeps one loaded file in a process-wide
// table for look-up by name. ParseRplText turns a file into entries, LoadLocked sorts them and
// notes the path, and GetVarValue loads again only when asked for a different path. The binary
// search depends on that sorting, and the table may be used only while its lock is held.
// FindRplItem, GetRplItem and SetRplItem work directly on a text and do not touch the table.
std::vector<RplEntry> ParseRplText(std::string_view text, RplNameEnd nameEnd) {
  std::vector<RplEntry> entries;
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    // The mode decides where the search for '>' begins. In "a> <T>{x}" FromOpen finds the one at 5
    // and gives the name "T"; the other mode starts at the previous entry's end, finds the one at
    // 1, before the '<', and stores "x" under an empty name.
    const size_t close = text.find('>', nameEnd == RplNameEnd::FromOpen ? open + 1 : pos);
    if (close == std::string_view::npos) break;
    std::string_view name = close > open ? text.substr(open + 1, close - open - 1) : std::string_view();
    // The value is the next brace pair after the name, at whatever distance, so "<A> text {x}"
    // gives A the value "x".
    const size_t brace = text.find('{', close + 1);
    if (brace == std::string_view::npos) {
      pos = close + 1;
      continue;
    }
    const size_t end = text.find('}', brace + 1);
    if (end == std::string_view::npos) break;
    entries.push_back({std::string(name), std::string(text.substr(brace + 1, end - brace - 1))});
    pos = end + 1;
  }
  return entries;
}

bool LoadRplFile(const std::string& path, RplNameEnd nameEnd, std::vector<RplEntry>& entries) {
  // Emptied before the read, so after a failure the caller holds no entries instead of those of
  // another file.
  entries.clear();
  std::string bytes;
  if (!qvp::ReadWholeFile(path, bytes)) {
    MessageBoxA(nullptr, "Can't Load .Rpl file", "Load", MB_OK);
    return false;
  }
  entries = ParseRplText(bytes, nameEnd);
  return true;
}

// Finds the first occurrence of the tag and the brace pair after it. For "<T>{abc}" and the tag
// "<T>" the span is 0, 4, 7: the tag, the first character of the value and the closing brace. A
// '}' that comes before the '{' means the tag has no value of its own, and nothing is returned.
std::optional<RplItemSpan> FindRplItem(std::string_view text, std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  const size_t at = text.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t open = text.find('{', at + tag.size());
  const size_t close = text.find('}', at + tag.size());
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return RplItemSpan{at, open + 1, close};
}

// Leaves `value` as it was when the item is not found.
bool GetRplItem(std::string_view text, std::string_view tag, std::string& value) {
  auto span = FindRplItem(text, tag);
  if (!span) return false;
  value.assign(text.substr(span->valueBegin, span->valueEnd - span->valueBegin));
  return true;
}

bool SetRplItem(std::string& text, std::string_view tag, std::string_view value) {
  // A '}' inside the value would end it too early at the next reading, so such a value is refused
  // and the text stays unchanged.
  if (value.find('}') != std::string_view::npos) return false;
  auto span = FindRplItem(text, tag);
  if (!span) return false;
  const std::string oldPiece = text.substr(span->tag, span->valueEnd + 1 - span->tag);
  std::string newPiece = text.substr(span->tag, span->valueBegin - span->tag);
  newPiece.append(value);
  newPiece.push_back('}');
  std::string out;
  // Replaces each exact copy of the old item, not just the first: setting T to c in "<T>{a} <T>{a}
  // <T>{b}" changes the first two and leaves the third. The result is built separately, so new
  // text is never searched again.
  for (size_t pos = 0;;) {
    const size_t hit = text.find(oldPiece, pos);
    if (hit == std::string::npos) {
      out.append(text, pos);
      break;
    }
    out.append(text, pos, hit - pos);
    out += newPiece;
    pos = hit + oldPiece.size();
  }
  text = std::move(out);
  return true;
}

// The sort is stable, so entries that compare equal stay in file order and FindRplEntry looks at
// the first of them.
void SortRplEntries(std::vector<RplEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const RplEntry& a, const RplEntry& b) {
    return qvp::WordSortCompare(a.Name, b.Name) < 0;
  });
}

// Expects entries sorted by SortRplEntries, since both use the same comparison. lower_bound gives
// only the first entry not less than the name, so the exact comparison decides whether it is a
// hit. The pointer holds until the vector changes.
const RplEntry* FindRplEntry(const std::vector<RplEntry>& sorted, std::string_view name) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name, [](const RplEntry& e, std::string_view n) {
    return qvp::WordSortCompare(e.Name, n) < 0;
  });
  if (it == sorted.end() || it->Name != name) return nullptr;
  return &*it;
}

namespace {

struct VarTable {
  qvp::Mutex Lock;
  std::string LoadedPath GUARDED_BY(Lock);  // the file last loaded successfully, as given
  std::vector<RplEntry> Entries GUARDED_BY(Lock);
};

VarTable& Table() {
  // Never deleted, so a thread still running while the process shuts down does not meet a
  // destroyed mutex.
  static VarTable* table = new VarTable();  // lives to the end of the process
  return *table;
}

bool SamePath(std::string_view a, std::string_view b) {
  return qvp::EqualNoCase(qvp::NativePath(a), qvp::NativePath(b));
}

// Loads `path` into the table; the caller holds the lock. A failed load has emptied the table,
// so it no longer stands for the file loaded before.
[[nodiscard]] bool LoadLocked(VarTable& table, const std::string& path) REQUIRES(table.Lock) {
  if (!LoadRplFile(path, RplNameEnd::FromPreviousEntry, table.Entries)) {
    table.LoadedPath.clear();
    return false;
  }
  SortRplEntries(table.Entries);
  table.LoadedPath = path;
  return true;
}

}  // namespace

// Returns false both for a file that cannot be loaded and for an unknown name, but sets failedPath
// only for the first. A caller that passes the same failedPath again gets false without another
// load or message box.
bool GetVarValue(std::string_view name, std::string_view rplPath, std::string& value, std::string* failedPath) {
  value.clear();
  VarTable& table = Table();
  qvp::MutexLock guard(&table.Lock);
  if (!SamePath(rplPath, table.LoadedPath)) {
    if (failedPath && !failedPath->empty() && SamePath(rplPath, *failedPath)) return false;
    if (!LoadLocked(table, std::string(rplPath))) {
      if (failedPath) *failedPath = std::string(rplPath);
      return false;
    }
  }
  const RplEntry* entry = FindRplEntry(table.Entries, name);
  if (!entry) return false;
  // Copied while the lock is held, because the next load replaces the entries that `entry` points
  // into.
  value = entry->Value;
  return true;
}

}  // namespace qvui

extern "C" {

// Loads the file even when it is the one already in the table, which is how changes made to it on
// disk are picked up.
BOOL QVUI_ReadVarData(LPCSTR rplPath) {
  if (!rplPath) return FALSE;
  qvui::VarTable& table = qvui::Table();
  qvp::MutexLock guard(&table.Lock);
  return qvui::LoadLocked(table, rplPath) ? TRUE : FALSE;
}

// `out` must have room for QVUI_RPL_VALUE_MAX characters and the terminator; longer values are
// cut. It is set to an empty string first, so it is readable after a failure too.
BOOL QVUI_GetVarData(LPCSTR name, LPSTR out, LPCSTR rplPath) {
  if (out) out[0] = '\0';
  if (!name || !out || !rplPath) return FALSE;
  std::string value;
  if (!qvui::GetVarValue(name, rplPath, value)) return FALSE;
  const size_t n = std::min<size_t>(value.size(), QVUI_RPL_VALUE_MAX);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return TRUE;
}

}  // extern "C"
