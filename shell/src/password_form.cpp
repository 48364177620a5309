/*
 * Turns passwords into hex text and back in two separate forms. The keyed form XORs each byte with
 * the low byte of the key and puts a marker prefix in front; the chained form XORs each byte with
 * the output byte before it and has a fixed length. Both readers return text that is not in their
 * form unchanged, so plain entries pass through. The C entry points cover only the keyed form.
 */
#include <cstdio>
#include <cstring>

#include "qvshell/password.h"

namespace {

constexpr std::string_view kPrefix = "Encrypt://";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool HasPrefix(std::string_view text) {
  if (text.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char a = text[i], b = kPrefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// All or nothing: five characters need a size of 6 for the terminator, otherwise the result is 0
// and an empty text.
[[nodiscard]] int CopyOut(const std::string& text, char* out, int size) {
  if (!out || size <= 0 || text.size() >= static_cast<size_t>(size)) {
    if (out && size > 0) out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

namespace qvui {

std::string EncryptPassword(std::string_view password, int key) {
  std::string out(kPrefix);
  char pair[3];
  for (unsigned char c : password) {
    // With key 1, "A" (0x41) becomes 0x40 and is written as "40".
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>((c ^ (key & 0xFF)) & 0xFF));
    out += pair;
  }
  return out;
}

std::string DecryptPassword(std::string_view stored, int key) {
  if (!HasPrefix(stored)) return std::string(stored);
  std::string out;
  // A last single digit without a partner is dropped.
  for (size_t i = kPrefix.size(); i + 1 < stored.size(); i += 2) {
    int byte = 16 * HexValue(stored[i]) + HexValue(stored[i + 1]);
    out.push_back(static_cast<char>((byte ^ key) & 0xFF));
  }
  return out;
}

namespace {
constexpr size_t kChainBytes = 40;
constexpr unsigned char kChainSeed = 0xA7;
}  // namespace

std::string ScrambleStoredPassword(std::string_view password) {
  // At most 39 bytes fit, so at least one zero byte of padding follows the password and marks its
  // end for the reader.
  if (password.empty() || password.size() >= kChainBytes) return {};
  std::string out;
  unsigned char previous = kChainSeed;
  char pair[3];
  for (size_t i = 0; i < kChainBytes; ++i) {
    unsigned char plain = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
    // "A" gives 0xA7 ^ 0x41 = 0xE6; the zero padding then repeats E6 up to 80 digits.
    previous = static_cast<unsigned char>(plain ^ previous);
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(previous));
    out += pair;
  }
  return out;
}

std::string UnscrambleStoredPassword(std::string_view stored) {
  if (stored.size() != 2 * kChainBytes || stored.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return std::string(stored);
  std::string out;
  unsigned char previous = kChainSeed;
  for (size_t i = 0; i < stored.size(); i += 2) {
    auto byte = static_cast<unsigned char>(16 * HexValue(stored[i]) + HexValue(stored[i + 1]));
    auto plain = static_cast<unsigned char>(byte ^ previous);
    // The chain runs over the stored bytes, not the decoded ones.
    previous = byte;
    if (plain == 0) break;
    out.push_back(static_cast<char>(plain));
  }
  return out;
}

}  // namespace qvui

extern "C" int QVUI_EncryptPassword(const char* password, char* out, int size, int key) {
  return CopyOut(qvui::EncryptPassword(password ? password : "", key), out, size);
}

extern "C" int QVUI_DecryptPassword(const char* stored, char* out, int size, int key) {
  return CopyOut(qvui::DecryptPassword(stored ? stored : "", key), out, size);
}
