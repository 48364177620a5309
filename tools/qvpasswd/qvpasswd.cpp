// qvpasswd: adds a remote user to the program folder's account file, or changes its password.
//   qvpasswd [-g GROUP[,GROUP...]] USER      the password is read from the first line of stdin
// The folder is the one this program lies in, or QV_PROGRAM_DIR when set.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "remote_accounts.h"

int main(int argc, char** argv) {
  std::string groups, user;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-g") == 0 && i + 1 < argc) {
      groups = argv[++i];
    } else if (user.empty() && argv[i][0] != '-') {
      user = argv[i];
    } else {
      user.clear();
      break;
    }
  }
  if (user.empty()) {
    std::fprintf(stderr, "usage: qvpasswd [-g GROUP[,GROUP...]] USER   (password on stdin)\n");
    return 2;
  }
  std::string folder;
  if (const char* dir = std::getenv("QV_PROGRAM_DIR")) {
    folder = dir;
  } else {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    folder = self;
    folder.resize(folder.find_last_of('/'));
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (isatty(STDIN_FILENO)) std::fprintf(stderr, "Password for %s: ", user.c_str());
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string error;
  bool ok = host::StoreRemoteAccount(folder, user, password, groups, &error);
  std::fill(password.begin(), password.end(), '\0');
  if (!ok) {
    std::fprintf(stderr, "qvpasswd: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %s\n", user.c_str(), (folder + host::kAccountsFileName).c_str());
  return 0;
}
