// Dialog internals shared by creation, the modal loop, the dialog manager and the test API.
#pragma once

#include "win_internal.h"

namespace qvp::win {

// Creates a dialog from template bytes (size 0: unknown, read as far as the template goes).
// `templateId` 0 looks the template up among the tagged ones. No lock held.
HWND CreateDialogFromMemory(HINSTANCE inst, const void* tmpl, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                            int templateId, bool modal);
// The bytes of a dialog template resource of a module; null (with a last error) if missing.
const void* FindDialogTemplate(HINSTANCE inst, LPCSTR name, size_t* size);
// The id of a template name given as MAKEINTRESOURCE, else 0.
int NameId(LPCSTR name);
// The id an in-memory template was tagged with (qvp::TagDialogTemplate), else 0.
int TemplateTag(const void* tmpl);
// Hands the dialog's own font to GDI for deletion; lock held.
void DropDialogFont(Window* w);
// The dialog data of a window, made on first use for windows of the dialog class that were
// not created by the dialog functions; lock held.
DialogInfo* DialogOf(Window* w);
// IsDialogMessage with or without running the WH_MSGFILTER hooks first.
BOOL DialogMessage(HWND dlg, LPMSG msg, bool callFilter);
// The controls of a dialog in tab order: its children in z-order, with the children of
// WS_EX_CONTROLPARENT children taking the place of their container; lock held.
std::vector<Window*> DialogControls(Window* dlg);

}  // namespace qvp::win
