// The report viewer dialog (template 320): the text in the file-viewer control with its page
// and line counts, the font face and size, find, save and print. A file view shows a finished
// file; an engine view shows the group files of a report session while the engine writes them
// and moves between them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvshell/viewer.h"
#include "qvwin/winhelp.h"
#include "viewer_internal.h"

namespace {

constexpr int kSizes[] = {4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24};
constexpr const char* kFaces[] = {"Arial", "Courier", "Courier New", "Times New Roman"};

ViewerState* ViewerStateOf(HWND dialog) { return reinterpret_cast<ViewerState*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

void FillFaces(HWND dialog, const char* face) {
  HWND list = GetDlgItem(dialog, kViewFace);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (const char* f : kFaces) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
  // Starting at -1 searches the whole list, and the search ignores case, so "arial" from the
  // settings file still finds its entry. An unknown face selects the first one.
  LRESULT at = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face));
  SendMessageA(list, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
}

void FillSizes(HWND dialog, int size) {
  HWND list = GetDlgItem(dialog, kViewSize);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  char text[8];
  for (int s : kSizes) {
    std::snprintf(text, sizeof text, "%2d", s);
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  // The wanted size is written with the same "%2d" as the entries because the search compares
  // whole strings: 8 has to become " 8". A size outside kSizes, such as 13, selects the first
  // entry.
  std::snprintf(text, sizeof text, "%2d", size);
  LRESULT at = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  SendMessageA(list, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);
}

// Page numbers are worked out afresh from the control's line count and top line and the record's
// LinesPerPage, so this has to run again after a change of text, position or font.
void ShowPageDisplay(HWND dialog, ViewerState* st) {
  HWND control = GetDlgItem(dialog, kViewText);
  LRESULT count = SendMessageA(control, FVM_GETLINECOUNT, 0, 0);
  LRESULT current = SendMessageA(control, FVM_GETCURRENT, 0, 0);
  PageNumbers pages = ComputePages(count, current, st->record->LinesPerPage);
  char text[32];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(pages.page));
  SetDlgItemTextA(dialog, kViewPage, text);
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(pages.pages));
  SetDlgItemTextA(dialog, kViewPages, text);
}

void ShowLineCount(HWND dialog, ViewerState* st) {
  LRESULT count = SendDlgItemMessageA(dialog, kViewText, FVM_GETLINECOUNT, 0, 0);
  char text[32];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(count));
  SetDlgItemTextA(dialog, kViewLineCount, text);
  ShowPageDisplay(dialog, st);
}

// Entries are added in the engine's index order, and positions in the combo are handed back to
// select() as buffer indexes. shownBuffers remembers how many were listed, so that MoreText
// rebuilds the list only when the number changes.
void FillBufferList(HWND dialog, ViewerState* st, LONG current) {
  const ViewerEngineOps* ops = st->record->Engine;
  HWND list = GetDlgItem(dialog, kViewBuffers);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  LONG count = ops->count(st->record->Session);
  for (LONG i = 0; i < count; ++i)
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ops->description(st->record->Session, i)));
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
  st->shownBuffers = count;
}

void ShowBuffers(HWND dialog, bool show) {
  for (int id : {kViewBuffers, kViewPrevious, kViewNext}) ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}

// In an engine view the control first takes in the appended text, so that the line count shown at
// the end includes it. several turns true when a second buffer appears and is not reset; Save and
// Print choose their path for many buffers by it.
void MoreText(HWND dialog, ViewerState* st) {
  ViewerRecord* r = st->record;
  if (r->Kind == 0 && r->Engine) {
    SendDlgItemMessageA(dialog, kViewText, FVM_TAKEAPPENDED, 0, 0);
    DWORD percent = r->Engine->donePercent(r->Session);
    st->percent = static_cast<int>(percent);
    InvalidateRect(GetDlgItem(dialog, kViewPercentBar), nullptr, TRUE);
    char text[16];
    std::snprintf(text, sizeof text, "%3d", static_cast<int>(percent));
    SetDlgItemTextA(dialog, kViewPercentText, text);
    LONG count = r->Engine->count(r->Session);
    if (st->several) {
      if (count != st->shownBuffers) FillBufferList(dialog, st, r->Engine->current(r->Session));
    } else if (count > 1) {
      st->several = true;
      ShowBuffers(dialog, true);
      FillBufferList(dialog, st, r->Engine->current(r->Session));
    }
  }
  ShowLineCount(dialog, st);
}

// Swaps the progress display for the page display and allows saving and printing. It is reached
// from the completion message, from OK or Cancel on an unfinished view, and directly from Init for
// a file view; running it twice leaves the same state.
void Complete(HWND dialog, ViewerState* st) {
  SetDlgItemTextA(dialog, IDOK, ViewerText(dialog, 9202, "&Close").c_str());
  EnableWindow(GetDlgItem(dialog, kViewSave), TRUE);
  EnableWindow(GetDlgItem(dialog, kViewPrint), TRUE);
  for (int id : {kViewPercentBar, kViewPercentText, kViewBuilt}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  for (int id : {kViewPageLabel, kViewPage, kViewOf, kViewPages}) ShowWindow(GetDlgItem(dialog, id), SW_SHOW);
  st->record->Complete = 1;
  MoreText(dialog, st);
}

// Names the shown buffer in the caption: "Report for Event: GET", or the profile for a view
// in time order.
void NameBuffer(HWND dialog, ViewerState* st) {
  static constexpr UINT kTexts[10] = {9182, 9185, 9186, 9187, 9188, 9189, 9190, 9191, 9183, 9184};
  ViewerRecord* r = st->record;
  // Order is the index into kTexts, so values outside its ten entries must stop here.
  if (r->Kind != 0 || !r->Engine || r->Order < 0 || r->Order > 9) return;
  std::string format = ViewerText(dialog, kTexts[r->Order], "%s");
  std::string what = r->Order == 0 ? r->ProfileFileName : r->Engine->description(r->Session, r->Engine->current(r->Session));
  // The placeholder is replaced as plain text and not through printf, so a percent sign in a
  // description is shown as it is, and a text without "%s" stays unchanged.
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, what);
  SetWindowTextA(dialog, format.c_str());
}

// Switches the shown buffer after the engine moved its view group (the result of the move).
void ShowBuffer(HWND dialog, ViewerState* st, LONG viewId) {
  ViewerRecord* r = st->record;
  // The caller has already moved the engine, so this handle and the current() below belong to the
  // new buffer.
  HANDLE file = r->Engine->fileHandle(r->Session);
  HWND control = GetDlgItem(dialog, kViewText);
  // A nonzero viewId switches the control to that view. Zero leads to opening the file as a new
  // view, whose id is handed to the engine through attach; an id of 0 from the control is not
  // attached.
  if (viewId != 0) {
    SendMessageA(control, FVM_SWITCHVIEW, reinterpret_cast<WPARAM>(file), viewId);
    SendMessageA(control, FVM_REDRAWVIEW, 0, viewId);
  } else {
    LRESULT id = SendMessageA(control, FVM_OPENHANDLE, reinterpret_cast<WPARAM>(file), 0);
    if (id != 0) r->Engine->attach(r->Session, static_cast<LONG>(id));
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so setting the combo here does not lead back into
  // ShowBuffer.
  SendDlgItemMessageA(dialog, kViewBuffers, CB_SETCURSEL, static_cast<WPARAM>(r->Engine->current(r->Session)), 0);
  NameBuffer(dialog, st);
  MoreText(dialog, st);
}

void SetButtons(HWND dialog, BOOL enable) {
  for (int id : {kViewSave, kViewPrint, IDOK}) EnableWindow(GetDlgItem(dialog, id), enable);
}

void FindNext(HWND dialog) {
  char text[65] = "";
  GetDlgItemTextA(dialog, kViewFindText, text, sizeof text);
  if (!text[0]) return;
  // A wParam of 1 searches on from the present place, 0 from the beginning. The answer 1 is
  // reported as not found; 2 means the end was reached and offers one more pass from the top.
  LRESULT r = SendDlgItemMessageA(dialog, kViewText, FVM_FIND, 1, reinterpret_cast<LPARAM>(text));
  if (r == 1) {
    MessageBoxA(dialog, ViewerText(dialog, 9197, "Text was not found!").c_str(),
                ViewerText(dialog, 9196, "Find Text...").c_str(), MB_OK | MB_ICONINFORMATION);
  } else if (r == 2) {
    int answer = MessageBoxA(dialog,
                             ViewerText(dialog, 9199,
                                        "Search has reached the end of the file.  Do you want to continue scanning "
                                        "from the beginning of the file?")
                                 .c_str(),
                             ViewerText(dialog, 9198, "Scan from beginning of file?").c_str(), MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES && SendDlgItemMessageA(dialog, kViewText, FVM_FIND, 0, reinterpret_cast<LPARAM>(text)) == 1)
      MessageBoxA(dialog, ViewerText(dialog, 9197, "Text was not found!").c_str(),
                  ViewerText(dialog, 9196, "Find Text...").c_str(), MB_OK | MB_ICONINFORMATION);
  }
}

// The buffers the user picks, in list order (all of them unattended); empty when cancelled.
std::vector<LONG> ChooseBuffers(HWND dialog, ViewerState* st, UINT captionId, const char* caption) {
  LONG count = st->record->Engine->count(st->record->Session);
  std::vector<LONG> items;
  for (LONG i = 0; i < count; ++i) items.push_back(i);
  // The engine may have no eventSaveTarget, hence the test of the pointer first. Called with null
  // for both outputs it serves only as the question whether the job runs unattended; if so, every
  // buffer is taken without a dialog that would wait for an answer.
  if (st->record->Engine->eventSaveTarget && st->record->Engine->eventSaveTarget(st->record->Job, nullptr, nullptr))
    return items;
  return SelectViewerItems(dialog, st->record->Order == 5 ? 590 : 580, kViewBuffers, items,
                           ViewerText(dialog, captionId, caption));
}

void Save(HWND dialog, ViewerState* st) {
  SetButtons(dialog, FALSE);
  ViewerRecord* r = st->record;
  if (r->Kind == 0 && st->several) {
    // The loop changes what the viewer shows, so the present buffer is remembered and shown again
    // at the end. An empty choice has moved nothing and needs no way back.
    LONG before = r->Engine->current(r->Session);
    std::vector<LONG> chosen = ChooseBuffers(dialog, st, 9204, "Select Items to Save...");
    std::string name;
    int type = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
      // QVUI_SaveViewerText is given the dialog and not a buffer index, so each buffer has to be
      // shown before it is saved. name and type live outside the loop so that the later calls work
      // with what the first one put there.
      ShowBuffer(dialog, st, r->Engine->select(r->Session, chosen[i]));
      int saved = QVUI_SaveViewerText(dialog, r, true, i == 0, &name, &type);
      if (!saved) {
        if (i == 0) ReportSaveFailure(dialog, r);
        break;
      }
      if (i == 0 && name.empty()) break;  // the dialog was cancelled
    }
    if (!chosen.empty()) ShowBuffer(dialog, st, r->Engine->select(r->Session, before));
  } else {
    std::string name;
    int type = 0;
    if (!QVUI_SaveViewerText(dialog, r, false, true, &name, &type)) ReportSaveFailure(dialog, r);
  }
  SetButtons(dialog, TRUE);
}

void Print(HWND dialog, ViewerState* st) {
  SetButtons(dialog, FALSE);
  ViewerRecord* r = st->record;
  // One job object serves all the chosen buffers, with i == 0 marking the first.
  // QVUI_EndViewerPrint runs after the loop even when it broke off or nothing was chosen.
  ViewerPrintJob job;
  if (r->Kind == 0 && st->several) {
    LONG before = r->Engine->current(r->Session);
    std::vector<LONG> chosen = ChooseBuffers(dialog, st, 9203, "Select Items to Print...");
    for (size_t i = 0; i < chosen.size(); ++i) {
      ShowBuffer(dialog, st, r->Engine->select(r->Session, chosen[i]));
      if (!QVUI_PrintViewerText(dialog, r, true, i == 0, &job)) break;
    }
    QVUI_EndViewerPrint(&job);
    if (!chosen.empty()) ShowBuffer(dialog, st, r->Engine->select(r->Session, before));
  } else {
    (void)QVUI_PrintViewerText(dialog, r, false, true, &job);
  }
  SetButtons(dialog, TRUE);
}

void Close(HWND dialog, ViewerState* st) {
  // The buttons, WM_CLOSE and WM_DESTROY all lead here; the flag makes later calls do nothing, so
  // the window's place is written only once.
  if (st->record->Closed) return;
  st->record->Closed = 1;
  RECT rect;
  GetWindowRect(dialog, &rect);
  const char* ini = st->record->SettingsFile;
  char text[32];
  const std::pair<const char*, LONG> keys[] = {{"WindowLeft", rect.left},
                                               {"WindowTop", rect.top},
                                               {"WindowWidth", rect.right - rect.left},
                                               {"WindowHeight", rect.bottom - rect.top}};
  for (const auto& [key, value] : keys) {
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    // The window's place is a convenience: a failed write keeps the place it had before.
    (void)WritePrivateProfileStringA("Report", key, text, ini);
  }
  // For an engine view this function only sets Closed and stores the place; it does not destroy
  // the window.
  if (st->record->Kind == 1) EndDialog(dialog, IDOK);
}

void Init(HWND dialog, ViewerRecord* r) {
  auto* st = new ViewerState{};
  st->record = r;
  // Stored before the rest because calls further down, such as MoveWindow, send messages back to
  // the dialog procedure, which looks the state up here.
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(st));
  r->TabStops = 0;
  HWND control = GetDlgItem(dialog, kViewText);
  ShowBuffers(dialog, false);
  for (int id : {kViewPageLabel, kViewPage, kViewOf, kViewPages}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  EnableWindow(GetDlgItem(dialog, kViewSave), FALSE);
  EnableWindow(GetDlgItem(dialog, kViewPrint), FALSE);
  char face[30];
  GetPrivateProfileStringA("Report", "FontFace", "Arial", face, sizeof face, r->SettingsFile);
  int size = static_cast<int>(GetPrivateProfileIntA("Report", "FontSize", 8, r->SettingsFile));
  if (r->Kind == 1) {
    SendMessageA(control, FVM_LOADFILE, 0, reinterpret_cast<LPARAM>(r->FilePath));
    char line[kViewerLineBuffer];
    line[0] = '\0';
    SendMessageA(control, FVM_GETCODEDLINE, 0, reinterpret_cast<LPARAM>(line));
    // A first coded line that begins with byte 2 marks a file with tab stops. line[0] was cleared
    // beforehand, so when nothing is written to the buffer the file counts as plain text and gets
    // Courier below, whatever face the settings name.
    if (line[0] == '\x02') r->TabStops = 1;
    SetWindowTextA(dialog, r->Caption[0] ? r->Caption : r->FilePath);
  } else if (r->Engine) {
    LRESULT id = SendMessageA(control, FVM_OPENHANDLE, reinterpret_cast<WPARAM>(r->Engine->fileHandle(r->Session)), 0);
    r->Engine->attach(r->Session, static_cast<LONG>(id));
    SetWindowTextA(dialog, r->Caption);
    NameBuffer(dialog, st);
  }
  // A plain text file lines up in a fixed face.
  if (r->Kind == 1 && !r->TabStops) std::snprintf(face, sizeof face, "Courier");
  FillFaces(dialog, face);
  FillSizes(dialog, size);
  st->font = ApplyViewerFont(dialog, r, st->font, face, size);
  int width = static_cast<int>(GetPrivateProfileIntA("Report", "WindowWidth", 0, r->SettingsFile));
  int height = static_cast<int>(GetPrivateProfileIntA("Report", "WindowHeight", 0, r->SettingsFile));
  // A missing width or height reads as 0 and leaves the dialog where the template put it.
  // Otherwise the size is cut to the screen and a corner beyond it goes back to 0: on a screen
  // 1920 wide, left 2000 becomes 0 and width 2500 becomes 1920.
  if (width > 0 && height > 0) {
    int left = static_cast<int>(GetPrivateProfileIntA("Report", "WindowLeft", 0, r->SettingsFile));
    int top = static_cast<int>(GetPrivateProfileIntA("Report", "WindowTop", 0, r->SettingsFile));
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    width = std::min(width, screenW);
    height = std::min(height, screenH);
    if (left >= screenW) left = 0;
    if (top >= screenH) top = 0;
    MoveWindow(dialog, left, top, width, height, TRUE);
  }
  RECT client;
  GetClientRect(dialog, &client);
  st->clientWidth = client.right;
  st->clientHeight = client.bottom;
  if (r->Kind == 1) Complete(dialog, st);
  else MoreText(dialog, st);
}

void FontChosen(HWND dialog, ViewerState* st, bool faceChanged) {
  char face[30] = "Arial";
  HWND faces = GetDlgItem(dialog, kViewFace);
  LRESULT at = SendMessageA(faces, CB_GETCURSEL, 0, 0);
  // CB_GETLBTEXT takes no buffer size, so every entry has to fit: "Times New Roman", the longest
  // in kFaces, needs 16 of the 30 bytes. A name of more than 29 characters would need a larger
  // buffer here.
  if (at == CB_ERR || SendMessageA(faces, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(face)) == CB_ERR)
    std::snprintf(face, sizeof face, "Arial");
  int size = 8;
  char text[8];
  HWND sizes = GetDlgItem(dialog, kViewSize);
  at = SendMessageA(sizes, CB_GETCURSEL, 0, 0);
  if (at != CB_ERR && SendMessageA(sizes, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text)) != CB_ERR)
    size = std::max(1, std::atoi(text));
  if (faceChanged) FillSizes(dialog, size);
  std::snprintf(text, sizeof text, "%d", size);
  // The font applies now either way; a failed write only loses it for the next viewer.
  if (!WritePrivateProfileStringA("Report", "FontFace", face, st->record->SettingsFile) ||
      !WritePrivateProfileStringA("Report", "FontSize", text, st->record->SettingsFile))
    OutputDebugStringA("viewer: the font choice could not be stored\n");
  // The old font is deleted in this call, so st->font must take the new one. The page length is
  // set there too, which is why the page display is refreshed afterwards and not before.
  st->font = ApplyViewerFont(dialog, st->record, st->font, face, size);
  ShowPageDisplay(dialog, st);
}

void PaintPercent(HWND dialog, ViewerState* st, DRAWITEMSTRUCT* item) {
  (void)dialog;
  RECT r = item->rcItem;
  InflateRect(&r, -2, -2);
  RECT done = r;
  // With an inner bar from 2 to 202 and 25 percent, the blue part ends at 2 + 200 * 25 / 100 = 52
  // and the grey part starts there. The clamp keeps that edge inside the bar.
  done.right = r.left + (r.right - r.left) * std::clamp(st->percent, 0, 100) / 100;
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 175));
  FillRect(item->hDC, &done, blue);
  DeleteObject(blue);
  RECT rest = r;
  rest.left = done.right;
  FillRect(item->hDC, &rest, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
}

}  // namespace

INT_PTR CALLBACK QVUI_MegaViewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ViewerState* st = ViewerStateOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      // Whoever creates the dialog must pass the ViewerRecord as the creation parameter. Init
      // keeps the pointer and does not copy the record, so it has to outlive the dialog.
      Init(dialog, reinterpret_cast<ViewerRecord*>(lParam));
      return TRUE;
    case kViewerComplete:
      if (st) Complete(dialog, st);
      return TRUE;
    case kViewerMoreText:
      if (st) MoreText(dialog, st);
      return TRUE;
    case kViewerPageDisplay:
      if (st) ShowPageDisplay(dialog, st);
      return TRUE;
    case WM_DRAWITEM:
      if (st && wParam == static_cast<WPARAM>(kViewPercentBar)) {
        PaintPercent(dialog, st, reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      if (st && (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)) {
        LayoutViewer(dialog, st, LOWORD(lParam), HIWORD(lParam));
        if (!st->record->Complete) InvalidateRect(GetDlgItem(dialog, kViewPercentBar), nullptr, TRUE);
      }
      return TRUE;
    case WM_COMMAND:
      if (!st) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          // The first OK or Cancel on an unfinished view only completes it; the next one closes.
          if (st->record->Complete) Close(dialog, st);
          else Complete(dialog, st);
          return TRUE;
        case kViewFindNext:
          FindNext(dialog);
          return TRUE;
        case kViewFace:
        case kViewSize:
          if (HIWORD(wParam) == CBN_SELCHANGE) FontChosen(dialog, st, LOWORD(wParam) == kViewFace);
          return TRUE;
        case kViewSave:
          Save(dialog, st);
          return TRUE;
        case kViewPrint:
          Print(dialog, st);
          return TRUE;
        case kViewPrevious:
          if (st->record->Engine) ShowBuffer(dialog, st, st->record->Engine->previous(st->record->Session));
          return TRUE;
        case kViewNext:
          if (st->record->Engine) ShowBuffer(dialog, st, st->record->Engine->next(st->record->Session));
          return TRUE;
        case kViewBuffers:
          if (HIWORD(wParam) == CBN_SELCHANGE && st->record->Engine) {
            LRESULT at = SendDlgItemMessageA(dialog, kViewBuffers, CB_GETCURSEL, 0, 0);
            ShowBuffer(dialog, st, st->record->Engine->select(st->record->Session, at == CB_ERR ? 0 : static_cast<LONG>(at)));
          }
          return TRUE;
        case kViewHelp:
          WinHelpA(dialog, st->record->HelpFile, HELP_CONTEXT, st->record->HelpContext);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      if (st) Close(dialog, st);
      return TRUE;
    case WM_DESTROY:
      if (st) {
        // The window still exists during WM_DESTROY, so Close can read its place if nothing closed
        // the view earlier. It uses the state and therefore has to run before the delete.
        Close(dialog, st);
        if (st->font) DeleteObject(st->font);
        delete st;
        // WM_NCDESTROY still arrives after this message; with the slot cleared, the lookup gives
        // null and not a pointer to freed memory.
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
      }
      return FALSE;
  }
  return FALSE;
}
