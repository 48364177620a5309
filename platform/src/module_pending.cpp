// TEMPORARY, until the library loader (module.cpp) is merged: a weak stand-in that knows no
// module, so the resource layer links. The loader's definition replaces it; delete this file then.
#include "module_internal.h"
#include "qvwin/error.h"

namespace qvp {

__attribute__((weak)) Module* ModuleFromHandle(HMODULE) {
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace qvp
