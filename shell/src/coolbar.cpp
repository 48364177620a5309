// CCoolbar: the strip that places tool-bar bands side by side.
#include "cwindow_internal.h"
#include "qvshell/toolbar.h"

ATOM CCoolbar::atomRegisteredClass = 0;
int CCoolbar::nUsageCount = 0;

namespace {
constexpr int kGrip = 15;  // what a band shows of itself when squeezed
}

CCoolbar::CCoolbar(CWindow* parent) : CWindow(parent, nullptr) {
  if (!atomRegisteredClass) atomRegisteredClass = qvui::RegisterWindowClass("ZarEROCCoolbar", WinProc, 4, nullptr);
  ++nUsageCount;
  const int id = nGlobalChildId++;
  Bind(CreateWindowExA(0, MAKEINTATOM(atomRegisteredClass), "CCoolbar", WS_CHILD | WS_VISIBLE, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->GetHwnd() : nullptr,
                       reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr));
}

CCoolbar::~CCoolbar() {
  // The class cannot go while a window of it exists, so the window goes first.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  if (nUsageCount > 0) --nUsageCount;
  if (nUsageCount == 0) qvui::UnregisterWindowClass(&atomRegisteredClass);
  m_bands.clear();
}

void CCoolbar::AddBand(CToolbar* band, char* text) { m_bands.push_back(Band{band, text}); }

const std::list<CCoolbar::Band>& CCoolbar::Bands() const { return m_bands; }

void CCoolbar::Layout() {
  RECT rc;
  if (!GetClientRect(m_hWnd, &rc)) return;
  MapWindowPoints(m_hWnd, GetParent(m_hWnd), reinterpret_cast<POINT*>(&rc), 2);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  int x = 0;
  int later = static_cast<int>(m_bands.size());
  for (const Band& b : m_bands) {
    --later;
    int w;
    if (later == 0) {
      w = width - x;
    } else {
      const int drop = b.band->m_dropX;
      if (drop < x)
        w = kGrip;
      else if (width < drop)
        w = width - x - kGrip * later;
      else
        w = drop - x;
    }
    MoveWindow(b.band->GetHwnd(), rc.left + x, rc.top, w, height, TRUE);
    // Over the coolbar in the z-order too: a sibling made later lies below it and would lose
    // every click to it.
    HWND above = GetWindow(m_hWnd, GW_HWNDPREV);
    if (above != b.band->GetHwnd())
      SetWindowPos(b.band->GetHwnd(), above ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    x += w;
  }
}
