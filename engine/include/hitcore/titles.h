// Page titles for the report tables: the HTML title of a page on the site's server (HTTP or
// FTP) or in a local file, through the engine's title cache; and the header text of a report
// template.
#pragma once

#include "hitcore/client.h"
#include "qvwin/types.h"

extern "C" {

// Mode 1: the text between "<QVHDR>" and "</QVHDR>" of a template; any other mode: the page's
// "<TITLE>". `title` gets at most 80 characters and the terminator (81 bytes). `status` is
// called with (0, text, 0) for each step and (0, null, 0) while waiting; it should dispatch
// the thread's messages. *errorFlag is set to 1 when a remote fetch failed at the connection,
// file or window level. 1 when a title was found or taken from the cache, else 0.
[[nodiscard]] QV_EXPORT WORD CVX_GetHTML_Title(int mode, LPCSTR url, LPCSTR user, LPCSTR password, LPSTR title,
                                               UpdateStatusProc status, LONG* errorFlag);

}  // extern "C"
