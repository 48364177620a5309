#include <set>
#include <string>

#include "analysis_partition.h"
#include "engine_description.h"
#include "engine_settings.h"
#include "engine_test_support.h"
#include "hitcore/analysis.h"
#include "hitcore/profile.h"
#include "hitcore/settings.h"
#include "vocabulary_reader.h"

namespace engine_description_test {
namespace {

using enginetest::EngineTest;
using hitcore::EngineDescription;
using hitcore::EngineSettings;
using hitcore::SettingEntry;
using enum hitcore::SettingFile;
using enum hitcore::SettingKind;
using DescriptionTest = EngineTest;

constexpr hitcore::SettingChoice kChoices[] = {{"Once", 2}, {"Detect", 1}};

// One entry of each kind, with the bounds and the times an engine's table may give.
constexpr SettingEntry kSettings[] = {
    {Module, "Defaults", "DNSTimeout", "25", &EngineSettings::DNSTimeoutMs, Number, hitcore::kReadAtRegistration, 0,
     INT32_MIN, 1000},
    {Module, "Defaults", "DNSLookupQueueSize", "2000", &EngineSettings::DNSLookupQueueSize, Number,
     hitcore::kReadAtRegistration, 0, 2},
    {Module, "Defaults", "MaxDNSThreads", "7", &EngineSettings::MaxDNSThreads},
    {Base, "eMail", "Subject", "Report", &EngineSettings::MailSubject, Text, hitcore::kReadOnChange, 6},
    {Base, "Defaults", "ProxyEnable", "", &EngineSettings::ProxyEnable, TextFlag, hitcore::kReadOnChange},
    {Module, "Defaults", "TransferTimeout", "30", &EngineSettings::TransferTimeout, TextNumber, hitcore::kReadOnChange},
    {Module, "Defaults", "FTPDownload", "Detect", &EngineSettings::FTPDownload, TextChoice, hitcore::kReadOnChange, 32,
     INT32_MIN, 1, kChoices},
    {Module, "Cookie", "Enable", "1", &EngineSettings::CookieEnable, TextNumber,
     hitcore::kReadAtRegistration | hitcore::kReadOnChange},
};

EngineDescription TestEngine() {
  EngineDescription engine = hitcore::ThisEngine();
  engine.settings = kSettings;
  return engine;
}

TEST_F(DescriptionTest, SettingsAreReadFromTheTableAtTheirTimes) {
  dir_.Write("quorvane.ini", "[eMail]\r\nSubject=Weekly report\r\n[Defaults]\r\nProxyEnable=true\r\n");
  dir_.Write("qvm_site/qvm_site.ini",
             "[Defaults]\r\nDNSTimeout=4\r\nDNSLookupQueueSize=-5\r\nTransferTimeout=12s\r\nFTPDownload=ONCE\r\n"
             "[Cookie]\r\nEnable=0\r\n");
  EngineSettings s;
  s.MailSubject = "untouched";
  hitcore::ReadEngineSettings(TestEngine(), hitcore::kReadAtRegistration, s);
  EXPECT_EQ(s.DNSTimeoutMs, 4000u);      // seconds into milliseconds
  EXPECT_EQ(s.DNSLookupQueueSize, 2u);   // raised to the minimum
  EXPECT_EQ(s.MaxDNSThreads, 7u);        // the default of a missing key
  EXPECT_EQ(s.CookieEnable, 0);
  EXPECT_EQ(s.MailSubject, "untouched");  // read on a change only
  EXPECT_EQ(s.TransferTimeout, 30);

  s.DNSTimeoutMs = 1;
  s.CookieEnable = 5;
  hitcore::ReadEngineSettings(TestEngine(), hitcore::kReadOnChange, s);
  EXPECT_EQ(s.DNSTimeoutMs, 1u);       // read at registration only
  EXPECT_EQ(s.CookieEnable, 0);        // read at both times
  EXPECT_EQ(s.MailSubject, "Weekl");   // cut to the entry's buffer
  EXPECT_EQ(s.ProxyEnable, 1);
  EXPECT_EQ(s.TransferTimeout, 12);    // the leading number
  EXPECT_EQ(s.FTPDownload, 2);         // choices in any case

  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nFTPDownload=Sometimes\r\n");
  hitcore::ReadEngineSettings(TestEngine(), hitcore::kReadOnChange, s);
  EXPECT_EQ(s.FTPDownload, 0);  // no choice matches
}

TEST_F(DescriptionTest, TheEngineFoldersAndProfileFilesComeFromItsDescription) {
  const EngineDescription& engine = hitcore::ThisEngine();
  char path[MAX_PATH] = "";
  CVX_GetMainPath(path);
  EXPECT_EQ(std::string(path), dir_ / engine.moduleFolder + "/");
  GetModuleProfilePath(path);
  EXPECT_EQ(std::string(path), dir_ / engine.moduleFolder + "/" + engine.settingsFile);
  EXPECT_EQ(std::string(engine.profilePattern), std::string("*.") + engine.profileExtension);

  // Only the engine's own profile files count towards the next free name.
  Register();
  dir_.Write("qvm_site/datfiles/0000000A.wlp", "");
  dir_.Write("qvm_site/datfiles/000000FF.prx", "");
  char name[16] = "", extension[32] = "";
  __BuildUniqueCorvexFileName(path, name, extension);
  EXPECT_STREQ(name, "0000000B");
  EXPECT_STREQ(extension, engine.profileExtension);
}

TEST(WebEngineDescription, NamesTheWebVocabulary) { EXPECT_EQ(hitcore::ThisEngine().vocabulary, &kWebVocabulary); }

TEST(WebEngineDescription, TablesAreInIndexOrderWithDistinctMarkerNames) {
  const EngineDescription& engine = hitcore::ThisEngine();
  ASSERT_EQ(engine.tables.size(), static_cast<size_t>(ReportTableCount));
  std::set<std::string> names;
  for (size_t n = 0; n < engine.tables.size(); ++n) {
    const hitcore::TableDescription& table = engine.tables[n];
    EXPECT_EQ(table.id, static_cast<int>(n));
    EXPECT_STREQ(ReportTableName(table.id), table.name);
    EXPECT_TRUE(names.insert(table.name).second) << table.name;
    EXPECT_GE(table.group, 0);
    EXPECT_LT(table.group, TableGroupCount(engine)) << table.name;
  }
  // The client hosts and organisations are the caching tables; the visit-page tables share the
  // documents' group (one owner keeps the visits' page state), and so does every table counted
  // from the page name (one worker makes it).
  EXPECT_TRUE(engine.tables[TableClientHosts].caching);
  EXPECT_TRUE(engine.tables[TableOrganisations].caching);
  EXPECT_FALSE(engine.tables[TableDocuments].caching);
  for (int n : {TableForms, TableEntryPages, TableExitPages, TablePaths, TableAds, TableExtensions, TableDownloads,
                TableUploads, TableDirectories})
    EXPECT_EQ(TableGroup(engine, n), TableGroup(engine, TableDocuments)) << n;
}

// The roles the shared steps read: a table with several entries has all of their flags.
TEST(WebEngineDescription, TableRolesCombineEveryEntryOfATable) {
  const EngineDescription& engine = hitcore::ThisEngine();
  for (int n = 0; n < ReportTableCount; ++n) {
    const bool section = n == TableGeneralStats || n == TableTechnicalStats || n == TableActivityStats;
    EXPECT_EQ(hitcore::TableHasRole(engine, n, hitcore::kTableSection), section) << n;
    const bool bounded = n == TableOrganisations || n == TableClientHosts || n == TablePaths;
    EXPECT_EQ(hitcore::TableHasRole(engine, n, hitcore::kTableBounded), bounded) << n;
    EXPECT_EQ(hitcore::TableRowsOf(engine, n), n == TableTopBottom ? static_cast<int>(TableDocuments) : n) << n;
  }
  EXPECT_EQ(hitcore::TableRoleFlags(engine, TableReferringSites),
            hitcore::kTableHiddenWithOneRow | hitcore::kTableSortedByUsers);
  EXPECT_EQ(hitcore::TableRoleFlags(engine, TableBandwidth), hitcore::kTableBytesChart | hitcore::kTableKeptInOrder);
  EXPECT_EQ(hitcore::TableRoleFlags(engine, ReportTableCount), 0);
}

}  // namespace
}  // namespace engine_description_test
