// Serving a parsed request: a plain file, or a script page (first line the script heading)
// whose %commands% are carried out as its text is copied to the browser.
#pragma once

#include "remote_request.h"

namespace host {

// The script heading, the first line of every script page (compared without regard to case).
constexpr const char* kScriptHeading = "<!-- Zovevevuv Script -->";
// Most bytes of a script page.
constexpr size_t kMaxScriptPage = 20480;

// Serves the request's LocalPath: sends a plain file, runs a script page, or answers 404.
void RunScript(ServerRequest& request);
// Replaces each %name% of `text` by its value (host, username, qitem, user, tick, language,
// module); other names go with their percent signs.
std::string ExpandVariables(ServerRequest& request, const std::string& text);
// `text` with every path under the users folder, the web root or the program folder (in any
// letter case, also as the real path) made relative to that folder, so that a page never
// shows where the server keeps its files.
std::string WithoutServerPaths(std::string_view text, const RemoteServerSettings& settings);

}  // namespace host
