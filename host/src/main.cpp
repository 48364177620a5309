// quorvane: the main program.
#include "program.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/window.h"

int main(int argc, char** argv) {
  // Fonts are first measured well into start-up; their set-up runs meanwhile.
  qvp::StartFontSetup();
  std::string line = host::JoinCommandLine(argc - 1, argv + 1);
  return host::WinMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL);
}
