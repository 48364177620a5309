// The report style as read from one section of the style settings file.
#include <cstring>

#include "qvshell/report_text.h"
#include "qvwin/ini.h"

namespace {

// A colour: "#" and at most six characters of the setting.
void ReadColour(char* out, const char* key, const char* fallback, LPCSTR section, LPCSTR file) {
  char value[7] = {};
  GetPrivateProfileStringA(section, key, fallback, value, sizeof value, file);
  out[0] = '#';
  std::strcpy(out + 1, value);
}

void ReadText(char* out, DWORD size, const char* key, const char* fallback, LPCSTR section, LPCSTR file) {
  GetPrivateProfileStringA(section, key, fallback, out, size, file);
}

}  // namespace

void qvui::ReadReportStyle(ReportStyle* style, LPCSTR section, LPCSTR file, int longDescriptionDefault) {
  if (!style) return;
  std::memset(style, 0, sizeof *style);
  if (!section) section = "";
  if (!file) file = "";
  ReadColour(style->PageBackgroundColor, "Page Background Color", "80FFFF", section, file);
  ReadColour(style->PageTextColor, "Page Text Color", "000000", section, file);
  ReadColour(style->SectionBackgroundColor, "Section Background Color", "800080", section, file);
  ReadColour(style->SectionTextColor, "Section Text Color", "FFFFFF", section, file);
  ReadColour(style->TitleBackgroundColor, "Title Background Color", "0000FF", section, file);
  ReadColour(style->TitleTextColor, "Title Text Color", "00FF00", section, file);
  ReadColour(style->SubTitleBackgroundColor, "Sub Title Background Color", "408080", section, file);
  ReadColour(style->SubTitleTextColor, "Sub Title Text Color", "FFFF00", section, file);
  ReadColour(style->OddRowBackgroundColor, "Odd Row Background Color", "C0C0C0", section, file);
  ReadColour(style->OddRowTextColor, "Odd Row Text Color", "000000", section, file);
  ReadColour(style->EvenRowBackgroundColor, "Even Row Background Color", "FFFFFF", section, file);
  ReadColour(style->EvenRowTextColor, "Even Row Text Color", "000000", section, file);
  ReadColour(style->TableFrameColor, "Table Frame Color", "000000", section, file);
  ReadText(style->BackgroundPicture, sizeof style->BackgroundPicture, "Background Filename", "", section, file);
  ReadText(style->LogoFile, sizeof style->LogoFile, "Logo Filename", "qvlogoss.gif", section, file);
  if (style->LogoFile[0] == '\0') std::strcpy(style->LogoFile, "qvlogoss.gif");
  ReadText(style->StandardFontName, sizeof style->StandardFontName, "Standard Font", "Arial", section, file);
  ReadText(style->SectionFontName, sizeof style->SectionFontName, "Section Font", "Arial", section, file);
  ReadText(style->TitleFontName, sizeof style->TitleFontName, "Title Font", "Arial", section, file);
  ReadText(style->SubTitleFontName, sizeof style->SubTitleFontName, "Sub Title Font", "Arial", section, file);
  ReadText(style->TableFontName, sizeof style->TableFontName, "Table Data Font", "Arial", section, file);
  char columns[16];
  ReadText(columns, sizeof columns, "Table Columns", "012", section, file);
  for (int i = 0; i < 4; ++i) style->TableColumns[i] = std::strchr(columns, '0' + i) ? 1 : 0;
  style->SortBy = static_cast<int32_t>(GetPrivateProfileIntA(section, "Sort By", 1, file));
  ReadText(style->NumberAlignment, sizeof style->NumberAlignment, "Number Alignment", "CENTER", section, file);
  style->FramePage = static_cast<int32_t>(GetPrivateProfileIntA(section, "Frame Page", 0, file));
  style->FrameWidth = static_cast<int32_t>(GetPrivateProfileIntA(section, "Frame Width", 1, file));
  style->TocWidth = static_cast<int32_t>(GetPrivateProfileIntA(section, "TOC Width", 20, file));
  style->LongDescription =
      static_cast<int32_t>(GetPrivateProfileIntA(section, "Long Description", longDescriptionDefault, file));
}

extern "C" void ReadReportStyle(ReportStyle* style, LPCSTR section, LPCSTR file) {
  qvui::ReadReportStyle(style, section, file, 0);
}
