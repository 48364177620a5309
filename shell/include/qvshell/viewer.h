// The report viewer: the file-viewer control that shows a text file page by page without
// holding it in memory, and the viewer dialog (template 320) built on it, shared by the main
// program (file views) and the web-log module (log views that grow while the engine reads).
#pragma once

#include <cstdint>
#include <string>

#include "qvshell/export.h"
#include "qvwin.h"
#include "qvwin/commdlg.h"
#include "qvwin/gdi.h"

// ---- The file-viewer control (window class kFileViewerClass) ----
inline constexpr const char* kFileViewerClass = "CstFVCSTCTLS4";
enum : UINT {
  FVM_LOADFILE = 1026,     // lParam path: shows the file
  FVM_SETTABCOUNT = 1028,  // wParam number of tab stops
  FVM_SETTABS = 1030,      // wParam count, lParam int[] pixel positions
  FVM_GETLINE = 1034,      // wParam line (0xFFFF current), lParam buffer: the plain line; its length
  FVM_TAKEAPPENDED = 1037, // takes in what was appended to the shown file
  FVM_OPENHANDLE = 1038,   // wParam file handle: a new view of it; its id (0 on failure)
  FVM_REDRAWVIEW = 1039,   // lParam view id
  FVM_SETSTYLE = 1040,     // wParam style 1-16, lParam ViewerStyle*
  FVM_FIND = 1041,         // wParam 1 from the current line, 0 from the start; lParam text: 0, 1, 2
  FVM_GETCODEDLINE = 1042, // as FVM_GETLINE with the line's codes
  FVM_GETLINECOUNT = 1043,
  FVM_SETCURRENT = 1044,   // lParam line (0-based)
  FVM_GETCURRENT = 1045,   // the top line, counted from 1
  FVM_SETPAGELINES = 1046, // wParam lines per page
  FVM_SWITCHVIEW = 1047,   // wParam file handle, lParam view id
  // As FVM_GETLINE / FVM_GETCODEDLINE for any line number: 0xFFFF there means the current
  // line, so line 65535 of a longer text can only be read through these.
  FVM_READLINE = 1060,
  FVM_READCODEDLINE = 1061,
};
// Sent by the control to its parent when the shown position changed.
inline constexpr UINT kViewerPageDisplay = 1524;
// Size of the line buffers of FVM_GETLINE and FVM_GETCODEDLINE.
inline constexpr int kViewerLineBuffer = 4096;

// One of the 16 text styles (the byte 1 and the style number switch to it inside a line).
struct ViewerStyle {
  HFONT font;
  char face[32];
  BYTE pointSize;
  BYTE bits;  // 1 italic, 2 bold, 4 underline, 8 strike-out
  BYTE pitchAndFamily;
  COLORREF color;
};

// Registers the control's window class (idempotent); false when it cannot.
QVUI_API bool QVUI_RegisterFileViewer();

// ---- The viewer dialog ----
struct ViewerEngineOps;

// What the caller hands the viewer (zeroed by the caller).
struct ViewerRecord {
  int32_t Kind;  // 1 a text file view; 0 an engine report view
  char FilePath[PATH_MAX];
  char Caption[260];
  int32_t LinesPerPage;  // 0 counts as 60
  int32_t Closed;        // set when the viewer closes
  int32_t Complete;      // set when the text is complete
  HGLOBAL Session;       // engine view: the report session
  int32_t ViewType;
  int32_t Order;
  char ProfileFileName[260];
  int32_t TabStops;
  int16_t TabCount;
  int16_t TabColumns[16];
  void* Job;  // engine view: the run's job
  uint16_t HelpContext;
  char HelpFile[PATH_MAX];  // the help file the Help button opens at HelpContext
  // Where [Report] and [Printing] are read and written (a private-profile file).
  char SettingsFile[PATH_MAX];
  const ViewerEngineOps* Engine;  // engine views only
};

// What an engine view needs of its engine and of its run.
struct ViewerEngineOps {
  HANDLE (*fileHandle)(HGLOBAL session);
  void (*attach)(HGLOBAL session, LONG value);
  LONG (*count)(HGLOBAL session);
  LONG (*current)(HGLOBAL session);
  LPCSTR (*description)(HGLOBAL session, LONG index);
  LONG (*select)(HGLOBAL session, LONG index);
  LONG (*previous)(HGLOBAL session);
  LONG (*next)(HGLOBAL session);
  DWORD (*donePercent)(HGLOBAL session);
  // An unattended run's save target (no dialogs): true with the file and its type (1 ASCII,
  // 2 colour coded); false for an interactive run.
  bool (*eventSaveTarget)(void* job, std::string* file, int* type);
  // The word that stops an unattended save (may be null), and whether the run is unattended.
  int* (*skipSaveWord)(void* job);
  // Shows a progress window for a save ("Saving Report...", hidden when unattended), sets its
  // percent and closes it; may be null.
  void (*saveProgress)(void* job, int percent);  // -1 opens, 101 closes
  // Routes a failure text of an unattended run to the run's error display instead of a box;
  // false when the run is interactive (the box is shown). May be null.
  bool (*routeError)(void* job, const char* text);
};

// Viewer messages.
enum : UINT {
  kViewerComplete = 1124,  // the text is complete
  kViewerMoreText = 1125,  // text was appended
};

// Dialog procedure of template 320; the start parameter is a ViewerRecord.
QVUI_API INT_PTR CALLBACK QVUI_MegaViewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Saves the viewer's text (dialog 320): 1 saved or the dialog cancelled, 0 failed. `name` and
// `type` carry the chosen file between the buffers of a several-buffers save.
[[nodiscard]] QVUI_API int QVUI_SaveViewerText(HWND dialog, ViewerRecord* record, bool several, bool first,
                                                std::string* name, int* type);
// A print over one or several buffers. The first buffer asks the print dialog; the printer's
// names and mode it gives are kept for the later buffers, each printed as a job of its own
// into a file beside the first one ("name-2.pdf", ... skipping names that exist).
struct ViewerPrintJob {
  HGLOBAL devNames = nullptr;
  HGLOBAL devMode = nullptr;
  std::string firstOutput;
  int number = 1;  // the last number given to a later buffer's file
};
// Prints the viewer's text: 1 printed, 0 when the print dialog was cancelled or the print
// failed or was cancelled (a several-buffers print then stops).
[[nodiscard]] QVUI_API int QVUI_PrintViewerText(HWND dialog, ViewerRecord* record, bool several, bool first,
                                                 ViewerPrintJob* job);
// Frees what a several-buffers print kept.
QVUI_API void QVUI_EndViewerPrint(ViewerPrintJob* job);
// Dialog procedure of "Printing..." (template 160): lParam of WM_INITDIALOG and WM_USER holds
// the page printed (low word) and the last page (high word); Cancel, the system menu's close
// and destruction stop the print.
QVUI_API INT_PTR CALLBACK QVUI_PrintingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The printer's abort procedure: handles waiting messages (the printing dialog's through
// IsDialogMessage); FALSE once the print was cancelled.
QVUI_API BOOL CALLBACK QVUI_AbortFunc(HDC dc, int code);
// Hook of the viewer's print dialog: hides the quality and collation controls and centres it.
QVUI_API UINT_PTR CALLBACK QVUI_PrintHookFunc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Lines of the face and size that fit on a printed page between the [Printing] margins of
// `settingsFile`; 60 when no printer or font can be had.
QVUI_API int QVUI_GetPrinterPageLineCount(const char* settingsFile, const char* face, int pointSize,
                                          BYTE pitchAndFamily);
// A [Printing] margin ("34" is 3/4 inch) in device units of `dpi`.
QVUI_API int QVUI_MarginUnits(int value, int dpi);
