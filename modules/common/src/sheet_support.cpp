/*
 * Builds a modal property sheet or wizard from dialog templates in memory and gives its pages
 * their common answers and looks. Slots whose template is missing are skipped, so a slot index and
 * a page's position in the sheet can differ; the `present` array filled while building is what
 * later maps one to the other. A page pairs its picture setup with the matching removal when it
 * ends.
 */
#include "sheet_support.h"

#include <vector>

#include "module_resources.h"
#include "module_state.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvwin/propsheet.h"

namespace qvmod {

namespace {

constexpr int kPicture = 1123;
constexpr WORD kPagePicture = 11;

}  // namespace

INT_PTR RunTemplateSheet(HWND owner, const std::string& caption, bool wizard, const SheetPageSlot* slots, int count,
                         int startIndex, bool* present) {
  std::vector<LPSTR> templates;
  std::vector<PROPSHEETPAGEA> pages;
  int start = 0;
  for (int i = 0; i < count; ++i) {
    present[i] = false;
    if (!slots[i].templateId) continue;
    LPSTR tmpl = ModuleWritableDialogTemplate(static_cast<UINT>(slots[i].templateId), nullptr);
    if (!tmpl) continue;
    present[i] = true;
    qvp::TagDialogTemplate(tmpl, slots[i].templateId);  // the test driver finds pages by template id
    templates.push_back(tmpl);
    // The sheet counts only loaded pages: with slot 1 missing, slot 2 starts at position 1. A
    // missing start slot leaves position 0.
    if (i == startIndex) start = static_cast<int>(pages.size());
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
    page.hInstance = Module().language;
    page.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(tmpl);
    page.pfnDlgProc = slots[i].proc;
    pages.push_back(page);
  }
  INT_PTR shown = -1;
  if (!pages.empty()) {
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP | (wizard ? PSH_WIZARD : PSH_NOAPPLYNOW);
    header.hwndParent = owner;
    header.hInstance = Module().language;
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.nStartPage = static_cast<UINT>(start);
    header.ppsp = pages.data();
    shown = PropertySheetA(&header);
  }
  // PSP_DLGINDIRECT pages use these templates in place, so they are freed only after the modal
  // sheet has returned.
  for (LPSTR t : templates) {
    qvp::TagDialogTemplate(t, 0);
    QVUI_MyFree(t);
  }
  return shown;
}

HFONT SheetBoldFont(HWND owner) {
  HFONT bold = owner ? QVUI_GetBoldFaceFont(owner) : nullptr;
  // Getting the owner's own font back means there is no separate bold face, which is reported as
  // null.
  if (bold && bold == reinterpret_cast<HFONT>(SendMessageA(owner, WM_GETFONT, 0, 0))) return nullptr;
  return bold;
}

std::string DialogField(HWND page, int id, int size) {
  std::string text(static_cast<size_t>(size), '\0');
  const int n = GetDlgItemTextA(page, id, text.data(), size);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

// A dialog procedure's return value only says the message was handled; the sheet reads the real
// answer from DWLP_MSGRESULT.
INT_PTR SheetReply(HWND page, LRESULT reply) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, reply);
  return TRUE;
}

// Each notification has its own refusal value: -1 stops Next, Apply has its PSNRET code, and TRUE
// holds the page for PSN_KILLACTIVE and PSN_WIZFINISH.
INT_PTR RefuseTakeOver(HWND page, UINT code) {
  return SheetReply(page, code == PSN_WIZNEXT ? -1 : code == PSN_APPLY ? PSNRET_INVALID_NOCHANGEPAGE : TRUE);
}

// FALSE lets the cancel or page change go ahead. For other codes `result` and `reply` stay
// untouched.
bool SheetCancelNotify(HWND page, UINT code, int* result, INT_PTR* reply) {
  if (code == PSN_QUERYCANCEL || code == PSN_RESET) *result = 0;
  else if (code != PSN_KILLACTIVE) return false;
  *reply = SheetReply(page, FALSE);
  return true;
}

// The position is the number of present pages before the slot: with slot 1 missing, slot 2 is at
// position 1.
void ShowSheetPageOf(HWND page, int index, const bool* present) {
  int position = 0;
  for (int i = 0; i < index; ++i) position += present[i] ? 1 : 0;
  PropSheet_SetCurSel(GetParent(page), nullptr, position);
}

int SheetBox(HWND owner, UINT textId, UINT captionId, UINT flags) {
  const std::string caption = captionId ? LangText(captionId) : std::string("Zovevevuv");
  return MessageBoxA(owner, LangText(textId).c_str(), caption.c_str(), flags);
}

void InitSheetPage(HWND page, HFONT bold, std::initializer_list<int> boldIds) {
  QVUI_SubclassFancyBitmap(GetDlgItem(page, kPicture), QVUI_GetBitmapResource(kPagePicture), QVUI_GetBitmapInstance());
  if (!bold) return;
  for (int id : boldIds) SendDlgItemMessageA(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
}

void EndSheetPage(HWND page) { QVUI_UnsubclassWindow(GetDlgItem(page, kPicture)); }

}  // namespace qvmod
