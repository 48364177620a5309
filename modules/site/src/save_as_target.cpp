/*
 * Moves a report target between two dialog fields and a single text. Building reads the fields,
 * joins them by output kind and copies the result out only once the path, any needed address and
 * the total length have passed. A failed check reports the error, moves the focus to the field
 * concerned and leaves the caller's buffer untouched.
 */
#include "save_as_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvwin/dialog.h"
#include "qvwin/window.h"
#include "report_error.h"
#include "report_paths.h"

namespace site {
namespace {

constexpr UINT kTextNoSaveAs = 10145, kTextNoAddress = 32005;
constexpr int kOutputFtp = 1, kOutputMail = 3;

// `room` excludes the terminator, hence the extra byte; the text is then cut to the count copied,
// so an empty field gives "".
std::string FieldText(HWND dialog, int id, int room) {
  std::string text(static_cast<size_t>(room) + 1, '\0');
  int n = GetDlgItemTextA(dialog, id, text.data(), room + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void Fail(HWND dialog, int focusId, UINT textId) {
  DisplayReportError(dialog, "Zovevevuv", nullptr, 0, textId, 0);
  if (HWND field = GetDlgItem(dialog, focusId)) SetFocus(field);
}

}  // namespace

void ShowSaveAsTarget(HWND dialog, int pathId, int addressId, const char* target, int kind) {
  std::string text = target ? target : "";
  if (kind >= 0 && kind <= 2) {
    SetDlgItemTextA(dialog, pathId, text.c_str());
    SetDlgItemTextA(dialog, addressId, "");
  } else if (kind == kOutputMail) {
    size_t cut = text.find('/');
    if (cut == std::string::npos) cut = text.find('\\');
    // Without a separator the whole text is the address, and the path field is cleared so no
    // earlier name stays beside it.
    if (cut == std::string::npos) {
      SetDlgItemTextA(dialog, pathId, "");
      SetDlgItemTextA(dialog, addressId, text.c_str());
    } else {
      SetDlgItemTextA(dialog, addressId, text.substr(0, cut).c_str());
      SetDlgItemTextA(dialog, pathId, text.substr(cut + 1).c_str());
    }
  }
}

int BuildSaveAsTarget(HWND dialog, int pathId, int addressId, char* target, int kind, size_t capacity) {
  if (capacity == 0) return 0;
  // Read whole, so a longer path is refused by its name instead of cut.
  const int typed = GetWindowTextLengthA(GetDlgItem(dialog, pathId));
  std::string path = FieldText(dialog, pathId, std::max(typed, static_cast<int>(capacity)));
  if (path.empty()) {
    Fail(dialog, pathId, kTextNoSaveAs);
    return 0;
  }
  std::string joined = path;
  if (kind == kOutputFtp) {
    joined = "ftp://" + path;
  } else if (kind == kOutputMail) {
    std::string address = FieldText(dialog, addressId, 128);
    if (address.empty()) {
      Fail(dialog, addressId, kTextNoAddress);
      return 0;
    }
    // A leading current-folder mark is dropped for mail: address "ops" with "./day.htm" gives
    // "mailto:ops/day.htm".
    std::string name = path;
    if (name.rfind(".\\", 0) == 0 || name.rfind("./", 0) == 0)
      name.erase(0, 2);
    else if (!name.empty() && name[0] == '.')
      name.erase(0, 1);
    joined = "mailto:" + address;
    if (address.back() != '/' && path[0] != '/') joined += "/";
    joined += name;
  }
  if (joined.size() >= capacity) {
    DisplayReportError(dialog, "Zovevevuv", TooLongReportPathText(joined, capacity - 1).c_str(), 0, 0, 0);
    if (HWND field = GetDlgItem(dialog, pathId)) SetFocus(field);
    return 0;
  }
  std::memcpy(target, joined.c_str(), joined.size() + 1);
  return 1;
}

}  // namespace site
