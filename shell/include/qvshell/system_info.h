// What the system tells about its accounts, and the User-Agent text of the suite's HTTP
// requests. The account lists stand in for the network user functions: they come from the
// passwd and group databases, read under one lock, since the remote server's threads ask too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvshell/export.h"

namespace qvui {

// The accounts a person logs on with: root and every account with a user id from 1000 (the
// "nobody" account aside) whose shell lets it log on; in database order.
QVUI_API std::vector<std::string> NormalUserAccounts();
// Every group of the group database, in database order.
QVUI_API std::vector<std::string> LocalGroups();
// The groups `user` belongs to: its primary group and each group that lists it. Empty for an
// unknown user.
QVUI_API std::vector<std::string> UserLocalGroups(std::string_view user);
// True when one of the groups of `user` equals `group` without regard to case.
QVUI_API bool UserInLocalGroup(std::string_view user, std::string_view group);

// Where the two databases are read from; empty restores the system's. For tests.
QVUI_API void SetAccountFiles(const std::string& passwd, const std::string& group);

// "Zovevevuv/3.0 (Linux;)": the same text for every request.
QVUI_API const char* UserAgentText();

}  // namespace qvui
