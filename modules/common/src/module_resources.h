// Resource look-ups of the module through the process-wide resource cache: always in the
// library's default language, and a missing resource shows no box.
#pragma once

#include "qvwin/types.h"

namespace qvmod {

// Finds (once) resource `id` of `type` in `library`; fills each out argument given: the loaded
// handle, the locked data, a private zero-terminated copy (freed with QVUI_MyFree), the size.
// True when found.
bool LoadModuleResource(HMODULE library, UINT id, LPCSTR type, HGLOBAL* handle, LPVOID* data, LPSTR* copy,
                        DWORD* size);
// The menu or dialog template `id` of the language library, or null.
LPVOID ModuleMenuTemplate(UINT id);
LPVOID ModuleDialogTemplate(UINT id);
// A private copy of dialog template `id` that the caller may change (freed with QVUI_MyFree),
// with its size; or null.
LPSTR ModuleWritableDialogTemplate(UINT id, int* size);
// A private zero-terminated copy of the "TEXT" resource `id` (freed with QVUI_MyFree), with
// its size; or null.
LPSTR ModuleTextResource(UINT id, int* size);

}  // namespace qvmod
