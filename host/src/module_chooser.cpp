// The module chooser.
#include "module_chooser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "host_state.h"
#include "module_host.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "qvwin/window.h"
#include "qvwin/winhelp.h"
#include "resources.h"

namespace host {
namespace {

// Matching modules beyond the first ten in list order get no button, though ChooseModule still
// counts them.
constexpr int kMaxChoices = 10;

// Module id of the panel's current tab, -1 for none; when set, it wins over g_lastChosen as the
// preselection.
int g_currentTab = -1;
int g_lastChosen = -1;

// Lives on ChooseModule's stack, as does the prompt text it points to; both outlast the dialog
// because the dialog is modal.
struct ChooserRequest {
  int functionId;
  const char* prompt;
  int chosen;  // the module id OK took, -1 otherwise
};

// The position in the vector is also the button's control id less kChooserFirstModule, so the
// order must not change once the buttons exist.
struct Choice {
  HWND radio = nullptr;
  std::string name;
  int moduleId = 0;
  std::string description;
};

// Allocated in WM_INITDIALOG, reached through DWLP_USER and deleted in WM_DESTROY.
struct ChooserState {
  ChooserRequest* request = nullptr;
  int functionId = 0;
  int selected = 0;
  std::vector<Choice> choices;
  HFONT bold = nullptr;
};

bool Offers(SupportLibraryEntry* m, int functionId) { return GetSupportFunction(m, functionId) != nullptr; }

// Falls back to 13 pixels when there is no device context or the measured height is not positive,
// so layout never works with a zero line height.
int LineHeight(HWND control, HFONT font) {
  HDC dc = GetDC(control);
  if (!dc) return 13;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  int h = GetTextHeight(dc, "X", 1);
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return h > 0 ? h : 13;
}

int TextWidth(HWND control, HFONT font, const std::string& text) {
  HDC dc = GetDC(control);
  if (!dc) return 0;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  int w = GetTextWidth(dc, text.c_str(), static_cast<int>(text.size()));
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return w;
}

// Moves the control down by dy and makes it as tall as its text needs at its width; the height
// it gained.
int FitHeight(HWND dialog, int id, const std::string& text, HFONT font, int minLines, int dy) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return 0;
  RECT r;
  GetWindowRect(control, &r);
  // Screen coordinates become dialog client coordinates, which MoveWindow expects for a child
  // control.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  int width = std::max<int>(1, r.right - r.left);
  // Rounds up to whole lines: a 450 pixel text in a 200 pixel control gives (450 + 199) / 200 = 3.
  // The width is kept at 1 or more to avoid dividing by zero.
  int lines = std::max(minLines, (TextWidth(control, font, text) + width - 1) / width);
  int height = lines * LineHeight(control, font);
  // Negative when the control was taller than its text needs; the callers then move what lies
  // below it up.
  int grown = height - (r.bottom - r.top);
  MoveWindow(control, r.left, r.top + dy, width, height, TRUE);
  return grown;
}

// The index must be valid and the buttons must already exist. BS_RADIOBUTTON buttons don't check
// themselves, so each one's state is set here.
void Select(HWND dialog, ChooserState* s, int index) {
  s->selected = index;
  for (size_t i = 0; i < s->choices.size(); ++i) {
    SendMessageA(s->choices[i].radio, BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  SetDlgItemTextA(dialog, kChooserDescription, s->choices[static_cast<size_t>(index)].description.c_str());
}

// Lays the dialog out from top to bottom: the prompt's growth shifts the description, and both
// growths shift the label, frame and buttons. Returns false when no module offers the function,
// before any button is made.
bool InitChooser(HWND dialog, ChooserState* s, const ChooserRequest& request) {
  char caption[400];
  SetWindowTextA(dialog, LoadLangText(32028, caption));
  SetDlgItemTextA(dialog, kChooserPrompt, request.prompt);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  int shift = FitHeight(dialog, kChooserPrompt, request.prompt, font, 1, 0);

  int preselectId = g_currentTab;
  if (preselectId == -1) preselectId = g_lastChosen;
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m && static_cast<int>(s->choices.size()) < kMaxChoices; m = m->next) {
    if (!Offers(m, s->functionId)) continue;
    Choice c;
    c.name = m->displayName;
    c.moduleId = m->moduleId;
    if (auto help = reinterpret_cast<PSL_GetProfileHelpProc>(GetSupportFunction(m, PSL_ID_GetProfileHelp))) {
      if (const char* text = help(s->functionId, 1000)) c.description = text;
    }
    s->choices.push_back(std::move(c));
  }
  if (s->choices.empty()) return false;
  s->selected = 0;
  // If the preselected module is not among the choices, the first one stays selected.
  for (size_t i = 0; i < s->choices.size(); ++i) {
    if (s->choices[i].moduleId == preselectId) {
      s->selected = static_cast<int>(i);
      break;
    }
  }

  s->bold = PrepWindowFonts(dialog);
  SwitchFontToBold(dialog, kChooserLabel, s->bold);
  // The description area is sized once for the widest text, so choosing another module needs no
  // new layout.
  std::string widest;
  int widestWidth = 0;
  HWND area = GetDlgItem(dialog, kChooserDescription);
  for (const Choice& c : s->choices) {
    int w = area ? TextWidth(area, s->bold, c.description) : 0;
    if (w > widestWidth) {
      widestWidth = w;
      widest = c.description;
    }
  }
  int grown = FitHeight(dialog, kChooserDescription, widest, s->bold, 3, shift);

  RECT frame{};
  if (HWND f = GetDlgItem(dialog, kChooserFrame)) {
    GetWindowRect(f, &frame);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&frame), 2);
  }
  // Each button gets one text line plus 6 pixels, of which 2 are left as the gap to the next.
  int line = LineHeight(dialog, font) + 6;
  int top = frame.top + shift + grown + line;
  int left = frame.left + 8;
  for (size_t i = 0; i < s->choices.size(); ++i) {
    Choice& c = s->choices[i];
    c.radio = CreateWindowExA(0, "BUTTON", c.name.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_RADIOBUTTON, left,
                              top + static_cast<int>(i) * line, std::max<int>(40, frame.right - frame.left - 16), line - 2,
                              dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(kChooserFirstModule + i)),
                              State().programInstance, nullptr);
    SendMessageA(c.radio, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  int extra = shift + grown + static_cast<int>(s->choices.size()) * line;
  if (HWND label = GetDlgItem(dialog, kChooserLabel)) {
    RECT lr;
    GetWindowRect(label, &lr);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&lr), 2);
    MoveWindow(label, lr.left, lr.top + shift + grown, lr.right - lr.left, lr.bottom - lr.top, TRUE);
  }
  if (HWND f = GetDlgItem(dialog, kChooserFrame)) {
    // One line more than there are choices, matching the line left free above the first button.
    MoveWindow(f, frame.left, frame.top + shift + grown, frame.right - frame.left, line * static_cast<int>(s->choices.size()) + line, TRUE);
  }
  RECT wr;
  GetWindowRect(dialog, &wr);
  // The window grows by the same total that the controls above moved down plus one line for each
  // button, and is centred only after that.
  MoveWindow(dialog, wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top + extra, TRUE);
  // Has to follow the creation of the buttons, since it sends messages to their handles.
  Select(dialog, s, s->selected);
  CenterDialog(dialog);
  return true;
}

}  // namespace

void SetPanelCurrentModule(int moduleId) { g_currentTab = moduleId; }
int PanelCurrentModule() { return g_currentTab; }
int LastChosenModule() { return g_lastChosen; }

// Returns -1 when no module offers the function or the user cancels. A single match is returned
// without a dialog and leaves g_lastChosen as it was.
int ChooseModule(HWND window, int functionId) {
  int count = 0, only = -1;
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) {
    if (Offers(m, functionId)) {
      if (count++ == 0) only = m->moduleId;
    }
  }
  if (count == 0) return -1;
  if (count == 1) return only;
  char prompt[400];
  LoadLangText(functionId == PSL_ID_EditProfile ? 32026 : functionId == PSL_ID_EditScheduledEvent ? 32027 : 32028, prompt);
  ChooserRequest request{functionId, prompt, -1};
  // The dialog ends with OK or Cancel; the module id travels in the request, so no module id
  // can be mistaken for a button.
  if (LangDialogBox(kChooserDialog, window, ModuleChooserDlgProc, reinterpret_cast<LPARAM>(&request)) != IDOK ||
      request.chosen == -1) {
    return -1;
  }
  g_lastChosen = request.chosen;
  return g_lastChosen;
}

INT_PTR CALLBACK ModuleChooserDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<ChooserState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      auto& request = *reinterpret_cast<ChooserRequest*>(lParam);
      auto* state = new ChooserState();
      state->request = &request;
      state->functionId = request.functionId;
      SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
      // The state is already stored in DWLP_USER, so WM_DESTROY frees it on this path too.
      if (!InitChooser(dialog, state, request)) EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    case WM_COMMAND: {
      // Commands can arrive before WM_INITDIALOG has stored the state.
      if (!s) return FALSE;
      int id = LOWORD(wParam);
      // The range covers just the buttons created, so the index passed to Select is always valid.
      if (id >= kChooserFirstModule && id < kChooserFirstModule + static_cast<int>(s->choices.size())) {
        Select(dialog, s, id - kChooserFirstModule);
        return TRUE;
      }
      if (id == IDOK) {
        // The result goes into the request, which ChooseModule reads after the dialog closes; on
        // cancel it stays -1.
        if (!s->choices.empty()) s->request->chosen = s->choices[static_cast<size_t>(s->selected)].moduleId;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == IDHELP) {
        WinHelpA(dialog, State().helpFile.c_str(), HELP_CONTEXT, 1008);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      if (s) {
        for (Choice& c : s->choices) {
          if (c.radio && IsWindow(c.radio)) DestroyWindow(c.radio);
        }
        HFONT own = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
        // The bold font is deleted only if it differs from the font the dialog itself uses.
        if (s->bold && s->bold != own) DeleteObject(s->bold);
        delete s;
        // Cleared so that messages arriving after WM_DESTROY find null rather than the freed
        // state.
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace host
