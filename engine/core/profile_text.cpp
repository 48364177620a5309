// Encoders and decoders of the profile file's sections.
#include "profile_text.h"

#include <algorithm>
#include <array>
#include <cstring>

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

template <size_t N>
void CopyField(char (&field)[N], const std::string& value) {
  size_t n = std::min(value.size(), N - 1);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

template <size_t N>
void ReadField(const ProfileText::Section* section, std::string_view key, char (&field)[N]) {
  CopyField(field, GetBufferProfileString(section, key, N));
}

template <size_t N>
void WriteCredential(ProfileWriter& writer, std::string_view key, const char (&field)[N]) {
  char scrambled[N];
  std::memcpy(scrambled, field, N);
  scrambled[N - 1] = '\0';
  ScrambleProfileCredential(scrambled);
  writer.Line(key, scrambled);
}

template <size_t N>
void ReadCredential(const ProfileText::Section* section, std::string_view key, char (&field)[N]) {
  ReadField(section, key, field);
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

[[nodiscard]] bool ReadTabulonSection(const ProfileText::Section* section, TabulonStruct& record) {
  record.Enabled = GetBufferProfileInt(section, "TabulonEnabled");
  ReadField(section, "TabulonDSN", record.DSN);
  ReadField(section, "TabulonTable", record.Table);
  ReadField(section, "TabulonKeyColumn", record.KeyColumn);
  if (!record.DSN[0] || !record.Table[0] || !record.KeyColumn[0]) return false;
  CopyField(record.ReportTitle, GetBufferProfileString(section, "TabulonReportTitle", 300));
  record.ShowOnly = GetBufferProfileInt(section, "TabulonShowOnlyTabulon");
  TabulonDataStruct** tail = &record.Columns;
  for (int n = 1;; ++n) {
    std::string suffix = std::to_string(n);
    std::string column = GetBufferProfileString(section, "TabulonDataColumn" + suffix, 300);
    if (column.empty()) return true;
    TabulonDataStruct* data = AllocTabulonData();
    if (!data) return false;
    CopyField(data->ColumnName, column);
    data->DataType = GetBufferProfileInt(section, "TabulonDataType" + suffix);
    data->ColumnNumber = GetBufferProfileInt(section, "TabulonColumnNumber" + suffix);
    data->ReportSequence = GetBufferProfileInt(section, "TabulonReportSequence" + suffix);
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

bool ReadFilterSections(const ProfileText& text, CorvexEntry& profile) {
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
  writer.Line("TabulonEnabled", record->Enabled);
  writer.Line("TabulonDSN", record->DSN);
  writer.Line("TabulonTable", record->Table);
  writer.Line("TabulonKeyColumn", record->KeyColumn);
  writer.Line("TabulonReportTitle", record->ReportTitle);
  writer.Line("TabulonShowOnlyTabulon", record->ShowOnly);
  int n = 1;
  for (const TabulonDataStruct* column = record->Columns; column; column = column->Next, ++n) {
    std::string suffix = std::to_string(n);
    writer.Line("TabulonDataType" + suffix, column->DataType);
    writer.Line("TabulonDataColumn" + suffix, column->ColumnName);
    writer.Line("TabulonColumnNumber" + suffix, column->ColumnNumber);
    writer.Line("TabulonReportSequence" + suffix, column->ReportSequence);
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
  w.Line("Version", 4);
  w.Line("Description", p.Description);
  w.Line("LogFilePath", p.LogFilePath);
  WriteCredential(w, "LogFileUsername", p.LogFileUsername);
  WriteCredential(w, "LogFilePassword", p.LogFilePassword);
  w.Line("ReportSaveToPath", p.ReportSaveToPath);
  w.Line("LogOwner", p.LogOwner);
  w.Line("HomePageName", p.HomePageName);
  WriteCredential(w, "HomePageUsername", p.HomePageUsername);
  WriteCredential(w, "HomePagePassword", p.HomePagePassword);
  w.Line("ODBCDataSource", p.ODBCDataSource);
  w.Line("ODBCSpindrel", p.ODBCSpindrel);
  w.Line("SpindrelRepository", p.SpindrelRepository);
  w.Line("DNSLookup", p.DNSLookup);
  w.Line("OverrideMultiHome", p.OverrideMultiHome);
  w.Line("SpindrelFlag", p.SpindrelFlag);
  w.Line("RealtimeAnalysis", p.RealtimeAnalysis);
  w.Line("IncrementalUpdate", p.IncrementalUpdate);
  w.Line("RealtimeReportFrequency", p.RealtimeReportFrequency);
  w.Line("RealtimeReportInterval", p.RealtimeReportInterval);
  w.Line("RealtimeReports", p.RealtimeReports);
  w.Line("LogFileFormat", p.LogFileFormat);
  WriteFilterSections(w, p.Filters);
  WriteTabulonSection(w, "TabulonIP", p.TabulonIP);
  WriteTabulonSection(w, "TabulonAuthUser", p.TabulonAuthUser);
  out = w.text();
  return w.ok();
}

bool ParseProfile(std::string_view text, CorvexEntry& p, int ftpDownloadMode) {
  ProfileText t(text);
  const ProfileText::Section* s = t.Find("Profile");
  ReadField(s, "Description", p.Description);
  ReadField(s, "LogFilePath", p.LogFilePath);
  ReadCredential(s, "LogFileUsername", p.LogFileUsername);
  ReadCredential(s, "LogFilePassword", p.LogFilePassword);
  ReadField(s, "ReportSaveToPath", p.ReportSaveToPath);
  ReadField(s, "LogOwner", p.LogOwner);
  ReadField(s, "HomePageName", p.HomePageName);
  ReadCredential(s, "HomePageUsername", p.HomePageUsername);
  ReadCredential(s, "HomePagePassword", p.HomePagePassword);
  ReadField(s, "ODBCDataSource", p.ODBCDataSource);
  ReadField(s, "ODBCSpindrel", p.ODBCSpindrel);
  ReadField(s, "SpindrelRepository", p.SpindrelRepository);
  p.DNSLookup = static_cast<BYTE>(GetBufferProfileInt(s, "DNSLookup"));
  p.OverrideMultiHome = GetBufferProfileInt(s, "OverrideMultiHome");
  p.SpindrelFlag = static_cast<WORD>(GetBufferProfileInt(s, "SpindrelFlag"));
  p.RealtimeAnalysis = GetBufferProfileInt(s, "RealtimeAnalysis");
  p.IncrementalUpdate = GetBufferProfileInt(s, "IncrementalUpdate");
  p.RealtimeReportFrequency = static_cast<WORD>(GetBufferProfileInt(s, "RealtimeReportFrequency"));
  p.RealtimeReportInterval = GetBufferProfileInt(s, "RealtimeReportInterval");
  p.RealtimeReports = GetBufferProfileInt(s, "RealtimeReports");
  p.LogFileFormat = GetBufferProfileInt(s, "LogFileFormat");
  p.RunFlag = 0;
  p.Version = 4;
  if (std::strncmp(p.LogFilePath, "ftp:", 4) == 0 || std::strncmp(p.LogFilePath, "http:", 5) == 0)
    p.IncrementalUpdate = ftpDownloadMode;
  if (!ReadFilterSections(t, p)) return false;
  p.TabulonIP = LoadTabulonSection(t, "TabulonIP");
  p.TabulonAuthUser = LoadTabulonSection(t, "TabulonAuthUser");
  return true;
}

}  // namespace hitcore
