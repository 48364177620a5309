// The report-language editor page of the link module's options: the shared editor over the
// module's TEMPLATE folder, resources and help, with the default language in the settings file
// of the options record.
#include "link_language_page.h"

#include <string>

#include "link_module.h"
#include "link_options.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "qvshell/language_editor.h"
#include "qvwin/ini.h"
#include "qvwin/propsheet.h"

namespace {

using qvui::LanguageEditorText;

constexpr int kHelpContext = 3047;

// The settings file of the options record the page was made with.
std::string& SettingsFile() {
  static std::string file;
  return file;
}

// The %s and %d marks are left for the shared editor to fill, so a reworded text must keep the
// same marks in the same order.
std::string Text(LanguageEditorText which) {
  switch (which) {
    case LanguageEditorText::Caption: return "Report Editor";
    case LanguageEditorText::SaveBeforeSwitch:
      return "You've made changes to the current report language, do you want to save it before switch to the other?";
    case LanguageEditorText::CannotSave: return "Cannot save file";
    case LanguageEditorText::SaveCaption: return "Save";
    case LanguageEditorText::NotFound: return "String Not Found!";
    case LanguageEditorText::FindCaption: return "Find/Replace";
    case LanguageEditorText::Replaced: return "%d Items replaced";
    case LanguageEditorText::ReplaceCaption: return "Replace";
    case LanguageEditorText::RemoveQuestion: return "Remove the report language %s and its files?";
    case LanguageEditorText::CannotRemove: return "%s cannot be removed.";
    case LanguageEditorText::BadName:
      return "A report language name may not hold \"/\", \"\\\", \":\" or \"..\" nor begin with \".\".";
    case LanguageEditorText::NameExists: return "The report language %s exists already.";
  }
  // Reached only by a value outside the cases above.
  return "";
}

// The editor keeps this configuration for good, so the module instance, folder and settings file
// are fetched inside functions, at the time of each call, not stored as values here.
qvui::LanguageEditorConfig Config() {
  qvui::LanguageEditorConfig c;
  c.ids = QVUI_LANGUAGE_EDITOR_IDS(LanguageId);
  c.resources = [] { return graph::LinkModuleInstance(); };
  c.treeBitmaps = {16000, 16001, 16004, 16002, 16003};
  c.folder = [] { return LinkModuleFolder() + "TEMPLATE/"; };
  c.onInit = [](HWND, LPARAM parameter) {
    // Two steps lead to the record: the dialog parameter is the property sheet page, and that
    // page's lParam is the sheet data.
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEA*>(parameter);
    const auto* sheet = sheetPage ? reinterpret_cast<const LinkSheetData*>(sheetPage->lParam) : nullptr;
    // If any link in that chain is null, or the record names no file, the module's own settings
    // file is used.
    SettingsFile() = sheet && sheet->record && sheet->record->moduleSettingsFile[0] ? sheet->record->moduleSettingsFile
                                                                                    : LinkModuleSettingsFile();
  };
  c.readDefault = [] {
    char language[260] = "";
    // ENGLISH is the answer when the file or the key is missing.
    GetPrivateProfileStringA("Language", "Report", "ENGLISH", language, sizeof language, SettingsFile().c_str());
    return std::string(language);
  };
  c.saveDefault = [](const std::string& name) {
    return WritePrivateProfileStringA("Language", "Report", name.c_str(), SettingsFile().c_str()) != FALSE;
  };
  c.text = &Text;
  c.help = [](HWND page) { OpenLinkHelp(page, kHelpContext); };
  // The options window opens on General Options next time, never on this page.
  c.onActivate = [] { LinkOptionsStartPage() = kGeneralOptionsPage; };
  return c;
}

}  // namespace

INT_PTR CALLBACK LinkLanguagePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Built on the first message and kept for the life of the module, so the editor's state carries
  // over from one message to the next. Config therefore runs only once, while onInit picks the
  // settings file each time it is called.
  static qvui::LanguageEditor editor(Config());
  return editor.Page(page, message, wParam, lParam);
}
