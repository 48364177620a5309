// Menu templates in the classic MENUTEMPLATE form, as a tree and as bytes.
// Layout (little-endian): header WORD version 0, WORD offset 0 (bytes to skip after it);
// then the items of the top level; per item WORD option flags, then for a command WORD id
// and its text, for a popup (MF_POPUP) its text followed by its own items. Texts are UTF-16
// + 0; MF_END marks the last item of each level; a separator is option 0, id 0, empty text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qvwin/types.h"

// Menu item flags (templates and the menu functions).
#define MF_INSERT 0x0000u
#define MF_CHANGE 0x0080u
#define MF_APPEND 0x0100u
#define MF_DELETE 0x0200u
#define MF_REMOVE 0x1000u
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u
#define MF_ENABLED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_UNCHECKED 0x0000u
#define MF_CHECKED 0x0008u
#define MF_USECHECKBITMAPS 0x0200u
#define MF_STRING 0x0000u
#define MF_BITMAP 0x0004u
#define MF_OWNERDRAW 0x0100u
#define MF_POPUP 0x0010u
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
#define MF_UNHILITE 0x0000u
#define MF_HILITE 0x0080u
#define MF_DEFAULT 0x1000u
#define MF_SYSMENU 0x2000u
#define MF_HELP 0x4000u
#define MF_RIGHTJUSTIFY 0x4000u
#define MF_MOUSESELECT 0x8000u
#define MF_END 0x0080u  // templates only: last item of a level

namespace qvp {

struct MenuItem {
  bool popup = false;
  WORD flags = 0;  // MF_GRAYED, MF_CHECKED, ...; MF_POPUP and MF_END follow from the tree
  WORD id = 0;     // commands only
  std::string text;
  std::vector<MenuItem> items;  // a popup's items

  bool IsSeparator() const { return !popup && id == 0 && text.empty() && (flags & ~MF_SEPARATOR) == 0; }
  bool operator==(const MenuItem&) const = default;
};

// Nesting deeper than this is refused by the encoder and the decoder.
constexpr int kMaxMenuDepth = 16;

// The template's bytes; empty for an empty level (a menu or popup without items), a text
// that is not UTF-8 or holds a zero byte, or nesting deeper than kMaxMenuDepth.
[[nodiscard]] QVPLAT_API std::optional<std::string> EncodeMenuTemplate(const std::vector<MenuItem>& top);

// The top-level items behind template bytes, reading no further than `size`; empty when the
// bytes end before every level is closed, the version is not 0 or nesting is too deep.
[[nodiscard]] QVPLAT_API std::optional<std::vector<MenuItem>> DecodeMenuTemplate(const void* data, size_t size);

}  // namespace qvp
