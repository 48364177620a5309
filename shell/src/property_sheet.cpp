// The child-window property sheet: a framework window holding a tab strip, the pages as child
// dialogs and the buttons OK, Cancel and Help. Each sheet keeps its own "page shown" and names
// itself as the sender of its notifications, so two sheets open at once never hide or notify
// each other's pages.
#include "qvshell/property_sheet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cwindow_internal.h"
#include "qvshell/rescache.h"
#include "qvshell/window.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/strings.h"

namespace {

// Styles a page template loses and gains so that it becomes a control of the sheet.
constexpr DWORD kPageStyleKeep = 0x6F37FF7Fu;
constexpr DWORD kPageStyleAdd = WS_CHILD | DS_CONTROL;

HMENU NextChildId() { return reinterpret_cast<HMENU>(static_cast<intptr_t>(CWindow::nGlobalChildId++)); }

class CPropSheet;

class CTab : public CWindow {
 public:
  CTab(CWindow* parent, CPropSheet* sheet);
  LRESULT OnNotify(WORD id, NMHDR* header) override;

 private:
  CPropSheet* m_sheet;
};

class CPushButton : public CWindow {
 public:
  CPushButton(CWindow* parent, const char* text)
      : CWindow(parent, CreateWindowExA(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent->GetHwnd(),
                                        NextChildId(), nullptr, nullptr)) {}
  // A click reaches the sheet as if the sheet had received the command itself.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (CWindow* parent = GetParentObject()) parent->OnCommand(wParam, lParam);
    return 0;
  }
};

class CPropSheet : public CWindow {
 public:
  explicit CPropSheet(const PROPSHEETHEADERA* header);
  ~CPropSheet() override;

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy() override;
  LRESULT OnWindowPosChanged(WINDOWPOS* position) override;
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Hides the page shown and shows the selected tab's page over the tab's display area.
  void ShowSelectedPage();
  int HandleKey(MSG* message);
  HWND ShownPage() const { return m_shown; }

 private:
  void AddPage(const PROPSHEETHEADERA* header, UINT index, SIZE* size, int* select);
  // Sends `code` to `to`, naming this sheet as the sender; wParam `id`.
  LRESULT Notify(HWND to, UINT code, WPARAM id) const;
  std::vector<HWND> Descendants() const;

  CTab* m_tab = nullptr;
  CPushButton* m_ok = nullptr;
  CPushButton* m_cancel = nullptr;
  CPushButton* m_help = nullptr;
  HFONT m_font = nullptr;
  HWND m_owner = nullptr;
  HWND m_shown = nullptr;
  std::vector<HWND> m_pages;
  std::vector<char*> m_templates;  // template copies loaded here, kept while their pages live
};

// The pages lie over the tab strip as its siblings: the strip must not paint over them.
CTab::CTab(CWindow* parent, CPropSheet* sheet)
    : CWindow(parent, CreateWindowExA(0, WC_TABCONTROLA, "CTab",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | TCS_MULTILINE,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                      parent->GetHwnd(), NextChildId(), nullptr, nullptr)),
      m_sheet(sheet) {}

LRESULT CTab::OnNotify(WORD, NMHDR* header) {
  if (header && header->code == TCN_SELCHANGE) m_sheet->ShowSelectedPage();
  return 0;
}

CPropSheet::CPropSheet(const PROPSHEETHEADERA* header) : CWindow(nullptr, nullptr) {
  m_owner = header->hwndParent;
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CPropSheet", WS_CHILD | WS_VISIBLE, CW_USEDEFAULT,
                       CW_USEDEFAULT, 100, 100, m_owner, nullptr, nullptr, nullptr));
  if (!m_hWnd) return;
  m_font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_ROMAN, "Helv");
  m_tab = new CTab(this, this);
  m_ok = new CPushButton(this, "OK");
  m_cancel = new CPushButton(this, "Cancel");
  m_help = new CPushButton(this, "Help");
  for (CWindow* w : {static_cast<CWindow*>(m_tab), static_cast<CWindow*>(m_ok), static_cast<CWindow*>(m_cancel),
                     static_cast<CWindow*>(m_help)}) {
    SendMessageA(w->GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  }
  SIZE size{300, 200};
  const bool byCaption = (header->dwFlags & PSH_USEPSTARTPAGE) != 0;
  int select = byCaption ? 0 : static_cast<int>(header->nStartPage);
  for (UINT i = 0; header->ppsp && i < header->nPages; ++i) AddPage(header, i, &size, &select);
  MoveWindow(m_tab->GetHwnd(), 5, 5, size.cx, size.cy, TRUE);
  RECT all{0, 0, size.cx + 10, size.cy + 45};
  SendMessageA(m_tab->GetHwnd(), TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&all));
  // The resize lays the sheet out, which shows the first page; the start page appears when the
  // owner places the sheet.
  SetWindowPos(m_hWnd, nullptr, 0, 0, all.right - all.left, all.bottom - all.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageA(m_tab->GetHwnd(), TCM_SETCURSEL, static_cast<WPARAM>(select), 0);
}

void CPropSheet::AddPage(const PROPSHEETHEADERA* header, UINT index, SIZE* size, int* select) {
  const PROPSHEETPAGEA& page = header->ppsp[index];
  char* copy = nullptr;
  if (page.dwFlags & PSP_DLGINDIRECT) {
    // An in-memory template is the caller's own writable copy; its style is changed in place.
    copy = const_cast<char*>(reinterpret_cast<const char*>(page.pResource));
    if (!copy) return;
  } else {
    int bytes = 0;
    copy = QVUI_LANGDLGBOX_MAKEINTRESOURCE_WRITABLE(static_cast<UINT>(reinterpret_cast<uintptr_t>(page.pszTemplate)),
                                                    &bytes, page.hInstance);
    if (!copy || bytes < static_cast<int>(sizeof(DLGTEMPLATE))) {
      std::free(copy);
      return;
    }
    m_templates.push_back(copy);
  }
  DWORD style;
  std::memcpy(&style, copy, sizeof style);
  style = (style & kPageStyleKeep) | kPageStyleAdd;
  std::memcpy(copy, &style, sizeof style);
  HWND dlg = CreateDialogIndirectParamA(CWindow::hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(copy), m_hWnd,
                                        page.pfnDlgProc, reinterpret_cast<LPARAM>(&page));
  if (!dlg) return;
  ShowWindow(dlg, SW_HIDE);
  m_pages.push_back(dlg);
  char caption[100] = "";
  GetWindowTextA(dlg, caption, sizeof caption);
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = caption;
  item.lParam = reinterpret_cast<LPARAM>(dlg);
  const int at = static_cast<int>(SendMessageA(m_tab->GetHwnd(), TCM_INSERTITEMA, index, reinterpret_cast<LPARAM>(&item)));
  if ((header->dwFlags & PSH_USEPSTARTPAGE) && header->pStartPage && lstrcmpiA(caption, header->pStartPage) == 0)
    *select = at;
  RECT r;
  if (GetWindowRect(dlg, &r)) {
    if (r.right - r.left > size->cx) size->cx = r.right - r.left;
    if (r.bottom - r.top > size->cy) size->cy = r.bottom - r.top;
  }
}

CPropSheet::~CPropSheet() {
  delete m_tab;
  delete m_ok;
  delete m_cancel;
  delete m_help;
  if (m_font) DeleteObject(m_font);
  for (char* copy : m_templates) {
    qvp::TagDialogTemplate(copy, 0);
    std::free(copy);
  }
}

LRESULT CPropSheet::OnDestroy() {
  for (HWND page : m_pages)
    if (IsWindow(page)) DestroyWindow(page);
  const LRESULT result = DefWindowProcA(m_hWnd, WM_DESTROY, 0, 0);
  // The window is going already: the object must not destroy it a second time.
  m_hWnd = nullptr;
  delete this;
  return result;
}

LRESULT CPropSheet::Notify(HWND to, UINT code, WPARAM id) const {
  PSHNOTIFY n{};
  n.hdr.hwndFrom = m_hWnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  return SendMessageA(to, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&n));
}

std::vector<HWND> CPropSheet::Descendants() const {
  std::vector<HWND> all;
  EnumChildWindows(
      m_hWnd,
      [](HWND w, LPARAM out) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

bool IsDialogWindow(HWND w) {
  char name[16] = "";
  GetClassNameA(w, name, sizeof name);
  return std::strcmp(name, "#32770") == 0;
}

LRESULT CPropSheet::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  auto from = [&](CPushButton* b) { return b && id == GetDlgCtrlID(b->GetHwnd()); };
  if (id == IDOK || from(m_ok)) {
    for (HWND w : Descendants()) {
      if (!IsWindow(w)) continue;
      const bool dialog = IsDialogWindow(w);
      if (dialog) SetWindowLongPtrA(w, DWLP_MSGRESULT, 0);
      Notify(w, PSN_APPLY, static_cast<WPARAM>(GetDlgCtrlID(w)));
      if (dialog && IsWindow(w) && GetWindowLongPtrA(w, DWLP_MSGRESULT) == PSNRET_INVALID_NOCHANGEPAGE) return -1;
    }
    SendMessageA(m_owner, WM_COMMAND, IDOK, 0);
    return 0;
  }
  if (id == IDCANCEL || from(m_cancel)) {
    for (HWND w : Descendants())
      if (IsWindow(w)) Notify(w, PSN_RESET, static_cast<WPARAM>(GetDlgCtrlID(w)));
    SendMessageA(m_owner, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  if (id == QVUI_SHEET_HELP || from(m_help)) {
    if (m_shown) Notify(m_shown, PSN_HELP, static_cast<WPARAM>(GetDlgCtrlID(m_hWnd)));
    return 0;
  }
  return -1;
}

LRESULT CPropSheet::OnWindowPosChanged(WINDOWPOS* position) {
  RECT client;
  if (m_tab && GetClientRect(m_hWnd, &client)) {
    const LONG units = GetDialogBaseUnits();
    const int bw = LOWORD(units) * 40 / 4, bh = HIWORD(units) * 12 / 8;
    const int w = client.right, h = client.bottom;
    MoveWindow(m_tab->GetHwnd(), 5, 5, w - 10, h - 5 - (bh + 15), TRUE);
    const int y = h - 5 - bh;
    MoveWindow(m_help->GetHwnd(), w - 5 - bw, y, bw, bh, TRUE);
    MoveWindow(m_cancel->GetHwnd(), w - 10 - 2 * bw, y, bw, bh, TRUE);
    MoveWindow(m_ok->GetHwnd(), w - 15 - 3 * bw, y, bw, bh, TRUE);
    ShowSelectedPage();
  }
  return CWindow::OnWindowPosChanged(position);
}

void CPropSheet::ShowSelectedPage() {
  HWND tab = m_tab->GetHwnd();
  if (m_shown && IsWindow(m_shown)) ShowWindow(m_shown, SW_HIDE);
  m_shown = nullptr;
  const int sel = static_cast<int>(SendMessageA(tab, TCM_GETCURSEL, 0, 0));
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (sel < 0 || !SendMessageA(tab, TCM_GETITEMA, sel, reinterpret_cast<LPARAM>(&item))) return;
  HWND page = reinterpret_cast<HWND>(item.lParam);
  if (!IsWindow(page)) return;
  m_shown = page;
  RECT area;
  GetClientRect(tab, &area);
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  MapWindowPoints(tab, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
  // The pages were made after the tab strip and stay above it; the z-order is left alone.
  SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_SHOWWINDOW | SWP_NOZORDER);
  SetFocus(tab);
  Notify(page, PSN_SETACTIVE, static_cast<WPARAM>(GetDlgCtrlID(tab)));
}

LRESULT CPropSheet::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PSM_CANCELTOCLOSE) {
    SetWindowTextA(m_ok->GetHwnd(), "Close");
    EnableWindow(m_cancel->GetHwnd(), FALSE);
  } else if (message == PSM_SETCURSEL) {
    SendMessageA(m_tab->GetHwnd(), TCM_SETCURSEL, wParam, 0);
    ShowSelectedPage();
  }
  return CWindow::OnMessage(window, message, wParam, lParam);
}

// Tab and Shift+Tab: the focus cycles tab strip -> page's tab stops -> OK -> Cancel -> Help ->
// tab strip; inside the page the dialog manager moves it, except off its ends.
int CPropSheet::HandleKey(MSG* message) {
  HWND page = m_shown;
  const bool tabKey = message->message == WM_KEYDOWN && message->wParam == VK_TAB;
  if (!tabKey) return page ? IsDialogMessageA(page, message) : 0;
  const bool back = GetAsyncKeyState(VK_SHIFT) < 0;
  HWND focus = GetFocus();
  HWND first = page ? GetNextDlgTabItem(page, nullptr, FALSE) : nullptr;
  HWND last = page ? GetNextDlgTabItem(page, nullptr, TRUE) : nullptr;
  HWND tab = m_tab->GetHwnd(), ok = m_ok->GetHwnd(), cancel = m_cancel->GetHwnd(), help = m_help->GetHwnd();
  // The ring without the page: a disabled button (Cancel after PSM_CANCELTOCLOSE) is passed by.
  auto step = [&](HWND from, bool backwards) -> HWND {
    const HWND ring[] = {tab, first, ok, cancel, help};
    int at = 0;
    for (int i = 0; i < 5; ++i)
      if (ring[i] == from) at = i;
    for (int n = 0; n < 5; ++n) {
      at = backwards ? (at + 4) % 5 : (at + 1) % 5;
      HWND to = (backwards && ring[at] == first) ? last : ring[at];
      if (to && IsWindowEnabled(to)) return to;
    }
    return nullptr;
  };
  HWND to = nullptr;
  if (focus == tab || focus == ok || focus == cancel || focus == help) {
    to = step(focus, back);
  } else if (page && focus && IsChild(page, focus)) {
    if (!back && (focus == last || IsChild(last, focus)))
      to = step(first, false);
    else if (back && (focus == first || IsChild(first, focus)))
      to = tab;
    else
      return IsDialogMessageA(page, message);
  } else {
    return page ? IsDialogMessageA(page, message) : 0;
  }
  if (!to) return 0;
  SetFocus(to);
  return 1;
}

}  // namespace

extern "C" {

HWND QVUI_PropertySheet(const PROPSHEETHEADERA* header) {
  if (!header) return nullptr;
  auto* sheet = new CPropSheet(header);
  HWND window = sheet->GetHwnd();
  if (!window) delete sheet;
  return window;
}

int IsPropertySheetMessage(void* sheet, MSG* message) {
  if (!sheet || !message) return 0;
  auto* object = dynamic_cast<CPropSheet*>(qvui::LiveWindowObject(static_cast<HWND>(sheet)));
  if (!object || !IsWindow(static_cast<HWND>(sheet))) return 0;
  return object->HandleKey(message);
}

}  // extern "C"
