// The read-only text window.
#include "text_viewer.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "dialog_helpers.h"
#include "resources.h"
#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "qvwin/window.h"

namespace host {
namespace {

constexpr int kViewerText = 12055;
constexpr int kLineCount = 16010;

// The edit control breaks lines at CR LF only; files may end lines with LF alone.
std::string WithCrLf(std::string_view text, int* lines) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  *lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      if (out.empty() || out.back() != '\r') out += '\r';
      ++*lines;
    }
    out += c;
  }
  if (!text.empty() && text.back() != '\n') ++*lines;
  return out;
}

[[nodiscard]] bool LoadFile(HWND dialog, const char* path) {
  HGLOBAL block = nullptr;
  int size = 0;
  LPSTR data = QVUI_ReadEntireFile(path, &block, FALSE, OF_READ, &size);
  if (!data) return false;
  int lines = 0;
  std::string text = WithCrLf(std::string_view(data, static_cast<size_t>(size)), &lines);
  QVUI_UnlockAndFree(&block);
  SetDlgItemTextA(dialog, kViewerText, text.c_str());
  SetDlgItemInt(dialog, kLineCount, static_cast<UINT>(lines), FALSE);
  return true;
}

}  // namespace

INT_PTR CALLBACK MegaViewDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const TextViewerRequest*>(lParam);
      const char* path = request && request->path ? request->path : "";
      const char* caption = request && request->caption && *request->caption ? request->caption : path;
      SetWindowTextA(dialog, caption);
      if (!LoadFile(dialog, path)) {
        char format[256], text[MAX_PATH + 256], title[256];
        LoadLangText(5724, format);
        LoadLangText(5720, title);
        std::snprintf(text, sizeof text, format, path);
        MessageBoxA(dialog, text, title, MB_OK | MB_ICONEXCLAMATION);
        EndDialog(dialog, 0);
        return TRUE;
      }
      QVUI_CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

INT_PTR ViewTextFile(HWND owner, const char* path, const char* caption) {
  TextViewerRequest request{path, caption};
  return LangDialogBox(320, owner, MegaViewDlg, reinterpret_cast<LPARAM>(&request));
}

}  // namespace host
