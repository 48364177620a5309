/*
 * Holds the module's single process-wide state and takes it through start-up and clean-up, with
 * ThisModule() supplying what differs between modules. InitializeModule runs ModuleStartup, which
 * sets library handles, folders and help paths before registering with the engine; ModuleCleanUp
 * undoes the registration and releases the language library. Host callbacks are stored by id and
 * reached through the Call functions, which answer kFailed while none is stored.
 */
#include "module_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "custom_text.h"
#include "hitcore/settings.h"
#include "module_settings.h"
#include "module_texts.h"
#include "qvshell/helpers.h"
#include "qvshell/rescache.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"

namespace qvmod {

ModuleState& Module() {
  static ModuleState state;
  return state;
}

std::string LangText(UINT id) {
  char buffer[1024];
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  int n = LoadStringA(library, id, buffer, sizeof buffer);
  // The second try is for strings a language library lacks; it is skipped when the first already
  // used the module's own.
  if (n <= 0 && library != Module().instance) n = LoadStringA(Module().instance, id, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

const std::string& DataFolder() {
  ModuleState& m = Module();
  // The paths are composed once, but the checks below run on each call, so a folder deleted
  // meanwhile is made again.
  if (m.dataFolder.empty()) {
    char exe[MAX_PATH];
    CVX_GetExePath(exe);
    m.moduleFolder = std::string(exe) + ThisModule().folderName + "/";
    m.dataFolder = m.moduleFolder + "datfiles/";
  }
  // Both levels are made when missing; an existing folder of another case is reused.
  if (auto found = qvp::ResolveExisting(m.moduleFolder)) {
    m.moduleFolder = *found + (found->ends_with('/') ? "" : "/");
  } else {
    CreateDirectoryA(m.moduleFolder.c_str(), nullptr);
  }
  // Built only now, from the resolved module folder, so it follows the case found on disk. The
  // parent has to come first because CreateDirectoryA makes a single level.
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
  // One byte is kept for the zero: size 5 and "report" give "repo". Size 0 has no room even for
  // that, hence the early return.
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
      // Going on would fetch the quit message just posted again and again, and the loop would not
      // end.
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
  const ModuleDescription& d = ThisModule();
  if (m.started) return true;
  // A failed start is remembered, so later calls neither try again nor repeat the error box.
  if (m.startFailed) return false;
  m.instance = QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&ModuleStartup));
  // Texts come from the module itself until a language library loads; the error box just below
  // already needs them.
  m.language = m.instance;
  // A missing label class costs only the database page's note; start-up goes on.
  if (!RegisterCustomTextClass(m.instance)) ShowStartupError(11026, 0, "Zovevevuv");
  // Called for its side effect: it sets moduleFolder, from which the help paths below are built.
  DataFolder();
  char language[31];
  GetProgramLanguageSetting(language, sizeof language);
  std::string languageName = language[0] ? language : "ENGLISH";
  // The handle is replaced only on success, so a missing language library leaves the module's own
  // texts in use.
  if (HINSTANCE lng = LoadLibraryA((languageName + d.languageExtension).c_str())) m.language = lng;
  std::string helpFolder = m.moduleFolder + "Help/" + (language[0] ? language : "english") + "/";
  m.helpFile = helpFolder + d.helpFileName;
  m.lookupHelpFile = d.lookupHelpFileName ? helpFolder + d.lookupHelpFileName : std::string();
  if (!d.registerEngine(m) || m.slot == kNoSlot) {
    ShowStartupError(9181, 9180, nullptr);
    // Comes after the message box, because clean-up releases the language library that the box
    // takes its texts from.
    ModuleCleanUp();
    m.startFailed = true;
    return false;
  }
  if (d.afterStartup) d.afterStartup();
  m.started = true;
  return true;
}

// Serves both shutdown and a failed start, so it must cope with a half-finished state:
// deregistration needs a slot, and only a separate language library is freed. The beforeCleanUp
// hook runs first, while the registration and the language library are still there. Clearing
// started lets a later ModuleStartup run in full.
void ModuleCleanUp() {
  ModuleState& m = Module();
  const ModuleDescription& d = ThisModule();
  if (d.beforeCleanUp) d.beforeCleanUp();
  UnregisterCustomTextClass(m.instance);
  FreeResourceCache();
  if (m.slot != kNoSlot) d.deregisterEngine(m);
  m.slot = kNoSlot;
  if (m.language && m.language != m.instance) FreeLibrary(m.language);
  // Without this, LangText and the template look-ups would go on using the freed handle.
  m.language = m.instance;
  m.started = false;
}

namespace {

// The caller names the type that belongs to the id; the cast checks nothing, so a wrong pair would
// call the host with the wrong signature.
template <typename T>
T Callback(int id) {
  return reinterpret_cast<T>(Module().callbacks[id]);
}

}  // namespace

int KeepCallback(int id, HostCallback callback) {
  const ModuleDescription& d = ThisModule();
  // The id indexes the callbacks array directly, so this range check must come before the store.
  if (id < 1 || id > kHostCallbackCount || id == HCB_FindScheduledEvent) return 0;
  if (id == HCB_AddProfile && !d.keepsAddProfileCallback) return 0;
  Module().callbacks[id] = callback;
  return id == HCB_RealtimeProgress ? d.realtimeCallbackAnswer : 1;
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
    // Cleared so that a caller who looks only at the pointer does not take an old value for a
    // found profile.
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

PSL_Proc FunctionForId(int id) { return ThisModule().functionForId(id); }

int LogShutdown() {
  ModuleCleanUp();
  return PslResult::kDone;
}

const char* ModuleProfileHelp(int, int) {
  // Static so that the returned pointer outlives the call; the next call replaces the text it
  // points to.
  static std::string text;
  text = LangText(kTextProfileHelp);
  return text.c_str();
}

int InitializeModule(HANDLE token, int* kind, int* secondFlag, int* moduleId, char displayName[100]) {
  if (!ModuleStartup()) return 0;
  const ModuleDescription& d = ThisModule();
  if (kind) *kind = 1;
  if (secondFlag) *secondFlag = 1;
  if (moduleId) *moduleId = d.moduleId;
  // Cut to 99 characters and the zero to fit the host's array. Like the other out arguments, it
  // may be null.
  if (displayName) std::snprintf(displayName, 100, "%s", d.displayName);
  d.startChartKit(1, token);
  return 1;
}

}  // namespace qvmod
