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

// Each byte's class, from two look-ups of sixteen bytes: the entries of its low and of its high
// nibble share the bits of its kinds. One bit a kind, so that a block's kinds are gathered with
// vector ors and no byte is taken one at a time; a stop has the top bit (as have the bytes of
// 0x80 and above themselves).
constexpr unsigned char kTab = 1, kPercent = 2, kQuestion = 4, kBracket = 8, kBackslash = 16, kBrace = 32, kBar = 64,
                        kStopClass = 0x80;
alignas(32) constexpr unsigned char kLowNibbles[16] = {
    kStopClass, 0, 0, 0, 0, kPercent, 0, 0, 0, kTab, kStopClass, kBracket | kBrace, kBackslash | kBar,
    kStopClass | kBracket, 0, kQuestion};
alignas(32) constexpr unsigned char kHighNibbles[16] = {
    kStopClass | kTab, 0, kPercent, kQuestion, 0, kBracket | kBackslash, 0, kBrace | kBar, 0, 0, 0, 0, 0, 0, 0, 0};

// The blocks the survey compares with, read from memory as the blocks are compared: held in
// registers they crowd the loop, and the compiler makes some anew at every step.
struct alignas(32) SurveyBlocks {
  unsigned char lows[32], highs[32], nibble[32], blank[32], quote[32], comma[32], index[32];
};
constexpr SurveyBlocks MakeSurveyBlocks() {
  SurveyBlocks b{};
  for (int n = 0; n < 32; ++n) {
    b.lows[n] = kLowNibbles[n % 16], b.highs[n] = kHighNibbles[n % 16], b.nibble[n] = 0x0F, b.blank[n] = ' ';
    b.quote[n] = '"', b.comma[n] = ',', b.index[n] = static_cast<unsigned char>(n);
  }
  return b;
}
constexpr SurveyBlocks kSurveyBlocks = MakeSurveyBlocks();

QV_AVX2 inline __m256i Block(const unsigned char (&bytes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// One block of thirty-two bytes: where its stops, blanks, commas and quotes are, and each
// byte's class.
struct SurveyedBlock {
  __m256i classes;
  unsigned stops, blanks, commas, quotes;
};
template <bool kQuotes>
QV_AVX2 inline SurveyedBlock SurveyBlock(const SurveyBlocks& k, const unsigned char* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  SurveyedBlock b;
  b.classes = _mm256_and_si256(
      _mm256_shuffle_epi8(Block(k.lows), _mm256_and_si256(v, Block(k.nibble))),
      _mm256_shuffle_epi8(Block(k.highs), _mm256_and_si256(_mm256_srli_epi16(v, 4), Block(k.nibble))));
  b.stops = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(v, b.classes)));
  b.blanks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Block(k.blank))));
  b.commas = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Block(k.comma))));
  b.quotes = kQuotes ? static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Block(k.quote)))) : 0;
  return b;
}

// The block at `i` taken whole into the counts.
QV_AVX2 inline void TakeBlock(LineSurvey& s, __m256i& seen, const SurveyedBlock& b) {
  s.blanks += static_cast<uint32_t>(__builtin_popcount(b.blanks));
  s.commas += static_cast<uint32_t>(__builtin_popcount(b.commas));
  seen = _mm256_or_si256(seen, b.classes);
}

// The block at `i`, which holds the first stop: its bytes before the stop into the counts.
QV_AVX2 inline void EndInBlock(const SurveyBlocks& k, LineSurvey& s, __m256i& seen, const SurveyedBlock& b,
                               uint32_t i) {
  const unsigned at = static_cast<unsigned>(__builtin_ctz(b.stops));
  const unsigned before = (1u << at) - 1;
  s.blanks += static_cast<uint32_t>(__builtin_popcount(b.blanks & before));
  s.commas += static_cast<uint32_t>(__builtin_popcount(b.commas & before));
  const __m256i kept = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(at)), Block(k.index));
  seen = _mm256_or_si256(seen, _mm256_and_si256(b.classes, kept));
  s.stop = i + at;
}

// Sixty-four bytes a step from `i` while a whole step is left, then one block of thirty-two:
// blanks and commas are counted from masks, the rarer kinds gathered in `seen` (the bytes
// before the first stop only); where the first of them lies is looked for once the steps are
// done. A line's steps take no branch but the one at its stop. With kMasks the masks of each
// block go to `masks` (the blocks below kMaskedLineBlocks). True when a stop ended the survey;
// `i` is where the steps ended otherwise.
template <bool kMasks>
QV_AVX2 inline bool SurveySteps(const SurveyBlocks& k, LineSurvey& s, __m256i& seen, const unsigned char* bytes,
                                uint32_t& i, uint32_t end, LineMasks* masks) {
  auto keep = [&](const SurveyedBlock& b, uint32_t block) {
    if constexpr (kMasks) {
      masks->blanks[block] = b.blanks;
      masks->quotes[block] = b.quotes;
      masks->commas[block] = b.commas;
    }
  };
  for (; i + 64 <= end; i += 64) {
    const SurveyedBlock a = SurveyBlock<kMasks>(k, bytes + i);
    const SurveyedBlock b = SurveyBlock<kMasks>(k, bytes + i + 32);
    keep(a, i / 32);
    keep(b, i / 32 + 1);
    if (a.stops | b.stops) {
      s.masked = kMasks;
      if (a.stops) {
        EndInBlock(k, s, seen, a, i);
      } else {
        TakeBlock(s, seen, a);
        EndInBlock(k, s, seen, b, i + 32);
      }
      return true;
    }
    s.blanks += static_cast<uint32_t>(__builtin_popcountll(a.blanks | uint64_t{b.blanks} << 32));
    s.commas += static_cast<uint32_t>(__builtin_popcountll(a.commas | uint64_t{b.commas} << 32));
    seen = _mm256_or_si256(seen, _mm256_or_si256(a.classes, b.classes));
  }
  if (i + 32 <= end) {
    const SurveyedBlock a = SurveyBlock<kMasks>(k, bytes + i);
    keep(a, i / 32);
    if (a.stops) {
      s.masked = kMasks;
      EndInBlock(k, s, seen, a, i);
      return true;
    }
    TakeBlock(s, seen, a);
    i += 32;
  }
  return false;
}

// Tabs and the first bar in bytes[0, end), for a survey whose steps saw them (few lines).
[[gnu::cold, gnu::noinline]] void NoteTabsAndBar(LineSurvey& s, const unsigned char* bytes, uint32_t end) {
  for (uint32_t j = 0; j < end; ++j) {
    s.tabs += bytes[j] == '\t';
    if (bytes[j] == '|' && s.firstBar == UINT32_MAX) s.firstBar = j;
  }
}

// The kinds the steps saw over bytes[0, end) into the survey.
QV_AVX2 inline void NoteSeen(LineSurvey& s, __m256i seen, const unsigned char* bytes, uint32_t end) {
  // Lines of some logs hold none of these bytes at all.
  if (_mm256_testz_si256(seen, seen)) return;
  __m128i x = _mm_or_si128(_mm256_castsi256_si128(seen), _mm256_extracti128_si256(seen, 1));
  x = _mm_or_si128(x, _mm_srli_si128(x, 8));
  x = _mm_or_si128(x, _mm_srli_si128(x, 4));
  x = _mm_or_si128(x, _mm_srli_si128(x, 2));
  x = _mm_or_si128(x, _mm_srli_si128(x, 1));
  const unsigned kinds = static_cast<unsigned>(_mm_cvtsi128_si32(x)) & 0xFF;
  s.percent = (kinds & kPercent) != 0;
  s.question = (kinds & kQuestion) != 0;
  s.backslash = (kinds & kBackslash) != 0;
  s.brace = (kinds & kBrace) != 0;
  if (kinds & kBracket) {
    // One lies before `end`, in a block the steps read: the first one found is it.
    const __m256i open = _mm256_set1_epi8('['), close = _mm256_set1_epi8(']');
    for (uint32_t j = 0;; j += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + j));
      const unsigned m = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, open), _mm256_cmpeq_epi8(v, close))));
      if (m) {
        s.firstBracket = j + static_cast<uint32_t>(__builtin_ctz(m));
        break;
      }
    }
  }
  if (kinds & (kTab | kBar)) [[unlikely]] NoteTabsAndBar(s, bytes, end);
}

QV_AVX2 LineSurvey SurveyAvx2(const unsigned char* bytes, uint32_t length, LineMasks* masks) {
  LineSurvey s;
  // Hidden from the compiler, which would otherwise make each block anew from its byte.
  const SurveyBlocks* k = &kSurveyBlocks;
  __asm__("" : "+r"(k));
  uint32_t i = 0;
  __m256i seen = _mm256_setzero_si256();
  bool stopped = false;
  if (masks) {
    const uint32_t maskedEnd = length < kMaskedLineBlocks * 32 ? length : kMaskedLineBlocks * 32;
    stopped = SurveySteps<true>(*k, s, seen, bytes, i, maskedEnd, masks);
  }
  if (!stopped) stopped = SurveySteps<false>(*k, s, seen, bytes, i, length, masks);
  NoteSeen(s, seen, bytes, stopped ? s.stop : i);
  if (stopped) return s;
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
