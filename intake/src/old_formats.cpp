/*
 * Turns the raw bytes of three older binary formats into plain structs: a profile, a memorized
 * report and one schedule event. A decoder first clears its output, wraps the bytes in a Reader
 * and copies texts through tables that pair an offset and span with a member of the struct.
 * Reader's number readers do no checks, so the bytes must first be proved present, by Has or by an
 * exact size test. The first refusal ends the decoding and comes back as a text, with the output
 * possibly filled in part.
 */
#include "old_formats.h"

#include <algorithm>
#include <cstring>

namespace intake {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}

  // Compares the width with what is left after `offset` instead of adding the two, since offset +
  // width could wrap round in size_t and pass for a small number.
  bool Has(size_t offset, size_t width) const { return offset <= b_.size() && width <= b_.size() - offset; }

  // Not bounds-checked: the caller has to use Has or check the total size first. The cast keeps a
  // byte such as 0xF0 at 240, where a signed char would sign-extend and spoil the shifts in U16
  // and I32.
  uint8_t U8(size_t at) const { return static_cast<uint8_t>(b_[at]); }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | (U8(at + 1) << 8)); }
  int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  int32_t I32(size_t at) const {
    uint32_t v = 0;
    // Goes from the highest byte down, in unsigned arithmetic because shifting a signed value into
    // its sign bit is not portable. D0 07 00 00 gives 0x7D0, that is 2000.
    for (int i = 3; i >= 0; --i) v = (v << 8) | U8(at + static_cast<size_t>(i));
    return static_cast<int32_t>(v);
  }

  // The NUL-terminated text at `offset` within `span` bytes, at most `capacity` characters.
  bool Text(size_t offset, size_t span, size_t capacity, const char* field, std::string* out, std::string* why) const {
    if (!Has(offset, 1)) return Fail(why, "cut before its field ", field);
    const size_t limit = std::min(span, b_.size() - offset);
    const std::string_view area = b_.substr(offset, limit);
    const size_t end = area.find('\0');
    if (end == std::string_view::npos) {
      // A limit below the span means the file ended first; otherwise the field is full without a
      // NUL. Five bytes of a profile leave 3 of Description's 81, so that is "cut inside", while
      // 81 filled bytes are "no end to".
      return Fail(why, limit < span ? "cut inside its field " : "no end to its field ", field);
    }
    if (end > capacity) return Fail(why, "over-long field ", field);
    // Each text becomes one line of a settings-style file: a line break would add lines of its own.
    if (area.substr(0, end).find_first_of("\r\n") != std::string_view::npos) {
      return Fail(why, "line break in its field ", field);
    }
    out->assign(area.substr(0, end));
    return true;
  }

  static bool Fail(std::string* why, const char* what, const char* field) {
    *why = std::string(what) + field;
    return false;
  }

 private:
  // A view, not a copy: the caller's bytes must outlive the Reader. Decoded texts are copied into
  // strings, so the results may outlive both.
  std::string_view b_;
};

void BlanksToBars(std::string* path) { std::replace(path->begin(), path->end(), ' ', '|'); }

// A text field of a fixed-size record: where it is, how far it may run, what it may hold.
template <typename Record>
struct RecordText {
  // Where span is at most capacity + 1, a NUL within the span is also within the capacity, so Text
  // cannot refuse such a field as over-long.
  size_t offset, span, capacity;
  std::string Record::*member;
  const char* name;
};

// Every text of the table into the record; empty, else why a text was refused.
template <typename Record, size_t N>
std::string TakeTexts(const Reader& r, const RecordText<Record> (&fields)[N], Record* out) {
  std::string why;
  for (const RecordText<Record>& f : fields) {
    if (!r.Text(f.offset, f.span, f.capacity, f.name, &(out->*f.member), &why)) return why;
  }
  return {};
}

// Like RecordText, but the capacity comes from the caller at run time, so the tables hold a
// pointer to a ProfileCapacities member instead of a number.
struct TextField {
  size_t offset, span;
  size_t ProfileCapacities::*capacity;
  std::string OldProfile::*member;
  const char* name;
};

constexpr size_t kFilterCountAt = 4876;
constexpr size_t kFirstFilterAt = 4878;
constexpr size_t kFilterSize = 2434;
constexpr size_t kCriterionStride = 142;
constexpr size_t kCriterionTextSpan = kCriterionStride - 14;
// (2434 - 20) / 142 = 17. The seventeenth criterion's 128 text bytes start at 34 + 142 * 16 = 2306
// and end at 2434, exactly the filter's end.
constexpr size_t kMaxCriteria = (kFilterSize - 20) / kCriterionStride;

std::string DecodeFilters(const Reader& r, size_t area, const ProfileCapacities& caps, OldProfile* out) {
  std::string why;
  if (!r.Has(area + kFilterCountAt, 2)) return "cut before its filters";
  const uint16_t count = r.U16(area + kFilterCountAt);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = area + kFirstFilterAt + kFilterSize * i;
    // Proves the whole filter present at once. Together with the limits below on criteria and
    // length, it covers the unchecked U8 and U16 reads in the loops.
    if (!r.Has(at, kFilterSize)) return "cut inside filter " + std::to_string(i + 1);
    OldFilter f;
    f.include = r.U8(at + 1) == 1;
    if (!r.Text(at + 2, 16, caps.filterName, "filter name", &f.name, &why)) return why;
    const uint16_t criteria = r.U16(at + 18);
    if (criteria > kMaxCriteria) return "too many criteria in filter " + std::to_string(i + 1);
    for (size_t j = 0; j < criteria; ++j) {
      const size_t c = at + kCriterionStride * j;
      OldCriterion crit;
      crit.type = r.U16(c + 20);
      const uint16_t length = r.U16(c + 32);
      if (length > kCriterionTextSpan) return "over-long criterion in filter " + std::to_string(i + 1);
      // `length` raw bytes; a NUL inside ends the text as the old reader's C strings did.
      for (size_t k = 0; k < length; ++k) {
        const char ch = static_cast<char>(r.U8(c + 34 + k));
        if (ch == '\0') break;
        if (ch == '\r' || ch == '\n') return "line break in a criterion of filter " + std::to_string(i + 1);
        crit.text += ch;
      }
      f.criteria.push_back(std::move(crit));
    }
    out->filters.push_back(std::move(f));
  }
  return {};
}

}  // namespace

std::string DecodeOldProfile(std::string_view bytes, const ProfileCapacities& caps, OldProfile* out) {
  *out = OldProfile{};
  const Reader r(bytes);
  if (!r.Has(0, 2)) return "cut before its version";
  const uint16_t v = r.U16(0);
  out->version = v;
  std::string why;
  // Versions 528 to 767 skip the text and flag fields, which stay at their defaults even if the
  // bytes at those offsets hold something.
  const bool onlyFilters = v >= 528 && v < 768;
  if (!onlyFilters) {
    using P = ProfileCapacities;
    using O = OldProfile;
    static constexpr TextField kCommon[] = {
        {2, 81, &P::description, &O::description, "Description"},
    };
    static constexpr TextField kVersion0[] = {
        {83, 81, &P::logFilePath, &O::logFilePath, "LogFilePath"},
        {164, 41, &P::credential, &O::logFileUsername, "LogFileUsername"},
        {205, 41, &P::credential, &O::logFilePassword, "LogFilePassword"},
        {246, 81, &P::homePageName, &O::homePageName, "HomePageName"},
        {327, 41, &P::credential, &O::homePageUsername, "HomePageUsername"},
        {368, 41, &P::credential, &O::homePagePassword, "HomePagePassword"},
    };
    static constexpr TextField kLater[] = {
        {83, 301, &P::logFilePath, &O::logFilePath, "LogFilePath"},
        {384, 41, &P::credential, &O::logFileUsername, "LogFileUsername"},
        {425, 41, &P::credential, &O::logFilePassword, "LogFilePassword"},
        {466, 81, &P::homePageName, &O::homePageName, "HomePageName"},
        {547, 41, &P::credential, &O::homePageUsername, "HomePageUsername"},
        {588, 41, &P::credential, &O::homePagePassword, "HomePagePassword"},
    };
    static constexpr TextField kFrom768[] = {
        {669, 320, &P::reportSaveToPath, &O::reportSaveToPath, "ReportSaveToPath"},
        {989, 301, &P::odbcDataSource, &O::odbcDataSource, "ODBCDataSource"},
        {1290, 100, &P::logOwner, &O::logOwner, "LogOwner"},
        {1390, 623, &P::odbcSpindrel, &O::odbcSpindrel, "ODBCSpindrel"},
    };
    auto take = [&](const auto& fields) {
      for (const TextField& f : fields) {
        if (!r.Text(f.offset, f.span, caps.*f.capacity, f.name, &(out->*f.member), &why)) return false;
      }
      return true;
    };
    if (!take(kCommon) || !(v == 0 ? take(kVersion0) : take(kLater))) return why;
    const size_t dnsAt = v == 0 ? 710 : 629;
    if (!r.Has(dnsAt, 1)) return "cut before its field DNSLookup";
    out->dnsLookup = r.U8(dnsAt);
    if (v < 768) {
      BlanksToBars(&out->logFilePath);
    } else {
      // 37 bytes from 632 reach through 668, the last flag before ReportSaveToPath, so one test
      // covers the reads below.
      if (!r.Has(632, 37)) return "cut before its real-time fields";
      out->spindrelFlag = r.U8(632);
      out->realtimeAnalysis = r.U8(633);
      out->wordAfterSpindrelFlag = r.I16(634);
      out->incrementalUpdate = r.U8(662);
      out->realtimeReportFrequency = r.U8(663);
      out->realtimeReportInterval = r.I32(664);
      out->realtimeReports = r.U8(668);
      if (!take(kFrom768)) return why;
    }
  }
  return DecodeFilters(r, v < 768 ? 913 : 2013, caps, out);
}

std::string DecodeOldReport(std::string_view bytes, OldReport* out) {
  *out = OldReport{};
  if (bytes.size() != kOldReportSize) return "not " + std::to_string(kOldReportSize) + " bytes long";
  const Reader r(bytes);
  static constexpr RecordText<OldReport> kFields[] = {
      {0, 93, 92, &OldReport::description, "description"},
      {93, 15, 14, &OldReport::templateName, "template"},
      {108, 100, 259, &OldReport::saveTo, "save-to target"},
      {208, 36, 40, &OldReport::saveToUser, "save-to user name"},
      {244, 36, 40, &OldReport::saveToPassword, "save-to password"},
      {280, 12, 63, &OldReport::language, "report language"},
      {296, 12, 11, &OldReport::startTime, "start time"},
      {308, 12, 11, &OldReport::startDate, "start date"},
      {320, 12, 11, &OldReport::stopTime, "stop time"},
      {332, 12, 11, &OldReport::stopDate, "stop date"},
  };
  if (std::string why = TakeTexts(r, kFields, out); !why.empty()) return why;
  out->orderBy = r.U16(292);
  out->rangeCode = r.U16(294);
  return {};
}

// The high bits say how to take the code. With 0x8000 the low 12 bits go through the table: 0x8006
// gives entry 6, which is 7. With 0x4000 but not 0x8000 they pass unchanged, so 0x4006 stays 6.
// With neither, the whole code is looked up. A lookup of 22 or more gives 0 instead of reading
// beyond the table.
uint16_t ConvertRangeCode(uint16_t code) {
  static constexpr uint16_t kMap[22] = {0, 1, 2, 3, 4, 5, 7, 10, 13, 16, 16, 18, 42, 42, 42, 42, 43, 44, 45, 46, 46, 47};
  auto map = [](unsigned value) -> uint16_t { return value < 22 ? kMap[value] : 0; };
  if (code & 0x8000) return map(code & 0x0FFF);
  if (code & 0x4000) return static_cast<uint16_t>(code & 0x0FFF);
  return map(code);
}

std::string DecodeOldEvent(std::string_view record, OldEvent* out) {
  *out = OldEvent{};
  // The exact size covers the unchecked number reads below; the last, two bytes at 573, ends with
  // the record.
  if (record.size() != kOldEventSize) return "cut record";
  const Reader r(record);
  // Capacities are those of the current event record's fields.
  static constexpr RecordText<OldEvent> kFields[] = {
      {16, 41, 40, &OldEvent::memorized, "memorized report"},
      {57, 40, 39, &OldEvent::server, "server"},
      {97, 19, 18, &OldEvent::profileName, "profile name"},
      {116, 80, 79, &OldEvent::setDescription, "set description"},
      {199, 41, 40, &OldEvent::saveAsUser, "save-to user name"},
      {240, 231, 40, &OldEvent::saveAsPassword, "save-to password"},
      {471, 102, 259, &OldEvent::saveAsFilename, "save-to target"},
  };
  if (std::string why = TakeTexts(r, kFields, out); !why.empty()) return why;
  out->immediate = r.I16(2);
  out->active = r.I16(4);
  out->time = r.I32(8);
  out->repeatIncrement = r.I16(12);
  out->repeatType = r.I16(14);
  out->remote = r.U8(196);
  out->activityType = r.I16(197);
  out->saveAsFileType = r.I16(573);
  return {};
}

}  // namespace intake
