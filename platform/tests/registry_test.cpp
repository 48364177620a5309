/*
 * Checks the registry calls against a small text store instead of a real registry. The fixture
 * gives each test a fresh program folder, a test may write registry.ini into it, and the Win32
 * calls are then expected to answer from that file. The calls take no path, so the program folder
 * is the state that ties the store to them, and it has to be set before a key is opened. The tests
 * go from an empty store through strings and typed values to enumeration, checking return codes,
 * sizes and handles on the way.
 */
#include "qvwin/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // The folder is set before the test body runs, so a later Store() lands where the registry calls
  // look.
  void SetUp() override { qvp::SetProgramDir(dir_.path()); }
  // Runs before dir_ is destroyed, so the process-wide setting does not outlive this test's
  // folder.
  void TearDown() override { qvp::SetProgramDir(""); }

  void Store(const std::string& text) { dir_.Write("registry.ini", text); }

  // The text of a string value, or the error code as text.
  std::string ReadSz(HKEY root, const char* key, const char* value) {
    // The key handle is closed before the query result is looked at, so a missing value does not
    // leak it. A missing key and a missing value both come back as "error 2".
    HKEY h = nullptr;
    LSTATUS rc = RegOpenKeyExA(root, key, 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) return "error " + std::to_string(rc);
    char buf[260];
    DWORD size = sizeof buf, type = 0;
    rc = RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return "error " + std::to_string(rc);
    // The size reported for a string counts its closing NUL, so one is taken off: a value of 8
    // characters reports 9.
    return std::string(buf, size - 1);
  }

  qvtest::TempDir dir_;
};

// The sections mix long root names with the HKLM alias, and some parent keys appear only as part
// of a longer path. Broken is malformed on purpose, and the Servers keys are out of order.
const char kStore[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
    "RegisteredOwner=sz:Jane Doe\r\n"
    "Padded=sz:\"  two blanks  \"\r\n"
    "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE]\r\n"
    "@=sz:\"C:\\Program Files\\Plus!\\iexplore.exe\" -nohome\r\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
    "ProxyEnable=dword:00000001\r\n"
    "ProxyServer=sz:http=proxy:8080;ftp=other:21\r\n"
    "Blob=hex:01, 02,ff\r\n"
    "Root=expand:%SystemRoot%\\logs\r\n"
    "Broken=dword:xyz\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\InternetFactory\\CBuilder\\HTTP\\Servers\\Zeta]\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\InternetFactory\\CBuilder\\HTTP\\Servers\\alpha]\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\InternetFactory\\CBuilder\\HTTP\\Servers\\Beta\\Deeper]\r\n";

TEST_F(RegistryTest, EmptyStoreFindsNoKeys) {
  HKEY h = nullptr;
  // The failure is expected in the return value and in GetLastError() alike, and the handle stays
  // null.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &h), ERROR_FILE_NOT_FOUND);
  // The roots themselves always exist, and have nothing below them.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &h), ERROR_SUCCESS);
  char name[64];
  DWORD len = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  DWORD size = 0;
  // With no data buffer this only asks for a size, yet a missing value is still an error and not a
  // size of 0.
  EXPECT_EQ(RegQueryValueExA(h, "x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ReadsStringsWithoutCaseInKeyPaths) {
  Store(kStore);
  // The value name differs in case from the store too, not only the key path.
  EXPECT_EQ(ReadSz(HKEY_LOCAL_MACHINE, "software\\MICROSOFT\\windows\\currentversion", "registeredowner"), "Jane Doe");
  // The trailing backslash of the path is ignored. The quotes around the whole value are dropped,
  // which is how its outer blanks survive.
  EXPECT_EQ(ReadSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\", "Padded"), "  two blanks  ");
  // The default value of a key written with a root alias; NULL and "" both name it.
  const char* app = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
  // Here the quotes enclose only the first part of the value, so they belong to the text and are
  // kept.
  EXPECT_EQ(ReadSz(HKEY_LOCAL_MACHINE, app, nullptr), "\"C:\\Program Files\\Plus!\\iexplore.exe\" -nohome");
  EXPECT_EQ(ReadSz(HKEY_LOCAL_MACHINE, app, ""), ReadSz(HKEY_LOCAL_MACHINE, app, nullptr));
  EXPECT_EQ(ReadSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "Missing"), "error 2");
  // This key exists under the current user as a parent of Internet Settings, so the error comes
  // from the value: the roots do not share values.
  EXPECT_EQ(ReadSz(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "RegisteredOwner"), "error 2");
  // A key with only keys below it exists; a relative open from an opened key works.
  HKEY sw = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\microsoft", 0, KEY_ALL_ACCESS, &sw), ERROR_SUCCESS);
  // ReadSz closes only the key it opened itself, so sw is still open for the two closes below.
  EXPECT_EQ(ReadSz(sw, "Windows\\CurrentVersion", "RegisteredOwner"), "Jane Doe");
  EXPECT_EQ(RegCloseKey(sw), ERROR_SUCCESS);
  // A closed handle is no longer accepted, so a second close is an error.
  EXPECT_EQ(RegCloseKey(sw), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, TypedValuesAndSizesFollowWin32) {
  Store(kStore);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                          KEY_READ, &h),
            ERROR_SUCCESS);
  // The size is read and written by the call: buffer room going in, value length coming out. It is
  // therefore set again before each query.
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(h, "ProxyEnable", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(size, 4u);

  // NULL data: only the size (with the NUL); a small buffer: ERROR_MORE_DATA and the size needed.
  size = 0;
  ASSERT_EQ(RegQueryValueExA(h, "ProxyServer", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // sizeof a literal counts the NUL as well: 28 characters give 29.
  EXPECT_EQ(size, sizeof("http=proxy:8080;ftp=other:21"));
  char small[8];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(h, "ProxyServer", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof("http=proxy:8080;ftp=other:21"));

  // One byte larger than the value, so the size of 3 must come from the data. The blank after a
  // comma in the store is skipped.
  BYTE blob[4] = {};
  size = sizeof blob;
  ASSERT_EQ(RegQueryValueExA(h, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(blob[2], 0xFF);

  char text[64];
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(h, "root", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  // An expand value is returned as stored; replacing %SystemRoot% is left to the caller.
  EXPECT_STREQ(text, "%SystemRoot%\\logs");

  size = sizeof text;
  // A value whose text cannot be parsed behaves as if it were absent.
  EXPECT_EQ(RegQueryValueExA(h, "Broken", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_FILE_NOT_FOUND);

  // Values enumerate in store order, the malformed one left out.
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[32];
    // The length must be reset on each round, because the call replaces it with the name's length
    // without the NUL.
    DWORD len = sizeof name;
    LSTATUS rc = RegEnumValueA(h, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, len);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ProxyEnable", "ProxyServer", "Blob", "Root"}));
  char tiny[4];
  DWORD len = sizeof tiny;
  // Index 1 is ProxyServer, which needs 12 bytes with its NUL.
  EXPECT_EQ(RegEnumValueA(h, 1, tiny, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(h);
}

// Servers has no section of its own and Beta is known only through Beta\Deeper, yet both count as
// keys. The order ignores case; by plain byte values "alpha" would come last.
TEST_F(RegistryTest, SubkeysEnumerateOnceInNameOrder) {
  Store(kStore);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\InternetFactory\\CBuilder\\HTTP\\Servers", 0, KEY_ALL_ACCESS, &h),
            ERROR_SUCCESS);
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char name[100];
    DWORD len = sizeof name;
    LSTATUS rc = RegEnumKeyExA(h, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    subkeys.emplace_back(name, len);
  }
  EXPECT_EQ(subkeys, (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
  char tiny[3];
  DWORD len = sizeof tiny;
  // "alpha" needs 6 bytes with its NUL, so a buffer of 3 is refused rather than filled with a cut
  // name.
  EXPECT_EQ(RegEnumKeyExA(h, 0, tiny, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(h);
}

}  // namespace
