// The link module's settings files: the profile LINK<n>.LAP, the module file ZIROVEDA.INI and
// the proxy keys of the main settings file, loaded into and saved from an analysis record; the
// scheduled-event files LINK<n>.LAS; new file names and the file lists the dialogs show.
// Passwords are stored in the shell's protected form under kLinkPasswordKey; a stored value
// without that form's prefix is read as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/plugin.h"
#include "link_types.h"

// One report table a link report can size.
struct LinkReportTableEntry {
  int32_t id;
  const char* name;
  int32_t minimum;
  int32_t maximum;
  int32_t defaultRows;
  const char* key;  // in the profile and the memorized report
};
// The ten tables, by id (the order of the record's tableSizes).
extern const LinkReportTableEntry kLinkReportTables[10];
// Default and maximum rows of a table; 1 for an id outside the table.
int GetReportTableDefault(int id);
int GetReportTableMaximum(int id);

// A filter's address as the crawler compares it: one without a scheme gains "http://" in
// search mode 0; one with a scheme stays as it is.
std::string NormalizeFilterUrl(std::string_view url, int searchMode);

// Program folder + "QVM_GRAPH/": profiles, events, memorized reports, ZIROVEDA.INI.
std::string LinkModuleFolder();
// The module settings file ZIROVEDA.INI.
std::string LinkModuleSettingsFile();

// Fills the record from the profile file, ZIROVEDA.INI and the main settings file; creates
// the profile's data folder when missing. With `countItems`, the item count is the number of
// whole 936-byte items ZIROVEDA.DAT holds. Report-table sizes already set are kept.
void QVLA_GetLinkAnalysisDataStruct(LinkAnalysisDataStruct* record, const char* profilePath, bool countItems);
// Writes the profile keys to the profile file and the module keys to ZIROVEDA.INI, then reads
// AppTitle again. False when a write failed (the files keep what was written before).
bool QVLA_WriteLinkAnalysisDataStruct(HWND parent, LinkAnalysisDataStruct* record, const char* profilePath);

// The link module's own area of a ScheduledEvent: texts at fixed places of EventFile.
enum class LinkEventText { EventPath, ProfilePath, SaveAs, Username, Password, MemorizedReport };
char* LinkEventField(ScheduledEvent* event, LinkEventText field);
const char* LinkEventField(const ScheduledEvent* event, LinkEventText field);
// The field's room, terminator included.
int LinkEventFieldSize(LinkEventText field);

// A memorized link report (LINK<n>.LAR in the module folder): the report settings of a run.
struct MemorizedLinkReport {
  char file[260];
  char description[80];
  char saveAsTarget[260];  // with its prefix: "file:///", "ftp://" or "mailto:"
  int32_t saveAsKind;      // 0 file, 1 FTP, 3 mail
  char user[41];
  char password[41];  // in clear
  char language[256];
  char style[256];
  char title[256];
  int32_t tableSizes[10];  // by table id
};
// Zero-fills `report`, keeps the path and reads section Main (defaults for missing or
// out-of-range values); 1 when the file exists, else 0 with the defaults.
int ReadMemorizedLinkReport(MemorizedLinkReport* report, const char* path);
// Writes every key of section Main, in the file's key order (password protected). False when
// a write failed.
bool WriteMemorizedLinkReport(const MemorizedLinkReport& report, const char* path);
// Copies the report's save-to target, user name, password and kind, the ten table sizes, the
// report language, style and title into the record.
void ApplyMemorizedLinkReport(LinkAnalysisDataStruct* record, const MemorizedLinkReport& report);

// Zero-fills the event, stores the path and reads section Main of the event file.
void ReadLinkEventFile(ScheduledEvent* event, const char* eventPath);
// Writes the event's keys to the file (password protected). False when a write failed.
bool WriteLinkEventFile(const ScheduledEvent* event, const char* eventPath);

// folder + prefix + n + the pattern's extension for the first n from 0 naming nothing on disk.
std::string MakeUniqueFileName(const std::string& folder, const char* prefix, const char* pattern);
std::string MakeNewProfileFileName();
std::string MakeNewEventFileName();

// A file of a list the dialogs show.
struct ProfileFileListEntry {
  char path[260];
  char description[80];
};
// The *.LAP files of the module folder with their descriptions ("No profile description
// found" for an empty one): a QVUI_MyAlloc block of *count entries the caller frees with
// QVUI_MyFree, or null (count 0) when there is none or memory ran out.
ProfileFileListEntry* QVLA_GetProfileFileList(int* count);
// The same over the memorized reports *.LAR ("Report description" for an empty one).
ProfileFileListEntry* GetMemorizedReportFileList(int* count);
// 1 with the path of the first entry whose description equals the text without regard to
// case, else 0.
int FindReportFileByDescription(const ProfileFileListEntry* list, int count, const char* description,
                                std::string* path);
// Full paths of the event files *.LAS of the module folder, in name order.
std::vector<std::string> ListLinkEventFiles();
