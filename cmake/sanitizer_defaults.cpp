// Sanitizer settings built into every program and test executable of a sanitizer build.
#include <cstdlib>

// Fontconfig keeps its pattern elements behind offsets rather than pointers, so the leak
// checker takes the font cache, which lives to the end of the process, for a leak at exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}

// The leak checker's walk over dynamic thread-local blocks reads stale entries once plug-ins
// with thread-local data (and the libraries they pull in) have been loaded and unloaded, and
// crashes at exit. Without the interception those blocks are still found through the thread's
// own static area, so no leak goes unseen.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
