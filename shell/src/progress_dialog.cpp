// The library's modeless progress dialog: a bar, a message line and Cancel, which sets the
// caller's flag. One dialog at a time shares the static hand-over record.
#include <cstring>

#include "qvshell/fonts.h"
#include "qvshell/library.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"

namespace {

// What the opener hands the dialog; a second dialog takes it over.
struct HandOver {
  // The three texts are copies, so the opener's strings need not outlast the call.
  char caption[256];
  char message[256];
  char format[256];
  // May be null. Otherwise it must stay valid as long as Cancel can be pressed, since it is
  // written at that moment.
  int* cancelled;
};
HandOver g_handOver;

// The property is set just when the dialog has a font to delete.
constexpr char kBoldFontProp[] = "QvProgressBoldFont";

// Null becomes an empty text, and a longer one is cut to 255 characters plus the terminator.
void CopyText(char (&to)[256], LPCSTR from) {
  std::strncpy(to, from ? from : "", sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

// Relies on QVUI_CreateProgressBar making the bar a child of the frame control.
HWND BarOf(HWND dialog) { return GetWindow(GetDlgItem(dialog, QVUI_IDC_PROGRESS_FRAME), GW_CHILD); }

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* record = reinterpret_cast<HandOver*>(lParam);
      HFONT bold = QVUI_GetBoldFaceFont(dialog);
      // Only a new font is ours to delete.
      if (bold && bold != reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0))) {
        SetPropA(dialog, kBoldFontProp, bold);
      }
      PostMessageA(GetDlgItem(dialog, QVUI_IDC_PROGRESS_MESSAGE), WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
      SetWindowTextA(dialog, record->caption);
      SetDlgItemTextA(dialog, QVUI_IDC_PROGRESS_MESSAGE, record->message);
      // Reset before the user can act, so a value left from an earlier run does not read as a
      // cancel.
      if (record->cancelled) *record->cancelled = 0;
      if (QVUI_CreateProgressBar(dialog, QVUI_IDC_PROGRESS_FRAME, bold, record->format)) {
        QVUI_CenterDialog(dialog);
      } else {
        // Posted, so the dialog is not torn down while it is still being initialised. WM_CLOSE
        // turns into IDCANCEL, so a bar that could not be made also sets the caller's flag to 1.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) != IDCANCEL) return FALSE;
      if (g_handOver.cancelled) *g_handOver.cancelled = 1;
      QVUI_DestroyModeless(GetParent(dialog), &dialog);
      return TRUE;
    case WM_CLOSE: PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); return TRUE;
    case PBAR_SETPOS:
    case PBAR_SETRANGE:
    case PBAR_SETFONT:
    case PBAR_SETSTYLE:
    // Lets the caller drive the bar through the dialog handle alone.
    case PBAR_SETTEXT: SendMessageA(BarOf(dialog), msg, wParam, lParam); return TRUE;
    case WM_DESTROY:
      // RemovePropA returns null when the bold font was the dialog's own, and nothing is deleted
      // then.
      if (HANDLE bold = RemovePropA(dialog, kBoldFontProp)) DeleteObject(static_cast<HGDIOBJ>(bold));
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

extern "C" {

HWND QVUI_OpenProgressBar(HWND parent, LPCSTR caption, LPCSTR message, LPCSTR format, int showCommand,
                          int* cancelled) {
  // The record is filled before the dialog is created, because WM_INITDIALOG reads it through
  // lParam.
  CopyText(g_handOver.caption, caption);
  CopyText(g_handOver.message, message);
  CopyText(g_handOver.format, format);
  g_handOver.cancelled = cancelled;
  return QVUI_CreateModeless(parent, ProgressDlgProc, QVUI_IDD_PROGRESS, qvui::LibraryModule(),
                             reinterpret_cast<LPARAM>(&g_handOver), showCommand, FALSE, TRUE);
}

}  // extern "C"
