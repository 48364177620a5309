// Help requests. A help file is not read itself: its HTML rendering, installed with the
// program in a folder named after the help file beside it, opens in the browser. For
// "<folder>/PRODUCT.HLP" that is "<folder>/PRODUCT/index.html" (contents) and
// "<folder>/PRODUCT/<context>.html" (one topic); names are matched without case.
#pragma once

#include <functional>
#include <string>

#include "qvwin/types.h"

#define HELP_CONTEXT 0x0001u
#define HELP_QUIT 0x0002u
#define HELP_INDEX 0x0003u
#define HELP_CONTENTS 0x0003u
#define HELP_HELPONHELP 0x0004u
#define HELP_SETINDEX 0x0005u
#define HELP_SETCONTENTS 0x0005u
#define HELP_CONTEXTPOPUP 0x0008u
#define HELP_FORCEFILE 0x0009u
#define HELP_KEY 0x0101u
#define HELP_COMMAND 0x0102u
#define HELP_PARTIALKEY 0x0105u
#define HELP_MULTIKEY 0x0201u
#define HELP_SETWINPOS 0x0203u
#define HELP_CONTEXTMENU 0x000au
#define HELP_FINDER 0x000bu
#define HELP_WM_HELP 0x000cu
#define HELP_SETPOPUP_POS 0x000du

namespace qvp {

// Opens a help page (an absolute path) for `owner`: TRUE when a browser started. The user
// interface library installs its browser launcher; without one the desktop's opener is used.
using HelpBrowser = std::function<BOOL(HWND owner, const std::string& page)>;
// Replaces the launcher and returns the previous one.
QVPLAT_API HelpBrowser SetHelpBrowser(HelpBrowser browser);

// The installed page a help request opens: the topic for HELP_CONTEXT and HELP_CONTEXTPOPUP
// when it exists, else the contents; "" when the help file's pages are not installed.
QVPLAT_API std::string HelpPage(const std::string& helpFile, UINT command, ULONG_PTR data);

}  // namespace qvp

extern "C" {

// HELP_QUIT and the requests that only set up the viewer do nothing (TRUE). Otherwise the
// help file's page opens in the browser (TRUE); when its pages are not installed a box names
// the missing help file and the result is FALSE.
QVPLAT_API BOOL WINAPI WinHelpA(HWND owner, LPCSTR helpFile, UINT command, ULONG_PTR data);

}  // extern "C"

#define WinHelp WinHelpA
