// The "Zovevevuv Progress Bar" control: a bar split where the position ends, with its text
// drawn in inverse colours on either side of the split.
#include <cstring>

#include "qvshell/library.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "qvwin/memory.h"
#include "shell_classes.h"

namespace {

// One movable zero-filled block per bar; its handle sits in the window's extra bytes.
struct BarState {
  // Borrowed from the sender unless the style has PBAR_STYLE_OWNFONT; then WM_DESTROY deletes it.
  HFONT font;
  int32_t range;
  int32_t position;
  // Text template: "%d" becomes the percentage and "%%" a percent sign. It is kept terminated.
  char format[256];
  uint16_t style;
};

// Null until WM_CREATE has stored the block, and again once WM_DESTROY has cleared the slot.
HGLOBAL BlockOf(HWND hwnd) { return reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(hwnd, 0)); }

// Locks the bar's block for one message; null when the bar has none.
class LockedState {
 public:
  explicit LockedState(HWND hwnd) : block_(BlockOf(hwnd)) {
    // If the lock fails, state_ stays null and the destructor leaves the lock count alone.
    if (block_) state_ = static_cast<BarState*>(GlobalLock(block_));
  }
  // A copy would unlock the same block a second time.
  LockedState(const LockedState&) = delete;
  LockedState& operator=(const LockedState&) = delete;
  ~LockedState() {
    if (state_) GlobalUnlock(block_);
  }
  BarState* operator->() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  HGLOBAL block_;
  BarState* state_ = nullptr;
};

// No background erase is asked for, because Paint covers the whole client area itself.
// UpdateWindow paints at once, so progress shows even while the caller is too busy to fetch
// messages.
void Refresh(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

// The same string is drawn twice at one origin, each time clipped to one side of the split, so a
// letter lying across the split changes colour part way through. BeginPaint and EndPaint run even
// without a block; otherwise the area would stay invalid and WM_PAINT would keep coming.
void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  LockedState s(hwnd);
  if (dc && s) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    std::string text;
    // At position 0 or range 0 the text stays empty and just the two backgrounds are drawn.
    if (s->position && s->range) text = qvui::FormatBarText(s->format, qvui::BarPercent(s->position, s->range));
    const int split = qvui::BarSplit(s->position, s->range, width);

    // The font must be selected before the measuring below, or the text would be centred by
    // another font's size.
    HGDIOBJ oldFont = s->font ? SelectObject(dc, s->font) : nullptr;
    COLORREF oldBk = GetBkColor(dc);
    COLORREF oldText = GetTextColor(dc);
    SIZE extent{}, letterX{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    GetTextExtentPoint32A(dc, "X", 1, &letterX);
    const int x = client.left + (width - extent.cx) / 2;
    const int y = client.top + (height - letterX.cy) / 2;
    // With a client 200 wide and a split of 50, filled covers 0 to 50 and rest 50 to 200. Together
    // they leave no gap, which Refresh relies on.
    RECT filled{client.left, client.top, client.left + split, client.bottom};
    RECT rest{client.left + split, client.top, client.right, client.bottom};
    const UINT options = ETO_OPAQUE | ETO_CLIPPED;
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    ExtTextOutA(dc, x, y, options, &filled, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    ExtTextOutA(dc, x, y, options, &rest, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    SetBkColor(dc, oldBk);
    SetTextColor(dc, oldText);
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

// Applies one of the bar's setting messages; true when something changed.
bool Apply(BarState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // The position moves forward or back to zero, nothing else. At 40 a message with 30 is
    // ignored, but 0 followed by 30 gives 30. Negative values are ignored too, so the stored
    // position is never below zero.
    case PBAR_SETPOS: {
      const auto pos = static_cast<int32_t>(wParam);
      if (pos == 0) {
        if (s.position == 0) return false;
        s.position = 0;
        return true;
      }
      if (pos <= s.position) return false;
      s.position = pos;
      return true;
    }
    case PBAR_SETRANGE: {
      const auto range = static_cast<int32_t>(wParam);
      if (range != 0 && range == s.range) return false;
      s.range = range;
      return true;
    }
    case PBAR_SETFONT: {
      auto font = reinterpret_cast<HFONT>(lParam);
      if (font == s.font) return false;
      s.font = font;
      return true;
    }
    case PBAR_SETSTYLE: {
      const auto style = static_cast<uint16_t>(wParam);
      if (style == s.style) return false;
      s.style = style;
      return true;
    }
    case PBAR_SETTEXT: {
      // Null clears the text.
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (std::strcmp(text, s.format) == 0) return false;
      // strncpy leaves a text that fills the buffer unterminated, hence the explicit zero after
      // it.
      std::strncpy(s.format, text, sizeof s.format - 1);
      s.format[sizeof s.format - 1] = '\0';
      return true;
    }
    default: return false;
  }
}

}  // namespace

namespace qvui {

// Handles just "%d" and "%%"; other characters, an unknown pair such as "%s" and a lone "%" at the
// end are copied as they are. With 42, "%d%% of 100%" becomes "42% of 100%".
std::string FormatBarText(std::string_view format, int percent) {
  std::string out;
  out.reserve(format.size() + 8);
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 'd') {
        out += std::to_string(percent);
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// The fraction is cut, not rounded: 1 of 3 gives 33. The result is not held to 100, so 150 of 100
// gives 150. A zero range returns early, before the division.
int BarPercent(int32_t position, int32_t range) {
  if (!position || !range) return 0;
  return static_cast<int>(static_cast<double>(position) / range * 100.0);
}

// Returns the filled width in pixels, held between 0 and width. Position 30 of 100 in a width of
// 250 gives 7500 / 100 = 75; position 150 gives 375, which is held to 250. The product is 64-bit
// because a large position times the width can exceed 32 bits.
int BarSplit(int32_t position, int32_t range, int width) {
  if (!position || !range || width <= 0) return 0;
  int64_t x = int64_t{position} * width / range;
  return static_cast<int>(x < 0 ? 0 : x > width ? width : x);
}

bool ReadBarSettings(HWND bar, BarSettings* out) {
  // The window procedure is compared before the extra bytes are read, since another kind of window
  // may keep something else there, or nothing. A subclassed bar is refused as well. On failure
  // *out is left untouched.
  if (!bar || !IsWindow(bar) ||
      GetWindowLongPtrA(bar, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&ProgressBarWndProc))
    return false;
  LockedState s(bar);
  if (!s) return false;
  *out = BarSettings{s->range, s->position, s->format, s->font, s->style};
  return true;
}

LRESULT CALLBACK ProgressBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      // GHND zero-fills the block, so a new bar has position 0, range 0, no font, an empty text
      // and no style bits.
      HGLOBAL block = GlobalAlloc(GHND, sizeof(BarState));
      if (!block) return -1;  // the window is not made
      SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(block));
      return 0;
    }
    case WM_DESTROY: {
      HGLOBAL block = BlockOf(hwnd);
      if (!block) return 0;
      {
        // The inner scope ends the lock before GlobalFree, which fails on a locked block.
        LockedState s(hwnd);
        if (s && (s->style & PBAR_STYLE_OWNFONT) && s->font) DeleteObject(s->font);
      }
      // Cleared before the block is freed, so a later message finds no block instead of a stale
      // handle.
      SetWindowLongPtrA(hwnd, 0, 0);
      GlobalFree(block);
      return 0;
    }
    case WM_PAINT: Paint(hwnd); return 0;
    case PBAR_SETPOS:
    case PBAR_SETRANGE:
    case PBAR_SETFONT:
    case PBAR_SETSTYLE:
    case PBAR_SETTEXT: {
      bool changed = false;
      {
        // The lock is released before Refresh, whose repaint takes its own lock.
        LockedState s(hwnd);
        if (!s) return 0;
        changed = Apply(*s.operator->(), msg, wParam, lParam);
      }
      if (changed) Refresh(hwnd);
      return 0;
    }
    case PDM_SETSTATUSPERCENT:
      if (!BlockOf(hwnd)) return 0;
      // The range becomes 100 so that wParam is itself the percentage. Range and text go first, so
      // the repaint for the new position already uses them. The position still follows the
      // PBAR_SETPOS rule: a lower nonzero percentage is ignored.
      SendMessageA(hwnd, PBAR_SETRANGE, 100, 0);
      if (lParam) SendMessageA(hwnd, PBAR_SETTEXT, 0, lParam);
      SendMessageA(hwnd, PBAR_SETPOS, wParam, 0);
      QVUI_MyPeekMessage();
      return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qvui

extern "C" {

HWND QVUI_CreateProgressBar(HWND dialog, int item, HFONT font, LPCSTR format) {
  HWND frame = GetDlgItem(dialog, item);
  if (!frame) return nullptr;
  RECT client;
  GetClientRect(frame, &client);
  // The bar is a child of the frame control and sits one pixel inside it: a client area of 200 by
  // 20 gives a bar of 198 by 18.
  HWND bar = CreateWindowExA(0, QVUI_CLASS_PROGRESS_BAR, "", WS_CHILD | WS_VISIBLE, 1, 1, client.right - 2,
                             client.bottom - 2, frame, nullptr, qvui::LibraryModule(), nullptr);
  if (!bar) return nullptr;
  SendMessageA(bar, PBAR_SETTEXT, 0, reinterpret_cast<LPARAM>(format));
  // The style is still zero here, so the font remains the caller's to delete and must outlive its
  // use by the bar.
  SendMessageA(bar, PBAR_SETFONT, 0, reinterpret_cast<LPARAM>(font));
  return bar;
}

}  // extern "C"
