// File types of links: the table of file kinds with their extension lists (read from
// ZIROVEDA.INI [FileExtensions]) and the type of a path. The lists are loaded on the
// user-interface thread before a crawl starts and only read while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link_types.h"
#include "qvwin/types.h"

struct LinkFileTypeEntry {
  const char* displayName;
  const char* key;  // in ZIROVEDA.INI [FileExtensions]
  int32_t fileType;
};
// The fourteen rows in search order.
extern const LinkFileTypeEntry kLinkFileTypes[14];
// The file-type names indexed by file type 0-14.
extern const char* const kLinkContentTypeNames[15];

// Reads the extension list of `row` (or of every row for -1) from `iniPath`; each word is also
// added to list box `listId` of `dialog` when one is given. 1, or 0 when memory ran out.
int LoadFileExtensionListsFrom(const std::string& iniPath, HWND dialog, int listId, int row);
// The same from the module's ZIROVEDA.INI.
int LoadFileExtensionLists(HWND dialog, int listId, int row);
// Forgets the list of `row`, or of every row for -1.
void FreeFileExtensionLists(int row);
// The loaded words of one row.
const std::vector<std::string>& FileExtensionList(int row);
// The file type of a link's path, from the extension of its last segment.
int32_t GetUrlFileType(const LinkAnalysisDataStruct* record, std::string_view path);

// The module folder (program folder + "QVM_GRAPH/") and its ZIROVEDA.INI.
std::string GetLinkModuleDirectory();
std::string GetLinkIniPath();
