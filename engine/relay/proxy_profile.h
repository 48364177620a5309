// The proxy profile record shared by the proxy engine and the proxy module, its filter form,
// and the record's 1776-byte exchange form:
//
//   offset size field                      offset size field
//      0    9 Name ("%08X")                  720    2 Spindrel (0 none, 1 files, 2 ODBC)
//      9    4 Extension ("prx"/"PRX")        722   36 module's
//     13   81 Description                    758    4 IncrementalUpdate
//     94  301 LogFilePath                    762    2 RealtimeReportFrequency
//    395   41 LogFileUsername (plain)        764    4 RealtimeReportInterval
//    436   41 LogFilePassword (plain)        768    4 RealtimeReports
//    477  163 module's                       772  256 ReportSaveToPath
//    640    1 DNSLookup                     1028    4 reserved
//    641    1 LogAvailable                  1032    4 SpindrelFirstDate
//    642   54 module's                      1036    4 SpindrelLastDate
//    696    4 LogSizeKB                     1040    4 LogFileFormat
//    700    4 FirstRecordTime               1044  301 ODBCLogSource
//    704    4 reserved                      1345  100 LogOwner
//    708    4 LastRecordTime                1445  319 ODBCSpindrel
//    712    4 reserved                      1764    2 LogSourceKind
//    716    4 RealtimeAnalysis              1766    2 LogSourceFlags
//                                           1768    4 scheduled event, 1772 4 filter chain
// Little-endian; texts NUL-terminated within their fields. The two pointers have no meaning
// outside the process that holds them: the exchange form carries zeros there and a decoded
// record has neither. The module's ranges are carried byte for byte and never interpreted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hitcore/filter_strings.h"  // FilterStringList

namespace relay {

constexpr int kProxyFilterInclude = 1;
constexpr int kProxyFilterExclude = 2;

// One filter of a proxy profile; zero-filled when allocated.
struct FilterStruct {
  char Name[129];
  int32_t FilterType;           // kProxyFilterInclude or kProxyFilterExclude
  FilterStringList* UsersByIP;  // client address (or resolved name) patterns
  FilterStringList* Sites;      // site patterns
  FilterStringList* Keywords;   // search keyword patterns
  FilterStringList* AuthUsers;  // authenticated user patterns
  FilterStruct* Next;
};

struct ProxyProfile {
  char Name[9];
  char Extension[4];
  char Description[81];
  char LogFilePath[301];
  char LogFileUsername[41];
  char LogFilePassword[41];
  uint8_t ModuleArea1[163];
  uint8_t DNSLookup;     // 1: resolve client addresses
  uint8_t LogAvailable;  // 1 when the last refresh scanned a local plain log
  uint8_t ModuleArea2[54];
  int32_t LogSizeKB;
  uint32_t FirstRecordTime;
  uint32_t LastRecordTime;
  int32_t RealtimeAnalysis;
  uint16_t Spindrel;
  uint8_t ModuleArea3[36];
  int32_t IncrementalUpdate;
  uint16_t RealtimeReportFrequency;
  int32_t RealtimeReportInterval;
  int32_t RealtimeReports;
  char ReportSaveToPath[256];
  uint32_t SpindrelFirstDate;
  uint32_t SpindrelLastDate;
  int32_t LogFileFormat;  // ProxyLogFormat code
  char ODBCLogSource[301];
  char LogOwner[100];
  char ODBCSpindrel[319];
  uint16_t LogSourceKind;   // 0 plain files, 1 zip, 2 ODBC, 3 gzip
  uint16_t LogSourceFlags;  // LOGSOURCE_* bits, ORed in
  void* ScheduledEvent;     // the module's real-time event, carried over on re-reads
  FilterStruct* Filters;    // owned by the record
};

constexpr size_t kProxyProfileSize = 1776;

// The exchange form of the record.
void EncodeProxyProfile(const ProxyProfile& profile, uint8_t (&out)[kProxyProfileSize]);
// Reads the exchange form from the `available` bytes at `in` into a zeroed `profile` (no
// pointers); false, with `profile` untouched, when fewer than kProxyProfileSize bytes are given.
[[nodiscard]] bool DecodeProxyProfile(const uint8_t* in, size_t available, ProxyProfile* profile);

}  // namespace relay
