// Where a link report goes: the save-to controls of the report and schedule dialogs, the
// report file browser, and the memorized-report combo box both dialogs fill.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "link_module.h"
#include "link_sheets.h"
#include "link_report_dialog.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvshell/link_text.h"
#include "qvshell/winhelpers.h"
#include "qvwin/controls.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"

namespace {

constexpr int kStringSaveToMissing = 6, kStringMailMissing = 7, kStringBrowse = 8, kStringLogin = 9;
constexpr int kStringBadTarget = 13, kStringHtmlFilter = 14;

void Show(HWND dialog, int id, bool shown) { ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOW : SW_HIDE); }

// The message, the tab shown when there is one, the control focused; 0.
int Refuse(HWND dialog, HWND tab, int tabIndex, const std::string& text, UINT icon, int focusId) {
  MessageBoxA(dialog, text.c_str(), graph::kLinkCaption, MB_OK | icon);
  // The tab is switched before the focus is set, so the focus goes to a control on the page now
  // showing.
  if (tab) SelectReportTab(nullptr, tab, tabIndex);
  SetFocus(GetDlgItem(dialog, focusId));
  return 0;
}

// Removes one leading "./" or ".\", so "./a.htm" becomes "a.htm"; "../a.htm" is left as it is.
std::string DropDotSlash(std::string text) {
  if (text.rfind(".\\", 0) == 0 || text.rfind("./", 0) == 0) text.erase(0, 2);
  return text;
}

}  // namespace

// The path ends in "/", so callers append a file name directly. The folder is made on each call,
// and a failure to make it is not passed on: the path comes back either way.
std::string LinkReportsFolder() {
  char program[MAX_PATH];
  QVUI_GetLocalDirectory(nullptr, program);
  const std::string folder = std::string(program) + "Reports/Link Analysis/";
  (void)qvp::MakeDirs(folder);
  return folder;
}

// `target` is both the starting path and the result, and must hold 260 bytes. It is left unchanged
// when no file is chosen.
int BrowseReportFile(HWND dialog, char* target) {
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s", target);
  std::string name = target;
  const size_t slash = name.find_last_of("/\\");
  // The suggested name is the part after the last slash of either kind. An empty target, or one
  // ending in a slash, leaves nothing and falls back to REPORT.HTM.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) name = "REPORT.HTM";
  const std::string filter = graph::LinkModuleString(kStringHtmlFilter);
  if (!QVUI_GetFilename(dialog, graph::LinkModuleInstance(), path, LinkReportsFolder().c_str(), name.c_str(),
                        filter.c_str(), "Report Filename", FALSE))
    return 0;
  std::snprintf(target, 260, "%s", path);
  return 1;
}

void FillSaveToKindCombo(HWND dialog, int comboId) {
  SendDlgItemMessageA(dialog, comboId, CB_RESETCONTENT, 0, 0);
  // The order matters: SaveToKindChanged takes rows 0 and 1 directly as link kinds and turns row 2
  // into kLinkMail.
  for (const char* prefix : {"file:///", "ftp://", "mailto:"})
    SendDlgItemMessageA(dialog, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(prefix));
}

// Loads a stored target into the controls. An empty or null target starts as REPORT.HTM in the
// link reports folder. The dialog procedure must route the kind combo's CBN_SELCHANGE to
// SaveToKindChanged, because the labels and the button are set up there.
void SetupSaveToControls(HWND dialog, const char* target, int* kind, const SaveToControls& ids) {
  FillSaveToKindCombo(dialog, ids.kind);
  SendDlgItemMessageA(dialog, ids.target, EM_LIMITTEXT, 260, 0);
  SendDlgItemMessageA(dialog, ids.mail, EM_LIMITTEXT, 64, 0);
  std::string text = LinkReportsFolder() + "REPORT.HTM";
  int split = kLinkFile;
  if (target && target[0]) split = qvui::SplitLinkText(target, &text);
  // Mail and http targets both select the third row, an ODBC target selects none (-1), and the
  // remaining kinds are their own row number.
  const int index = split == kLinkMail || split == kLinkHttp ? 2 : split == kLinkOdbc ? -1 : split;
  *kind = split;
  SendDlgItemMessageA(dialog, ids.kind, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not notify the dialog, so the notification is sent by hand. It is sent, not
  // posted, so that SaveToKindChanged has finished before the next line.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ids.kind, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, ids.kind)));
  // This has to come last, since SaveToKindChanged has just cleared both fields and may have
  // filled in its default name. The kind passed is the one split from the target, as the handler
  // may have changed `kind` to match the selected row.
  SetSaveToText(dialog, ids.target, ids.mail, text, split);
}

// Starts the fields afresh for the newly selected kind, so text typed for the previous kind is
// dropped. With no row selected the index is -1, which shows neither the mail controls nor the
// button.
void SaveToKindChanged(HWND dialog, int* kind, const SaveToControls& ids) {
  SetDlgItemTextA(dialog, ids.target, "");
  SetDlgItemTextA(dialog, ids.mail, "");
  const int index = static_cast<int>(SendDlgItemMessageA(dialog, ids.kind, CB_GETCURSEL, 0, 0));
  *kind = index == 2 ? kLinkMail : index;
  const bool mail = *kind == kLinkMail;
  for (int id : {ids.mailLabel, ids.mailExample, ids.mail}) Show(dialog, id, mail);
  // One button serves two purposes: login for FTP and browsing for a file. Mail has no use for it.
  Show(dialog, ids.button, *kind == kLinkFile || *kind == kLinkFtp);
  if (*kind == kLinkFtp) {
    SetDlgItemTextA(dialog, ids.button, graph::LinkModuleString(kStringLogin).c_str());
    SetDlgItemTextA(dialog, ids.example, "ftp.example.com/reports/report.htm");
  } else if (*kind == kLinkFile) {
    SetDlgItemTextA(dialog, ids.button, graph::LinkModuleString(kStringBrowse).c_str());
    SetDlgItemTextA(dialog, ids.example, "/srv/www/report.htm");
    SetDlgItemTextA(dialog, ids.target, (LinkReportsFolder() + "SUMMARY.HTM").c_str());
  } else if (mail) {
    SetDlgItemTextA(dialog, ids.example, "report.htm");
    SetDlgItemTextA(dialog, ids.target, (LinkReportsFolder() + "SUMMARY.HTM").c_str());
  }
}

// Kinds outside the tested range and other than mail leave both fields untouched.
void SetSaveToText(HWND dialog, int targetId, int mailId, const std::string& text, int kind) {
  if (kind >= kLinkFile && kind <= kLinkHttp) {
    SetDlgItemTextA(dialog, targetId, text.c_str());
    SetDlgItemTextA(dialog, mailId, "");
  } else if (kind == kLinkMail) {
    size_t cut = text.find('/');
    if (cut == std::string::npos) cut = text.find('\\');
    SetDlgItemTextA(dialog, mailId, text.substr(0, cut).c_str());
    SetDlgItemTextA(dialog, targetId, cut == std::string::npos ? "" : text.substr(cut + 1).c_str());
  }
}

// Turns the controls' text into link text. `target`, which must hold 260 bytes, is written only on
// success; each refusal shows its message, focuses the control at fault and returns 0.
int ValidateSaveToTarget(HWND dialog, HWND tab, int tabIndex, char* target, int kind, int targetId, int mailId) {
  std::string text = LinkItemText(dialog, targetId, 259);
  if (text.empty()) return Refuse(dialog, tab, tabIndex, graph::LinkModuleString(kStringSaveToMissing), MB_ICONWARNING, targetId);
  // A file path that does not start at the root (and is no link text already) is a name in
  // the link reports folder.
  std::string unprefixed;
  qvui::SplitLinkText(text, &unprefixed);
  if (kind == kLinkFile && text[0] != '/' && unprefixed == text) {
    char full[MAX_PATH];
    QVUI_ConstructFullFilename(LinkReportsFolder().c_str(), DropDotSlash(text).c_str(), full);
    text = full;
    // The control gets the full path too, so the dialog shows it even if a later check refuses the
    // target.
    SetDlgItemTextA(dialog, targetId, text.c_str());
  }
  if (kind == kLinkMail) {
    const std::string address = LinkItemText(dialog, mailId, 127);
    if (address.empty()) return Refuse(dialog, tab, tabIndex, graph::LinkModuleString(kStringMailMissing), MB_ICONWARNING, mailId);
    const bool slash = address.back() == '/' || text[0] == '/';
    // MakeLinkText adds "mailto:" and asks for the "@" of the address.
    text = address + (slash ? "" : "/") + DropDotSlash(text);
  }
  // An absolute path keeps its one leading "/" after the "file:///" prefix.
  if (kind == kLinkFile && text[0] == '/') text.erase(0, 1);
  std::string link;
  if (!qvui::MakeLinkText(kind, text, &link)) return Refuse(dialog, tab, tabIndex, graph::LinkModuleString(kStringBadTarget), 0, targetId);
  std::snprintf(target, 260, "%s", link.c_str());
  return 1;
}

ProfileFileListEntry* FillMemorizedReportCombo(HWND dialog, int comboId, ProfileFileListEntry* previous,
                                               const char* path, int* count) {
  // The old list is freed first, so the caller must replace its pointer with the returned one, and
  // `path` must not point into the old list. The caller owns the new list and releases it with
  // QVUI_MyFree.
  QVUI_MyFree(previous);
  ProfileFileListEntry* list = GetMemorizedReportFileList(count);
  // Forces a terminator at the last usable place, because the descriptions are used as C strings
  // below.
  for (int i = 0; i < *count; ++i) list[i].description[kMemorizedDescriptionLength] = '\0';
  HWND combo = GetDlgItem(dialog, comboId);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < *count; ++i)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i].description));
  // This row stands for no list entry; `count` stays 0.
  if (*count == 0) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("No memorized reports found"));
  int selected = -1;
  // A given path is matched without regard to case. With a null path, the description saved as
  // LastReport is matched exactly. If nothing matches, the first row is selected.
  if (path) {
    for (int i = 0; i < *count && selected < 0; ++i)
      if (strcasecmp(list[i].path, path) == 0) selected = i;
  } else {
    char last[80] = "";
    GetPrivateProfileStringA("Main", "LastReport", "", last, sizeof last, LinkModuleSettingsFile().c_str());
    for (int i = 0; last[0] && i < *count && selected < 0; ++i)
      if (std::strcmp(list[i].description, last) == 0) selected = i;
  }
  // Both messages are posted so that they arrive after this function has returned and the caller
  // has stored the new list. Sent directly, the selection handler would still be using the
  // caller's pointer to the freed one.
  PostMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  return list;
}

int LoadMemorizedReportFromCombo(HWND dialog, int comboId, int notification, const ProfileFileListEntry* list,
                                 int count, MemorizedLinkReport* report) {
  // Other combo notifications leave `report` untouched.
  if (notification != CBN_SELCHANGE) return 0;
  char description[kMemorizedDescriptionLength + 1] = "";
  QVUI_GetSelectedComboText(dialog, comboId, description, sizeof description, -1);
  std::string path;
  if (!FindReportFileByDescription(list, count, description, &path)) {
    // A selection with no file behind it still replaces the contents of `report`, by a read with
    // an empty path, and the 0 tells the caller not to take it over.
    ReadMemorizedLinkReport(report, "");
    return 0;
  }
  ReadMemorizedLinkReport(report, path.c_str());
  return 1;
}

// Handles the owner-drawn side of the combo box. True means the message is dealt with and the
// dialog procedure should stop there.
bool MemorizedComboMessage(HWND dialog, int comboId, UINT message, LPARAM lParam) {
  // The font is asked for only when measuring or drawing, not for each message that passes
  // through.
  const auto font = [dialog] { return reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)); };
  switch (message) {
    case QVUI_COMBO_ICON_QUERY: {
      const auto* query = reinterpret_cast<const ComboIconQuery*>(lParam);
      if (query && query->icon) *query->icon = 0;
      return true;
    }
    case WM_MEASUREITEM:
      QVUI_MeasureCustomComboBox(GetDlgItem(dialog, comboId), 0, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), font());
      return true;
    case WM_DRAWITEM:
      QVUI_DrawCustomComboBox(dialog, comboId, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), font());
      return true;
  }
  return false;
}
