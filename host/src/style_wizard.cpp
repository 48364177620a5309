// The style wizard's sheet, its six pages and its two small dialogs.
#include "style_wizard.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog_helpers.h"
#include "host_state.h"
#include "qvshell/helpers.h"
#include "qvwin/msgbox.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/icon.h"
#include "qvwin/propsheet.h"
#include "qvwin/window.h"
#include "qvwin/winhelp.h"
#include "resources.h"
#include "style_ids.h"
#include "style_model.h"
#include "style_preview.h"

namespace host {
namespace {

using namespace StyleId;

constexpr UINT kTextSheetCaption = 9515;

// Report font faces offered on the fonts page: the faces browsers know everywhere.
constexpr const char* kFontFaces[] = {"Arial",   "Arial Black", "Comic Sans MS",   "Courier New", "Georgia",
                                      "Impact",  "Tahoma",      "Times New Roman", "Trebuchet MS", "Verdana"};
// The font each list of the fonts page sets (20127 Title ... 20131 Table Data).
constexpr int kFontOfList[5] = {2, 0, 1, 3, 4};
// Indexed by column number 0 to 3, the same numbering used by `style.shown`, `style.sortBy` and
// the entries of `columnOrder`.
constexpr const char* kColumnNames[4] = {"Hits", "Hits Percent", "User Session", "User Session Percent"};

// Set while a page writes its own fields, so their change notifications are not user edits.
bool g_filling = false;

// A dialog procedure's own return value says whether the message was handled; the answer the
// property sheet reads goes into DWLP_MSGRESULT. The TRUE returned here makes that answer count,
// so callers must return it unchanged.
INT_PTR Reply(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

// Only marks the preview as dirty. The drawing comes later, when WM_DRAWITEM reaches
// CommonMessage; FALSE skips erasing the background first.
void RepaintPreview(HWND page) { InvalidateRect(GetDlgItem(page, kPreview), nullptr, FALSE); }

// For edits that also make the strip stale; edits that call RepaintPreview alone leave
// `stripStale` as it is. `controlId` names one more control to redraw, such as a swatch, and 0
// means there is none.
void Changed(HWND page, int controlId) {
  Styles().stripStale = true;
  if (controlId) InvalidateRect(GetDlgItem(page, controlId), nullptr, FALSE);
  RepaintPreview(page);
}

// The wizard buttons belong to the sheet, which is the page's parent, not to the page.
void SetButtons(HWND page, DWORD buttons) { PropSheet_SetWizButtons(GetParent(page), buttons); }

// Text beyond 299 characters is cut by the buffer, and a field that can't be read gives an empty
// string.
std::string ItemText(HWND page, int id) {
  char text[300] = "";
  GetDlgItemTextA(page, id, text, sizeof text);
  return text;
}

void SetChecked(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

// What every page does alike: the bold labels, owner drawing, activation, Next and help.
bool CommonMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, DWORD buttons, INT_PTR* result) {
  // True means the message is finished and `*result` is what the dialog procedure must return.
  // False lets the page go on with its own handling, which is why WM_INITDIALOG and WM_DESTROY
  // return false although work was done for them.
  switch (message) {
    case WM_INITDIALOG: {
      HFONT bold = PrepWindowFonts(page);
      // The font handle stays with the window as a property until WM_DESTROY takes it off again,
      // so each page keeps its own.
      SetPropA(page, "QvBoldFont", bold);
      return false;
    }
    case WM_DESTROY: {
      HFONT bold = static_cast<HFONT>(RemovePropA(page, "QvBoldFont"));
      // WM_GETFONT returns the font the page itself uses. If the stored handle is that same font
      // it must not be deleted here, so only a separate bold font is.
      if (bold && bold != reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0))) DeleteObject(bold);
      return false;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The order of the tests matters: swatches are known by their id, then the logo by its id,
      // and whatever other owner-drawn static is left is drawn as the preview.
      if (item->CtlType == ODT_BUTTON && SwatchColorIndex(int(item->CtlID)) >= 0) DrawColorSwatch(page, item);
      else if (item->CtlID == UINT(kLogoPicture)) DrawLogoPicture(page, item);
      else if (item->CtlType == ODT_STATIC) DrawStylePreview(page, item);
      *result = TRUE;
      return true;
    }
    case WM_PALETTECHANGED:
      // wParam is the window that changed the palette. Repainting for the page's own change could
      // set off another change, so that case is left alone.
      if (reinterpret_cast<HWND>(wParam) == page) return false;
      [[fallthrough]];
    case WM_QUERYNEWPALETTE:
      InvalidateRect(page, nullptr, FALSE);
      *result = TRUE;
      return true;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == PSN_SETACTIVE) {
        // A page that passes 0 sets its own buttons: the name page does so through EnableFinish.
        if (buttons) SetButtons(page, buttons);
        RepaintPreview(page);
        *result = Reply(page, 0);
        return true;
      } else if (header->code == PSN_WIZNEXT) {
        // The reply 0 lets the sheet move on to the next page.
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        *result = Reply(page, 0);
        return true;
      } else if (header->code == PSN_HELP) {
        // Help contexts by page position: the first page opens 1043, the second 1045. 1044 is left
        // out because the rename dialog uses it. The order must match the `pages` array in
        // RunStyleWizard.
        static constexpr DWORD kPageHelp[] = {1043, 1045, 1046, 1047, 1048, 1049};
        LRESULT index = SendMessageA(GetParent(page), PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
        if (index >= 0 && index < LRESULT(std::size(kPageHelp)))
          WinHelpA(page, State().helpFile.c_str(), HELP_CONTEXT, kPageHelp[index]);
        *result = TRUE;
        return true;
      }
      return false;
    }
  }
  (void)wParam;
  return false;
}

// ---- Page 1: choose a style ----

void ShowEmptyList(HWND page) {
  // With no style left to modify, creating one is the only choice. Checking a button from code
  // sends no BN_CLICKED, so `newStyleMode` has to be set here as well.
  StyleModel& m = Styles();
  EnableWindow(GetDlgItem(page, kDelete), FALSE);
  EnableWindow(GetDlgItem(page, kRename), FALSE);
  m.newStyleMode = true;
  SetChecked(page, kCreate, true);
  SetChecked(page, kModify, false);
  EnableWindow(GetDlgItem(page, kModify), FALSE);
}

// The list row is used directly as the index into `m.names`, so both must keep the same order. A
// row of -1, which the list box reports when nothing is selected, is ignored.
void ChooseStyle(HWND page, int index) {
  StyleModel& m = Styles();
  if (index < 0 || size_t(index) >= m.names.size()) return;
  ReadStyle(m.names[size_t(index)]);
  m.current = m.names[size_t(index)];
  m.stripStale = true;
  RepaintPreview(page);
}

INT_PTR CALLBACK ChoosePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  if (CommonMessage(page, message, wParam, lParam, PSWIZB_NEXT, &result)) return result;
  StyleModel& m = Styles();
  HWND list = GetDlgItem(page, kStyleList);
  if (message == WM_INITDIALOG) {
    SetChecked(page, m.newStyleMode ? kCreate : kModify, true);
    ReadStyleList(list);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the first style has to be loaded by the explicit
    // ChooseStyle call below.
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    if (m.names.empty()) ShowEmptyList(page);
    else ChooseStyle(page, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  // LB_ERR (-1) when no row is selected; Delete and Rename test for it here, and ChooseStyle does
  // its own range check.
  const int selected = int(SendMessageA(list, LB_GETCURSEL, 0, 0));
  if (id == kStyleList && code == LBN_SELCHANGE) ChooseStyle(page, selected);
  else if (id == kModify && code == BN_CLICKED) m.newStyleMode = false;
  else if (id == kCreate && code == BN_CLICKED) m.newStyleMode = true;
  else if (id == kDelete && code == BN_CLICKED && selected >= 0) {
    DeleteStyle(page, list, selected);
    // Deleting the last style switches the page to creating, the same state it opens in when there
    // are no styles.
    if (m.names.empty()) ShowEmptyList(page);
    Changed(page, 0);
  } else if (id == kRename && code == BN_CLICKED && selected >= 0) {
    RenameStyle(page, list, selected);
    RepaintPreview(page);
  }
  return TRUE;
}

// ---- Page 2: colours and background ----

WNDPROC g_editProc = nullptr;

// Colour fields take hexadecimal digits only, upper case; control characters pass.
LRESULT CALLBACK HexEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // The lower bound 32 lets Backspace (8) and other control characters through. A typed "a" goes
  // on as "A", while "g" beeps and is swallowed by returning without calling the old procedure.
  if (message == WM_CHAR && wParam >= 32 && wParam <= 127) {
    char c = char(wParam);
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      MessageBeep(0);
      return 0;
    }
    wParam = WPARAM(std::toupper(static_cast<unsigned char>(c)));
  }
  return CallWindowProcA(g_editProc, edit, message, wParam, lParam);
}

// The first colour and the picture exclude each other: the first colour's field and swatch work
// only without a picture, the picture button only with one.
void ShowBackgroundChoice(HWND page) {
  const bool picture = Styles().backgroundOn;
  SetChecked(page, kBackgroundPicture, picture);
  SetChecked(page, kBackgroundColour, !picture);
  EnableWindow(GetDlgItem(page, kFirstColourEdit), !picture);
  EnableWindow(GetDlgItem(page, kFirstSwatch), !picture);
  EnableWindow(GetDlgItem(page, kChooseBackground), picture);
}

// Moves from an edit field to the swatch at the same offset and asks for that swatch's colour
// index. The two id ranges must therefore run in the same order.
int ColourIndexOfEdit(int editId) { return SwatchColorIndex(editId - kFirstColourEdit + kFirstSwatch); }

INT_PTR CALLBACK ColoursPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  if (CommonMessage(page, message, wParam, lParam, PSWIZB_BACK | PSWIZB_NEXT, &result)) {
    // CommonMessage has already answered the activation, but the fields still need filling. This
    // is done on every visit because page 1 may have loaded another style since the last one.
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) {
      // SetDlgItemTextA sends EN_CHANGE before it returns. Without the flag each field written
      // here would be parsed back into the model and count as an edit.
      g_filling = true;
      for (int id = kFirstColourEdit; id <= kLastColourEdit; ++id)
        SetDlgItemTextA(page, id, qvui::StyleColourText(Styles().style.colors[ColourIndexOfEdit(id)]).c_str());
      g_filling = false;
      ShowBackgroundChoice(page);
    }
    return result;
  }
  StyleModel& m = Styles();
  if (message == WM_INITDIALOG) {
    for (int id = kFirstColourEdit; id <= kLastColourEdit; ++id) {
      HWND edit = GetDlgItem(page, id);
      SendMessageA(edit, EM_LIMITTEXT, 6, 0);
      WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWLP_WNDPROC, LONG_PTR(&HexEditProc)));
      // The fields are all edit controls, so one saved procedure serves for them all. The test
      // keeps HexEditProc from being saved as its own predecessor, which would make it call itself
      // without end.
      if (old != &HexEditProc) g_editProc = old;
    }
    return TRUE;
  }
  if (message == WM_DESTROY) {
    // CommonMessage returns false for WM_DESTROY, so the message still gets here. The image is
    // reset after it is freed, so that no later ImageLoaded test sees the released one.
    if (ImageLoaded(m.background)) freeimage(&m.background);
    m.background = VicImage{};
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id >= kFirstColourEdit && id <= kLastColourEdit) {
    // Runs on each keystroke, so a half-typed value already reaches the model, the swatch and the
    // preview.
    if (code == EN_CHANGE && !g_filling) {
      m.style.colors[ColourIndexOfEdit(id)] = qvui::ParseStyleColour(ItemText(page, id));
      Changed(page, id - kFirstColourEdit + kFirstSwatch);
    } else if (code == EN_KILLFOCUS) {
      std::string text = ItemText(page, id);
      // Short input is filled up with zeros on the left when the field loses focus: "FF0" becomes
      // "000FF0". The flag keeps this rewrite from being taken as another edit.
      if (text.size() < 6) {
        g_filling = true;
        SetDlgItemTextA(page, id, (std::string(6 - text.size(), '0') + text).c_str());
        g_filling = false;
      }
    }
  } else if (id >= kFirstSwatch && id <= kLastSwatch && code == BN_CLICKED) {
    COLORREF& colour = m.style.colors[SwatchColorIndex(id)];
    // The dialog works on a copy, and the model's colour is replaced only after OK.
    COLORREF chosen = colour;
    if (RunColourDialog(page, chosen)) {
      colour = chosen;
      // The colour is already stored, so the EN_CHANGE caused by writing its text must not parse
      // it again.
      g_filling = true;
      SetDlgItemTextA(page, id - kFirstSwatch + kFirstColourEdit, qvui::StyleColourText(chosen).c_str());
      g_filling = false;
      Changed(page, id);
    }
  } else if ((id == kBackgroundPicture || id == kBackgroundColour) && code == BN_CLICKED) {
    m.backgroundOn = id == kBackgroundPicture;
    ShowBackgroundChoice(page);
    Changed(page, id);
  } else if (id == kChooseBackground && code == BN_CLICKED) {
    // The picker gets a copy of the name, and the background is loaded only when a picture was
    // picked. After a cancel the refresh below just redraws the same state.
    std::string name = m.backgroundName;
    if (PickStyleImage(page, name)) LoadStyleBackground(name);
    Changed(page, id);
  }
  return TRUE;
}

// ---- Page 3: fonts ----

INT_PTR CALLBACK FontsPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  StyleModel& m = Styles();
  if (CommonMessage(page, message, wParam, lParam, PSWIZB_BACK | PSWIZB_NEXT, &result)) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) {
      for (int list = 0; list < 5; ++list) {
        HWND combo = GetDlgItem(page, kTitleFont + list);
        const std::string& face = m.style.fonts[kFontOfList[list]];
        // The start index -1 searches the whole list. If the face isn't found, row 0 is shown
        // while the model keeps its face, because CB_SETCURSEL sends no CBN_SELCHANGE.
        LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(face.c_str()));
        SendMessageA(combo, CB_SETCURSEL, at == CB_ERR ? 0 : WPARAM(at), 0);
      }
    }
    return result;
  }
  if (message == WM_INITDIALOG) {
    std::vector<std::string> faces(std::begin(kFontFaces), std::end(kFontFaces));
    // A style may name a face the list does not offer: it is offered too.
    for (const std::string& face : m.style.fonts)
      if (!face.empty() && std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
    // CB_ADDSTRING returns a negative value on failure. The break ends the filling of that one
    // list, and the next list is still tried.
    for (int list = 0; list < 5; ++list)
      for (const std::string& face : faces)
        if (SendDlgItemMessageA(page, kTitleFont + list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str())) < 0)
          break;
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
    // The list's place on the page is not the font's index: the first list (0) sets `fonts[2]` and
    // the second (1) sets `fonts[0]`, as kFontOfList says.
    const int list = LOWORD(wParam) - kTitleFont;
    if (list < 0 || list >= 5) return TRUE;
    HWND combo = GetDlgItem(page, LOWORD(wParam));
    const LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    char face[128] = "";
    // CB_GETLBTEXT takes no buffer size and copies the whole string, so the length is asked for
    // first. At most 127 characters fit beside the closing zero; a longer face leaves the model
    // unchanged.
    if (at >= 0 && SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(at), 0) < LRESULT(sizeof face)) {
      SendMessageA(combo, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(face));
      m.style.fonts[kFontOfList[list]] = face;
    }
    RepaintPreview(page);
    return TRUE;
  }
  return FALSE;
}

// ---- Page 4: table ----

void FillColumnList(HWND page) {
  // The first `shownCount` entries of `columnOrder` are the shown columns in display order, and
  // the hidden ones follow. List rows therefore equal positions in `columnOrder`. Refilling drops
  // the list's selection.
  const StyleModel& m = Styles();
  HWND list = GetDlgItem(page, kColumnList);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < m.shownCount; ++i)
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kColumnNames[m.columnOrder[i]]));
}

void ShowTablePage(HWND page) {
  const StyleModel& m = Styles();
  for (int c = 0; c < 4; ++c) {
    SetChecked(page, kFirstColumnCheck + c, m.style.shown[c]);
    // A hidden column can't be sorted by, so its radio button is disabled.
    EnableWindow(GetDlgItem(page, kFirstSortRadio + c), m.style.shown[c]);
    SetChecked(page, kFirstSortRadio + c, m.style.sortBy == c);
  }
  SetChecked(page, kFramePageOn, m.style.framePage != 0);
  SetChecked(page, kFramePageOff, m.style.framePage == 0);
  FillColumnList(page);
  // Setting the field, directly or through the up-down, can raise EN_CHANGE. The flag keeps
  // TablePageDlg from handling that as typing.
  g_filling = true;
  SetDlgItemInt(page, kFrameWidth, UINT(m.style.frameWidth), TRUE);
  SendDlgItemMessageA(page, kFrameSpin, UDM_SETPOS, 0, MAKELPARAM(m.style.frameWidth, 0));
  g_filling = false;
}

// A column box clicked: shown columns are appended to the order, hidden ones leave it.
bool ToggleColumn(HWND page, int column) {
  StyleModel& m = Styles();
  int* order = m.columnOrder;
  // `columnOrder` must stay a permutation of 0 to 3. Otherwise the search could return `order +
  // 4`, and the rotations below would run past the array.
  int* at = std::find(order, order + 4, column);
  if (IsDlgButtonChecked(page, kFirstColumnCheck + column) == BST_CHECKED) {
    // If the model already agrees with the box there is nothing to do; going on would count the
    // column twice.
    if (m.style.shown[column]) return true;
    // Moves the column to the end of the shown part and keeps the others in order. With {2, 0, 1,
    // 3} and two columns shown, adding column 3 gives {2, 0, 3, 1} with three shown.
    std::rotate(order + m.shownCount, at, at + 1);
    m.style.shown[column] = true;
    ++m.shownCount;
    EnableWindow(GetDlgItem(page, kFirstSortRadio + column), TRUE);
  } else {
    if (!m.style.shown[column]) return true;
    // The box is checked again, and false tells the caller that no repaint is needed. Because one
    // column always remains, the search for a new sort column below finds one.
    if (m.shownCount == 1) {  // the last shown column stays
      SetChecked(page, kFirstColumnCheck + column, true);
      return false;
    }
    // Moves the column to the very end, behind the other hidden ones. Hiding column 2 in {2, 0, 3,
    // 1} with three shown gives {0, 3, 1, 2} with two shown.
    std::rotate(at, at + 1, order + 4);
    m.style.shown[column] = false;
    --m.shownCount;
    SetChecked(page, kFirstSortRadio + column, false);
    EnableWindow(GetDlgItem(page, kFirstSortRadio + column), FALSE);
    // Sorting falls back to the lowest-numbered shown column, not the first in display order.
    // `shown[column]` is cleared before this loop, so the column being hidden can't be chosen
    // again.
    if (m.style.sortBy == column) {
      for (int c = 0; c < 4; ++c)
        if (m.style.shown[c]) {
          m.style.sortBy = c;
          SetChecked(page, kFirstSortRadio + c, true);
          break;
        }
    }
  }
  FillColumnList(page);
  return true;
}

void MoveColumn(HWND page, int step) {
  StyleModel& m = Styles();
  HWND list = GetDlgItem(page, kColumnList);
  const int at = int(SendMessageA(list, LB_GETCURSEL, 0, 0)), to = at + step;
  // Covers no selection (-1), moving the first row up and moving the last shown row down. The
  // limit is `shownCount`, so a shown column can't change places with a hidden one.
  if (at < 0 || to < 0 || to >= m.shownCount) return;
  std::swap(m.columnOrder[at], m.columnOrder[to]);
  FillColumnList(page);
  // The refill cleared the selection. Selecting the new row lets repeated clicks keep moving the
  // same column.
  SendMessageA(list, LB_SETCURSEL, WPARAM(to), 0);
}

INT_PTR CALLBACK TablePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  StyleModel& m = Styles();
  // UDN_DELTAPOS comes before the up-down changes its position, so the new value has to be worked
  // out here. At position 5 a step of 1 gives 6, and the reply 1 refuses it.
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == UDN_DELTAPOS) {
    auto* step = reinterpret_cast<const NMUPDOWN*>(lParam);
    const int next = step->iPos + step->iDelta;
    if (next < 0 || next > 5) return Reply(page, 1);
    m.style.frameWidth = next;
    RepaintPreview(page);
    return Reply(page, 0);
  }
  if (CommonMessage(page, message, wParam, lParam, PSWIZB_BACK | PSWIZB_NEXT, &result)) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) ShowTablePage(page);
    return result;
  }
  if (message == WM_INITDIALOG) {
    g_filling = true;  // the up-down writes its position into the field
    SendDlgItemMessageA(page, kFrameSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, kFrameWidth)), 0);
    // The low word is the upper limit and the high word the lower one, so the range is 0 to 5, the
    // same as in the UDN_DELTAPOS test and the clamp.
    SendDlgItemMessageA(page, kFrameSpin, UDM_SETRANGE, 0, MAKELPARAM(5, 0));
    g_filling = false;
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  // Cleared for clicks that leave the preview as it was: a refused column change and the frame
  // page choice.
  bool repaint = true;
  if (id >= kFirstColumnCheck && id < kFirstColumnCheck + 4 && code == BN_CLICKED) {
    repaint = ToggleColumn(page, id - kFirstColumnCheck);
  } else if (id >= kFirstSortRadio && id < kFirstSortRadio + 4 && code == BN_CLICKED) {
    m.style.sortBy = id - kFirstSortRadio;
  } else if (id == kUp && code == BN_CLICKED) {
    MoveColumn(page, -1);
  } else if (id == kDown && code == BN_CLICKED) {
    MoveColumn(page, 1);
  } else if (id == kFrameWidth && code == EN_CHANGE) {
    if (g_filling) return TRUE;
    // An empty field reads as 0. A typed 9 is clamped to 5, and since the two differ, the field is
    // rewritten to show 5.
    const int typed = std::atoi(ItemText(page, kFrameWidth).c_str());
    const int width = std::clamp(typed, 0, 5);
    m.style.frameWidth = width;
    g_filling = true;  // the up-down shows its position in the field again
    SendDlgItemMessageA(page, kFrameSpin, UDM_SETPOS, 0, MAKELPARAM(width, 0));
    if (width != typed) SetDlgItemInt(page, kFrameWidth, UINT(width), TRUE);
    g_filling = false;
  } else if ((id == kFramePageOn || id == kFramePageOff) && code == BN_CLICKED) {
    m.style.framePage = id == kFramePageOn;
    repaint = false;
  } else {
    return TRUE;
  }
  if (repaint) RepaintPreview(page);
  return TRUE;
}

// ---- Page 5: numbers, long descriptions, logo and contents frame ----

void ShowLogo(HWND page) {
  SetDlgItemTextA(page, kLogoName, Styles().logoName.c_str());
  InvalidateRect(GetDlgItem(page, kLogoPicture), nullptr, FALSE);
}

INT_PTR CALLBACK NumbersPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  StyleModel& m = Styles();
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == UDN_DELTAPOS) {
    auto* step = reinterpret_cast<const NMUPDOWN*>(lParam);
    // The same step check as on the table page, with the limits 5 and 50. No repaint follows a
    // change of this width.
    const int next = step->iPos + step->iDelta;
    if (next < 5 || next > 50) return Reply(page, 1);
    m.style.tocWidth = next;
    return Reply(page, 0);
  }
  if (CommonMessage(page, message, wParam, lParam, PSWIZB_BACK | PSWIZB_NEXT, &result)) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) {
      SetChecked(page, kAlignCenter, m.style.alignment == qvui::StyleAlignment::Center);
      SetChecked(page, kAlignLeft, m.style.alignment == qvui::StyleAlignment::Left);
      SetChecked(page, kAlignRight, m.style.alignment == qvui::StyleAlignment::Right);
      SetChecked(page, kLongDescription, m.style.longDescription != 0);
      // The logo is loaded again on each visit. If that fails, the name field and the picture are
      // not refreshed.
      if (!m.logoName.empty() && LoadStyleLogo(m.logoName)) ShowLogo(page);
      // No `g_filling` is needed here: this page reads the width only on EN_KILLFOCUS, which
      // writing the text from code doesn't send.
      SetDlgItemInt(page, kTocWidth, UINT(m.style.tocWidth), TRUE);
      SendDlgItemMessageA(page, kTocSpin, UDM_SETPOS, 0, MAKELPARAM(m.style.tocWidth, 0));
    }
    return result;
  }
  if (message == WM_INITDIALOG) {
    SendDlgItemMessageA(page, kTocSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, kTocWidth)), 0);
    SendDlgItemMessageA(page, kTocSpin, UDM_SETRANGE, 0, MAKELPARAM(50, 5));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if ((id == kAlignLeft || id == kAlignRight || id == kAlignCenter) && code == BN_CLICKED) {
    m.style.alignment = id == kAlignLeft    ? qvui::StyleAlignment::Left
                        : id == kAlignRight ? qvui::StyleAlignment::Right
                                            : qvui::StyleAlignment::Center;
    RepaintPreview(page);
  } else if (id == kLongDescription && code == BN_CLICKED) {
    m.style.longDescription = IsDlgButtonChecked(page, kLongDescription) == BST_CHECKED;
  } else if (id == kChooseLogo && code == BN_CLICKED) {
    // The picker works on a copy of the name. ShowLogo, which reads the name from the model, runs
    // only after the picture has been both picked and loaded.
    std::string name = m.logoName;
    if (PickStyleImage(page, name) && LoadStyleLogo(name)) ShowLogo(page);
  } else if (id == kTocWidth && code == EN_KILLFOCUS) {
    // Checked on leaving the field rather than on each keystroke: clamping at once would turn the
    // "3" of a typed "30" into 5.
    const int width = std::clamp(std::atoi(ItemText(page, kTocWidth).c_str()), 5, 50);
    m.style.tocWidth = width;
    SetDlgItemInt(page, kTocWidth, UINT(width), TRUE);
    SendDlgItemMessageA(page, kTocSpin, UDM_SETPOS, 0, MAKELPARAM(width, 0));
  }
  return TRUE;
}

// ---- Page 6: name and finish ----

void EnableFinish(HWND page, const std::string& name) {
  // Without a name Finish is shown but disabled. Setting the buttons replaces the whole set, so
  // Back has to be included each time.
  SetButtons(page, PSWIZB_BACK | (name.empty() ? PSWIZB_DISABLEDFINISH : PSWIZB_FINISH));
}

INT_PTR CALLBACK NamePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  StyleModel& m = Styles();
  HWND combo = GetDlgItem(page, kStyleName);
  // Activation and Finish are answered here, before CommonMessage, because this page chooses its
  // own buttons. Other notifications, such as help, fall through to it.
  if (message == WM_NOTIFY) {
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == PSN_SETACTIVE) {
      // Refilled on every visit, since styles may have been deleted or renamed on page 1 in the
      // meantime. The reset also clears the typed text.
      SendMessageA(combo, CB_RESETCONTENT, 0, 0);
      for (const std::string& name : m.names) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      if (!m.newStyleMode) {
        LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(m.current.c_str()));
        if (at != CB_ERR) SendMessageA(combo, CB_SETCURSEL, WPARAM(at), 0);
      }
      // A new style starts without a name, so Finish stays disabled until one is typed or picked.
      // When modifying, the current style's name is preselected and Finish is available at once.
      EnableFinish(page, m.newStyleMode ? std::string() : ItemText(page, kStyleName));
      RepaintPreview(page);
      return Reply(page, 0);
    }
    if (code == PSN_WIZFINISH) {
      const std::string name = ItemText(page, kStyleName);
      // A nonzero reply to PSN_WIZFINISH keeps the wizard open. That happens for an empty name and
      // whenever SaveStyle returns anything but 1, so the user can choose another name or go back.
      if (name.empty()) return Reply(page, 1);
      return Reply(page, SaveStyle(GetParent(page), name) == 1 ? 0 : 1);
    }
  }
  if (CommonMessage(page, message, wParam, lParam, 0, &result)) return result;
  if (message == WM_INITDIALOG) {
    SendMessageA(combo, CB_LIMITTEXT, kMaxStyleName, 0);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kStyleName) {
    if (HIWORD(wParam) == CBN_SELCHANGE) {
      // At CBN_SELCHANGE the edit part still holds the old text, so the new name is read from the
      // chosen row. If the row can't be read, the name stays empty and Finish is disabled.
      const LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
      char name[300] = "";
      if (at >= 0 && SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(at), 0) < LRESULT(sizeof name))
        SendMessageA(combo, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(name));
      EnableFinish(page, name);
    } else if (HIWORD(wParam) == CBN_EDITCHANGE) {
      EnableFinish(page, ItemText(page, kStyleName));
    }
    return TRUE;
  }
  return FALSE;
}

// ---- Rename dialog and colour chooser ----

INT_PTR CALLBACK RenameDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Keeps the pointer to the caller's string for the IDOK case. The string must outlive the
      // dialog, which it does as a local variable of RunRenameDialog.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, kOldName, reinterpret_cast<std::string*>(lParam)->c_str());
      SendDlgItemMessageA(dialog, kNewName, EM_LIMITTEXT, kMaxStyleName, 0);
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      SetFocus(GetDlgItem(dialog, kNewName));
      // FALSE because the focus was set by hand; TRUE would let the dialog manager move it to the
      // first control.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kNewName:
          if (HIWORD(wParam) == EN_CHANGE) EnableWindow(GetDlgItem(dialog, IDOK), !ItemText(dialog, kNewName).empty());
          return TRUE;
        case IDOK: {
          const std::string name = ItemText(dialog, kNewName);
          if (name.empty()) return TRUE;
          *reinterpret_cast<std::string*>(GetWindowLongPtrA(dialog, DWLP_USER)) = name;
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case kHelp: WinHelpA(dialog, State().helpFile.c_str(), HELP_CONTEXT, 1044); return TRUE;
      }
      return FALSE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
  }
  return FALSE;
}

// Works like RenameDlg: DWLP_USER carries a pointer to the caller's colour, which is written only
// on OK, before EndDialog returns control to RunColourDialog.
INT_PTR CALLBACK ColourDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SendDlgItemMessageA(dialog, kColourValue, EM_LIMITTEXT, 6, 0);
      SetDlgItemTextA(dialog, kColourValue, qvui::StyleColourText(*reinterpret_cast<COLORREF*>(lParam)).c_str());
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        *reinterpret_cast<COLORREF*>(GetWindowLongPtrA(dialog, DWLP_USER)) =
            qvui::ParseStyleColour(ItemText(dialog, kColourValue));
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
  }
  return FALSE;
}

}  // namespace

// The dialog edits a copy. Any result other than 1, such as a cancel, leaves `name` untouched.
bool RunRenameDialog(HWND owner, std::string& name) {
  std::string edited = name;
  if (LangDialogBox(kRenameDialog, owner, &RenameDlg, reinterpret_cast<LPARAM>(&edited)) != 1) return false;
  name = edited;
  return true;
}

bool RunColourDialog(HWND owner, COLORREF& colour) {
  COLORREF edited = colour;
  if (LangDialogBox(kColourDialog, owner, &ColourDlg, reinterpret_cast<LPARAM>(&edited)) != 1) return false;
  colour = edited;
  return true;
}

void RunStyleWizard(HWND owner) {
  // Must come before the sheet opens, because the pages read the model as soon as they get
  // WM_INITDIALOG.
  InitStyleModel(State().resourceInstance);
  struct PageInfo {
    int id;
    DLGPROC proc;
  };
  // The array order is the order of the Next button, and CommonMessage finds each page's help
  // context by the same position.
  const PageInfo pages[] = {{kChoosePage, &ChoosePageDlg},   {kColoursPage, &ColoursPageDlg},
                            {kFontsPage, &FontsPageDlg},     {kTablePage, &TablePageDlg},
                            {kNumbersPage, &NumbersPageDlg}, {kNamePage, &NamePageDlg}};
  std::vector<char*> templates;
  std::vector<PROPSHEETPAGEA> sheetPages;
  for (const PageInfo& p : pages) {
    // PSP_DLGINDIRECT makes the sheet use this memory directly, so the templates must stay
    // allocated until PropertySheetA has returned. They are collected in `templates` to be freed
    // afterwards.
    char* tmpl = LangDialogTemplateWritable(UINT(p.id), nullptr);
    if (!tmpl) break;  // a missing page: the sheet does not open
    qvp::TagDialogTemplate(tmpl, p.id);
    templates.push_back(tmpl);
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
    page.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(tmpl);
    page.pfnDlgProc = p.proc;
    sheetPages.push_back(page);
  }
  if (sheetPages.size() == std::size(pages)) {
    char caption[256];
    LoadLangText(kTextSheetCaption, caption);
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE says that `ppsp` points to an array of page structures rather than page
    // handles.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP | PSH_WIZARD | PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.pszCaption = caption;
    header.nPages = UINT(sheetPages.size());
    header.nStartPage = 0;
    header.ppsp = sheetPages.data();
    PropertySheetA(&header);
  }
  // Runs whether or not the sheet opened, so the templates gathered before a missing page are
  // freed too. Each is tagged with 0 while its memory is still valid, then released.
  for (char* t : templates) {
    qvp::TagDialogTemplate(t, 0);
    QVUI_MyFree(t);
  }
}

}  // namespace host
