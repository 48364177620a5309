// qvm_relay's description for the module trunk: its names and files, its event record, its
// registration with the proxy engine and its operation table.
#include <cstddef>

#include "error_sink.h"
#include "info_panel.h"
#include "module_events.h"
#include "module_settings.h"
#include "module_texts.h"
#include "relay_engine.h"
#include "relay_maintenance.h"
#include "relay_module.h"
#include "relay_options.h"
#include "relay_realtime.h"
#include "relay_remote.h"
#include "relay_schedule.h"
#include "relay_report.h"

namespace proxy {

namespace {

// The stored keys of an event, in the order they are written. EventFile is not stored: it is
// the file's own path.
constexpr EventKey kEventKeys[] = {
    QV_EVENT_SCHEDULE_KEYS(EventFileRecord),
    QV_EVENT_PROFILE_KEYS(EventFileRecord),
    QV_EVENT_KEY(EventFileRecord, "SaveAs", SaveAs, EventKeyKind::Target),
    QV_EVENT_CREDENTIAL_KEYS(EventFileRecord),
};

bool RegisterEngine(ModuleState& m) {
  m.slot = CVX_Register(GetTimeoutSetting(), kEngineClientId, &IdleCallback, &m.netResult, m.instance, m.language, 0,
                        nullptr, &DisplayReportError);
  if (m.slot == kNoSlot) return false;
  // The engine's registration set its application folder; it reads its settings now.
  CVX_NotifyIniFileChanged(0);
  return true;
}

void DeregisterEngine(ModuleState& m) { CVX_DeRegister(m.slot); }

void BeforeCleanUp() {
  DestroyInfoPanel();
  std::lock_guard g(ProfileArrayLock());
  Store().FreeAll();
  FreeEventList();
}

// A report job routes by its event; a real-time step with no job sends its errors to the
// scheduler log; otherwise they go to a box.
RunRouting CurrentRun() {
  RunRouting run = JobRouting(CurrentJob());
  if (!run.running && RealtimePassRunning()) {
    run.realtime = true;
    run.running = true;
  }
  return run;
}
void* JobProfile(const void* job) { return job ? static_cast<const ReportJob*>(job)->Profile : nullptr; }

constexpr ModuleDescription kRelay = {
    .moduleId = kModuleId,
    .displayName = kDisplayName,
    .folderName = "qvm_relay",
    .languageExtension = ".PLN",
    .helpFileName = "qvm_relay.hlp",
    .lookupHelpFileName = nullptr,
    .eventPrefix = "prx",
    .eventPattern = "*.pas",
    .legacyScheduleFile = "prxsched.dat",
    .eventForm = &kProxyEventForm,
    .memorizedCompactSections = true,
    .memorizedByFileName = false,
    .registerEngine = &RegisterEngine,
    .deregisterEngine = &DeregisterEngine,
    .afterStartup = &RegisterOptionPages,
    .beforeCleanUp = &BeforeCleanUp,
    .keepsAddProfileCallback = false,
    .realtimeCallbackAnswer = 0,
    .startChartKit = &InitGSWLibrary,
    .profileTimes = &ProfileTimesOf<ProxyProfile>,
    .functionForId = &ProxyFunctionForId,
    .currentRun = &CurrentRun,
    .jobRouting = &JobRouting,
    .reportEngine = &kRelayReportEngine,
    .jobProfile = &JobProfile,
    .activeCancelWord = &ActiveCancelWord,
    .optionsSheet = &kProxyOptionsSheet,
    .languageHelpContext = kLanguageHelpContext,
    .ftpListing = &CVX_GetFTPDirectory,
    .ftpErrorText = &CVX_GetURLErrMsg,
    .loginHelp = {5013, 5014},
    .createReport = &kRelayCreateReport,
};

}  // namespace

const EventRecordForm kProxyEventForm = MakeEventRecordForm<EventFileRecord>(kEventKeys, &AddEventRecord);

PSL_Proc ProxyFunctionForId(int id) {
  const auto P = [](auto f) { return AsPslProc(f); };
  switch (id) {
    case PSL_ID_GenerateReport: return P(&LogGenerateReport);
    case PSL_ID_EditProfile: return P(&LogEditProfile);
    case PSL_ID_DeleteProfile: return P(&LogDeleteProfile);
    case PSL_ID_CopyProfile: return P(&LogCopyProfile);
    case PSL_ID_UpdateMainPanelData: return P(&LogUpdateMainPanelData);
    case PSL_ID_FindProfile: return P(&LogFindProfile);
    case PSL_ID_EditScheduledEvent: return P(&LogEditScheduleEvent);
    case PSL_ID_DeleteScheduledEvent: return P(&LogDeleteScheduleEvent);
    case PSL_ID_FindScheduledEvent: return P(&LogFindScheduleEvent);
    case PSL_ID_UpdateRealtime: return P(&LogUpdateRealtime);
    case PSL_ID_DatabaseMaintenance: return P(&LogDatabaseMaintenance);
    case PSL_ID_OnCreateOptionDialog: return P(&LogOnCreateOptionDialog);
    case PSL_ID_OnCloseOptionDialog: return P(&LogOnCloseOptionDialog);
    case PSL_ID_AbortRealtime: return P(&LogAbortRealtime);
    case PSL_ID_RemoteRequest: return P(&LogRemoteRequest);
    case PSL_ID_Shutdown: return P(&LogShutdown);
    case PSL_ID_GetProfileHelp: return P(&ModuleProfileHelp);
    case PSL_ID_LogRefreshProfile: return P(&LogRefreshProfile);
    case PSL_ID_StartScheduledEvent: return P(&LogStartScheduleEvent);
    default: return nullptr;
  }
}

// No command-line reports: a report run of the other modules does not load this one unless a
// start has work for it: its event files (the datfiles folder's eventPattern, the older
// legacyScheduleFile that the first enumeration splits) or a profile with real-time reports.
PSL_MODULE_NOTE(0, "qvm_relay/datfiles/*.pas", "qvm_relay/prxsched.dat", "qvm_relay/datfiles/*.prx",
                "RealtimeReports");

}  // namespace proxy

const qvmod::ModuleDescription& qvmod::ThisModule() { return proxy::kRelay; }
