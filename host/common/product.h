// The entry points of the product resource library PRODUCT.RSL (splash screen, about box,
// title and version, big-button toolbar, web-page addresses), looked up by name at start-up.
#pragma once

#include "qvwin/types.h"

#define PRD_EXPORT extern "C" __attribute__((visibility("default")))

// Logical numbers of PRD_GetResourceID.
constexpr int kPrdMenuBar = 10;       // the main panel's menu bar
constexpr int kPrdContextMenus = 20;  // sub-menus 0 tray, 1 list background, 2 list row
// Messages of the big-button toolbar.
constexpr UINT kToolbarEnableButton = 3031;  // wParam 1 enable / 0 disable, lParam command id
constexpr UINT kToolbarIsEnabled = 3033;     // lParam command id -> nonzero when enabled

typedef UINT (*PRD_GetResourceIDProc)(int logical);
typedef void (*PRD_DestroySplashProc)(HWND splash);
typedef HWND (*PRD_CreateSplashProc)(HWND mainWindow);
typedef HWND (*PRD_GetSplashTextWndProc)(HWND splash);
typedef BOOL (*PRD_RegisterProc)(LANGID language);
typedef BOOL (*PRD_UnregisterProc)();
typedef int (*PRD_ShowAboutBoxProc)(HWND owner, const char* text1, const char* text2);
typedef void (*PRD_GetTitleAndVersionProc)(char* title, char* version);  // each may be null; 100 bytes
typedef HWND (*PRD_CreateBigBtnToolbarProc)(HWND panel, int id);
typedef void (*PRD_DestroyBigBtnToolbarProc)(HWND toolbar);
// Page kinds 1-4: 1 the product page, 2 questions and answers, 3 feedback, 4 the maker.
typedef BOOL (*PRD_GetWebPageProc)(const char* language, int product, int kind, char* out);

// The eleven entry points in the order start-up looks them up.
struct ProductEntryPoints {
  PRD_GetResourceIDProc GetResourceID;
  PRD_DestroySplashProc DestroySplash;
  PRD_CreateSplashProc CreateSplash;
  PRD_GetSplashTextWndProc GetSplashTextWnd;
  PRD_RegisterProc Register;
  PRD_UnregisterProc Unregister;
  PRD_ShowAboutBoxProc ShowAboutBox;
  PRD_GetTitleAndVersionProc GetTitleAndVersion;
  PRD_CreateBigBtnToolbarProc CreateBigBtnToolbar;
  PRD_DestroyBigBtnToolbarProc DestroyBigBtnToolbar;
  PRD_GetWebPageProc GetWebPage;
};
constexpr const char* kProductEntryNames[11] = {
    "PRD_GetResourceID",  "PRD_DestroySplash",      "PRD_CreateSplash",        "PRD_GetSplashTextWnd",
    "PRD_Register",       "PRD_Unregister",         "PRD_ShowAboutBox",        "PRD_GetTitleAndVersion",
    "PRD_CreateBigBtnToolbar", "PRD_DestroyBigBtnToolbar", "PRD_GetWebPage"};
