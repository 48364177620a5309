// The module's answers to the host's function ids on profiles and runs, its profile array and
// the summaries it hands out.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "profile_store.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

// Writes every field of the summary from the profile (description cut to 79 characters).
void FillProfileSummary(CorvexEntry* profile, ProfileSummary* summary);
// Grows the profile array by one; 1, or 0 when memory runs out.
int AddProfileToList(CorvexEntry* profile);
// Takes the profile out of the array; 1 found, 0 not.
int RemoveProfileFromList(CorvexEntry* profile);
// The profile array (in the order the engine listed the files).
const std::vector<CorvexEntry*>& ProfileArray();
// The module's lock (the trunk's ProfileArrayLock) is taken by the UI thread, the scheduler and
// the remote server's connection threads: held while the profile array or the event list
// changes, while a connection thread uses their records, and around choosing a new memorized
// report's name and writing it. Recursive, so the list functions can take it inside a caller's hold.

// A deep copy of a profile (filters and look-ups copied), or null when memory runs out.
CorvexEntry* CopyProfileRecord(const CorvexEntry* source);
// Frees a profile record with its filters and look-ups; null is ignored.
void FreeProfileRecord(CorvexEntry* profile);
// Frees every profile, summary and event the module holds.
void FreeModuleLists();

// A parsed command-line report request.
struct CommandLineRequest {
  enum class Switch { kNone, kR, kRf } kind = Switch::kNone;
  bool valid = false;
  std::string profile;    // description (/r) or "name.ext" (/rf)
  std::string memorized;  // memorized report's name or file name
  std::string output;     // optional output path
};
// The requests of a command line, one per "/r" or "/R" found (none when there is none).
std::vector<CommandLineRequest> ParseCommandLine(const char* commandLine);

int LogFindProfile(HWND window, ProfileSummary* previous, ProfileSummary* existing, ProfileSummary** out);
int LogRefreshProfile(HWND window, ProfileSummary* summary);
int LogEditProfile(HWND window, ProfileSummary* summary, ProfileSummary** out);
int LogCopyProfile(HWND window, ProfileSummary* summary, ProfileSummary** out);
int LogDeleteProfile(HWND window, ProfileSummary* summary);
int LogViewLogFile(HWND window, ProfileSummary* summary);
int LogGenerateReport(HWND window, ProfileSummary* summary, int mode);
int LogStartScheduleEvent(HWND window, ScheduledEvent* event);
int LogCommandLineReport(HWND window, const char* commandLine);
int LogUpdateRealtime(HWND window, ProfileSummary* summary);
int LogAbortRealtime(HWND window, PSL_CompletionRoutine done);
int LogUpdateMainPanelData(HWND parent, ProfileSummary* current, ProfileSummary* previous, int action);
// The information panel (null before its first use), and its clean-up.
HWND InfoPanel();
void DestroyInfoPanel();

}  // namespace site
