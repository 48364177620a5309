/*
 * Converts a tree of menu items to and from a binary menu template: a two-word header, then the
 * items, with a popup's children directly after it. The public functions handle the header and
 * pass one writer or reader down the recursive level functions. A failure at any depth makes the
 * whole result nullopt.
 */
#include "qvwin/menutemplate.h"

#include "template_bytes.h"

namespace qvp {
namespace {

[[nodiscard]] bool EncodeLevel(ByteWriter& w, const std::vector<MenuItem>& items, int depth) {
  // An empty level has no last item to carry MF_END, so it cannot be written.
  if (items.empty() || depth > kMaxMenuDepth) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& it = items[i];
    // Both bits come from the tree's structure, not from the caller's flags.
    WORD option = static_cast<WORD>(it.flags & ~(MF_POPUP | MF_END));
    if (it.popup) option |= MF_POPUP;
    if (i + 1 == items.size()) option |= MF_END;
    w.Word(option);
    if (!it.popup) w.Word(it.id);
    if (!w.Text(it.text)) return false;
    if (it.popup && !EncodeLevel(w, it.items, depth + 1)) return false;
  }
  return true;
}

[[nodiscard]] bool DecodeLevel(ByteReader& r, std::vector<MenuItem>* items, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    uint16_t option;
    if (!r.Word(&option)) return false;
    MenuItem it;
    it.popup = (option & MF_POPUP) != 0;
    it.flags = static_cast<WORD>(option & ~(MF_POPUP | MF_END));
    // A popup has no id word; its text follows at once.
    if (!it.popup && !r.Word(&it.id)) return false;
    if (!r.Text(&it.text)) return false;
    if (it.popup && !DecodeLevel(r, &it.items, depth + 1)) return false;
    items->push_back(std::move(it));
    if (option & MF_END) return true;
  }
}

}  // namespace

std::optional<std::string> EncodeMenuTemplate(const std::vector<MenuItem>& top) {
  ByteWriter w;
  w.Word(0);  // version
  w.Word(0);  // offset of the items after the header
  if (!EncodeLevel(w, top, 1)) return std::nullopt;
  return w.Take();
}

std::optional<std::vector<MenuItem>> DecodeMenuTemplate(const void* data, size_t size) {
  if (!data) return std::nullopt;
  ByteReader r(data, size);
  uint16_t version, offset;
  std::string skipped;
  // The offset counts bytes between header and items, which are skipped.
  if (!r.Word(&version) || !r.Word(&offset) || version != 0 || !r.Bytes(offset, &skipped))
    return std::nullopt;
  std::vector<MenuItem> top;
  if (!DecodeLevel(r, &top, 1)) return std::nullopt;
  return top;
}

}  // namespace qvp
