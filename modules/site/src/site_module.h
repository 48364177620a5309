// The web-log module qvm_site: its description for the module trunk, its identity and the
// seams its own parts install at start-up.
#pragma once

#include "hitcore/engine.h"
#include "module_state.h"

namespace site {

using namespace qvmod;

constexpr int kModuleId = 1;
constexpr const char* kDisplayName = "Web Log Analysis";
constexpr WORD kEngineClientId = 17742;

// The module's event record as its event files hold it.
extern const EventRecordForm kSiteEventForm;

}  // namespace site
