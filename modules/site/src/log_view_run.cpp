// The log-view run: an engine report session of the detail type over the chosen range, its
// group files in a folder of the run's own, stepped while the module's viewer shows the text
// as it grows. An unattended run saves the view to its event's target and closes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "hitcore/detail_report.h"
#include "hitcore/session.h"
#include "hitcore/settings.h"
#include "log_retrieval.h"
#include "log_view.h"
#include "module_resources.h"
#include "progress_window.h"
#include "qvshell/viewer.h"
#include "report_error.h"
#include "report_paths.h"
#include "summary_run.h"
#include "report_ranges.h"
#include "site_module.h"

namespace site {
namespace {

// LangText ids of this run's messages. kTextCreateFailed holds a %s that is replaced by the
// engine's reason.
constexpr UINT kTextCollecting = 9226;
constexpr UINT kTextTransferCaption = 9227;
constexpr UINT kTextTransferFailed = 9228;
constexpr UINT kTextRangeCaption = 9231;
constexpr UINT kTextRangeOrder = 9232;
constexpr UINT kTextDiskCaption = 9233;
constexpr UINT kTextDiskFull = 9234;
constexpr UINT kTextCreateCaption = 9235;
constexpr UINT kTextCreateFailed = 9236;
constexpr UINT kTextSaving = 9195;
constexpr int kLineWidth = 76;

// What the viewer's engine operations reach through the record's job pointer.
struct LogViewRun {
  // Null for a run without a job; the operations below test for that.
  ReportJob* job = nullptr;
  HWND viewer = nullptr;
  // Cancel word for saving, used when the event brings no word of its own.
  int saveCancel = 0;
  // Set by RouteError and read after an event's save to decide the run's result.
  bool saveFailed = false;
};

// The progress window and cancel word handed to the engine belong to a window of this run.
void ForgetProgressWord() {
  CVX_SetCancelBOOL(nullptr);
  CVX_SetProgressHWND(nullptr);
}

// An event or a realtime job has nobody watching: its windows stay hidden and save errors go to
// the report error routine.
bool Unattended(const ReportJob* job) { return job && (job->Event || job->Mode == JobMode::kRealtime); }

// Returns false when no event is behind the run, which leaves file and type untouched. Either
// pointer may be null when the caller wants only the other value.
bool EventSaveTarget(void* runPtr, std::string* file, int* type) {
  auto* run = static_cast<LogViewRun*>(runPtr);
  if (!run || !run->job || !run->job->Event) return false;
  if (file) {
    std::string name = run->job->Event->SaveAsFilename;
    const std::string fileScheme = "file://";
    if (name.compare(0, fileScheme.size(), fileScheme) == 0) name.erase(0, fileScheme.size());
    char path[kReportPathSize];
    std::snprintf(path, sizeof path, "%s", name.c_str());
    // The expanded path is taken only when the expansion succeeds; otherwise the name stays as the
    // event gave it.
    if (ExpandRelativeReportPath(path, "Web Analysis", sizeof path)) name = path;
    *file = name;
  }
  // A type other than 2 is treated as 1.
  if (type) *type = run->job->Event->SaveAsFileType == 2 ? 2 : 1;
  return true;
}

// An event's own skip word takes precedence, so whoever holds it can stop the save; otherwise the
// run's word is used. The address stays valid only as long as the run.
int* SkipSaveWord(void* runPtr) {
  auto* run = static_cast<LogViewRun*>(runPtr);
  if (run && run->job && run->job->Event && run->job->SkipSave) return run->job->SkipSave;
  return run ? &run->saveCancel : nullptr;
}

// The percentage doubles as a signal: below 0 opens the progress window, 0 to 100 moves it and
// above 100 closes it. So -1, 50, 101 is a complete sequence.
void SaveProgress(void* runPtr, int percent) {
  auto* run = static_cast<LogViewRun*>(runPtr);
  if (!run) return;
  if (percent < 0) {
    // A cancel left from an earlier save in the same viewer would stop this one at once.
    run->saveCancel = 0;
    CreateProgressDialog(run->viewer, &run->saveCancel, LangText(kTextSaving).c_str(),
                         Unattended(run->job) ? SW_HIDE : SW_SHOW);
  } else if (percent > 100) {
    CloseProgressWindow();
    // The word lives in the run: the engine must not read it once the run is over.
    ForgetProgressWord();
  } else {
    SetProgressPercent(percent);
  }
}

// The failure is recorded in either case. The return value says whether the error was also
// reported here: false for an attended run, true for an unattended one.
bool RouteError(void* runPtr, const char* text) {
  auto* run = static_cast<LogViewRun*>(runPtr);
  if (!run) return false;
  run->saveFailed = true;
  if (!Unattended(run->job)) return false;
  DisplayReportError(run->viewer, nullptr, text, 0, 0, 0);
  return true;
}

// The entries are matched to the fields of ViewerEngineOps by position, so their order must follow
// that structure.
const ViewerEngineOps kOps{ADT_GetReportASCII_fh,      ADT_AttachLongToReport,  ADT_ViewReportCount,
                           ADT_GetViewReportBufferNum, ADT_GetViewReportDescPtr, ADT_SetViewReportBuffer,
                           ADT_PreviousViewReportBuffer, ADT_NextViewReportBuffer, ADT_GetReportDonePercent,
                           EventSaveTarget,            SkipSaveWord,             SaveProgress,
                           RouteError};

// No selection, or no such list in the dialog, counts as the first entry.
int Selected(HWND dialog, int id) {
  LRESULT at = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? 0 : static_cast<int>(at);
}

// A folder of the run's own for the group files (the current folder is "/" under a service).
std::string MakeRunFolder() {
  char base[MAX_PATH] = "";
  // The name is appended without a separator, so the path must come back ending in one.
  CVX_GetDatfilesPath(base);
  for (unsigned n = 0; n < 1000; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "view%08lX.%03u/", static_cast<unsigned long>(GetCurrentProcessId()), n);
    std::string folder = std::string(base) + name;
    // Creating the folder is also the test for its being free, since CreateDirectory fails on an
    // existing one; two runs cannot get the same folder. Process 6699 tries view00001A2B.000/
    // first, then .001/, up to .999/.
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
  }
  return {};
}

void Report(HWND dialog, const std::string& text, UINT caption) {
  DisplayReportError(dialog, nullptr, text.c_str(), caption, 0, 0);
}

// Keeps the viewer responsive until its record is marked closed. The second test saves a needless
// 100 ms wait after the closing message.
void WaitForClose(const ViewerRecord& record) {
  while (!record.Closed) {
    PumpMessages();
    if (!record.Closed) Sleep(100);
  }
}

}  // namespace

const ViewerEngineOps& LogViewEngineOps() { return kOps; }

int RunLogViewReport(HWND dialog, CorvexEntry* profile, int rangeIndex, ReportJob* job) {
  if (!profile) return 0;
  ReportJob* previousJob = CurrentJob();
  SetCurrentJob(job);
  // Puts the previous job back on each of the many returns below, so a nested run leaves its
  // caller's job current.
  struct RestoreJob {
    ReportJob* job;
    ~RestoreJob() { SetCurrentJob(job); }
  } restore{previousJob};

  // A local log already marked available needs neither branch. A remote one is fetched on each
  // run, whatever LogAvailable says.
  if (!profile->LogAvailable && !IsRemoteLogPath(profile->LogFilePath)) {
    // The range fields need the log's span before the session can be made.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    LogFastRefresh(profile, nullptr, 0, nullptr);
    // A set with compressed members gets its span from their unpacked records.
    (void)ReadCompressedLogTimes(profile);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    if (profile->LogAvailable) UpdateReportRangeFields(dialog, rangeIndex, profile);
  } else if (IsRemoteLogPath(profile->LogFilePath)) {
    int cancel = 0;
    CreateProgressDialog(dialog, &cancel, LangText(kTextCollecting).c_str(), Unattended(job) ? SW_HIDE : SW_SHOW);
    RemoteRetrieval got = RetrieveRemoteLog(dialog, dialog, rangeIndex, profile, &cancel);
    CloseProgressWindow();
    // The engine still holds the address of the local cancel word, which goes out of scope at the
    // end of this block.
    ForgetProgressWord();
    if (got == RemoteRetrieval::kEnd) return 0;
    if (got == RemoteRetrieval::kFailed) {
      Report(dialog, LangText(kTextTransferFailed), kTextTransferCaption);
      return 0;
    }
  }

  // The view is stopped from its viewer; a word left by an earlier run must not stop it.
  ForgetProgressWord();
  ViewerRecord record{};
  // record and run are locals whose addresses the viewer keeps, so the viewer has to be destroyed
  // before this function returns.
  LogViewRun run;
  run.job = job;
  record.Kind = 0;
  record.Job = &run;
  record.ViewType = Selected(dialog, kViewLogViewType) == 1 ? kReportDetailed : kReportStandard;
  record.Order = Selected(dialog, kViewLogOrderBy);
  DWORD start = 0, end = 0;
  ReadCustomRangeTimes(dialog, &start, &end, profile);
  std::snprintf(record.ProfileFileName, sizeof record.ProfileFileName, "%s.%s", profile->Name, profile->Extension);
  // Equal times are allowed. The check comes before the folder and the session are made, so there
  // is nothing to undo here.
  if (start > end) {
    if (!job || !job->Event) Report(dialog, LangText(kTextRangeOrder), kTextRangeCaption);
    return 0;
  }
  std::string folder = MakeRunFolder();
  // Failure to create a folder in 1000 tries is reported with the disk text, whatever the cause
  // was.
  if (folder.empty()) {
    Report(dialog, LangText(kTextDiskFull), kTextDiskCaption);
    return 0;
  }
  char output[kReportPathSize];
  std::snprintf(output, sizeof output, "%s", folder.c_str());
  HGLOBAL session = nullptr;
  WORD error = 0;
  // A known size or first record time gives mode 1; only without both does the chosen range index
  // go to the engine as the mode.
  WORD mode = profile->LogSizeKB || profile->FirstRecordTime ? 1 : static_cast<WORD>(rangeIndex);
  WORD created = CVX_Cre8Report(dialog, Module().slot, profile, record.ProfileFileName, profile->Description, output,
                                static_cast<int>(sizeof output), &session, kLineWidth, mode, start,
                                static_cast<LONG>(end), static_cast<DWORD>(record.ViewType),
                                static_cast<DWORD>(record.Order), "(Default)", "English", "", nullptr, 0, &error);
  if (created != 0) {
    // A failed creation may still hand back a session, which must be closed before the folder is
    // removed.
    if (session) CVX_CloseReport(Module().slot, session, nullptr);
    char reason[201] = "";
    ADT_GetErrorTxtMsg(error, reason, sizeof reason);
    std::string text = LangText(kTextCreateFailed);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, reason);
    Report(dialog, text, kTextCreateCaption);
    RemoveDirectoryA(folder.c_str());
    return 0;
  }
  record.Session = session;
  record.HelpContext = kLogViewHelpContext;
  std::snprintf(record.HelpFile, sizeof record.HelpFile, "%s", Module().helpFile.c_str());
  char mainPath[MAX_PATH] = "";
  CVX_GetMainPath(mainPath);
  // The main path is expected to end in a separator, as none is added.
  std::snprintf(record.SettingsFile, sizeof record.SettingsFile, "%sqvm_site.ini", mainPath);
  record.Engine = &kOps;
  std::snprintf(record.Caption, sizeof record.Caption, "%s", profile->Description);

  QVUI_RegisterFileViewer();
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kViewerDialog));
  if (tmpl) qvp::TagDialogTemplate(tmpl, kViewerDialog);
  HWND viewer = tmpl ? CreateDialogIndirectParamA(Module().language, tmpl, dialog, MegaViewDlg,
                                                  reinterpret_cast<LPARAM>(&record))
                     : nullptr;
  // The session and the folder exist by now and are undone in reverse order.
  if (!viewer) {
    CVX_CloseReport(Module().slot, session, nullptr);
    RemoveDirectoryA(folder.c_str());
    return 0;
  }
  run.viewer = viewer;
  ShowWindow(viewer, Unattended(job) ? SW_HIDE : SW_SHOW);
  // Disabled while the viewer is up, so a second run cannot be started from the dialog; enabled
  // again after the viewer is gone.
  if (dialog) EnableWindow(dialog, FALSE);

  WORD result = 0;
  // Each turn lets the engine do a step, tells the viewer of new text and then handles input, so
  // the view can be read or stopped while it grows. The loop ends when the record is marked
  // complete or the engine returns a nonzero result.
  while (!record.Complete) {
    int more = 0;
    result = CVX_PeekReport(Module().slot, session, &more, &error);
    if (result != 0) break;
    if (more) SendMessageA(viewer, kViewerMoreText, 0, 0);
    PumpMessages();
  }
  SendMessageA(viewer, kViewerComplete, 0, 0);
  bool ok = true;
  // A nonzero result alone does not make the run fail; only the error kSessionCannotOpen does.
  if (result != 0 && error == kSessionCannotOpen) {
    Report(viewer, LangText(kTextDiskFull), kTextDiskCaption);
    ok = false;
  }
  if (job && job->Event) {
    // A skip word that is already set passes over the save, and the view is closed without
    // counting as a failure.
    if (!(job->SkipSave && *job->SkipSave)) {
      // Sent rather than posted, so the viewer has handled the command before saveFailed is read.
      SendMessageA(viewer, WM_COMMAND, MAKEWPARAM(12056, BN_CLICKED), 0);
      PumpMessages();
      if (run.saveFailed) ok = false;
    }
    SendMessageA(viewer, WM_CLOSE, 0, 0);
  }
  WaitForClose(record);
  DestroyWindow(viewer);
  if (dialog) {
    EnableWindow(dialog, TRUE);
    SetFocus(dialog);
  }
  // The session is closed only after the viewer that reads from it is destroyed. The folder comes
  // last because RemoveDirectory refuses one that still holds files.
  CVX_CloseReport(Module().slot, session, &error);
  RemoveDirectoryA(folder.c_str());
  return ok ? 1 : 0;
}

}  // namespace site

INT_PTR CALLBACK MegaViewDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return QVUI_MegaViewProc(dialog, message, wParam, lParam);
}
