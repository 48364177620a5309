// The remote users' accounts: the program's own account file (RemoteUsers.txt in the program
// folder: one "name:hash:group,group" line per user, the hash from crypt(3), yescrypt by
// default), and otherwise the system's accounts through PAM (service "quorvane", only when
// /etc/pam.d/quorvane exists).
#pragma once

#include <string>
#include <vector>

namespace host {

constexpr const char* kAccountsFileName = "RemoteUsers.txt";

// True when `user` with `password` may log on: checked against the account file when it has
// the user, else through PAM.
bool VerifyRemoteAccount(const std::string& programFolder, const std::string& user, const std::string& password);
// The groups of `user`: the account file's list for its users, else the system's groups.
std::vector<std::string> RemoteAccountGroups(const std::string& programFolder, const std::string& user);
// True when `webAdmin` ("u" + user or "g" + group, letter in either case) names `user`.
bool IsRemoteAdmin(const std::string& programFolder, const std::string& webAdmin, const std::string& user);
// Adds or replaces the line of `user` in the account file with a fresh salted hash of
// `password`; false with the reason in `error` when the name is not usable or the write fails.
[[nodiscard]] bool StoreRemoteAccount(const std::string& programFolder, const std::string& user,
                                      const std::string& password, const std::string& groups, std::string* error);

}  // namespace host
