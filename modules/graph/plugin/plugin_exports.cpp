// The plug-in exports of qvm_graph: the three entry points the host binds by name.
#include "common/plugin.h"
#include "link_module.h"

PSL_MODULE_API int InitializeSupportLibrary(HANDLE, int* kind, int* secondFlag, int* moduleId, char displayName[100]) {
  return graph::InitializeLinkModule(kind, secondFlag, moduleId, displayName);
}

// The module reports through its own windows: host callbacks are not kept.
PSL_MODULE_API int SupplyCallback(int, HostCallback) { return 0; }

PSL_MODULE_API PSL_Proc IsFunctionSupported(int id) { return graph::LinkFunctionForId(id); }
