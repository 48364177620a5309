// Start-up and shutdown of qv_shell: the shared drawing objects, the five window classes and
// the repaint settings. The library starts from its load constructor; when that fails (the
// box was shown) QVUI_Register tries again and reports the failure.
#include <cstring>
#include <iterator>
#include <string>

#include "helpers_internal.h"
#include "qvshell/bitmap_cache.h"
#include "qvshell/helpers.h"
#include "qvshell/library.h"
#include "qvshell/rescache.h"
#include "qvshell/winhelpers.h"
#include "qvwin/error.h"
#include "qvwin/ini.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/resource.h"
#include "shell_classes.h"
#if __has_include("qvwin/icon.h")
#include "qvwin/icon.h"
#define QV_SHELL_HAS_ICONS 1
#endif

namespace {

// PatternBrush is made from this bitmap, so StartLibrary loads it first.
constexpr WORD kPatternBitmap = 104;
constexpr UINT kSliderCursor = 102;
// The library's icons, loaded in this order.
constexpr UINT kIconIds[] = {109, 108, 107, 106, 105};

// Library texts by id, with the words shown when the library's own table lacks them.
struct LibraryText {
  UINT id;
  const char* fallback;
};
constexpr LibraryText kBitmapFailed{1, "Failed to load a bitmap resource."};
constexpr LibraryText kClassFailed{2, "Unable to register a window class."};
constexpr LibraryText kBrushFailed{3, "Failed to create a brush."};
constexpr LibraryText kFontFailed{4, "Failed to create a font."};

enum class ClassCursor { Arrow, None, Slider };

struct ClassSpec {
  const char* name;
  WNDPROC proc;
  ClassCursor cursor;
};

// In registration order.
const ClassSpec kClasses[] = {
    {QVUI_CLASS_PROGRESS_BAR, qvui::ProgressBarWndProc, ClassCursor::Arrow},
    {QVUI_CLASS_POPUP, qvui::PopupWndProc, ClassCursor::Arrow},
    {QVUI_CLASS_CLICKABLE, qvui::ClickableWndProc, ClassCursor::None},
    {QVUI_CLASS_IEBUTTONS, IEButtonsWndProc, ClassCursor::None},
    {QVUI_CLASS_SLIDER, SliderWndProc, ClassCursor::Slider},
};
// In the order shutdown unregisters them.
const char* const kUnregisterOrder[] = {QVUI_CLASS_PROGRESS_BAR, QVUI_CLASS_IEBUTTONS, QVUI_CLASS_SLIDER,
                                        QVUI_CLASS_POPUP, QVUI_CLASS_CLICKABLE};

// Everything start-up creates and shutdown releases. The fields keep their values after a failed
// start: each handle is tested for null before it is created, so a second attempt makes just what
// is still missing.
struct LibraryState {
  bool started = false;
  HMODULE module = nullptr;   // the module start-up used (resources and classes)
  HBITMAP patternBitmap = nullptr;
  HBRUSH patternBrush = nullptr;
  HFONT quickHelpFont = nullptr;
  HICON icons[std::size(kIconIds)] = {};
  qvui::RepaintSettings repaint;
};
LibraryState g_state;

// Needs g_state.module, which StartLibrary stores before its first step that can fail. LoadStringA
// returns the number of characters copied, so 0 means the text is absent and the fallback words
// are shown.
void FailureBox(const LibraryText& text, const char* caption) {
  char buffer[256];
  const char* words = LoadStringA(g_state.module, text.id, buffer, sizeof buffer) > 0 ? buffer : text.fallback;
  MessageBoxA(nullptr, words, caption, MB_OK | MB_ICONERROR);
}

// Registering a name twice for one module fails, so a class that is already there with the same
// instance counts as success. That lets a retry pass over the classes an earlier attempt got
// through.
bool RegisterOne(const ClassSpec& entry, HMODULE module) {
  WNDCLASSA wc{};
  if (GetClassInfoA(module, entry.name, &wc) && wc.hInstance == module) return true;  // kept from a failed start
  // The query may have filled wc, so it is cleared before the new class is described.
  wc = WNDCLASSA{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT;
  wc.lpfnWndProc = entry.proc;
  wc.cbWndExtra = sizeof(LONG_PTR);  // the window's state pointer at index 0
  wc.hInstance = module;
  // With ClassCursor::None the class cursor stays null, and the system then sets no cursor over
  // such a window by itself.
  if (entry.cursor == ClassCursor::Arrow) wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  if (entry.cursor == ClassCursor::Slider) wc.hCursor = LoadCursorA(module, MAKEINTRESOURCEA(kSliderCursor));
  wc.lpszClassName = entry.name;
  return RegisterClassA(&wc) != 0;
}

void ReleaseDrawingObjects() {
  // The handles are copied because the call takes the addresses of HGDIOBJ variables, not of the
  // typed fields. The fields are therefore set to null here, so that a later start creates the
  // objects again.
  HGDIOBJ brush = g_state.patternBrush, bitmap = g_state.patternBitmap;
  QVUI_DeleteBitmapObject(&brush, &bitmap);
  if (g_state.quickHelpFont) DeleteObject(g_state.quickHelpFont);
  g_state.patternBrush = nullptr;
  g_state.patternBitmap = nullptr;
  g_state.quickHelpFont = nullptr;
}

// A missing icon is not an error.
void LoadIcons(HMODULE module) {
#ifdef QV_SHELL_HAS_ICONS
  for (size_t i = 0; i < std::size(kIconIds); ++i) {
    if (!g_state.icons[i]) g_state.icons[i] = LoadIconA(module, MAKEINTRESOURCEA(kIconIds[i]));
  }
#else
  (void)module;
#endif
}

void DestroyIcons() {
#ifdef QV_SHELL_HAS_ICONS
  for (HICON& icon : g_state.icons) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
#endif
}

// The result is dropped here: after a failure started stays false, and QVUI_Register makes the
// next attempt.
__attribute__((constructor)) void AttachLibrary() { qvui::StartLibrary(qvui::LibraryModule()); }
__attribute__((destructor)) void DetachLibrary() { qvui::StopLibrary(); }

}  // namespace

namespace qvui {

RepaintSettings ReadRepaintSettings(const char* iniPath) {
  RepaintSettings s;
  UINT draw = GetPrivateProfileIntA("RepaintInfoSection", "DrawSubliminals", 2, iniPath);
  // The entry is read as unsigned, so a negative number turns into a huge one. Values of 0, 1 and
  // 2 are kept; 3 or -1 ends up as 2, the same as a missing entry.
  s.drawSubliminals = draw <= 2 ? static_cast<int>(draw) : 2;
  // The entry is multiplied by 1000 and kept in 16 bits: the default 1 gives 1000, and the
  // duration's default 4 gives 4000. Entries up to 65 fit.
  s.quickHelpDelay = static_cast<uint16_t>(GetPrivateProfileIntA("RepaintInfoSection", "QuickHelpDelay", 1, iniPath) * 1000u);
  s.quickHelpDuration =
      static_cast<uint16_t>(GetPrivateProfileIntA("RepaintInfoSection", "QuickHelpDuration", 4, iniPath) * 1000u);
  return s;
}

const RepaintSettings& Repaint() { return g_state.repaint; }

// Finds the module through the address of this very function, so the answer is the module holding
// this code, not the program that loaded it. The static keeps the first answer for later calls.
HMODULE LibraryModule() {
  static HMODULE self = QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&LibraryModule));
  return self;
}

HFONT QuickHelpFont() { return g_state.quickHelpFont; }
HBRUSH PatternBrush() { return g_state.patternBrush; }

// Gives null for an id outside kIconIds and for an icon that did not load. The handle stays owned
// by g_state and is destroyed by StopLibrary, so callers must not destroy it.
HICON LibraryIcon(UINT id) {
  for (size_t i = 0; i < std::size(kIconIds); ++i) {
    if (kIconIds[i] == id) return g_state.icons[i];
  }
  return nullptr;
}
bool LibraryStarted() { return g_state.started; }

// Runs the steps in order and stops at the first failure after showing its box. What was made
// until then stays in g_state for the next attempt or for StopLibrary. Once started, further calls
// return true at once and ignore the module passed.
bool StartLibrary(HMODULE module) {
  if (g_state.started) return true;
  g_state.module = module;
  if (!g_state.patternBitmap) g_state.patternBitmap = LoadBitmapResource(module, kPatternBitmap);
  if (!g_state.patternBitmap) {
    FailureBox(kBitmapFailed, kLibraryCaption);
    return false;
  }
  if (!g_state.patternBrush) g_state.patternBrush = CreatePatternBrush(g_state.patternBitmap);
  if (!g_state.patternBrush) {
    FailureBox(kBrushFailed, kLibraryCaption);
    return false;
  }
  if (!g_state.quickHelpFont) {
    g_state.quickHelpFont = CreateFontA(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                                        CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, "Arial");
  }
  if (!g_state.quickHelpFont) {
    FailureBox(kFontFailed, kLibraryCaption);
    return false;
  }
  LoadIcons(module);
  for (size_t i = 0; i < std::size(kClasses); ++i) {
    if (!RegisterOne(kClasses[i], module)) {
      // The first class in kClasses, the progress bar, fails under the library caption; a failure
      // of a later one shows the other caption.
      FailureBox(kClassFailed, i == 0 ? kLibraryCaption : "Zovevevuv");
      return false;
    }
  }
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  // Read once per successful start, so a change to the ini file has no effect on Repaint until the
  // library is stopped and started again.
  g_state.repaint = ReadRepaintSettings(ini);
  // Set last, so that the early return at the top is taken only when every required step has
  // succeeded.
  g_state.started = true;
  return true;
}

// Does not look at started, so it also clears up after a start that failed half-way. Unregistering
// a class that was never registered just fails, and that result is ignored.
void StopLibrary() {
  DestroyIcons();
  FreeResourceCache();
  for (const char* name : kUnregisterOrder) UnregisterClassA(name, g_state.module);
  ReleaseDrawingObjects();
  g_state.started = false;
}

}  // namespace qvui

extern "C" {

// The language is set before the start is tried, and also when the library is already running; in
// that case it is the only thing the call changes.
BOOL QVUI_Register(LANGID language) {
  qvui::SetResourceLanguage(language);
  return qvui::StartLibrary(qvui::LibraryModule()) ? TRUE : FALSE;
}

// Releases nothing: the shared objects and classes stay until DetachLibrary runs at unload.
BOOL QVUI_Unregister(void) { return TRUE; }

}  // extern "C"
