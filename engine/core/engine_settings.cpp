// Settings accessors and the engine's standard folders.
#include "engine_settings.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine_description.h"
#include "engine_state.h"
#include "hitcore/settings.h"
#include "qvshell/helpers.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"

namespace hitcore {

std::string AppFolder() {
  // The folder of the engine's library file, which is the program folder, built anew on every
  // call as the settings accessors require. Asked of the platform rather than through
  // CVX_InitApplicationPath, which an engine may define with more to do (creating folders).
  return qvp::ProgramDir() + "/";
}

// Joins the application folder and the engine's module folder name with a closing "/", so the
// paths built on top of it append their file or folder name directly.
std::string ModuleFolder() { return AppFolder() + ThisEngine().moduleFolder + "/"; }

std::string DataFolder() { return ModuleFolder() + "datfiles/"; }

std::string BaseProfilePath() { return AppFolder() + "quorvane.ini"; }

std::string ModuleProfilePath() { return ModuleFolder() + ThisEngine().settingsFile; }

// The buffer's size is not passed in, so every caller must supply at least MAX_PATH bytes. A null
// `out` is ignored.
void CopyPath(LPSTR out, const std::string& text) {
  if (!out) return;
  // One byte is kept back for the terminator: a path of MAX_PATH - 1 characters fits whole, and a
  // longer one is cut without any sign to the caller.
  size_t n = std::min(text.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace hitcore

using hitcore::BaseProfilePath;
using hitcore::CopyPath;
using hitcore::ModuleProfilePath;

// There is no stored folder to prepare, since the path is built on the spot; the result is the
// same as that of GetBaseProfilePath.
void EnsureBaseProfilePath(LPSTR out) { CopyPath(out, BaseProfilePath()); }

void GetBaseProfilePath(LPSTR out) { CopyPath(out, BaseProfilePath()); }

void GetModuleProfilePath(LPSTR out) { CopyPath(out, ModuleProfilePath()); }

unsigned UsableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // Process id 0 asks for the calling thread's mask. The call fails when the kernel's mask does
  // not fit in cpu_set_t, and the machine's count is used then.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // This may be 0 when the count is unknown; ResolveAnalysisWorkers turns that into one worker.
  return std::thread::hardware_concurrency();
}

int ResolveAnalysisWorkers(int setting, const char* environment, unsigned cores) {
  if (environment) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    long value = std::strtol(environment, &end, 10);
    // The whole text must be a number in range: "12" is taken, while "", "12x", "0" and an
    // overflowing number fall through to the setting as if the variable were unset.
    if (end != environment && *end == '\0' && errno == 0 && value >= 1)
      return static_cast<int>(std::min<long>(value, kMaxAnalysisWorkers));
  }
  // A setting of 0 or less leaves the choice to the core count. The two caps differ: with 12 cores
  // the automatic choice is 8, but an explicit 12 stays 12.
  if (setting >= 1) return std::min(setting, kMaxAnalysisWorkers);
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kDefaultAnalysisWorkersCap));
}

namespace {

// The value is written as unsigned, so -1 is stored as 4294967295. Those ten digits and the
// terminator fit in the 16 bytes.
[[nodiscard]] BOOL WriteInt(LPCSTR section, LPCSTR key, int value, const std::string& file) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return WritePrivateProfileStringA(section, key, text, file.c_str());
}

}  // namespace

extern "C" {

int GetBaseProfileInt(LPCSTR section, LPCSTR key, int defaultValue) {
  // The temporary path lives until the end of the full expression, so its c_str() is valid for the
  // call. The cast turns the unsigned result back into a signed one, so a default of -1 comes back
  // as -1.
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, BaseProfilePath().c_str()));
}

int GetModuleProfileInt(LPCSTR section, LPCSTR key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, ModuleProfilePath().c_str()));
}

DWORD GetBaseProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size) {
  return GetPrivateProfileStringA(section, key, defaultValue, out, size, BaseProfilePath().c_str());
}

DWORD GetModuleProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size) {
  return GetPrivateProfileStringA(section, key, defaultValue, out, size, ModuleProfilePath().c_str());
}

BOOL WriteBaseProfileString(LPCSTR section, LPCSTR key, LPCSTR text) {
  return WritePrivateProfileStringA(section, key, text, BaseProfilePath().c_str());
}

BOOL WriteModuleProfileString(LPCSTR section, LPCSTR key, LPCSTR text) {
  return WritePrivateProfileStringA(section, key, text, ModuleProfilePath().c_str());
}

BOOL WriteBaseProfileInt(LPCSTR section, LPCSTR key, int value) { return WriteInt(section, key, value, BaseProfilePath()); }

BOOL WriteModuleProfileInt(LPCSTR section, LPCSTR key, int value) {
  return WriteInt(section, key, value, ModuleProfilePath());
}

void CVX_GetMainPath(LPSTR out) { CopyPath(out, hitcore::ModuleFolder()); }

void CVX_GetExePath(LPSTR out) { CopyPath(out, hitcore::AppFolder()); }

void CVX_GetDatfilesPath(LPSTR out) { CopyPath(out, hitcore::DataFolder()); }

}  // extern "C"
