// The import program over generated older installations of both layouts: what it finds, what
// it asks, what it writes, read back with the current codecs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chooser.h"
#include "event_files.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "import_log.h"
#include "import_program.h"
#include "memorized.h"
#include "old_formats.h"
#include "old_install.h"
#include "qvwin.h"
#include "qvwin/testapi.h"
#include "report_job.h"
#include "single_instance.h"
#include "test_support.h"

namespace intake_test {
namespace {

using intaketest::Put;

// A file that cannot be opened reads as an empty text, so Migrated is simply false while there is
// no QV_PREV.INI. Binary mode and stream-buffer iterators keep blanks, line breaks and NULs, which
// the size and byte checks on master.dat rely on.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// googletest builds a new IntakeTest for each test, so the folders, the message box record and the
// profile list start fresh. The folder settings and dialog scripts live outside the object and are
// undone in TearDown. A test fills old_, names it through Prev or the command line, calls Run and
// reads the results back from data_.
class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    qvp::SetProgramDir(intaketest::ProgramDir());
    qvp::SetDataDir(data_.path());
  }
  void TearDown() override {
    // A script may hold references to a test's locals, as the one in ChooserRulesTotalsAndCancel
    // does, so none may be left for a later test.
    qvtest::ClearDialogScripts();
    qvp::SetDataDir("");
    qvp::SetProgramDir("");
  }

  void Prev(const std::string& text) { Put(data_.path(), "QV_PREV.INI", text); }
  std::string D() const { return data_.path() + "/qvm_site/datfiles/"; }

  // One run with the chooser answered by `chooser` (OK when empty).
  int Run(const std::string& commandLine, qvtest::DialogScript chooser = {}) {
    if (!chooser) chooser = [](HWND d) { qvtest::PressOk(d); };
    qvtest::OnDialog(intake::kChooserDialog, chooser);
    // The tests expect 0 after a finished import and also after Cancel in the chooser, and 1 when
    // the run ends before either.
    return intake::ImportWinMain(nullptr, commandLine);
  }

  // The texts the tests hand to Prev do not contain this key, so finding it shows that the run
  // itself wrote it.
  bool Migrated() const {
    return Slurp(data_.path() + "/QV_PREV.INI").find("Migrated=1") != std::string::npos;
  }
  std::string Results() const { return Slurp(data_.path() + "/ImportResults.txt"); }
  // Each line is somewhere in the import log.
  void ExpectLogged(std::initializer_list<std::string> lines) const {
    const std::string log = Results();
    for (const std::string& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // The profile whose description is `description`, read by the engine, or null.
  CorvexEntry* Profile(const std::string& description) {
    // Tries the .wlp files in directory order, which is unspecified, so descriptions should be
    // unique within a test. The folder must exist: this form of directory_iterator throws if it
    // does not.
    for (const auto& e : std::filesystem::directory_iterator(D())) {
      if (e.path().extension() != ".wlp") continue;
      auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
      if (ReadCorvexFile(e.path().c_str(), p) == 4 && description == p->Description) {
        // The match stays allocated for the destructor to free, so a test can keep the bare
        // pointer to its end and must not free it. Calling Profile twice for one description makes
        // two separate entries.
        owned_.push_back(p);
        return p;
      }
      // The filter list hangs off the entry, so it must go first; after free(p) there would be no
      // way to reach it.
      FreeFiltersForProfile(p);
      std::free(p);
    }
    return nullptr;
  }
  ~IntakeTest() override {
    for (CorvexEntry* p : owned_) {
      FreeFiltersForProfile(p);
      std::free(p);
    }
  }

  qvtest::TempDir old_, data_;
  qvp::MessageBoxRecorder boxes_;
  std::vector<CorvexEntry*> owned_;
};

intaketest::OldProfileFixture Named(const char* description) {
  intaketest::OldProfileFixture profile;
  profile.description = description;
  return profile;
}

// The profile is given by its old name, the file name without its extension, as in "00000001". An
// event whose profile is missing from the import is dropped.
intaketest::OldEventFixture EventOf(const char* profile) {
  intaketest::OldEventFixture event;
  event.profile = profile;
  event.description = "E";
  return event;
}

// Copies the list in link order, so comparisons check order as well as content; a null list gives
// an empty vector.
std::vector<std::string> Patterns(const FilterStringList* list) {
  std::vector<std::string> out;
  for (; list; list = list->Next) out.emplace_back(list->Text);
  return out;
}

TEST(OldFormats, RangeCodes) {
  // Indexes 6, 21 and 22 probe the table's inside, its last entry and the first value beyond it.
  // 0x8015 is 21 with the top bit, hence 47 too; 0x4FFF skips the table and its bound and keeps
  // its low 12 bits.
  const std::pair<uint16_t, uint16_t> cases[] = {{0x8006, 7}, {0x4006, 6}, {30, 0}, {0, 0},   {6, 7},
                                                 {21, 47},    {22, 0},     {0x8015, 47}, {0x4FFF, 0xFFF}};
  for (auto [code, expected] : cases) EXPECT_EQ(intake::ConvertRangeCode(code), expected) << code;
}

TEST(OldFormats, ProfileVersionsAndDamage) {
  // In the order of the struct's members. Two capacities are tighter than the span in the file
  // allows, 255 against 320 for ReportSaveToPath and 300 against 623 for ODBCSpindrel, so these
  // are the fields that can come out as over-long here.
  const intake::ProfileCapacities caps{80, 300, 40, 80, 255, 300, 99, 300, 128};
  intaketest::OldProfileFixture v0;
  v0.version = 0;
  v0.description = "Zero";
  v0.logPath = "a b c";
  v0.user = "u0";
  intake::OldProfile out;
  ASSERT_EQ(intake::DecodeOldProfile(intaketest::OldProfileBytes(v0), caps, &out), "");
  EXPECT_EQ(out.logFilePath, "a|b|c");
  EXPECT_EQ(out.logFileUsername, "u0");

  intaketest::OldProfileFixture v600;
  v600.version = 600;
  v600.filters = {{false, "Robots", {{0x3000, "bot"}}}};
  std::string bytes = intaketest::OldProfileBytes(v600);
  bytes.replace(2, 4, "Desc");       // a version 528-767 profile keeps nothing but its filters
  ASSERT_EQ(intake::DecodeOldProfile(bytes, caps, &out), "");
  // Holds for two reasons: version 600 skips the bytes "Desc" at offset 2, and DecodeOldProfile
  // cleared the "Zero" left in `out` by the first decode.
  EXPECT_EQ(out.description, "");
  ASSERT_EQ(out.filters.size(), 1u);
  EXPECT_EQ(out.filters[0].criteria[0].text, "bot");

  intaketest::OldProfileFixture v768;
  v768.description = "Full";
  v768.filters = {{true, "F", {{0x1600, "/docs"}}}};
  // The damaged copies below start from this good profile and differ from it in one place, so the
  // reason can come from that place alone. Replacements are as long as what they replace, which
  // keeps later offsets valid.
  const std::string good = intaketest::OldProfileBytes(v768);
  struct Damage {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::string longText = good;
  longText.replace(2, 81, std::string(81, 'x'));  // no NUL within the description's span
  std::string tooLong = good;
  // 300 characters fit the 320-byte span, so a NUL is found, but at 300, past the capacity of 255.
  tooLong.replace(669, 300, std::string(300, 'p'));  // a save-to path beyond the new field
  std::string manyCriteria = good;
  // Filter area 2013 plus 4878 is the first filter, and + 18 the low byte of its criteria count. A
  // filter has room for 17, so 18 is the smallest count refused.
  manyCriteria[2013 + 4878 + 18] = 18;
  std::string longCriterion = good;
  longCriterion[2013 + 4878 + 32] = static_cast<char>(200);
  std::string brokenLine = good;
  brokenLine.replace(2, 6, "A\r\nB=1");  // a description that would add a key to the new profile
  std::string brokenCriterion = good;
  // Third character of "/docs", before the text's end, so the loop reaches it; a break behind a
  // NUL would be ignored.
  brokenCriterion[2013 + 4878 + 34 + 2] = '\n';
  // In the cut cases the size picks the failing check. 5 bytes leave 3 of Description's span; 40
  // bytes hold the end of "Full" but stop short of 83; 2013 + 4877 leaves one byte of the two-byte
  // filter count.
  const Damage cases[] = {
      {"cut in the filters", good.substr(0, good.size() - 1), "cut inside filter 1"},
      {"cut before the filter count", good.substr(0, 2013 + 4877), "cut before its filters"},
      {"cut in a text", good.substr(0, 5), "cut inside its field Description"},
      {"cut between texts", good.substr(0, 40), "cut before its field LogFilePath"},
      {"no terminator", longText, "no end to its field Description"},
      {"longer than the new field", tooLong, "over-long field ReportSaveToPath"},
      {"criteria beyond the record", manyCriteria, "too many criteria in filter 1"},
      {"criterion text beyond its span", longCriterion, "over-long criterion in filter 1"},
      {"line break in a text", brokenLine, "line break in its field Description"},
      {"line break in a criterion", brokenCriterion, "line break in a criterion of filter 1"},
      {"empty", "", "cut before its version"},
  };
  for (const Damage& d : cases) EXPECT_EQ(intake::DecodeOldProfile(d.bytes, caps, &out), d.reason) << d.what;
}

TEST(OldFormats, ReportAndEventBounds) {
  intake::OldReport report;
  intaketest::OldReportFixture stored;
  stored.description = "R";
  std::string bytes = intaketest::OldReportBytes(stored);
  EXPECT_EQ(intake::DecodeOldReport(bytes.substr(0, 353), &report), "not 354 bytes long");
  std::string injected = bytes;
  // Eleven characters over eleven bytes, so the record keeps its 354 bytes and passes the size
  // check to reach the text check.
  injected.replace(0, 11, "R\r\n[SaveAs]");  // would add a section to the new report file
  EXPECT_EQ(intake::DecodeOldReport(injected, &report), "line break in its field description");
  bytes.replace(296, 12, "123456789012");
  EXPECT_EQ(intake::DecodeOldReport(bytes, &report), "no end to its field start time");

  intake::OldEvent event;
  std::string record = intaketest::OldEventBytes({"0000000A", "M", "D", "/x", "u", "p", 5});
  ASSERT_EQ(intake::DecodeOldEvent(record, &event), "");
  EXPECT_EQ(event.profileName, "0000000A");
  EXPECT_EQ(event.time, 5);
  record.replace(97, 19, std::string(19, 'n'));
  EXPECT_EQ(intake::DecodeOldEvent(record, &event), "no end to its field profile name");
}

TEST(Chooser, DependencyRules) {
  struct Case {
    std::vector<intake::ImportItem> checked;
    std::vector<intake::ImportItem> forced;
  };
  using namespace intake;
  // The expected sets include what follows in a second step: kSpindrel needs kProfiles, and that
  // needs kAdViews. The last row has no dependencies and must come back unchanged.
  const Case cases[] = {
      {{kSchedule}, {kSchedule, kProfiles, kReports, kAdViews}},
      {{kSpindrel}, {kSpindrel, kProfiles, kAdViews}},
      {{kProfiles}, {kProfiles, kAdViews}},
      {{kReports, kIntranet, kSettings}, {kReports, kIntranet, kSettings}},
  };
  for (const Case& c : cases) {
    bool checked[kItemCount] = {};
    for (ImportItem i : c.checked) checked[i] = true;
    ApplyImportDependencies(checked);
    bool expected[kItemCount] = {};
    for (ImportItem i : c.forced) expected[i] = true;
    for (int i = 0; i < kItemCount; ++i) EXPECT_EQ(checked[i], expected[i]) << "item " << i;
  }
}

TEST_F(IntakeTest, StartRefusals) {
  struct Case {
    const char* prev;     // QV_PREV.INI, or null for none
    std::string command;  // command line
    const char* message;
  };
  const std::string program = intaketest::ProgramDir();
  // The rows cover both sources of the old folder, QV_PREV.INI and the command line. InstallPath2
  // with a trailing slash and the path in quotes must both still be seen as the program's own
  // folder, and the data folder is refused in the same way.
  const Case cases[] = {
      {nullptr, "", "Zovevevuv Import could not find old Zovevevuv files to import."},
      {"[Previous]\r\nInstallPath=PROGRAM\r\n", "", "Zovevevuv Import could not find old Zovevevuv files to import."},
      {"[Previous]\r\nInstallPath=PROGRAM\r\nInstallPath2=PROGRAM/\r\n", "",
       "The previous installation directory matches the current directory."},
      {nullptr, "\"" + program + "\"", "The previous installation directory matches the current directory."},
      {nullptr, data_.path(), "The previous installation directory matches the current directory."},
      {nullptr, "/nonexistent/old", "The path to the old Zovevevuv files (/nonexistent/old) could not be found."},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(data_.path() + "/QV_PREV.INI");
    if (c.prev) {
      std::string text = c.prev;
      for (size_t at; (at = text.find("PROGRAM")) != std::string::npos;) text.replace(at, 7, program);
      Prev(text);
    }
    boxes_.Clear();
    EXPECT_EQ(Run(c.command), 1);
    ASSERT_EQ(boxes_.count(), 1u) << c.command;
    EXPECT_EQ(boxes_.last().text.rfind(c.message, 0), 0u) << boxes_.last().text;
    EXPECT_EQ(boxes_.last().caption, "Zovevevuv Import Program");
    EXPECT_FALSE(Migrated());
  }
}

TEST_F(IntakeTest, OldCopyRunningAsksAndCancelEndsTheRun) {
  intaketest::BuildOlderInstall(old_.path(), "/logs/access.log");
  // Takes the old folder's instance lock within the test itself, standing in for a running old
  // copy. It must be owned before Run starts, or there would be nothing to warn about.
  host::SingleInstance running(host::InstancePlaceOf(old_.path()));
  ASSERT_EQ(running.Acquire(false), host::LockState::kOwned);
  // Queued before the run, as the box opens inside it. This Cancel ends the run with 1 and leaves
  // the old installation unmarked, unlike Cancel in the chooser.
  boxes_.Answer(IDCANCEL);
  EXPECT_EQ(Run(old_.path()), 1);
  ASSERT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(boxes_.last().text.rfind("It appears that there is an old version of Zovevevuv running.", 0), 0u);
  EXPECT_EQ(boxes_.last().type & MB_OKCANCEL, MB_OKCANCEL);
  EXPECT_FALSE(Migrated());
  EXPECT_FALSE(std::filesystem::exists(D() + "00000001.wlp"));
}

TEST_F(IntakeTest, NothingButSettingsIsNothingToImport) {
  Put(old_.path(), "quorvane.ini", "[Main]\r\nAuthor=A\r\n");
  Put(old_.path(), "datfiles/sample2.qv", intaketest::OldProfileBytes({}));
  EXPECT_EQ(Run(old_.path()), 1);
  EXPECT_EQ(boxes_.last().text, "No files in the directory " + old_.path() + " could be found to import.");
  EXPECT_FALSE(Migrated());
}

TEST_F(IntakeTest, ChooserRulesTotalsAndCancel) {
  intaketest::BuildOlderInstall(old_.path(), "/logs/access.log");
  std::filesystem::create_directories(old_.path() + "/datfiles/00000009.dat");  // no day files
  Prev("[Previous]\r\nInstallPath=" + old_.path() + "\r\n");
  std::string profilesSize, totalAfter;
  bool profilesRechecked = false, okEnabled = false;
  // The script runs inside Run, while the chooser is open, so it copies what it sees into locals
  // and the checks come after. The order matters: the total is read after the click and before
  // Cancel closes the dialog.
  EXPECT_EQ(Run("", [&](HWND d) {
              profilesSize = qvtest::GetText(d, 1007);
              qvtest::Click(d, 1000);  // unchecking Profiles while the schedule needs it
              profilesRechecked = IsDlgButtonChecked(d, 1000) == BST_CHECKED;
              totalAfter = qvtest::GetText(d, 1017);
              okEnabled = IsWindowEnabled(GetDlgItem(d, IDOK));
              qvtest::PressCancel(d);
            }),
            0);
  EXPECT_EQ(profilesSize, "4 Kbytes");  // two profiles, sample1.qv left out
  EXPECT_TRUE(profilesRechecked);
  // 4 profiles + 6 scheduled (3 records) + 12 reports + 1 + 1 lists + 2 settings + 1 + 1 trend
  // databases (one without day files)
  EXPECT_EQ(totalAfter, "28 Kbytes");
  EXPECT_TRUE(okEnabled);
  EXPECT_TRUE(Migrated());  // Cancel marks the old installation as handled too
  EXPECT_FALSE(std::filesystem::exists(D() + "00000001.wlp"));
}

TEST_F(IntakeTest, OlderLayoutImport) {
  const std::string log = old_.path() + "/access.log";
  Put(old_.path(), "access.log", intaketest::SampleLog());
  intaketest::BuildOlderInstall(old_.path(), log);
  Prev("[Previous]\r\nVersion=Older\r\nInstallPath=" + old_.path() + "\r\n");
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(Migrated());
  EXPECT_EQ(boxes_.last().text.rfind("The import is complete.", 0), 0u);

  // Lists appended after the shipped ones.
  const std::string ads = Slurp(data_.path() + "/ADVIEWS.TXT");
  EXPECT_NE(ads.find("\"Banner1\""), std::string::npos);
  EXPECT_EQ(Slurp(data_.path() + "/qvintra.txt"), "10.1.1.1\r\n");

  CorvexEntry* main = Profile("Main site");
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->LogFilePath, log.c_str());
  EXPECT_STREQ(main->LogFileUsername, "webuser");
  EXPECT_STREQ(main->LogFilePassword, "s3cret");
  EXPECT_EQ(main->SpindrelFlag, 1);
  // Filters last first; the include filter lost its default patterns for the ones given.
  ASSERT_NE(main->Filters, nullptr);
  // The converted list is reversed, so its head is the last filter of the old file, "No office",
  // and "Pages only" follows.
  const FilterStruct* exclude = main->Filters;
  const FilterStruct* include = exclude->Next;
  ASSERT_NE(include, nullptr);
  EXPECT_STREQ(exclude->Name, "No office");
  EXPECT_EQ(exclude->FilterType, FILTER_EXCLUDE);
  EXPECT_EQ(Patterns(exclude->Users), std::vector<std::string>{"10.9.*"});
  EXPECT_STREQ(include->Name, "Pages only");
  EXPECT_EQ(Patterns(include->Files), (std::vector<std::string>{"*.html", "*.htm"}));
  EXPECT_EQ(Patterns(include->Directory), std::vector<std::string>{"/"});
  EXPECT_EQ(include->ReturnCodes[0], 200);
  EXPECT_EQ(include->ReturnCodes[1], 304);
  // "Gone" is no ad of the current list: dropped.
  EXPECT_EQ(Patterns(include->AdView), std::vector<std::string>{"Banner1"});
  EXPECT_EQ(Patterns(include->AdClick), std::vector<std::string>{"Banner1"});
  EXPECT_EQ(include->Next, nullptr);

  CorvexEntry* zero = Profile("Old zero");
  ASSERT_NE(zero, nullptr);
  EXPECT_STREQ(zero->LogFilePath, "C:\\logs\\access|log.txt");
  EXPECT_STREQ(zero->Filters->Name, "Include Everything");
  EXPECT_EQ(Profile("Sample"), nullptr);

  // Reports: the template's editable sections, the range converted, the password protected.
  qvmod::MemorizedReport* weekly = static_cast<qvmod::MemorizedReport*>(std::calloc(1, sizeof(qvmod::MemorizedReport)));
  std::string path;
  // Expected to return 1 for a report found, filling `weekly` and the path of its file; the ASSERT
  // keeps the lines below from reading a struct that is still zeroed.
  ASSERT_EQ(qvmod::FindMemorizedReport(qvmod::kMemorizedSummary, "(Imported) Weekly summary", false, weekly, &path), 1);
  EXPECT_EQ(weekly->ReportRange, 7);
  EXPECT_STREQ(weekly->ReportStyle, "(default)");
  EXPECT_STREQ(weekly->SaveToPassword, "pw");
  EXPECT_STREQ(weekly->ReportTitle, "Weekly summary");
  // The codec gave the password back as "pw", yet the file must not hold it as plain text at the
  // end of a line.
  EXPECT_EQ(Slurp(path).find("pw\r"), std::string::npos);
  ASSERT_EQ(weekly->ContentCount, 2);
  EXPECT_EQ(weekly->Sections[0].Kind, TEMPLATE_KIND_GRAPH);
  EXPECT_EQ(weekly->Sections[1].Kind, TEMPLATE_KIND_TABLE);
  EXPECT_EQ(weekly->Sections[1].Count, 20);
  std::free(weekly);
  ASSERT_EQ(qvmod::FindMemorizedReport(qvmod::kMemorizedSummary, "(Imported) Daily", false, nullptr, nullptr), 1);

  // Events: the missing profile's event dropped without a number; names mapped.
  EventFileRecord event{};
  ASSERT_TRUE(qvmod::ReadEventFile((D() + "log0000.las").c_str(), &event, qvmod::kEventSection));
  EXPECT_STREQ(event.SetName, main->Name);
  EXPECT_STREQ(event.Memorized, "(Imported) Weekly summary");
  EXPECT_EQ(event.Time, 2000u);
  EXPECT_STREQ(event.SaveAsPassword, "p");
  EventFileRecord second{};
  // Three old records, one dropped: the two kept are numbered 0 and 1 without a gap, so
  // log0002.las must not exist.
  ASSERT_TRUE(qvmod::ReadEventFile((D() + "log0001.las").c_str(), &second, qvmod::kEventSection));
  EXPECT_STREQ(second.SetName, zero->Name);
  EXPECT_STREQ(second.Memorized, "");
  EXPECT_FALSE(std::filesystem::exists(D() + "log0002.las"));

  // Settings into the module and main settings files.
  EXPECT_NE(Slurp(data_.path() + "/qvm_site/qvm_site.ini").find("MaxTopCount=77"), std::string::npos);
  EXPECT_NE(Slurp(data_.path() + "/quorvane.ini").find("HTTPProxy=proxy:8080"), std::string::npos);

  // The trend database: day files copied, master.dat converted without its cut last record.
  const std::string daily = D() + main->Name + ".dat/daily/";
  EXPECT_EQ(Slurp(daily + "20200301.dat"), std::string(100, 'a'));
  const std::string master = Slurp(daily + "master.dat");
  // 448 bytes before the records and 64 for each of the two whole ones. ASSERT, as the substr
  // calls below could throw on a shorter text.
  ASSERT_EQ(master.size(), 448u + 2 * 64);
  EXPECT_EQ(master.substr(0, 4), std::string("\4\0\0\0", 4));
  EXPECT_EQ(master.substr(448, 32), std::string(32, 'r'));
  // The first converted record carries its data in the first 32 bytes and zeros in the other half.
  EXPECT_EQ(master.substr(448 + 32, 32), std::string(32, '\0'));

  const std::string log_ = Results();
  for (const char* line :
       {"Import starting at: ", "Importing profiles\r\n", "\tProfile \"Main site\" converted\r\n",
        "\tMemorized report \"(Imported) Weekly summary\" converted\r\n",
        "\tScheduled event of profile \"00000003\" dropped", "\t2 schedule events imported successfully\r\n",
        "\tSuccessfully converted Spindrel database for \"Main site\"\r\n", "Importing Spindrel databases\r\n"}) {
    EXPECT_NE(log_.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log_.find("Importing advertising database"), std::string::npos);
}

TEST_F(IntakeTest, NewerLayoutImport) {
  intaketest::BuildNewerInstall(old_.path(), "/logs/shop.log");
  // Takes the name 00000004 before the run, so the import has to go on at 00000005 and leave the
  // existing profile alone.
  Put(D(), "00000004.wlp", "[Profile]\r\nVersion=4\r\nDescription=Existing\r\n");
  Prev("[Previous]\r\nVersion=other\r\nInstallPath=" + old_.path() + "\r\n");
  ASSERT_EQ(Run(""), 0);
  CorvexEntry* shop = Profile("Shop");
  ASSERT_NE(shop, nullptr);
  EXPECT_STREQ(shop->Name, "00000005");  // the next free name after the profiles already there
  EXPECT_STREQ(shop->LogFilePath, "/logs/shop.log");
  EXPECT_NE(Profile("Blog"), nullptr);
  EXPECT_EQ(Profile("Template profile"), nullptr);

  // Two descriptions alike in their first 28 characters would give the same new one.
  const std::string imported = "(Imported) Monthly traffic for the whole s";
  // The prefix "(Imported) " takes 11 characters and 28 of the old description follow, together
  // 39. The first event below must name the report by this same shortened text, or it would point
  // to nothing.
  ASSERT_EQ(qvmod::FindMemorizedReport(qvmod::kMemorizedSummary, imported.substr(0, 39).c_str(), false, nullptr, nullptr),
            1);
  EventFileRecord first{}, second{};
  ASSERT_TRUE(qvmod::ReadEventFile((D() + "log0000.las").c_str(), &first, qvmod::kEventSection));
  EXPECT_STREQ(first.SetName, "00000005");
  EXPECT_EQ(std::string(first.Memorized), imported.substr(0, 39));
  ASSERT_TRUE(qvmod::ReadEventFile((D() + "log0001.las").c_str(), &second, qvmod::kEventSection));
  EXPECT_STREQ(second.Memorized, "Kept");  // no imported report of that name: kept as it was
  EXPECT_EQ(second.Time, 700u);
  EXPECT_NE(Slurp(data_.path() + "/qvm_site/qvm_site.ini").find("MaxTopCount=55"), std::string::npos);
  EXPECT_NE(Slurp(data_.path() + "/quorvane.ini").find("Path=/usr/bin/firefox"), std::string::npos);
  EXPECT_EQ(Slurp(D() + "00000005.dat/daily/master.dat").size(), 448u + 64);
  EXPECT_NE(Results().find("\t2 schedule events imported successfully"), std::string::npos);
}

// Mixes good files with links, cut files and template paths that lead out of the old folder. The
// run must still end with 0, import what is whole and log why the others were skipped.
TEST_F(IntakeTest, HostileFilesAreReportedAndSkipped) {
  qvtest::TempDir outside;
  Put(outside.path(), "secret.qv", intaketest::OldProfileBytes(Named("Outside")));
  Put(outside.path(), "tpl.htm", "%%XBeginSection[TABLE, {<X>}]%%\n%%XEndSection%%\n");
  Put(outside.path(), "daily/20200101.dat", "outside");
  intaketest::OldProfileFixture good = Named("Good");
  good.spindrel = 1;
  Put(old_.path(), "datfiles/00000001.qv", intaketest::OldProfileBytes(good));
  // 3000 bytes hold the texts but end long before the filter count, at 2013 + 4876 = 6889, so
  // decoding fails late with a "cut" reason.
  Put(old_.path(), "datfiles/00000002.qv", intaketest::OldProfileBytes(Named("Cut")).substr(0, 3000));
  ASSERT_EQ(symlink((outside.path() + "/secret.qv").c_str(), (old_.path() + "/datfiles/00000003.qv").c_str()), 0);
  // A link to a whole folder: 00000001.dat would lead the database import of "Good" to the outside
  // daily file.
  ASSERT_EQ(symlink(outside.path().c_str(), (old_.path() + "/datfiles/00000001.dat").c_str()), 0);
  intaketest::OldReportFixture escape;
  escape.description = "Escape";
  // Two ways out of the old folder, by parent steps here and by a drive root below. "Escape"
  // itself is still converted, but without sections from the template.
  escape.templateName = "..\\..\\tpl.htm";
  Put(old_.path(), "datfiles/a.ms", intaketest::OldReportBytes(escape));
  intaketest::OldReportFixture rooted;
  rooted.description = "Rooted";
  rooted.templateName = "C:\\tpl.htm";
  Put(old_.path(), "datfiles/c.ms", intaketest::OldReportBytes(rooted));
  Put(old_.path(), "datfiles/b.ms", "short");
  // One whole 575-byte record and 7 bytes more: the first must be imported and the remainder
  // reported, not taken for an event.
  Put(old_.path(), "datfiles/schedule.das", intaketest::OldEventBytes(EventOf("00000001")) + "partial");
  ASSERT_EQ(symlink((outside.path() + "/tpl.htm").c_str(), (old_.path() + "/adviews.txt").c_str()), 0);
  Prev("[Previous]\r\nInstallPath=" + old_.path() + "\r\n");
  ASSERT_EQ(Run(""), 0);

  EXPECT_NE(Profile("Good"), nullptr);
  EXPECT_EQ(Profile("Outside"), nullptr);
  ExpectLogged({
      "/datfiles/00000003.qv: skipped, a link or special file, not followed",
      "\tProfile \"00000002.qv\" conversion failed",
      "/datfiles/00000002.qv: skipped, cut",
      "..\\..\\tpl.htm: skipped, leads outside the old folder",
      "C:\\tpl.htm: skipped, leads outside the old folder",
      "\tMemorized report \"(Imported) Escape\" converted",
      "\tMemorized report \"b.ms\" conversion failed",
      "/datfiles/b.ms: skipped, not 354 bytes long",
      "the last event is cut and was skipped",
      "\t1 schedule events imported successfully",
      "/datfiles/00000001.dat: skipped, a link or special file, not followed",
      "/adviews.txt: skipped, a link or special file, not followed",
      "Old advertising file adviews.txt not found",
  });
  qvmod::MemorizedReport* escaped = static_cast<qvmod::MemorizedReport*>(std::calloc(1, sizeof(qvmod::MemorizedReport)));
  ASSERT_EQ(qvmod::FindMemorizedReport(qvmod::kMemorizedSummary, "(Imported) Escape", false, escaped, nullptr), 1);
  EXPECT_EQ(escaped->ContentCount, 0);  // the template outside was never read
  std::free(escaped);
  EXPECT_FALSE(std::filesystem::exists(D() + "00000001.dat"));
}

// The newer layout's text files: a link in place of a profile, a report, the schedule or the
// settings file is reported and never read; a damaged profile is reported and skipped.
TEST_F(IntakeTest, NewerLayoutHostileFilesAreReportedAndSkipped) {
  qvtest::TempDir outside;
  // The targets hold recognisable values, such as "Outside" and /outside/browser, so the checks
  // below would show if one of these links had been followed.
  Put(outside.path(), "secret.wlp", "[Profile]\r\nVersion=4\r\nDescription=Outside\r\n");
  Put(outside.path(), "secret.mss", "[General]\r\nDescription=Outside report\r\n");
  Put(outside.path(), "logsched.dat", "[Event1]\r\nVersion=256\r\nSetName=0000000A\r\n");
  Put(outside.path(), "quorvane.ini", "[Browser]\r\nPath=/outside/browser\r\n");
  Put(old_.path(), "qvm_site/datfiles/0000000A.wlp", "[Profile]\r\nVersion=4\r\nDescription=Shop\r\n");
  // The explicit length keeps the leading NUL; from the bare literal the string would be empty.
  Put(old_.path(), "qvm_site/datfiles/0000000C.wlp", std::string("\0\1garbage", 9));
  const std::pair<std::string, std::string> links[] = {
      {"/secret.wlp", "/qvm_site/datfiles/0000000B.wlp"},
      {"/secret.mss", "/qvm_site/datfiles/00000001.mss"},
      {"/logsched.dat", "/qvm_site/logsched.dat"},
      {"/quorvane.ini", "/quorvane.ini"},
  };
  for (const auto& [from, to] : links) ASSERT_EQ(symlink((outside.path() + from).c_str(), (old_.path() + to).c_str()), 0);
  Prev("[Previous]\r\nVersion=Other\r\nInstallPath=" + old_.path() + "\r\n");
  ASSERT_EQ(Run(""), 0);

  EXPECT_NE(Profile("Shop"), nullptr);
  EXPECT_EQ(Profile("Outside"), nullptr);
  EXPECT_EQ(qvmod::FindMemorizedReport(qvmod::kMemorizedSummary, "(Imported) Outside report", false, nullptr, nullptr), 0);
  EXPECT_EQ(Slurp(data_.path() + "/quorvane.ini").find("/outside/browser"), std::string::npos);
  // The last line follows from the link: logsched.dat is the only schedule in this folder, and
  // skipping it leaves no events to import.
  ExpectLogged({
      "/qvm_site/datfiles/0000000B.wlp: skipped, a link or special file, not followed",
      "/qvm_site/datfiles/00000001.mss: skipped, a link or special file, not followed",
      "/qvm_site/logsched.dat: skipped, a link or special file, not followed",
      "/quorvane.ini: skipped, a link or special file, not followed",
      "0000000C.wlp\" conversion failed",
      "/qvm_site/datfiles/0000000C.wlp: skipped, not a readable profile",
      "\tDid not find any scheduled events to import",
  });
}

}  // namespace
}  // namespace intake_test
