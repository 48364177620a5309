// Why the trend database was refused: a damaged master or period file, a database that another
// copy of the program holds, or a write it could not take. The message names the file (or the
// database) and, where there is one, the day, so that the user can tell a damaged store or a full
// disk from a range without data.
#include <string>
#include <string_view>

#include "analysis_engine.h"
#include "engine_description.h"
#include "engine_texts.h"
#include "error_display.h"
#include "hitcore/trenddb.h"
#include "qvshell/helpers.h"
#include "qvwin.h"
#include "report_writer.h"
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
constexpr UINT kTextNotStoredDay = 5793;
constexpr UINT kTextNotStored = 5794;
constexpr const char kNotStoredDay[] = "The trend database %s could not store the day %s: %s";
constexpr const char kNotStored[] = "The trend database %s could not be written: %s";
constexpr UINT kTextForeignDay = 5795;
constexpr const char kForeignDay[] =
    "The trend database file %s of the day %s was written by the %s; the %s does not read it. Zovevevuv did not use "
    "it.";

TrendState& Trend() { return DefaultAnalysisEngine().trend; }

std::string_view TextOr(UINT id, std::string_view fallback) {
  const char* text = LoadEngineString(id);
  if (!text || !*text || std::string_view(text) == ENGINE_TEXT_NOT_FOUND) return fallback;
  return text;
}

// A text with a day and one without: engine text ids and their English wording.
struct RefusalTexts {
  UINT dayId;
  std::string_view day;  // "%s" the file or database, the day's label, why
  UINT wholeId;
  std::string_view whole;  // "%s" the file or database, why
};

// Records a refusal of `kind` naming `where`, the day starting at `day` (0: none) and `why`.
void Refuse(TrendRefusal kind, const RefusalTexts& texts, const std::string& where, DWORD day, std::string_view why) {
  Trend().refusal = kind;
  if (day == 0) {
    Trend().refusalText = qvui::FillText(TextOr(texts.wholeId, texts.whole), {where, why});
    return;
  }
  char label[64];
  FormatPeriodLabel(PeriodDay, day, label, sizeof label);
  Trend().refusalText = qvui::FillText(TextOr(texts.dayId, texts.day), {where, label, why});
}

}  // namespace

void RefuseDamagedTrendFile(const std::string& path, DWORD day, const char* what) {
  Refuse(TrendRefusal::Damaged, {kTextDamagedDay, kDamagedDay, kTextDamagedFile, kDamagedFile}, path, day, what);
}

void RefuseForeignTrendFile(const std::string& path, DWORD day, const char* writer) {
  char label[64];
  FormatPeriodLabel(PeriodDay, day, label, sizeof label);
  Trend().refusal = TrendRefusal::Damaged;
  Trend().refusalText = qvui::FillText(TextOr(kTextForeignDay, kForeignDay),
                                       {path, label, writer, hitcore::ThisEngine().displayName});
}

void RefuseTrendDatabaseInUse(const std::string& folder) {
  Trend().refusal = TrendRefusal::InUse;
  Trend().refusalText = qvui::FillText(TextOr(kTextInUse, kInUse), {folder});
}

void RefuseTrendWrite(const std::string& where, DWORD day, const std::string& reason, bool file) {
  Trend().refusalOfFile = file;
  Refuse(TrendRefusal::NotStored, {kTextNotStoredDay, kNotStoredDay, kTextNotStored, kNotStored}, where, day, reason);
}

std::string TrendWriteReason(DWORD error) {
  // A size check that failed leaves no error code: the file was written short.
  if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
  const char* text = qvp::SystemErrorText(error);
  return text ? text : "error " + std::to_string(error) + ".";
}

TrendRefusal LastTrendRefusal() { return Trend().refusal; }

const char* LastTrendRefusalText() { return Trend().refusalText.c_str(); }

void ClearTrendRefusal() {
  Trend().refusal = TrendRefusal::None;
  Trend().refusalText.clear();
}

void ShowTrendRefusal() {
  if (Trend().refusal == TrendRefusal::None) return;
  if (Trend().refusal == TrendRefusal::NotStored && Trend().refusalOfFile) ShowDatabaseWriteError();
  DisplayEngineError(Trend().refusalText.c_str());
  hitcore::SetSummaryErrorText(Trend().refusalText);
}
