// Icons, cursors and bitmaps from resources. An icon or cursor is an object of this layer: a
// colour image and an AND mask (pixels where the mask is set keep the background); icons made
// from 32-bit images with alpha take their mask from the alpha channel. Bitmaps are GDI
// bitmaps built from the device-independent bitmaps of resource packs or .bmp files.
// The current cursor (SetCursor / GetCursor in window.h) is only remembered: nothing is shown.
#pragma once

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define IMAGE_ENHMETAFILE 3
#endif

// LoadImage flags.
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_VGACOLOR 0x00000080u
#define LR_LOADMAP3DCOLORS 0x00001000u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u

// DrawIconEx flags.
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_COMPAT 0x0004u
#define DI_DEFAULTSIZE 0x0008u

// The system icons (LoadIcon with a null instance).
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

extern "C" {
// ---- Icons and cursors (icon.cpp) ----
// A new icon from the module's RT_GROUP_ICON resource at the system icon size (32 x 32), or a
// system icon (IDI_*) for a null instance. Resource icons are the caller's: DestroyIcon frees
// them; system icons are shared and outlive DestroyIcon.
QVPLAT_API HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
// A new cursor from the module's RT_GROUP_CURSOR resource, or a shared system cursor (IDC_*,
// window.h) for a null instance.
QVPLAT_API HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
// An icon or cursor made of copies of the caller's bitmaps: a colour bitmap and its AND mask,
// or (hbmColor NULL) a monochrome mask twice the height: AND half on top, XOR half below.
QVPLAT_API HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
// New copies of the icon's mask and colour bitmaps (the caller deletes them) and its hot spot.
QVPLAT_API BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
QVPLAT_API HICON WINAPI CopyIcon(HICON hIcon);
// Frees an icon made by this layer; TRUE without effect for a shared system icon.
QVPLAT_API BOOL WINAPI DestroyIcon(HICON hIcon);
QVPLAT_API BOOL WINAPI DestroyCursor(HCURSOR hCursor);
// Draws at the system icon size: the mask is ANDed onto the DC, then the image XORed.
QVPLAT_API BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
// Draws at cx x cy (0: the icon's own size, or the system size with DI_DEFAULTSIZE), mask and
// image as `diFlags` asks; a brush first fills the rectangle of a flicker-free draw.
QVPLAT_API BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                                  UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// ---- Bitmaps and images (gdi_loadbitmap.cpp) ----
// A bitmap made from the module's RT_BITMAP resource (monochrome for a 1-bit image, colour
// otherwise); the caller deletes it. NULL with ERROR_RESOURCE_*_NOT_FOUND or ERROR_INVALID_DATA.
QVPLAT_API HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
// IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR from a module's resources or, with LR_LOADFROMFILE,
// from a .bmp, .ico or .cur file named by `name`. Icons and cursors come at cx x cy (0 with
// LR_DEFAULTSIZE: the system size; 0 without: the size of the first image); LR_CREATEDIBSECTION
// keeps a bitmap's DIB layout (CreateDIBSection). A null instance gives system icons and cursors.
QVPLAT_API HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
}

#define LoadIcon LoadIconA
#define LoadBitmap LoadBitmapA
#define LoadImage LoadImageA

namespace qvp {

// The number of live icons and cursors made by this layer (not the shared system ones), for
// leak checks.
QVPLAT_API size_t IconObjectCount();

}  // namespace qvp
