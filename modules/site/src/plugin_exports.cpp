// The plug-in exports of qvm_site: the three entry points the host binds, and the idle and
// output-phase callbacks. Only the plug-in carries them (the main program has its own
// functions of the same names).
#include <cstdio>

#include "hitcore/engine.h"
#include "progress_window.h"
#include "site_module.h"

PSL_MODULE_API int InitializeSupportLibrary(HANDLE token, int* kind, int* secondFlag, int* moduleId,
                                            char displayName[100]) {
  if (!site::ModuleStartup()) return 0;
  if (kind) *kind = 1;
  if (secondFlag) *secondFlag = 1;
  if (moduleId) *moduleId = site::kModuleId;
  if (displayName) std::snprintf(displayName, 100, "%s", site::kDisplayName);
  InitGSWLibrary(1, token);
  return 1;
}

PSL_MODULE_API int SupplyCallback(int id, HostCallback callback) { return site::KeepCallback(id, callback); }

PSL_MODULE_API PSL_Proc IsFunctionSupported(int id) { return site::FunctionForId(id); }

PSL_MODULE_API void PeekMessageCallback() { site::PumpMessages(); }

PSL_MODULE_API void ChangeProgressToCreatingOutput() { site::ShowCreatingOutput(); }
