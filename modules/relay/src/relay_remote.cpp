// The proxy module's part of the remote web server's pages (function 25): the administrator's
// proxy option forms. Profiles and report requests are not offered remotely by this module.
#include "relay_remote.h"

#include "remote_options.h"

namespace proxy {

using namespace qvmod;

namespace {

constexpr RemoteOptionForm kProxyForms[] = {
    {"%loadOptGeneral%", "%saveOptGeneral%", "General"},
    {"%loadOptMicrosoft%", "%saveOptMicrosoft%", "Microsoft"},
    {"%loadOptCookie%", "%saveOptCookie%", "Cookie"},
    {"%loadOptLogCache%", "%saveOptLogCache%", "LogCache"},
    // The real-time options have no remote form: the tokens are taken so no other module acts.
    {"%loadOptRealTime%", "%saveOptRealTime%", nullptr},
};

// Page titles are not fetched until turned on (NoHTMLTitles 1).
const auto kProxyOptions = LogModuleOptionKeys("1");

}  // namespace

int LogRemoteRequest(const char* text, void* context) {
  // "~name" asks whether a pending remote report is this module's: none ever is.
  if (!text || text[0] == '~' || !context) return 0;
  return RemoteOptionCommand(text, static_cast<RemoteRequest*>(context), kProxyForms, kProxyOptions);
}

}  // namespace proxy
