#include "lazy_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "cairo_calls.h"
#include "xcb_calls.h"

namespace qvp::lazy {

void* const* Library::Bind() {
  std::call_once(once, [this] {
    // Never freed: calls may come until the process ends. The last slot is the library itself,
    // set only when every call was found (a library missing one is not used at all).
    auto* table = new void*[count + 1]();
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
      const char* why = dlerror();
      std::fprintf(stderr, "qvplatform: %s cannot be opened: %s\n", what, why ? why : soname);
    } else {
      bool all = true;
      for (size_t i = 0; i < count; ++i) {
        if (!(table[i] = dlsym(library, names[i]))) {
          std::fprintf(stderr, "qvplatform: %s has no %s\n", what, names[i]);
          all = false;
        }
      }
      if (all)
        table[count] = library;
      else
        std::fill(table, table + count, nullptr);
    }
    slots.store(table, std::memory_order_release);
  });
  return slots.load(std::memory_order_acquire);
}

namespace {
#define QVP_CALL_NAME(name) #name,
const char* const kCairoNames[] = {QVP_CAIRO_CALLS(QVP_CALL_NAME)};
const char* const kXcbNames[] = {QVP_XCB_CALLS(QVP_CALL_NAME)};
#undef QVP_CALL_NAME
}  // namespace

Library g_cairo{"libcairo.so.2", "the drawing library", kCairoNames, kCairoCalls};
Library g_xcb{"libxcb.so.1", "the X client library", kXcbNames, kXcbCalls};

}  // namespace qvp::lazy
