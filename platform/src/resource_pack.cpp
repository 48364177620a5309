/*
 * Builds packs from resource files and answers look-ups in them. PackBuilder feeds each text to
 * ParseQvr, whose results land in its State: resources go straight into the pack's map, while
 * strings wait in a side table. Finish turns the strings into 16-slot blocks, settles the default
 * language and lists the pack among the live ones. Look-ups go through ResourcePack::Find and from
 * there through Ready, where a deferred picture is read on first request. The free functions at
 * the end put the language fallback rules on top of Find.
 */
#include "resource_pack.h"

#include <dirent.h>

#include <algorithm>
#include <mutex>

#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "resource_files.h"
#include "resource_qvr.h"
#include "template_bytes.h"
#include "utf16.h"

namespace qvp {
namespace {

constexpr size_t kMaxResourceFileBytes = 16u << 20;
constexpr LANGID kEnglish = 1033;

// Packs alive in the process, so a resource handle can be checked before it is used.
struct LivePacks {
  std::mutex lock;
  std::vector<const ResourcePack*> packs;
};
LivePacks& Live() {
  // Allocated once and not freed, so a pack destroyed late in process exit still finds a working
  // lock and list.
  static auto* live = new LivePacks;
  return *live;
}

// Only pictures are read late; other resources never take the pictures' lock.
bool IsPicture(const ResId& type) { return type == kTypeBitmap || type == kTypeIcon || type == kTypeCursor; }

// The low ten bits of a LANGID are its primary language: 1033 (0x409) gives 9, while 0 and 0x400
// both give 0.
bool IsNeutral(LANGID lang) { return (lang & 0x3FF) == 0; }

void AddUnique(std::vector<LANGID>& v, LANGID l) {
  if (std::find(v.begin(), v.end(), l) == v.end()) v.push_back(l);
}

}  // namespace

// ---------------------------------------------------------------- ResId

ResId ResId::Name(std::string_view s) {
  std::string up(s);
  // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass through unchanged.
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ResId{0, std::move(up)};
}

const char* ResourceKind(const ResId& type) {
  if (type == kTypeDialog) return "dialog";
  if (type == kTypeMenu) return "menu";
  if (type == kTypeString) return "string";
  if (type == kTypeBitmap) return "bitmap";
  if (type == kTypeIcon) return "icon";
  if (type == kTypeCursor) return "cursor";
  if (type == kTypeText) return "text";
  return "resource";
}

std::string ResourceLabel(const ResId& type, const ResId& name) {
  return std::string(ResourceKind(type)) + " " + (name.IsNum() ? std::to_string(name.num) : "\"" + name.str + "\"");
}

bool ResId::operator<(const ResId& o) const {
  if (IsNum() != o.IsNum()) return !IsNum();
  return IsNum() ? num < o.num : str < o.str;
}

// ---------------------------------------------------------------- ResourcePack

ResourcePack::ResourcePack() = default;

ResourcePack::~ResourcePack() {
  // A pack dropped before Finish registered it is not in the list.
  if (!registered_) return;
  auto& live = Live();
  // LiveResource holds this lock while it asks packs about a pointer, so it cannot look into a
  // pack whose members are being destroyed: they go after this body has run.
  std::lock_guard g(live.lock);
  live.packs.erase(std::remove(live.packs.begin(), live.packs.end(), this), live.packs.end());
}

// A deferred picture is in pending_ while unread, in failed_ after a bad read, and in neither once
// its bytes are stored. Both are keyed by the resource's address, which stays put because std::map
// does not move its nodes.
bool ResourcePack::Ready(const Resource* r) const {
  if (!deferred_ || !IsPicture(r->type)) return true;
  std::string message;
  {
    // The file is read with the lock held, so two threads asking for one picture do not both read
    // it: the second waits and finds the outcome.
    std::lock_guard g(pictures_lock_);
    if (failed_.count(r)) return false;
    auto p = pending_.find(r);
    if (p == pending_.end()) return true;
    std::string bytes, why;
    if (ReadPicture(p->second.file, r->type.num, &bytes, &why)) {
      // Written once under the lock; readers reach the bytes only through a Find that took it.
      const_cast<Resource*>(r)->bytes = std::move(bytes);
      pending_.erase(p);
      return true;
    }
    // Built before the erase, because the label lives in the pending entry.
    message = r->where + ": " + p->second.label + ": " + why;
    pending_.erase(p);
    failed_.insert(r);
    ++failed_of_type_[r->type];
  }
  // Called after the lock is released, so a callback that looks something up in this pack does not
  // block on pictures_lock_.
  if (report_) report_(message);
  return false;
}

const Resource* ResourcePack::Find(const ResId& type, const ResId& name, LANGID lang) const {
  auto it = resources_.find(Key{type, name, lang});
  return it == resources_.end() || !Ready(&it->second) ? nullptr : &it->second;
}

bool ResourcePack::HasType(const ResId& type) const {
  if (!types_.count(type)) return false;
  if (!deferred_ || !IsPicture(type)) return true;
  std::lock_guard g(pictures_lock_);
  auto failed = failed_of_type_.find(type);
  // Unread pictures count as present. With three icons in the pack, two failures still give true
  // and the third gives false.
  return failed == failed_of_type_.end() || failed->second < type_sizes_.at(type);
}

std::vector<LANGID> ResourcePack::LanguagesOf(const ResId& type, const ResId& name) const {
  std::vector<LANGID> out;
  // Keys sort by type, name and then language, so starting at language 0 walks this name's entries
  // in ascending language order.
  for (auto it = resources_.lower_bound(Key{type, name, 0});
       it != resources_.end() && std::get<0>(it->first) == type && std::get<1>(it->first) == name; ++it)
    if (Ready(&it->second)) out.push_back(std::get<2>(it->first));
  return out;
}

std::vector<const ResId*> ResourcePack::NamesOf(const ResId& type) const {
  std::vector<const ResId*> out;
  // The languages of one name are adjacent, so comparing with the last name listed is enough to
  // drop repeats. Ready is tested last: once a name is listed, pictures of its further languages
  // are not read, and a name whose first picture fails can still be listed through the next.
  for (const auto& [key, res] : resources_)
    if (std::get<0>(key) == type && (out.empty() || !(*out.back() == res.name)) && Ready(&res))
      out.push_back(&res.name);
  return out;
}

bool ResourcePack::HasString(WORD id, LANGID lang) const { return strings_.count({lang, id}) != 0; }

std::vector<WORD> ResourcePack::StringIds(LANGID lang) const {
  std::vector<WORD> out;
  for (auto it = strings_.lower_bound({lang, 0}); it != strings_.end() && it->first == lang; ++it)
    out.push_back(it->second);
  return out;
}

std::vector<const Resource*> ResourcePack::All() const {
  std::vector<const Resource*> out;
  for (const auto& kv : resources_) out.push_back(&kv.second);
  return out;
}

const Resource* LiveResource(const void* r) {
  if (!r) return nullptr;
  auto& live = Live();
  // Owns uses the pointer as a set key and does not follow it, which is why any value may be
  // passed. The lock ends with this call, so the result is valid only as long as someone keeps the
  // pack alive.
  std::lock_guard g(live.lock);
  for (const ResourcePack* p : live.packs)
    if (p->Owns(r)) return static_cast<const Resource*>(r);
  return nullptr;
}

// ---------------------------------------------------------------- string blocks

std::string EncodeStringBlock(const std::u16string (&slots)[16]) {
  ByteWriter w;
  for (const auto& s : slots) {
    // Lengths above 0xFFFF would be cut by the cast; StringLine rejects such texts. A block
    // holding just "Hi" takes 16 length words and 2 units, 36 bytes.
    w.Word(static_cast<uint16_t>(s.size()));
    for (char16_t c : s) w.Word(c);
  }
  return w.Take();
}

std::optional<std::u16string> StringFromBlock(std::string_view block, unsigned slot) {
  if (slot >= 16) return std::nullopt;
  ByteReader r(block.data(), block.size());
  // Slots have no index, so the earlier ones are read through to find where the wanted one starts.
  // As slot is below 16, the loop returns at k == slot at the latest.
  for (unsigned k = 0;; ++k) {
    uint16_t len;
    if (!r.Word(&len)) return std::nullopt;
    std::string units;
    if (!r.Bytes(len * 2u, &units)) return std::nullopt;
    if (k < slot) continue;
    std::u16string out(len, u'\0');
    // The units are little-endian; the uint8_t casts keep a byte such as 0x80 from sign-extending
    // into the upper half.
    for (size_t i = 0; i < len; ++i)
      out[i] = static_cast<char16_t>(static_cast<uint8_t>(units[2 * i]) | static_cast<uint8_t>(units[2 * i + 1]) << 8);
    return out;
  }
}

// ---------------------------------------------------------------- building

struct PackBuilder::State : PackSink {
  std::shared_ptr<ResourcePack> pack = std::make_shared<ResourcePack>();
  bool defer = false;
  std::function<void(const std::string&)> report;
  struct StringDef {
    std::string text;
    std::string where;
  };
  // Held back until Finish, because strings from several files of one language can share a block.
  std::map<LANGID, std::map<WORD, StringDef>> strings;

  void AddResource(Resource r) override { (void)Insert(std::move(r)); }

  bool DefersPictures() const override { return defer; }
  void AddPicture(Resource r, std::string file, std::string label) override {
    // A duplicate yields null and gets no pending entry, so its file is not read.
    if (const Resource* added = Insert(std::move(r)))
      pack->pending_.emplace(added, ResourcePack::PendingPicture{std::move(file), std::move(label)});
  }

  // The resource as stored, or null for a duplicate.
  const Resource* Insert(Resource r) {
    ResourcePack::Key key{r.type, r.name, r.lang};
    // The first definition wins. Only the key is copied here, so r is still whole for the
    // duplicate message.
    auto [it, fresh] = pack->resources_.try_emplace(key);
    if (!fresh) {
      Error(r.where + ": duplicate " + ResourceLabel(r.type, r.name) + " (language " + std::to_string(r.lang) +
            "); first defined at " + it->second.where);
      return nullptr;
    }
    it->second = std::move(r);
    return &it->second;
  }

  void AddString(LANGID lang, WORD id, std::string utf8, std::string where) override {
    auto [it, fresh] = strings[lang].try_emplace(id);
    if (!fresh) {
      Error(where + ": duplicate string " + std::to_string(id) + " (language " + std::to_string(lang) +
            "); first defined at " + it->second.where);
      return;
    }
    it->second = StringDef{std::move(utf8), std::move(where)};
  }

  void AddFileInfo(ResourceFile f) override { pack->files_.push_back(std::move(f)); }
  void Error(std::string message) override { pack->errors_.push_back(std::move(message)); }
};

PackBuilder::PackBuilder() : s_(std::make_unique<State>()) {}
PackBuilder::~PackBuilder() = default;

void PackBuilder::AddText(std::string_view text, const std::string& path) { ParseQvr(text, path, *s_); }

void PackBuilder::DeferPictures(std::function<void(const std::string&)> report) {
  s_->defer = true;
  s_->report = std::move(report);
}

void PackBuilder::AddFile(const std::string& path) {
  std::string bytes, err;
  if (!ReadFileCapped(path, kMaxResourceFileBytes, &bytes, &err)) {
    // An unreadable file becomes an error of the pack, and the caller can go on with the next
    // file.
    s_->Error(path + ": cannot read: " + err);
    return;
  }
  AddText(bytes, path);
}

std::shared_ptr<ResourcePack> PackBuilder::Finish() {
  auto pack = std::move(s_->pack);
  for (auto& [lang, defs] : s_->strings) {
    std::map<WORD, std::pair<std::u16string[16], std::string>> blocks;  // block id -> slots, where
    for (auto& [id, def] : defs) {
      // String 600 goes to block 600 / 16 + 1 = 38, slot 600 % 16 = 8.
      auto& block = blocks[StringBlockId(id)];
      block.first[StringBlockSlot(id)] = Utf8ToUtf16(def.text).value_or(std::u16string());
      // defs runs in id order, so the lowest id in a block supplies its position.
      if (block.second.empty()) block.second = def.where;
      // Recorded apart from the block, where an empty text and an undefined slot look the same:
      // length 0.
      pack->strings_.insert({lang, id});
    }
    for (auto& [block_id, block] : blocks) {
      Resource r{kTypeString, ResId::Num(block_id), lang, EncodeStringBlock(block.first), block.second};
      // The Key temporary copies its fields before emplace moves r into the map, so the move
      // cannot empty them first.
      pack->resources_.emplace(ResourcePack::Key{r.type, r.name, lang}, std::move(r));
    }
  }
  for (const auto& f : pack->files_)
    if (f.has_lang) AddUnique(pack->languages_, f.lang);
  // English when present, else the first file's real language (a neutral file holds no texts
  // of a language of its own), else neutral.
  auto& langs = pack->languages_;
  // This must run before the sort below, while langs is still in file order: files in languages 0,
  // 1036 and 1031 give 1036.
  auto first_real = std::find_if(langs.begin(), langs.end(), [](LANGID l) { return l != 0; });
  pack->default_lang_ = langs.empty() ? kEnglish : first_real != langs.end() ? *first_real : langs.front();
  if (std::find(langs.begin(), langs.end(), kEnglish) != langs.end()) pack->default_lang_ = kEnglish;
  std::sort(langs.begin(), langs.end());

  std::string library;
  for (const auto& f : pack->files_) {
    // The first non-empty library name is the reference for the files after it.
    if (library.empty()) library = f.library;
    if (!f.library.empty() && !EqualNoCase(f.library, library))
      pack->errors_.push_back(f.path + ": library " + f.library + " differs from " + library + " of the other files");
  }

  // Runs after the string blocks are in the map; otherwise Owns would not know them and
  // LiveResource would refuse their pointers.
  for (const auto& kv : pack->resources_) {
    pack->owned_.insert(&kv.second);
    pack->types_.insert(kv.second.type);
  }
  // Without pending pictures deferred_ stays false, and look-ups skip pictures_lock_ altogether.
  if (!pack->pending_.empty()) {
    pack->deferred_ = true;
    pack->report_ = std::move(s_->report);
    for (const auto& kv : pack->resources_) ++pack->type_sizes_[kv.second.type];
  }
  auto& live = Live();
  std::lock_guard g(live.lock);
  // A raw pointer, so the list does not keep the pack alive; the destructor takes it out again.
  live.packs.push_back(pack.get());
  pack->registered_ = true;
  // The old State has given its pack away, so a fresh one keeps later calls on the builder from
  // using a null pointer.
  s_ = std::make_unique<State>();
  return pack;
}

// ---------------------------------------------------------------- folders

std::vector<std::string> ResourceFilesIn(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".qvr"))
      out.push_back(JoinPath(dir, name));
  }
  closedir(d);
  // readdir promises no order. Sorting fixes which file comes first, and with it the default
  // language and which of two duplicates is kept.
  std::sort(out.begin(), out.end());
  return out;
}

std::shared_ptr<ResourcePack> LoadResourceFolder(const std::string& dir) {
  PackBuilder b;
  for (const auto& f : ResourceFilesIn(dir)) b.AddFile(f);
  return b.Finish();
}

std::shared_ptr<ResourcePack> LoadResourceFolder(const std::string& dir,
                                                 std::function<void(const std::string&)> report) {
  PackBuilder b;
  // Must precede the files, because the parser asks DefersPictures at each picture line.
  b.DeferPictures(std::move(report));
  for (const auto& f : ResourceFilesIn(dir)) b.AddFile(f);
  return b.Finish();
}

// ---------------------------------------------------------------- checks

std::vector<std::string> CheckLanguageCoverage(const ResourcePack& pack) {
  // Per language: the file that names it and its ids as printable "kind id" keys.
  std::map<LANGID, std::string> file_of;
  for (const auto& f : pack.Files())
    if (f.has_lang && f.lang != 0 && !file_of.count(f.lang)) file_of[f.lang] = f.path;
  std::map<LANGID, std::set<std::string>> ids;
  for (const auto& [lang, file] : file_of) {
    auto& set = ids[lang];
    for (WORD id : pack.StringIds(lang)) set.insert("string " + std::to_string(id));
  }
  for (const Resource* r : pack.All()) {
    // String ids were added one by one above; comparing whole blocks would hide which string is
    // missing.
    if (r->type == kTypeString || !ids.count(r->lang)) continue;
    ids[r->lang].insert(ResourceLabel(r->type, r->name));
  }
  std::vector<std::string> out;
  for (const auto& [lang, set] : ids)
    for (const auto& [other, other_set] : ids) {
      if (other == lang) continue;
      for (const auto& key : other_set)
        if (!set.count(key)) out.push_back(file_of[lang] + ": " + key + " is missing (present in " + file_of[other] + ")");
    }
  // One message per missing id, even when several languages hold it.
  std::sort(out.begin(), out.end());
  std::vector<std::string> unique;
  std::string last_key;
  for (auto& m : out) {
    // Messages for one missing id are equal up to this mark, so sorting has made them neighbours
    // and the first is kept.
    std::string key = m.substr(0, m.find(" (present in "));
    if (key != last_key) unique.push_back(m);
    last_key = key;
  }
  return unique;
}

// ---------------------------------------------------------------- look-up rules

Found FindExact(const ResourcePack& pack, const ResId& type, const ResId& name, LANGID lang) {
  // The languages first: reading the name's pictures may leave its type without any.
  auto langs = pack.LanguagesOf(type, name);
  if (!pack.HasType(type)) return {nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND};
  if (langs.empty()) return {nullptr, ERROR_RESOURCE_NAME_NOT_FOUND};
  if (const Resource* r = pack.Find(type, name, lang)) return {r, 0};
  // A language-neutral resource (a picture file's, say) serves every language.
  if (const Resource* r = pack.Find(type, name, 0)) return {r, 0};
  if (IsNeutral(lang))
    if (const Resource* r = pack.Find(type, name, pack.DefaultLanguage())) return {r, 0};
  // The name exists in other languages only, as when 1036 is asked of a resource held just in
  // 1033.
  return {nullptr, ERROR_RESOURCE_LANG_NOT_FOUND};
}

std::vector<LANGID> FallbackLanguages(const ResourcePack& pack, LANGID ui) {
  // With ui 2057 and a pack of 1031 and 1033, both 2057 and 1033 have primary language 9, so the
  // order is 2057, 1033, 0; the default 1033 is already in it.
  std::vector<LANGID> order{ui};
  for (LANGID l : pack.Languages())
    if ((l & 0x3FF) == (ui & 0x3FF)) AddUnique(order, l);
  AddUnique(order, 0);
  AddUnique(order, pack.DefaultLanguage());
  return order;
}

Found FindForLanguage(const ResourcePack& pack, const ResId& type, const ResId& name, LANGID ui) {
  auto langs = pack.LanguagesOf(type, name);
  if (!pack.HasType(type)) return {nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND};
  if (langs.empty()) return {nullptr, ERROR_RESOURCE_NAME_NOT_FOUND};
  for (LANGID l : FallbackLanguages(pack, ui))
    if (const Resource* r = pack.Find(type, name, l)) return {r, 0};
  // langs lists languages whose resource is ready, in ascending order, so the front one is the
  // lowest and can be found.
  return {pack.Find(type, name, langs.front()), 0};
}

std::optional<std::string> PackString(const ResourcePack& pack, WORD id, LANGID ui) {
  auto order = FallbackLanguages(pack, ui);
  // The remaining languages go last, so a string defined in a single unrelated language is still
  // found.
  for (LANGID l : pack.Languages()) AddUnique(order, l);
  for (LANGID l : order) {
    // The first language that defines the id decides, even when its text is empty.
    if (!pack.HasString(id, l)) continue;
    const Resource* block = pack.Find(kTypeString, ResId::Num(StringBlockId(id)), l);
    if (!block) return std::nullopt;
    auto units = StringFromBlock(block->bytes, StringBlockSlot(id));
    if (!units) return std::nullopt;
    return Utf16ToUtf8(*units);
  }
  return std::nullopt;
}

}  // namespace qvp
