// The proxy module's remote option forms (function 25).
#pragma once

namespace proxy {

// The length of the proxy option token at the start of `text` (letter case aside), its load or
// save done on the request; 0 for any other text, "~" questions included.
int LogRemoteRequest(const char* text, void* context);

}  // namespace proxy
