// A bounded scanner over one log line copy, the bytes [0, end) of the parser's buffer. Every
// read checks the bound, so a copy without its zero byte is never read past; a zero, CR or LF
// byte, or the bound, ends the line. Fields are ended in place (a zero byte where they end,
// trailing blanks removed; the byte at `end` is the copy's own final zero) and handed out as
// pointers into the copy. No state outside the object: the parsers run on reading threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line_survey.h"
#include "log_text.h"

// A zero, CR or LF byte ends a log line.
inline bool EndsLine(char c) { return c == 0 || c == '\r' || c == '\n'; }

class LineScanner {
 public:
  // [begin, end) of a field: behind its opening delimiter, up to its closing one (or the line
  // end); `closed` when the closing delimiter was found.
  struct Field {
    size_t begin;
    size_t end;
    bool closed;
  };

  LineScanner(char* text, size_t end) : s_(text), end_(end) {}
  // With the masks of the line text[0, lineEnd) (LineMasks, made before the scanner writes
  // anything): blanks, quotes and commas before lineEnd are found in them. A scanner ends its
  // fields behind the place it looks from, so the zero bytes it writes never lie between.
  LineScanner(char* text, size_t end, const LineMasks* masks, size_t lineEnd)
      : s_(text), end_(end), masks_(masks), maskedEnd_(masks ? lineEnd : 0), maskedLast_(maskedEnd_ / 32) {}

  char* Text() const { return s_; }
  // Whether finds of blanks, quotes and commas from `i` are made in the masks (a step a block).
  bool Masked(size_t i) const { return i < maskedEnd_; }
  char At(size_t i) const { return i < end_ ? s_[i] : 0; }
  bool IsEnd(size_t i) const { return EndsLine(At(i)); }
  size_t SkipBlanks(size_t i) const {
    while (At(i) == ' ') ++i;
    return i;
  }
  size_t SkipBlanksAndTabs(size_t i) const {
    for (char c = At(i); c == ' ' || c == '\t'; c = At(i)) ++i;
    return i;
  }

  // Index of the first `c` from `i`, or of the line end when that comes first (never past the
  // bound). Long fields (referrer, agent) are passed over sixteen (or eight) bytes at a time.
  [[gnu::always_inline]] size_t Find(size_t i, char c) const { return FindAnyOf(i, c); }

  // Index of the first `a`, `b` or `c` from `i`, or of the line end when that comes first.
  [[gnu::always_inline]] size_t FindAny(size_t i, char a, char b, char c) const { return FindAnyOf(i, a, b, c); }

  // Index of the first of `targets` from `i`, or of the line end when that comes first. Inlined
  // by force, so that which masks hold the targets is settled where they are constants.
  template <typename... C>
  [[gnu::always_inline]] size_t FindAnyOf(size_t i, C... targets) const {
    if (i < maskedEnd_) {
      // Which masks hold the targets (the targets are constants where the scanner is used).
      unsigned kinds = 0;
      bool other = false;
      auto note = [&kinds, &other](char c) {
        if (c == ' ') {
          kinds |= kBlanks;
        } else if (c == '"') {
          kinds |= kQuotes;
        } else if (c == ',') {
          kinds |= kCommas;
        } else {
          other = true;
        }
      };
      (note(static_cast<char>(targets)), ...);
      // A find of its own for each set of kinds: the set is a constant where the call is.
      if (!other) {
        switch (kinds) {
          case kBlanks: return FindMasked<kBlanks>(i);
          case kQuotes: return FindMasked<kQuotes>(i);
          case kCommas: return FindMasked<kCommas>(i);
          case kBlanks | kQuotes: return FindMasked<kBlanks | kQuotes>(i);
          case kBlanks | kCommas: return FindMasked<kBlanks | kCommas>(i);
          case kQuotes | kCommas: return FindMasked<kQuotes | kCommas>(i);
          default: return FindMasked<kBlanks | kQuotes | kCommas>(i);
        }
      }
    }
    return Scan(i, targets...);
  }

  // Find(i, c) for a field of usual width: tried first at `expected` (a plain byte's index
  // behind i, at most 32 bytes on), where no `c` or line end must come before it. A date's
  // closing bracket, not a byte of the masks, is found so in two compares instead of a scan.
  [[gnu::always_inline]] size_t FindExpected(size_t i, char c, size_t expected) const {
#if defined(__SSE2__)
    if (expected < end_ && s_[expected] == c && expected >= i + 16 && expected <= i + 32) {
      const __m128i target = _mm_set1_epi8(c);
      auto stops = [&target](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, target), _mm_cmpeq_epi8(v, _mm_setzero_si128())),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
      };
      // [i, expected) as two blocks of sixteen that may overlap.
      if ((stops(s_ + i) | stops(s_ + expected - 16)) == 0) return expected;
    }
#endif
    return Find(i, c);
  }

  // With the masks (Masked(i)): where the n-th (n >= 1) run of bytes other than blanks that
  // starts behind `i` starts, or the line end when fewer start before it. The blank-separated
  // fields behind a field are counted without passing over their bytes.
  size_t NthRunStart(size_t i, unsigned n) const {
    size_t block = i / 32;
    uint32_t carry = block > 0 ? masks_->blanks[block - 1] >> 31 : 0;  // the byte before the block's first
    uint32_t behind = (~uint32_t{0} << (i % 32)) << 1;
    for (; block <= maskedLast_ && block < kMaskedLineBlocks; ++block) {
      const uint32_t blanks = masks_->blanks[block];
      uint32_t starts = ~blanks & ((blanks << 1) | carry) & behind;
      if (block == maskedLast_) starts &= (uint32_t{1} << (maskedEnd_ % 32)) - 1;
      carry = blanks >> 31;
      behind = ~uint32_t{0};
      // The starts passed one by one: without the processor's own count (not in the baseline
      // set) a count is a library call, longer than the few starts a field count passes.
      for (; starts != 0; starts &= starts - 1) {
        if (--n == 0) return block * 32 + static_cast<size_t>(std::countr_zero(starts));
      }
    }
    return maskedEnd_;
  }

  // Index behind the terminator at `i` (a second CR or LF belongs to the same terminator).
  size_t AfterTerminator(size_t i) const {
    if (!IsLineEnd(At(i))) return i;
    ++i;
    if (IsLineEnd(At(i))) ++i;
    return i;
  }

  // A plain field from `i` up to `stop` (a blank unless told) or the line end.
  // Inlined by force, as the finds: the stop is a constant where the scanner is used.
  [[gnu::always_inline]] Field Plain(size_t i, char stop = ' ') const {
    const size_t at = Find(i, stop);
    return {i, at, At(at) == stop};
  }
  // The field behind the opening delimiter at `open` up to `close`: quoted "..." or bracketed [...].
  [[gnu::always_inline]] Field Enclosed(size_t open, char close) const {
    const size_t at = Find(open + 1, close);
    return {open + 1, at, At(at) == close};
  }
  Field Quoted(size_t open) const { return Enclosed(open, '"'); }
  Field Bracketed(size_t open) const { return Enclosed(open, ']'); }
  // Bracketed, tried first with the closing bracket `width` bytes behind the opening one.
  [[gnu::always_inline]] Field Bracketed(size_t open, size_t width) const {
    const size_t at = FindExpected(open + 1, ']', open + width);
    return {open + 1, at, At(at) == ']'};
  }

  // Ends the field [start, at) in place and returns its text.
  char* EndField(size_t start, size_t at) {
    TrimTrailingSpaces(s_, at);
    return s_ + start;
  }
  char* Take(const Field& field) { return EndField(field.begin, field.end); }
  // EndField that also gives the text's length.
  char* EndField(size_t start, size_t at, size_t* length) {
    const size_t end = TrimTrailingSpaces(s_, at);
    *length = end > start ? end - start : 0;
    return s_ + start;
  }

 private:
  enum : unsigned { kBlanks = 1, kQuotes = 2, kCommas = 4 };

  // The masks of `kinds` in the blocks `block` and `block` + 1 (block <= maskedLast_).
  template <unsigned kKinds>
  uint64_t Masked(size_t block) const {
    auto pair = [block](const uint32_t* masks) {
      if constexpr (std::endian::native == std::endian::little) {
        uint64_t two;
        std::memcpy(&two, masks + block, sizeof two);
        return two;
      } else {
        return uint64_t{masks[block]} | uint64_t{masks[block + 1]} << 32;
      }
    };
    return ((kKinds & kBlanks) ? pair(masks_->blanks) : 0) | ((kKinds & kQuotes) ? pair(masks_->quotes) : 0) |
           ((kKinds & kCommas) ? pair(masks_->commas) : 0);
  }
  // FindAnyOf over the bytes themselves.
  template <typename... C>
  [[gnu::noinline]] size_t Scan(size_t i, C... targets) const {
    if (i >= end_) return end_;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= end_) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + i));
      const __m128i stops = (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(targets)) | ... | _mm_cmpeq_epi8(bytes, zero)) |
                            _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
      i += 16;
    }
#endif
    while (i + 8 <= end_) {
      uint64_t word;
      std::memcpy(&word, s_ + i, sizeof word);
      if ((HasByte(word, static_cast<uint8_t>(targets)) | ... | (HasByte(word, 0) | HasByte(word, '\r') |
                                                                   HasByte(word, '\n')))) {
        break;
      }
      i += 8;
    }
    for (; i < end_; ++i) {
      const char x = s_[i];
      if (((x == targets) || ...) || x == 0 || x == '\r' || x == '\n') return i;
    }
    return end_;
  }

  // The first byte of `kinds` from i (< maskedEnd_) on, or the line end. Sixty-four bytes a
  // step: most fields end in the first or the second; bits behind the line's end give its end.
  template <unsigned kKinds>
  size_t FindMasked(size_t i) const {
    const size_t last = maskedLast_;
    size_t block = i / 32;
    uint64_t m = Masked<kKinds>(block) & (~uint64_t{0} << (i % 32));
    while (m == 0) {
      block += 2;
      if (block > last) return maskedEnd_;
      m = Masked<kKinds>(block);
    }
    const size_t at = block * 32 + static_cast<size_t>(std::countr_zero(m));
    return at < maskedEnd_ ? at : maskedEnd_;
  }

  // Whether a byte of `word` equals `b` (exact as a whole; which byte is not told).
  static uint64_t HasByte(uint64_t word, uint8_t b) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t x = word ^ (kOnes * b);
    return (x - kOnes) & ~x & (kOnes << 7);
  }

  char* s_;
  size_t end_;
  const LineMasks* masks_ = nullptr;
  size_t maskedEnd_ = 0;   // 0 without masks
  size_t maskedLast_ = 0;  // the block that holds maskedEnd_
};
