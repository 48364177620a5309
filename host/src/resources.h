// Look-ups of the main program's dialogs, menus and "TEXT" blocks in the program language,
// through qv_shell's process-wide resource cache (so modules share it).
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// Menu template `id` of PRODUCT.RSL, or null.
void* ProductMenuTemplate(UINT id);
// Dialog template `id` of the resource instance, or null.
void* LangDialogTemplate(UINT id);
// A private zero-terminated copy of dialog template `id` (the caller frees it with
// QVUI_MyFree) with its size; null when missing.
char* LangDialogTemplateWritable(UINT id, int* size);
// A private zero-terminated copy of "TEXT" resource `id` (freed with QVUI_MyFree); null when missing.
char* LangTextResource(UINT id, int* size);
// Runs dialog `id` of the resource instance modally.
INT_PTR LangDialogBox(UINT id, HWND owner, DLGPROC procedure, LPARAM parameter);

}  // namespace host

// For code 11 shows text 5738 captioned with text 5739 and returns the box's answer; other
// codes show nothing and return 0. Exported for the modules.
extern "C" __attribute__((visibility("default"))) int BadLogFileErrorProc(int code);
