// The import program as the tests run it: the chooser is accepted as it opens, and with
// "--stop-after N" the process is killed right after its N-th write, as a crash there would.
#include <cstdlib>
#include <cstring>
#include <string>

#include "chooser.h"
#include "import_program.h"
#include "journal.h"
#include "qvwin/testapi.h"

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--stop-after") == 0) {
    intake::StopAfterWrites(std::atoi(argv[2]));
    first = 3;
  }
  std::string line;
  for (int i = first; i < argc; ++i) line += (i > first ? " " : "") + std::string(argv[i]);
  qvtest::OnDialog(intake::kChooserDialog, [](HWND dialog) { qvtest::PressOk(dialog); }, -1);
  return intake::ImportWinMain(GetModuleHandleA(nullptr), line);
}
