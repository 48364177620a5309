// Resource look-ups of the main program.
#include "resources.h"

#include "dialog_helpers.h"
#include "host_state.h"
#include "qvshell/rescache.h"
#include "qvwin/dialog.h"
#include "qvwin/msgbox.h"
#include "qvwin/resource.h"

namespace host {

// Passes a resource id, together with the instance to search, to the shared resource cache: menus
// come from the product library, dialogs and texts from the resource instance. LangDialogBox
// builds on LangDialogTemplate and runs the template it finds.
void* ProductMenuTemplate(UINT id) { return QVUI_PRODMENU_MAKEINTRESOURCE(id, State().productLibrary); }

void* LangDialogTemplate(UINT id) { return QVUI_LANGDLGBOX_MAKEINTRESOURCE(id, State().resourceInstance); }

char* LangDialogTemplateWritable(UINT id, int* size) {
  return QVUI_LANGDLGBOX_MAKEINTRESOURCE_WRITABLE(id, size, State().resourceInstance);
}

char* LangTextResource(UINT id, int* size) { return QVUI_LANGSTRING_MAKEINTRESOURCE(id, size, State().resourceInstance); }

INT_PTR LangDialogBox(UINT id, HWND owner, DLGPROC procedure, LPARAM parameter) {
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(LangDialogTemplate(id));
  // DialogBoxIndirectParamA also returns -1 on failure, so callers test one value for a missing
  // template and a dialog that could not open.
  if (!tmpl) return -1;
  qvp::TagDialogTemplate(tmpl, static_cast<int>(id));  // test scripts find the dialog by its id
  return DialogBoxIndirectParamA(State().resourceInstance, tmpl, owner, procedure, parameter);
}

}  // namespace host

int BadLogFileErrorProc(int code) {
  if (code != 11) return 0;
  char text[400], caption[400];
  host::LoadLangText(5738, text);
  host::LoadLangText(5739, caption);
  return MessageBoxA(nullptr, text, caption, MB_OK);
}
