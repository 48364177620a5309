// qvproxyreport: one whole proxy report of a log through relaycore's exports, as the proxy
// module drives it (CVX_Register, CVX_Cre8Report, CVX_PeekReport until the end, CVX_DoSummary,
// CVX_CloseReport), for timing the engine against other proxy-log tools.
//
//   qvproxyreport LOGFILE OUTFOLDER [CONTENT]
//
// The engine's program folder is OUTFOLDER/program (made, with a report template of the main
// tables, when missing); the report goes to OUTFOLDER/report.htm. The report range is the whole
// log. With CONTENT (the source tree's content/ folder) the program folder gets the report words
// of qvm_relay/REPORT.INI and the engine's texts of the web-log module's language library, which
// the engine is registered with as the proxy module's stands in for it (without texts for
// unresolved hosts the reader asks for them on every line and reads on one thread).
// QV_ANALYSIS_WORKERS sets the engine's threads as it does for the module. Prints the records
// read and exits 0; 1 when the engine refuses, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hitcore/settings.h"
#include "hitcore/templates.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "relaycore/relaycore.h"

namespace {

// The sections of a full report, a chapter each (a chapter's repeat blocks take the rows of its
// last section): header figures, users, sites and their details, documents, types, cache
// results and the time tables.
constexpr const char* kTemplate =
    "<HTML><BODY>\r\n"
    "<P>%%HeaderTotalHits%% %%HeaderTotalUniqueUsers%% %%HeaderTotalSitesVisited%% "
    "%%HeaderTotalBytesTransferred%% %%SummaryByDayMostActiveDayEverHits%% %%ReportProcessTime%%\r\n"
    "%%UsersBeginChapter%%\r\n%%TopUsersBeginSection[TABLE, {Users}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopUsersTitle[~]%%<TD>%%TopUsersHits[~]%%<TD>%%TopUsersBytes[~]%%\r\n"
    "%%%EndRepeat[0,100]%%%\r\n%%TopUsersEndSection%%\r\n%%UsersEndChapter%%\r\n"
    "%%UserSitesBeginChapter%%\r\n%%TopUsersSiteDetailBeginSection[TABLE, {UserSites}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopUsersSiteDetailUserName[~]%%<TD>%%TopUsersSiteDetailSiteName[~]%%<TD>%%TopUsersSiteDetailHits[~]%%<TD>%%TopUsersSiteDetailBandwidth[~]%%\r\n"
    "%%%EndRepeat[0,20,10]%%%\r\n%%TopUsersSiteDetailEndSection%%\r\n%%UserSitesEndChapter%%\r\n"
    "%%SitesBeginChapter%%\r\n%%TopVisitedSitesBeginSection[TABLE, {Sites}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopVisitedSitesTitle[~]%%<TD>%%TopVisitedSitesHits[~]%%<TD>%%TopVisitedSitesBytes[~]%%\r\n"
    "%%%EndRepeat[0,100]%%%\r\n%%TopVisitedSitesEndSection%%\r\n%%SitesEndChapter%%\r\n"
    "%%SiteUsersBeginChapter%%\r\n%%TopVisitedSitesUserDetailBeginSection[TABLE, {SiteUsers}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopVisitedSitesUserDetailSiteName[~]%%<TD>%%TopVisitedSitesUserDetailUserName[~]%%<TD>%%TopVisitedSitesUserDetailHits[~]%%\r\n"
    "%%%EndRepeat[0,20,10]%%%\r\n%%TopVisitedSitesUserDetailEndSection%%\r\n%%SiteUsersEndChapter%%\r\n"
    "%%DocumentsBeginChapter%%\r\n%%TopDocumentsBeginSection[TABLE, {Documents}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopDocumentsTitle[~]%%<TD>%%TopDocumentsHits[~]%%\r\n"
    "%%%EndRepeat[0,100]%%%\r\n%%TopDocumentsEndSection%%\r\n%%DocumentsEndChapter%%\r\n"
    "%%TypesBeginChapter%%\r\n%%TopExtensionsBeginSection[TABLE, {Types}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopExtensionsTitle[~]%%<TD>%%TopExtensionsHits[~]%%\r\n"
    "%%%EndRepeat[0,30]%%%\r\n%%TopExtensionsEndSection%%\r\n%%TypesEndChapter%%\r\n"
    "%%CacheBeginChapter%%\r\n%%SummaryProxyStatusBeginSection[TABLE, {Cache}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%SummaryProxyStatusTitle[~]%%<TD>%%SummaryProxyStatusHits[~]%%<TD>%%SummaryProxyStatusAsPercent[~]%%\r\n"
    "%%%EndRepeat[0,6]%%%\r\n%%SummaryProxyStatusEndSection%%\r\n%%CacheEndChapter%%\r\n"
    "%%CacheResultsBeginChapter%%\r\n%%DetailedProxyStatusBeginSection[TABLE, {CacheResults}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%DetailedProxyStatusTitle[~]%%<TD>%%DetailedProxyStatusHits[~]%%\r\n"
    "%%%EndRepeat[0,30]%%%\r\n%%DetailedProxyStatusEndSection%%\r\n%%CacheResultsEndChapter%%\r\n"
    "%%DaysBeginChapter%%\r\n%%TopWeekdaysBeginSection[TABLE, {Days}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopWeekdaysTitle[~]%%<TD>%%TopWeekdaysHits[~]%%\r\n"
    "%%%EndRepeat[0,9]%%%\r\n%%TopWeekdaysEndSection%%\r\n%%DaysEndChapter%%\r\n"
    "%%HoursBeginChapter%%\r\n%%TopHoursBeginSection[TABLE, {Hours}]%%\r\n%%%BeginRepeat%%%\r\n"
    "<TR><TD>%%TopHoursTitle[~]%%<TD>%%TopHoursHits[~]%%\r\n"
    "%%%EndRepeat[0,24]%%%\r\n%%TopHoursEndSection%%\r\n%%HoursEndChapter%%\r\n"
    "</BODY></HTML>\r\n";

void ShowEngineError(HWND, LPCSTR caption, LPCSTR message, UINT, UINT, int) {
  std::fprintf(stderr, "qvproxyreport: %s: %s\n", caption ? caption : "", message ? message : "");
}

void NoStatus(int, LPSTR, int) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qvproxyreport LOGFILE OUTFOLDER [CONTENT]\n");
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path log = fs::absolute(argv[1], ec);
  const fs::path out = fs::absolute(argv[2], ec);
  const fs::path program = out / "program";
  fs::create_directories(program / "qvm_relay/Template", ec);
  const fs::path stored = program / "qvm_relay/Template/Template.var";
  if (!fs::exists(stored)) std::ofstream(stored, std::ios::binary) << kTemplate;
  HINSTANCE language = nullptr;
  if (argc == 4) {
    const fs::path content = fs::absolute(argv[3], ec);
    const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::create_directories(program / "res", ec);
    fs::copy(content / "res/qvm_site", program / "res/qvm_site", copy, ec);
    if (!ec) fs::copy(content / "qvm_relay/REPORT.INI", program / "qvm_relay/REPORT.INI", copy, ec);
    if (ec) {
      std::fprintf(stderr, "qvproxyreport: %s cannot be copied: %s\n", content.c_str(), ec.message().c_str());
      return 1;
    }
  }
  qvp::SetProgramDir(program.string());
  if (argc == 4 && !(language = LoadLibraryExA("qvm_site.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE))) {
    std::fprintf(stderr, "qvproxyreport: the engine texts are missing from %s\n", program.c_str());
    return 1;
  }

  const WORD slot = CVX_Register(0, 1, nullptr, nullptr, nullptr, language, 0, nullptr, ShowEngineError);
  if (slot == 0xFFFF) return 1;
  WORD sectionCount = 0;
  HGLOBAL sections = nullptr;
  char header[TEMPLATE_HEADER_SIZE] = "";
  if (!CVX_ReadTemplateSectionList(stored.c_str(), &sectionCount, &sections, header) || !sections) return 1;
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(sections));
  for (WORD n = 0; n < sectionCount; ++n) list[n].Selected = 1;
  GlobalUnlock(sections);

  // The profile the module would have written for the log: everything included.
  char datfiles[MAX_PATH] = "";
  CVX_GetDatfilesPath(datfiles);
  const std::string fileName = "00000001.prx";
  std::ofstream(std::string(datfiles) + fileName, std::ios::binary)
      << "[Profile]\r\nVersion=1\r\nDescription=Benchmark\r\nLogFilePath=" << log.string()
      << "\r\nDNSLookup=0\r\n[Filter1]\r\nName=Include Everything\r\nFilterType=include\r\nUsersByIP=*\r\n"
         "Sites=*\r\nKeywords=*\r\nAuthUsers=*\r\n";
  // The caller's record (the module's, 1776 bytes); the session reads the file into its own.
  alignas(8) static unsigned char record[1776];
  auto* profile = reinterpret_cast<relay::ProxyProfile*>(record);
  int result = 1;
  char output[MAX_PATH];
  std::snprintf(output, sizeof output, "%s", (out / "report.htm").c_str());
  short error = 0;
  relay::ReportSession* session =
      CVX_Cre8Report(nullptr, slot, profile, fileName.c_str(), "Benchmark", output, 76, 1, 0, 0xFFFFFFFF, 6, 0,
                     nullptr, nullptr, "Benchmark", sections, sectionCount, &error);
  if (!session) {
    std::fprintf(stderr, "qvproxyreport: the report could not be started (error %#x)\n", error & 0xFFFF);
  } else {
    int progress = 0;
    while (CVX_PeekReport(slot, session, &progress, &error) == 0) {
    }
    const int records = ADT_GetReportRecCount(session);
    if (CVX_DoSummary(session, nullptr, NoStatus) == 1) {
      std::printf("%d records\n", records);
      result = 0;
    } else {
      std::fprintf(stderr, "qvproxyreport: the report was not written\n");
    }
    CVX_CloseReport(slot, session, &error);
  }
  GlobalFree(sections);
  CVX_DeRegister(slot);
  if (language) FreeLibrary(language);
  return result;
}
