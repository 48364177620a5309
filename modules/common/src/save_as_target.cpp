/*
 * Converts between the path and address fields of a dialog and the one target text that a report
 * run takes. Joining puts the link prefix in front while splitting expects it already removed, so
 * a caller strips the prefix before a round trip. The split and join work on plain strings, which
 * lets an unattended run apply the same checks as a dialog; the dialog functions add field access
 * and focus.
 */
#include "save_as_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvwin/dialog.h"
#include "qvwin/window.h"
#include "error_sink.h"
#include "report_paths.h"

namespace qvmod {
namespace {

constexpr UINT kTextNoSaveAs = 10145, kTextNoAddress = 32005;
constexpr int kOutputFtp = 1, kOutputMail = 3;

std::string FieldText(HWND dialog, int id, int room) {
  std::string text(static_cast<size_t>(room) + 1, '\0');
  int n = GetDlgItemTextA(dialog, id, text.data(), room + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}


}  // namespace

void SplitSaveAsTarget(const std::string& target, int kind, std::string* path, std::string* address) {
  path->clear();
  address->clear();
  if (kind != kOutputMail) {
    *path = target;
    return;
  }
  // The first slash ends the address; a backslash counts only when there is no slash at all.
  // "ann@site/rep.htm" gives address "ann@site" and path "rep.htm".
  size_t cut = target.find('/');
  if (cut == std::string::npos) cut = target.find('\\');
  if (cut == std::string::npos) {
    *address = target;
  } else {
    *address = target.substr(0, cut);
    *path = target.substr(cut + 1);
  }
}

void ShowSaveAsTarget(HWND dialog, int pathId, int addressId, const char* target, int kind) {
  if (kind < 0 || kind > kOutputMail) return;
  std::string path, address;
  SplitSaveAsTarget(target ? target : "", kind, &path, &address);
  SetDlgItemTextA(dialog, pathId, path.c_str());
  SetDlgItemTextA(dialog, addressId, address.c_str());
}

TargetCheck JoinSaveAsTarget(const std::string& path, const std::string& address, int kind, size_t capacity,
                             std::string* target) {
  if (path.empty()) return TargetCheck::kNoPath;
  std::string joined = path;
  if (kind == kOutputFtp) {
    joined = "ftp://" + path;
  } else if (kind == kOutputMail) {
    if (address.empty()) return TargetCheck::kNoAddress;
    // A leading ".\", "./" or lone "." goes, since the name follows an address here: ".\rep.htm"
    // for "ann@site" becomes "mailto:ann@site/rep.htm".
    std::string name = path;
    if (name.rfind(".\\", 0) == 0 || name.rfind("./", 0) == 0)
      name.erase(0, 2);
    else if (!name.empty() && name[0] == '.')
      name.erase(0, 1);
    joined = "mailto:" + address;
    if (address.back() != '/' && path[0] != '/') joined += "/";
    joined += name;
  }
  *target = joined;
  // The terminator takes one byte of the capacity: of 260, a text of 259 characters fits and one
  // of 260 does not.
  return joined.size() >= capacity ? TargetCheck::kTooLong : TargetCheck::kOk;
}

void ReportTargetCheck(HWND dialog, TargetCheck check, const std::string& target, size_t capacity) {
  if (check == TargetCheck::kNoPath || check == TargetCheck::kNoAddress)
    DisplayReportError(dialog, "Zovevevuv", nullptr, 0, check == TargetCheck::kNoPath ? kTextNoSaveAs : kTextNoAddress, 0);
  else if (check == TargetCheck::kTooLong)
    DisplayReportError(dialog, "Zovevevuv", TooLongReportPathText(target, capacity - 1).c_str(), 0, 0, 0);
}

int BuildSaveAsTarget(HWND dialog, int pathId, int addressId, char* target, int kind, size_t capacity) {
  if (capacity == 0) return 0;
  // Read whole, so a longer path is refused by its name instead of cut.
  const int typed = GetWindowTextLengthA(GetDlgItem(dialog, pathId));
  std::string path = FieldText(dialog, pathId, std::max(typed, static_cast<int>(capacity)));
  std::string address = kind == kOutputMail ? FieldText(dialog, addressId, 128) : std::string();
  std::string joined;
  TargetCheck check = JoinSaveAsTarget(path, address, kind, capacity, &joined);
  if (check != TargetCheck::kOk) {
    ReportTargetCheck(dialog, check, joined, capacity);
    if (HWND field = GetDlgItem(dialog, check == TargetCheck::kNoAddress ? addressId : pathId)) SetFocus(field);
    return 0;
  }
  // Reached only after a passed check, so the terminator fits and a refused entry leaves the
  // caller's buffer unchanged.
  std::memcpy(target, joined.c_str(), joined.size() + 1);
  return 1;
}

}  // namespace qvmod
