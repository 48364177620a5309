// Paths of the engine's settings files and folders, built anew on every call from the
// application folder that qv_shell keeps (the program folder, ending in "/").
#pragma once

#include <string>

#include "qvwin/types.h"

namespace hitcore {

// The application folder, ending in "/".
std::string AppFolder();
// Application folder + the engine's module folder + "/".
std::string ModuleFolder();
// The module folder + "datfiles/".
std::string DataFolder();
// Application folder + "quorvane.ini".
std::string BaseProfilePath();
// The module folder + the engine's settings file.
std::string ModuleProfilePath();
// Copies `text` into a MAX_PATH buffer, cut to MAX_PATH - 1 characters.
void CopyPath(LPSTR out, const std::string& text);

}  // namespace hitcore

// The number of threads a report may use: QV_ANALYSIS_WORKERS (the environment's `environment`,
// null when unset) when it is a number from 1, else the [Defaults] AnalysisWorkers `setting`
// when from 1, else the usable `cores` (at most kDefaultAnalysisWorkersCap; 1 when unknown).
// Explicit values above kMaxAnalysisWorkers are cut to it. 1 keeps the single-threaded path.
inline constexpr int kDefaultAnalysisWorkersCap = 8;
inline constexpr int kMaxAnalysisWorkers = 64;
int ResolveAnalysisWorkers(int setting, const char* environment, unsigned cores);
// The cores this process may run on (its affinity mask, as `taskset` or a container's cpuset
// leaves it), not all the machine's: threads beyond them only take turns. The machine's count
// when the mask cannot be read; 0 when neither is known.
unsigned UsableCores();

// Sets the application folder when it is empty, then writes the main settings file path
// into `out` (MAX_PATH).
void EnsureBaseProfilePath(LPSTR out);
// The main settings file path into `out` (MAX_PATH).
void GetBaseProfilePath(LPSTR out);
// The module settings file path into `out` (MAX_PATH).
void GetModuleProfilePath(LPSTR out);
