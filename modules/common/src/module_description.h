// What makes the module trunk one module or the other: its identity, folders and file names,
// the engine calls it makes at start-up and clean-up, its event record, its operation table and
// where a running report sends its errors. Each module defines ThisModule() once; the trunk's
// code reaches every module-specific part through it.
#pragma once

#include <cstdint>

#include "common/plugin.h"
#include "qvshell/ftp_browse.h"

namespace qvmod {

struct ModuleState;
struct EventRecordForm;
struct OptionsSheetForm;
struct ReportEngine;
struct SummaryRun;

// How a report run that is under way wants its errors and progress delivered.
struct RunRouting {
  bool running = false;      // a report job is set
  bool hasEvent = false;     // the job carries an event: unattended
  uint8_t remote = 0;        // the event's Remote value
  bool realtime = false;     // a real-time report run without an event
  const char* target = "";   // the event's output target (remote jobs: the requested report file)
  uint16_t mode = 0;         // the job's mode (3: real-time report)
  SummaryRun* summaryRun = nullptr;  // the run state the job brings, or null
  void* profile = nullptr;           // the job's profile copy
  // The event's memorized report, the login of its target and a stored target too long for its
  // field ("" without an event).
  const char* memorized = "";
  const char* user = "";
  const char* password = "";
  const char* overlongTarget = "";
};

// What the report range fields read of a profile.
struct ProfileTimes {
  bool logAvailable = false;  // the log's size and times are valid
  DWORD firstRecord = 0, lastRecord = 0;      // the log's first and last record times (0 unknown)
  DWORD databaseFirst = 0, databaseLast = 0;  // the trend database's first and last dates
};

// The range times of a module's profile record (both modules' records name these fields alike).
template <typename Profile>
ProfileTimes ProfileTimesOf(const void* record) {
  const auto* p = static_cast<const Profile*>(record);
  return {p->LogAvailable != 0, p->FirstRecordTime, p->LastRecordTime, p->SpindrelFirstDate, p->SpindrelLastDate};
}

// The routing of a module's report job (a record with Event, Profile, Mode and Run, whose event
// has Remote, Memorized, the target login and OverlongSaveAs, and its output target at `Target`).
template <typename Job, auto Target>
RunRouting JobRoutingOf(const void* record) {
  constexpr uint16_t kRealtimeMode = 3;
  RunRouting r;
  const auto* job = static_cast<const Job*>(record);
  if (!job) return r;
  r.running = true;
  r.realtime = job->Mode == kRealtimeMode;
  r.mode = job->Mode;
  r.summaryRun = job->Run;
  r.profile = job->Profile;
  if (const auto* event = job->Event) {
    r.hasEvent = true;
    r.remote = event->Remote;
    r.target = event->*Target;
    r.memorized = event->Memorized;
    r.user = event->SaveAsUsername;
    r.password = event->SaveAsPassword;
    r.overlongTarget = event->OverlongSaveAs;
  }
  return r;
}

// The Create Report dialog's numbers that differ between the modules' packs.
struct CreateReportForm {
  unsigned helpContext;  // the dialog's, its Content page's and the memorize-name dialog's help
  int styleList;         // the Style page's style list
  int chartTypeList;     // the Content page's chart-type list
  int elementsSpin;      // the Content page's element-count up-down
};

struct ModuleDescription {
  int moduleId;
  const char* displayName;
  const char* folderName;          // "<program folder>/<folderName>/" holds the module's data
  const char* languageExtension;   // language library: [Language] Program + this
  const char* helpFileName;        // under "<module folder>/Help/<language>/"
  const char* lookupHelpFileName;  // second help file of that folder, or null

  // Scheduled events.
  const char* eventPrefix;         // event file names: prefix + four digits + the pattern's extension
  const char* eventPattern;        // "*.ext"
  const char* legacyScheduleFile;  // the older single schedule file in the module folder
  const EventRecordForm* eventForm;

  // Memorized reports: each content section's keys in one block, or a blank line between the
  // elements and sub-elements keys.
  bool memorizedCompactSections;
  // An unattended run may name its memorized report by its file name too.
  bool memorizedByFileName;

  // Start-up and clean-up around the trunk's own: registering with the engine (fills the
  // state's slot; false when it fails) and what else the module sets up and tears down.
  bool (*registerEngine)(ModuleState& state);
  void (*deregisterEngine)(ModuleState& state);
  void (*afterStartup)();
  void (*beforeCleanUp)();

  // Host callbacks: whether id 13 (add profile) is kept, and the answer to keeping id 10.
  bool keepsAddProfileCallback;
  int realtimeCallbackAnswer;
  // The engine's chart kit start (InitGSWLibrary of the module's engine).
  void (*startChartKit)(int mode, HANDLE token);

  // The range times of one of the module's profile records.
  ProfileTimes (*profileTimes)(const void* profile);

  // The module's operation for a plug-in function id, or null.
  PSL_Proc (*functionForId)(int id);
  // The report run under way, for the error sink and the progress percent.
  RunRouting (*currentRun)();
  // The same of one of the module's report jobs (null: an interactive run without a job).
  RunRouting (*jobRouting)(const void* job);
  // The engine's part of a report run.
  const ReportEngine* reportEngine;
  // The profile record of one of the module's report jobs (null: no job).
  void* (*jobProfile)(const void* job);
  // The cancel word of the run under way, or null.
  int* (*activeCancelWord)();

  // The module's group of the options window.
  const OptionsSheetForm* optionsSheet;
  // The report-language editor page's help context.
  unsigned languageHelpContext;
  // The login dialog: its FTP browser's folder listing and the reason of a failed one (null: the
  // FTP client library's) and its help contexts for an FTP and an HTTP login.
  FtpListingProc ftpListing;
  FtpErrorTextProc ftpErrorText;
  unsigned loginHelp[2];
  // The Create Report dialog's control and help numbers.
  const CreateReportForm* createReport;
};

// The description of the module this library is.
const ModuleDescription& ThisModule();

}  // namespace qvmod
