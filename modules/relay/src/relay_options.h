// The proxy module's group of the options window (functions 22 and 23).
#pragma once

#include "options_sheet.h"
#include "relay_module.h"

namespace proxy {

constexpr unsigned kLanguageHelpContext = 5082;

// File Types, Domains, General, MS-Word and Excel, Log File Cache, Real-Time and Language.
extern const OptionsSheetForm kProxyOptionsSheet;
// Gives the sheet its report-language page (the trunk's editor over the proxy template folder).
void RegisterOptionPages();

}  // namespace proxy
