// The imaging library "VIC32.DLL" (vic32.so in the program folder), reached by name through
// LoadLibraryA/GetProcAddress. It reads BMP, GIF and JPEG files into images and writes images
// as GIF and JPEG. Results are 0 for success, a negative kVic* code otherwise.
//
// An image is a device-independent bitmap: `header` (a BITMAPINFOHEADER followed by the colour
// table, `colors` entries at `palette`) and bottom-up rows of `stride` bytes at `pixels`, the
// rows of a DIB section of the platform GDI (`bitmap`). Programs draw an image by selecting
// `bitmap` into a memory DC; the pixels and the bitmap stay one (writes show at the next blit).
// An image whose colour table is changed by a load gets a new DIB section, so `bitmap` and
// `pixels` are re-read after every call. The records are native structs with the fields of the
// library's 32-bit records; nothing stores them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvwin/gdi_types.h"

struct VicImage {
  uint8_t* pixels;  // the bottom row first, as in a DIB
  int32_t startX;   // the image area: columns startX..endX, rows startY..endY
  int32_t startY;
  int32_t endX;
  int32_t endY;
  int32_t stride;    // bytes per row, a multiple of 4
  RGBQUAD* palette;  // the colour table inside `header`, null above 8 bits per pixel
  int32_t colors;    // entries of the colour table
  int32_t reserved;
  BITMAPINFOHEADER* header;  // owned by the image
  HBITMAP bitmap;            // DIB section over `pixels`; not null while allocated
};

// Filled by gifinfo: the logical screen of the file.
struct VicGifInfo {
  int32_t width;
  int32_t height;
  int32_t colors;       // entries of the colour table the first picture uses
  int32_t background;   // colour index of the screen's background
  int32_t interlaced;   // 1 when the first picture is interlaced
  int32_t version;      // 87 or 89
  int32_t transparent;  // colour index shown as transparent, -1 for none
  int32_t pictures;     // pictures in the file (1 for a still picture)
  int32_t bits;         // bits per pixel of the colour table
};

// Filled by jpeginfo, from the frame header.
struct VicJpegInfo {
  int32_t progressive;  // 1 for a progressive file, 0 for a sequential one
  int32_t width;
  int32_t height;
  int32_t components;          // 1 grey, 3 colour
  int32_t precision;           // bits per sample
  int32_t horizontalSampling;  // of the first component
  int32_t verticalSampling;
  int32_t arithmetic;  // 1 for arithmetic coding
  int32_t fileSize;
  int32_t bits;  // bits per pixel: 8 for grey, 24 for colour
};

// The information records keep the 32-bit layouts their readers use.
static_assert(sizeof(VicGifInfo) == 36 && offsetof(VicGifInfo, height) == 4 && offsetof(VicGifInfo, bits) == 32);
static_assert(sizeof(VicJpegInfo) == 40 && offsetof(VicJpegInfo, width) == 4 && offsetof(VicJpegInfo, height) == 8 &&
              offsetof(VicJpegInfo, bits) == 36);

// Results.
constexpr int kVicOk = 0;
constexpr int kVicNoMemory = -1;
constexpr int kVicBadFile = -2;    // cannot open or read the file
constexpr int kVicBadFormat = -3;  // not a picture of the kind asked for, or damaged
// -4 is left to callers, who return it when the library or an entry point is missing.
constexpr int kVicBadBits = -5;   // bits per pixel not 1, 4, 8, 24 or 32 (after rounding up)
constexpr int kVicBadImage = -6;  // image not allocated, or a size out of range
constexpr int kVicWriteFailed = -7;

// Fills `info` from the BMP file's headers (height made positive).
typedef int (*VicBmpInfoProc)(const char* path, BITMAPINFOHEADER* info);
typedef int (*VicGifInfoProc)(const char* path, VicGifInfo* info);
typedef int (*VicJpegInfoProc)(const char* path, VicJpegInfo* info);
// A new zero-filled image; bits per pixel 2..7 round up to 4 or 8, 9..23 to 24, 25..31 to 32.
// A palette image starts with a grey ramp. The descriptor's old content is not read: free an
// image before allocating it again.
typedef int (*VicAllocImageProc)(VicImage* image, int32_t width, int32_t height, int32_t bits);
typedef void (*VicFreeImageProc)(VicImage* image);
// Loads the file's top-left part into the allocated image (pixels beyond the file stay as
// they were), converting colours to the image's depth.
typedef int (*VicLoadProc)(const char* path, VicImage* image);
// Copies the source's pixels (and colour table) into the allocated destination's area.
typedef int (*VicCopyImageProc)(const VicImage* source, VicImage* destination);
typedef int (*VicSaveGifProc)(const char* path, const VicImage* image);
// Quality 0..100.
typedef int (*VicSaveJpgProc)(const char* path, const VicImage* image, int32_t quality);
// The same for a true-colour bitmap held by the caller, with no image in between: `header`
// describes it (32 bits per pixel, BI_RGB; a negative height for rows top first) and `bits`
// holds its rows of width * 4 bytes (blue, green, red, unused). The GIF is the one savegif
// writes of an image holding those pixels, and the JPEG the one savejpg writes.
typedef int (*VicSaveGifBitsProc)(const char* path, const BITMAPINFOHEADER* header, const void* bits);
typedef int (*VicSaveJpgBitsProc)(const char* path, const BITMAPINFOHEADER* header, const void* bits,
                                  int32_t quality);
// A new palette of the image's colours (at most 256) in *palette; the caller deletes it.
typedef int (*VicToWinPalProc)(const VicImage* image, HPALETTE* palette);
