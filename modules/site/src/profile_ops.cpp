#include "profile_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "create_report_dialog.h"
#include "event_list.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "profile_sheet.h"
#include "log_search.h"
#include "qvshell/schedlog.h"
#include "qvwin.h"
#include "filter_chain.h"
#include "realtime_event.h"
#include "report_error.h"
#include "scheduled_run.h"
#include "summary_run.h"
#include "site_module.h"
#include "module_texts.h"

namespace site {

namespace {

constexpr UINT kTextLogsFound = 32014, kTextLogsFoundCaption = 32015;

void FillSummary(CorvexEntry* p, ProfileSummary* s) { FillProfileSummary(p, s); }

constexpr ProfileRecordOps<CorvexEntry> kRecordOps = {&LogGetNextProfile, &FreeProfileRecord, &FillSummary, nullptr};

ProfileStore<CorvexEntry>& Store() {
  static ProfileStore<CorvexEntry> store(kRecordOps);
  return store;
}

void SplashProgress(LPCSTR description) { CallSplashText(description); }

std::string FileNameOf(const CorvexEntry& p) { return std::string(p.Name) + "." + p.Extension; }

ProfileSummary* NewSummary() { return Store().NewSummary(); }
void ForgetSummary(ProfileSummary* s) { Store().ForgetSummary(s); }

void ShowError(HWND window, UINT textId, UINT captionId) {
  DisplayReportError(window, nullptr, nullptr, captionId, textId, 0);
}

// The profile sheet through its seam; without one the profile is taken as it is.
int RunSheet(HWND window, bool adding, CorvexEntry* profile, int page, CorvexEntry* own) {
  if (!Seams().runProfileSheet) return 1;
  return Seams().runProfileSheet(window, adding, profile, page, Store().profiles.data(), static_cast<int>(Store().profiles.size()),
                                 own);
}

// Deletes the profile's file, keeping its database.
void DeleteProfileFile(CorvexEntry* profile) {
  std::string file = FileNameOf(*profile);
  CVX_DeleteSet(profile, file.c_str(), 0, 0);
}

int SearchForNewProfile(HWND window, LogFinderRequest* request) {
  CopyText(request->workFolder, sizeof request->workFolder, Module().moduleFolder.c_str());
  return SearchRemoteLogFiles(window, request);
}

// Every further log the finder found becomes a profile of its own, handed to the host.
void AddFoundProfiles(HWND window, const LogFinderRequest& request) {
  MessageBoxA(window, LangText(kTextLogsFound).c_str(), LangText(kTextLogsFoundCaption).c_str(), MB_OK);
  for (int n = 1; n < request.count && n < kMaxFoundLogs; ++n) {
    auto* record = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    if (!record) return;
    if (CVX_CreateCorvexEntry(record) == CVX_FAILED) {
      FreeProfileRecord(record);
      return;
    }
    FillProfileFromFoundServer(window, record, request, n);
    ProfileSummary* made = NewSummary();
    if (CVX_UpdateCorvexEntry(record) == CVX_FAILED || !made || !AddProfileToList(record)) {
      if (made) ForgetSummary(made);
      DeleteProfileFile(record);
      FreeProfileRecord(record);
      return;
    }
    LogFastRefresh(record, Store().profiles.data(), static_cast<int>(Store().profiles.size()), &SplashProgress);
    FillProfileSummary(record, made);
    CallAddProfile(made);
  }
}

// Copies `from` over `to`, freeing the chains `to` held.
void ReplaceRecord(CorvexEntry* to, const CorvexEntry* from) {
  FreeFiltersForProfile(to);
  FreeTabulon(to->TabulonIP);
  FreeTabulon(to->TabulonAuthUser);
  std::memcpy(to, from, sizeof(CorvexEntry));
}

TabulonStruct* CopyTabulon(const TabulonStruct* source, bool* ok) {
  if (!source) return nullptr;
  TabulonStruct* copy = AllocTabulon();
  if (!copy) {
    *ok = false;
    return nullptr;
  }
  *copy = *source;
  copy->Columns = nullptr;
  TabulonDataStruct** tail = &copy->Columns;
  for (const TabulonDataStruct* c = source->Columns; c; c = c->Next) {
    TabulonDataStruct* n = AllocTabulonData();
    if (!n) {
      *ok = false;
      break;
    }
    *n = *c;
    n->Next = nullptr;
    *tail = n;
    tail = &n->Next;
  }
  return copy;
}

// Keeps the profile's real-time report event in step after an edit.
void SyncRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary, bool wasOn, int32_t oldInterval,
                       WORD oldFrequency) {
  SyncRealtimeEventOf(profile, profile->ListValue, wasOn, oldInterval, oldFrequency,
                      [&] { return UpdateRealtimeEvent(profile, summary); });
}

}  // namespace

const std::vector<CorvexEntry*>& ProfileArray() { return Store().profiles; }

void FillProfileSummary(CorvexEntry* p, ProfileSummary* s) {
  FillCommonSummaryFields(*p, kModuleId, p->SpindrelFlag && p->RealtimeAnalysis, s);
}

int AddProfileToList(CorvexEntry* profile) { return Store().Add(profile) ? 1 : 0; }

int RemoveProfileFromList(CorvexEntry* profile) { return Store().Remove(profile) ? 1 : 0; }

CorvexEntry* CopyProfileRecord(const CorvexEntry* source) {
  auto* copy = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  if (!copy) return nullptr;
  std::memcpy(copy, source, sizeof(CorvexEntry));
  copy->Filters = nullptr;
  copy->TabulonIP = nullptr;
  copy->TabulonAuthUser = nullptr;
  bool ok = true;
  copy->Filters = CopyChainOf(source->Filters, &MakeCopyOfFilter, &FreeOneFilter, &ok);
  copy->TabulonIP = CopyTabulon(source->TabulonIP, &ok);
  copy->TabulonAuthUser = CopyTabulon(source->TabulonAuthUser, &ok);
  if (!ok) {
    FreeProfileRecord(copy);
    return nullptr;
  }
  return copy;
}

void FreeProfileRecord(CorvexEntry* profile) {
  if (!profile) return;
  FreeFiltersForProfile(profile);
  FreeTabulon(profile->TabulonIP);
  FreeTabulon(profile->TabulonAuthUser);
  std::free(profile);
}

void FreeModuleLists() {
  std::lock_guard g(ProfileArrayLock());
  Store().FreeAll();
  FreeEventList();
}

int LogFindProfile(HWND, ProfileSummary*, ProfileSummary*, ProfileSummary** out) {
  return Store().FindNext(&SplashProgress, out);
}

int LogRefreshProfile(HWND, ProfileSummary* summary) {
  if (!summary || !summary->ModuleProfile) return PslResult::kDone;
  auto* profile = static_cast<CorvexEntry*>(summary->ModuleProfile);
  LogFastRefresh(profile, Store().profiles.data(), static_cast<int>(Store().profiles.size()), &SplashProgress);
  FillProfileSummary(profile, summary);
  return PslResult::kDone;
}

int LogEditProfile(HWND window, ProfileSummary* summary, ProfileSummary** out) {
  if (out) *out = nullptr;
  CorvexEntry* edited = nullptr;
  CorvexEntry* target = nullptr;
  bool wasOn = false;
  int32_t oldInterval = 0;
  WORD oldFrequency = 0;
  bool adding = summary == nullptr;
  if (!adding) {
    target = static_cast<CorvexEntry*>(summary->ModuleProfile);
    if (!target) return PslResult::kFailed;
    {
      // An administrator's remote form may be saving the same record meanwhile.
      std::lock_guard g(ProfileArrayLock());
      edited = CopyProfileRecord(target);
    }
    if (!edited) return PslResult::kFailed;
    wasOn = target->RealtimeReports != 0;
    oldInterval = target->RealtimeReportInterval;
    oldFrequency = target->RealtimeReportFrequency;
    if (!RunSheet(window, false, edited, -1, target)) {
      FreeProfileRecord(edited);
      // Filter pages write at once: the module's record follows its file again.
      std::string path = DataFolder() + FileNameOf(*target);
      CorvexEntry reread{};
      if (ReadCorvexFile(path.c_str(), &reread) == 4) {
        std::lock_guard g(ProfileArrayLock());
        FreeFiltersForProfile(target);
        target->Filters = reread.Filters;
        reread.Filters = nullptr;
        FreeTabulon(reread.TabulonIP);
        FreeTabulon(reread.TabulonAuthUser);
      }
      return PslResult::kCancelled;
    }
    ConfirmDeleteSpindrelDatabase(window, target, edited);
    if (CVX_UpdateCorvexEntry(edited) == CVX_FAILED) {
      ShowError(window, kTextUpdateEntry, kTextUpdateCaption);
      FreeProfileRecord(edited);
      return PslResult::kFailed;
    }
  } else {
    summary = NewSummary();
    target = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    if (!summary || !target) {
      if (summary) ForgetSummary(summary);
      std::free(target);
      return PslResult::kFailed;
    }
    // The new file's name is "highest number plus 1": chosen and written under the module lock,
    // as a remote form adding a profile does.
    WORD created = CVX_FAILED;
    {
      std::lock_guard g(ProfileArrayLock());
      created = CVX_CreateCorvexEntry(target);
    }
    if (created == CVX_FAILED) {
      ShowError(window, kTextCreateEntry, kTextCreateCaption);
      ForgetSummary(summary);
      FreeProfileRecord(target);
      return PslResult::kFailed;
    }
    // The remote log search runs only where a hosting provider is configured and the log
    // finder is installed; otherwise the profile sheet opens at once.
    auto* request = static_cast<LogFinderRequest*>(std::calloc(1, sizeof(LogFinderRequest)));
    const int searched = request ? SearchForNewProfile(window, request) : 0;
    if (searched == 2 || (searched == 0 && !RunSheet(window, true, target, -1, nullptr))) {
      std::free(request);
      DeleteProfileFile(target);
      ForgetSummary(summary);
      FreeProfileRecord(target);
      return PslResult::kCancelled;
    }
    if (searched == 1) {
      FillProfileFromFoundServer(window, target, *request, 0);
      AddFoundProfiles(window, *request);
    }
    std::free(request);
    if (CVX_UpdateCorvexEntry(target) == CVX_FAILED) {
      ShowError(window, kTextUpdateEntry, kTextUpdateCaption);
      DeleteProfileFile(target);
      ForgetSummary(summary);
      FreeProfileRecord(target);
      return PslResult::kFailed;
    }
    if (!AddProfileToList(target)) {
      ForgetSummary(summary);
      FreeProfileRecord(target);
      return PslResult::kFailed;
    }
  }
  if (edited) {
    // The filters freed here may be in use by a remote form's save, which holds the lock.
    std::lock_guard g(ProfileArrayLock());
    ReplaceRecord(target, edited);
    std::free(edited);
  }
  LogFastRefresh(target, Store().profiles.data(), static_cast<int>(Store().profiles.size()), &SplashProgress);
  FillProfileSummary(target, summary);
  if (out) *out = summary;
  SyncRealtimeEvent(target, summary, wasOn, oldInterval, oldFrequency);
  return PslResult::kDone;
}

int LogCopyProfile(HWND window, ProfileSummary* summary, ProfileSummary** out) {
  if (out) *out = nullptr;
  auto* source = summary ? static_cast<CorvexEntry*>(summary->ModuleProfile) : nullptr;
  if (!source) return PslResult::kFailed;
  std::unique_lock g(ProfileArrayLock());
  CorvexEntry* copy = CopyProfileRecord(source);
  if (!copy) return PslResult::kFailed;
  std::snprintf(copy->Description, sizeof copy->Description, "Copy of %-.72s", summary->Description);
  copy->ListValue = nullptr;
  WORD duplicated = CVX_DuplicateCorvexEntry(source, copy);
  g.unlock();
  if (duplicated == CVX_FAILED) {
    ShowError(window, kTextCreateEntry, kTextCreateCaption);
    FreeProfileRecord(copy);
    return PslResult::kFailed;
  }
  if (copy->SpindrelFlag == 2) {
    // A copy may not share the source's database tables.
    copy->SpindrelFlag = 0;
    copy->ODBCSpindrel[0] = '\0';
    copy->RealtimeAnalysis = 0;
    copy->RealtimeReports = 0;
  }
  if (!RunSheet(window, false, copy, 0, nullptr)) {
    DeleteProfileFile(copy);
    FreeProfileRecord(copy);
    return PslResult::kCancelled;
  }
  if (CVX_UpdateCorvexEntry(copy) == CVX_FAILED) {
    ShowError(window, kTextUpdateEntry, kTextUpdateCaption);
    DeleteProfileFile(copy);
    FreeProfileRecord(copy);
    return PslResult::kFailed;
  }
  ProfileSummary* made = NewSummary();
  if (!made || !AddProfileToList(copy)) {
    if (made) ForgetSummary(made);
    DeleteProfileFile(copy);
    FreeProfileRecord(copy);
    return PslResult::kFailed;
  }
  FillProfileSummary(copy, made);
  if (out) *out = made;
  return PslResult::kDone;
}

int LogDeleteProfile(HWND, ProfileSummary* summary) {
  return Store().Delete(
      summary, [](const CorvexEntry& p) { return p.SpindrelFlag || p.RealtimeAnalysis; }, &CVX_DeleteRealtimeDatabase,
      [](CorvexEntry* p, const char* file) { CVX_DeleteSet(p, file, 1, 0); });
}

namespace {

// Runs a report dialog through its seam as the current job; its result, 0 without a runner.
INT_PTR RunReportDialog(HWND window, int dialogId, ReportJob* job) {
  CreateReportRequest request{job, 0, {}};
  if (!Seams().runReportDialog) return 0;
  ReportJob* previous = CurrentJob();
  SetCurrentJob(job);
  INT_PTR result = Seams().runReportDialog(window, dialogId, job, dialogId == kCreateReportDialog ? &request : nullptr);
  SetCurrentJob(previous);
  return result;
}

}  // namespace

int LogViewLogFile(HWND window, ProfileSummary* summary) {
  auto* profile = summary ? static_cast<CorvexEntry*>(summary->ModuleProfile) : nullptr;
  if (!profile) return PslResult::kDone;
  CorvexEntry* copy = CopyProfileRecord(profile);
  if (!copy) return PslResult::kFailed;
  ReportJob job{nullptr, copy, nullptr, nullptr, JobMode::kGenerate};
  RunReportDialog(window, kViewLogDialog, &job);
  FreeProfileRecord(copy);
  return PslResult::kDone;
}

int LogGenerateReport(HWND window, ProfileSummary* summary, int mode) {
  // The run's state from the request on: a stop that comes before the report is built counts.
  SummaryRun run;
  auto* profile = summary ? static_cast<CorvexEntry*>(summary->ModuleProfile) : nullptr;
  if (!profile) return PslResult::kFailed;
  if (mode == JobMode::kRealtime && !(profile->SpindrelFlag && profile->RealtimeAnalysis && profile->RealtimeReports))
    return PslResult::kFailed;
  CorvexEntry* copy = CopyProfileRecord(profile);
  if (!copy) return PslResult::kFailed;
  ReportJob job{nullptr, copy, nullptr, nullptr, static_cast<uint16_t>(mode), &run};
  RunReportDialog(window, kCreateReportDialog, &job);
  FreeProfileRecord(copy);
  return PslResult::kDone;
}

namespace {

const char* EventMemorized(const void* record) { return static_cast<const EventFileRecord*>(record)->Memorized; }

bool RunEventActivity(HWND window, ScheduledEvent* event, void* stored) {
  EventFileRecord record = *static_cast<EventFileRecord*>(stored);
  SummaryRun run;
  // A scheduled run never skips saving. The word outlives the run (the job that points at it
  // may be looked at after), and is 0 again whenever no run uses it.
  static thread_local int skipSave;
  skipSave = 0;
  CorvexEntry* copy = nullptr;
  if (event->Profile && event->Profile->ModuleProfile)
    copy = CopyProfileRecord(static_cast<CorvexEntry*>(event->Profile->ModuleProfile));
  PumpMessages();
  if (!copy) return false;
  bool ok = false;
  ReportJob job{&record, copy, nullptr, &skipSave, record.Remote == 2 ? JobMode::kRealtime : JobMode::kScheduled, &run};
  if (record.ActivityType == 0) {
    ok = RunReportDialog(window, kViewLogDialog, &job) != 0;
  } else if (record.ActivityType == 3) {
    CallStatusLine1(LangText(kTextBuildingScheduled).c_str());
    ok = RunReportDialog(window, kCreateReportDialog, &job) != 0;
    CallStatusLine1(LangText(kTextComplete).c_str());
  }
  FreeProfileRecord(copy);
  skipSave = 0;
  return ok;
}

void DeleteRunOnceReport(const void* record) {
  const auto* stored = static_cast<const EventFileRecord*>(record);
  MemorizedReportFinder find = Seams().findMemorizedReport;
  char name[41], server[40], output[260], mss[MAX_PATH];
  if (find && find(3, stored->Server, stored->SetName, stored->SetExtension, stored->Memorized, false, name, server,
                   output, mss))
    DeleteFileA(mss);
}

constexpr ScheduledRunCalls kScheduledRun = {&EventMemorized, &RunEventActivity, &DeleteRunOnceReport};

}  // namespace

int LogStartScheduleEvent(HWND window, ScheduledEvent* event) { return RunScheduledEvent(window, event, kScheduledRun); }

int LogUpdateRealtime(HWND window, ProfileSummary* summary) {
  auto* profile = summary ? static_cast<CorvexEntry*>(summary->ModuleProfile) : nullptr;
  if (!profile) return PslResult::kNotApplicable;
  auto warn = [&](UINT id) {
    std::string format = LangText(id);
    size_t at = format.find("%s");
    if (at != std::string::npos) format.replace(at, 2, summary->Description);
    MessageBoxA(nullptr, format.c_str(), "Zovevevuv", MB_OK | MB_ICONWARNING);
  };
  if (profile->RealtimeAnalysis && (profile->LogSourceKind & (LOGSOURCE_ZIP | LOGSOURCE_GZIP))) {
    warn(kTextRealtimeCompressed);
    profile->RealtimeAnalysis = 0;
    // The change holds for this run either way; a profile that cannot be stored says so, or
    // the warning would come back at every start with no hint why.
    if (CVX_UpdateCorvexEntry(profile) == CVX_FAILED) ShowError(window, kTextUpdateEntry, kTextUpdateCaption);
  } else if (profile->SpindrelFlag && (profile->LogSourceKind & LOGSOURCE_ODBC)) {
    warn(kTextRealtimeOdbc);
    profile->SpindrelFlag = 0;
    profile->RealtimeAnalysis = 0;
    if (CVX_UpdateCorvexEntry(profile) == CVX_FAILED) ShowError(window, kTextUpdateEntry, kTextUpdateCaption);
  }
  FillProfileSummary(profile, summary);
  if (!profile->RealtimeAnalysis && !profile->SpindrelFlag) return PslResult::kNotApplicable;
  // The host's callback takes the summary the engine hands back as its first argument.
  auto progress = reinterpret_cast<RealtimeProgressProc>(RealtimeCallback());
  // Nobody waits at a real-time pass: the engine's messages go to the scheduler log.
  ReportJob job{nullptr, profile, nullptr, nullptr, JobMode::kRealtime};
  ReportJob* previous = CurrentJob();
  SetCurrentJob(&job);
  ClearLastErrorText();
  const int answer = CVX_UpdateRealtime(summary, profile, progress);
  SetCurrentJob(previous);
  if (answer != REALTIME_UPDATE_FAILED) return answer;
  // The engine says why once while the same failure repeats; its failure line goes with it.
  if (!LastErrorText().empty()) {
    const std::string reason = std::string(summary->Description) + ": " + LastErrorText();
    LogSchedulerEntry(LangText(kTextFailed).c_str(), reason.c_str());
  }
  return PslResult::kFailed;
}

int LogAbortRealtime(HWND, PSL_CompletionRoutine done) {
  CVX_AbortRealtimeAnalysis(done);
  // Only a stop that waits for nothing (the program ending) cancels a report being built; a
  // panel command that pauses real-time work passes a completion routine and leaves it running.
  if (!done) CancelRunningReport();
  return PslResult::kDone;
}

}  // namespace site
