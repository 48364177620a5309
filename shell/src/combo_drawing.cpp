// Owner-drawn combo entries with an icon: the modules' memorized-report and format lists. An
// entry is drawn into a memory bitmap of its own size and copied in one transfer, so a list
// being scrolled never shows a half-drawn entry.
#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>

#include "qvshell/dialog_ui.h"
#include "qvshell/library.h"
#include "qvwin/controls.h"
#include "qvwin/icon.h"
#include "qvwin/message.h"
#include "qvwin/resource.h"

namespace {

constexpr int kIconX = 2, kIconY = 2;
constexpr int kTextX = 36;
constexpr int kMinimumHeight = 36;
constexpr UINT kMeasuredWidth = 1024;
// The icon resources of the table, by index.
constexpr UINT kComboIconIds[QVUI_COMBO_ICON_COUNT] = {120, 121, 122, 123, 124, 125};

// Loaded on first use and kept for the process: every dialog draws with the same icons.
struct IconTable {
  std::once_flag loaded;
  HICON icons[QVUI_COMBO_ICON_COUNT] = {};
};

IconTable& Icons() {
  static auto* table = new IconTable;  // outlives the dialogs of other libraries' destructors
  std::call_once(table->loaded, [] {
    for (size_t i = 0; i < std::size(kComboIconIds); ++i) {
      table->icons[i] = LoadIconA(qvui::LibraryModule(), MAKEINTRESOURCEA(kComboIconIds[i]));
    }
  });
  return *table;
}

// The entry's text when its list keeps strings; owner-drawn lists without strings keep only
// item data, which is not text.
std::string EntryText(const DRAWITEMSTRUCT& item) {
  if (!item.hwndItem) return {};
  const bool combo = item.CtlType == ODT_COMBOBOX;
  const DWORD style = static_cast<DWORD>(GetWindowLongA(item.hwndItem, GWL_STYLE));
  const bool ownerDrawn = combo ? (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0
                                : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  const bool strings = combo ? (style & CBS_HASSTRINGS) != 0 : (style & LBS_HASSTRINGS) != 0;
  if (ownerDrawn && !strings) return {};
  const WPARAM index = item.itemID;
  LRESULT length = SendMessageA(item.hwndItem, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  length = SendMessageA(item.hwndItem, combo ? CB_GETLBTEXT : LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length > 0 ? std::min(static_cast<size_t>(length), text.size() - 1) : 0);
  return text;
}

// Paints the entry at (0, 0) of `dc`, which is `width` x `height`.
void PaintEntry(HDC dc, int width, int height, const DRAWITEMSTRUCT& item, HFONT font, HICON icon) {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  RECT all{0, 0, width, height};
  FillRect(dc, &all, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
  if (item.itemID == static_cast<UINT>(-1)) return;  // an empty list: the background only
  if (icon) DrawIconEx(dc, kIconX, kIconY, icon, 0, 0, 0, nullptr, DI_NORMAL);
  const std::string text = EntryText(item);
  if (!text.empty()) {
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT textRect{kTextX, 0, width, height};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &all);
}

}  // namespace

extern "C" {

HICON QVUI_GetComboIcon(int index) {
  if (index < 0 || index >= QVUI_COMBO_ICON_COUNT) return nullptr;
  return Icons().icons[index];
}

void QVUI_DrawCustomComboEntry(const DRAWITEMSTRUCT* item, HFONT font, HICON icon) {
  if (!item || !item->hDC) return;
  const int width = item->rcItem.right - item->rcItem.left, height = item->rcItem.bottom - item->rcItem.top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(item->hDC);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(item->hDC, width, height) : nullptr;
  HGDIOBJ previous = bitmap ? SelectObject(memory, bitmap) : nullptr;
  if (previous) {
    PaintEntry(memory, width, height, *item, font, icon);
    BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
}

void QVUI_DrawCustomComboBox(HWND dialog, int /*controlId*/, const DRAWITEMSTRUCT* item, HFONT font) {
  if (!item) return;
  HICON icon = nullptr;
  if (item->itemID != static_cast<UINT>(-1)) {
    int index = 0;
    ComboIconQuery query{static_cast<int>(item->itemID), &index};
    SendMessageA(dialog ? dialog : GetParent(item->hwndItem), QVUI_COMBO_ICON_QUERY, 0, reinterpret_cast<LPARAM>(&query));
    icon = QVUI_GetComboIcon(index);
  }
  QVUI_DrawCustomComboEntry(item, font, icon);
}

void QVUI_MeasureCustomComboBox(HWND combo, int /*unused*/, MEASUREITEMSTRUCT* item, HFONT font) {
  if (!item) return;
  int textHeight = 0;
  if (HDC dc = GetDC(combo)) {
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc, &tm)) textHeight = tm.tmHeight;
    if (old) SelectObject(dc, old);
    ReleaseDC(combo, dc);
  }
  item->itemHeight = static_cast<UINT>(std::max(textHeight, kMinimumHeight));
  item->itemWidth = kMeasuredWidth;
}

}  // extern "C"
