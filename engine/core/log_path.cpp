// NormalizeLogPath: relative markers and date macros of stored log paths.
#include "log_path.h"

#include <cstring>

#include "hitcore/settings.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "time_helpers.h"

namespace hitcore {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Formatted(const char* format, int64_t when) {
  DWORD value = static_cast<DWORD>(when);
  char text[64];
  FormatDateTime(text, sizeof text, format, LocalTimeOf(&value), nullptr);
  return text;
}

// ASCII case change only: month names are never folded by locale.
std::string Cased(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Macros that write one conversion of the time base (or of yesterday for the "y" forms),
// in the order they are tried; the month-name forms are handled apart.
struct Macro {
  // Names are lower case here, but the text is matched against them without regard to case.
  const char* name;
  const char* format;
  bool yesterday;
};
// No name is the beginning of another, since each ends at its own closing "%", so at most one
// entry can match at a position.
constexpr Macro kMacros[] = {
    {"%hour%", "%H", false},  {"%minute%", "%M", false}, {"%second%", "%S", false}, {"%month%", "%m", false},
    {"%mm%", "%m", false},    {"%mon%", "%b", false},    {"%day%", "%d", false},    {"%dd%", "%d", false},
    {"%year%", "%y", false},  {"%yy%", "%y", false},     {"%yyyy%", "%Y", false},   {"%ymonth%", "%m", true},
    {"%yday%", "%d", true},   {"%yyear%", "%y", true},
};

}  // namespace

// With base "C:\web\bin\", "..\logs\a.log" becomes "C:\web\logs\a.log". Only the first marker is
// resolved; a second "..\" stays in the result.
std::string ResolveRelativePath(std::string_view path, std::string_view base) {
  if (path.size() >= 3 && path[0] == '.' && path[1] == '.' && IsSeparator(path[2])) {
    std::string folder(base);
    if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
    size_t cut = folder.find_last_of("\\/:");
    // The separator or drive colon stays, because the rest of the path is appended directly; a
    // base without either leaves an empty folder.
    folder.resize(cut == std::string::npos ? 0 : cut + 1);
    return folder + std::string(path.substr(3));
  }
  // Nothing is inserted between the two parts, so the base has to end with its own separator.
  if (path.size() >= 2 && path[0] == '.' && IsSeparator(path[1])) return std::string(base) + std::string(path.substr(2));
  return std::string(path);
}

std::string ExpandDateMacros(std::string_view text, int64_t now) {
  std::string out;
  // Each "%date-N%" moves this back for the macros behind it; those already written keep their
  // date, and several add up.
  int64_t base = now;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    if (qvp::StartsNoCase(text.substr(i), "%date-")) {
      // Without a closing "%" the search below finds no macro either, and the text is kept as
      // written.
      size_t close = text.find('%', i + 6);
      if (close != std::string_view::npos) {
        std::string days(text.substr(i + 6, close - i - 6));
        // "%date-7%" subtracts 604800 seconds and writes nothing itself.
        base -= FieldToLong(days.c_str()) * 86400;
        i = close + 1;
        continue;
      }
    }
    const Macro* found = nullptr;
    for (const Macro& m : kMacros)
      if (qvp::StartsNoCase(text.substr(i), m.name)) {
        found = &m;
        break;
      }
    if (!found) {
      out += text[i++];
      continue;
    }
    // The "y" forms count from now, so "%date-N%" does not shift them.
    std::string value = Formatted(found->format, found->yesterday ? now - 86400 : base);
    // The case typed in the path picks the case of the month name; a mixed form such as "%Mon%"
    // leaves it as formatted.
    if (std::strcmp(found->name, "%mon%") == 0) {
      std::string_view written = text.substr(i, 5);
      if (written == "%mon%") value = Cased(value, false);
      else if (written == "%MON%") value = Cased(value, true);
    }
    out += value;
    i += std::strlen(found->name);
  }
  return out;
}

}  // namespace hitcore

extern "C" BOOL NormalizeLogPath(LPSTR path, LPCSTR base, int capacity) {
  if (!path || capacity <= 0) return FALSE;
  std::string resolved = hitcore::ResolveRelativePath(path, base ? base : "");
  // Expansion runs after resolution, so macros in the base folder are expanded too.
  std::string expanded = hitcore::ExpandDateMacros(resolved, qvp::UnixNow());
  // The second test keeps room for the final zero: a capacity of 100 takes 99 characters. On
  // failure the caller's path is left unchanged.
  if (expanded.size() > hitcore::kMaxLogPath || expanded.size() >= static_cast<size_t>(capacity)) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(path, expanded.c_str(), expanded.size() + 1);
  return TRUE;
}
