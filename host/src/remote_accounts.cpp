// Remote users' accounts: the account file, PAM, and the administrator test.
#include "remote_accounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "logon_libraries.h"
#include "qvshell/system_info.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"

namespace host {

namespace {

constexpr const char* kPamServiceFile = "/etc/pam.d/quorvane";

struct AccountLine {
  std::string name, hash, groups;
};

std::vector<AccountLine> ReadAccounts(const std::string& folder) {
  std::vector<AccountLine> out;
  std::ifstream in(folder + kAccountsFileName);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(':');
    if (a == std::string::npos) continue;
    size_t b = line.find(':', a + 1);
    AccountLine l{line.substr(0, a), line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                  b == std::string::npos ? "" : line.substr(b + 1)};
    out.push_back(l);
  }
  return out;
}

const AccountLine* FindAccount(const std::vector<AccountLine>& accounts, const std::string& user) {
  for (const AccountLine& a : accounts) {
    if (a.name == user) return &a;
  }
  return nullptr;
}

// Constant-time comparison of two hashes.
bool SameText(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct PamAnswer {
  const std::string* password;
};

int Conversation(int count, const pam_message** messages, pam_response** responses, void* data) {
  auto* answer = static_cast<PamAnswer*>(data);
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
  if (rc == PAM_SUCCESS) rc = pam->acct_mgmt(handle, PAM_SILENT);
  pam->end(handle, rc);
  return rc == PAM_SUCCESS;
}

bool UsableName(const std::string& user) {
  if (user.empty() || user.size() > 35 || user == "." || user == ".." || user == "unknown") return false;
  for (char c : user) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":/\\%\"'<>&", c)) return false;
  }
  return true;
}

}  // namespace

bool VerifyRemoteAccount(const std::string& programFolder, const std::string& user, const std::string& password) {
  if (user.empty() || password.empty()) return false;
  std::vector<AccountLine> accounts = ReadAccounts(programFolder);
  if (const AccountLine* a = FindAccount(accounts, user)) {
    const CryptApi* crypt = Crypt();
    if (!crypt || a->hash.empty() || a->hash[0] != '$') return false;
    crypt_data data{};
    const char* hash = crypt->crypt_r(password.c_str(), a->hash.c_str(), &data);
    return hash && hash[0] == '$' && SameText(a->hash, hash);
  }
  // System accounts answer only where the administrator set up the service's PAM file: the
  // server never offers every system password (root's too) to the network on its own.
  return UsableName(user) && access(kPamServiceFile, R_OK) == 0 && PamVerify(user, password);
}

std::vector<std::string> RemoteAccountGroups(const std::string& programFolder, const std::string& user) {
  std::vector<AccountLine> accounts = ReadAccounts(programFolder);
  if (const AccountLine* a = FindAccount(accounts, user)) {
    std::vector<std::string> groups;
    std::stringstream list(a->groups);
    std::string g;
    while (std::getline(list, g, ',')) {
      if (!g.empty()) groups.push_back(g);
    }
    return groups;
  }
  return qvui::UserLocalGroups(user);
}

bool IsRemoteAdmin(const std::string& programFolder, const std::string& webAdmin, const std::string& user) {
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

bool StoreRemoteAccount(const std::string& programFolder, const std::string& user, const std::string& password,
                        const std::string& groups, std::string* error) {
  if (!UsableName(user)) {
    *error = "the user name is empty, too long or holds one of : / \\ % \" ' < > &";
    return false;
  }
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
    if (a.name != user) text += a.name + ":" + a.hash + ":" + a.groups + "\n";
  }
  text += user + ":" + hash + ":" + groups + "\n";
  // Written whole to a new file, then renamed over the old one; readable by the owner only.
  std::string path = programFolder + kAccountsFileName, temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    *error = "cannot write " + path + ": " + qvp::ErrnoText(errno);
  }
  return ok;
}

}  // namespace host
