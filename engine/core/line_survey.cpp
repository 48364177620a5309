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

// Thirty-two bytes a step. Per-byte counters (a match is -1, subtracted) are summed before any
// can pass 255; the last bytes of the data, short of a block, are counted one at a time.
QV_AVX2 LineSurvey SurveyAvx2(const unsigned char* bytes, uint32_t length) {
  LineSurvey s;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i colon = _mm256_set1_epi8(':');
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i open = _mm256_set1_epi8('[');
  const __m256i close = _mm256_set1_epi8(']');
  const __m256i bar = _mm256_set1_epi8('|');
  const __m256i brace = _mm256_set1_epi8('{');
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
        _mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, cr)),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), v));
    const unsigned stopMask = static_cast<unsigned>(_mm256_movemask_epi8(stops));
    // In the block that holds the stop only the lanes before it count.
    const unsigned last = stopMask ? static_cast<unsigned>(__builtin_ctz(stopMask)) : 32;
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + 32 - last));
    c.commas = _mm256_sub_epi8(c.commas, _mm256_and_si256(_mm256_cmpeq_epi8(v, comma), keep));
    c.tabs = _mm256_sub_epi8(c.tabs, _mm256_and_si256(_mm256_cmpeq_epi8(v, tab), keep));
    c.colons = _mm256_sub_epi8(c.colons, _mm256_and_si256(_mm256_cmpeq_epi8(v, colon), keep));
    c.blanks = _mm256_sub_epi8(c.blanks, _mm256_and_si256(_mm256_cmpeq_epi8(v, blank), keep));
    const __m256i rares = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, open), _mm256_cmpeq_epi8(v, close)),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(v, bar), _mm256_cmpeq_epi8(v, brace)));
    for (unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(rares, keep))); m; m &= m - 1) {
      const uint32_t at = i + static_cast<uint32_t>(__builtin_ctz(m));
      NoteRare(s, bytes[at], at);
    }
    if (stopMask) {
      Flush(s, c);
      s.stop = i + last;
      return s;
    }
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
