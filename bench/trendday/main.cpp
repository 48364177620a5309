// qvtrendday: brings a trend database up to date with a log through the engine's real-time
// update, the way the module's real-time step drives it, so that its peak memory can be measured
// (for instance with /usr/bin/time -f %M or heaptrack).
//
//   QV_PROGRAM_DIR=<program folder> qvtrendday LOGFILE [ODBC-SOURCE]
//
// The database is kept under the program folder's qvm_site/datfiles, or in the ODBC data source
// when one is named (a name from odbc.ini or a connection text). Prints the number of steps
// and exits 0; 1 when the engine refuses, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "hitcore/client.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/trenddb.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"

namespace {

void ShowEngineError(HWND, LPCSTR caption, LPCSTR message, UINT, UINT, int) {
  std::fprintf(stderr, "qvtrendday: %s: %s\n", caption ? caption : "", message ? message : "");
}

int Progress(void*, LPCSTR, LONG, int, LONG) { return 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qvtrendday LOGFILE [ODBC-SOURCE]\n");
    return 2;
  }
  if (argc == 3 && std::strlen(argv[2]) >= sizeof CorvexEntry::ODBCSpindrel) {
    std::fprintf(stderr, "qvtrendday: the data source text is too long\n");
    return 2;
  }
  std::error_code ec;
  const std::string log = std::filesystem::absolute(argv[1], ec).string();
  HINSTANCE language = LoadLibraryExA("qvm_site.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!language) {
    std::fprintf(stderr, "qvtrendday: the engine texts are missing from %s\n", qvp::ProgramDir().c_str());
    return 1;
  }
  const std::string setFolder = qvp::JoinPath(qvp::ProgramDir(), "qvm_site/datfiles/");
  std::filesystem::create_directories(setFolder, ec);
  const WORD slot = CVX_Register(setFolder.c_str(), 60, 1, nullptr, nullptr, language, nullptr, ShowEngineError);
  if (slot == CVX_FAILED) return 1;
  auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  if (!profile || log.size() >= sizeof profile->LogFilePath) return 1;
  std::snprintf(profile->LogFilePath, sizeof profile->LogFilePath, "%s", log.c_str());
  std::snprintf(profile->Description, sizeof profile->Description, "Trend day");
  profile->Filters = CreateNewIncludeFilter();
  std::snprintf(profile->Filters->Name, sizeof profile->Filters->Name, "Everything");
  profile->SpindrelFlag = SpindrelFiles;
  if (argc == 3) {
    std::snprintf(profile->ODBCSpindrel, sizeof profile->ODBCSpindrel, "%s", argv[2]);
    profile->SpindrelFlag = SpindrelOdbc;
  }
  profile->RealtimeAnalysis = 1;
  int result = 1;
  if (CVX_CreateCorvexEntry(profile) == 0) {
    int steps = 0;
    int answer = REALTIME_UPDATE_MORE;
    while (answer == REALTIME_UPDATE_MORE && steps < 100000) {
      answer = CVX_UpdateRealtime(nullptr, profile, Progress);
      ++steps;
    }
    std::printf("%d steps, last answer %d\n", steps, answer);
    result = answer == REALTIME_UPDATE_DONE ? 0 : 1;
  }
  FreeFiltersForProfile(profile);
  std::free(profile);
  CVX_DeRegister(slot);
  FreeLibrary(language);
  return result;
}
