// qvm_site's description for the module trunk: its names and files, its engine registration,
// its operation table and where a running report sends its errors.
#include "site_module.h"

#include "create_report_dialog.h"
#include "report_job.h"
#include "db_maintenance.h"
#include "event_files.h"
#include "event_list.h"
#include "hitcore/settings.h"
#include "language_editor.h"
#include "list_dialogs.h"
#include "log_search.h"
#include "memorized.h"
#include "odbc_layer.h"
#include "profile_ops.h"
#include "profile_sheet.h"
#include "progress_window.h"
#include "remote_forms.h"
#include "summary_run.h"
#include "report_error.h"
#include "qvshell/helpers.h"
#include "schedule_events.h"
#include "site_settings.h"
#include "site_options.h"
#include "module_texts.h"

namespace site {

// The object is built on the first call, so it can be used from any initializer, and each caller
// gets the same one.
ModuleSeams& Seams() {
  static ModuleSeams seams;
  return seams;
}

namespace {
// A borrowed pointer: setting it neither copies nor frees a job. It is null until a job is set.
ReportJob* g_job = nullptr;
}  // namespace

ReportJob* CurrentJob() { return g_job; }
void SetCurrentJob(ReportJob* job) { g_job = job; }

void InstallMemorizedReportSeam() { Seams().findMemorizedReport = &FindMemorizedForRun; }

namespace {

bool RegisterEngine(ModuleState& m) {
  m.slot = CVX_Register(DataFolder().c_str(), GetTimeoutSetting(), kEngineClientId, &IdleCallback, &m.netResult,
                        m.language, nullptr, &DisplayReportError);
  // Without a slot the path and ini calls are skipped, and the caller learns of it from false.
  if (m.slot == kNoSlot) return false;
  CVX_InitApplicationPath(m.instance);
  CVX_NotifyIniFileChanged(0);
  return true;
}

void DeregisterEngine(ModuleState& m) { CVX_DeRegister(m.slot); }

// Only the dialog procedure is taken from the language page. The sheet's own row for that page
// carries the template number and a null procedure, which this registration makes up for.
void AfterStartup() {
  InstallReportSeams();
  InstallProfileSheetSeam();
  // The options sheet shows the report-language editor as its last page.
  RegisterReportLanguagePage(ReportLanguagePage().pfnDlgProc);
}

void BeforeCleanUp() {
  CloseODBCConnection();
  DestroyInfoPanel();
  FreeModuleLists();
}

// One instance bound to this module's job type and to the record's file name member. CurrentRun
// and the description below share it, so a job is routed alike whether it is the current one or is
// passed in.
constexpr auto JobRouting = &JobRoutingOf<ReportJob, &EventFileRecord::SaveAsFilename>;

// Passes null on to the routing while no job is set.
RunRouting CurrentRun() { return JobRouting(CurrentJob()); }

// The job comes untyped, so the pointer must be one to a ReportJob; the cast cannot check it. Null
// gives null.
void* JobProfile(const void* job) { return job ? static_cast<const ReportJob*>(job)->Profile : nullptr; }

// Maps an operation id to this module's function, or to null for an id it does not offer. The
// functions differ in signature and are all brought to one pointer type, so the caller has to call
// each with the arguments that belong to its id. A new operation needs a case here to be found.
PSL_Proc SiteFunctionForId(int id) {
  const auto P = [](auto f) { return AsPslProc(f); };
  switch (id) {
    case PSL_ID_GenerateReport: return P(&LogGenerateReport);
    case PSL_ID_EditProfile: return P(&LogEditProfile);
    case PSL_ID_DeleteProfile: return P(&LogDeleteProfile);
    case PSL_ID_CopyProfile: return P(&LogCopyProfile);
    case PSL_ID_FindProfile: return P(&LogFindProfile);
    case PSL_ID_EditScheduledEvent: return P(&LogEditScheduleEvent);
    case PSL_ID_DeleteScheduledEvent: return P(&LogDeleteScheduleEvent);
    case PSL_ID_FindScheduledEvent: return P(&LogFindScheduleEvent);
    case PSL_ID_StartScheduledEvent: return P(&LogStartScheduleEvent);
    case PSL_ID_UpdateMainPanelData: return P(&LogUpdateMainPanelData);
    case PSL_ID_UpdateRealtime: return P(&LogUpdateRealtime);
    case PSL_ID_Shutdown: return P(&LogShutdown);
    case PSL_ID_ViewLogFile: return P(&LogViewLogFile);
    case PSL_ID_CommandLineReport: return P(&LogCommandLineReport);
    case PSL_ID_AbortRealtime: return P(&LogAbortRealtime);
    case PSL_ID_RemoteRequest: return P(&LogRemoteRequest);
    case PSL_ID_GetProfileHelp: return P(&ModuleProfileHelp);
    case PSL_ID_LogRefreshProfile: return P(&LogRefreshProfile);
    case PSL_ID_AutoDetectLogFiles: return P(&LogAutoDetectLogFiles);
    case PSL_ID_ConfigureIntranet: return P(&LogConfigureIntranet);
    case PSL_ID_ConfigureAdViews: return P(&LogConfigureAdViews);
    case PSL_ID_DatabaseMaintenance: return P(&LogDatabaseMaintenance);
    case PSL_ID_OnCreateOptionDialog: return P(&LogOnCreateOptionDialog);
    case PSL_ID_OnCloseOptionDialog: return P(&LogOnCloseOptionDialog);
    default: return nullptr;
  }
}

// Offers PSL_ID_CommandLineReport (above): a report run loads this module at start.
PSL_MODULE_NOTE(kPslNoteCommandLineReports);

// Filled by position, so the values must stay in the order of the struct's fields.
constexpr CreateReportForm kSiteCreateReport = {4036, CrId::kStyle, kContentChartType, kContentElementsSpin};

// A constant built at compile time, so it can be read before any start-up code has run. It holds
// just the addresses of the event form, the report engine and the options sheet, which are defined
// in their own files; reading through those addresses has to wait until they are initialised. The
// designated names must follow the order in which the struct declares its members, and a member
// left out takes its default.
constexpr ModuleDescription kSite = {
    .moduleId = kModuleId,
    .displayName = kDisplayName,
    .folderName = "qvm_site",
    .languageExtension = ".LNG",
    .helpFileName = "qvm_site.hlp",
    .lookupHelpFileName = "qvm_lookup.hlp",
    .eventPrefix = "log",
    .eventPattern = "*.las",
    .legacyScheduleFile = "logsched.dat",
    .eventForm = &kSiteEventForm,
    .memorizedCompactSections = false,
    .memorizedByFileName = true,
    .registerEngine = &RegisterEngine,
    .deregisterEngine = &DeregisterEngine,
    .afterStartup = &AfterStartup,
    .beforeCleanUp = &BeforeCleanUp,
    .keepsAddProfileCallback = true,
    .realtimeCallbackAnswer = 1,
    .startChartKit = &InitGSWLibrary,
    .profileTimes = &ProfileTimesOf<CorvexEntry>,
    .functionForId = &SiteFunctionForId,
    .currentRun = &CurrentRun,
    .jobRouting = JobRouting,
    .reportEngine = &kSiteReportEngine,
    .jobProfile = &JobProfile,
    .activeCancelWord = &ActiveCancelWord,
    .optionsSheet = &kSiteOptionsSheet,
    .languageHelpContext = 4111,
    .ftpListing = nullptr,
    .ftpErrorText = nullptr,
    .loginHelp = {4016, 4017},
    .createReport = &kSiteCreateReport,
};

}  // namespace

}  // namespace site

// Defines the function the trunk declares, which the linker binds to this module's table. The
// table itself has internal linkage, so other files reach it through this reference, which stays
// valid for as long as the module is loaded.
const qvmod::ModuleDescription& qvmod::ThisModule() { return site::kSite; }
