// qvreport: writes the summary report of one log file with the program folder's templates,
// through the web-log engine's exported functions only, the way a client module drives it:
// register, make a profile for the log, read the template's sections, create the report
// session, step it to the end of the log, write the report, close and clean up.
//
//   qvreport [--style NAME] [--title TEXT] [--description TEXT] [--home URL]
//            [--language NAME] [--name FILE] LOGFILE OUTDIR
//
// On success it prints the path of the report page and exits 0; on failure it prints why on
// stderr and exits 1 (2 for a wrong command line).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hitcore/client.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"

namespace {

struct Options {
  std::string style = "Standard";
  std::string title;
  std::string description;
  std::string home;
  std::string language = "English";
  std::string name = "report.htm";
  std::string log;
  std::string outDir;
};

void Usage() {
  std::fprintf(stderr,
               "usage: qvreport [--style NAME] [--title TEXT] [--description TEXT] [--home URL]\n"
               "                [--language NAME] [--name FILE] LOGFILE OUTDIR\n"
               "Writes the summary report of LOGFILE into OUTDIR and prints the report page's path.\n");
}

[[nodiscard]] bool ParseArguments(int argc, char** argv, Options& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--style") ok = value(o.style);
    else if (a == "--title") ok = value(o.title);
    else if (a == "--description") ok = value(o.description);
    else if (a == "--home") ok = value(o.home);
    else if (a == "--language") ok = value(o.language);
    else if (a == "--name") ok = value(o.name);
    else if (a == "-h" || a == "--help") return false;
    else if (a.size() > 1 && a[0] == '-') ok = false;
    else positional.push_back(a);
    if (!ok) return false;
  }
  if (positional.size() != 2 || o.name.empty() || o.name.find('/') != std::string::npos) return false;
  o.log = positional[0];
  o.outDir = positional[1];
  return true;
}

// Engine errors that would be message boxes go to stderr.
void ShowEngineError(HWND, LPCSTR caption, LPCSTR message, UINT, UINT, int) {
  std::fprintf(stderr, "qvreport: %s%s%s\n", caption ? caption : "", caption && message ? ": " : "",
               message ? message : "");
}

int Continue(WORD) { return 1; }
void Status(int, LPSTR, int) {}

// Copies a text into a fixed field, refusing what does not fit.
template <size_t N>
[[nodiscard]] bool SetField(char (&field)[N], const std::string& text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// Everything the run acquired, released in reverse order whatever path the run takes.
class Run {
 public:
  ~Run() {
    if (session_) {
      WORD error = 0;
      CVX_CloseReport(slot_, session_, &error);
    }
    if (sections_) GlobalFree(sections_);
    if (profile_) {
      if (profile_->Name[0]) CVX_DeleteSet(profile_, (std::string(profile_->Name) + ".wlp").c_str(), 1, 0);
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    if (registered_) CVX_DeRegister(slot_);
    if (language_) FreeLibrary(language_);
  }

  // Writes the report; the report page's path, or an empty text with the reason in `error`.
  std::string Write(const Options& o, std::string& error) {
    const std::string program = qvp::ProgramDir();
    // The engine texts are the web-log module's; its pack is loaded as data, running no code.
    language_ = LoadLibraryExA("qvm_site.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!language_) return Fail(error, "the engine texts (res/qvm_site) are missing from " + program);

    const std::string setFolder = qvp::JoinPath(program, "qvm_site/datfiles/");
    std::error_code ec;
    std::filesystem::create_directories(setFolder, ec);
    slot_ = CVX_Register(setFolder.c_str(), 60, 1, nullptr, nullptr, language_, nullptr, ShowEngineError);
    if (slot_ == CVX_FAILED) return Fail(error, "the engine refused the registration");
    registered_ = true;

    const std::string log = std::filesystem::absolute(o.log, ec).string();
    if (!std::filesystem::is_regular_file(log, ec)) return Fail(error, "no log file " + o.log);
    std::filesystem::create_directories(o.outDir, ec);
    if (!std::filesystem::is_directory(o.outDir, ec)) return Fail(error, "cannot create the folder " + o.outDir);
    const std::string report = (std::filesystem::absolute(o.outDir, ec) / o.name).lexically_normal().string();

    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    if (!profile_) return Fail(error, "out of memory");
    const std::string description = o.description.empty() ? std::filesystem::path(log).filename().string() : o.description;
    if (!SetField(profile_->LogFilePath, log)) return Fail(error, "the log path is too long: " + log);
    if (!SetField(profile_->Description, description)) return Fail(error, "the description is too long");
    if (!SetField(profile_->HomePageName, o.home)) return Fail(error, "the home page is too long");
    if (CVX_CreateCorvexEntry(profile_) != 0) return Fail(error, "cannot write a profile into " + setFolder);
    const std::string profileFile = std::string(profile_->Name) + ".wlp";

    DWORD first = 0, last = 0;
    if (!GetLogFileStartAndEndTimes(profile_, log.c_str(), &first, &last) || last < first)
      return Fail(error, "no dated record in " + o.log);

    const std::string templatePath = qvp::JoinPath(program, "qvm_site/Template/template.var");
    WORD count = 0;
    std::vector<char> header(65536);
    if (!CVX_ReadTemplateSectionList(templatePath.c_str(), &count, &sections_, header.data()) || !sections_)
      return Fail(error, "cannot read the report template " + templatePath);
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(sections_));
    for (WORD i = 0; i < count; ++i) list[i].Selected = 1;  // every section goes into the report
    GlobalUnlock(sections_);

    char output[MAX_PATH];
    if (report.size() >= sizeof output) return Fail(error, "the report path is too long: " + report);
    std::snprintf(output, sizeof output, "%s", report.c_str());
    const std::string title = o.title.empty() ? "Web site report: " + description : o.title;
    WORD code = 0;
    const WORD created = CVX_Cre8Report(nullptr, slot_, profile_, profileFile.c_str(), description.c_str(), output,
                                        sizeof output, &session_, 76, 0, first, static_cast<LONG>(last), kReportSummary,
                                        0, o.style.c_str(), o.language.c_str(), title.c_str(), sections_, count, &code);
    if (created != 0 || !session_) return Fail(error, "cannot start the report (engine code " + Hex(created) + ", " + Hex(code) + ")");

    for (;;) {
      int refresh = 0;
      if (CVX_PeekReport(slot_, session_, &refresh, &code) != 0) break;
    }
    if (code != 0) return Fail(error, "reading the log failed (engine code " + Hex(code) + ")");

    if (!CVX_DoSummary(session_, Continue, Status)) {
      char text[SUMMARY_ERROR_SIZE] = {};
      CVX_GetSummaryErrMsg(text);
      return Fail(error, std::string("writing the report failed: ") + (text[0] ? text : "unknown reason"));
    }
    return report;
  }

 private:
  static std::string Fail(std::string& error, const std::string& why) {
    error = why;
    return {};
  }
  static std::string Hex(WORD value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
  }

  HINSTANCE language_ = nullptr;
  WORD slot_ = CVX_FAILED;
  bool registered_ = false;
  CorvexEntry* profile_ = nullptr;
  HGLOBAL sections_ = nullptr;
  HGLOBAL session_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    Usage();
    return 2;
  }
  std::string error;
  std::string report;
  {
    Run run;
    report = run.Write(options, error);
  }
  if (report.empty()) {
    std::fprintf(stderr, "qvreport: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", report.c_str());
  return 0;
}
