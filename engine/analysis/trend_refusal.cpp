// Why the trend database was refused: a damaged master or period file, or a database that
// another copy of the program holds. The message names the file and, where there is one, the
// day, so that the user can tell a damaged store from a range without data.
#include <string>
#include <string_view>

#include "engine_texts.h"
#include "error_display.h"
#include "hitcore/trenddb.h"
#include "qvshell/helpers.h"
#include "trend_store.h"

namespace {

// Engine texts, with the English wording used when the language module lacks them.
constexpr UINT kTextDamagedDay = 5790;
constexpr UINT kTextDamagedFile = 5791;
constexpr UINT kTextInUse = 5792;
constexpr const char kDamagedDay[] =
    "The trend database file %s is damaged at the day %s: %s. Zovevevuv did not use it. Delete the trend database "
    "to rebuild it from the logs.";
constexpr const char kDamagedFile[] =
    "The trend database file %s is damaged: %s. Zovevevuv did not use it. Delete the trend database to rebuild it "
    "from the logs.";
constexpr const char kInUse[] =
    "The trend database %s is in use by another copy of Zovevevuv. Try again when that copy has finished.";

TrendRefusal g_kind = TrendRefusal::None;
std::string g_text;

std::string_view TextOr(UINT id, std::string_view fallback) {
  const char* text = LoadEngineString(id);
  if (!text || !*text || std::string_view(text) == ENGINE_TEXT_NOT_FOUND) return fallback;
  return text;
}

}  // namespace

void RefuseDamagedTrendFile(const std::string& path, DWORD day, const char* what) {
  g_kind = TrendRefusal::Damaged;
  if (day == 0) {
    g_text = qvui::FillText(TextOr(kTextDamagedFile, kDamagedFile), {path, what});
    return;
  }
  char label[64];
  FormatPeriodLabel(PeriodDay, day, label, sizeof label);
  g_text = qvui::FillText(TextOr(kTextDamagedDay, kDamagedDay), {path, label, what});
}

void RefuseTrendDatabaseInUse(const std::string& folder) {
  g_kind = TrendRefusal::InUse;
  g_text = qvui::FillText(TextOr(kTextInUse, kInUse), {folder});
}

TrendRefusal LastTrendRefusal() { return g_kind; }

const char* LastTrendRefusalText() { return g_text.c_str(); }

void ClearTrendRefusal() {
  g_kind = TrendRefusal::None;
  g_text.clear();
}

void ShowTrendRefusal() {
  if (g_kind != TrendRefusal::None) DisplayEngineError(g_text.c_str());
}
