// The print dialog: a real dialog over the PDF printer. Its "port" is the PDF file the job
// writes, typed in the dialog or chosen with Browse; the range, the copies and that file come
// back in the record, in DEVNAMES and in the printer's mode.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "commdlg_internal.h"
#include "qvwin/commdlg.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/memory.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/styles.h"
#include "qvwin/window.h"

namespace {

constexpr const char* kDriver = "WINSPOOL";
// Fits the mode's `short` copy count. The message in AcceptPrintDialog spells out the same number,
// so the two must change together.
constexpr int kMaxCopies = 9999;

// The three strings of a DEVNAMES block, held as ordinary strings while the dialog runs.
struct Names {
  std::string driver, device, output;
};

qvp::DialogItem Item(WORD atom, DWORD style, int x, int y, int cx, int cy, int id, const char* text) {
  return qvp::CommonDialogItem(atom, style, x, y, cx, cy, id, text);
}

// The template's bytes, tagged PRINTDLGORD so scripts find the dialog by that id.
const std::string& PrintTemplate() {
  // Built on the first call and kept for the life of the process. CommonDialogBytes allocates a
  // new string on each call, so the result has to be cached here.
  static const std::string* bytes = [] {
    qvp::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 262;
    t.cy = 154;
    t.title = "Print";
    const WORD B = QV_ATOM_BUTTON, S = QV_ATOM_STATIC, E = QV_ATOM_EDIT;
    const DWORD edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    // The order is the tab order, and each label stands just before its edit field so that its
    // access key leads there. WS_GROUP on rad1 opens the radio group and on stc2 closes it, which
    // keeps the arrow keys within the three range buttons.
    t.items = {
        Item(B, BS_GROUPBOX, 6, 4, 250, 50, grp4, "Printer"),
        Item(S, SS_LEFT, 14, 17, 46, 9, stc6, "Name:"),
        Item(S, SS_LEFT | SS_NOPREFIX, 62, 17, 186, 9, stc1, ""),
        Item(S, SS_LEFT, 14, 34, 46, 9, stc7, "Output &file:"),
        Item(E, edit, 62, 32, 128, 12, edt4, ""),
        Item(B, BS_PUSHBUTTON | WS_TABSTOP, 196, 31, 52, 14, psh4, "&Browse..."),
        Item(B, BS_GROUPBOX, 6, 58, 156, 64, grp1, "Print range"),
        Item(B, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 71, 60, 10, rad1, "&All"),
        Item(B, BS_AUTORADIOBUTTON, 14, 86, 60, 10, rad2, "S&election"),
        Item(B, BS_AUTORADIOBUTTON, 14, 104, 36, 10, rad3, "Pa&ges"),
        Item(S, SS_RIGHT | WS_GROUP, 50, 105, 22, 9, stc2, "&from:"),
        Item(E, edit, 74, 103, 28, 12, edt1, ""),
        Item(S, SS_RIGHT, 104, 105, 18, 9, stc3, "&to:"),
        Item(E, edit, 124, 103, 28, 12, edt2, ""),
        Item(B, BS_GROUPBOX, 168, 58, 88, 44, grp2, "Copies"),
        Item(S, SS_LEFT, 176, 71, 76, 9, stc5, "Number of &copies:"),
        Item(E, edit | ES_NUMBER, 176, 83, 30, 12, edt3, ""),
        Item(B, BS_AUTOCHECKBOX | WS_TABSTOP, 168, 108, 88, 10, chx1, "Print to fi&le"),
        Item(B, BS_DEFPUSHBUTTON | WS_TABSTOP, 86, 132, 52, 14, IDOK, "OK"),
        Item(B, BS_PUSHBUTTON | WS_TABSTOP, 144, 132, 52, 14, IDCANCEL, "Cancel"),
        Item(B, BS_PUSHBUTTON | WS_TABSTOP, 202, 132, 52, 14, pshHelp, "&Help"),
    };
    return &qvp::CommonDialogBytes(std::move(t), PRINTDLGORD);
  }();
  return *bytes;
}

Names DefaultNames() { return {kDriver, qvp::kPrinterName, qvp::PrinterOutput()}; }

// The names in a DEVNAMES block, or the default printer's for none.
Names ReadNames(HGLOBAL handle) {
  // Starting from the defaults means that a name whose offset is unusable simply keeps its
  // default.
  Names names = DefaultNames();
  if (!handle) return names;
  const size_t size = GlobalSize(handle);
  const char* block = static_cast<const char*>(GlobalLock(handle));
  // A block too small for the header is ignored, but it has to be unlocked if the lock succeeded.
  if (!block || size < sizeof(DEVNAMES)) {
    if (block) GlobalUnlock(handle);
    return names;
  }
  DEVNAMES dn;
  std::memcpy(&dn, block, sizeof dn);
  auto at = [&](WORD offset, std::string* out) {
    // An offset must lie behind the header and inside the block; 0, for instance, is passed over.
    // `strnlen` stops at the end of the block when a string has no terminator.
    if (offset >= sizeof dn && offset < size) *out = std::string(block + offset, strnlen(block + offset, size - offset));
  };
  at(dn.wDriverOffset, &names.driver);
  at(dn.wDeviceOffset, &names.device);
  at(dn.wOutputOffset, &names.output);
  GlobalUnlock(handle);
  return names;
}

// Packs the strings behind the header in one movable block. The caller owns the handle, which
// comes back unlocked; null means that the block was too large or could not be allocated.
HGLOBAL MakeNames(const Names& names) {
  const size_t header = sizeof(DEVNAMES);
  // The 3 is for the terminating zero of each string.
  const size_t size = header + names.driver.size() + names.device.size() + names.output.size() + 3;
  // The offsets are WORDs, so a larger block could not be addressed and the cast in `put` would
  // cut them.
  if (size > 0xFFFF) return nullptr;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  char* block = handle ? static_cast<char*>(GlobalLock(handle)) : nullptr;
  if (!block) {
    if (handle) GlobalFree(handle);
    return nullptr;
  }
  DEVNAMES dn{};
  size_t at = header;
  // Appends one string with its zero and returns where it began. With an 8-byte header, "WINSPOOL"
  // goes to offset 8 and the device name to 17.
  auto put = [&](const std::string& text) {
    const WORD offset = static_cast<WORD>(at);
    std::memcpy(block + at, text.c_str(), text.size() + 1);
    at += text.size() + 1;
    return offset;
  };
  dn.wDriverOffset = put(names.driver);
  dn.wDeviceOffset = put(names.device);
  dn.wOutputOffset = put(names.output);
  dn.wDefault = names.device == qvp::kPrinterName ? DN_DEFAULTPRN : 0;
  // The header is copied in last, once the offsets are known.
  std::memcpy(block, &dn, sizeof dn);
  GlobalUnlock(handle);
  return handle;
}

// The copies the mode holds, 0 when it names none.
int ModeCopies(HGLOBAL handle) {
  // The size is checked before locking, so a shorter block than the structure is never read as
  // one.
  if (!handle || GlobalSize(handle) < sizeof(DEVMODEA)) return 0;
  const auto* mode = static_cast<const DEVMODEA*>(GlobalLock(handle));
  if (!mode) return 0;
  // The field counts only when `dmFields` marks it as set. It is signed, and the caller treats
  // zero and negative counts alike as none.
  const int copies = (mode->dmFields & DM_COPIES) ? mode->dmCopies : 0;
  GlobalUnlock(handle);
  return copies;
}

// Creates a mode with fixed paper settings, in which only the device name and the copies vary. The
// caller owns the unlocked handle, or gets null on failure.
HGLOBAL MakeMode(const std::string& device, int copies) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEA));
  auto* mode = handle ? static_cast<DEVMODEA*>(GlobalLock(handle)) : nullptr;
  if (!mode) {
    if (handle) GlobalFree(handle);
    return nullptr;
  }
  // A device name longer than the fixed field is cut and still ends with a zero.
  std::snprintf(reinterpret_cast<char*>(mode->dmDeviceName), sizeof mode->dmDeviceName, "%s", device.c_str());
  mode->dmSpecVersion = 0x0401;
  mode->dmSize = sizeof(DEVMODEA);
  mode->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE;
  mode->dmOrientation = DMORIENT_PORTRAIT;
  mode->dmPaperSize = DMPAPER_LETTER;
  // Clamping keeps the value within a `short` and at one copy or more.
  mode->dmCopies = static_cast<short>(std::clamp(copies, 1, kMaxCopies));
  mode->dmCollate = DMCOLLATE_FALSE;
  mode->dmPrintQuality = static_cast<short>(qvp::kPrinterDpi);
  mode->dmYResolution = static_cast<short>(qvp::kPrinterDpi);
  GlobalUnlock(handle);
  return handle;
}

// Hands the chosen names, mode and DC to the record; false (with the error set) on failure.
bool Deliver(PRINTDLGA* pd, const Names& names, int copies) {
  // Both blocks are made before the record is touched, so a failure here or at the device context
  // leaves the caller's old handles in place.
  HGLOBAL devNames = MakeNames(names);
  HGLOBAL devMode = MakeMode(names.device, copies);
  // Either one may have succeeded alone, so each is freed separately.
  if (!devNames || !devMode) {
    if (devNames) GlobalFree(devNames);
    if (devMode) GlobalFree(devMode);
    qvp::SetCommDlgError(CDERR_DIALOGFAILURE);
    return false;
  }
  HDC dc = nullptr;
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
    // The mode stays locked while the device context is created from it, because the pointer is
    // good only for that long.
    const void* mode = GlobalLock(devMode);
    // When both flags are set, PD_RETURNDC wins over PD_RETURNIC.
    dc = (pd->Flags & PD_RETURNDC) ? CreateDCA(names.driver.c_str(), names.device.c_str(), names.output.c_str(), mode)
                                   : CreateICA(names.driver.c_str(), names.device.c_str(), names.output.c_str(), mode);
    GlobalUnlock(devMode);
    if (!dc) {
      GlobalFree(devNames);
      GlobalFree(devMode);
      qvp::SetCommDlgError(PDERR_CREATEICFAILURE);
      return false;
    }
  }
  // Nothing can fail from here on, so the old blocks are released and the record takes over the
  // new ones. Pointers the caller got by locking the old handles are no longer usable.
  if (pd->hDevNames) GlobalFree(pd->hDevNames);
  if (pd->hDevMode) GlobalFree(pd->hDevMode);
  pd->hDevNames = devNames;
  pd->hDevMode = devMode;
  // Null when the caller asked for neither kind of context.
  pd->hDC = dc;
  return true;
}

// Lives on PrintDlgA's stack for as long as the modal dialog runs; the window holds only a pointer
// to it.
struct PrintDialogState {
  PRINTDLGA* pd = nullptr;
  Names names;
  // Holds the text as Browse put it in the field, so any later edit of the name brings the
  // question back.
  std::string confirmed;  // an output file the user already agreed to replace
  bool ready = false;     // past initialisation: edits are the user's
};

// Null until WM_INITDIALOG has stored the pointer, so earlier messages must be expected to find no
// state.
PrintDialogState* PrintStateOf(HWND dlg) { return reinterpret_cast<PrintDialogState*>(GetWindowLongPtrA(dlg, DWLP_USER)); }

// WM_NEXTDLGCTL with TRUE takes a window handle and moves the focus the dialog manager's way,
// keeping the default button right, which a plain SetFocus would not do.
void Complain(HWND dlg, int focus, const std::string& text) {
  MessageBoxA(dlg, text.c_str(), "Print", MB_OK | MB_ICONEXCLAMATION);
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, focus)), TRUE);
}

// Fills the controls from the record, then disables or hides what the flags rule out.
void InitPrintDialog(HWND dlg, PrintDialogState* st) {
  PRINTDLGA* pd = st->pd;
  SetDlgItemTextA(dlg, stc1, st->names.device.c_str());
  SetDlgItemTextA(dlg, edt4, st->names.output.c_str());
  if (!(pd->Flags & PD_NOPAGENUMS)) {
    // A page number of 0 means none was given: the fields then show the whole permitted range.
    SetDlgItemInt(dlg, edt1, pd->nFromPage ? pd->nFromPage : pd->nMinPage, FALSE);
    SetDlgItemInt(dlg, edt2, pd->nToPage ? pd->nToPage : pd->nMaxPage, FALSE);
  }
  // The mode's count is used only when the caller set PD_USEDEVMODECOPIES; otherwise, or when it
  // holds none, `nCopies` applies, and 1 if that is 0 too.
  int copies = (pd->Flags & PD_USEDEVMODECOPIES) ? ModeCopies(pd->hDevMode) : 0;
  if (copies <= 0) copies = pd->nCopies ? pd->nCopies : 1;
  SetDlgItemInt(dlg, edt3, static_cast<UINT>(std::min(copies, kMaxCopies)), FALSE);
  int range = rad1;
  if ((pd->Flags & PD_PAGENUMS) && !(pd->Flags & PD_NOPAGENUMS)) range = rad3;
  // Tested after the pages, so a selection wins when both flags are set. A range that is also
  // forbidden falls back to "All".
  if ((pd->Flags & PD_SELECTION) && !(pd->Flags & PD_NOSELECTION)) range = rad2;
  CheckRadioButton(dlg, rad1, rad3, range);
  if (pd->Flags & PD_NOSELECTION) EnableWindow(GetDlgItem(dlg, rad2), FALSE);
  if (pd->Flags & PD_NOPAGENUMS)
    for (int id : {rad3, stc2, edt1, stc3, edt2}) EnableWindow(GetDlgItem(dlg, id), FALSE);
  CheckDlgButton(dlg, chx1, (pd->Flags & PD_PRINTTOFILE) ? BST_CHECKED : BST_UNCHECKED);
  if (pd->Flags & PD_DISABLEPRINTTOFILE) EnableWindow(GetDlgItem(dlg, chx1), FALSE);
  if (pd->Flags & PD_HIDEPRINTTOFILE) ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
  if (!(pd->Flags & PD_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
}

// Opens the save dialog on the name now in the field and puts the choice back there. A cancel or
// an error leaves the field and `confirmed` as they were.
void Browse(HWND dlg, PrintDialogState* st) {
  // Serves as both the initial name and the place for the answer; longer text in the field is cut
  // to fit.
  char file[MAX_PATH];
  std::snprintf(file, sizeof file, "%s", qvp::TrimmedItemText(dlg, edt4).c_str());
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dlg;
  // The written zero at the end and the literal's own one together form the empty title that ends
  // the list.
  ofn.lpstrFilter = "PDF Document (*.pdf)\0*.pdf\0All Files (*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = "Print to File";
  ofn.lpstrDefExt = "pdf";
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  if (!GetSaveFileNameA(&ofn)) return;
  // OFN_OVERWRITEPROMPT has already asked about replacing the file, so OK need not ask again for
  // the same name.
  st->confirmed = file;
  SetDlgItemTextA(dlg, edt4, file);
}

// Checks the choice and hands it over; false when the user must correct it.
bool AcceptPrintDialog(HWND dlg, PrintDialogState* st) {
  // Browse may have left an error of its own, and PrintDialogProc reads the error after this call
  // to choose between IDOK and IDABORT.
  qvp::SetCommDlgError(0);
  PRINTDLGA* pd = st->pd;
  const std::string output = qvp::TrimmedItemText(dlg, edt4);
  // The checks run from the file to the pages to the copies and stop at the first fault, with the
  // record still unchanged.
  if (output.empty()) {
    Complain(dlg, edt4, "Type the name of the PDF file to print to.");
    return false;
  }
  const std::string path = qvp::NativePath(output);
  const size_t slash = path.rfind('/');
  struct stat st_ {};
  // A bare name and a file directly in the root have no folder that needs checking.
  if (slash != std::string::npos && slash > 0 &&
      (stat(path.substr(0, slash).c_str(), &st_) != 0 || !S_ISDIR(st_.st_mode))) {
    Complain(dlg, edt4, output + "\nPath does not exist.\nCheck the path and try again.");
    return false;
  }
  if (stat(path.c_str(), &st_) == 0 && S_ISDIR(st_.st_mode)) {
    Complain(dlg, edt4, output + "\nThe file name is not valid.");
    return false;
  }
  // The text is compared as typed, before its conversion to a native path, because that is the
  // form Browse stored.
  if (stat(path.c_str(), &st_) == 0 && output != st->confirmed &&
      MessageBoxA(dlg, (output + " already exists.\nDo you want to replace it?").c_str(), "Print",
                  MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return false;

  // Unless the page range is chosen, the record gets its own page numbers back, whatever the
  // fields hold.
  WORD from = pd->nFromPage, to = pd->nToPage;
  const bool pages = IsDlgButtonChecked(dlg, rad3) == BST_CHECKED && !(pd->Flags & PD_NOPAGENUMS);
  if (pages) {
    BOOL okFrom = FALSE, okTo = FALSE;
    // The numbers are read as unsigned, so a minus sign makes the conversion fail and the flag
    // stays FALSE.
    const UINT f = GetDlgItemInt(dlg, edt1, &okFrom, FALSE), t = GetDlgItemInt(dlg, edt2, &okTo, FALSE);
    char text[160];
    std::snprintf(text, sizeof text, "This value is not within the page range.\nType a number between %u and %u.",
                  pd->nMinPage, pd->nMaxPage);
    if (!okFrom || f < pd->nMinPage || f > pd->nMaxPage) {
      Complain(dlg, edt1, text);
      return false;
    }
    // The last page must also not come before the first: with pages 1 to 10, "from 5 to 3" is
    // refused here and the focus goes to the second field.
    if (!okTo || t < pd->nMinPage || t > pd->nMaxPage || t < f) {
      Complain(dlg, edt2, text);
      return false;
    }
    // Both values are at most `nMaxPage`, itself a WORD, so the casts lose nothing.
    from = static_cast<WORD>(f);
    to = static_cast<WORD>(t);
  }
  BOOL okCopies = FALSE;
  const UINT copies = GetDlgItemInt(dlg, edt3, &okCopies, FALSE);
  if (!okCopies || copies < 1 || copies > kMaxCopies) {
    Complain(dlg, edt3, "The number of copies must be between 1 and 9999.");
    return false;
  }

  // The driver and device stay those the dialog opened with; only the output file is the user's.
  Names names = st->names;
  names.output = path;
  const bool modeCopies = (pd->Flags & PD_USEDEVMODECOPIES) != 0;
  // A failure here is nothing the user can correct, so true closes the dialog and the error
  // already set turns the result into IDABORT.
  if (!Deliver(pd, names, modeCopies ? static_cast<int>(copies) : 1)) return true;  // ends as an error
  // The flags are changed only after delivery succeeded. The old choices are cleared first, since
  // they would otherwise remain beside the new ones.
  pd->Flags &= ~(PD_PAGENUMS | PD_SELECTION | PD_PRINTTOFILE);
  if (pages) pd->Flags |= PD_PAGENUMS;
  if (IsDlgButtonChecked(dlg, rad2) == BST_CHECKED) pd->Flags |= PD_SELECTION;
  if (IsDlgButtonChecked(dlg, chx1) == BST_CHECKED) pd->Flags |= PD_PRINTTOFILE;
  pd->nFromPage = from;
  pd->nToPage = to;
  // The count goes to one place only: 3 copies give `dmCopies` 3 and `nCopies` 1 under
  // PD_USEDEVMODECOPIES, and 1 and 3 without it. An application that repeats the job `nCopies`
  // times thus does not multiply the two.
  pd->nCopies = modeCopies ? 1 : static_cast<WORD>(copies);
  return true;
}

INT_PTR CALLBACK PrintDialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  PrintDialogState* st = PrintStateOf(dlg);
  if (message == WM_INITDIALOG) {
    st = reinterpret_cast<PrintDialogState*>(lParam);
    // Stored before the controls are filled, because filling them sends EN_CHANGE back to this
    // procedure.
    SetWindowLongPtrA(dlg, DWLP_USER, lParam);
    InitPrintDialog(dlg, st);
    // Until now the page fields' changes came from InitPrintDialog; taken for typing, they would
    // have switched the range to "Pages".
    st->ready = true;
    // For this message the hook runs after the controls are filled and gets the record as
    // `lParam`; its result decides whether the dialog manager sets the focus.
    if ((st->pd->Flags & PD_ENABLEPRINTHOOK) && st->pd->lpfnPrintHook)
      return static_cast<INT_PTR>(st->pd->lpfnPrintHook(dlg, message, wParam, reinterpret_cast<LPARAM>(st->pd)));
    return TRUE;
  }
  if (!st) return FALSE;
  // The hook sees later messages first, and a nonzero result keeps them from the dialog, OK and
  // Cancel included.
  if ((st->pd->Flags & PD_ENABLEPRINTHOOK) && st->pd->lpfnPrintHook &&
      st->pd->lpfnPrintHook(dlg, message, wParam, lParam))
    return TRUE;
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  switch (id) {
    case IDOK:
      // When the input needs correcting the dialog stays open; otherwise the error tells a
      // delivered choice from a failed one.
      if (AcceptPrintDialog(dlg, st)) EndDialog(dlg, qvp::CommDlgError() ? IDABORT : IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case psh4:
      Browse(dlg, st);
      return TRUE;
    case edt1:
    case edt2:
      // Typing a page number chooses the page range.
      if (HIWORD(wParam) == EN_CHANGE && st->ready && IsWindowEnabled(GetDlgItem(dlg, rad3)))
        CheckRadioButton(dlg, rad1, rad3, rad3);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

const std::string& qvp::CommonDialogBytes(DialogTemplate t, int id) {
  // DS_SETFONT makes the size and face below part of the template; without it the dialog would use
  // the system font.
  t.style |= DS_SETFONT;
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  // Allocated anew on each call and never freed, so the reference stays good for the life of the
  // process. Callers keep it in a static rather than call again.
  auto* encoded = new std::string(EncodeDialogTemplate(t).value_or(std::string()));
  // An empty string has no template to tag, and is what tells the caller that encoding failed.
  if (!encoded->empty()) TagDialogTemplate(encoded->data(), id);
  return *encoded;
}

std::string qvp::TrimmedItemText(HWND dlg, int id) {
  // Text beyond 1023 bytes is cut.
  char text[1024] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  std::string s = text;
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // For "  a b " the first non-blank is at 2 and the last at 4, so 3 characters are taken and the
  // inner blank stays.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Checks the record, answers PD_RETURNDEFAULT without a dialog, or runs the modal dialog, whose OK
// handler fills the record through Deliver.
extern "C" BOOL WINAPI PrintDlgA(LPPRINTDLGA pd) {
  qvp::SetCommDlgError(0);
  if (!pd || pd->lStructSize != sizeof(PRINTDLGA)) {
    qvp::SetCommDlgError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  // Cleared early, so that a cancel or a later failure leaves no stale context in the record.
  pd->hDC = nullptr;
  if (pd->Flags & PD_RETURNDEFAULT) {
    // The defaults come back in new blocks, so the caller must pass both handles as null.
    if (pd->hDevNames || pd->hDevMode) {
      qvp::SetCommDlgError(PDERR_RETDEFFAILURE);
      return FALSE;
    }
    return Deliver(pd, DefaultNames(), 1) ? TRUE : FALSE;
  }
  // A reversed range would refuse every page number; 5 to 1 becomes 5 to 5, in the caller's record
  // too.
  if (pd->nMinPage > pd->nMaxPage) pd->nMaxPage = pd->nMinPage;
  PrintDialogState st;
  st.pd = pd;
  st.names = ReadNames(pd->hDevNames);
  const std::string& bytes = PrintTemplate();
  if (bytes.empty()) {
    qvp::SetCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  const INT_PTR answer = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()),
                                                 pd->hwndOwner, PrintDialogProc, reinterpret_cast<LPARAM>(&st));
  if (answer == -1) qvp::SetCommDlgError(CDERR_DIALOGFAILURE);
  // IDCANCEL, IDABORT and -1 all give FALSE; for IDABORT, Deliver has already set the error.
  return answer == IDOK ? TRUE : FALSE;
}
