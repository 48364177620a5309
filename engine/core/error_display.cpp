/*
 * Turns an engine text id and an optional argument into a finished message and hands it to the
 * client's error display, or to a message box when none is registered. The text is fully formatted
 * before it is shown, so the display routines pass it on unchanged.
 */
#include "error_display.h"

namespace {
constexpr const char kCaption[] = "Zovevevuv";
constexpr const char kTextNotFound[] = "String Not Found!";
}  // namespace

std::string FormatEngineText(std::string_view format, std::string_view argument) {
  std::string out;
  out.reserve(format.size() + argument.size());
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char n = format[i + 1];
      if (n == '%') {
        out += '%';
        ++i;
        continue;
      }
      // The inserted argument is not scanned again, so a "%" in a file name survives. "%s: 50%%
      // %s" with "a.zip" gives "a.zip: 50% %s".
      if (n == 's' && !used) {
        out.append(argument);
        used = true;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void DisplayEngineError(const char* text) { DisplayEngineErrorWithCaption(text, kCaption); }

void DisplayEngineErrorWithCaption(const char* text, const char* caption) {
  if (glpfnDisplayReportError) {
    glpfnDisplayReportError(nullptr, caption, text, 0, 0, 0);
    return;
  }
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void ShowEngineErrorById(HWND, WORD id, const char* argument) {
  const char* format = LoadEngineString(id);
  std::string text = FormatEngineText(format ? format : kTextNotFound, argument ? argument : "");
  DisplayEngineError(text.c_str());
}
