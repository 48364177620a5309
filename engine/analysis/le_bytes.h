// Little-endian field access for the stored formats: writers put each field at an explicit
// offset of a record buffer; readers take fields from a buffer whose bounds they have checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lebytes {

inline void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// IEEE double, stored as its bit pattern.
inline void PutF64(uint8_t* at, double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  PutU64(at, bits);
}

// A text field of `width` bytes: the text cut to width - 1 bytes, then zeros to the end.
inline void PutText(uint8_t* at, const char* text, size_t width) {
  size_t n = 0;
  if (text) {
    while (n + 1 < width && text[n]) ++n;
    memcpy(at, text, n);
  }
  memset(at + n, 0, width - n);
}

inline uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

inline uint32_t GetU32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

inline uint64_t GetU64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

inline double GetF64(const uint8_t* at) {
  const uint64_t bits = GetU64(at);
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// A text field of `width` bytes into `out` (width bytes), always ending in a zero byte.
inline void GetText(const uint8_t* at, char* out, size_t width) {
  memcpy(out, at, width);
  out[width - 1] = 0;
}

}  // namespace lebytes
