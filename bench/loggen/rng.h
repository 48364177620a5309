// The generator's own random numbers: xoshiro256** seeded by splitmix64, integer-only draws,
// so a seed gives the same log with every compiler, library and machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qvbench {

// One step of splitmix64; advances `state`.
inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Rng {
 public:
  // A stream for `seed`; distinct `stream` values give unrelated sequences for one seed.
  explicit Rng(uint64_t seed, uint64_t stream = 0) {
    uint64_t sm = seed ^ (stream * 0xD1B54A32D192ED03ull);
    for (uint64_t& word : s_) word = SplitMix64(sm);
  }

  // The next 64 random bits.
  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n); n == 0 gives 0. Multiply-shift with rejection, so there is no bias.
  uint64_t Below(uint64_t n) {
    if (n == 0) return 0;
    unsigned __int128 m = static_cast<unsigned __int128>(Next()) * n;
    uint64_t low = static_cast<uint64_t>(m);
    if (low < n) {
      const uint64_t threshold = (0 - n) % n;
      while (low < threshold) {
        m = static_cast<unsigned __int128>(Next()) * n;
        low = static_cast<uint64_t>(m);
      }
    }
    return static_cast<uint64_t>(m >> 64);
  }

  // Uniform in [lo, hi] (inclusive).
  int64_t Range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo) + 1)); }

  // True with probability percent/100.
  bool Percent(uint32_t percent) { return Below(100) < percent; }

  // True with probability permille/1000.
  bool Permille(uint32_t permille) { return Below(1000) < permille; }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

// Picks indices by integer weights (cumulative sums and a binary search).
class WeightedPick {
 public:
  // Appends an index with weight `w` (0 = never picked); indices count from 0 in call order.
  void Add(uint64_t w) { sums_.push_back(Total() + w); }
  // Zipf-like weights for `n` ranks: rank r weighs scale / (r + 1 + flatten).
  void AddZipf(uint64_t n, uint64_t flatten) {
    for (uint64_t r = 0; r < n; ++r) Add((uint64_t{1} << 40) / (r + 1 + flatten));
  }
  uint64_t Total() const { return sums_.empty() ? 0 : sums_.back(); }
  size_t Size() const { return sums_.size(); }
  // An index drawn by weight; the table must hold a positive total.
  uint32_t Pick(Rng& rng) const {
    const uint64_t r = rng.Below(Total());
    return static_cast<uint32_t>(std::upper_bound(sums_.begin(), sums_.end(), r) - sums_.begin());
  }

 private:
  std::vector<uint64_t> sums_;
};

}  // namespace qvbench
