/*
 * Finds menus, dialog templates and texts by id through LoadCachedResource. The helpers differ in
 * the out argument they pass: the locked data for templates that are only read, a private copy
 * where the caller changes or keeps the bytes. A failed look-up comes back as null, and the size
 * is then left untouched.
 */
#include "module_resources.h"

#include "qvshell/rescache.h"
#include "qvwin.h"
#include "module_state.h"

namespace qvmod {

namespace {

// Chosen anew at each call, so it follows start-up and clean-up. Unlike LangText, an id the
// language library lacks is not tried again in the module.
HMODULE Library() { return Module().language ? Module().language : Module().instance; }

}  // namespace

bool LoadModuleResource(HMODULE library, UINT id, LPCSTR type, HGLOBAL* handle, LPVOID* data, LPSTR* copy,
                        DWORD* size) {
  // Language 0 looks in the library's default language, where a miss shows no box.
  return LoadCachedResource(library, id, type, handle, data, copy, size, 0) != 0;
}

LPVOID ModuleMenuTemplate(UINT id) {
  LPVOID data = nullptr;
  return LoadModuleResource(Library(), id, RT_MENU, nullptr, &data, nullptr, nullptr) ? data : nullptr;
}

LPVOID ModuleDialogTemplate(UINT id) {
  LPVOID data = nullptr;
  return LoadModuleResource(Library(), id, RT_DIALOG, nullptr, &data, nullptr, nullptr) ? data : nullptr;
}

LPSTR ModuleWritableDialogTemplate(UINT id, int* size) {
  LPSTR copy = nullptr;
  DWORD n = 0;
  if (!LoadModuleResource(Library(), id, RT_DIALOG, nullptr, nullptr, &copy, &n)) return nullptr;
  if (size) *size = static_cast<int>(n);
  return copy;
}

LPSTR ModuleTextResource(UINT id, int* size) {
  LPSTR copy = nullptr;
  DWORD n = 0;
  if (!LoadModuleResource(Library(), id, "TEXT", nullptr, nullptr, &copy, &n)) return nullptr;
  if (size) *size = static_cast<int>(n);
  return copy;
}

}  // namespace qvmod
