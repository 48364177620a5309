// The pick lists that filter-definition fields offer, and the engine's own error texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/session.h"
#include "qvwin.h"

namespace {

constexpr WORD kAddressField = 0x3000;
constexpr WORD kReturnValueField = 0x3400;
constexpr size_t kBufferSlack = 100;

// The description is a string id for LoadEngineString; options is a TEXT resource id for
// LoadEngineTextResource.
struct PickList {
  UINT description;
  UINT options;
};

// Any type other than the two named ones gets the general pair, so an unknown type still yields a
// list.
PickList PickListOf(WORD type) {
  if (type == kAddressField) return {5505, 5502};
  if (type == kReturnValueField) return {5504, 5501};
  return {5503, 5500};
}

// The lines of a TEXT resource (CR LF or LF ended); a missing resource has none.
std::vector<std::string_view> ResourceLines(const char* text) {
  std::vector<std::string_view> lines;
  if (!text || std::strcmp(text, ENGINE_TEXT_NOT_FOUND) == 0) return lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Only blank lines at the end have been dropped. Inner ones stay, because the caller pairs lines
  // by position.
  return lines;
}

}  // namespace

extern "C" {

void ADT_GetErrorTxtMsg(WORD id, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return;
  // The fallback goes in first and the load uses its own buffer, so a failed load leaves this text
  // standing.
  std::snprintf(buffer, size, "%s", "Undefined Error");
  std::vector<char> text(size);
  if (LoadStringA(hitcore::EngineInstance(), id, text.data(), size) > 0) std::memcpy(buffer, text.data(), size);
}

// On success *buffer holds the description, then two strings per option, each ended by a NUL, and
// *count is the number of options. *buffer must be null or a malloc block, since it is
// reallocated. On failure *buffer and *count keep their old values.
WORD ADT_GetFilterOptionList(WORD, HGLOBAL block, WORD filterIndex, WORD fieldIndex, char** buffer, WORD* count,
                             WORD* errorCode) {
  WORD localError = 0;
  WORD* error = errorCode ? errorCode : &localError;
  *error = 0;
  if (!block || !buffer || !count) return 0xFFFF;
  size_t size = GlobalSize(block);
  if (size < sizeof(FilterOptionBlockHeader)) return 0xFFFF;
  auto* header = static_cast<const FilterOptionBlockHeader*>(GlobalLock(block));
  if (!header) return 0xFFFF;
  // Descriptors lie filter by filter: with 10 fields per filter, filter 2 field 3 is index 23, and
  // the block must hold 24 descriptors.
  size_t index = static_cast<size_t>(filterIndex) * header->FieldsPerFilter + fieldIndex;
  bool valid = filterIndex < header->FilterCount && fieldIndex < header->FieldsPerFilter &&
               sizeof *header + (index + 1) * sizeof(FilterFieldDescriptor) <= size;
  WORD type = 0;
  if (valid) {
    FilterFieldDescriptor field;
    std::memcpy(&field, reinterpret_cast<const char*>(header + 1) + index * sizeof field, sizeof field);
    type = field.Type;
  }
  GlobalUnlock(block);
  if (!valid) return 0xFFFF;

  PickList list = PickListOf(type);
  std::string out(LoadEngineString(list.description));
  out += '\0';
  std::vector<std::string_view> lines = ResourceLines(LoadEngineTextResource(list.options));
  WORD options = 0;
  // Two lines make one option, so 5 lines give 3 options, the last with an empty second string.
  // The bound keeps the WORD count from wrapping.
  for (size_t i = 0; i < lines.size() && options < 0xFFFF; i += 2, ++options) {
    out.append(lines[i]);
    out += '\0';
    if (i + 1 < lines.size()) out.append(lines[i + 1]);
    out += '\0';
  }
  auto* grown = static_cast<char*>(std::realloc(*buffer, out.size() + kBufferSlack));
  if (!grown) {
    *error = 0x8009;
    return 0xFFFF;
  }
  std::memcpy(grown, out.data(), out.size());
  *buffer = grown;
  *count = options;
  return 0;
}

}  // extern "C"
