// The remote users' accounts: the program's own account file (RemoteUsers.txt in the program
// folder: one "name:hash:group,group" line per user, the hash from crypt(3), yescrypt by
// default), and otherwise the system's accounts through PAM (service "quorvane", only when
// /etc/pam.d/quorvane exists). Account names compare without regard to ASCII case, as Windows
// account names do: "ALICE" is the account "alice", with its folder and its rights.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

constexpr const char* kAccountsFileName = "RemoteUsers.txt";

// True when `user` with `password` may log on: checked against the account file when it has
// the user, else through PAM; `account` then receives the account's own spelling of the name.
// A name that the file has more than once (spellings that differ only in case, left from an
// older file) logs on neither. A name that no account has is checked against a hash of the
// same method and cost, so the answer takes as long as for a known name.
bool VerifyRemoteAccount(const std::string& programFolder, const std::string& user, const std::string& password,
                         std::string* account = nullptr);
// The groups of `user`: the account file's list for its users, else the system's groups.
std::vector<std::string> RemoteAccountGroups(const std::string& programFolder, const std::string& user);
// True when `webAdmin` ("u" + user or "g" + group, letter in either case) names `user`.
bool IsRemoteAdmin(const std::string& programFolder, const std::string& webAdmin, const std::string& user);

// Most password checks that run at once; the others wait for a slot. Each check takes the
// hash's memory (megabytes for yescrypt) while it runs.
constexpr int kMaxPasswordChecks = 4;
// Password checks: running now, waiting for a slot, and done since the start.
struct PasswordCheckCounts {
  int running = 0;
  int waiting = 0;
  uint64_t done = 0;
};
PasswordCheckCounts RemotePasswordChecks();
// Called inside every password check with the hash setting it uses ("pam" for a system
// account); a test holds checks there to see how many run at once. An empty hook removes it.
void SetPasswordCheckHook(std::function<void(const std::string& setting)> hook);

// Back-off of log-on guessing, per account name (without case) and per peer address: a few
// failures are free, then each further attempt must wait, from the last failure, a time that
// doubles with every failure up to a cap. A success resets the name and the address.
class LogonThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr uint64_t kFirstWaitMs = 1000;
  static constexpr uint64_t kMaxWaitMs = 60000;

  // At tick count `now` (ms): 0 when the attempt may be checked (it is counted as a failure
  // until Succeeded), else the milliseconds still to wait (and nothing is counted).
  uint64_t Begin(std::string_view name, std::string_view address, uint64_t now);
  void Succeeded(std::string_view name, std::string_view address);

 private:
  struct Entry {
    int failures = 0;
    uint64_t last = 0;
  };
  uint64_t Wait(const std::string& key, uint64_t now);
  void Forget(uint64_t now);

  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};
// The server's throttle.
LogonThrottle& RemoteLogonThrottle();

// Adds or replaces the line of `user` in the account file with a fresh salted hash of
// `password`; false with the reason in `error` when the name is not usable, when another
// account has the same name but for case, or when the write fails.
[[nodiscard]] bool StoreRemoteAccount(const std::string& programFolder, const std::string& user,
                                      const std::string& password, const std::string& groups, std::string* error);

}  // namespace host
