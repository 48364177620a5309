// Window helpers of the framework: centring, dialog fonts and the message box with a default
// icon.
#include "vornhelper.h"

#include <cstddef>
#include <strings.h>

#include "qvshell/assert_report.h"
#include "qvshell/rescache.h"
#include "qvwin/msgbox.h"
#include "qvwin/system.h"

namespace qvui {

namespace {

constexpr char EOS = '\0';
constexpr BYTE kShiftJisCharset = 128;
constexpr LONG kStaticBoldBit = 0x80;
constexpr UINT kIconBits = 0xF0;
constexpr UINT kExclamation = 0x30;

}  // namespace

int CenterWindowOver(HWND hwndChild, HWND reference) {
  if (!QVUI_ASSERT(hwndChild != NULL)) return 0;
  RECT work;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // Starting from the work area means a reference that is not a window needs no branch of its own.
  RECT ref = work;
  if (IsWindow(reference)) GetWindowRect(reference, &ref);
  RECT own;
  GetWindowRect(hwndChild, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  // A reference from 100 to 500 and a child 200 wide give 100 + (400 - 200) / 2 = 200; a wider
  // child gets a negative offset and hangs over both sides.
  int left = ref.left + (ref.right - ref.left - width) / 2;
  int top = ref.top + (ref.bottom - ref.top - height) / 2;
  // Back inside the work area; its left and top edges win over the right and bottom ones.
  if (left + width > work.right) left = work.right - width;
  // Must come after the right-edge step: with a work area of 0 to 1000 and a width of 1200, left
  // becomes -200 there and 0 here.
  if (left < work.left) left = work.left;
  if (top + height > work.bottom) top = work.bottom - height;
  if (top < work.top) top = work.top;
  return SetWindowPos(hwndChild, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CreateDialogFonts(HWND window, HFONT* normal, HFONT* bold) {
  if (!normal || !bold) return 0;
  HGDIOBJ hObject = GetStockObject(DEFAULT_GUI_FONT);
  if (!hObject) hObject = GetStockObject(ANSI_VAR_FONT);
  if (!QVUI_ASSERT(hObject != NULL)) return 0;
  LOGFONTA lf{};
  GetObjectA(hObject, sizeof(lf), &lf);
  HDC dc = GetDC(window);
  // A negative height asks for character height rather than cell height; at 96 dots per inch 8
  // points round to 11 pixels, so -11.
  lf.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(window, dc);
  lf.lfWeight = FW_NORMAL;
  // The program's language, not the machine's, decides on the Japanese character set.
  if (PRIMARYLANGID(ResourceLanguage()) == LANG_JAPANESE) {
    lf.lfCharSet = kShiftJisCharset;
    lf.lfPitchAndFamily = VARIABLE_PITCH;
  }
  *normal = CreateFontIndirectA(&lf);
  // Only the weight changes, so both fonts share face, height and character set.
  lf.lfWeight = FW_BOLD;
  *bold = CreateFontIndirectA(&lf);
  // Both outputs are written by now, so after a 0 from here one of them may still hold a font to
  // delete.
  return *normal && *bold ? 1 : 0;
}

void SetChildFonts(HWND window, HFONT normal, HFONT bold) {
  if (!window || !normal || !bold) return;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof(cls));
    if (strcasecmp(cls, "STATIC") == 0) {
      const bool strong = (GetWindowLongA(child, GWL_STYLE) & kStaticBoldBit) != 0;
      SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(strong ? bold : normal), FALSE);
      // Only STATIC children are searched deeper; for other classes the font goes to the child
      // alone.
      SetChildFonts(child, normal, bold);
    } else {
      SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
    }
  }
}

int ShowMessageBox(HWND owner, const char* pszPrompt, const char* caption, UINT type) {
  QVUI_ASSERT(( pszPrompt != NULL ) && ( *pszPrompt != EOS ));
  // An icon chosen by the caller is kept; MB_YESNO (0x04) without one becomes 0x34.
  if ((type & kIconBits) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
      case MB_YESNOCANCEL:
      case MB_YESNO:
        type |= kExclamation;
        break;
      default:
        break;
    }
  }
  // Reached without an icon only for button sets the switch leaves alone, such as MB_RETRYCANCEL.
  if ((type & kIconBits) == 0) OutputDebugStringA("Warning: no icon specified for message box.\n");
  return MessageBoxA(owner, pszPrompt ? pszPrompt : "", caption, type);
}

}  // namespace qvui
