/*
 * Supplies the options window with its table of pages and the sheet form that refers to it, the
 * row count being taken from the array itself.
 */
#include "site_options.h"

namespace site {

namespace {

using namespace qvmod;

// The last row has no procedure because the language editor registers one at start-up.
const OptionsPageRow kRows[] = {
    {kFileTypesPage, FileTypesDlg, 4090},         {kDomainsPage, DomainsDlg, 4092},
    {kGeneralOptionsPage, GeneralOptionsDlg, 4095}, {kOfficePage, OfficeOptionsDlg, 4102},
    {kCookiesPage, CookiesDlg, 4109},             {kLogCachePage, LogFileCacheDlg, 4104},
    {kRealtimePage, RealtimeOptionsDlg, 4106},    {kOdbcPage, ODBCOptionsDlg, 4095},
    {kReportLanguagePage, nullptr, 0},
};

}  // namespace

// Page titles are fetched unless turned off (NoHTMLTitles 0).
const OptionsSheetForm kSiteOptionsSheet = {"Web Log\nAnalysis", "Web Log Analysis Options", 119, kRows,
                                            static_cast<int>(std::size(kRows)), 0};

}  // namespace site
