// Encoders and decoders of the profile file's sections.
#include "profile_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "hitcore/filter.h"
#include "qvwin/qvpath.h"
#include "time_helpers.h"

namespace hitcore {

namespace {

// Every byte is at or above 0x80, so a scrambled ASCII byte never becomes NUL, CR or LF.
constexpr std::array<unsigned char, 64> kScrambleTable = [] {
  std::array<unsigned char, 64> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<unsigned char>(0x80 | ((i * 53 + 17) & 0x7F));
  return table;
}();

void CopyField(char* field, size_t size, const std::string& value) {
  size_t n = std::min(value.size(), size - 1);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

template <size_t N>
void CopyField(char (&field)[N], const std::string& value) {
  CopyField(field, N, value);
}

void ReadField(const ProfileText::Section* section, std::string_view key, char* field, size_t size) {
  CopyField(field, size, GetBufferProfileString(section, key, size));
}

template <size_t N>
void ReadField(const ProfileText::Section* section, std::string_view key, char (&field)[N]) {
  ReadField(section, key, field, N);
}

void WriteCredential(ProfileWriter& writer, std::string_view key, const char* field, size_t size) {
  std::string scrambled(field, strnlen(field, size - 1));
  ScrambleProfileCredential(scrambled.data());
  writer.Line(key, scrambled);
}

void ReadCredential(const ProfileText::Section* section, std::string_view key, char* field, size_t size) {
  ReadField(section, key, field, size);
  if (field[0]) ScrambleProfileCredential(field);
}

std::string_view Trimmed(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One list of a filter section: the value written and how it is read back.
struct FilterListKey {
  const char* key;
  FilterStringList* FilterStruct::*list;
  bool split;
};
constexpr FilterListKey kFilterLists[] = {
    {"Users", &FilterStruct::Users, true},        {"MultiHomeDomain", &FilterStruct::MultiHomeDomain, true},
    {"Directory", &FilterStruct::Directory, true}, {"Files", &FilterStruct::Files, true},
    {"Referrer", &FilterStruct::Referrer, false},  {"AdClick", &FilterStruct::AdClick, false},
    {"AdView", &FilterStruct::AdView, false},      {"SearchKeywords", &FilterStruct::SearchKeywords, true},
};
constexpr int kFilterValueCapacity = 400;

// ---- Sections as tables of keys ----

enum class KeyKind : uint8_t {
  Number,      // decimal, wrapped to the member's width when read
  Text,        // cut to the member's buffer when read
  Credential,  // text, stored scrambled
  Version,     // the format's number, written as it is; a read sets it
};

// One key of a section: its name (before the caller's suffix) and the member of the record
// that holds its value.
struct StoredKey {
  const char* name;
  KeyKind kind;
  size_t member;  // offset in the record
  size_t size;    // the member's bytes
  bool isSigned;
};

// A text member is Text unless `kind` says Credential; a number is Number unless it says Version.
template <typename M>
consteval StoredKey Key(const char* name, size_t member, KeyKind kind = KeyKind::Text) {
  if constexpr (std::is_array_v<M>) {
    static_assert(std::is_same_v<std::remove_extent_t<M>, char>, "a stored text is a char array");
    return {name, kind, member, sizeof(M), false};
  } else {
    static_assert(std::is_integral_v<M> && sizeof(M) <= 4, "a stored number is an integer of at most 32 bits");
    return {name, kind == KeyKind::Version ? kind : KeyKind::Number, member, sizeof(M), std::is_signed_v<M>};
  }
}

#define QV_KEY(Record, name, member, ...)                                            \
  Key<std::remove_reference_t<decltype(std::declval<Record&>().member)>>(name, \
      offsetof(Record, member) __VA_OPT__(, ) __VA_ARGS__)

constexpr int32_t kProfileVersion = 4;

// The keys of [Profile], in the order they are written.
constexpr StoredKey kProfileKeys[] = {
    QV_KEY(CorvexEntry, "Version", Version, KeyKind::Version),
    QV_KEY(CorvexEntry, "Description", Description),
    QV_KEY(CorvexEntry, "LogFilePath", LogFilePath),
    QV_KEY(CorvexEntry, "LogFileUsername", LogFileUsername, KeyKind::Credential),
    QV_KEY(CorvexEntry, "LogFilePassword", LogFilePassword, KeyKind::Credential),
    QV_KEY(CorvexEntry, "ReportSaveToPath", ReportSaveToPath),
    QV_KEY(CorvexEntry, "LogOwner", LogOwner),
    QV_KEY(CorvexEntry, "HomePageName", HomePageName),
    QV_KEY(CorvexEntry, "HomePageUsername", HomePageUsername, KeyKind::Credential),
    QV_KEY(CorvexEntry, "HomePagePassword", HomePagePassword, KeyKind::Credential),
    QV_KEY(CorvexEntry, "ODBCDataSource", ODBCDataSource),
    QV_KEY(CorvexEntry, "ODBCSpindrel", ODBCSpindrel),
    QV_KEY(CorvexEntry, "SpindrelRepository", SpindrelRepository),
    QV_KEY(CorvexEntry, "DNSLookup", DNSLookup),
    QV_KEY(CorvexEntry, "OverrideMultiHome", OverrideMultiHome),
    QV_KEY(CorvexEntry, "SpindrelFlag", SpindrelFlag),
    QV_KEY(CorvexEntry, "RealtimeAnalysis", RealtimeAnalysis),
    QV_KEY(CorvexEntry, "IncrementalUpdate", IncrementalUpdate),
    QV_KEY(CorvexEntry, "RealtimeReportFrequency", RealtimeReportFrequency),
    QV_KEY(CorvexEntry, "RealtimeReportInterval", RealtimeReportInterval),
    QV_KEY(CorvexEntry, "RealtimeReports", RealtimeReports),
    QV_KEY(CorvexEntry, "LogFileFormat", LogFileFormat),
};

// The keys of a look-up section, then those of each of its columns (numbered from 1).
constexpr StoredKey kTabulonKeys[] = {
    QV_KEY(TabulonStruct, "TabulonEnabled", Enabled),
    QV_KEY(TabulonStruct, "TabulonDSN", DSN),
    QV_KEY(TabulonStruct, "TabulonTable", Table),
    QV_KEY(TabulonStruct, "TabulonKeyColumn", KeyColumn),
    QV_KEY(TabulonStruct, "TabulonReportTitle", ReportTitle),
    QV_KEY(TabulonStruct, "TabulonShowOnlyTabulon", ShowOnly),
};
constexpr StoredKey kTabulonColumnKeys[] = {
    QV_KEY(TabulonDataStruct, "TabulonDataType", DataType),
    QV_KEY(TabulonDataStruct, "TabulonDataColumn", ColumnName),
    QV_KEY(TabulonDataStruct, "TabulonColumnNumber", ColumnNumber),
    QV_KEY(TabulonDataStruct, "TabulonReportSequence", ReportSequence),
};
constexpr const char* kTabulonColumnName = "TabulonDataColumn";

int64_t GetNumber(const StoredKey& key, const void* record) {
  const auto* at = static_cast<const unsigned char*>(record) + key.member;
  switch (key.size) {
    case 1: return key.isSigned ? static_cast<int64_t>(static_cast<int8_t>(*at)) : *at;
    case 2: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return key.isSigned ? static_cast<int64_t>(static_cast<int16_t>(v)) : v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return key.isSigned ? static_cast<int64_t>(static_cast<int32_t>(v)) : v;
    }
  }
}

// The value's low bytes, as a cast to the member's type keeps them.
void SetNumber(const StoredKey& key, void* record, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  auto* at = static_cast<unsigned char*>(record) + key.member;
  switch (key.size) {
    case 1: *at = static_cast<unsigned char>(bits); break;
    case 2: {
      const auto v = static_cast<uint16_t>(bits);
      std::memcpy(at, &v, 2);
      break;
    }
    default: std::memcpy(at, &bits, 4); break;
  }
}

// Every key of the table, its name followed by `suffix`.
template <size_t N>
void WriteKeys(ProfileWriter& writer, const StoredKey (&keys)[N], const void* record, const std::string& suffix = {}) {
  for (const StoredKey& key : keys) {
    const std::string name = key.name + suffix;
    const char* field = static_cast<const char*>(record) + key.member;
    switch (key.kind) {
      case KeyKind::Version: writer.Line(name, kProfileVersion); break;
      case KeyKind::Number: writer.Line(name, GetNumber(key, record)); break;
      case KeyKind::Text: writer.Line(name, field); break;
      case KeyKind::Credential: WriteCredential(writer, name, field, key.size); break;
    }
  }
}

template <size_t N>
void ReadKeys(const ProfileText::Section* section, const StoredKey (&keys)[N], void* record,
              const std::string& suffix = {}) {
  for (const StoredKey& key : keys) {
    const std::string name = key.name + suffix;
    char* field = static_cast<char*>(record) + key.member;
    switch (key.kind) {
      case KeyKind::Version: SetNumber(key, record, kProfileVersion); break;
      case KeyKind::Number: SetNumber(key, record, GetBufferProfileInt(section, name)); break;
      case KeyKind::Text: ReadField(section, name, field, key.size); break;
      case KeyKind::Credential: ReadCredential(section, name, field, key.size); break;
    }
  }
}

[[nodiscard]] bool ReadTabulonSection(const ProfileText::Section* section, TabulonStruct& record) {
  ReadKeys(section, kTabulonKeys, &record);
  if (!record.DSN[0] || !record.Table[0] || !record.KeyColumn[0]) return false;
  TabulonDataStruct** tail = &record.Columns;
  for (int n = 1;; ++n) {
    std::string suffix = std::to_string(n);
    // The columns end at the first without a name.
    if (GetBufferProfileString(section, kTabulonColumnName + suffix, 2).empty()) return true;
    TabulonDataStruct* data = AllocTabulonData();
    if (!data) return false;
    ReadKeys(section, kTabulonColumnKeys, data, suffix);
    *tail = data;
    tail = &data->Next;
  }
}

}  // namespace

ProfileText::ProfileText(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections_.push_back(Section{line.substr(1, line.size() - 2), {}});
    } else if (!sections_.empty()) {
      sections_.back().lines.push_back(line);
    }
  }
}

const ProfileText::Section* ProfileText::Find(std::string_view name) const {
  for (const Section& section : sections_)
    if (section.name == name) return &section;
  return nullptr;
}

std::string GetBufferProfileString(const ProfileText::Section* section, std::string_view key, size_t capacity,
                                   std::string_view fallback) {
  std::string_view value = fallback;
  if (section)
    for (std::string_view line : section->lines)
      if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
        value = line.substr(key.size() + 1);
        break;
      }
  value = value.substr(0, capacity > 0 ? capacity - 1 : 0);
  // The value goes into a C field: a damaged file's NUL byte ends it there, and what is checked
  // (an empty name ends the filters) must be what is stored.
  return std::string(value.substr(0, value.find('\0')));
}

int32_t GetBufferProfileInt(const ProfileText::Section* section, std::string_view key, int32_t fallback) {
  if (section)
    for (std::string_view line : section->lines)
      if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
        return FieldToInt(std::string(line.substr(key.size() + 1, 32)).c_str());
  return fallback;
}

void ProfileWriter::Section(std::string_view name) {
  text_ += '[';
  text_.append(name);
  text_ += "]\r\n";
}

void ProfileWriter::Line(std::string_view key, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) ok_ = false;
  text_.append(key);
  text_ += '=';
  text_.append(value);
  text_ += "\r\n";
}

void ProfileWriter::Line(std::string_view key, int64_t value) { Line(key, std::to_string(value)); }

void ScrambleProfileCredential(char* text) {
  if (!text) return;
  size_t length = std::strlen(text);
  auto special = [](unsigned char c) { return c == 0 || c == '\r' || c == '\n'; };
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    unsigned char result = byte ^ kScrambleTable[i % kScrambleTable.size()];
    // Leaving a byte alone when it or its result is NUL, CR or LF keeps the routine its own
    // inverse and the stored value on one line.
    if (!special(byte) && !special(result)) text[i] = static_cast<char>(result);
  }
}

void WriteFilterSections(ProfileWriter& writer, const FilterStruct* chain) {
  char value[kFilterValueCapacity];
  int n = 1;
  for (const FilterStruct* f = chain; f; f = f->Next, ++n) {
    writer.Section("Filter" + std::to_string(n));
    writer.Line("Name", f->Name);
    writer.Line("FilterType", f->FilterType == FILTER_INCLUDE ? "include" : "exclude");
    ReturnCodeStructToString(f, value, sizeof value);
    if (value[0]) writer.Line("ReturnCodes", value);
    for (const FilterListKey& entry : kFilterLists) {
      FilterStructToString(f->*entry.list, value, sizeof value);
      if (value[0]) writer.Line(entry.key, value);
    }
    writer.Line("IncludeSubDirs", f->IncludeSubDirs);
  }
}

[[nodiscard]] bool ReadFilterSections(const ProfileText& text, CorvexEntry& profile) {
  FilterStruct** tail = &profile.Filters;
  while (*tail) tail = &(*tail)->Next;
  for (int n = 1;; ++n) {
    const ProfileText::Section* section = text.Find("Filter" + std::to_string(n));
    if (!section) return true;
    std::string name = GetBufferProfileString(section, "Name", sizeof(FilterStruct::Name));
    if (name.empty()) return true;
    std::string type = GetBufferProfileString(section, "FilterType", 100);
    int32_t filterType = qvp::EqualNoCase(type, "include") ? FILTER_INCLUDE
                         : qvp::EqualNoCase(type, "exclude") ? FILTER_EXCLUDE
                                                             : 0;
    if (filterType == 0) return false;
    FilterStruct* f = AllocateBlankFilter();
    if (!f) return false;
    CopyField(f->Name, name);
    f->FilterType = filterType;
    std::string codes = GetBufferProfileString(section, "ReturnCodes", kFilterValueCapacity);
    if (!codes.empty()) ReturnCodeStringToStruct(codes.c_str(), f);
    for (const FilterListKey& entry : kFilterLists) {
      std::string list = GetBufferProfileString(section, entry.key, kFilterValueCapacity);
      if (!list.empty()) FilterStringToStruct(list.c_str(), &(f->*entry.list), entry.split);
    }
    f->IncludeSubDirs = GetBufferProfileInt(section, "IncludeSubDirs");
    *tail = f;
    tail = &f->Next;
  }
}

void WriteTabulonSection(ProfileWriter& writer, std::string_view name, const TabulonStruct* record) {
  if (!record) return;
  writer.Section(name);
  WriteKeys(writer, kTabulonKeys, record);
  int n = 1;
  for (const TabulonDataStruct* column = record->Columns; column; column = column->Next, ++n) {
    WriteKeys(writer, kTabulonColumnKeys, column, std::to_string(n));
  }
}

TabulonStruct* LoadTabulonSection(const ProfileText& text, std::string_view name) {
  const ProfileText::Section* section = text.Find(name);
  if (!section) return nullptr;
  TabulonStruct* record = AllocTabulon();
  if (!record) return nullptr;
  if (!ReadTabulonSection(section, *record)) {
    FreeTabulon(record);
    return nullptr;
  }
  return record;
}

bool FormatProfile(const CorvexEntry& p, std::string& out) {
  ProfileWriter w;
  w.Section("Profile");
  WriteKeys(w, kProfileKeys, &p);
  WriteFilterSections(w, p.Filters);
  WriteTabulonSection(w, "TabulonIP", p.TabulonIP);
  WriteTabulonSection(w, "TabulonAuthUser", p.TabulonAuthUser);
  out = w.text();
  return w.ok();
}

bool ParseProfile(std::string_view text, CorvexEntry& p, int ftpDownloadMode) {
  ProfileText t(text);
  const ProfileText::Section* s = t.Find("Profile");
  ReadKeys(s, kProfileKeys, &p);
  p.RunFlag = 0;
  if (std::strncmp(p.LogFilePath, "ftp:", 4) == 0 || std::strncmp(p.LogFilePath, "http:", 5) == 0)
    p.IncrementalUpdate = ftpDownloadMode;
  if (!ReadFilterSections(t, p)) return false;
  p.TabulonIP = LoadTabulonSection(t, "TabulonIP");
  p.TabulonAuthUser = LoadTabulonSection(t, "TabulonAuthUser");
  return true;
}

}  // namespace hitcore
