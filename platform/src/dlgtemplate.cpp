/*
 * Converts dialog templates between the DialogTemplate struct and the classic binary layout, and
 * maps the predefined control classes between atom and name. The encoder and the decoder walk the
 * fields in the same order, so a change to one needs the same change in the other. Both give
 * nullopt instead of a partial result when a step fails.
 */
#include "qvwin/dlgtemplate.h"

#include "qvwin/styles.h"
#include "qvwin/qvpath.h"
#include "template_bytes.h"

namespace qvp {
namespace {

// As the first word of a menu, class or text field, this says that a number follows instead of a
// string.
constexpr uint16_t kOrdinalMark = 0xFFFF;

struct Predefined {
  WORD atom;
  const char* name;
};
constexpr Predefined kPredefined[] = {
    {QV_ATOM_BUTTON, "BUTTON"},   {QV_ATOM_EDIT, "EDIT"},           {QV_ATOM_STATIC, "STATIC"},
    {QV_ATOM_LISTBOX, "LISTBOX"}, {QV_ATOM_SCROLLBAR, "SCROLLBAR"}, {QV_ATOM_COMBOBOX, "COMBOBOX"},
};

// A menu or class field: "none" is a single 0 word.
[[nodiscard]] bool WriteOptional(ByteWriter& w, const NameOrOrdinal& v) {
  // Ordinal 5 becomes the two words 0xFFFF and 0x0005.
  if (v.is_ordinal) {
    w.Word(kOrdinalMark);
    w.Word(v.ordinal);
    return true;
  }
  return w.Text(v.name);
}

// The first word decides the form, and 0 leaves *v as it came in, so the caller must pass a
// freshly constructed value.
[[nodiscard]] bool ReadNameOrOrdinal(ByteReader& r, NameOrOrdinal* v) {
  uint16_t first;
  if (!r.Word(&first)) return false;
  if (first == kOrdinalMark) {
    v->is_ordinal = true;
    return r.Word(&v->ordinal);
  }
  if (first == 0) return true;  // none / empty text
  std::u16string u(1, static_cast<char16_t>(first));  // the text's first unit, already read
  if (!r.Units(&u)) return false;
  v->name = Utf16ToUtf8(u);
  return true;
}

}  // namespace

std::optional<std::string> EncodeDialogTemplate(const DialogTemplate& t) {
  // The count field has 16 bits; 65536 items would be stored as 0.
  if (t.items.size() > 0xFFFF) return std::nullopt;
  ByteWriter w;
  w.Dword(t.style);
  w.Dword(t.exstyle);
  w.Word(static_cast<uint16_t>(t.items.size()));
  for (int16_t v : {t.x, t.y, t.cx, t.cy}) w.Word(static_cast<uint16_t>(v));
  if (!WriteOptional(w, t.menu) || !WriteOptional(w, t.cls) || !w.Text(t.title)) return std::nullopt;
  // The decoder tests the same style bit, so font fields written without it would be read as the
  // first item.
  if (t.style & DS_SETFONT) {
    w.Word(t.font_size);
    if (!w.Text(t.font_face)) return std::nullopt;
  }
  for (const DialogItem& it : t.items) {
    // The stored count is the data size plus 2, so 0xFFFD bytes give 0xFFFF, the largest value the
    // word holds.
    if (it.creation_data.size() > 0xFFFD) return std::nullopt;
    // Each item starts on a DWORD boundary, and the decoder skips the same padding.
    w.AlignDword();
    w.Dword(it.style);
    w.Dword(it.exstyle);
    for (int16_t v : {it.x, it.y, it.cx, it.cy}) w.Word(static_cast<uint16_t>(v));
    w.Word(it.id);
    if (!WriteOptional(w, it.cls) || !WriteOptional(w, it.text)) return std::nullopt;
    if (it.creation_data.empty()) {
      w.Word(0);
    } else {
      // The classic form counts the size word itself.
      w.Word(static_cast<uint16_t>(it.creation_data.size() + 2));
      w.Bytes(it.creation_data);
    }
  }
  return w.Take();
}

std::optional<DialogTemplate> DecodeDialogTemplate(const void* data, size_t size) {
  if (!data) return std::nullopt;
  ByteReader r(data, size);
  DialogTemplate t;
  uint16_t count;
  if (!r.Dword(&t.style) || !r.Dword(&t.exstyle)) return std::nullopt;
  if (t.style == 0xFFFF0001u) return std::nullopt;  // DLGTEMPLATEEX: version 1, signature 0xFFFF
  if (!r.Word(&count) || !r.Short(&t.x) || !r.Short(&t.y) || !r.Short(&t.cx) || !r.Short(&t.cy))
    return std::nullopt;
  if (!ReadNameOrOrdinal(r, &t.menu) || !ReadNameOrOrdinal(r, &t.cls) || !r.Text(&t.title))
    return std::nullopt;
  if (t.style & DS_SETFONT) {
    if (!r.Word(&t.font_size) || !r.Text(&t.font_face)) return std::nullopt;
  }
  t.items.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    DialogItem it;
    uint16_t extra;
    if (!r.AlignDword() || !r.Dword(&it.style) || !r.Dword(&it.exstyle) || !r.Short(&it.x) ||
        !r.Short(&it.y) || !r.Short(&it.cx) || !r.Short(&it.cy) || !r.Word(&it.id))
      return std::nullopt;
    if (!ReadNameOrOrdinal(r, &it.cls) || !ReadNameOrOrdinal(r, &it.text) || !r.Word(&extra))
      return std::nullopt;
    // The count includes its own two bytes: 0 means no data, 6 means that 4 bytes follow, and 1 is
    // impossible.
    if (extra == 1) return std::nullopt;
    if (extra >= 2 && !r.Bytes(extra - 2u, &it.creation_data)) return std::nullopt;
    t.items.push_back(std::move(it));
  }
  return t;
}

WORD PredefinedClassAtom(std::string_view name) {
  for (const auto& p : kPredefined)
    if (EqualNoCase(name, p.name)) return p.atom;
  return 0;
}

// The result is a string literal that the caller must not free, or null for an atom outside the
// table.
const char* PredefinedClassName(WORD atom) {
  for (const auto& p : kPredefined)
    if (p.atom == atom) return p.name;
  return nullptr;
}

}  // namespace qvp
