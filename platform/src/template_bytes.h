// Little-endian writer and bounded reader for the binary resource templates.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "utf16.h"

namespace qvp {

class ByteWriter {
 public:
  void Word(uint16_t v) {
    out_.push_back(static_cast<char>(v & 0xFF));
    out_.push_back(static_cast<char>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(static_cast<uint16_t>(v & 0xFFFF));
    Word(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(std::string_view b) { out_.append(b); }
  // UTF-16 text plus a terminating 0; false when `utf8` is ill-formed, or holds a zero that
  // would end the terminated text early and shift every field behind it.
  [[nodiscard]] bool Text(std::string_view utf8, bool terminate = true) {
    if (terminate && utf8.find('\0') != std::string_view::npos) return false;
    auto u = Utf8ToUtf16(utf8);
    if (!u) return false;
    for (char16_t c : *u) Word(c);
    if (terminate) Word(0);
    return true;
  }
  void AlignDword() {
    while (out_.size() % 4) out_.push_back('\0');
  }
  size_t size() const { return out_.size(); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  [[nodiscard]] bool Word(uint16_t* v) {
    if (size_ - pos_ < 2) return false;
    *v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  [[nodiscard]] bool Dword(uint32_t* v) {
    uint16_t lo = 0, hi = 0;
    if (!Word(&lo) || !Word(&hi)) return false;
    *v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  [[nodiscard]] bool Short(int16_t* v) {
    uint16_t w;
    if (!Word(&w)) return false;
    *v = static_cast<int16_t>(w);
    return true;
  }
  // The units of a 0-terminated UTF-16 text, appended to `u`.
  [[nodiscard]] bool Units(std::u16string* u) {
    for (;;) {
      uint16_t c;
      if (!Word(&c)) return false;
      if (c == 0) return true;
      u->push_back(static_cast<char16_t>(c));
    }
  }
  // A 0-terminated UTF-16 text, returned as UTF-8.
  [[nodiscard]] bool Text(std::string* utf8) {
    std::u16string u;
    if (!Units(&u)) return false;
    *utf8 = Utf16ToUtf8(u);
    return true;
  }
  [[nodiscard]] bool Bytes(size_t n, std::string* out) {
    if (size_ - pos_ < n) return false;
    out->assign(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return true;
  }
  [[nodiscard]] bool AlignDword() {
    size_t aligned = (pos_ + 3) & ~size_t{3};
    if (aligned > size_) return false;
    pos_ = aligned;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qvp
