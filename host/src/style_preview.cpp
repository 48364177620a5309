// The style preview: a report page drawn off screen in one memory bitmap and copied in one
// block, so repaints while a colour is typed do not flicker.
#include "style_preview.h"

#include <algorithm>
#include <cstring>

#include "qvwin/gdi.h"
#include "qvwin/window.h"
#include "style_ids.h"
#include "style_model.h"

namespace host {
namespace {

using namespace StyleId;

// The strip: one pixel per style colour, stretched over any area of that colour.
HBITMAP g_strip = nullptr;

constexpr const char* kHeaderTexts[4] = {"Hits", "Hits%", "User", "User%"};
// Each line is one sample table row, with its values in the column order of kHeaderTexts.
constexpr const char* kSets[4][4] = {{"128", "75%", "32", "42%"},
                                     {"187", "12%", "79", "46%"},
                                     {"2887", "26%", "13", "71%"},
                                     {"5987", "66%", "17", "3%"}};
constexpr COLORREF kMidGrey = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Makes a bitmap 13 pixels wide and one high, with 8 bits per pixel. The style colours form its
// palette and pixel i holds the value i, so the pixel at x = i shows style colour i. If creation
// fails, g_strip stays null and FillWithStyleColor draws nothing.
void BuildColorStrip(HDC reference) {
  if (g_strip) DeleteObject(g_strip);
  g_strip = nullptr;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = qvui::kStyleColorCount;
  info.header.biHeight = 1;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = qvui::kStyleColorCount;
  const StyleModel& m = Styles();
  for (int i = 0; i < qvui::kStyleColorCount; ++i) {
    info.colours[i].rgbRed = GetRValue(m.style.colors[i]);
    info.colours[i].rgbGreen = GetGValue(m.style.colors[i]);
    info.colours[i].rgbBlue = GetBValue(m.style.colors[i]);
  }
  void* bits = nullptr;
  g_strip = CreateDIBSection(reference, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!g_strip || !bits) return;
  auto* pixels = static_cast<uint8_t*>(bits);
  for (int i = 0; i < qvui::kStyleColorCount; ++i) pixels[i] = uint8_t(i);
  GdiFlush();
}

void RefreshColorStrip(HDC reference) {
  StyleModel& m = Styles();
  // The handle is tested as well as the flag, so a strip that could not be created is tried again
  // on the next paint although the flag was already cleared.
  if (!m.stripStale && g_strip) return;
  BuildColorStrip(reference);
  m.stripStale = false;
}

// Stretches the single strip pixel at x = index over the rectangle. The strip must be current, so
// painting code calls RefreshColorStrip first. Empty or inverted rectangles are skipped, since
// StretchBlt would mirror a negative size instead of ignoring it.
void FillWithStyleColor(HDC dc, int index, const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top || !g_strip) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, g_strip);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, index, 0, 1, 1, SRCCOPY);
  // The strip must be deselected before the memory DC goes, so that it can be selected again or
  // deleted later.
  SelectObject(memory, old);
  DeleteDC(memory);
}

HFONT PreviewFont(HDC dc, const std::string& face, int points, bool bold) {
  // A negative height asks for the character height without internal leading, which is what point
  // sizes mean. At 96 dots per inch, 16 points give 16 * 96 / 72 = 21 after truncation, passed as
  // -21. The caller owns the font.
  const int height = -(points * GetDeviceCaps(dc, LOGPIXELSY) / 72);
  return CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_ROMAN, face.c_str());
}

// What x and y refer to depends on the alignment set beforehand: with TA_BOTTOM, for instance, y
// is the lower edge of the text.
void Text(HDC dc, int x, int y, const char* text) { TextOutA(dc, x, y, text, int(std::strlen(text))); }

// The area left inside DrawEtchedFrame. That frame covers two pixels at the left and top, and at
// the other sides the pixels right - 1 and right. As fills exclude their right and bottom edge,
// taking off one is enough there.
RECT Inner(const RECT& r) { return RECT{r.left + 2, r.top + 2, r.right - 1, r.bottom - 1}; }

// Draws one row of the sample table: row 1 is the header, 2 to 5 are data, and the title band
// takes the place of row 0. The text font is whatever the caller has selected. On return the text
// alignment is bottom left.
void DrawPreviewTableRow(HDC dc, int row, const RECT& t, int b) {
  const StyleModel& m = Styles();
  int textIndex, backIndex;
  if (row == 1) textIndex = 7, backIndex = 6;
  else if (row % 2 == 0) textIndex = 9, backIndex = 8;
  else textIndex = 11, backIndex = 10;
  const int fw = m.style.frameWidth;
  // Starts one pixel early so that neighbouring rows share an edge. With b = 20 and t.top = 0, row
  // 1 spans 19 to 40 and row 2 spans 39 to 60.
  const RECT r{t.left, t.top + row * b - 1, t.right, t.top + row * b + b};
  RECT f = r;
  if (fw != 0) {
    DrawEtchedFrame(dc, r, kMidGrey, kWhite);
    f = Inner(r);
  }
  FillWithStyleColor(dc, backIndex, f);
  // The width is split into fifths: up to four go to the shown columns and the rest to the row
  // label at the left.
  const int g = (f.right - f.left) / 5;
  int offset;
  UINT align;
  // The header is centred whatever alignment the style has; only data rows follow the style's
  // setting.
  const qvui::StyleAlignment a = row == 1 ? qvui::StyleAlignment::Center : m.style.alignment;
  if (a == qvui::StyleAlignment::Left) offset = 1, align = TA_BOTTOM | TA_LEFT;
  else if (a == qvui::StyleAlignment::Right) offset = g - 1, align = TA_BOTTOM | TA_RIGHT;
  else offset = g / 2 + 1, align = TA_BOTTOM | TA_CENTER;
  SetTextColor(dc, m.style.colors[textIndex]);
  // Keeps the index into kSets from going negative. The sort column only rotates the samples: for
  // sortBy 2, rows 2, 3, 4 and 5 use sets 2, 3, 0 and 1.
  const int sortBy = std::clamp(m.style.sortBy, 0, 3);
  const char* const* texts = row == 1 ? kHeaderTexts : kSets[(sortBy + row - 2) % 4];
  int n = 0;
  for (int c = 0; c < qvui::kStyleColumnCount; ++c) n += m.style.shown[c] ? 1 : 0;
  for (int c = 0, i = 0; c < qvui::kStyleColumnCount; ++c) {
    if (!m.style.shown[c]) continue;
    // Columns are packed against the right edge. With f.right = 202, g = 40 and three shown, the
    // cells start at 82, 122 and 162. Each reaches to the row's right edge, and the next one
    // paints over the surplus, so they must be drawn from left to right.
    const RECT cell{f.right - (n - i) * g, r.top, r.right, r.bottom};
    if (fw != 0) {
      DrawEtchedFrame(dc, cell, kMidGrey, kWhite);
      FillWithStyleColor(dc, backIndex, Inner(cell));
    }
    SetTextAlign(dc, align);
    Text(dc, cell.left + offset, r.bottom - 1, texts[c]);
    ++i;
  }
  SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
  // Row 2 is the first data row, so even row numbers carry the label for odd rows.
  Text(dc, t.left + 3, f.bottom - 1, row == 1 ? "Sub Title" : row % 2 == 0 ? "Odd Row" : "EvenRow");
}

}  // namespace

int SwatchColorIndex(int buttonId) {
  // The buttons are not in colour order: button 20107 shows colour 8 and button 20111 colour 6.
  // Ids outside the button range give -1.
  static constexpr int kIndex[13] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 6, 7, 12};
  return buttonId >= kFirstSwatch && buttonId <= kLastSwatch ? kIndex[buttonId - kFirstSwatch] : -1;
}

void DrawBevel(HDC dc, const RECT& r, bool raised, int w, COLORREF shadow, COLORREF highlight) {
  if (w <= 0) return;
  HBRUSH first = CreateSolidBrush(raised ? highlight : shadow);
  HBRUSH second = CreateSolidBrush(raised ? shadow : highlight);
  // Without a pen, Polygon fills only the interior; an outline would be drawn in the pen's colour
  // around each side of the bevel.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, first);
  // The four sides are trapezoids whose slanted ends meet along the corner diagonals, so the two
  // colours are mitred where they join.
  const POINT left[4] = {{r.left, r.top}, {r.left + w, r.top + w}, {r.left + w, r.bottom - w}, {r.left, r.bottom}};
  const POINT top[4] = {{r.left, r.top}, {r.right, r.top}, {r.right - w, r.top + w}, {r.left + w, r.top + w}};
  const POINT right[4] = {{r.right, r.top}, {r.right, r.bottom}, {r.right - w, r.bottom - w}, {r.right - w, r.top + w}};
  const POINT bottom[4] = {{r.left, r.bottom}, {r.left + w, r.bottom - w}, {r.right - w, r.bottom - w}, {r.right, r.bottom}};
  Polygon(dc, left, 4);
  Polygon(dc, top, 4);
  SelectObject(dc, second);
  Polygon(dc, right, 4);
  Polygon(dc, bottom, 4);
  // The previous objects go back into the DC before the brushes are deleted, because a GDI object
  // must not be deleted while selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(first);
  DeleteObject(second);
}

void DrawEtchedFrame(HDC dc, const RECT& r, COLORREF dark, COLORREF light) {
  HPEN darkPen = CreatePen(PS_SOLID, 1, dark), lightPen = CreatePen(PS_SOLID, 1, light);
  HGDIOBJ old = SelectObject(dc, lightPen);
  // Outer left and top light, inner right and bottom light.
  MoveToEx(dc, r.left, r.bottom, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right, r.top);
  MoveToEx(dc, r.left + 1, r.bottom - 1, nullptr);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, darkPen);
  // Inner left and top dark, outer right and bottom dark.
  MoveToEx(dc, r.left + 1, r.bottom - 1, nullptr);
  LineTo(dc, r.left + 1, r.top + 1);
  LineTo(dc, r.right - 1, r.top + 1);
  MoveToEx(dc, r.left, r.bottom, nullptr);
  LineTo(dc, r.right, r.bottom);
  // LineTo leaves out its end point, so the line aims one pixel above the rectangle to include the
  // corner at r.top.
  LineTo(dc, r.right, r.top - 1);
  SelectObject(dc, old);
  DeleteObject(darkPen);
  DeleteObject(lightPen);
}

void DrawFrameRect(HDC dc, const RECT& r, int width, COLORREF colour) {
  // Needed because GDI treats a pen of width 0 as one pixel wide, so a line would still appear.
  if (width == 0) return;
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The hollow brush leaves the inside untouched; Rectangle would otherwise paint over the fill
  // already there.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

BOOL DrawStyleBitmap(HDC dc, HBITMAP bitmap, int pw, int ph, HPALETTE palette, const RECT& r, bool tile) {
  // Returning 0 lets the preview fall back to the plain background colour. The size check also
  // keeps the tile count from dividing by zero.
  if (!bitmap || pw <= 0 || ph <= 0) return 0;
  HDC memory = CreateCompatibleDC(dc);
  HPALETTE oldPalette = nullptr;
  if (palette) {
    oldPalette = SelectPalette(dc, palette, TRUE);
    RealizePalette(dc);
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (tile) {
    // Rounded up so that a partial tile covers the remainder: width 250 with a 100 pixel picture
    // gives 349 / 100 = 3 columns. The last tiles may run past the rectangle and are cut off only
    // by the DC's own clipping.
    const int columns = (w + pw - 1) / pw, rows = (h + ph - 1) / ph;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) BitBlt(dc, r.left + x * pw, r.top + y * ph, pw, ph, memory, 0, 0, SRCCOPY);
  } else {
    BitBlt(dc, r.left, r.top, w, h, memory, 0, 0, SRCCOPY);
  }
  SelectObject(memory, old);
  if (palette) SelectPalette(dc, oldPalette, TRUE);
  DeleteDC(memory);
  return 1;
}

BOOL GetPreviewItemRect(HWND page, int controlId, RECT* out) {
  // Both rectangles are in screen coordinates, so their difference is the position within the
  // preview, wherever the dialog stands.
  RECT preview{}, item{};
  GetWindowRect(GetDlgItem(page, kPreview), &preview);
  GetWindowRect(GetDlgItem(page, controlId), &item);
  *out = RECT{item.left - preview.left, item.top - preview.top, item.right - preview.left, item.bottom - preview.top};
  return 1;
}

void DrawStylePreview(HWND page, const DRAWITEMSTRUCT* item) {
  const StyleModel& m = Styles();
  RECT client{};
  GetClientRect(item->hwndItem, &client);
  const int w = client.right, h = client.bottom;
  HDC dc = CreateCompatibleDC(item->hDC);
  // Made from the screen item's DC: a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, w, h);
  if (!bitmap) {
    DeleteDC(dc);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  // Must come before the first fill, as all colour areas below are taken from the strip.
  RefreshColorStrip(item->hDC);
  const RECT all{0, 0, w, h};
  const VicImage& bg = m.background;
  // The background picture is tiled if it is switched on and loaded; in all other cases, a failed
  // draw included, colour 0 fills the page.
  if (!(m.backgroundOn && ImageLoaded(bg) &&
        DrawStyleBitmap(dc, bg.bitmap, bg.endX - bg.startX + 1, bg.endY - bg.startY + 1, nullptr, all, true)))
    FillWithStyleColor(dc, 0, all);
  SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = GetTextAlign(dc);

  HFONT heading = PreviewFont(dc, m.style.fonts[0], 16, true);
  HFONT section = PreviewFont(dc, m.style.fonts[1], 17, true);
  HFONT description = PreviewFont(dc, m.style.fonts[0], 9, false);
  HFONT title = PreviewFont(dc, m.style.fonts[2], 14, true);
  HFONT header = PreviewFont(dc, m.style.fonts[3], 10, true);
  HFONT data = PreviewFont(dc, m.style.fonts[4], 9, false);
  HGDIOBJ oldFont = SelectObject(dc, heading);

  RECT r;
  GetPreviewItemRect(page, kHeadingPlace, &r);
  SetTextAlign(dc, TA_TOP | TA_CENTER);
  SetTextColor(dc, m.style.colors[1]);
  Text(dc, (r.left + r.right) / 2, r.top, "Zovevevuv Report");

  GetPreviewItemRect(page, kSectionPlace, &r);
  FillWithStyleColor(dc, 2, r);
  DrawFrameRect(dc, r, 1, RGB(0, 0, 0));
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  SelectObject(dc, section);
  SetTextColor(dc, m.style.colors[3]);
  Text(dc, r.left + 2, r.top + 2, "Section Title");

  GetPreviewItemRect(page, kDescriptionPlace, &r);
  SelectObject(dc, description);
  SetTextColor(dc, m.style.colors[1]);
  Text(dc, r.left, r.top, "Some Description Text Here...");

  RECT t;
  GetPreviewItemRect(page, kTablePlace, &t);
  const int fw = m.style.frameWidth, b = (t.bottom - t.top) / 6;
  // Only widths above 1 get the outer bevel. It lies outside the table, and its inner edge meets
  // the title band: for width 3 it starts at t.top - 7 and ends its upper side at t.top - 4, where
  // the band begins.
  if (fw > 1) DrawBevel(dc, RECT{t.left - fw, t.top - fw - 4, t.right + fw, t.bottom + fw - 2}, true, fw, kMidGrey, kWhite);
  const RECT band{t.left, t.top - 4, t.right, t.top + b};
  RECT fill = band;
  if (fw != 0) {
    DrawEtchedFrame(dc, band, kMidGrey, kWhite);
    fill = Inner(band);
  }
  FillWithStyleColor(dc, 4, fill);
  SelectObject(dc, title);
  SetTextColor(dc, m.style.colors[5]);
  SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
  Text(dc, (fill.left + fill.right) / 2, fill.bottom - 1, "Table Title");
  // DrawPreviewTableRow does not choose a font itself, so the header font is selected before row 1
  // and the data font before the others.
  SelectObject(dc, header);
  DrawPreviewTableRow(dc, 1, t, b);
  SelectObject(dc, data);
  for (int row = 2; row <= 5; ++row) DrawPreviewTableRow(dc, row, t, b);

  // The finished page is copied while the bitmap is still selected; after that the DC gets its old
  // objects back so that the bitmap and fonts can be deleted.
  BitBlt(item->hDC, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SetTextAlign(dc, oldAlign);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  for (HFONT f : {heading, section, description, title, header, data}) DeleteObject(f);
  DeleteDC(dc);
}

void DrawColorSwatch(HWND, const DRAWITEMSTRUCT* item) {
  RefreshColorStrip(item->hDC);
  const RECT c = item->rcItem;
  // Clears the whole button first, which also removes an old focus rectangle. DrawFocusRect
  // inverts pixels, so drawing it over itself would erase it. The system owns this brush, so it is
  // not deleted.
  FillRect(item->hDC, &c, GetSysColorBrush(COLOR_BTNFACE));
  const bool focused = item->itemState & ODS_FOCUS, pressed = item->itemState & ODS_SELECTED;
  // With focus, the bevel moves in by one pixel to make room for the focus rectangle. The colour
  // area stays 3 pixels from the edge in both states, so it does not jump.
  const int inset = focused ? 2 : 1;
  const RECT bevel{c.left + inset, c.top + inset, c.right - inset, c.bottom - inset};
  DrawBevel(item->hDC, bevel, !pressed, 1, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  if (focused) {
    const RECT f{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
    DrawFocusRect(item->hDC, &f);
  }
  FillWithStyleColor(item->hDC, SwatchColorIndex(int(item->CtlID)), RECT{c.left + 3, c.top + 3, c.right - 3, c.bottom - 3});
}

void DrawLogoPicture(HWND, const DRAWITEMSTRUCT* item) {
  const StyleModel& m = Styles();
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (!ImageLoaded(m.logo)) return;
  // The end coordinates are inclusive, hence the + 1: from 0 to 99 is 100 pixels.
  const int w = m.logo.endX - m.logo.startX + 1, h = m.logo.endY - m.logo.startY + 1;
  // Sized to the picture and not to the control, so the untiled copy reads no further than the
  // bitmap's own pixels.
  const RECT r{item->rcItem.left, item->rcItem.top, item->rcItem.left + w, item->rcItem.top + h};
  DrawStyleBitmap(item->hDC, m.logo.bitmap, w, h, m.logoPalette, r, false);
}

void FreeColorStrip() {
  if (g_strip) DeleteObject(g_strip);
  // Cleared so that a later paint builds a new strip instead of using the deleted handle.
  g_strip = nullptr;
}

}  // namespace host
