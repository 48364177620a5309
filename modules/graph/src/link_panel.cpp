// The link module's information panel in the main window: the selected profile's description
// and web site, read from its profile file each time the selection changes.
#include <memory>
#include <new>

#include "analysis_window.h"
#include "link_module.h"
#include "link_settings.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/module.h"
#include "qvwin/window.h"

namespace graph {
namespace {

// Set by PSL_UpdateMainPanelData and cleared in the panel's own WM_DESTROY, so a panel that went
// away with its parent is created again at the next update.
HWND g_panel = nullptr;
// Owned here, since WM_SETFONT does not pass ownership to the labels; it is deleted when the panel
// goes or is set up again.
HFONT g_boldFont = nullptr;

}  // namespace

HINSTANCE LinkModuleInstance() {
  // An address inside this module identifies it, so resources come from this library and not from
  // the host program.
  return QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&LinkModuleInstance));
}

INT_PTR CALLBACK MainPanelDlg(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      if (g_boldFont) DeleteObject(g_boldFont);
      g_boldFont = MakeBoldDialogFont(dialog, kPanelDescription);
      if (g_boldFont) {
        for (int label : {kPanelDescriptionLabel, kPanelWebsiteLabel})
          SendDlgItemMessageA(dialog, label, WM_SETFONT, reinterpret_cast<WPARAM>(g_boldFont), 0);
      }
      SetWindowPos(dialog, nullptr, 2, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case LAM_UPDATEPANEL: {
      const auto* summary = reinterpret_cast<const ProfileSummary*>(lParam);
      // A null summary leaves the last profile's texts in place.
      if (!summary) return TRUE;
      auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
      if (!record) return TRUE;
      QVLA_GetLinkAnalysisDataStruct(record.get(), summary->ProfileFile, false);
      SetDlgItemTextA(dialog, kPanelDescription, record->description);
      SetDlgItemTextA(dialog, kPanelWebsite, record->webServerName);
      return TRUE;
    }
    case WM_DESTROY:
      if (g_boldFont) DeleteObject(g_boldFont);
      g_boldFont = nullptr;
      if (dialog == g_panel) g_panel = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

int PSL_UpdateMainPanelData(HWND parent, ProfileSummary* summary, ProfileSummary*, int mode) {
  // IsWindow also catches a handle whose window no longer exists.
  if (!g_panel || !IsWindow(g_panel)) {
    g_panel = CreateDialogParamA(LinkModuleInstance(), MAKEINTRESOURCEA(kPanelDialog), parent, &MainPanelDlg, 0);
    if (!g_panel) return PslResult::kFailed;
  }
  // Sent before the panel is shown, so it appears with the new profile's texts. A mode other than
  // show or hide leaves its visibility alone and only repaints.
  SendMessageA(g_panel, LAM_UPDATEPANEL, 0, reinterpret_cast<LPARAM>(summary));
  if (mode == kPanelDataShow)
    ShowWindow(g_panel, SW_SHOWNOACTIVATE);
  else if (mode == kPanelDataHide)
    ShowWindow(g_panel, SW_HIDE);
  InvalidateRect(g_panel, nullptr, TRUE);
  UpdateWindow(g_panel);
  return PslResult::kDone;
}

}  // namespace graph
