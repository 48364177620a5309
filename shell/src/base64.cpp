// Base64 (standard alphabet, "=" padding) of texts such as "user:password" for HTTP logins.
#include <cstring>
#include <string>

#include "qvshell/nethelp.h"

namespace qvui {

// Packs each three bytes into 24 bits and emits them as four 6-bit alphabet indexes; empty input
// gives an empty string.
std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The unsigned char casts keep bytes from 0x80 up from sign-extending over their neighbours'
    // bits.
    uint32_t v = (uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                 (uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: a lone "A" (0x41) gives indexes 16 and 16, so "QQ==".
    uint32_t v = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace qvui

// `out` must hold the padded text and its zero: 9 bytes for a 4-byte `text`.
extern "C" void Base64Encode(LPCSTR text, LPSTR out) {
  std::string encoded = qvui::Base64(text);
  std::memcpy(out, encoded.c_str(), encoded.size() + 1);
}
