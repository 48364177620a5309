// The module's part of the remote web server's pages (function 25): report requests from the
// browser ("%SubmitLogReport%"), the "~" question of the scheduler about remote report events,
// and the profile and option forms of the administrator (remote_profile_forms.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "common/remote.h"
#include "hitcore/profile.h"
#include "site_module.h"

namespace site {

// status.rep: 1971 bytes, little-endian, zero-filled. The password field (kPassword, 1060 bytes)
// is always left zero.
namespace RemoteStatusFile {
constexpr size_t kSize = 1971;
constexpr size_t kTitle = 0, kKind = 100, kStatus = 101, kMessage = 103, kNumber = 403, kTime = 407;
constexpr size_t kFormat = 415, kEMail = 515, kReportPath = 615, kUsername = 875, kPassword = 911;
}  // namespace RemoteStatusFile

struct RemoteReportStatus {
  std::string title, message, format, email, reportPath, username;
  uint16_t status = 0;
  uint32_t number = 0;
  uint64_t time = 0;
};

// The 1971 bytes of a status record (texts cut to their fields).
std::string EncodeRemoteStatus(const RemoteReportStatus& status);

// Function 25: the command's length when it is one of the module's, else 0; for a text
// beginning with '~' and an event record, 1 when the record's memorized report is that name.
int LogRemoteRequest(const char* text, void* context);

// The profile and option commands; the length of the command handled, or 0.
int ProfileFormCommand(const char* text, RemoteRequest* request);
// The profile whose file name equals `item` (`exact` or without regard to case); the caller
// holds ProfileArrayLock().
CorvexEntry* FindRequestProfile(const char* item, bool exact);

}  // namespace site
