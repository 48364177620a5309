// The engine's text cache. Ids 5500-5749 have a slot each; the engine asks for no other ids,
// but any that are asked for are cached beside them so that returned texts stay valid too.
#include "engine_texts.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "engine_state.h"
#include "qvwin.h"

namespace {

constexpr UINT kFirstId = 5500;
constexpr UINT kSlots = 250;
// Strings from LoadStringA are cut to 511 characters plus the terminator. TEXT resources are sized
// from the resource and have no such limit.
constexpr int kStringCapacity = 512;

char* g_slots[kSlots] = {};
std::map<UINT, char*> g_others;

// Gives the place to store a text, creating an empty entry for an id outside the slots; id 5503
// uses slot 3. Map entries do not move, so the returned address survives later insertions.
char** SlotOf(UINT id) {
  if (id >= kFirstId && id < kFirstId + kSlots) return &g_slots[id - kFirstId];
  auto it = g_others.try_emplace(id, nullptr).first;
  return &it->second;
}

// Looks up without inserting, so asking for a missing id leaves no entry behind.
const char* Cached(UINT id) {
  if (id >= kFirstId && id < kFirstId + kSlots) return g_slots[id - kFirstId];
  auto it = g_others.find(id);
  return it == g_others.end() ? nullptr : it->second;
}

}  // namespace

// The id alone is the key, so a cached text is returned even after the language module changes,
// until FreeEngineTexts runs. Failures are not cached and are tried again on the next call.
const char* LoadEngineString(UINT id) {
  if (const char* text = Cached(id)) return text;
  char buffer[kStringCapacity];
  int length = LoadStringA(hitcore::Engine().Language, id, buffer, kStringCapacity);
  if (length <= 0) return ENGINE_TEXT_NOT_FOUND;
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) return ENGINE_TEXT_NOT_FOUND;
  // The extra byte copies the terminator that LoadStringA wrote after the text.
  std::memcpy(copy, buffer, static_cast<size_t>(length) + 1);
  *SlotOf(id) = copy;
  return copy;
}

const char* LoadEngineTextResource(UINT id) {
  if (const char* text = Cached(id)) return text;
  HINSTANCE language = hitcore::Engine().Language;
  HRSRC info = FindResourceA(language, MAKEINTRESOURCEA(id), "TEXT");
  if (!info) return ENGINE_TEXT_NOT_FOUND;
  HGLOBAL data = LoadResource(language, info);
  if (!data) return ENGINE_TEXT_NOT_FOUND;
  const void* bytes = LockResource(data);
  DWORD size = SizeofResource(language, info);
  if (!bytes || size == 0) {
    FreeResource(data);
    return ENGINE_TEXT_NOT_FOUND;
  }
  // Resource data need not end in a zero, so the copy gets two zeroed bytes after it.
  char* copy = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 2, 1));
  if (copy) std::memcpy(copy, bytes, size);
  FreeResource(data);
  if (!copy) return ENGINE_TEXT_NOT_FOUND;
  *SlotOf(id) = copy;
  return copy;
}

// Pointers handed out earlier dangle after this call. Clearing the slots makes later requests load
// afresh and a repeated call harmless.
void FreeEngineTexts() {
  for (char*& slot : g_slots) {
    std::free(slot);
    slot = nullptr;
  }
  for (auto& [id, text] : g_others) std::free(text);
  g_others.clear();
}
