/*
 * Sorts link paths into file types by comparing a path's extension with word lists kept per table
 * row. The lists sit in one process-wide array without a lock: the load functions refill it from
 * an INI section, and GetUrlFileType reads it for each path it sorts. A load must therefore not
 * overlap with lookups. Before any load the lists are empty, and only the "map" test and the HTML
 * default decide.
 */
#include "file_types.h"

#include <array>
#include <cstring>
#include <new>

#include "qvshell/helpers.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/ini.h"
#include "qvwin/message.h"
#include "url_tools.h"

const LinkFileTypeEntry kLinkFileTypes[14] = {
    {"HTML Files", "HTML", kFileHtml},
    {"Graphics Image Files", "GraphicsImages", kFileImage},
    {"Map Files", "Map", kFileMap},
    {"Document Files", "Documents", kFileDocument},
    {"Text Files", "Text", kFileText},
    {"Database Files", "Database", kFileDatabase},
    {"Compressed Files", "Compressed", kFileCompressed},
    {"Archived Files", "Archived", kFileArchived},
    {"Binary Files", "Binary", kFileBinary},
    {"Executable Files", "Executable", kFileExecutable},
    {"Video Files", "Video", kFileVideo},
    {"Audio Files", "Audio", kFileAudio},
    {"Java Files", "Java", kFileJava},
    {"Shockwave Files", "Shockwave", kFileShockwave},
};

const char* const kLinkContentTypeNames[15] = {
    "undefined", "text/html", "image/gif", "text/plain", "application/octet-stream", "compressed", "archived", "executable",
    "document",  "video",     "audio",     "Java",       "database",                 "map",        "shockwave"};

namespace {

constexpr int kMaxWords = 100;
constexpr int kMaxWordLength = 32;
constexpr DWORD kListTextSize = 3200;

std::array<std::vector<std::string>, 14>& Lists() {
  static std::array<std::vector<std::string>, 14> lists;
  return lists;
}

bool IsListDelimiter(char c) {
  // strchr also finds the terminating zero of its set, so without the second test the end of the
  // text would count as a delimiter and the skipping loop in SplitWords would run past it.
  return std::strchr("\t\n\r ,:;=[]", c) != nullptr && c != '\0';
}

// The words of one key's text.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  char word[kMaxWordLength + 1];
  const char* at = text;
  while (at != nullptr && static_cast<int>(words.size()) < kMaxWords) {
    while (*at != '\0' && IsListDelimiter(*at)) ++at;
    if (*at == '\0') break;
    at = CopyToken(word, at, kMaxWordLength);
    words.emplace_back(word);
  }
  return words;
}

}  // namespace

int LoadFileExtensionListsFrom(const std::string& iniPath, HWND dialog, int listId, int row) {
  if (row >= 14) return 1;
  const int first = row < 0 ? 0 : row;
  const int last = row < 0 ? 13 : row;
  for (int r = first; r <= last; ++r) {
    FreeFileExtensionLists(r);
    char text[kListTextSize] = {};
    GetPrivateProfileStringA("FileExtensions", kLinkFileTypes[r].key, "", text, kListTextSize, iniPath.c_str());
    try {
      Lists()[r] = SplitWords(text);
    } catch (const std::bad_alloc&) {
      // The row was emptied before the read, so after a failure it has no words, while rows loaded
      // earlier in the loop keep theirs.
      g_linkMemoryFailure = 1;
      return 0;
    }
    if (dialog != nullptr) {
      HWND list = GetDlgItem(dialog, listId);
      SendMessageA(list, WM_SETREDRAW, FALSE, 0);
      SendMessageA(list, LB_RESETCONTENT, 0, 0);
      for (const std::string& word : Lists()[r]) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(word.c_str()));
      SendMessageA(list, WM_SETREDRAW, TRUE, 0);
      SendMessageA(list, LB_SETCURSEL, 0, 0);
    }
  }
  return 1;
}

int LoadFileExtensionLists(HWND dialog, int listId, int row) {
  return LoadFileExtensionListsFrom(GetLinkIniPath(), dialog, listId, row);
}

void FreeFileExtensionLists(int row) {
  if (row >= 14) return;
  // Swapping with a temporary gives the memory back, which clear() would not do. A row of -1 runs
  // from 0 to 13.
  for (int r = row < 0 ? 0 : row; r <= (row < 0 ? 13 : row); ++r) std::vector<std::string>().swap(Lists()[r]);
}

const std::vector<std::string>& FileExtensionList(int row) { return Lists()[row]; }

int32_t GetUrlFileType(const LinkAnalysisDataStruct*, std::string_view path) {
  // The query is no part of the file's name.
  path = path.substr(0, path.find('?'));
  const size_t slash = path.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = segment.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = segment.substr(dot + 1);
    for (int r = 0; r < 14; ++r) {
      for (const std::string& word : Lists()[r]) {
        // The list word need only begin the extension: "htm" also matches "html". Rows are tried
        // in table order, so a word in an earlier row wins over a longer, closer one further down.
        if (!word.empty() && StartsWithNoCase(extension, word)) return kLinkFileTypes[r].fileType;
      }
    }
  }
  // With no extension match, "map" anywhere in the last segment decides, so "sitemap" becomes a
  // map. Segments under three characters skip the loop.
  for (size_t i = 0; i + 3 <= segment.size(); ++i) {
    if (StartsWithNoCase(segment.substr(i), "map")) return kFileMap;
  }
  return kFileHtml;
}

std::string GetLinkModuleDirectory() {
  char folder[MAX_PATH] = {};
  QVUI_GetLocalDirectory(nullptr, folder);
  return std::string(folder) + "QVM_GRAPH/";
}

std::string GetLinkIniPath() { return GetLinkModuleDirectory() + "ZIROVEDA.INI"; }
