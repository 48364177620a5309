// Texts of string tables: the caller's module into selectable static buffers, and the
// library's own table (mail, MAPI and FTP texts).
#include <cstdint>

#include "qvshell/helpers.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"

namespace {

// Callers keep these pointers until their next call on the same buffer, so they stay static.
char g_buffers[5][256];
char g_dll_string[200];
char g_empty[1];

}  // namespace

extern "C" {

LPSTR QVUI_GetString(UINT id, HINSTANCE module, LPSTR buffer) {
  uintptr_t slot = reinterpret_cast<uintptr_t>(buffer);
  LPSTR out = slot <= 4 ? g_buffers[slot] : buffer;
  if (LoadStringA(module, id, out, 256) <= 0) {
    g_empty[0] = '\0';
    return g_empty;
  }
  return out;
}

LPSTR LoadDllString(UINT id) {
  HMODULE self = QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&LoadDllString));
  if (LoadStringA(self, id, g_dll_string, sizeof g_dll_string) <= 0) g_dll_string[0] = '\0';
  return g_dll_string;
}

}  // extern "C"
