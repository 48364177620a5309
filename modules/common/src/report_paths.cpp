#include "report_paths.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "hitcore/settings.h"
#include "qvwin/qvpath.h"

namespace qvmod {

namespace {

// An existing folder of any case is reused, else it is made.
std::string MakeFolder(const std::string& path) {
  if (auto found = qvp::ResolveExisting(path)) return *found;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

}  // namespace

std::string ReportFolder(const char* folderName) {
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string reports = MakeFolder(qvp::JoinPath(program, "Reports"));
  return MakeFolder(qvp::JoinPath(reports, folderName ? folderName : ""));
}

bool QualifyReportFileName(char* path, const char* extension, const char* folderName, size_t capacity) {
  std::string text = path;
  bool hasExtension = false, hasFolder = false;
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '\\' || text[i] == '/') {
      hasFolder = true;
      break;
    }
    if (text[i] == '.') {
      hasExtension = true;
      // The scan goes on to see whether a folder precedes the name.
      for (size_t j = i; j-- > 0;)
        if (text[j] == '\\' || text[j] == '/') {
          hasFolder = true;
          break;
        }
      break;
    }
  }
  if (!hasExtension) text += extension ? extension : "";
  if (!hasFolder) text = ReportFolder(folderName) + "/" + text;
  if (text.size() >= capacity) return false;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return true;
}

bool ExpandRelativeReportPath(char* path, const char* folderName, size_t capacity) {
  if (!(path[0] == '.' && (path[1] == '\\' || path[1] == '/'))) return true;
  const std::string text = qvp::NativePath(ReportFolder(folderName) + "/" + (path + 2));
  if (text.size() >= capacity) return false;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return true;
}

std::string TooLongReportPathText(std::string_view path, size_t room) {
  // Short, so that the scheduler log's entry (395 characters) holds a path of some 350 whole.
  return "The report path is too long (" + std::to_string(room) + " at most): " + std::string(path);
}

int CheckWinsockForProfile(HWND, const void*) { return 1; }

}  // namespace qvmod
