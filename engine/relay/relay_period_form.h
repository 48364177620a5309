// The proxy engine's period-file form, as its description names it (relay_trend.h has the rest
// of the proxy trend database).
#pragma once

#include "period_file_format.h"

namespace relay {

// The user-on-site sections before the tables, the 388-byte rows with their list offsets, the
// 32-bit values of the session summary rows' lists and the 3404-byte summary block.
extern const PeriodFileForm kProxyPeriodFile;

}  // namespace relay
