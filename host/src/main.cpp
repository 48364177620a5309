// quorvane: the main program.
#include "program.h"
#include "qvwin/module.h"
#include "qvwin/window.h"

// Under the leak checker of the test build: fontconfig keeps its caches until exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  std::string line = host::JoinCommandLine(argc - 1, argv + 1);
  return host::WinMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL);
}
