// Opening reports, the office program search and the About box.
#include "open_report.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dialog_helpers.h"
#include "host_state.h"
#include "settings.h"
#include "text_viewer.h"
#include "qvwin/controls.h"  // before dialog_ui.h, which uses its item structures
#include "qvshell/dialog_ui.h"
#include "qvshell/link_text.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"

namespace host {
namespace {

constexpr const char* kProductCaption = "Zovevevuv";
// The office suite's program, which opens documents and spreadsheets alike.
constexpr const char* kOfficeProgram = "soffice";

// The first executable `name` in a folder of PATH; empty when there is none.
std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate = qvp::JoinPath(folder, name);
      DWORD attributes = GetFileAttributesA(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

// Copies the text into a MAX_PATH buffer; false (and an empty buffer) when it does not fit.
[[nodiscard]] bool CopyPath(char* out, const std::string& text) {
  if (text.empty() || text.size() >= MAX_PATH) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void ShowNotFound(HWND owner, UINT textId) {
  char text[256];
  LoadLangText(textId, text);
  MessageBoxA(owner, text, kProductCaption, MB_OK | MB_ICONERROR);
}

// The extension after the last "." names an HTML page.
bool IsHtmlName(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (!dot) return false;
  return qvp::EqualNoCase(dot + 1, "htm") || qvp::EqualNoCase(dot + 1, "html");
}

// The file type list of the language library: its separators become the dialog's "|".
std::string FileTypeList() {
  char text[256];
  LoadLangText(9101, text);
  std::string list = text;
  for (char& c : list) {
    if (c == '\x01') c = '|';
  }
  return list;
}

}  // namespace

int SelectReportFile(HWND owner, char* path) {
  std::string folder = std::string(GetProgramFolderText()) + "Reports";
  if (auto existing = qvp::ResolveExisting(folder)) folder = *existing;
  else CreateDirectoryA(folder.c_str(), nullptr);
  char title[256];
  LoadLangText(9102, title);
  path[0] = '\0';
  return QVUI_GetFilename(owner, State().programInstance, path, folder.c_str(), "REPORT.HTM", FileTypeList().c_str(),
                          title, TRUE)
             ? 1
             : 0;
}

void OpenReportFile(HWND panel, const char* path) {
  switch (GetReportFileType(path)) {
    case kReportDoc: {
      char program[MAX_PATH];
      int version = 0;
      if (FindWordProgram(program, &version)) LaunchWordWithReport(program, path);
      else ShowNotFound(panel, 10163);
      return;
    }
    case kReportXls: {
      char program[MAX_PATH];
      if (FindExcelProgram(program)) QVUI_StartProgram(program, path);
      else ShowNotFound(panel, 10168);
      return;
    }
    default:
      if (IsHtmlName(path)) QVUI_ShowHTMDocument(panel, path);
      else ViewTextFile(panel, path, "");
      return;
  }
}

void OpenReport(HWND panel) {
  char path[MAX_PATH];
  if (SelectReportFile(panel, path)) OpenReportFile(panel, path);
}

int FindWordProgram(char* path, int* version) {
  *version = 0;
  if (!CopyPath(path, FindOnPath(kOfficeProgram))) return 0;
  *version = 1;
  return 1;
}

int FindExcelProgram(char* path) { return CopyPath(path, FindOnPath(kOfficeProgram)) ? 97 : 0; }

void LaunchWordWithReport(const char* program, const char* report) {
  // The report is one argument of its own; the office program opens it for editing.
  QVUI_StartProgram(program, report);
}

void ShowAboutBox(HWND panel) {
  if (PRD_ShowAboutBoxProc about = State().prd.ShowAboutBox) about(panel, "", "");
}

}  // namespace host
