// Proxy profiles: the record's exchange form against a golden file, the profile file's text,
// and the files of the profile folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "profile_text.h"
#include "proxy_filters.h"
#include "proxy_profile.h"
#include "proxy_profile_file.h"
#include "test_support.h"

namespace relay {
namespace {

// Tests the two stored forms of a proxy profile: a fixed-size byte record compared with a golden
// file, and the text file of [Profile] and [FilterN] sections kept in a folder. The record tests
// encode GoldenRecord and decode the golden bytes back. The file tests create, read, update, copy,
// list and delete profiles in a temporary folder, passing the same folder_ to the calls so that
// its path and changeCount carry through. Records are allocated with calloc and own a chain of
// filters, which must be freed before the record itself.
std::string Fixture(const std::string& name) { return qvtest::ReadAll(std::string(QV_RELAY_FIXTURES) + "/" + name); }

// The record the golden file holds.
ProxyProfile GoldenRecord() {
  // Zeroed first, so that fields not set here and the bytes behind each text are known; the
  // encoded record is compared byte by byte.
  ProxyProfile p{};
  std::strcpy(p.Name, "0000002A");
  std::strcpy(p.Extension, "prx");
  std::strcpy(p.Description, "Proxy of the east office");
  std::strcpy(p.LogFilePath, "/var/log/proxy/access.log|ftp://logs.example.com/p.log");
  std::strcpy(p.LogFileUsername, "loguser");
  std::strcpy(p.LogFilePassword, "s3cret");
  // The values wrap at 256 (index 36 gives 253, index 37 gives 4), yet all 163 differ, so a byte
  // that is shifted or lost shows in the comparison.
  for (int i = 0; i < 163; ++i) p.ModuleArea1[i] = static_cast<uint8_t>(i * 7 + 1);
  p.DNSLookup = 1;
  p.LogAvailable = 1;
  for (int i = 0; i < 54; ++i) p.ModuleArea2[i] = static_cast<uint8_t>(i * 3 + 5);
  p.LogSizeKB = 123456;
  p.FirstRecordTime = 0x3A000000;
  p.LastRecordTime = 0x3A100000;
  p.RealtimeAnalysis = 1;
  p.Spindrel = 2;
  // Index 28, the element the decoding test looks at again.
  p.ModuleArea3[750 - 722] = 3;  // the module's last report mode
  p.IncrementalUpdate = 1;
  p.RealtimeReportFrequency = 2;
  p.RealtimeReportInterval = 30;
  p.RealtimeReports = 5;
  std::strcpy(p.ReportSaveToPath, "/srv/reports/proxy.htm");
  p.SpindrelFirstDate = 0x3B000000;
  p.SpindrelLastDate = 0x3B200000;
  p.LogFileFormat = 5;
  std::strcpy(p.ODBCLogSource, "DSN=proxylog");
  std::strcpy(p.LogOwner, "uproxyadmin");
  std::strcpy(p.ODBCSpindrel, "DSN=trend");
  p.LogSourceKind = 3;
  p.LogSourceFlags = 0x11;
  return p;
}

TEST(ProxyProfileRecord, EncodesTheGoldenBytesAndDecodesThemBack) {
  const std::string golden = Fixture("profile-record.bin");
  // Asserted first, since the decoding below relies on the golden text having the full length.
  ASSERT_EQ(golden.size(), kProxyProfileSize);
  ProxyProfile record = GoldenRecord();
  int event = 0;
  // The address only has to be non-null, to show that it leaves no trace in the encoded bytes.
  record.ScheduledEvent = &event;  // pointers never reach the exchange form
  uint8_t bytes[kProxyProfileSize];
  EncodeProxyProfile(record, bytes);
  // Built with an explicit length, so the comparison runs past zero bytes to the end of the
  // record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes), golden);

  ProxyProfile decoded;
  ASSERT_TRUE(DecodeProxyProfile(reinterpret_cast<const uint8_t*>(golden.data()), golden.size(), &decoded));
  EXPECT_STREQ(decoded.Name, "0000002A");
  EXPECT_STREQ(decoded.LogFilePath, record.LogFilePath);
  EXPECT_EQ(decoded.ModuleArea3[28], 3);
  EXPECT_EQ(decoded.Spindrel, 2);
  EXPECT_EQ(decoded.LogSourceFlags, 0x11);
  // Decoding has to null the pointers itself, as decoded was declared without an initializer.
  EXPECT_EQ(decoded.ScheduledEvent, nullptr);
  EXPECT_EQ(decoded.Filters, nullptr);
  uint8_t again[kProxyProfileSize];
  EncodeProxyProfile(decoded, again);
  // Encoding the decoded record again covers the fields not checked by name: anything lost in
  // decoding would change these bytes.
  EXPECT_EQ(std::memcmp(again, bytes, sizeof bytes), 0);
}

TEST(ProxyProfileRecord, ShortInputAndUnterminatedTextsAreSafe) {
  const std::string golden = Fixture("profile-record.bin");
  // Filled beforehand, so that the refused decode can be seen to leave the record alone.
  ProxyProfile decoded = GoldenRecord();
  EXPECT_FALSE(DecodeProxyProfile(reinterpret_cast<const uint8_t*>(golden.data()), kProxyProfileSize - 1, &decoded));
  EXPECT_STREQ(decoded.Description, "Proxy of the east office");  // untouched

  // With no zero byte in the input, the decoder has to end each text in the last byte of its
  // field. Otherwise strlen below would run on into the next field.
  std::vector<uint8_t> full(kProxyProfileSize, 'x');  // no text ends in its field
  ASSERT_TRUE(DecodeProxyProfile(full.data(), full.size(), &decoded));
  EXPECT_EQ(std::strlen(decoded.Name), sizeof decoded.Name - 1);
  EXPECT_EQ(std::strlen(decoded.ODBCSpindrel), sizeof decoded.ODBCSpindrel - 1);
}

// Gives each test an empty folder and frees the records handed to Own. A test that frees a record
// itself must not pass it to Own, or it would be freed twice.
class ProxyProfileFiles : public ::testing::Test {
 protected:
  // The trailing slash is needed because file names are appended to the path as they are.
  void SetUp() override { folder_.path = dir_.path() + "/"; }
  void TearDown() override {
    for (ProxyProfile* p : owned_) {
      // The filters hang from the record, so they go first; after free(p) the chain could no
      // longer be reached.
      FreeFiltersForProfile(p);
      std::free(p);
    }
  }
  // Hands a null straight back without storing it, which lets the enumeration loop use the result
  // as its end condition.
  ProxyProfile* Own(ProxyProfile* p) {
    if (p) owned_.push_back(p);
    return p;
  }
  // calloc matches the free in TearDown and leaves the texts empty and the filter pointer null.
  ProxyProfile* NewRecord() { return Own(static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)))); }
  std::string Text(const ProxyProfile& p) { return qvtest::ReadAll(folder_.path + p.Name + "." + p.Extension); }

  qvtest::TempDir dir_;
  ProxyProfileFolder folder_;
  std::vector<ProxyProfile*> owned_;
};

TEST_F(ProxyProfileFiles, NewProfileGetsTheNextNameAndTheIncludeEverythingFilter) {
  ProxyProfile* p = NewRecord();
  std::strcpy(p->Description, "Gateway");
  std::strcpy(p->LogFilePath, "/logs/proxy.log");
  p->DNSLookup = 1;
  p->LogFileFormat = 4;
  // Creation reports success with 0, whereas reading, updating and copying report it with 1.
  EXPECT_EQ(CreateProxyProfile(folder_, p), 0);
  EXPECT_STREQ(p->Name, "00000001");
  EXPECT_STREQ(p->Extension, "prx");
  EXPECT_EQ(folder_.changeCount, 1u);
  // Compares the whole file, which fixes the order of the keys and the line ends, and shows that
  // empty texts and zero numbers are still written. The filter section comes from the creation, as
  // the record had no filters.
  EXPECT_EQ(Text(*p),
            "[Profile]\r\nVersion=1\r\nDescription=Gateway\r\nLogFilePath=/logs/proxy.log\r\nLogFileUsername=\r\n"
            "LogFilePassword=\r\nReportSaveToPath=\r\nLogOwner=\r\nDNSLookup=1\r\nSpindrel=0\r\n"
            "RealtimeAnalysis=0\r\nIncrementalUpdate=0\r\nRealtimeReportFrequency=0\r\nRealtimeReportInterval=0\r\n"
            "RealtimeReports=0\r\nLogFileFormat=4\r\n"
            "[Filter1]\r\nName=Include Everything\r\nFilterType=include\r\nUsersByIP=*\r\nSites=*\r\nKeywords=*\r\n"
            "AuthUsers=*\r\n");
  struct stat st {};
  ASSERT_EQ(stat((folder_.path + "00000001.prx").c_str(), &st), 0);
  // The file can carry the log's user name and password, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Names count on from the largest hexadecimal one; other files and folders do not count.
  dir_.Write("0000001F.prx", "[Profile]\r\n");
  dir_.Write("00000100.wlp", "[Profile]\r\n");
  std::filesystem::create_directory(folder_.path + "00000200.prx");
  ProxyProfile* q = NewRecord();
  EXPECT_EQ(CreateProxyProfile(folder_, q), 0);
  EXPECT_STREQ(q->Name, "00000020");
}

// Uses a file with commas, mixed case and an oversized number, then writes the record out again to
// see what the forms are turned into.
TEST_F(ProxyProfileFiles, ReadingKeepsTheFilterOrderAndListForms) {
  const std::string path = dir_.Write("0000000A.prx",
                                      "[Profile]\r\nVersion=1\r\nDescription=Branch\r\nSpindrel=1\r\n"
                                      "RealtimeReportFrequency=70000\r\nLogFileFormat=6\r\n"
                                      "[Filter1]\r\nName=Staff\r\nFilterType=INCLUDE\r\nSites=a.example.com, b.example.com\r\n"
                                      "AuthUsers=Jane Doe, x\r\n"
                                      "[Filter2]\r\nName=Ads\r\nFilterType=exclude\r\nKeywords=casino,poker\r\n");
  ProxyProfile* p = NewRecord();
  ASSERT_EQ(ReadProxyProfile(path.c_str(), p), 1);
  EXPECT_STREQ(p->Description, "Branch");
  EXPECT_EQ(p->Spindrel, 1);
  // The number is cut to 16 bits, not refused: 70000 - 65536 = 4464.
  EXPECT_EQ(p->RealtimeReportFrequency, static_cast<uint16_t>(70000));
  EXPECT_EQ(p->LogFileFormat, 6);
  EXPECT_STREQ(p->Name, "");  // the caller names the record
  ASSERT_NE(p->Filters, nullptr);
  const FilterStruct* first = p->Filters;
  ASSERT_NE(first->Next, nullptr);
  EXPECT_STREQ(first->Name, "Staff");
  // The type matches without regard to case, and is written back in lower case below.
  EXPECT_EQ(first->FilterType, kProxyFilterInclude);
  ASSERT_NE(first->AuthUsers, nullptr);
  EXPECT_STREQ(first->AuthUsers->Text, "Jane Doe, x");  // one item, blanks and all
  EXPECT_EQ(first->AuthUsers->Next, nullptr);
  const FilterStruct* second = first->Next;
  EXPECT_STREQ(second->Name, "Ads");
  EXPECT_EQ(second->FilterType, kProxyFilterExclude);
  ASSERT_NE(second->Keywords, nullptr);
  ASSERT_NE(second->Keywords->Next, nullptr);
  // Keywords are split at the comma into a list, unlike AuthUsers, whose value stays whole.
  EXPECT_STREQ(second->Keywords->Next->Text, "poker");
  EXPECT_EQ(second->Next, nullptr);

  std::string written;
  ASSERT_TRUE(FormatProxyProfile(*p, written));
  // Sites and keywords come back separated by blanks instead of commas. Lists a filter does not
  // have get no line, so [Filter2] follows directly on AuthUsers.
  EXPECT_NE(written.find("[Filter1]\r\nName=Staff\r\nFilterType=include\r\nSites=a.example.com b.example.com\r\n"
                         "AuthUsers=Jane Doe, x\r\n"
                         "[Filter2]\r\nName=Ads\r\nFilterType=exclude\r\nKeywords=casino poker\r\n"),
            std::string::npos)
      << written;
}

TEST_F(ProxyProfileFiles, ReadFailures) {
  ProxyProfile* p = NewRecord();
  // A missing file and an empty one fail alike, with 0.
  EXPECT_EQ(ReadProxyProfile((folder_.path + "missing.prx").c_str(), p), 0);
  EXPECT_EQ(ReadProxyProfile(dir_.Write("empty.prx", "").c_str(), p), 0);
  // A bad filter type fails the read; the filters read before it stay for the caller to free.
  const std::string bad = dir_.Write("bad.prx",
                                     "[Profile]\r\nDescription=x\r\n[Filter1]\r\nName=A\r\nFilterType=include\r\n"
                                     "[Filter2]\r\nName=B\r\nFilterType=maybe\r\n");
  EXPECT_EQ(ReadProxyProfile(bad.c_str(), p), 0);
  ASSERT_NE(p->Filters, nullptr);
  EXPECT_STREQ(p->Filters->Name, "A");
  // An empty Name ends the filters with success.
  FreeFiltersForProfile(p);
  // The type is as bad as the one above, but the empty Name ends the reading before it is looked
  // at.
  const std::string unnamed = dir_.Write("unnamed.prx", "[Profile]\r\n[Filter1]\r\nName=\r\nFilterType=maybe\r\n");
  EXPECT_EQ(ReadProxyProfile(unnamed.c_str(), p), 1);
  EXPECT_EQ(p->Filters, nullptr);
}

// The record holds plain credentials and the file scrambled ones; reading the file back must
// restore them exactly, blank and equals sign included.
TEST_F(ProxyProfileFiles, CredentialsAreScrambledInTheFileOnly) {
  ProxyProfile* p = NewRecord();
  std::strcpy(p->LogFileUsername, "proxy admin");
  std::strcpy(p->LogFilePassword, "pa55=word");
  ASSERT_EQ(CreateProxyProfile(folder_, p), 0);
  const std::string text = Text(*p);
  EXPECT_EQ(text.find("proxy admin"), std::string::npos);
  EXPECT_EQ(text.find("pa55=word"), std::string::npos);
  // An array and not a pointer to a literal, because the routine changes the text in place.
  char scrambled[] = "pa55=word";
  hitcore::ScrambleProfileCredential(scrambled);  // the web-log engine's routine, so files stay readable
  EXPECT_NE(text.find(std::string("LogFilePassword=") + scrambled + "\r\n"), std::string::npos);

  // A second record, so that the credentials checked can have come only from the file.
  ProxyProfile* back = NewRecord();
  ASSERT_EQ(ReadProxyProfile((folder_.path + "00000001.prx").c_str(), back), 1);
  EXPECT_STREQ(back->LogFileUsername, "proxy admin");
  EXPECT_STREQ(back->LogFilePassword, "pa55=word");
}

TEST_F(ProxyProfileFiles, AValueThatWouldAddLinesIsNotWrittenAndTheOldFileStays) {
  ProxyProfile* p = NewRecord();
  std::strcpy(p->Description, "first");
  ASSERT_EQ(CreateProxyProfile(folder_, p), 0);
  const std::string before = Text(*p);
  char path[MAX_PATH];
  BuildProxyProfileFilename(folder_, path, *p);
  EXPECT_EQ(std::string(path), folder_.path + "00000001.prx");
  // Written as it stands, this text would end the Description line and begin a section of its own.
  std::strcpy(p->Description, "second\r\n[Filter9]");
  // Update returns 0 for a failure, the reverse of what CreateProxyProfile means by it.
  EXPECT_EQ(UpdateProxyProfile(folder_, path, p), 0);
  EXPECT_EQ(Text(*p), before);
  std::strcpy(p->Description, "second");
  EXPECT_EQ(UpdateProxyProfile(folder_, path, p), 1);
  EXPECT_NE(Text(*p).find("Description=second\r\n"), std::string::npos);
  // One creation and two updates: the failed update is counted as well.
  EXPECT_EQ(folder_.changeCount, 3u);
}

TEST_F(ProxyProfileFiles, CopiesOwnTheirFiltersAndFreeInAnyOrder) {
  ProxyProfile* source = NewRecord();
  std::strcpy(source->Description, "Original");
  FilterStruct* exclude = CreateNewExcludeFilter();
  std::strcpy(exclude->Name, "No ads");
  FilterStringToStruct("ads.example.com", &exclude->Sites, TRUE);
  source->Filters = exclude;
  ASSERT_EQ(CreateProxyProfile(folder_, source), 0);

  // Not handed to Own, since the test frees the copy itself, ahead of the source.
  auto* copy = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
  ASSERT_EQ(MakeCopyOfProxyProfile(folder_, source, copy), 1);
  EXPECT_STREQ(copy->Name, "00000002");
  EXPECT_STREQ(copy->Extension, "prx");
  EXPECT_STREQ(copy->Description, "Original");
  ASSERT_NE(copy->Filters, nullptr);
  EXPECT_NE(copy->Filters, source->Filters);
  // The item lists inside the filter must be new too; copying just the filter nodes would leave
  // both profiles freeing the same items.
  EXPECT_NE(copy->Filters->Sites, source->Filters->Sites);
  EXPECT_STREQ(copy->Filters->Sites->Text, "ads.example.com");
  // The names differ, but the text does not hold the name, so the files are equal.
  EXPECT_EQ(Text(*copy), Text(*source));

  // The copy goes first; the source's chain is whole after it.
  FreeFiltersForProfile(copy);
  std::free(copy);
  // Would read freed memory if the two chains shared anything.
  EXPECT_STREQ(source->Filters->Sites->Text, "ads.example.com");
}

TEST_F(ProxyProfileFiles, EnumerationReadsEachProfileAndCarriesTheEventOfTheSameFile) {
  ProxyProfile* a = NewRecord();
  std::strcpy(a->Description, "A");
  ASSERT_EQ(CreateProxyProfile(folder_, a), 0);
  ProxyProfile* b = NewRecord();
  std::strcpy(b->Description, "B");
  ASSERT_EQ(CreateProxyProfile(folder_, b), 0);
  dir_.Write("00000003.prx", "");  // unreadable: passed over
  dir_.Write("notes.txt", "[Profile]\r\n");

  int eventA = 0, eventB = 0;
  a->ScheduledEvent = &eventA;
  b->ScheduledEvent = &eventB;
  // Known records are matched with the file name exactly, case included: "00000002.PRX" is not
  // "00000002.prx", so this record's event is not carried over.
  std::strcpy(b->Extension, "PRX");  // a record loaded earlier: its name no longer equals the file's
  ProxyProfile* known[] = {a, b};
  std::vector<std::string> described;
  // A lambda without captures is passed as the callback, so it reaches the local vector through a
  // static pointer, set anew on each run.
  static std::vector<std::string>* sink;
  sink = &described;
  std::vector<ProxyProfile*> found;
  // Each call returns one profile and a null ends the round. Own keeps the returned records for
  // TearDown.
  while (ProxyProfile* p = Own(LogGetNextProfile(folder_, known, 2, [](const char* d) { sink->push_back(d); })))
    found.push_back(p);
  ASSERT_EQ(found.size(), 2u);
  // Sorted by name, so the checks do not depend on the order in which the folder lists its files.
  std::sort(found.begin(), found.end(),
            [](const ProxyProfile* x, const ProxyProfile* y) { return std::strcmp(x->Name, y->Name) < 0; });
  EXPECT_STREQ(found[0]->Name, "00000001");
  EXPECT_STREQ(found[0]->Extension, "PRX");
  EXPECT_STREQ(found[0]->Description, "A");
  EXPECT_EQ(found[0]->ScheduledEvent, &eventA);
  EXPECT_EQ(found[1]->ScheduledEvent, nullptr);
  EXPECT_EQ(found[0]->LogAvailable, 0);
  // The unreadable profile must not reach the callback either.
  EXPECT_EQ(described.size(), 2u);
  // The next call starts a new enumeration.
  EXPECT_NE(Own(LogGetNextProfile(folder_, nullptr, 0, nullptr)), nullptr);
}

TEST_F(ProxyProfileFiles, DeletionTakesTheListingAndTheTrendDatabaseWithIt) {
  ProxyProfile* p = NewRecord();
  ASSERT_EQ(CreateProxyProfile(folder_, p), 0);
  // Set after the file was written, so the file still says Spindrel=0 when the profile is deleted.
  p->Spindrel = 1;
  dir_.Write("00000001.DIR", "");
  static int destroyed;
  // Assigned apart from the declaration because a static is initialized only once, and a repeated
  // run would go on from the old count.
  destroyed = 0;
  ProxyProfileDeletion engine;
  engine.destroyTrendDatabase = [](const ProxyProfile&) { ++destroyed; };
  // The name is given in capitals, yet the lower-case file goes, along with its .DIR file.
  EXPECT_EQ(DeleteProxyProfile(folder_, p, "00000001.PRX", engine), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.path + "00000001.prx"));
  EXPECT_FALSE(std::filesystem::exists(folder_.path + "00000001.DIR"));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(folder_.changeCount, 2u);

  // A name that is more than one component of the folder deletes nothing.
  const std::string kept = dir_.Write("keep.prx", "x");
  // The folder has to exist for "sub/../keep.prx" to lead to the kept file; otherwise the deletion
  // would fail for lack of a path.
  std::filesystem::create_directory(folder_.path + "sub");
  // Returns 0 as the real deletion did, so only the file's presence shows that nothing was
  // deleted.
  EXPECT_EQ(DeleteProxyProfile(folder_, nullptr, "sub/../keep.prx", engine), 0);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace relay
