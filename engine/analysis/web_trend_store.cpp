// The web-log engine's side of the trend database: where a web-log profile keeps it (its
// repository, else beside the profile file), the ODBC connection a profile holds, and its days
// stored and read in the web-log period-file form.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "hitcore/engine.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "hitcore/trenddb.h"
#include "period_file_format.h"
#include "qvwin.h"
#include "trend_files.h"
#include "trend_store.h"

namespace {

// ConvertCorvexFileToRealTimeDir indexes this directly with its periodKind, so the order must
// follow PeriodDay to PeriodYear. The spellings become folder names on disk.
constexpr const char* kPeriodFolders[] = {"daily", "weekly", "monthly", "quartrly", "yearly"};

// Cuts over-long text without telling the caller and ends it with a zero byte: a 300-character
// path copied into 260 bytes keeps its first 259.
void CopyCut(const std::string& text, char* out, size_t size) {
  if (!out || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The database folder: the repository when set, else the profile file path with the extension
// of its last component replaced by ".dat".
std::string DatabaseFolder(const CorvexEntry* profile, const char* profilePath) {
  if (profile && profile->SpindrelRepository[0]) {
    const char* repository = profile->SpindrelRepository;
    // The length is bounded by the field's size, so a repository that fills the array with no
    // terminator is not read past its end.
    return std::string(repository, strnlen(repository, sizeof profile->SpindrelRepository));
  }
  std::string path = profilePath ? profilePath : "";
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // The dot counts only behind the last slash: "C:\prof\site.abc" becomes "C:\prof\site.dat",
  // while "C:\prof.v2\site" has no extension to replace and stays as it is.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path = path.substr(0, dot) + ".dat";
  return path;
}

// The profile must not be null. The folder is worked out for file storage alone; other storage
// kinds leave it as constructed.
TrendProfile WebTrendProfile(CorvexEntry* profile, const char* profilePath) {
  TrendProfile trend;
  trend.record = profile;
  trend.storage = profile->SpindrelFlag;
  if (trend.storage == SpindrelFiles) trend.folder = DatabaseFolder(profile, profilePath);
  return trend;
}

// EncodePeriodFile gets this as its callback. The text goes to the host's report hook when one is
// set, else to a message box.
void ReportUnnamedVisitor(DWORD slot) {
  char text[64];
  snprintf(text, sizeof text, "String at index %u is NULL", static_cast<unsigned>(slot));
  if (glpfnDisplayReportError) {
    glpfnDisplayReportError(nullptr, "Problem", text, 0, 0, 0);
  } else {
    MessageBoxA(nullptr, text, "Problem", MB_OK);
  }
}

}  // namespace

// Both buffers must hold MAX_PATH bytes, and either may be null to skip it. A period kind out of
// range still fills the folder but gives an empty subfolder.
extern "C" QV_EXPORT void ConvertCorvexFileToRealTimeDir(const CorvexEntry* profile, LPCSTR profilePath, LPSTR folder,
                                                         LPSTR subfolder, int periodKind) {
  const std::string base = DatabaseFolder(profile, profilePath);
  CopyCut(base, folder, MAX_PATH);
  if (!subfolder) return;
  if (periodKind < PeriodDay || periodKind > PeriodYear) {
    subfolder[0] = 0;
    return;
  }
  std::string sub = base;
  // A separator is added only where the base lacks one: "C:/prof/site.dat" with the monthly kind
  // gives "C:/prof/site.dat/monthly", and an empty base gives plain "monthly".
  if (!sub.empty() && sub.back() != '/' && sub.back() != '\\') sub += '/';
  CopyCut(sub + kPeriodFolders[periodKind], subfolder, MAX_PATH);
}

RealtimeDatabase* OpenRealtimeDatabase(CorvexEntry* profile, LPCSTR profilePath, DWORD first, DWORD last,
                                       BOOL tableCheck) {
  ClearTrendRefusal();
  if (!profile) return nullptr;
  const TrendOdbcBackend* odbc = TrendOdbc();
  // The connection the profile still holds is released before the database is opened. The backend
  // and its release hook may each be absent.
  if (profile->SpindrelFlag == SpindrelOdbc && odbc && odbc->ReleaseProfileConnection) {
    odbc->ReleaseProfileConnection(profile);
  }
  return OpenTrendDatabase(WebTrendProfile(profile, profilePath), first, last, tableCheck);
}

void DestroyRealtimeDatabase(CorvexEntry* profile) {
  if (!profile || profile->SpindrelFlag == SpindrelNone) return;
  char profilePath[MAX_PATH];
  GenerateCorvexFilePath(profilePath, profile);
  if (profile->SpindrelFlag == SpindrelOdbc) {
    // Dropping ODBC tables takes an open database, here spanning the profile's record times; file
    // storage needs just its folder.
    RealtimeDatabase* db =
        OpenRealtimeDatabase(profile, profilePath, profile->FirstRecordTime, profile->LastRecordTime, 0);
    if (db && TrendOdbc()) TrendOdbc()->DropTables(db);
    CloseRealtimeDatabase(db);
    return;
  }
  DestroyTrendFiles(DatabaseFolder(profile, profilePath));
}

void GetSpindrelDateRange(CorvexEntry* profile) {
  // Cleared ahead of the storage test, so a profile without a trend database ends with 0 and 0
  // rather than an earlier range.
  profile->SpindrelFirstDate = 0;
  profile->SpindrelLastDate = 0;
  if (profile->SpindrelFlag == 0) return;
  char path[MAX_PATH];
  BuildLogProfileFilename(path, profile);
  const TrendOdbcBackend* odbc = TrendOdbc();
  if (profile->SpindrelFlag == SpindrelOdbc && odbc && odbc->ReleaseProfileConnection) {
    odbc->ReleaseProfileConnection(profile);
  }
  DWORD from = 0;
  DWORD to = 0;
  ReadTrendDateRange(WebTrendProfile(profile, path), profile->FirstRecordTime, profile->LastRecordTime, &from, &to);
  profile->SpindrelFirstDate = from;
  profile->SpindrelLastDate = to;
}

WORD WritePeriodFile(MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis) {
  if (!entry || !db || !analysis) return kPeriodWriteFailed;
  // Must come before either storage path reads the analysis, or counts still held back would be
  // absent from the period written.
  FlushHeldCounts(analysis);
  if (db->kind == SpindrelOdbc) {
    const TrendOdbcBackend* odbc = TrendOdbc();
    return odbc ? odbc->WritePeriod(entry, db, analysis) : kPeriodOdbcWriteFailed;
  }
  return WriteStoredPeriod(entry, db, [analysis](PeriodSink* sink) {
    return EncodePeriodFile(&analysis->templateTable, sink, ReportUnnamedVisitor);
  });
}

WORD ReadPeriodFile(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis) {
  if (!entry || !db || !analysis) return kPeriodCannotOpen;
  // Marks the report tables as needed ahead of both storage paths; the marks stay set even when
  // the read fails.
  for (int n = 0; n < ReportTableCount; ++n) ReportTableAt(analysis, n).needed = 1;
  if (db->kind == SpindrelOdbc) {
    const TrendOdbcBackend* odbc = TrendOdbc();
    return odbc ? odbc->ReadPeriod(entry, db, analysis) : kPeriodCannotOpen;
  }
  // The period is decoded into a table of its own, so a failed read leaves the analysis's own
  // table as it was.
  TemplateTable loaded{};
  StoredPeriodDecoder decoder;
  decoder.decode = [&loaded](const uint8_t* data, size_t size, DWORD* first, const char** why) {
    if (!DecodePeriodFile(data, size, &loaded, why)) return false;
    *first = loaded.TodayDateTime;
    return true;
  };
  // Lets ReadStoredPeriod free a decoded period that it does not keep.
  decoder.discard = [&loaded] { FreeSessionNameTables(&loaded); };
  const WORD read = ReadStoredPeriod(entry, db, decoder);
  if (read != kPeriodLoaded) return read;
  // The old name tables are freed first because the assignment overwrites the pointers to them.
  // Afterwards the analysis owns what was loaded, so `loaded` must not be freed here.
  FreeSessionNameTables(&analysis->templateTable);
  analysis->templateTable = loaded;
  return kPeriodLoaded;
}
