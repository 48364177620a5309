/*
 * Runs a modal dialog with an include and an exclude choice and hands the answer back as the
 * dialog's result, which PickFilterDlg sets through EndDialog.
 */
#include "pick_filter.h"

#include "dialog_helpers.h"
#include "module_resources.h"
#include "module_state.h"
#include "qvshell/winhelpers.h"

namespace qvmod {

INT_PTR RunPickFilter(HWND owner) {
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kPickFilterDialog));
  // A missing template gives the same answer as a cancelled dialog.
  if (!tmpl) return IDCANCEL;
  return DialogBoxIndirectParamA(Module().language, tmpl, owner, &PickFilterDlg, 0);
}

}  // namespace qvmod

using namespace qvmod;

INT_PTR CALLBACK PickFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CheckRadioButton(dialog, PickFilterId::kInclude, PickFilterId::kExclude, PickFilterId::kInclude);
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        // IDCANCEL is 2, so it stays distinct from the 1 and 0 given here.
        case IDOK: EndDialog(dialog, IsDlgButtonChecked(dialog, PickFilterId::kInclude) == BST_CHECKED ? 1 : 0); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case PickFilterId::kHelp: OpenModuleHelp(dialog, 4047); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
