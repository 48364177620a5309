// Dialog templates in the classic DLGTEMPLATE form, as a record and as bytes.
// Layout (little-endian, 16-bit aligned, items 32-bit aligned from the template start):
//   DWORD style, DWORD exstyle, WORD item count, short x, y, cx, cy,
//   menu, class (each: WORD 0 = none | 0xFFFF + WORD ordinal | UTF-16 text + 0),
//   title (UTF-16 + 0), [WORD point size, face (UTF-16 + 0) when style has DS_SETFONT];
//   per item: DWORD style, DWORD exstyle, short x, y, cx, cy, WORD id,
//   class (0xFFFF + atom | UTF-16 text + 0), text (0xFFFF + ordinal | UTF-16 text + 0),
//   WORD creation-data size, creation data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvwin/types.h"

// Atoms of the predefined control classes, as templates store them.
#define QV_ATOM_BUTTON 0x0080
#define QV_ATOM_EDIT 0x0081
#define QV_ATOM_STATIC 0x0082
#define QV_ATOM_LISTBOX 0x0083
#define QV_ATOM_SCROLLBAR 0x0084
#define QV_ATOM_COMBOBOX 0x0085

namespace qvp {

// A menu, class or control text: an ordinal (0xFFFF + WORD) or a UTF-8 name.
struct NameOrOrdinal {
  bool is_ordinal = false;
  WORD ordinal = 0;
  std::string name;

  static NameOrOrdinal Ordinal(WORD n) { return {true, n, {}}; }
  static NameOrOrdinal Name(std::string s) { return {false, 0, std::move(s)}; }
  bool empty() const { return !is_ordinal && name.empty(); }
  bool operator==(const NameOrOrdinal&) const = default;
};

struct DialogItem {
  DWORD style = 0;
  DWORD exstyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  NameOrOrdinal cls;   // ordinal: a predefined class atom (QV_ATOM_*)
  NameOrOrdinal text;  // ordinal: a resource id (pictures of static controls)
  std::string creation_data;
  bool operator==(const DialogItem&) const = default;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exstyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;  // empty: none
  NameOrOrdinal cls;   // empty: the dialog class
  std::string title;
  WORD font_size = 0;  // font fields are stored only when style has DS_SETFONT
  std::string font_face;
  std::vector<DialogItem> items;
  bool operator==(const DialogTemplate&) const = default;
};

// The template's bytes; empty when a text is not UTF-8 or holds a zero byte, there are more
// than 65535 items or a creation data block exceeds 65533 bytes.
[[nodiscard]] QVPLAT_API std::optional<std::string> EncodeDialogTemplate(const DialogTemplate& t);

// The record behind template bytes, reading no further than `size` bytes; empty when the
// bytes end early or hold an extended (DLGTEMPLATEEX) template.
[[nodiscard]] QVPLAT_API std::optional<DialogTemplate> DecodeDialogTemplate(const void* data, size_t size);

// The atom of a predefined control class name (case-insensitive), or 0.
QVPLAT_API WORD PredefinedClassAtom(std::string_view name);
// The upper-case name of a predefined class atom, or null.
QVPLAT_API const char* PredefinedClassName(WORD atom);

}  // namespace qvp
