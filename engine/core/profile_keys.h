// Profile-file sections as tables of keys: each key names the record member that holds its
// value and how it is stored, so one table both writes a section and reads it back. Shared by
// the engines' profile files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "hitcore/filter.h"
#include "profile_text.h"
#include "qvwin/qvpath.h"

namespace hitcore {

inline void CopyField(char* field, size_t size, const std::string& value) {
  size_t n = std::min(value.size(), size - 1);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

template <size_t N>
void CopyField(char (&field)[N], const std::string& value) {
  CopyField(field, N, value);
}

inline void ReadField(const ProfileText::Section* section, std::string_view key, char* field, size_t size) {
  CopyField(field, size, GetBufferProfileString(section, key, size));
}

template <size_t N>
void ReadField(const ProfileText::Section* section, std::string_view key, char (&field)[N]) {
  ReadField(section, key, field, N);
}

inline void WriteCredential(ProfileWriter& writer, std::string_view key, const char* field, size_t size) {
  std::string scrambled(field, strnlen(field, size - 1));
  ScrambleProfileCredential(scrambled.data());
  writer.Line(key, scrambled);
}

inline void ReadCredential(const ProfileText::Section* section, std::string_view key, char* field, size_t size) {
  ReadField(section, key, field, size);
  if (field[0]) ScrambleProfileCredential(field);
}

// ---- Sections as tables of keys ----

enum class KeyKind : uint8_t {
  Number,      // decimal, wrapped to the member's width when read
  Text,        // cut to the member's buffer when read
  Credential,  // text, stored scrambled
  Version,     // the format's number (`fixed`), written as it is; a read sets it
};

// One key of a section: its name (before the caller's suffix) and the member of the record
// that holds its value.
struct StoredKey {
  const char* name;
  KeyKind kind;
  size_t member;  // offset in the record
  size_t size;    // the member's bytes
  bool isSigned;
  int32_t fixed;  // a Version key's number
};

// A text member is Text unless `kind` says Credential; a number is Number unless it says Version.
template <typename M>
consteval StoredKey Key(const char* name, size_t member, KeyKind kind = KeyKind::Text, int32_t fixed = 0) {
  if constexpr (std::is_array_v<M>) {
    static_assert(std::is_same_v<std::remove_extent_t<M>, char>, "a stored text is a char array");
    return {name, kind, member, sizeof(M), false, 0};
  } else {
    static_assert(std::is_integral_v<M> && sizeof(M) <= 4, "a stored number is an integer of at most 32 bits");
    return {name, kind == KeyKind::Version ? kind : KeyKind::Number, member, sizeof(M), std::is_signed_v<M>, fixed};
  }
}

#define QV_KEY(Record, name, member, ...)                                            \
  ::hitcore::Key<std::remove_reference_t<decltype(std::declval<Record&>().member)>>(name, \
      offsetof(Record, member) __VA_OPT__(, ) __VA_ARGS__)

// The keys every engine's [Profile] section begins with behind its Version, for a record that
// has these members.
#define QV_LOG_SOURCE_KEYS(Record)                                         \
  QV_KEY(Record, "Description", Description), QV_KEY(Record, "LogFilePath", LogFilePath), \
      QV_KEY(Record, "LogFileUsername", LogFileUsername, ::hitcore::KeyKind::Credential),  \
      QV_KEY(Record, "LogFilePassword", LogFilePassword, ::hitcore::KeyKind::Credential),  \
      QV_KEY(Record, "ReportSaveToPath", ReportSaveToPath), QV_KEY(Record, "LogOwner", LogOwner)

inline int64_t GetNumber(const StoredKey& key, const void* record) {
  const auto* at = static_cast<const unsigned char*>(record) + key.member;
  switch (key.size) {
    case 1: return key.isSigned ? static_cast<int64_t>(static_cast<int8_t>(*at)) : *at;
    case 2: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return key.isSigned ? static_cast<int64_t>(static_cast<int16_t>(v)) : v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return key.isSigned ? static_cast<int64_t>(static_cast<int32_t>(v)) : v;
    }
  }
}

// The value's low bytes, as a cast to the member's type keeps them.
inline void SetNumber(const StoredKey& key, void* record, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  auto* at = static_cast<unsigned char*>(record) + key.member;
  switch (key.size) {
    case 1: *at = static_cast<unsigned char>(bits); break;
    case 2: {
      const auto v = static_cast<uint16_t>(bits);
      std::memcpy(at, &v, 2);
      break;
    }
    default: std::memcpy(at, &bits, 4); break;
  }
}

// Every key of the table, its name followed by `suffix`.
template <size_t N>
void WriteKeys(ProfileWriter& writer, const StoredKey (&keys)[N], const void* record, const std::string& suffix = {}) {
  for (const StoredKey& key : keys) {
    const std::string name = key.name + suffix;
    const char* field = static_cast<const char*>(record) + key.member;
    switch (key.kind) {
      case KeyKind::Version: writer.Line(name, key.fixed); break;
      case KeyKind::Number: writer.Line(name, GetNumber(key, record)); break;
      case KeyKind::Text: writer.Line(name, field); break;
      case KeyKind::Credential: WriteCredential(writer, name, field, key.size); break;
    }
  }
}

template <size_t N>
void ReadKeys(const ProfileText::Section* section, const StoredKey (&keys)[N], void* record,
              const std::string& suffix = {}) {
  for (const StoredKey& key : keys) {
    const std::string name = key.name + suffix;
    char* field = static_cast<char*>(record) + key.member;
    switch (key.kind) {
      case KeyKind::Version: SetNumber(key, record, key.fixed); break;
      case KeyKind::Number: SetNumber(key, record, GetBufferProfileInt(section, name)); break;
      case KeyKind::Text: ReadField(section, name, field, key.size); break;
      case KeyKind::Credential: ReadCredential(section, name, field, key.size); break;
    }
  }
}

// ---- Filter sections ----

// One list of a filter section: its key, the filter's member, and whether a read splits the
// value at blanks and commas (else the whole value is one item).
template <typename Filter>
struct FilterListKey {
  const char* key;
  FilterStringList* Filter::*list;
  bool split;
};
constexpr int kFilterValueCapacity = 400;

// "[Filter<n>]" sections of the chain, numbered from 1 in chain order: Name, FilterType, what
// `before` writes, each list that is not empty, what `after` writes.
template <typename Filter, size_t N, typename Before, typename After>
void WriteFilterSectionsWith(ProfileWriter& writer, const Filter* chain, const FilterListKey<Filter> (&lists)[N],
                             Before before, After after) {
  char value[kFilterValueCapacity];
  int n = 1;
  for (const Filter* f = chain; f; f = f->Next, ++n) {
    writer.Section("Filter" + std::to_string(n));
    writer.Line("Name", f->Name);
    writer.Line("FilterType", f->FilterType == FILTER_INCLUDE ? "include" : "exclude");
    before(writer, *f);
    for (const FilterListKey<Filter>& entry : lists) {
      FilterStructToString(f->*entry.list, value, sizeof value);
      if (value[0]) writer.Line(entry.key, value);
    }
    after(writer, *f);
  }
}

// Reads "[Filter1]", "[Filter2]", ... up to the first missing section or empty Name: each
// filter (from `allocate`, zero-filled) gets its name, type and lists, then goes to `place`
// with its section. false on a FilterType other than include or exclude, or no memory.
template <typename Filter, size_t N, typename Place>
[[nodiscard]] bool ReadFilterSectionsWith(const ProfileText& text, const FilterListKey<Filter> (&lists)[N],
                                          Filter* (*allocate)(), Place place) {
  for (int n = 1;; ++n) {
    const ProfileText::Section* section = text.Find("Filter" + std::to_string(n));
    if (!section) return true;
    std::string name = GetBufferProfileString(section, "Name", sizeof(Filter::Name));
    if (name.empty()) return true;
    std::string type = GetBufferProfileString(section, "FilterType", 100);
    int32_t filterType = qvp::EqualNoCase(type, "include") ? FILTER_INCLUDE
                         : qvp::EqualNoCase(type, "exclude") ? FILTER_EXCLUDE
                                                             : 0;
    if (filterType == 0) return false;
    Filter* f = allocate();
    if (!f) return false;
    CopyField(f->Name, name);
    f->FilterType = filterType;
    for (const FilterListKey<Filter>& entry : lists) {
      std::string list = GetBufferProfileString(section, entry.key, kFilterValueCapacity);
      if (!list.empty()) FilterStringToStruct(list.c_str(), &(f->*entry.list), entry.split);
    }
    place(section, f);
  }
}

}  // namespace hitcore
