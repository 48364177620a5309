#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvshell/helpers.h"

namespace text_scan_test {
namespace {

TEST(TextScan, FindStringFoldsAsciiOnly) {
  char page[] = "<html><TITLE>x</title>\xC4\xe4";
  char* end = page + std::strlen(page);
  EXPECT_EQ(QVUI_FindString(page, end, "<title>"), page + 6);
  EXPECT_EQ(QVUI_FindString(page, end, "</TITLE>"), page + 14);
  EXPECT_EQ(QVUI_FindString(page, end, "\xe4"), page + 23);  // no folding above 127
  EXPECT_EQ(QVUI_FindString(page, end, "missing"), nullptr);
  EXPECT_EQ(QVUI_FindString(end, page, "x"), nullptr);       // end before start
  EXPECT_EQ(QVUI_FindString(page, page + 3, "<html>"), nullptr);  // must fit before end
}

TEST(TextScan, WhitespaceAndWords) {
  char text[] = " \t\r\nword next\r\n";
  int remaining = static_cast<int>(std::strlen(text));
  char* p = QVUI_EatWhitespace(text, &remaining);
  EXPECT_EQ(p, text + 4);
  EXPECT_EQ(remaining, 11);

  char out[16];
  int rest = remaining;
  char* q = QVUI_EatNonWhitespace(p, &rest, out, sizeof out, FALSE);
  EXPECT_STREQ(out, "word");
  EXPECT_EQ(q, p + 4);
  rest = remaining;
  QVUI_EatNonWhitespace(p, &rest, out, sizeof out, TRUE);
  EXPECT_STREQ(out, "word next");
  EXPECT_EQ(rest, 2);

  // A small out buffer gets size - 1 characters and the zero, never more.
  char small[4] = {'#', '#', '#', '#'};
  rest = remaining;
  char* stop = QVUI_EatNonWhitespace(p, &rest, small, 3, FALSE);
  EXPECT_EQ(std::string(small, 4), std::string("wo\0#", 4));
  EXPECT_EQ(stop, p + 2);
}

TEST(TextScan, EnclosedStretches) {
  char page[] = "<meta name=\"a\"> plain content=\"no\" <meta content=\"yes\">";
  char* end = page + std::strlen(page);
  int remaining = static_cast<int>(std::strlen(page));
  int length = 0;
  // Without the tag rule the first occurrence in plain text is found.
  char* r = QVUI_FindEnclosedString(page, "content=\"", "\"", end, &remaining, &length, FALSE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r - length, length), "content=\"no\"");
  EXPECT_EQ(remaining, static_cast<int>(end - r));

  // With it, the plain-text occurrence ends the search.
  remaining = static_cast<int>(std::strlen(page));
  EXPECT_EQ(QVUI_FindEnclosedString(page, "content=\"", "\"", end, &remaining, &length, TRUE), nullptr);

  char tag[] = "<a x> <meta content=\"yes\">";
  char* tag_end = tag + std::strlen(tag);
  remaining = static_cast<int>(std::strlen(tag));
  r = QVUI_FindEnclosedString(tag, "content=\"", "\"", tag_end, &remaining, &length, TRUE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r - length, length), "content=\"yes\"");

  // A closing text beyond the tag's end is not taken.
  char split[] = "<meta content=x> \"";
  remaining = static_cast<int>(std::strlen(split));
  EXPECT_EQ(QVUI_FindEnclosedString(split, "content=", "\"", split + std::strlen(split), &remaining, &length, TRUE),
            nullptr);

  remaining = 3;
  EXPECT_EQ(QVUI_FindEnclosedString(page, "content=\"", "\"", end, &remaining, &length, FALSE), nullptr);
}

}  // namespace
}  // namespace text_scan_test
