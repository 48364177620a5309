// Encoders and decoders of the profile file's sections.
#include "profile_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "filter_records.h"
#include "hitcore/filter.h"
#include "profile_keys.h"
#include "qvwin/qvpath.h"
#include "time_helpers.h"

namespace hitcore {

namespace {

// Every byte is at or above 0x80, so a scrambled ASCII byte never becomes NUL, CR or LF.
constexpr std::array<unsigned char, 64> kScrambleTable = [] {
  std::array<unsigned char, 64> table{};
  // 53 is odd, so the 64 entries all differ; the first two are 0x91 and 0xC6. Changing the formula
  // would make credentials in existing profile files unreadable.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<unsigned char>(0x80 | ((i * 53 + 17) & 0x7F));
  return table;
}();

// Lines are split at LF, so a CR LF ending leaves one CR here to drop; further CRs or blanks stay
// part of the line.
std::string_view Trimmed(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The lists of a filter section and how each is read back.
constexpr FilterListKey<FilterStruct> kFilterLists[] = {
    {"Users", &FilterStruct::Users, true},        {"MultiHomeDomain", &FilterStruct::MultiHomeDomain, true},
    {"Directory", &FilterStruct::Directory, true}, {"Files", &FilterStruct::Files, true},
    {"Referrer", &FilterStruct::Referrer, false},  {"AdClick", &FilterStruct::AdClick, false},
    {"AdView", &FilterStruct::AdView, false},      {"SearchKeywords", &FilterStruct::SearchKeywords, true},
};

constexpr int32_t kProfileVersion = 4;

// The keys of [Profile], in the order they are written.
constexpr StoredKey kProfileKeys[] = {
    QV_KEY(CorvexEntry, "Version", Version, KeyKind::Version, kProfileVersion),
    QV_LOG_SOURCE_KEYS(CorvexEntry),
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
// These names are stems: the column's number is appended, so the second column's type is stored
// under "TabulonDataType2".
constexpr StoredKey kTabulonColumnKeys[] = {
    QV_KEY(TabulonDataStruct, "TabulonDataType", DataType),
    QV_KEY(TabulonDataStruct, "TabulonDataColumn", ColumnName),
    QV_KEY(TabulonDataStruct, "TabulonColumnNumber", ColumnNumber),
    QV_KEY(TabulonDataStruct, "TabulonReportSequence", ReportSequence),
};
constexpr const char* kTabulonColumnName = "TabulonDataColumn";

// Fills a zeroed record. On false, the columns linked so far remain in it, and LoadTabulonSection
// frees them together with the record.
[[nodiscard]] bool ReadTabulonSection(const ProfileText::Section* section, TabulonStruct& record) {
  ReadKeys(section, kTabulonKeys, &record);
  if (!record.DSN[0] || !record.Table[0] || !record.KeyColumn[0]) return false;
  TabulonDataStruct** tail = &record.Columns;
  for (int n = 1;; ++n) {
    // A capacity of 2 keeps one character, enough to tell whether the column has a name. Numbers
    // must have no gap: with columns 1 and 3 but no 2, only the first is read.
    std::string suffix = std::to_string(n);
    // The columns end at the first without a name.
    if (GetBufferProfileString(section, kTabulonColumnName + suffix, 2).empty()) return true;
    TabulonDataStruct* data = AllocTabulonData();
    if (!data) return false;
    ReadKeys(section, kTabulonColumnKeys, data, suffix);
    *tail = data;
    // The tail points at the link to fill next, so columns keep their numbered order without
    // walking the chain again.
    tail = &data->Next;
  }
}

}  // namespace

// Sections and lines are views into `text`, not copies, so the caller's buffer must outlive this
// object and any Section pointer taken from it.
ProfileText::ProfileText(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, end));
    // A last line without LF is still used: the search gives npos, the whole remainder becomes the
    // line, and emptying the text ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The brackets must be the very first and last characters. "[Profile] " with a trailing blank
    // is therefore an ordinary line and goes to the section before it.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections_.push_back(Section{line.substr(1, line.size() - 2), {}});
    } else if (!sections_.empty()) {
      sections_.back().lines.push_back(line);
    }
  }
}

// Sections of the same name are not merged; the lines of a later one cannot be reached through
// this call.
const ProfileText::Section* ProfileText::Find(std::string_view name) const {
  for (const Section& section : sections_)
    if (section.name == name) return &section;
  return nullptr;
}

std::string GetBufferProfileString(const ProfileText::Section* section, std::string_view key, size_t capacity,
                                   std::string_view fallback) {
  // A key that is present with nothing after '=' yields an empty string, not the fallback. The
  // fallback itself is also cut to the capacity.
  std::string_view value = fallback;
  if (section)
    for (std::string_view line : section->lines)
      if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
        // Requiring '=' directly after the key keeps numbered keys apart: "TabulonDataColumn1"
        // does not match a line starting "TabulonDataColumn12=". The size test comes first so that
        // the character after the key exists.
        value = line.substr(key.size() + 1);
        break;
      }
  value = value.substr(0, capacity > 0 ? capacity - 1 : 0);
  // The value goes into a C field: a damaged file's NUL byte ends it there, and what is checked
  // (an empty name ends the filters) must be what is stored.
  return std::string(value.substr(0, value.find('\0')));
}

// The value is copied because a view has no NUL at its end. Thirty-two characters are ample for a
// 32-bit number, which takes at most eleven with its sign.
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
  // The mark is never taken back and the line is still appended, so a caller can write everything
  // and test ok() once at the end, as FormatProfile does.
  if (value.find_first_of("\r\n") != std::string_view::npos) ok_ = false;
  text_.append(key);
  text_ += '=';
  text_.append(value);
  text_ += "\r\n";
}

void ProfileWriter::Line(std::string_view key, int64_t value) { Line(key, std::to_string(value)); }

void ScrambleProfileCredential(char* text) {
  if (!text) return;
  // The length is measured once beforehand. It is the same when the text is turned back, because
  // no byte is ever changed into NUL.
  size_t length = std::strlen(text);
  auto special = [](unsigned char c) { return c == 0 || c == '\r' || c == '\n'; };
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // At position 0 the table holds 0x91, so 'A' (0x41) becomes 0xD0, and 0xD0 gives 0x41 again. A
    // byte 0x91 there would become NUL, so it is left alone both ways. The table repeats after 64
    // characters.
    unsigned char result = byte ^ kScrambleTable[i % kScrambleTable.size()];
    // Leaving a byte alone when it or its result is NUL, CR or LF keeps the routine its own
    // inverse and the stored value on one line.
    if (!special(byte) && !special(result)) text[i] = static_cast<char>(result);
  }
}

void WriteFilterSections(ProfileWriter& writer, const FilterStruct* chain) {
  WriteFilterSectionsWith(
      writer, chain, kFilterLists,
      [](ProfileWriter& w, const FilterStruct& f) {
        char value[kFilterValueCapacity];
        // The return codes are not one of the lists in kFilterLists, so they are turned into text
        // here. An empty text writes no line, which the reader treats the same as an empty value.
        ReturnCodeStructToString(&f, value, sizeof value);
        if (value[0]) w.Line("ReturnCodes", value);
      },
      [](ProfileWriter& w, const FilterStruct& f) { w.Line("IncludeSubDirs", f.IncludeSubDirs); });
}

[[nodiscard]] bool ReadFilterSections(const ProfileText& text, CorvexEntry& profile) {
  // Starts at the end of the existing chain, so filters already in the profile stay in front. For
  // the zeroed record ParseProfile is given, that is the head.
  FilterStruct** tail = &profile.Filters;
  while (*tail) tail = &(*tail)->Next;
  return ReadFilterSectionsWith(text, kFilterLists, hitcore::AllocateWebFilter,
                                [&](const ProfileText::Section* section, FilterStruct* f) {
                                  std::string codes =
                                      GetBufferProfileString(section, "ReturnCodes", kFilterValueCapacity);
                                  // Without a value the filter's return codes stay as they were
                                  // before this call.
                                  if (!codes.empty()) ReturnCodeStringToStruct(codes.c_str(), f);
                                  f->IncludeSubDirs = GetBufferProfileInt(section, "IncludeSubDirs");
                                  *tail = f;
                                  // Once linked, the filter belongs to the profile, so a failure
                                  // in a later section leaves it for whoever frees the record.
                                  tail = &f->Next;
                                });
}

// A null record writes no section at all, so LoadTabulonSection gives null again when the file is
// read.
void WriteTabulonSection(ProfileWriter& writer, std::string_view name, const TabulonStruct* record) {
  if (!record) return;
  writer.Section(name);
  WriteKeys(writer, kTabulonKeys, record);
  int n = 1;
  // The number is the column's place in the chain, counted from 1 as ReadTabulonSection expects;
  // after a column is removed, the rest are renumbered at the next write.
  for (const TabulonDataStruct* column = record->Columns; column; column = column->Next, ++n) {
    WriteKeys(writer, kTabulonColumnKeys, column, std::to_string(n));
  }
}

// The caller owns the result and releases it with FreeTabulon.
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
  // The text is handed over even when a value was refused, so `out` may be written to disk only if
  // the result is true.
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
  // A failing filter section fails the whole profile, whereas a look-up that cannot be loaded just
  // leaves its pointer null and the profile still loads.
  if (!ReadFilterSections(t, p)) return false;
  p.TabulonIP = LoadTabulonSection(t, "TabulonIP");
  p.TabulonAuthUser = LoadTabulonSection(t, "TabulonAuthUser");
  return true;
}

}  // namespace hitcore
