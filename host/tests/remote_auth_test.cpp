// Remote log-on under attack: sessions end on their own idle time, account names are one
// account whatever their case, unknown names cost a hash like known ones, guessing backs off,
// password hashes run a few at a time, and error pages name no server folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "base_resources_fixture.h"
#include "qvwin/env.h"
#include "remote_accounts.h"
#include "remote_request.h"
#include "remote_script.h"
#include "remote_sessions.h"

namespace remote_auth_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = "<!-- Zovevevuv Script -->\r\n%sendheader%\r\n";

sockaddr_in Peer(const char* address) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  inet_pton(AF_INET, address, &peer.sin_addr);
  return peer;
}

// What a log-on page shows: the result register, the session id, the user and the wait.
struct LogOnAnswer {
  int results = 0;
  uint32_t id = 0;
  std::string user, wait;
};

class RemoteAuthTest : public hosttest::BaseResourcesTest {
 protected:
  void SetUp() override {
    BaseResourcesTest::SetUp();
    fs::create_directories(folder_.dir() / "wwwroot");
    fs::create_directories(folder_.dir() / "users");
    const std::string f = folder_.Folder();
    std::snprintf(settings_.ProgramFolder, sizeof settings_.ProgramFolder, "%s", f.c_str());
    std::snprintf(settings_.WebRootFolder, sizeof settings_.WebRootFolder, "%swwwroot", f.c_str());
    std::snprintf(settings_.UsersFolder, sizeof settings_.UsersFolder, "%susers", f.c_str());
    std::snprintf(settings_.SettingsFile, sizeof settings_.SettingsFile, "%squorvane.ini", f.c_str());
    settings_.WebUserTimeout = 30;
  }
  void TearDown() override {
    host::SetPasswordCheckHook({});
    host::ClearSessions();
    BaseResourcesTest::TearDown();
  }
  void Account(const std::string& name, const std::string& password, const std::string& groups = "") {
    std::string error;
    ASSERT_TRUE(host::StoreRemoteAccount(folder_.Folder(), name, password, groups, &error)) << error;
  }
  // Everything the server sends for GET `path` (page `page` stored as p.htm when given).
  std::string Get(const std::string& path, const std::string& page = "", const char* from = "192.0.2.1") {
    if (!page.empty()) std::ofstream(folder_.Folder() + "wwwroot/p.htm", std::ios::binary) << page;
    host::ServerRequest r(&settings_, -1, Peer(from));
    r.SetReceived("GET " + path + " HTTP/1.0\r\nHost: h\r\n\r\n", "");
    if (r.Parse()) {
      host::RunScript(r);
    } else {
      r.SendHeader();
    }
    return r.Sent();
  }
  // The body of script `page` asked with `query`.
  std::string Body(const std::string& page, const std::string& query, const char* from = "192.0.2.1") {
    std::string sent = Get("/p.htm?" + query, kPage + page, from);
    size_t at = sent.find("\r\n\r\n");
    std::string body = at == std::string::npos ? sent : sent.substr(at + 4);
    return body.substr(std::strlen(kPage) - std::strlen("%sendheader%\r\n"));
  }
  LogOnAnswer LogOn(const std::string& user, const std::string& password, const char* from = "192.0.2.1") {
    std::string body = Body("%logon%%results%|%user%|%username%|%?LogonWait%",
                            "Username=" + user + "&Password=" + password, from);
    LogOnAnswer a;
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      size_t bar = body.find('|', at);
      parts.push_back(body.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    EXPECT_EQ(parts.size(), 4u) << body;
    if (parts.size() != 4) return a;
    a.results = std::atoi(parts[0].c_str());
    a.id = static_cast<uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 10));
    a.user = parts[2];
    a.wait = parts[3];
    return a;
  }
  static std::string User(uint32_t id) { return "User=" + std::to_string(id); }
  // A report file in the users folder.
  void Report(const std::string& file) {
    fs::create_directories(fs::path(folder_.Folder() + "users/" + file).parent_path());
    std::ofstream(folder_.Folder() + "users/" + file) << "report";
  }
  std::string AccountFile() const {
    std::ifstream in(folder_.Folder() + host::kAccountsFileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  RemoteServerSettings settings_{};
};

// The server stays busy (another user checks in every minute), yet a session ends once its
// own last access lies more than the time-out back; its id then opens nothing.
TEST_F(RemoteAuthTest, SessionsEndOnTheirOwnIdleTimeOnABusyServer) {
  qvp::InstalledEnv env;
  env.SetFakeClock(1'700'000'000'000);
  Account("ann", "ann-secret");
  Account("bob", "bob-secret");
  Report("ann/7/rep.htm");
  const LogOnAnswer ann = LogOn("ann", "ann-secret"), bob = LogOn("bob", "bob-secret");
  ASSERT_EQ(ann.results, 1);
  ASSERT_EQ(bob.results, 1);
  env.AdvanceClock(20 * 60000);
  EXPECT_EQ(Body("%checkuser%%results%", User(ann.id)), "1");
  for (int minute = 21; minute <= 50; ++minute) {
    env.AdvanceClock(60000);
    EXPECT_EQ(Body("%checkuser%%results%", User(bob.id)), "1") << minute;
  }
  // Exactly the time-out since ann's last check: still open (a look-up does not refresh it).
  EXPECT_EQ(Body("%username%", User(ann.id)), "ann");
  EXPECT_EQ(Get("/" + std::to_string(ann.id) + "/ann/7/rep.htm").rfind("HTTP/1.0 404", 0), std::string::npos);
  env.AdvanceClock(1);
  EXPECT_EQ(Body("%username%|%checkuser%%results%|%listrep%%itemid%;%end%", User(ann.id)), "unknown|0|");
  EXPECT_EQ(Get("/" + std::to_string(ann.id) + "/ann/7/rep.htm").rfind("HTTP/1.0 404", 0), 0u);
  EXPECT_EQ(Body("%checkuser%%results%", User(bob.id)), "1") << "bob's own time has not run out";
  // Logging on again opens a new session; the old id stays dead.
  const LogOnAnswer again = LogOn("ann", "ann-secret");
  ASSERT_EQ(again.results, 1);
  EXPECT_NE(again.id, ann.id);
  EXPECT_EQ(Body("%username%", User(ann.id)), "unknown");
}

// Requests run at once: a "%checkuser%" may store a tick count later than the one another
// request (or the clean-up) read just before; that session is fresh, not idle for 49 days.
TEST_F(RemoteAuthTest, ASessionUsedAfterTheClockWasReadIsNotIdle) {
  const RemoteSession s = host::OpenSession("fay", false);
  host::ExpireSessions(s.LastAccess - 1, 60000);
  EXPECT_TRUE(host::FindSession(s.Id));
  host::ExpireSessions(s.LastAccess + 60001, 60000);
  EXPECT_FALSE(host::FindSession(s.Id));
}

// Names are compared without case everywhere: one account, one session, one report folder,
// one set of rights; the account tool refuses a second spelling.
TEST_F(RemoteAuthTest, NamesThatDifferOnlyInCaseAreOneAccount) {
  Account("alice", "a-secret");
  Account("Admin", "adm-secret");
  std::snprintf(settings_.WebAdmin, sizeof settings_.WebAdmin, "uadmin");
  const std::string before = AccountFile();
  for (const char* name : {"ALICE", "Alice", "admin", "UnKnown"}) {
    std::string error;
    EXPECT_FALSE(host::StoreRemoteAccount(folder_.Folder(), name, "other", "", &error)) << name;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(AccountFile(), before) << "nothing written for a refused name";
  std::string error;
  EXPECT_TRUE(host::StoreRemoteAccount(folder_.Folder(), "alice", "a-secret", "", &error))
      << "a new password: " << error;

  Report("alice/7/rep.htm");
  const LogOnAnswer lower = LogOn("alice", "a-secret"), upper = LogOn("ALICE", "a-secret");
  ASSERT_EQ(upper.results, 1);
  EXPECT_EQ(upper.id, lower.id) << "one session";
  EXPECT_EQ(upper.user, "alice") << "the account's own spelling";
  EXPECT_EQ(LogOn("ALICE", "other").results, 0);
  EXPECT_EQ(Body("%listrep%%itemid%;%end%%checkadmin%%results%", User(upper.id)), "alice\\7;0");
  EXPECT_EQ(Body("%username%", "User=" + std::to_string(LogOn("ADMIN", "adm-secret").id)), "Admin");
  EXPECT_EQ(Body("%checkadmin%%results%", "User=" + std::to_string(LogOn("ADMIN", "adm-secret").id)), "1");
}

// A file written before names were compared without case may hold two spellings of one name:
// neither can log on (each would open the other's reports, or take the administrator's rights).
TEST_F(RemoteAuthTest, TwoSpellingsLeftInAnOldFileLogOnNeither) {
  Account("root", "root-secret");
  Account("bob", "bob-secret");
  std::string text = AccountFile();
  // The second line made by hand, as the old tool allowed: "ROOT" with a password of its own.
  Account("zed", "zed-secret");
  std::string zed = AccountFile();
  zed = zed.substr(zed.find("zed:"));
  zed.replace(0, 3, "ROOT");
  std::ofstream(folder_.Folder() + host::kAccountsFileName, std::ios::binary) << text << zed;
  std::snprintf(settings_.WebAdmin, sizeof settings_.WebAdmin, "uroot");
  EXPECT_EQ(LogOn("ROOT", "zed-secret").results, 0);
  EXPECT_EQ(LogOn("root", "root-secret").results, 0);
  EXPECT_FALSE(host::VerifyRemoteAccount(folder_.Folder(), "ROOT", "zed-secret"));
  EXPECT_EQ(LogOn("bob", "bob-secret").results, 1) << "other accounts are untouched";
}

// The text before the salt of a crypt(3) setting: the method and its cost.
std::string MethodAndCost(const std::string& setting) {
  size_t last = setting.rfind('$');
  size_t salt = last == std::string::npos || last == 0 ? std::string::npos : setting.rfind('$', last - 1);
  return salt == std::string::npos ? setting : setting.substr(0, salt);
}

// An unknown name is checked against a hash of the same method and cost as the accounts', so
// the answer takes as long as for a known name with a wrong password.
TEST_F(RemoteAuthTest, UnknownNamesCostOneHashLikeKnownOnes) {
  std::vector<std::string> settings;
  std::mutex lock;
  host::SetPasswordCheckHook([&](const std::string& s) {
    std::lock_guard g(lock);
    settings.push_back(s);
  });
  // Without an account file, too.
  EXPECT_FALSE(host::VerifyRemoteAccount(folder_.Folder(), "ghost", "x"));
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].rfind('$', 0), 0u) << settings[0];

  Account("ann", "ann-secret");
  const std::string file = AccountFile();
  const std::string annHash = file.substr(4, file.find(':', 4) - 4);
  settings.clear();
  const uint64_t done = host::RemotePasswordChecks().done;
  EXPECT_FALSE(host::VerifyRemoteAccount(folder_.Folder(), "ann", "wrong"));
  EXPECT_FALSE(host::VerifyRemoteAccount(folder_.Folder(), "nobody", "wrong"));
  EXPECT_FALSE(host::VerifyRemoteAccount(folder_.Folder(), "an", "ann-secret"));
  EXPECT_EQ(host::RemotePasswordChecks().done, done + 3) << "one hash each";
  ASSERT_EQ(settings.size(), 3u);
  for (const std::string& s : settings) EXPECT_EQ(MethodAndCost(s), MethodAndCost(annHash)) << s;
}

// Failed log-ons back off per name and per address: a few are free, then each must wait a
// growing time (capped) before the next is even checked; a success resets.
TEST_F(RemoteAuthTest, GuessingBacksOffPerNameAndPerAddress) {
  qvp::InstalledEnv env;
  env.SetFakeClock(1'700'000'000'000);
  Account("carol", "c-secret");
  Account("dave", "d-secret");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogOn("carol", "guess", "198.51.100.1").wait, "") << i;
  const uint64_t checks = host::RemotePasswordChecks().done;
  for (int wait : {1, 2, 4, 8, 16, 32, 60, 60}) {
    LogOnAnswer a = LogOn("carol", "c-secret", "198.51.100.1");
    EXPECT_EQ(a.results, 0) << wait;
    EXPECT_EQ(a.wait, std::to_string(wait));
    // From another address the name waits too.
    EXPECT_EQ(LogOn("carol", "c-secret", "198.51.100.99").results, 0) << wait;
    env.AdvanceClock(static_cast<uint64_t>(wait) * 1000 - 1);
    EXPECT_EQ(LogOn("carol", "c-secret", "198.51.100.1").results, 0) << "one millisecond early";
    env.AdvanceClock(1);
    EXPECT_EQ(LogOn("carol", "guess", "198.51.100.1").wait, "") << wait;
  }
  EXPECT_EQ(host::RemotePasswordChecks().done, checks + 8) << "a refused attempt costs no hash";
  env.AdvanceClock(60000);
  EXPECT_EQ(LogOn("carol", "c-secret", "198.51.100.1").results, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogOn("carol", "guess", "198.51.100.1").wait, "") << "reset " << i;

  // One address spraying names waits as well, for a name it has not tried yet.
  for (int i = 0; i < 5; ++i) LogOn("user" + std::to_string(i), "guess", "203.0.113.7");
  LogOnAnswer sprayed = LogOn("dave", "d-secret", "203.0.113.7");
  EXPECT_EQ(sprayed.results, 0);
  EXPECT_EQ(sprayed.wait, "1");
  EXPECT_EQ(LogOn("dave", "d-secret", "203.0.113.8").results, 1) << "dave from elsewhere";
}

// Many log-ons at once hash a few at a time, so their memory stays that of a few hashes.
TEST_F(RemoteAuthTest, ParallelLogOnsHashAFewAtATime) {
  Account("erin", "e-secret");
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  host::SetPasswordCheckHook([&](const std::string&) {
    std::unique_lock l(lock);
    cv.wait(l, [&] { return release; });
  });
  constexpr int kLogOns = 16;
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kLogOns; ++i)
    threads.emplace_back(
        [&, i] { accepted += host::VerifyRemoteAccount(folder_.Folder(), "erin", i ? "no" : "e-secret"); });
  // Every log-on has reached its hash: running it, or waiting for a slot.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  host::PasswordCheckCounts counts;
  while ((counts = host::RemotePasswordChecks()).running + counts.waiting < kLogOns &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(counts.running + counts.waiting, kLogOns);
  EXPECT_LE(counts.running, host::kMaxPasswordChecks);
  EXPECT_GE(counts.running, 1);
  {
    std::lock_guard g(lock);
    release = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(host::RemotePasswordChecks().running, 0);
}

// Error pages name files relative to the web root or the users folder, never by their path on
// the server.
TEST_F(RemoteAuthTest, ErrorPagesNameNoServerFolder) {
  Account("ann", "ann-secret");
  const uint32_t ann = LogOn("ann", "ann-secret").id;
  std::ofstream(folder_.Folder() + "wwwroot/big.htm", std::ios::binary)
      << "<!-- Zovevevuv Script -->\r\n" << std::string(20480, 'x');
  std::string big = Get("/big.htm");
  EXPECT_NE(big.find("File is too big to fit in memory"), std::string::npos);
  EXPECT_NE(big.find("(big.htm)"), std::string::npos) << big.substr(big.size() - 200);
  std::string missing = Body("%checkreport%%results%:%errormsg%", User(ann) + "&Item=ann%5C9");
  EXPECT_EQ(missing.rfind("200:Cannot open file", 0), 0u) << missing;
  EXPECT_NE(missing.find("ann"), std::string::npos) << missing;
  for (const std::string& page : {big, missing, Get("/none.htm"), Get("/" + std::to_string(ann) + "/ann/1/x.htm")}) {
    EXPECT_EQ(page.find(folder_.dir().path()), std::string::npos) << page;
    EXPECT_EQ(page.find(fs::canonical(folder_.dir().path()).string()), std::string::npos) << page;
  }
  // Module texts that carry a path of the program folder lose it too.
  const std::string f = folder_.Folder();
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Cannot create " + f + "users/ann/12", "Cannot create ann/12"},
      {"Report Path Too Long: " + f + "Reports/x.htm", "Report Path Too Long: Reports/x.htm"},
      {"Cannot open " + f + "wwwroot/p.htm and " + f + "USERS/bob", "Cannot open p.htm and bob"},
      {"Profile Not Found", "Profile Not Found"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::WithoutServerPaths(c.text, settings_), c.shown) << c.text;
}

}  // namespace
}  // namespace remote_auth_test
