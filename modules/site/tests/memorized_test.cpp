// Memorized-report files: the exact text written, the reader's defaults and value rules,
// the names of new files and the look-ups by description and file name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "memorized.h"
#include "site_test_support.h"

namespace memorized_test {
namespace {

// Clears the padding bytes along with the fields, which lets the test of line ends compare two
// whole records with memcmp.
std::unique_ptr<site::MemorizedReport> Blank() {
  auto r = std::make_unique<site::MemorizedReport>();
  std::memset(r.get(), 0, sizeof *r);
  return r;
}

// A record with every part filled in. Its three sections differ where the writer treats values
// differently, so one expected text covers those cases.
std::unique_ptr<site::MemorizedReport> ThreeSections() {
  auto r = Blank();
  std::strcpy(r->Description, "Weekly");
  std::strcpy(r->ReportStyle, "(Default)");
  std::strcpy(r->SaveReportAs, "/srv/reports/week.htm");
  std::strcpy(r->SaveToUserName, "ann");
  std::strcpy(r->SaveToPassword, "s3cret");
  std::strcpy(r->ReportLanguage, "English");
  r->OrderBy = 2;
  r->ReportRange = 1;
  std::strcpy(r->StartTime, "00:00:00");
  std::strcpy(r->StopTime, "23:59:59");
  std::strcpy(r->StartDate, "03/01/98");
  std::strcpy(r->StopDate, "03/31/98");
  std::strcpy(r->ReportTitle, "Site");
  r->ContentCount = 3;
  const char* names[] = {"HitsBeginSection", "PagesBeginSection", "HostsBeginSection"};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(r->Sections[i].MarkerName, names[i]);
    r->Sections[i].Kind = i == 0 ? 1 : 2;
    r->Sections[i].ChartType = 3;
    // Just 1 is written as 3D on; the 2 of the later sections is written as 0.
    r->Sections[i].ThreeD = i == 0 ? 1 : 2;
    r->Sections[i].Count = static_cast<WORD>(10 + i);
    // Zero in the middle section makes the writer leave out its sub-elements line.
    r->Sections[i].Columns = i == 1 ? 0 : 5;
    r->Sections[i].Selected = 1;
  }
  return r;
}

TEST(MemorizedReport, WritesTheExactTextAndReadsItBack) {
  sitetest::ProgramFolder program;
  sitetest::LinkedModule module;
  auto r = ThreeSections();
  // The data folder holds no memorized report yet, so numbering starts at 00000001.
  std::string path = site::NewMemorizedReportFileName(site::kMemorizedSummary);
  ASSERT_EQ(site::WriteMemorizedReport(path.c_str(), r.get()), 1);
  std::string text = program.Read("qvm_site/datfiles/00000001.MSS");
  // The expected text uses the module's own scrambling, so it would match even if nothing were
  // scrambled. The separate search for the clear password rules that out.
  std::string scrambled = site::ScramblePassword("s3cret");
  // Sections 0 and 2 have 5 columns and get a SubElements line; section 1 has none and shows just
  // the empty line that would follow it.
  EXPECT_EQ(text,
            "[General]\r\nDescription=Weekly\r\n\r\n[Range]\r\nOrderBy=2\r\nReportRange=1\r\nStartTime=00:00:00\r\n"
            "StopTime=23:59:59\r\nStartDate=03/01/98\r\nStopDate=03/31/98\r\n\r\n[Style]\r\nReportLanguage=English\r\n"
            "ReportStyle=(Default)\r\n\r\n[SaveAs]\r\nSaveReportAs=/srv/reports/week.htm\r\nSaveToUserName=ann\r\n"
            "SaveToPassword=" + scrambled + "\r\n\r\n[Content]\r\nContentCount=3\r\nReportTitle=Site\r\n"
            "Section0_Name=HitsBeginSection\r\nSection0_ItemType=1\r\nSection0_GraphType=3\r\nSection0_3D=1\r\n"
            "Section0_Elements=10\r\n\r\nSection0_SubElements=5\r\n\r\n"
            "Section1_Name=PagesBeginSection\r\nSection1_ItemType=2\r\nSection1_GraphType=3\r\nSection1_3D=0\r\n"
            "Section1_Elements=11\r\n\r\n\r\n"
            "Section2_Name=HostsBeginSection\r\nSection2_ItemType=2\r\nSection2_GraphType=3\r\nSection2_3D=0\r\n"
            "Section2_Elements=12\r\n\r\nSection2_SubElements=5\r\n\r\n");
  EXPECT_EQ(scrambled.find("s3cret"), std::string::npos);
  // The file holds a password, so it must not be readable by the group.
  EXPECT_EQ(std::filesystem::status(program.Path("qvm_site/datfiles/00000001.MSS")).permissions() &
                std::filesystem::perms::group_read,
            std::filesystem::perms::none);

  // Starts out zeroed, so the 0xFFFF found below was put there by the reader.
  auto back = Blank();
  ASSERT_EQ(site::ReadMemorizedReport(path.c_str(), back.get()), 1);
  EXPECT_STREQ(back->SaveToPassword, "s3cret");
  EXPECT_EQ(back->ContentCount, 3);
  EXPECT_EQ(back->Sections[1].Columns, 0xFFFF) << "a missing sub-elements line keeps the template's value";
  EXPECT_EQ(back->Sections[2].Columns, 5);
  EXPECT_EQ(back->Sections[0].ThreeD, 1);
  EXPECT_EQ(back->Sections[1].ThreeD, 0);
  EXPECT_EQ(back->Sections[2].Selected, 1);
  EXPECT_STREQ(back->ReportTitle, "Site");
  // Written again from what was read, the text stays byte for byte (sub-elements aside).
  back->Sections[1].Columns = 0;
  ASSERT_EQ(site::WriteMemorizedReport(path.c_str(), back.get()), 1);
  EXPECT_EQ(program.Read("qvm_site/datfiles/00000001.MSS"), text);
  // Writing to an existing path used up no new number, so the next one is 2.
  EXPECT_EQ(site::NewMemorizedReportFileName(site::kMemorizedSummary),
            program.Folder() + "qvm_site/datfiles/00000002.MSS");
}

TEST(MemorizedReport, ReaderDefaultsAndValueRules) {
  auto empty = Blank();
  // Decoding works on text alone and needs no program folder. A missing number reads as 0xFFFF, a
  // missing text as empty, but the save path has a default of its own and the section count falls
  // back to 0.
  site::DecodeMemorizedReport("[General]\r\nDescription=Bare\r\n\r\n[Content]\r\n", empty.get());
  EXPECT_STREQ(empty->Description, "Bare");
  EXPECT_EQ(empty->OrderBy, 0xFFFF);
  EXPECT_EQ(empty->ReportRange, 0xFFFF);
  EXPECT_STREQ(empty->SaveReportAs, ".\\REPORT.HTM");
  EXPECT_EQ(empty->ContentCount, 0);
  EXPECT_STREQ(empty->ReportTitle, "");

  auto r = Blank();
  // Numbers are read as far as their digits go: "-3x" gives -3, kept in 16 bits as 65533, and
  // "abc" gives 0. A garbled number thus differs from a missing one, which gives 0xFFFF.
  site::DecodeMemorizedReport(
      "[SaveAs]\r\nSaveToPassword=plain\r\n[Content]\r\nContentCount=100\r\nReportTitle=T\r\n"
      "[Range]\r\nReportRange=-3x\r\nOrderBy=abc\r\nStopDate=no end",
      r.get());
  EXPECT_STREQ(r->SaveToPassword, "plain") << "a password kept in the clear reads as it is";
  EXPECT_EQ(r->ContentCount, 0) << "counts outside 1-99 mean no sections";
  EXPECT_EQ(r->ReportRange, static_cast<uint16_t>(-3));
  EXPECT_EQ(r->OrderBy, 0);
  EXPECT_STREQ(r->StopDate, "") << "a last line without CRLF has no value";

  // Section1_Name is found before Section10_Name; elements stay when their line is missing.
  std::string text = "[Content]\r\nContentCount=11\r\n";
  for (int i = 0; i < 11; ++i) text += "Section" + std::to_string(i) + "_Name=N" + std::to_string(i) + "\r\n";
  auto many = Blank();
  // Set beforehand to show that a missing elements line leaves the record's value alone, while
  // missing type and 3D lines do set theirs, to 0xFFFF and -1.
  many->Sections[1].Count = 7;
  site::DecodeMemorizedReport(text, many.get());
  EXPECT_STREQ(many->Sections[1].MarkerName, "N1");
  EXPECT_STREQ(many->Sections[10].MarkerName, "N10");
  EXPECT_EQ(many->Sections[1].Count, 7);
  EXPECT_EQ(many->Sections[1].Kind, 0xFFFF);
  EXPECT_EQ(many->Sections[1].ThreeD, -1);

  // Room for three characters and the terminator: "Longer" is cut to "Lon", and the call still
  // reports the value as found.
  char title[4];
  EXPECT_TRUE(site::GetMemorizedString("[Content]", "ReportTitle", title, sizeof title,
                                       "[Content]\r\nReportTitle=Longer\r\n"));
  EXPECT_STREQ(title, "Lon");
}

TEST(MemorizedReport, LinesEndingInLfReadLikeCrLf) {
  // The text to decode and the two values it must give.
  struct Case {
    const char* text;
    const char* saveAs;
    int range;
  };
  const Case cases[] = {
      // One LF line among CR LF lines: the value stops at its own line end.
      {"[Range]\r\nReportRange=4\n[SaveAs]\r\nSaveReportAs=/srv/report.htm\n[Content]\r\nContentCount=0\r\n",
       "/srv/report.htm", 4},
      {"[SaveAs]\nSaveReportAs=\n[Range]\nReportRange=1\r\n", ".\\REPORT.HTM", 1},  // empty: the default
  };
  // If the value in the first case ran on to the next CR LF, it would swallow the [SaveAs] header
  // and the save path would be lost.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Blank();
    site::DecodeMemorizedReport(c.text, r.get());
    EXPECT_STREQ(r->SaveReportAs, c.saveAs);
    EXPECT_EQ(r->ReportRange, c.range);
  }
  // The same file saved with LF line ends reads into the same record, field for field.
  auto crlf = Blank(), lf = Blank();
  ASSERT_EQ(site::ReadMemorizedReport(QV_SITE_FIXTURES "/memorized/weekly_crlf.MSS", crlf.get()), 1);
  ASSERT_EQ(site::ReadMemorizedReport(QV_SITE_FIXTURES "/memorized/weekly_lf.MSS", lf.get()), 1);
  EXPECT_STREQ(lf->SaveReportAs, "/srv/reports/week.htm");
  EXPECT_STREQ(lf->Sections[1].MarkerName, "PagesBeginSection");
  EXPECT_EQ(std::memcmp(crlf.get(), lf.get(), sizeof *lf), 0);
}

TEST(MemorizedReport, NamesAndLookUps) {
  sitetest::ProgramFolder program;
  sitetest::LinkedModule module;
  // New names count in hexadecimal from the highest number of their own extension: 0000000F.MSS
  // leads to 00000010, and 00000020.MR to 00000021 without affecting the other kind. REMOTE.MSS
  // has no number and does not count.
  program.Write("qvm_site/datfiles/REMOTE.MSS", "[General]\r\nDescription=Remote template\r\n");
  program.Write("qvm_site/datfiles/0000000F.MSS", "[General]\r\nDescription=Monthly\r\n[SaveAs]\r\nSaveReportAs=m.htm\r\n");
  program.Write("qvm_site/datfiles/00000020.MR", "[General]\r\nDescription=Log view\r\n");
  EXPECT_EQ(site::NewMemorizedReportFileName(site::kMemorizedSummary),
            program.Folder() + "qvm_site/datfiles/00000010.MSS");
  EXPECT_EQ(site::NewMemorizedReportFileName(site::kMemorizedLogView),
            program.Folder() + "qvm_site/datfiles/00000021.MR");

  auto r = Blank();
  std::string path;
  // Descriptions match without regard to case, and both the record and the path are handed back.
  // The searches that find nothing pass null for both.
  ASSERT_EQ(site::FindMemorizedReport(3, "MONTHLY", false, r.get(), &path), 1);
  EXPECT_STREQ(r->SaveReportAs, "m.htm");
  EXPECT_EQ(path, program.Folder() + "qvm_site/datfiles/0000000F.MSS");
  EXPECT_EQ(site::FindMemorizedReport(3, "remote.mss", false, nullptr, nullptr), 0) << "names match only when asked";
  // With the flag set the file name is compared too, again ignoring case.
  EXPECT_EQ(site::FindMemorizedReport(3, "remote.mss", true, r.get(), &path), 1);
  EXPECT_STREQ(r->Description, "Remote template");
  EXPECT_EQ(site::FindMemorizedReport(3, "Log view", false, nullptr, nullptr), 0) << "other kinds are not searched";

  auto missing = Blank();
  // The old text shows that the record is cleared even when the file cannot be opened. The call
  // still returns 1, so callers cannot tell a missing file by the result.
  std::strcpy(missing->Description, "stale");
  EXPECT_EQ(site::ReadMemorizedReport((program.Folder() + "nothing.mss").c_str(), missing.get()), 1);
  EXPECT_STREQ(missing->Description, "");
  EXPECT_STREQ(missing->SaveReportAs, "") << "an unopened file gets no defaults";

  // Writing does report failure: the folder is not created and the result is 0.
  EXPECT_EQ(site::WriteMemorizedReport((program.Folder() + "no/such/folder/x.mss").c_str(), r.get()), 0);
}

}  // namespace
}  // namespace memorized_test
