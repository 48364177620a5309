// Remote users' accounts: the account file, PAM, and the administrator test.
#include "remote_accounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "logon_libraries.h"
#include "qvshell/system_info.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"

namespace host {

namespace {

// Decides whether a remote user's password is right, which groups the user has and whether that
// makes an administrator. A log-on is checked against the account file first and, for names the
// file lacks, against PAM if its service file is readable; both kinds of check pass through
// PasswordCheck, which limits how many run at once. LogonThrottle is separate: Begin counts an
// attempt before its outcome is known and Succeeded removes the count, so a caller needs both
// around the check. StoreRemoteAccount writes the file that the other functions read afresh on
// each call.
constexpr const char* kPamServiceFile = "/etc/pam.d/quorvane";

// One line of the account file, name:hash:groups, with the groups separated by commas.
struct AccountLine {
  std::string name, hash, groups;
};

std::vector<AccountLine> ReadAccounts(const std::string& folder) {
  std::vector<AccountLine> out;
  const std::string path = folder + kAccountsFileName;
  // A file that cannot be opened yields no lines, so the result is an empty list rather than an
  // error.
  std::ifstream in(qvp::ResolveExisting(path).value_or(path));
  std::string line;
  while (std::getline(in, line)) {
    // Accepts files with CR LF line ends; the CR would otherwise become part of the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(':');
    if (a == std::string::npos) continue;
    // The second colon is optional: "name:hash" is an account without groups. Whatever follows a
    // second colon is taken whole as the group list.
    size_t b = line.find(':', a + 1);
    AccountLine l{line.substr(0, a), line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                  b == std::string::npos ? "" : line.substr(b + 1)};
    out.push_back(l);
  }
  return out;
}

// The line of `user`, names compared without case; `ambiguous` when the file has the name in
// more than one spelling (then no line is returned).
const AccountLine* FindAccount(const std::vector<AccountLine>& accounts, const std::string& user,
                               bool* ambiguous = nullptr) {
  const AccountLine* found = nullptr;
  for (const AccountLine& a : accounts) {
    if (!qvp::EqualNoCase(a.name, user)) continue;
    if (found) {
      if (ambiguous) *ambiguous = true;
      return nullptr;
    }
    // The search goes on after a hit, since only a full pass shows whether a second line matches
    // as well.
    found = &a;
  }
  return found;
}

// Constant-time comparison of two hashes.
bool SameText(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  // The early return gives away no more than the length; equal lengths are compared to the last
  // byte, wherever the first difference lies.
  if (a.size() != n) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Guards the counters and the hook below; g_checkFree wakes a waiting check when a slot is given
// back.
std::mutex g_checkLock;
std::condition_variable g_checkFree;
PasswordCheckCounts g_checks;
std::function<void(const std::string&)> g_checkHook;

// Runs one password check once a slot is free, counted, with the test hook inside.
template <typename Check>
bool PasswordCheck(const std::string& setting, Check check) {
  std::function<void(const std::string&)> hook;
  {
    std::unique_lock l(g_checkLock);
    ++g_checks.waiting;
    // The predicate is tested again after each wake-up, so running cannot exceed
    // kMaxPasswordChecks. With all slots taken the caller blocks here and is counted as waiting.
    g_checkFree.wait(l, [] { return g_checks.running < kMaxPasswordChecks; });
    --g_checks.waiting;
    ++g_checks.running;
    // Copied under the lock and called outside it, so SetPasswordCheckHook can replace the hook
    // meanwhile and slow checks do not hold up the counters.
    hook = g_checkHook;
  }
  if (hook) hook(setting);
  const bool ok = check();
  std::lock_guard g(g_checkLock);
  --g_checks.running;
  ++g_checks.done;
  // One slot became free, so waking one waiter is enough.
  g_checkFree.notify_one();
  return ok;
}

// Borrows the password for the length of PamVerify; it owns no copy.
struct PamAnswer {
  const std::string* password;
};

int Conversation(int count, const pam_message** messages, pam_response** responses, void* data) {
  auto* answer = static_cast<PamAnswer*>(data);
  // PAM takes over the array and its strings and releases them with free, hence calloc and strdup
  // instead of new. Messages that ask for nothing keep the zeroed, null reply.
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF || messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
      replies[i].resp = strdup(answer->password->c_str());
  }
  *responses = replies;
  return PAM_SUCCESS;
}

bool PamVerify(const std::string& user, const std::string& password) {
  const PamApi* pam = Pam();
  if (!pam) return false;
  PamAnswer answer{&password};
  pam_conv conv{&Conversation, &answer};
  pam_handle_t* handle = nullptr;
  if (pam->start("quorvane", user.c_str(), &conv, &handle) != PAM_SUCCESS) return false;
  int rc = pam->authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // A right password is not enough: the account stage can still refuse, for example an expired
  // account.
  if (rc == PAM_SUCCESS) rc = pam->acct_mgmt(handle, PAM_SILENT);
  // The handle is closed on success and failure alike, and PAM is told the last result.
  pam->end(handle, rc);
  return rc == PAM_SUCCESS;
}

bool UsableName(const std::string& user) {
  if (user.empty() || user.size() > 35 || user == "." || user == "..") return false;
  if (qvp::EqualNoCase(user, "unknown")) return false;  // the name of requests without a session
  for (char c : user) {
    // The control character test comes first, so a zero byte never reaches strchr, which would
    // match it with the string's terminator. The cast keeps bytes from 0x80 up from counting as
    // negative, so they pass.
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":/\\%\"'<>&", c)) return false;
  }
  return true;
}

// The setting an unknown name's password is hashed with: an account's own hash (the same
// method and cost as a known name's check), or a fresh default setting when there is none.
std::string DummySetting(const std::vector<AccountLine>& accounts, const CryptApi& crypt) {
  for (const AccountLine& a : accounts) {
    if (!a.hash.empty() && a.hash[0] == '$') return a.hash;
  }
  // Made on the first call that needs it and kept for the life of the process, so later unknown
  // names hash with the same setting.
  static const std::string fallback = [&] {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    return std::string(crypt.gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) ? salt : "");
  }();
  return fallback;
}

bool CryptMatches(const CryptApi& crypt, const std::string& password, const std::string& setting) {
  return PasswordCheck(setting, [&] {
    // Must start zeroed, as crypt_r expects of a fresh work area.
    crypt_data data{};
    const char* hash = crypt.crypt_r(password.c_str(), setting.c_str(), &data);
    // The stored hash serves as the setting, since it carries method, cost and salt; a right
    // password reproduces it exactly. A failed crypt_r may return a marker such as "*0", which the
    // '$' test turns down.
    return hash && hash[0] == '$' && SameText(setting, hash);
  });
}

// The system's spelling of an account that PAM accepted (name services may ignore case).
std::string SystemName(const std::string& user) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  // If the look-up fails or finds nobody, the spelling the user typed is kept.
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return user;
}

}  // namespace

bool VerifyRemoteAccount(const std::string& programFolder, const std::string& user, const std::string& password,
                         std::string* account) {
  if (user.empty() || password.empty()) return false;
  std::vector<AccountLine> accounts = ReadAccounts(programFolder);
  const CryptApi* crypt = Crypt();
  bool ambiguous = false;
  const AccountLine* a = FindAccount(accounts, user, &ambiguous);
  // A file account is settled here, right or wrong, and does not go on to PAM. A hash that does
  // not begin with '$' fits no password, and such a name is refused below because PAM is asked
  // only for names the file lacks.
  if (a && crypt && !a->hash.empty() && a->hash[0] == '$') {
    if (!CryptMatches(*crypt, password, a->hash)) return false;
    // Hands back the file's spelling, which may differ in case from the typed one. On refusal the
    // output is left untouched.
    if (account) *account = a->name;
    return true;
  }
  if (ambiguous)
    qvp::SayOnStderr("quorvane: remote log-on refused: %s spells one name in two ways that differ only in case",
                     kAccountsFileName);
  // System accounts answer only where the administrator set up the service's PAM file: the
  // server never offers every system password (root's too) to the network on its own.
  if (!a && !ambiguous && UsableName(user) && access(kPamServiceFile, R_OK) == 0) {
    if (!PasswordCheck("pam", [&] { return PamVerify(user, password); })) return false;
    if (account) *account = SystemName(user);
    return true;
  }
  // No account: the same hash work as for a known name, so the time tells nothing.
  if (crypt) {
    const std::string setting = DummySetting(accounts, *crypt);
    // The result is dropped on purpose; only the time spent counts.
    if (!setting.empty()) (void)CryptMatches(*crypt, password, setting);
  }
  return false;
}

PasswordCheckCounts RemotePasswordChecks() {
  std::lock_guard g(g_checkLock);
  return g_checks;
}

void SetPasswordCheckHook(std::function<void(const std::string& setting)> hook) {
  std::lock_guard g(g_checkLock);
  g_checkHook = std::move(hook);
}

std::vector<std::string> RemoteAccountGroups(const std::string& programFolder, const std::string& user) {
  std::vector<AccountLine> accounts = ReadAccounts(programFolder);
  // For a name in the file its own list decides and system groups are not added, even if that list
  // is empty.
  if (const AccountLine* a = FindAccount(accounts, user)) {
    std::vector<std::string> groups;
    std::stringstream list(a->groups);
    std::string g;
    while (std::getline(list, g, ',')) {
      // Empty parts are dropped: "staff,,web" gives staff and web. Blanks are kept as part of the
      // name.
      if (!g.empty()) groups.push_back(g);
    }
    return groups;
  }
  return qvui::UserLocalGroups(user);
}

bool IsRemoteAdmin(const std::string& programFolder, const std::string& webAdmin, const std::string& user) {
  // The setting is one letter for the kind and then a name: "uoperator" means that user, "gstaff"
  // the members of that group. Without a name, or with another letter, nobody is administrator.
  if (webAdmin.size() < 2) return false;
  std::string rest = webAdmin.substr(1);
  if (webAdmin[0] == 'u' || webAdmin[0] == 'U') return qvp::EqualNoCase(rest, user);
  if (webAdmin[0] == 'g' || webAdmin[0] == 'G') {
    for (const std::string& g : RemoteAccountGroups(programFolder, user)) {
      if (qvp::EqualNoCase(g, rest)) return true;
    }
  }
  return false;
}

namespace {

// Entries kept at most; an address spraying names is held by its own entry long before.
constexpr size_t kMaxThrottleEntries = 10000;
// A name or address without a failure for this long starts afresh.
constexpr uint64_t kThrottleMemoryMs = 15 * 60000;

// The prefixes keep a name and an address with the same text apart in the one map. Names are
// lowered, so changing the case does not start a new count.
std::string NameKey(std::string_view name) { return "n:" + qvp::ToLowerAscii(name); }
std::string AddressKey(std::string_view address) { return "a:" + std::string(address); }

}  // namespace

uint64_t LogonThrottle::Wait(const std::string& key, uint64_t now) {
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.failures < kFreeFailures) return 0;
  // The wait doubles with each failure past the free ones: three beyond kFreeFailures make eight
  // times kFirstWaitMs, up to kMaxWaitMs. The cap of 16 bounds the shift.
  const int steps = std::min(it->second.failures - kFreeFailures, 16);
  const uint64_t wait = std::min(kFirstWaitMs << steps, kMaxWaitMs);
  const uint64_t since = now - it->second.last;
  return since >= wait ? 0 : wait - since;
}

void LogonThrottle::Forget(uint64_t now) {
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.last > kThrottleMemoryMs; });
  // Leaves room for the two entries Begin is about to add: at 9999 entries the oldest goes,
  // leaving 9998. Expects lock_ to be held already.
  while (!entries_.empty() && entries_.size() + 2 > kMaxThrottleEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
}

uint64_t LogonThrottle::Begin(std::string_view name, std::string_view address, uint64_t now) {
  std::lock_guard g(lock_);
  const std::string keys[] = {NameKey(name), AddressKey(address)};
  uint64_t wait = 0;
  for (const std::string& key : keys) {
    auto it = entries_.find(key);
    if (it != entries_.end() && now - it->second.last > kThrottleMemoryMs) entries_.erase(it);
    // The longer of the two waits applies, so either the name or the address alone can hold an
    // attempt back.
    wait = std::max(wait, Wait(key, now));
  }
  // An attempt that is turned away is not counted, so asking again does not lengthen the wait.
  if (wait > 0) return wait;
  if (entries_.size() + 2 > kMaxThrottleEntries) Forget(now);
  for (const std::string& key : keys) {
    Entry& e = entries_[key];
    // Counted as a failure in advance, so attempts running side by side see each other; Succeeded
    // takes it back.
    ++e.failures;
    e.last = now;
  }
  return 0;
}

void LogonThrottle::Succeeded(std::string_view name, std::string_view address) {
  std::lock_guard g(lock_);
  entries_.erase(NameKey(name));
  entries_.erase(AddressKey(address));
}

LogonThrottle& RemoteLogonThrottle() {
  // Never deleted, so it can still be used while static objects are destroyed at exit.
  static auto* throttle = new LogonThrottle();
  return *throttle;
}

bool StoreRemoteAccount(const std::string& programFolder, const std::string& user, const std::string& password,
                        const std::string& groups, std::string* error) {
  if (!UsableName(user)) {
    *error = "the user name is empty, too long or holds one of : / \\ % \" ' < > &";
    return false;
  }
  for (const AccountLine& a : ReadAccounts(programFolder)) {
    // FindAccount returns no account for two spellings of one name, so a second spelling would
    // shut out both.
    if (a.name != user && qvp::EqualNoCase(a.name, user)) {
      *error = "the account " + a.name + " differs from " + user + " only in case, and names are compared without case";
      return false;
    }
  }
  // Either character in the groups would break the file's line format, a line break even by
  // starting another account line.
  if (password.empty() || groups.find_first_of(":\r\n") != std::string::npos) {
    *error = "the password is empty or the groups hold ':' or a line break";
    return false;
  }
  const CryptApi* crypt = Crypt(error);
  if (!crypt) return false;
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt->gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt)) {
    *error = "no salt";
    return false;
  }
  crypt_data data{};
  const char* hash = crypt->crypt_r(password.c_str(), salt, &data);
  if (!hash || hash[0] != '$') {
    *error = "hashing failed";
    return false;
  }
  std::string text;
  for (const AccountLine& a : ReadAccounts(programFolder)) {
    // The file is rebuilt from the parsed accounts: an existing line of this user is left out and
    // the new one goes to the end. Comments and blank lines are not carried over.
    if (a.name != user) text += a.name + ":" + a.hash + ":" + a.groups + "\n";
  }
  text += user + ":" + hash + ":" + groups + "\n";
  // Written whole to a new file, then renamed over the old one; readable by the owner only.
  std::string path = qvp::ResolveForCreate(programFolder + kAccountsFileName), temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as failure. The data is flushed to disk before the rename, so a crash
  // does not leave the new name on an incomplete file.
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  // Close can report a late write error, so it too can call off the rename.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    *error = "cannot write " + path + ": " + qvp::ErrnoText(errno);
  }
  return ok;
}

}  // namespace host
