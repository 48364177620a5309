// The profile information panel in the main panel's information area: the selected profile's
// log size and the time span of its logs.
#include <cstdio>
#include <string>

#include "profile_ops.h"
#include "qvshell/dates.h"
#include "qvwin.h"
#include "qvwin/gdi.h"
#include "site_module.h"
#include "module_resource_ids.h"
#include "module_texts.h"

namespace site {

namespace {

using namespace InfoId;

// Can outlast its window when the parent is destroyed, so test it through InfoPanel.
HWND g_panel = nullptr;
HFONT g_boldFont = nullptr;

INT_PTR CALLBACK ProfileInfoPanelDlg(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    RECT r;
    GetClientRect(GetParent(window), &r);
    // Leaves a margin of 4 on each side: a parent client area 200 wide gives a panel 192 wide.
    MoveWindow(window, r.left + 4, r.top + 4, r.right - r.left - 8, r.bottom - r.top - 8, FALSE);
    // Created once and reused by later panels until DestroyInfoPanel deletes it.
    if (!g_boldFont)
      g_boldFont = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, VARIABLE_PITCH, "MS Sans Serif");
    for (int id = kFirstLabel; id <= kLastLabel; ++id) {
      if (HWND label = GetDlgItem(window, id)) SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(g_boldFont), 0);
    }
    return TRUE;
  }
  return FALSE;
}

std::string TimeText(uint32_t value) {
  // Zero marks a time that is not known and is shown as text, not as a date.
  if (value == 0) return LangText(kTextNotAvailable);
  char time[64] = "", date[64] = "";
  GetIntlDateTime(time, date, value);
  return std::string(date) + " " + time;
}

}  // namespace

HWND InfoPanel() { return g_panel && IsWindow(g_panel) ? g_panel : nullptr; }

void DestroyInfoPanel() {
  // The window goes first because its labels still use the font deleted below.
  if (InfoPanel()) DestroyWindow(g_panel);
  g_panel = nullptr;
  if (g_boldFont) DeleteObject(g_boldFont);
  g_boldFont = nullptr;
}

// Creates the panel on first use or after its window has gone, then updates, shows or hides it as
// the action says; other actions leave its visibility alone.
int LogUpdateMainPanelData(HWND parent, ProfileSummary* current, ProfileSummary* previous, int action) {
  if (!InfoPanel()) {
    // The dialog comes from the language library, or from the module itself when none is loaded.
    HINSTANCE library = Module().language ? Module().language : Module().instance;
    g_panel = CreateDialogParamA(library, MAKEINTRESOURCEA(kInfoPanelDialog), parent, &ProfileInfoPanelDlg, 0);
    if (!g_panel) return PslResult::kFailed;
  }
  // The texts change only for a summary of this module that is not the previous one, compared by
  // address; otherwise the old texts stay.
  if (current && current->ModuleId == kModuleId && current != previous) {
    char size[64];
    std::snprintf(size, sizeof size, "%u %s", current->LogSize, LangText(kTextKilobytes).c_str());
    SetDlgItemTextA(g_panel, kLogSize, size);
    SetDlgItemTextA(g_panel, kFirstTime, TimeText(current->FirstLogTime).c_str());
    SetDlgItemTextA(g_panel, kLastTime, TimeText(current->LastLogTime).c_str());
  }
  // Shows the panel without taking activation from the window in use.
  if (action == kPanelDataShow) ShowWindow(g_panel, SW_SHOWNOACTIVATE);
  else if (action == kPanelDataHide) ShowWindow(g_panel, SW_HIDE);
  RedrawWindow(g_panel, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return PslResult::kDone;
}

}  // namespace site
