/*
 * Checks the helpers that build a link from a type number and a text, take it apart again, and
 * sort report files by extension. Building and splitting are tested apart and then chained, so
 * that a local path must come back unchanged.
 */
#include "qvshell/link_text.h"

#include <gtest/gtest.h>

namespace link_text_test {
namespace {

TEST(LinkText, MakeFollowsTypeRules) {
  struct Case {
    int type;
    const char* text;
    bool ok;
    const char* link;
  } cases[] = {
      {0, ".\\REPORT.HTM", true, "file:///.\\REPORT.HTM"},
      {1, "host/dir/r.htm", true, "ftp://host/dir/r.htm"},
      {1, "host\\dir", false, "ftp://"},        // backslash
      {1, "/dir/r.htm", false, "ftp://"},       // starts with "/"
      {1, "hostonly", false, "ftp://"},         // no folder
      {3, "a@b.c/r.htm", true, "mailto:a@b.c/r.htm"},
      {3, "nobody/r.htm", false, "mailto:"},    // no "@"
      {4, "dsn", true, "odbc:dsn"},
      {2, "ftp://kept/as/is", true, "ftp://kept/as/is"},  // already a link
      {2, "FTP://x/y", true, "http://FTP://x/y"},         // prefixes compared with case
      {9, "other", true, "other"},
  };
  for (const Case& c : cases) {
    std::string link;
    EXPECT_EQ(qvui::MakeLinkText(c.type, c.text, &link), c.ok) << c.text;
    EXPECT_EQ(link, c.link) << c.text;
  }
}

TEST(LinkText, SplitAndRoundTrip) {
  struct Case {
    const char* link;
    int type;
    const char* rest;
  } cases[] = {
      {"MAILTO:a@b.c/r.htm", 3, "a@b.c/r.htm"},
      {"ftp://host/r.htm", 1, "host/r.htm"},
      {"odbc:dsn", 4, "dsn"},
      {"c:\\x.htm", 0, "c:\\x.htm"},
      {"..\\up.htm", 0, "..\\up.htm"},
      {"file:///c|/web/r.htm", 0, "c:\\web\\r.htm"},
      {"file:///srv/r.htm", 0, "/srv/r.htm"},
      {"file:///REPORT.HTM", 0, "REPORT.HTM"},
      {"plain.htm", 0, "plain.htm"},
  };
  // Prefixes match without regard to case here, unlike in MakeLinkText. A drive written as "c|"
  // turns back into "c:" and its slashes into backslashes, while a path without a drive keeps its
  // slashes.
  for (const Case& c : cases) {
    std::string rest;
    EXPECT_EQ(qvui::SplitLinkText(c.link, &rest), c.type) << c.link;
    EXPECT_EQ(rest, c.rest) << c.link;
  }
  for (const char* path : {"/srv/r.htm", "/r.htm", "REPORT", ".\\REPORT.HTM", "./a/b.htm"}) {
    std::string link, back;
    ASSERT_TRUE(qvui::MakeLinkText(0, path, &link));
    EXPECT_EQ(qvui::SplitLinkText(link, &back), 0);
    EXPECT_EQ(back, path) << link;
  }
  char out[8];
  // Eight bytes hold seven characters and the end byte, so "host/long/name" is cut to "host/lo".
  EXPECT_EQ(SplitLinkText(out, sizeof out, "ftp://host/long/name"), 1);
  EXPECT_STREQ(out, "host/lo");  // bounded by the caller's buffer
}

TEST(LinkText, ReportFileKinds) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"REPORT.HTML", 0}, {"report.doc", 1}, {"x.Xls", 2}, {"r.cma", 3}, {"r.TXT", 4},
               {"x.Htm", 0},       {"a.b", 6},        {"summary", 6}, {"r.cvs", 6}, {nullptr, 6}};
  // The extension is compared without case; an unknown one, none at all, or a null name gives 6.
  for (const Case& c : cases) EXPECT_EQ(GetReportFileType(c.name), c.kind) << (c.name ? c.name : "null");
}

}  // namespace
}  // namespace link_text_test
