// Fixed-size stored records described once, as a table of fields: where each field lies in the
// record, how wide it is, how it is stored and where its value comes from. One table drives
// both writing a record and reading it back, so adding or moving a field is one edit, and a
// table that leaves a gap, overlaps or runs past its record does not compile (Consistent).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "le_bytes.h"

namespace layout {

// How a field is stored (little-endian).
enum class Kind : uint8_t {
  U8,    // a byte; an array of them is kept byte for byte
  U16,
  U32,
  F64,   // IEEE double, its bit pattern
  Text,  // `count` bytes: the text cut to count - 1 bytes, then zeros
  Zero,  // `count` bytes written as zero and not read
};

// Where a field's value comes from.
enum class From : uint8_t {
  Member,  // a member of the record struct (`member` is its offset there)
  Const,   // `value`, written as it is and required when read; set into the member when it has one
  Ref,     // the caller's values[`value`]: offsets and counts known only while writing the file
  None,    // nothing: reserved bytes
  Byte,    // a one-byte member stored as a U32 word; a read keeps values above 255 as 255, so a
           // flag tested as nonzero or as 1 reads the same
};

inline constexpr size_t kNoMember = static_cast<size_t>(-1);

struct Field {
  uint32_t at;     // byte offset in the stored record
  Kind kind;
  From from;
  uint16_t count;  // elements of an array field; for Text and Zero the bytes
  uint32_t value;  // Const: the stored word; Ref: index into the caller's values
  size_t member = kNoMember;

  constexpr size_t size() const {
    switch (kind) {
      case Kind::U8: return count;
      case Kind::U16: return 2u * count;
      case Kind::U32: return 4u * count;
      case Kind::F64: return 8u * count;
      case Kind::Text:
      case Kind::Zero: return count;
    }
    return 0;
  }
  // Bytes of the member the field fills.
  constexpr size_t memberSize() const { return from == From::Byte ? 1 : size(); }
};

template <typename T>
inline constexpr bool kAlwaysFalse = false;

// How a number of type E is stored: 4-byte integers as U32, 2-byte as U16, bytes as U8, doubles
// as F64.
template <typename E>
consteval Kind NumberKind() {
  if constexpr (std::is_same_v<E, double>) {
    return Kind::F64;
  } else if constexpr (std::is_integral_v<E> && sizeof(E) == 4) {
    return Kind::U32;
  } else if constexpr (std::is_integral_v<E> && sizeof(E) == 2) {
    return Kind::U16;
  } else if constexpr (std::is_integral_v<E> && sizeof(E) == 1) {
    return Kind::U8;
  } else {
    static_assert(kAlwaysFalse<E>, "no stored form for this member type");
    return Kind::Zero;
  }
}

// The field for a member of type M at `member` in its struct, stored at `at` as its type says:
// a number as NumberKind tells, a char array as Text of its size, an array of numbers element
// by element.
template <typename M>
consteval Field MemberField(uint32_t at, size_t member) {
  if constexpr (!std::is_array_v<M>) {
    return {at, NumberKind<M>(), From::Member, 1, 0, member};
  } else if constexpr (std::is_same_v<std::remove_extent_t<M>, char>) {
    return {at, Kind::Text, From::Member, static_cast<uint16_t>(std::extent_v<M>), 0, member};
  } else {
    return {at, NumberKind<std::remove_extent_t<M>>(), From::Member, static_cast<uint16_t>(std::extent_v<M>), 0,
            member};
  }
}

// A 32-bit word that is always `value`, for a 4-byte member of type M at `member`, which a read
// sets to `value`.
template <typename M>
consteval Field ConstMember(uint32_t at, uint32_t value, size_t member) {
  static_assert(std::is_integral_v<M> && sizeof(M) == 4, "a stored constant is a 32-bit word");
  return {at, Kind::U32, From::Const, 1, value, member};
}
// A 32-bit word kept in memory in the one-byte member of type M at `member`.
template <typename M>
consteval Field ByteMember(uint32_t at, size_t member) {
  static_assert(std::is_integral_v<M> && sizeof(M) == 1, "a byte member");
  return {at, Kind::U32, From::Byte, 1, 0, member};
}
// A 32-bit (or `kind`) word from the caller's values[index].
consteval Field Ref(uint32_t at, uint32_t index, Kind kind = Kind::U32) { return {at, kind, From::Ref, 1, index}; }
// `bytes` reserved bytes, written as zero.
consteval Field Reserved(uint32_t at, uint16_t bytes) { return {at, Kind::Zero, From::None, bytes, 0}; }

// A stored record of `size` bytes laid out by `fields`, for the struct Record; `Refs` values
// pass to and from the caller.
template <typename Record, size_t Refs = 0>
struct Layout {
  static_assert(std::is_standard_layout_v<Record>, "fields are found by their offsets in the struct");
  size_t size;
  std::span<const Field> fields;
};

// The fields lie in order, each right behind the one before, from 0 to exactly the record's
// size; every Ref names one of the layout's values; no two fields fill the same member bytes.
template <typename Record, size_t Refs>
consteval bool Consistent(const Layout<Record, Refs>& layout) {
  size_t end = 0;
  for (const Field& f : layout.fields) {
    if (f.at != end || f.size() == 0) return false;
    if (f.from == From::Ref && (f.value >= Refs || f.count != 1)) return false;
    end += f.size();
  }
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const Field& a = layout.fields[i];
    if (a.member == kNoMember) continue;
    if (a.member + a.memberSize() > sizeof(Record)) return false;
    for (size_t j = i + 1; j < layout.fields.size(); ++j) {
      const Field& b = layout.fields[j];
      if (b.member != kNoMember && a.member < b.member + b.memberSize() && b.member < a.member + a.memberSize()) {
        return false;
      }
    }
  }
  return end == layout.size;
}

namespace detail {

inline void PutWord(Kind kind, uint8_t* at, uint32_t v) {
  if (kind == Kind::U16) {
    lebytes::PutU16(at, static_cast<uint16_t>(v));
  } else {
    lebytes::PutU32(at, v);
  }
}

inline uint32_t GetWord(Kind kind, const uint8_t* at) {
  return kind == Kind::U16 ? lebytes::GetU16(at) : lebytes::GetU32(at);
}

// The struct's numbers are in host order, the record's little-endian: on a little-endian host
// they are the same bytes, else each number's bytes in reverse.
inline void CopyNumbers(const Field& f, const uint8_t* from, uint8_t* to) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(to, from, f.size());
  } else {
    const size_t width = f.size() / f.count;
    for (size_t i = 0; i < f.size(); i += width) {
      for (size_t b = 0; b < width; ++b) to[i + b] = from[i + width - 1 - b];
    }
  }
}

inline void PutMember(const Field& f, const uint8_t* from, uint8_t* at) {
  if (f.kind == Kind::Text) {
    lebytes::PutText(at, reinterpret_cast<const char*>(from), f.count);
  } else {
    CopyNumbers(f, from, at);
  }
}

inline void GetMember(const Field& f, const uint8_t* at, uint8_t* to) {
  if (f.kind == Kind::Text) {
    lebytes::GetText(at, reinterpret_cast<char*>(to), f.count);
  } else {
    CopyNumbers(f, at, to);
  }
}

}  // namespace detail

// Writes the record's `layout.size` bytes into `out`.
template <typename Record, size_t Refs>
void Encode(const Layout<Record, Refs>& layout, const Record& record, uint8_t* out,
            std::type_identity_t<std::span<const uint32_t, Refs>> refs = {}) {
  memset(out, 0, layout.size);
  const auto* base = reinterpret_cast<const uint8_t*>(&record);
  for (const Field& f : layout.fields) {
    switch (f.from) {
      case From::Member: detail::PutMember(f, base + f.member, out + f.at); break;
      case From::Byte: detail::PutWord(f.kind, out + f.at, base[f.member]); break;
      case From::Const: detail::PutWord(f.kind, out + f.at, f.value); break;
      case From::Ref: detail::PutWord(f.kind, out + f.at, refs[f.value]); break;
      case From::None: break;
    }
  }
}

// Reads a record from the `available` bytes at `in` into `*record` and `refs`. False, with
// nothing set, when fewer than `layout.size` bytes are there or a Const field differs.
template <typename Record, size_t Refs>
[[nodiscard]] bool Decode(const Layout<Record, Refs>& layout, const uint8_t* in, size_t available, Record* record,
                          std::type_identity_t<std::span<uint32_t, Refs>> refs = {}) {
  if (available < layout.size) return false;
  for (const Field& f : layout.fields) {
    if (f.from == From::Const && detail::GetWord(f.kind, in + f.at) != f.value) return false;
  }
  auto* base = reinterpret_cast<uint8_t*>(record);
  for (const Field& f : layout.fields) {
    switch (f.from) {
      case From::Member: detail::GetMember(f, in + f.at, base + f.member); break;
      case From::Byte: {
        const uint32_t v = detail::GetWord(f.kind, in + f.at);
        base[f.member] = static_cast<uint8_t>(v > 0xFF ? 0xFF : v);
        break;
      }
      case From::Const:
        if (f.member != kNoMember) memcpy(base + f.member, &f.value, 4);
        break;
      case From::Ref: refs[f.value] = detail::GetWord(f.kind, in + f.at); break;
      case From::None: break;
    }
  }
  return true;
}

}  // namespace layout

// The field for Record's `member` stored at `at`; its kind and width follow the member's type.
#define QV_STORED(Record, member, at) \
  ::layout::MemberField<std::remove_reference_t<decltype(std::declval<Record&>().member)>>(at, offsetof(Record, member))
// Record's one-byte `member`, stored at `at` as a 32-bit word.
#define QV_STORED_BYTE(Record, member, at) \
  ::layout::ByteMember<std::remove_reference_t<decltype(std::declval<Record&>().member)>>(at, offsetof(Record, member))
// Record's 4-byte `member`, stored at `at` as the constant `value`.
#define QV_STORED_CONST(Record, member, at, value)                                                               \
  ::layout::ConstMember<std::remove_reference_t<decltype(std::declval<Record&>().member)>>(at, value, \
                                                                                           offsetof(Record, member))
