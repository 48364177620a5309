// The plug-in protocol between the main program and its analysis modules (qvm*.so): the
// records that cross between them, the module function ids with their argument lists, the
// host callbacks and the result codes. Host and every module include this one header.
//
// Records are native structs with the protocol's fixed text widths. ProfileSummary keeps the
// protocol's byte offsets up to its last field (a pointer, 8 bytes here); ScheduledEvent starts
// with a pointer, so its later fields sit further on than in a packed 32-bit build. Nothing
// stores these records in files: they are exchanged in memory only, so the layouts are checked
// here by offset and no byte codec exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

// ---- Records ----

// One profile as a module hands it to the host; allocated zeroed, filled and freed by the module.
struct ProfileSummary {
  int32_t Kind;              // 1 log-analysis module, 2 link analysis (the module's kind word)
  int32_t ModuleId;          // owning module: 1 web logs, 2 link analysis, 3 proxy logs
  char Description[80];      // sort key and shown name, zero-terminated
  char LogLocation[520];     // path, wildcard or URL of the logs
  char ProfileFile[260];     // "name.ext" without folder; ties scheduled events to the profile
  uint32_t LogSize;          // kilobytes
  uint32_t FirstLogTime;     // seconds since 1970; 0 unknown
  uint32_t LastLogTime;      // seconds since 1970; 0 unknown
  int32_t RealtimeShown;     // 1: has a trend database (real-time icon)
  int32_t RealtimeAnalysis;  // 1: takes part in the real-time loop
  void* ModuleProfile;       // the module's own record: its key for callback 8
  // Who may report on the profile remotely: "u" + user name, "g" + local group name, or empty
  // for anyone. Carried here so the host never reads a module's own record.
  char LogOwner[100];
};
static_assert(offsetof(ProfileSummary, Description) == 8);
static_assert(offsetof(ProfileSummary, LogLocation) == 88);
static_assert(offsetof(ProfileSummary, ProfileFile) == 608);
static_assert(offsetof(ProfileSummary, LogSize) == 868);
static_assert(offsetof(ProfileSummary, RealtimeAnalysis) == 884);
static_assert(offsetof(ProfileSummary, ModuleProfile) == 888);
static_assert(offsetof(ProfileSummary, LogOwner) == 896);

// One scheduled event as a module hands it to the scheduler; module-allocated and freed.
struct ScheduledEvent {
  ProfileSummary* Profile;   // the event's profile (found by the module through callback 8)
  char EventFile[1186];      // module area; the log modules keep the event file name here
  uint32_t Time;             // next run, seconds since 1970, compared unsigned
  int32_t RepeatType;        // see EventRepeat
  int32_t RepeatIncrement;   // units between two runs
  int32_t Active;            // 1 enabled
  int32_t RunOnce;           // 1 one-shot job (remote report): removed after its run
  int32_t Immediate;         // 1 run at the next scheduler tick
  int32_t Realtime;          // 1 report event of a real-time profile
  void* ModuleEvent;         // the module's own record: its key for callback 11
};
static_assert(offsetof(ScheduledEvent, EventFile) == 8);
static_assert(offsetof(ScheduledEvent, Time) == 1196);  // natural alignment: 2 bytes of padding
static_assert(offsetof(ScheduledEvent, ModuleEvent) == 1224);

namespace EventRepeat {
constexpr int32_t kMinutes = 0;
constexpr int32_t kHours = 1;
constexpr int32_t kDays = 2;
constexpr int32_t kWeeks = 3;
constexpr int32_t kMonths = 4;
constexpr int32_t kNone = 5;
}  // namespace EventRepeat

// Module ids (the host keeps its modules ordered by them).
namespace ModuleIds {
constexpr int kWebLogs = 1;
constexpr int kLinkAnalysis = 2;
constexpr int kProxyLogs = 3;
}  // namespace ModuleIds

// Results of module operations and host callbacks.
namespace PslResult {
constexpr int kDone = 1;          // done, or next item
constexpr int kCancelled = 2;     // cancelled; for id 20: not this module's command
constexpr int kFailed = 3;        // failed, not found or out of memory
constexpr int kStopAll = 4;       // stop the whole real-time pass
constexpr int kEnd = 5;           // end of an enumeration
constexpr int kNotApplicable = 6; // a profile without real-time analysis
constexpr int kStop = 7;          // stop (from the real-time progress callback)
}  // namespace PslResult

// ---- Module function ids (asked with IsFunctionSupported) ----

enum PSL_FunctionId : int {
  PSL_ID_GenerateReport = 1,
  PSL_ID_EditProfile = 2,
  PSL_ID_DeleteProfile = 3,
  PSL_ID_CopyProfile = 4,
  PSL_ID_FindProfile = 5,
  PSL_ID_Unused6 = 6,
  PSL_ID_EditScheduledEvent = 7,
  PSL_ID_DeleteScheduledEvent = 8,
  PSL_ID_FindScheduledEvent = 9,
  PSL_ID_Unused10 = 10,
  PSL_ID_StartScheduledEvent = 11,
  PSL_ID_UpdateMainPanelData = 12,
  PSL_ID_UpdateRealtime = 13,
  PSL_ID_Shutdown = 14,
  PSL_ID_ViewLogFile = 15,
  PSL_ID_Unused16 = 16,
  PSL_ID_ConfigureIntranet = 17,
  PSL_ID_ConfigureAdViews = 18,
  PSL_ID_AutoDetectLogFiles = 19,
  PSL_ID_CommandLineReport = 20,
  PSL_ID_DatabaseMaintenance = 21,
  PSL_ID_OnCreateOptionDialog = 22,
  PSL_ID_OnCloseOptionDialog = 23,
  PSL_ID_AbortRealtime = 24,
  PSL_ID_RemoteRequest = 25,
  PSL_ID_GetProfileHelp = 26,
  PSL_ID_Unused27 = 27,
  PSL_ID_LogRefreshProfile = 28,
};
constexpr int kPslFunctionCount = 28;

// The order in which the host asks a new module for its functions.
constexpr int kPslQueryOrder[kPslFunctionCount] = {1,  2,  3,  4,  6,  5,  28, 7,  8,  10, 9,  11, 13, 15,
                                                   16, 17, 18, 19, 12, 14, 20, 21, 24, 22, 23, 25, 26, 27};

// What IsFunctionSupported hands back; cast to the id's type below before calling.
typedef void (*PSL_Proc)();

class RemoteRequest;  // the remote server's request object (remote web server)

typedef int (*PSL_GenerateReportProc)(HWND, ProfileSummary*, int mode);                        // 1
typedef int (*PSL_EditProfileProc)(HWND, ProfileSummary*, ProfileSummary** out);               // 2
typedef int (*PSL_DeleteProfileProc)(HWND, ProfileSummary*);                                   // 3
typedef int (*PSL_CopyProfileProc)(HWND, ProfileSummary*, ProfileSummary** out);               // 4
typedef int (*PSL_FindProfileProc)(HWND, ProfileSummary* previous, ProfileSummary* existing,
                                   ProfileSummary** out);                                      // 5
typedef int (*PSL_EditScheduledEventProc)(HWND, ScheduledEvent*, ScheduledEvent** out);        // 7
typedef int (*PSL_DeleteScheduledEventProc)(HWND, ScheduledEvent*);                            // 8
typedef int (*PSL_FindScheduledEventProc)(HWND, ScheduledEvent* previous, ScheduledEvent** out);  // 9
typedef int (*PSL_StartScheduledEventProc)(HWND, ScheduledEvent*);                             // 11
typedef int (*PSL_UpdateMainPanelDataProc)(HWND area, ProfileSummary* current, ProfileSummary* previous,
                                           int action);                                        // 12
typedef int (*PSL_UpdateRealtimeProc)(HWND, ProfileSummary*);                                  // 13
typedef int (*PSL_ShutdownProc)();                                                             // 14
typedef int (*PSL_ViewLogFileProc)(HWND, ProfileSummary*);                                     // 15
typedef int (*PSL_WindowProc)(HWND);                                                           // 17, 18, 19, 21
typedef int (*PSL_CommandLineReportProc)(HWND, const char* commandLine);                       // 20
typedef HWND (*PSL_OnCreateOptionDialogProc)(HWND parent, HBITMAP* picture, int rect[4], char tab[100],
                                             char title[100]);                                 // 22
typedef int (*PSL_OnCloseOptionDialogProc)(int ok);                                            // 23
typedef void (*PSL_CompletionRoutine)();
typedef int (*PSL_AbortRealtimeProc)(HWND, PSL_CompletionRoutine done);                        // 24
typedef int (*PSL_RemoteRequestProc)(const char* text, void* context);                         // 25
typedef const char* (*PSL_GetProfileHelpProc)(int functionId, int reserved);                   // 26
typedef int (*PSL_LogRefreshProfileProc)(HWND, ProfileSummary*);                               // 28

// Actions of id 12.
constexpr int kPanelDataShow = 1;
constexpr int kPanelDataHide = 2;
constexpr int kPanelDataUpdate = 3;

// ---- Host callbacks (handed over with SupplyCallback) ----

enum HostCallbackId : int {
  HCB_StatusLine1 = 1,
  HCB_StatusLine2 = 2,
  HCB_StatusLine3 = 3,
  HCB_ProgressPercent = 4,
  HCB_Null = 5,
  HCB_UniqueProfileName = 6,
  HCB_SplashText = 7,
  HCB_FindProfile = 8,
  HCB_AddScheduledEvent = 9,
  HCB_RealtimeProgress = 10,
  HCB_FindScheduledEvent = 11,
  HCB_DeleteScheduledEvent = 12,
  HCB_AddProfile = 13,
};
constexpr int kHostCallbackCount = 13;

// The order in which the host hands its callbacks to a module.
constexpr int kHostCallbackOrder[kHostCallbackCount] = {5, 1, 2, 3, 4, 6, 7, 8, 11, 9, 10, 12, 13};

typedef void (*HostCallback)();  // what SupplyCallback receives; cast by id below

typedef int (*StatusLineCallbackProc)(const char* text);                                   // 1-3, 7
typedef int (*ProgressPercentCallbackProc)(int16_t percent);                               // 4
typedef int (*NullHostCallbackProc)();                                                     // 5
typedef int (*UniqueProfileNameCallbackProc)(ProfileSummary* candidate, ProfileSummary* own);  // 6
typedef int (*FindProfileCallbackProc)(void* moduleRecord, ProfileSummary** out);          // 8
typedef int (*ScheduledEventCallbackProc)(ScheduledEvent* event);                          // 9, 12
typedef int (*RealtimeProgressCallbackProc)(ProfileSummary* profile, const char* text, int32_t records,
                                            int percent, int32_t rate);                    // 10
typedef int (*FindScheduledEventCallbackProc)(void* moduleRecord, ScheduledEvent** out);   // 11
typedef int (*AddProfileCallbackProc)(ProfileSummary* profile);                            // 13

// ---- The three exports of every module (looked up by name) ----

#define PSL_EXPORT_INITIALIZE "InitializeSupportLibrary"
#define PSL_EXPORT_SUPPLY_CALLBACK "SupplyCallback"
#define PSL_EXPORT_IS_SUPPORTED "IsFunctionSupported"

// Accepts the host (nonzero) or refuses (0); fills kind, second flag, module id and a display
// name of at most 99 characters. The token is the service log-on token or null.
typedef int (*InitializeSupportLibraryProc)(HANDLE logonToken, int* kind, int* secondFlag, int* moduleId,
                                            char displayName[100]);
// Receives callback `id` (1-13); the host ignores the result.
typedef int (*SupplyCallbackProc)(int id, HostCallback callback);
// The operation for a function id, or null when the module does not offer it.
typedef PSL_Proc (*IsFunctionSupportedProc)(int functionId);

#define PSL_MODULE_API extern "C" __attribute__((visibility("default")))

// What the host reads from a module's file without loading it: one PslFileNote in a section of
// this name. A report run leaves a module whose note says it makes no command-line reports
// unloaded until something needs every module, unless the files its note names hold work that a
// start takes on for it (scheduled events, real-time report events); a file without the note is
// loaded and asked.
#define PSL_NOTE_SECTION ".qvmodule"
constexpr uint32_t kPslNoteCommandLineReports = 1;  // the module offers PSL_ID_CommandLineReport
struct PslFileNote {
  char magic[8];  // "QVMODULE"
  uint32_t flags;
  // Paths under the program folder, the last part a pattern, "" for none (found without regard to
  // case, as the modules find them).
  char scheduleFiles[2][48];  // the module's scheduled events (an older schedule file included): any file is work
  char profileFiles[48];      // its profiles; one whose [Profile] key below is not 0 has real-time report events
  char realtimeReportsKey[32];
};
// A note: the flags, then the schedule files (two), the profile files and their real-time
// reports key, each "" when none. A path too long for its field does not compile.
constexpr PslFileNote MakePslFileNote(uint32_t flags, const char* schedule0 = "", const char* schedule1 = "",
                                      const char* profiles = "", const char* realtimeReportsKey = "") {
  PslFileNote note{{'Q', 'V', 'M', 'O', 'D', 'U', 'L', 'E'}, flags, {}, {}, {}};
  auto copy = [](char* to, size_t size, const char* text) {
    for (size_t i = 0; text[i]; ++i) {
      if (i + 1 >= size) throw "a file note's path is too long";
      to[i] = text[i];
    }
  };
  copy(note.scheduleFiles[0], sizeof note.scheduleFiles[0], schedule0);
  copy(note.scheduleFiles[1], sizeof note.scheduleFiles[1], schedule1);
  copy(note.profileFiles, sizeof note.profileFiles, profiles);
  copy(note.realtimeReportsKey, sizeof note.realtimeReportsKey, realtimeReportsKey);
  return note;
}
// Defines the module's note (MakePslFileNote's arguments); once per module, beside its function
// table.
#define PSL_MODULE_NOTE(...)                                                \
  [[gnu::section(PSL_NOTE_SECTION), gnu::used]] static constexpr PslFileNote \
      kPslModuleFileNote = MakePslFileNote(__VA_ARGS__)
