/*
 * Tests that call Win32-style functions and `qvp` helpers for the system version, scaled integer
 * arithmetic, environment variables, the computer name, string copies, debug output and error
 * texts, and compare the results with fixed values. Before a test reads the last error it sets it
 * to a known value, so that a code left by an earlier call cannot satisfy the check. The version
 * override, the environment and the captured stderr belong to the whole process, so the tests that
 * change them put them back for the tests that follow.
 */
#include "qvwin/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "qvwin/error.h"
#include "qvwin/strings.h"

namespace {

TEST(Version, DefaultsToNt4ServicePack6) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwBuildNumber, 1381u);
  EXPECT_STREQ(v.szCSDVersion, "Service Pack 6");
  EXPECT_EQ(GetVersion(), 0x05650004u);  // build 1381 = 0x565, bit 31 clear on NT

  OSVERSIONINFOEXA ex{};
  // The size field tells the call which structure it was handed: the longer one also gets the
  // service pack as numbers and the product type.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.wServicePackMajor, 6);
  EXPECT_EQ(ex.wServicePackMinor, 0);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  OSVERSIONINFOA bad{};
  bad.dwOSVersionInfoSize = sizeof bad - 1;
  SetLastError(0);
  EXPECT_FALSE(GetVersionExA(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Version, ConfigurableForTests) {
  qvp::SetPlatformVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "A ");
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  // 4.10 gives the high word 0x040A, build 2222 the low word 0x08AE.
  EXPECT_EQ(v.dwBuildNumber, 0x040A08AEu);  // 9x keeps the version in the high word
  EXPECT_STREQ(v.szCSDVersion, "A ");
  // The mask keeps bit 31, set on 9x, and the low word, which holds the minor version (0x0A) above
  // the major (0x04).
  EXPECT_EQ(GetVersion() & 0x8000FFFFu, 0x80000A04u);

  // The numeric service pack fields come from this text: "4.1" gives major 4 and minor 1.
  qvp::SetPlatformVersion(VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Service Pack 4.1");
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.wServicePackMajor, 4);
  EXPECT_EQ(ex.wServicePackMinor, 1);

  // The override lasts until it is reset; left in place, it would fail the test of the defaults if
  // that ran later in the process.
  qvp::ResetPlatformVersion();
  EXPECT_EQ(GetVersion(), 0x05650004u);
}

TEST(MulDivTest, RoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  // 10 * 3 / 4 is 7.5 and gives 8, its negative -8. A zero divisor or a result outside int gives
  // -1, as for INT_MIN * -1; -2 * 1 / 3 gives a genuine -1, so the value alone does not prove
  // failure.
  const Case cases[] = {
      {10, 3, 4, 8},        {-10, 3, 4, -8},
      {10, 3, -4, -8},      {-10, -3, 4, 8},
      {-10, -3, -4, -8},    {1, 1, 3, 0},
      {2, 1, 3, 1},         {-2, 1, 3, -1},
      {5, 0, 3, 0},         {1, 1, 0, -1},
      {INT_MAX, 2, 1, -1},  {INT_MIN, 1, 1, INT_MIN},
      {INT_MIN, -1, 1, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // 64-bit product
      {96, 72, 96, 72},     {12, 96, 72, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_TEST_VAR", "value", 1);
    setenv("QV_TEST_EMPTY", "", 1);
  }
  void TearDown() override {
    unsetenv("QV_TEST_VAR");
    unsetenv("QV_TEST_EMPTY");
  }
};

TEST_F(EnvTest, GetEnvironmentVariable) {
  char buf[16];
  // A successful call returns the length without the NUL (5); a buffer that is too small gets the
  // size with it (6).
  EXPECT_EQ(GetEnvironmentVariableA("QV_TEST_VAR", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "value");
  // Wiped so that the text of the first call cannot pass for the result of the second.
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(GetEnvironmentVariableA("qv_Test_var", buf, sizeof buf), 5u);  // names ignore case
  EXPECT_STREQ(buf, "value");
  EXPECT_EQ(GetEnvironmentVariableA("QV_TEST_VAR", buf, 5), 6u);  // no room for the NUL: size needed
  EXPECT_EQ(GetEnvironmentVariableA("QV_TEST_VAR", nullptr, 0), 6u);
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("QV_TEST_MISSING", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // An empty variable returns 0 just as a missing one does; only the last error tells them apart,
  // so the call has to clear this value itself.
  SetLastError(1234);
  EXPECT_EQ(GetEnvironmentVariableA("QV_TEST_EMPTY", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(EnvTest, ExpandEnvironmentStrings) {
  // A set name is replaced; an unknown name keeps its percent signs, "%%" stays double and the
  // unpaired last "%" is plain text. The result counts the NUL: 36 characters return 37, whether
  // or not they fit.
  const char* src = "a %QV_TEST_VAR% b %QV_TEST_MISSING% c %% 50%";
  const std::string expected = "a value b %QV_TEST_MISSING% c %% 50%";
  char buf[64];
  EXPECT_EQ(ExpandEnvironmentStringsA(src, buf, sizeof buf), expected.size() + 1);
  EXPECT_EQ(buf, expected);
  char small[8] = "keep";
  EXPECT_EQ(ExpandEnvironmentStringsA(src, small, sizeof small), expected.size() + 1);
  EXPECT_STREQ(small, "keep");  // not written when too small
}

TEST(ExpandPercent, Table) {
  const std::map<std::string, std::string> vars = {{"A", "x"}, {"B", "y"}, {"PCT", "%A%"}};
  auto lookup = [&](const std::string& name, std::string* value) {
    auto it = vars.find(name);
    if (it == vars.end()) return false;
    *value = it->second;
    return true;
  };
  // The percent sign that closes an unknown name does not open the next one: in "%UNKNOWN%A%" the
  // rest, "A%", is plain text, otherwise the result would be "%UNKNOWNx". The empty pair in "%%A%"
  // is used up the same way.
  const std::pair<const char*, const char*> cases[] = {
      {"%A%%B%", "xy"}, {"%A", "%A"}, {"no vars", "no vars"}, {"%UNKNOWN%A%", "%UNKNOWN%A%"},
      {"%PCT%", "%A%"},  // values are not expanded again
      {"%%A%", "%%A%"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qvp::ExpandPercentVariables(in, lookup), out) << in;
}

TEST(ComputerName, FromHostName) {
  // The name ends at the first dot, is upper-cased and cut to 15 characters; an empty host gets a
  // fixed name.
  EXPECT_EQ(qvp::ComputerNameFromHost("web01.example.org"), "WEB01");
  EXPECT_EQ(qvp::ComputerNameFromHost("averyveryverylonghostname"), "AVERYVERYVERYLO");
  EXPECT_EQ(qvp::ComputerNameFromHost(""), "LOCALHOST");

  char host[256] = {};
  // One byte less than the zeroed array, so the name ends in a NUL even if it was cut.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string expected = qvp::ComputerNameFromHost(host);
  char buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof buf;
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_EQ(buf, expected);
  EXPECT_EQ(size, expected.size());
  // `size` goes in as the buffer's capacity and comes back as the length without the NUL on
  // success, or as the capacity needed, NUL included, on failure.
  size = static_cast<DWORD>(expected.size());  // no room for the NUL
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameA(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, expected.size() + 1);
}

TEST(LStr, NullSafeAndBounded) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  char buf[16] = "xx";
  EXPECT_EQ(lstrcpyA(nullptr, "a"), nullptr);
  EXPECT_EQ(lstrcpyA(buf, nullptr), nullptr);
  EXPECT_STREQ(buf, "xx");
  // Compares pointers, not text: the call returns its target.
  EXPECT_EQ(lstrcpyA(buf, "ab"), buf);
  EXPECT_EQ(lstrcatA(buf, "cd"), buf);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(lstrcatA(buf, nullptr), nullptr);

  EXPECT_EQ(lstrcpynA(buf, "abcdef", 4), buf);
  EXPECT_STREQ(buf, "abc");  // n - 1 bytes and the NUL
  lstrcpynA(buf, "abcdef", 1);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "keep");
  // A count of 0 leaves no room even for the NUL, so nothing is written, while a count of 1
  // empties the buffer.
  lstrcpynA(buf, "abcdef", 0);
  EXPECT_STREQ(buf, "keep");
  lstrcpynA(buf, "ab", 10);
  EXPECT_STREQ(buf, "ab");
}

TEST(DebugOutput, OneLinePerCall) {
  // Each call ends in exactly one "\n", whether its text had none, "\n" or "\r\n"; null prints
  // nothing. Line breaks inside the text come out as visible escapes and a backslash is doubled,
  // so one call cannot look like two lines.
  testing::internal::CaptureStderr();
  OutputDebugStringA("first");
  OutputDebugStringA("second\n");
  OutputDebugStringA("third\r\n");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("Removing Old Reports (bob\r\nforged\\1)\r\n");
  qvp::SayOnStderr("quorvane: %s: %d", "a\tb\x1b", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "first\nsecond\nthird\nRemoving Old Reports (bob\\r\\nforged\\\\1)\nquorvane: a\\tb\\x1b: 7\n");
}

// Log values are escaped so that they stay on their line, and read back as they were; a text
// written before escaping (a lone backslash) reads as it stands.
TEST(ControlEscapes, RoundTripAndOldText) {
  // Bytes of UTF-8 text pass unchanged. The backslash has to be doubled: otherwise "C:\new" would
  // be read back with a line break in place of "\n".
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain \xc3\xa9", "plain \xc3\xa9"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"C:\\new", "C:\\\\new"},
      {"\x01\x1b\x7f", "\\x01\\x1b\\x7f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvp::EscapeControls(c.text), c.escaped);
    EXPECT_EQ(qvp::UnescapeControls(c.escaped), c.text);
  }
  // Quotes are escaped only on request, through the second argument.
  EXPECT_EQ(qvp::EscapeControls("say \"hi\"", true), "say \\\"hi\\\"");
  EXPECT_EQ(qvp::EscapeControls("say \"hi\""), "say \"hi\"");
  // "\d", "\x" without hex digits and a backslash at the end are no escapes, so they stay.
  EXPECT_EQ(qvp::UnescapeControls("C:\\dir\\x\\"), "C:\\dir\\x\\");
}

// A full disk reads the same whether errno or the last error carried it.
TEST(ErrorTexts, ErrnoTextsAreTheSystemTexts) {
  EXPECT_EQ(qvp::ErrnoText(ENOSPC), qvp::SystemErrorText(ERROR_DISK_FULL));
  EXPECT_EQ(qvp::ErrnoText(EDQUOT), qvp::SystemErrorText(ERROR_DISK_FULL));
  EXPECT_EQ(qvp::ErrnoText(EACCES), qvp::SystemErrorText(ERROR_ACCESS_DENIED));
  // This errno value keeps the C library's own text.
  EXPECT_EQ(qvp::ErrnoText(ECONNREFUSED), std::strerror(ECONNREFUSED));
}

}  // namespace
