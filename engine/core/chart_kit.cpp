// The charting kit is started once per module life (mode 1) everywhere but on Windows NT
// before 4.0, where each report starts and stops it (mode 0).
#include "chart_kit.h"

#include "engine_state.h"
#include "qvwin.h"
#include "qvwin/annotated_mutex.h"

namespace {

typedef int (*KitOpenProc)(uint32_t* resultArea, const char* mode);
typedef int (*KitVoidProc)(void);

// The kit's start checks that text can be drawn, which waits for the font set-up the program
// began at its own start; a module starts long before its first chart, so the start asked for
// is made when a report first needs the kit, and a run that draws no chart never makes it.
// Reports on several threads may need it at once.
qvp::Mutex g_lock;
HMODULE g_kit GUARDED_BY(g_lock) = nullptr;
bool g_startDue GUARDED_BY(g_lock) = false;
bool g_startFailed GUARDED_BY(g_lock) = false;
uint32_t g_resultArea[4] = {};

bool OldWindowsNT() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  return version.dwPlatformId == 2 && version.dwMajorVersion < 4;
}

// Mode 1 runs except on old NT; mode 0 runs only there.
bool ModeApplies(int mode) {
  bool oldNT = OldWindowsNT();
  return (mode == 1 && !oldNT) || (mode == 0 && oldNT);
}

template <typename Proc>
Proc KitOrdinal(WORD ordinal) REQUIRES(g_lock) {
  return g_kit ? reinterpret_cast<Proc>(GetProcAddress(g_kit, MAKEINTRESOURCEA(ordinal))) : nullptr;
}

void CallVoid(WORD ordinal) REQUIRES(g_lock) {
  if (KitVoidProc proc = KitOrdinal<KitVoidProc>(ordinal)) proc();
}

// False when the kit cannot start; it is unloaded then.
bool StartKit() REQUIRES(g_lock) {
  g_kit = LoadLibraryA("GSWDLL32.DLL");
  KitOpenProc open = KitOrdinal<KitOpenProc>(1);
  int result = open ? open(g_resultArea, "C") : -1;
  if (result != 0) {
    g_startFailed = true;
    if (g_kit) FreeLibrary(g_kit);
    g_kit = nullptr;
    return false;
  }
  g_startFailed = false;
  // The kit's server window, which this kit never opens, would be hidden here when minimised.
  CallVoid(124);
  return true;
}

}  // namespace

extern "C" void InitGSWLibrary(int mode, HANDLE token) {
  // The impersonation token is kept; this system does not impersonate.
  hitcore::Engine().Token = token;
  if (!ModeApplies(mode)) return;
  qvp::MutexLock g(&g_lock);
  if (!g_kit) g_startDue = true;
}

void StartDueChartKit() {
  {
    qvp::MutexLock g(&g_lock);
    if (!g_startDue) return;
    g_startDue = false;
    if (StartKit()) return;
  }
  // Reported outside the lock: the report may wait for the user.
  if (glpfnDisplayReportError) glpfnDisplayReportError(nullptr, "Zovevevuv", CHART_KIT_FAILED_TEXT, 0, 0, 0);
}

void FreeGSWLibrary(int mode) {
  if (!ModeApplies(mode)) return;
  qvp::MutexLock g(&g_lock);
  g_startDue = false;
  if (g_startFailed || !g_kit) {
    g_startFailed = false;
    return;
  }
  CallVoid(125);
  CallVoid(2);
  FreeLibrary(g_kit);
  g_kit = nullptr;
}

HMODULE ChartKitModule() {
  qvp::MutexLock g(&g_lock);
  return g_kit;
}

uint32_t* ChartKitResultArea() { return g_resultArea; }
