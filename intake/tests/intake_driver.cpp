// The import program as the tests run it: the chooser is accepted as it opens; with
// "--stop-after N" the process is killed right after its N-th write, as a crash there would;
// with "--profile-made-after N" a web-log profile "Made meanwhile" is created right after the
// N-th write, as the main program running beside the import would make one.
#include <cstdlib>
#include <cstring>
#include <string>

#include "chooser.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "import_program.h"
#include "journal.h"
#include "qvwin/testapi.h"

namespace {

void MakeProfileMeanwhile() {
  auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  if (!profile) std::abort();
  profile->Version = 4;
  std::strcpy(profile->Description, "Made meanwhile");
  std::strcpy(profile->LogFilePath, "/logs/other.log");
  if (CVX_CreateCorvexEntry(profile) != 0) std::abort();
  FreeFiltersForProfile(profile);
  std::free(profile);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  while (first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0) {
    const int count = std::atoi(argv[first + 1]);
    if (std::strcmp(argv[first], "--stop-after") == 0) intake::StopAfterWrites(count);
    else if (std::strcmp(argv[first], "--profile-made-after") == 0) intake::AfterWrite(count, MakeProfileMeanwhile);
    else break;
    first += 2;
  }
  std::string line;
  for (int i = first; i < argc; ++i) line += (i > first ? " " : "") + std::string(argv[i]);
  qvtest::OnDialog(intake::kChooserDialog, [](HWND dialog) { qvtest::PressOk(dialog); }, -1);
  return intake::ImportWinMain(GetModuleHandleA(nullptr), line);
}
