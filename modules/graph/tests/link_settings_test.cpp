// The link module's settings and event files: defaults and bounds on load, byte-exact saves
// against golden files, protected passwords, file names and lists, and damaged files.
#include "link_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "link_module_support.h"
#include "qvshell/helpers.h"
#include "qvshell/password.h"

namespace link_settings_test {
namespace {

// Loads into a fresh, value-initialised record, so whatever a test finds in it was put there by
// the load. The record is handed on by pointer because its atomic members keep it from being
// copied. count asks the loader to fill itemCount as well.
std::unique_ptr<LinkAnalysisDataStruct> Load(const std::string& profile, bool count = false) {
  auto record = std::make_unique<LinkAnalysisDataStruct>();
  QVLA_GetLinkAnalysisDataStruct(record.get(), profile.c_str(), count);
  return record;
}

// Golden files are read as raw bytes from the fixture folder the build passes in as
// QV_GRAPH_FIXTURES.
std::string Fixture(const std::string& name) { return LinkProgramFolder::Read(std::string(QV_GRAPH_FIXTURES) + "/golden/" + name); }

TEST(LinkSettings, MissingFilesGiveTheDefaults) {
  LinkProgramFolder folder;
  // Neither this profile nor the module's settings file is written, so every value below is a
  // default.
  const std::string profile = folder.Module("LINK3.LAP");
  auto r = Load(profile);
  EXPECT_EQ(r->flags.load(), kLinkOutsideLinks | kLinkStayBelow | kLinkSearchAllInsideLinks);
  EXPECT_STREQ(r->startingPage, "/");
  EXPECT_EQ(r->searchMode, 0);
  EXPECT_EQ(r->serverLinks, 31u);
  EXPECT_EQ(r->fileTypeLinks, 32768u);
  EXPECT_EQ(r->numThreads, 20);
  EXPECT_EQ(r->dialupTimeout, 60);
  // The timeout in use starts out equal to the configured dial-up timeout.
  EXPECT_EQ(r->currentTimeout.load(), 60);
  EXPECT_EQ(r->generalPurposeTimeout, 30);
  EXPECT_EQ(r->redirectCutoff, 20);
  EXPECT_EQ(r->proxyPort, 80);
  EXPECT_STREQ(r->userAgent, "Zovevevuv Rida Vidozizi");
  EXPECT_STREQ(r->appTitle, "Rida Vidozizi");
  // Indexed by table number; tables 5, 6 and 8 differ from the usual 50. ReportTableLimits below
  // checks some of the same defaults through their own function.
  const int defaults[10] = {50, 50, 50, 50, 50, 10, 100, 50, 10, 50};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r->tableSizes[i], defaults[i]) << i;
  EXPECT_TRUE(r->filters.empty());
  // The paths of the profile's files, and its data folder made on load.
  EXPECT_EQ(std::string(r->dataFolder), folder.Module("LINK3/"));
  // The data folder is the profile's path without its extension, so LINK3.LAP keeps its three
  // database files under LINK3.
  EXPECT_EQ(std::string(r->databaseFile), folder.Module("LINK3/ZIROVEDA.DAT"));
  EXPECT_EQ(std::string(r->referenceFile), folder.Module("LINK3/ZIROVEDA.REF"));
  EXPECT_EQ(std::string(r->dynamicDataFile), folder.Module("LINK3/ZIROVEDA.DYD"));
  // The settings file lies beside the profiles and is shared by them, unlike the data files.
  EXPECT_EQ(std::string(r->moduleSettingsFile), folder.Module("ZIROVEDA.INI"));
  EXPECT_EQ(std::string(r->profileFile), profile);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Module("LINK3")));
}

// One stored value and the number it must load as. file says which of the two settings files the
// key is written to.
struct BoundCase {
  const char* file;  // "LAP" or "INI"
  const char* key;
  const char* stored;
  int expected;
  // A pointer to member lets one loop check different fields. It fits plain int members, so atomic
  // ones such as currentTimeout cannot be listed.
  int LinkAnalysisDataStruct::*field;
};

TEST(LinkSettings, ValuesOutOfBoundsLoadTheirDefaults) {
  // The values sit on and just past the limits. One that is out of range falls back to the default
  // and is not pulled to the nearest bound: NumThreads 60 stays 60, but 61 gives 20.
  const BoundCase cases[] = {
      {"LAP", "SearchMode", "7", 0, &LinkAnalysisDataStruct::searchMode},
      {"LAP", "SearchMode", "-1", 0, &LinkAnalysisDataStruct::searchMode},
      {"LAP", "SearchMode", "1", 1, &LinkAnalysisDataStruct::searchMode},
      {"LAP", "InsideSearchDepth", "51", 0, &LinkAnalysisDataStruct::insideSearchDepth},
      {"LAP", "InsideSearchDepth", "50", 50, &LinkAnalysisDataStruct::insideSearchDepth},
      {"LAP", "RedirectCutoff", "0", 20, &LinkAnalysisDataStruct::redirectCutoff},
      {"LAP", "RedirectCutoff", "21", 20, &LinkAnalysisDataStruct::redirectCutoff},
      {"LAP", "RedirectCutoff", "5", 5, &LinkAnalysisDataStruct::redirectCutoff},
      {"INI", "NumThreads", "61", 20, &LinkAnalysisDataStruct::numThreads},
      {"INI", "NumThreads", "60", 60, &LinkAnalysisDataStruct::numThreads},
      {"INI", "NumThreads", "0", 20, &LinkAnalysisDataStruct::numThreads},
      {"INI", "DialupTimeout", "0", 60, &LinkAnalysisDataStruct::dialupTimeout},
      {"INI", "DialupTimeout", "600", 600, &LinkAnalysisDataStruct::dialupTimeout},
      {"INI", "GeneralPurposeTimeout", "301", 30, &LinkAnalysisDataStruct::generalPurposeTimeout},
      {"INI", "GeneralPurposeTimeout", "300", 300, &LinkAnalysisDataStruct::generalPurposeTimeout},
      {"INI", "InBetweenDelay", "61", 0, &LinkAnalysisDataStruct::inBetweenDelay},
      {"INI", "InBetweenDelay", "60", 60, &LinkAnalysisDataStruct::inBetweenDelay},
  };
  for (const BoundCase& c : cases) {
    // A new folder for each case keeps a file written for one key from affecting the next.
    LinkProgramFolder folder;
    const std::string text = std::string("[Main]\r\n") + c.key + "=" + c.stored + "\r\n";
    // For an INI case the profile is written empty, so the value can only have come from the
    // module's settings file.
    const std::string profile = folder.WriteModule("LINK0.LAP", std::string(c.file) == "LAP" ? text : "");
    if (std::string(c.file) == "INI") folder.WriteModule("ZIROVEDA.INI", text);
    auto r = Load(profile);
    EXPECT_EQ((*r).*c.field, c.expected) << c.key << "=" << c.stored;
  }
}

TEST(LinkSettings, TableSizesAreBoundedAndKeptWhenAlreadySet) {
  LinkProgramFolder folder;
  // The maximum is 2000, so 2001 is one too many, and 0 is below the range. These keys fill tables
  // 0, 1, 2 and 5; LargestPages falls back to 10, the others to 50.
  const std::string profile =
      folder.WriteModule("LINK0.LAP", "[Main]\r\nBrokenLinks=2001\r\nBrokenPages=0\r\nOtherErrors=7\r\nLargestPages=0\r\n");
  auto r = Load(profile);
  EXPECT_EQ(r->tableSizes[0], 50);
  EXPECT_EQ(r->tableSizes[1], 50);
  EXPECT_EQ(r->tableSizes[2], 7);
  EXPECT_EQ(r->tableSizes[5], 10);
  // A size a memorized report put into the record survives the load.
  auto preset = std::make_unique<LinkAnalysisDataStruct>();
  // A size other than 0 counts as already set and is left alone. Table 2 is still 0 here, so it
  // takes the 7 from the file.
  preset->tableSizes[0] = 25;
  QVLA_GetLinkAnalysisDataStruct(preset.get(), profile.c_str(), false);
  EXPECT_EQ(preset->tableSizes[0], 25);
  EXPECT_EQ(preset->tableSizes[2], 7);
}

TEST(LinkSettings, FlagsReadAnyNonzeroValueAndCleanDirNeverLoads) {
  LinkProgramFolder folder;
  // The three flags that are on by default are switched off with 0, which shows that a stored 0
  // overrides a default. The others use odd values such as 9 and 2, since any nonzero number
  // switches a flag on.
  const std::string profile = folder.WriteModule(
      "LINK0.LAP", "[Main]\r\nWriteDataFiles=1\r\nCaseSensitive=9\r\nOutsideLinks=0\r\nStayBelow=0\r\n"
                   "SearchAllInsideLinks=0\r\nDontUseProxy=256\r\nDownloadEverything=2\r\nCleanDir=16\r\n");
  folder.WriteModule("ZIROVEDA.INI", "[Main]\r\nDebugMode=1\r\n");
  auto r = Load(profile);
  // CleanDir was stored as 16 and is still missing from the loaded flags.
  EXPECT_EQ(r->flags.load(),
            kLinkWriteDataFiles | kLinkCaseSensitive | kLinkDontUseProxy | kLinkDownloadEverything | kLinkDebugMode);
  // Saved, each flag is stored as its bit's value.
  ASSERT_TRUE(QVLA_WriteLinkAnalysisDataStruct(nullptr, r.get(), profile.c_str()));
  const std::string saved = LinkProgramFolder::Read(profile);
  // The 9 read for CaseSensitive is written back as 32, so what is saved depends on the flag and
  // not on the number that was loaded. CleanDir goes out as 0 because it was never set.
  for (const char* line : {"WriteDataFiles=4\r\n", "CaseSensitive=32\r\n", "DontUseProxy=256\r\n", "CleanDir=0\r\n",
                           "OutsideLinks=0\r\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  // DebugMode belongs to the module's settings file, so saving a profile rewrites that file too.
  EXPECT_NE(LinkProgramFolder::Read(folder.Module("ZIROVEDA.INI")).find("DebugMode=64\r\n"), std::string::npos);
}

// A record with every saved field set to a value other than its default.
void FillRecord(LinkAnalysisDataStruct* r) {
  // CleanDir is left out on purpose: it does not survive a load, so the flags could not compare
  // equal after the round trip.
  r->flags = kLinkCaseSensitive | kLinkWriteDataFiles | kLinkStayBelow | kLinkDebugMode | kLinkSearchAllInsideLinks;
  std::strcpy(r->description, "Shop site");
  std::strcpy(r->webServerName, "www.shop.test");
  std::strcpy(r->startingPage, "/index.htm");
  std::strcpy(r->username, "anna");
  std::strcpy(r->password, "s3cret!");
  std::strcpy(r->localPath, "/srv/www");
  r->searchMode = 1;
  r->insideSearchDepth = 4;
  r->serverLinks = 7;
  r->fileTypeLinks = 65535;
  // Every table gets a different size, so two swapped keys would show.
  for (int i = 0; i < 10; ++i) r->tableSizes[i] = 100 + i;
  std::strcpy(r->uploadPath, "ftp://up.shop.test/reports");
  std::strcpy(r->uploadUser, "up");
  std::strcpy(r->uploadPassword, "upw");
  // New entries start zeroed. The second filter's flags therefore stay 0, and the two filters
  // differ in that field as well.
  r->filters.resize(2);
  std::strcpy(r->filters[0].url, "http://www.shop.test/private/");
  r->filters[0].flags = 1;
  std::strcpy(r->filters[1].url, "http://www.shop.test/tmp.htm");
  r->numThreads = 8;
  r->dialupTimeout = 90;
  r->generalPurposeTimeout = 45;
  r->inBetweenDelay = 3;
  std::strcpy(r->userAgent, "Checker/1.0");
}

TEST(LinkSettings, SaveWritesTheGoldenFilesAndLoadsBack) {
  LinkProgramFolder folder;
  const std::string profile = folder.Module("LINK0.LAP");
  auto r = std::make_unique<LinkAnalysisDataStruct>();
  FillRecord(r.get());
  ASSERT_TRUE(QVLA_WriteLinkAnalysisDataStruct(nullptr, r.get(), profile.c_str()));
  // The comparison is byte for byte, so a change in key order, line ends or number format fails
  // here. The password is in the file too, so protecting the same text must give the same result
  // each time.
  EXPECT_EQ(LinkProgramFolder::Read(profile), Fixture("LINK0.LAP"));
  EXPECT_EQ(LinkProgramFolder::Read(folder.Module("ZIROVEDA.INI")), Fixture("ZIROVEDA.INI"));
  // Files holding passwords are the owner's only.
  EXPECT_EQ(LinkProgramFolder::Mode(profile), 0600u);
  // The golden files alone would not make this plain: the password must not appear in readable
  // form.
  EXPECT_EQ(LinkProgramFolder::Read(profile).find("s3cret"), std::string::npos);

  // Loading into a new record shows that what was written can also be read; the golden comparison
  // alone would pass if the reader misunderstood a key.
  auto back = Load(profile);
  EXPECT_EQ(back->flags.load(), r->flags.load());
  EXPECT_STREQ(back->description, "Shop site");
  EXPECT_STREQ(back->webServerName, "www.shop.test");
  EXPECT_STREQ(back->startingPage, "/index.htm");
  EXPECT_STREQ(back->username, "anna");
  EXPECT_STREQ(back->password, "s3cret!");
  EXPECT_STREQ(back->localPath, "/srv/www");
  EXPECT_EQ(back->searchMode, 1);
  EXPECT_EQ(back->insideSearchDepth, 4);
  EXPECT_EQ(back->serverLinks, 7u);
  EXPECT_EQ(back->fileTypeLinks, 65535u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back->tableSizes[i], 100 + i);
  EXPECT_STREQ(back->uploadPath, "ftp://up.shop.test/reports");
  EXPECT_STREQ(back->uploadUser, "up");
  EXPECT_STREQ(back->uploadPassword, "upw");
  ASSERT_EQ(back->filters.size(), 2u);
  EXPECT_STREQ(back->filters[0].url, "http://www.shop.test/private/");
  EXPECT_EQ(back->filters[0].flags, 1);
  EXPECT_STREQ(back->filters[1].url, "http://www.shop.test/tmp.htm");
  EXPECT_EQ(back->numThreads, 8);
  EXPECT_EQ(back->dialupTimeout, 90);
  EXPECT_EQ(back->generalPurposeTimeout, 45);
  EXPECT_EQ(back->inBetweenDelay, 3);
  EXPECT_STREQ(back->userAgent, "Checker/1.0");
}

TEST(LinkSettings, PasswordsKeepFortyCharactersAndClearValuesLoadAsTheyStand) {
  LinkProgramFolder folder;
  const std::string profile = folder.Module("LINK0.LAP");
  auto r = std::make_unique<LinkAnalysisDataStruct>();
  // Forty characters is the longest password kept; the field needs one more byte for the
  // terminator.
  const std::string forty(40, 'p');
  std::strcpy(r->password, forty.c_str());
  std::strcpy(r->uploadPassword, "x");
  ASSERT_TRUE(QVLA_WriteLinkAnalysisDataStruct(nullptr, r.get(), profile.c_str()));
  EXPECT_EQ(std::string(Load(profile)->password), forty);

  const std::string clear = folder.WriteModule("LINK1.LAP", "[Main]\r\nPassword=plain\r\nUploadPassword=Encrypt://\r\n");
  auto c = Load(clear);
  EXPECT_STREQ(c->password, "plain");
  EXPECT_STREQ(c->uploadPassword, "");
}

TEST(LinkSettings, FiltersAreNormalisedBoundedAndRewrittenWhole) {
  LinkProgramFolder folder;
  // The stored count is far larger than the entries present; reserving space for it unchecked
  // would exhaust memory. The section holds four keys, which is where the upper limit of 4 below
  // comes from.
  const std::string profile = folder.WriteModule(
      "LINK0.LAP", "[Filters]\r\nNumFilters=2000000000\r\nFlag1=1\r\nURL1=www.x.test/a/\r\nURL2=http://www.x.test/b.htm\r\n");
  auto r = Load(profile);
  // The count is bounded by the keys present; a missing flag is 0.
  ASSERT_LE(r->filters.size(), 4u);
  ASSERT_GE(r->filters.size(), 2u);
  // The missing scheme is added while loading, so the record holds the full address.
  EXPECT_STREQ(r->filters[0].url, "http://www.x.test/a/");
  EXPECT_EQ(r->filters[0].flags, 1);
  EXPECT_STREQ(r->filters[1].url, "http://www.x.test/b.htm");
  EXPECT_EQ(r->filters[1].flags, 0);

  // Dropping the second filter tests that saving replaces the section: writing just the remaining
  // keys over the old ones would leave URL2 behind.
  r->filters.resize(1);
  ASSERT_TRUE(QVLA_WriteLinkAnalysisDataStruct(nullptr, r.get(), profile.c_str()));
  const std::string saved = LinkProgramFolder::Read(profile);
  // The normalised address is what gets stored, so the file changes even for a filter nobody
  // edited.
  EXPECT_NE(saved.find("[Filters]\r\nNumFilters=1\r\nFlag1=1\r\nURL1=http://www.x.test/a/\r\n"), std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("URL2"), std::string::npos);

  for (const auto& [mode, stored, expected] : std::initializer_list<std::tuple<int, const char*, const char*>>{
           {0, "www.x.test/a/", "http://www.x.test/a/"},
           {0, "HTTPS://www.x.test/", "HTTPS://www.x.test/"},
           {0, "file:///srv/a.htm", "file:///srv/a.htm"},
           {0, "", ""},
           {1, "www.x.test/a/", "www.x.test/a/"},
       })
    EXPECT_EQ(NormalizeFilterUrl(stored, mode), expected) << stored;

  // A negative count means no filters, even with a URL1 present; turned into an unsigned size it
  // would become enormous.
  const std::string negative = folder.WriteModule("LINK1.LAP", "[Filters]\r\nNumFilters=-5\r\nURL1=a\r\n");
  EXPECT_TRUE(Load(negative)->filters.empty());
}

struct ProxyCase {
  const char* defaults;
  const char* host;
  int port;
  const char* auth;
};

TEST(LinkSettings, ProxyComesFromTheMainSettingsWhenEnabled) {
  // Protected with the same key the loader uses, as the stored value could not be read back
  // otherwise.
  const std::string storedAuth = qvui::EncryptPassword("dXNlcjpwdw==", qvui::kSettingsPasswordKey);
  // The proxy counts only when ProxyEnable says so: TRUE and 1 do, no and a missing key do not.
  // When it is off the host stays empty and the port is 80, whatever HTTPProxy holds. Without a
  // colon in HTTPProxy the port is 80 as well.
  const ProxyCase cases[] = {
      {"ProxyEnable=TRUE\r\nHTTPProxy=proxy.test:8080\r\n", "proxy.test", 8080, ""},
      {"ProxyEnable=no\r\nHTTPProxy=proxy.test:8080\r\n", "", 80, ""},
      {"ProxyEnable=1\r\nHTTPProxy=proxy.test\r\n", "proxy.test", 80, ""},
      {"HTTPProxy=proxy.test:81\r\n", "", 80, ""},
  };
  for (const ProxyCase& c : cases) {
    LinkProgramFolder folder;
    folder.WriteProgram("quorvane.ini", std::string("[Defaults]\r\n") + c.defaults);
    auto r = Load(folder.Module("LINK0.LAP"));
    EXPECT_STREQ(r->proxyHost, c.host) << c.defaults;
    EXPECT_EQ(r->proxyPort, c.port) << c.defaults;
  }
  // The authorisation is stored protected by the options window and read back in clear.
  LinkProgramFolder folder;
  folder.WriteProgram("quorvane.ini",
                      "[Defaults]\r\nProxyEnable=true\r\nHTTPProxy=p.test:3128\r\nHTTPProxyAuth=" + storedAuth + "\r\n");
  // Loading takes off the protection and nothing more: the login is the very text that was given
  // to EncryptPassword.
  EXPECT_STREQ(Load(folder.Module("LINK0.LAP"))->proxyLogin, "dXNlcjpwdw==");
}

TEST(LinkSettings, CountFlagCountsWholeDatabaseItems) {
  LinkProgramFolder folder;
  // The count comes from the file's length, after a header of 276 bytes and with 936 bytes an
  // item: 2148 bytes less 276 is 1872, which makes 2. The contents are zeros and play no part.
  folder.WriteModule("LINK0/ZIROVEDA.DAT", std::string(276 + 2 * 936, '\0'));
  EXPECT_EQ(Load(folder.Module("LINK0.LAP"), true)->itemCount.load(), 2);
  // Without the flag the same file is not counted and itemCount stays 0.
  EXPECT_EQ(Load(folder.Module("LINK0.LAP"), false)->itemCount.load(), 0);
}

TEST(LinkSettings, DamagedProfilesLoadWithoutHarm) {
  // Lengths are given where the bytes are cut short or contain a NUL, which would otherwise end
  // the string at once. The first case stops within a value with no line end; the others bring a
  // broken section header, values far longer than their fields, a number too large for its type
  // and a malformed protected password.
  const std::string cases[] = {
      std::string("[Main]\r\nDescription=cut off in the mid", 36),
      std::string("\0\xff\xfe[Main\r\n=\r\n[]\r\nStartingPage\r\n", 30),
      "[Main]\r\nDescription=" + std::string(100000, 'd') + "\r\nWebServerName=" + std::string(5000, 'w') + "\r\n",
      "[Main]\r\nServerLinks=99999999999999999999\r\nSearchMode=abc\r\nPassword=Encrypt://ZZ4\r\n",
  };
  for (const std::string& bytes : cases) {
    LinkProgramFolder folder;
    const std::string profile = folder.WriteModule("LINK0.LAP", bytes);
    auto r = Load(profile);
    // A length below the field's size means that the terminator lies inside the array, so an
    // overlong value was cut and not written past the end.
    EXPECT_LT(std::strlen(r->description), sizeof r->description);
    EXPECT_LT(std::strlen(r->webServerName), sizeof r->webServerName);
    EXPECT_LT(std::strlen(r->password), sizeof r->password);
    // A search mode that is not a number loads as 0, just like one that is missing.
    EXPECT_EQ(r->searchMode, 0);
  }
}

// Builds an event with every stored text field set. The structure is zeroed first, and the texts
// are reached through LinkEventField, which gives the place of each one inside the event.
ScheduledEvent MakeEvent(const LinkProgramFolder& folder) {
  ScheduledEvent e{};
  e.Time = 1700000000u;
  e.RepeatType = EventRepeat::kWeeks;
  e.RepeatIncrement = 2;
  std::strcpy(LinkEventField(&e, LinkEventText::ProfilePath), folder.Module("LINK0.LAP").c_str());
  std::strcpy(LinkEventField(&e, LinkEventText::SaveAs), "ftp://reports.test/links");
  std::strcpy(LinkEventField(&e, LinkEventText::Username), "ftpuser");
  std::strcpy(LinkEventField(&e, LinkEventText::Password), "ftp pass");
  std::strcpy(LinkEventField(&e, LinkEventText::MemorizedReport), folder.Module("weekly.LAR").c_str());
  return e;
}

TEST(LinkEvents, EventFileRoundTripsThroughItsGoldenForm) {
  LinkProgramFolder folder;
  const ScheduledEvent e = MakeEvent(folder);
  const std::string path = folder.Module("LINK0.LAS");
  ASSERT_TRUE(WriteLinkEventFile(&e, path.c_str()));
  // The golden file holds the folder as "@": the paths are the test's own.
  std::string golden = Fixture("LINK0.LAS");
  const std::string moduleFolder = folder.Module("");
  // Replaces one mark at a time until none is left. This ends only if the folder's own path holds
  // no "@", as the search starts from the beginning each time.
  for (size_t at; (at = golden.find('@')) != std::string::npos;) golden.replace(at, 1, moduleFolder);
  EXPECT_EQ(LinkProgramFolder::Read(path), golden);
  EXPECT_EQ(LinkProgramFolder::Mode(path), 0600u);

  ScheduledEvent back;
  // Filled with a pattern first, so a field the reader forgets to set shows up as 0x55 bytes
  // instead of passing as zero.
  std::memset(&back, 0x55, sizeof back);
  ReadLinkEventFile(&back, path.c_str());
  EXPECT_EQ(back.Profile, nullptr);
  EXPECT_EQ(back.Time, 1700000000u);
  EXPECT_EQ(back.RepeatType, EventRepeat::kWeeks);
  EXPECT_EQ(back.RepeatIncrement, 2);
  // Whether an event is active is not taken from the file; it reads as 0, and the two pointers
  // read as null.
  EXPECT_EQ(back.Active, 0);
  EXPECT_EQ(back.ModuleEvent, nullptr);
  // The event's own path is the one it was read from, not a value stored in the file.
  EXPECT_EQ(std::string(LinkEventField(&back, LinkEventText::EventPath)), path);
  for (LinkEventText f : {LinkEventText::ProfilePath, LinkEventText::SaveAs, LinkEventText::Username,
                          LinkEventText::Password, LinkEventText::MemorizedReport})
    EXPECT_STREQ(LinkEventField(&back, f), LinkEventField(&e, f)) << static_cast<int>(f);
}

TEST(LinkEvents, DamagedOrMissingEventFilesReadAsEmptyEvents) {
  LinkProgramFolder folder;
  ScheduledEvent e;
  const std::string missing = folder.Module("LINK9.LAS");
  // A missing file still gives a usable event: time 0, empty texts, and the path that was asked
  // for.
  ReadLinkEventFile(&e, missing.c_str());
  EXPECT_EQ(e.Time, 0u);
  EXPECT_STREQ(LinkEventField(&e, LinkEventText::ProfilePath), "");
  EXPECT_EQ(std::string(LinkEventField(&e, LinkEventText::EventPath)), missing);

  const std::string longValues = folder.WriteModule(
      "LINK1.LAS", "[Main]\r\nUsername=" + std::string(300, 'u') + "\r\nPassword=" + std::string(300, 'p') +
                       "\r\nAssociatedProfileFilename=" + std::string(4000, 'a') + "\r\nStartTime=-1\r\n");
  ReadLinkEventFile(&e, longValues.c_str());
  // Overlong values are cut to fit, not refused: 40 characters for the user name, and 259 for a
  // path, which leaves one byte of 260 for the terminator.
  EXPECT_EQ(std::strlen(LinkEventField(&e, LinkEventText::Username)), 40u);
  EXPECT_LE(std::strlen(LinkEventField(&e, LinkEventText::Password)), 40u);
  EXPECT_EQ(std::strlen(LinkEventField(&e, LinkEventText::ProfilePath)), 259u);
  // The same structure is used for both reads; a key that is missing from the second file leaves
  // an empty text.
  EXPECT_STREQ(LinkEventField(&e, LinkEventText::SaveAs), "");
}

TEST(LinkFiles, NewNamesTakeTheFirstFreeNumber) {
  LinkProgramFolder folder;
  EXPECT_EQ(MakeNewProfileFileName(), folder.Module("LINK0.LAP"));
  folder.WriteModule("LINK0.LAP", "");
  folder.WriteModule("LINK2.LAP", "");
  // Numbers 0 and 2 are taken, so the gap at 1 is filled before 3 is tried.
  EXPECT_EQ(MakeNewProfileFileName(), folder.Module("LINK1.LAP"));
  // A folder of that name, or a name differing only in case, is taken as well.
  std::filesystem::create_directories(folder.Module("LINK1.LAP"));
  folder.WriteModule("link3.lap", "");
  // Now 0 and 2 are files, 1 is a folder and 3 exists in lower case, which leaves 4.
  EXPECT_EQ(MakeNewProfileFileName(), folder.Module("LINK4.LAP"));
  // Numbers are counted separately for each extension, so the profiles do not hold back the first
  // event name.
  EXPECT_EQ(MakeNewEventFileName(), folder.Module("LINK0.LAS"));
  // The name is made of the prefix, the number and the extension of the pattern.
  EXPECT_EQ(MakeUniqueFileName(folder.Module(""), "R", "*.LAR"), folder.Module("R0.LAR"));
}

TEST(LinkFiles, ProfileAndReportListsCarryDescriptions) {
  LinkProgramFolder folder;
  // Starting at -1 shows that the count is written even when there is no list to return.
  int count = -1;
  EXPECT_EQ(QVLA_GetProfileFileList(&count), nullptr);
  EXPECT_EQ(count, 0);

  folder.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\n");
  folder.WriteModule("LINK1.LAP", "[Main]\r\nWebServerName=x\r\n");
  // A folder whose name matches the pattern must not be listed, so the count below stays at 2.
  std::filesystem::create_directories(folder.Module("LINK2.LAP"));
  ProfileFileListEntry* list = QVLA_GetProfileFileList(&count);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(list[0].path), folder.Module("LINK0.LAP"));
  EXPECT_STREQ(list[0].description, "Shop");
  // A profile without a description is still listed, with a placeholder text in its place.
  EXPECT_STREQ(list[1].description, "No profile description found");
  // The caller owns the list and gives it back in one piece; the texts are read before that.
  QVUI_MyFree(list);

  folder.WriteModule("Weekly.LAR", "[Main]\r\nMemorizedReportDescription=Weekly Check\r\n");
  folder.WriteModule("Other.LAR", "[Main]\r\n");
  list = GetMemorizedReportFileList(&count);
  ASSERT_EQ(count, 2);
  std::string path;
  // Descriptions are compared without regard to case, and the path of the match comes back through
  // the last argument.
  EXPECT_EQ(FindReportFileByDescription(list, count, "WEEKLY check", &path), 1);
  EXPECT_EQ(path, folder.Module("Weekly.LAR"));
  EXPECT_EQ(FindReportFileByDescription(list, count, "Report description", &path), 1);
  EXPECT_EQ(path, folder.Module("Other.LAR"));
  // A result of 0 means that no entry matched.
  EXPECT_EQ(FindReportFileByDescription(list, count, "Monthly", &path), 0);
  QVUI_MyFree(list);
}

TEST(LinkFiles, ReportTableLimits) {
  EXPECT_EQ(GetReportTableDefault(5), 10);
  EXPECT_EQ(GetReportTableMaximum(5), 2000);
  EXPECT_EQ(GetReportTableDefault(6), 100);
  EXPECT_EQ(GetReportTableDefault(0), 50);
  // There are ten tables, 0 to 9. A number just outside on either side gives 1 for both limits
  // instead of reading past the table.
  for (int id : {10, -1}) {
    EXPECT_EQ(GetReportTableDefault(id), 1);
    EXPECT_EQ(GetReportTableMaximum(id), 1);
  }
}

}  // namespace
}  // namespace link_settings_test
