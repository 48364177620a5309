// Path texts: folder and name parts, extensions, joining, the program and application folders.
// "/" is the separator; "\" is accepted on input, as stored paths and typed ones may carry it.
#include <algorithm>
#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/qvpath.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Offset just after the last separator (0 when there is none).
size_t NameStart(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (IsSeparator(path[i])) start = i + 1;
  }
  return start;
}

// The last dot of the name part, or null. A dot in a folder name ("/a.b/file", "../x") is not
// an extension, which matters on Linux where such folders are common.
char* LastNameDot(char* path) { return std::strrchr(path + NameStart(path), '.'); }

void CopyCut(LPSTR out, const char* text, size_t length) {
  if (length > MAX_PATH - 1) length = MAX_PATH - 1;
  std::memmove(out, text, length);
  out[length] = '\0';
}

qvp::Mutex g_app_lock;
std::string g_app_path GUARDED_BY(g_app_lock);

}  // namespace

extern "C" {

void QVUI_AppendBackslash(LPSTR path) {
  size_t n = std::strlen(path);
  if (n == 0 || IsSeparator(path[n - 1]) || n >= MAX_PATH - 1) return;
  path[n] = '/';
  path[n + 1] = '\0';
}

void QVUI_IsolateDirectory(LPCSTR path, LPSTR out) { CopyCut(out, path, NameStart(path)); }

void QVUI_IsolateFilename(LPCSTR path, LPSTR out) {
  const char* name = path + NameStart(path);
  CopyCut(out, name, std::strlen(name));
}

LPSTR QVUI_StripExtension(LPSTR path) {
  char* dot = LastNameDot(path);
  if (dot) *dot = '\0';
  return dot;
}

LPSTR QVUI_ConstructFullFilename(LPCSTR directory, LPCSTR name, LPSTR out) {
  std::string full = directory;
  if (!full.empty() && !IsSeparator(full.back())) full += '/';
  full += name;
  CopyCut(out, full.data(), full.size());
  return out;
}

void QVUI_ConvertFileList(LPSTR text) {
  for (char* p = text; *p; ++p) {
    if (*p == '\1') *p = '\0';
  }
}

void GetFileExtension(LPCSTR path, LPSTR out) {
  const char* dot = std::strrchr(path + NameStart(path), '.');
  CopyCut(out, dot ? dot : "", dot ? std::strlen(dot) : 0);
}

void ReplaceFileExtension(LPSTR path, LPCSTR extension) {
  char* dot = LastNameDot(path);
  if (dot) *dot = '\0';
  size_t n = std::strlen(path);
  size_t room = MAX_PATH - 1 - n;
  size_t add = std::strlen(extension);
  if (add > room) add = room;
  std::memcpy(path + n, extension, add);
  path[n + add] = '\0';
}

LPSTR CopyToken(LPSTR out, LPCSTR text, int maxLength) {
  if (!text || !*text) return nullptr;
  size_t limit = maxLength > 0 ? static_cast<size_t>(maxLength) : std::strlen(text);
  size_t i = 0;
  while (i < limit && text[i] && text[i] != ' ' && text[i] != '\t') {
    out[i] = text[i];
    ++i;
  }
  out[i] = '\0';
  return text[i] ? const_cast<LPSTR>(text + i) : nullptr;
}

LPSTR SkipBlanks(LPCSTR text) {
  if (!text) return nullptr;
  while (*text == ' ' || *text == '\t') ++text;
  return *text ? const_cast<LPSTR>(text) : nullptr;
}

void QVUI_GetLocalDirectory(HINSTANCE, LPSTR out) {
  std::string dir = qvp::ProgramDir() + "/";
  CopyCut(out, dir.data(), dir.size());
}

void QVUI_GetConfigFilePath(LPSTR out) {
  std::string path = qvp::ProgramDir() + "/quorvane.ini";
  CopyCut(out, path.data(), path.size());
}

void CVX_InitApplicationPath(HINSTANCE) {
  qvp::MutexLock lock(&g_app_lock);
  g_app_path = qvp::ProgramDir() + "/";
}

int QVUI_GetApplicationPath(LPSTR out, int size) {
  qvp::MutexLock lock(&g_app_lock);
  if (g_app_path.empty()) g_app_path = qvp::ProgramDir() + "/";
  if (out && size > 0) {
    size_t n = std::min(g_app_path.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, g_app_path.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(g_app_path.size());
}

}  // extern "C"
