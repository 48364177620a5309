/*
 * Stores what a crawl knows about its links: blocks of records, the reference lists beside them,
 * two look-up maps and the texts that records name by handle. An append grows the arrays first
 * where room is short and then takes a slot, and both steps leave existing records where they are.
 * The text store locks for itself; the item array takes no lock, so its callers have to serialise
 * changes.
 */
#include "link_types.h"

#include <algorithm>
#include <new>

std::atomic<int> g_linkMemoryFailure{0};

uint32_t& LinkTextSlot(LinkDatabaseItem& item, LinkTextField field) {
  switch (field) {
    case LinkTextField::RedirectSource: return item.redirectSource;
    case LinkTextField::Title: return item.title;
    case LinkTextField::MetaText: return item.metaText;
    case LinkTextField::Base: return item.base;
    case LinkTextField::User: return item.user;
    case LinkTextField::Password: return item.password;
    case LinkTextField::ErrorText: break;
  }
  // ErrorText leaves the switch by its break, so a value outside the enumeration ends here too
  // instead of running off the end.
  return item.errorText;
}

uint32_t LinkTextSlot(const LinkDatabaseItem& item, LinkTextField field) {
  // The cast is harmless because the slot is only read and its value returned.
  return LinkTextSlot(const_cast<LinkDatabaseItem&>(item), field);
}

uint32_t LinkTextStore::Add(std::string text) {
  if (text.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!free_.empty()) {
    // Handles are positions plus one: with three texts stored, freeing handle 2 empties texts_[1],
    // and the next Add returns 2 again.
    const uint32_t handle = free_.back();
    free_.pop_back();
    texts_[handle - 1] = std::move(text);
    return handle;
  }
  texts_.push_back(std::move(text));
  return static_cast<uint32_t>(texts_.size());
}

std::string LinkTextStore::Get(uint32_t handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == 0 || handle > texts_.size()) return {};
  return texts_[handle - 1];
}

void LinkTextStore::Free(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == 0 || handle > texts_.size()) return;
  // Swapping with a temporary gives the text's memory back, which clear() need not do.
  std::string().swap(texts_[handle - 1]);
  free_.push_back(handle);
}

void LinkTextStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string>().swap(texts_);
  std::vector<uint32_t>().swap(free_);
}

bool LinkItemArray::GrowItems() {
  try {
    items_.push_back(std::unique_ptr<LinkDatabaseItem[]>(new LinkDatabaseItem[kLinkBlockItems]()));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool LinkItemArray::GrowRefs() {
  try {
    refs_.push_back(std::make_unique<LinkReferenceLists[]>(kLinkBlockItems));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int32_t LinkItemArray::Take() {
  const int32_t index = count_.load();
  (*this)[index] = LinkDatabaseItem{};
  // The release pairs with the acquire in count(): a thread that sees the new count also sees the
  // zeroed record. Fields the caller fills in later are not covered.
  count_.store(index + 1, std::memory_order_release);
  return index;
}

const std::vector<int32_t>* LinkItemArray::WithAddressKey(uint64_t key) const {
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : &it->second;
}

void LinkItemArray::IndexAddressKey(int32_t index, uint64_t key) {
  auto& list = byKey_[key];
  // Filing index 5 into {2, 9} gives {2, 5, 9}, so the order holds even when records are filed
  // late.
  list.insert(std::lower_bound(list.begin(), list.end(), index), index);
}

void LinkItemArray::NoteFoundAddress(int32_t index, std::string_view host, std::string_view path) {
  foundAt_.try_emplace(index, std::string(host), std::string(path));
}

// The views point into the map's own strings and end with Clear().
bool LinkItemArray::FoundAddress(int32_t index, std::string_view* host, std::string_view* path) const {
  const auto it = foundAt_.find(index);
  if (it == foundAt_.end()) return false;
  *host = it->second.first;
  *path = it->second.second;
  return true;
}

void LinkItemArray::Clear() {
  std::vector<std::unique_ptr<LinkDatabaseItem[]>>().swap(items_);
  std::vector<std::unique_ptr<LinkReferenceLists[]>>().swap(refs_);
  std::unordered_map<uint64_t, std::vector<int32_t>>().swap(byKey_);
  std::unordered_map<int32_t, std::pair<std::string, std::string>>().swap(foundAt_);
  count_ = 0;
}
