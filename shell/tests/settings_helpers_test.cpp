/*
 * Checks the helpers that read and write settings in quorvane.ini and take the owner's name from
 * the registry. Each test has its own program folder, in which both the ini file and the registry
 * store are plain files, so a test prepares its values by writing them.
 */
#include <gtest/gtest.h>

#include <string>

#include "qvshell/helpers.h"
#include "qvwin/ini.h"
#include "qvwin/qvpath.h"
#include "qvwin/registry.h"
#include "test_support.h"

namespace settings_helpers_test {
namespace {

// A temporary program folder holding quorvane.ini and the registry store.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { qvp::SetProgramDir(dir.path()); }
  void TearDown() override { qvp::SetProgramDir(""); }

  std::string Ini() const { return dir / "quorvane.ini"; }
  std::string Read(const char* section, const char* key) const {
    char buf[256];
    GetPrivateProfileStringA(section, key, "<none>", buf, sizeof buf, Ini().c_str());
    return buf;
  }

  qvtest::TempDir dir;
};

TEST_F(SettingsTest, IntegersAreWrittenUnsigned) {
  EXPECT_TRUE(QVUI_WritePrivateProfileInt("Main", "Count", -1, Ini().c_str()));
  // -1 is stored as 2^32 - 1, and the cast after reading turns it back into -1.
  EXPECT_EQ(Read("Main", "Count"), "4294967295");
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Main", "Count", 0, Ini().c_str())), -1);
  EXPECT_TRUE(QVUI_WritePrivateProfileInt("Main", "Count", 42, Ini().c_str()));
  EXPECT_EQ(Read("Main", "Count"), "42");
}

TEST_F(SettingsTest, RuntimeLanguageDefaultsToEnglish) {
  char lang[30];
  // The result is the length of the name, 7 for ENGLISH and 6 for GERMAN.
  EXPECT_EQ(QVUI_ReadRuntimeLanguage(nullptr, lang), 7);
  EXPECT_STREQ(lang, "ENGLISH");
  dir.Write("quorvane.ini", "[Language]\r\nProgram=GERMAN\r\n");
  EXPECT_EQ(QVUI_ReadRuntimeLanguage(nullptr, lang), 6);
  EXPECT_STREQ(lang, "GERMAN");
}

TEST_F(SettingsTest, OwnerComesFromSettingsThenRegistryAndIsStoredBack) {
  dir.Write("registry.ini",
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
            "RegisteredOwner=sz:Jane Doe\r\n"
            "RegisteredOrganization=sz:Example Ltd\r\n");
  dir.Write("quorvane.ini", "[Main]\r\nCompany=Own Co\r\n");
  char author[64];
  char company[64];
  QVUI_GetOwnerInfo(author, sizeof author, company, sizeof company);
  EXPECT_STREQ(author, "Jane Doe");  // second registry key, after the first is missing
  EXPECT_STREQ(company, "Own Co");   // the settings file wins
  // The author was missing from the settings, so the registry value has been written there.
  EXPECT_EQ(Read("Main", "Author"), "Jane Doe");

  // A value that does not fit is not read, and nothing is left in the buffer.
  char small[5] = "junk";
  // "Example Ltd" needs 12 bytes with its terminator, and the buffer has 5.
  EXPECT_FALSE(QVUI_FindRegistryStringData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                           "RegisteredOrganization", small, sizeof small));
  EXPECT_STREQ(small, "");
  char none[16] = "junk";
  EXPECT_FALSE(QVUI_FindRegistryStringData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", "X", none, sizeof none));
  EXPECT_STREQ(none, "");
}

}  // namespace
}  // namespace settings_helpers_test
