// UTF-8 <-> UTF-16LE conversions for the binary resource formats, which keep their texts
// in UTF-16 as on Windows while the program sees UTF-8 (its "ANSI code page").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qvwin/types.h"

namespace qvp {

// UTF-16 code units of well-formed UTF-8 text; empty for ill-formed input (overlongs,
// surrogates, truncated sequences, values past U+10FFFF).
[[nodiscard]] QVPLAT_API std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
QVPLAT_API std::string Utf16ToUtf8(std::u16string_view utf16);

// The length of the longest prefix of `utf8` of at most `max` bytes that ends on a
// character boundary (so truncation never splits a sequence).
QVPLAT_API size_t Utf8PrefixLength(std::string_view utf8, size_t max);

}  // namespace qvp
