/*
 * Turns saved report settings into INI-style text and back, and finds, names and lists the files
 * that hold them. One table, kReportKeys, drives both encoding and decoding of the keys before
 * [Content]; the numbered section keys are handled by hand in both directions. Folder scans go
 * through ForEachFile, whose visitor ends the scan by returning true. Look-ups match a file by
 * name or description and then read it whole into a record. Filling a combo box also rebuilds a
 * shared table of output types, which MemorizedOutputType reads by entry index until the next
 * combo listing replaces it.
 */
#include "memorized.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "qvshell/link_text.h"
#include "qvwin/atomic_file.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "module_state.h"
#include "stored_password.h"

namespace qvmod {

namespace {

struct KindNames {
  const char* pattern;
  const char* extension;
};
// Indexed by kind number, so the order is fixed: 0 is "*.mr" and 3 is "*.mss".
constexpr KindNames kKinds[] = {{"*.mr", ".MR"}, {"*.mg", ".MG"}, {"*.me", ".ME"}, {"*.mss", ".MSS"}};

const KindNames& Kind(int kind) { return kKinds[kind >= 0 && kind <= 3 ? kind : 3]; }

// Cuts the text to fit and always terminates it: a 41-byte field takes at most 40 characters. The
// size must be at least 1, since size - 1 would wrap around at 0.
void Copy(char* field, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Takes the size from the array itself, so it accepts only real arrays; a field reached through a
// pointer needs the overload with a size.
template <size_t N>
void Copy(char (&field)[N], std::string_view text) {
  Copy(field, N, text);
}

// The value text of a key, or nothing.
bool FindValue(std::string_view header, std::string_view key, std::string_view text, std::string_view* value) {
  // Header and key are matched as plain, case-sensitive text. For "[Range]" and "OrderBy", the
  // text "[Range]\r\nOrderBy=2\r\n" yields "2". The result is a view into the text and lives only
  // as long as it does.
  size_t at = text.find(header);
  if (at == std::string_view::npos) return false;
  at = text.find(key, at);
  if (at == std::string_view::npos) return false;
  at = text.find('=', at + key.size());
  if (at == std::string_view::npos) return false;
  // The value runs to the line end, LF or CR LF alike; a value with no line end after it is absent.
  size_t end = text.find('\n', at + 1);
  if (end == std::string_view::npos) return false;
  // Drops the CR of a CR LF pair; the first test leaves an empty value alone, where the character
  // before the line end is the "=".
  if (end > at + 1 && text[end - 1] == '\r') --end;
  *value = text.substr(at + 1, end - at - 1);
  return true;
}

int HexDigit(char c) {
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Expects a character that passed isxdigit: "A" is 65, and 65 - 55 gives 10.
  return c >= '0' && c <= '9' ? c - '0' : c - 55;
}

// The number of a file name: the leading hexadecimal digits before the first ".".
uint32_t NameNumber(std::string_view name) {
  uint32_t n = 0;
  for (char c : name) {
    // The dot stops the loop, but so does any other non-hex character: "0000001F.MSS" gives 31,
    // and "Daily.MSS" gives 0xDA, or 218, from its first two letters.
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    n = n * 16 + static_cast<uint32_t>(HexDigit(c));
  }
  return n;
}

// Calls `visit(fileName, fullPath)` for each file of the kind in directory order until it returns true.
template <typename Visit>
bool ForEachFile(int kind, Visit visit) {
  std::string pattern;
  std::string folder = GetMemorizedReportFolder(&pattern, kind);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool stopped = false;
  do {
    // In a do-while loop, continue still evaluates the condition, so the scan moves on to the next
    // entry.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (visit(std::string(data.cFileName), folder + data.cFileName)) {
      stopped = true;
      break;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return stopped;
}

// ---- The keys of a memorized report's fixed sections ----

enum class KeyKind : uint8_t {
  Number,    // decimal; a missing or unreadable key reads as 0xFFFF
  Text,      // cut to the member's buffer when read; kept when missing
  Password,  // text, stored scrambled
};

// Describes a key by the byte offset and size of its member, so one loop can read or write members
// of different types.
struct ReportKey {
  const char* section;  // "[Name]"
  const char* name;
  KeyKind kind;
  size_t member;  // offset in MemorizedReport
  size_t size;    // the member's bytes
};

// The member's type chooses the kind at compile time: a char array is text unless Password is
// given, a uint16_t is a number. Any other type fails to compile, which protects the raw copies
// made through the offset.
template <typename M>
consteval ReportKey Key(const char* section, const char* name, size_t member, KeyKind kind = KeyKind::Text) {
  if constexpr (std::is_array_v<M>) {
    static_assert(std::is_same_v<std::remove_extent_t<M>, char>, "a stored text is a char array");
    return {section, name, kind, member, sizeof(M)};
  } else {
    static_assert(std::is_same_v<M, uint16_t>, "a stored number is 16-bit");
    return {section, name, KeyKind::Number, member, sizeof(M)};
  }
}

// Derives type and offset from the same member name so that they cannot disagree; the optional
// last argument is the KeyKind.
#define QV_REPORT_KEY(section, name, member, ...)                                                     \
  Key<std::remove_reference_t<decltype(std::declval<MemorizedReport&>().member)>>(section, name, \
      offsetof(MemorizedReport, member) __VA_OPT__(, ) __VA_ARGS__)

// Every key before [Content], in the order they are written; a section's keys stand together.
constexpr ReportKey kReportKeys[] = {
    QV_REPORT_KEY("[General]", "Description", Description),
    QV_REPORT_KEY("[Range]", "OrderBy", OrderBy),
    QV_REPORT_KEY("[Range]", "ReportRange", ReportRange),
    QV_REPORT_KEY("[Range]", "StartTime", StartTime),
    QV_REPORT_KEY("[Range]", "StopTime", StopTime),
    QV_REPORT_KEY("[Range]", "StartDate", StartDate),
    QV_REPORT_KEY("[Range]", "StopDate", StopDate),
    QV_REPORT_KEY("[Style]", "ReportLanguage", ReportLanguage),
    QV_REPORT_KEY("[Style]", "ReportStyle", ReportStyle),
    QV_REPORT_KEY("[SaveAs]", "SaveReportAs", SaveReportAs),
    QV_REPORT_KEY("[SaveAs]", "SaveToUserName", SaveToUserName),
    QV_REPORT_KEY("[SaveAs]", "SaveToPassword", SaveToPassword, KeyKind::Password),
};

}  // namespace

const char* MemorizedPattern(int kind) { return Kind(kind).pattern; }
const char* MemorizedExtension(int kind) { return Kind(kind).extension; }

// On false the output is left untouched, and the decoder relies on this to keep what a field
// already holds.
bool GetMemorizedString(std::string_view header, std::string_view key, char* out, size_t size, std::string_view text) {
  std::string_view value;
  if (!FindValue(header, key, text, &value) || size == 0) return false;
  size_t n = std::min(value.size(), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return true;
}

// A missing key gives -1, the same as a stored "-1". Parsing stops at the first non-digit, so
// "12ab" gives 12 and a value with no leading digits gives 0.
int GetMemorizedInt(std::string_view header, std::string_view key, std::string_view text) {
  std::string_view value;
  if (!FindValue(header, key, text, &value)) return -1;
  value = value.substr(0, 32);
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  int64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // Clamping after each digit keeps the 64-bit sum from overflowing: "99999999999" ends as
    // 2147483647.
    if (n > INT32_MAX) n = INT32_MAX;
  }
  return static_cast<int>(negative ? -n : n);
}

std::string EncodeMemorizedReport(const MemorizedReport& r) {
  std::string s;
  // A formatted line is cut at 599 characters; the record's 260-byte texts fit together with their
  // key names.
  char line[600];
  auto add = [&](const char* format, auto... values) {
    // Text without values is appended as it stands, so a percent sign in it would not be treated
    // as a format.
    if constexpr (sizeof...(values) == 0) {
      s += format;
    } else {
      std::snprintf(line, sizeof line, format, values...);
      s += line;
    }
    s += "\r\n";
  };
  auto blank = [&] { s += "\r\n"; };
  const char* section = nullptr;
  for (const ReportKey& key : kReportKeys) {
    // A header is written whenever the section changes from the previous key, so table entries of
    // one section must stay adjacent or its header would appear twice.
    if (!section || std::strcmp(section, key.section) != 0) {
      if (section) blank();
      add("%s", key.section);
      section = key.section;
    }
    const char* field = reinterpret_cast<const char*>(&r) + key.member;
    switch (key.kind) {
      case KeyKind::Number: {
        uint16_t value;
        std::memcpy(&value, field, sizeof value);
        add("%s=%d", key.name, value);
        break;
      }
      case KeyKind::Text: add("%s=%s", key.name, field); break;
      case KeyKind::Password: add("%s=%s", key.name, ScramblePassword(field).c_str()); break;
    }
  }
  blank();
  add("[Content]");
  // Outside 1 to 99 the section stays empty, without even the title, and decoding then gives a
  // count of 0. The limit also keeps the index inside the 100-element Sections array.
  if (r.ContentCount >= 1 && r.ContentCount <= 99) {
    add("ContentCount=%d", r.ContentCount);
    add("ReportTitle=%s", r.ReportTitle);
    for (int i = 0; i < r.ContentCount; ++i) {
      const TemplateSectionInfo& e = r.Sections[i];
      add("Section%d_Name=%s", i, e.MarkerName);
      add("Section%d_ItemType=%d", i, e.Kind);
      add("Section%d_GraphType=%d", i, e.ChartType);
      add("Section%d_3D=%s", i, e.ThreeD == 1 ? "1" : "0");
      add("Section%d_Elements=%d", i, e.Count);
      if (!ThisModule().memorizedCompactSections) blank();
      // 0xFFFF is what a file without the key reads as: it was not there, and is not written.
      if (e.Columns != 0 && e.Columns != 0xFFFF) add("Section%d_SubElements=%d", i, e.Columns);
      blank();
    }
  }
  return s;
}

// The record must be zeroed first: missing texts and element counts are not written here and keep
// whatever was there.
void DecodeMemorizedReport(std::string_view text, MemorizedReport* r) {
  for (const ReportKey& key : kReportKeys) {
    char* field = reinterpret_cast<char*>(r) + key.member;
    switch (key.kind) {
      case KeyKind::Number: {
        // The cast turns the -1 of a missing key into 0xFFFF.
        const auto value = static_cast<uint16_t>(GetMemorizedInt(key.section, key.name, text));
        std::memcpy(field, &value, sizeof value);
        break;
      }
      case KeyKind::Text: GetMemorizedString(key.section, key.name, field, key.size, text); break;
      case KeyKind::Password: {
        std::string_view stored;
        if (FindValue(key.section, key.name, text, &stored)) {
          Copy(field, key.size, UnscramblePassword(stored));
        }
        break;
      }
    }
  }
  // A target longer than its field is kept beside it and the field left empty: cut, it would
  // name another file, and the default would write elsewhere.
  std::string_view target;
  // A 260-byte field holds 259 characters and the terminator, so a target of 260 characters
  // already counts as too long.
  if (FindValue("[SaveAs]", "SaveReportAs", text, &target) && target.size() >= sizeof r->SaveReportAs) {
    r->SaveReportAs[0] = '\0';
    Copy(r->OverlongSaveAs, target);
  } else if (!r->SaveReportAs[0]) {
    Copy(r->SaveReportAs, ".\\REPORT.HTM");
  }
  int count = GetMemorizedInt("[Content]", "ContentCount", text);
  // A missing key (-1) or a count outside 1 to 99 becomes 0, so the loop below reads no sections.
  r->ContentCount = static_cast<uint16_t>(count >= 1 && count <= 99 ? count : 0);
  GetMemorizedString("[Content]", "ReportTitle", r->ReportTitle, sizeof r->ReportTitle, text);
  char key[40];
  for (int i = 0; i < r->ContentCount; ++i) {
    TemplateSectionInfo& e = r->Sections[i];
    std::snprintf(key, sizeof key, "Section%d_Name", i);
    GetMemorizedString("[Content]", key, e.MarkerName, sizeof e.MarkerName, text);
    std::snprintf(key, sizeof key, "Section%d_ItemType", i);
    e.Kind = static_cast<WORD>(GetMemorizedInt("[Content]", key, text));
    std::snprintf(key, sizeof key, "Section%d_GraphType", i);
    e.ChartType = static_cast<WORD>(GetMemorizedInt("[Content]", key, text));
    std::snprintf(key, sizeof key, "Section%d_3D", i);
    // A missing key gives -1, which the encoder writes back as "0" because only 1 counts as set.
    e.ThreeD = GetMemorizedInt("[Content]", key, text);
    std::snprintf(key, sizeof key, "Section%d_Elements", i);
    std::string_view elements;
    // Looked up first so that a missing key leaves the count as it was instead of storing 0xFFFF.
    if (FindValue("[Content]", key, text, &elements)) e.Count = static_cast<WORD>(GetMemorizedInt("[Content]", key, text));
    std::snprintf(key, sizeof key, "Section%d_SubElements", i);
    // Here a missing key does become 0xFFFF, the mark that makes the encoder leave the key out
    // again.
    e.Columns = static_cast<WORD>(GetMemorizedInt("[Content]", key, text));
    // Not stored in the file: each section listed there counts as selected.
    e.Selected = 1;
  }
}

std::string GetMemorizedReportFolder(std::string* pattern, int kind) {
  std::string folder = DataFolder();
  if (pattern) *pattern = folder + MemorizedPattern(kind);
  return folder;
}

// With "0000001F.MSS" as the highest name the result ends in "00000020.MSS"; an empty folder gives
// "00000001.MSS". No file is created, so a second call before one is written returns the same
// name.
std::string NewMemorizedReportFileName(int kind) {
  uint32_t highest = 0;
  ForEachFile(kind, [&](const std::string& name, const std::string&) {
    highest = std::max(highest, NameNumber(name));
    return false;
  });
  char name[32];
  std::snprintf(name, sizeof name, "%08X%s", highest + 1, MemorizedExtension(kind));
  return GetMemorizedReportFolder(nullptr, kind) + name;
}

int WriteMemorizedReport(const char* path, MemorizedReport* record) {
  if (!path || !record) return 0;
  std::string target = qvp::ResolveForCreate(qvp::NativePath(path));
  return qvp::WriteFileAtomic(target, EncodeMemorizedReport(*record), 0600) ? 1 : 0;
}

// The result is 1 even when the file cannot be read, so it does not prove success. The record is
// then all zero, without the default target that decoding would supply. A null record is replaced
// by a temporary one, freed before returning.
int ReadMemorizedReport(const char* path, MemorizedReport* record) {
  MemorizedReport* scratch = nullptr;
  if (!record) record = scratch = static_cast<MemorizedReport*>(std::malloc(sizeof(MemorizedReport)));
  if (!record) return 1;
  std::memset(record, 0, sizeof *record);
  std::string text;
  if (path && qvp::ReadWholeFile(path, text)) DecodeMemorizedReport(text, record);
  std::free(scratch);
  return 1;
}

// When several files share a description, the first in directory order wins. The comparison uses
// up to 259 characters of the file's description, while the record keeps only 39.
int FindMemorizedReport(int kind, const char* name, bool byFileName, MemorizedReport* record, std::string* path) {
  if (!name) return 0;
  std::string found;
  bool hit = ForEachFile(kind, [&](const std::string& fileName, const std::string& full) {
    char description[260] = "";
    if ((byFileName && qvp::EqualNoCase(fileName, name)) ||
        (GetMemorizedReportDescription(full.c_str(), description) >= 0 && qvp::EqualNoCase(description, name))) {
      found = full;
      return true;
    }
    return false;
  });
  if (!hit) return 0;
  if (record) ReadMemorizedReport(found.c_str(), record);
  if (path) *path = found;
  return 1;
}

// The buffer must have room for 260 bytes, as that size is passed on regardless of the caller's
// array. A missing key gives an empty text and 0.
int GetMemorizedReportDescription(const char* path, char* out) {
  return static_cast<int>(GetPrivateProfileStringA("General", "Description", "", out, 260, path));
}

std::string ReadMemorizedTarget(const char* path) {
  std::string text;
  std::string_view value;
  // Uses the file's own parser rather than the profile call, which would cut the target at 259
  // characters.
  if (!path || !qvp::ReadWholeFile(path, text) || !FindValue("[SaveAs]", "SaveReportAs", text, &value)) return "";
  // Copied because the view points into the local text.
  return std::string(value);
}

int GetMemorizedReportSaveAs(const char* path, char* out) {
  return static_cast<int>(GetPrivateProfileStringA("SaveAs", "SaveReportAs", "", out, 260, path));
}

namespace {

constexpr UINT kTextNoneSelected = 9257;  // "<< None Selected >>"

std::vector<int>& OutputTypes() {
  static std::vector<int> types;
  return types;
}

}  // namespace

// Compares with the text in the language now loaded, so it must be given the entry as displayed.
bool IsNoneEntry(const std::string& text) { return text == LangText(kTextNoneSelected); }

int ListMemorizedReports(HWND control, int form, int kind, const char* selected) {
  bool combo = form != kListBox;
  UINT reset = combo ? CB_RESETCONTENT : LB_RESETCONTENT, add = combo ? CB_ADDSTRING : LB_ADDSTRING;
  SendMessageA(control, reset, 0, 0);
  std::vector<int>& types = OutputTypes();
  // A list box listing leaves the table of the last combo box in place.
  if (combo) types.clear();
  // The entry's position in a sorted control keeps the type table in step.
  auto insert = [&](const char* text, int type) {
    LRESULT at = SendMessageA(control, add, 0, reinterpret_cast<LPARAM>(text));
    // If a sorted combo puts a new entry at position 1, its type goes in at 1 too and later ones
    // shift down. A negative position means the entry was not added, so no type is stored; the
    // clamp keeps the insertion point within the table.
    if (combo && at >= 0) types.insert(types.begin() + std::min<size_t>(static_cast<size_t>(at), types.size()), type);
  };
  if (form == kListComboWithNone) insert(LangText(kTextNoneSelected).c_str(), kReportHtml);
  int listed = 0;
  ForEachFile(kind, [&](const std::string&, const std::string& full) {
    char description[260] = "";
    // Files without a description are skipped; returning false continues the scan.
    if (GetMemorizedReportDescription(full.c_str(), description) <= 0) return false;
    char target[260] = "";
    GetMemorizedReportSaveAs(full.c_str(), target);
    std::string rest;
    qvui::SplitLinkText(target, &rest);
    insert(description, GetReportFileType(rest.c_str()));
    ++listed;
    return false;
  });
  if (combo) {
    // A start index of -1 makes the search cover the whole list from the top.
    LRESULT at = selected ? SendMessageA(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(selected)) : CB_ERR;
    SendMessageA(control, CB_SETCURSEL, at == CB_ERR ? 0 : static_cast<WPARAM>(at), 0);
  }
  // The "none" entry is not counted, so a combo box holding only that entry gives 0.
  return listed > 0 ? 1 : 0;
}

void FillMemorizedReportCombo(HWND combo, const char* selected) {
  ListMemorizedReports(combo, kListCombo, kMemorizedSummary, selected);
}

int MemorizedOutputType(int index) {
  const std::vector<int>& types = OutputTypes();
  return index >= 0 && static_cast<size_t>(index) < types.size() ? types[static_cast<size_t>(index)] : -1;
}

// The server and set parameters are ignored: only kind, text and byFileName decide the match. The
// output buffers are written only when a report is found, and must have the sizes passed to
// CopyText below.
int FindMemorizedForRun(int kind, const char*, const char*, const char*, const char* text, bool byFileName, char* name,
               char* server, char* outputPath, char* reportFile) {
  // Allocated on the heap because the record is large, with 100 sections and a PATH_MAX text.
  auto* record = static_cast<MemorizedReport*>(std::calloc(1, sizeof(MemorizedReport)));
  if (!record) return 0;
  std::string path;
  int found = 0;
  // A command line may name a memorized-report file anywhere by its path.
  if (byFileName && text && std::strpbrk(text, "/\\")) {
    // A path that resolves is read directly, without checking it against the kind's pattern;
    // otherwise the folder search below gets the same text.
    if (auto existing = qvp::ResolveExisting(qvp::NativePath(text))) {
      path = *existing;
      found = ReadMemorizedReport(path.c_str(), record);
    }
  }
  if (!found) found = FindMemorizedReport(kind, text, byFileName, record, &path);
  if (found) {
    CopyText(name, 41, record->Description);
    CopyText(server, 40, "");
    CopyText(outputPath, 260, record->SaveReportAs);
    CopyText(reportFile, MAX_PATH, path.c_str());
    // Its stored target does not fit: the caller refuses it (ReadMemorizedTarget names it).
    if (record->OverlongSaveAs[0]) found = -1;
  }
  std::free(record);
  return found;
}

}  // namespace qvmod
