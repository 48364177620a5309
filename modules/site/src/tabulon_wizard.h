// The database look-up wizard: edits one look-up setting of a profile (the ODBC data source,
// table, key column, displayed columns, column title and report-only flag), listing tables and
// columns live from the data source through the module's ODBC layer.
#pragma once

#include <string>

#include "hitcore/profile.h"
#include "qvwin/types.h"
#include "site_module.h"

namespace site {

// Look-up kinds: client address or cookie, authenticated user name.
constexpr int kTabulonAddress = 1, kTabulonAuthUser = 2;

// Templates and controls of the wizard's pages and dialogs.
constexpr int kTabulonDataSourcePage = 31008, kTabulonTablePage = 31007, kTabulonKeyPage = 31009,
              kTabulonFieldsPage = 31010, kTabulonReportingPage = 31011, kTabulonSqlDialog = 120,
              kOdbcChooserDialog = 31012;
namespace TabulonId {
constexpr int kPicture = 1155;
constexpr int kSourceName = 9914, kBrowse = 1107;
constexpr int kTables = 9915;
constexpr int kKeyIntro = 1122, kKeyHint = 1124, kKeys = 9917;
constexpr int kAvailable = 1114, kDisplayed = 1112, kAdd = 1115, kRemove = 1116, kMove = 1117;
constexpr int kTitle = 1118, kReportingHint = 1125, kShowOnly = 1126, kAdvanced = 1127;
constexpr int kStatement = 1128;
constexpr int kSources = 1132;
}  // namespace TabulonId

// Runs the wizard on `record` for `kind`: a wizard (Back, Next, Finish) when `isNew`, else a
// tabbed sheet. 1 when confirmed (the record holds the edits), 0 when cancelled (the record
// as it was). The data source's connection stays open in the module's binding afterwards.
int RunTabulonWizard(HWND owner, bool isNew, TabulonStruct* record, int kind);
// A deep copy of `source` (a zeroed record for null); null when out of memory.
TabulonStruct* CopyTabulonSettings(const TabulonStruct* source);
// The column of `record` named `name` (without regard to case), or null.
TabulonDataStruct* FindTabulonColumn(const char* name, TabulonStruct* record);
// `text` with the part after "DSN=" up to ";" (the whole text without "DSN="): what the Data
// Source page shows.
std::string DataSourceName(const char* text);
// The statement the engine runs by default for `record`, for the advanced dialog to show.
std::string DefaultTabulonStatement(const TabulonStruct& record);

}  // namespace site
