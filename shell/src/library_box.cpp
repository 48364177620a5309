// The library's own error boxes and the safe filling of resource texts.
#include "helpers_internal.h"
#include "qvwin/msgbox.h"

namespace qvui {

void ErrorBox(const std::string& text) { MessageBoxA(nullptr, text.c_str(), kLibraryCaption, MB_OK | MB_ICONERROR); }

std::string FillText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

}  // namespace qvui
