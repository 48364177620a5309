// Modal property sheets and wizards: a dialog holding a tab strip (or the wizard's button row),
// the pages as child dialogs made from rewritten copies of their templates, the page-change
// protocol (PSN_KILLACTIVE may refuse, PSN_SETACTIVE follows) and the buttons' notifications.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qvwin/controls.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/propsheet.h"
#include "qvwin/strings.h"
#include "qvwin/system.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"
#include "win_dialog.h"

namespace qvp::win {
namespace {

// The tab strip is driven only through its messages, so any "SysTabControl32" serves.
constexpr UINT kTcmFirst = 0x1300;
constexpr UINT kTcmGetCurSel = kTcmFirst + 11;
constexpr UINT kTcmSetCurSel = kTcmFirst + 12;
constexpr UINT kTcmInsertItemA = kTcmFirst + 7;
constexpr UINT kTcmAdjustRect = kTcmFirst + 40;
// Notification codes are negative numbers held in a UINT: 0U - 551U wraps to 0xFFFFFDD9, which is
// what NMHDR's code field carries.
constexpr UINT kTcnSelChange = 0U - 551U;
constexpr UINT kTcnSelChanging = 0U - 552U;
constexpr UINT kTcifText = 0x0001;
struct TabItem {  // the layout of TCITEMA
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

// Window property that holds the Sheet pointer from Init until WM_DESTROY. SheetProc and the test
// helpers find the sheet through it.
constexpr const char* kSheetProp = "QvPropSheet";
constexpr int kMargin = 7;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kGap = 6;
constexpr size_t kUnboundedTemplate = size_t{1} << 24;  // in-memory templates carry no size
// What a page's template may not keep: it becomes a child control of the sheet.
constexpr DWORD kPageStyleClear = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED |
                                  WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME | DS_CENTER | DS_ABSALIGN |
                                  DS_SYSMODAL;
constexpr DWORD kPageStyleSet = WS_CHILD | DS_CONTROL | DS_3DLOOK;

// One page of a sheet. Its window is made on the first visit, so hwnd stays null for pages the
// user has not reached, and notifications to the pages skip those.
struct Page {
  std::vector<uint8_t> record;  // the caller's PROPSHEETPAGEA (dwSize bytes), handed to the page
  HPROPSHEETPAGE handle = nullptr;  // when the caller gave handles: destroyed with the sheet
  std::string tmpl;                 // the rewritten template
  int templateId = 0;
  std::string title;
  SIZE size{0, 0};  // pixels
  HWND hwnd = nullptr;
  // Set at the first attempt to create the window, so a page that failed is not tried, nor its
  // callback asked, again.
  bool tried = false;

  // The record is at least a whole PROPSHEETPAGEA. Moving a Page keeps the record's buffer, but
  // resizing the record would break the pointer the page received at creation.
  PROPSHEETPAGEA& Psp() { return *reinterpret_cast<PROPSHEETPAGEA*>(record.data()); }
};

// State of one open sheet, shared by the functions below. PropertySheetA owns it while a modal
// sheet runs; once a modeless sheet is up, its window owns it and frees it on WM_DESTROY.
struct Sheet {
  PROPSHEETHEADERA header{};
  bool wizard = false;
  bool modeless = false;  // a child window of its parent that reports OK and Cancel to it
  bool ownedByWindow = false;  // modeless: freed when its window goes
  std::vector<Page> pages;
  // Index of the shown page, -1 until the first Activate succeeds; check it before indexing pages.
  int cur = -1;
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  // Where pages go, in the sheet's client coordinates; Layout must fill it before a page is
  // created.
  RECT pageRect{};
  bool applied = false;
  INT_PTR restart = 0;
  // Page windows with unsaved changes; the Apply button is disabled again when the last one
  // leaves.
  std::set<HWND> changed;
  DWORD wizButtons = PSWIZB_NEXT;
  std::string finishText;
  bool anyHelp = false;
  bool ended = false;      // closed by its buttons
  bool abandoned = false;  // ended from outside (modal time-out, quitting): a cancel
  HHOOK keyHook = nullptr;
  Sheet* outerKeySheet = nullptr;  // a sheet this one was opened from
};

// ---- Records ----

std::vector<uint8_t> CopyRecord(const PROPSHEETPAGEA* p) {
  // A larger dwSize keeps the caller's own bytes after the standard fields, and the page gets them
  // along with the record.
  size_t n = std::max<size_t>(p->dwSize, sizeof(PROPSHEETPAGEA));
  std::vector<uint8_t> out(n, 0);
  std::memcpy(out.data(), p, std::max<size_t>(std::min<size_t>(p->dwSize, n), sizeof(PROPSHEETPAGEA)));
  return out;
}

// A text argument given as a string or as a string resource id of `inst`.
std::string TextArg(HINSTANCE inst, LPCSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  // Starts empty; a resource string longer than 511 characters is cut.
  char buf[512] = "";
  LoadStringA(inst, LOWORD(reinterpret_cast<uintptr_t>(text)), buf, sizeof buf);
  return buf;
}

// Reads a page's template and prepares the child-dialog copy; false when it cannot be had.
bool PreparePage(Page& pg) {
  PROPSHEETPAGEA& p = pg.Psp();
  std::optional<DialogTemplate> t;
  if (p.dwFlags & PSP_DLGINDIRECT) {
    if (!p.pResource) return false;
    t = DecodeDialogTemplate(p.pResource, kUnboundedTemplate);
    pg.templateId = TemplateTag(p.pResource);
  } else {
    size_t size = 0;
    const void* bytes = FindDialogTemplate(p.hInstance, p.pszTemplate, &size);
    if (!bytes) return false;
    t = DecodeDialogTemplate(bytes, size);
    pg.templateId = NameId(p.pszTemplate);
  }
  if (!t) return false;
  pg.title = (p.dwFlags & PSP_USETITLE) ? TextArg(p.hInstance, p.pszTitle) : t->title;
  // Clearing WS_VISIBLE matters as much as adding WS_CHILD: the page stays hidden until it accepts
  // PSN_SETACTIVE and Activate shows it.
  t->style = (t->style & ~kPageStyleClear) | kPageStyleSet;
  // Lets Tab move from the sheet's own controls into those of the page.
  t->exstyle |= WS_EX_CONTROLPARENT;
  auto bytes = EncodeDialogTemplate(*t);
  if (!bytes) return false;
  pg.tmpl = std::move(*bytes);
  // Dialog units to pixels with base units of 6 by 13: a template of 200 by 160 becomes 300 by
  // 260.
  pg.size = {MulDiv(t->cx, 6, 4), MulDiv(t->cy, 13, 8)};
  return true;
}

// ---- Notifications ----

LRESULT Notify(Sheet& s, HWND page, UINT code, LPARAM lParam = 0) {
  // A missing or destroyed page answers 0, which callers read as consent, so it cannot block a
  // page change or a close.
  if (!page || !IsWindow(page)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

HWND Button(Sheet& s, int id) { return GetDlgItem(s.hwnd, id); }

bool Usable(HWND b) { return b && IsWindowVisible(b) && IsWindowEnabled(b); }

// ---- Buttons and layout ----

void UpdateWizardButtons(Sheet& s) {
  DWORD f = s.wizButtons;
  bool hasFinish = s.header.dwFlags & PSH_WIZARDHASFINISH;
  // Finish shows when the header asks for it throughout, when a finish text is set, or when the
  // page's flags name it, even as disabled. With PSWIZB_BACK | PSWIZB_FINISH and no finish text,
  // Finish is shown and enabled, and unless the header asks for Finish throughout, Next is hidden.
  bool finishShown = hasFinish || !s.finishText.empty() || (f & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH));
  bool finishOn = !s.finishText.empty() || (f & PSWIZB_FINISH) || (hasFinish && !(f & PSWIZB_DISABLEDFINISH));
  HWND back = Button(s, QV_PSH_BACK_ID), next = Button(s, QV_PSH_NEXT_ID), fin = Button(s, QV_PSH_FINISH_ID);
  EnableWindow(back, (f & PSWIZB_BACK) && s.finishText.empty());
  // A finish text marks the point of no return: Back and Next both go away and Finish alone
  // remains beside Cancel.
  ShowWindow(back, s.finishText.empty() ? SW_SHOWNA : SW_HIDE);
  EnableWindow(next, (f & PSWIZB_NEXT) != 0);
  ShowWindow(next, (!finishShown || hasFinish) && s.finishText.empty() ? SW_SHOWNA : SW_HIDE);
  if (!s.finishText.empty()) SetWindowTextA(fin, s.finishText.c_str());
  EnableWindow(fin, finishOn);
  ShowWindow(fin, finishShown ? SW_SHOWNA : SW_HIDE);
  int def = finishShown && finishOn && !IsWindowVisible(next) ? QV_PSH_FINISH_ID : QV_PSH_NEXT_ID;
  SendMessageA(s.hwnd, DM_SETDEFID, WPARAM(def), 0);
}

HWND MakeButton(Sheet& s, int id, const char* text, int x, int y, bool visible) {
  DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (visible ? WS_VISIBLE : 0u);
  HWND b = CreateWindowExA(0, "BUTTON", text, style, x, y, kButtonW, kButtonH, s.hwnd,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  // A new control does not take over its parent's font, so the dialog's font is passed on.
  SendMessageA(b, WM_SETFONT, SendMessageA(s.hwnd, WM_GETFONT, 0, 0), FALSE);
  return b;
}

// Sizes the sheet from its largest page, creates the buttons and places the window. It needs the
// tab strip with its tabs already in place, since the strip is asked how much room its rows take.
void Layout(Sheet& s) {
  int pw = 0, ph = 0;
  for (Page& p : s.pages) {
    pw = std::max<int>(pw, p.size.cx);
    ph = std::max<int>(ph, p.size.cy);
  }
  // The pages are at least as wide as the row of buttons under them.
  bool help = s.anyHelp || (s.header.dwFlags & PSH_HASHELP);
  int buttons = s.wizard ? 3 + ((s.header.dwFlags & PSH_WIZARDHASFINISH) ? 1 : 0)
                         : 2 + ((s.header.dwFlags & PSH_NOAPPLYNOW) ? 0 : 1);
  buttons += help ? 1 : 0;
  // The last button has no gap after it: three buttons need 3 * (75 + 6) - 6 = 237 pixels.
  pw = std::max(pw, buttons * (kButtonW + kGap) - kGap);
  ph = std::max(ph, kButtonH);
  int width, buttonsY;
  if (s.wizard) {
    s.pageRect = {kMargin, kMargin, kMargin + pw, kMargin + ph};
    HWND line = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, kMargin,
                                s.pageRect.bottom + kMargin, pw, 2, s.hwnd, nullptr, nullptr, nullptr);
    (void)line;
    buttonsY = s.pageRect.bottom + 2 * kMargin + 2;
  } else {
    // The tab strip's frame around the display area; its own answer when it is there.
    RECT tr{0, 0, pw, ph};
    if (s.tab) {
      MoveWindow(s.tab, 0, 0, pw, ph, FALSE);  // the rows the tabs take depend on the width
      // TRUE turns a display area into the strip's outer rectangle; the FALSE call further down
      // goes the other way, to find where the pages belong.
      SendMessageA(s.tab, kTcmAdjustRect, TRUE, reinterpret_cast<LPARAM>(&tr));
    } else {
      tr = {-4, -24, pw + 4, ph + 4};
    }
    OffsetRect(&tr, kMargin - tr.left, kMargin - tr.top);
    if (s.tab) MoveWindow(s.tab, tr.left, tr.top, tr.right - tr.left, tr.bottom - tr.top, FALSE);
    RECT disp = tr;
    if (s.tab) {
      RECT c{0, 0, tr.right - tr.left, tr.bottom - tr.top};
      SendMessageA(s.tab, kTcmAdjustRect, FALSE, reinterpret_cast<LPARAM>(&c));
      disp = {tr.left + c.left, tr.top + c.top, tr.left + c.right, tr.top + c.bottom};
    } else {
      disp = {tr.left + 4, tr.top + 24, tr.right - 4, tr.bottom - 4};
    }
    s.pageRect = disp;
    // From here pw is the width of the whole strip with its frame, so the right margin is measured
    // from the strip and not from the page.
    pw = tr.right - kMargin;
    buttonsY = tr.bottom + kMargin;
  }
  width = kMargin + pw + kMargin;
  // Buttons from the right: Help, Cancel, then Apply or Finish / Next, Back.
  int x = width - kMargin;
  // x is the right edge of the free space; each call takes one button's width and a gap from it,
  // so the order of the calls is the order from right to left.
  auto place = [&](int id, const char* text, bool visible) {
    x -= kButtonW;
    MakeButton(s, id, text, x, buttonsY, visible);
    x -= kGap;
  };
  if (help) place(IDHELP, "Help", true);
  if (s.wizard) {
    place(IDCANCEL, "Cancel", true);
    bool hasFinish = s.header.dwFlags & PSH_WIZARDHASFINISH;
    place(QV_PSH_FINISH_ID, "Finish", hasFinish);
    // Gives back the slot just used. In a wizard with pages 300 wide and no Help, Cancel lands at
    // x 232, Finish and Next both at 151.
    if (!hasFinish) x += kButtonW + kGap;  // Finish takes Next's place when it shows
    place(QV_PSH_NEXT_ID, "&Next >", true);
    // Takes back the gap, so Back touches Next: in the same wizard it covers 76 to 151.
    x += kGap;
    place(QV_PSH_BACK_ID, "< &Back", true);
  } else {
    if (!(s.header.dwFlags & PSH_NOAPPLYNOW)) {
      place(QV_PSH_APPLY_ID, "&Apply", true);
      // Nothing has changed yet; PSM_CHANGED enables it.
      EnableWindow(Button(s, QV_PSH_APPLY_ID), FALSE);
    }
    place(IDCANCEL, "Cancel", true);
    place(IDOK, "OK", true);
    SendMessageA(s.hwnd, DM_SETDEFID, IDOK, 0);
  }
  // The tab order: tab strip, page, buttons left to right.
  RECT client{0, 0, width, buttonsY + kButtonH + kMargin};
  RECT win = client;
  // Grows the client size by the caption and borders that the window's styles call for.
  AdjustWindowRectEx(&win, DWORD(GetWindowLongA(s.hwnd, GWL_STYLE)), FALSE, DWORD(GetWindowLongA(s.hwnd, GWL_EXSTYLE)));
  int w = win.right - win.left, h = win.bottom - win.top;
  if (s.modeless) {
    // A child sheet keeps the position its parent gave it and takes only the new size.
    SetWindowPos(s.hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    return;
  }
  RECT area;
  HWND owner = s.header.hwndParent;
  if (owner && IsWindow(owner)) {
    GetWindowRect(owner, &area);
  } else {
    // With no owner window the sheet is centred in the work area of the screen.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  SetWindowPos(s.hwnd, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
               w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Pages ----

bool CreatePage(Sheet& s, int i) {
  Page& pg = s.pages[size_t(i)];
  if (pg.hwnd) return true;
  if (pg.tried) return false;
  pg.tried = true;
  PROPSHEETPAGEA& p = pg.Psp();
  // A zero answer to PSPCB_CREATE refuses the page, and tried then keeps it refused.
  if ((p.dwFlags & PSP_USECALLBACK) && p.pfnCallback && !p.pfnCallback(nullptr, PSPCB_CREATE, &p)) return false;
  TagDialogTemplate(pg.tmpl.data(), pg.templateId);
  // The page's WM_INITDIALOG receives the sheet's copy of the record, not the caller's original.
  HWND page = CreateDialogIndirectParamA(p.hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(pg.tmpl.data()), s.hwnd,
                                         p.pfnDlgProc, reinterpret_cast<LPARAM>(&p));
  TagDialogTemplate(pg.tmpl.data(), 0);
  if (!page) return false;
  pg.hwnd = page;
  const RECT& r = s.pageRect;
  // Placing the page behind the strip in Z order makes Tab go from the strip into the page. In a
  // wizard s.tab is null, which means the top.
  SetWindowPos(page, s.tab, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  return true;
}

// Pages with a nonzero template id match by that id; a resource page without one matches by its
// raw template pointer. Returns -1 when nothing matches.
int IndexOfId(Sheet& s, LPARAM id) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    Page& pg = s.pages[i];
    bool match = pg.templateId ? pg.templateId == int(id)
                               : (!(pg.Psp().dwFlags & PSP_DLGINDIRECT) && pg.Psp().pszTemplate == reinterpret_cast<LPCSTR>(id));
    if (match) return int(i);
  }
  return -1;
}

int IndexOfHwnd(Sheet& s, HWND h) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].hwnd && s.pages[i].hwnd == h) return int(i);
  return -1;
}

// Shows page `i` after asking it (PSN_SETACTIVE): in a wizard a page may answer -1 to be
// skipped in the direction of travel, or a template id to send the sheet there instead.
bool Activate(Sheet& s, int i, int direction) {
  // Pages can send the sheet to each other in a circle, so the tries are limited to one more than
  // the number of pages.
  for (int hops = 0; hops <= int(s.pages.size()); ++hops) {
    if (i < 0 || i >= int(s.pages.size())) return false;
    if (!CreatePage(s, i)) {
      // Without a direction there is no neighbour to move on to, so a page that cannot be created
      // ends the attempt.
      if (!direction) return false;
      i += direction;
      continue;
    }
    Page& pg = s.pages[size_t(i)];
    LRESULT r = Notify(s, pg.hwnd, PSN_SETACTIVE);
    if (s.wizard && r == -1 && direction) {
      i += direction;
      continue;
    }
    if (s.wizard && r > 0) {
      // An id that is unknown, or that names the page just asked, is ignored and the page is
      // shown.
      int j = IndexOfId(s, r);
      if (j >= 0 && j != i) {
        i = j;
        continue;
      }
    }
    // The old page is hidden only now that the new one has accepted; on the failing paths above it
    // stays visible and current.
    if (s.cur >= 0 && s.cur != i && s.pages[size_t(s.cur)].hwnd) ShowWindow(s.pages[size_t(s.cur)].hwnd, SW_HIDE);
    s.cur = i;
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so this does not come back into Activate.
    if (s.tab && SendMessageA(s.tab, kTcmGetCurSel, 0, 0) != i) SendMessageA(s.tab, kTcmSetCurSel, WPARAM(i), 0);
    const RECT& rc = s.pageRect;
    SetWindowPos(pg.hwnd, s.tab, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (HWND help = Button(s, IDHELP)) EnableWindow(help, (pg.Psp().dwFlags & PSP_HASHELP) || (s.header.dwFlags & PSH_HASHELP));
    if (HWND first = GetNextDlgTabItem(pg.hwnd, nullptr, FALSE)) SetFocus(first);
    return true;
  }
  return false;
}

// Leaves the shown page for page `i`: the shown page may refuse (PSN_KILLACTIVE).
bool ChangeTo(Sheet& s, int i, int direction = 0) {
  if (i < 0 || i >= int(s.pages.size())) return false;
  // Choosing the shown page counts as success and sends it no notifications.
  if (i == s.cur) return true;
  if (s.cur >= 0 && Notify(s, s.pages[size_t(s.cur)].hwnd, PSN_KILLACTIVE)) return false;
  return Activate(s, i, direction);
}

// Marks the sheet as closed by its buttons, so WM_DESTROY sends no second round of PSN_RESET. A
// modal result is 0 when nothing was applied, otherwise the restart code or 1; Apply followed by
// Cancel therefore returns 1.
void End(Sheet& s) {
  s.ended = true;
  // A modeless window stays up; its owner learns of the end through PSM_GETRESULT or a null
  // PSM_GETCURRENTPAGEHWND.
  if (s.modeless) return;
  INT_PTR result = s.applied ? (s.restart ? s.restart : 1) : 0;
  EndDialog(s.hwnd, result);
}

// PSN_APPLY to every created page after the shown one let go; a refusal stops it.
bool Apply(Sheet& s, bool closing) {
  if (s.cur >= 0 && Notify(s, s.pages[size_t(s.cur)].hwnd, PSN_KILLACTIVE)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    HWND page = s.pages[i].hwnd;
    // A page that was not created holds no edits to save.
    if (!page) continue;
    // lParam is nonzero when the sheet closes after this (OK) and zero for Apply.
    LRESULT r = Notify(s, page, PSN_APPLY, closing);
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    if (r == PSNRET_INVALID) {
      // Brings up the refusing page so the user can correct it. Pages before it have already
      // applied and are not undone.
      Activate(s, int(i), 0);
      return false;
    }
  }
  s.applied = true;
  s.changed.clear();
  if (HWND apply = Button(s, QV_PSH_APPLY_ID)) EnableWindow(apply, FALSE);
  return true;
}

// The shown page alone may veto with PSN_QUERYCANCEL; after that each created page hears
// PSN_RESET.
void Cancel(Sheet& s) {
  if (s.cur >= 0 && Notify(s, s.pages[size_t(s.cur)].hwnd, PSN_QUERYCANCEL)) return;
  for (Page& pg : s.pages)
    if (pg.hwnd) Notify(s, pg.hwnd, PSN_RESET);
  End(s);
  // Sent after End, so a parent that asks PSM_GETRESULT from its handler already gets the final
  // result.
  if (s.modeless) SendMessageA(s.header.hwndParent, WM_COMMAND, IDCANCEL, 0);
}

void WizardStep(Sheet& s, int direction) {
  HWND page = s.cur >= 0 ? s.pages[size_t(s.cur)].hwnd : nullptr;
  LRESULT r = Notify(s, page, direction > 0 ? PSN_WIZNEXT : PSN_WIZBACK);
  if (r == -1) return;
  // The page's answer picks the target: 0 is the neighbour, a positive value a template id. An
  // unknown id gives -1 and the wizard stays; a step past the last page is refused by ChangeTo.
  int to = r > 0 ? IndexOfId(s, r) : s.cur + direction;
  if (to < 0) return;
  // A page named by id gets direction 0, so its -1 answer to PSN_SETACTIVE does not skip it.
  ChangeTo(s, to, r > 0 ? 0 : direction);
}

void Command(Sheet& s, int id) {
  // Late clicks on a modeless sheet that has ended but not yet been destroyed do nothing.
  if (s.ended) return;
  switch (id) {
    case IDOK:
      if (s.wizard) break;
      if (Apply(s, true)) {
        End(s);
        if (s.modeless) SendMessageA(s.header.hwndParent, WM_COMMAND, IDOK, 0);
      }
      break;
    case IDCANCEL:
      Cancel(s);
      break;
    case QV_PSH_APPLY_ID:
      Apply(s, false);
      break;
    case IDHELP:
      if (s.cur >= 0) Notify(s, s.pages[size_t(s.cur)].hwnd, PSN_HELP);
      break;
    case QV_PSH_BACK_ID:
      if (s.wizard) WizardStep(s, -1);
      break;
    case QV_PSH_NEXT_ID:
      if (s.wizard) WizardStep(s, +1);
      break;
    case QV_PSH_FINISH_ID:
      // Finish asks only the shown page, and a nonzero answer keeps the wizard open. No PSN_APPLY
      // is sent, so applied is set here for the result to be nonzero.
      if (s.wizard && s.cur >= 0 && !Notify(s, s.pages[size_t(s.cur)].hwnd, PSN_WIZFINISH)) {
        s.applied = true;
        End(s);
      }
      break;
    default:
      break;
  }
}

// Moves a tabbed sheet to page `i` as a click on its tab would: the strip asks its parent
// (TCN_SELCHANGING, where the shown page may refuse), changes, then reports TCN_SELCHANGE.
bool ChooseTab(Sheet& s, int i) {
  if (s.wizard || i < 0 || i >= int(s.pages.size())) return false;
  // Without a strip there is no one to send the notifications, so the change is made directly.
  if (!s.tab) return ChangeTo(s, i) && s.cur == i;
  NMHDR nm{s.tab, QV_PSH_TAB_ID, kTcnSelChanging};
  if (SendMessageA(s.hwnd, WM_NOTIFY, QV_PSH_TAB_ID, reinterpret_cast<LPARAM>(&nm))) return false;
  // The strip does not notify for a selection set by message, which is why both notifications are
  // sent by hand around it.
  SendMessageA(s.tab, kTcmSetCurSel, WPARAM(i), 0);
  nm.code = kTcnSelChange;
  SendMessageA(s.hwnd, WM_NOTIFY, QV_PSH_TAB_ID, reinterpret_cast<LPARAM>(&nm));
  // The new page may have failed and the strip been set back, so the outcome is read from cur.
  return s.cur == i;
}

// Ctrl+Tab and Ctrl+Page Down go to the next tab, with Shift or Page Up to the previous one.
// The keys reach the sheet through the message filter its modal loop runs.
thread_local Sheet* t_keySheet = nullptr;

// Message filter for the sheet's thread. It takes a key only when it is meant for the sheet or one
// of its descendants; other messages go on to the next hook.
LRESULT CALLBACK SheetKeys(int code, WPARAM w, LPARAM l) {
  auto* m = reinterpret_cast<MSG*>(l);
  Sheet* s = t_keySheet;
  if (code == MSGF_DIALOGBOX && s && !s->wizard && m && m->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
      (m->wParam == VK_TAB || m->wParam == VK_NEXT || m->wParam == VK_PRIOR) &&
      (m->hwnd == s->hwnd || IsChild(s->hwnd, m->hwnd)) && !s->pages.empty()) {
    bool back = m->wParam == VK_PRIOR || (m->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
    int n = int(s->pages.size());
    // Adding n - 1 steps back without going negative: with 3 pages, back from page 0 gives (0 + 2)
    // % 3 = 2.
    ChooseTab(*s, (s->cur + (back ? n - 1 : 1)) % n);
    // The key is swallowed even if the page refused to leave, so the dialog does not also treat it
    // as ordinary Tab movement.
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, w, l);
}

void SetTitle(Sheet& s, WPARAM style, LPCSTR text) {
  std::string t = TextArg(s.header.hInstance, text);
  if (style & PSH_PROPTITLE) t = "Properties for " + t;
  SetWindowTextA(s.hwnd, t.c_str());
}

// Builds the sheet inside its dialog. The order matters: SheetProc ignores messages until the
// property is set, Layout measures the strip with its tabs, and Activate needs the page rectangle
// and buttons from Layout. False means no start page could be shown.
bool Init(Sheet& s, HWND dlg) {
  s.hwnd = dlg;
  SetPropA(dlg, kSheetProp, reinterpret_cast<HANDLE>(&s));
  SetTitle(s, s.header.dwFlags & PSH_PROPTITLE, s.header.pszCaption);
  if (!s.wizard) {
    // Tabs that do not fit one row wrap to more rows, as a sheet's tabs do.
    s.tab = CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | TCS_MULTILINE, 0, 0, 100,
                            100, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(QV_PSH_TAB_ID)), nullptr, nullptr);
    if (s.tab) {
      SendMessageA(s.tab, WM_SETFONT, SendMessageA(dlg, WM_GETFONT, 0, 0), FALSE);
      for (size_t i = 0; i < s.pages.size(); ++i) {
        TabItem item{kTcifText, 0, 0, s.pages[i].title.data(), 0, -1, 0};
        SendMessageA(s.tab, kTcmInsertItemA, i, reinterpret_cast<LPARAM>(&item));
      }
    }
  }
  Layout(s);
  if (s.wizard) UpdateWizardButtons(s);
  int start = 0;
  if (s.header.dwFlags & PSH_USEPSTARTPAGE) {
    std::string want = TextArg(s.header.hInstance, s.header.pStartPage);
    // Titles are compared without case; with duplicates the last one wins, and with no match the
    // sheet starts at page 0.
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (lstrcmpiA(s.pages[i].title.c_str(), want.c_str()) == 0) start = int(i);
  } else if (s.header.nStartPage < s.pages.size()) {
    start = int(s.header.nStartPage);
  }
  // Both tries move forward over pages that cannot be created; the second starts over from the
  // first page.
  if (!Activate(s, start, +1) && !Activate(s, 0, +1)) return false;
  if ((s.header.dwFlags & PSH_USECALLBACK) && s.header.pfnCallback) s.header.pfnCallback(dlg, PSCB_INITIALIZED, 0);
  if (s.modeless) return true;  // its owner's loop passes it the keys (PSM_ISDIALOGMESSAGE)
  // Saved so that closing this sheet gives the tab keys back to the one it was opened from.
  s.outerKeySheet = t_keySheet;
  t_keySheet = &s;
  s.keyHook = SetWindowsHookExA(WH_MSGFILTER, SheetKeys, nullptr, GetCurrentThreadId());
  return true;
}

// A dialog procedure's own return value only says whether it handled the message; the answer for
// the sender has to go through DWLP_MSGRESULT.
LRESULT Reply(HWND dlg, LRESULT value) {
  SetWindowLongPtrA(dlg, DWLP_MSGRESULT, value);
  return TRUE;
}

void ReleasePage(HPROPSHEETPAGE h);

INT_PTR CALLBACK SheetProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    auto* sheet = reinterpret_cast<Sheet*>(l);
    // A failed Init closes the window at once: the modal call returns -1, and PropertySheetA finds
    // the modeless window gone.
    if (!Init(*sheet, dlg)) {
      if (sheet->modeless) DestroyWindow(dlg);
      else EndDialog(dlg, -1);
    }
    // FALSE keeps the dialog manager from moving the focus that Activate has already set.
    return FALSE;
  }
  auto* s = reinterpret_cast<Sheet*>(GetPropA(dlg, kSheetProp));
  // Messages that arrive before Init has set the property, or after WM_DESTROY has removed it, get
  // default handling.
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      Command(*s, LOWORD(w));
      // A modeless sheet whose pages refused OK answers nonzero, so whoever forwarded the
      // command stops there.
      return Reply(dlg, s->modeless && LOWORD(w) == IDOK && !s->ended ? 1 : 0);
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(l);
      if (!nm || nm->hwndFrom != s->tab || !s->tab) return FALSE;
      if (nm->code == kTcnSelChanging)
        return Reply(dlg, s->cur >= 0 && Notify(*s, s->pages[size_t(s->cur)].hwnd, PSN_KILLACTIVE) ? TRUE : FALSE);
      if (nm->code == kTcnSelChange) {
        int i = int(SendMessageA(s->tab, kTcmGetCurSel, 0, 0));
        // The strip has already moved to the new tab, so a page that cannot be shown means setting
        // it back to the current one.
        if (!Activate(*s, i, 0) && s->cur >= 0) SendMessageA(s->tab, kTcmSetCurSel, WPARAM(s->cur), 0);
      }
      return Reply(dlg, 0);
    }
    case WM_DESTROY:
      // A sheet ended from outside is a cancelled one: the pages still hear PSN_RESET.
      if (!s->ended) {
        s->abandoned = s->ended = true;
        for (Page& pg : s->pages)
          if (pg.hwnd) Notify(*s, pg.hwnd, PSN_RESET);
      }
      if (s->keyHook) UnhookWindowsHookEx(s->keyHook);
      if (t_keySheet == s) t_keySheet = s->outerKeySheet;
      RemovePropA(dlg, kSheetProp);
      // False while the window is still being created, so a sheet that fails in Init is not freed
      // here and PropertySheetA can still release its pages.
      if (s->ownedByWindow) {
        for (Page& pg : s->pages)
          if (pg.handle) ReleasePage(pg.handle);
        delete s;
      }
      return FALSE;
    case PSM_SETCURSEL: {
      // A page handle in lParam takes precedence over the index in wParam; an unknown handle
      // leaves -1, which ChangeTo refuses.
      int i = l ? -1 : int(w);
      if (l) {
        for (size_t k = 0; k < s->pages.size(); ++k)
          if (s->pages[k].handle == reinterpret_cast<HPROPSHEETPAGE>(l)) i = int(k);
      }
      return Reply(dlg, ChangeTo(*s, i));
    }
    case PSM_SETCURSELID:
      return Reply(dlg, ChangeTo(*s, IndexOfId(*s, l)));
    case PSM_CHANGED:
      s->changed.insert(reinterpret_cast<HWND>(w));
      if (HWND apply = Button(*s, QV_PSH_APPLY_ID)) EnableWindow(apply, TRUE);
      return Reply(dlg, 0);
    case PSM_UNCHANGED:
      s->changed.erase(reinterpret_cast<HWND>(w));
      // Other pages may still have changes, so Apply goes off only when the set is empty.
      if (HWND apply = Button(*s, QV_PSH_APPLY_ID); apply && s->changed.empty()) EnableWindow(apply, FALSE);
      return Reply(dlg, 0);
    case PSM_CANCELTOCLOSE:
      if (HWND ok = Button(*s, IDOK)) SetWindowTextA(ok, "Close");
      EnableWindow(Button(*s, IDCANCEL), FALSE);
      return Reply(dlg, 0);
    case PSM_RESTARTWINDOWS:
    case PSM_REBOOTSYSTEM:
      // The bits are combined and the reboot code includes the restart bit, so a reboot request
      // wins in either order.
      s->restart |= msg == PSM_REBOOTSYSTEM ? ID_PSREBOOTSYSTEM : ID_PSRESTARTWINDOWS;
      return Reply(dlg, 0);
    case PSM_QUERYSIBLINGS:
      for (Page& pg : s->pages) {
        if (!pg.hwnd) continue;
        // Pages are asked in order until one answers nonzero; pages not yet created are left out.
        if (LRESULT r = SendMessageA(pg.hwnd, PSM_QUERYSIBLINGS, w, l)) return Reply(dlg, r);
      }
      return Reply(dlg, 0);
    case PSM_APPLY:
      return Reply(dlg, Apply(*s, false));
    case PSM_SETTITLEA:
      SetTitle(*s, w, reinterpret_cast<LPCSTR>(l));
      return Reply(dlg, 0);
    case PSM_SETWIZBUTTONS:
      s->wizButtons = DWORD(l);
      if (s->wizard) UpdateWizardButtons(*s);
      return Reply(dlg, 0);
    case PSM_SETFINISHTEXTA:
      s->finishText = TextArg(s->header.hInstance, reinterpret_cast<LPCSTR>(l));
      if (s->wizard) UpdateWizardButtons(*s);
      return Reply(dlg, 0);
    case PSM_PRESSBUTTON: {
      // The position in this table is the PSBTN_ number, so the order must not change: 0 is Back
      // and 6 is Help.
      static const int kIds[] = {QV_PSH_BACK_ID, QV_PSH_NEXT_ID, QV_PSH_FINISH_ID, IDOK, QV_PSH_APPLY_ID, IDCANCEL, IDHELP};
      // Goes through Command as a click would, and does nothing for a button that is absent,
      // hidden or disabled.
      if (w < std::size(kIds) && Usable(Button(*s, kIds[w]))) Command(*s, kIds[w]);
      return Reply(dlg, 0);
    }
    case PSM_GETTABCONTROL:
      return Reply(dlg, reinterpret_cast<LRESULT>(s->tab));
    case PSM_GETCURRENTPAGEHWND:
      // Null once the sheet has ended: the sign for a modeless owner's message loop to destroy the
      // window.
      return Reply(dlg, reinterpret_cast<LRESULT>(s->ended || s->cur < 0 ? nullptr : s->pages[size_t(s->cur)].hwnd));
    case PSM_ISDIALOGMESSAGE:
      return Reply(dlg, IsDialogMessageA(dlg, reinterpret_cast<LPMSG>(l)));
    case PSM_HWNDTOINDEX:
      return Reply(dlg, IndexOfHwnd(*s, reinterpret_cast<HWND>(w)));
    case PSM_INDEXTOHWND:
      return Reply(dlg, w < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[w].hwnd) : 0);
    case PSM_IDTOINDEX:
      return Reply(dlg, IndexOfId(*s, l));
    case PSM_INDEXTOID:
      return Reply(dlg, w < s->pages.size() ? LRESULT(s->pages[w].templateId) : 0);
    case PSM_GETRESULT:
      // -1 while the sheet is still open, then the same values End gives a modal sheet.
      return Reply(dlg, s->ended ? (s->applied ? (s->restart ? s->restart : 1) : 0) : -1);
    default:
      return FALSE;
  }
}

// The sheet's own dialog: no controls; Init adds them.
std::string SheetTemplate(const Sheet& s) {
  DialogTemplate t;
  t.style = s.modeless ? WS_CHILD | DS_CONTROL | DS_SETFONT | DS_3DLOOK | WS_CLIPCHILDREN
                       : WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_CLIPCHILDREN;
  t.exstyle = s.modeless ? WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  // Only a starting size; Layout sets the real one from the pages.
  t.cx = 200;
  t.cy = 100;
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  return EncodeDialogTemplate(t).value_or(std::string());
}

// What an HPROPSHEETPAGE points to: a private copy of the caller's record.
struct PageHandle {
  std::vector<uint8_t> record;
};

// Ends a page handle. The callback and the parent count are served from the record, so both come
// before the delete; the handle must not be used afterwards.
void ReleasePage(HPROPSHEETPAGE h) {
  auto* ph = reinterpret_cast<PageHandle*>(h);
  auto* p = reinterpret_cast<PROPSHEETPAGEA*>(ph->record.data());
  if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback) p->pfnCallback(nullptr, PSPCB_RELEASE, p);
  if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent) --*p->pcRefParent;
  delete ph;
}

}  // namespace
}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) {
  if (!page || page->dwSize < offsetof(PROPSHEETPAGEA, pfnCallback)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* ph = new PageHandle{CopyRecord(page)};
  auto* p = reinterpret_cast<PROPSHEETPAGEA*>(ph->record.data());
  // Counts the handle in the caller's counter; ReleasePage takes it off again.
  if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent) ++*p->pcRefParent;
  return reinterpret_cast<HPROPSHEETPAGE>(ph);
}

// For handles that were not given to a sheet. PropertySheetA releases the ones it takes over, and
// a second release would touch freed memory.
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ReleasePage(page);
  return TRUE;
}

// Collects the pages, then runs a modal sheet to its end or returns the window of a modeless one.
// A modeless sheet needs a parent and cannot be a wizard. Returns -1 with the last error set on
// failure.
INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA header) {
  bool modeless = header && (header->dwFlags & PSH_MODELESS);
  if (!header || !header->nPages || (!header->ppsp && !header->phpage) ||
      (modeless && ((header->dwFlags & PSH_WIZARD) || !header->hwndParent))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A modeless sheet lives as long as its window, which frees it.
  std::unique_ptr<Sheet> owned = std::make_unique<Sheet>();
  Sheet& s = *owned;
  s.header = *header;
  s.wizard = header->dwFlags & PSH_WIZARD;
  s.modeless = modeless;
  const auto* step = reinterpret_cast<const uint8_t*>(header->ppsp);
  for (UINT i = 0; i < header->nPages; ++i) {
    Page pg;
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
      const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(step);
      pg.record = CopyRecord(p);
      // Records in the array may be longer than the standard structure, so the walk advances by
      // each record's own dwSize and not by array index.
      step += p->dwSize >= sizeof(PROPSHEETPAGEA) ? p->dwSize : sizeof(PROPSHEETPAGEA);
    } else {
      pg.handle = header->phpage[i];
      if (!pg.handle) continue;
      // The sheet works on a copy; the handle keeps its own record for the release callback.
      pg.record = reinterpret_cast<PageHandle*>(pg.handle)->record;
    }
    bool ok = PreparePage(pg);
    s.anyHelp = s.anyHelp || (pg.Psp().dwFlags & PSP_HASHELP);
    // A page whose template cannot be read is dropped, so the pages after it move down one index.
    if (ok) s.pages.push_back(std::move(pg));
    else if (pg.handle) ReleasePage(pg.handle);
  }
  INT_PTR result = -1;
  if (modeless) {
    HWND sheet = nullptr;
    if (!s.pages.empty()) {
      std::string t = SheetTemplate(s);
      sheet = CreateDialogIndirectParamA(header->hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                         header->hwndParent, SheetProc, reinterpret_cast<LPARAM>(&s));
    }
    if (sheet && IsWindow(sheet)) {
      // From here WM_DESTROY deletes the sheet and releases its page handles, so neither may be
      // touched here again.
      owned.release()->ownedByWindow = true;
      return reinterpret_cast<INT_PTR>(sheet);
    }
    for (Page& pg : s.pages)
      if (pg.handle) ReleasePage(pg.handle);
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  if (!s.pages.empty()) {
    std::string t = SheetTemplate(s);
    result = DialogBoxIndirectParamA(header->hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), header->hwndParent,
                                     SheetProc, reinterpret_cast<LPARAM>(&s));
    // A sheet ended from outside did not pass through End, so its result is worked out here from
    // what was applied. A -1 from a failed Init is kept.
    if (s.abandoned && result != -1) result = s.applied ? 1 : 0;
  }
  for (Page& pg : s.pages)
    if (pg.handle) ReleasePage(pg.handle);
  if (result == -1) SetLastError(ERROR_INVALID_DATA);
  return result;
}

}  // extern "C"

namespace qvtest {

// Accepts the sheet itself or a direct child such as a page; it looks no further up than one
// parent.
HWND SheetOf(HWND w) {
  for (int i = 0; i < 2 && w; ++i, w = GetParent(w))
    if (GetPropA(w, kSheetProp)) return w;
  return nullptr;
}

HWND SheetPage(HWND w) {
  HWND sheet = SheetOf(w);
  return sheet ? reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
}

bool ChooseSheetPage(HWND w, int index) {
  // The property holds the live Sheet, so ChooseTab runs the same notifications as a click and the
  // shown page may refuse.
  HWND sheet = SheetOf(w);
  return sheet && ChooseTab(*reinterpret_cast<Sheet*>(GetPropA(sheet, kSheetProp)), index);
}

bool PressSheetButton(HWND w, int button) {
  // Same order as the table behind PSM_PRESSBUTTON, but pressed through Click on the sheet's
  // window.
  static const int kIds[] = {QV_PSH_BACK_ID, QV_PSH_NEXT_ID, QV_PSH_FINISH_ID, IDOK, QV_PSH_APPLY_ID, IDCANCEL, IDHELP};
  HWND sheet = SheetOf(w);
  if (!sheet || button < 0 || button >= int(std::size(kIds))) return false;
  return Click(sheet, kIds[button]);
}

}  // namespace qvtest
