// The proxy module's group of the options window: the trunk's sheet with the proxy pages.
#include "relay_options.h"

#include <iterator>

#include "language_editor.h"

namespace proxy {

namespace {

// No cookie or ODBC page: proxy reports use neither.
const OptionsPageRow kRows[] = {
    {kFileTypesPage, FileTypesDlg, 5061},      {kDomainsPage, DomainsDlg, 5063},
    {kGeneralOptionsPage, GeneralOptionsDlg, 5066}, {kOfficePage, OfficeOptionsDlg, 5073},
    {kLogCachePage, LogFileCacheDlg, 5075},    {kRealtimePage, RealtimeOptionsDlg, 5077},
    {kReportLanguagePage, nullptr, kLanguageHelpContext},
};

}  // namespace

// Retrieving page titles is off until the user turns it on (NoHTMLTitles 1).
const OptionsSheetForm kProxyOptionsSheet = {"Proxy\nAnalysis", "Proxy Analysis Options", 122, kRows,
                                             static_cast<int>(std::size(kRows)), 1};

void RegisterOptionPages() { RegisterReportLanguagePage(ReportLanguagePage().pfnDlgProc); }

}  // namespace proxy
