// The module's settings: its own settings file (the engine's module settings file, "<module>.ini")
// and the keys of the main program's settings file the module reads or writes. Each call reads
// or writes one key.
#pragma once

#include "qvwin/types.h"

namespace qvmod {

int GetTimeoutSetting();      // [Defaults] Timeout, 60
int GetWordTimeoutSetting();  // [Defaults] WordTimeout, 60; 0 counts as 60

// quorvane.ini [Browser] Path (80); saving also records the browser kind from the file name.
void GetBrowserPathSetting(LPSTR out, int size);
[[nodiscard]] BOOL SaveBrowserPathSetting(LPCSTR path);
// The browser kind last saved: 1 IEXPLORE.EXE, 0 NETSCAPE.EXE, -1 none yet.
int BrowserKind();

// Module settings file keys.
void GetLastSummarySetting(LPSTR out, int size);      // [Report] Last Summary (40)
[[nodiscard]] BOOL SaveLastSummarySetting(LPCSTR text);
void GetLastViewSetting(LPSTR out, int size);         // [Report] Last View (40)
[[nodiscard]] BOOL SaveLastViewSetting(LPCSTR text);
void GetDefaultTemplateSetting(LPSTR out, int size);  // [Summary Report] Default Template (80, EXECUTIV.TPL)
[[nodiscard]] BOOL SaveDefaultTemplateSetting(LPCSTR text);
void GetReportLanguageSetting(LPSTR out, int size);   // [Language] Report (30, ENGLISH)
[[nodiscard]] BOOL SaveReportLanguageSetting(LPCSTR text);
// [Defaults] ContentColumnPos (100, empty): the Content page's column widths joined by ",".
void GetContentColumnPosSetting(LPSTR out, int size);
[[nodiscard]] BOOL SaveContentColumnPosSetting(LPCSTR text);

// quorvane.ini keys.
void GetProgramLanguageSetting(LPSTR out, int size);  // [Language] Program (30, ENGLISH)
[[nodiscard]] BOOL SaveProgramLanguageSetting(LPCSTR text);
void GetCountrySetting(LPSTR out, int size);          // [Language] Country (30, US)
[[nodiscard]] BOOL SaveCountrySetting(LPCSTR text);
void GetListRefreshRateSetting(LPSTR out, int size);  // [Defaults] ListRefreshRate (30)

}  // namespace qvmod
