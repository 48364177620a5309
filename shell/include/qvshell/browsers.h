// Web browsers: finding the ones installed on the desktop and opening documents in one.
//
// Browsers are the desktop entries (*.desktop under the XDG data folders' "applications")
// that declare the WebBrowser category or handle http addresses; the default one is what
// `xdg-settings get default-web-browser` names, else the http handler of mimeapps.list.
// QV_XDG_ROOT=dir (for tests) takes the entries from dir/data/applications and the default
// from dir/config/mimeapps.list only, and never asks xdg-settings.
//
// The suite once talked to a running browser over DDE (activate it, have it open an
// address). Linux desktops have no such conversation: a browser that is started with an
// address hands it to its running copy itself. So "the browser answered" here means that the
// chosen browser program was started with the address as its one argument.
#pragma once

#include <string>
#include <vector>

#include "qvshell/export.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

namespace qvui {

struct InstalledBrowser {
  std::string id;       // desktop file id, e.g. "firefox-esr.desktop"
  std::string name;     // its Name
  std::string program;  // the program its Exec line starts, as a path when found in PATH
  bool isDefault = false;
};

// Every browser the desktop offers, the default one first, then by desktop file id.
QVUI_API std::vector<InstalledBrowser> FindInstalledBrowsers();
// The address a document opens as: texts beginning with "http" or "ftp:" (any case) as they
// are, anything else as a local file: "file://" + the path made absolute, '\' read as '/'.
QVUI_API std::string DocumentAddress(const char* text);

}  // namespace qvui

extern "C" {

// The browser for first-use set-up: the default one, else the first installed one. 1 with its
// program in `path` (260 characters) and its name in `name` (260 characters, may be null:
// "Default Browser" for the default one); 0 when the desktop offers none.
QVUI_API int DetectBrowser(LPSTR path, LPSTR name);
// No running browser is activated over a conversation here; always 0.
QVUI_API int ActivateNetscape(void);
QVUI_API int ActivateMosaic(void);
// Start the user's browser ([Browser] Path of quorvane.ini), or the desktop's default (its
// opener `xdg-open`, else the detected browser), with `url` as its one argument: 1 when it
// started, 0 otherwise (no box is shown).
QVUI_API int OpenURLInNetscape(LPCSTR url);
QVUI_API int OpenURLInExplorer(LPCSTR url);
// Opens the address (or local file, see DocumentAddress) with the user's browser, else the
// desktop's default. 1 when one started.
QVUI_API int OpenURLInBrowser(LPCSTR urlOrPath);
// QVUI_ShowHTMDocument for the window and the document.
QVUI_API BOOL OpenDocumentInBrowser(HWND window, LPCSTR urlOrFile);

}  // extern "C"
