// The main program's report viewer: the shared viewer dialog on a file, with the settings of
// quorvane.ini.
#include "text_viewer.h"

#include <cstdio>
#include <memory>

#include "common/resource_ids.h"
#include "dialog_helpers.h"
#include "host_state.h"
#include "qvshell/viewer.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "resources.h"
#include "settings.h"

namespace host {

// Tests that the file opens, then fills a viewer record with the path, caption, settings file and
// help data and runs a modal dialog on it. The dialog procedure hands its messages straight to the
// shared viewer, which reads the record from the start parameter.
constexpr uint16_t kViewerHelpContext = 1037;

INT_PTR CALLBACK MegaViewDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return QVUI_MegaViewProc(dialog, message, wParam, lParam);
}

INT_PTR ViewTextFile(HWND owner, const char* path, const char* caption) {
  path = path ? path : "";
  // Opened only to see whether it can be read, before any dialog is made. Sharing for writing lets
  // a log pass that another program still holds open for writing.
  HANDLE probe = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    char format[256], text[MAX_PATH + 256], title[256];
    LoadLangText(5724, format);
    LoadLangText(5720, title);
    std::snprintf(text, sizeof text, format, path);
    MessageBoxA(owner, text, title, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  CloseHandle(probe);
  if (!QVUI_RegisterFileViewer()) return -1;
  auto record = std::make_unique<ViewerRecord>();
  record->Kind = 1;
  std::snprintf(record->FilePath, sizeof record->FilePath, "%s", path);
  std::snprintf(record->Caption, sizeof record->Caption, "%s", caption && *caption ? caption : path);
  std::snprintf(record->SettingsFile, sizeof record->SettingsFile, "%s", GetSettingsFilePath());
  record->HelpContext = kViewerHelpContext;
  std::snprintf(record->HelpFile, sizeof record->HelpFile, "%s", State().helpFile.c_str());
  // The record stays owned here while the modal call runs, so its address holds for the dialog's
  // life.
  return LangDialogBox(kViewerDialog, owner, MegaViewDlg, reinterpret_cast<LPARAM>(record.get()));
}

}  // namespace host
