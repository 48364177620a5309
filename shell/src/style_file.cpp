// Reading and writing the report styles file.
#include "qvshell/style_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "qvwin/file.h"
#include "qvwin/gdi_types.h"
#include "qvwin/ini.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"

namespace qvui {

// Reads, writes, lists, renames and deletes report styles held as sections of an INI file. One
// shared set of key names serves both reading and writing, and absent keys fall back to defaults,
// so a partly filled section still yields complete settings. The style names live apart from the
// settings, in a numbered list with its own reader and writer. Renaming or deleting a section
// leaves that list alone, so a caller has to update both. Most access goes through the profile
// calls, but renaming edits the file text directly to keep the section's contents as they are.
const char* const kStyleColorKeys[kStyleColorCount] = {
    "Page Background Color",     "Page Text Color",          "Section Background Color", "Section Text Color",
    "Title Background Color",    "Title Text Color",         "Sub Title Background Color",
    "Sub Title Text Color",      "Odd Row Background Color", "Odd Row Text Color",
    "Even Row Background Color", "Even Row Text Color",      "Table Frame Color"};
// The index ties each key to the same index in the settings' fonts, for reading and writing alike.
// Changing a text here means values already stored under the old key are no longer found.
const char* const kStyleFontKeys[kStyleFontCount] = {"Standard Font", "Section Font", "Title Font", "Sub Title Font",
                                                     "Table Data Font"};

namespace {

// The report writers' colours for absent keys, as RRGGBB.
constexpr const char* kReportColours[kStyleColorCount] = {"80FFFF", "000000", "800080", "FFFFFF", "0000FF",
                                                          "00FF00", "408080", "FFFF00", "C0C0C0", "000000",
                                                          "FFFFFF", "000000", "000000"};

// The size counts the terminator, so at most size - 1 characters come back and longer values are
// cut. The fallback stands in for an absent key, not for one stored empty.
std::string ReadKey(const char* file, const char* section, const char* key, const char* fallback, DWORD size) {
  std::string value(size, '\0');
  DWORD n = GetPrivateProfileStringA(section, key, fallback, value.data(), size, file);
  value.resize(n);
  return value;
}

// The profile call returns an unsigned number; the cast brings a stored -1 back as -1.
int32_t ReadInt(const char* file, const char* section, const char* key, int fallback) {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, file));
}

// Ignores case and blanks before the bracket, and takes the name up to the last closing bracket: "
// [My Style]" names "my style". Blanks inside the brackets count.
bool IsHeaderNaming(std::string_view line, std::string_view name) {
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos || line[b] != '[') return false;
  size_t e = line.rfind(']');
  if (e == std::string_view::npos || e < b) return false;
  std::string_view inside = line.substr(b + 1, e - b - 1);
  return inside.size() == name.size() && strncasecmp(inside.data(), name.data(), name.size()) == 0;
}

}  // namespace

// Red comes first in the text although COLORREF keeps it in the low byte, so the value can't be
// printed as one number: RGB(255, 128, 0) becomes FF8000.
std::string StyleColourText(COLORREF colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
  return text;
}

// Reads at most six hex digits and stops at the first other character. Short text fills from the
// low end, so "FF" is pure blue, and text with no digits is black.
COLORREF ParseStyleColour(std::string_view text) {
  text = text.substr(0, 6);
  unsigned value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + unsigned(digit);
  }
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// One digit per visible column: columns 0 and 2 give "02". ReadStyleSettings looks for each digit,
// so their order does not matter to it.
std::string StyleColumnsText(const bool shown[kStyleColumnCount]) {
  std::string text;
  for (int i = 0; i < kStyleColumnCount; ++i)
    if (shown[i]) text += char('0' + i);
  return text;
}

const char* StyleAlignmentText(StyleAlignment alignment) {
  switch (alignment) {
    case StyleAlignment::Left: return "LEFT";
    case StyleAlignment::Right: return "RIGHT";
    default: return "CENTER";
  }
}

StyleSettings ReadStyleSettings(const char* file, const char* style, StyleColourDefaults colours,
                                int longDescriptionDefault) {
  StyleSettings s;
  if (!file) file = "";
  if (!style) style = "";
  for (int i = 0; i < kStyleColorCount; ++i) {
    const char* fallback = colours == StyleColourDefaults::Report ? kReportColours[i] : "000000";
    s.colors[i] = ParseStyleColour(ReadKey(file, style, kStyleColorKeys[i], fallback, 32));
  }
  for (int i = 0; i < kStyleFontCount; ++i) s.fonts[i] = ReadKey(file, style, kStyleFontKeys[i], "Arial", 64);
  s.background = ReadKey(file, style, "Background Filename", "", MAX_PATH);
  s.logo = ReadKey(file, style, "Logo Filename", "qvlogoss.gif", MAX_PATH);
  // A logo key that is present but empty bypasses the fallback above, so the default is applied
  // again here.
  if (s.logo.empty()) s.logo = "qvlogoss.gif";
  const std::string columns = ReadKey(file, style, "Table Columns", "012", 16);
  for (int i = 0; i < kStyleColumnCount; ++i) s.shown[i] = columns.find(char('0' + i)) != std::string::npos;
  s.sortBy = ReadInt(file, style, "Sort By", 1);
  s.alignmentText = ReadKey(file, style, "Number Alignment", "CENTER", 8);
  // The comparison is exact, so "left" counts as centred. alignmentText keeps what was read, but
  // WriteStyleSettings saves from the enum, so a save replaces unknown text with CENTER.
  s.alignment = s.alignmentText == "LEFT"    ? StyleAlignment::Left
                : s.alignmentText == "RIGHT" ? StyleAlignment::Right
                                             : StyleAlignment::Center;
  s.longDescription = ReadInt(file, style, "Long Description", longDescriptionDefault);
  s.tocWidth = ReadInt(file, style, "TOC Width", 20);
  s.frameWidth = ReadInt(file, style, "Frame Width", 1);
  s.framePage = ReadInt(file, style, "Frame Page", 0);
  return s;
}

bool WriteStyleSettings(const char* file, const char* style, const StyleSettings& s) {
  bool ok = true;
  auto put = [&](const char* key, const std::string& value) {
    // The write stands before "&& ok" so that it still runs after an earlier failure; the other
    // way round, one failed key would skip the rest.
    ok = WritePrivateProfileStringA(style, key, value.c_str(), file) && ok;
  };
  for (int i = 0; i < kStyleColorCount; ++i) put(kStyleColorKeys[i], StyleColourText(s.colors[i]));
  for (int i = 0; i < kStyleFontCount; ++i) put(kStyleFontKeys[i], s.fonts[i]);
  put("Background Filename", s.background);
  put("Logo Filename", s.logo);
  put("Table Columns", StyleColumnsText(s.shown));
  put("Sort By", std::to_string(s.sortBy));
  put("Number Alignment", StyleAlignmentText(s.alignment));
  put("Long Description", s.longDescription ? "1" : "0");
  put("Frame Page", s.framePage ? "1" : "0");
  put("Frame Width", std::to_string(s.frameWidth));
  put("TOC Width", std::to_string(s.tocWidth));
  return ok;
}

std::vector<std::string> ReadStyleNames(const char* file) {
  std::vector<std::string> names;
  for (int n = 1;; ++n) {
    const std::string key = "Style " + std::to_string(n);
    std::string name = ReadKey(file, kStyleListSection, key.c_str(), "", 260);
    // The first missing or empty number ends the list: with Style 1 and Style 3 only the first is
    // returned. Writers must number without gaps.
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

bool WriteStyleNames(const char* file, const std::vector<std::string>& names, size_t oldCount) {
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string key = "Style " + std::to_string(i + 1);
    ok = WritePrivateProfileStringA(kStyleListSection, key.c_str(), names[i].c_str(), file) && ok;
  }
  // Going from three names to one removes Style 2 and Style 3, which ReadStyleNames would
  // otherwise still return. A null value deletes the key.
  for (size_t i = names.size(); i < oldCount; ++i) {
    const std::string key = "Style " + std::to_string(i + 1);
    ok = WritePrivateProfileStringA(kStyleListSection, key.c_str(), nullptr, file) && ok;
  }
  return ok;
}

bool RenameStyleSection(const char* file, const char* from, const char* to) {
  // A line break in the new name would split the header into extra lines of the file.
  if (!file || !from || !to || !*to || std::strpbrk(to, "\r\n")) return false;
  std::string text;
  if (!qvp::ReadWholeFile(file, text)) return false;
  // Changing only the case of a name is allowed; without this the section would collide with
  // itself.
  bool sameName = strcasecmp(from, to) == 0;
  size_t found = std::string::npos, foundEnd = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first matching header is taken, but the scan runs on so that a later section already
    // called `to` still stops the rename before anything is written.
    if (IsHeaderNaming(line, from) && found == std::string::npos) {
      found = at;
      // The end excludes CR and LF, so the file keeps its own line endings.
      foundEnd = at + line.size();
    } else if (!sameName && IsHeaderNaming(line, to)) {
      return false;
    }
    at = next;
  }
  if (found == std::string::npos) return false;
  text.replace(found, foundEnd - found, "[" + std::string(to) + "]");
  auto path = qvp::ResolveExisting(file);
  return path && qvp::ReplaceFileWhole(*path, text, 0600);
}

bool DeleteStyleSection(const char* file, const char* style) {
  if (!file || !style) return false;
  // A null key removes the whole section with its keys.
  return WritePrivateProfileStringA(style, nullptr, nullptr, file) != FALSE;
}

}  // namespace qvui
