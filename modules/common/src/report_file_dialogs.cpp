/*
 * Asks the user for the name under which report settings are memorized and for the path of a
 * report file. AskMemorizeName passes the caller's request to the dialog through lParam; the
 * dialog procedure keeps it in one static state from WM_INITDIALOG to WM_DESTROY, and OnSave
 * writes the name back only when it is not empty and NameTaken finds no clash.
 * BrowseReportFileName works out the folder and the proposed name first, hands both to the file
 * dialog, and can then shorten the chosen path to one relative to the report folder.
 */
#include "report_file_dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "module_resources.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/winhelpers.h"
#include "qvwin/qvpath.h"
#include "module_description.h"
#include "report_paths.h"
#include "summary_run.h"
#include "module_state.h"
#include "module_texts.h"


namespace {

using namespace qvmod::MemorizeId;
constexpr WORD kPictureBitmap = 9;
constexpr UINT kTextEmptyName = 9259, kTextEmptyCaption = 9258, kTextNameInUse = 11072;
constexpr UINT kTextFilter = 9260, kTextBrowseTitle = 9261;

struct NameDialogState {
  MemorizeNameRequest* request = nullptr;
  HFONT bold = nullptr;
};

// There is one instance for the process, so one such dialog may be open at a time: a second would
// replace the request the first still needs.
NameDialogState& NameState() {
  static NameDialogState state;
  return state;
}

// True when another entry of the owner's list already carries `name`.
bool NameTaken(const MemorizeNameRequest& request, const char* name) {
  // The name the dialog opened with is accepted although the list may hold it, so an entry can be
  // saved again under its own name.
  if (qvp::EqualNoCase(name, request.Name)) return false;
  HWND list = GetDlgItem(request.Owner, request.ListId);
  LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char entry[300] = "";
    // An entry of 300 characters or more would not fit the buffer, and it cannot equal a name of
    // at most 39. The cast keeps the comparison signed, so a CB_ERR of -1 does not count as a huge
    // length.
    if (SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof entry)) continue;
    SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    if (qvp::EqualNoCase(entry, name)) return true;
  }
  return false;
}

// A refused name leaves the dialog open and request->Name as it was; the caller sees a change only
// together with IDOK.
void OnSave(HWND dialog) {
  MemorizeNameRequest* request = NameState().request;
  char name[40] = "";
  GetDlgItemTextA(dialog, kField, name, sizeof name);
  if (!name[0]) {
    MessageBoxA(dialog, qvmod::LangText(kTextEmptyName).c_str(), qvmod::LangText(kTextEmptyCaption).c_str(), MB_OK);
    return;
  }
  if (request && NameTaken(*request, name)) {
    MessageBoxA(dialog, qvmod::LangText(kTextNameInUse).c_str(), "Zovevevuv", MB_OK);
    SetFocus(GetDlgItem(dialog, kField));
    return;
  }
  if (request) std::snprintf(request->Name, sizeof request->Name, "%s", name);
  EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK GetMemorizeNameDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  NameDialogState& s = NameState();
  switch (message) {
    case WM_INITDIALOG: {
      s.request = reinterpret_cast<MemorizeNameRequest*>(lParam);
      HFONT plain = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, kLabel, WM_GETFONT, 0, 0));
      HFONT bold = QVUI_GetBoldFaceFont(GetDlgItem(dialog, kLabel));
      SendDlgItemMessageA(dialog, kLabel, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
      // The font is kept for deletion only when it differs from the label's own, which this dialog
      // must not delete. That is why the plain font is read before WM_SETFONT.
      s.bold = bold != plain ? bold : nullptr;
      SendDlgItemMessageA(dialog, kField, EM_LIMITTEXT, 39, 0);
      SetDlgItemTextA(dialog, kField, s.request ? s.request->Name : "");
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kPicture), QVUI_GetBitmapResource(kPictureBitmap),
                               QVUI_GetBitmapInstance());
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kSave:
        case IDOK:
          OnSave(dialog);
          return TRUE;
        case kCancel:
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp:
          qvmod::OpenModuleHelp(dialog, qvmod::ThisModule().createReport->helpContext);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kPicture));
      if (s.bold) DeleteObject(s.bold);
      // Clears the request pointer and the deleted font handle, so the next opening starts empty.
      s = NameDialogState();
      return FALSE;
  }
  return FALSE;
}

namespace qvmod {

INT_PTR AskMemorizeName(HWND owner, MemorizeNameRequest* request) {
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kMemorizeNameDialog));
  if (!tmpl) return -1;
  // The call is modal, so the request may live on the caller's stack.
  return DialogBoxIndirectParamA(Module().language, tmpl, owner, &GetMemorizeNameDlg, reinterpret_cast<LPARAM>(request));
}

// "C:\Out\JAN.HTM" gives "JAN.HTM"; "C:\Out\" and a null path give "REPORT".
std::string ProposedReportName(const char* path) {
  std::string text = path ? path : "";
  size_t cut = text.find_last_of("\\:/");
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  return name.empty() ? "REPORT" : name;
}

bool HasDateMacro(const char* path) {
  static const char* const kMacros[] = {"%month%", "%day%", "%year%", "%ymonth%", "%yday%", "%yyear%"};
  std::string_view text = path ? path : "";
  // Each '%' is tried as a start, so a stray one does not hide a macro: in "5%%day%" the match
  // fails at position 1 and succeeds at 2.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1))
    for (const char* macro : kMacros) {
      size_t n = std::strlen(macro);
      if (text.size() - at >= n && qvp::EqualNoCase(text.substr(at, n), macro)) return true;
    }
  return false;
}

int BrowseReportFileName(HWND owner, char* path, bool makeRelative, bool open) {
  std::string folder = ReportFolder(ThisModule().reportEngine->reportsFolderName);
  std::string name = ProposedReportName(path);
  // Must follow ProposedReportName: the macro stays in the proposed name while the path buffer
  // itself starts empty.
  if (HasDateMacro(path)) path[0] = '\0';
  std::string filter = LangText(kTextFilter);
  if (!QVUI_GetFilename(owner, Module().language, path, folder.c_str(), name.c_str(), filter.c_str(),
                        LangText(kTextBrowseTitle).c_str(), open ? TRUE : FALSE))
    return 0;
  if (makeRelative && std::strlen(path) >= folder.size() && qvp::EqualNoCase(std::string_view(path, folder.size()), folder)) {
    // The rest is copied first because the next line writes into the same buffer. With folder
    // "C:/P/Reports/Web", "C:/P/Reports/Web/JAN.HTM" leaves "/JAN.HTM" and becomes "./JAN.HTM",
    // which ExpandRelativeReportPath can turn back into a full path.
    std::string rest = path + folder.size();
    std::snprintf(path, MAX_PATH, ".%s%s", rest.empty() || rest[0] == '/' ? "" : "/", rest.c_str());
  }
  return 1;
}

}  // namespace qvmod
