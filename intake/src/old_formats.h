// The binary files of an older installation's "datfiles" folder, decoded field by field
// (little-endian, fixed offsets). Every text is bounded by its field's span in the file, by the
// file's size and by the capacity of the field it goes to: a text that runs past either is a
// damaged record, refused with a reason, never cut or read beyond. A text holding a line break
// is refused too: each one becomes a line of a settings-style file.
//
// Profile "*.qv" (version v = uint16 at 0):
//   2 Description, 83 LogFilePath (blanks become "|" below version 768),
//   v = 0:        164 LogFileUsername, 205 LogFilePassword, 246 HomePageName,
//                 327 HomePageUsername, 368 HomePagePassword, 710 DNSLookup (byte)
//   v 1-527, 768-: 384 LogFileUsername, 425 LogFilePassword, 466 HomePageName,
//                 547 HomePageUsername, 588 HomePagePassword, 629 DNSLookup (byte)
//   v from 768:   632 SpindrelFlag (byte), 633 RealtimeAnalysis (byte), 634 int16 after the
//                 Spindrel flag, 662 IncrementalUpdate (byte), 663 RealtimeReportFrequency (byte),
//                 664 RealtimeReportInterval (int32), 668 RealtimeReports (byte),
//                 669 ReportSaveToPath, 989 ODBCDataSource, 1290 LogOwner, 1390 ODBCSpindrel
//   v 528-767 keeps only its filters. Filter area S = 913 (v < 768) or 2013:
//   S+4876 uint16 count; S+4878+2434i filter i: +1 byte 1 include / 0 exclude, +2 name,
//   +18 uint16 criteria, +20+142j uint16 type, +32+142j uint16 length, +34+142j text.
// Memorized report "*.ms": exactly 354 bytes (offsets in DecodeOldReport).
// Schedule "schedule.das": 575-byte records (offsets in DecodeOldEvent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace intake {

struct OldCriterion {
  uint16_t type = 0;
  std::string text;  // `length` bytes, not NUL-terminated in the file
};

struct OldFilter {
  bool include = false;
  std::string name;
  std::vector<OldCriterion> criteria;
};

struct OldProfile {
  uint16_t version = 0;
  std::string description, logFilePath, logFileUsername, logFilePassword;
  std::string homePageName, homePageUsername, homePagePassword;
  uint8_t dnsLookup = 0;
  uint16_t spindrelFlag = 0;
  int32_t realtimeAnalysis = 0;
  int16_t wordAfterSpindrelFlag = 0;
  int32_t incrementalUpdate = 0;
  uint16_t realtimeReportFrequency = 0;
  int32_t realtimeReportInterval = 0;
  int32_t realtimeReports = 0;
  std::string reportSaveToPath, odbcDataSource, logOwner, odbcSpindrel;
  std::vector<OldFilter> filters;
};

// Capacities (characters, without the NUL) of the fields the decoded texts go to.
struct ProfileCapacities {
  size_t description, logFilePath, credential, homePageName, reportSaveToPath, odbcDataSource, logOwner,
      odbcSpindrel, filterName;
};

// Empty on success, else why the file was refused ("cut at ...", "over-long ...").
std::string DecodeOldProfile(std::string_view bytes, const ProfileCapacities& caps, OldProfile* out);

constexpr size_t kOldReportSize = 354;
struct OldReport {
  std::string description, templateName, saveTo, saveToUser, saveToPassword, language;
  uint16_t orderBy = 0, rangeCode = 0;
  std::string startTime, startDate, stopTime, stopDate;
};
// `bytes` must hold exactly kOldReportSize bytes; empty on success, else the reason.
std::string DecodeOldReport(std::string_view bytes, OldReport* out);
// The old range code as the current range index.
uint16_t ConvertRangeCode(uint16_t code);

constexpr size_t kOldEventSize = 575;
struct OldEvent {
  int16_t immediate = 0, active = 0;
  int32_t time = 0;
  int16_t repeatIncrement = 0, repeatType = 0;
  std::string memorized, server, profileName, setDescription;
  uint8_t remote = 0;
  int16_t activityType = 0;
  std::string saveAsUser, saveAsPassword, saveAsFilename;
  int16_t saveAsFileType = 0;
};
// One record of kOldEventSize bytes; empty on success, else the reason.
std::string DecodeOldEvent(std::string_view record, OldEvent* out);

}  // namespace intake
