// Language-aware look-ups of dialogs, menus and "TEXT" blocks through one process-wide cache
// keyed by module, id and type, so each resource is found, loaded and locked once per run.
// The cache has no fixed size (a present resource is always found) and is guarded by a mutex.
// Private copies are zero-terminated heap blocks that the caller frees with QVUI_MyFree.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

extern "C" {

// Finds (once) resource `id` of `type` in `library` in `language` (0: the library's default).
// Gives each out argument that is not null: the loaded handle, the locked data, a new private
// copy of size + 1 bytes ending in a zero (null when it cannot be allocated), the size.
// 1 found, 0 not. A lookup that fails with a system error in a language shows that error's
// text in a box captioned "GetLastError".
QVUI_API BOOL LoadCachedResource(HMODULE library, UINT id, LPCSTR type, HGLOBAL* handle, LPVOID* data,
                                 LPSTR* copy, DWORD* size, LANGID language);
// The menu template `id` of `module` in the library's language, or null.
QVUI_API LPVOID QVUI_PRODMENU_MAKEINTRESOURCE(UINT id, HMODULE module);
QVUI_API LPVOID QVUI_LANGMENU_MAKEINTRESOURCE(UINT id, HMODULE module);
// The dialog template `id` of `module` in the library's language, or null.
QVUI_API LPVOID QVUI_LANGDLGBOX_MAKEINTRESOURCE(UINT id, HMODULE module);
// A private copy of the dialog template that the caller may change, with its size; or null.
QVUI_API LPSTR QVUI_LANGDLGBOX_MAKEINTRESOURCE_WRITABLE(UINT id, int* size, HMODULE module);
// A private zero-terminated copy of the "TEXT" resource `id`, with its size; or null.
QVUI_API LPSTR QVUI_LANGSTRING_MAKEINTRESOURCE(UINT id, int* size, HMODULE module);
// Empties the cache; data given out stays valid while its library is loaded.
QVUI_API void FreeResourceCache(void);

}  // extern "C"

namespace qvui {

// The language of the library's look-ups (0 until QVUI_Register sets it: the plain look-up).
QVUI_API void SetResourceLanguage(LANGID language);
QVUI_API LANGID ResourceLanguage();

}  // namespace qvui
