// The records of one report run that the module's operations hand to the report dialogs, and
// the seams where the report run, the profile sheet, memorized reports and the event list plug
// in. Each seam is a function pointer that its own area installs; without one the operation
// takes the documented fallback.
#pragma once

#include <climits>
#include <cstdint>

#include "common/plugin.h"
#include "event_files.h"
#include "hitcore/profile.h"
#include "module_resource_ids.h"
#include "site_module.h"

// One scheduled event of the module, in memory (the event file holds the same keys). Memorized
// holds "~folder/number" for a remote job.
struct EventFileRecord {
  QV_EVENT_SCHEDULE_MEMBERS;
  uint16_t ActivityType;    // 3 summary report, 0 log-view report
  char SaveAsUsername[41];
  char SaveAsPassword[41];  // plain in memory
  char SaveAsFilename[260]; // output target as a link text
  uint16_t SaveAsFileType;
  // Not stored as such: a stored SaveAsFilename longer than its field, whole (SaveAsFilename is
  // then empty). Runs refuse it by name and never cut it; writing the event keeps it.
  char OverlongSaveAs[PATH_MAX];
};

// Modes of a report run.
namespace JobMode {
constexpr uint16_t kDoubleClick = 1;
constexpr uint16_t kScheduled = 2;
constexpr uint16_t kRealtime = 3;
constexpr uint16_t kGenerate = 4;  // the Generate command or View Log File
}  // namespace JobMode

namespace qvmod {
struct SummaryRun;
}

// One report run's parameters; a job that carries an event is unattended.
struct ReportJob {
  EventFileRecord* Event;  // scheduled run's event, or null
  CorvexEntry* Profile;    // the run's private copy of the profile
  void* Unused;
  int* SkipSave;           // scheduled runs point it at a word that stays 0
  uint16_t Mode;           // JobMode
  qvmod::SummaryRun* Run = nullptr;  // the request's run state; null: the run makes its own
};

// What the Create Report dialog receives (create_report_dialog.h).
struct CreateReportRequest;

// Runs a report dialog (kViewLogDialog with the job, kCreateReportDialog with the request)
// modally on `window`; the dialog's end result, nonzero when the run succeeded.
typedef INT_PTR (*ReportDialogRunner)(HWND window, int dialogId, ReportJob* job, CreateReportRequest* request);
// Runs the profile sheet on `profile` (editing or adding, start page, the known profiles,
// the summary's own record or null): 1 accepted, 0 cancelled.
typedef int (*ProfileSheetRunner)(HWND window, bool adding, CorvexEntry* profile, int startPage, CorvexEntry** known,
                                  int count, CorvexEntry* own);
// Finds a memorized report (kind, server, set name, set extension, its name, or its file name
// when `byFileName`): 1 with its name (41), server (40), output path (260) and the path of its
// own file (MAX_PATH); -1 the same but with its stored output path too long to be held (the
// output path is then empty: it is refused, never cut); 0 when none matches.
typedef int (*MemorizedReportFinder)(int kind, const char* server, const char* setName, const char* setExtension,
                                     const char* text, bool byFileName, char* name, char* serverOut, char* outputPath,
                                     char* reportFile);

namespace site {

struct ModuleSeams {
  ReportDialogRunner runReportDialog = nullptr;
  ProfileSheetRunner runProfileSheet = nullptr;
  MemorizedReportFinder findMemorizedReport = nullptr;
};
// The installed seams (areas install theirs at module start-up; tests install their own).
ModuleSeams& Seams();
// Installs the trunk's memorized-report look-up as the finder seam (command-line and scheduled runs).
void InstallMemorizedReportSeam();
// Installs the module's report seams: the Create Report run and the memorized-report finder.
void InstallReportSeams();

}  // namespace site
