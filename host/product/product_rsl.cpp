// PRODUCT.RSL: the product resource library. Splash screen, about box, title and version, the
// big-button toolbar of the main panel and the product's web-page addresses; its menus and
// about-box template live in its resource pack (res/product.rsl/).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/product.h"
#include "common/resource_ids.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"
#include "qvwin/window.h"

namespace {

// Draws the start-up and about windows and the main panel's row of big buttons, and answers
// look-ups for menu numbers, title, version and web pages. The exported functions are plain calls
// that hand window handles back to the caller, which passes them in again to reach or destroy the
// window. Window classes are registered on first creation and dropped when the registration count
// is back at zero. Clicks in the button row travel on to the parent panel as ordinary commands, so
// no command is carried out here.
constexpr const char* kTitle = "Zovevevuv";
constexpr const char* kVersion = QV_VERSION;
constexpr const char* kSplashClass = "Zovevevuv Splash";
constexpr const char* kToolbarClass = "Zovevevuv Big Buttons";
using host::kAboutDialog, host::kAboutText1, host::kAboutText2, host::kAboutVersion, host::kSplashText, host::kSplashTitle;

LANGID g_language = 1033;
// Register calls not yet matched by an Unregister; the window classes go when it is 0.
int g_registrations = 0;

struct ToolbarButton {
  int command;
  const char* label;
};
// Left-to-right order on the bar. Each command number doubles as the button's control id, which is
// how a click and the enable messages find the same button.
constexpr ToolbarButton kButtons[] = {
    {host::kCmdGenerateReport, "Generate"}, {host::kCmdNewProfile, "New"},       {host::kCmdEditProfile, "Edit"},
    {host::kCmdDeleteProfile, "Delete"},    {host::kCmdSchedule, "Schedule"},    {host::kCmdOptions, "Options"},
    {host::kCmdOpenReport, "Open"},         {host::kCmdExit, "Exit"}};

// The address of a function in this library yields the library's own module handle, not the main
// program's, so the window classes and the about-box template belong to and are found in this
// module.
HINSTANCE Self() { return QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&Self)); }

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The bar is the buttons' parent, so their notifications arrive here first. For the two toolbar
// messages lParam is a command id; an id without a button is ignored when enabling and reads as
// disabled when asked.
LRESULT CALLBACK ToolbarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kToolbarEnableButton:
      if (HWND b = GetDlgItem(window, static_cast<int>(lParam))) EnableWindow(b, wParam ? TRUE : FALSE);
      return 0;
    case kToolbarIsEnabled: {
      HWND b = GetDlgItem(window, static_cast<int>(lParam));
      return b && IsWindowEnabled(b) ? 1 : 0;
    }
    case WM_COMMAND:
      // A button's click is the panel's command.
      return SendMessageA(GetParent(window), WM_COMMAND, wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Looks the class up before registering it, so creating a second splash or toolbar does not
// register the name twice.
void EnsureClass(const char* name, WNDPROC procedure) {
  WNDCLASSA existing{};
  if (GetClassInfoA(Self(), name, &existing)) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = procedure;
  wc.hInstance = Self();
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

INT_PTR CALLBACK AboutDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The two-pointer array from PRD_ShowAboutBox; a null entry leaves that label as the
      // template has it.
      auto** texts = reinterpret_cast<const char**>(lParam);
      if (texts[0]) SetDlgItemTextA(dialog, kAboutText1, texts[0]);
      if (texts[1]) SetDlgItemTextA(dialog, kAboutText2, texts[1]);
      std::string version = std::string(kTitle) + " " + kVersion;
      SetDlgItemTextA(dialog, kAboutVersion, version.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// The logical numbers are the resource ids themselves; any other number gives 0.
PRD_EXPORT UINT PRD_GetResourceID(int logical) {
  return logical == kPrdMenuBar || logical == kPrdContextMenus ? static_cast<UINT>(logical) : 0;
}

PRD_EXPORT BOOL PRD_Register(LANGID language) {
  g_language = language;
  ++g_registrations;
  return TRUE;
}

PRD_EXPORT BOOL PRD_Unregister() {
  // The count stops at 0, so a surplus call cannot push it negative and upset later pairs.
  if (g_registrations > 0) --g_registrations;
  if (g_registrations == 0) {
    UnregisterClassA(kSplashClass, Self());
    UnregisterClassA(kToolbarClass, Self());
  }
  return TRUE;
}

PRD_EXPORT HWND PRD_CreateSplash(HWND mainWindow) {
  EnsureClass(kSplashClass, SplashWndProc);
  const int w = 400, h = 240;
  // Centred on the screen: at 1024 by 768 the corner is at (312, 264).
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  HWND splash = CreateWindowExA(0, kSplashClass, kTitle, WS_POPUP | WS_BORDER | WS_VISIBLE, x, y, w, h, mainWindow,
                                nullptr, Self(), nullptr);
  if (!splash) return nullptr;
  std::string title = std::string(kTitle) + " " + kVersion;
  CreateWindowExA(0, "STATIC", title.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 60, w - 20, 30, splash,
                  reinterpret_cast<HMENU>(static_cast<intptr_t>(kSplashTitle)), Self(), nullptr);
  // Starts empty; PRD_GetSplashTextWnd finds this label by its id so that progress text can be put
  // in it.
  CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, h - 40, w - 20, 20, splash,
                  reinterpret_cast<HMENU>(static_cast<intptr_t>(kSplashText)), Self(), nullptr);
  return splash;
}

PRD_EXPORT HWND PRD_GetSplashTextWnd(HWND splash) {
  return splash && IsWindow(splash) ? GetDlgItem(splash, kSplashText) : nullptr;
}

PRD_EXPORT void PRD_DestroySplash(HWND splash) {
  if (splash && IsWindow(splash)) DestroyWindow(splash);
}

PRD_EXPORT int PRD_ShowAboutBox(HWND owner, const char* text1, const char* text2) {
  // A local array is enough because the dialog is modal: DialogBoxParamA returns only after the
  // dialog has closed.
  const char* texts[2] = {text1, text2};
  return static_cast<int>(DialogBoxParamA(Self(), MAKEINTRESOURCEA(kAboutDialog), owner, AboutDlg,
                                          reinterpret_cast<LPARAM>(texts)));
}

PRD_EXPORT void PRD_GetTitleAndVersion(char* title, char* version) {
  if (title) std::snprintf(title, 100, "%s", kTitle);
  if (version) std::snprintf(version, 100, "%s", kVersion);
}

// Works in two passes: the buttons are created at 48 pixels, then measured in their own font and
// laid out again at one common width. The bar ends up at (0, 0) of the panel, and its width
// depends on the captions.
PRD_EXPORT HWND PRD_CreateBigBtnToolbar(HWND panel, int id) {
  EnsureClass(kToolbarClass, ToolbarWndProc);
  constexpr int kButtonSize = 48;
  constexpr int kCaptionMargin = 8;  // each side, so no caption touches its button's edges
  int count = static_cast<int>(sizeof kButtons / sizeof kButtons[0]);
  HWND bar = CreateWindowExA(0, kToolbarClass, "", WS_CHILD | WS_VISIBLE, 0, 0, kButtonSize * count, kButtonSize, panel,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), Self(), nullptr);
  if (!bar) return nullptr;
  HWND buttons[sizeof kButtons / sizeof kButtons[0]] = {};
  for (int i = 0; i < count; ++i) {
    buttons[i] = CreateWindowExA(0, "BUTTON", kButtons[i].label, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, i * kButtonSize,
                                 0, kButtonSize, kButtonSize, bar,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(kButtons[i].command)), Self(), nullptr);
  }
  // Square buttons unless a caption needs more room: then all widen alike.
  int width = kButtonSize;
  HDC dc = GetDC(bar);
  for (int i = 0; i < count; ++i) {
    // A button that could not be created is left out, but its slot stays empty because positions
    // go by index.
    if (!buttons[i]) continue;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(buttons[i], WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, kButtons[i].label, static_cast<int>(std::strlen(kButtons[i].label)), &extent);
    // Without a font of its own a button reports null, nothing is selected and there is nothing to
    // put back; the DC's default font then does the measuring.
    if (old) SelectObject(dc, old);
    // A caption 40 pixels wide needs 40 + 2 * 8 = 56, so all eight buttons become 56 wide and the
    // bar 448.
    width = std::max(width, static_cast<int>(extent.cx) + 2 * kCaptionMargin);
  }
  ReleaseDC(bar, dc);
  for (int i = 0; i < count; ++i)
    if (buttons[i]) MoveWindow(buttons[i], i * width, 0, width, kButtonSize, FALSE);
  MoveWindow(bar, 0, 0, width * count, kButtonSize, FALSE);
  return bar;
}

PRD_EXPORT void PRD_DestroyBigBtnToolbar(HWND toolbar) {
  if (toolbar && IsWindow(toolbar)) DestroyWindow(toolbar);
}

PRD_EXPORT BOOL PRD_GetWebPage(const char* language, int product, int kind, char* out) {
  // One product (number 1); pages: 1 home, 2 questions and answers, 3 feedback, 4 the maker.
  static const char* const kPages[] = {"index.htm", "faq.htm", "feedback.htm", "company.htm"};
  // Checked first, since kind - 1 indexes the page table below.
  if (!out || product != 1 || kind < 1 || kind > 4) return FALSE;
  // A null or empty language falls back to English. The name becomes a lower-case folder, ASCII
  // letters only: "GERMAN" with kind 2 ends in "german/faq.htm".
  std::string lang = language && *language ? language : "ENGLISH";
  for (char& c : lang) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // The caller's buffer must hold 260 bytes; a longer result is cut off there.
  std::snprintf(out, 260, "https://www.zovevevuv.example/%s/%s", lang.c_str(), kPages[kind - 1]);
  return TRUE;
}
