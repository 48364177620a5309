// The styles file: a section renamed or deleted by its header line only, and colours read
// and written as RRGGBB.
#include <gtest/gtest.h>

#include <string>

#include "qvshell/style_file.h"
#include "qvwin/gdi_types.h"
#include "qvwin/ini.h"
#include "test_support.h"

namespace style_file_test {
namespace {

// The name Blue stands here as a plain value, in brackets inside the Note section's font value,
// and as the header [BLUE], in three spellings, so a loose text replacement would show.
constexpr const char* kStyles =
    "[Zovevevuv Styles]\r\nStyle 1=Blue\r\nStyle 2=Note\r\n\r\n"
    "[Note]\r\nStandard Font=[Blue] and [blue]\r\n\r\n[BLUE]\r\nPage Background Color=0000ff\r\n";

TEST(StyleFile, RenameAndDeleteTouchOnlyTheHeaderLine) {
  qvtest::TempDir dir;
  const std::string file = dir.Write("Style.ini", kStyles);
  EXPECT_FALSE(qvui::RenameStyleSection(file.c_str(), "Blue", "Note"));  // taken
  EXPECT_FALSE(qvui::RenameStyleSection(file.c_str(), "Green", "Red"));  // no such section
  EXPECT_EQ(qvtest::ReadAll(file), kStyles);
  ASSERT_TRUE(qvui::RenameStyleSection(file.c_str(), "Blue", "Navy"));
  std::string expected = kStyles;
  // std::string::find is case-sensitive, so it passes over [Blue] and [blue] in the font line and
  // lands on the header, whose 6 characters are replaced.
  expected.replace(expected.find("[BLUE]"), 6, "[Navy]");
  EXPECT_EQ(qvtest::ReadAll(file), expected);
  EXPECT_EQ(qvui::ReadStyleSettings(file.c_str(), "navy", qvui::StyleColourDefaults::Wizard, 1).colors[0],
            RGB(0, 0, 255));
  ASSERT_TRUE(qvui::DeleteStyleSection(file.c_str(), "NAVY"));
  EXPECT_EQ(qvtest::ReadAll(file).find("Navy"), std::string::npos);
  EXPECT_NE(qvtest::ReadAll(file).find("Standard Font=[Blue] and [blue]"), std::string::npos);
}

TEST(StyleFile, ColoursAreSixHexDigitsRedFirst) {
  // Of "12345678" only the first six digits count. "AB" is read as the number 0x0000AB, so it
  // lands in blue, and "zz" gives black.
  const struct {
    const char* text;
    COLORREF colour;
  } cases[] = {{"FF8000", RGB(255, 128, 0)}, {"ff8000", RGB(255, 128, 0)}, {"12345678", RGB(0x12, 0x34, 0x56)},
               {"zz", RGB(0, 0, 0)},         {"", RGB(0, 0, 0)},          {"AB", RGB(0, 0, 0xAB)}};
  for (const auto& c : cases) EXPECT_EQ(qvui::ParseStyleColour(c.text), c.colour) << c.text;
  EXPECT_EQ(qvui::StyleColourText(RGB(0x12, 0xAB, 0x03)), "12AB03");
  const bool shown[4] = {false, true, false, true};
  // The digits are zero-based indexes: entries 1 and 3 are true, which gives "13".
  EXPECT_EQ(qvui::StyleColumnsText(shown), "13");
}

}  // namespace
}  // namespace style_file_test
