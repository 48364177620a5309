/*
 * Recognises, produces and repairs UTF-8 for text whose encoding is not known, and decodes percent
 * escapes and HTML character references into it. One strict check decides what counts as a UTF-8
 * sequence, and the validity test, the appending conversion and the in-place conversion all go
 * through it. A byte that starts no complete sequence is taken as Latin-1 and becomes two bytes.
 * Percent decoding runs first and then hands its result to the in-place conversion, because
 * escapes may spell either encoding. No state is kept between calls.
 */
#include "text_utf8.h"

#include <cstdint>
#include <cstring>

#include "qvwin/strings.h"

namespace {

// Appends a Unicode scalar value as UTF-8.
void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The entity names of U+00A0 to U+00FF, in code order.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",  "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",   "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil", "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",  "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc", "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",  "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",  "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml",   "yacute", "thorn",  "yuml"};

constexpr struct {
  const char* name;
  uint32_t cp;
} kOtherNames[] = {{"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},
                   {"apos", '\''},     {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},
                   {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bull", 0x2022},
                   {"hellip", 0x2026}, {"euro", 0x20AC},   {"trade", 0x2122}};

// The character the reference `name` (between "&" and ";") stands for; 0 for none.
uint32_t ReferencedCharacter(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits at most keep the sum below within 32 bits, in hex (FFFFFFFF) as in decimal
    // (99999999).
    if (digits.empty() || digits.size() > 8) return 0;
    uint32_t cp = 0;
    for (char c : digits) {
      const int d = hex ? qvp::HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // Zero is refused as a character, which leaves 0 free to mean "no reference"; surrogates have
    // no UTF-8 form.
    const bool scalar = cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    return scalar ? cp : 0;
  }
  // The index gives the code, so the order of the table matters: "copy" is at 9, hence U+00A9.
  // Case counts, as "Agrave" and "agrave" differ.
  for (size_t k = 0; k < 96; ++k)
    if (name == kLatin1Names[k]) return static_cast<uint32_t>(0xA0 + k);
  for (const auto& other : kOtherNames)
    if (name == other.name) return other.cp;
  return 0;
}

}  // namespace

// Returns the sequence length 1 to 4, 0 when the bytes can't be UTF-8, or -1 when they are valid
// so far but end too early: E2 82 gives -1, E2 28 gives 0.
int Utf8SequenceCheck(const unsigned char* p, size_t available) {
  if (available == 0) return -1;
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  int length;
  // The narrowed limits below refuse overlong forms (after E0 and F0), surrogates (after ED) and
  // values above U+10FFFF (after F4).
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
    // Only the second byte has a special range; later ones take any continuation byte.
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// Folds "invalid" and "cut short" into 0, so a sequence truncated at the end of the text counts as
// stray bytes for the callers.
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

// Valid sequences pass unchanged, so converting twice does no harm; a Latin-1 pair that happens to
// form a valid sequence is kept as UTF-8.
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
  // Room for the terminating zero is required too: 3 bytes with one stray need a capacity of 5.
  // Without it the text stays wholly unconverted.
  if (stray == 0 || length + stray >= capacity) return length;
  // The text moves up by the room it needs and is rewritten from the start: each stray byte
  // widens by one, so the write position reaches the read position only at the end.
  std::memmove(text + stray, text, length);
  size_t write = 0;
  for (size_t read = stray; read < stray + length;) {
    const size_t n = Utf8SequenceAt(std::string_view(text + read, stray + length - read));
    if (n) {
      // Source and target may overlap while fewer stray bytes remain than the sequence is long,
      // hence memmove.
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

// Decodes once, so "%2541" ends as "%41", and leaves malformed escapes as they stand. A text
// without "%" returns untouched, stray bytes included.
void DecodeEscapesToUtf8(char* text) {
  char* out = std::strchr(text, '%');
  if (!out) return;
  const char* in = out;
  for (; *in;) {
    if (in[0] == '%') {
      const int high = qvp::HexValue(in[1]);
      // The second digit is read only after the first proved valid, so a "%" at the very end does
      // not lead past the terminator.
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
  // The capacity is the original length plus its zero, so widening can use only the room that
  // decoding freed: "%E9" shrinks to one byte and grows to two.
  ConvertToUtf8InPlace(text, static_cast<size_t>(out - text), static_cast<size_t>(in - text) + 1);
}

std::string DecodeHtmlCharacters(std::string_view text) {
  std::string out;
  // Enough for the whole result, as no reference is shorter than its character in UTF-8.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t end = text[i] == '&' ? text.find(';', i + 1) : std::string_view::npos;
    // Names and numbers are short: a far ';' ends no reference.
    const uint32_t cp = end != std::string_view::npos && end - i <= 10 ? ReferencedCharacter(text.substr(i + 1, end - i - 1)) : 0;
    if (cp) {
      AppendCodePoint(out, cp);
      // Decoding resumes after the ";", so "&amp;lt;" yields "&lt;" and not "<".
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}
