// The plug-in entry points every log module exports: the three the host binds, and the idle
// and output-phase callbacks. Only the plug-ins carry them (the main program, whose objects the
// module tests link, has its own functions of the same names).
#include "module_state.h"
#include "progress_window.h"

PSL_MODULE_API int InitializeSupportLibrary(HANDLE token, int* kind, int* secondFlag, int* moduleId,
                                            char displayName[100]) {
  return qvmod::InitializeModule(token, kind, secondFlag, moduleId, displayName);
}

PSL_MODULE_API int SupplyCallback(int id, HostCallback callback) { return qvmod::KeepCallback(id, callback); }

PSL_MODULE_API PSL_Proc IsFunctionSupported(int id) { return qvmod::FunctionForId(id); }

PSL_MODULE_API void PeekMessageCallback() { qvmod::PumpMessages(); }

PSL_MODULE_API void ChangeProgressToCreatingOutput() { qvmod::ShowCreatingOutput(); }
