#include "site_module.h"

#include "custom_text.h"

#include "create_report_dialog.h"

#include <algorithm>
#include <cstring>

#include "hitcore/settings.h"
#include "odbc_layer.h"
#include "db_maintenance.h"
#include "list_dialogs.h"
#include "profile_ops.h"
#include "profile_sheet.h"
#include "log_search.h"
#include "language_editor.h"
#include "site_options.h"
#include "progress_window.h"
#include "qvshell/helpers.h"
#include "qvshell/rescache.h"
#include "qvwin.h"
#include "remote_forms.h"
#include "report_error.h"
#include "schedule_events.h"
#include "site_settings.h"
#include "site_texts.h"

namespace site {

ModuleState& Module() {
  static ModuleState state;
  return state;
}

ModuleSeams& Seams() {
  static ModuleSeams seams;
  return seams;
}

std::string LangText(UINT id) {
  char buffer[1024];
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  int n = LoadStringA(library, id, buffer, sizeof buffer);
  if (n <= 0 && library != Module().instance) n = LoadStringA(Module().instance, id, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

const std::string& DataFolder() {
  ModuleState& m = Module();
  if (m.dataFolder.empty()) {
    char exe[MAX_PATH];
    CVX_GetExePath(exe);
    m.moduleFolder = std::string(exe) + "qvm_site/";
    m.dataFolder = m.moduleFolder + "datfiles/";
  }
  // Both levels are made when missing; an existing folder of another case is reused.
  if (auto found = qvp::ResolveExisting(m.moduleFolder)) {
    m.moduleFolder = *found + (found->ends_with('/') ? "" : "/");
  } else {
    CreateDirectoryA(m.moduleFolder.c_str(), nullptr);
  }
  std::string data = m.moduleFolder + "datfiles/";
  if (auto found = qvp::ResolveExisting(data)) {
    m.dataFolder = *found + (found->ends_with('/') ? "" : "/");
  } else {
    CreateDirectoryA(data.c_str(), nullptr);
    m.dataFolder = data;
  }
  return m.dataFolder;
}

void CopyText(char* out, size_t size, const char* text) {
  if (!size) return;
  size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

void IdleCallback() { PumpMessages(); }

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The program is ending: the quit message is for the loop further out.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

namespace {

void ShowStartupError(UINT textId, UINT captionId, const char* fixedCaption) {
  std::string caption = fixedCaption ? fixedCaption : LangText(captionId);
  MessageBoxA(nullptr, LangText(textId).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

bool ModuleStartup() {
  ModuleState& m = Module();
  if (m.started) return true;
  if (m.startFailed) return false;
  m.instance = QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&ModuleStartup));
  m.language = m.instance;
  // A missing label class costs only the database page's note; start-up goes on.
  if (!RegisterCustomTextClass(m.instance)) ShowStartupError(11026, 0, "Zovevevuv");
  DataFolder();
  char language[31];
  GetProgramLanguageSetting(language, sizeof language);
  std::string languageName = language[0] ? language : "ENGLISH";
  if (HINSTANCE lng = LoadLibraryA((languageName + ".LNG").c_str())) m.language = lng;
  std::string helpLanguage = language[0] ? language : "english";
  m.helpFile = m.moduleFolder + "Help/" + helpLanguage + "/qvm_site.hlp";
  m.lookupHelpFile = m.moduleFolder + "Help/" + helpLanguage + "/qvm_lookup.hlp";
  m.slot = CVX_Register(DataFolder().c_str(), GetTimeoutSetting(), kEngineClientId, &IdleCallback, &m.netResult,
                        m.language, nullptr, &DisplayReportError);
  if (m.slot == kNoSlot) {
    ShowStartupError(9181, 9180, nullptr);
    ModuleCleanUp();
    m.startFailed = true;
    return false;
  }
  CVX_InitApplicationPath(m.instance);
  CVX_NotifyIniFileChanged(0);
  InstallReportSeams();
  InstallProfileSheetSeam();
  // The options sheet shows the report-language editor as its last page.
  RegisterReportLanguagePage(ReportLanguagePage().pfnDlgProc);
  m.started = true;
  return true;
}

void ModuleCleanUp() {
  ModuleState& m = Module();
  CloseODBCConnection();
  UnregisterCustomTextClass(m.instance);
  FreeResourceCache();
  DestroyInfoPanel();
  FreeModuleLists();
  if (m.slot != kNoSlot) CVX_DeRegister(m.slot);
  m.slot = kNoSlot;
  if (m.language && m.language != m.instance) FreeLibrary(m.language);
  m.language = m.instance;
  m.started = false;
}

namespace {

template <typename T>
T Callback(int id) {
  return reinterpret_cast<T>(Module().callbacks[id]);
}

}  // namespace

int KeepCallback(int id, HostCallback callback) {
  if (id < 1 || id > kHostCallbackCount || id == HCB_FindScheduledEvent) return 0;
  Module().callbacks[id] = callback;
  return 1;
}

int CallStatusLine1(const char* text) {
  auto cb = Callback<StatusLineCallbackProc>(HCB_StatusLine1);
  return cb ? cb(text) : PslResult::kFailed;
}
int CallSplashText(const char* text) {
  auto cb = Callback<StatusLineCallbackProc>(HCB_SplashText);
  return cb ? cb(text) : PslResult::kFailed;
}
int CallFindProfile(void* record, ProfileSummary** out) {
  auto cb = Callback<FindProfileCallbackProc>(HCB_FindProfile);
  if (!cb) {
    if (out) *out = nullptr;
    return PslResult::kFailed;
  }
  return cb(record, out);
}
int CallAddScheduledEvent(ScheduledEvent* event) {
  auto cb = Callback<ScheduledEventCallbackProc>(HCB_AddScheduledEvent);
  return cb ? cb(event) : PslResult::kFailed;
}
int CallDeleteScheduledEvent(ScheduledEvent* event) {
  auto cb = Callback<ScheduledEventCallbackProc>(HCB_DeleteScheduledEvent);
  return cb ? cb(event) : PslResult::kFailed;
}
int CallAddProfile(ProfileSummary* summary) {
  auto cb = Callback<AddProfileCallbackProc>(HCB_AddProfile);
  return cb ? cb(summary) : PslResult::kFailed;
}
RealtimeProgressCallbackProc RealtimeCallback() { return Callback<RealtimeProgressCallbackProc>(HCB_RealtimeProgress); }

namespace {

int LogShutdown() {
  ModuleCleanUp();
  return PslResult::kDone;
}

const char* LogGetProfileHelp(int, int) {
  static std::string text;
  text = LangText(kTextProfileHelp);
  return text.c_str();
}

template <typename F>
PSL_Proc P(F f) {
  return reinterpret_cast<PSL_Proc>(f);
}

}  // namespace

PSL_Proc FunctionForId(int id) {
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
    case PSL_ID_GetProfileHelp: return P(&LogGetProfileHelp);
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

}  // namespace site
