// libgd, loaded on first use: only reading pictures, JPEG and colour tables of true-colour
// images need it, so a run that only writes GIF files never maps it and the many codec libraries
// it pulls in.
#pragma once

#include <gd.h>

namespace vic {

struct GdCalls {
  decltype(&::gdImageCreate) imageCreate;
  decltype(&::gdImageCreateTrueColor) imageCreateTrueColor;
  decltype(&::gdImageDestroy) imageDestroy;
  decltype(&::gdImageColorAllocate) imageColorAllocate;
  decltype(&::gdImageSetPixel) imageSetPixel;
  decltype(&::gdImageGetTrueColorPixel) imageGetTrueColorPixel;
  decltype(&::gdImageCopy) imageCopy;
  decltype(&::gdImageCreatePaletteFromTrueColor) imageCreatePaletteFromTrueColor;
  decltype(&::gdImageJpegPtr) imageJpegPtr;
  decltype(&::gdImageCreateFromJpegPtrEx) imageCreateFromJpegPtrEx;
  decltype(&::gdImageCreateFromBmpPtr) imageCreateFromBmpPtr;
  decltype(&::gdImageCreateFromGifPtr) imageCreateFromGifPtr;
  decltype(&::gdFree) free;
};

// libgd's functions; null when the library or one of them cannot be loaded. Loaded once, and
// never unloaded.
const GdCalls* Gd();

}  // namespace vic
