// The web-log module's group of the options window (module functions 22 and 23): a modeless
// property sheet of its option pages over qvm_site.ini (and ListRefreshRate of quorvane.ini),
// and the word-list editor of the File Types and Domains pages.
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/types.h"
#include "site_module.h"

namespace site {

// Page templates, in sheet order (the report-language page last).
constexpr int kFileTypesPage = 9000, kDomainsPage = 9050, kGeneralOptionsPage = 9100, kOfficePage = 9500,
              kCookiesPage = 10901, kLogCachePage = 13000, kRealtimePage = 31000, kOdbcPage = 31004,
              kReportLanguagePage = 21005;
constexpr int kListEditorDialog = 9400;
namespace OptId {
constexpr int kWordLists = 9052, kEditList = 9051;
constexpr int kEditorWord = 9401, kEditorAdd = 9402, kEditorRemove = 9403, kEditorSelectAll = 9404,
              kEditorClear = 9406, kEditorList = 9407, kEditorHelp = 9408;
constexpr int kDnsCache = 9105, kDnsSpin = 9104, kRefresh = 9107, kRefreshSpin = 9106, kSession = 9109,
              kSessionSpin = 9108, kTitles = 9102, kTitleCache = 1088, kTitleCacheSize = 1089,
              kTitleCacheDays = 1090, kGif = 9110, kJpeg = 9111, kFlushDns = 9112;
constexpr int kAuthor = 9501, kCompany = 9502, kGlossary = 9503, kDescriptions = 9504, kExcelGraphs = 9507;
constexpr int kCookieEnable = 10902, kCookieValidate = 10980;
constexpr int kDetect = 13001, kOnce = 13002, kAlways = 13003, kFlushCache = 1087;
// The slider is made over the place-holder 4080 and has no id of its own.
constexpr int kCpuSliderPlace = 4080, kRange = 9956, kRealtimeReport = 9973, kTextCpuLegend = 9486;
constexpr int kAllowTrendOdbc = 1093, kAllowLookups = 1094;
}  // namespace OptId

// Function 22: builds the sheet under `parent`; its window, or null.
HWND LogOnCreateOptionDialog(HWND parent, HBITMAP* picture, int rect[4], char tab[100], char title[100]);
// Function 23: releases the sheet's templates and font; after OK the engine rereads its settings.
int LogOnCloseOptionDialog(int ok);

// The report-language page is built with the report-language editor: it registers its page
// procedure here, and the sheet shows template 21005 with it as the last page while one is
// registered.
void RegisterReportLanguagePage(DLGPROC procedure);

// Whether the ODBC driver manager can be loaded (the ODBC page is shown only then); tests
// replace the answer.
void SetOdbcPresentForTests(int present);  // -1 asks the system again

}  // namespace site
