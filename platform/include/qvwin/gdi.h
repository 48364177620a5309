// GDI of the headless platform: device contexts drawing with cairo into memory surfaces
// (bitmaps, window surfaces, the screen) and PDF pages (printers), so any window or chart can
// be saved as PNG. Lines and shapes are not antialiased, so pixels are predictable; text may be.
// Colour bitmaps are 32 bits per pixel; monochrome bitmaps keep their 1-bit behaviour in blits.
// The display is a 96-dpi true-colour device of kScreenWidth x kScreenHeight; a printer is a
// 300-dpi Letter page written as PDF to the file named by SetPrinterOutput or DOCINFO.
#pragma once

#include <string>

#include "qvwin/gdi_types.h"

extern "C" {
// ---- Device contexts ----
// A memory DC holding the stock 1x1 monochrome bitmap, compatible with `hdc` (NULL: the screen).
QVPLAT_API HDC WINAPI CreateCompatibleDC(HDC hdc);
// Deletes a DC made by CreateCompatibleDC/CreateDC/CreateIC; its selected objects are released.
QVPLAT_API BOOL WINAPI DeleteDC(HDC hdc);
// "DISPLAY" (device or driver) gives a DC on the screen; any other name a printer DC.
QVPLAT_API HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode);
// An information context: metrics and fonts work, drawing fails.
QVPLAT_API HDC WINAPI CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode);
QVPLAT_API int WINAPI GetDeviceCaps(HDC hdc, int index);
// Pushes the DC state; returns the new depth (the id RestoreDC takes), 0 on failure.
QVPLAT_API int WINAPI SaveDC(HDC hdc);
// Restores the state saved as `saved` (> 0), or that many levels back when negative.
QVPLAT_API BOOL WINAPI RestoreDC(HDC hdc, int saved);

QVPLAT_API int WINAPI SetMapMode(HDC hdc, int mode);
QVPLAT_API int WINAPI GetMapMode(HDC hdc);
QVPLAT_API BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
QVPLAT_API BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT org);
QVPLAT_API BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
QVPLAT_API BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
QVPLAT_API BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT org);
QVPLAT_API BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
// Extents count only in MM_ISOTROPIC and MM_ANISOTROPIC, as on Windows.
QVPLAT_API BOOL WINAPI SetViewportExtEx(HDC hdc, int cx, int cy, LPSIZE old);
QVPLAT_API BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE ext);
QVPLAT_API BOOL WINAPI SetWindowExtEx(HDC hdc, int cx, int cy, LPSIZE old);
QVPLAT_API BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE ext);
QVPLAT_API BOOL WINAPI LPtoDP(HDC hdc, LPPOINT points, int count);
QVPLAT_API BOOL WINAPI DPtoLP(HDC hdc, LPPOINT points, int count);

QVPLAT_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
QVPLAT_API COLORREF WINAPI GetTextColor(HDC hdc);
QVPLAT_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
QVPLAT_API COLORREF WINAPI GetBkColor(HDC hdc);
QVPLAT_API int WINAPI SetBkMode(HDC hdc, int mode);
QVPLAT_API int WINAPI GetBkMode(HDC hdc);
QVPLAT_API int WINAPI SetROP2(HDC hdc, int rop2);
QVPLAT_API int WINAPI GetROP2(HDC hdc);
QVPLAT_API int WINAPI SetStretchBltMode(HDC hdc, int mode);
QVPLAT_API int WINAPI GetStretchBltMode(HDC hdc);
QVPLAT_API int WINAPI SetPolyFillMode(HDC hdc, int mode);
QVPLAT_API int WINAPI GetPolyFillMode(HDC hdc);
QVPLAT_API UINT WINAPI SetTextAlign(HDC hdc, UINT align);
QVPLAT_API UINT WINAPI GetTextAlign(HDC hdc);
QVPLAT_API BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old);

// ---- Clipping and regions (regions are sets of device rectangles) ----
QVPLAT_API int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
QVPLAT_API int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
// A copy of `rgn` (device units) becomes the clip region; NULL removes the clip region.
QVPLAT_API int WINAPI SelectClipRgn(HDC hdc, HRGN rgn);
QVPLAT_API int WINAPI GetClipBox(HDC hdc, LPRECT rect);
QVPLAT_API HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
QVPLAT_API HRGN WINAPI CreateRectRgnIndirect(const RECT* rect);
QVPLAT_API BOOL WINAPI SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
QVPLAT_API int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
QVPLAT_API int WINAPI GetRgnBox(HRGN rgn, LPRECT rect);
QVPLAT_API int WINAPI OffsetRgn(HRGN rgn, int dx, int dy);
QVPLAT_API BOOL WINAPI PtInRegion(HRGN rgn, int x, int y);
QVPLAT_API BOOL WINAPI FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);

// ---- Objects ----
// Selects a pen, brush, font, bitmap (memory DCs only) or clip region; returns the previous
// object (a region kind for regions), NULL on failure.
QVPLAT_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ obj);
// Frees an object; refused (FALSE) while it is selected into a DC. Stock objects stay.
QVPLAT_API BOOL WINAPI DeleteObject(HGDIOBJ obj);
// Copies the object's description (LOGPEN, LOGBRUSH, LOGFONTA, BITMAP or DIBSECTION, WORD
// entry count of a palette); with `buffer` NULL returns the size needed.
QVPLAT_API int WINAPI GetObjectA(HGDIOBJ obj, int size, LPVOID buffer);
QVPLAT_API HGDIOBJ WINAPI GetStockObject(int index);
QVPLAT_API DWORD WINAPI GetObjectType(HGDIOBJ obj);
QVPLAT_API HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
QVPLAT_API BOOL WINAPI UnrealizeObject(HGDIOBJ obj);
QVPLAT_API BOOL WINAPI GdiFlush(void);

QVPLAT_API HPEN WINAPI CreatePen(int style, int width, COLORREF color);
QVPLAT_API HPEN WINAPI CreatePenIndirect(const LOGPEN* pen);
QVPLAT_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
QVPLAT_API HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color);
// The brush keeps a copy of the bitmap; a monochrome pattern takes the DC's text and
// background colours when used.
QVPLAT_API HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap);
QVPLAT_API HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush);

// ---- Fonts and text ----
// Faces map through a fixed table to the DejaVu and Liberation families; a negative height is
// the character (em) height, a positive one the cell height, 0 a default.
QVPLAT_API HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                                    DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
QVPLAT_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf);
QVPLAT_API BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm);
QVPLAT_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);
QVPLAT_API BOOL WINAPI GetTextExtentPointA(HDC hdc, LPCSTR text, int count, LPSIZE size);
// The face name of the selected font as it was asked for; returns the characters copied.
QVPLAT_API int WINAPI GetTextFaceA(HDC hdc, int count, LPSTR face);
QVPLAT_API BOOL WINAPI GetCharWidthA(HDC hdc, UINT first, UINT last, LPINT widths);
QVPLAT_API BOOL WINAPI GetCharWidth32A(HDC hdc, UINT first, UINT last, LPINT widths);
QVPLAT_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
QVPLAT_API BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                                   const INT* dx);
// Formats text in a rectangle; returns the text height (or, with DT_VCENTER/DT_BOTTOM, the
// offset from the top to the bottom of the text), 0 on failure.
QVPLAT_API int WINAPI DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);

// ---- Drawing ----
QVPLAT_API BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old);
QVPLAT_API BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT pos);
// Draws from the current position to (x, y), the end pixel excluded, and moves there.
QVPLAT_API BOOL WINAPI LineTo(HDC hdc, int x, int y);
QVPLAT_API BOOL WINAPI Polyline(HDC hdc, const POINT* points, int count);
QVPLAT_API BOOL WINAPI Polygon(HDC hdc, const POINT* points, int count);
// Shapes take bounding boxes whose right and bottom edges are excluded.
QVPLAT_API BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
QVPLAT_API BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
QVPLAT_API BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
QVPLAT_API BOOL WINAPI Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                           int yEnd);
QVPLAT_API BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                           int yEnd);
QVPLAT_API BOOL WINAPI Chord(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                             int yEnd);
// `brush` may also be a system colour index + 1, as on Windows.
QVPLAT_API int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
QVPLAT_API int WINAPI FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
QVPLAT_API BOOL WINAPI InvertRect(HDC hdc, const RECT* rect);
// A dotted rectangle drawn by inverting, so a second call removes it.
QVPLAT_API BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* rect);
QVPLAT_API BOOL WINAPI DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);
QVPLAT_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
QVPLAT_API BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color);
// CLR_INVALID outside the clip area or on a device that cannot be read.
QVPLAT_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);

// ---- Bitmaps and blits ----
// A bitmap of the DC's format: monochrome for a memory DC holding a monochrome bitmap.
QVPLAT_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height);
// 1 bit per pixel gives a monochrome bitmap; 16, 24 or 32 a colour one. `bits` rows are
// word-aligned, top row first.
QVPLAT_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
QVPLAT_API HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bm);
QVPLAT_API HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                         const BITMAPINFO* info, UINT usage);
// A bitmap whose pixels live in the DIB layout at *bits, shared with the caller.
QVPLAT_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                           DWORD offset);
QVPLAT_API int WINAPI GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                                UINT usage);
QVPLAT_API int WINAPI SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                                const BITMAPINFO* info, UINT usage);
QVPLAT_API int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                                        UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                                        UINT usage);
QVPLAT_API int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                                    int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                                    DWORD rop);
QVPLAT_API LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
QVPLAT_API LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
// Any ternary raster operation (bits 16-23 of `rop`) over pattern, source and destination.
QVPLAT_API BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
QVPLAT_API BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                                  int srcWidth, int srcHeight, DWORD rop);
QVPLAT_API BOOL WINAPI PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);

// ---- Palettes (kept logically: the display is true colour) ----
QVPLAT_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
QVPLAT_API HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
// Nothing to map on a true-colour device: 0 entries.
QVPLAT_API UINT WINAPI RealizePalette(HDC hdc);
QVPLAT_API UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
QVPLAT_API UINT WINAPI SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
QVPLAT_API UINT WINAPI GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
QVPLAT_API COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color);
// The 20 static colours and the colour cube of a 256-colour display.
QVPLAT_API UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries);

// ---- Printing ----
QVPLAT_API int WINAPI StartDocA(HDC hdc, const DOCINFOA* doc);
QVPLAT_API int WINAPI StartPage(HDC hdc);
// Ends the page; the abort procedure is asked first and can cancel the job.
QVPLAT_API int WINAPI EndPage(HDC hdc);
QVPLAT_API int WINAPI EndDoc(HDC hdc);
// Ends the job and removes its partial output.
QVPLAT_API int WINAPI AbortDoc(HDC hdc);
QVPLAT_API int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc);

// ---- System colours (the classic grey scheme) ----
QVPLAT_API DWORD WINAPI GetSysColor(int index);
// A stock brush of the system colour; never needs deleting.
QVPLAT_API HBRUSH WINAPI GetSysColorBrush(int index);
}

#define CreateDC CreateDCA
#define CreateIC CreateICA
#define GetObject GetObjectA
#define CreateFont CreateFontA
#define CreateFontIndirect CreateFontIndirectA
#define GetTextMetrics GetTextMetricsA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define GetTextExtentPoint GetTextExtentPointA
#define GetTextFace GetTextFaceA
#define GetCharWidth GetCharWidthA
#define GetCharWidth32 GetCharWidth32A
#define TextOut TextOutA
#define ExtTextOut ExtTextOutA
#define DrawText DrawTextA
#define StartDoc StartDocA

namespace qvp {

// The headless screen.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// The fixed resolution of printer DCs (dots per inch) and their page (Letter).
constexpr int kPrinterDpi = 300;
constexpr int kPrinterPageWidth = 2550;
constexpr int kPrinterPageHeight = 3300;

// The PDF file the next print job writes when neither its DOCINFO nor its DC (CreateDC's
// output) names one; empty: jobs fail. It is the default printer's output.
QVPLAT_API void SetPrinterOutput(const std::string& pdfPath);
QVPLAT_API std::string PrinterOutput();
// The device name of the default printer (the print dialog's printer).
constexpr const char* kPrinterName = "PDF Printer";

// Writes a bitmap, or what a DC draws on (a memory DC's bitmap, a window's surface), as PNG;
// written to a temporary file and renamed. False with the last error set on failure.
[[nodiscard]] QVPLAT_API bool SaveBitmapPng(HBITMAP bitmap, const char* path);
[[nodiscard]] QVPLAT_API bool SaveDcPng(HDC hdc, const char* path);

// The number of live GDI objects that are not stock objects (pens, brushes, fonts, bitmaps,
// palettes, regions and DCs), for leak checks.
QVPLAT_API size_t GdiObjectCount();
// Bytes of pixels held by the windows' drawing surfaces and the screen's, for memory checks.
QVPLAT_API size_t GdiSurfaceBytes();

// Starts the font library's set-up (fontconfig reading the system's configuration and caches)
// on a thread of its own; the first text measured waits for it. A program calls it first thing,
// before it has anything to draw: the set-up reads the environment, so the process must not
// change its environment meanwhile. Without it the first measurement does the set-up itself.
QVPLAT_API void StartFontSetup();

}  // namespace qvp
