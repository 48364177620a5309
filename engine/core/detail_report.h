// Inside the detail report: the group record, the group files with their handle pool, and the
// text of the header and of one record's lines.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hitcore/detail_report.h"
#include "hitcore/hit_record.h"
#include "hitcore/session.h"

inline constexpr int kDetailKeySize = 260;
inline constexpr int kDetailTitleSize = 51;
inline constexpr int kDetailShownSize = 100;  // the remembered values of the address block
inline constexpr int kDetailDateSize = 60;

struct DetailGroup {
  DWORD IsOpen;
  DWORD LastUsed;  // tick count of the handle's last use
  DWORD KeySet;
  DWORD HeaderWritten;
  char Key[kDetailKeySize];
  char Title[kDetailTitleSize];
  DWORD KeyLength;  // the key's length plus its terminator
  HANDLE FileHandle;
  char FileName[PATH_MAX];
  DWORD LineCount;  // text lines in the file, header included
  LONG Attached;    // the viewer's value (its view id)
  char LastAddress[kDetailShownSize];
  char LastProtocol[kDetailShownSize];
  char LastUser[kDetailShownSize];
  char LastBrowser[kDetailShownSize];
  char LastDate[kDetailDateSize];
};

// The session's groups by key and the groups whose files are open, so that a record finds its
// group and the pool its least recently used file without walking every group.
struct DetailGroupIndex {
  std::unordered_map<std::string, LONG> byKey;
  std::vector<LONG> open;
};

// Group files (detail_groups.cpp).
[[nodiscard]] WORD NewGroupFile(ReportSession* s);
[[nodiscard]] WORD WriteGroupHeader(ReportSession* s);
void CloseGroupFile(ReportSession* s, int index);
[[nodiscard]] bool ReopenGroupFile(ReportSession* s, int index);
void TouchGroupFile(ReportSession* s, int index);
[[nodiscard]] int WriteGroupFile(ReportSession* s, int index, const char* bytes, size_t count);
[[nodiscard]] int MakeRoomForGroupFile(ReportSession* s);
void CloseDetailGroups(ReportSession* s, bool deleteFiles);
// The group whose key is `key`, or -1.
[[nodiscard]] LONG FindDetailGroup(const ReportSession* s, const std::string& key);
// Gives group `index` its key and title; false when the key could not be recorded.
[[nodiscard]] bool SetDetailGroupKey(ReportSession* s, LONG index, const std::string& key, const std::string& title);

// Text (detail_format.cpp).
// The report header (11 lines, CR LF each) and its line count.
std::string BuildReportHeader(ReportSession* s, DWORD* lineCount);
// The group key of a record under the session's sort order, and the title of that group.
std::string DetailGroupKey(const ReportSession* s, const HitRecord* record);
std::string DetailGroupTitle(const ReportSession* s, const HitRecord* record, const std::string& key);
// A record's lines in the layout of the session's type, for the WriteGroup (whose remembered
// address-block values it updates); *lineCount the CR LFs in it.
std::string FormatDetailText(ReportSession* s, DetailGroup* group, const HitRecord* record, DWORD* lineCount);
// The failure text of a status ("Failed, 404 - Not Found").
std::string DetailFailureText(int32_t status);
