// Start and stop of the outside charting kit ("GSWDLL32.DLL", called by ordinal), which the
// report writer draws its charts with.
#pragma once

#include <cstdint>

#include "qvwin/types.h"

// The text reported once when the kit cannot start.
#define CHART_KIT_FAILED_TEXT                                                                         \
  "Graphics library failed to load. Graphing will be disabled. Try killing the \"GSW32.exe\" from " \
  "the Task Manager and restart Zovevevuv."

// Stops the kit started with `mode` (ordinals 125 then 2) unless its start failed, under the
// same mode rule as InitGSWLibrary, and unloads it.
void FreeGSWLibrary(int mode);
// The loaded kit, or null when it is not started.
HMODULE ChartKitModule();
// The engine-wide result area handed to the kit's calls; its content is not read.
uint32_t* ChartKitResultArea();
