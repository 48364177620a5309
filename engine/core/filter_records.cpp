// Filter records and their list nodes: construction, copies, release and text forms.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "filter_lists.h"
#include "filter_records.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "time_helpers.h"

namespace {

// The nine lists of a filter, in declaration order.
constexpr FilterStringList* FilterStruct::*kFilterLists[] = {
    &FilterStruct::Users,   &FilterStruct::MultiHomeDomain, &FilterStruct::Directory,
    &FilterStruct::Files,   &FilterStruct::Referrer,        &FilterStruct::AdView,
    &FilterStruct::AdClick, &FilterStruct::Spare,           &FilterStruct::SearchKeywords};

// A one-pattern list, or null when out of memory.
FilterStringList* OnePattern(const char* text) { return NewFilterString(text); }

// Appends `item` with one blank unless the text would reach capacity - 2 characters.
bool AppendWithin(std::string& text, std::string_view item, int capacity) {
  // The length counts the joining blank. With capacity 10 the text must stay below 8 characters:
  // "404" and "500" join to 7 and fit, and a further code is refused whole. Testing capacity < 2
  // first keeps a negative difference from turning into a huge size_t.
  size_t grown = text.size() + (text.empty() ? 0 : 1) + item.size();
  if (capacity < 2 || grown >= static_cast<size_t>(capacity - 2)) return false;
  if (!text.empty()) text += ' ';
  text.append(item);
  return true;
}

// Cuts the text to capacity - 1 characters and ends it with a NUL, so an empty text still clears
// the caller's buffer.
void CopyOut(const std::string& text, LPSTR out, int capacity) {
  if (!out || capacity <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// The view need not end in a NUL, as the length comes from its size. The zeroed node has a null
// Next, so it is a complete list by itself until a caller links it.
FilterStringList* NewFilterString(std::string_view text) {
  auto* node = static_cast<FilterStringList*>(std::calloc(1, sizeof(FilterStringList)));
  if (!node) return nullptr;
  node->Text = static_cast<char*>(std::malloc(text.size() + 1));
  if (!node->Text) {
    std::free(node);
    return nullptr;
  }
  std::memcpy(node->Text, text.data(), text.size());
  node->Text[text.size()] = '\0';
  return node;
}

// `out` moves on to the Next field of the node just linked, which keeps the source order without
// walking the copy. Each node is linked before the next is allocated, so a copy cut short is still
// a well-ended list that FreeFilterStrings can release.
bool CopyFilterStrings(const FilterStringList* source, FilterStringList** out) {
  *out = nullptr;
  for (; source; source = source->Next) {
    // A null Text becomes an empty string in the copy.
    FilterStringList* node = NewFilterString(source->Text ? source->Text : "");
    if (!node) return false;
    *out = node;
    out = &node->Next;
  }
  return true;
}

namespace hitcore {

// Zero bytes mean null lists, no codes and no Next. The record must come from the malloc family
// because FreeFilterWithLists ends with std::free.
FilterStruct* AllocateWebFilter() { return static_cast<FilterStruct*>(std::calloc(1, sizeof(FilterStruct))); }

FilterStruct* CreateWebIncludeFilter() {
  FilterStruct* f = AllocateWebFilter();
  if (!f) return nullptr;
  f->FilterType = FILTER_INCLUDE;
  f->IncludeSubDirs = 1;
  // The marker in the first slot is enough; ReturnCodeStructToString looks for it only there.
  f->ReturnCodes[0] = FILTER_ANY_CODE;
  f->Users = OnePattern("*");
  f->MultiHomeDomain = OnePattern("*");
  f->Directory = OnePattern("/");
  f->Files = OnePattern("*.*");
  f->Referrer = OnePattern("*");
  f->AdView = OnePattern("*");
  f->AdClick = OnePattern("*");
  f->Spare = OnePattern("*");
  f->SearchKeywords = OnePattern("*");
  return f;
}

FilterStruct* CreateWebExcludeFilter() {
  FilterStruct* f = AllocateWebFilter();
  if (!f) return nullptr;
  f->FilterType = FILTER_EXCLUDE;
  f->IncludeSubDirs = 1;
  return f;
}

// Next is copied as it stands, so the copy points into the original's chain. Relink it before
// passing the copy to FreeWebFilters, which would otherwise free the original's followers too.
FilterStruct* CopyWebFilter(const FilterStruct* filter) {
  if (!filter) return nullptr;
  FilterStruct* copy = AllocateWebFilter();
  if (!copy) return nullptr;
  *copy = *filter;
  // After the assignment both records share their list pointers. CopyFilterLists clears all the
  // heads in the copy before it allocates, so freeing a half-made copy cannot touch the original's
  // lists.
  if (!CopyFilterLists(*filter, *copy, kFilterLists)) {
    FreeWebFilter(copy);
    return nullptr;
  }
  return copy;
}

// Does not follow Next: a caller that releases a chain must read Next beforehand, as
// FreeFilterChain does.
void FreeWebFilter(FilterStruct* filter) { FreeFilterWithLists(filter, kFilterLists); }

void FreeWebFilters(FilterStruct* chain) { FreeFilterChain(chain, FreeWebFilter); }

void FreeWebProfileFilters(CorvexEntry* profile) { FreeProfileFilterChain(profile, FreeWebFilters); }

}  // namespace hitcore

extern "C" {

void FreeFilterStrings(FilterStringList* list) {
  while (list) {
    FilterStringList* next = list->Next;
    std::free(list->Text);
    std::free(list);
    list = next;
  }
}

// The old value of *out is overwritten, not freed. With `split`, runs of blanks and commas
// separate patterns, so "a, b,,c" gives three; without it the whole text is one pattern, blanks
// included. When memory runs out, the list keeps the items made so far.
void FilterStringToStruct(LPCSTR text, FilterStringList** out, BOOL split) {
  if (!out) return;
  *out = nullptr;
  std::string_view rest = text ? text : "";
  FilterStringList** tail = out;
  auto add = [&](std::string_view item) {
    FilterStringList* node = NewFilterString(item);
    if (!node) return false;
    *tail = node;
    tail = &node->Next;
    return true;
  };
  if (!split) {
    if (!rest.empty()) add(rest);
    return;
  }
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(" ,");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(" ,");
    if (!add(rest.substr(0, end))) return;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
}

// Stops at the first item that does not fit, so the result holds the leading items whole, and a
// later, shorter one is not tried.
void FilterStructToString(const FilterStringList* list, LPSTR out, int capacity) {
  std::string text;
  for (; list; list = list->Next)
    if (!AppendWithin(text, list->Text ? list->Text : "", capacity)) break;
  CopyOut(text, out, capacity);
}

void ReturnCodeStringToStruct(LPCSTR text, FilterStruct* filter) {
  if (!filter) return;
  // Clearing all slots first makes the slot after the last code a zero, which ends the list for
  // readers.
  std::memset(filter->ReturnCodes, 0, sizeof filter->ReturnCodes);
  std::string_view rest = text ? text : "";
  size_t first = rest.find_first_not_of(' ');
  // A star as the first non-blank character decides alone; whatever follows it is ignored.
  if (first != std::string_view::npos && rest.substr(first, 1) == "*") {
    filter->ReturnCodes[0] = FILTER_ANY_CODE;
    return;
  }
  // A full array has no closing zero, so readers must also stop at FILTER_MAX_CODES.
  for (int n = 0; n < FILTER_MAX_CODES && !rest.empty();) {
    size_t start = rest.find_first_not_of(" ,");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(" ,");
    std::string piece(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    int32_t code = FieldToInt(piece.c_str());
    // Zero marks the end of the array and cannot be stored as a code, so a piece that converts to
    // 0 ends the reading and the pieces after it are dropped.
    if (code == 0) break;
    filter->ReturnCodes[n++] = code;
  }
}

// A null filter, or one whose first code is 0, gives an empty text.
void ReturnCodeStructToString(const FilterStruct* filter, LPSTR out, int capacity) {
  std::string text;
  if (filter && filter->ReturnCodes[0] == FILTER_ANY_CODE) {
    text = "*";
  } else if (filter) {
    for (int n = 0; n < FILTER_MAX_CODES && filter->ReturnCodes[n] != 0; ++n)
      if (!AppendWithin(text, std::to_string(filter->ReturnCodes[n]), capacity)) break;
  }
  CopyOut(text, out, capacity);
}

}  // extern "C"
