/*
 * Checks account and group lookups against a small passwd and group file in a temporary directory,
 * then against absent files and the machine's own. The fixture writes both files and hands their
 * paths to SetAccountFiles before a test body runs; the lookups themselves take no path. That
 * setting outlasts the test that made it, so whoever changes it has to put it back before the next
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qvshell/system_info.h"
#include "test_support.h"

namespace system_info_test {
namespace {

using Names = std::vector<std::string>;

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvui::SetAccountFiles(dir.Write("passwd",
                                    "root:x:0:0:root:/root:/bin/bash\n"
                                    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                    "svc:x:999:999::/srv:/bin/sh\n"
                                    "ann:x:1000:1000:Ann:/home/ann:/bin/bash\n"
                                    "locked:x:1001:1001::/home/locked:/usr/sbin/nologin\n"
                                    "bob:x:1002:100:Bob:/home/bob:\n"
                                    "guest:x:1003:1003::/home/guest:/bin/false\n"
                                    "nobody:x:65534:65534::/nonexistent:/bin/sh\n"),
                          dir.Write("group",
                                    "root:x:0:\n"
                                    "users:x:100:ann\n"
                                    "ann:x:1000:\n"
                                    "WebAdmins:x:1500:bob,ann\n"
                                    "staff:x:50:carol\n"));
  }
  void TearDown() override { qvui::SetAccountFiles("", ""); }
  qvtest::TempDir dir;
};

TEST_F(AccountsTest, NormalAccountsAreRootAndPeopleWhoCanLogOn) {
  // Bob counts although his shell field is empty. Left out are daemon and svc with ids below 1000,
  // locked and guest with shells that refuse a logon, and nobody with id 65534.
  EXPECT_EQ(qvui::NormalUserAccounts(), (Names{"root", "ann", "bob"}));
  EXPECT_EQ(qvui::LocalGroups(), (Names{"root", "users", "ann", "WebAdmins", "staff"}));
}

TEST_F(AccountsTest, UserGroupsArePrimaryAndListedOnes) {
  // The result keeps the group file's order: users, which lists ann, comes before her primary
  // group 1000.
  EXPECT_EQ(qvui::UserLocalGroups("ann"), (Names{"users", "ann", "WebAdmins"}));
  EXPECT_EQ(qvui::UserLocalGroups("bob"), (Names{"users", "WebAdmins"}));  // primary 100, member of 1500
  EXPECT_TRUE(qvui::UserLocalGroups("carol").empty()) << "listed in a group but no account";
  // Group names, unlike user names, match in either case.
  EXPECT_TRUE(qvui::UserInLocalGroup("bob", "webadmins"));
  EXPECT_FALSE(qvui::UserInLocalGroup("bob", "staff"));
  EXPECT_FALSE(qvui::UserInLocalGroup("Bob", "users")) << "user names are exact";
}

TEST_F(AccountsTest, ThreadsAskAtTheSameTime) {
  std::vector<std::thread> threads;
  // Each thread adds to its own element and the vector is not resized meanwhile, so the counting
  // needs no lock.
  std::vector<int> found(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&found, t] {
      for (int i = 0; i < 50; ++i) found[t] += qvui::UserInLocalGroup("ann", "WebAdmins") ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  for (int n : found) EXPECT_EQ(n, 50);
}

TEST(SystemAccounts, MissingFilesGiveNoAccountsAndTheSystemsAreRead) {
  qvui::SetAccountFiles("/nonexistent/passwd", "/nonexistent/group");
  EXPECT_TRUE(qvui::NormalUserAccounts().empty());
  EXPECT_TRUE(qvui::LocalGroups().empty());
  qvui::SetAccountFiles("", "");
  Names groups = qvui::LocalGroups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), "root"), groups.end());
}

}  // namespace
}  // namespace system_info_test
