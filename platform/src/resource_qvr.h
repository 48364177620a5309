// The parser of resource files (*.qvr, UTF-8 text; format in docs/resource-format.md).
// It builds each resource's Win32 bytes and hands them to a sink; problems become messages,
// never exceptions or crashes, and every length and count is bounded.
#pragma once

#include <string>
#include <string_view>

#include "resource_pack.h"

namespace qvp {

class PackSink {
 public:
  virtual ~PackSink() = default;
  // A resource with its bytes built (dialogs, menus, "TEXT", pictures).
  virtual void AddResource(Resource r) = 0;
  // Whether picture files are read when first asked for instead of while parsing.
  virtual bool DefersPictures() const { return false; }
  // With DefersPictures: a picture whose file exists, its bytes still unread; `label` names the
  // file in messages ("bitmap file 'a.bmp'").
  virtual void AddPicture(Resource r, std::string file, std::string label) {
    (void)r, (void)file, (void)label;
  }
  // One string-table entry, UTF-8; the sink builds the 16-string blocks.
  virtual void AddString(LANGID lang, WORD id, std::string utf8, std::string where) = 0;
  // The file's header facts, once per file (also when it held errors).
  virtual void AddFileInfo(ResourceFile f) = 0;
  // "file:line: message".
  virtual void Error(std::string message) = 0;
};

// Parses one file's text. `path` names the file in messages; picture files are found
// relative to its folder.
void ParseQvr(std::string_view text, const std::string& path, PackSink& sink);

}  // namespace qvp
