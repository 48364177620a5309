// PAM and libcrypt, opened on first use: only the remote server's log-on and the account tool
// need them, so report runs never map them (or libaudit and libcap-ng, which PAM pulls in).
#pragma once

#include <security/pam_appl.h>

#include <string>

struct crypt_data;  // <crypt.h>; not included here, since minizip ships a header of that name

namespace host {

struct PamApi {
  int (*start)(const char* service, const char* user, const pam_conv* conv, pam_handle_t** handle) = nullptr;
  int (*authenticate)(pam_handle_t* handle, int flags) = nullptr;
  int (*acct_mgmt)(pam_handle_t* handle, int flags) = nullptr;
  int (*end)(pam_handle_t* handle, int status) = nullptr;
};

struct CryptApi {
  char* (*crypt_r)(const char* phrase, const char* setting, crypt_data* data) = nullptr;
  char* (*gensalt_rn)(const char* prefix, unsigned long count, const char* rbytes, int nrbytes, char* output,
                      int size) = nullptr;
};

// The tables, opened once and kept; null with the reason in *error (said once on stderr too)
// when the library or one of its functions is missing.
[[nodiscard]] const PamApi* Pam(std::string* error = nullptr);
[[nodiscard]] const CryptApi* Crypt(std::string* error = nullptr);

// Fills the table from `soname`; false with the reason in *error. Exposed for the tests.
[[nodiscard]] bool OpenPam(const char* soname, PamApi* api, std::string* error);
[[nodiscard]] bool OpenCrypt(const char* soname, CryptApi* api, std::string* error);

}  // namespace host
