#include "text_utf8.h"

#include <cstring>

#include "qvwin/strings.h"

int Utf8SequenceCheck(const unsigned char* p, size_t available) {
  if (available == 0) return -1;
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    if (static_cast<size_t>(k) >= available) return -1;
    const unsigned char c = p[k];
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

size_t Utf8SequenceAt(std::string_view text) {
  const int n = Utf8SequenceCheck(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceAt(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendLatin1Byte(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  out += static_cast<char>(0xC0 | (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

void AppendAsUtf8(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceAt(text.substr(i));
    if (n) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      AppendLatin1Byte(out, static_cast<unsigned char>(text[i++]));
    }
  }
}

size_t ConvertToUtf8InPlace(char* text, size_t length, size_t capacity) {
  size_t stray = 0;
  for (size_t i = 0; i < length;) {
    const size_t n = Utf8SequenceAt(std::string_view(text + i, length - i));
    stray += n == 0;
    i += n ? n : 1;
  }
  if (stray == 0 || length + stray >= capacity) return length;
  // The text moves up by the room it needs and is rewritten from the start: each stray byte
  // widens by one, so the write position reaches the read position only at the end.
  std::memmove(text + stray, text, length);
  size_t write = 0;
  for (size_t read = stray; read < stray + length;) {
    const size_t n = Utf8SequenceAt(std::string_view(text + read, stray + length - read));
    if (n) {
      std::memmove(text + write, text + read, n);
      write += n;
      read += n;
    } else {
      const auto byte = static_cast<unsigned char>(text[read++]);
      text[write++] = static_cast<char>(0xC0 | (byte >> 6));
      text[write++] = static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  text[write] = '\0';
  return write;
}

void DecodeEscapesToUtf8(char* text) {
  char* out = std::strchr(text, '%');
  if (!out) return;
  const char* in = out;
  for (; *in;) {
    if (in[0] == '%') {
      const int high = qvp::HexValue(in[1]);
      const int low = high >= 0 ? qvp::HexValue(in[2]) : -1;
      if (low >= 0) {
        *out++ = static_cast<char>(high * 16 + low);
        in += 3;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
  ConvertToUtf8InPlace(text, static_cast<size_t>(out - text), static_cast<size_t>(in - text) + 1);
}
