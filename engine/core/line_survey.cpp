#include "line_survey.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_SURVEY_AVX2 1
#endif

namespace {

inline bool IsStop(unsigned char c) { return c == 0 || c == '\r' || c == '\n' || c >= 0x80; }

// The rarer bytes: whether there is one, where the first of each kind is.
inline void NoteRare(LineSurvey& s, unsigned char c, uint32_t at) {
  if (c == '{') {
    s.brace = true;
  } else if (c == '\\') {
    s.backslash = true;
  } else if (c == '|') {
    if (s.firstBar == UINT32_MAX) s.firstBar = at;
  } else if (s.firstBracket == UINT32_MAX) {
    s.firstBracket = at;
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
      case ':': ++s.colons; break;
      case ' ': ++s.blanks; break;
      case '{':
      case '\\':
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
#define QV_AVX2 __attribute__((target("avx2")))

// The sum of the 32 byte counters of `v`.
QV_AVX2 inline uint32_t SumBytes(__m256i v) {
  const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_srli_si128(half, 8)));
}

struct Counters {
  __m256i commas, tabs, colons, blanks;
};

QV_AVX2 inline void Flush(LineSurvey& s, Counters& c) {
  s.commas += SumBytes(c.commas);
  s.tabs += SumBytes(c.tabs);
  s.colons += SumBytes(c.colons);
  s.blanks += SumBytes(c.blanks);
  c.commas = c.tabs = c.colons = c.blanks = _mm256_setzero_si256();
}

// The bytes the survey compares with, each filling a block: read from memory as the blocks are
// compared, they cost the call no set-up (a line is surveyed in a few blocks).
struct alignas(32) SurveyBytes {
  unsigned char cr[32], lf[32], comma[32], tab[32], colon[32], blank[32], open[32], close[32], bar[32], brace[32],
      backslash[32];
};
constexpr SurveyBytes MakeSurveyBytes() {
  SurveyBytes b{};
  for (int n = 0; n < 32; ++n) {
    b.cr[n] = '\r', b.lf[n] = '\n', b.comma[n] = ',', b.tab[n] = '\t', b.colon[n] = ':';
    b.blank[n] = ' ', b.open[n] = '[', b.close[n] = ']', b.bar[n] = '|', b.brace[n] = '{', b.backslash[n] = '\\';
  }
  return b;
}
constexpr SurveyBytes kSurveyBytes = MakeSurveyBytes();

QV_AVX2 inline __m256i Block(const unsigned char (&bytes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Counts the block's bytes of each kind that `keep` keeps, and notes its rare ones.
QV_AVX2 inline void Count(const SurveyBytes& k, LineSurvey& s, Counters& c, __m256i v, __m256i keep,
                          const unsigned char* bytes, uint32_t i) {
  c.commas = _mm256_sub_epi8(c.commas, _mm256_and_si256(_mm256_cmpeq_epi8(v, Block(k.comma)), keep));
  c.tabs = _mm256_sub_epi8(c.tabs, _mm256_and_si256(_mm256_cmpeq_epi8(v, Block(k.tab)), keep));
  c.colons = _mm256_sub_epi8(c.colons, _mm256_and_si256(_mm256_cmpeq_epi8(v, Block(k.colon)), keep));
  c.blanks = _mm256_sub_epi8(c.blanks, _mm256_and_si256(_mm256_cmpeq_epi8(v, Block(k.blank)), keep));
  const __m256i rares = _mm256_or_si256(
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, Block(k.open)), _mm256_cmpeq_epi8(v, Block(k.close))),
                      _mm256_or_si256(_mm256_cmpeq_epi8(v, Block(k.bar)), _mm256_cmpeq_epi8(v, Block(k.brace)))),
      _mm256_cmpeq_epi8(v, Block(k.backslash)));
  for (unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(rares, keep))); m; m &= m - 1) {
    const uint32_t at = i + static_cast<uint32_t>(__builtin_ctz(m));
    NoteRare(s, bytes[at], at);
  }
}

// Thirty-two bytes a step. Per-byte counters (a match is -1, subtracted) are summed before any
// can pass 255; the last bytes of the data, short of a block, are counted one at a time.
QV_AVX2 LineSurvey SurveyAvx2(const unsigned char* bytes, uint32_t length) {
  LineSurvey s;
  // Hidden from the compiler, which would otherwise make each block anew from its byte.
  const SurveyBytes* k = &kSurveyBytes;
  __asm__("" : "+r"(k));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i all = _mm256_cmpeq_epi8(zero, zero);
  Counters c{zero, zero, zero, zero};
  uint32_t blocks = 0;
  // Thirty-two lanes from kKeep + 32 - n: the first n all ones.
  alignas(32) static const unsigned char kKeep[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t i = 0;
  while (i + 32 <= length) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    // A byte of 0x80 and above shows in its own top bit.
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, Block(k->cr))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, Block(k->lf)), v));
    const unsigned stopMask = static_cast<unsigned>(_mm256_movemask_epi8(stops));
    if (stopMask) {
      // In the block that holds the stop only the lanes before it count.
      const unsigned last = static_cast<unsigned>(__builtin_ctz(stopMask));
      Count(*k, s, c, v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + 32 - last)), bytes, i);
      Flush(s, c);
      s.stop = i + last;
      return s;
    }
    Count(*k, s, c, v, all, bytes, i);
    i += 32;
    if (++blocks == 255) {
      Flush(s, c);
      blocks = 0;
    }
  }
  Flush(s, c);
  return SurveyFrom(s, bytes, i, length);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

LineSurvey SurveyLineBytewise(const char* data, uint32_t length) {
  return SurveyFrom(LineSurvey{}, reinterpret_cast<const unsigned char*>(data), 0, length);
}

LineSurvey SurveyLine(const char* data, uint32_t length) {
#if defined(QV_SURVEY_AVX2)
  if (HasAvx2()) return SurveyAvx2(reinterpret_cast<const unsigned char*>(data), length);
#endif
  return SurveyLineBytewise(data, length);
}
