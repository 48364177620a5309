// The log-on libraries and libcurl, opened on first use: a missing library, or one without the
// functions, gives a reason naming it instead of a crash; the real ones open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logon_libraries.h"
#include "remote_accounts.h"
#include "test_support.h"
#include "qvshims/curl_api.h"

namespace logon_libraries_test {
namespace {

struct Case {
  const char* soname;
  const char* reason;  // empty: opens
};

template <typename Api, typename Open>
void Check(const std::vector<Case>& cases, Open open) {
  for (const Case& c : cases) {
    Api api;
    std::string error;
    const bool ok = open(c.soname, &api, &error);
    if (*c.reason == '\0') {
      EXPECT_TRUE(ok) << c.soname << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.soname;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.soname << ": " << error;
      EXPECT_NE(error.find(c.soname), std::string::npos) << error;
    }
  }
}

TEST(LogonLibraries, OpenOrSayWhatIsMissing) {
  Check<host::PamApi>({{"libpam.so.0", ""},
                       {"libpam-gone.so.0", "could not be loaded"},
                       {"libm.so.6", "has no pam_start"}},
                      host::OpenPam);
  Check<host::CryptApi>({{"libcrypt.so.1", ""},
                         {"libcrypt-gone.so.1", "could not be loaded"},
                         {"libm.so.6", "has no crypt_r"}},
                        host::OpenCrypt);
  Check<qvcurl::Api>({{"libcurl.so.4", ""},
                      {"libcurl-gone.so.4", "could not be loaded"},
                      {"libm.so.6", "has no curl_global_init"}},
                     qvcurl::Open);
}

// Accounts hash and check through the opened table.
TEST(LogonLibraries, AccountsHashAndCheckThroughTheTable) {
  qvtest::TempDir folder;
  const std::string programFolder = folder.path() + "/";
  std::string error;
  ASSERT_TRUE(host::StoreRemoteAccount(programFolder, "ann", "secret", "staff", &error)) << error;
  EXPECT_NE(qvtest::ReadAll(folder / host::kAccountsFileName).find("ann:$"), std::string::npos);
  EXPECT_TRUE(host::VerifyRemoteAccount(programFolder, "ann", "secret"));
  EXPECT_FALSE(host::VerifyRemoteAccount(programFolder, "ann", "Secret"));
}

}  // namespace
}  // namespace logon_libraries_test
