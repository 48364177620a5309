#include "line_survey.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_SURVEY_AVX2 1
#endif

namespace {

inline bool IsStop(unsigned char c) { return c == 0 || c == '\r' || c == '\n' || c >= 0x80; }

// The rarer bytes: whether there is one, where the first of each kind is.
inline void NoteRare(LineSurvey& s, unsigned char c, uint32_t at) {
  switch (c) {
    case '{': s.brace = true; break;
    case '\\': s.backslash = true; break;
    case '%': s.percent = true; break;
    case '?': s.question = true; break;
    case '|':
      if (s.firstBar == UINT32_MAX) s.firstBar = at;
      break;
    default:
      if (s.firstBracket == UINT32_MAX) s.firstBracket = at;
      break;
  }
}

// The bytes from `i` on, one at a time.
LineSurvey SurveyFrom(LineSurvey s, const unsigned char* bytes, uint32_t i, uint32_t length) {
  for (; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (IsStop(c)) break;
    switch (c) {
      case ',': ++s.commas; break;
      case '\t': ++s.tabs; break;
      case ' ': ++s.blanks; break;
      case '{':
      case '\\':
      case '%':
      case '?':
      case '[':
      case ']':
      case '|': NoteRare(s, c, i); break;
      default: break;
    }
  }
  s.stop = i;
  return s;
}

#if defined(QV_SURVEY_AVX2)
#define QV_AVX2 __attribute__((target("avx2,popcnt")))

// The bytes below 0x80 the survey stops at or takes one at a time (zero, tab, LF, CR, comma, the
// brackets, backslash, brace, bar, percent and question mark) are found with two look-ups of
// sixteen bytes: a byte is one of them exactly when the entries of its low and of its high
// nibble share a bit. One bit per high nibble: 0x0_, 0x2_, 0x3_, 0x5_, 0x7_.
constexpr unsigned char kH0 = 1, kH2 = 2, kH5 = 4, kH7 = 8, kH3 = 16;
alignas(32) constexpr unsigned char kLowNibbles[32] = {
    kH0, 0, 0, 0, 0, kH2, 0, 0, 0, kH0, kH0, kH5 | kH7, kH2 | kH5 | kH7, kH0 | kH5, 0, kH3,
    kH0, 0, 0, 0, 0, kH2, 0, 0, 0, kH0, kH0, kH5 | kH7, kH2 | kH5 | kH7, kH0 | kH5, 0, kH3};
alignas(32) constexpr unsigned char kHighNibbles[32] = {
    kH0, 0, kH2, kH3, 0, kH5, 0, kH7, 0, 0, 0, 0, 0, 0, 0, 0,
    kH0, 0, kH2, kH3, 0, kH5, 0, kH7, 0, 0, 0, 0, 0, 0, 0, 0};

// The blocks the survey compares with, read from memory as the blocks are compared: held in
// registers they crowd the loop, and the compiler makes some anew at every step.
struct alignas(32) SurveyBlocks {
  unsigned char lows[32], highs[32], nibble[32], blank[32], quote[32], comma[32];
};
constexpr SurveyBlocks MakeSurveyBlocks() {
  SurveyBlocks b{};
  for (int n = 0; n < 32; ++n) {
    b.lows[n] = kLowNibbles[n], b.highs[n] = kHighNibbles[n], b.nibble[n] = 0x0F, b.blank[n] = ' ';
    b.quote[n] = '"', b.comma[n] = ',';
  }
  return b;
}
constexpr SurveyBlocks kSurveyBlocks = MakeSurveyBlocks();

QV_AVX2 inline __m256i Block(const unsigned char (&bytes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Thirty-two bytes a step from `i` while a whole step is left: blanks (several a line) are
// counted from masks; the few other bytes of note (and any stop, 0x80 and above by its
// top bit) are taken one at a time, in order, so that the first stop ends the counts where it
// stands. With kMasks the masks of each step go to `masks` (the steps below kMaskedLineBlocks).
// True when a stop ended the survey; `i` is where the steps ended otherwise.
template <bool kMasks>
QV_AVX2 inline bool SurveySteps(const SurveyBlocks& k, LineSurvey& s, const unsigned char* bytes, uint32_t& i,
                                uint32_t end, LineMasks* masks) {
  for (; i + 32 <= end; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i classes = _mm256_and_si256(
        _mm256_shuffle_epi8(Block(k.lows), _mm256_and_si256(v, Block(k.nibble))),
        _mm256_shuffle_epi8(Block(k.highs), _mm256_and_si256(_mm256_srli_epi16(v, 4), Block(k.nibble))));
    const unsigned noted =
        ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256()))) |
        static_cast<unsigned>(_mm256_movemask_epi8(v));
    const unsigned blanks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Block(k.blank))));
    if constexpr (kMasks) {
      const uint32_t block = i / 32;
      masks->blanks[block] = blanks;
      masks->quotes[block] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Block(k.quote))));
      masks->commas[block] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Block(k.comma))));
    }
    for (unsigned m = noted; m; m &= m - 1) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(m));
      const unsigned char c = bytes[i + at];
      if (IsStop(c)) {
        const unsigned before = (1u << at) - 1;
        s.blanks += static_cast<uint32_t>(__builtin_popcount(blanks & before));
        s.stop = i + at;
        s.masked = kMasks;
        return true;
      }
      if (c == ',') {
        ++s.commas;
      } else if (c == '\t') {
        ++s.tabs;
      } else {
        NoteRare(s, c, i + at);
      }
    }
    s.blanks += static_cast<uint32_t>(__builtin_popcount(blanks));
  }
  return false;
}

QV_AVX2 LineSurvey SurveyAvx2(const unsigned char* bytes, uint32_t length, LineMasks* masks) {
  LineSurvey s;
  // Hidden from the compiler, which would otherwise make each block anew from its byte.
  const SurveyBlocks* k = &kSurveyBlocks;
  __asm__("" : "+r"(k));
  uint32_t i = 0;
  if (masks) {
    const uint32_t maskedEnd = length < kMaskedLineBlocks * 32 ? length : kMaskedLineBlocks * 32;
    if (SurveySteps<true>(*k, s, bytes, i, maskedEnd, masks)) return s;
  }
  if (SurveySteps<false>(*k, s, bytes, i, length, masks)) return s;
  return SurveyFrom(s, bytes, i, length);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
}
#endif

}  // namespace

LineSurvey SurveyLineBytewise(const char* data, uint32_t length) {
  return SurveyFrom(LineSurvey{}, reinterpret_cast<const unsigned char*>(data), 0, length);
}

LineSurvey SurveyLine(const char* data, uint32_t length, LineMasks* masks) {
#if defined(QV_SURVEY_AVX2)
  if (HasAvx2()) return SurveyAvx2(reinterpret_cast<const unsigned char*>(data), length, masks);
#else
  (void)masks;
#endif
  return SurveyLineBytewise(data, length);
}
