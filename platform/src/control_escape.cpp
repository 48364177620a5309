// Escapes for values written into line-based logs (the scheduler log, the access log, stderr).
#include <string>
#include <string_view>

#include "qvwin/strings.h"

namespace qvp {

namespace {

// Writes control characters as backslash sequences so a value stays on one log line, and reads
// such sequences back into bytes. Backslashes are doubled on the way out, so text that already
// held a backslash followed by n comes back as those two characters and not as a line break.
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string EscapeControls(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"':
        if (quotes) out += '\\';
        out += c;
        break;
      default:
        // The test needs the unsigned value: where char is signed, a byte such as 0xC3 is negative
        // and would pass for a control character. 0x1B becomes \x1b.
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string UnescapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    if (next == 'r' || next == 'n' || next == 't' || next == '\\' || next == '"') {
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      // An unknown or cut-off sequence keeps its backslash.
      out += text[i];
    }
  }
  return out;
}

}  // namespace qvp
