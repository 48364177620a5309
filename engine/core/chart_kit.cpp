// The charting kit is started once per module life (mode 1) everywhere but on Windows NT
// before 4.0, where each report starts and stops it (mode 0).
#include "chart_kit.h"

#include "engine_state.h"
#include "qvwin.h"

namespace {

typedef int (*KitOpenProc)(uint32_t* resultArea, const char* mode);
typedef int (*KitVoidProc)(void);

HMODULE g_kit = nullptr;
bool g_startFailed = false;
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
Proc KitOrdinal(WORD ordinal) {
  return g_kit ? reinterpret_cast<Proc>(GetProcAddress(g_kit, MAKEINTRESOURCEA(ordinal))) : nullptr;
}

void CallVoid(WORD ordinal) {
  if (KitVoidProc proc = KitOrdinal<KitVoidProc>(ordinal)) proc();
}

}  // namespace

extern "C" void InitGSWLibrary(int mode, HANDLE token) {
  // The impersonation token is kept; this system does not impersonate.
  hitcore::Engine().Token = token;
  if (!ModeApplies(mode) || g_kit) return;
  g_kit = LoadLibraryA("GSWDLL32.DLL");
  KitOpenProc open = KitOrdinal<KitOpenProc>(1);
  int result = open ? open(g_resultArea, "C") : -1;
  if (result != 0) {
    g_startFailed = true;
    if (g_kit) FreeLibrary(g_kit);
    g_kit = nullptr;
    if (glpfnDisplayReportError) glpfnDisplayReportError(nullptr, "Zovevevuv", CHART_KIT_FAILED_TEXT, 0, 0, 0);
    return;
  }
  g_startFailed = false;
  // The kit's server window, which this kit never opens, would be hidden here when minimised.
  CallVoid(124);
}

void FreeGSWLibrary(int mode) {
  if (!ModeApplies(mode)) return;
  if (g_startFailed || !g_kit) {
    g_startFailed = false;
    return;
  }
  CallVoid(125);
  CallVoid(2);
  FreeLibrary(g_kit);
  g_kit = nullptr;
}

HMODULE ChartKitModule() { return g_kit; }

uint32_t* ChartKitResultArea() { return g_resultArea; }
