/*
 * Runs the remote log search through a finder library loaded for the length of one call, and
 * copies a found source into a profile. The finder reports back through RemoteLogFileCallback,
 * which opens the status dialog at the first report, shows the text and pumps messages so that the
 * dialog's Cancel button works. The dialog procedure and the callback share g_search: the button
 * sets the cancel flag there and the next check in the callback hands it to the finder as a 1. The
 * dialog is closed before the library is unloaded.
 */
#include "log_search.h"

#include <cstdio>
#include <cstring>

#include "hitcore/settings.h"
#include "module_resources.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/winhelpers.h"
#include "site_module.h"

namespace site {

namespace {

constexpr UINT kTextAccessLog = 8018, kTextReferrerLog = 8019, kTextAgentLog = 8020;
constexpr UINT kTextInstructions = 32010, kTextInstructionsCaption = 32011;
// Messages FindRemoteStatusDlg answers, with the text in lParam. Both lie above WM_USER (1024),
// clear of the system's own window messages.
constexpr UINT kSetCaption = 1034, kSetStatus = 1044;

// status is null while no dialog is open, and the open, text and close functions all test it.
// owner is kept so that closing can enable the window that opening disabled.
struct SearchState {
  HWND status = nullptr;
  HWND owner = nullptr;
  HFONT bold = nullptr;
  bool cancel = false;
};
SearchState g_search;  // one search at a time

// Returns null when the bold font is the very font the dialog already uses. The caller deletes
// what it gets, and must not delete a font the dialog still draws with.
HFONT PrepWindowFonts(HWND dialog) {
  HFONT bold = QVUI_GetBoldFaceFont(dialog);
  return bold == reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)) ? nullptr : bold;
}

int SwitchFontToBold(HWND dialog, int id, HFONT font) {
  SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return 1;
}

void CloseStatusRoutine() { CloseSearchStatusDialog(); }

}  // namespace

// Does nothing when the dialog is already open. The owner is disabled only after the dialog
// exists, so a failed creation cannot leave it locked.
void OpenSearchStatusDialog(HWND owner) {
  if (g_search.status) return;
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kSearchStatusDialog));
  if (!tmpl) return;
  g_search.owner = owner;
  g_search.status = CreateDialogIndirectParamA(Module().language, tmpl, owner, &FindRemoteStatusDlg, 0);
  if (!g_search.status) return;
  ShowWindow(g_search.status, SW_SHOW);
  if (owner) EnableWindow(owner, FALSE);
}

void SetSearchStatusText(const char* text) {
  if (g_search.status) SendMessageA(g_search.status, kSetStatus, 0, reinterpret_cast<LPARAM>(text));
}

void CloseSearchStatusDialog() {
  if (!g_search.status) return;
  // The owner is enabled before the dialog is destroyed; otherwise Windows would find it disabled
  // and could activate another program's window instead.
  if (g_search.owner) EnableWindow(g_search.owner, TRUE);
  DestroyWindow(g_search.status);
  g_search.status = nullptr;
}

int RemoteLogFileCallback(HWND owner, const char* text) {
  if (!g_search.status) OpenSearchStatusDialog(owner);
  // Without a status dialog the user could not cancel, so the search is told to stop.
  if (!g_search.status) return 1;
  if (text) SetSearchStatusText(text);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message is taken off the queue here but belongs to the outer message loop, so it is
    // posted again; leaving the loop keeps this one from fetching it once more.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageA(g_search.status, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The flag is cleared as it is reported, so one click gives one stop.
  if (g_search.cancel) {
    g_search.cancel = false;
    return 1;
  }
  return 0;
}

// The finder is loaded only when the search is not disabled and the provider setting differs from
// "100", which is also the default. A missing library or entry point counts as no search, without
// a message.
int SearchRemoteLogFiles(HWND owner, LogFinderRequest* request) {
  if (GetModuleProfileInt("Defaults", "DisableRemoteLogFileSearch", 0)) return 0;
  GetModuleProfileString("Test", "RemoteLogFile", "100", request->provider, sizeof request->provider);
  if (std::strcmp(request->provider, "100") == 0) return 0;
  HMODULE finder = LoadLibraryA("sourcescout.dll");
  if (!finder) return 0;
  auto find = reinterpret_cast<LogFinderProc>(GetProcAddress(finder, "sourcescout_Find"));
  if (!find) {
    FreeLibrary(finder);
    return 0;
  }
  // The finder calls back into this module for fonts and for closing the status dialog, so these
  // pointers must be set before find runs.
  request->prepWindowFonts = &PrepWindowFonts;
  request->switchFontToBold = &SwitchFontToBold;
  request->closeStatus = &CloseStatusRoutine;
  g_search.cancel = false;
  find(owner, request, &RemoteLogFileCallback, 0);
  CloseSearchStatusDialog();
  FreeLibrary(finder);
  switch (request->result) {
    // A finder that claims success but lists no source gives 0, so after a 1 the caller can count
    // on found[0].
    case kFinderFound: return request->count > 0 ? 1 : 0;
    case kFinderCancelled: return 2;
    case kFinderUnknownProvider: {
      if (MessageBoxA(owner, LangText(kTextInstructions).c_str(), LangText(kTextInstructionsCaption).c_str(),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
      char address[MAX_PATH] = "";
      // The provider's name is appended directly to the configured address, which therefore has to
      // end where a page name can follow.
      if (QVUI_GetWebPage(Module().instance, 7, address) && address[0]) {
        std::string page = std::string(address) + request->provider + ".htm";
        QVUI_ShowHTMDocument(owner, page.c_str());
      }
      return 0;
    }
    default: return 0;
  }
}

// Expects n to be a valid index into request.found; it is not checked here.
void FillProfileFromFoundServer(HWND, CorvexEntry* p, const LogFinderRequest& request, int n) {
  const FoundLogSource& s = request.found[n];
  const UINT textId = s.kind == kFoundReferrerLog ? kTextReferrerLog : s.kind == kFoundAgentLog ? kTextAgentLog : kTextAccessLog;
  // Texts longer than the profile's fields are cut to them.
  char description[sizeof s.host + 100];
  std::snprintf(description, sizeof description, LangText(textId).c_str(), s.host);
  CopyText(p->Description, sizeof p->Description, description);
  CopyText(p->LogFilePath, sizeof p->LogFilePath, s.location);
  // The finder may hand a whole address already; only a page name goes behind the server.
  if (std::strncmp(s.homePage, "http://", 7) == 0)
    CopyText(p->HomePageName, sizeof p->HomePageName, s.homePage);
  else
    CopyText(p->HomePageName, sizeof p->HomePageName, (std::string("http://") + s.host + "/" + s.homePage).c_str());
  // One user name and password serve both the log and the home page.
  CopyText(p->LogFileUsername, sizeof p->LogFileUsername, s.user);
  CopyText(p->HomePageUsername, sizeof p->HomePageUsername, s.user);
  CopyText(p->LogFilePassword, sizeof p->LogFilePassword, s.password);
  CopyText(p->HomePagePassword, sizeof p->HomePagePassword, s.password);
  p->DNSLookup = static_cast<BYTE>(s.dnsLookup & 0xFF);
  p->SpindrelFlag = static_cast<WORD>(s.spindrelFlag);
  // The realtime settings, log format, report path and data source are cleared so that values
  // already in the record do not carry over to the new source.
  p->RealtimeAnalysis = p->IncrementalUpdate = p->RealtimeReportInterval = p->RealtimeReports = 0;
  p->RealtimeReportFrequency = 0;
  p->LogFileFormat = 0;
  p->ReportSaveToPath[0] = p->ODBCDataSource[0] = '\0';
}

}  // namespace site

using namespace site;

INT_PTR CALLBACK FindRemoteStatusDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_search.bold = PrepWindowFonts(dialog);
      QVUI_CenterDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        g_search.cancel = true;
        // Disabling the button shows that the click was taken; the search itself stops only at the
        // finder's next callback.
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
      }
      return TRUE;
    case kSetCaption: SetWindowTextA(dialog, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
    case kSetStatus: SetDlgItemTextA(dialog, SearchId::kStatus, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
    case WM_DESTROY:
      // The font is released with the window that used it. It is null when the dialog's own font
      // was already the bold one.
      if (g_search.bold) DeleteObject(g_search.bold);
      g_search.bold = nullptr;
      return FALSE;
  }
  return FALSE;
}
