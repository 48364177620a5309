/*
 * Checks how profile records travel between memory and the text files of the set folder. A record
 * is stored by CVX_CreateCorvexEntry under a new hexadecimal name, or by CVX_PutSet under the name
 * it already carries, and CVX_GetSet reads it back as a new heap record that the caller frees. The
 * tests compare both the bytes on disk and the fields read. Names such as 00000001 are expected
 * because a test starts with no profiles in its folder.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_test_support.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "profile_text.h"

namespace profile_test {
namespace {

using enginetest::EngineTest;

// Frees a record from the engine with its chains.
struct ProfileHolder {
  CorvexEntry* p;
  // Takes over the record: one holder per record, since a copy would free it again. Null is
  // allowed, so the result of a failed CVX_GetSet can be put in before it is checked.
  explicit ProfileHolder(CorvexEntry* profile) : p(profile) {}
  ~ProfileHolder() {
    if (!p) return;
    FreeFiltersForProfile(p);
    FreeTabulon(p->TabulonIP);
    FreeTabulon(p->TabulonAuthUser);
    std::free(p);
  }
  CorvexEntry* operator->() { return p; }
};

// Zeroed memory makes an empty profile: empty strings, null chains, zero numbers. It comes from
// calloc to match the free in ProfileHolder.
CorvexEntry* NewProfile() { return static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry))); }

// Starts from the engine's defaults for the type and changes only the name and, when given, the
// user list; null keeps the default users. The filter belongs to the caller, who hangs it on a
// profile that frees it.
FilterStruct* NamedFilter(const char* name, int type, const char* users) {
  FilterStruct* f = type == FILTER_INCLUDE ? CreateNewIncludeFilter() : CreateNewExcludeFilter();
  std::strcpy(f->Name, name);
  if (users) {
    FreeFilterStrings(f->Users);
    FilterStringToStruct(users, &f->Users, TRUE);
  }
  return f;
}

class ProfileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Register();
  }
  std::string ProfilePath(const char* name) { return setFolder_ + name; }
};

// The next name is the largest hexadecimal file name plus one, written with eight digits; the
// three rounds start from an empty folder and add files as they go.
TEST_F(ProfileTest, UniqueNamesFollowTheLargestHexadecimalName) {
  char name[32], extension[32], path[MAX_PATH];
  __BuildUniqueCorvexFileName(path, name, extension);
  EXPECT_STREQ(name, "00000001");
  EXPECT_STREQ(extension, "wlp");
  EXPECT_EQ(std::string(path), setFolder_ + "00000001.wlp");
  dir_.Write("qvm_site/datfiles/0000000F.wlp", "x");
  // The path argument may be null when only the name is wanted.
  __BuildUniqueCorvexFileName(nullptr, name, extension);
  EXPECT_STREQ(name, "00000010");
  // ABC.WLP counts in spite of its short name and upper-case extension: 0xABC + 1 = 0xABD, filled
  // up to 00000ABD. The folder FFFF.wlp is passed over, or the name would be 00010000, and so is
  // notes, which is not a hexadecimal number.
  dir_.Write("qvm_site/datfiles/ABC.WLP", "x");
  std::filesystem::create_directories(dir_ / "qvm_site/datfiles/FFFF.wlp");
  dir_.Write("qvm_site/datfiles/notes.wlp", "x");
  __BuildUniqueCorvexFileName(nullptr, name, extension);
  EXPECT_STREQ(name, "00000ABD");
}

TEST_F(ProfileTest, NewProfileGetsIncludeEverythingAndAPrivateFile) {
  ProfileHolder p(NewProfile());
  std::strcpy(p->Description, "Site");
  ASSERT_EQ(CVX_CreateCorvexEntry(p.p), 0);
  EXPECT_STREQ(p->Name, "00000001");
  std::string text = qvtest::ReadAll(ProfilePath("00000001.wlp"));
  EXPECT_NE(text.find("\r\n[Filter1]\r\nName=Include Everything\r\nFilterType=include\r\nReturnCodes=*\r\n"
                      "Users=*\r\nMultiHomeDomain=*\r\nDirectory=/\r\nFiles=*.*\r\nReferrer=*\r\nAdClick=*\r\n"
                      "AdView=*\r\nSearchKeywords=*\r\nIncludeSubDirs=1\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("[Filter2]"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(ProfilePath("00000001.wlp").c_str(), &st), 0);
  // The mask drops the file type bits; what is left must give read and write to the owner and
  // nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// FormatProfile adds no filter section of its own; the default filter comes in on creation. Empty
// strings still get their line, and Version=4 is written though the record's field is 0.
TEST_F(ProfileTest, ProfileSectionLayout) {
  CorvexEntry p{};
  std::strcpy(p.Description, "D");
  p.DNSLookup = 2;
  p.SpindrelFlag = 1;
  p.LogFileFormat = 36;
  std::string text;
  ASSERT_TRUE(hitcore::FormatProfile(p, text));
  EXPECT_EQ(text,
            "[Profile]\r\nVersion=4\r\nDescription=D\r\nLogFilePath=\r\nLogFileUsername=\r\nLogFilePassword=\r\n"
            "ReportSaveToPath=\r\nLogOwner=\r\nHomePageName=\r\nHomePageUsername=\r\nHomePagePassword=\r\n"
            "ODBCDataSource=\r\nODBCSpindrel=\r\nSpindrelRepository=\r\nDNSLookup=2\r\nOverrideMultiHome=0\r\n"
            "SpindrelFlag=1\r\nRealtimeAnalysis=0\r\nIncrementalUpdate=0\r\nRealtimeReportFrequency=0\r\n"
            "RealtimeReportInterval=0\r\nRealtimeReports=0\r\nLogFileFormat=36\r\n");
}

TEST_F(ProfileTest, RoundTripKeepsEveryStoredFieldAndTheFilterOrder) {
  ProfileHolder p(NewProfile());
  // The LogOwner= in here is plain description; a reader that looked for keys anywhere in the text
  // would take mallory as the owner.
  std::strcpy(p->Description, "Shop LogOwner=mallory\tand more");
  std::strcpy(p->LogFilePath, "/var/log/www/access.log");
  std::strcpy(p->LogFileUsername, "0123456789012345678901234567890123456789");  // 40 characters
  // Holds bytes above 0x7F and an equals sign, so the value has to run on past the second = in its
  // line.
  std::strcpy(p->LogFilePassword, "p\xc3\xa4ss=word");
  std::strcpy(p->HomePageName, "http://shop.test/");
  std::strcpy(p->HomePageUsername, "web");
  std::strcpy(p->HomePagePassword, "\x8d\x8a\x9c\xcc");
  std::strcpy(p->ReportSaveToPath, "/srv/reports/");
  std::strcpy(p->LogOwner, "ustaff");
  std::strcpy(p->ODBCDataSource, "DSN=logs");
  std::strcpy(p->ODBCSpindrel, "DSN=trend");
  std::strcpy(p->SpindrelRepository, "/srv/trend/");
  p->DNSLookup = 2;
  p->OverrideMultiHome = 1;
  p->SpindrelFlag = 2;
  p->RealtimeAnalysis = 1;
  p->IncrementalUpdate = 1;
  p->RealtimeReportFrequency = 1;
  p->RealtimeReportInterval = 6;
  p->RealtimeReports = 1;
  p->LogFileFormat = 11;
  p->Filters = NamedFilter("A", FILTER_INCLUDE, "*.example.com, 10.0.0.*");
  p->Filters->Next = NamedFilter("B", FILTER_EXCLUDE, nullptr);
  ReturnCodeStringToStruct("404 500", p->Filters->Next);
  p->TabulonIP = AllocTabulon();
  p->TabulonIP->Enabled = 1;
  std::strcpy(p->TabulonIP->DSN, "DSN=people");
  std::strcpy(p->TabulonIP->Table, "hosts");
  std::strcpy(p->TabulonIP->KeyColumn, "ip");
  std::strcpy(p->TabulonIP->ReportTitle, "Owners");
  // Set only to show that it is left out of the file: it reads back empty.
  std::strcpy(p->TabulonIP->QueryText, "not stored");
  p->TabulonIP->ShowOnly = 1;
  p->TabulonIP->Columns = AllocTabulonData();
  p->TabulonIP->Columns->DataType = 12;
  p->TabulonIP->Columns->ColumnNumber = 2;
  std::strcpy(p->TabulonIP->Columns->ColumnName, "owner");
  p->TabulonIP->Columns->Next = AllocTabulonData();
  p->TabulonIP->Columns->Next->ReportSequence = 1;
  std::strcpy(p->TabulonIP->Columns->Next->ColumnName, "room");
  // Non-zero on purpose, so that the zeros read back below prove these fields were not stored.
  p->LogAvailable = 1;
  p->LogSizeKB = 99;
  p->ReportOrder = 5;
  ASSERT_EQ(CVX_CreateCorvexEntry(p.p), 0);

  std::string text = qvtest::ReadAll(ProfilePath("00000001.wlp"));
  EXPECT_EQ(text.find("0123456789"), std::string::npos);  // credentials are stored scrambled
  // LogFileUsername= is 16 characters long, so user + 16 is the first stored byte. The clear
  // character there is the digit 0, and scrambling must lift it to 0x80 or above.
  size_t user = text.find("LogFileUsername=");
  EXPECT_GE(static_cast<unsigned char>(text[user + 16]), 0x80);

  ProfileHolder q(CVX_GetSet("00000001.wlp"));
  ASSERT_NE(q.p, nullptr);
  EXPECT_EQ(q->Version, 4);
  EXPECT_STREQ(q->Name, "00000001");
  EXPECT_STREQ(q->Extension, "wlp");
  EXPECT_STREQ(q->Description, p->Description);
  EXPECT_STREQ(q->LogOwner, "ustaff");
  EXPECT_STREQ(q->LogFileUsername, p->LogFileUsername);
  EXPECT_STREQ(q->LogFilePassword, p->LogFilePassword);
  EXPECT_STREQ(q->HomePageUsername, "web");
  EXPECT_STREQ(q->HomePagePassword, p->HomePagePassword);
  EXPECT_STREQ(q->HomePageName, p->HomePageName);
  EXPECT_STREQ(q->LogFilePath, p->LogFilePath);
  EXPECT_STREQ(q->ReportSaveToPath, p->ReportSaveToPath);
  EXPECT_STREQ(q->ODBCDataSource, p->ODBCDataSource);
  EXPECT_STREQ(q->ODBCSpindrel, p->ODBCSpindrel);
  EXPECT_STREQ(q->SpindrelRepository, p->SpindrelRepository);
  EXPECT_EQ(q->DNSLookup, 2);
  EXPECT_EQ(q->OverrideMultiHome, 1);
  EXPECT_EQ(q->SpindrelFlag, 2);
  EXPECT_EQ(q->RealtimeAnalysis, 1);
  EXPECT_EQ(q->IncrementalUpdate, 1);
  EXPECT_EQ(q->RealtimeReportFrequency, 1);
  EXPECT_EQ(q->RealtimeReportInterval, 6);
  EXPECT_EQ(q->RealtimeReports, 1);
  EXPECT_EQ(q->LogFileFormat, 11);
  EXPECT_EQ(q->LogAvailable, 0);  // memory-only fields are zero after a read
  EXPECT_EQ(q->LogSizeKB, 0u);
  EXPECT_EQ(q->ReportOrder, 0);

  ASSERT_NE(q->Filters, nullptr);
  EXPECT_STREQ(q->Filters->Name, "A");
  EXPECT_EQ(q->Filters->FilterType, FILTER_INCLUDE);
  char users[64];
  FilterStructToString(q->Filters->Users, users, sizeof users);
  EXPECT_STREQ(users, "*.example.com 10.0.0.*");
  ASSERT_NE(q->Filters->Next, nullptr);
  EXPECT_STREQ(q->Filters->Next->Name, "B");
  EXPECT_EQ(q->Filters->Next->ReturnCodes[1], 500);
  EXPECT_EQ(q->Filters->Next->Next, nullptr);

  ASSERT_NE(q->TabulonIP, nullptr);
  EXPECT_EQ(q->TabulonAuthUser, nullptr);
  EXPECT_STREQ(q->TabulonIP->ReportTitle, "Owners");
  EXPECT_STREQ(q->TabulonIP->QueryText, "");
  EXPECT_EQ(q->TabulonIP->ShowOnly, 1);
  ASSERT_NE(q->TabulonIP->Columns, nullptr);
  EXPECT_EQ(q->TabulonIP->Columns->DataType, 12);
  EXPECT_EQ(q->TabulonIP->Columns->ColumnNumber, 2);
  ASSERT_NE(q->TabulonIP->Columns->Next, nullptr);
  EXPECT_STREQ(q->TabulonIP->Columns->Next->ColumnName, "room");
  EXPECT_EQ(q->TabulonIP->Columns->Next->ReportSequence, 1);

  // Written back unchanged, the file is the same bytes.
  ASSERT_EQ(CVX_PutSet(q.p), 0);
  EXPECT_EQ(qvtest::ReadAll(ProfilePath("00000001.wlp")), text);
}

TEST_F(ProfileTest, KeysMatchOnlyAtLineStartsInTheirSection) {
  // LogOwner= stands in three places: before any section, inside the description and at a line
  // start in [Profile]; only the last may count. The text also mixes LF and CRLF line ends and has
  // no Version line, and must still be read.
  dir_.Write("qvm_site/datfiles/00000002.wlp",
             "LogOwner=outside\n[Profile]\nDescription=x LogOwner=mallory\nLogOwner=gstaff\r\n"
             "DNSLookup=1\n[Filter1]\nName=F\nFilterType=EXCLUDE\nUsers=a,b  c\nIncludeSubDirs=1\n"
             "[Filter3]\nName=unreached\nFilterType=include\n[TabulonAuthUser]\nTabulonDSN=d\nTabulonTable=t\n");
  ProfileHolder q(CVX_GetSet("00000002.wlp"));
  ASSERT_NE(q.p, nullptr);
  EXPECT_STREQ(q->Description, "x LogOwner=mallory");
  EXPECT_STREQ(q->LogOwner, "gstaff");
  EXPECT_EQ(q->DNSLookup, 1);
  ASSERT_NE(q->Filters, nullptr);
  EXPECT_EQ(q->Filters->FilterType, FILTER_EXCLUDE);
  char users[64];
  FilterStructToString(q->Filters->Users, users, sizeof users);
  // The comma and the double blank in the input both separate patterns, and neither leaves an
  // empty one behind.
  EXPECT_STREQ(users, "a b c");
  EXPECT_EQ(q->Filters->Next, nullptr);      // no [Filter2]: [Filter3] is never reached
  EXPECT_EQ(q->TabulonAuthUser, nullptr);  // no key column: the look-up reads as absent
}

// A damaged file's NUL byte ends its value where the stored field would: a filter whose name
// starts with one is no filter, so the profile writes back as it reads.
TEST_F(ProfileTest, ValuesEndAtANulByte) {
  // The length of 81 bytes is passed by hand because a string built from the literal alone would
  // stop at the first NUL. It has to be changed along with the text.
  dir_.Write("qvm_site/datfiles/00000003.wlp",
             std::string("[Profile]\r\nDescription=ab\0cd\r\n[Filter1]\r\nName=\0\0No pictures\r\n"
                         "FilterType=Exclude\r\n",
                         81));
  ProfileHolder q(CVX_GetSet("00000003.wlp"));
  ASSERT_NE(q.p, nullptr);
  EXPECT_STREQ(q->Description, "ab");
  EXPECT_EQ(q->Filters, nullptr);
}

TEST_F(ProfileTest, UnreadableProfiles) {
  // An unknown filter type makes the whole profile unreadable, not just this filter.
  dir_.Write("qvm_site/datfiles/bad.wlp", "[Profile]\r\n[Filter1]\r\nName=x\r\nFilterType=maybe\r\n");
  dir_.Write("qvm_site/datfiles/empty.wlp", "");
  EXPECT_EQ(CVX_GetSet("bad.wlp"), nullptr);
  EXPECT_EQ(CVX_GetSet("empty.wlp"), nullptr);
  EXPECT_EQ(CVX_GetSet("missing.wlp"), nullptr);
  // The file exists, so null is not a matter of a missing file: a name that leads out of the set
  // folder gives no profile.
  dir_.Write("qvm_site/secret.wlp", "[Profile]\r\n");
  EXPECT_EQ(CVX_GetSet("../secret.wlp"), nullptr);
}

TEST_F(ProfileTest, RemoteLogsTakeTheDownloadMode) {
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nFTPDownload=Once\r\n");
  // The engine is told of the new setting before the profiles are read, as reading them turns it
  // into the download mode.
  CVX_NotifyIniFileChanged(0);
  dir_.Write("qvm_site/datfiles/1.wlp", "[Profile]\r\nLogFilePath=ftp://host/x.log\r\nIncrementalUpdate=0\r\n");
  dir_.Write("qvm_site/datfiles/2.wlp", "[Profile]\r\nLogFilePath=FTP://host/x.log\r\nIncrementalUpdate=0\r\n");
  ProfileHolder remote(CVX_GetSet("1.wlp"));
  ProfileHolder upper(CVX_GetSet("2.wlp"));
  EXPECT_EQ(remote->IncrementalUpdate, 2);
  EXPECT_EQ(upper->IncrementalUpdate, 0);
}

TEST_F(ProfileTest, FailedWriteKeepsTheOldFile) {
  ProfileHolder p(NewProfile());
  std::strcpy(p->Description, "old");
  ASSERT_EQ(CVX_CreateCorvexEntry(p.p), 0);
  std::string before = qvtest::ReadAll(ProfilePath("00000001.wlp"));
  std::strcpy(p->Description, "new");
  // The two faults hit writing the data and putting the new file in place. The hook returns an
  // error number at the chosen point and 0, for no fault, elsewhere; it is removed before the file
  // is read back.
  for (qvp::FaultPoint point : {qvp::FaultPoint::Write, qvp::FaultPoint::Rename}) {
    env_.SetFaultHook([point](qvp::FaultPoint at, std::string_view) { return at == point ? ENOSPC : 0; });
    EXPECT_EQ(CVX_PutSet(p.p), CVX_FAILED);
    EXPECT_EQ(CVX_UpdateCorvexEntry(p.p), CVX_FAILED);
    env_.SetFaultHook({});
    EXPECT_EQ(qvtest::ReadAll(ProfilePath("00000001.wlp")), before);
  }
  std::strcpy(p->Description, "two\r\n[Filter9]");  // would add a section: refused
  EXPECT_EQ(CVX_PutSet(p.p), CVX_FAILED);
  EXPECT_EQ(qvtest::ReadAll(ProfilePath("00000001.wlp")), before);
  auto entries = std::distance(std::filesystem::directory_iterator(setFolder_), {});
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST_F(ProfileTest, DuplicateAndDelete) {
  ProfileHolder p(NewProfile());
  std::strcpy(p->Description, "source");
  ASSERT_EQ(CVX_CreateCorvexEntry(p.p), 0);
  ProfileHolder copy(NewProfile());
  ASSERT_EQ(CVX_DuplicateCorvexEntry(p.p, copy.p), 0);
  EXPECT_STREQ(copy->Name, "00000002");
  // Equal bytes are possible because a profile's text does not hold its own file name.
  EXPECT_EQ(qvtest::ReadAll(ProfilePath("00000002.wlp")), qvtest::ReadAll(ProfilePath("00000001.wlp")));

  char path[MAX_PATH];
  EXPECT_EQ(std::string(BuildLogProfileFilename(path, copy.p)), setFolder_ + "00000002.wlp");
  EXPECT_EQ(std::string(GenerateCorvexFilePath(path, copy.p)), dir_.path() + "/qvm_site/datfiles/00000002.wlp");

  EXPECT_EQ(CVX_DeleteSet(p.p, "00000001.wlp", 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(ProfilePath("00000001.wlp")));
  EXPECT_EQ(CVX_DeleteSet(p.p, "00000001.wlp", 0, 0), 0);  // already gone: nothing reported
  // One create, one duplicate and two deletes, the second with no file left to remove, raise the
  // counter by two in all.
  EXPECT_EQ(hitcore::Engine().SetListChangeCounter, hitcore::kSetListCounterStart + 2);
}

TEST(ProfileScramble, IsItsOwnInverseAndKeepsLinesWhole) {
  // The result may depend on the position, so each byte value is tried at each of the first 64
  // places, behind a run of the letter a. Zero is left out, as it ends the string.
  for (size_t position = 0; position < 64; ++position)
    for (int b = 1; b < 256; ++b) {
      std::string original(position, 'a');
      original += static_cast<char>(b);
      std::string text = original;
      hitcore::ScrambleProfileCredential(text.data());
      unsigned char scrambled = static_cast<unsigned char>(text[position]);
      bool lineBreak = b == '\r' || b == '\n';
      // Line breaks stay line breaks and no other byte turns into one; otherwise a stored
      // credential would split its line in the profile file.
      EXPECT_EQ(scrambled == '\r' || scrambled == '\n', lineBreak) << position << " " << b;
      // A zero byte would cut the string short, and the second pass would stop before the rest.
      EXPECT_NE(scrambled, 0);
      if (b < 0x80 && !lineBreak) {
        EXPECT_GE(scrambled, 0x80);
      }
      hitcore::ScrambleProfileCredential(text.data());
      EXPECT_EQ(text, original) << position << " " << b;
    }
}

}  // namespace
}  // namespace profile_test
