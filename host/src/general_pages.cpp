// The General group's sheet and the close step. The pages themselves are in general_page_procs.cpp.
#include "general_pages.h"

#include <cstring>
#include <string>
#include <vector>

#include "general_pages_internal.h"
#include "host_state.h"
#include "qvshell/bitmap_cache.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvwin.h"
#include "resources.h"
#include "service_control.h"

namespace host {
namespace {

// Builds the modeless property sheet of the group and, when it closes, carries out what the pages
// asked for. CreateGeneralOptionPages loads a template for each row of kRows, resets the service
// wishes in the shared GeneralState and opens the sheet; the page procedures then record their
// wishes there. CloseGeneralOptionPages must follow, as it acts on those wishes and frees the
// templates and fonts that the sheet used.
constexpr WORD kPicture = 26568;
constexpr UINT kTextCaption = 10011;

// The position in this table is the row number used throughout: it is handed to the page as
// lParam, remembered as startRow and used to look up the help context in the third column.
const PageRow kRows[kGeneralRows] = {
    {kLanguagePage, ConfigDefaultsDlg, 1015}, {kBrowserPage, SelectBrowserDlg, 1017},
    {kServicePage, NTServiceDlg, 1023},       {kProxyPage, ProxyOptionsDlg, 1025},
    {kMailPage, EMailOptionsDlg, 1019},       {kRemotePage, RemoteServerOptionsDlg, 1029},
};

// Empty until SetRemoteServerRestart fills it, so it must be tested before the call.
std::function<void()>& RemoteRestart() {
  static std::function<void()> restart;
  return restart;
}

// strncpy adds no terminator when the text fills its limit, hence the explicit zero at index 99 of
// the 100-byte arrays.
void CopyOut(char* out, const char* text) {
  std::strncpy(out, text, 99);
  out[99] = 0;
}

// Only informs: the box has just an OK button and the result is true in any case, so the user
// cannot stop the step here.
bool Ask(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
  return true;
}

// The close step's service work; false when it stopped at a failure.
bool ApplyServiceChoice() {
  GeneralState& g = General();
  bool service = State().serviceMode;
  HWND main = State().mainWindow;
  std::unique_ptr<ServiceControl> control = MakeServiceControl();
  // Going from program to service: install, start, then end this copy. A service that was
  // installed but does not start is removed again, so a failure leaves the program running as
  // before.
  if (!service && g.serviceWanted) {
    char program[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, sizeof program);
    if (!control->Install(program)) {
      MessageBoxA(nullptr,
                  "Zovevevuv Service failed to install/start. Administrator privileges is required to install and "
                  "start the Zovevevuv Service.",
                  "Zovevevuv Service", MB_OK | MB_ICONSTOP);
      return false;
    }
    if (!control->Start()) {
      char text[200];
      std::snprintf(text, sizeof text, "Zovevevuv Service failed to start. Zovevevuv will remove the Service. (%lu)",
                    static_cast<unsigned long>(GetLastError()));
      MessageBoxA(nullptr, text, "Zovevevuv", MB_OK | MB_ICONSTOP);
      (void)control->Remove();
      return false;
    }
    if (main) PostMessageA(main, WM_QUIT, 0, 0);
    return true;
  }
  if (service && !g.serviceWanted) {
    Ask("Zovevevuv Service will now exit. Please restart Zovevevuv for the new settings to take effect.",
        "Zovevevuv Service");
    // Asked before Remove so that a service that is not installed gets its own message.
    if (control->Query() == ServiceState::kNotInstalled) {
      MessageBoxA(nullptr, "OpenService Failed", "Zovevevuv Service", MB_OK);
      return false;
    }
    if (!control->Remove()) {
      MessageBoxA(nullptr, "DeleteService Failed", "Zovevevuv Service", MB_OK);
      return false;
    }
    if (main) PostMessageA(main, WM_QUIT, 0, 0);
    return true;
  }
  // The mode stays the same but the account changed, so the service is neither removed nor
  // installed; it only ends, and the restart is left to the user.
  if (service && g.accountChanged) {
    Ask("Zovevevuv Service will now exit. Please restart Zovevevuv for the new settings to take effect.",
        "Zovevevuv Service");
    if (main) PostMessageA(main, WM_QUIT, 0, 0);
  }
  return true;
}

}  // namespace

GeneralState& General() {
  static GeneralState state;
  return state;
}

// The row is not checked here; callers must pass 0 to 5.
const PageRow& GeneralRow(int row) { return kRows[row]; }

void SetRemoteServerRestart(std::function<void()> restart) { RemoteRestart() = std::move(restart); }

HWND CreateGeneralOptionPages(HWND window, HBITMAP* picture, int rect[4], char tab[100], char title[100]) {
  GeneralState& g = General();
  CopyOut(tab, "General");
  CopyOut(title, "General Options");
  if (picture) *picture = QVUI_GetBitmapHandleFromCache(window, kPicture, State().resourceInstance, nullptr);
  if (rect) {
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 32;
  }
  std::vector<PROPSHEETPAGEA> pages;
  int start = 0;
  for (int row = 0; row < kGeneralRows; ++row) {
    int size = 0;
    char* copy = LangDialogTemplateWritable(static_cast<UINT>(kRows[row].templateId), &size);
    if (!copy) continue;
    // The sheet uses the template memory directly, so it is kept here until the close step.
    g.templates.push_back(copy);
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
    page.hInstance = State().resourceInstance;
    page.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(copy);
    page.pfnDlgProc = kRows[row].procedure;
    page.lParam = row;
    // A row without a template gets no page, so sheet index and row can differ: with row 1
    // missing, a startRow of 3 becomes page 2.
    if (row == g.startRow) start = static_cast<int>(pages.size());
    pages.push_back(page);
  }
  if (pages.empty()) return nullptr;
  HFONT plain = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  // Must come before PropertySheetA, because pages read the bold font while they are being
  // initialised.
  g.bold = plain ? QVUI_GetBoldFaceFont(window) : nullptr;
  g.serviceWanted = State().serviceMode;
  g.accountChanged = false;
  char caption[100] = "";
  LoadStringA(State().resourceInstance, kTextCaption, caption, sizeof caption);
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_MODELESS;
  header.hwndParent = window;
  header.hInstance = State().resourceInstance;
  header.pszCaption = caption;
  header.nPages = static_cast<UINT>(pages.size());
  header.nStartPage = static_cast<UINT>(start);
  header.ppsp = pages.data();
  INT_PTR sheet = PropertySheetA(&header);
  // A modeless sheet returns its window handle, or -1 on failure. After a failure the templates
  // and font are still held until CloseGeneralOptionPages runs.
  return sheet == -1 ? nullptr : reinterpret_cast<HWND>(sheet);
}

void CloseGeneralOptionPages(int ok) {
  GeneralState& g = General();
  // The remote server is restarted only after the service step succeeded and when a restart
  // function is set. The releases below run whatever the outcome.
  if (ok == 1 && ApplyServiceChoice() && RemoteRestart()) RemoteRestart()();
  for (char* copy : g.templates) QVUI_MyFree(copy);
  g.templates.clear();
  // WM_SETFONT does not hand over ownership, so the font given to the page labels has to be
  // deleted here.
  if (g.bold) DeleteObject(g.bold);
  g.bold = nullptr;
  for (HFONT f : g.fonts) DeleteObject(f);
  g.fonts.clear();
}

}  // namespace host
