// Accounts and groups from the passwd and group databases, and the User-Agent text.
#include <grp.h>
#include <pwd.h>

#include <cstdio>
#include <functional>
#include <mutex>

#include "qvshell/system_info.h"
#include "qvwin/qvpath.h"

namespace qvui {

namespace {

// The databases' iteration state is process-wide: one walk at a time.
std::mutex g_walk;
// Empty means the system databases. Both are read and changed under g_walk.
std::string g_passwdFile, g_groupFile;

constexpr uid_t kFirstPersonUid = 1000, kNobodyUid = 65534;

// Calls `each` for every passwd entry (the system's or the test file's) until it returns false.
void WalkPasswd(const std::function<bool(const passwd&)>& each) {
  // The entry's strings point into this buffer and the next entry overwrites them, so a callback
  // must copy what it keeps.
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (!g_passwdFile.empty()) {
    FILE* file = std::fopen(g_passwdFile.c_str(), "re");
    if (!file) return;
    while (fgetpwent_r(file, &entry, buffer, sizeof buffer, &found) == 0 && found)
      if (!each(*found)) break;
    std::fclose(file);
    return;
  }
  setpwent();
  while (getpwent_r(&entry, buffer, sizeof buffer, &found) == 0 && found)
    if (!each(*found)) break;
  // Reached after an early stop too, so the database is closed after each walk.
  endpwent();
}

void WalkGroups(const std::function<bool(const group&)>& each) {
  group entry{}, *found = nullptr;
  // Larger than the passwd buffer because a group's whole member list has to fit.
  char buffer[16384];
  if (!g_groupFile.empty()) {
    FILE* file = std::fopen(g_groupFile.c_str(), "re");
    if (!file) return;
    while (fgetgrent_r(file, &entry, buffer, sizeof buffer, &found) == 0 && found)
      if (!each(*found)) break;
    std::fclose(file);
    return;
  }
  setgrent();
  while (getgrent_r(&entry, buffer, sizeof buffer, &found) == 0 && found)
    if (!each(*found)) break;
  endgrent();
}

// Judges by the last part of the shell path: /usr/sbin/nologin is refused. An empty shell field
// counts as able to log on.
bool LogsOn(const passwd& p) {
  std::string_view shell = p.pw_shell ? p.pw_shell : "";
  std::string_view name = shell.substr(shell.find_last_of('/') + 1);
  return name != "nologin" && name != "false";
}

}  // namespace

// Root and uids from 1000 up, except 65534, provided the shell allows a logon.
std::vector<std::string> NormalUserAccounts() {
  std::lock_guard<std::mutex> lock(g_walk);
  std::vector<std::string> out;
  WalkPasswd([&](const passwd& p) {
    if ((p.pw_uid == 0 || (p.pw_uid >= kFirstPersonUid && p.pw_uid != kNobodyUid)) && LogsOn(p))
      out.emplace_back(p.pw_name);
    return true;
  });
  return out;
}

std::vector<std::string> LocalGroups() {
  std::lock_guard<std::mutex> lock(g_walk);
  std::vector<std::string> out;
  WalkGroups([&](const group& g) {
    out.emplace_back(g.gr_name);
    return true;
  });
  return out;
}

std::vector<std::string> UserLocalGroups(std::string_view user) {
  std::lock_guard<std::mutex> lock(g_walk);
  bool known = false;
  gid_t primary = 0;
  WalkPasswd([&](const passwd& p) {
    if (user != p.pw_name) return true;
    known = true;
    primary = p.pw_gid;
    return false;
  });
  std::vector<std::string> out;
  // Without this an unknown user would be matched against the initial gid 0 and appear to be in
  // that group.
  if (!known) return out;
  WalkGroups([&](const group& g) {
    // The primary group comes from the passwd entry and need not list the user as a member, so it
    // is matched by gid.
    bool member = g.gr_gid == primary;
    for (char** m = g.gr_mem; !member && m && *m; ++m) member = user == *m;
    if (member) out.emplace_back(g.gr_name);
    return true;
  });
  return out;
}

// Takes no lock itself: UserLocalGroups locks g_walk, which is not recursive. The group name
// ignores case, the user name does not.
bool UserInLocalGroup(std::string_view user, std::string_view groupName) {
  for (const std::string& g : UserLocalGroups(user))
    if (qvp::EqualNoCase(g, groupName)) return true;
  return false;
}

void SetAccountFiles(const std::string& passwd, const std::string& group) {
  // Waits for a running walk, so no walk sees one path changed and the other not.
  std::lock_guard<std::mutex> lock(g_walk);
  g_passwdFile = passwd;
  g_groupFile = group;
}

const char* UserAgentText() { return "Zovevevuv/3.0 (Linux;)"; }

}  // namespace qvui
