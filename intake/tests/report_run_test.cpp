// Imported profiles and memorized reports run by the main program (`quorvane /rf`) give the
// figures of the old definitions: a newer-layout profile run as it stood before the import, and
// an older-layout binary profile whose filters decide the count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "old_install.h"
#include "test_support.h"

namespace report_run_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the \r\n
// that the description searches below rely on.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the built program folder, which is its own data folder.
class Folder {
 public:
  // The contents land straight in the temporary folder. They are true copies, not links, so a run
  // may change files without touching the built folder or another Folder.
  Folder() { fs::copy(QV_TEST_PROGRAM_DIR, dir_.path(), fs::copy_options::recursive); }
  const std::string& path() const { return dir_.path(); }
  fs::path Data() const { return fs::path(path()) / "qvm_site/datfiles"; }

  // Runs a program on the folder; its exit status, -signal when killed.
  int Run(const std::string& program, const std::vector<std::string>& args) const {
    return intaketest::RunProgram(program, args, {"QV_PROGRAM_DIR=" + path(), "QV_DATA_DIR=" + path(), "TZ=UTC"},
                                  path() + "/run.err");
  }
  int Report(const std::string& profile, const std::string& report) const {
    return Run(path() + "/quorvane", {"/rf", profile, report});
  }
  int Import(const std::string& old) const {
    // Written before the driver starts, which gets no arguments: this entry is what names the old
    // folder. An earlier QV_PREV.INI is replaced.
    intaketest::Put(path(), "QV_PREV.INI", "[Previous]\r\nInstallPath=" + old + "\r\n");
    return Run(QV_INTAKE_DRIVER, {});
  }
  // The name of the profile file with that description.
  std::string ProfileNamed(const std::string& description) const {
    for (const auto& e : fs::directory_iterator(Data())) {
      // The closing \r\n ties the match to the end of the line, so "Pages" does not find
      // "Description=Pages report". If several files match, the first in directory order wins, and
      // that order is unspecified; if none does, the result is empty.
      if (e.path().extension() == ".wlp" && Slurp(e.path()).find("Description=" + description + "\r\n") != std::string::npos)
        return e.path().filename().string();
    }
    return "";
  }
  // The report file whose description is `description`.
  std::string ReportNamed(const std::string& description) const {
    for (const auto& e : fs::directory_iterator(Data())) {
      if (e.path().extension() == ".MSS" && Slurp(e.path()).find("Description=" + description + "\r\n") != std::string::npos)
        return e.path().filename().string();
    }
    return "";
  }

 private:
  qvtest::TempDir dir_;
};

// Every figure of the report's statistics rows, by label.
std::map<std::string, std::string> Figures(const std::string& report) {
  std::map<std::string, std::string> figures;
  const std::string open = "<TD>", mid = "</TD><TD CLASS=\"n\">";
  // Looks for the seam between a label cell and a figure cell, then goes back to the label's start
  // and on to the figure's end. <TD>All hits</TD><TD CLASS="n">2</TD> gives "All hits" -> "2". A
  // label met again overwrites its earlier figure, and an empty report gives an empty map.
  for (size_t at = report.find(mid); at != std::string::npos; at = report.find(mid, at + mid.size())) {
    const size_t labelAt = report.rfind(open, at);
    const size_t end = report.find("</TD>", at + mid.size());
    if (labelAt == std::string::npos || end == std::string::npos) break;
    const std::string label = report.substr(labelAt + open.size(), at - labelAt - open.size());
    // In a row with a second figure the seam matches again, but the nearest <TD> is still the
    // label's, so the text between holds tags and is passed over. Just the first figure after a
    // label counts.
    if (label.empty() || label.find_first_of("<>\r\n") != std::string::npos) continue;
    figures[label] = report.substr(at + mid.size(), end - at - mid.size());
  }
  return figures;
}

std::string ReportText(const std::string& out) {
  return "[General]\r\nDescription=Site report\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n[Style]\r\n"
         "ReportLanguage=English\r\nReportStyle=Standard\r\n[SaveAs]\r\nSaveReportAs=" + out + "\r\n[Content]\r\n";
}

TEST(ImportedReportRun, NewerProfileGivesTheFiguresOfItsOldDefinition) {
  qvtest::TempDir old, logs;
  intaketest::Put(logs.path(), "access.log", intaketest::SampleLog());
  const std::string profile =
      "[Profile]\r\nVersion=4\r\nDescription=Shop\r\nLogFilePath=" + logs.path() + "/access.log\r\n"
      "[Filter1]\r\nName=Everything\r\nFilterType=include\r\nReturnCodes=*\r\nDirectory=/\r\nFiles=*.*\r\n"
      "IncludeSubDirs=1\r\n"
      "[Filter2]\r\nName=Not the office\r\nFilterType=exclude\r\nUsers=10.0.0.2\r\nIncludeSubDirs=1\r\n";
  intaketest::Put(old.path(), "qvm_site/datfiles/0000000A.wlp", profile);
  intaketest::Put(old.path(), "qvm_site/datfiles/00000001.mss", ReportText(old.path() + "/unused.htm"));

  Folder before, after;
  // The same profile text, with the same absolute log path, goes into the old installation and
  // into this folder, so the two reports differ only by the import.
  intaketest::Put(before.Data().string(), "0000000A.wlp", profile);
  intaketest::Put(before.Data().string(), "00000001.MSS", ReportText(before.path() + "/Reports/r.htm"));
  ASSERT_EQ(before.Report("0000000A.wlp", "00000001.MSS"), 0) << Slurp(before.path() + "/run.err");

  intaketest::Put(after.path(), "QV_PREV.INI", "[Previous]\r\nVersion=Other\r\nInstallPath=" + old.path() + "\r\n");
  ASSERT_EQ(after.Run(QV_INTAKE_DRIVER, {}), 0) << Slurp(after.path() + "/run.err");
  const std::string imported = after.ProfileNamed("Shop");
  ASSERT_FALSE(imported.empty());
  // Written after the import, so both runs use the same report settings and differ just in where
  // they save.
  intaketest::Put(after.Data().string(), "RUN.MSS", ReportText(after.path() + "/Reports/r.htm"));
  ASSERT_EQ(after.Report(imported, "RUN.MSS"), 0) << Slurp(after.path() + "/run.err");

  const auto expected = Figures(Slurp(before.path() + "/Reports/r.htm"));
  // A report that was not written would give an empty map, and the comparison below would then
  // have nothing to check; at() would also throw. Of the three hits, Filter2 takes away the one
  // from 10.0.0.2.
  ASSERT_EQ(expected.count("All hits"), 1u);
  EXPECT_EQ(expected.at("All hits"), "2");
  const auto figures = Figures(Slurp(after.path() + "/Reports/r.htm"));
  // Catches rows that only the imported run has; the loop finds those it lacks or gives
  // differently.
  EXPECT_EQ(figures.size(), expected.size());
  for (const auto& [label, figure] : expected) {
    // How long the run took is the machine's, not the profile's.
    if (label.rfind("Time taken", 0) == 0) continue;
    EXPECT_EQ(figures.count(label) ? figures.at(label) : "(missing)", figure) << label;
  }
}

TEST(ImportedReportRun, OlderProfileAndReportRunWithTheirFilters) {
  qvtest::TempDir old, logs;
  intaketest::Put(logs.path(), "access.log", intaketest::SampleLog());
  intaketest::OldProfileFixture oldProfile;
  oldProfile.description = "Pages";
  oldProfile.logPath = logs.path() + "/access.log";
  // The include filter alone matches all three hits of the sample log, so the count comes down to
  // 2 only when the exclude filter is applied as well.
  oldProfile.filters = {{true, "Pages, pictures", {{0x1700, "*.html *.gif"}}},
                     {false, "Other client", {{0x3000, "10.0.0.2"}}}};
  intaketest::Put(old.path(), "datfiles/00000001.qv", intaketest::OldProfileBytes(oldProfile));
  Folder folder;
  intaketest::OldReportFixture report;
  report.description = "Pages report";
  // The folder is made before the report because its path goes into the record. The field has 100
  // bytes, from 108 to 208, and a longer path would run on into the user field.
  report.saveTo = folder.path() + "/Reports/pages.htm";
  intaketest::Put(old.path(), "datfiles/pages.ms", intaketest::OldReportBytes(report));

  ASSERT_EQ(folder.Import(old.path()), 0) << Slurp(folder.path() + "/run.err");
  // The profile is looked up by its old description, the report by the old one with "(Imported) "
  // before it.
  const std::string profile = folder.ProfileNamed("Pages"), mss = folder.ReportNamed("(Imported) Pages report");
  ASSERT_FALSE(profile.empty()) << Slurp(folder.path() + "/ImportResults.txt") << Slurp(folder.path() + "/run.err");
  ASSERT_FALSE(mss.empty()) << Slurp(folder.path() + "/ImportResults.txt");
  ASSERT_EQ(folder.Report(profile, mss), 0) << Slurp(folder.path() + "/run.err");
  // /index.html and /about.html: the picture is the excluded client's.
  EXPECT_EQ(Figures(Slurp(folder.path() + "/Reports/pages.htm"))["All hits"], "2");
}

}  // namespace
}  // namespace report_run_test
