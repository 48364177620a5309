// The finder's inside: the provider layouts and the search over the FTP client library.
#pragma once

#include <string>

#include "sourcescout/log_finder.h"

namespace finder {

// True for a provider code the finder knows.
bool KnownProvider(const char* code);
// Fills the found groups for the provider from group 0's server, login name and password.
void FillProviderGroups(LogFinderRequest* request);
// The finder's texts (its string table).
std::string Text(UINT id);
HINSTANCE Instance();
// Runs dialog 101 or 102: 1 automatic (groups filled), -1 manual, 2 cancelled.
INT_PTR RunFinderDialog(HWND parent, LogFinderRequest* request);

}  // namespace finder
