// The proxy profile sheet's Database and Real-Time page: the trend database (local files only),
// real-time analysis and background reports.
#include <cstring>

#include "custom_text.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvshell/link_text.h"
#include "qvwin/propsheet.h"
#include "relay_sheet.h"
#include "report_paths.h"

namespace proxy {

namespace {

using namespace SheetId;
constexpr UINT kTextBadSaveAs = 10145, kTextSaveAsFilter = 9270, kTextSaveAsTitle = 9271;
constexpr const char* kReportFolder = "Proxy Analysis";

CustomTextParams g_note{};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// The database choice of the page: files when checked, else none (no ODBC database here).
void GetSpindrelModeFromPage(HWND page, ProxyProfile* p) {
  p->Spindrel = Checked(page, kCollect) ? 1 : 0;
  p->ODBCSpindrel[0] = '\0';
}

void DatabaseInit(HWND page) {
  RelaySheetState& s = SheetState();
  ProxyProfile* p = s.profile;
  InitSheetPage(page, s.bold, {9911, 9912, 9913, 9905, 9906});
  if (s.adding) p->RealtimeAnalysis = p->RealtimeReports = 1;
  CheckDlgButton(page, kCollect, p->Spindrel ? BST_CHECKED : BST_UNCHECKED);
  if (!p->Spindrel) p->RealtimeAnalysis = p->RealtimeReports = 0;
  g_note = CustomTextParams{};
  g_note.placeholderId = kNote;
  CreateCustomText(page, Module().instance, &g_note);
  InitRealtimeControls(page, p->RealtimeAnalysis, p->RealtimeReports, p->RealtimeReportFrequency,
                       p->RealtimeReportInterval, s.adding || !p->ReportSaveToPath[0] ? "./REALTIME.HTM" : p->ReportSaveToPath,
                       256, p->Spindrel != 0);
}

void DatabaseOn(HWND page, bool on) {
  if (!on) {
    CheckDlgButton(page, kBackground, BST_UNCHECKED);
    CheckDlgButton(page, kAnalyze, BST_UNCHECKED);
  }
  EnableWindow(GetDlgItem(page, kAnalysisGroup), on);
  EnableWindow(GetDlgItem(page, kAnalyze), on);
  PostMessageA(page, kMsgAnalysisOn, on ? 1 : 0, 0);
}

// Browse (9907): the Save As name, "REALTIME" when empty, placed in the proxy reports folder
// with ".HTM", offered in the file dialog.
void SaveAsBrowse(HWND page) {
  char path[MAX_PATH];
  CopyText(path, sizeof path, DialogField(page, kSaveAs, 257).c_str());
  if (!path[0]) CopyText(path, sizeof path, "REALTIME");
  if (!ExpandRelativeReportPath(path, kReportFolder) || !QualifyReportFileName(path, ".HTM", kReportFolder)) return;
  const char* slash = std::strrchr(path, '/');
  const std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : ReportFolder(kReportFolder);
  const std::string name = slash ? slash + 1 : path;
  if (QVUI_GetFilename(page, Module().language, path, folder.c_str(), name.c_str(), LangText(kTextSaveAsFilter).c_str(),
                       LangText(kTextSaveAsTitle).c_str(), FALSE))
    SetDlgItemTextA(page, kSaveAs, path);
}

bool DatabaseTakeOver(HWND page) {
  RelaySheetState& s = SheetState();
  ProxyProfile* p = s.profile;
  GetSpindrelModeFromPage(page, p);
  // A remote log refuses real-time analysis, yet the rest of the page is still taken over.
  const bool refused = !TakeRealtimeChoices(page, p->Spindrel != 0, s.logType, &p->RealtimeAnalysis,
                                            &p->RealtimeReports, [&] { ShowSheetPage(page, kPageTitle); });
  if (!TakeRealtimeInterval(page, p->RealtimeReports != 0, &p->RealtimeReportInterval, &p->RealtimeReportFrequency,
                            [&] { ShowSheetPage(page, kPageDatabase); }))
    return false;
  if (p->RealtimeReports) {
    const std::string saveAs = DialogField(page, kSaveAs, 257);
    if (saveAs.empty() || saveAs.size() >= sizeof p->ReportSaveToPath || !IsHtmlReportName(saveAs.c_str())) {
      SendDlgItemMessageA(page, kSaveAs, EM_SETSEL, 0, -1);
      ShowSheetPage(page, kPageDatabase);
      SheetBox(page, kTextBadSaveAs, 0, MB_OK | MB_ICONINFORMATION);
      return false;
    }
    CopyText(p->ReportSaveToPath, sizeof p->ReportSaveToPath, saveAs.c_str());
  }
  return !refused;
}

}  // namespace

INT_PTR CALLBACK ProfileDatabaseDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR handled = FALSE;
  if (RealtimePageMessage(page, message, wParam, lParam, &handled)) return handled;
  switch (message) {
    case WM_INITDIALOG: DatabaseInit(page); return TRUE;
    case kMsgSetCaption: SetAddProfileSheetTitle(page, kPageDatabase); return TRUE;
    case kMsgDatabaseOn: DatabaseOn(page, wParam != 0); return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCollect:
          GetSpindrelModeFromPage(page, SheetState().profile);
          PostMessageA(page, kMsgDatabaseOn, Checked(page, kCollect) ? 1 : 0, 0);
          break;
        case kSaveAsBrowse: SaveAsBrowse(page); break;
      }
      return TRUE;
    case WM_NOTIFY: {
      INT_PTR reply = FALSE;
      if (!PageNotify(page, kPageDatabase, lParam, &DatabaseTakeOver, &reply)) return FALSE;
      // While adding, the Save As name has the focus whenever the page comes up.
      if (reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE && SheetState().adding)
        SetFocus(GetDlgItem(page, kSaveAs));
      return reply;
    }
    case WM_DESTROY: EndSheetPage(page); return FALSE;
  }
  return FALSE;
}

}  // namespace proxy
