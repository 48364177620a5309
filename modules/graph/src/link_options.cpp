/*
 * Runs the three pages of a settings sheet, and opens and closes that sheet as a modeless child of
 * the host's window. OnCreateOptionDialog makes a fresh analysis record, which the pages reach
 * through their LinkPageState, and OnCloseOptionDialog later hands the same record to
 * FinishLinkPropertySheet, so it has to follow the create call. The thread, time-out, agent and
 * delay entries go into the record when their page is left, and a failed check keeps the user on
 * the page. The extension lists bypass the record: they are written straight to the ini file, on
 * Apply and on leaving.
 */
#include "link_options.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file_types.h"
#include "link_module.h"
#include "link_sheets.h"
#include "qvshell/bitmap_cache.h"
#include "qvshell/drawing.h"
#include "qvshell/fonts.h"
#include "qvwin/controls.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "url_tools.h"

// FillAgents walks exactly fifty entries, so this size and its loop bound must change together. A
// few strings occur twice, such as "Mozilla/3.x (Win95)"; the search there stops at the first.
const char* const kBuiltInUserAgents[50] = {
    "Zovevevuv Rida Vidozizi", "Mozilla/2.0", "Mozilla/2.x (Mac68k)", "Mozilla/2.x (Macintosh; I PPC)",
    "Mozilla/2.x (MacPPC)", "Mozilla/2.x (OS/2)", "Mozilla/2.x (OS/2)/4.2", "Mozilla/2.x (Win16)",
    "Mozilla/2.x (Win95)", "Mozilla/2.x (WinNT)", "Mozilla/2.x (X11)", "Mozilla/3.0", "Mozilla/3.x",
    "Mozilla/3.x (Mac68k)", "Mozilla/3.x (Macintosh; I PPC)", "Mozilla/3.x (MacPPC)", "Mozilla/3.x (NeXTOS; PPC)",
    "Mozilla/3.x (OS/2)", "Mozilla/3.x (OS/2)/4.2", "Mozilla/3.x (Win16)", "Mozilla/3.x (Win95)",
    "Mozilla/3.x (Win95)", "Mozilla/3.x (WinNT)", "Mozilla/3.x (WinNT)", "Mozilla/3.x (X11)", "Mozilla/4.0",
    "Mozilla/4.0 (OS/2)", "Mozilla/4.0 (Win32: I)", "Mozilla/4.0 (Win95)", "Mozilla/4.0 (WinNT)",
    "MSIE 4.01 ( Windows 97)", "MSIE 4.70.1169 (Win95)", "MSIE/2.x ( Mac_68K)", "MSIE/2.x ( Mac_PPC)",
    "MSIE/2.x (Mac68k)", "MSIE/2.x (MacPPC)", "MSIE/2.x (WebTV)", "MSIE/2.x (Win31)", "MSIE/2.x (Win95)",
    "MSIE/2.x (WinNT)", "MSIE/3.01 MSIE/3.01", "MSIE/3.x ( 1024,768)", "MSIE/3.x (1024,768)", "MSIE/3.x (800,600",
    "MSIE/3.x (Mac68k)", "MSIE/3.x (MacPPC)", "MSIE/3.x (Win31)", "MSIE/3.x (Win32)", "MSIE/3.x (Win95)",
    "MSIE/3.x (WinNT)",
};

namespace {

// Section holding one key for each file type, whose value is the type's words separated by blanks.
constexpr const char* kExtensionsSection = "FileExtensions";

// ---- General Options ----

struct NumberField {
  // Three control ids, then the accepted limits and the value handed to ValidateNumberField as its
  // fallback.
  int edit, spin, range, minimum, maximum, fallback;
};
// Row order is tied to GeneralValue, which turns the row index into a record field. The second
// row, for example, accepts 1 to 600 with fallback 60 and ends up in dialupTimeout, so rows cannot
// be moved or added here alone.
const NumberField kGeneralFields[] = {
    {kThreadsEdit, kThreadsSpin, kThreadsRange, 1, 60, 20},
    {kConnectEdit, kConnectSpin, kConnectRange, 1, 600, 60},
    {kXmitEdit, kXmitSpin, kXmitRange, 1, 300, 30},
};

// Returning a pointer lets one mapping serve both directions: page set-up reads through it and
// CheckGeneral writes through it. An index other than 0 or 1 falls to generalPurposeTimeout.
int32_t* GeneralValue(LinkAnalysisDataStruct* r, int i) {
  return i == 0 ? &r->numThreads : i == 1 ? &r->dialupTimeout : &r->generalPurposeTimeout;
}

// Checks the three fields and stores each result at once, so the record can change even when the
// page is refused. The sheet stays on this page unless all three pass.
LRESULT CheckGeneral(HWND page, LinkPageState* s) {
  LinkAnalysisDataStruct* r = s->sheet->record;
  const int index = FindSheetPageIndex(kGeneralOptionsPage, s->sheet->table);
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    const NumberField& f = kGeneralFields[i];
    int value = 0;
    // The call stands left of `&& ok`, so short-circuiting cannot skip it: after a bad first field
    // the other two are still checked and stored.
    ok = ValidateNumberField(page, f.edit, f.minimum, f.maximum, f.fallback, index, &value) != 0 && ok;
    *GeneralValue(r, i) = value;
  }
  return ok ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
}

// ---- Netiquette ----

void FillAgents(HWND page, const char* current) {
  HWND combo = GetDlgItem(page, kAgentCombo);
  SendMessageA(combo, CB_LIMITTEXT, 64, 0);
  int selected = -1;
  for (int i = 0; i < 50; ++i) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kBuiltInUserAgents[i]));
    // The first match without regard to case wins. The array index doubles as the combo row, which
    // holds as long as the combo keeps its entries in the order they were added.
    if (selected < 0 && EqualsNoCase(kBuiltInUserAgents[i], current)) selected = i;
  }
  // A stored agent that is not built in gets a row of its own, so opening the page does not
  // replace it. An empty one adds nothing and falls to row 0.
  if (selected < 0 && current[0] != '\0')
    selected = static_cast<int>(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(current)));
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
}

// An empty agent ends the check before anything is stored. Once the agent is accepted it stays in
// the record even if the delay is then refused.
LRESULT CheckNetiquette(HWND page, LinkPageState* s) {
  LinkAnalysisDataStruct* r = s->sheet->record;
  HWND combo = GetDlgItem(page, kAgentCombo);
  char agent[128] = {};
  const LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when the text was typed instead of picked, and then the
  // edit part is read. CB_GETLBTEXT takes no buffer size, so the length is asked first: 127
  // characters fit with the terminator, 128 do not.
  if (sel >= 0 && SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) < static_cast<LRESULT>(sizeof agent))
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(agent));
  else
    GetWindowTextA(combo, agent, 64);
  if (agent[0] == '\0') {
    MessageBoxA(page, "Please enter a user agent name.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
    LinkSelectThisPage(page, s, kNetiquettePage);
    SetFocus(combo);
    return PSNRET_INVALID_NOCHANGEPAGE;
  }
  std::snprintf(r->userAgent, sizeof r->userAgent, "%.63s", agent);
  int delay = 0;
  const int ok = ValidateNumberField(page, kDelayEdit, 0, 60, 0, FindSheetPageIndex(kNetiquettePage, s->sheet->table),
                                     &delay);
  r->inBetweenDelay = delay;
  return ok ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
}

// ---- File Types ----

void ShowExtensions(HWND page, int row) {
  // Without the reset, words of the type shown before could remain beside those of the new one.
  SendDlgItemMessageA(page, kExtensionList, LB_RESETCONTENT, 0, 0);
  LoadFileExtensionLists(page, kExtensionList, row);
  // The page shows the stored words; the crawler loads its own lists when it starts.
  FreeFileExtensionLists(row);
}

// Puts the typed word in the list box unless it is there already, and leaves it as the one
// selected item either way. Nothing is stored until ApplyExtensions runs.
void AddExtension(HWND page) {
  HWND list = GetDlgItem(page, kExtensionList);
  // Index -1 addresses all items, so this clears the selection. It happens before the test for an
  // empty word, so Add with nothing typed still deselects.
  SendMessageA(list, LB_SETSEL, FALSE, -1);
  char word[32] = {};
  GetDlgItemTextA(page, kExtensionEdit, word, sizeof word);
  if (word[0] == '\0') return;
  // The search ignores case, so "HTM" is not added beside "htm"; it merely selects the existing
  // entry.
  LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(word));
  if (at == LB_ERR) at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(word));
  if (at >= 0) SendMessageA(list, LB_SETSEL, TRUE, at);
}

void RemoveExtensions(HWND page) {
  HWND list = GetDlgItem(page, kExtensionList);
  const LRESULT count = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
  // Covers LB_ERR as well as an empty selection, so the vector below is not sized from a negative
  // count.
  if (count <= 0) return;
  std::vector<int> selected(static_cast<size_t>(count));
  const LRESULT got = SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data()));
  // Keeps only the indexes really delivered; an error answer leaves an empty vector and nothing is
  // deleted.
  selected.resize(static_cast<size_t>(std::max<LRESULT>(got, 0)));
  // Highest index first, because each deletion moves the later items up. With 2 and 5 selected,
  // deleting 2 first would move the other word to 4, and index 5 would then remove a different
  // one.
  std::sort(selected.rbegin(), selected.rend());
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  for (int index : selected) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// Writes the current row's list; false (with the message) when it holds too many words.
bool ApplyExtensions(HWND page, LinkPageState* s) {
  HWND list = GetDlgItem(page, kExtensionList);
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  // Tested before anything is written, so a list of 101 words leaves the stored one as it was,
  // while 100 still pass.
  if (count > kMaxExtensions) {
    char text[128];
    std::snprintf(text, sizeof text, "Too many items in the list.  The maximum is %d.", kMaxExtensions);
    MessageBoxA(page, text, graph::kLinkCaption, MB_OK | MB_ICONINFORMATION);
    LinkSelectThisPage(page, s, kFileTypesPage);
    return false;
  }
  std::string words;
  for (int i = 0; i < count; ++i) {
    char word[64] = {};
    // LB_GETTEXT has no size limit of its own, so a word of 64 or more characters is left out of
    // the stored list.
    if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof word)) continue;
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(word));
    // Each word is followed by a blank: "htm" and "html" give "htm html ".
    if (word[0] != '\0') words += std::string(word) + " ";
  }
  const std::string ini = GetLinkIniPath();
  // The key's whole value is replaced. An emptied list stores an empty string and keeps the key,
  // since only a null value would delete it. The key is chosen by s->row, so the row must still be
  // the one whose words are on show.
  if (!WritePrivateProfileStringA(kExtensionsSection, kLinkFileTypes[s->row].key, words.c_str(), ini.c_str())) {
    MessageBoxA(page, "Disk write failure.  Disk space may be low...", graph::kLinkCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

}  // namespace

INT_PTR CALLBACK GeneralOptionsPageDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageState* s = LinkPageInit(page, lParam, 1081, {1058, 1060, 1061}, false);
    // Without a sheet there is no record to show, so the controls keep what the template gave
    // them.
    if (!s || !s->sheet) return TRUE;
    for (int i = 0; i < 3; ++i) {
      const NumberField& f = kGeneralFields[i];
      SetupSpinControl(page, f.spin, f.edit, f.range, f.minimum, f.maximum, 1, *GeneralValue(s->sheet->record, i));
    }
    return TRUE;
  }
  LinkPageState* s = LinkPageFor(page, message);
  if (!s || message != WM_NOTIFY) return FALSE;
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  // UDN_DELTAPOS comes before the spin control moves, which lets the proposed change be limited
  // first. Answering 0 lets the change go ahead.
  if (nm->code == UDN_DELTAPOS) {
    for (const NumberField& f : kGeneralFields) {
      if (static_cast<int>(nm->idFrom) == f.spin)
        ClampSpinDelta(page, f.spin, f.edit, f.minimum, f.maximum, reinterpret_cast<NMUPDOWN*>(lParam));
    }
    return LinkPageAnswer(page, 0);
  }
  if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return CheckGeneral(page, s); });
  return LinkPageCommonNotify(page, s, nm, kGeneralOptionsPage, 3046) ? TRUE : FALSE;
}

INT_PTR CALLBACK NetiquettePageDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageState* s = LinkPageInit(page, lParam, 1082, {1062, 1063}, false);
    if (!s || !s->sheet) return TRUE;
    FillAgents(page, s->sheet->record->userAgent);
    SetupSpinControl(page, kDelaySpin, kDelayEdit, kDelayRange, 0, 60, 10, s->sheet->record->inBetweenDelay);
    return TRUE;
  }
  LinkPageState* s = LinkPageFor(page, message);
  if (!s || message != WM_NOTIFY) return FALSE;
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  // Only the delay spin is handled here; a notification from another control goes on to the checks
  // below.
  if (nm->code == UDN_DELTAPOS && static_cast<int>(nm->idFrom) == kDelaySpin) {
    ClampSpinDelta(page, kDelaySpin, kDelayEdit, 0, 60, reinterpret_cast<NMUPDOWN*>(lParam));
    return LinkPageAnswer(page, 0);
  }
  if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return CheckNetiquette(page, s); });
  return LinkPageCommonNotify(page, s, nm, kNetiquettePage, 3033) ? TRUE : FALSE;
}

INT_PTR CALLBACK FileTypesPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageState* s = LinkPageInit(page, lParam, kExtensionEdit, {}, false);
    // The sheet is not tested, unlike on the other two pages, because the lists are loaded and
    // written without the record.
    if (!s) return TRUE;
    SetDlgItemTextA(page, kExtensionEdit, "");
    SendDlgItemMessageA(page, kExtensionEdit, EM_LIMITTEXT, 32, 0);
    for (const LinkFileTypeEntry& t : kLinkFileTypes)
      SendDlgItemMessageA(page, kFileTypeCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.displayName));
    SendDlgItemMessageA(page, kFileTypeCombo, CB_SETCURSEL, 0, 0);
    // The row is both the combo index and the index into kLinkFileTypes, which works because the
    // types are added in table order.
    s->row = 0;
    ShowExtensions(page, 0);
    return TRUE;
  }
  LinkPageState* s = LinkPageFor(page, message);
  if (!s) return FALSE;
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == kFileTypeCombo && HIWORD(wParam) == CBN_SELCHANGE) {
      const LRESULT row = SendDlgItemMessageA(page, kFileTypeCombo, CB_GETCURSEL, 0, 0);
      // A missing selection (-1) keeps the former row. The list is then loaded again from storage,
      // so edits to the former type that were not applied are not carried over.
      if (row >= 0 && row < 14) s->row = static_cast<int>(row);
      ShowExtensions(page, s->row);
    } else if (id == kAddExtension) {
      AddExtension(page);
    } else if (id == kRemoveExtensions) {
      RemoveExtensions(page);
    } else if (id == kSelectAll || id == kUnselectAll) {
      SendDlgItemMessageA(page, kExtensionList, LB_SETSEL, id == kSelectAll ? TRUE : FALSE, -1);
    } else if (id == kApplyExtensions) {
      // The result is not needed here, since ApplyExtensions has already told the user about a
      // failure and the page is not being left.
      ApplyExtensions(page, s);
    } else {
      return FALSE;
    }
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  // Leaving the page and OK apply the list at once, so it is written before the sheet goes.
  if (LinkPageLeaving(nm->code)) {
    return LinkPageAnswerLeaving(page, s, [&]() -> LRESULT {
      return ApplyExtensions(page, s) ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
    });
  }
  return LinkPageCommonNotify(page, s, nm, kFileTypesPage, 3036) ? TRUE : FALSE;
}

namespace graph {
namespace {

// Owns the record between the create and close calls, because the modeless sheet keeps using it
// after OnCreateOptionDialog has returned. Closing does not free it; the next create replaces it.
std::unique_ptr<LinkAnalysisDataStruct>& OptionsRecord() {
  static std::unique_ptr<LinkAnalysisDataStruct> record;
  return record;
}

// The size has to be given explicitly, as a char pointer does not carry it. Longer text is cut to
// N - 1 characters.
template <size_t N>
void CopyText(char* out, const char* text) {
  std::snprintf(out, N, "%s", text);
}

}  // namespace

// The picture, tab text and title are optional, and a null pointer skips that part. The rectangle
// is filled only when the picture is asked for too, since it is the picture's size placed at 0, 0.
HWND OnCreateOptionDialog(HWND parent, HBITMAP* picture, int rect[4], char tab[100], char title[100]) {
  if (picture) {
    *picture = QVUI_GetBitmapHandleFromCache(parent, kOptionsTabPicture, LinkModuleInstance(), nullptr);
    int width = 0, height = 0;
    QVUI_GetBitmapSize(*picture, &width, &height);
    if (rect) {
      rect[0] = rect[1] = 0;
      rect[2] = width;
      rect[3] = height;
    }
  }
  if (tab) CopyText<100>(tab, "Link\r\nAnalysis");
  if (title) CopyText<100>(title, "Link Analysis Options");
  // A fresh record each time: the settings as ZIROVEDA.INI holds them now.
  OptionsRecord().reset(new (std::nothrow) LinkAnalysisDataStruct());
  // The picture and texts may already be filled when this or a later step fails, so the returned
  // handle alone tells whether there is a sheet.
  if (!OptionsRecord()) return nullptr;
  PROPSHEETHEADERA header{};
  PROPSHEETPAGEA pages[5] = {};
  if (!BuildLinkPropertySheet(parent, OptionsRecord().get(), 0, "", kLinkOptionsSheet, 0, &header, pages))
    return nullptr;
  // A child of the options window, which forwards its OK and Cancel and destroys it.
  header.dwFlags |= PSH_MODELESS;
  // With PSH_MODELESS the call returns the sheet's window at once instead of waiting for it to
  // close. Both failure answers, -1 and 0, become null.
  const INT_PTR sheet = PropertySheetA(&header);
  return sheet == -1 || sheet == 0 ? nullptr : reinterpret_cast<HWND>(sheet);
}

// Answers 0 when no record was ever made. Only the value 1 counts as OK; another nonzero value is
// passed on as 0. The empty path matches the one given when the sheet was built.
int OnCloseOptionDialog(int ok) {
  if (!OptionsRecord()) return 0;
  return FinishLinkPropertySheet(nullptr, OptionsRecord().get(), "", &LinkOptionsSheetData(), ok == 1 ? 1 : 0);
}

}  // namespace graph
