// The report style as the report writers read it: the section read by the one styles-file
// reader, put into the writers' text form.
#include <cstdio>
#include <cstring>

#include "qvshell/report_text.h"
#include "qvshell/style_file.h"

namespace {

// Converts the settings that ReadStyleSettings returns into the fixed character arrays and numbers
// of ReportStyle. Strings go through Copy, which takes the array size from the type, cuts what
// does not fit and always terminates.
template <size_t N>
void Copy(char (&out)[N], const std::string& value) {
  std::snprintf(out, N, "%s", value.c_str());
}

}  // namespace

void qvui::ReadReportStyle(ReportStyle* style, LPCSTR section, LPCSTR file, int longDescriptionDefault) {
  if (!style) return;
  // Gives every field a defined value before the filling starts.
  std::memset(style, 0, sizeof *style);
  const StyleSettings s = ReadStyleSettings(file, section, StyleColourDefaults::Report, longDescriptionDefault);
  // The order must follow the indexes of s.colors, because the loop below pairs the two by
  // position; swapping two rows would swap two colours in the reports.
  char* colours[kStyleColorCount] = {style->PageBackgroundColor,    style->PageTextColor,
                                     style->SectionBackgroundColor, style->SectionTextColor,
                                     style->TitleBackgroundColor,   style->TitleTextColor,
                                     style->SubTitleBackgroundColor, style->SubTitleTextColor,
                                     style->OddRowBackgroundColor,  style->OddRowTextColor,
                                     style->EvenRowBackgroundColor, style->EvenRowTextColor,
                                     style->TableFrameColor};
  // The 8 bytes hold the '#', up to six characters of colour and the terminator.
  for (int i = 0; i < kStyleColorCount; ++i) std::snprintf(colours[i], 8, "#%s", StyleColourText(s.colors[i]).c_str());
  Copy(style->BackgroundPicture, s.background);
  Copy(style->LogoFile, s.logo);
  // The fonts are also matched by position: 0 is the standard font and 4 the table font.
  Copy(style->StandardFontName, s.fonts[0]);
  Copy(style->SectionFontName, s.fonts[1]);
  Copy(style->TitleFontName, s.fonts[2]);
  Copy(style->SubTitleFontName, s.fonts[3]);
  Copy(style->TableFontName, s.fonts[4]);
  for (int i = 0; i < kStyleColumnCount; ++i) style->TableColumns[i] = s.shown[i] ? 1 : 0;
  style->SortBy = s.sortBy;
  Copy(style->NumberAlignment, s.alignmentText);
  style->FramePage = s.framePage;
  style->FrameWidth = s.frameWidth;
  style->TocWidth = s.tocWidth;
  style->LongDescription = s.longDescription;
}

// The form without a default for C callers; it passes 0 as the long-description default.
extern "C" void ReadReportStyle(ReportStyle* style, LPCSTR section, LPCSTR file) {
  qvui::ReadReportStyle(style, section, file, 0);
}
