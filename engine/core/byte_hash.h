// A quick hash of a text's exact bytes, eight at a time, for the small caches of texts seen
// lately (agents, referrers, client hosts) that are asked once per record: the hash only picks
// a cache slot, the text kept there decides.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline uint64_t HashBytes(std::string_view text) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  const char* const p = text.data();
  const size_t n = text.size();
  uint64_t h = (n + 1) * kMix;
  uint64_t word;
  size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    std::memcpy(&word, p + at, sizeof word);
    h = (h ^ word) * kMix;
    h ^= h >> 29;
  }
  if (at < n) {
    if (n >= 8) {
      std::memcpy(&word, p + n - 8, sizeof word);  // the last eight bytes, some of them twice
    } else {
      word = 0;
      std::memcpy(&word, p, n);
    }
    h = (h ^ word) * kMix;
  }
  return h ^ (h >> 32);
}

// The slot of `text` among `slots`.
inline size_t ByteHashSlot(std::string_view text, size_t slots) { return static_cast<size_t>(HashBytes(text) % slots); }

// The slot of `text` in a direct-mapped cache of `count` slots: the slot used last when it
// holds the text (runs of one text are the rule), else the text's own slot, which becomes the
// one used last. *held says whether the slot holds the text (`holds`); else the caller fills it.
template <typename Slot, typename Holds>
Slot& RecentSlot(Slot* slots, size_t count, Slot*& last, std::string_view text, Holds holds, bool* held) {
  if (last && holds(*last)) {
    *held = true;
    return *last;
  }
  Slot& slot = slots[ByteHashSlot(text, count)];
  last = &slot;
  *held = holds(slot);
  return slot;
}

// RecentSlot over pairs of slots (`count` even, each slot with a `used` flag): a text may sit in
// either slot of its pair, so two texts whose hashes meet no longer push each other out on every
// change between them. A text not held takes its pair's first slot while that is unused, else
// the second: the first comer keeps its place.
// `used(slot)` tells whether a slot is in use, in place of its flag.
template <typename Slot, typename Holds, typename Used>
Slot& RecentSlotOfPair(Slot* slots, size_t count, Slot*& last, std::string_view text, Holds holds, Used used,
                       bool* held) {
  if (last && holds(*last)) {
    *held = true;
    return *last;
  }
  Slot* const pair = slots + ByteHashSlot(text, count / 2) * 2;
  Slot* slot = &pair[0];
  *held = true;
  if (!holds(pair[0])) {
    if (holds(pair[1])) {
      slot = &pair[1];
    } else {
      *held = false;
      if (used(pair[0])) slot = &pair[1];
    }
  }
  last = slot;
  return *slot;
}

template <typename Slot, typename Holds>
Slot& RecentSlotOfPair(Slot* slots, size_t count, Slot*& last, std::string_view text, Holds holds, bool* held) {
  return RecentSlotOfPair(slots, count, last, text, holds, [](const Slot& s) { return s.used; }, held);
}

// Which of a memo's `N` slots were ever written, kept apart from them. A memo that comes zeroed
// from calloc asks here before it reads a slot: a slot's page is first touched when the slot is
// written, not when an empty slot is looked at (a read maps the zero page, and the write after
// it faults again).
template <size_t N>
struct WrittenSlots {
  static_assert(N % 64 == 0);
  uint64_t words[N / 64];
  bool Has(size_t n) const { return (words[n / 64] >> (n % 64)) & 1; }
  void Mark(size_t n) { words[n / 64] |= uint64_t{1} << (n % 64); }
  void Clear() {
    for (uint64_t& w : words) w = 0;
  }
  // Calls f(n) for each slot written, in slot order.
  template <typename F>
  void Each(F f) const {
    for (size_t w = 0; w < N / 64; ++w) {
      for (uint64_t bits = words[w]; bits; bits &= bits - 1) f(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
    }
  }
};
