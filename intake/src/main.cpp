// qvintake: the import program.
#include <string>

#include "import_program.h"

// Joins the arguments with single spaces, since ImportWinMain takes one command line.
int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return intake::ImportWinMain(GetModuleHandleA(nullptr), line);
}
