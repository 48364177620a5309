// Resource packs: the parsed resource files (*.qvr) of one library and the Win32 bytes built
// from them, per (type, name, language). The format is in docs/resource-format.md.
// A pack is immutable once built, so any thread may read it; only a pack that reads its
// pictures when first asked for fills them in later, under its own lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "qvwin/types.h"

namespace qvp {

// A resource type or name: an integer id or an upper-case text.
struct QVPLAT_API ResId {
  WORD num = 0;     // when `str` is empty
  std::string str;  // upper-case ASCII

  static ResId Num(WORD n) { return {n, {}}; }
  static ResId Name(std::string_view s);  // upper-cases
  bool IsNum() const { return str.empty(); }
  // Texts before ids, as Windows enumerates them.
  bool operator<(const ResId& o) const;
  bool operator==(const ResId& o) const = default;
};

// Resource types used by packs.
inline const ResId kTypeCursor = ResId::Num(12);  // RT_GROUP_CURSOR
inline const ResId kTypeBitmap = ResId::Num(2);
inline const ResId kTypeIcon = ResId::Num(14);  // RT_GROUP_ICON
inline const ResId kTypeMenu = ResId::Num(4);
inline const ResId kTypeDialog = ResId::Num(5);
inline const ResId kTypeString = ResId::Num(6);
inline const ResId kTypeText = ResId::Name("TEXT");

// "dialog", "menu", "string", "bitmap", "icon", "cursor", "text" (else "resource").
QVPLAT_API const char* ResourceKind(const ResId& type);
// "dialog 600", "text \"NAME\"": a resource as messages name it.
QVPLAT_API std::string ResourceLabel(const ResId& type, const ResId& name);

struct Resource {
  ResId type;
  ResId name;
  LANGID lang = 0;
  std::string bytes;  // std::string keeps a 0 after the end, so data() is never null
  std::string where;  // "file:line" of its definition
};

// One parsed resource file.
struct ResourceFile {
  std::string path;
  std::string library;  // from its "library" line
  LANGID lang = 0;
  bool has_lang = false;
};

class QVPLAT_API ResourcePack {
 public:
  ResourcePack();
  ~ResourcePack();
  ResourcePack(const ResourcePack&) = delete;
  ResourcePack& operator=(const ResourcePack&) = delete;

  // Exactly this type, name and language; null when absent. A picture whose file is not read
  // yet is read here (once); a damaged one is then absent.
  const Resource* Find(const ResId& type, const ResId& name, LANGID lang) const;
  // Whether the type holds a resource; a type whose pictures all failed to read holds none.
  bool HasType(const ResId& type) const;
  // The languages holding (type, name), ascending (reads that name's pictures).
  std::vector<LANGID> LanguagesOf(const ResId& type, const ResId& name) const;
  // The names of a type, each once, in ResId order (reads that type's pictures).
  std::vector<const ResId*> NamesOf(const ResId& type) const;
  // Whether the file(s) of `lang` define string `id` (an empty text counts).
  bool HasString(WORD id, LANGID lang) const;
  // The string ids of a language, ascending.
  std::vector<WORD> StringIds(LANGID lang) const;
  // Every resource, ordered by type, name, language; pictures not yet asked for are listed
  // with empty bytes.
  std::vector<const Resource*> All() const;

  // The languages of its files, ascending.
  const std::vector<LANGID>& Languages() const { return languages_; }
  // English (1033) when present, else the first file's non-neutral language, else 0
  // (1033 for an empty pack).
  LANGID DefaultLanguage() const { return default_lang_; }
  const std::vector<ResourceFile>& Files() const { return files_; }
  // "file:line: message" for every problem met while parsing; the pack holds what parsed.
  const std::vector<std::string>& Errors() const { return errors_; }

  // Whether `r` is one of this pack's resources (r may be any pointer).
  bool Owns(const void* r) const { return owned_.count(r) != 0; }

 private:
  friend class PackBuilder;
  using Key = std::tuple<ResId, ResId, LANGID>;
  std::map<Key, Resource> resources_;
  std::set<ResId> types_;
  std::set<std::pair<LANGID, WORD>> strings_;
  std::vector<LANGID> languages_;
  LANGID default_lang_ = 1033;
  std::vector<ResourceFile> files_;
  std::vector<std::string> errors_;
  std::unordered_set<const void*> owned_;
  bool registered_ = false;  // listed among the live packs (LiveResource)

  // Pictures read when first asked for: the memory of those never shown is never spent.
  struct PendingPicture {
    std::string file;   // resolved path
    std::string label;  // "bitmap file 'a.bmp'"
  };
  // Reads `r` when it is a pending picture; false when it is a picture that failed to read.
  bool Ready(const Resource* r) const;
  bool deferred_ = false;  // set once by the builder; pictures may be pending
  std::function<void(const std::string&)> report_;  // a failed read's "file:line: message"
  std::map<ResId, size_t> type_sizes_;              // resources per type, when deferred_
  mutable std::mutex pictures_lock_;
  mutable std::map<const Resource*, PendingPicture> pending_;  // guarded by pictures_lock_
  mutable std::unordered_set<const Resource*> failed_;         // guarded by pictures_lock_
  mutable std::map<ResId, size_t> failed_of_type_;              // guarded by pictures_lock_
};

// Parses resource files into a pack; errors are collected, never thrown.
class QVPLAT_API PackBuilder {
 public:
  PackBuilder();
  ~PackBuilder();
  // Parses one file's text; `path` names it in messages and its folder anchors picture files.
  void AddText(std::string_view text, const std::string& path);
  // Reads and parses a file (at most 16 MiB).
  void AddFile(const std::string& path);
  // Picture files of the texts added after this are only checked to exist; each is read and
  // checked when first asked for, and `report` gets the message of one that fails then
  // (the picture is absent from then on).
  void DeferPictures(std::function<void(const std::string&)> report);
  // Builds the string blocks and the language facts; the builder is spent afterwards.
  std::shared_ptr<ResourcePack> Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The "*.qvr" files of a folder (extension without case), sorted by name; empty when missing.
QVPLAT_API std::vector<std::string> ResourceFilesIn(const std::string& dir);
// The pack of a library folder: every "*.qvr" file in it; an empty pack when it is missing.
QVPLAT_API std::shared_ptr<ResourcePack> LoadResourceFolder(const std::string& dir);
// The same, its pictures read when first asked for (PackBuilder::DeferPictures).
QVPLAT_API std::shared_ptr<ResourcePack> LoadResourceFolder(const std::string& dir,
                                                            std::function<void(const std::string&)> report);

// "file: <kind> <id> is missing (present in <file>)" for every id one language of the pack
// defines and another lacks; the neutral language (0) is left out of the comparison.
QVPLAT_API std::vector<std::string> CheckLanguageCoverage(const ResourcePack& pack);

// `r` when it is a resource of a live pack of the process (r may be any pointer), else null.
QVPLAT_API const Resource* LiveResource(const void* r);

// The 16-string block that holds string `id`, and the slot in it.
inline WORD StringBlockId(WORD id) { return static_cast<WORD>(id / 16 + 1); }
inline unsigned StringBlockSlot(WORD id) { return id % 16u; }
// A block's bytes: per slot WORD length in UTF-16 units, then the units; empty slots are 0.
QVPLAT_API std::string EncodeStringBlock(const std::u16string (&slots)[16]);
// Slot `slot` of a block; empty when the block ends early.
[[nodiscard]] QVPLAT_API std::optional<std::u16string> StringFromBlock(std::string_view block, unsigned slot);

// Look-up rules over a pack. `error` is 0 when `res` is set, else the Win32 error.
struct Found {
  const Resource* res = nullptr;
  DWORD error = 0;
};
// FindResourceEx: exactly `lang`, else the neutral (0) resource; a neutral `lang` (primary 0)
// also finds the default language.
QVPLAT_API Found FindExact(const ResourcePack& pack, const ResId& type, const ResId& name, LANGID lang);
// FindResource: the first of FallbackLanguages that holds it, else its lowest language.
QVPLAT_API Found FindForLanguage(const ResourcePack& pack, const ResId& type, const ResId& name, LANGID ui);
// `ui`, the pack's other languages with the same primary language, neutral 0, the default.
QVPLAT_API std::vector<LANGID> FallbackLanguages(const ResourcePack& pack, LANGID ui);
// String `id` as UTF-8 from the first language (as FindForLanguage) that defines it.
QVPLAT_API std::optional<std::string> PackString(const ResourcePack& pack, WORD id, LANGID ui);

}  // namespace qvp
