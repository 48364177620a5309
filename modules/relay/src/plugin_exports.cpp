// The operations of qvm_relay that it also exports by name (the trunk's plug-in entry points are
// linked beside them).
#include "relay_module.h"

PSL_MODULE_API int LogFindProfile(HWND window, ProfileSummary* previous, ProfileSummary* existing,
                                  ProfileSummary** out) {
  return proxy::LogFindProfile(window, previous, existing, out);
}

PSL_MODULE_API int LogRefreshProfile(HWND window, ProfileSummary* summary) {
  return proxy::LogRefreshProfile(window, summary);
}

PSL_MODULE_API const char* ProxGetProfileHelp(int functionId, int reserved) {
  return qvmod::ModuleProfileHelp(functionId, reserved);
}
