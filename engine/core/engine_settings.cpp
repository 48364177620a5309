// Settings accessors and the engine's standard folders.
#include "engine_settings.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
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

std::string ModuleFolder() { return AppFolder() + ThisEngine().moduleFolder + "/"; }

std::string DataFolder() { return ModuleFolder() + "datfiles/"; }

std::string BaseProfilePath() { return AppFolder() + "quorvane.ini"; }

std::string ModuleProfilePath() { return ModuleFolder() + ThisEngine().settingsFile; }

void CopyPath(LPSTR out, const std::string& text) {
  if (!out) return;
  size_t n = std::min(text.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace hitcore

using hitcore::BaseProfilePath;
using hitcore::CopyPath;
using hitcore::ModuleProfilePath;

void EnsureBaseProfilePath(LPSTR out) { CopyPath(out, BaseProfilePath()); }

void GetBaseProfilePath(LPSTR out) { CopyPath(out, BaseProfilePath()); }

void GetModuleProfilePath(LPSTR out) { CopyPath(out, ModuleProfilePath()); }

unsigned UsableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

unsigned CoresLeftFree(unsigned usable, unsigned online, unsigned others) {
  if (online < usable) online = usable;
  const uint64_t taken = online == 0 ? 0 : uint64_t{others} * usable / online;
  return taken >= usable ? 1 : static_cast<unsigned>(usable - taken);
}

namespace {

// Runnable threads of the whole machine now, this one among them (the fourth field of
// /proc/loadavg, "running/total"); 0 when unknown.
unsigned RunnableThreads() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* field = text;
  for (int skip = 0; skip < 3 && field; ++skip) {
    field = std::strchr(field, ' ');
    if (field) ++field;
  }
  if (!field) return 0;
  const unsigned long running = std::strtoul(field, nullptr, 10);
  return static_cast<unsigned>(std::min<unsigned long>(running, 1u << 20));
}

}  // namespace

unsigned CoresForWorkers() {
  const unsigned usable = UsableCores();
  if (usable <= 1) return usable;
  const int policy = sched_getscheduler(0);
  if (policy == SCHED_FIFO || policy == SCHED_RR) return usable;
  const unsigned running = RunnableThreads();
  if (running <= 1) return usable;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return CoresLeftFree(usable, online > 0 ? static_cast<unsigned>(online) : usable, running - 1);
}

int ResolveAnalysisWorkers(int setting, const char* environment, unsigned cores) {
  if (environment) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(environment, &end, 10);
    if (end != environment && *end == '\0' && errno == 0 && value >= 1)
      return static_cast<int>(std::min<long>(value, kMaxAnalysisWorkers));
  }
  if (setting >= 1) return std::min(setting, kMaxAnalysisWorkers);
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kDefaultAnalysisWorkersCap));
}

namespace {

[[nodiscard]] BOOL WriteInt(LPCSTR section, LPCSTR key, int value, const std::string& file) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return WritePrivateProfileStringA(section, key, text, file.c_str());
}

}  // namespace

extern "C" {

int GetBaseProfileInt(LPCSTR section, LPCSTR key, int defaultValue) {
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
