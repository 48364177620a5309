/*
 * Shows a modal options window in which the general settings and the loaded modules contribute one
 * page each. ShowOptionsWindow builds an OptionDlg, whose constructor asks for the pages, gives
 * each a button in the left-hand bar and sizes the frame to the largest page. A click on a button
 * reaches Select, which swaps the visible page and refreshes the title strip. A message loop then
 * runs until the dialog's result leaves zero or its window is gone, after which the modules and
 * the general pages are told whether to accept, before anything is destroyed.
 */
#include "options_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/plugin.h"
#include "general_pages.h"
#include "module_host.h"
#include "profile_list.h"
#include "qvshell/drawing.h"
#include "qvshell/toolbar.h"
#include "qvshell/window.h"
#include "qvwin.h"

namespace host {
namespace {

constexpr int kBarWidth = 77;     // the button bar and the gap after it
constexpr int kTitleHeight = 36;  // the title strip
// Equals the panel's id for "All Profiles", so opening the window from that tab selects the
// general pages.
constexpr int kGeneralGroup = -1;
constexpr const char* kClassName = "ZarERO::OptionDlg";
constexpr COLORREF kTransparent = RGB(255, 0, 255);

class OptionDlg;
// Set only after the constructor has returned, so OptionsWindow() still answers null while the
// pages are being created.
OptionDlg* g_window = nullptr;

// The strip above the page. Its window text is the title, so Select changes it with SetWindowTextA
// and OnPaint reads it back.
class CTitleText : public CWindow {
 public:
  explicit CTitleText(CWindow* parent) : CWindow(parent, nullptr) {
    HWND w = CreateWindowExA(0, MAKEINTATOM(RegisterFrameworkClass()), "CTitleText", WS_CHILD | WS_VISIBLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent->GetHwnd(),
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(CWindow::nGlobalChildId++)),
                             CWindow::hInstance, nullptr);
    Bind(w);
  }
  LRESULT OnPaint(HDC) override;
  // Borrowed from the selected button and not freed here; section is the part of it to draw, as
  // edges in bitmap pixels.
  HBITMAP picture = nullptr;
  RECT section{};
};

class OptionPageButton : public CBitmapButton {
 public:
  OptionPageButton(CWindow* toolbar, OptionDlg* owner) : CBitmapButton(toolbar), owner_(owner) {}
  LRESULT OnCommand(WPARAM, LPARAM) override;
  HWND page = nullptr;
  // The sheet's own parent, asked once after creation, because PlacePage must give positions in
  // that window's coordinates.
  HWND pageParent = nullptr;
  int moduleId = kGeneralGroup;
  int left = 0, top = 0, right = 32, bottom = 32;

 private:
  OptionDlg* owner_;
};

class OptionDlg : public CWindow {
 public:
  explicit OptionDlg(HWND parent);
  ~OptionDlg() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Closing the frame counts as OK, not Cancel. Only the result is recorded; ShowOptionsWindow
  // destroys the window once its loop has ended.
  LRESULT OnClose() override {
    result = 1;
    return 0;
  }
  LRESULT OnWindowPosChanged(WINDOWPOS*) override {
    Layout();
    return 0;
  }
  void Layout() override;
  void Select(OptionPageButton* button);
  void PlacePage(OptionPageButton* button);

  // 0 keeps the message loop running, 1 ends it as OK and 2 as Cancel.
  int result = 0;
  OptionPageButton* current = nullptr;
  CTitleText* title = nullptr;
  CCoolbar* coolbar = nullptr;
  CToolbar* toolbar = nullptr;
  // Owned by the dialog, general pages first and then the modules in list order. OnCommand offers
  // commands in this same order.
  std::list<OptionPageButton*> buttons;

 private:
  bool forwarding_ = false;
  char bandText_[6] = "Test1";
};

// The window class lives as long as at least one OptionDlg: the first registers it, and the
// destructor that brings the count to 0 unregisters it and clears the atom so that it can be
// registered again.
ATOM g_atom = 0;
int g_count = 0;

ATOM RegisterOptionClass(WNDPROC procedure) {
  if (g_atom) return g_atom;
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.hInstance = CWindow::hInstance;
  wc.hIcon = LoadIconA(CWindow::hInstance, MAKEINTRESOURCEA(1));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  wc.lpszClassName = kClassName;
  g_atom = RegisterClassA(&wc);
  return g_atom;
}

OptionDlg::OptionDlg(HWND parent) : CWindow(static_cast<CWindow*>(nullptr), nullptr) {
  RegisterOptionClass(&CWindow::WinProc);
  ++g_count;
  HWND w = CreateWindowExA(0, kClassName, "Options", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                           parent, nullptr, CWindow::hInstance, nullptr);
  Bind(w);
  title = new CTitleText(this);
  coolbar = new CCoolbar(this);
  toolbar = new CToolbar(this, coolbar);
  toolbar->m_bVertical = 1;
  coolbar->AddBand(toolbar, bandText_);
  int widest = 0, tallest = 0;
  // Creates one page and its button. The general pages and the modules share one creation
  // signature, so both go through here; a creator that returns no sheet leaves no button behind.
  auto add = [&](int moduleId, auto create) {
    auto* button = new OptionPageButton(toolbar, this);
    button->m_szCaption[0] = button->m_szTip[0] = 0;
    HBITMAP picture = nullptr;
    int rect[4] = {0, 0, 32, 32};
    HWND sheet = create(m_hWnd, &picture, rect, button->m_szCaption, button->m_szTip);
    if (!sheet) {
      delete button;
      return;
    }
    button->page = sheet;
    button->pageParent = GetParent(sheet);
    button->moduleId = moduleId;
    // The creator gives edges, SetBitmap takes origin and size: {32, 0, 64, 32} becomes x 32, y 0,
    // width 32, height 32.
    button->SetBitmap(picture, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    button->m_bTipsOn = 0;  // the title feeds the strip only
    ShowWindow(sheet, SW_HIDE);
    RECT r;
    // The general sheet is measured by its client area, a module's sheet by its whole window,
    // borders included.
    if (moduleId == kGeneralGroup) GetClientRect(sheet, &r);
    else GetWindowRect(sheet, &r);
    widest = std::max<int>(widest, r.right - r.left);
    tallest = std::max<int>(tallest, r.bottom - r.top);
    buttons.push_back(button);
  };
  add(kGeneralGroup, CreateGeneralOptionPages);
  for (SupportLibraryEntry* e = FirstSupportLibrary(); e; e = e->next) {
    auto create = reinterpret_cast<PSL_OnCreateOptionDialogProc>(GetSupportFunction(e, PSL_ID_OnCreateOptionDialog));
    if (create) add(e->moduleId, create);
  }
  // With no matching button, current stays null and the window opens without a page; Layout and
  // the message loop allow for that.
  int selected = ProfileListData().currentModule;
  for (OptionPageButton* b : buttons) {
    if (b->moduleId == selected) {
      b->OnCommand(0, 0);
      break;
    }
  }
  RECT pr{0, 0, 640, 480};
  if (parent) GetWindowRect(parent, &pr);
  int x = pr.left + (pr.right - pr.left - widest - 77) / 2;
  int y = pr.top + (pr.bottom - pr.top - tallest - 45) / 2;
  MoveWindow(m_hWnd, x, y, widest + 75, tallest + 45, FALSE);
  // The frame: the client area is what the pages need below the strip and beside the bar.
  RECT client{0, 0, widest + kBarWidth, tallest + kTitleHeight};
  // Left and top come back negative, so the outer size is the differences taken below. For a
  // widest page of 400 and a tallest of 300 the client area asked for is 477 by 336.
  AdjustWindowRectEx(&client, WS_CAPTION | WS_SYSMENU, FALSE, 0);
  MoveWindow(m_hWnd, x, y, client.right - client.left, client.bottom - client.top, FALSE);
  RECT c;
  GetClientRect(m_hWnd, &c);
  MoveWindow(coolbar->GetHwnd(), 0, 0, kBarWidth, c.bottom, FALSE);
  // The page selected above was placed while the frame still had its first size; this puts it at
  // its final one.
  Layout();
}

OptionDlg::~OptionDlg() {
  for (OptionPageButton* b : buttons) delete b;
  delete toolbar;
  delete coolbar;
  delete title;
  if (--g_count == 0 && g_atom) {
    UnregisterClassA(kClassName, CWindow::hInstance);
    g_atom = 0;
  }
}

// Fits the page into the area right of the bar and below the strip. The client rectangle is first
// mapped to the page's parent, which need not be this window. If it is, a client area of 477 by
// 336 puts the page at 77, 36 with a size of 400 by 300.
void OptionDlg::PlacePage(OptionPageButton* button) {
  RECT c;
  GetClientRect(m_hWnd, &c);
  MapWindowPoints(m_hWnd, button->pageParent, reinterpret_cast<POINT*>(&c), 2);
  SetWindowPos(button->page, nullptr, c.left + kBarWidth, c.top + kTitleHeight, c.right - c.left - kBarWidth,
               c.bottom - c.top - kTitleHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Hides the old page before the new one is placed and shown, then hands the strip the button's tip
// text and picture. Selecting the current button again is harmless: its page is hidden and shown
// once more.
void OptionDlg::Select(OptionPageButton* button) {
  if (current && current->page) ShowWindow(current->page, SW_HIDE);
  current = button;
  PlacePage(button);
  ShowWindow(button->page, SW_SHOW);
  SetWindowTextA(title->GetHwnd(), button->m_szTip);
  title->picture = button->m_hBitmap;
  title->section = {button->m_x, button->m_y, button->m_x + button->m_cx, button->m_y + button->m_cy};
  InvalidateRect(title->GetHwnd(), nullptr, TRUE);
}

void OptionDlg::Layout() {
  // The constructor binds the window before it creates the bars, so a position change may come too
  // early to lay anything out.
  if (!coolbar) return;
  RECT c;
  GetClientRect(m_hWnd, &c);
  // The bar takes 75 of the 77 pixels in kBarWidth, which leaves the gap of 2 before the page.
  MoveWindow(coolbar->GetHwnd(), c.left, c.top, 75, c.bottom - c.top, TRUE);
  coolbar->Layout();
  MoveWindow(toolbar->GetHwnd(), c.left, c.top, 75, c.bottom - c.top, TRUE);
  toolbar->Layout();
  MoveWindow(title->GetHwnd(), c.left + kBarWidth, c.top, c.right - c.left - kBarWidth, kTitleHeight, TRUE);
  if (current) PlacePage(current);
}

// Offers the command to the pages, hidden ones included, until one answers nonzero. Only an
// unanswered IDOK or IDCANCEL ends the window, so a page can keep it open by answering.
LRESULT OptionDlg::OnCommand(WPARAM wParam, LPARAM) {
  // A page may send a command back to this window while it handles one; without the flag the two
  // could call each other endlessly.
  if (forwarding_) return 0;
  forwarding_ = true;
  int id = LOWORD(wParam);
  bool answered = false;
  for (OptionPageButton* b : buttons) {
    if (b->page && IsWindow(b->page) && SendMessageA(b->page, WM_COMMAND, static_cast<WPARAM>(id), 0)) {
      answered = true;
      break;
    }
  }
  if (!answered) {
    if (id == IDOK) result = 1;
    if (id == IDCANCEL) result = 2;
  }
  forwarding_ = false;
  return 0;
}

LRESULT OptionPageButton::OnCommand(WPARAM, LPARAM) {
  owner_->Select(this);
  return 0;
}

LRESULT CTitleText::OnPaint(HDC) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT c;
  GetClientRect(m_hWnd, &c);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  FillRect(dc, &c, face);
  DeleteObject(face);
  HFONT font = CreateFontA(c.bottom - c.top - 4, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_ROMAN, "Arial");
  HGDIOBJ old = SelectObject(dc, font);
  char text[101] = "";
  GetWindowTextA(m_hWnd, text, sizeof text);
  SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  RECT t = c;
  t.left += 5;
  DrawTextA(dc, text, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
  if (picture) {
    // In a strip 36 high the picture is 28 square and starts 32 pixels from the right edge, which
    // leaves a margin of 4 on each side of it.
    int side = c.bottom - c.top - 8;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP square = CreateCompatibleBitmap(dc, side, side);
    HGDIOBJ oldBitmap = SelectObject(mem, square);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ oldSource = SelectObject(source, picture);
    // Drops pixels instead of blending them, so the key colour stays exact and the transparent
    // drawing below can still recognise it.
    SetStretchBltMode(mem, COLORONCOLOR);
    StretchBlt(mem, 0, 0, side, side, source, section.left, section.top, section.right - section.left,
               section.bottom - section.top, SRCCOPY);
    SelectObject(source, oldSource);
    DeleteDC(source);
    // The bitmap has to leave this device context before it is drawn from, since a bitmap can be
    // selected into only one at a time.
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
    QVUI_DrawTransparentBitmap(dc, square, nullptr, c.right - (c.bottom - c.top) + 4, c.top + 4, 0, 0, side, side,
                               kTransparent);
    DeleteObject(square);
  }
  EndPaint(m_hWnd, &ps);
  return 1;
}

// Every top-level window's dialog handling, stopping at the first that takes the message.
BOOL CALLBACK OfferToDialog(HWND window, LPARAM message) {
  // FALSE stops EnumWindows, which then returns FALSE itself; the message loop reads that as
  // "message taken".
  return IsDialogMessageA(window, reinterpret_cast<MSG*>(message)) ? FALSE : TRUE;
}

}  // namespace

HWND OptionsWindow() { return g_window ? g_window->GetHwnd() : nullptr; }

void ShowOptionsWindow(HINSTANCE instance, HWND parent) {
  CWindow::hInstance = instance;
  auto* window = new OptionDlg(parent);
  g_window = window;
  ShowWindow(window->GetHwnd(), SW_SHOWNORMAL);
  if (parent) EnableWindow(parent, FALSE);
  // Like a modal dialog, a window that nothing drives ends itself (as Cancel) after the modal
  // time-out, so an unattended run never waits for it; a one-second timer checks. On a screen
  // there is no time-out, and nothing to wake for.
  constexpr UINT_PTR kIdleTimer = 1;
  if (qvp::ModalTimeoutMs() != 0) SetTimer(window->GetHwnd(), kIdleTimer, 1000, nullptr);
  auto lastInput = std::chrono::steady_clock::now();
  while (window->result == 0) {
    MSG msg;
    // Peeking delivers WM_QUIT like any other message, so it is handled below; an empty queue
    // leads to the check that the window still exists before waiting.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The result is still 0 here, so the pages are closed without accepting.
      if (!IsWindow(window->GetHwnd())) break;  // destroyed from outside: a close
      WaitMessage();
      continue;
    }
    if (msg.message == WM_TIMER && msg.hwnd == window->GetHwnd() && msg.wParam == kIdleTimer) {
      uint32_t timeout = qvp::ModalTimeoutMs();
      // Checked once a second, so a time-out of 2500 ms takes effect at about the 3000 ms tick.
      if (timeout && std::chrono::steady_clock::now() - lastInput >= std::chrono::milliseconds(timeout)) {
        qvp::SayOnStderr("quorvane: the options window ended as Cancel after %u ms without input", timeout);
        window->result = 2;
      }
      continue;
    }
    // Every message except the idle timer's own restarts the time-out, not just keys and mouse.
    lastInput = std::chrono::steady_clock::now();
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the program's loop still has to see it
      window->result = 2;
      break;
    }
    // The visible property sheet gets the message first, for its keyboard handling; then the
    // top-level windows as dialogs, and only what nobody took is dispatched normally.
    HWND page = window->current ? window->current->page : nullptr;
    if (page && SendMessageA(page, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg))) continue;
    if (!EnumWindows(OfferToDialog, reinterpret_cast<LPARAM>(&msg))) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  KillTimer(window->GetHwnd(), kIdleTimer);
  int ok = window->result == 1 ? 1 : 0;
  // Every module offering the close function is told, whether or not it supplied a page, and while
  // the page windows have not yet been destroyed by this function.
  for (SupportLibraryEntry* e = FirstSupportLibrary(); e; e = e->next) {
    auto close = reinterpret_cast<PSL_OnCloseOptionDialogProc>(GetSupportFunction(e, PSL_ID_OnCloseOptionDialog));
    if (close) close(ok);
  }
  CloseGeneralOptionPages(ok);
  g_window = nullptr;
  // The window goes before its object, because destruction still sends messages to the window
  // procedure.
  DestroyWindow(window->GetHwnd());
  delete window;
  if (parent) {
    EnableWindow(parent, TRUE);
    SetForegroundWindow(parent);
  }
}

}  // namespace host
