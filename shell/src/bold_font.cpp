// QVUI_GetBoldFaceFont: a bold twin of a window's font.
#include "qvshell/fonts.h"

HFONT QVUI_GetBoldFaceFont(HWND window) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (!font || GetObjectA(font, sizeof(lf), &lf) != static_cast<int>(sizeof(lf))) return font;
  lf.lfWeight = FW_BOLD;
  return CreateFontIndirectA(&lf);
}
