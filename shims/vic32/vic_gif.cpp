#include "vic_gif.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vic {
namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;  // no colour has the top byte set

// Distinct colours of a picture with how often each appears, in the order first seen.
class ColorCounts {
 public:
  ColorCounts() : keys_(size_t(1) << 12, kFree), slots_(keys_.size()) {}

  // The colour's number (its place in first-seen order), counting `times` more of it.
  __attribute__((always_inline)) uint32_t Add(uint32_t color, uint32_t times) {
    size_t slot = Find(color);
    if (keys_[slot] == kFree) {
      if ((colors_.size() + 1) * 2 > keys_.size()) {
        Grow();
        slot = Find(color);
      }
      keys_[slot] = color;
      slots_[slot] = uint32_t(colors_.size());
      colors_.push_back(color);
      counts_.push_back(0);
    }
    counts_[slots_[slot]] += times;
    return slots_[slot];
  }
  // The number of a colour already added.
  uint32_t Number(uint32_t color) const { return slots_[Find(color)]; }

  const std::vector<uint32_t>& Colors() const { return colors_; }
  const std::vector<uint64_t>& Counts() const { return counts_; }

 private:
  size_t Find(uint32_t color) const {
    const size_t mask = keys_.size() - 1;
    size_t slot = size_t(color * 0x9E3779B1u) & mask;
    while (keys_[slot] != color && keys_[slot] != kFree) slot = (slot + 1) & mask;
    return slot;
  }
  void Grow() {
    keys_.assign(keys_.size() * 2, kFree);
    slots_.assign(keys_.size(), 0);
    for (uint32_t n = 0; n < colors_.size(); ++n) {
      const size_t slot = Find(colors_[n]);
      keys_[slot] = colors_[n];
      slots_[slot] = n;
    }
  }

  std::vector<uint32_t> keys_;
  std::vector<uint32_t> slots_;  // colour number of each used slot
  std::vector<uint32_t> colors_;
  std::vector<uint64_t> counts_;
};

// The first of `row[x..width)` whose colour (the low 24 bits) is not `color`, or `width`. Charts
// are mostly long runs, so sixteen pixels are compared a step, as whole words: a word that only
// differs in its unused byte ends the run early, and the next run goes on with the same colour.
inline __attribute__((always_inline)) int32_t ColorRunEnd(const uint32_t* row, int32_t x, int32_t width,
                                                           uint32_t color) {
#if defined(__SSE2__)
  if (x < width) {
    const uint32_t word = row[x - 1];  // the run's first pixel, unused byte and all
    // Most runs are a few pixels of a letter's edge: those end before a wide compare pays.
    for (const int32_t stop = std::min(width, x + 3); x < stop; ++x)
      if (row[x] != word) return x;
    const __m128i want = _mm_set1_epi32(int(word));
    auto same4 = [&](int32_t at) {
      return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), want);
    };
    for (; x + 16 <= width; x += 16) {
      const __m128i a = same4(x), b = same4(x + 4), c = same4(x + 8), d = same4(x + 12);
      if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) == 0xFFFF) continue;
      const uint64_t same = uint64_t(unsigned(_mm_movemask_epi8(a))) | uint64_t(unsigned(_mm_movemask_epi8(b))) << 16 |
                            uint64_t(unsigned(_mm_movemask_epi8(c))) << 32 | uint64_t(unsigned(_mm_movemask_epi8(d))) << 48;
      return x + int32_t(__builtin_ctzll(~same) / 4);
    }
    for (; x + 4 <= width; x += 4) {
      const unsigned same = unsigned(_mm_movemask_epi8(same4(x)));
      if (same != 0xFFFF) return x + int32_t(__builtin_ctz(~same) / 4);
    }
    while (x < width && row[x] == word) ++x;
    return x;
  }
#endif
  while (x < width && (row[x] & 0xFFFFFF) == color) ++x;
  return x;
}

// Sets `n` bytes at `dst` to `k`. Runs are written left to right into a buffer that ends at
// `end`: the bytes a short run's sixteen-byte store writes past it belong to runs after it,
// which overwrite them.
void FillRun(uint8_t* dst, size_t n, uint8_t k, const uint8_t* end) {
#if defined(__SSE2__)
  if (size_t(end - dst) >= ((n + 15) & ~size_t(15))) {
    const __m128i v = _mm_set1_epi8(char(k));
    for (size_t i = 0; i < n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    return;
  }
#else
  (void)end;
#endif
  std::fill(dst, dst + n, k);
}

// The first byte of `[p, stop)` that is not `k`, or `stop`; sixteen bytes a step.
const uint8_t* ByteRunEnd(const uint8_t* p, const uint8_t* stop, uint8_t k) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(char(k));
  for (; stop - p >= 16; p += 16) {
    const unsigned same =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), want)));
    if (same != 0xFFFF) return p + __builtin_ctz(~same);
  }
#endif
  while (p != stop && *p == k) ++p;
  return p;
}

// The largest of the bytes (0 for none), sixteen a step.
uint8_t LargestByte(const std::vector<uint8_t>& bytes) {
  const uint8_t* p = bytes.data();
  const uint8_t* const stop = p + bytes.size();
  uint8_t largest = 0;
#if defined(__SSE2__)
  __m128i wide = _mm_setzero_si128();
  for (; stop - p >= 16; p += 16) wide = _mm_max_epu8(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  alignas(16) uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
  for (uint8_t lane : lanes) largest = std::max(largest, lane);
#endif
  for (; p != stop; ++p) largest = std::max(largest, *p);
  return largest;
}

uint32_t Distance(uint32_t a, uint32_t b) {
  const int dr = int(a >> 16) - int(b >> 16), dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF),
            db = int(a & 0xFF) - int(b & 0xFF);
  return uint32_t(dr * dr + dg * dg + db * db);
}

// The palette index of every distinct colour (by colour number) and the palette itself.
void ChoosePalette(const ColorCounts& counts, int maxColors, std::vector<uint32_t>& palette,
                   std::vector<uint8_t>& indexOf) {
  const std::vector<uint32_t>& colors = counts.Colors();
  indexOf.assign(colors.size(), 0);
  if (colors.size() <= size_t(maxColors)) {
    palette = colors;
    for (size_t n = 0; n < colors.size(); ++n) indexOf[n] = uint8_t(n);
    return;
  }
  std::vector<uint32_t> byCount(colors.size());
  for (uint32_t n = 0; n < byCount.size(); ++n) byCount[n] = n;
  const std::vector<uint64_t>& times = counts.Counts();
  std::partial_sort(byCount.begin(), byCount.begin() + maxColors, byCount.end(), [&](uint32_t a, uint32_t b) {
    return times[a] != times[b] ? times[a] > times[b] : a < b;
  });
  std::vector<bool> kept(colors.size(), false);
  palette.clear();
  for (int i = 0; i < maxColors; ++i) {
    kept[byCount[size_t(i)]] = true;
    indexOf[byCount[size_t(i)]] = uint8_t(i);
    palette.push_back(colors[byCount[size_t(i)]]);
  }
  for (size_t n = 0; n < colors.size(); ++n) {
    if (kept[n]) continue;
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (size_t i = 0; i < palette.size() && bestDistance; ++i) {
      const uint32_t d = Distance(colors[n], palette[i]);
      if (d < bestDistance) bestDistance = d, best = uint32_t(i);
    }
    indexOf[n] = uint8_t(best);
  }
}

// Packs variable-length codes, low bits first, into data sub-blocks of up to 255 bytes. The codes
// are gathered four bytes a store, four sub-blocks at a time.
class CodeWriter {
 public:
  explicit CodeWriter(std::string& out) : out_(out) {}
  __attribute__((always_inline)) void Put(uint32_t code, int size) {
    bits_ |= uint64_t(code) << count_;
    count_ += size;
    if (count_ >= 32) {
      const uint32_t word = uint32_t(bits_);
      std::memcpy(&bytes_[used_], &word, 4);  // little-endian, as the format wants
      used_ += 4;
      if (used_ == sizeof bytes_) Flush();
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  void Finish() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) bytes_[used_++] = char(bits_);  // room: used_ is below a word's end
    Flush();
    out_.push_back('\0');
  }

 private:
  void Flush() {
    for (size_t at = 0; at < used_; at += 255) {
      const size_t n = std::min<size_t>(255, used_ - at);
      out_.push_back(char(n));
      out_.append(&bytes_[at], n);
    }
    used_ = 0;
  }

  std::string& out_;
  uint64_t bits_ = 0;
  int count_ = 0;
  size_t used_ = 0;
  char bytes_[4 * 255];  // a whole number of words and of sub-blocks
};

// The strings an LZW table knows, each a code made from an older code (its prefix) and an index.
// Find looks a string up and keeps its place, where Add makes the code of the string not found
// (`endsInK`: the prefix ends in index k itself). SameChild is the code of a string that ends in
// `k` made one longer by `k`, without touching the kept place. Codes are never 0, which Find and
// SameChild return for none.

// For large alphabets: open addressing over the key (prefix code and index, 20 bits). A slot
// holds the key above its code (12 bits); a prefix is always an older code than the one made
// from it, so no entry is all ones.
class HashedStrings {
 public:
  explicit HashedStrings(uint32_t roots) : slots_(kSlots), sameChild_(4096), roots_(roots) {}
  uint32_t Find(uint32_t prefix, uint8_t k) {
    const uint32_t key = prefix << 8 | k;
    size_t slot = (key * 0x9E3779B1u) >> 18;  // 14 bits
    uint32_t entry;
    while ((entry = slots_[slot]) != kFree && entry >> 12 != key) slot = (slot + 1) & (kSlots - 1);
    place_ = slot;
    return entry == kFree ? 0 : entry & 0xFFF;
  }
  void Add(uint32_t prefix, uint8_t k, uint32_t code, bool endsInK) {
    slots_[place_] = (prefix << 8 | k) << 12 | code;
    sameChild_[code] = 0;
    if (endsInK) sameChild_[prefix] = uint16_t(code);
  }
  uint32_t SameChild(uint32_t prefix, uint8_t) const { return sameChild_[prefix]; }
  void Reset() {
    std::fill(slots_.begin(), slots_.end(), kFree);
    std::fill_n(sameChild_.begin(), roots_, uint16_t(0));
  }

 private:
  static constexpr size_t kSlots = 16384;  // four times the codes, so probes stay short
  std::vector<uint32_t> slots_;
  std::vector<uint16_t> sameChild_;  // each code's child by its own last index, so a run needs no probe
  const uint32_t roots_;
  size_t place_ = 0;
};

// For alphabets of up to 32 indexes (most charts have 16 colours or fewer): a row of child codes
// per code, so a look-up is one load. A row is cleared as its code is made (the single indexes'
// rows at each reset), so the rows start unset and only those in use are ever written. The row's
// width is fixed at compile time, so clearing one is a store or two, not a call.
template <int kShift>
class StringRows {
 public:
  explicit StringRows(uint32_t roots) : children_(new uint16_t[size_t(4096) << kShift]), sameChild_(4096), roots_(roots) {}
  uint32_t Find(uint32_t prefix, uint8_t k) {
    place_ = prefix << kShift | k;
    return children_[place_];
  }
  void Add(uint32_t prefix, uint8_t, uint32_t code, bool endsInK) {
    children_[place_] = uint16_t(code);
    sameChild_[code] = 0;
    if (endsInK) sameChild_[prefix] = uint16_t(code);
    std::fill_n(&children_[size_t(code) << kShift], size_t(1) << kShift, uint16_t(0));
  }
  uint32_t SameChild(uint32_t prefix, uint8_t) const { return sameChild_[prefix]; }
  void Reset() {
    std::fill_n(&children_[0], size_t(1) << (2 * kShift), uint16_t(0));
    std::fill_n(sameChild_.begin(), roots_, uint16_t(0));
  }

 private:
  std::unique_ptr<uint16_t[]> children_;
  std::vector<uint16_t> sameChild_;  // as in the hashed table: a dense array the runs walk
  const uint32_t roots_;
  size_t place_ = 0;
};

// The LZW code stream of the indexes, handed over in runs of one index: codes grow to 12 bits,
// and when the table is full a clear code starts it afresh.
template <class Strings>
class Lzw {
 public:
  Lzw(int minCodeSize, std::string& out)
      : writer_(out), minCodeSize_(minCodeSize), clear_(1u << minCodeSize), strings_(clear_) {
    Reset();
    writer_.Put(clear_, size_);
  }

  // Adds `n` pixels of index `k`. A string made only of one index (most of a chart) is extended
  // along the codes known for runs of that index, without a look-up per pixel. Any other string
  // takes one look-up for the run's first pixel; once it ends in `k`, it follows the links from
  // each code to its child by its own last index, one load a pixel (a chart's rows repeat, so
  // such strings grow long and a run mostly goes on along them).
  __attribute__((always_inline)) void Run(uint8_t k, size_t n) {
    if (n == 0) return;
    if (!started_) {
      started_ = true;
      Start(k);
      lastIndex_ = k;
      --n;
    }
    bool endsInK = lastIndex_ == k;  // the string so far ends in `k`
    lastIndex_ = k;
    while (n != 0) {
      if (runOf_ == k) {
        const std::vector<uint16_t>& runs = runs_[k];
        if (length_ < runs.size() + 1) {
          const size_t step = std::min<size_t>(n, runs.size() + 1 - length_);
          length_ += step;
          prefix_ = runs[length_ - 2];
          n -= step;
          continue;
        }
        // The run goes on past the longest one known: it becomes known, and a string starts.
        (void)strings_.Find(prefix_, k);
      } else if (endsInK) {
        uint32_t prefix = prefix_;
        for (uint32_t child; n != 0 && (child = strings_.SameChild(prefix, k)) != 0; --n) prefix = child;
        prefix_ = prefix;
        if (n == 0) return;
        // No longer string is known: it becomes known, and a string starts.
        (void)strings_.Find(prefix, k);
      } else {
        const uint32_t code = strings_.Find(prefix_, k);
        if (code != 0) {
          prefix_ = code;
          runOf_ = kMixed;
          endsInK = true;
          --n;
          continue;
        }
      }
      Emit(prefix_, k, endsInK);
      Start(k);
      endsInK = true;
      --n;
    }
  }

  void Finish() {
    if (started_) writer_.Put(prefix_, size_);
    writer_.Put(clear_ + 1, size_);  // end of information
    writer_.Finish();
  }

 private:
  static constexpr uint32_t kMaxCode = 4096;
  static constexpr uint32_t kMixed = 256;  // the string is not a run of one index

  void Start(uint8_t k) {
    prefix_ = k;
    runOf_ = k;
    length_ = 1;
  }

  // Writes the code of the string that `k` does not extend, and makes a code for the string and
  // `k` at the place the look-up left (or clears the table when it is full). `endsInK` tells
  // whether the string ends in `k`, so that the new code is its child by its own last index.
  __attribute__((always_inline)) void Emit(uint32_t prefix, uint8_t k, bool endsInK) {
    writer_.Put(prefix, size_);
    if (next_ == kMaxCode) {
      writer_.Put(clear_, size_);
      Reset();
      return;
    }
    const uint32_t code = next_++;
    strings_.Add(prefix, k, code, endsInK);
    // A run of k made one longer is a run of k too.
    std::vector<uint16_t>& runs = runs_[k];
    if (prefix == k ? runs.empty() : (!runs.empty() && runs.back() == prefix)) runs.push_back(uint16_t(code));
    // The decoder adds each code one step later, so it widens as the code past the widest one of
    // this size is made.
    if (next_ > (1u << size_) && size_ < 12) ++size_;
  }

  void Reset() {
    strings_.Reset();
    for (std::vector<uint16_t>& runs : runs_) runs.clear();
    size_ = minCodeSize_ + 1;
    next_ = clear_ + 2;
  }

  CodeWriter writer_;
  const int minCodeSize_;
  const uint32_t clear_;
  Strings strings_;
  std::vector<uint16_t> runs_[256];  // codes of runs of each index, two long and up
  int size_ = 0;
  uint32_t next_ = 0;
  bool started_ = false;
  uint32_t prefix_ = 0;   // the code of the string so far
  uint32_t runOf_ = 0;    // the index the string is a run of, or kMixed
  uint32_t lastIndex_ = 0;  // the index of the string's last pixel
  size_t length_ = 0;     // the string's length while it is a run
};

// The code stream of the runs `source(lzw)` hands over, with the table that suits the code size.
template <class Source>
void CompressRuns(int minCodeSize, std::string& out, const Source& source) {
  auto encode = [&](auto table) {
    Lzw<typename decltype(table)::type> lzw(minCodeSize, out);
    source(lzw);
    lzw.Finish();
  };
  switch (minCodeSize) {
    case 2: encode(std::type_identity<StringRows<2>>()); break;
    case 3: encode(std::type_identity<StringRows<3>>()); break;
    case 4: encode(std::type_identity<StringRows<4>>()); break;
    case 5: encode(std::type_identity<StringRows<5>>()); break;
    default: encode(std::type_identity<HashedStrings>()); break;
  }
}

void Le16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}

// Calls `run(color, times)` for each run of one colour (the low 24 bits), rows top first. Charts
// come in runs of one colour, so a run is found several pixels a step.
template <class F>
void EachColorRun(const Bits& bits, F run) {
  for (int32_t y = 0; y < bits.height; ++y) {
    const uint32_t* src = bits.Row(y);
    for (int32_t x = 0; x < bits.width;) {
      const uint32_t c = src[x] & 0xFFFFFF;
      const int32_t end = ColorRunEnd(src, x + 1, bits.width, c);
      run(c, uint32_t(end - x));
      x = end;
    }
  }
}

// Bits of the colour table a palette of `colors` entries takes.
int TableBits(size_t colors) {
  int bits = 1;
  while ((size_t(1) << bits) < colors) ++bits;
  return bits;
}

// A GIF file up to its image data: the screen, the global colour table (padded to 2^bits
// entries) and the image descriptor. Answers the LZW minimum code size, written last.
int PutGifHead(std::string& out, int32_t width, int32_t height, const std::vector<uint32_t>& palette, int bits,
               size_t pixels) {
  // A chart compresses to a few percent of its indexes; a larger picture grows the string.
  out.reserve(64 + 3 * (size_t(1) << bits) + pixels / 16);
  // The earliest version that has every block used, as the GIF89a definition asks: with no
  // extension blocks, 87a (as libgd wrote these pictures too).
  out.append("GIF87a", 6);
  Le16(out, uint32_t(width));
  Le16(out, uint32_t(height));
  out.push_back(char(0x80 | (bits - 1) << 4 | (bits - 1)));  // global table of 2^bits entries
  out.push_back('\0');                                        // background colour
  out.push_back('\0');                                        // no aspect ratio
  for (size_t i = 0; i < (size_t(1) << bits); ++i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0;
    out.push_back(char(c >> 16));
    out.push_back(char((c >> 8) & 0xFF));
    out.push_back(char(c & 0xFF));
  }
  out.push_back(',');  // image descriptor: the whole screen, no local table
  Le16(out, 0);
  Le16(out, 0);
  Le16(out, uint32_t(width));
  Le16(out, uint32_t(height));
  out.push_back('\0');
  const int minCodeSize = bits < 2 ? 2 : bits;
  out.push_back(char(minCodeSize));
  return minCodeSize;
}

}  // namespace

std::optional<Indexed> Reduce(const Bits& bits, int maxColors) {
  if (maxColors < 1 || maxColors > 256) return std::nullopt;
  try {
    Indexed out;
    out.width = bits.width;
    out.height = bits.height;
    out.pixels.resize(size_t(bits.width) * size_t(bits.height));
    ColorCounts counts;
    // Each run is counted and written at once. While the colours fit, a colour's number is its
    // index, so one pass serves.
    bool fits = true;
    uint8_t* dst = out.pixels.data();
    const uint8_t* const end = dst + out.pixels.size();
    EachColorRun(bits, [&](uint32_t c, uint32_t times) {
      const uint32_t number = counts.Add(c, times);
      fits = fits && number < uint32_t(maxColors);
      if (fits) FillRun(dst, times, uint8_t(number), end);
      dst += times;
    });
    std::vector<uint8_t> indexOf;
    ChoosePalette(counts, maxColors, out.palette, indexOf);
    if (fits) return out;
    dst = out.pixels.data();
    uint32_t last = kFree;
    uint8_t lastIndex = 0;
    for (int32_t y = 0; y < bits.height; ++y) {
      const uint32_t* src = bits.Row(y);
      for (int32_t x = 0; x < bits.width; ++x) {
        const uint32_t c = src[x] & 0xFFFFFF;
        if (c != last) last = c, lastIndex = indexOf[counts.Number(c)];
        *dst++ = lastIndex;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::string EncodeGif(const Indexed& picture) {
  const size_t colors = picture.palette.size();
  if (picture.width < 1 || picture.height < 1 || picture.width > 0xFFFF || picture.height > 0xFFFF || colors < 1 ||
      colors > 256 || picture.pixels.size() != size_t(picture.width) * size_t(picture.height))
    return {};
  const int bits = TableBits(colors);
  if (!picture.pixels.empty() && LargestByte(picture.pixels) >= colors) return {};
  try {
    std::string out;
    const int minCodeSize = PutGifHead(out, picture.width, picture.height, picture.palette, bits, picture.pixels.size());
    CompressRuns(minCodeSize, out, [&](auto& lzw) {
      const uint8_t* p = picture.pixels.data();
      const uint8_t* const stop = p + picture.pixels.size();
      while (p != stop) {
        const uint8_t* const runEnd = ByteRunEnd(p + 1, stop, *p);
        lzw.Run(*p, size_t(runEnd - p));
        p = runEnd;
      }
    });
    out.push_back(';');
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string GifOf(const Bits& bits) {
  if (bits.width < 1 || bits.height < 1 || bits.width > 0xFFFF || bits.height > 0xFFFF) return {};
  try {
    // The colours are counted. While they fit, each run is also kept as its colour's number (its
    // index) above its length, so the encoder does not read the pixels again; a picture of more
    // colours, or of more runs than an eighth of its pixels, is read again instead.
    const size_t pixels = size_t(bits.width) * size_t(bits.height);
    ColorCounts counts;
    std::vector<uint32_t> runs;
    runs.reserve(pixels / 32);  // a chart's runs, mostly
    bool keptRuns = true;
    EachColorRun(bits, [&](uint32_t c, uint32_t times) {
      const uint32_t number = counts.Add(c, times);
      if (!keptRuns) return;
      if (number >= 256 || runs.size() >= pixels / 8) {
        keptRuns = false;
        runs = {};
        return;
      }
      runs.push_back(number << 24 | times);
    });
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indexOf;
    ChoosePalette(counts, 256, palette, indexOf);
    std::string out;
    const int minCodeSize = PutGifHead(out, bits.width, bits.height, palette, TableBits(palette.size()), pixels);
    CompressRuns(minCodeSize, out, [&](auto& lzw) {
      if (keptRuns) {
        for (const uint32_t run : runs) lzw.Run(uint8_t(run >> 24), run & 0xFFFFFF);
        return;
      }
      uint32_t last = kFree;
      uint8_t lastIndex = 0;
      EachColorRun(bits, [&](uint32_t c, uint32_t times) {
        if (c != last) last = c, lastIndex = indexOf[counts.Number(c)];
        lzw.Run(lastIndex, times);
      });
    });
    out.push_back(';');
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace vic
