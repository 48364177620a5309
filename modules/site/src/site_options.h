// The web-log module's group of the options window: the trunk's sheet with this module's pages.
#pragma once

#include "options_sheet.h"
#include "site_module.h"

namespace site {

namespace OptId = ::qvmod::OptId;
using qvmod::kCookiesPage, qvmod::kDomainsPage, qvmod::kFileTypesPage, qvmod::kGeneralOptionsPage,
    qvmod::kListEditorDialog, qvmod::kLogCachePage, qvmod::kOdbcPage, qvmod::kOfficePage, qvmod::kRealtimePage,
    qvmod::kReportLanguagePage;
using qvmod::LogOnCloseOptionDialog, qvmod::LogOnCreateOptionDialog, qvmod::RegisterReportLanguagePage,
    qvmod::SetOdbcPresentForTests;

// The pages of this module's sheet, in order, with their help contexts.
extern const qvmod::OptionsSheetForm kSiteOptionsSheet;

}  // namespace site
