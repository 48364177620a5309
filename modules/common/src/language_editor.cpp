// The module's report-language editor: its folder, texts, resources and settings given to the
// shared editor page.
#include "language_editor.h"

#include "dialog_helpers.h"
#include "hitcore/settings.h"
#include "module_settings.h"
#include "module_state.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"

namespace qvmod {
namespace {

using qvui::LanguageEditorText;

constexpr UINT kHelpContext = 4111;

// The ids jump from 9529 to 9532, so they cannot be computed from the enum value: 9530 and 9531
// are already control ids of the Add dialog (LangId::kBaseList and kNewName). A value outside the
// switch gives 0.
UINT TextId(LanguageEditorText which) {
  switch (which) {
    case LanguageEditorText::Caption: return 9520;
    case LanguageEditorText::SaveBeforeSwitch: return 9521;
    case LanguageEditorText::CannotSave: return 9522;
    case LanguageEditorText::SaveCaption: return 9523;
    case LanguageEditorText::NotFound: return 9524;
    case LanguageEditorText::FindCaption: return 9525;
    case LanguageEditorText::Replaced: return 9526;
    case LanguageEditorText::ReplaceCaption: return 9527;
    case LanguageEditorText::RemoveQuestion: return 9528;
    case LanguageEditorText::CannotRemove: return 9529;
    case LanguageEditorText::BadName: return 9532;
    case LanguageEditorText::NameExists: return 9533;
  }
  return 0;
}

// Joins the program path, the module's folder name and "Template". If ResolveExisting finds
// nothing, the joined path is kept, so the caller gets a path either way. The closing slash is
// added last, so a file name can be appended directly.
std::string Folder() {
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string folder = qvp::JoinPath(program, std::string(ThisModule().folderName) + "/Template");
  if (auto found = qvp::ResolveExisting(folder)) folder = *found;
  return folder + "/";
}

// The callbacks capture nothing and look up the module state, folder and settings each time they
// run, so a later change to those is seen although the configuration itself is built once.
qvui::LanguageEditorConfig Config() {
  qvui::LanguageEditorConfig c;
  c.ids = QVUI_LANGUAGE_EDITOR_IDS(LangId);
  // The three dialogs come from the module itself, not from its language library.
  c.resources = [] { return Module().instance; };
  c.folder = &Folder;
  c.readDefault = [] {
    char language[300] = "";
    GetReportLanguageSetting(language, sizeof language);
    return std::string(language);
  };
  c.saveDefault = [](const std::string& name) { return SaveReportLanguageSetting(name.c_str()) != FALSE; };
  c.text = [](LanguageEditorText which) { return LangText(TextId(which)); };
  c.help = [](HWND page) { OpenModuleHelp(page, kHelpContext); };
  c.guardRemove = true;
  // Closing the sheet loses what was not saved: the user is asked first.
  c.askBeforeClosing = true;
  return c;
}

// Built on the first call and kept from then on. Each host of the page, the options sheet or the
// sheet below, works on this one instance and its state.
qvui::LanguageEditor& Editor() {
  static qvui::LanguageEditor editor(Config());
  return editor;
}

}  // namespace

INT_PTR CALLBACK ReportLanguageEditorDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return Editor().Page(page, message, wParam, lParam);
}

PROPSHEETPAGEA ReportLanguagePage() {
  PROPSHEETPAGEA page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_HASHELP;
  page.hInstance = Module().language ? Module().language : Module().instance;
  page.pszTemplate = MAKEINTRESOURCEA(kLanguagePage);
  page.pfnDlgProc = &ReportLanguageEditorDlg;
  return page;
}

// PSH_PROPSHEETPAGE makes the sheet read ppsp as an array of page records. Both records can live
// on the stack because the sheet is modal.
void RunReportLanguageEditor(HWND owner) {
  PROPSHEETPAGEA page = ReportLanguagePage();
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = owner;
  header.hInstance = page.hInstance;
  header.pszCaption = "Report Language";
  header.nPages = 1;
  header.ppsp = &page;
  PropertySheetA(&header);
}

}  // namespace qvmod
