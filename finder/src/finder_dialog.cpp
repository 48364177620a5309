/*
 * Runs the modal box that collects the server, login name and password and turns them into search
 * groups. RunFinderDialog hands the request over as the creation parameter, and WM_INITDIALOG
 * keeps it in g_dialog and shows group 0 in the fields. IDOK writes the fields back to group 0 and
 * has FillProviderGroups build the rest before the box ends. WM_DESTROY resets g_dialog, so
 * nothing carries over except through the request.
 */
#include <cstring>

#include "finder.h"
#include "qvshell/dialog_ui.h"
#include "qvwin.h"

namespace finder {

namespace {

using namespace FinderId;
constexpr WORD kBannerPicture = 14;

struct DialogState {
  LogFinderRequest* request = nullptr;
  HFONT bold = nullptr;
};
DialogState g_dialog;  // one call at a time

// strncpy adds no terminator when the text fills the buffer, so the last byte is set by hand. For
// shorter text it zero-fills the rest, which clears the tail of a longer earlier entry.
void Copy(char* out, size_t size, const char* text) {
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

void EnableFields(HWND dialog) {
  const bool automatic = IsDlgButtonChecked(dialog, kAutomatic) == BST_CHECKED;
  for (int id : {kHost, kUser, kPassword, kHostLabel, kUserLabel, kPasswordLabel, kExample})
    EnableWindow(GetDlgItem(dialog, id), automatic);
}

INT_PTR CALLBACK FinderDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      LogFinderRequest* r = g_dialog.request = reinterpret_cast<LogFinderRequest*>(lParam);
      if (r->prepWindowFonts) g_dialog.bold = r->prepWindowFonts(dialog);
      if (r->switchFontToBold && g_dialog.bold)
        for (int id : {kHostLabel, kUserLabel, kPasswordLabel}) r->switchFontToBold(dialog, id, g_dialog.bold);
      // The limit of 259 characters leaves one byte for the terminator in the 260-byte request
      // fields.
      for (int id : {kHost, kUser, kPassword}) SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, kFinderText - 1, 0);
      SetDlgItemTextA(dialog, kHost, r->found[0].host);
      SetDlgItemTextA(dialog, kUser, r->found[0].user);
      SetDlgItemTextA(dialog, kPassword, r->found[0].password);
      CheckRadioButton(dialog, kAutomatic, kManual, kAutomatic);
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kBanner), QVUI_GetBitmapResource(kBannerPicture), QVUI_GetBitmapInstance());
      return TRUE;
    }
    case WM_CLOSE: PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kAutomatic:
        case kManual: EnableFields(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, 2); return TRUE;
        case IDOK: {
          if (IsDlgButtonChecked(dialog, kManual) == BST_CHECKED) {
            EndDialog(dialog, -1);
            return TRUE;
          }
          FoundLogSource& g = g_dialog.request->found[0];
          char text[kFinderText];
          GetDlgItemTextA(dialog, kHost, text, sizeof text);
          Copy(g.host, sizeof g.host, text);
          GetDlgItemTextA(dialog, kUser, text, sizeof text);
          Copy(g.user, sizeof g.user, text);
          GetDlgItemTextA(dialog, kPassword, text, sizeof text);
          Copy(g.password, sizeof g.password, text);
          // Must follow the three copies, because the URLs are built from group 0's host and user.
          FillProviderGroups(g_dialog.request);
          EndDialog(dialog, 1);
          return TRUE;
        }
      }
      return FALSE;
    case WM_DESTROY:
      // A window gets WM_DESTROY before its children are destroyed, so the banner still exists
      // here.
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kBanner));
      if (g_dialog.bold) DeleteObject(g_dialog.bold);
      g_dialog = DialogState();
      return FALSE;
  }
  return FALSE;
}

}  // namespace

INT_PTR RunFinderDialog(HWND parent, LogFinderRequest* request) {
  // Both templates share FinderDlg, so a control id has to mean the same in each.
  const int id = std::strcmp(request->provider, "626") == 0 ? kFinderShellDialog : kFinderDialog;
  return DialogBoxParamA(Instance(), MAKEINTRESOURCEA(id), parent, &FinderDlg, reinterpret_cast<LPARAM>(request));
}

}  // namespace finder
