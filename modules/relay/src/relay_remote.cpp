// The proxy module's part of the remote web server's pages (function 25): the administrator's
// proxy option forms. Profiles and report requests are not offered remotely by this module.
#include "relay_remote.h"

#include "remote_options.h"

namespace proxy {

using namespace qvmod;

namespace {

using K = RemoteOptionKey;

// Missing keys read as the program's own defaults: retrieving page titles is off until turned on
// (NoHTMLTitles 1), cookies are validated, remote logs are fetched again only when they changed,
// and the panel refreshes every half hour.
constexpr RemoteOptionKey kProxyOptions[] = {
    {"General", "DNSCacheSize", true, "Defaults", "DNSCacheEntries", "", K::kPer1000},
    {"General", "LogRefreshRate", false, "Defaults", "ListRefreshRate", "1800", K::kPer60Refresh},
    {"General", "UserSessionTimeout", true, "Defaults", "CachedTime", "", K::kPer60Session},
    {"General", "HTMLTitlePage", true, "Defaults", "NoHTMLTitles", "1", K::kTitles},
    {"General", "GifImage", true, "Report", "Graph Type", "0", K::kNumber},
    {"Microsoft", "MSAuthor", true, "Main", "Author", "", K::kText},
    {"Microsoft", "MSCompany", true, "Main", "Company", "", K::kText},
    {"Microsoft", "MSGlossary", true, "Defaults", "Glossary", "1", K::kCheck},
    {"Microsoft", "MSGraph", true, "Defaults", "Descriptions", "1", K::kCheck},
    {"Microsoft", "MSExcelGraph", true, "Defaults", "ExcelGraphs", "1", K::kCheck},
    {"Cookie", "CookieEnable", true, "Cookie", "Enable", "1", K::kCheck},
    {"Cookie", "CookieValidate", true, "Cookie", "Validate", "1", K::kCheck},
    {"LogCache", "LogCache", true, "Defaults", "FTPDownload", "Detect", K::kLogCache},
};

constexpr RemoteOptionForm kProxyForms[] = {
    {"%loadOptGeneral%", "%saveOptGeneral%", "General"},
    {"%loadOptMicrosoft%", "%saveOptMicrosoft%", "Microsoft"},
    {"%loadOptCookie%", "%saveOptCookie%", "Cookie"},
    {"%loadOptLogCache%", "%saveOptLogCache%", "LogCache"},
    // The real-time options have no remote form: the tokens are taken so no other module acts.
    {"%loadOptRealTime%", "%saveOptRealTime%", nullptr},
};

}  // namespace

int LogRemoteRequest(const char* text, void* context) {
  // "~name" asks whether a pending remote report is this module's: none ever is.
  if (!text || text[0] == '~' || !context) return 0;
  return RemoteOptionCommand(text, static_cast<RemoteRequest*>(context), kProxyForms, kProxyOptions);
}

}  // namespace proxy
