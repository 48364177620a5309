// Codecs of the host-name cache files, driven by the tables of host_cache_layout.h.
#include "host_cache_layout.h"

#include <cstdio>
#include <cstring>

namespace hostcache {

namespace {

// Network words are copied as they lie in memory because they already hold network order; swapping
// would reverse the address. The other order is built by shifts, so the file is the same on any
// host: 0x01020304 is stored as 04 03 02 01.
void PutWord(uint8_t* at, uint32_t word, WordOrder order) {
  if (order == WordOrder::Network) {
    std::memcpy(at, &word, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t GetWord(const uint8_t* at, WordOrder order) {
  uint32_t word = 0;
  if (order == WordOrder::Network) {
    std::memcpy(&word, at, 4);
    return word;
  }
  for (int i = 3; i >= 0; --i) word = (word << 8) | at[i];
  return word;
}

// The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
// refused.
bool IsNameByte(char c) { return static_cast<unsigned char>(c) > ' ' && c != ',' && c != 0x7F; }

// Reads an unsigned number of `base` with 1..maxDigits digits from the front of `text`.
bool TakeNumber(std::string_view& text, int base, size_t maxDigits, uint32_t* value) {
  size_t n = 0;
  uint32_t v = 0;
  // The digit limit keeps v within 32 bits (8 hexadecimal or 3 decimal digits). Surplus digits
  // stay in the text, so "1234" gives 123 and the separator expected next fails on "4".
  while (n < text.size() && n < maxDigits) {
    const char c = text[n];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    ++n;
  }
  if (n == 0) return false;
  text.remove_prefix(n);
  *value = v;
  return true;
}

bool TakeText(std::string_view& text, const char* expected) {
  const size_t n = std::strlen(expected);
  // substr clamps to what is left, so a text cut short compares unequal instead of being read past
  // its end.
  if (text.substr(0, n) != expected) return false;
  text.remove_prefix(n);
  return true;
}

bool TakeField(std::string_view& text, LineField field, CacheLine* line) {
  switch (field) {
    case LineField::Name: {
      // A name longer than kMaxName stops at 99 bytes, and the line then fails because the blank
      // does not follow.
      size_t n = 0;
      while (n < text.size() && n < kMaxName && IsNameByte(text[n])) ++n;
      if (n == 0) return false;
      line->name.assign(text.substr(0, n));
      text.remove_prefix(n);
      return true;
    }
    case LineField::Address: {
      uint8_t bytes[4];
      for (int i = 0; i < 4; ++i) {
        uint32_t part = 0;
        if ((i > 0 && !TakeText(text, ".")) || !TakeNumber(text, 10, 3, &part) || part > 255) return false;
        bytes[i] = static_cast<uint8_t>(part);
      }
      line->address = AddressWord(bytes[0], bytes[1], bytes[2], bytes[3]);
      return true;
    }
    case LineField::Written:
      return TakeNumber(text, 16, 8, &line->written);
  }
  return false;
}

}  // namespace

uint32_t AddressWord(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

std::vector<uint8_t> EncodeCacheIndex(const CacheIndex& index) {
  const size_t n = index.address.size();
  std::vector<uint8_t> bytes(n * kPositionBytes);
  for (const IndexHalf& half : kIndexHalves) {
    const std::vector<uint32_t>& words = index.*half.words;
    uint8_t* at = bytes.data() + half.startWords * n * 4;
    // The address count sets the size; a shorter offset array leaves zeros in the rest of its
    // half.
    for (size_t i = 0; i < n && i < words.size(); ++i) PutWord(at + 4 * i, words[i], half.order);
  }
  return bytes;
}

bool DecodeCacheIndex(std::span<const uint8_t> bytes, size_t positions, CacheIndex* out) {
  if (bytes.size() % kPositionBytes != 0) return false;
  const size_t stored = bytes.size() / kPositionBytes;
  for (const IndexHalf& half : kIndexHalves) {
    std::vector<uint32_t>& words = out->*half.words;
    words.assign(positions, 0);
    // Too few stored positions still count as success, with both halves all zero.
    if (stored < positions) continue;
    // The second half is found by the stored count, not the requested one: with 10 stored and 4
    // wanted, offsets start at byte 40.
    const uint8_t* at = bytes.data() + half.startWords * stored * 4;
    for (size_t i = 0; i < positions; ++i) words[i] = GetWord(at + 4 * i, half.order);
  }
  return true;
}

std::string FormatCacheLine(std::string_view name, uint32_t address, uint32_t written) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address, 4);
  std::string line;
  char number[32];
  for (const LineLayoutField& column : kLineFields) {
    switch (column.field) {
      case LineField::Name:
        line.append(name.substr(0, kMaxName));
        break;
      case LineField::Address:
        std::snprintf(number, sizeof number, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        line.append(number);
        break;
      case LineField::Written:
        std::snprintf(number, sizeof number, "%X", written);
        line.append(number);
        break;
    }
    line.append(column.after);
  }
  return line;
}

std::optional<CacheLine> ParseCacheLine(std::string_view bytes) {
  CacheLine line;
  std::string_view rest = bytes;
  for (const LineLayoutField& column : kLineFields)
    if (!TakeField(rest, column.field, &line) || !TakeText(rest, column.after)) return std::nullopt;
  line.length = bytes.size() - rest.size();
  return line;
}

}  // namespace hostcache
