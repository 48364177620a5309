// quorvane: the main program.
#include "program.h"
#include "qvwin/module.h"
#include "qvwin/window.h"

int main(int argc, char** argv) {
  std::string line = host::JoinCommandLine(argc - 1, argv + 1);
  return host::WinMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL);
}
