// The profile information panel in the main panel's information area: the selected profile's
// log size and the time span of its logs.
#pragma once

#include "common/plugin.h"
#include "qvwin/types.h"

namespace qvmod {

// Creates the panel on first use (owned by `parent`), shows a summary of this module that is not
// `previous`, then shows (1), hides (2) or leaves it, and repaints it: 1, or 3 when it cannot be
// created.
int LogUpdateMainPanelData(HWND parent, ProfileSummary* current, ProfileSummary* previous, int action);
// The panel (null before its first use), and its clean-up.
HWND InfoPanel();
void DestroyInfoPanel();

}  // namespace qvmod
