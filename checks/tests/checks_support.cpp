/*
 * Runs the programs under test as child processes and picks figures out of the HTML reports they
 * write. WriteReport and RunSiteReport both go through Run, which catches output in two fixed
 * files in the scratch folder, so runs sharing a folder must follow one another. On the reading
 * side, Chapter cuts out the piece of the page that Rows then splits, while Statistic searches the
 * whole page and leaves the parsing to Number. A missing figure comes back as UINT64_MAX, which
 * keeps it apart from a real count of zero.
 */
#include "checks_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace qvcheck {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset.
std::string ProgramDir() {
  const char* env = std::getenv("QV_PROGRAM_DIR");
  return env && *env ? env : QV_TEST_PROGRAM_DIR;
}

void CopyReportProgramFolder(const std::string& folder) {
  const std::string dist = ProgramDir();
  for (const char* item : {"qvm_site/Template", "qvm_site/images", "qvm_site/REPORT.INI", "Base/Images", "Style.ini",
                           "keywords.ini", "ADVIEWS.TXT", "res/qvm_site"}) {
    // Copying a single file does not create its parent folders, so they are made first.
    fs::create_directories(fs::path(folder + "/" + item).parent_path());
    fs::copy(dist + "/" + item, folder + "/" + item, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // The libraries loaded at run time from the program folder: the imaging libraries draw the charts.
  for (const auto& entry : fs::directory_iterator(dist)) {
    // Without overwrite_existing this copy throws if the library is already there, so the target
    // folder must be fresh. A name such as libx.so.1 has the extension ".1" and is passed over.
    if (entry.path().extension() == ".so") fs::copy(entry.path(), folder + "/" + entry.path().filename().string());
  }
}

RunResult Run(std::vector<std::string> args, const std::string& scratch, const std::vector<std::string>& env) {
  const std::string outPath = scratch + "/run.stdout", errPath = scratch + "/run.stderr";
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer itself; the strings stay alive in the child until exec, and the
    // parent's environment is untouched.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which exit would
    // run and flush a second time.
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; the caller then sees status 127.
    _exit(127);
  }
  RunResult r;
  if (pid < 0) return r;
  int status = 0;
  // Waiting first ensures the child has finished writing before its files are read.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = qvtest::ReadAll(outPath);
  r.err = qvtest::ReadAll(errPath);
  return r;
}

std::string WriteReport(const std::string& program, const std::string& log, const std::string& outDir,
                        const std::string& scratch, std::string& error) {
  const RunResult r = Run({ProgramDir() + "/qvreport", "--title", "Sample site report", log, outDir}, scratch,
                          {"QV_PROGRAM_DIR=" + program});
  if (r.status != 0 || r.out.empty()) {
    error = "qvreport exited with " + std::to_string(r.status) + ": " + r.err;
    return {};
  }
  // The page's path is the first line of stdout; without a newline the whole output is taken.
  return r.out.substr(0, r.out.find('\n'));
}

SiteReport RunSiteReport(const std::string& dir, const std::string& logFilePath) {
  const fs::path program = fs::path(dir) / "program";
  fs::copy(ProgramDir(), program, fs::copy_options::recursive);
  const fs::path data = program / "qvm_site/datfiles";
  fs::create_directories(data);
  const fs::path page = fs::path(dir) / "report/report.htm";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program starts.
  std::ofstream(data / "SITE.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Counted site\r\nLogFilePath=" << logFilePath << "\r\n";
  std::ofstream(data / "SITE.MSS", std::ios::binary)
      << "[General]\r\nDescription=Counted report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
         "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << page.string() << "\r\n\r\n[Content]\r\n";
  const RunResult run = Run({(program / "quorvane").string(), "/rf", "SITE.wlp", "SITE.MSS"}, dir,
                            {"QV_PROGRAM_DIR=" + program.string(), "TZ=UTC"});
  return {fs::exists(page) ? qvtest::ReadAll(page) : std::string(), run.err, run.status};
}

std::vector<TableRow> Rows(const std::string& chapter) {
  static const std::regex row(R"re(<TR STYLE="[^"]*"><TD CLASS="r">\d+</TD><TD CLASS="name">(?:<a [^>]*>)?([^<]*)(?:</a>)?</TD>((?:<TD[^>]*>[^<]*</TD>)*)</TR>)re");
  static const std::regex cell(R"(<TD[^>]*>([^<]*)</TD>)");
  std::vector<TableRow> rows;
  for (auto it = std::sregex_iterator(chapter.begin(), chapter.end(), row); it != std::sregex_iterator(); ++it) {
    TableRow r{(*it)[1], {}};
    const std::string cells = (*it)[2];
    // The fetched page titles are no figures.
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c)
      if (c->str().rfind("<TD CLASS=\"title\">", 0) != 0) r.cells.push_back((*c)[1]);
    rows.push_back(std::move(r));
  }
  return rows;
}

// A "\r" before the newline stays in the line, and a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "1,234 KB" is cut to "1,234" and gives 1234; "12.5" gives UINT64_MAX because of the point, as
// does an empty text.
uint64_t Number(const std::string& text) {
  std::string digits;
  for (char c : text.substr(0, text.find(' '))) {
    if (c >= '0' && c <= '9') digits += c;
    else if (c != ',') return UINT64_MAX;
  }
  return digits.empty() ? UINT64_MAX : std::stoull(digits);
}

uint64_t Statistic(const std::string& report, const std::string& label) {
  const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  const size_t at = report.find(head);
  if (at == std::string::npos) return UINT64_MAX;
  const size_t start = at + head.size();
  return Number(report.substr(start, report.find("</TD>", start) - start));
}

std::string Chapter(const std::string& report, const std::string& family) {
  const size_t at = report.find("<a name=\"" + family + "\">");
  if (at == std::string::npos) return {};
  // Starting one past the anchor keeps the search from finding it again; the last chapter runs to
  // the end of the report.
  const size_t next = report.find("<a name=\"", at + 1);
  return report.substr(at, (next == std::string::npos ? report.size() : next) - at);
}

}  // namespace qvcheck
