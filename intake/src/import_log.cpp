/*
 * Keeps a text log by opening, appending to and closing the file for each entry, so earlier
 * entries are on file if the import stops. StartImportLog must succeed first; until then
 * AppendImportLog drops its text.
 */
#include "import_log.h"

#include <cstdio>
#include <ctime>

#include "qvwin/qvpath.h"
#include "qvwin/time.h"

namespace intake {
namespace {
bool g_logging = false;
// With its CR LF an entry takes at most 497 bytes.
constexpr size_t kMaxEntry = 495;
}  // namespace

std::string ImportLogPath() { return qvp::JoinPath(qvp::DataDir(), "ImportResults.txt"); }

bool StartImportLog() {
  const std::string path = ImportLogPath();
  std::remove(path.c_str());
  g_logging = false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const time_t now = static_cast<time_t>(qvp::NowMs() / 1000);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y\n", &local);  // the asctime form
  const bool ok = std::fprintf(f, "Import starting at: %s\r\n", stamp) > 0;
  // Logging is switched on only when the heading was written and the file closed without error.
  g_logging = std::fclose(f) == 0 && ok;
  return g_logging;
}

void AppendImportLog(const std::string& text) {
  if (!g_logging) return;
  FILE* f = std::fopen(ImportLogPath().c_str(), "ab");
  if (!f) return;
  const std::string entry = text.substr(0, kMaxEntry) + "\r\n";
  std::fwrite(entry.data(), 1, entry.size(), f);
  std::fclose(f);
}

}  // namespace intake
