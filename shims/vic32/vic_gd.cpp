/*
 * Opens libgd at run time and resolves the functions it needs into one static table. The first
 * call to Gd does the loading, and later calls return the same answer, success or failure, without
 * trying again.
 */
#include "vic_gd.h"

#include <dlfcn.h>

#ifndef QV_GD_LIBRARY
#error "QV_GD_LIBRARY names libgd's shared object"
#endif

namespace vic {
namespace {

template <typename F>
bool Bind(void* library, const char* name, F& into) {
  // A failed lookup stores null, and the false result ends the && chain in Load, leaving later
  // entries unset.
  into = reinterpret_cast<F>(dlsym(library, name));
  return into != nullptr;
}

bool Load(GdCalls& c) {
  // RTLD_NOW makes unresolved symbols fail here, not in a later call; RTLD_LOCAL keeps libgd's
  // symbols out of global lookup.
  void* library = dlopen(QV_GD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  const bool all = Bind(library, "gdImageCreate", c.imageCreate) &&
                   Bind(library, "gdImageCreateTrueColor", c.imageCreateTrueColor) &&
                   Bind(library, "gdImageDestroy", c.imageDestroy) &&
                   Bind(library, "gdImageColorAllocate", c.imageColorAllocate) &&
                   Bind(library, "gdImageSetPixel", c.imageSetPixel) &&
                   Bind(library, "gdImageGetTrueColorPixel", c.imageGetTrueColorPixel) &&
                   Bind(library, "gdImageCopy", c.imageCopy) &&
                   Bind(library, "gdImageCreatePaletteFromTrueColor", c.imageCreatePaletteFromTrueColor) &&
                   Bind(library, "gdImageJpegPtr", c.imageJpegPtr) &&
                   Bind(library, "gdImageCreateFromJpegPtrEx", c.imageCreateFromJpegPtrEx) &&
                   Bind(library, "gdImageCreateFromBmpPtr", c.imageCreateFromBmpPtr) &&
                   Bind(library, "gdImageCreateFromGifPtr", c.imageCreateFromGifPtr) && Bind(library, "gdFree", c.free);
  // A library without every function is of no use; it stays loaded, as libgd keeps what it set up
  // at load time only while mapped.
  return all;
}

}  // namespace

const GdCalls* Gd() {
  static GdCalls calls{};
  // Static initialisation runs once even when threads race, so none sees a half-filled table.
  static const bool loaded = Load(calls);
  return loaded ? &calls : nullptr;
}

}  // namespace vic
